/*
 * Counts a process's descriptors and reads its resident size from /proc, giving -1 when the entry
 * cannot be read.
 */
#include "tools/hostile/tests/ProcFigures.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace procfig {

int open_fds(pid_t pid)
{
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    int n = 0;
    if (!d)
        return -1;
    while (readdir(d))
        ++n;
    closedir(d);
    // The entries "." and ".." are no descriptors: 7 entries read give 5.
    return n - 2;
}

long rss_kb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

}  // namespace procfig
