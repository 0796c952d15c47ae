/*
 * Runs the print dialog: it takes the destination and orientation from the widgets and has the
 * current Snap print itself. Printing to a file is finished within print(), which hides the dialog
 * on success. Printing to the spooler only starts there: the job's descriptor is handed to the Xt
 * event loop, and job_done later hides the dialog or reports the failure. job_fd and job_input
 * describe that one pending job and are set and cleared together. set_snap must have named a
 * snapshot before print() does anything.
 */
#include "snapshot/PrintDialog.h"

#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/Video.h"
#include "desktop/Alert.h"
#include "desktop/HelpTopics.h"
#include "snapshot/PrintJob.h"
#include "snapshot/Snap.h"
#include "ui/printWin_c.h"
#include "video/Previewer.h"

const char PrintDialog::kPrintFailed[] = "The picture could not be printed to";

namespace {

bool is_set(Widget toggle)
{
    return toggle && XmToggleButtonGetState(toggle);
}

void set_toggle(Widget toggle, bool on)
{
    // The last False suppresses the value-changed callback, so callers must update dependent
    // widgets themselves.
    if (toggle)
        XmToggleButtonSetState(toggle, on ? True : False, False);
}

std::string text_of(Widget field)
{
    // Motif returns an allocated copy, which is released with XtFree once it is in the string.
    char* t = XmTextFieldGetString(field);
    std::string s = t ? t : "";
    XtFree(t);
    return s;
}

}  // namespace

PrintDialog::PrintDialog(Video* v) : Dialog(v) {}

PrintDialog::~PrintDialog()
{
    end_job_watch();
}

void PrintDialog::end_job_watch()
{
    // The input is removed before the descriptor is closed, so that Xt never watches a closed or
    // reused number. The values 0 and -1 mean no job, which makes a repeated call harmless.
    if (job_input)
        XtRemoveInput(job_input);
    job_input = 0;
    if (job_fd >= 0)
        close(job_fd);
    job_fd = -1;
    if (win())
        XtSetSensitive(win()->printButton, True);
}

void PrintDialog::job_input_callback(XtPointer client, int*, XtInputId*)
{
    static_cast<PrintDialog*>(client)->job_done();
}

void PrintDialog::job_done()
{
    print::JobStatus st;
    // False from read_job_status means nothing has arrived yet; the watch stays and Xt calls
    // again.
    if (job_fd < 0 || !print::read_job_status(job_fd, &st))
        return;
    // Must come before the result is shown: at end of file the descriptor stays readable, and Xt
    // would keep calling back.
    end_job_watch();
    if (st.code == 0) {
        show(0);
        return;
    }
    // The dialog stays, with its settings, for another try.
    char text[512];
    // Codes above 128 are shown as a signal: 139 gives "signal 11", while 1 gives "exit status 1"
    // and a job that left no status gives "exit status -1".
    std::snprintf(text, sizeof text,
                  "The print command failed (%s %d); the picture was not\nprinted. "
                  "Its messages are on the console.",
                  st.code > 128 ? "signal" : "exit status",
                  st.code > 128 ? st.code - 128 : st.code);
    AlertError(window ? window->widget() : nullptr, text, "Ok");
}

printWin_c* PrintDialog::win()
{
    return static_cast<printWin_c*>(window);
}

