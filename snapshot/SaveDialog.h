#ifndef SNAPSHOT_SAVEDIALOG_H
#define SNAPSHOT_SAVEDIALOG_H

#include <X11/Intrinsic.h>

#include "ui/Dialog.h"

class Snap;
class fileSaveWin_c;

// The application's one save dialog, shared by every snapshot: each
// "Save as..." hands it its snapshot, which it writes as a rasterfile.
class SaveDialog : public Dialog {
public:
    explicit SaveDialog(Video* video);

    // Built under the main window.
    void initialize() override;
    void initialize(xd_XtWidget_c* parent) override;
    virtual void set_snap(Snap* snap);

    // What may be done with a file name before writing it.
    enum Overwrite { WRITE, NOT_PERMITTED, ASK };
    static Overwrite overwrite_check(const char* name);
    // True to go ahead: no file yet, or the user agreed to replace it; a
    // file the user may not write is refused with a message.
    bool ok_to_overwrite(const char* name);
    // What the file widget's choice does: check, write, hide; a failed
    // write is told with its reason and keeps the dialog up.
    void save_as(const char* path);
    static const char kSaveFailed[];

    static void save_as_callback(Widget w, XtPointer dialog, XtPointer call);
    static void help_callback(Widget w, XtPointer dialog, XtPointer call);

    fileSaveWin_c* win();  // the built dialog, null before

    Snap* snap = nullptr;
};

#endif
