#ifndef CONF_MSG_H
#define CONF_MSG_H

#include "conf/Attribute.h"

class Network;

// Message types, the value of AT_MSGTYPE.
enum {
    M_LEAVE2 = 6,
    M_DATA = 9,
    M_ADDUSER = 13,
    M_DELUSER = 14,
    M_CHGUSER = 15,
    M_DISPLAY = 16,
    M_CHNL_CONNECTED = 19,
    M_CHNL_FAILED = 20,
    M_SET_TTL = 21,
    M_REJECT = 22,
    M_REGISTER = 100,
    M_ATTACH = 101,
    M_SET_CAPS = 103,
    M_SHOW = 104,
    M_HIDE = 105,
    M_LEAVE1 = 106,
    M_STARTED = 107,
    M_LEAVE0 = 108,
    M_STATUS = 109,
    M_PROPERTY = 110,
};

// A control message: an attribute list whose AT_MSGTYPE is the type,
// travelling as one XDR record on a stream or one datagram.
class Msg {
public:
    // type 0 makes an empty message.
    explicit Msg(int type = 0);
    explicit Msg(Msg* other);
    ~Msg();
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;

    void clear(int type);
    // Triplets of id, type and value, ended by an id of 0.
    int add(int id, ...);
    // Moves every element of list into the message; the list is consumed.
    void add(Attribute* list);
    void* find(unsigned short id, void* dflt);
    // Typed reads (see av_find_string): a value of another type reads as
    // absent.
    const char* find_string(unsigned short id, const char* dflt = nullptr) const;
    int find_int(unsigned short id, int dflt) const;
    Attribute* find_list(unsigned short id) const;

    // 0, or -1 for an empty message (nothing is sent) or a failed send.
    int send(Network* net);
    // 0 with m_more set from the transport, or -1 with the message empty.
    int recv(Network* net);
    void print();

    Attribute* m_list = nullptr;
    // After a receive: 1 when more messages are already buffered on the
    // connection, so the caller reads again before waiting.
    int m_more = 0;
};

#endif
