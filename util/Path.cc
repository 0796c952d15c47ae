/*
 * Resolves symbolic links, searches directory lists, edits path strings and puts the program's own
 * directory on PATH. which() is find_in_path() over PATH, which checks its candidates with pstat()
 * and mode_fits(). set_env() takes the program's path from self_exe_path(), cuts it with dirname()
 * and prepends the result unless on_path() finds it there already.
 */
#include "util/Path.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace util {

int pstat(char* path, size_t len, struct stat* st)
{
    // Links are followed by rewriting path in place: on success it names the final file that st
    // describes, on failure it may hold a name from part of the way.
    for (int links = 0;; ++links) {
        if (lstat(path, st) < 0)
            return -1;
        if (!S_ISLNK(st->st_mode))
            return 0;
        // Ends a loop of links, which would otherwise never reach a real file.
        if (links >= kMaxLinks)
            return -1;
        char target[1024];
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n < 0)
            return -1;
        target[n] = '\0';
        char* slash = std::strrchr(path, '/');
        // A relative target replaces the last component: /usr/bin/tool pointing to ../lib/tool
        // becomes /usr/bin/../lib/tool.
        if (target[0] != '/' && slash) {
            size_t keep = static_cast<size_t>(slash - path) + 1;
            if (keep + static_cast<size_t>(n) + 1 > len)
                return -1;
            std::memcpy(path + keep, target, static_cast<size_t>(n) + 1);
        } else {
            if (static_cast<size_t>(n) + 1 > len)
                return -1;
            std::memcpy(path, target, static_cast<size_t>(n) + 1);
        }
    }
}

bool mode_fits(mode_t mode, mode_t mask)
{
    // The type bits are a field, not flags: S_IFLNK and S_IFSOCK share
    // bits with S_IFREG, so compare the field whole.
    if ((mask & S_IFMT) && (mode & S_IFMT) != (mask & S_IFMT))
        return false;
    // The bits asked for must all be set: mask 0111 fits mode 0755 but not 0744.
    mode_t bits = mask & ~S_IFMT;
    return (mode & bits) == bits;
}

int find_in_path(const char* var, const char* name, mode_t mask, char* out, size_t outlen)
{
    if (!name || !out || outlen == 0)
        return -1;
    // A name with a slash is not searched for and returns 0 when it fits; a hit in the list
    // returns 1.
    if (std::strchr(name, '/')) {
        if (std::strlen(name) + 1 > outlen)
            return -1;
        std::strcpy(out, name);
        struct stat st;
        if (stat(out, &st) < 0 || !mode_fits(st.st_mode, mask))
            return -1;
        return 0;
    }
    if (!var)
        return -1;
    const char* list = getenv(var);
    if (!list)
        return -1;
    std::string candidate;
    for (const char* p = list;;) {
        const char* colon = std::strchr(p, ':');
        size_t len = colon ? static_cast<size_t>(colon - p) : std::strlen(p);
        // Empty and relative entries are skipped, so results do not depend on the current
        // directory.
        if (len > 0 && p[0] == '/') {
            candidate.assign(p, len);
            candidate += '/';
            candidate += name;
            if (candidate.size() + 1 <= outlen) {
                std::memcpy(out, candidate.c_str(), candidate.size() + 1);
                struct stat st;
                // pstat() rewrites out, so the caller gets the file behind a link and not the name
                // that was found.
                if (pstat(out, outlen, &st) == 0 && mode_fits(st.st_mode, mask))
                    return 1;
            }
        }
        if (!colon)
            break;
        p = colon + 1;
    }
    return -1;
}

int which(const char* name, mode_t mask, char* out, size_t outlen)
{
    return find_in_path("PATH", name, mask, out, outlen);
}

std::string dirname(const char* path)
{
    std::string full;
    // A relative path is first put under the current directory. Dots stay as they are: ../a in
    // /home/x gives /home/x/..
    if (path[0] != '/') {
        char cwd[1025];
        if (getcwd(cwd, sizeof cwd))
            full = cwd;
        full += '/';
    }
    full += path;
    size_t slash = full.rfind('/');
    if (slash == 0)
        return "/";
    return full.substr(0, slash);
}

char* modbasename(char* buf, size_t len, const char* name)
{
    // Replaces the last component: /a/b.txt with c.dat becomes /a/c.dat. If the result does not
    // fit, buf is left unchanged.
    char* slash = std::strrchr(buf, '/');
    size_t keep = slash ? static_cast<size_t>(slash - buf) + 1 : 0;
    size_t nlen = std::strlen(name);
    if (keep + nlen + 1 > len)
        return nullptr;
    std::memcpy(buf + keep, name, nlen + 1);
    return buf;
}

int self_exe_path(char* out, size_t outlen)
{
    if (outlen == 0)
        return -1;
    ssize_t n = readlink("/proc/self/exe", out, outlen - 1);
    // readlink() cuts silently and adds no terminator, so a filled buffer is treated as a
    // truncated path.
    if (n <= 0 || static_cast<size_t>(n) >= outlen - 1)
        return -1;
    out[n] = '\0';
    return 0;
}

namespace {

bool on_path(const char* list, const std::string& dir)
{
    for (const char* p = list;;) {
        const char* colon = std::strchr(p, ':');
        size_t len = colon ? static_cast<size_t>(colon - p) : std::strlen(p);
        // Whole entries are compared, so /opt/a is not found in /opt/ab.
        if (len == dir.size() && std::strncmp(p, dir.c_str(), len) == 0)
            return true;
        if (!colon)
            return false;
        p = colon + 1;
    }
}

}  // namespace

int set_env(const char* argv0)
{
    char exe[PATH_MAX];
    if (self_exe_path(exe, sizeof exe) < 0) {
        // No /proc: only a name given as a path says where we are.
        if (!argv0 || !std::strchr(argv0, '/') || std::strlen(argv0) >= sizeof exe)
            return -1;
        std::strcpy(exe, argv0);
    }
    std::string dir = dirname(exe);
    const char* path = getenv("PATH");
    if (path && on_path(path, dir))
        return 0;
    std::string value = dir;
    // With an empty PATH no colon is added, since an empty entry would mean the current directory.
    if (path && *path) {
        value += ':';
        value += path;
    }
    return setenv("PATH", value.c_str(), 1) == 0 ? 0 : -1;
}

}  // namespace util