std::string PrintDialog::default_printer()
{
    for (const char* var : {"LPDEST", "PRINTER"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return "lw";
}

std::string PrintDialog::default_file()
{
    char dir[1024];
    // getcwd also fails when the path does not fit in dir; the relative name then still means the
    // working directory.
    if (!getcwd(dir, sizeof dir))
        return "Untitled.ps";
    return std::string(dir) + "/Untitled.ps";
}

void PrintDialog::initialize()
{
    if (video && video->previewer)
        initialize(video->previewer->window);
}

void PrintDialog::initialize(xd_XtWidget_c* parent)
{
    if (window || !parent || !parent->widget())
        return;
    printWin_c* w = new printWin_c;
    w->create(parent->widget());
    window = w;
    XmTextFieldSetString(w->printerNameText, const_cast<char*>(default_printer().c_str()));
    XmTextFieldSetString(w->fileNameText, const_cast<char*>(default_file().c_str()));
    set_toggle(w->toPrinterToggle, true);
    set_toggle(w->toFileToggle, false);
    set_toggle(w->portraitToggle, false);
    set_toggle(w->landscapeToggle, true);
    set_toggle(w->bestFitToggle, false);
    set_toggle(w->actualSizeToggle, true);
    // The toggles were set without notification, so the text fields are brought into line by a
    // direct call.
    follow_destination();
    XtAddCallback(w->toPrinterToggle, XmNvalueChangedCallback, to_printer_callback, this);
    XtAddCallback(w->printButton, XmNactivateCallback, print_callback, this);
    // XtPointer is a void pointer, so the conversion to the base class has to be made here, before
    // the type is lost.
    XtAddCallback(w->cancelButton, XmNactivateCallback, dialog_hide_callback,
                  static_cast<Dialog*>(this));
    XtAddCallback(w->helpButton, XmNactivateCallback, help_callback, this);
}

void PrintDialog::set_snap(Snap* s)
{
    snap = s;
}

void PrintDialog::follow_destination()
{
    // Just one of the two name fields accepts input, the one for the chosen destination.
    bool printer = is_set(win()->toPrinterToggle);
    XtSetSensitive(win()->printerNameText, printer);
    XtSetSensitive(win()->fileNameText, !printer);
}

void PrintDialog::print()
{
    if (!snap || !win())
        return;
    short portrait = is_set(win()->portraitToggle) ? 1 : 0;
    if (is_set(win()->toPrinterToggle)) {
        // A second job would overwrite job_fd and lose the first one's descriptor and watch.
        if (job_fd >= 0)
            return;
        std::string name = text_of(win()->printerNameText);
        set_busy(1);
        snap->set_busy(1);
        int job = -1;
        int failed = snap->print_to_printer(name.c_str(), portrait, &job) < 0;
        snap->set_busy(0);
        set_busy(0);
        // Up until the spooler has said how it went; a spooler that could
        // not be run has been told, and the dialog stays.
        if (!failed) {
            // From here the dialog owns the descriptor, and end_job_watch closes it.
            job_fd = job;
            job_input = XtAppAddInput(XtWidgetToApplicationContext(window->widget()), job_fd,
                                      reinterpret_cast<XtPointer>(XtInputReadMask),
                                      job_input_callback, this);
            XtSetSensitive(win()->printButton, False);
        }
        return;
    } else {
        std::string typed = text_of(win()->fileNameText);
        // The result is either null, when the file is not to be written, or an allocated name that
        // every path below has to free.
        char* checked = OkToWriteFile(window->widget(), typed.c_str());
        // The snapshot may have gone while the question was open.
        if (checked && !snap) {
            std::free(checked);
            return;
        }
        if (!checked)
            return;
        set_busy(1);
        snap->set_busy(1);
        int failed = snap->print_to_file(checked, portrait) < 0;
        // Saved at once, because the calls that follow may change errno before the message is
        // built.
        int err = errno;
        if (failed) {
            snap->set_busy(0);
            set_busy(0);
            // Up again with the name as typed, as for a name refused.
            AlertError(window->widget(), Snap::write_failure(kPrintFailed, checked, err).c_str(),
                       "Ok");
            std::free(checked);
            return;
        }
        std::free(checked);
    }
    // Reached only after a file was written; the spooler branch and the failures have returned by
    // now.
    snap->set_busy(0);
    set_busy(0);
    show(0);
}

void PrintDialog::print_callback(Widget, XtPointer client, XtPointer)
{
    static_cast<PrintDialog*>(client)->print();
}

void PrintDialog::to_printer_callback(Widget, XtPointer client, XtPointer)
{
    static_cast<PrintDialog*>(client)->follow_destination();
}

void PrintDialog::help_callback(Widget, XtPointer client, XtPointer)
{
    if (Video* v = static_cast<PrintDialog*>(client)->video)
        v->show_help(HELP_PRINT);
}
