/*
 * Reads a process's state, start time and user ids from its files under /proc. Both public
 * functions go through stat_fields, which takes the stat line apart, and both treat the states Z
 * and X as no live process.
 */
#include "registry/ProcInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string slurp(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return text;
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 8192)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// State and start time from /proc/PID/stat; the command name in
// parentheses may hold spaces and parentheses, so fields count from the
// last ')'.
bool stat_fields(int pid, char* state, unsigned long long* start)
{
    std::string s = slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t close = s.rfind(')');
    if (close == std::string::npos || close + 2 >= s.size())
        return false;
    // Skips the parenthesis and the blank after it: for "7 (a) b) S 1" p points at S, and 19
    // blanks further on it is at field 22.
    const char* p = s.c_str() + close + 2;
    *state = *p;
    // The start time is field 22; the state is field 3.
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (!p)
            return false;
        ++p;
    }
    char* end = nullptr;
    *start = std::strtoull(p, &end, 10);
    return end != p;
}

}  // namespace

bool proc_info(int pid, ProcInfo* out)
{
    if (pid <= 0)
        return false;
    char state = 0;
    if (!stat_fields(pid, &state, &out->start) || state == 'Z' || state == 'X')
        return false;
    std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
    // The newline pins the match to the start of a line, and the 5 added below skips it together
    // with "Uid:". The first two numbers there are the real and the effective id.
    size_t at = status.find("\nUid:");
    if (at == std::string::npos)
        return false;
    unsigned long r = 0, e = 0;
    if (std::sscanf(status.c_str() + at + 5, "%lu %lu", &r, &e) != 2)
        return false;
    out->ruid = static_cast<uid_t>(r);
    out->euid = static_cast<uid_t>(e);
    return true;
}

// A reused id passes the state test but has another start time, so the old process counts as gone.
bool proc_alive(int pid, unsigned long long start)
{
    char state = 0;
    unsigned long long now = 0;
    return pid > 0 && stat_fields(pid, &state, &now) && state != 'Z' && state != 'X' &&
           now == start;
}
