/*
 * Builds a throwaway directory holding a home and a one-line passwd file, and removes the whole
 * tree on destruction. Each change of owner or home rewrites the passwd file in full from the
 * stored ids.
 */
#include "tests/harness/ScratchHome.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace harness {

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

}  // namespace

ScratchHome::ScratchHome() : uid_(getuid()), gid_(getgid())
{
    char tmpl[] = "/tmp/lumenovid-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    path_ = root_ + "/home";
    mkdir(path_.c_str(), 0700);
    passwd_ = root_ + "/passwd";
    set_home(path_);
}

ScratchHome::~ScratchHome()
{
    // FTW_DEPTH visits contents before their directory, which remove() needs empty; FTW_PHYS keeps
    // the walk from following symlinks out of the tree.
    nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void ScratchHome::set_home(const std::string& home)
{
    FILE* f = std::fopen(passwd_.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write scratch passwd");
    std::fprintf(f, "tester:x:%u:%u:Tester:%s:/bin/sh\n", uid_, gid_, home.c_str());
    std::fclose(f);
}

void ScratchHome::give_to(unsigned uid, unsigned gid)
{
    uid_ = uid;
    gid_ = gid;
    // mkdtemp made the root 0700; 0711 lets the new user pass through it without listing it.
    if (chmod(root_.c_str(), 0711) != 0 || chown(path_.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot hand the scratch home over");
    set_home(path_);
    chmod(passwd_.c_str(), 0644);
}

}  // namespace harness
