// A manager that lies, for the trust tests: it speaks TLS with a key pair
// of its own, but claims whatever key and address it is told in its
// greeting and then says what the words after them say.
//
//   mgr_rogue KEYFILE connect HOST/PORT CLAIM MGRADDR WORD...
//   mgr_rogue KEYFILE listen PORTFILE CLAIM MGRADDR WORD...
//
// listen takes one call on a port of its own (written to PORTFILE) and
// answers its greeting and takes the call. Words: join, ready, leave KEY, display TEXT,
// display-as KEY TEXT (a routed text whose sender claims KEY), wait MS (prints "GOT type" for each
// message), sleep MS (reads nothing). It prints "GREETED KEY" when the other side's greeting
// arrives and "CLOSED" when the link ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "manager/MgrProto.h"
#include "manager/PeerLink.h"
#include "manager/TlsIdentity.h"
#include "net/SockOps.h"

namespace {

PeerLink* g_link = nullptr;
bool g_greeted = false;
std::string g_claim, g_addr;

void say(const std::string& s)
{
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

// Serves the link for ms, printing what comes; false once it is gone.
bool serve(int ms, bool answer)
{
    long long end = sockops::now_ms() + ms;
    do {
        pollfd p{g_link->fd(), g_link->events(), 0};
        long long left = end - sockops::now_ms();
        poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (!g_link->pump()) {
            say("CLOSED " + g_link->why());
            return false;
        }
        Msg m;
        while (g_link->next(&m) == 1) {
            int type = m.find_int(AT_MSGTYPE, 0);
            say("GOT " + std::to_string(type));
            if (type == MM_HELLO && !g_greeted) {
                g_greeted = true;
                say(std::string("GREETED ") + m.find_string(AT_USERID, "?"));
                if (answer) {
                    Msg back(MM_HELLO);
                    back.add(AT_USERID, AT_STRING, g_claim.c_str(), AT_MM_MGRADDR, AT_STRING,
                             g_addr.c_str(), 0);
                    g_link->send(&back);
                }
            }
            // A call it is given is taken at once, as a manager that
            // accepts every call does.
            if (type == MM_JOIN && answer) {
                Msg yes(MM_ACCEPT);
                g_link->send(&yes);
            }
        }
    } while (sockops::now_ms() < end);
    return true;
}

Attribute* desc()
{
    std::string login = g_claim.substr(0, g_claim.find('@'));
    std::string host = g_claim.substr(g_claim.find('@') + 1);
    return av_create(AT_LOGIN, AT_STRING, login.c_str(), AT_NAME, AT_STRING, login.c_str(), AT_HOST,
                     AT_STRING, host.c_str(), AT_UTYPE, AT_INTEGER, U_CONFEREE, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fputs("usage: mgr_rogue KEYFILE connect|listen WHERE CLAIM MGRADDR WORD...\n", stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    TlsIdentity id;
    std::string err;
    if (!id.load(argv[1], "rogue", err)) {
        std::fprintf(stderr, "mgr_rogue: %s\n", err.c_str());
        return 1;
    }
    g_claim = argv[4];
    g_addr = argv[5];
    std::string mode = argv[2], where = argv[3];
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool outgoing = mode == "connect";
    if (outgoing) {
        size_t slash = where.find('/');
        inet_pton(AF_INET, where.substr(0, slash).c_str(), &sa.sin_addr);
        sa.sin_port = htons(static_cast<uint16_t>(atoi(where.c_str() + slash + 1)));
        if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            std::perror("mgr_rogue: connect");
            return 1;
        }
    } else {
        socklen_t sl = sizeof sa;
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl) != 0) {
            std::perror("mgr_rogue: listen");
            return 1;
        }
        std::ofstream(where) << ntohs(sa.sin_port) << "\n";
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        close(fd);
        fd = c;
        if (fd < 0)
            return 1;
    }
    g_link = new PeerLink(fd, id.ctx(), outgoing);
    if (outgoing) {
        Msg hello(MM_HELLO);
        hello.add(AT_USERID, AT_STRING, g_claim.c_str(), AT_MM_MGRADDR, AT_STRING, g_addr.c_str(),
                  0);
        g_link->send(&hello);
    }
    int status = 0;
    for (int i = 6; i < argc && status == 0; ++i) {
        std::string w = argv[i];
        const char* arg = i + 1 < argc ? argv[i + 1] : "";
        Msg m;
        if (w == "join") {
            m.clear(MM_JOIN);
            m.add(AT_SESSID1, AT_INTEGER, 4242, AT_SESSID2, AT_INTEGER, 4243, AT_MODE, AT_INTEGER,
                  0, AT_UTYPE, AT_INTEGER, U_CONFEREE, AT_PRESENTER, AT_INTEGER, 0, 0);
        } else if (w == "ready") {
            m.clear(MM_READY);
            m.add(AT_USER, AT_LIST, desc(), AT_CAPS, AT_LIST, av_create(AT_VCAPS, AT_INTEGER, 5, 0),
                  AT_USERID, AT_STRING, g_claim.c_str(), 0);
        } else if (w == "leave") {
            m.clear(MM_LEAVE);
            m.add(AT_USERID, AT_STRING, arg, 0);
            ++i;
        } else if (w == "display" || (w == "display-as" && i + 2 < argc)) {
            std::string sender = w == "display" ? g_claim : arg;
            if (w == "display-as")
                arg = argv[++i + 1];
            Attribute* inner = av_create(AT_MSGTYPE, AT_INTEGER, M_DISPLAY, AT_TEXT, AT_STRING, arg,
                                         AT_USERID, AT_STRING, sender.c_str(), 0);
            m.clear(MM_ROUTE);
            m.add(AT_MM_INNER, AT_LIST, inner, 0);
            ++i;
        } else if (w == "wait") {
            if (!serve(atoi(arg), !outgoing))
                status = 3;
            ++i;
            continue;
        } else if (w == "sleep") {
            usleep(static_cast<useconds_t>(atoi(arg)) * 1000);
            ++i;
            continue;
        } else {
            std::fprintf(stderr, "mgr_rogue: unknown word %s\n", w.c_str());
            return 2;
        }
        if (!g_link->send(&m))
            status = 3;
        serve(0, !outgoing);
    }
    delete g_link;
    say("DONE");
    return 0;
}
