#include "conf/SessionId.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "conf/Msg.h"
#include "net/Dump.h"

namespace {

char* dup_or_null(const char* s)
{
    return s ? strdup(s) : nullptr;
}

}  // namespace

SessionId::SessionId(unsigned long id1, unsigned long id2, const char* name)
    : s_id1(id1 & 0xffffffffUL), s_id2(id2 & 0xffffffffUL), s_name(dup_or_null(name))
{
}

SessionId::SessionId(Msg* msg)
{
    if (!msg)
        return;
    // The integers travel as signed 32-bit words; read them back unsigned.
    s_id1 = static_cast<uint32_t>(msg->find_int(AT_SESSID1, 0));
    s_id2 = static_cast<uint32_t>(msg->find_int(AT_SESSID2, 0));
    s_name = dup_or_null(msg->find_string(AT_SESSNAME));
}

SessionId::~SessionId()
{
    s_id1 = s_id2 = 0;
    std::free(s_name);
}

void SessionId::makemsg(Msg* msg)
{
    msg->add(AT_SESSID1, AT_INTEGER, static_cast<int>(static_cast<uint32_t>(s_id1)), AT_SESSID2,
             AT_INTEGER, static_cast<int>(static_cast<uint32_t>(s_id2)), 0);
    // A null name is refused by the list code, so it is left out.
    if (s_name)
        msg->add(AT_SESSNAME, AT_STRING, s_name, 0);
}

void SessionId::debug(int indent)
{
    net_dump(indent, "SessionId=%lx", net_id(this));
    net_dump(indent, "SessionId::s_id1=%lu", s_id1);
    net_dump(indent, "SessionId::s_id2=%lu", s_id2);
    if (s_name)
        net_dump(indent, "SessionId::s_name=%s", s_name);
}
