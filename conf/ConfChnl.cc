/*
 * Sends an application's data over a numbered channel: each send walks the channel's network list
 * and passes the data to the networks that selected() lets through. Byte buffers go through
 * send_all, which finishes partial writes; batches let datagram networks collect their packets for
 * one flush; objects and messages are left to the network's own send. Byte counts are summed over
 * the networks, while the Msg form counts failures.
 */
#include "conf/ConfChnl.h"

#include <cstring>

#include "conf/ConfAppl.h"
#include "conf/Msg.h"
#include "conf/NetData.h"
#include "net/Datagram.h"
#include "net/Dump.h"
#include "net/NetAddr.h"
#include "net/NetList.h"
#include "net/Network.h"

namespace {

// Bit 0 of n_flags is the permission to send: a connection without it stays in the list but gets
// nothing.
bool selected(Network* n)
{
    return n->sndaddr() && n->is_connected() && (n->n_flags & 1);
}

}  // namespace

ConfChnl::ConfChnl(ConfAppl* conf, int id) : c_id(id), c_netlist(new NetList), c_conf(conf)
{
    // The back pointer lets code that holds a network get from its list to the channel number.
    c_netlist->chnl = this;
}

ConfChnl::~ConfChnl()
{
    c_id = -1;
    delete c_netlist;
}

int ConfChnl::send(char* buf, int len)
{
    return send(buf, len, nullptr, 0, nullptr, nullptr);
}

int ConfChnl::send(char* plain, int plain_len, char* alt, int alt_len, Pick pick, void* arg)
{
    int total = 0;
    for (DListNode* p = c_netlist->head; p; p = p->next) {
        Network* n = static_cast<Network*>(p);
        if (!selected(n))
            continue;
        bool other = alt && pick && pick(n, arg);
        total += send_all(other ? alt : plain, other ? alt_len : plain_len, n);
    }
    return total;
}

int ConfChnl::send_all(char* buf, int len, Network* n)
{
    int done = 0;
    while (done < len) {
        int r = n->send(buf + done, len - done);
        if (r <= 0)
            break;
        done += r;
        // After a partial write dispatch_input waits until the descriptor is writable and serves
        // other input meanwhile, so handlers can run inside a send.
        if (done < len && c_conf)
            c_conf->dispatch_input(n->getsfd());
    }
    return done;
}

int ConfChnl::send(SendBatch* b, Pick pick, void* arg)
{
    int total = 0;
    for (DListNode* p = c_netlist->head; p; p = p->next) {
        Network* n = static_cast<Network*>(p);
        if (!selected(n))
            continue;
        bool other = pick && pick(n, arg);
        Datagram* d = dynamic_cast<Datagram*>(n);
        // Once aim accepts a datagram network its packets wait for the flush below; the other
        // networks take each packet here at once.
        if (d && b->aim(d, other))
            continue;
        for (int i = 0; i < b->size(); ++i) {
            bool alt = other && b->alt_length(i) > 0;
            total += send_all(reinterpret_cast<char*>(alt ? b->alt(i) : b->packet(i)),
                              alt ? b->alt_length(i) : b->length(i), n);
        }
    }
    total += b->flush();
    b->clear();
    return total;
}

int ConfChnl::send(xdrproc_t proc, void* obj)
{
    return send(proc, obj, nullptr, nullptr);
}

int ConfChnl::send(xdrproc_t proc, void* obj, Form form, void* arg)
{
    int total = 0;
    for (DListNode* p = c_netlist->head; p; p = p->next) {
        Network* n = static_cast<Network*>(p);
        if (!selected(n))
            continue;
        // Both are reset for each network, so an object that form put in for one is not sent to
        // the next.
        xdrproc_t how = proc;
        void* what = obj;
        if (form && !form(n, arg, &how, &what))
            continue;
        int r = n->send(how, what);
        if (r > 0)
            total += r;
    }
    return total;
}

int ConfChnl::send(Msg* msg)
{
    int failed = 0;
    for (DListNode* p = c_netlist->head; p; p = p->next) {
        Network* n = static_cast<Network*>(p);
        if (selected(n) && msg->send(n) != 0)
            ++failed;
    }
    return failed;
}

Network* ConfChnl::find_client(void* user)
{
    for (DListNode* p = c_netlist->head; p; p = p->next)
        if (static_cast<Network*>(p)->client == user)
            return static_cast<Network*>(p);
    return nullptr;
}

Network* ConfChnl::find_net(const char* text)
{
    if (!text)
        return nullptr;
    for (DListNode* p = c_netlist->head; p; p = p->next) {
        Network* n = static_cast<Network*>(p);
        NetAddr* a = n->rcvaddr();
        char buf[256];
        if (a && strcmp(a->mkname(buf, sizeof buf), text) == 0)
            return n;
    }
    return nullptr;
}

void ConfChnl::debug(int indent)
{
    net_dump(indent, "ConfChnl=%lx", net_id(this));
    net_dump(indent, "ConfChnl::c_id=%d", c_id);
    net_dump(indent, "ConfChnl::c_netlist=%lx", net_id(c_netlist));
    for (DListNode* p = c_netlist->head; p; p = p->next)
        static_cast<Network*>(p)->debug(indent + 1);
}
