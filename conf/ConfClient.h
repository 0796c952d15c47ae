#ifndef CONF_CONFCLIENT_H
#define CONF_CONFCLIENT_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "conf/ConfAppl.h"
#include "net/Stream.h"

class NetData;
class RegWorker;
class Stream;
class UniStr;

enum ConfEvent {
    CE_LOST = 0,
    CE_STARTED = 17,
    CE_ENDED = 18,
    CE_CHNL_CONNECTED = 19,
    CE_CHNL_FAILED = 20,
    CE_MESSAGE = 21,
    CE_DATA = 22,
    CE_USER_ADDED = 23,
    CE_USER_DELETED = 24,
    CE_USER_CHANGED = 25,
    CE_DATA_LOST = 26,
};

enum ConfLeave { LEAVE0 = 0, LEAVE1 = 1, LEAVE2 = 2 };

// The application's side of the conference protocol. It knows no event
// loop: a binding watches the descriptors it is asked to (monitor_* and
// stop_monitor_input), calls the matching *_input_callback when one is
// readable, and calls periodic() every PERIOD_MS. The data streams bound
// to users never wait on a send: what their peer has not taken yet is
// queued, and the binding watches their sockets for writing when told
// (want_output) and calls output_ready then.
class ConfClient : public ConfAppl, public Stream::Watch {
public:
    enum { PERIOD_MS = 1000 };

    explicit ConfClient(Prog* prog);
    ~ConfClient() override;

    int init(char attach);
    // Why init failed.
    const std::string& error() const { return c_error; }
    void start_dispatch();
    // Closes accepted data streams that stayed unclaimed too long,
    // streams whose peer stopped inside a record, and those whose peer
    // stopped taking what is sent.
    int periodic();
    // The stream's socket is writable: more of its queue goes out.
    void output_ready(Stream* s);
    // What the binding does for Stream::Watch; nothing here.
    void want_output(Stream*, int) override {}
    void output_done(Stream*, int) override {}

    int set_ready(Attribute* caps);
    int display(const char* text, ConfUser* user);
    int show();
    int hide();
    int status();
    int property();
    int leave(int how);
    int reject(ConfUser* user, char leave_if_last);
    int remove(ConfUser* user, char leave_if_last);

    Attribute* get_cap(Msg* msg);
    int peek(int chnl, ConfUser** who);
    int get_maddr(int chnl, char* buf, size_t len);
    // The stream connection net to user on chnl has sent its greeting:
    // once the accepting side echoes it, msg (taken over) goes to the
    // manager; without an echo within c_answer_ms the connection is given
    // up and reported as CE_CHNL_FAILED. Never waits itself.
    void await_answer(ConfUser* user, Network* net, int chnl, Msg* msg);
    int limit_proc(const char* app, int chnl);
    int limit_domain(const char* app, const char* host);
    // The same for a loop that must not wait: what needs the network (the
    // count, the name of an address) is asked off the loop, and decide
    // gets the result on the loop once it is back. Until then no message
    // of the manager is dispatched, so that what came after the event
    // still comes after its decision. In place when nothing needs asking
    // or nothing runs off the loop.
    void limit_proc_then(const char* app, int chnl, std::function<void(int)> decide);
    void limit_domain_then(const char* app, const char* host, std::function<void(int)> decide);
    // The site's judgement of a host name, without any look-up.
    int domain_limit(const char* app, const std::string& name);

    // Looks the user's endpoint on chnl up off the loop and connects when
    // the answer is back (ConfUser::connect then returns 1); false when
    // the loop binding cannot watch the worker, and the caller looks it
    // up itself.
    bool start_lookup(ConfUser* user, int chnl);
    // The outcome of a connect that returned 1, on the loop, while the
    // user is still a participant.
    virtual void connect_done(ConfUser* user, int chnl, int result);
    // The binding watches fd and calls worker_input() whenever it is
    // readable; false when it does not (everything then runs in place).
    virtual bool monitor_worker_input(int fd);
    void worker_input();
    // The local registry as the last check off the loop found it (a
    // RegReach), told when that changes or when entries it had lost were
    // given back (how many).
    virtual void registry_state(int reach, int given_back);
    void registry_unreachable() override;
    // Changes to the local registry go to the worker, in order.
    bool publish_later(int chnl, long long serial, const Attribute* key,
                       const Attribute* value) override;
    // The local registry refused the entry of chnl that went out off the
    // loop; the channel is closed here.
    virtual void publish_refused(int chnl);

