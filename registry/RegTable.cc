/*
 * Stores a key list and a value list per entry, with its owner and process, under limits on
 * entries and bytes for the table and for each user. The key becomes one text for exact lookup in
 * by_key and a set of element texts for by_attr; a query matches the entries whose key holds all
 * its elements, in whatever order. entries owns the lists, and by_key, by_attr, usage and
 * total_bytes have to change in step with it, which set, account and remove see to.
 */
#include "registry/RegTable.h"

#include <algorithm>
#include <cstring>

#include "registry/ProcInfo.h"

namespace {

void put_word(std::string* out, uint32_t w)
{
    char b[4] = {static_cast<char>(w >> 24), static_cast<char>(w >> 16), static_cast<char>(w >> 8),
                 static_cast<char>(w)};
    out->append(b, 4);
}

// A self-delimiting text for one element: equal texts exactly when the
// elements compare equal (id, type and value; a missing string is an
// empty one, lists compare element by element, unknown types by id and
// type alone). Counts the elements met, nested ones included.
void put_token(std::string* out, const Attribute* a, size_t* elements)
{
    ++*elements;
    put_word(out, (static_cast<uint32_t>(a->id) << 8) | a->value.type);
    switch (a->value.type) {
    case AT_STRING: {
        const char* s = a->value.v.s ? a->value.v.s : "";
        size_t n = std::strlen(s);
        put_word(out, static_cast<uint32_t>(n));
        out->append(s, n);
        break;
    }
    case AT_INTEGER:
        put_word(out, static_cast<uint32_t>(a->value.v.i));
        break;
    case AT_SHORT:
        put_word(out, static_cast<uint16_t>(a->value.v.h));
        break;
    case AT_LIST: {
        uint32_t n = 0;
        for (const Attribute* e = a->value.v.l; e; e = e->next)
            ++n;
        put_word(out, n);
        for (const Attribute* e = a->value.v.l; e; e = e->next)
            put_token(out, e, elements);
        break;
    }
    default:
        break;
    }
}

// Keeps the order of the list, so the same elements in another order make a different key.
std::string list_token(const Attribute* list, size_t* elements)
{
    std::string t;
    for (const Attribute* a = list; a; a = a->next)
        put_token(&t, a, elements);
    return t;
}

// Sorted and without duplicates, because each_match uses binary_search on the result and an
// element repeated in a key needs indexing once.
std::vector<std::string> element_tokens(const Attribute* list)
{
    std::vector<std::string> v;
    size_t unused = 0;
    for (const Attribute* a = list; a; a = a->next) {
        std::string t;
        put_token(&t, a, &unused);
        v.push_back(std::move(t));
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// What one element of a stored list costs beside its text.
const size_t kElementRoom = sizeof(Attribute);

}  // namespace

RegTable::RegTable() : RegTable(Limits()) {}

RegTable::RegTable(const Limits& limits) : lim(limits) {}

RegTable::~RegTable()
{
    for (auto& [id, e] : entries) {
        av_destroy(e.key);
        av_destroy(e.value);
    }
}

size_t RegTable::room(const Entry& e)
{
    return e.bytes;
}

size_t RegTable::user_entries(uid_t owner) const
{
    auto u = usage.find(owner);
    return u == usage.end() ? 0 : u->second.entries;
}

// Works out the totals as they would be after the change and accepts them up to and including each
// limit. A replaced entry is taken off first, so a full table still allows a replacement. It comes
// off the user's share only if that user owned it, as user 0 can take over another's entry.
bool RegTable::fits(uid_t owner, size_t bytes, const Entry* replaced) const
{
    if (bytes > lim.entry_bytes)
        return false;
    size_t n = entries.size() + 1, b = total_bytes + bytes;
    Usage u;
    auto it = usage.find(owner);
    if (it != usage.end())
        u = it->second;
    size_t un = u.entries + 1, ub = u.bytes + bytes;
    if (replaced) {
        --n;
        b -= room(*replaced);
        if (replaced->owner == owner) {
            --un;
            ub -= room(*replaced);
        }
    }
    return n <= lim.entries && b <= lim.bytes && un <= lim.user_entries && ub <= lim.user_bytes;
}

// Needs e to have the owner and bytes it was added with, so that the same amount comes off again.
// A user's record goes with the last entry, which keeps usage to owners that have one.
void RegTable::account(const Entry& e, long sign)
{
    Usage& u = usage[e.owner];
    if (sign > 0) {
        ++u.entries;
        u.bytes += room(e);
        total_bytes += room(e);
    } else {
        --u.entries;
        u.bytes -= room(e);
        total_bytes -= room(e);
        if (u.entries == 0)
            usage.erase(e.owner);
    }
}

bool RegTable::set(uid_t owner, int pid, unsigned long long start, const Attribute* key,
                   const Attribute* value)
{
    if (!key)
        return false;
    size_t elements = 0;
    std::string kt = list_token(key, &elements);
    std::string vt = list_token(value, &elements);
    std::vector<std::string> attrs = element_tokens(key);
    // The key's text counts twice, as both the entry and by_key hold it. An integer key has a text
    // of 8 bytes and a string value "hi" one of 10, so that entry costs 2 * 8 + 10 plus twice
    // kElementRoom.
    size_t bytes = 2 * kt.size() + vt.size() + elements * kElementRoom;

    auto found = by_key.find(kt);
    if (found != by_key.end()) {
        Entry& e = entries.at(found->second);
        if (owner != 0 && e.owner != owner)
            return false;
        if (!fits(owner, bytes, &e))
            return false;
        // The old cost goes off before owner and bytes change, or it would be taken from the wrong
        // user. The key is equal, so the id and both indexes stay as they are.
        account(e, -1);
        av_destroy(e.value);
        e.value = av_cp(value);
        e.pid = pid;
        e.owner = owner;
        e.start = start;
        e.bytes = bytes;
        account(e, +1);
        return true;
    }
    if (!fits(owner, bytes, nullptr))
        return false;
    uint64_t id = next_id++;
    Entry& e = entries[id];
    e = Entry{pid, owner, start, av_cp(key), av_cp(value), kt, std::move(attrs), bytes};
    by_key.emplace(kt, id);
    for (const std::string& t : e.attrs)
        by_attr[t].insert(id);
    account(e, +1);
    return true;
}

// id is taken by value because remove_key passes it straight out of by_key, whose element is
// erased here. The entry itself goes last, since the steps before it read its texts, owner and
// size.
void RegTable::remove(uint64_t id)
{
    auto it = entries.find(id);
    if (it == entries.end())
        return;
    Entry& e = it->second;
    by_key.erase(e.key_token);
    for (const std::string& t : e.attrs) {
        auto p = by_attr.find(t);
        if (p == by_attr.end())
            continue;
        p->second.erase(id);
        if (p->second.empty())
            by_attr.erase(p);
    }
    account(e, -1);
    av_destroy(e.key);
    av_destroy(e.value);
    entries.erase(it);
}

bool RegTable::remove_key(uid_t who, const Attribute* key, const Attribute* value, bool by_value)
{
    size_t unused = 0;
    auto found = by_key.find(list_token(key, &unused));
    if (found == by_key.end())
        return false;
    const Entry& e = entries.at(found->second);
    if (who != 0 && e.owner != who)
        return false;
    if (by_value && list_token(e.value, &unused) != list_token(value, &unused))
        return false;
    remove(found->second);
    return true;
}

bool RegTable::unset(uid_t who, const Attribute* key)
{
    return remove_key(who, key, nullptr, false);
}

bool RegTable::unsetx(uid_t who, const Attribute* key, const Attribute* value)
{
    return remove_key(who, key, value, true);
}

bool RegTable::unsetp(uid_t who, int pid)
{
    // The ids are gathered first because remove erases from entries, which the loop is still
    // walking.
    std::vector<uint64_t> gone;
    for (const auto& [id, e] : entries)
        if (e.pid == pid && (who == 0 || e.owner == who))
            gone.push_back(id);
    for (uint64_t id : gone)
        remove(id);
    return !gone.empty();
}

// Calls fn for the matching entries until it returns false; a null query matches every entry.
// Otherwise only the smallest id set among the query's elements is walked: with sets of 500 and 2,
// at most two entries are examined. An element that no key has ends the search at once.
template <typename Fn>
void RegTable::each_match(const Attribute* query, Fn fn) const
{
    last_examined = 0;
    if (!query) {
        for (const auto& [id, e] : entries) {
            ++last_examined;
            if (!fn(e))
                return;
        }
        return;
    }
    std::vector<std::string> q = element_tokens(query);
    const std::set<uint64_t>* rarest = nullptr;
    for (const std::string& t : q) {
        auto p = by_attr.find(t);
        if (p == by_attr.end())
            return;
        if (!rarest || p->second.size() < rarest->size())
            rarest = &p->second;
    }
    // rarest is set by now, since a query that is not null has at least one element. Ids only
    // grow, so older entries come first.
    for (uint64_t id : *rarest) {
        const Entry& e = entries.at(id);
        ++last_examined;
        bool all = true;
        for (size_t i = 0; i < q.size() && all; ++i)
            all = std::binary_search(e.attrs.begin(), e.attrs.end(), q[i]);
        if (all && !fn(e))
            return;
    }
}

bool RegTable::exist(const Attribute* key) const
{
    bool found = false;
    each_match(key, [&](const Entry&) { return !(found = true); });
    return found;
}

// The result points into the table's own entry and holds only until that entry is replaced or
// removed. It is null when nothing matches.
const Attribute* RegTable::get(const Attribute* key) const
{
    const Attribute* v = nullptr;
    each_match(key, [&](const Entry& e) {
        v = e.value;
        return false;
    });
    return v;
}

int RegTable::count(const Attribute* key) const
{
    int n = 0;
    each_match(key, [&](const Entry&) { return ++n, true; });
    return n;
}

// The caller gets copies of keys and values, so later changes to the table do not reach them. tail
// is the link to fill next, which keeps the order of the walk.
Registry* RegTable::match(const Attribute* key) const
{
    Registry* head = nullptr;
    Registry** tail = &head;
    each_match(key, [&](const Entry& e) {
        *tail = registry_create(e.pid, av_cp(e.key), av_cp(e.value));
        tail = &(*tail)->r_next;
        return true;
    });
    return head;
}

int RegTable::prune()
{
    // proc_alive compares the start time too, so a reused id does not pass for the process that
    // made the entry.
    return prune(proc_alive);
}
