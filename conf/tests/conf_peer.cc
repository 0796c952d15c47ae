// A conference participant for the process tests: registers with its
// manager, joins what the manager starts, opens channel 0 (UDP, or the
// multicast group) and channel 1 (TCP), connects to every participant (its
// registry asked off the loop) and sends a line on both channels every
// tick. Everything it sees goes to standard error, one line per event.

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "conf/ConfChnl.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/NetData.h"
#include "conf/Prog.h"
#include "conf/SessionId.h"
#include "conf/tests/PollClient.h"
#include "net/NetList.h"
#include "net/Nlist.h"

namespace {

// Written by the signal handler and polled in tick(); volatile sig_atomic_t is the type a handler
// may portably set.
volatile sig_atomic_t g_term = 0;

void on_term(int)
{
    // Sets a flag and nothing more, since stdio and object teardown are not safe inside a signal
    // handler. The next tick() turns it into a stop.
    g_term = 1;
}

class Peer : public PollClient {
public:
    explicit Peer(Prog* p) : PollClient(p) { async_registry = true; }

    int ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg) override;
    int dat_dispatch(int chnl, NetData* data) override;
    void connect_done(ConfUser* user, int chnl, int result) override;
    void registry_state(int reach, int given_back) override;
    void tick() override;

    // Whole RECV lines already printed. Peers repeat the same text every tick, so each sender and
    // channel shows up once instead of flooding the log. The set is not emptied when a conference
    // ends, so the same line in a later one stays silent.
    std::set<std::string> seen;
    // By user key, what opens_stream() answered when the user was added; connect_done() reads it
    // later, when the answer may have changed.
    std::map<std::string, bool> opener;
    int n = 0;
    // True from CE_STARTED to CE_ENDED; tick() sends nothing outside that span.
    bool in_conf = false;
};

int Peer::ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg)
{
    switch (ev) {
    case CE_LOST:
        std::fprintf(stderr, "LOST\n");
        stop = true;
        break;
    case CE_STARTED: {
        std::fprintf(stderr, "STARTED %lu %lu ttl=%d\n", session ? session->s_id1 : 0,
                     session ? session->s_id2 : 0, ttl);
        char name[64];
        int r0 = listen_video_datagrams(name, sizeof name);
        if (ttl >= 0)
            std::fprintf(stderr, "MADDR %s\n", name);
        // Both channels are listening before announce_video() runs and before in_conf lets tick()
        // send.
        int r1 = c_me->listen(1, CP_TCP, nullptr, -1);
        std::fprintf(stderr, "LISTEN %d %d\n", r0, r1);
        announce_video();
        in_conf = true;
        break;
    }
    case CE_ENDED:
        std::fprintf(stderr, "ENDED channels=%d users=%d\n", chnlist.num_nodes(),
                     usrlist.num_nodes());
        in_conf = false;
        break;
    case CE_USER_ADDED: {
        Attribute* caps = get_cap(msg);
        int vc = av_find_int(caps, AT_VCAPS, 0);
        std::fprintf(stderr, "ADDED %s vcaps=%d\n", key_of(user).c_str(), vc);
        // A look-up off the loop (1) reports through connect_done, by
        // when the peer's own stream may be bound to the user already.
        opener[key_of(user)] = user->opens_stream();
        // A result of 1 means the connection is still pending and connect_done() will be called
        // later. Any other result is final, so it is handed to the same method here, and both
        // paths log the same CONNECT line.
        for (int ch = 0; ch < 2; ++ch) {
            int r = user->connect(ch);
            if (r != 1)
                connect_done(user, ch, r);
        }
        break;
    }
    case CE_USER_DELETED:
        std::fprintf(stderr, "DELETED %s\n", key_of(user).c_str());
        break;
    case CE_USER_CHANGED:
        // A change without a user or without capabilities is passed over, as there is nothing to
        // print.
        if (user && get_cap(msg))
            std::fprintf(stderr, "CAPS %s vcaps=%d acaps=%d\n", key_of(user).c_str(),
                         av_find_int(get_cap(msg), AT_VCAPS, 0),
                         av_find_int(get_cap(msg), AT_ACAPS, 0));
        break;
    case CE_CHNL_CONNECTED: {
        int ch = msg->find_int(AT_CHANNEL, -1);
        std::fprintf(stderr, "CHNL_CONNECTED %s %d%s\n", key_of(user).c_str(), ch,
                     msg->find_string(AT_ADDR) ? " accepted" : "");
        // An address in the message marks a connection accepted from the other side. The control
        // codes go out on channel 0 when there is none.
        if (ch == 0 && !msg->find_string(AT_ADDR)) {
            // A control code for the peer's video application, and one for
            // an audio application that does not run.
            for (const char* app : {kVideoName, kAudioName}) {
                // Each application gets a fresh message, addressed to the user by dstmsg(). The
                // attribute list is name, type, value triples closed by 0.
                Msg d(M_DATA);
                user->dstmsg(&d);
                d.add(AT_APPNAME, AT_STRING, app, AT_VCTLMSG, AT_INTEGER, 3, 0);
                send_ctl(&d);
            }
        }
        break;
    }
    case CE_DATA:
        std::fprintf(stderr, "DATA %s code=%d\n", key_of(user).c_str(),
                     msg->find_int(AT_VCTLMSG, 0));
        break;
    case CE_MESSAGE:
        std::fprintf(stderr, "MESSAGE %s %s\n", key_of(user).c_str(),
                     msg->find_string(AT_TEXT, ""));
        break;
    case CE_CHNL_FAILED:
        std::fprintf(stderr, "CHNL_FAILED %s\n", key_of(user).c_str());
        break;
    case CE_DATA_LOST:
        std::fprintf(stderr, "DATA_LOST %s\n", key_of(user).c_str());
        break;
    default:
        break;
    }
    return 0;
}

