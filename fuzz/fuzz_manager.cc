// Records from another manager, as a manager takes them: the first byte
// says whether this manager has started a conference (and so is a hub)
// before the link opens; the rest is what the other manager sent on its
// link, read through the link's record path and handled as the serving
// loop handles it. Replies go to a closed socket and are lost.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "conf/Msg.h"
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
    // The certificate is not what is fuzzed: the link is one whose other
    // end was proven already, records in the clear.
    mgr.adopt_plain_peer(fd, "fuzzpeer@127.0.0.1");
    for (int i = 0; i < 1000 && mgr.read_from(fd); i++) {
    }
    return 0;
}
