#ifndef TOOLS_HOSTILE_TESTS_PROCFIGURES_H
#define TOOLS_HOSTILE_TESTS_PROCFIGURES_H

#include <sys/types.h>

// What /proc tells of a running process, for the memory checks.
namespace procfig {

// Open descriptors, or -1.
int open_fds(pid_t pid);
// Resident size in KB, or -1.
long rss_kb(pid_t pid);

}  // namespace procfig

#endif
