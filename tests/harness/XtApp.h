#ifndef TESTS_HARNESS_XTAPP_H
#define TESTS_HARNESS_XTAPP_H

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

namespace harness {

// A toolkit application context and display connection to a test's own
// server, with the warnings the toolkit issues collected, not printed.
class XtApp {
public:
    explicit XtApp(const std::string& display_name);
    ~XtApp();
    XtApp(const XtApp&) = delete;
    XtApp& operator=(const XtApp&) = delete;

    bool ok() const { return display != nullptr; }
    // Runs the toolkit's events for about ms milliseconds.
    void pump(int ms);
    // An application shell named "test" of class "Test".
    Widget shell(int width, int height);
    // Runs a command from $PATH against this display; its exit status.
    int run_tool(const std::vector<std::string>& argv);

    XtAppContext app = nullptr;
    Display* display = nullptr;
    std::vector<std::string> warnings;

private:
    std::string name_;
};

}  // namespace harness

#endif
