/*
 * Finds the real user's home directory in a named password file or the system database.
 */
#include "util/HomeDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace util {

std::string home_directory()
{
    uid_t uid = getuid();
    if (const char* alt = getenv("LUMENOVID_PASSWD")) {
        std::string home;
        if (FILE* f = std::fopen(alt, "r")) {
            while (struct passwd* pw = fgetpwent(f)) {
                if (pw->pw_uid == uid) {
                    home = pw->pw_dir ? pw->pw_dir : "";
                    break;
                }
            }
            std::fclose(f);
        }
        // A named file that cannot be opened or lacks the user gives "", with no fallback to the
        // system database.
        return home;
    }
    struct passwd* pw = getpwuid(uid);
    if (!pw || !pw->pw_dir)
        return "";
    return pw->pw_dir;
}

}  // namespace util
