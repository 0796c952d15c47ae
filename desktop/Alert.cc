/*
 * Shows modal Motif message boxes and turns the user's answer into a return value. The public
 * dialog functions end up in run_alert, which builds the box, dispatches toolkit events until a
 * callback stores an answer, and then removes the box. The title, event mask and hold hook are
 * file-wide state read at each alert, so they are set beforehand. Since the loop dispatches
 * events, other program callbacks can run before an alert returns.
 */
#include "desktop/Alert.h"

#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/MotifString.h"
#include "desktop/WriteCheck.h"

namespace {

std::string app_name;
std::string app_version;
// Tells a name that was set, even to an empty one, from no name at all, which falls back to the
// toolkit's.
bool app_name_set = false;
std::string toolkit_name;  // cached on first use
XtInputMask block_mask = XtIMAll;
void (*hold_fn)(void*, bool) = nullptr;
void* hold_client = nullptr;

// WAITING must differ from both answers, because the loop in run_alert runs for as long as the
// reply holds it.
enum Reply { WAITING = 0, OK = 1, CANCEL = 2 };

void ok_cb(Widget, XtPointer client, XtPointer)
{
    *static_cast<int*>(client) = OK;
}

void cancel_cb(Widget, XtPointer client, XtPointer)
{
    *static_cast<int*>(client) = CANCEL;
}

// Destroyed under our feet (its parent went): stop waiting.
void destroyed_cb(Widget, XtPointer client, XtPointer)
{
    // The client pointer must be the first of two ints, as in run_alert. An answer already given
    // stands, so an OK followed by destruction remains OK.
    int* reply = static_cast<int*>(client);
    if (*reply == WAITING)
        *reply = CANCEL;
    reply[1] = 1;
}

std::string title(Widget parent)
{
    // The version counts only alongside a set name: "Tool" and "2" give "Tool 2".
    if (app_name_set)
        return app_version.empty() ? app_name : app_name + " " + app_version;
    if (toolkit_name.empty()) {
        String name = nullptr, cls = nullptr;
        XtGetApplicationNameAndClass(XtDisplay(parent), &name, &cls);
        toolkit_name = name ? name : "";
    }
    return toolkit_name;
}

using Create = Widget (*)(Widget, String, ArgList, Cardinal);

// Returns OK or CANCEL, never WAITING. The reply lives in this stack frame and the callbacks write
// to it through a pointer, so they must be gone before the function returns.
int run_alert(Create create, Widget parent, const char* message, const char* ok_label,
              const char* cancel_label, bool with_cancel)
{
    // Without a parent no dialog can be made; the question counts as refused and a plain notice is
    // silently dropped.
    if (!parent)
        return CANCEL;
    XmString text = CreateMotifString(message ? message : "");
    XmString ok = CreateMotifString(ok_label ? ok_label : "Ok");
    XmString t = CreateMotifString(title(parent).c_str());
    Arg args[4];
    int n = 0;
    XtSetArg(args[n], XmNmessageString, text), ++n;
    XtSetArg(args[n], XmNokLabelString, ok), ++n;
    XtSetArg(args[n], XmNdialogTitle, t), ++n;
    XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL), ++n;
    Widget dialog = create(parent, const_cast<char*>("alert"), args, n);
    // The widget keeps its own copies of the compound strings, so these are released right after
    // creation.
    XmStringFree(text);
    XmStringFree(ok);
    XmStringFree(t);
    if (cancel_label)
        SetMotifString(dialog, XmNcancelLabelString, cancel_label);
    if (!with_cancel)
        XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));

    // reply[0] the answer, reply[1] set once the dialog is destroyed.
    int reply[2] = {WAITING, 0};
    // The Motif create functions return the message box inside a dialog shell of its own; the
    // shell takes the window-manager settings and is what gets destroyed at the end.
    Widget shell = XtParent(dialog);
    XtAddCallback(dialog, XmNokCallback, ok_cb, reply);
    XtAddCallback(dialog, XmNcancelCallback, cancel_cb, reply);
    XtAddCallback(dialog, XmNdestroyCallback, destroyed_cb, reply);
    // Without this a close from the window manager would leave the loop
    // below waiting for ever.
    XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom wm_delete = XInternAtom(XtDisplay(shell), "WM_DELETE_WINDOW", False);
    // Closing the window follows the same path as the Cancel button, even where that button is
    // hidden.
    XmAddWMProtocolCallback(shell, wm_delete, cancel_cb, reply);

    XtManageChild(dialog);
    XtAppContext app = XtWidgetToApplicationContext(dialog);
    if (hold_fn)
        hold_fn(hold_client, true);
    // XtAppProcessEvent sleeps until there is something of the masked kinds to handle, so the wait
    // does not spin.
    while (reply[0] == WAITING)
        XtAppProcessEvent(app, block_mask);
    if (hold_fn)
        hold_fn(hold_client, false);
    // Once the destroy callback has run, dialog and shell may no longer be touched, so the cleanup
    // is skipped.
    if (!reply[1]) {
        // Destruction may wait for the end of the current dispatch: no
        // callback may reach this frame's reply after we return.
        XtRemoveCallback(dialog, XmNokCallback, ok_cb, reply);
        XtRemoveCallback(dialog, XmNcancelCallback, cancel_cb, reply);
        XtRemoveCallback(dialog, XmNdestroyCallback, destroyed_cb, reply);
        XmRemoveWMProtocolCallback(shell, wm_delete, cancel_cb, reply);
        XtDestroyWidget(shell);
    }
    return reply[0];
}

}  // namespace

