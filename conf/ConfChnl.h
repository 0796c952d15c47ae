#ifndef CONF_CONFCHNL_H
#define CONF_CONFCHNL_H

#include <rpc/rpc.h>

#include "util/DListNode.h"

class ConfAppl;
class Msg;
class NetList;
class Network;
class SendBatch;

// One numbered data path to every participant. Its first network is the
// application's own service end; the others reach one user each.
class ConfChnl : public DListNode {
public:
    ConfChnl(ConfAppl* conf, int id);
    ~ConfChnl() override;

    // Every network with a send address, connected and allowed to send.
    int send(char* buf, int len);
    // The same, but a network for which pick says so gets alt instead
    // (another form of the same data, say a sealed one); a null alt sends
    // buf to all.
    typedef bool (*Pick)(Network* net, void* arg);
    int send(char* buf, int len, char* alt, int alt_len, Pick pick, void* arg);
    // Every packet of the batch, in order, to the same networks; those that
    // pick chooses get each packet's other form where it has one. Datagram
    // networks get theirs together at the end; the batch is left empty.
    int send(SendBatch* batch, Pick pick, void* arg);
    int send(xdrproc_t proc, void* obj);
    // The same, but form may give a network another object to send (with
    // its coder) in place of obj, or say it gets nothing (false).
    typedef bool (*Form)(Network* net, void* arg, xdrproc_t* proc, void** obj);
    int send(xdrproc_t proc, void* obj, Form form, void* arg);
    // How many networks failed to take the message.
    int send(Msg* msg);
    Network* find_client(void* user);
    Network* find_net(const char* text);
    void debug(int indent);

    int c_id;
    NetList* c_netlist;
    ConfAppl* c_conf;

private:
    // len bytes to n, the rest after a partial write once n can take it:
    // the bytes it took.
    int send_all(char* buf, int len, Network* n);
};

#endif
