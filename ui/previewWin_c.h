#ifndef UI_PREVIEWWIN_C_H
#define UI_PREVIEWWIN_C_H

#include "ui/xd_TopLevelShell_c.h"

// Widget tree of the main window, on an application shell of its own.
class previewWin_c : public xd_TopLevelShell_c {
public:
    virtual void create(Display* display, const char* app_class, int argc, char** argv);

    Widget previewForm = nullptr;
    Widget menuBar = nullptr;
    Widget videoMenu = nullptr, controlsButton = nullptr, preferencesButton = nullptr,
           showButton = nullptr, exitButton = nullptr;
    // Keys for the mute toggles and zoom buttons, shown in the Video menu.
    Widget videoMuteButton = nullptr, audioMuteButton = nullptr, zoomInMenuButton = nullptr,
           zoomOutMenuButton = nullptr;
    Widget helpMenu = nullptr, quickHelpButton = nullptr, extendHelpButton = nullptr,
           aboutButton = nullptr, commentButton = nullptr;
    Widget applicationWindow = nullptr;
    Widget previewCanvas = nullptr, pipCanvas = nullptr;
    Widget infoForm = nullptr, previewInfo = nullptr;
    Widget buttonRow = nullptr;
    Widget zoomOutButton = nullptr, zoomInButton = nullptr, hqSnapButton = nullptr,
           snapButton = nullptr, videoToggle = nullptr, audioToggle = nullptr;
};

#endif
