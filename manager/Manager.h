#ifndef MANAGER_MANAGER_H
#define MANAGER_MANAGER_H

#include <string>
#include <vector>

#include "conf/Attribute.h"

class Msg;
class Network;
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

    // Takes a connected stream as a link from another manager (peer) or a
    // local connection, the way a listening socket's accept does.
    void adopt(Network* n, bool peer);
    // Reads what n has sent, as the serving loop does when it becomes
    // readable; false once the connection is closed.
    bool read_from(Network* n);

private:
    struct Conn {
        Network* net = nullptr;
        bool peer = false;         // TCP link to another manager
        bool greeted = false;      // a first message arrived
        std::string appname;       // registered application, local only
        std::string key;           // the other manager's user key
        std::string mgraddr;       // its TCP address
        long long since = 0;
    };
    struct Part {
        std::string key;
        Conn* link = nullptr;      // null: this manager's own member
        bool ready = false;
        Attribute* desc = nullptr;
        Attribute* caps = nullptr;
        int utype = 0;
        std::string mgraddr;
    };

    void accept_on(Network* svc, bool peer);
    void read_conn(Conn* c);
    void drop_conn(Conn* c);
    void periodic();

    void on_local(Conn* c, Msg* m);
    void on_peer(Conn* c, Msg* m);
    void on_command(Conn* c, Msg* m);

    // Member side.
    void member_join(Conn* hub, Msg* m);
    void member_started();
    void member_ready();
    void member_adduser(Msg* m);
    void member_deluser(const char* key);
    void member_end();
    void member_deliver(Msg* inner);
    void member_leave();
    void member_to_hub(Msg* m);

    // Hub side.
    int hub_start(const std::vector<std::string>& args, std::string& out);
    int hub_add(const std::string& addr, int utype, std::string& out);
    void hub_ready(const std::string& key, Attribute* desc, Attribute* caps);
    void hub_route(Msg* m);
    void hub_remove(const std::string& key, bool tell_it);
    void hub_end();
    void hub_send(Part* p, Msg* m);
    Part* hub_find(const std::string& key);

    Conn* connect_peer(const std::string& addr);
    void user_desc(Msg* m, int utype);
    std::string my_key() const;
    std::string mgr_addr() const;
    void send_app(Msg* m, const char* appname);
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
    bool quit = false;

    // Member state.
    bool in_conf = false;
    Conn* hub_link = nullptr;      // null while this manager is the hub
    unsigned long s_id1 = 0, s_id2 = 0;
    int c_ttl = -1, c_mode = 0, c_utype = 0, c_presenter = 0;
    bool started_sent = false;
    Attribute* my_caps = nullptr;

    // Hub state.
    bool is_hub = false;
    std::vector<Part*> parts;
};

#endif
