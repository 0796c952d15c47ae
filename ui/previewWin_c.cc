/*
 * Builds the main window from the top down on an application shell of its own: the menu bar, then
 * a form holding the info line, the picture and the button row. Two local helpers make the menus,
 * and every handle that other code may need ends up in a member. The order of the steps matters,
 * because a form attachment names a sibling that must already exist. create() itself adds no
 * callbacks and does not realize the shell.
 */
#include "ui/previewWin_c.h"

#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>

#include <cstring>

#include "desktop/MotifString.h"
#include "ui/LayoutKit.h"

using namespace layout;

namespace {

// Makes one menu entry and, if accel is given, its shortcut. accel is what the toolkit acts on and
// accel_text is only what the user reads, so a change to one needs the same change to the other.
Widget menu_item(Widget menu, const char* name, const char* text, const char* accel,
                 const char* accel_text)
{
    Widget w = push_button(menu, name, text);
    // A null accel returns before accel_text is looked at, so entries without a shortcut may pass
    // null for both.
    if (!accel)
        return w;
    SetMotifString(w, XmNacceleratorText, accel_text);
    // Keyboards without the key (L3 is the Props key of some keyboards)
    // would make the toolkit warn at every start; leave it unbound there.
    // A virtual key (osfHelp) is no key of its own: the toolkit maps it
    // to the display's (F1 where nothing else is said).
    const char* key = std::strchr(accel, '>');
    // The keysym name is what follows the '>': "Mod1<Key>p" gives "p" and "<Key>L3" gives "L3".
    // Without a '>' there is no symbol and nothing gets bound.
    KeySym sym = key ? XStringToKeysym(key + 1) : NoSymbol;
    // "<Key>osfHelp" passes here and so skips the keycode lookup below.
    bool virtual_key = key && std::strncmp(key + 1, "osf", 3) == 0;
    // XKeysymToKeycode gives 0 when no key of this display produces the symbol.
    if (virtual_key || (sym != NoSymbol && XKeysymToKeycode(XtDisplay(w), sym)))
        XtVaSetValues(w, XmNaccelerator, accel, nullptr);
    return w;
}

// Adds a menu to the bar. The button is returned and the menu pane comes back through pulldown,
// since the caller needs the pane as parent of the entries.
Widget cascade(Widget bar, const char* name, const char* menu, const char* text, Widget* pulldown)
{
    *pulldown = XmCreatePulldownMenu(bar, const_cast<char*>(menu), nullptr, 0);
    // The submenu id ties the pane to its button, so the pane has to be created first. The pane
    // stays unmanaged; the toolkit posts it when the button is used.
    Widget c = XtVaCreateManagedWidget(name, xmCascadeButtonWidgetClass, bar, XmNsubMenuId,
                                       *pulldown, nullptr);
    SetMotifString(c, XmNlabelString, text);
    return c;
}

}  // namespace

