#ifndef CONF_SPAWN_H
#define CONF_SPAWN_H

#include <sys/types.h>

// Starting the family's programs: never through a shell, the program
// found along absolute PATH entries only (or given as an absolute path),
// in a session of its own, with every inherited descriptor above 2 closed.
namespace spawn {

// Finds name (absolute, or along the absolute entries of PATH) into out;
// 0, or -1 when there is no such executable.
int resolve(const char* name, char* out, size_t outlen);

// Starts argv[0] detached: the intermediate child exits at once so the
// program is not this process's child. fail_text is written to standard
// error by the child when exec fails (null: perror of the name). 0 once
// the intermediate child was reaped, -1 when argv[0] cannot be found or
// fork fails.
int detached(char* const argv[], const char* fail_text);

// Starts argv[0] as a direct child in a session of its own; its pid, or
// -1.
pid_t child(char* const argv[]);

}  // namespace spawn

#endif
