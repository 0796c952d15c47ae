#ifndef REGISTRY_REGTABLE_H
#define REGISTRY_REGTABLE_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "conf/Registry.h"

// The registry's entries, in memory. A query key matches a stored key
// when every attribute of the query is present in the stored key with the
// same type and value; a full key thus finds one entry and a partial key
// may find several.
//
// Every entry belongs to the user who published it; only that user or
// root (owner 0) may replace or remove it. Entries are bounded per owner
// and in all, by count and by the room they take. A query looks only at
// the entries that hold the query's rarest attribute, through an index
// of every key attribute, so that a full table costs no more than the
// entries a query really shares attributes with.
class RegTable {
public:
    // Room is what an entry holds in memory: its lists and the index's
    // texts of its key.
    struct Limits {
        size_t entries = 4096;
        size_t bytes = 8u << 20;
        size_t user_entries = 512;
        size_t user_bytes = 512u << 10;
        // Key and value of one entry.
        size_t entry_bytes = 16384;
    };

    RegTable();
    explicit RegTable(const Limits& limits);
    ~RegTable();
    RegTable(const RegTable&) = delete;
    RegTable& operator=(const RegTable&) = delete;

    // Replaces the entry with an equal key when owner may; copies both
    // lists. start is the publishing process's start time, told apart
    // from a later process with the same id when pruning.
    bool set(uid_t owner, int pid, unsigned long long start, const Attribute* key,
             const Attribute* value);
    // The entries removed are those who may remove.
    bool unset(uid_t who, const Attribute* key);
    bool unsetp(uid_t who, int pid);
    bool unsetx(uid_t who, const Attribute* key, const Attribute* value);
    bool exist(const Attribute* key) const;
    // Borrowed value of the first match, null when none.
    const Attribute* get(const Attribute* key) const;
    int count(const Attribute* key) const;
    // New lists of copies; null key gives every entry. Freed by the caller
    // with registry_freelist.
    Registry* match(const Attribute* key) const;
    // Drops the entries of processes that no longer run; how many. Entries
    // of pid 0 (root's own) stay.
    int prune();
    template <typename Alive>
    int prune(Alive alive)
    {
        std::vector<uint64_t> gone;
        for (const auto& [id, e] : entries)
            if (e.pid > 0 && !alive(e.pid, e.start))
                gone.push_back(id);
        for (uint64_t id : gone)
            remove(id);
        return static_cast<int>(gone.size());
    }

    size_t size() const { return entries.size(); }
    size_t bytes() const { return total_bytes; }
    size_t user_entries(uid_t owner) const;
    // Stored entries the last query compared with its key.
    size_t examined() const { return last_examined; }
    const Limits& limits() const { return lim; }

private:
    struct Entry {
        int pid;
        uid_t owner;
        unsigned long long start;
        Attribute* key;
        Attribute* value;
        std::string key_token;
        // One token per element of the key, sorted.
        std::vector<std::string> attrs;
        size_t bytes;
    };
    struct Usage {
        size_t entries = 0;
        size_t bytes = 0;
    };

    static size_t room(const Entry& e);
    bool fits(uid_t owner, size_t bytes, const Entry* replaced) const;
    void account(const Entry& e, long sign);
    void remove(uint64_t id);
    bool remove_key(uid_t who, const Attribute* key, const Attribute* value, bool by_value);
    // Calls fn with each matching entry in the order they were published
    // until fn returns false.
    template <typename Fn>
    void each_match(const Attribute* query, Fn fn) const;

    Limits lim;
    // By publication order, so that the first match is the oldest.
    std::map<uint64_t, Entry> entries;
    std::unordered_map<std::string, uint64_t> by_key;
    std::unordered_map<std::string, std::set<uint64_t>> by_attr;
    std::unordered_map<uid_t, Usage> usage;
    size_t total_bytes = 0;
    uint64_t next_id = 1;
    mutable size_t last_examined = 0;
};

#endif
