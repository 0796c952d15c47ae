#ifndef TESTS_HARNESS_SCRATCHHOME_H
#define TESTS_HARNESS_SCRATCHHOME_H

#include <string>

namespace harness {

// A temporary home directory with a passwd file whose entry for the
// current user points at it. The program finds its home through the
// password database; LUMENOVID_PASSWD redirects that lookup here.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::string& path() const { return path_; }
    const std::string& passwd_file() const { return passwd_; }
    // "LUMENOVID_PASSWD=..." for a child's environment.
    std::string env() const { return "LUMENOVID_PASSWD=" + passwd_; }
    // Rewrites the entry with the given home ("" for none).
    void set_home(const std::string& home);
    // Hands the home to another user, for programs run as that user.
    void give_to(unsigned uid, unsigned gid);

private:
    std::string root_;
    std::string path_;
    std::string passwd_;
    unsigned uid_;
    unsigned gid_;
};

}  // namespace harness

#endif
