#ifndef UI_PREFERENCES_H
#define UI_PREFERENCES_H

#include "ui/Dialog.h"
#include "video/NachosSizes.h"

class Properties;
class preferencesWin_c;

// The preferences window: the frame-rate limit, the size of the picture
// sent and whether only what changes is sent, applied at once, stored on
// OK, restored on Cancel; and
// the live traffic figures, refreshed by the statistics timer.
class Preferences : public Dialog {
public:
    explicit Preferences(Video* video);
    ~Preferences() override;

    // Builds under the main window (nothing while there is none).
    void initialize() override;
    void initialize(xd_XtWidget_c* parent) override;

    virtual void update_controls();
    // Samples the application's counters and shows them; nothing while
    // the window is not shown.
    virtual void update_stats();
    // Copies the two keys from file (null: defaults) into an own store.
    virtual void load_properties(Properties* file);
    virtual void save_properties();
    virtual void reset_properties();
    virtual void reset_properties_ui();
    virtual void reset_resolution_ui();

    // Shows given figures (frames per second, kilobits per second sent
    // and received); labels change only when their figure does.
    void show_stats(float fps, int sent_kbps, int received_kbps);
    // Kilobits per second on the network while video flows.
    static int estimated_demand(int remote_windows, bool multicast, int sent_kbps,
                                int received_kbps);

    void set_fps_limit(int n);
    void set_send_size(NACHOS_SIZE size);
    // Conditional replenishment, with the stored refresh interval.
    void set_replenish(bool on);
    bool get_replenish_prop();
    // Milliseconds between two whole pictures while replenishing.
    int get_refresh_interval_prop();
    bool get_replenish_ui();
    void set_replenish_ui(bool on);
    // Stored values; a limit outside 1 to 30 is taken as its nearest end.
    int get_fps_limit_prop();
    NACHOS_SIZE get_send_size_prop();
    int get_fps_limit_ui();
    NACHOS_SIZE get_send_size_ui();
    void set_fps_limit_ui(int n);
    void set_send_size_ui(NACHOS_SIZE size);
    bool is_shown();

    preferencesWin_c* win() const;

    static const int kMaxFps = 30;
    static const int kMaxFpsPal = 25;

private:
    void add_callbacks();

    static void motion_cb(Widget, XtPointer, XtPointer);
    static void resolution_cb(Widget, XtPointer, XtPointer);
    static void replenish_cb(Widget, XtPointer, XtPointer);
    static void ok_cb(Widget, XtPointer, XtPointer);
    static void cancel_cb(Widget, XtPointer, XtPointer);
    static void help_cb(Widget, XtPointer, XtPointer);

    Properties* props = nullptr;  // owned
    // What the statistics labels show; -1 until first written.
    struct Shown {
        float fps = -1;
        int sent = -1, received = -1, estimate = -1;
    } shown;
};

#endif
