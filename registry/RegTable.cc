#include "registry/RegTable.h"

#include <csignal>
#include <cerrno>
#include <cstring>

namespace {

bool same_value(const Attribute* a, const Attribute* b)
{
    if (a->id != b->id || a->value.type != b->value.type)
        return false;
    switch (a->value.type) {
    case AT_STRING:
        return strcmp(a->value.v.s ? a->value.v.s : "", b->value.v.s ? b->value.v.s : "") == 0;
    case AT_INTEGER:
        return a->value.v.i == b->value.v.i;
    case AT_SHORT:
        return a->value.v.h == b->value.v.h;
    case AT_LIST:
        return RegTable::same_list(a->value.v.l, b->value.v.l);
    default:
        return true;
    }
}

}  // namespace

RegTable::~RegTable()
{
    for (Entry& e : entries) {
        av_destroy(e.key);
        av_destroy(e.value);
    }
}

bool RegTable::same_list(const Attribute* a, const Attribute* b)
{
    for (; a && b; a = a->next, b = b->next)
        if (!same_value(a, b))
            return false;
    return !a && !b;
}

bool RegTable::matches(const Attribute* query, const Attribute* stored)
{
    for (const Attribute* q = query; q; q = q->next) {
        bool found = false;
        for (const Attribute* s = stored; s && !found; s = s->next)
            found = same_value(q, s);
        if (!found)
            return false;
    }
    return true;
}

bool RegTable::set(int pid, const Attribute* key, const Attribute* value)
{
    if (!key)
        return false;
    for (Entry& e : entries)
        if (same_list(e.key, key)) {
            av_destroy(e.value);
            e.value = av_cp(value);
            e.pid = pid;
            return true;
        }
    if (entries.size() >= MAX_ENTRIES)
        return false;
    entries.push_back(Entry{pid, av_cp(key), av_cp(value)});
    return true;
}

bool RegTable::unset(const Attribute* key)
{
    return drop([&](const Entry& e) { return same_list(e.key, key); }) > 0;
}

bool RegTable::unsetp(int pid)
{
    return drop([&](const Entry& e) { return e.pid == pid; }) > 0;
}

bool RegTable::unsetx(const Attribute* key, const Attribute* value)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (same_list(entries[i].key, key) && same_list(entries[i].value, value)) {
            av_destroy(entries[i].key);
            av_destroy(entries[i].value);
            entries.erase(entries.begin() + static_cast<long>(i));
            return true;
        }
    return false;
}

bool RegTable::exist(const Attribute* key) const
{
    return count(key) > 0;
}

const Attribute* RegTable::get(const Attribute* key) const
{
    for (const Entry& e : entries)
        if (matches(key, e.key))
            return e.value;
    return nullptr;
}

int RegTable::count(const Attribute* key) const
{
    int n = 0;
    for (const Entry& e : entries)
        if (matches(key, e.key))
            ++n;
    return n;
}

Registry* RegTable::match(const Attribute* key) const
{
    Registry* head = nullptr;
    Registry** tail = &head;
    for (const Entry& e : entries)
        if (matches(key, e.key)) {
            *tail = registry_create(e.pid, av_cp(e.key), av_cp(e.value));
            tail = &(*tail)->r_next;
        }
    return head;
}

int RegTable::prune()
{
    return drop([](const Entry& e) { return e.pid > 0 && kill(e.pid, 0) != 0 && errno == ESRCH; });
}
