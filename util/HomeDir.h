#ifndef UTIL_HOMEDIR_H
#define UTIL_HOMEDIR_H

#include <string>

namespace util {

// The home directory of the password entry of the real user, or "" when
// the entry has none. When LUMENOVID_PASSWD names a file in passwd(5)
// form, the entry is looked up there instead of in the system database:
// tests point it at a scratch home so they never write the real one.
std::string home_directory();

}  // namespace util

#endif
