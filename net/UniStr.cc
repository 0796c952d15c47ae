/*
 * Sets up the two ends of a Unix-domain stream. A service end clears a stale socket file, binds,
 * listens and notes in u_crtfile that the file is its own to remove. A client end connects and
 * then keeps the peer's address as both of its addresses. When bind, listen or connect fails, the
 * new socket is closed and fd goes back to -1.
 */
#include "net/UniStr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "net/Dump.h"
#include "net/SockOps.h"
#include "net/UNaddr.h"

namespace {

// lstat does not follow links, so a symbolic link fails this test even when it points to a socket
// of this user.
bool socket_of_ours(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

UniStr::~UniStr()
{
    delete u_sndaddr;
    if (u_rcvaddr) {
        // Someone may have put another file there meanwhile.
        if (u_crtfile && socket_of_ours(u_rcvaddr->path()))
            unlink(u_rcvaddr->path());
        delete u_rcvaddr;
    }
}

int UniStr::svc_create(const char* path, int given)
{
    // A descriptor passed in gets no bind or listen here, and u_crtfile stays 0 so that the
    // destructor leaves its file alone.
    bool made = given == -1;
    fd = made ? sockops::socket_cloexec(AF_UNIX, SOCK_STREAM) : given;
    if (fd < 0 || (!made && sockops::set_cloexec(fd) < 0))
        return -1;
    if (!u_rcvaddr)
        u_rcvaddr = new UNaddr(path);
    if (made) {
        const char* p = u_rcvaddr->path();
        struct stat st;
        bool stale = lstat(p, &st) == 0;
        if (stale && !socket_of_ours(p)) {
            std::fprintf(stderr, "UniStr: %s exists and is not a socket of this user\n", p);
            close(fd);
            fd = -1;
            return -1;
        }
        // bind refuses a path that already exists, so the old socket file has to go first.
        if (stale)
            unlink(p);
        // The file is made with this user's access only, and no moment
        // passes in which it has wider permissions.
        mode_t old = umask(077);
        int r = bind(fd, u_rcvaddr->addr(), static_cast<socklen_t>(u_rcvaddr->addrlen()));
        // The mask belongs to the whole process, so it is put back before the result is even
        // looked at.
        umask(old);
        if (r < 0 || listen(fd, 10) < 0) {
            // Only a successful bind made the file; after a failed one, whatever is at the path is
            // not this object's to remove.
            if (r == 0)
                unlink(p);
            close(fd);
            fd = -1;
            return -1;
        }
        u_crtfile = 1;
    }
    connected = 0;
    return 0;
}

int UniStr::clnt_create(const char* path, int)
{
    if (!u_sndaddr)
        u_sndaddr = new UNaddr(path);
    fd = sockops::socket_cloexec(AF_UNIX, SOCK_STREAM);
    if (fd < 0)
        return -1;
    int r;
    // A signal can interrupt connect, which is then tried again; other errors end the loop.
    do
        r = connect(fd, u_sndaddr->addr(), static_cast<socklen_t>(u_sndaddr->addrlen()));
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        close(fd);
        fd = -1;
        return -1;
    }
    delete u_rcvaddr;
    u_rcvaddr = new UNaddr(u_sndaddr);
    connected = 1;
    return 0;
}

Network* UniStr::create(NetAddr* peer)
{
    UniStr* u = new UniStr;
    // Only the addresses are filled in; this method assigns no descriptor to the new object.
    u->u_sndaddr = new UNaddr(static_cast<UNaddr*>(peer));
    u->u_rcvaddr = new UNaddr(static_cast<UNaddr*>(peer));
    return u;
}

NetAddr* UniStr::sndaddr()
{
    return u_sndaddr;
}

NetAddr* UniStr::rcvaddr()
{
    return u_rcvaddr;
}

NetAddr* UniStr::locaddr()
{
    return nullptr;
}

ConfProto UniStr::protocol()
{
    return CP_UNISTR;
}

void UniStr::debug(int indent)
{
    net_dump(indent, "UniStr=%lx", net_id(this));
    net_dump_addr(indent, "UniStr::u_sndaddr", u_sndaddr);
    net_dump_addr(indent, "UniStr::u_rcvaddr", u_rcvaddr);
    net_dump(indent, "UniStr::u_crtfile=%d", u_crtfile);
}
