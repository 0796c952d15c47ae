#ifndef SNAPSHOT_SAVEDIALOG_H
#define SNAPSHOT_SAVEDIALOG_H

#include <X11/Intrinsic.h>

#include <string>

#include "image/DigitalImage.h"

#include "ui/Dialog.h"

class Snap;
class fileSaveWin_c;

// The application's one save dialog, shared by every snapshot: each
// "Save as..." hands it its snapshot, which it writes in the form the
// file name's extension says. The file type toggles and the extension
// follow each other.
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

    // The name with its extension made the one of form: "bob.ras" as JPEG
    // is "bob.jpg"; an empty name becomes "Untitled" with the extension.
    static std::string with_extension(const std::string& name, DIFileFormat form);
    // A toggle chose form: the typed name takes its extension.
    void choose_type(DIFileFormat form);
    // The name was edited: the toggle of the form it will be written in.
    void follow_name();

    static void save_as_callback(Widget w, XtPointer dialog, XtPointer call);
    static void type_callback(Widget w, XtPointer dialog, XtPointer call);
    static void name_changed_callback(Widget w, XtPointer dialog, XtPointer call);
    static void help_callback(Widget w, XtPointer dialog, XtPointer call);

    fileSaveWin_c* win();  // the built dialog, null before
    Widget name_field();   // the file widget's name field, null before

    Snap* snap = nullptr;
};

#endif