void previewWin_c::create(Display* display, const char* app_class, int argc, char** argv)
{
    // With XmDO_NOTHING the window manager's close command neither unmaps nor destroys the shell
    // by itself, so closing has an effect only if the program handles that request.
    _xd_rootwidget =
        XtVaAppCreateShell(nullptr, app_class, applicationShellWidgetClass, display, XmNtitle,
                           "Lumeno Video 2.0:", XmNiconName, "Video", XmNargc, argc, XmNargv, argv,
                           XmNdeleteResponse, XmDO_NOTHING, nullptr);
    initialise_objects(_xd_rootwidget);
    previewForm =
        XtVaCreateManagedWidget("previewForm", xmFormWidgetClass, _xd_rootwidget, nullptr);

    // Attached at the top and both sides but not at the bottom, so the bar follows the window's
    // width and keeps its own height.
    menuBar = XmCreateMenuBar(previewForm, const_cast<char*>("menuBar"), nullptr, 0);
    XtVaSetValues(menuBar, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(menuBar);
    Widget video_pull, help_pull;
    videoMenu = cascade(menuBar, "videoMenu", "videoPulldown", "Video", &video_pull);
    controlsButton = menu_item(video_pull, "controlsButton", "Controls...", "<Key>L3", "<Props>");
    preferencesButton =
        menu_item(video_pull, "preferencesButton", "Performance...", "Mod1<Key>p", "Alt+P");
    showButton = menu_item(video_pull, "showButton", "Show everyone", "Mod1<Key>y", "Alt+Y");
    // The buttons under the picture, from the keyboard.
    XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, video_pull, nullptr);
    videoMuteButton = menu_item(video_pull, "videoMuteButton", "Mute video", "Mod1<Key>v", "Alt+V");
    audioMuteButton = menu_item(video_pull, "audioMuteButton", "Mute audio", "Mod1<Key>a", "Alt+A");
    zoomInMenuButton = menu_item(video_pull, "zoomInMenuButton", "Zoom in", "Mod1<Key>i", "Alt+I");
    zoomOutMenuButton =
        menu_item(video_pull, "zoomOutMenuButton", "Zoom out", "Mod1<Key>o", "Alt+O");
    XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, video_pull, nullptr);
    exitButton = menu_item(video_pull, "exitButton", "Exit", nullptr, nullptr);

    helpMenu = cascade(menuBar, "helpMenu", "helpPulldown", "Help", &help_pull);
    // Motif puts the help widget at the far end of the bar. It has to be one of the bar's cascade
    // buttons, hence after cascade().
    XtVaSetValues(menuBar, XmNmenuHelpWidget, helpMenu, nullptr);
    quickHelpButton = menu_item(help_pull, "quickHelpButton", "Quick Help...", nullptr, nullptr);
    extendHelpButton =
        menu_item(help_pull, "extendHelpButton", "Extended Help...", "<Key>osfHelp", "<Help>");
    XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, help_pull, nullptr);
    aboutButton = menu_item(help_pull, "aboutButton", "About Lumeno...", nullptr, nullptr);
    commentButton = menu_item(help_pull, "commentButton", "Comment...", nullptr, nullptr);

    applicationWindow =
        XtVaCreateManagedWidget("applicationWindow", xmFormWidgetClass, previewForm, nullptr);
    // Attached on all four sides, so this form takes up whatever the menu bar leaves when the
    // window is resized.
    XtVaSetValues(applicationWindow, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, menuBar,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                  XmNbottomAttachment, XmATTACH_FORM, nullptr);

    infoForm = XtVaCreateManagedWidget("infoForm", xmFormWidgetClass, applicationWindow,
                                       XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                                       XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    // Blank at first. With both sides attached the label spans the form, whatever the length of
    // its text.
    previewInfo = label(infoForm, "previewInfo", " ");
    XtVaSetValues(previewInfo, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                  nullptr);

    // The picture has to stay 320 by 240. XmRESIZE_NONE stops the drawing area from fitting itself
    // to its child, the inset, and without right and bottom attachments the form does not stretch
    // it. Zero margins let the inset sit right at the edge.
    previewCanvas = XtVaCreateManagedWidget(
        "previewCanvas", xmDrawingAreaWidgetClass, applicationWindow, XmNwidth, 320, XmNheight, 240,
        XmNmarginWidth, 0, XmNmarginHeight, 0, XmNresizePolicy, XmRESIZE_NONE, XmNtopAttachment,
        XmATTACH_WIDGET, XmNtopWidget, infoForm, XmNleftAttachment, XmATTACH_FORM, nullptr);
    // A quarter of the picture each way (320 / 4 = 80, 240 / 4 = 60). As a child of the canvas it
    // is placed relative to the picture and clipped to it.
    pipCanvas = XtVaCreateManagedWidget("pipCanvas", xmDrawingAreaWidgetClass, previewCanvas,
                                        XmNwidth, 80, XmNheight, 60, XmNx, 0, XmNy, 0,
                                        XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);

    // The row hangs between the picture and the bottom edge, so spare height goes to it and not to
    // the picture.
    buttonRow = row(applicationWindow, "buttonRow");
    XtVaSetValues(buttonRow, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, previewCanvas,
                  XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // These four pass null where the menu entries pass a text, so no caption is chosen for them
    // here.
    zoomOutButton = push_button(buttonRow, "zoomOutButton", nullptr);
    zoomInButton = push_button(buttonRow, "zoomInButton", nullptr);
    hqSnapButton = push_button(buttonRow, "hqSnapButton", nullptr);
    snapButton = push_button(buttonRow, "snapButton", nullptr);
    videoToggle =
        XtVaCreateManagedWidget("videoToggle", xmToggleButtonWidgetClass, buttonRow, nullptr);
    audioToggle =
        XtVaCreateManagedWidget("audioToggle", xmToggleButtonWidgetClass, buttonRow, nullptr);
}
