/*
 * Turns "key: value" lines into a chain of heap entries and looks names up in it. load splits and
 * trims a line with skip_trunc_sp and links the copy in at the head; find walks from the head and
 * returns the first match. Repeated loads add up, and lines of the newest file are tried first.
 */
#include "util/Resource.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/Gnmatch.h"

namespace {
const size_t kMaxLine = 1023;
}

char* skip_trunc_sp(char* s)
{
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    size_t len = std::strlen(s);
    while (len > 0 && std::isspace(static_cast<unsigned char>(s[len - 1])))
        s[--len] = '\0';
    return s;
}

Resource::Entry::Entry(const char* n, const char* v) : name(strdup(n)), value(strdup(v)) {}

Resource::Entry::~Entry()
{
    std::free(name);
    std::free(value);
}

Resource::~Resource()
{
    delete entries;
}

int Resource::load(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    // Holds 1023 characters, the newline and the NUL, so the longest line allowed still arrives
    // whole.
    char line[kMaxLine + 2];
    bool dropping = false;
    while (std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        bool complete = len > 0 && line[len - 1] == '\n';
        if (!complete && !std::feof(f)) {
            // Longer than a line may be: drop all of it, including the
            // pieces still to come, rather than read its tail as an entry.
            dropping = true;
            continue;
        }
        if (dropping) {
            dropping = false;
            continue;
        }
        if (line[0] == '#' || line[0] == '!')
            continue;
        // Only the first colon splits: "a : b:c" gives key "a" and value "b:c".
        char* colon = std::strchr(line, ':');
        if (!colon)
            continue;
        *colon = '\0';
        Entry* e = new Entry(skip_trunc_sp(line), skip_trunc_sp(colon + 1));
        e->next = entries;
        entries = e;
    }
    std::fclose(f);
    return 0;
}

// A match returns the entry's own string, which dies with this object.
const char* Resource::find(const char* name, const char* dflt) const
{
    for (ListNode* n = entries; n; n = n->next) {
        Entry* e = static_cast<Entry*>(n);
        if (util::glob_match(name, e->name))
            return e->value;
    }
    return dflt;
}
