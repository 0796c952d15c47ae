#ifndef CONF_MGRPATH_H
#define CONF_MGRPATH_H

#include <cstddef>
#include <string>

class UniStr;

// The rendezvous of the conference manager and its applications:
// ".confmgr.EUID", or ".confmgr.EUID.N" with LUMENO_UID=N, in the user's
// private runtime directory when there is one, and in /tmp, where other
// users can make files first, for the peers that look only there.

// 0 with the /tmp path in out; -1 when LUMENO_UID is set but is not a
// plain decimal number of at most nine digits (a typo must not silently
// reach another instance's manager).
int confmgr_path(char* out, size_t len);

// 1 with the path in the runtime directory in out; 0 when there is no
// such directory ($XDG_RUNTIME_DIR unset, or not a directory of this user
// closed to everyone else); -1 as confmgr_path.
int confmgr_runtime_path(char* out, size_t len);

// What is at path, never following a link: 0 nothing, 1 a socket of the
// effective user, -1 anything else, then described in why ("a symbolic
// link of user 65533").
int confmgr_inspect(const char* path, char* why, size_t len);

// 0 when path is a socket owned by the effective user, else -1 with a
// line on standard error naming the path and what is there, and the
// same text in *why when given.
int confmgr_check_file(const char* path, std::string* why = nullptr);

// 0 when the process at the other end of the connected Unix socket runs
// as the effective user or as root, else -1 (the reason in *why).
int confmgr_check_peer(int fd, std::string* why = nullptr);

// 0 when the process serving the connected Unix socket runs as the
// effective user, else -1 with a line on standard error: an application
// talks only to a manager of its own.
int confmgr_check_server(int fd, std::string* why = nullptr);

// Connects s to this instance's manager: the runtime path first, then the
// /tmp one, with the path used in path. 0 when connected to a manager of
// this user; 1 when none serves either path (one may be started); -1 when
// a path holds something of another user or is served by another user's
// process, with a line on standard error.
int confmgr_connect(UniStr* s, char* path, size_t len, std::string* why = nullptr);

#endif
