#ifndef CONF_SESSIONID_H
#define CONF_SESSIONID_H

class Msg;

// The identifier the conference manager hands out when a conference
// starts; the multicast group and port of a channel derive from it.
class SessionId {
public:
    SessionId(unsigned long id1, unsigned long id2, const char* name);
    explicit SessionId(Msg* msg);
    ~SessionId();
    SessionId(const SessionId&) = delete;
    SessionId& operator=(const SessionId&) = delete;

    void makemsg(Msg* msg);
    void debug(int indent);

    unsigned long s_id1 = 0;
    unsigned long s_id2 = 0;
    char* s_name = nullptr;
};

#endif
