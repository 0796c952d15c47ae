/*
 * Builds the widget tree of the comments window. create makes a dialog shell and a form, then
 * hangs the parts below one another: introduction with icon, prompt, scrolled text, address note
 * and message line. Three buttons sit on the bottom edge, and a separator joins the two groups. No
 * callbacks are added here; the widgets are reached through the public members. The form stays
 * unmanaged, so the window is not shown yet.
 */
#include "desktop/commentWin_c.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include <string>

#include "desktop/MotifString.h"
#include "desktop/Pictures.h"
#include "desktop/XGlyph.h"

namespace {

Widget label(const char* name, Widget parent, const char* text)
{
    Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNalignment,
                                       XmALIGNMENT_BEGINNING, nullptr);
    SetMotifString(w, XmNlabelString, text);
    return w;
}

// Spans the full width of a form under another of its children, or at the form's top edge when
// above is null. Both widgets must have the same form as parent.
void below(Widget w, Widget above)
{
    XtVaSetValues(w, XmNtopAttachment, above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
}

// The button takes 20 units of the form's width from position, so three at 5, 40 and 75 cover
// 5-25, 40-60 and 75-95. This relies on the XmNfractionBase of 100 set on commentPanel.
Widget button(const char* name, Widget parent, const char* text, int position)
{
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, XmNbottomAttachment,
                                       XmATTACH_FORM, XmNleftAttachment, XmATTACH_POSITION,
                                       XmNleftPosition, position, XmNrightAttachment,
                                       XmATTACH_POSITION, XmNrightPosition, position + 20, nullptr);
    SetMotifString(b, XmNlabelString, text);
    return b;
}

}  // namespace

void commentWin_c::create(Widget parent, const char* address)
{
    _xd_rootwidget = XtVaCreatePopupShell("commentWin", xmDialogShellWidgetClass, parent, XmNtitle,
                                          "Lumeno: Comment", XmNdeleteResponse, XmDO_NOTHING,
                                          XmNallowShellResize, True, nullptr);
    commentPanel =
        XtVaCreateWidget("commentPanel", xmFormWidgetClass, _xd_rootwidget, XmNhorizontalSpacing, 8,
                         XmNverticalSpacing, 6, XmNfractionBase, 100,
                         // Send closes the window only when the mail went out.
                         XmNautoUnmanage, False, nullptr);

    infoForm = XtVaCreateManagedWidget("infoForm", xmFormWidgetClass, commentPanel, nullptr);
    below(infoForm, nullptr);
    commentIcon =
        XtVaCreateManagedWidget("commentIcon", xmLabelWidgetClass, infoForm, XmNtopAttachment,
                                XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
    XmSetGlyphs(commentIcon, Comment_xpm, false);
    commentAppInfo = label("commentAppInfo", infoForm,
                           "Your comments and ideas about Lumeno\nwill be mailed to the product "
                           "team and will help \nenhance the product in future releases.");
    XtVaSetValues(commentAppInfo, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                  XmATTACH_WIDGET, XmNleftWidget, commentIcon, XmNleftOffset, 10,
                  XmNrightAttachment, XmATTACH_FORM, nullptr);

    commentPrompt =
        label("commentPrompt", commentPanel, "Please feel free to comment in the space below.");
    below(commentPrompt, infoForm);

    Arg args[6];
    int n = 0;
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), ++n;
    XtSetArg(args[n], XmNrows, 10), ++n;
    XtSetArg(args[n], XmNcolumns, 60), ++n;
    XtSetArg(args[n], XmNwordWrap, True), ++n;
    // Word wrap takes effect only while horizontal scrolling is off.
    XtSetArg(args[n], XmNscrollHorizontal, False), ++n;
    commentText = XmCreateScrolledText(commentPanel, const_cast<char*>("commentText"), args, n);
    // XmCreateScrolledText returns the text widget, but the form's child is the scrolled window
    // around it. Attachments therefore go on the parent, here and for the address note below.
    below(XtParent(commentText), commentPrompt);
    XtManageChild(commentText);

    // A null and an empty address are treated alike: the note then says that none is set.
    std::string note = address && *address ? std::string("Your comments are mailed to ") + address +
                                                 ";\na copy is sent to you."
                                           : std::string("No address for comments is set.");
    commentAddress = label("commentAddress", commentPanel, note.c_str());
    below(commentAddress, XtParent(commentText));
    // The blank keeps a line's height free for a message set later.
    commentMessage = label("commentMessage", commentPanel, " ");
    below(commentMessage, commentAddress);

    sendButton = button("sendButton", commentPanel, "Send", 5);
    closeButton = button("closeButton", commentPanel, "Close", 40);
    helpButton = button("helpButton", commentPanel, "Help", 75);
    Widget rule =
        XtVaCreateManagedWidget("commentRule", xmSeparatorWidgetClass, commentPanel, nullptr);
    below(rule, commentMessage);
    // With its top on the message line and its bottom on the buttons, the separator takes up extra
    // height when the window grows; the text area has no bottom attachment and keeps its height.
    XtVaSetValues(rule, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, sendButton, nullptr);
}
