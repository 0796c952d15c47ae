/*
 * Creates and arranges the Motif widgets that dialogs and panels are made of. dialog_shell first
 * has initialise_objects load the two font lists for its display, then sets them on the shell,
 * where the labels, buttons and texts inside find their defaults. The lists are file-wide state
 * tied to fonts_display and are dropped when that connection closes. The row builders work inside
 * a form: each row is attached to the one above it, so a window is built from top to bottom.
 */
#include "ui/LayoutKit.h"

#include <X11/Xlibint.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleBG.h>

#include "desktop/MotifString.h"

namespace layout {

namespace {

// Null while no display is known or when the server lacks the font; dialog_shell then leaves the
// resource out.
XmFontList bold_fonts = nullptr;
XmFontList medium_fonts = nullptr;
// Font lists belong to one display connection; the program has one, but
// a process that opens another (the tests do) must not reuse them there.
Display* fonts_display = nullptr;

const char kBold[] = "-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1";
const char kMedium[] = "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1";

XmFontList load_font_list(Display* d, const char* name)
{
    // A server without the font keeps the toolkit's default. Asking the
    // toolkit to load a missing font would make it warn at every start.
    int count = 0;
    // One name is enough to prove the font exists; with no match the call returns null and count
    // stays 0.
    if (char** names = XListFonts(d, name, 1, &count))
        XFreeFontNames(names);
    if (count == 0)
        return nullptr;
    XmFontListEntry e = XmFontListEntryLoad(d, const_cast<char*>(name), XmFONT_IS_FONT,
                                            const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    if (!e)
        return nullptr;
    // Appending to a null list starts a new one. The list takes a copy of the entry, so the entry
    // is freed here.
    XmFontList list = XmFontListAppendEntry(nullptr, e);
    XmFontListEntryFree(&e);
    return list;
}

// Forgets the font lists when their display closes; a later connection
// may even get the same Display address.
int forget_fonts(Display* d, XExtCodes*)
{
    // The hook runs for each display it was added to, but the lists may by then belong to a newer
    // one and must survive.
    if (d == fonts_display) {
        fonts_display = nullptr;
        bold_fonts = medium_fonts = nullptr;
    }
    return 0;
}

// The left edge of the content column in caption_row; a longer caption has no more room than this.
const int kCaptionWidth = 170;
const int kGap = 6;

}  // namespace

void initialise_objects(Widget w)
{
    Display* d = XtDisplay(w);
    if (fonts_display == d)
        return;
    // Set before loading, so a display without the fonts is not asked again for each new shell.
    fonts_display = d;
    // This extension exists only inside Xlib and needs nothing from the server; it is a way to get
    // a close hook on the connection.
    if (XExtCodes* codes = XAddExtension(d))
        XESetCloseDisplay(d, codes->extension, forget_fonts);
    bold_fonts = load_font_list(d, kBold);
    medium_fonts = load_font_list(d, kMedium);
}

Widget dialog_shell(Widget parent, const char* name, const char* title)
{
    // Must come before the arguments are gathered, since they read the font lists.
    initialise_objects(parent);
    // Room for exactly the most that can be set: two fixed, two for bold and one for medium.
    // Another resource needs a larger array.
    Arg args[5];
    Cardinal n = 0;
    XtSetArg(args[n], XmNtitle, title), ++n;
    // Closing from the window manager's menu only takes the window off the screen; the widgets
    // stay and can be shown again.
    XtSetArg(args[n], XmNdeleteResponse, XmUNMAP), ++n;
    if (bold_fonts) {
        XtSetArg(args[n], XmNlabelFontList, bold_fonts), ++n;
        XtSetArg(args[n], XmNbuttonFontList, bold_fonts), ++n;
    }
    if (medium_fonts)
        XtSetArg(args[n], XmNtextFontList, medium_fonts), ++n;
    return XtCreatePopupShell(const_cast<char*>(name), xmDialogShellWidgetClass, parent, args, n);
}

Widget message_box(Widget shell, const char* name, const char* ok, const char* cancel,
                   const char* help, Widget* ok_b, Widget* cancel_b, Widget* help_b,
                   bool auto_unmanage)
{
    XmString o = CreateMotifString(ok), c = CreateMotifString(cancel), h = CreateMotifString(help);
    // A template box creates a button only when something such as its label is given at creation,
    // so the labels cannot be set later; XmMessageBoxGetChild below would find no button. The box
    // is left unmanaged, because managing a dialog shell's child pops the dialog up.
    Widget mb =
        XtVaCreateWidget(name, xmMessageBoxWidgetClass, shell, XmNdialogType, XmDIALOG_TEMPLATE,
                         XmNokLabelString, o, XmNcancelLabelString, c, XmNhelpLabelString, h,
                         XmNautoUnmanage, static_cast<Boolean>(auto_unmanage), nullptr);
    // The box keeps its own copies of the labels.
    XmStringFree(o);
    XmStringFree(c);
    XmStringFree(h);
    *ok_b = XmMessageBoxGetChild(mb, XmDIALOG_OK_BUTTON);
    *cancel_b = XmMessageBoxGetChild(mb, XmDIALOG_CANCEL_BUTTON);
    *help_b = XmMessageBoxGetChild(mb, XmDIALOG_HELP_BUTTON);
    return mb;
}

Widget label(Widget parent, const char* name, const char* text)
{
    Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNalignment,
                                       XmALIGNMENT_BEGINNING, nullptr);
    // With null text Motif falls back to showing the widget's name, unless a resource sets the
    // label.
    if (text)
        SetMotifString(w, XmNlabelString, text);
    return w;
}

Widget push_button(Widget parent, const char* name, const char* text)
{
    Widget w = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, nullptr);
    if (text)
        SetMotifString(w, XmNlabelString, text);
    return w;
}

