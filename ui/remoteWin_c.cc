/*
 * Builds the window for one remote picture: an outer form with the info line and the canvas in an
 * upper form and a row of buttons underneath. The outer form is left unmanaged while everything
 * inside it is managed, so the tree is complete before it appears. Anything placed relative to a
 * sibling is created after that sibling.
 */
#include "ui/remoteWin_c.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>

#include "ui/LayoutKit.h"

using namespace layout;

void remoteWin_c::create(Widget parent)
{
    _xd_rootwidget = dialog_shell(parent, "remoteWin", "Lumeno Video:");
    // XtVaCreateWidget, not the managed variant: managing the child of a Motif dialog shell pops
    // the shell up, and building should not show the window yet.
    remoteForm = XtVaCreateWidget("remoteForm", xmFormWidgetClass, _xd_rootwidget, nullptr);
    infoCanvasForm = XtVaCreateManagedWidget(
        "infoCanvasForm", xmFormWidgetClass, remoteForm, XmNtopAttachment, XmATTACH_FORM,
        XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    remoteInfoForm = XtVaCreateManagedWidget(
        "remoteInfoForm", xmFormWidgetClass, infoCanvasForm, XmNtopAttachment, XmATTACH_FORM,
        XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    remoteInfo = label(remoteInfoForm, "remoteInfo", " ");
    XtVaSetValues(remoteInfo, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                  nullptr);
    // Starts at 320 by 240 with no margin. It is tied to the top and bottom of its form but not to
    // the right, so a wider window does not widen the canvas.
    remoteCanvas = XtVaCreateManagedWidget(
        "remoteCanvas", xmDrawingAreaWidgetClass, infoCanvasForm, XmNwidth, 320, XmNheight, 240,
        XmNmarginWidth, 0, XmNmarginHeight, 0, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
        remoteInfoForm, XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
        nullptr);

    buttonForm = row(remoteForm, "buttonForm");
    below(infoCanvasForm, buttonForm);
    // The upper form has no bottom attachment, so spare height goes to this row.
    XtVaSetValues(buttonForm, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    remoteZoomOutButton = push_button(buttonForm, "remoteZoomOutButton", nullptr);
    remoteZoomInButton = push_button(buttonForm, "remoteZoomInButton", nullptr);
    remoteSnapButton = push_button(buttonForm, "remoteSnapButton", nullptr);
    remoteCloseButton = push_button(buttonForm, "remoteCloseButton", "Close");
    remoteHelpButton = push_button(buttonForm, "remoteHelpButton", "Help");
}
