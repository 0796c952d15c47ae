/*
 * Builds the snapshot window as one column: the picture, the mirroring choice, then the send
 * button, each hung below the one before. Drawing and callbacks are left to the owner.
 */
#include "ui/hqSnapWin_c.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>

#include "ui/LayoutKit.h"

using namespace layout;

void hqSnapWin_c::create(Widget parent)
{
    _xd_rootwidget = dialog_shell(parent, "hqSnapWin", "Lumeno Video: High-quality snapshot");
    hqMessageBox = message_box(_xd_rootwidget, "hqMessageBox", "Save as...", "Close", "Help",
                               &saveButton, &closeButton, &helpButton, false);
    // Motif lays out an extra push button in a message box along with its standard ones.
    hqPrintButton = push_button(hqMessageBox, "hqPrintButton", "Print...");
    hqForm = XtVaCreateManagedWidget("hqForm", xmFormWidgetClass, hqMessageBox, nullptr);
    // Zero margins let a 640x480 picture start at the canvas corner and fill it exactly; the side
    // attachments make the canvas follow the form's width.
    hqSnapCanvas = XtVaCreateManagedWidget(
        "hqSnapCanvas", xmDrawingAreaWidgetClass, hqForm, XmNwidth, 640, XmNheight, 480,
        XmNmarginWidth, 0, XmNmarginHeight, 0, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    hqMirrorBox = radio_box(hqForm, "hqMirrorBox");
    below(hqSnapCanvas, hqMirrorBox);
    hqMirrorOn = toggle(hqMirrorBox, "hqMirrorOn", "Mirrored");
    hqMirrorOff = toggle(hqMirrorBox, "hqMirrorOff", "Not mirrored");
    hqSendButton = push_button(hqForm, "hqSendButton", "Send picture to the conference");
    below(hqMirrorBox, hqSendButton);
    // Ends the column, tying the form's lower edge to the button.
    XtVaSetValues(hqSendButton, XmNbottomAttachment, XmATTACH_FORM, nullptr);
}
