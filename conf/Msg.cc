/*
 * Wraps an attribute list as a message that is built with add, sent or received whole through a
 * Network, and read with the find methods. The message owns m_list, and clear, recv and the
 * destructor destroy it.
 */
#include "conf/Msg.h"

#include <cstdarg>

#include "net/Network.h"

namespace {

xdrproc_t const kAttr = reinterpret_cast<xdrproc_t>(xdr_Attribute);

}  // namespace

Msg::Msg(int type)
{
    clear(type);
}

Msg::Msg(Msg* other)
{
    if (other)
        m_list = av_cp(other->m_list);
}

Msg::~Msg()
{
    av_destroy(m_list);
}

void Msg::clear(int type)
{
    av_destroy(m_list);
    m_list = nullptr;
    m_more = 0;
    if (type != 0)
        m_list = av_create(AT_MSGTYPE, AT_INTEGER, type, 0);
}

int Msg::add(int id, ...)
{
    va_list ap;
    va_start(ap, id);
    m_list = av_vset(m_list, id, ap);
    va_end(ap);
    return 0;
}

void Msg::add(Attribute* list)
{
    while (list) {
        Attribute* a = list;
        // The next pointer is saved before the element is cut loose, or the rest of the list would
        // be lost.
        list = a->next;
        a->next = nullptr;
        m_list = av_set(m_list, a);
    }
}

void* Msg::find(unsigned short id, void* dflt)
{
    return av_find(m_list, id, dflt);
}

const char* Msg::find_string(unsigned short id, const char* dflt) const
{
    return av_find_string(m_list, id, dflt);
}

int Msg::find_int(unsigned short id, int dflt) const
{
    return av_find_int(m_list, id, dflt);
}

Attribute* Msg::find_list(unsigned short id) const
{
    return av_find_list(m_list, id);
}

int Msg::send(Network* net)
{
    if (!m_list || !net)
        return -1;
    // Here 0 counts as failure, while recv takes 0 as success with nothing more buffered.
    return net->send(kAttr, m_list) < 1 ? -1 : 0;
}

int Msg::recv(Network* net)
{
    av_destroy(m_list);
    m_list = nullptr;
    m_more = 0;
    if (!net)
        return -1;
    Attribute tmp{};
    int r = net->recv(kAttr, &tmp);
    if (r < 0) {
        // A decode that fails midway may already have allocated parts of tmp.
        xdr_free(kAttr, reinterpret_cast<char*>(&tmp));
        return -1;
    }
    // The decoded elements are taken over as they are: a copy would drop
    // the whole message for one element of a type this side does not know.
    m_list = new Attribute(tmp);
    // tmp is not freed on this path, since m_list now holds what it decoded.
    m_more = r;
    return 0;
}

void Msg::print() {}
