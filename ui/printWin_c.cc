/*
 * Builds the print dialog as one column in a form: destination, printer name, file name,
 * orientation and scale. Each block is placed by naming the one above it, so inserting or moving a
 * block also means changing the anchor of the block that follows. Nothing here selects a toggle at
 * the start or fills in a name; create() only stores the handles.
 */
#include "ui/printWin_c.h"

#include <Xm/Form.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include "ui/LayoutKit.h"

using namespace layout;

namespace {

// A titled frame around a radio box of two toggles.
Widget framed_choice(Widget form, const char* frame, const char* title, const char* box,
                     Widget* boxw)
{
    // The frame is returned because it is what gets placed in the form; the box goes out through
    // boxw because the toggles are created inside it.
    Widget f = titled_frame(form, frame, title);
    *boxw = radio_box(f, box);
    return f;
}

}  // namespace

void printWin_c::create(Widget parent)
{
    _xd_rootwidget = dialog_shell(parent, "printWin", "Lumeno Video: Print");
    // The three button handles are filled in through the pointers, in the same order as their
    // captions.
    printMessageBox = message_box(_xd_rootwidget, "printMessageBox", "Print", "Cancel", "Help",
                                  &printButton, &cancelButton, &helpButton, false);
    printForm = XtVaCreateManagedWidget("printForm", xmFormWidgetClass, printMessageBox, nullptr);

    printToFrame = framed_choice(printForm, "printToFrame", "Print to", "printToBox", &printToBox);
    // Null means there is no block above: this is the top of the column.
    below(nullptr, printToFrame);
    toPrinterToggle = toggle(printToBox, "toPrinterToggle", "Printer");
    toFileToggle = toggle(printToBox, "toFileToggle", "PostScript File");

    printerNameLabel = label(printForm, "printerNameLabel", "Printer Name:");
    printerNameText =
        XtVaCreateManagedWidget("printerNameText", xmTextFieldWidgetClass, printForm, nullptr);
    // The caption and its field go under the frame as one row.
    caption_row(printToFrame, printerNameLabel, printerNameText);

    fileNameLabel = label(printForm, "fileNameLabel", "File Name:");
    fileNameText =
        XtVaCreateManagedWidget("fileNameText", xmTextFieldWidgetClass, printForm, nullptr);
    caption_row(printerNameText, fileNameLabel, fileNameText);

    orientationFrame = framed_choice(printForm, "orientationFrame", "Orientation", "orientationBox",
                                     &orientationBox);
    // The text field stands for the whole row above it, just as printerNameText does for the file
    // name row.
    below(fileNameText, orientationFrame);
    portraitToggle = toggle(orientationBox, "portraitToggle", "Portrait");
    landscapeToggle = toggle(orientationBox, "landscapeToggle", "Landscape");

    scaleFrame = framed_choice(printForm, "scaleFrame", "Scale", "scaleBox", &scaleBox);
    below(orientationFrame, scaleFrame);
    bestFitToggle = toggle(scaleBox, "bestFitToggle", "Best Fit");
    actualSizeToggle = toggle(scaleBox, "actualSizeToggle", "Actual Size");
}