void AlertSetAppName(const char* name, const char* version)
{
    if (name) {
        app_name = name;
        app_name_set = true;
    }
    if (version)
        app_version = version;
}

void AlertSetBlockMask(XtInputMask mask)
{
    // A zero mask would let the loop dispatch nothing, and no answer could ever arrive; it
    // therefore means all kinds of events.
    block_mask = mask ? mask : XtIMAll;
}

void AlertSetHold(void (*hold)(void*, bool), void* client)
{
    hold_fn = hold;
    hold_client = client;
}

void Inform(Widget parent, const char* message, const char* ok_label)
{
    run_alert(XmCreateInformationDialog, parent, message, ok_label, nullptr, false);
}

void AlertError(Widget parent, const char* message, const char* ok_label)
{
    run_alert(XmCreateErrorDialog, parent, message, ok_label, nullptr, false);
}

bool AlertConfirm(Widget parent, const char* message, const char* ok_label,
                  const char* cancel_label)
{
    // Only a press of OK gives true; Cancel, a window-manager close, destruction of the dialog and
    // a null parent all give false.
    return run_alert(XmCreateQuestionDialog, parent, message, ok_label, cancel_label, true) == OK;
}

bool OverwriteConfirm(Widget parent, const char* file, const char* ok_label,
                      const char* cancel_label)
{
    std::string m = std::string("File \"") + (file ? file : "") +
                    "\" already exists.\nDo you want to overwrite it?";
    return AlertConfirm(parent, m.c_str(), ok_label ? ok_label : "Overwrite", cancel_label);
}

// WriteCheck judges the name and supplies the path and the message; this function only asks or
// informs. A new file needs no dialog, an existing one needs consent, and any other verdict shows
// its message and yields null.
char* OkToWriteFile(Widget parent, const char* name)
{
    WriteCheck c = WriteCheck::check(name);
    switch (c.verdict) {
    case WriteCheck::NEW_FILE:
        return strdup(c.path.c_str());
    case WriteCheck::EXISTS:
        return AlertConfirm(parent, c.message.c_str(), "Overwrite", nullptr)
                   ? strdup(c.path.c_str())
                   : nullptr;
    default:
        Inform(parent, c.message.c_str(), nullptr);
        return nullptr;
    }
}
