/*
 * Builds a popup shell the size of an XPM picture, paints the picture as its background and hands
 * its window to the top-level shell as icon window.
 */
#include "desktop/ColorIcon.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "desktop/XGlyph.h"

ColorIcon::ColorIcon(Widget toplevel, const char* const* xpm)
{
    // Xt refuses to realize a shell of zero size, so it starts at 1 by 1 and stays so if the
    // picture fails to load.
    shell = XtVaCreatePopupShell("icon", overrideShellWidgetClass, toplevel, XtNwidth, 1, XtNheight,
                                 1, nullptr);
    Pixel background = 0;
    int depth = 0;
    XtVaGetValues(shell, XtNbackground, &background, XtNdepth, &depth, nullptr);
    // With no colour name given, Xpm uses the pixel, so masked parts show the shell's background.
    XpmColorSymbol mask_colour = {const_cast<char*>("mask"), nullptr, background};
    glyph = new XGlyph(XtDisplay(shell), XScreenNumberOfScreen(XtScreen(shell)), depth, xpm,
                       &mask_colour, 1, false);
    if (glyph->ok())
        XtVaSetValues(shell, XtNbackgroundPixmap, glyph->getPixmap(), XtNwidth, glyph->getWidth(),
                      XtNheight, glyph->getHeight(), nullptr);
    XtRealizeWidget(shell);
    // The window id exists only after the realize above.
    XtVaSetValues(toplevel, XtNiconWindow, XtWindow(shell), nullptr);
}

ColorIcon::~ColorIcon()
{
    if (shell)
        XtDestroyWidget(shell);
    delete glyph;
}
