/*
 * Keeps one program's name, version, protocol number, command and remaining start count, and
 * launches it as a child process. An entry is built from plain values, from another entry or from
 * a message, and makemsg writes the message form back. The strings are private copies, freed with
 * the entry. start only tests the count, while started is what takes one off.
 */
#include "conf/Prog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conf/Appl.h"
#include "conf/Msg.h"
#include "conf/Spawn.h"
#include "net/Dump.h"

const char* const kManagerName = "Lumeno";
const char* const kVideoName = "Lumeno Video";
const char* const kAudioName = "Lumeno Audio";
const char* const kFamilyVersion = "2.0.1";

namespace {

char* dup_or_null(const char* s)
{
    return s ? strdup(s) : nullptr;
}

}  // namespace

Prog::Prog(const char* name, const char* version, int protver, const char* cmd, int ntimes)
    : p_name(dup_or_null(name)),
      p_version(dup_or_null(version)),
      p_protver(protver),
      p_cmd(dup_or_null(cmd)),
      p_ntimes(ntimes)
{
}

// The copy gets its own strings and the count as it stands now, so later starts of one don't lower
// the other's.
Prog::Prog(Prog* other)
    : Prog(other->p_name, other->p_version, other->p_protver, other->p_cmd, other->p_ntimes)
{
}

// Without a matching element the names stay null and the protocol number 0. p_cmd is never set
// here, so start returns null on such an entry.
Prog::Prog(Msg* msg, char keep) : p_ntimes(1)
{
    Attribute* a = nullptr;
    for (Attribute* e = msg ? msg->m_list : nullptr; e; e = e->next)
        if (e->id == AT_PROG && e->value.type == AT_LIST) {
            a = e;
            break;
        }
    if (!a)
        return;
    Attribute* l = a->value.v.l;
    p_name = dup_or_null(av_find_string(l, AT_PROGNAME));
    p_version = dup_or_null(av_find_string(l, AT_PROGVERSION));
    p_protver = av_find_int(l, AT_PROTVER, 0);
    if (!keep) {
        // Unlink exactly this element: av_delete would take the first of the id.
        Attribute** pp = &msg->m_list;
        while (*pp != a)
            pp = &(*pp)->next;
        *pp = a->next;
        // The strings were copied above, so the element can go; with next cleared, destroying it
        // can't reach the elements that followed.
        a->next = nullptr;
        attr_destroy(a);
    }
}

Prog::~Prog()
{
    std::free(p_name);
    std::free(p_version);
    std::free(p_cmd);
}

bool Prog::started()
{
    if (p_ntimes < 1)
        return false;
    --p_ntimes;
    return true;
}

Appl* Prog::start(Appl* a, const char* option)
{
    if (p_ntimes < 1 || !p_cmd || strlen(p_cmd) > MAX_CMD)
        return nullptr;
    std::string cmd(p_cmd);
    std::vector<std::string> words;
    size_t i = 0;
    // Quotes have no meaning here: "vid  -p 5" gives vid, -p and 5. Trailing blanks leave j equal
    // to i, so no empty word is added.
    while (i < cmd.size()) {
        while (i < cmd.size() && (cmd[i] == ' ' || cmd[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < cmd.size() && cmd[j] != ' ' && cmd[j] != '\t')
            ++j;
        if (j > i)
            words.push_back(cmd.substr(i, j - i));
        i = j;
    }
    if (option)
        words.push_back(option);
    if (words.empty())
        return nullptr;
    // These pointers lead into the strings of words, which must not change or go away before the
    // child is started.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid = spawn::child(argv.data());
    if (pid < 0)
        return nullptr;
    // Reached only once the child exists, so a failed start leaves a caller's Appl untouched and
    // creates none.
    if (!a)
        a = new Appl(this, option);
    else
        a->a_prog = this;
    a->started(pid);
    a->a_child = true;
    return a;
}

void Prog::makemsg(Msg* msg)
{
    Attribute* l = nullptr;
    if (p_name)
        l = av_set(l, attr_create(AT_PROGNAME, AT_STRING, p_name));
    if (p_version)
        l = av_set(l, attr_create(AT_PROGVERSION, AT_STRING, p_version));
    // The command and the count are not sent; an entry rebuilt from the message has no command and
    // a count of 1.
    l = av_set(l, attr_create(AT_PROTVER, AT_INTEGER, p_protver));
    msg->add(AT_PROG, AT_LIST, l, 0);
}

void Prog::debug(int indent)
{
    net_dump(indent, "Prog=%lx", net_id(this));
    net_dump(indent, "Prog::p_name=%s", p_name ? p_name : "<nil>");
    net_dump(indent, "Prog::p_version=%s", p_version ? p_version : "<nil>");
    net_dump(indent, "Prog::p_protver=%d", p_protver);
    net_dump(indent, "Prog::p_cmd=%s", p_cmd ? p_cmd : "<nil>");
    net_dump(indent, "Prog::p_ntimes=%d", p_ntimes);
}
