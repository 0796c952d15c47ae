// The help viewer: shows topics of a help file in a window, driven by the
// help client through the root window's "HHelp" property.
//
//   hyperhelp [-display NAME] [-d CONVERSATION] [-s SCREEN] [COMMAND]
//
// COMMAND is one client command ("-c TOPIC FILE", "-i FILE").

#include <X11/Shell.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hyperhelp/HelpViewer.h"

namespace {

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: hyperhelp [-display NAME] [-d CONVERSATION] [-s SCREEN] [COMMAND]\n");
    std::exit(1);
}

long number(const char* s)
{
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(s, &end, 10);
    if (end == s || *end || errno || n < 0 || n > 0xffffffffL)
        usage();
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    // Our own options first: the toolkit would take "-d" for an
    // abbreviation of "-display".
    long conversation = 0;
    std::string command;
    std::vector<char*> xt_args = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-d") && i + 1 < argc)
            conversation = number(argv[++i]);
        else if (!std::strcmp(argv[i], "-s") && i + 1 < argc)
            number(argv[++i]);  // one screen is all we serve
        else if (!std::strcmp(argv[i], "-display") && i + 1 < argc) {
            xt_args.push_back(argv[i]);
            xt_args.push_back(argv[++i]);
        } else if (i == argc - 1)
            command = argv[i];
        else
            usage();
    }
    int xt_argc = static_cast<int>(xt_args.size());
    xt_args.push_back(nullptr);

    XtAppContext app;
    Widget shell = XtOpenApplication(&app, "HyperHelp", nullptr, 0, &xt_argc, xt_args.data(),
                                     nullptr, applicationShellWidgetClass, nullptr, 0);
    HelpViewer viewer(shell, conversation);
    viewer.start();
    if (!command.empty())
        viewer.run(command);
    XtAppMainLoop(app);
    return 0;
}
