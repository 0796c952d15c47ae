/*
 * Builds the about window once and swaps its pictures between two sets when a key sequence is
 * typed. initialize makes the window, hooks up the keys and the close callbacks, and must run
 * before toggle, which uses the window unchecked. The typed keys reach about_action, which finds
 * its object through the message box's user data and calls toggle. The XGlyph objects own the
 * pixmaps that the labels show.
 */
#include "desktop/XtAbout.h"

#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include "desktop/MotifString.h"
#include "desktop/Pictures.h"
#include "desktop/XGlyph.h"
#include "ui/Dialog.h"

namespace {

const char* const* const kPictures[2][aboutWin_c::kSections] = {
    {AboutConference_xpm, AboutVideo_xpm, AboutAudio_xpm, AboutWhiteboard_xpm, AboutSharedApp_xpm,
     AboutAddressBook_xpm, AboutDocumentation_xpm},
    {AboutConferenceAlt_xpm, AboutVideoAlt_xpm, AboutAudioAlt_xpm, AboutWhiteboardAlt_xpm,
     AboutSharedAppAlt_xpm, AboutAddressBookAlt_xpm, AboutDocumentationAlt_xpm}};

// The four keys must arrive in this order to run the action once.
const char kTranslations[] = "<Key>d,<Key>u,<Key>c,<Key>k: AboutAction()";

}  // namespace

XtAbout::XtAbout(const char* n, const char* v) : name(n ? n : ""), version(v ? v : "") {}

XtAbout::~XtAbout()
{
    // The window goes before the glyphs because its labels refer to their pixmaps.
    if (window) {
        window->xd_destroy();
        delete window;
    }
    for (XGlyph* g : glyphs)
        delete g;
}

void XtAbout::initialize(Widget parent)
{
    if (window)
        return;
    static XtActionsRec actions[] = {{const_cast<char*>("AboutAction"), about_action}};
    XtAppAddActions(XtWidgetToApplicationContext(parent), actions, 1);

    window = new aboutWin_c();
    window->create(parent);
    std::string presents = "Norvane Presents\n" + name + " " + version;
    SetMotifString(window->aboutLabel, XmNlabelString, presents.c_str());
    std::string title = "About " + name + " " + version;
    XtVaSetValues(window->widget(), XmNtitle, title.c_str(), nullptr);
    // An Xt action gets no client data, so the box carries the pointer for about_action.
    XtVaSetValues(window->aboutBox, XmNuserData, this, nullptr);

    // Keys go to whichever widget has the focus: every one of them knows
    // the sequence.
    XtTranslations keys = XtParseTranslationTable(kTranslations);
    Widget ok = XmMessageBoxGetChild(window->aboutBox, XmDIALOG_OK_BUTTON);
    for (Widget w : {window->aboutBox, window->aboutForm, ok})
        XtOverrideTranslations(w, keys);
    XtAddCallback(window->aboutBox, XmNokCallback, close_cb, this);
    Atom wm_delete = XInternAtom(XtDisplay(parent), "WM_DELETE_WINDOW", False);
    XmAddWMProtocolCallback(window->widget(), wm_delete, close_cb, this);
    set_pictures();
}

void XtAbout::show(bool on)
{
    show_dialog_window(window, on);
}

void XtAbout::toggle()
{
    alternate = !alternate;
    set_pictures();
}

void XtAbout::set_pictures()
{
    for (int i = 0; i < aboutWin_c::kSections; ++i) {
        // The old pixmaps may go once the label shows the new ones.
        XGlyph* old = glyphs[i];
        // keep defaults to false, so the glyph stays the owner and deleting it later frees its
        // pixmaps. On the first round old is null and the delete does nothing.
        glyphs[i] = new XGlyph(window->picture[i], kPictures[alternate ? 1 : 0][i]);
        delete old;
    }
}

void XtAbout::about_action(Widget w, XEvent*, String*, Cardinal*)
{
    // The key may land on the OK button or the form, so the search climbs to the enclosing message
    // box.
    for (; w; w = XtParent(w)) {
        if (XtIsSubclass(w, xmMessageBoxWidgetClass)) {
            XtPointer self = nullptr;
            XtVaGetValues(w, XmNuserData, &self, nullptr);
            if (self)
                static_cast<XtAbout*>(self)->toggle();
            return;
        }
    }
}

void XtAbout::close_cb(Widget, XtPointer client, XtPointer)
{
    static_cast<XtAbout*>(client)->show(false);
}
