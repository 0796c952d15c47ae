// Records from another manager, as a manager takes them: the first byte
// says whether this manager has started a conference (and so is a hub)
// before the link opens; the rest is what the other manager sent on its
// link, read through the link's record path and handled as the serving
// loop handles it. Replies on the link go to a closed socket and are
// lost; what the manager passes on to its video application is
// dispatched by a conference client, as the application would.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "conf/Msg.h"
#include "conf/Prog.h"
#include "fuzz/FuzzDispatcher.h"
#include "fuzz/FuzzSocket.h"
#include "manager/Manager.h"
#include "manager/MgrProto.h"
#include "net/UNaddr.h"
#include "net/UniStr.h"

namespace {

// A local connection that asks for "start": this manager becomes the
// hub and its own member.
void start_conference(Manager* mgr)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return;
    char word[] = "start";
    Msg cmd(MA_COMMAND);
    cmd.add(AT_MM_ARG, AT_STRING, word, 0);
    {
        UniStr out;
        out.fd = sv[0];
        out.connected = 1;
        // A stream sends only with a peer named; the socket pair has none.
        out.u_sndaddr = new UNaddr("/nonexistent/manager");
        cmd.send(&out);
    }
    UniStr* in = new UniStr;
    in->fd = sv[1];
    in->connected = 1;
    mgr->adopt(in);
    while (mgr->read_from(sv[1])) {
    }
}

UniStr* pair_end(int fd)
{
    UniStr* u = new UniStr;
    u->fd = fd;
    u->connected = 1;
    u->u_sndaddr = new UNaddr("/nonexistent/manager");
    int bufsize = static_cast<int>(4 * kMaxStreamInput);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof bufsize);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufsize, sizeof bufsize);
    return u;
}

// The video application registered with the manager and ready; its end
// of the connection, or null. The manager's end is in *mine.
UniStr* register_app(Manager* mgr, FuzzDispatcher* client, Network** mine)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return nullptr;
    UniStr* app = pair_end(sv[0]);
    *mine = pair_end(sv[1]);
    mgr->adopt(*mine);
    Msg reg(M_REGISTER);
    reg.add(AT_PROG, AT_LIST, av_create(AT_PROGNAME, AT_STRING, kVideoName, 0), 0);
    Msg caps(M_SET_CAPS);
    caps.add(AT_CAPS, AT_LIST, av_create(AT_VCAPS, AT_INTEGER, 5, 0), 0);
    Msg reply;
    if (reg.send(app) != 0 || !mgr->read_from((*mine)->getrfd()) || reply.recv(app) != 0) {
        delete app;
        return nullptr;
    }
    client->drain(app, 1000);
    caps.send(app);
    mgr->read_from((*mine)->getrfd());
    return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    int fd = fuzz_socket(data + 1, size - 1);
    if (fd < 0)
        return 0;
    Manager::Options o;
    o.login = "fuzz";
    o.announce = "127.0.0.1";
    Manager mgr(o);
    if (data[0] & 1)
        start_conference(&mgr);
    Prog prog(kVideoName, kFamilyVersion, 1, "lumenovid", 1);
    FuzzDispatcher client(&prog);
    client.typed_input = true;
    Network* mine = nullptr;
    UniStr* app = register_app(&mgr, &client, &mine);
    // The certificate is not what is fuzzed: the link is one whose other
    // end was proven already, records in the clear.
    mgr.adopt_plain_peer(fd, "fuzzpeer@127.0.0.1");
    for (int i = 0; i < 1000 && mgr.read_from(fd); i++)
        if (app)
            client.drain(app, 1000);
    if (app)
        client.drain(app, 1000);
    delete app;
    return 0;
}
