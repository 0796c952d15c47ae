#ifndef REGISTRY_REGTABLE_H
#define REGISTRY_REGTABLE_H

#include <vector>

#include "conf/Registry.h"

// The registry's entries, in memory. A query key matches a stored key
// when every attribute of the query is present in the stored key with the
// same type and value; a full key thus finds one entry and a partial key
// may find several.
class RegTable {
public:
    RegTable() = default;
    ~RegTable();
    RegTable(const RegTable&) = delete;
    RegTable& operator=(const RegTable&) = delete;

    // Most entries kept; a set beyond it fails.
    enum { MAX_ENTRIES = 20000 };

    static bool matches(const Attribute* query, const Attribute* stored);
    static bool same_list(const Attribute* a, const Attribute* b);

    // Replaces the entry with an equal key; copies both lists.
    bool set(int pid, const Attribute* key, const Attribute* value);
    bool unset(const Attribute* key);
    bool unsetp(int pid);
    bool unsetx(const Attribute* key, const Attribute* value);
    bool exist(const Attribute* key) const;
    // Borrowed value of the first match, null when none.
    const Attribute* get(const Attribute* key) const;
    int count(const Attribute* key) const;
    // New lists of copies; null key gives every entry. Freed by the caller
    // with registry_freelist.
    Registry* match(const Attribute* key) const;
    // Drops the entries of processes that no longer exist; how many.
    int prune();

    size_t size() const { return entries.size(); }

private:
    struct Entry {
        int pid;
        Attribute* key;
        Attribute* value;
    };
    // Removes every entry for which fn is true; how many.
    template <typename Fn>
    int drop(Fn fn)
    {
        int n = 0;
        for (size_t i = 0; i < entries.size();) {
            if (fn(entries[i])) {
                av_destroy(entries[i].key);
                av_destroy(entries[i].value);
                entries.erase(entries.begin() + static_cast<long>(i));
                ++n;
            } else {
                ++i;
            }
        }
        return n;
    }

    std::vector<Entry> entries;
};

#endif
