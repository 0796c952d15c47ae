/*
 * Mounts a size-limited tmpfs on a fresh directory under /tmp and fills it on request, so that
 * writes run out of space. The constructor goes through directory, private mount namespace and
 * mount, and stops at the first step that fails, leaving the reason in why_. The destructor undoes
 * only the steps that were reached.
 */
#include "tests/harness/SmallDisk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace harness {

namespace {

const char kFiller[] = ".filler";

// The namespace is the process's own from then on: mounts made in it are
// seen by no other process and vanish with this one.
bool private_mounts(std::string* why)
{
    // The outcome holds for the whole process: a second disk reuses the namespace, and a failure
    // is reported again without a new attempt.
    static int state = 0;  // 0 not tried, 1 done, -1 failed
    static std::string reason;
    if (state == 0) {
        // A new namespace can still share mount events with the old one, so everything under / is
        // made private before the disk is mounted.
        if (unshare(CLONE_NEWNS) != 0)
            reason = std::string("unshare: ") + std::strerror(errno);
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            reason = std::string("mount --make-rprivate: ") + std::strerror(errno);
        state = reason.empty() ? 1 : -1;
    }
    *why = reason;
    return state == 1;
}

}  // namespace

SmallDisk::SmallDisk(size_t bytes)
{
    char tmpl[] = "/tmp/lv-small-disk-XXXXXX";
    if (!mkdtemp(tmpl)) {
        why_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    path_ = tmpl;
    if (!private_mounts(&why_))
        return;
    std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
    if (mount("lv-small-disk", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
        why_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH takes the mount away even while files on it are open, so that rmdir finds the
    // plain directory.
    if (mounted_)
        umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        rmdir(path_.c_str());
}

bool SmallDisk::fill(size_t keep)
{
    if (!mounted_)
        return false;
    int fd = open(file(kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char block[4096];
    std::memset(block, 0x5a, sizeof block);
    // A filler left by an earlier call is appended to, so counting starts at its present size.
    off_t size = lseek(fd, 0, SEEK_END);
    for (;;) {
        ssize_t n = write(fd, block, sizeof block);
        if (n <= 0)
            break;
        size += n;
    }
    bool full = errno == ENOSPC;
    // Cutting the filler's tail frees whole pages: with 4096-byte pages, a filler of 65536 bytes
    // and a keep of 8192 leave 57344, which frees two pages. A keep as large as the filler or
    // larger empties it.
    off_t left = size > off_t(keep) ? size - off_t(keep) : 0;
    bool ok = full && ftruncate(fd, left) == 0;
    close(fd);
    return ok;
}

std::vector<std::string> SmallDisk::names() const
{
    std::vector<std::string> out;
    if (DIR* d = opendir(path_.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n != kFiller)
                out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace harness
