#ifndef UTIL_RESOURCE_H
#define UTIL_RESOURCE_H

#include "util/ListNode.h"

// A keyed settings file ("key: value" lines) held newest first, so that a
// later line of the file wins. Keys are shell-style patterns that the
// queried name is matched against.
class Resource {
public:
    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    ~Resource();

    // 0 when the file was read, -1 when it cannot be opened.
    int load(const char* path);
    const char* find(const char* name, const char* dflt) const;

private:
    struct Entry : ListNode {
        Entry(const char* n, const char* v);
        ~Entry() override;
        char* name;
        char* value;
    };

    Entry* entries = nullptr;
};

// Returns the first non-space character of s and cuts trailing white
// space off in place.
char* skip_trunc_sp(char* s);

#endif
