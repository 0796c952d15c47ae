// An honest video participant for the hostile-peer test, standing in for
// the video application until that takes part in conferences itself:
// sends a flat picture of its colour on channel 0 and a still packet on
// channel 1, shows every other participant's packets in a video pane of
// its own and watches what the panes show. Reports to standard error:
//   STAT key frames=N gap=MS forged=N stills=N packets=N   every second
//   MEM heap=BYTES rss=KB                                     every second
// and the same lines once more, after "FINAL", when it ends.

#include <rpc/rpc.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator knows what is in use; gcc ships no header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "conf/ConfChnl.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/NetData.h"
#include "conf/Prog.h"
#include "conf/tests/PollClient.h"
#include "decode/VideoPane.h"
#include "decode/XWindow.h"
#include "net/SockOps.h"
#include "tools/hostile/FlatFrame.h"

namespace {

volatile sig_atomic_t g_term = 0;

void on_term(int)
{
    g_term = 1;
}

// The still packet as it travels on channel 1, read here with the
// bound a receiver must keep on its data.
struct StillPacket {
    u_int reserved, index, count, width, height;
    u_int len;
    char* data;
};

bool_t xdr_still(XDR* x, StillPacket* p)
{
    return xdr_u_int(x, &p->reserved) && xdr_u_int(x, &p->index) && xdr_u_int(x, &p->count) &&
           xdr_u_int(x, &p->width) && xdr_u_int(x, &p->height) &&
           xdr_bytes(x, &p->data, &p->len, 8800);
}

long heap_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    struct mallinfo2 mi = mallinfo2();
    return static_cast<long>(mi.uordblks + mi.hblkhd);
#endif
}

long rss_kb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The colours, as the test tells them apart.
const unsigned char kColours[2][3] = {{81, 90, 240}, {41, 240, 110}};

class Seen {
public:
    std::unique_ptr<VideoPane> pane;
    XWindow* screen = nullptr;  // the pane's target, owned by it
    Window win = 0;
    int frames_seen = 0;
    long long last_frame = 0;
    long long max_gap = 0;
    int forged = 0;
    int stills = 0;
    long packets = 0;
};

class VideoPeer : public PollClient {
public:
    VideoPeer(Prog* p, Display* d, int colour)
        : PollClient(p),
          display_(d),
          own_(160, 120, kColours[colour][0], kColours[colour][1], kColours[colour][2])
    {
        tick_ms = 50;
    }

    int ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg) override;
    int dat_dispatch(int chnl, NetData* data) override;
    void tick() override;
    void report();

private:
    void shown(Seen& s);

    Display* display_;
    FlatFrame own_;
    std::map<std::string, Seen> seen_;
    bool in_conf_ = false;
    uint32_t frame_ = 0;
    uint16_t sequence_ = 0;
    long long next_report_ = 0;
    long long next_still_ = 0;
};

int VideoPeer::ctl_dispatch(ConfEvent ev, ConfUser* user, Msg*)
{
    switch (ev) {
    case CE_LOST:
        stop = true;
        break;
    case CE_STARTED: {
        int r0, r1;
        open_video_channels(&r0, &r1);
        in_conf_ = true;
        std::fprintf(stderr, "STARTED\n");
        break;
    }
    case CE_ENDED:
        in_conf_ = false;
        break;
    case CE_USER_ADDED: {
        user->connect(0);
        user->connect(1);
        Seen& s = seen_[key_of(user)];
        int scr = DefaultScreen(display_);
        s.win = XCreateSimpleWindow(display_, RootWindow(display_, scr), 0, 0, 160, 120, 0, 0, 0);
        s.pane = std::make_unique<VideoPane>();
        s.screen = new XWindow();
        s.screen->initialize(display_, s.win, s.win, 160, 120);
        if (s.pane->initialize(s.screen, 160, 120, DECODE_1X) == 0)
            s.pane->receiving = 1;
        std::fprintf(stderr, "ADDED %s\n", key_of(user).c_str());
        break;
    }
    case CE_USER_DELETED: {
        auto it = seen_.find(key_of(user));
        if (it != seen_.end()) {
            it->second.pane.reset();
            XDestroyWindow(display_, it->second.win);
            seen_.erase(it);
        }
        std::fprintf(stderr, "DELETED %s\n", key_of(user).c_str());
        break;
    }
    case CE_DATA_LOST:
        std::fprintf(stderr, "DATA_LOST %s\n", key_of(user).c_str());
        break;
    default:
        break;
    }
    return 0;
}

