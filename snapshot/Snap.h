#ifndef SNAPSHOT_SNAP_H
#define SNAPSHOT_SNAP_H

#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>

#include "ui/Dialog.h"

class DigitalImage;
class VideoWin;
class XWindow;

// A still picture in a small dialog of its own, which the user may save
// or print through the application's shared dialogs. The window object
// whose participant it shows is video_win (set by the viewers); the
// dialog is built on the first snapshot. Toolkit thread only.
class Snap : public Dialog {
public:
    Snap(Video* video, VideoWin* win);
    ~Snap() override;

    // Shows without raising, or hides.
    void show(short on) override;
    virtual void clear_image();
    virtual void snap_image();
    // In the form the name's extension asks for: JPEG, PNG, PostScript
    // (portrait, as printed), else a rasterfile.
    // 0, or -1 when there is no picture or it could not be written; errno
    // then holds the system's reason, or 0 when there was none. An old
    // file of that name stays as it was when the write fails.
    virtual int save_image(const char* path);
    // Writes the PostScript into a private temporary file and hands it to
    // the spooler; an error box on the dialog when that cannot be done,
    // naming a spooler that is missing. With job, *job is the descriptor
    // on which the spooler's end arrives (print::read_job_status).
    virtual int print_to_printer(const char* printer, short portrait, int* job = nullptr);
    // As save_image, in PostScript.
    virtual int print_to_file(const char* path, short portrait);
    virtual void update_image();
    // The picture for the file writers, or null when there is none; the
    // caller deletes it.
    virtual DigitalImage* still_image();
    // w is going: the dialog no longer follows it, but keeps its name.
    void forget(VideoWin* w);
    // A picture the user has open, which must outlive its participant.
    bool worth_keeping() const;
    bool is_shown() const;
    // Moves the dialog, just opened, beside the window of the picture it
    // is of (the main window's once that has gone), not over it.
    void place_beside_picture();
    // Where the dialog is built: beside the main window, so that it stays
    // when the participant's own window goes.
    xd_XtWidget_c* dialog_parent() const;

    // What the dialogs tell the user when a file could not be written:
    // what failed, the file, and the system's reason when there is one.
    static std::string write_failure(const char* what, const char* path, int err);
    // What is said when the print command cannot be run, and how to mend it.
    static std::string spooler_missing(const char* spooler, int err);

    // The built dialog's shell, null before.
    Widget shell() const;
    // The spooler to print with: the resource "spoolerCommand" (class
    // "SpoolerCommand") of the application, else "/usr/bin/lp".
    static std::string spooler_command(Display* display);
    // Saved JPEG pictures are kept a little finer than the library's 85.
    static const int kJpegQuality = 90;

    VideoWin* video_win;
    XWindow* image_window = nullptr;  // owned; null until the first snapshot
    int32_t width = 0;
    int32_t height = 0;

protected:
    // Creates the image window for canvas at w x h or resizes it, and
    // resizes the canvas; false when there is no window to draw into.
    bool prepare_image_window(Widget canvas, int w, int h);
    // title_format is "%s: ... %s": the application's and the user's name.
    void set_title(const char* title_format);
    // Registers the buttons every snapshot dialog shares.
    void add_common_callbacks(Widget close, Widget save, Widget print);
    const char* username();

private:
    bool fixed_size = false;
    // The participant's name once its window object has gone.
    std::string subject_name;
};

// Activate of a snapshot button; client data the snapshot.
void snap_callback(Widget w, XtPointer snap, XtPointer call);
void snap_save_callback(Widget w, XtPointer snap, XtPointer call);
void snap_print_callback(Widget w, XtPointer snap, XtPointer call);
// Expose of a snapshot canvas; client data the image window.
void xwin_repaint_callback(Widget w, XtPointer xwin, XtPointer call);

#endif
