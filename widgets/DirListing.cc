/*
 * Reads one directory into two sorted name lists and turns them into display rows and a status
 * line. read() fills the lists and counts the dot names in the same pass; shown() and status()
 * work only from what the last read() left. Hidden names stay in the lists, so showing or hiding
 * them needs no new read.
 */
#include "widgets/DirListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "util/Gnmatch.h"

namespace {

bool hidden(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

// Case-blind order; exact order among names equal but for case, so the
// list does not depend on the order the directory returns them in.
bool name_before(const std::string& a, const std::string& b)
{
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

// Whether fmt is usable with one int: exactly one "%d", and no other
// conversion than "%%".
bool single_int_format(const char* fmt)
{
    int ints = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%')
            continue;
        // A lone "%" at the end has the terminating null as p[1] and is refused like "%5d", so the
        // scan never steps past the end.
        if (p[1] == '%') {
            ++p;
        } else if (p[1] == 'd') {
            ++ints;
            ++p;
        } else {
            return false;
        }
    }
    return ints == 1;
}

}  // namespace

std::string format_count(const CountFormats& f, int n)
{
    // A negative n takes the plural text. The plural "%d at 100%%" with n = 7 gives "7 at 100%".
    const char* fmt = n == 0 ? f.zero : n == 1 ? f.one : f.plural;
    if (!fmt)
        return "";
    if (!single_int_format(fmt))
        return fmt;
    std::string out;
    for (const char* p = fmt; *p; ++p) {
        if (*p == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (*p == '%' && p[1] == 'd') {
            out += std::to_string(n);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

int DirListing::read(const std::string& dir, const std::string& filter)
{
    dirs_.clear();
    files_.clear();
    hidden_dirs_ = hidden_files_ = 0;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    // The descriptor belongs to d: closedir() closes it too. Through it, names resolve against the
    // open directory, not the current one.
    int fd = dirfd(d);
    const char* pattern = filter.empty() ? "*" : filter.c_str();
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // A link counts as what it points to; a dangling one as a file.
        struct stat st;
        bool is_dir = fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        // Subdirectories bypass the filter; a file that fails it is left out of the hidden count
        // as well.
        if (is_dir) {
            dirs_.push_back(name);
            hidden_dirs_ += hidden(name);
        } else if (util::glob_match(e->d_name, pattern)) {
            files_.push_back(name);
            hidden_files_ += hidden(name);
        }
    }
    closedir(d);
    std::sort(dirs_.begin(), dirs_.end(), name_before);
    std::sort(files_.begin(), files_.end(), name_before);
    return 0;
}

std::vector<DirListing::Entry> DirListing::shown(bool show_hidden) const
{
    std::vector<Entry> out;
    for (const std::string& n : dirs_)
        if (show_hidden || !hidden(n))
            out.push_back({n, true});
    for (const std::string& n : files_)
        if (show_hidden || !hidden(n))
            out.push_back({n, false});
    return out;
}

std::string DirListing::status(const CountFormats& dirs, const CountFormats& files,
                               const CountFormats& hidden_f, bool show_hidden) const
{
    int nd = static_cast<int>(dirs_.size()), nf = static_cast<int>(files_.size());
    int left_out = 0;
    if (!show_hidden) {
        // Of 5 directories, 2 hidden, and 10 files, 1 hidden, the three texts get 3, 9 and 3; with
        // show_hidden they get 5, 10 and 0.
        nd -= hidden_dirs_;
        nf -= hidden_files_;
        left_out = hidden_dirs_ + hidden_files_;
    }
    return format_count(dirs, nd) + format_count(files, nf) + format_count(hidden_f, left_out);
}