    ConfUser* get_me() override;
    int ctl_dat_input_callback(Network* net, int fd) override;
    int usr_svc_input_callback(Network* net, int fd) override;
    int usr_dat_input_callback(Network* net, int fd) override;
    int dispatch_msg(Msg* msg) override;
    int send_ctl(Msg* msg) override;
    virtual int ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg);
    virtual int dat_dispatch(int chnl, NetData* data);
    void debug(int indent) override;

    int c_flag = 0;
    ConfUser* c_me = nullptr;
    UniStr* c_ctl = nullptr;

    // Manager start-up: attempts and the pause between them.
    int c_attempts = 8;
    int c_retry_s = 2;
    // How long an accepted data stream may stay unclaimed.
    int c_unbound_ms = 30000;
    // How long the accepting side of a stream connection may take to echo
    // its greeting.
    int c_answer_ms = 5000;
    // How often the local registry is checked for this process's entries.
    int c_watch_ms = 3000;
    // Accepted data streams that may wait for their user at one time.
    int c_max_unbound = 16;
    // What a data stream bound to a user may hold unsent: one whole still
    // of the largest size, so one still never waits for the peer.
    size_t c_outmax = 2u << 20;
    // The application name of the last domain judgement, used to judge
    // the addresses actually contacted as well.
    const char* c_limit_app = nullptr;
    // How long the name of an address is waited for, and a change of the
    // local registry.
    int c_name_ms = 1000;
    int c_change_ms = 3000;
    // How long a stream connection to a participant may take to be made.
    int c_connect_ms = 3000;

private:
    // The worker of the registry calls, made on first use; null when the
    // binding does not watch it.
    RegWorker* worker();
    RegWorker* c_worker = nullptr;
    bool c_worker_tried = false;
    // Off the loop: the registry is started when missing and given back
    // what it lost. now: at once rather than on the period.
    void watch_registry(bool now);
    bool c_watch_busy = false;
    bool c_watch_again = false;
    long long c_next_watch = 0;
    int c_registry_reach = 1;

    // While a decision is out the manager's messages stay where they are;
    // more: one was read past, buffered.
    void hold_dispatch();
    void release_dispatch();
    int c_held = 0;
    bool c_held_more = false;
    // The name of a dotted address within c_name_ms, said on standard
    // error when there is none; false then.
    static bool address_name(const char* addr, int ms, std::string* name);
    // The site's number of participants, -1 for no limit.
    int proc_limit(const char* app);

    // A program a manager started attaches to it and never starts another.
    int start_confmgr(bool may_start);
    std::string c_error;
    void dispatch_one(Msg* msg);
    ConfUser* user_of(Msg* msg, bool* named);
    void answer_chnl(int type, const char* touser, int chnl);
    void unwatch_expired();
    // Gives up one stream whose peer stopped inside a record or stopped
    // taking its output; 1 if it did.
    int drop_stalled();
    bool handshake(Network* net);

    // Accepted streams whose one-byte greeting has not arrived yet.
    std::vector<Network*> c_greeting;

    // Streams this side connected whose greeting is not answered yet.
    struct Answer {
        ConfUser* user;
        Network* net;
        int chnl;
        Msg* msg;
        long long since;
    };
    std::vector<Answer> c_answers;
    // Takes the echo on net if it is awaited; true when net was awaited.
    bool take_answer(Network* net);
    void give_up(const Answer& a);
    void expire_answers();
    // Closes the oldest unclaimed streams svc accepted beyond c_max_unbound.
    void limit_unbound(Stream* svc);
};

#endif
