/*
 * Answers questions about a text file that pairs names with fingerprints, and adds lines to it.
 * Lookups walk the file from the top through each_line() and stop at the first line that settles
 * the question, so an earlier line wins over a later one. A file that cannot be opened counts as
 * one without lines.
 */
#include "manager/KnownPeers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Calls f(line number, name, fingerprint) for every line that names
// someone, until f returns true; true when it did.
template <typename F>
bool each_line(const std::string& path, F f)
{
    std::ifstream in(path);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string name, fp;
        if (!(words >> name))
            continue;
        words >> fp;
        if (f(n, name, fp))
            return true;
    }
    return false;
}

}  // namespace

KnownPeers::Verdict KnownPeers::check(const std::string& name, const std::string& fp,
                                      int* line) const
{
    Verdict v = kUnknown;
    each_line(path_, [&](int n, const std::string& nm, const std::string& f) {
        if (nm != name)
            return false;
        if (line)
            *line = n;
        v = f.empty() || f == fp ? kPinned : kChanged;
        return true;
    });
    return v;
}

std::string KnownPeers::name_of(const std::string& fp) const
{
    std::string name;
    if (!fp.empty())
        each_line(path_, [&](int, const std::string& nm, const std::string& f) {
            if (f != fp)
                return false;
            name = nm;
            return true;
        });
    return name;
}

bool KnownPeers::pin(const std::string& name, const std::string& fp, std::string& err) const
{
    // Appending leaves the existing lines as they are, and O_NOFOLLOW makes the open fail when the
    // path ends in a symbolic link. A new file is for its owner alone.
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    std::string line = name + " " + fp + "\n";
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!ok)
        err = "cannot write " + path_ + ": " + std::strerror(errno);
    close(fd);
    return ok;
}

std::string KnownPeers::changed(const std::string& name, const std::string& fp, int line) const
{
    return "the certificate of " + name + " has changed (now " + fp + "); if that is " +
           "expected, remove line " + std::to_string(line) + " of " + path_;
}
