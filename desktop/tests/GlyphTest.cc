/*
 * Checks that built-in XPM pictures become usable pixmaps on labels and in icon windows. The
 * fixture provides a shell with a form on a private X server, and helpers that read label
 * resources back from widgets. Most checks compare what Motif or the server reports with the
 * picture: label type, pixmap size and depth, a pixel's colour, or the window manager hints. A
 * second fixture runs on a colour-mapped server to cover a colormap with no free cell, and other
 * tests cover a widget that is no label and a picture that cannot be parsed.
 */
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include <string>

#include "desktop/ColorIcon.h"
#include "desktop/Pictures.h"
#include "desktop/XGlyph.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"

namespace {

class GlyphFixture : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        x = new harness::XtApp(server().display_name());
        ASSERT_TRUE(x->ok());
        shell = x->shell(200, 100);
        form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
    }
    void TearDown() override
    {
        // The icon is deleted while the shell it was made for still exists; deleting null is
        // harmless in tests that make none.
        delete icon;
        if (x)
            XtDestroyWidget(shell);
        delete x;
    }
    unsigned char label_type(Widget w)
    {
        unsigned char t = 0;
        XtVaGetValues(w, XmNlabelType, &t, nullptr);
        return t;
    }
    Pixmap resource_pixmap(Widget w, const char* name)
    {
        // Starts as the value that means no pixmap, so a widget that stores nothing here reads as
        // having none.
        Pixmap p = XmUNSPECIFIED_PIXMAP;
        XtVaGetValues(w, name, &p, nullptr);
        return p;
    }

    harness::XtApp* x = nullptr;
    Widget shell = nullptr, form = nullptr;
    ColorIcon* icon = nullptr;
};

using Glyph = GlyphFixture;