void Peer::connect_done(ConfUser* user, int chnl, int result)
{
    // OPENED needs a successful channel 1, a user noted as opened from this side, and a net that
    // is really there. For a key never added, opener[] inserts and yields false, so no line
    // appears.
    if (chnl == 1 && result == 0 && opener[key_of(user)] && user->find_net(1))
        std::fprintf(stderr, "OPENED 1 %s\n", key_of(user).c_str());
    std::fprintf(stderr, "CONNECT %s %d %d\n", key_of(user).c_str(), chnl, result);
}

void Peer::registry_state(int reach, int given_back)
{
    std::fprintf(stderr, "REGISTRY %d given_back=%d\n", reach, given_back);
}

int Peer::dat_dispatch(int chnl, NetData* data)
{
    if (chnl == 0) {
        char buf[8192];
        ConfUser* who = nullptr;
        int r;
        // One byte of the buffer is held back for the terminating zero written below. The loop
        // drains what is waiting and ends on a result of 0 or less, or when no sender is known.
        while ((r = data->recvfrom(buf, sizeof buf - 1, &who)) > 0 && who) {
            buf[r] = 0;
            std::string line = std::string("RECV 0 ") + key_of(who) + " " + buf;
            if (seen.insert(line).second)
                std::fprintf(stderr, "%s\n", line.c_str());
        }
        return 0;
    }
    if (chnl == 1) {
        for (;;) {
            // Must start zeroed: XDR decoding allocates where it finds a null pointer and would
            // write through a stray one.
            Attribute a{};
            ConfUser* who = nullptr;
            int r = data->recvfrom(reinterpret_cast<xdrproc_t>(xdr_Attribute), &a, &who);
            if (r < 0 || !who) {
                // A decode that fails midway may already have allocated parts, so this path frees
                // too.
                xdr_free(reinterpret_cast<xdrproc_t>(xdr_Attribute), reinterpret_cast<char*>(&a));
                return 0;
            }
            // The text may lie inside the decoded attribute, so it is copied into line before
            // xdr_free() below.
            const char* t = av_find_string(&a, AT_TEXT);
            std::string line = std::string("RECV 1 ") + key_of(who) + " " + (t ? t : "");
            if (seen.insert(line).second)
                std::fprintf(stderr, "%s\n", line.c_str());
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_Attribute), reinterpret_cast<char*>(&a));
            // Unlike on channel 0, a result of 0 still comes with a value, so the loop ends after
            // printing it.
            if (r == 0)
                return 0;
        }
    }
    return 0;
}

void Peer::tick()
{
    // Checked before the conference test, so that SIGTERM also ends a peer that is in no
    // conference.
    if (g_term)
        stop = true;
    if (!in_conf || !c_me)
        return;
    std::string me = key_of(c_me);
    std::string d0 = "ch0 from " + me;
    // The length leaves out the terminating zero; the receiver adds its own.
    send_dat(0, &d0[0], static_cast<int>(d0.size()));
    Msg m;
    std::string d1 = "ch1 from " + me;
    m.add(AT_TEXT, AT_STRING, d1.c_str(), 0);
    send_dat(1, &m);
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stderr, nullptr, _IOLBF, 0);
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a stream whose peer has gone then returns an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // "-confmgr" first: attached, as a program its manager started.
    char attach = 0;
    // Dropping the flag puts the remaining arguments in the same places for both ways of starting:
    // "-confmgr 10 x" reads as 10 seconds and resource x.
    if (argc > 1 && std::strcmp(argv[1], "-confmgr") == 0) {
        attach = 1;
        --argc;
        ++argv;
    }
    int seconds = argc > 1 ? atoi(argv[1]) : 30;
    Prog prog(kVideoName, kFamilyVersion, 1, "lumenovid", 1);
    Peer* peer = new Peer(&prog);
    if (argc > 2)
        peer->resource(argv[2]);
    if (peer->init(attach) != 0) {
        std::fprintf(stderr, "Could not initialize conference\n");
        delete peer;
        return 1;
    }
    std::fprintf(stderr, "REGISTERED %s\n", PollClient::key_of(peer->c_me).c_str());
    peer->start_dispatch();
    // The time is passed in milliseconds, so the default of 30 becomes 30000.
    peer->run_for(seconds * 1000);
    // The peer holds a pointer to prog, so it goes first, while prog still exists.
    delete peer;
    std::fprintf(stderr, "EXIT\n");
    return 0;
}
