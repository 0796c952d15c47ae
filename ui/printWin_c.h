/*
 * Holds the handles of the print dialog, all null until create() fills them in.
 */
#ifndef UI_PRINTWIN_C_H
#define UI_PRINTWIN_C_H

#include "ui/xd_XmDialog_c.h"

// Widget tree of the print dialog.
class printWin_c : public xd_XmDialog_c {
public:
    virtual void create(Widget parent);

    Widget printMessageBox = nullptr;
    Widget printButton = nullptr, cancelButton = nullptr, helpButton = nullptr;
    Widget printForm = nullptr;
    // In each choice the frame is what the form places, the box lies inside the frame, and the
    // toggles are children of the box. The orientation and scale groups follow the same pattern.
    Widget printToFrame = nullptr, printToBox = nullptr, toPrinterToggle = nullptr,
           toFileToggle = nullptr;
    Widget printerNameLabel = nullptr, printerNameText = nullptr;
    Widget fileNameLabel = nullptr, fileNameText = nullptr;
    Widget orientationFrame = nullptr, orientationBox = nullptr, portraitToggle = nullptr,
           landscapeToggle = nullptr;
    Widget scaleFrame = nullptr, scaleBox = nullptr, bestFitToggle = nullptr,
           actualSizeToggle = nullptr;
};

#endif
