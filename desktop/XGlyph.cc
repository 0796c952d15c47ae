/*
 * Turns built-in XPM data into server pixmaps and, for Motif labels, installs them as the label's
 * picture. Both constructors settle display, depth and colormap first and then call make, which
 * fills in the pixmaps and their size; make_insensitive works from that result, so it comes after.
 * The pixmap field doubles as the success flag that ok() reads. The destructor frees what was made
 * unless keep was set, at construction or through handOver.
 */
#include "desktop/XGlyph.h"

#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/Xm.h>

#include <initializer_list>

#include "desktop/MotifString.h"

namespace {

// Colours within this distance (of 65535) are taken as the asked ones;
// when the colormap is full, the second try takes anything.
const unsigned int kCloseness = 40000;
const unsigned int kWideCloseness = 65535;

// Climbs to the enclosing shell, since the visual is a shell resource in Xt. A shell left at
// CopyFromParent yields null here, and then the screen's default visual serves.
Visual* visual_of(Widget w)
{
    Widget s = w;
    while (s && !XtIsShell(s))
        s = XtParent(s);
    Visual* v = nullptr;
    if (s)
        XtVaGetValues(s, XmNvisual, &v, nullptr);
    return v ? v : DefaultVisualOfScreen(XtScreenOfObject(w));
}

}  // namespace

XGlyph::XGlyph(Widget w, const char* const* xpm, bool insensitive, bool k) : keep(k)
{
    if (!(XtIsSubclass(w, xmLabelGadgetClass) || XtIsSubclass(w, xmLabelWidgetClass))) {
        XmpWarning(w, "XtIsSubclass(w, xmLabelGadgetClass) || XtIsSubclass(w, xmLabelWidgetClass)");
        return;
    }
    display = XtDisplayOfObject(w);
    screen = XScreenNumberOfScreen(XtScreenOfObject(w));
    Pixel background = 0;
    XtVaGetValues(w, XmNbackground, &background, nullptr);
    // A gadget has no window, depth or colormap of its own, so these come from its parent.
    Widget holder = XtIsWidget(w) ? w : XtParent(w);
    int d = 0;
    XtVaGetValues(holder, XmNdepth, &d, XmNcolormap, &colormap, nullptr);
    depth = d;
    // Colours the picture names "mask" take this pixel, because the symbol's value is null; the
    // widget's background then fills those places.
    XpmColorSymbol mask_colour = {const_cast<char*>("mask"), nullptr, background};
    make(xpm, visual_of(holder), &mask_colour, 1);
    if (!ok())
        return;
    if (insensitive)
        make_insensitive(background);
    XtVaSetValues(w, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pixmap, nullptr);
    if (insensitive_pixmap != None)
        XtVaSetValues(w, XmNlabelInsensitivePixmap, insensitive_pixmap, nullptr);
}

XGlyph::XGlyph(Display* dpy, int scr, int dep, const char* const* xpm, XpmColorSymbol* symbols,
               int nsymbols, bool k)
    : display(dpy), screen(scr), depth(dep), keep(k)
{
    colormap = DefaultColormap(dpy, scr);
    Visual* visual = DefaultVisual(dpy, scr);
    if (dep != DefaultDepth(dpy, scr)) {
        XVisualInfo tmpl, *found;
        int n = 0;
        tmpl.screen = scr;
        tmpl.depth = dep;
        found = XGetVisualInfo(dpy, VisualScreenMask | VisualDepthMask, &tmpl, &n);
        if (!found)
            return;
        visual = found[0].visual;
        XFree(found);
    }
    make(xpm, visual, symbols, nsymbols);
}

XGlyph::~XGlyph()
{
    // display is still null when the widget was no label and the constructor gave up early.
    if (keep || !display)
        return;
    if (pixmap != None)
        XFreePixmap(display, pixmap);
    if (mask != None)
        XFreePixmap(display, mask);
    if (insensitive_pixmap != None)
        XFreePixmap(display, insensitive_pixmap);
}

void XGlyph::make(const char* const* xpm, Visual* visual, XpmColorSymbol* symbols, int nsymbols)
{
    for (unsigned int closeness : {kCloseness, kWideCloseness}) {
        XpmAttributes attr = {};
        attr.valuemask = XpmVisual | XpmColormap | XpmDepth | XpmCloseness | XpmReturnPixels;
        attr.visual = visual;
        attr.colormap = colormap;
        attr.depth = static_cast<unsigned int>(depth);
        attr.closeness = closeness;
        if (symbols && nsymbols > 0) {
            attr.valuemask |= XpmColorSymbols;
            attr.colorsymbols = symbols;
            attr.numsymbols = static_cast<unsigned int>(nsymbols);
        }
        Pixmap p = None, m = None;
        int r = XpmCreatePixmapFromData(display, RootWindow(display, screen),
                                        const_cast<char**>(xpm), &p, &m, &attr);
        // XpmColorError is positive: the pixmap exists though some colour was not as asked, so it
        // is accepted.
        if (r >= XpmSuccess && p != None) {
            pixmap = p;
            mask = m;
            width = attr.width;
            height = attr.height;
            XpmFreeAttributes(&attr);
            return;
        }
        XpmFreeAttributes(&attr);
        // Only a failed colour allocation can go better with the wider closeness; bad picture data
        // would just fail again.
        if (r != XpmColorFailed)
            return;
    }
}

void XGlyph::make_insensitive(Pixel background)
{
    // Every other pixel in the background colour: the usual greyed look.
    static const char stipple_bits[] = {0x55, static_cast<char>(0xaa)};
    Window root = RootWindow(display, screen);
    insensitive_pixmap =
        XCreatePixmap(display, root, width, height, static_cast<unsigned int>(depth));
    // Bits go lowest first: 0x55 marks x = 0, 2, 4, 6 in even rows and 0xaa marks x = 1, 3, 5, 7
    // in odd rows, a checkerboard that repeats over the picture.
    Pixmap stipple = XCreateBitmapFromData(display, root, stipple_bits, 8, 2);
    GC gc = XCreateGC(display, insensitive_pixmap, 0, nullptr);
    XCopyArea(display, pixmap, insensitive_pixmap, gc, 0, 0, width, height, 0, 0);
    XSetForeground(display, gc, background);
    XSetStipple(display, gc, stipple);
    // FillStippled paints only where the stipple has a 1, so the copied picture stays visible
    // between the dots.
    XSetFillStyle(display, gc, FillStippled);
    XFillRectangle(display, insensitive_pixmap, gc, 0, 0, width, height);
    XFreeGC(display, gc);
    XFreePixmap(display, stipple);
}

void XmSetGlyphs(Widget w, const char* const* xpm, bool insensitive)
{
    XGlyph glyph(w, xpm, insensitive, false);
    // Without this the local object's destructor would free pixmaps the widget still shows.
    glyph.handOver();
}
