/*
 * Picks the first non-empty of option and setting, else judges by the source name's prefix.
 */
#include "audio/EchoChoice.h"

#include <cstring>

namespace {

bool test_end(const std::string& name)
{
    // Only the start must match, so "wav:a.wav" and "nonesuch" both count.
    for (const char* p : {"tone:", "wav:", "loop:", "none"})
        if (name.compare(0, std::strlen(p), p) == 0)
            return true;
    return false;
}

}  // namespace

bool echo_cancel_wanted(const std::string& option, const std::string& setting,
                        const std::string& source_name)
{
    if (!option.empty())
        return option == "on";
    if (!setting.empty())
        return setting == "True";
    // An empty name matches no prefix, so it gives true.
    return !test_end(source_name);
}
