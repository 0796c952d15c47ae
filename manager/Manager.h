#ifndef MANAGER_MANAGER_H
#define MANAGER_MANAGER_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "conf/Attribute.h"
#include "conf/RegWorker.h"

#include "manager/KnownPeers.h"
#include "manager/MgrProto.h"
#include "manager/Resolver.h"
#include "manager/TlsIdentity.h"

class Msg;
class Network;
class PeerLink;
class Tcp;
class UniStr;

// One participant instance's conference manager: serves its applications
// on the Unix socket and other managers over TCP. A conference runs as a
// star: the manager that started it (the hub) keeps the participant list
// and relays between members; every manager is also a member, the hub's
// own member being reached by direct calls.
class Manager {
public:
    struct Options {
        std::string login;
        std::string announce;  // dotted address other hosts reach us on
        int port = 0;
        // Whose calls are joined: "known" (peers pinned in the known
        // peers, or listed in the config directory's accept file),
        // "always", "never", or "list:FILE".
        std::string accept = "known";
        // The participant's name as others see it; empty: from the password
        // database, else the login.
        std::string name;
        // How a call that may ring is answered: "always", "never", or
        // "ask" (lumeno accept or decline, within ring_s seconds).
        std::string answer = "always";
        int ring_s = 30;
        // The family's programs that a call starts when they do not run,
        // each as the application name it registers under and its words.
        struct Program {
            std::string app;
            std::vector<std::string> argv;
        };
        std::vector<Program> programs;
    };

    explicit Manager(const Options& o);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // 0 once both sockets are open; 1 when another manager already serves
    // this instance; -1 on failure.
    int open();
    // Serves until told to quit or signalled.
    void run();

    // Takes a connected stream as a local connection, the way a listening
    // socket's accept does.
    void adopt(Network* n);
    // Takes a connected socket as a link from the manager of identity,
    // carrying records in the clear: for a harness that stands for the
    // other end, never for a socket from the network.
    void adopt_plain_peer(int fd, const std::string& identity);
    // Reads what the connection on fd has sent, as the serving loop does
    // when it becomes readable; false once the connection is closed.
    bool read_from(int fd);

private:
    struct Command;
    struct Conn {
        Network* net = nullptr;    // a local connection
        PeerLink* link = nullptr;  // a link to another manager
        bool peer = false;
        bool greeted = false;  // a first message arrived
        std::string appname;   // registered application, local only
        // The user key the other manager's certificate proves; fresh while
        // that rests on this first contact alone (not pinned yet).
        std::string key;
        bool fresh = false;
        std::string mgraddr;  // its TCP address
        long long since = 0;
        long long busy = 0;   // last time the link had a part to play
        bool doomed = false;  // dropped by the loop, not in the middle
        std::string doom_why;
        Command* cmd = nullptr;  // an outgoing link a command waits for
        size_t slot = 0;
        int utype = 0;
        int asking = 0;            // a member's commands the hub still answers
        bool rejoin = false;       // opened to go back to a call
        bool window = false;       // a window's connection
        std::vector<int> cap_ids;  // the capabilities this application announced
        int ring_s = 0;            // how long calls ring in that window
        bool open() const { return net || link; }
    };
    // A "start" or "add" whose answer waits for the links it opened.
    struct Command {
        Conn* from = nullptr;
        std::string head;
        std::vector<std::string> lines;
        int status = 0;
        int waiting = 0;
        // A member's command, answered over its link under its ticket.
        Conn* via = nullptr;
        int ticket = 0;
        bool calls = false;  // it rings someone
    };
    // A slot of a command that the hub answers.
    struct Asked {
        Command* cmd;
        size_t slot;
    };
    struct Part {
        std::string key;
        Conn* link = nullptr;  // null: this manager's own member
        bool ready = false;
        Attribute* desc = nullptr;
        Attribute* caps = nullptr;
        int utype = 0;
        std::string mgraddr;
        bool answered = false;   // took the call
        Command* cmd = nullptr;  // the command waiting for its answer
        std::string name;        // its display name, as its manager says
        // What its applications last told the others: video muted, audio
        // muted (MD_ bits without MD_VIDEO).
        int muted = 0;
        size_t slot = 0;
        long long rang = 0;
    };
    // A participant as the hub's roster shows it to the members.
    struct Listed {
        std::string key;
        int state = 0;
        std::string where;
        std::string name;
        int media = 0;  // MD_ bits
    };
    // Another participant as this member's applications were told of it,
    // so that one registering later is told the same.
    struct Other {
        std::string key;
        Attribute* user = nullptr;
        Attribute* caps = nullptr;
    };

    void accept_local(Network* svc);
    void accept_peer();
    void read_conn(Conn* c);
    void read_link(Conn* c);
    void drop_conn(Conn* c);
    void doom(Conn* c, const std::string& why);
    void periodic();
    bool peer_send(Conn* c, Msg* m);

    // The identity a link speaks for, from its certificate; false with why
    // set when it is refused.
    bool prove(Conn* c, const std::string& claimed, std::string& why);
    bool consents(Conn* hub, std::string& why);
    void pin(Conn* c);

    void on_local(Conn* c, Msg* m);
    void on_peer(Conn* c, Msg* m);
    void on_command(Conn* c, Msg* m);

