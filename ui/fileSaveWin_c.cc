/*
 * Builds the save dialog from the bottom up: the file type choice is fixed to the lower edge, and
 * the file browser fills the space above it, taking up any change in height.
 */
#include "ui/fileSaveWin_c.h"

#include <Xm/Form.h>
#include <Xm/ToggleB.h>

#include "ui/LayoutKit.h"
#include "widgets/XmpFile.h"

using namespace layout;

void fileSaveWin_c::create(Widget parent)
{
    _xd_rootwidget = dialog_shell(parent, "fileSaveWin", "Lumeno Video: Save As");
    // The file widget turns the window manager's close into its Cancel;
    // the shell must not unmap or destroy on its own behind the owner.
    XtVaSetValues(_xd_rootwidget, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    // Created without being managed, unlike its children; under a Motif dialog shell, managing
    // this child is what brings the window up.
    fileForm = XtVaCreateWidget("fileForm", xmFormWidgetClass, _xd_rootwidget, nullptr);
    fileTypeFrame = titled_frame(fileForm, "fileTypeFrame", "File type");
    XtVaSetValues(fileTypeFrame, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    fileTypeBox = radio_box(fileTypeFrame, "fileTypeBox");
    rasterToggle = toggle(fileTypeBox, "rasterToggle", "Rasterfile");
    jpegToggle = toggle(fileTypeBox, "jpegToggle", "JPEG");
    pngToggle = toggle(fileTypeBox, "pngToggle", "PNG");
    postscriptToggle = toggle(fileTypeBox, "postscriptToggle", "PostScript");
    // The False sets the starting choice without calling the toggle's callbacks.
    XmToggleButtonSetState(rasterToggle, True, False);
    Arg args[4];
    Cardinal n = 0;
    // The counter is stepped separately because XtSetArg is a macro that evaluates its first
    // argument more than once.
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_WIDGET), ++n;
    fileBrowser = XmpCreateFile(fileForm, "fileBrowser", args, n);
    // Completes the bottom attachment set above; the frame has to exist by now.
    XtVaSetValues(fileBrowser, XmNbottomWidget, fileTypeFrame, nullptr);
    XtManageChild(fileBrowser);
}
