#ifndef SNAPSHOT_PRINTDIALOG_H
#define SNAPSHOT_PRINTDIALOG_H

#include <X11/Intrinsic.h>

#include <string>

#include "ui/Dialog.h"

class Snap;
class printWin_c;

// The application's one print dialog, shared by every snapshot: to the
// spooler or to a PostScript file, portrait or landscape.
class PrintDialog : public Dialog {
public:
    explicit PrintDialog(Video* video);

    // Built under the main window.
    void initialize() override;
    void initialize(xd_XtWidget_c* parent) override;
    virtual void set_snap(Snap* snap);

    // LPDEST if set and not empty, else PRINTER likewise, else "lw".
    static std::string default_printer();
    // The working directory and "/Untitled.ps", or "Untitled.ps".
    static std::string default_file();

    // What "Print" does; a file that could not be written is told with
    // its reason and keeps the dialog up.
    void print();
    static const char kPrintFailed[];

    static void print_callback(Widget w, XtPointer dialog, XtPointer call);
    static void to_printer_callback(Widget w, XtPointer dialog, XtPointer call);
    static void help_callback(Widget w, XtPointer dialog, XtPointer call);

    printWin_c* win();  // the built dialog, null before
    ~PrintDialog() override;

    Snap* snap = nullptr;
    // The print job whose end the dialog waits for, -1 when none; while
    // it runs, Print cannot be pressed again.
    int job_fd = -1;

private:
    void follow_destination();
    void job_done();
    void end_job_watch();
    static void job_input_callback(XtPointer dialog, int* fd, XtInputId* id);
    XtInputId job_input = 0;
};

#endif
