#include "app/Properties.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/HomeDir.h"

const PropEnum ZoomSizeProps[] = {
    {"Quarter", 0}, {"Half", 1}, {"Normal", 2}, {"Double", 3}, {"Quadruple", 4}, {nullptr, 0},
};
const PropEnum InputSourceProps[] = {
    {"SVideo", 0}, {"Port1", 1}, {"Port2", 2}, {nullptr, 0},
};
const PropEnum ColorUsageProps[] = {
    {"Low", 0}, {"Medium", 1}, {"High", 2}, {nullptr, 0},
};
const PropEnum ResolutionProps[] = {
    {"Low", 1}, {"Medium", 2}, {"High", 3}, {nullptr, 0},
};

namespace {

// Escapes a value so that the resource manager reads it back unchanged.
void append_value(std::string& out, const char* v, size_t n)
{
    for (size_t i = 0; i < n && v[i]; ++i) {
        char c = v[i];
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (i == 0 && (c == ' ' || c == '\t'))
            (out += '\\') += c;
        else
            out += c;
    }
}

Bool add_line(XrmDatabase*, XrmBindingList bindings, XrmQuarkList quarks, XrmRepresentation*,
              XrmValue* value, XPointer closure)
{
    std::string& out = *reinterpret_cast<std::string*>(closure);
    for (int i = 0; quarks[i] != NULLQUARK; ++i) {
        if (bindings[i] == XrmBindLoosely)
            out += '*';
        else if (i > 0)
            out += '.';
        out += XrmQuarkToString(quarks[i]);
    }
    out += ":\t";
    append_value(out, static_cast<const char*>(value->addr), value->size);
    out += '\n';
    return False;
}

// Copies every entry of from into *to, replacing equal names.
Bool copy_entry(XrmDatabase*, XrmBindingList bindings, XrmQuarkList quarks,
                XrmRepresentation* type, XrmValue* value, XPointer closure)
{
    XrmQPutResource(reinterpret_cast<XrmDatabase*>(closure), bindings, quarks, *type, value);
    return False;
}

void merge_copy(XrmDatabase from, XrmDatabase* to)
{
    XrmName none[] = {NULLQUARK};
    XrmEnumerateDatabase(from, none, none, XrmEnumAllLevels, copy_entry,
                         reinterpret_cast<XPointer>(to));
}

bool read_all(int fd, std::string* out)
{
    out->clear();
    char buf[8192];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out->append(buf, static_cast<size_t>(n));
        at += n;
    }
}

bool write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

// Whole-file write lock without waiting; refused locks are tried again a
// second apart. Returns false only on a failure other than contention.
bool lock_file(int fd)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (int attempt = 0;;) {
        if (fcntl(fd, F_SETLK, &fl) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EACCES && errno != EAGAIN)
            return false;
        if (attempt++ == Properties::kLockRetries)
            return true;  // go on without the lock
        sleep(1);
    }
}

}  // namespace

std::string serialize_database(XrmDatabase db)
{
    std::string out;
    if (!db)
        return out;
    XrmName none[] = {NULLQUARK};
    XrmEnumerateDatabase(db, none, none, XrmEnumAllLevels, add_line,
                         reinterpret_cast<XPointer>(&out));
    return out;
}

Properties::Properties()
{
    XrmInitialize();
}

Properties::~Properties()
{
    if (db)
        XrmDestroyDatabase(db);
}

std::string Properties::pathName(const char* file_name)
{
    assert(file_name);
    if (file_name[0] == '/')
        return file_name;
    std::string home = util::home_directory();
    if (home.empty())
        return file_name;
    return home + "/" + file_name;
}

void Properties::load(const char* file_name)
{
    std::string path = pathName(file_name);
    XrmDatabase file = XrmGetFileDatabase(path.c_str());
    if (!file)
        return;
    if (db)
        XrmMergeDatabases(file, &db);
    else
        db = file;
}

int Properties::saveMerge(const char* file_name)
{
    std::string path = pathName(file_name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    sigset_t poll_set, old;
    sigemptyset(&poll_set);
    sigaddset(&poll_set, SIGPOLL);
    sigprocmask(SIG_BLOCK, &poll_set, &old);

    int result = -1;
    std::string before;
    // Read and rewrite through the locked descriptor only: opening the
    // file again by name and closing it would drop the lock.
    if (lock_file(fd) && read_all(fd, &before)) {
        std::string text;
        if (db) {
            XrmDatabase merged = XrmGetStringDatabase(before.c_str());
            merge_copy(db, &merged);
            text = serialize_database(merged);
            if (merged)
                XrmDestroyDatabase(merged);
        }
        if (!db) {
            result = 0;
        } else if (write_all(fd, text)) {
            result = 0;
        } else {
            // Put back what was there rather than leave half a file.
            write_all(fd, before);
        }
    }
    close(fd);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

bool Properties::getBoolean(const char* key, bool dflt)
{
    const char* v = getString(key, nullptr);
    if (!v)
        return dflt;
    return std::strcmp(v, "True") == 0;
}

void Properties::setBoolean(const char* key, bool value)
{
    setString(key, value ? "True" : "False");
}

int Properties::getInteger(const char* key, int dflt)
{
    const char* v = getString(key, nullptr);
    if (!v)
        return dflt;
    // As atoi reads it, but a hand-edited huge number saturates.
    long n = std::strtol(v, nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

void Properties::setInteger(const char* key, int value)
{
    setString(key, std::to_string(value).c_str());
}

const char* Properties::getString(const char* key, const char* dflt)
{
    if (!db)
        return dflt;
    char* type = nullptr;
    XrmValue value;
    if (!XrmGetResource(db, key, key, &type, &value) || !value.addr)
        return dflt;
    return value.addr;
}

void Properties::setString(const char* key, const char* value)
{
    XrmPutStringResource(&db, key, value);
}

int Properties::getEnum(const char* key, const PropEnum* table, int dflt)
{
    assert(table);
    const char* v = getString(key, nullptr);
    if (!v)
        return dflt;
    for (const PropEnum* e = table; e->word; ++e)
        if (std::strcmp(e->word, v) == 0)
            return e->value;
    return dflt;
}

void Properties::setEnum(const char* key, const PropEnum* table, int value)
{
    assert(table);
    for (const PropEnum* e = table; e->word; ++e) {
        if (e->value == value) {
            setString(key, e->word);
            return;
        }
    }
}
