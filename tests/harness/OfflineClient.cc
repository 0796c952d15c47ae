/*
 * Collects the control messages a conference client would send, keeping one Sent entry per
 * send_ctl call, from which the code lists are built on demand.
 */
#include "tests/harness/OfflineClient.h"

#include "conf/Attribute.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/Prog.h"

namespace harness {

namespace {

// The client keeps a pointer to its program description for its lifetime.
Prog* video_prog()
{
    static Prog p("Lumeno Video", "2.0.1", 1, "lumenovid", 5);
    return &p;
}

}  // namespace

OfflineClient::OfflineClient() : ConfClient(video_prog()) {}

OfflineClient::OfflineClient(const char* key, const char* name) : OfflineClient()
{
    // The delegated constructor has already finished the ConfClient base when the user is handed
    // this.
    c_me = new ConfUser(this, key, name);
}

int OfflineClient::send_ctl(Msg* m)
{
    // Sent holds its own strings, so an entry does not depend on m after the call returns.
    sent.push_back({m->find_int(AT_MSGTYPE, -1), m->find_string(AT_APPNAME, ""),
                    m->find_string(AT_TOUSER, ""), m->find_int(AT_VCTLMSG, -1),
                    m->find_int(AT_ACTLMSG, -1)});
    return 0;
}

// Position i here belongs to sent[i], whereas audio_codes drops the -1 entries and its positions
// may shift.
std::vector<int> OfflineClient::video_codes() const
{
    std::vector<int> codes;
    for (const Sent& s : sent)
        codes.push_back(s.vctl);
    return codes;
}

std::vector<int> OfflineClient::audio_codes() const
{
    std::vector<int> codes;
    for (const Sent& s : sent)
        if (s.actl != -1)
            codes.push_back(s.actl);
    return codes;
}

}  // namespace harness