TEST_F(Glyph, ButtonsWithPicturesHavePixmapLabels)
{
    Widget button = XtVaCreateManagedWidget("zoomInButton", xmPushButtonWidgetClass, form, nullptr);
    // A gadget, where the other button is a widget: the two belong to different label classes, and
    // both must be accepted.
    Widget toggle = XtVaCreateManagedWidget("hqMirrorOn", xmToggleButtonGadgetClass, form, nullptr);
    // The last argument is true for this button and false for the toggle; the insensitive pixmap
    // is checked on this one below.
    XmSetGlyphs(button, VzoomUp_xpm, true);
    XmSetGlyphs(toggle, VmirrorOn_xpm, false);
    XtRealizeWidget(shell);
    x->pump(50);

    for (Widget w : {button, toggle}) {
        EXPECT_EQ(label_type(w), XmPIXMAP) << XtName(w);
        Pixmap p = resource_pixmap(w, XmNlabelPixmap);
        ASSERT_NE(p, XmUNSPECIFIED_PIXMAP) << XtName(w);
        Window root;
        int px, py;
        unsigned int width, height, border, depth;
        // Asking the server proves that the pixmap exists there, and gives its real size and
        // depth.
        ASSERT_TRUE(XGetGeometry(x->display, p, &root, &px, &py, &width, &height, &border, &depth));
        EXPECT_EQ(width, 24u);
        EXPECT_EQ(depth, static_cast<unsigned int>(DefaultDepth(x->display, 0)));
    }
    Pixmap grey = resource_pixmap(button, XmNlabelInsensitivePixmap);
    EXPECT_NE(grey, XmUNSPECIFIED_PIXMAP);
    EXPECT_NE(grey, resource_pixmap(button, XmNlabelPixmap));

    // Transparent pixels show the button's own background.
    Pixel background = 0;
    XtVaGetValues(button, XmNbackground, &background, nullptr);
    // Reads back just the top left pixel, which is transparent in this picture.
    XImage* img = XGetImage(x->display, resource_pixmap(button, XmNlabelPixmap), 0, 0, 1, 1,
                            AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(XGetPixel(img, 0, 0), background);
    XDestroyImage(img);
    EXPECT_TRUE(x->warnings.empty());
}

TEST_F(Glyph, NotALabelIsRefusedWithAWarning)
{
    // A form is neither a label widget nor a label gadget, so the glyph must report failure and
    // leave one warning quoting the condition that was not met.
    XGlyph g(form, VzoomUp_xpm);
    EXPECT_FALSE(g.ok());
    ASSERT_EQ(x->warnings.size(), 1u);
    EXPECT_EQ(x->warnings[0],
              "(form) XtIsSubclass(w, xmLabelGadgetClass) || XtIsSubclass(w, xmLabelWidgetClass)");
}

TEST_F(Glyph, EveryPictureLoads)
{
    // The size serves for both width and height, as the pictures are square. The name appears in
    // failure messages to tell which row went wrong.
    const struct {
        const char* name;
        const char* const* xpm;
        unsigned int size;
    } pictures[] = {
        {"VzoomUp", VzoomUp_xpm, 24},
        {"VzoomDown", VzoomDown_xpm, 24},
        {"VlqSnap", VlqSnap_xpm, 24},
        {"VhqSnap", VhqSnap_xpm, 24},
        {"VmuteVideo", VmuteVideo_xpm, 24},
        {"AmuteAudio", AmuteAudio_xpm, 24},
        {"VmirrorOn", VmirrorOn_xpm, 24},
        {"VmirrorOff", VmirrorOff_xpm, 24},
        {"Vdim", Vdim_xpm, 24},
        {"Vbright", Vbright_xpm, 24},
        {"VshowOn", VshowOn_xpm, 24},
        {"VshowOff", VshowOff_xpm, 24},
        {"VpipOn", VpipOn_xpm, 24},
        {"VpipOff", VpipOff_xpm, 24},
        {"Video", Video_xpm, 48},
        {"Comment", Comment_xpm, 48},
        {"AboutConference", AboutConference_xpm, 50},
        {"AboutVideo", AboutVideo_xpm, 50},
        {"AboutAudio", AboutAudio_xpm, 50},
        {"AboutWhiteboard", AboutWhiteboard_xpm, 50},
        {"AboutSharedApp", AboutSharedApp_xpm, 50},
        {"AboutAddressBook", AboutAddressBook_xpm, 50},
        {"AboutDocumentation", AboutDocumentation_xpm, 50},
        {"AboutConferenceAlt", AboutConferenceAlt_xpm, 50},
        {"AboutVideoAlt", AboutVideoAlt_xpm, 50},
        {"AboutAudioAlt", AboutAudioAlt_xpm, 50},
        {"AboutWhiteboardAlt", AboutWhiteboardAlt_xpm, 50},
        {"AboutSharedAppAlt", AboutSharedAppAlt_xpm, 50},
        {"AboutAddressBookAlt", AboutAddressBookAlt_xpm, 50},
        {"AboutDocumentationAlt", AboutDocumentationAlt_xpm, 50},
    };
    for (const auto& p : pictures) {
        // Made from the display and depth, without a widget, so this tests loading the picture
        // apart from setting a label.
        XGlyph g(x->display, 0, DefaultDepth(x->display, 0), p.xpm, nullptr, 0, false);
        EXPECT_TRUE(g.ok()) << p.name;
        EXPECT_EQ(g.getWidth(), p.size) << p.name;
        EXPECT_EQ(g.getHeight(), p.size) << p.name;
    }
}

TEST_F(Glyph, IconWindowIsInTheWindowManagerHints)
{
    // The shell has no window until it is realized, and the hints are read from that window.
    XtRealizeWidget(shell);
    icon = new ColorIcon(shell, Video_xpm);
    x->pump(50);
    XWMHints* hints = XGetWMHints(x->display, XtWindow(shell));
    ASSERT_NE(hints, nullptr);
    // icon_window has a meaning only if this flag is set, so the flag is checked first.
    EXPECT_TRUE(hints->flags & IconWindowHint);
    EXPECT_EQ(hints->icon_window, XtWindow(icon->getShell()));
    XFree(hints);

    XWindowAttributes attr;
    ASSERT_TRUE(XGetWindowAttributes(x->display, XtWindow(icon->getShell()), &attr));
    // Override-redirect keeps the window manager from treating the icon window as an ordinary
    // top-level window. Its size must be that of the 48 by 48 picture.
    EXPECT_TRUE(attr.override_redirect);
    EXPECT_EQ(attr.width, 48);
    EXPECT_EQ(attr.height, 48);
}

// On a colour-mapped screen whose colormap has no cell left, the picture
// is made from the nearest colours there are.
class GlyphFullColormap : public GlyphFixture {
protected:
    // Hides the base class's suite set-up, so that the server for these tests starts with a
    // colour-mapped screen.
    static void SetUpTestSuite() { start(harness::XvfbOptions::pseudo_color()); }
};

TEST_F(GlyphFullColormap, PicturesOnEightBitsEvenWhenNoColourIsLeft)
{
    // Loaded while cells are still free, to show that the ordinary path works on eight bits before
    // the colormap is filled.
    Widget first = XtVaCreateManagedWidget("first", xmPushButtonWidgetClass, form, nullptr);
    XmSetGlyphs(first, VhqSnap_xpm, false);
    EXPECT_EQ(label_type(first), XmPIXMAP);

    // Take every free cell, writable, so none can be shared.
    Colormap cmap = DefaultColormap(x->display, 0);
    unsigned long pixels[256];
    unsigned long planes[1];
    int taken = 0;
    // Asks for blocks of n cells until one fails, then halves n. With 200 free cells, for example,
    // 256 fails, then 128, 64 and 8 succeed, which adds up to 200. Going down to single cells
    // makes sure none is left.
    for (int n = 256; n > 0; n /= 2)
        while (
            XAllocColorCells(x->display, cmap, False, planes, 0, pixels, static_cast<unsigned>(n)))
            taken += n;
    // If nothing could be taken, the colormap was not filled by this test and the check below
    // would prove little.
    ASSERT_GT(taken, 0);

    Widget second = XtVaCreateManagedWidget("second", xmPushButtonWidgetClass, form, nullptr);
    XmSetGlyphs(second, AboutConferenceAlt_xpm, false);
    EXPECT_EQ(label_type(second), XmPIXMAP);
}

TEST_F(Glyph, BrokenPictureLeavesTheTextLabel)
{
    // Built-in data is trusted for its counts; only the header is wrong here.
    static const char* broken[] = {"not a picture"};
    Widget button = XtVaCreateManagedWidget("snapButton", xmPushButtonWidgetClass, form, nullptr);
    XGlyph g(button, broken);
    EXPECT_FALSE(g.ok());
    EXPECT_EQ(g.getMask(), static_cast<Pixmap>(None));
    // The button keeps the string label it was created with, since no pixmap was put in its place.
    EXPECT_EQ(label_type(button), XmSTRING);
}

}  // namespace
