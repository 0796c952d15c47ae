/*
 * Searches the list of program instances by process id, by program name, or by name among those
 * not in use. The first match in list order wins, and null means none.
 */
#include "conf/AppList.h"

#include <cstring>

#include "conf/Appl.h"
#include "conf/Prog.h"

namespace {

// An instance without a program, or whose program has no name, matches nothing.
bool named(const Appl* a, const char* name)
{
    return name && a->a_prog && a->a_prog->p_name && strcmp(a->a_prog->p_name, name) == 0;
}

}  // namespace

Appl* AppList::find(long pid) const
{
    for (DListNode* n = head; n; n = n->next)
        if (static_cast<Appl*>(n)->a_pid == pid)
            return static_cast<Appl*>(n);
    return nullptr;
}

Appl* AppList::find(const char* name) const
{
    for (DListNode* n = head; n; n = n->next)
        if (named(static_cast<Appl*>(n), name))
            return static_cast<Appl*>(n);
    return nullptr;
}

Appl* AppList::findnotuse(const char* name) const
{
    for (DListNode* n = head; n; n = n->next) {
        Appl* a = static_cast<Appl*>(n);
        if (named(a, name) && !a->a_inuse)
            return a;
    }
    return nullptr;
}
