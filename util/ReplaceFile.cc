#include "util/ReplaceFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace util {

namespace {

std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ReplaceFile::~ReplaceFile()
{
    abandon();
}

unsigned ReplaceFile::current_umask()
{
    // umask() can only be read by setting it, which would let another
    // thread create a file with no mask meanwhile.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found)
            return mask & 0777;
    }
    mode_t old = umask(022);
    umask(old);
    return old & 0777;
}

void ReplaceFile::fail(int err)
{
    if (error_ == 0)
        error_ = err ? err : EIO;
}

bool ReplaceFile::note(bool ok)
{
    if (!ok)
        fail(errno);
    return ok;
}

bool ReplaceFile::open(const char* path)
{
    abandon();
    error_ = 0;
    if (!path || !*path) {
        fail(ENOENT);
        return false;
    }
    target_ = path;
    // The file a link points at is the one replaced, so the link stays.
    char real[PATH_MAX];
    if (realpath(path, real))
        target_ = real;
    struct stat st;
    bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return note(fd_ >= 0);
    }
    size_t slash = target_.rfind('/');
    std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string tmpl = directory_of(target_) + "/." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        int err = errno;
        // A file the user may write in a directory the user may not: as
        // before, written where it is.
        if (exists && (err == EACCES || err == EPERM)) {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            return note(fd_ >= 0);
        }
        fail(err);
        return false;
    }
    temp_ = name.data();
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
    if (exists && (st.st_uid != geteuid() || st.st_gid != getegid()))
        (void)!fchown(fd_, st.st_uid, st.st_gid);  // only root may; others get theirs
    if (!note(fchmod(fd_, mode) == 0)) {
        abandon();
        return false;
    }
    return true;
}

bool ReplaceFile::write(const void* data, size_t n)
{
    if (error_ || fd_ < 0) {
        fail(EBADF);
        return false;
    }
    if (stream_)
        return note(std::fwrite(data, 1, n, stream_) == n);
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t r = ::write(fd_, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            fail(r < 0 ? errno : EIO);
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

FILE* ReplaceFile::stream()
{
    if (!stream_ && fd_ >= 0 && !error_)
        note((stream_ = fdopen(fd_, "w")) != nullptr);
    return stream_;
}

bool ReplaceFile::close_all()
{
    bool ok = true;
    if (stream_)
        ok = std::fclose(stream_) == 0;
    else if (fd_ >= 0)
        ok = ::close(fd_) == 0;
    stream_ = nullptr;
    fd_ = -1;
    return ok;
}

bool ReplaceFile::commit()
{
    if (fd_ < 0 && !error_)
        fail(EBADF);
    if (!error_ && stream_)
        note(std::fflush(stream_) == 0 && !std::ferror(stream_));
    // Space is often only refused when the data reaches the disk.
    if (!error_ && fsync(fd_) != 0 && errno != EINVAL)
        fail(errno);
    note(close_all());
    if (error_) {
        abandon();
        return false;
    }
    if (temp_.empty())
        return true;
    if (!note(rename(temp_.c_str(), target_.c_str()) == 0)) {
        abandon();
        return false;
    }
    temp_.clear();
    // The new name itself survives a crash only once its directory is.
    int d = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        fsync(d);
        ::close(d);
    }
    return true;
}

void ReplaceFile::abandon()
{
    close_all();
    if (!temp_.empty())
        unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace util
