#ifndef UI_CONTROLS_H
#define UI_CONTROLS_H

#include "decode/XWindow.h"
#include "ui/Dialog.h"
#include "video/NachosSizes.h"

class Properties;
class controlsWin_c;

// The control panel: brightness, own picture shown, mirrored and inset,
// capture input, colour or grey and how many colours are taken. Each
// change is applied at once; OK stores the settings, Cancel goes back to
// the stored ones. It forwards every setting and does no video work.
class Controls : public Dialog {
public:
    explicit Controls(Video* video);
    ~Controls() override;

    // Builds under the main window (nothing while there is none).
    void initialize() override;
    void initialize(xd_XtWidget_c* parent) override;
    // Opens beside the main window, whose picture it sets, not over it.
    void show(short on) override;

    // Copies the panel's keys from file (null: all defaults) into a store
    // of its own.
    void load_properties(Properties* file);
    // With a window: the widgets into the store, the store into the file.
    void save_properties();
    // Applies the stored values.
    void reset_properties();
    // Shows the stored values in the widgets, applying nothing.
    void reset_properties_ui();

    // Stored values; a brightness outside the slider's range is taken as
    // its nearest end.
    int get_brightness_prop();
    short get_preview_prop();
    short get_mirror_prop();
    short get_pip_prop();
    short get_color_prop();
    NACHOS_PORT get_input_prop();
    COLOR_USAGE get_color_usage_prop();

    // Brightness in stored units (twice the slider's).
    void set_brightness(int v);
    void set_preview(short on);
    void set_mirror(short on);
    void set_pip(short on);
    void set_input(NACHOS_PORT port);
    void set_color(short on);
    void set_color_usage(short u);
    void enable_pip(short on);
    void colormap_updated();
    void update_controls();
    void reset_color_ui();

    NACHOS_PORT get_input_ui();
    COLOR_USAGE get_color_usage_ui();
    // Widget setters run no callbacks. Brightness in stored units.
    void set_brightness_ui(int v);
    void set_preview_ui(short on);
    void set_mirror_ui(short on);
    void set_pip_ui(short on);
    void set_color_ui(short on);
    void set_color_usage_ui(COLOR_USAGE u);
    void set_input_ui(NACHOS_PORT port);
    void reset_preview_ui();
    void reset_pip_ui();

    controlsWin_c* win() const;

    // Slider range times two: the stored brightness range.
    static const int kMaxBrightness = 100;

private:
    bool no_video_windows() const;
    void add_callbacks();

    static void brightness_cb(Widget, XtPointer, XtPointer);
    static void preview_cb(Widget, XtPointer, XtPointer);
    static void mirror_cb(Widget, XtPointer, XtPointer);
    static void pip_cb(Widget, XtPointer, XtPointer);
    static void input_cb(Widget, XtPointer, XtPointer);
    static void color_cb(Widget, XtPointer, XtPointer);
    static void color_usage_cb(Widget, XtPointer, XtPointer);
    static void ok_cb(Widget, XtPointer, XtPointer);
    static void cancel_cb(Widget, XtPointer, XtPointer);
    static void help_cb(Widget, XtPointer, XtPointer);

    Properties* props = nullptr;  // owned

    // The inset is offered only while the own picture is chosen.
    bool inset_allowed = true;
};

#endif
