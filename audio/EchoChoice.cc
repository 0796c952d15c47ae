#include "audio/EchoChoice.h"

#include <X11/Xresource.h>

#include <cstring>

#include "util/HomeDir.h"

namespace {

// -1 when the user's file does not say.
int setting()
{
    std::string home = util::home_directory();
    if (home.empty())
        return -1;
    XrmInitialize();
    XrmDatabase db = XrmGetFileDatabase((home + "/.lumeno-defaults").c_str());
    if (!db)
        return -1;
    const char key[] = "LumenoAudio.EchoCancel";
    char* type = nullptr;
    XrmValue v;
    int on = -1;
    if (XrmGetResource(db, key, key, &type, &v) && v.addr)
        on = std::strcmp(v.addr, "True") == 0 ? 1 : 0;
    XrmDestroyDatabase(db);
    return on;
}

bool test_end(const std::string& name)
{
    for (const char* p : {"tone:", "wav:", "loop:", "none"})
        if (name.compare(0, std::strlen(p), p) == 0)
            return true;
    return false;
}

}  // namespace

bool echo_cancel_wanted(const std::string& option, const std::string& source_name)
{
    if (!option.empty())
        return option == "on";
    int on = setting();
    return on >= 0 ? on == 1 : !test_end(source_name);
}
