/*
 * Holds an Xt application context and one display connection for a test, and gathers toolkit
 * warnings in a list. The warning handler receives only the text, so it finds its object through
 * the file-wide current pointer; with several objects alive, the one made last gets the warnings.
 * Callers need ok() to be true before pump(), shell() or run_tool(), which use the display
 * unchecked.
 */
#include "tests/harness/XtApp.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include <chrono>
#include <thread>

#include "tests/harness/Process.h"

namespace harness {

namespace {

XtApp* current = nullptr;

void collect_warning(String text)
{
    if (current)
        current->warnings.push_back(text ? text : "");
}

}  // namespace

XtApp::XtApp(const std::string& display_name) : name_(display_name)
{
    XtToolkitInitialize();
    app = XtCreateApplicationContext();
    current = this;
    // Installed before the display is opened, so that warnings from the opening are collected too.
    XtAppSetWarningHandler(app, collect_warning);
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0, nullptr};
    display = XtOpenDisplay(app, display_name.c_str(), "test", "Test", nullptr, 0, &argc, argv);
}

XtApp::~XtApp()
{
    if (display)
        XtCloseDisplay(display);
    XtDestroyApplicationContext(app);
    if (current == this)
        current = nullptr;
}

void XtApp::pump(int ms)
{
    XSync(display, False);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        // XtAppProcessEvent blocks when nothing is pending, hence the XtAppPending test. The XSync
        // after the sleep sends buffered requests and reads in new events for the next round.
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        XSync(display, False);
    }
}

Widget XtApp::shell(int width, int height)
{
    return XtVaAppCreateShell("test", "Test", applicationShellWidgetClass, display, XtNwidth, width,
                              XtNheight, height, XtNx, 0, XtNy, 0, nullptr);
}

int XtApp::run_tool(const std::vector<std::string>& argv)
{
    // The server has handled this connection's requests before the tool looks at the display.
    XSync(display, False);
    std::vector<std::string> full = argv;
    // A bare name is taken from /usr/bin, so "xprop" becomes "/usr/bin/xprop"; a name with a slash
    // is left alone.
    if (!full.empty() && full[0].find('/') == std::string::npos)
        full[0] = "/usr/bin/" + full[0];
    Result r = run(full, {"DISPLAY=" + name_}, 10000);
    return r.exited ? r.exit_code : -1;
}

}  // namespace harness
