#ifndef REGISTRY_PROCINFO_H
#define REGISTRY_PROCINFO_H

#include <sys/types.h>

// What the kernel says of a process, from /proc. The start time tells a
// process from a later one that was given the same id.
struct ProcInfo {
    uid_t ruid = 0;
    uid_t euid = 0;
    unsigned long long start = 0;
};

// False when no live process has the id (a zombie counts as gone).
bool proc_info(int pid, ProcInfo* out);
// True while the process that had start time start still runs.
bool proc_alive(int pid, unsigned long long start);

#endif
