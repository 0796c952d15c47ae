/*
 * Builds the snapshot dialog: a message box supplies the standard buttons, and a form inside it
 * carries the canvas for the picture. create() only builds the tree and stores the handles.
 */
#include "ui/snapWin_c.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>

#include "ui/LayoutKit.h"

using namespace layout;

void snapWin_c::create(Widget parent)
{
    _xd_rootwidget = dialog_shell(parent, "snapWin", "Lumeno Video: Snapshot");
    snapMessageBox = message_box(_xd_rootwidget, "snapMessageBox", "Save as...", "Close", "Help",
                                 &saveButton, &closeButton, &helpButton, false);
    // An extra push button of a message box joins its button row.
    snapPrintButton = push_button(snapMessageBox, "snapPrintButton", "Print...");
    snapForm = XtVaCreateManagedWidget("snapForm", xmFormWidgetClass, snapMessageBox, nullptr);
    // The canvas asks for 320 by 240, but being attached on all four sides it follows the form
    // when that changes size.
    snapCanvas = XtVaCreateManagedWidget("snapCanvas", xmDrawingAreaWidgetClass, snapForm, XmNwidth,
                                         320, XmNheight, 240, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                         XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                                         XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                         XmNbottomAttachment, XmATTACH_FORM, nullptr);
}