Widget radio_box(Widget parent, const char* name)
{
    // The convenience function returns the box unmanaged, hence the XtManageChild below.
    Widget w = XmCreateRadioBox(parent, const_cast<char*>(name), nullptr, 0);
    XtVaSetValues(w, XmNorientation, XmHORIZONTAL, nullptr);
    XtManageChild(w);
    return w;
}

Widget toggle(Widget box, const char* name, const char* text)
{
    // A gadget has no window of its own, so it needs the gadget calls, not the widget ones, to
    // read or set its state.
    Widget w = XtVaCreateManagedWidget(name, xmToggleButtonGadgetClass, box, nullptr);
    if (text)
        SetMotifString(w, XmNlabelString, text);
    return w;
}

Widget titled_frame(Widget parent, const char* name, const char* title)
{
    Widget f = XtVaCreateManagedWidget(name, xmFrameWidgetClass, parent, nullptr);
    // Marked as the title, this label leaves the frame's single work area free for the caller's
    // child.
    Widget t = XtVaCreateManagedWidget("title", xmLabelWidgetClass, f, XmNchildType,
                                       XmFRAME_TITLE_CHILD, nullptr);
    SetMotifString(t, XmNlabelString, title);
    return f;
}

Widget note(Widget parent, const char* name, const char* text)
{
    Widget f = XtVaCreateManagedWidget(name, xmFrameWidgetClass, parent, nullptr);
    label(f, "noteText", text);
    return f;
}

Widget row(Widget parent, const char* name)
{
    // Tight packing lets each child keep its own width instead of sharing the widest one's.
    return XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, parent, XmNorientation,
                                   XmHORIZONTAL, XmNpacking, XmPACK_TIGHT, nullptr);
}

Widget choice_row(Widget form, Widget above, Widget* caption, const char* caption_name,
                  const char* caption_text, const char* box_name,
                  std::initializer_list<Choice> choices)
{
    *caption = label(form, caption_name, caption_text);
    // The returned box, not the caption, is what the next row takes as above, since the box
    // decides the row's height.
    Widget box = radio_box(form, box_name);
    for (const Choice& c : choices)
        *c.field = toggle(box, c.name, c.text);
    caption_row(above, *caption, box);
    return box;
}

void caption_row(Widget above, Widget caption, Widget content)
{
    // The content is placed first and the caption hangs on it, so the content must never be
    // attached to the caption: that would be a circle. above has to be a child of the same form.
    if (above)
        XtVaSetValues(content, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset,
                      kGap, nullptr);
    else
        XtVaSetValues(content, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, kGap, nullptr);
    XtVaSetValues(content, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, kCaptionWidth,
                  XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, kGap, nullptr);
    // Tied to the content's top and bottom, the caption is centred on it whatever its height. It
    // runs from 6 to the content's left edge at 170, with its text against the right end.
    XtVaSetValues(caption, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, content,
                  XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, content,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, kGap, XmNrightAttachment,
                  XmATTACH_WIDGET, XmNrightWidget, content, XmNalignment, XmALIGNMENT_END, nullptr);
}

void below(Widget above, Widget w)
{
    if (above)
        XtVaSetValues(w, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, kGap,
                      nullptr);
    else
        XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, kGap, nullptr);
    // Both sides are attached, so the widget stretches when the form is widened.
    XtVaSetValues(w, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, kGap, XmNrightAttachment,
                  XmATTACH_FORM, XmNrightOffset, kGap, nullptr);
}

}  // namespace layout
