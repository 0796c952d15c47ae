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
#include <map>
#include <set>
#include <vector>

#include "util/HomeDir.h"
#include "util/ReplaceFile.h"

const PropEnum ZoomSizeProps[] = {
    {"Quarter", 0}, {"Half", 1}, {"Normal", 2}, {"Double", 3}, {"Quadruple", 4}, {nullptr, 0},
};
const PropEnum InputSourceProps[] = {
    {"SVideo", 0},
    {"Port1", 1},
    {"Port2", 2},
    {nullptr, 0},
};
const PropEnum ColorUsageProps[] = {
    {"Low", 0},
    {"Medium", 1},
    {"High", 2},
    {nullptr, 0},
};
const PropEnum ResolutionProps[] = {
    {"Low", 1},
    {"Medium", 2},
    {"High", 3},
    {nullptr, 0},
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

// One entry of a database: its name as the file writes it and its whole
// line, "name:\tvalue\n" with the value escaped.
struct Entry {
    std::string name;
    std::string line;
};

Bool add_entry(XrmDatabase*, XrmBindingList bindings, XrmQuarkList quarks, XrmRepresentation*,
               XrmValue* value, XPointer closure)
{
    Entry e;
    for (int i = 0; quarks[i] != NULLQUARK; ++i) {
        if (bindings[i] == XrmBindLoosely)
            e.name += '*';
        else if (i > 0)
            e.name += '.';
        e.name += XrmQuarkToString(quarks[i]);
    }
    e.line = e.name + ":\t";
    append_value(e.line, static_cast<const char*>(value->addr), value->size);
    e.line += '\n';
    reinterpret_cast<std::vector<Entry>*>(closure)->push_back(e);
    return False;
}

std::vector<Entry> entries_of(XrmDatabase db)
{
    std::vector<Entry> out;
    if (!db)
        return out;
    XrmName none[] = {NULLQUARK};
    XrmEnumerateDatabase(db, none, none, XrmEnumAllLevels, add_entry,
                         reinterpret_cast<XPointer>(&out));
    return out;
}

// One logical line of the user's file: a setting with its continuation
// lines, or anything else (comment, directive, blank, junk), kept as it
// is unless it is a line of a setting this program writes.
struct Line {
    size_t begin, end;  // end past the newline, if any
    bool setting;
    std::string name;  // of a setting, without the white space around it
    size_t value_at;   // where its value starts
};

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

std::vector<Line> lines_of(const std::string& text)
{
    std::vector<Line> out;
    for (size_t at = 0; at < text.size();) {
        Line l = {at, at, false, "", 0};
        size_t first = at;
        while (first < text.size() && blank(text[first]))
            ++first;
        char c = first < text.size() ? text[first] : '\n';
        size_t end = text.find('\n', at);
        if (c != '!' && c != '#' && c != '\n') {
            // A value goes on after a newline escaped by a backslash.
            for (;;) {
                if (end == std::string::npos)
                    break;
                size_t bs = 0;
                while (bs < end - at && text[end - 1 - bs] == '\\')
                    ++bs;
                if (bs % 2 == 0)
                    break;
                end = text.find('\n', end + 1);
            }
            size_t colon = text.find(':', first);
            size_t stop = end == std::string::npos ? text.size() : end;
            if (colon < stop) {
                size_t name_end = colon;
                while (name_end > first && blank(text[name_end - 1]))
                    --name_end;
                l.setting = true;
                l.name = text.substr(first, name_end - first);
                l.value_at = colon + 1;
                while (l.value_at < stop && blank(text[l.value_at]))
                    ++l.value_at;
            }
        }
        l.end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(l);
        at = l.end;
    }
    return out;
}

// The database the resource manager makes of the file's text, included
// files and all. Includes are found beside the file, as when it is read
// by name; the file itself is not opened again, since closing a second
// descriptor of it would drop the lock.
XrmDatabase database_of(const std::string& text, const std::string& dir)
{
    std::string resolved;
    for (const Line& l : lines_of(text)) {
        std::string line = text.substr(l.begin, l.end - l.begin);
        size_t at = line.find_first_not_of(" \t");
        if (!l.setting && at != std::string::npos && line[at] == '#') {
            at = line.find_first_not_of(" \t", at + 1);
            size_t quote = line.find('"', at);
            if (at != std::string::npos && line.compare(at, 7, "include") == 0 &&
                quote != std::string::npos && quote + 1 < line.size() && line[quote + 1] != '/')
                line.insert(quote + 1, dir + "/");
        }
        resolved += line;
    }
    return XrmGetStringDatabase(resolved.c_str());
}

// The value that name has in db for a query of exactly that name, or null.
const char* value_in(XrmDatabase db, const std::string& name)
{
    char* type = nullptr;
    XrmValue v;
    if (!db || !XrmGetResource(db, name.c_str(), name.c_str(), &type, &v) || !v.addr)
        return nullptr;
    return v.addr;
}

std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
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
    for (const Entry& e : entries_of(db))
        out += e.line;
    return out;
}