// The pane put a new picture on screen: when it came, and whether it is
// the forged colour, judged at the picture's centre.
void VideoPeer::shown(Seen& s)
{
    long long now = sockops::now_ms();
    if (s.last_frame && now - s.last_frame > s.max_gap)
        s.max_gap = now - s.last_frame;
    s.last_frame = now;
    XImage* im = s.screen ? s.screen->get_image() : nullptr;
    if (!im)
        return;
    unsigned long px = XGetPixel(im, im->width / 2, im->height / 2);
    XColor c;
    c.pixel = px;
    XQueryColor(display_, DefaultColormap(display_, DefaultScreen(display_)), &c);
    int r = c.red >> 8, g = c.green >> 8, b = c.blue >> 8;
    if (g > 150 && r < 100 && b < 100)
        ++s.forged;
}

int VideoPeer::dat_dispatch(int chnl, NetData* data)
{
    ConfUser* who = nullptr;
    if (chnl == 0) {
        unsigned char buf[8192];
        int r;
        while ((r = data->recvfrom(reinterpret_cast<char*>(buf), sizeof buf, &who)) > 0) {
            auto it = seen_.find(key_of(who));
            if (it == seen_.end() || !it->second.pane)
                continue;
            Seen& s = it->second;
            ++s.packets;
            int before = s.pane->frames;
            s.pane->handle_video_packet(buf, r);
            if (s.pane->frames != before)
                shown(s);
        }
        return 0;
    }
    for (;;) {
        StillPacket p{};
        int r = data->recvfrom(reinterpret_cast<xdrproc_t>(xdr_still), &p, &who);
        if (r >= 0 && who) {
            auto it = seen_.find(key_of(who));
            if (it != seen_.end())
                ++it->second.stills;
        }
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_still), reinterpret_cast<char*>(&p));
        if (r != 1)
            return 0;
    }
}

void VideoPeer::report()
{
    for (auto& ks : seen_) {
        Seen& s = ks.second;
        std::fprintf(stderr, "STAT %s frames=%d gap=%lld forged=%d stills=%d packets=%ld\n",
                     ks.first.c_str(), s.pane ? s.pane->frames : 0, s.max_gap, s.forged, s.stills,
                     s.packets);
    }
    std::fprintf(stderr, "MEM heap=%ld rss=%ld\n", heap_bytes(), rss_kb());
}

void VideoPeer::tick()
{
    if (g_term)
        stop = true;
    long long now = sockops::now_ms();
    if (now >= next_report_) {
        next_report_ = now + 1000;
        report();
    }
    if (!in_conf_)
        return;
    for (FlatFrame::Packet& p : own_.packets(frame_++, &sequence_))
        send_dat(0, reinterpret_cast<char*>(p.data()), static_cast<int>(p.size()));
    if (now >= next_still_) {
        next_still_ = now + 500;
        std::string data(1026, 'k');
        StillPacket p = {0, 0, 1, 640, 480, static_cast<u_int>(data.size()), &data[0]};
        send_dat(1, reinterpret_cast<xdrproc_t>(xdr_still), &p);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stderr, nullptr, _IOLBF, 0);
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    int colour = argc > 2 ? std::atoi(argv[2]) % 2 : 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    Prog prog(kVideoName, kFamilyVersion, 1, "lumenovid", 1);
    VideoPeer* peer = new VideoPeer(&prog, d, colour);
    if (peer->init(0) != 0) {
        std::fprintf(stderr, "Could not initialize conference\n");
        delete peer;
        return 1;
    }
    std::fprintf(stderr, "REGISTERED %s\n", PollClient::key_of(peer->c_me).c_str());
    peer->start_dispatch();
    peer->run_for(seconds * 1000);
    std::fprintf(stderr, "FINAL\n");
    peer->report();
    delete peer;
    XWindow::release_display();
    XCloseDisplay(d);
    std::fprintf(stderr, "EXIT\n");
    return 0;
}