    // Member side.
    void member_join(Conn* hub, Msg* m);
    // M_STARTED to every application, or to one that registered late,
    // which also hears of every participant already there.
    void member_started(Conn* late = nullptr);
    void forget_others();
    void member_ready();
    void member_adduser(Msg* m);
    // Another participant's capabilities changed.
    void member_changecaps(Msg* m);
    // The elements of from replace those of the same id in *into; true
    // when anything changed.
    static bool merge_caps(Attribute** into, const Attribute* from);
    // An application that went takes away what only it announced; true
    // when anything went.
    bool withdraw_caps(Conn* gone);
    void member_deluser(const char* key);
    void member_end(int reason = MR_LEFT, const std::string& by = "");
    void member_deliver(Msg* inner);
    void member_leave();
    void member_to_hub(Msg* m);
    void member_take(Conn* hub, Attribute* join);
    void member_refuse(Conn* hub, int reason, const std::string& why);
    void member_roster(Msg* m);
    void member_answer(Msg* m);
    std::string roster_text();

    // Hub side.
    void hub_start(const std::vector<std::string>& args, Command* cmd);
    void hub_add(const std::string& addr, int utype, Command* cmd);
    void hub_admit(Conn* c, int utype, Command* cmd, size_t slot);
    void resolve(Command* cmd, size_t slot, const std::string& line, int status);
    // Gives the command waiting for p's answer its line.
    void hub_settle(Part* p, const std::string& line, int status);
    void hub_answered(Part* p);
    void hub_declined(Part* p, Msg* m);
    void hub_roster();
    // The call's MM_JOIN for a participant of that type.
    void join_of(Msg* j, int utype, int presenter);
    // This manager's own participant into the call it holds.
    void hub_self();
    Part* hub_part_of(Conn* c);
    void hub_ready(const std::string& key, Attribute* desc, Attribute* caps);
    void hub_route(Msg* m, const std::string& from);
    // A participant's applications said their media changed.
    void hub_media(Part* p, const Attribute* inner);
    static int media_of(const Part* p);
    // by: who removed it, or empty when it left.
    void hub_remove(const std::string& key, bool tell_it, const std::string& by = "");
    void hub_end(int reason = MR_LEFT, const std::string& by = "");
    void hub_send(Part* p, Msg* m);
    Part* hub_find(const std::string& key);

    // A "start" or "add" whose address is being looked up or dialled.
    struct Lookup {
        unsigned long ticket;
        Command* cmd;
        size_t slot;
        int utype;
        std::string addr;
        int port;
        // A call by name: the host's registry is asked for this login.
        std::string login;
        bool back = false;  // going back to the call left
    };
    void rejoin(Command* cmd);
    void start_family();
    // People by name.
    void publish();
    void place_call(const std::string& who, Command* cmd);
    // Calls the manager at addr into the call: the hub's own, the hub's
    // through it, or a new one when start_if_idle.
    void call_addr(const std::string& addr, Command* cmd, bool start_if_idle);
    void find_person(const std::string& login, const std::string& addr, Command* cmd, size_t slot);
    void who(Command* cmd);
    Conn* reusable(const std::string& addr);
    void dial(const Lookup& l, in_addr to);
    void answers();
    void user_desc(Msg* m, int utype);
    std::string my_key() const;
    std::string mgr_addr() const;
    void send_app(Msg* m, const char* appname);
    // Queues m for a local connection; one that cannot take it is dropped.
    void local_send(Conn* c, Msg* m);
    bool wants_output(Conn* c);
    Conn* find_app(const char* appname);

    Options opt;
    std::string sockpath;
    std::string host;
    unsigned long hostaddr = 0;
    UniStr* unix_svc = nullptr;
    // The name in /tmp beside the one in the private runtime directory.
    UniStr* unix_alt = nullptr;
    Tcp* tcp_svc = nullptr;
    std::vector<Conn*> conns;
    // Links let go that still send their end or take the other's.
    struct Lingering {
        PeerLink* link;
        long long until;
    };
    std::vector<Lingering> lingering;
    std::vector<Command*> commands;
    bool quit = false;
    TlsIdentity identity;
    KnownPeers known;
    Resolver resolver;
    std::vector<Lookup> lookups;
    // Application names whose messages were dropped, said once each.
    std::set<std::string> unheard;
    // Registry calls, off the loop.
    RegWorker reg;

    // Member state.
    bool in_conf = false;
    Conn* hub_link = nullptr;  // null while this manager is the hub
    unsigned long s_id1 = 0, s_id2 = 0;
    int c_ttl = -1, c_mode = 0, c_utype = 0, c_presenter = 0;
    bool started_sent = false;
    Attribute* my_caps = nullptr;
    std::vector<Other> others;
    // The hub's latest roster, and what ended the last call here.
    std::vector<Listed> roster;
    std::string note;
    std::string notice;  // the hub's last word to this participant in the call
    // A call that rings here, waiting for an answer until ring_until.
    Conn* ring_from = nullptr;
    Attribute* ring_join = nullptr;
    std::string ring_name;  // the caller's name, as its hub says
    long long ring_until = 0;
    int ring_for = 0;  // its seconds
    // Local commands waiting for the hub's answer, by ticket.
    std::map<int, Asked> asked;
    int next_ticket = 0;
    // The call left, which "join" goes back to: its hub (empty: this one)
    // and its session.
    bool can_rejoin = false;
    std::string back_hub;
    unsigned long back_id1 = 0, back_id2 = 0;
    // When each family program was last started.
    std::map<std::string, long long> spawned;
    // The family programs started and not reaped yet, by process.
    std::map<int, std::string> children;

    // Hub state.
    bool is_hub = false;
    std::vector<Part*> parts;
    // Who left the running call of their own accord and may come back.
    std::set<std::string> departed;
};

#endif