std::string Properties::merged_text(const std::string& before, const std::string& dir) const
{
    std::vector<Entry> mine = entries_of(db);
    if (mine.empty())
        return before;
    std::vector<Line> lines = lines_of(before);
    XrmDatabase file = database_of(before, dir);
    std::map<std::string, std::string> in_file;
    for (const Entry& e : entries_of(file))
        in_file[e.name] = e.line;
    // Offsets into before: each replacement of a line, then the additions.
    std::map<size_t, std::pair<size_t, std::string>> replaced;
    std::string added;
    std::vector<const Entry*> in_place;
    for (const Entry& e : mine) {
        bool changed = changed_.count(e.name) != 0;
        bool tight = e.name.find('*') == std::string::npos;
        const char* now = tight ? value_in(file, e.name) : nullptr;
        auto loose = in_file.find(e.name);
        bool given = tight ? now != nullptr : loose != in_file.end();
        bool effective = tight ? now && std::strcmp(now, value_in(db, e.name)) == 0
                               : given && loose->second == e.line;
        const Line* own = nullptr;
        for (const Line& l : lines)
            if (l.setting && l.name == e.name)
                own = &l;  // the last one is the one that counts
        if (!own) {
            // What an included file or a wildcard line gives is left to
            // them, unless the user changed the setting here.
            if (changed ? !effective : !given)
                added += e.line;
            continue;
        }
        std::string was = before.substr(own->begin, own->end - own->begin);
        XrmDatabase one = XrmGetStringDatabase(was.c_str());
        bool own_same = serialize_database(one) == e.line;
        if (one)
            XrmDestroyDatabase(one);
        if (own_same || (!changed && effective)) {
            // Its line says so already, but something read later wins;
            // or the value came from there and was left as it was.
            if (changed && !effective)
                added += e.line;
            continue;
        }
        // The name and its spacing stay as the user wrote them.
        std::string line = before.substr(own->begin, own->value_at - own->begin);
        line += e.line.substr(e.name.size() + 2);
        if (before[own->end - 1] != '\n')
            line.pop_back();
        replaced[own->begin] = {own->end, line};
        if (changed)
            in_place.push_back(&e);
    }
    if (file)
        XrmDestroyDatabase(file);

    std::string text;
    size_t at = 0;
    for (const auto& r : replaced) {
        text.append(before, at, r.first - at);
        text += r.second.second;
        at = r.second.first;
    }
    text.append(before, at, std::string::npos);
    if (!added.empty() && !text.empty() && text.back() != '\n')
        text += '\n';
    text += added;

    // A line the file reads later (an include after it, say) would still
    // win over a line replaced in place: such settings go at the end.
    XrmDatabase now = database_of(text, dir);
    std::string last;
    for (const Entry* e : in_place) {
        if (e->name.find('*') != std::string::npos)
            continue;
        const char* got = value_in(now, e->name);
        const char* want = value_in(db, e->name);
        if (!got || !want || std::strcmp(got, want) != 0)
            last += e->line;
    }
    if (now)
        XrmDestroyDatabase(now);
    if (!last.empty() && !text.empty() && text.back() != '\n')
        text += '\n';
    return text + last;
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
    int fd = -1;
    sigset_t poll_set, old;
    sigemptyset(&poll_set);
    sigaddset(&poll_set, SIGPOLL);
    sigprocmask(SIG_BLOCK, &poll_set, &old);

    // The file is replaced by rename, so a saver that waited for the lock
    // may hold the file that was: it opens the name again.
    bool locked = false;
    for (int tries = 0; !locked && tries < 3; ++tries) {
        if (fd >= 0)
            close(fd);
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            break;
        if (!lock_file(fd))
            break;
        struct stat held, named;
        locked = fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
                 held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }

    int result = -1;
    std::string before;
    // Read through the locked descriptor only: opening the file again by
    // name and closing it would drop the lock.
    if (locked && read_all(fd, &before)) {
        std::string text = merged_text(before, directory_of(path));
        if (text == before) {
            result = 0;
        } else {
            // All of it or nothing: the old file stays until the new one
            // is whole on the disk.
            util::ReplaceFile out;
            if (out.open(path.c_str()) && out.write(text.data(), text.size()) && out.commit())
                result = 0;
        }
    }
    if (fd >= 0)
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
    const char* was = getString(key, nullptr);
    if (!was || !value || std::strcmp(was, value) != 0)
        changed_.insert(key);
    XrmPutStringResource(&db, key, value);
}

void Properties::settle()
{
    changed_.clear();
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
