#ifndef DESKTOP_XGLYPH_H
#define DESKTOP_XGLYPH_H

#include <X11/Intrinsic.h>
#include <X11/xpm.h>

// A built-in XPM picture made into pixmaps for one screen, depth and
// colormap. On failure both pixmaps are None and a label keeps its text.
class XGlyph {
public:
    // For a Motif label or label gadget (or a subclass, such as a
    // button): the picture becomes its label pixmap, drawn on the
    // widget's background where the picture is transparent. With
    // insensitive, a greyed copy becomes its insensitive pixmap.
    XGlyph(Widget w, const char* const* xpm, bool insensitive = false, bool keep = false);
    // The pixmaps only.
    XGlyph(Display* display, int screen, int depth, const char* const* xpm, XpmColorSymbol* symbols,
           int nsymbols, bool keep);
    // Frees the pixmaps unless they were handed over (keep).
    ~XGlyph();
    XGlyph(const XGlyph&) = delete;
    XGlyph& operator=(const XGlyph&) = delete;

    bool ok() const { return pixmap != None; }
    Pixmap getPixmap() const { return pixmap; }
    Pixmap getMask() const { return mask; }
    Pixmap getInsensitivePixmap() const { return insensitive_pixmap; }
    unsigned int getWidth() const { return width; }
    unsigned int getHeight() const { return height; }
    // The pixmaps now belong to someone else.
    void handOver() { keep = true; }

private:
    void make(const char* const* xpm, Visual* visual, XpmColorSymbol* symbols, int nsymbols);
    void make_insensitive(Pixel background);

    Display* display = nullptr;
    int screen = 0;
    int depth = 0;
    Colormap colormap = None;
    unsigned int width = 0;
    unsigned int height = 0;
    Pixmap pixmap = None;
    Pixmap mask = None;
    Pixmap insensitive_pixmap = None;
    bool keep = false;
};

// Puts the picture on w and leaves its pixmaps to the widget.
void XmSetGlyphs(Widget w, const char* const* xpm, bool insensitive);

#endif
