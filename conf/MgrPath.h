#ifndef CONF_MGRPATH_H
#define CONF_MGRPATH_H

#include <cstddef>
#include <string>

// The rendezvous of the conference manager and its applications:
// "/tmp/.confmgr.EUID", or "/tmp/.confmgr.EUID.N" with LUMENO_UID=N.

// 0 with the path in out; -1 when LUMENO_UID is set but is not a plain
// decimal number of at most nine digits (a typo must not silently reach
// another instance's manager).
int confmgr_path(char* out, size_t len);

// 0 when path is a socket owned by the effective user, else -1 with a
// line on standard error and the reason in *why when given.
int confmgr_check_file(const char* path, std::string* why = nullptr);

// 0 when the process at the other end of the connected Unix socket runs
// as the effective user or as root, else -1 (the reason in *why).
int confmgr_check_peer(int fd, std::string* why = nullptr);

#endif
