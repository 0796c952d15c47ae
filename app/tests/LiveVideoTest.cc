// Real programs: rpcbind, the registry, one manager per participant and
// lumenovid instances with synthetic cameras on one private X server.

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would hit.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LiveFixture.h"
#include "app/tests/RawTcp.h"
#include "app/tests/RawUdp.h"
#include "capture/SyntheticCamera.h"
#include "capture/tests/TestFiles.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "decode/CellbRgbTables.h"
#include "decode/tests/CellbReference.h"
#include "net/tests/Netns.h"
#include "tests/harness/Process.h"
#include "tools/hostile/FlatFrame.h"
#include "tools/hostile/StillRecords.h"
#include "video/CellbEncoder.h"

using conftest::Instance;

namespace {

// The programs' windows come and go while the test walks the tree: a
// window that vanished between two requests is no error of the test.
int ignore_vanished(Display*, XErrorEvent* e)
{
    if (e->error_code != BadWindow && e->error_code != BadMatch && e->error_code != BadDrawable)
        ADD_FAILURE() << "X error " << static_cast<int>(e->error_code);
    return 0;
}

// Red, green, blue per pixel, row by row.
typedef std::vector<unsigned char> Rgb;

// What a receiver of port's camera at width x height should show of
// frame, rows from first (a whole cell row) on: the picture scaled to the
// send size as the sender scales it, coded whole and decoded at full size
// in 24-bit colour. Cells are coded on their own, so a strip codes as it
// does within the whole.
Rgb reference_picture(unsigned long frame, int port, int width, int height, int first = 0)
{
    const int dw = port == 2 ? 768 : 640, dh = port == 2 ? 576 : 480, rows = height - first;
    std::vector<unsigned char> camera(static_cast<size_t>(dw) * dh * 3);
    std::vector<unsigned char> sent(static_cast<size_t>(width) * rows * 3);
    SyntheticCamera::render(frame, port, dw, dh, camera.data());
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < width; x++)
            std::copy_n(&camera[(static_cast<size_t>(y + first) * dh / height * dw +
                                 static_cast<size_t>(x) * dw / width) *
                                3],
                        3, &sent[(static_cast<size_t>(y) * width + x) * 3]);
    CellbEncoder encoder;
    encoder.set_size(width, rows);
    int length = encoder.encode(sent.data());
    CellbReference ref{DECODE_C24, DECODE_1X, 0, width, rows};
    std::vector<int> words = ref.decode(encoder.codes(), length, 0, 0);
    Rgb out(words.size() * 3);
    // The tables are in red, green, blue byte order.
    for (size_t i = 0; i < words.size(); i++)
        for (int c = 0; c < 3; c++)
            out[i * 3 + c] = static_cast<unsigned char>(words[i] >> 8 * c);
    return out;
}

// Mean absolute difference per channel.
double difference(const Rgb& a, const Rgb& b)
{
    if (a.size() != b.size() || a.empty())
        return 255;
    long sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        sum += std::abs(a[i] - b[i]);
    return static_cast<double>(sum) / static_cast<double>(a.size());
}

using livetest::Participant;

// A test host: a network namespace with a mount namespace of its own, so
// that rpcbind's socket file and with it the registry are private to it.
// The test's programs join both namespaces of the shell that holds them.
const std::string kHostScript = std::string(conftest::kTestHostServices) + R"(
echo READY >&2
trap 'kill $P2 $P1 2>/dev/null; wait; exit 0' TERM
wait
)";

// A host whose services are missing: only rpcbind, or nothing at all.
const std::string kBinderOnlyScript = R"(
set -u
mount -t tmpfs tmpfs /run || exit 3
mkdir -p /run/rpcbind && chown _rpc /run/rpcbind 2>/dev/null
/usr/sbin/rpcbind -w -r -f & P1=$!
i=0; until /usr/sbin/rpcinfo -p 127.0.0.1 >/dev/null 2>&1; do i=$((i+1)); [ $i -gt 50 ] && exit 4; sleep 0.1; done
echo READY >&2
trap 'kill $P1 2>/dev/null; wait; exit 0' TERM
wait
)";
const std::string kBareScript = R"(
mount -t tmpfs tmpfs /run || exit 3
echo READY >&2
trap 'exit 0' TERM
while :; do sleep 1 & wait $!; done
)";

class TestHost {
public:
    TestHost(const nettest::Netns& ns, const std::string& addr,
             const std::string& script = kHostScript)
        : ns_(ns), addr(addr)
    {
        shell = std::make_unique<harness::Process>(
            std::vector<std::string>{"/usr/sbin/ip", "netns", "exec", ns.name(), "/usr/bin/unshare",
                                     "--mount", "--propagation", "private", "/bin/sh", "-c",
                                     script},
            std::vector<std::string>{"BIN=" + harness::bin_dir()});
    }
    ~TestHost()
    {
        shell->signal(SIGTERM);
        shell->wait_exit(5000);
    }
    bool ready() { return shell->wait_for_stderr("READY", 1, 15000); }
    // Neither "ip netns exec" nor "unshare" without a new process
    // namespace forks, so the shell's own process holds both namespaces.
    std::vector<std::string> prefix() const
    {
        return {"/usr/bin/nsenter", "-t", std::to_string(shell->pid()), "-m", "-n", "--"};
    }
    // Loads a rule set into the host's packet filter.
    bool nft(const std::string& rules)
    {
        char path[] = "/tmp/lvnft-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0)
            return false;
        bool written = write(fd, rules.data(), rules.size()) == static_cast<ssize_t>(rules.size());
        close(fd);
        harness::Result r = harness::run(
            {"/usr/sbin/ip", "netns", "exec", ns_.name(), "/usr/sbin/nft", "-f", path}, {});
        unlink(path);
        EXPECT_EQ(0, r.exit_code) << r.err;
        return written && r.exit_code == 0;
    }
    // The packet counts of a table's counters, in the order of its rules.
    std::vector<long> counters(const std::string& table)
    {
        harness::Result r = harness::run({"/usr/sbin/ip", "netns", "exec", ns_.name(),
                                          "/usr/sbin/nft", "list", "table", "inet", table},
                                         {});
        std::vector<long> n;
        for (size_t at = r.out.find("packets "); at != std::string::npos;
             at = r.out.find("packets ", at + 1))
            n.push_back(std::atol(r.out.c_str() + at + 8));
        return n;
    }

    std::unique_ptr<harness::Process> shell;

private:
    const nettest::Netns& ns_;

public:
    std::string addr;
};

// Skips unless two test hosts on a link can be made here.
#define TEST_HOSTS_REQUIRED()                                                                \
    do {                                                                                     \
        NETNS_REQUIRED();                                                                    \
        for (const char* p_ :                                                                \
             {"/usr/sbin/rpcbind", "/usr/bin/unshare", "/usr/bin/nsenter", "/usr/sbin/nft"}) \
            if (access(p_, X_OK) != 0)                                                       \
                GTEST_SKIP() << "test hosts skipped: " << p_ << " is missing";               \
    } while (0)

class LiveVideo : public livetest::LiveFixture {
protected:
    void SetUp() override
    {
        LiveFixture::SetUp();
        XSetErrorHandler(ignore_vanished);
    }
    void TearDown() override
    {
        LiveFixture::TearDown();
        hosts.clear();
        link.reset();
    }

    // Two test hosts on a link, each with its rpcbind and registry.
    void make_hosts()
    {
        link = std::make_unique<nettest::Link>();
        ASSERT_TRUE(link->ok());
        hosts.push_back(std::make_unique<TestHost>(link->a, link->addr_a));
        hosts.push_back(std::make_unique<TestHost>(link->b, link->addr_b));
        for (auto& h : hosts)
            ASSERT_TRUE(h->ready()) << h->shell->err();
    }

    // A participant, in a test host when one is given.
    Participant& join(const std::vector<std::string>& args = {},
                      const std::vector<std::string>& env = {}, TestHost* host = nullptr,
                      const std::string& settings = "")
    {
        return LiveFixture::join(args, env, host ? host->prefix() : std::vector<std::string>(),
                                 host ? host->addr : "127.0.0.1", settings);
    }

    // Without its manager a participant ends, with status 0.
    void quit_all()
    {
        for (auto& p : people) {
            p->ins->lumeno({"quit"}, p->prefix);
            ASSERT_TRUE(p->video->wait_exit(15000)) << p->video->err();
            EXPECT_EQ(0, p->video->exit_code()) << p->video->err();
        }
    }

    // p shows other in a viewer of its own, whose frame count grows
    // rounds times and whose picture moves.
    void expect_shown_moving(Participant& p, Participant& other, int rounds)
    {
        std::string title = "Lumeno Video: " + name_of(other);
        ASSERT_TRUE(wait_windows(title, 1)) << title << "\n" << p.video->err();
        int n = frames_grow(p, name_of(other), 0);
        EXPECT_GT(n, 0) << p.video->err();
        for (int i = 0; i < rounds; ++i) {
            int next = frames_grow(p, name_of(other), n);
            EXPECT_GT(next, n) << p.video->err();
            n = next;
        }
        std::vector<unsigned long> first, second;
        Window w = windows_titled(title)[0];
        EXPECT_GT(colours_in(w, &first), 100u);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        colours_in(w, &second);
        EXPECT_NE(first, second) << "the remote picture does not move";
    }

    // The alert of p's program: the window of the program's title that is
    // not its main one; 0 when none came.
    Window wait_alert(Participant& p)
    {
        for (int i = 0; i < 150; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (Window w : windows_titled("Lumeno Video 2.0.1")) {
                XClassHint hint = {};
                if (!XGetClassHint(display, w, &hint))
                    continue;
                bool main = std::string(hint.res_name) == "lumenovid";
                XFree(hint.res_name);
                XFree(hint.res_class);
                if (!main)
                    return w;
            }
            if (!p.video->running())
                break;
        }
        return 0;
    }

    // Clicks the alert's one button: the message box draws it as a
    // gadget, centred under the text, about two thirds down.
    void answer_alert(Window alert)
    {
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(display, alert, &a));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        harness::Result r = harness::run(
            {"/usr/bin/xdotool", "mousemove", "--window", std::to_string(alert),
             std::to_string(a.width / 2), std::to_string(a.height * 69 / 100), "click", "1"},
            {"DISPLAY=" + xdisplay()}, 10000);
        EXPECT_EQ(0, r.exit_code) << r.err;
    }

    // The buttons of a window's button row, left to right: the first
    // window below w with three or more viewable children side by side.
    std::vector<Window> button_row(Window w)
    {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display, w, &root, &parent, &kids, &n))
            return {};
        std::vector<std::pair<int, Window>> shown;
        int y = -1;
        bool level = true;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, kids[i], &a) || a.map_state != IsViewable)
                continue;
            level = level && (y < 0 || a.y == y);
            y = a.y;
            shown.push_back({a.x, kids[i]});
        }
        std::vector<Window> row;
        if (level && shown.size() >= 3) {
            std::sort(shown.begin(), shown.end());
            for (auto& s : shown)
                row.push_back(s.second);
        }
        for (unsigned i = 0; i < n && row.empty(); ++i)
            row = button_row(kids[i]);
        if (kids)
            XFree(kids);
        return row;
    }
    std::string geometry_of(const std::vector<Window>& ws)
    {
        std::string g;
        for (Window w : ws) {
            XWindowAttributes a;
            XGetWindowAttributes(display, w, &a);
            g += std::to_string(a.width) + "x" + std::to_string(a.height) + "+" +
                 std::to_string(a.x) + "+" + std::to_string(a.y) + " ";
        }
        return g;
    }
    void click(Window w)
    {
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
        harness::Result r =
            harness::run({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(w),
                          std::to_string(a.width / 2), std::to_string(a.height / 2), "click", "1"},
                         {"DISPLAY=" + xdisplay()}, 10000);
        ASSERT_EQ(0, r.exit_code) << r.err;
    }
    // A viewable window of that size below w (or w itself); 0 if none.
    Window sized_below(Window w, int width, int height)
    {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable && a.width == width &&
            a.height == height)
            return w;
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(display, w, &root, &parent, &kids, &n)) {
            for (unsigned i = 0; i < n && !found; ++i)
                found = sized_below(kids[i], width, height);
            if (kids)
                XFree(kids);
        }
        return found;
    }
    bool has_sized(Window w, int width, int height) { return sized_below(w, width, height) != 0; }
    // The rows from y0 of a window's pixels as red, green, blue, through
    // the screen's visual.
    Rgb read_rgb(Window w, int y0, int width, int height)
    {
        XImage* img = XGetImage(display, w, 0, y0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height - y0), AllPlanes, ZPixmap);
        if (!img)
            return {};
        Visual* v = DefaultVisual(display, DefaultScreen(display));
        int shifts[3] = {0, 0, 0};
        const unsigned long masks[3] = {v->red_mask, v->green_mask, v->blue_mask};
        for (int c = 0; c < 3; c++)
            while (masks[c] && !((masks[c] >> shifts[c]) & 1))
                ++shifts[c];
        Rgb out;
        for (int y = 0; y < height - y0; y++)
            for (int x = 0; x < width; x++) {
                unsigned long px = XGetPixel(img, x, y);
                for (int c = 0; c < 3; c++)
                    out.push_back(static_cast<unsigned char>((px >> shifts[c]) & 255));
            }
        XDestroyImage(img);
        return out;
    }

    // p's viewer of other shows other's camera on port: its canvas is the
    // codec's decode of one of the frames the sender can have grabbed so
    // far, and far from every picture of the camera on other_port.
    void expect_camera_of(Participant& p, Participant& other, int port, int other_port)
    {
        std::vector<Window> viewer = own_windows(p, "Lumeno Video: " + name_of(other));
        ASSERT_EQ(1u, viewer.size());
        const int dw = port == 2 ? 768 : 640, dh = port == 2 ? 576 : 480;
        const int w = std::atoi(dump_value(other, "send_width").c_str()), h = w * dh / dw;
        ASSERT_GT(w, 0);
        Window canvas = sized_below(viewer[0], w, h);
        ASSERT_NE(0UL, canvas) << "no canvas of " << w << "x" << h;
        // The receiver's colour tables, as its decoder has them.
        build_yyrgb(std::atof(dump_value(p, "gamma").c_str()));
        build_uvrgb(0, 1, 2);
        // Grabs since the sender started, a little above its frame rate.
        int fps = std::max(1, std::atoi(dump_value(other, "fps_limit").c_str()));
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - other.started).count();
        const unsigned long most = static_cast<unsigned long>(seconds * fps * 1.2) + 30;
        // Only what is on the screen can be read back: whole cell rows.
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, canvas, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const int first = (std::max(0, -y) + 3) / 4 * 4;
        ASSERT_TRUE(x >= 0 && x + w <= DisplayWidth(display, 0) && first < h / 2) << x << "," << y;
        Rgb shown = read_rgb(canvas, first, w, h);
        ASSERT_EQ(static_cast<size_t>(w) * (h - first) * 3, shown.size());
        // The bottom cell row, with the bar that counts the frames, picks
        // the few frames worth comparing whole.
        const Rgb bottom(shown.end() - static_cast<long>(w) * 4 * 3, shown.end());
        std::vector<std::pair<double, unsigned long>> strips;
        for (unsigned long f = 0; f <= most; f++)
            strips.push_back({difference(bottom, reference_picture(f, port, w, h, h - 4)), f});
        std::sort(strips.begin(), strips.end());
        strips.resize(std::min<size_t>(strips.size(), 4));
        double best = 255;
        unsigned long best_frame = 0;
        for (auto& s : strips) {
            double diff = difference(shown, reference_picture(s.second, port, w, h, first));
            if (diff < best) {
                best = diff;
                best_frame = s.second;
            }
        }
        double other_camera =
            difference(shown, reference_picture(best_frame, other_port, w, h, first));
        // Cells of a frame still in flight may show beside the last one.
        EXPECT_LT(best, 4.0) << "closest frame " << best_frame << " of " << most;
        EXPECT_GT(other_camera, 20.0);
    }
    bool wait_sized(Window w, int width, int height)
    {
        for (int t = 0; t < 10000; t += 100) {
            if (has_sized(w, width, height))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Every window inside w lies within it: nothing is cut off.
    void expect_whole(Window top)
    {
        XWindowAttributes t;
        ASSERT_TRUE(XGetWindowAttributes(display, top, &t));
        std::vector<Window> todo = {top};
        while (!todo.empty()) {
            Window w = todo.back();
            todo.pop_back();
            Window root, parent, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(display, w, &root, &parent, &kids, &n))
                continue;
            for (unsigned i = 0; i < n; ++i) {
                XWindowAttributes k;
                int x = 0, y = 0;
                Window c;
                if (!XGetWindowAttributes(display, kids[i], &k) || k.map_state != IsViewable)
                    continue;
                XTranslateCoordinates(display, kids[i], top, 0, 0, &x, &y, &c);
                EXPECT_LE(x + k.width, t.width) << "a part is cut off on the right";
                EXPECT_LE(y + k.height, t.height) << "a part is cut off at the bottom";
                todo.push_back(kids[i]);
            }
            if (kids)
                XFree(kids);
        }
    }

    // The protection of other's video in p's state dump.
    struct Media {
        std::string state;
        int sealed = -1;
        unsigned forged = 0, replayed = 0, plain = 0, opened = 0;
    };
    Media media_of(Participant& p, Participant& other)
    {
        frames_of(p, "\x01");
        Media m;
        const std::string& e = p.video->err();
        std::string key = "VideoWin::media=" + name_of(other) + " ";
        size_t at = e.rfind(key);
        if (at == std::string::npos)
            return m;
        char state[64] = "";
        std::sscanf(e.c_str() + at + key.size(),
                    "%63s sealed=%d user=%*s forged=%u replayed=%u plain=%u opened=%u", state,
                    &m.sealed, &m.forged, &m.replayed, &m.plain, &m.opened);
        m.state = state;
        return m;
    }

    // The protection of other's stills in p's state dump.
    struct Stills {
        std::string state;
        int sealed = -1;
        unsigned forged = 0, replayed = 0, plain = 0, gaps = 0, opened = 0, taken = 0;
    };
    Stills stills_of(Participant& p, const std::string& name)
    {
        frames_of(p, "\x01");
        Stills m;
        const std::string& e = p.video->err();
        std::string key = "VideoWin::stills=" + name + " ";
        size_t at = e.rfind(key);
        if (at == std::string::npos)
            return m;
        char state[64] = "";
        std::sscanf(e.c_str() + at + key.size(),
                    "%63s sealed=%d user=%*s forged=%u replayed=%u plain=%u gaps=%u opened=%u "
                    "taken=%u",
                    state, &m.sealed, &m.forged, &m.replayed, &m.plain, &m.gaps, &m.opened,
                    &m.taken);
        m.state = state;
        return m;
    }

    // a grabs a still and sends it to everyone.
    void send_still(Participant& a)
    {
        std::string own = "Lumeno Video: High quality snap of " + name_of(a);
        ASSERT_TRUE(press(a, "hqSnapButton")) << a.video->err();
        ASSERT_TRUE(wait_windows(own, 1)) << a.video->err();
        ASSERT_TRUE(press(a, "hqSendButton", own)) << a.video->err();
        ASSERT_TRUE(
            a.video->wait_for_stderr("status: Sending snap to all participants... Done", 1, 30000))
            << a.video->err();
    }

    std::unique_ptr<nettest::Link> link;
    std::vector<std::unique_ptr<TestHost>> hosts;
};

TEST_F(LiveVideo, TwoParticipantsSeeEachOtherAndTheEndResumesThePreview)
{
    Participant& a = join();
    // The other camera is a PAL one: its pictures are larger.
    Participant& b = join({}, {}, nullptr, "LumenoVideo.InputSource: Port2\n");
    start();
    // Each gets a viewer for the other, with the other's camera in it.
    expect_shown_moving(a, b, 1);
    expect_shown_moving(b, a, 1);
    expect_camera_of(a, b, 2, 1);
    expect_camera_of(b, a, 1, 2);
    EXPECT_EQ("1", dump_value(a, "sending_video"));
    for (Participant* p : {&a, &b}) {
        std::vector<Window> main = windows_titled("Lumeno Video 2.0.1: " + name_of(*p));
        ASSERT_FALSE(main.empty());
        for (Window w : main)
            expect_whole(w);
        for (Window w : windows_titled("Lumeno Video: " + name_of(*p)))
            expect_whole(w);
    }

    harness::Result r = a.ins->lumeno({"end"});
    ASSERT_EQ(0, r.exit_code) << r.out;
    for (Participant* p : {&a, &b}) {
        Participant& other = p == &a ? b : a;
        EXPECT_TRUE(wait_windows("Lumeno Video: " + name_of(other), 0));
        std::string sending;
        for (int i = 0; i < 40 && (sending = dump_value(*p, "sending_video")) != "0"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ("0", sending);
        EXPECT_EQ("1", dump_value(*p, "previewing"));
    }
    // Without its manager a participant ends, with status 0.
    for (Participant* p : {&a, &b}) {
        p->ins->lumeno({"quit"});
        ASSERT_TRUE(p->video->wait_exit(15000)) << p->video->err();
        EXPECT_EQ(0, p->video->exit_code()) << p->video->err();
    }
}

TEST_F(LiveVideo, AThirdJoinsAndLeavesAndAReceiveOnlyOneSendsNothing)
{
    Participant& a = join();
    Participant& b = join({"-recvonly"});
    start();
    // The receive-only participant shows the other and sends nothing.
    // With no picture of its own its main window stays its own, and the
    // other has a window like everyone else's.
    EXPECT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    EXPECT_TRUE(wait_windows("Lumeno Video 2.0.1: " + name_of(b), 1));
    EXPECT_EQ(1u, own_windows(b, "Lumeno Video: " + name_of(a)).size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Its window object accepts nothing and has no viewer.
    EXPECT_EQ(0, frames_of(a, name_of(b)));
    EXPECT_TRUE(windows_titled("Lumeno Video: " + name_of(b)).empty());
    EXPECT_EQ("0", dump_value(b, "sending_video"));

    Participant& c = join();
    harness::Result r = a.ins->lumeno({"add", c.ins->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_GT(frames_grow(a, name_of(c), 0), 0) << a.video->err();
    EXPECT_GT(frames_grow(b, name_of(c), 0), 0) << b.video->err();
    EXPECT_GT(frames_grow(c, name_of(a), 0), 0) << c.video->err();

    r = a.ins->lumeno({"remove", c.ins->key});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (Participant* p : {&a, &b}) {
        int n = 0;
        for (int i = 0; i < 40 && (n = frames_of(*p, name_of(c))) != -1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(-1, n) << "the window object of the one who left stays";
    }
    EXPECT_TRUE(wait_windows("Lumeno Video: " + name_of(c), 0));
    // The others carry on.
    int n = frames_of(b, name_of(a));
    EXPECT_GT(frames_grow(b, name_of(a), n), n);
}

TEST_F(LiveVideo, VideoMuteStopsThePacketsAndZoomResizesTheRemoteCanvas)
{
    Participant& a = join({}, {"LUMENOVID_ECHO_STATUS=1"});
    Participant& b = join({}, {"LUMENOVID_ECHO_STATUS=1"});
    start();
    ASSERT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    std::vector<Window> mains = windows_titled("Lumeno Video 2.0.1: " + name_of(a));
    ASSERT_EQ(1u, mains.size());
    // The buttons shown end with the video and the audio mute toggles.
    std::vector<Window> row = button_row(mains[0]);
    ASSERT_GE(row.size(), 5u) << geometry_of(row);
    Window mute = row[row.size() - 2];

    click(mute);
    EXPECT_TRUE(
        a.video->wait_for_stderr("status: Muting outgoing video. Press mute to resume\n", 1, 10000))
        << a.video->err();
    EXPECT_TRUE(b.video->wait_for_stderr(": " + name_of(a) + " muted outgoing video\n", 1, 10000))
        << b.video->err();
    EXPECT_EQ("0", dump_value(a, "sending_video"));
    // What was in flight has arrived; nothing more comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int still = frames_of(b, name_of(a));
    std::string sequence = dump_value(a, "sequence");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(still, frames_of(b, name_of(a)));
    EXPECT_EQ(sequence, dump_value(a, "sequence")) << "packets still leave the muted sender";

    click(mute);
    EXPECT_TRUE(a.video->wait_for_stderr("status: Outgoing video resumed\n", 1, 10000));
    EXPECT_TRUE(
        b.video->wait_for_stderr(": " + name_of(a) + " resumed outgoing video\n", 1, 10000));
    EXPECT_GT(frames_grow(b, name_of(a), still), still);

    // The viewer's canvas follows its zoom: double, back, half; at half
    // width the zoom-out and help buttons leave the row.
    std::vector<Window> viewer = windows_titled("Lumeno Video: " + name_of(a));
    ASSERT_EQ(1u, viewer.size());
    EXPECT_TRUE(has_sized(viewer[0], 320, 240));
    struct {
        int button;
        int width, height;
        size_t buttons_after;
    } steps[] = {{1, 640, 480, 5}, {0, 320, 240, 5}, {0, 160, 120, 3}};
    for (auto& s : steps) {
        row = button_row(viewer[0]);
        ASSERT_EQ(5u, row.size()) << geometry_of(row);
        click(row[static_cast<size_t>(s.button)]);
        EXPECT_TRUE(wait_sized(viewer[0], s.width, s.height)) << s.width;
        EXPECT_EQ(s.buttons_after, button_row(viewer[0]).size()) << s.width;
    }
    int n = frames_of(b, name_of(a));
    EXPECT_GT(frames_grow(b, name_of(a), n), n);
}

// The audio toggle of A's video window switches A's audio program's
// microphone; the audio program's own switch turns the toggle back, so
// that the next press mutes again; B hears of each change.
TEST_F(LiveVideo, AudioToggleAndTheAudioProgramsOwnMuteFollowEachOther)
{
    Participant& a = join({}, {"LUMENOVID_ECHO_STATUS=1"});
    Participant& b = join({}, {"LUMENOVID_ECHO_STATUS=1"});
    std::vector<std::string> env = a.env;
    env.push_back("LUMENOAUD_SOURCE=tone:440");
    env.push_back("LUMENOAUD_SINK=none");
    harness::Process aud({harness::bin_dir() + "/lumenoaud", "-nowindow"}, env);
    ASSERT_TRUE(a.ins->mgr->wait_for_stderr("application Lumeno Audio registered", 1, 15000))
        << aud.err();
    ASSERT_TRUE(aud.wait_catches(SIGUSR1, 5000));
    start();
    ASSERT_TRUE(aud.wait_for_stderr("Adding audio to the conference", 1, 15000)) << aud.err();
    ASSERT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    std::vector<Window> mains = windows_titled("Lumeno Video 2.0.1: " + name_of(a));
    ASSERT_EQ(1u, mains.size());
    std::vector<Window> row = button_row(mains[0]);
    ASSERT_GE(row.size(), 5u) << geometry_of(row);
    Window toggle = row.back();
    const std::string muted = ": " + name_of(a) + " muted outgoing audio\n",
                      resumed = ": " + name_of(a) + " resumed outgoing audio\n";

    click(toggle);
    EXPECT_TRUE(aud.wait_for_stderr("Microphone muted", 1, 10000)) << aud.err();
    EXPECT_TRUE(b.video->wait_for_stderr(muted, 1, 10000)) << b.video->err();

    aud.signal(SIGUSR1);
    EXPECT_TRUE(aud.wait_for_stderr("Microphone on", 1, 10000));
    EXPECT_TRUE(a.video->wait_for_stderr("status: Outgoing audio resumed\n", 1, 10000))
        << a.video->err();
    EXPECT_TRUE(b.video->wait_for_stderr(resumed, 1, 10000)) << b.video->err();

    // The toggle shows the microphone on: a press switches it off again.
    click(toggle);
    EXPECT_TRUE(aud.wait_for_stderr("Microphone muted", 2, 10000)) << aud.err();
    EXPECT_TRUE(b.video->wait_for_stderr(muted, 2, 10000)) << b.video->err();
    aud.signal(SIGTERM);
    EXPECT_TRUE(aud.wait_exit(10000));
}

// A sender that sends only what changes sends a fraction of its whole
// pictures, and one who joins later sees the whole picture within the
// refresh interval.
// A limit of 30 frames a second sends no more than 30: the frames counted
// between two dumps against the time around them, which can only make
// the rate look lower than it is.
TEST_F(LiveVideo, TheFrameRateLimitIsKept)
{
    Participant& a = join({}, {}, nullptr, "LumenoVideo.MotionSpeed: 30\n");
    Participant& b = join({"-recvonly"});
    start();
    EXPECT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    const auto t0 = std::chrono::steady_clock::now();
    const long first = std::atol(dump_value(a, "frame_number").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const long last = std::atol(dump_value(a, "frame_number").c_str());
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_GT(last, first);
    EXPECT_LE((last - first) / secs, 30 * 1.04) << last - first << " frames in " << secs << " s";
}

TEST_F(LiveVideo, ReplenishingSendsLittleAndALateJoinerIsWholeWithinTheInterval)
{
    Participant& a =
        join({}, {}, nullptr, "LumenoVideo.Replenish: True\nLumenoVideo.RefreshInterval: 1000\n");
    Participant& b = join({"-recvonly"});
    start();
    EXPECT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    EXPECT_EQ("1", dump_value(a, "replenish"));
    const auto sent = [&] {
        return std::make_pair(std::atof(dump_value(a, "bytes_sent").c_str()),
                              std::atof(dump_value(a, "frame_number").c_str()));
    };
    auto before = sent();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    auto after = sent();
    ASSERT_GT(after.second, before.second);
    const int width = std::atoi(dump_value(a, "send_width").c_str());
    const double whole = width * (width * 3 / 4) / 4.0;
    EXPECT_LT((after.first - before.first) / (after.second - before.second), whole / 3);

    Participant& c = join({}, {}, nullptr, "LumenoVideo.Replenish: False\n");
    harness::Result r = a.ins->lumeno({"add", c.ins->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_GT(frames_grow(c, name_of(a), 0), 0) << c.video->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    expect_camera_of(c, a, 1, 2);
}

// Ten per cent of the video packets into each test host are dropped:
// the pictures keep moving and both programs end cleanly.
TEST_F(LiveVideo, PacketLossKeepsThePicturesMoving)
{
    TEST_HOSTS_REQUIRED();
    make_hosts();
    const char rules[] = R"(
table inet lvloss {
  chain in {
    type filter hook input priority 0; policy accept;
    udp length > 300 numgen random mod 10 == 0 counter drop
  }
}
)";
    for (auto& h : hosts)
        ASSERT_TRUE(h->nft(rules));
    Participant& a = join({}, {}, hosts[0].get());
    Participant& b = join({}, {}, hosts[1].get());
    start();
    expect_shown_moving(a, b, 3);
    expect_shown_moving(b, a, 3);
    for (auto& h : hosts) {
        std::vector<long> dropped = h->counters("lvloss");
        ASSERT_EQ(1u, dropped.size());
        EXPECT_GT(dropped[0], 0);
    }
    quit_all();
}

// A multicast conference between two test hosts: each sender's slices
// go once to the group and not to the other's own address.
TEST_F(LiveVideo, MulticastConferenceShowsEveryone)
{
    TEST_HOSTS_REQUIRED();
    make_hosts();
    std::string rules = R"(
table inet lvcount {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr 224.0.0.0/4 meta l4proto udp counter
    ip daddr )" + hosts[1]->addr +
                        R"( udp length > 300 counter
  }
}
)";
    ASSERT_TRUE(hosts[0]->nft(rules));
    Participant& a = join({}, {}, hosts[0].get());
    Participant& b = join({}, {}, hosts[1].get());
    start({"-t", "1", "-i", "287454020:5000"});
    expect_shown_moving(a, b, 1);
    expect_shown_moving(b, a, 1);
    // Every member can open them: the group's packets go sealed.
    for (Participant* p : {&a, &b}) {
        Media m = media_of(*p, p == &a ? b : a);
        EXPECT_EQ("protected", m.state);
        EXPECT_EQ(1, m.sealed);
        EXPECT_GT(m.opened, 0u);
    }
    // The packets counted over an interval against the sender's own count;
    // each count is read right after the dump it goes with, so both
    // intervals are shifted alike by the time a dump takes.
    long seq_before = std::atol(dump_value(a, "sequence").c_str());
    std::vector<long> before = hosts[0]->counters("lvcount");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    long seq_after = std::atol(dump_value(a, "sequence").c_str());
    std::vector<long> after = hosts[0]->counters("lvcount");
    ASSERT_EQ(2u, before.size());
    ASSERT_EQ(2u, after.size());
    long sent = (seq_after - seq_before + 65536) % 65536;
    long grouped = after[0] - before[0];
    EXPECT_GT(sent, 10);
    EXPECT_NEAR(static_cast<double>(sent), static_cast<double>(grouped), 0.1 * sent + 5);
    EXPECT_EQ(0, after[1]);
    quit_all();
}

// Start-up reports its steps in order; without a camera the board text.
TEST_F(LiveVideo, StartUpTextsAndTheReceiveOnlyBoardText)
{
    const char* steps[] = {"Initializing...\n", "Initializing....\n", "Initializing.....\n",
                           "Initializing......\n"};
    Participant& a = join({}, {"LUMENOVID_ECHO_STATUS=1"});
    ASSERT_TRUE(a.video->wait_for_stderr("status: Initializing......\n", 1, 10000))
        << a.video->err();
    size_t at = 0;
    for (const char* s : steps) {
        size_t next = a.video->err().find(std::string("status: ") + s, at);
        ASSERT_NE(std::string::npos, next) << s << a.video->err();
        at = next;
    }
    Participant& b = join({"-recvonly"}, {"LUMENOVID_ECHO_STATUS=1"});
    ASSERT_TRUE(b.video->wait_for_stderr("status: Grabix board not installed or in use", 1, 10000))
        << b.video->err();
    EXPECT_EQ(std::string::npos, b.video->err().find("Initializing......\n"));
    // A camera that is not there: the same, and the program goes on.
    Participant& c = join({}, {"LUMENOVID_ECHO_STATUS=1", "VGRBDEV=/nonexistent/video9"});
    ASSERT_TRUE(c.video->wait_for_stderr("status: Grabix board not installed or in use", 1, 10000))
        << c.video->err();
    EXPECT_TRUE(c.video->running());
    EXPECT_EQ("0", dump_value(c, "can_send"));
}

// Hosts where the others could not find this one's video: one without
// the RPC binder, one with it but without a registry the program can
// start. The program waits for neither and goes on; its window says
// what is missing and how to start it, before the call and when the
// other participant cannot be reached.
TEST_F(LiveVideo, AMissingBinderOrRegistryIsSaidWithHowToStart)
{
    TEST_HOSTS_REQUIRED();
    struct {
        const std::string& script;
        std::string says;
    } cases[] = {
        {kBareScript,
         "No RPC binder (rpcbind) runs on this host: other participants\ncannot "
         "find this one's video until it runs. Start it as root\nwith \"rpcbind "
         "-w -r\"."},
        {kBinderOnlyScript,
         "Unable to start Lumeno Zuvazove_voz.  Check the Lumeno "
         "installation.\nStart it with \"Zuvazove_voz\" while rpcbind runs."},
    };
    ScratchDir dir;
    // A copy alone in a folder finds no registry beside it to start.
    std::string alone = dir.file("lumenovid");
    std::filesystem::copy_file(harness::bin_dir() + "/lumenovid", alone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        nettest::Netns ns;
        ASSERT_TRUE(ns.ok());
        TestHost host(ns, "127.0.0.1", c.script);
        ASSERT_TRUE(host.ready()) << host.shell->err();
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LUMENOVID_DUMP_WIDGETS=1"};
        Participant& a = LiveFixture::join({}, env, host.prefix(), "127.0.0.1", "", alone);
        Participant& b = LiveFixture::join({}, env, host.prefix(), "127.0.0.1", "", alone);
        EXPECT_EQ(c.says, shown_text(a, "previewInfo", c.says));
        start();
        std::string failed = "Connect to " + name_of(b) + " failed.\n" + c.says;
        EXPECT_EQ(failed, shown_text(a, "previewInfo", failed));
        EXPECT_TRUE(a.video->running()) << a.video->err();
        for (auto& p : people)
            p->ins->lumeno({"quit"}, p->prefix);
        people.clear();
    }
}

// A host whose only multicast route is loopback: the group's packets
// reach no one, and each window says that no video arrives and why.
TEST_F(LiveVideo, MulticastOnLoopbackOnlyIsSaidInTheWindows)
{
    TEST_HOSTS_REQUIRED();
    nettest::Netns ns;
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.ip({"route", "add", "224.0.0.0/4", "dev", "lo"}));
    TestHost host(ns, "127.0.0.1");
    ASSERT_TRUE(host.ready()) << host.shell->err();
    Participant& a = join({}, {"LUMENOVID_DUMP_WIDGETS=1"}, &host);
    Participant& b = join({}, {"LUMENOVID_DUMP_WIDGETS=1"}, &host);
    start({"-t", "1"});
    for (auto [p, other] : {std::pair{&a, &b}, {&b, &a}}) {
        std::string says = "No video arrives from " + name_of(*other) +
                           ": this host has multicast on loopback only, which\nreaches no one. "
                           "Call without multicast, or on a network.";
        EXPECT_EQ(says, shown_text(*p, "remoteInfo", says)) << p->video->err();
        EXPECT_EQ(0, frames_of(*p, name_of(*other)));
    }
    quit_all();
}

// A conference that runs before the program registers arrives with the
// registration reply: it is answered once start-up is done, and the
// program joins it.
TEST_F(LiveVideo, AConferenceRunningAtRegistrationIsJoinedAfterStartUp)
{
    std::vector<std::unique_ptr<Instance>> managers;
    for (int i = 0; i < 2; ++i) {
        managers.push_back(std::make_unique<Instance>(i));
        ASSERT_TRUE(managers.back()->start_manager()) << managers.back()->mgr->err();
    }
    harness::Result r = managers[0]->lumeno({"start", managers[1]->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (auto& m : managers) {
        auto p = std::make_unique<Participant>();
        p->ins = std::move(m);
        p->video = std::make_unique<harness::Process>(
            std::vector<std::string>{harness::bin_dir() + "/lumenovid"},
            env_of(*p, {"LUMENOVID_ECHO_STATUS=1"}));
        people.push_back(std::move(p));
    }
    for (auto& p : people) {
        ASSERT_TRUE(p->video->wait_catches(SIGUSR2, 15000));
        EXPECT_TRUE(p->video->wait_for_stderr("status: Adding video to the conference", 1, 15000))
            << p->video->err();
        // Start-up finished before the conference was answered.
        const std::string& e = p->video->err();
        EXPECT_LT(e.find("status: Initializing......"), e.find("status: Adding video"));
    }
    Participant& a = *people[0];
    Participant& b = *people[1];
    EXPECT_GT(frames_grow(a, name_of(b), 0), 0) << a.video->err();
    EXPECT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
}

// The close button of the window manager saves the settings and ends
// the program cleanly; the restart command names the installation.
TEST_F(LiveVideo, DeleteRequestSavesAndExitsAndRestartCommandIsInstalled)
{
    // The save keeps the user's own lines, comments and include byte for
    // byte, copies in none of the settings the included file gives, and
    // leaves alone the user's lines that the include overrides.
    ScratchDir dir;
    std::string shared = dir.file("shared-defaults");
    std::ofstream(shared) << "LumenoVideo.RemoteZoomSize: Double\nLumenoVideo.Mirror: False\n"
                             "LumenoVideo.ColorUsage: High\nLumenoVideo.Resolution: Low\n";
    const std::string mine =
        "! my settings\nLumenoVideo.RemoteZoomSize: Half\n"
        "  LumenoVideo.Mirror :\tTrue\n#include \"" +
        shared + "\"\nOtherApp.Volume:   7\n# end\n";
    Participant& a = join({}, {"LUMENOHOME=/opt/lumeno"}, nullptr, mine);
    std::string title = "Lumeno Video 2.0.1: " + name_of(a);
    ASSERT_TRUE(wait_windows(title, 1)) << a.video->err();
    Window shell = windows_titled(title)[0];
    char** argv = nullptr;
    int argc = 0;
    ASSERT_TRUE(XGetCommand(display, shell, &argv, &argc));
    ASSERT_GE(argc, 1);
    EXPECT_STREQ("/opt/lumeno/bin/lumenovid", argv[0]);
    for (int i = 0; i < argc; ++i)
        EXPECT_STRNE("-confmgr", argv[i]);
    XFreeStringList(argv);

    delete_request(shell);
    ASSERT_TRUE(a.video->wait_exit(15000)) << a.video->err();
    EXPECT_EQ(0, a.video->exit_code()) << a.video->err();
    std::ifstream f(a.ins->home->path() + "/.lumeno-defaults");
    std::stringstream saved;
    saved << f.rdbuf();
    EXPECT_EQ(0, saved.str().compare(0, mine.size(), mine)) << saved.str();
    for (const char* included : {"RemoteZoomSize", "Mirror", "ColorUsage", "Resolution"})
        EXPECT_EQ(std::string::npos, saved.str().find(included, mine.size()))
            << included << " copied in: " << saved.str();
}

// With no manager to be had the client retries, then a blocking alert
// ends the program with status 1 once it is answered.
TEST_F(LiveVideo, NoManagerEndsWithTheAlertAndStatusOne)
{
    auto p = std::make_unique<Participant>();
    p->ins = std::make_unique<Instance>(6);
    // The program adds its own directory to PATH: a copy in a directory
    // without the manager leaves none to be found.
    std::string dir = p->ins->home->path() + "/alone";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    std::filesystem::copy_file(harness::bin_dir() + "/lumenovid", dir + "/lumenovid");
    std::vector<std::string> env = env_of(*p, {"PATH=/usr/bin:/bin"});
    p->video =
        std::make_unique<harness::Process>(std::vector<std::string>{dir + "/lumenovid"}, env);
    auto started = std::chrono::steady_clock::now();
    Window alert = wait_alert(*p);
    ASSERT_NE(0u, alert) << p->video->err();
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(waited, 12.0);
    EXPECT_TRUE(p->video->running());
    answer_alert(alert);
    ASSERT_TRUE(p->video->wait_exit(10000)) << p->video->err();
    EXPECT_EQ(1, p->video->exit_code());
    people.push_back(std::move(p));
}

// Another user's file where the manager's socket belongs: the alert says
// so under its one line, and answering it ends the program.
TEST_F(LiveVideo, AManagerSocketOfAnotherUserIsNamedInTheAlert)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    auto p = std::make_unique<Participant>();
    p->ins = std::make_unique<Instance>(5);
    std::string path =
        "/tmp/.confmgr." + std::to_string(geteuid()) + "." + std::to_string(p->ins->uid);
    unlink(path.c_str());
    harness::Result made = harness::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", "/usr/bin/touch", path},
                                        {});
    ASSERT_EQ(0, made.exit_code) << made.err;
    p->video = std::make_unique<harness::Process>(
        std::vector<std::string>{harness::bin_dir() + "/lumenovid"},
        env_of(*p, {"LUMENOVID_ECHO_STATUS=1"}));
    std::string text = "alert: Could not initialize conference\n" + path +
                       " is not a socket of this user (it is a file of user 65534): refused\n";
    EXPECT_TRUE(p->video->wait_for_stderr(text, 1, 30000)) << p->video->err();
    Window alert = wait_alert(*p);
    ASSERT_NE(0u, alert) << p->video->err();
    answer_alert(alert);
    ASSERT_TRUE(p->video->wait_exit(10000)) << p->video->err();
    EXPECT_EQ(1, p->video->exit_code());
    people.push_back(std::move(p));
    unlink(path.c_str());
}

// The board's text names why the camera could not be had, whatever the
// cause: a device that is not there, a clip whose width wrapped around.
TEST_F(LiveVideo, TheBoardTextGivesTheReason)
{
    ScratchDir dir;
    std::string clip = y4m_bytes(64, 64, 2);
    clip.replace(clip.find("W64 "), 4, "W4294967360 ");
    std::string wrapped = dir.file("wrapped.y4m");
    {
        std::ofstream f(wrapped, std::ios::binary);
        f << clip;
    }
    struct {
        std::string device, reason;
    } cases[] = {
        {"/nonexistent/video9", "/nonexistent/video9: No such file or directory"},
        {wrapped, wrapped + ": YUV4MPEG2 header field W4294967360 is not a whole number that fits"},
    };
    for (const auto& c : cases) {
        Participant& p = join(
            {}, {"LUMENOVID_ECHO_STATUS=1", "LUMENOVID_DUMP_WIDGETS=1", "VGRBDEV=" + c.device});
        std::string text = "Grabix board not installed or in use: " + c.reason;
        EXPECT_TRUE(p.video->wait_for_stderr("status: " + text + "\n", 1, 10000)) << p.video->err();
        // In the window too, not only on standard error.
        EXPECT_EQ(text, shown_text(p, "previewInfo", text));
        EXPECT_EQ("0", dump_value(p, "can_send"));
    }
}

// On a host without a binder the participant still comes up and opens
// its call, and its window says why nobody can find its video.
TEST_F(LiveVideo, WithoutABinderTheWindowSaysWhy)
{
    TEST_HOSTS_REQUIRED();
    link = std::make_unique<nettest::Link>();
    ASSERT_TRUE(link->ok());
    hosts.push_back(std::make_unique<TestHost>(link->a, link->addr_a, kBareScript));
    ASSERT_TRUE(hosts[0]->ready()) << hosts[0]->shell->err();
    Participant& a = join({}, {"LUMENOVID_ECHO_STATUS=1"}, hosts[0].get());
    harness::Result r = a.ins->lumeno({"start", "-alone"}, a.prefix);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_TRUE(a.video->wait_for_stderr(
        "status: No RPC binder (rpcbind) runs on this host: other participants\ncannot find "
        "this one's video until it runs. Start it as root\nwith \"rpcbind -w -r\".\n",
        1, 20000))
        << a.video->err();
    EXPECT_TRUE(a.video->running());
    quit_all();
}

// A camera that is a FIFO, first without a writer, then with one that
// stops inside a picture: the windows go on showing the other
// participant, and the own picture comes once its bytes have.
TEST_F(LiveVideo, ASilentCameraFifoNeverStopsTheWindows)
{
    ScratchDir dir;
    std::string fifo = dir.file("camera.y4m");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    Participant& a = join({}, {"VGRBDEV=" + fifo});
    Participant& b = join();
    start();
    expect_shown_moving(a, b, 2);
    EXPECT_EQ("0", dump_value(a, "frame_number"));
    EXPECT_EQ("320", dump_value(a, "send_width"));

    int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(w, 0);
    const std::string pictures = y4m_bytes(192, 128, 3);
    const size_t head = pictures.find('\n') + 1, frame = (pictures.size() - head) / 3;
    auto put = [&](size_t from, size_t n) {
        ASSERT_EQ(static_cast<ssize_t>(n), write(w, pictures.data() + from, n));
    };
    put(0, head + frame / 2);
    expect_shown_moving(a, b, 2);
    EXPECT_EQ("0", dump_value(a, "frame_number"));
    EXPECT_EQ("96", dump_value(a, "send_width"));
    put(head + frame / 2, frame + frame / 2);
    std::string sent;
    for (int i = 0; i < 60 && (sent = dump_value(a, "frame_number")) != "2"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ("2", sent);
    EXPECT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    close(w);
    expect_shown_moving(a, b, 1);
    quit_all();
}

}  // namespace

// A forger who sees the protected video between two participants and
// sends from the sender's own address: a valid plain picture, sealed
// packets with a tag that does not hold, and a sealed packet again. Each
// is dropped and counted by the receiver, whose window keeps showing the
// sender's camera.
TEST_F(LiveVideo, ForgedPlainTamperedAndReplayedPacketsFromTheSendersAddressAreDropped)
{
    livetest::RawUdp raw;
    if (!raw.ok())
        GTEST_SKIP() << "raw sockets need root";
    Participant& a = join();
    Participant& b = join({}, {}, nullptr, "LumenoVideo.InputSource: Port2\n");
    start();
    expect_shown_moving(a, b, 1);
    expect_shown_moving(b, a, 1);
    for (Participant* p : {&a, &b}) {
        Media m = media_of(*p, p == &a ? b : a);
        EXPECT_EQ("protected", m.state) << p->video->err();
        EXPECT_EQ(1, m.sealed);
        EXPECT_GT(m.opened, 0u);
        EXPECT_EQ(0u, m.forged + m.replayed + m.plain);
    }
    // Nothing the programs print shows a key.
    for (Participant* p : {&a, &b})
        EXPECT_FALSE(livetest::shows_key(p->video->err() + p->ins->mgr->err()));

    // Other tests may run beside this one: the datagram taken is one
    // between the two, both of whose addresses a's state dump names.
    frames_of(a, "\x01");
    const std::string dump = a.video->err().substr(a.video->err().rfind("Video::name="));
    auto named = [&](const sockaddr_in& at) {
        // Its own end is bound to the wildcard address.
        return dump.find("/" + std::to_string(ntohs(at.sin_port)) + "\n") != std::string::npos;
    };
    livetest::Datagram seen;
    bool caught = false;
    // A busy host carries many others' sealed datagrams: look for a while,
    // not for a number of them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!caught && std::chrono::steady_clock::now() < until)
        caught = raw.catch_one(0xD5, 100, &seen, 1000) && named(seen.from) && named(seen.to);
    ASSERT_TRUE(caught) << "no sealed video between the two on the wire";
    // A red picture in each sender's size, far ahead in frame numbers.
    std::vector<FlatFrame::Packet> plain;
    uint16_t seq = 0;
    for (Participant* p : {&a, &b}) {
        int w = std::atoi(dump_value(*p, "send_width").c_str());
        ASSERT_GT(w, 0);
        FlatFrame red(w, w * 3 / 4, 82, 90, 240);
        for (auto& pkt : red.packets(1u << 30, &seq))
            plain.push_back(pkt);
    }
    // The forger keeps drawing while the windows are read back: they show
    // the cameras, not the forgery.
    std::atomic<bool> stop{false};
    std::atomic<unsigned> forged_plain{0};
    std::thread forger([&] {
        while (!stop) {
            for (auto& pkt : plain)
                if (raw.send(seen.from, seen.to, pkt))
                    ++forged_plain;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    expect_camera_of(a, b, 2, 1);
    expect_camera_of(b, a, 1, 2);
    stop = true;
    forger.join();
    const unsigned tampered = 10, replays = 3;
    EXPECT_TRUE(raw.tamper_and_replay(seen, tampered, replays));

    // The receiver is whichever counts them.
    Participant* receiver = nullptr;
    Media m;
    for (int t = 0; t < 40 && !receiver; t++) {
        for (Participant* p : {&a, &b}) {
            Media seen_by = media_of(*p, p == &a ? b : a);
            if (!receiver && seen_by.plain > 0 && seen_by.forged >= tampered &&
                seen_by.replayed >= replays) {
                receiver = p;
                m = seen_by;
            }
        }
        if (!receiver)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_NE(nullptr, receiver) << "plain=" << m.plain << " forged=" << m.forged
                                 << " replayed=" << m.replayed << " of " << forged_plain;
    // The kernel may drop some of a flood before the program sees it.
    EXPECT_LE(m.plain, forged_plain);
    EXPECT_EQ(tampered, m.forged);
    EXPECT_EQ(replays, m.replayed);
    // Video goes on.
    Participant& sender = receiver == &a ? b : a;
    int n = frames_grow(*receiver, name_of(sender), 0);
    EXPECT_GT(frames_grow(*receiver, name_of(sender), n), n);
    quit_all();
}

// A forger on the path writes a still of its own into the stream that
// carries the sender's stills, where the sender's next bytes would go:
// the sealed still shows, the forged one is dropped and counted.
TEST_F(LiveVideo, AStillWrittenIntoTheSendersStreamNeverShows)
{
    livetest::RawTcp raw;
    if (!raw.ok())
        GTEST_SKIP() << "raw sockets need root";
    const std::vector<std::string> watched = {"LUMENOVID_ECHO_STATUS=1",
                                              "LUMENOVID_DUMP_WIDGETS=1"};
    Participant& a = join({}, watched);
    Participant& b = join({}, watched);
    start();
    ASSERT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    send_still(a);
    std::string from_a = "Lumeno Video: High quality snap from " + name_of(a);
    ASSERT_TRUE(b.video->wait_for_stderr("status: Receiving snap from " + name_of(a) + "... Done",
                                         1, 30000))
        << b.video->err();
    livetest::Place got;
    ASSERT_TRUE(find(b, "hqSnapCanvas", from_a, &got, 10000)) << b.video->err();
    EXPECT_EQ(640, got.width);
    Stills s = stills_of(b, name_of(a));
    EXPECT_EQ("protected", s.state) << b.video->err();
    EXPECT_EQ(1, s.sealed);
    EXPECT_GE(s.opened, 899u);
    EXPECT_EQ(0u, s.forged + s.replayed + s.plain + s.gaps);

    // The stream into b that carried the still (on whichever side's
    // connection); other tests may run beside this one, so one of its
    // ports must be one b names.
    frames_of(b, "\x01");
    const std::string dump = b.video->err().substr(b.video->err().rfind("Video::name="));
    livetest::RawTcp::Flow flow;
    ASSERT_TRUE(raw.busiest(
        [&](const livetest::RawTcp::Flow& f) {
            auto named = [&](uint16_t port) {
                return dump.find("/" + std::to_string(port) + "\n") != std::string::npos;
            };
            return f.bytes >= 899u * 1026 && (named(f.sport) || named(f.dport));
        },
        &flow))
        << "no still stream into b seen";
    const uint32_t records = 9;  // a 64 x 48 still
    ASSERT_TRUE(raw.inject(flow, stillrec::whole_still(64, 48)));
    for (int t = 0; t < 40 && (s = stills_of(b, name_of(a))).plain < records; t++)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(records, s.plain) << b.video->err();
    ASSERT_TRUE(find(b, "hqSnapCanvas", from_a, &got, 5000));
    EXPECT_EQ(640, got.width) << "the forged still is shown";
    EXPECT_EQ(480, got.height);
    quit_all();
}

// A participant whose program cannot protect (the test peer announces
// only sending and receiving) still gets plain video and is shown.
TEST_F(LiveVideo, APeerThatCannotProtectGetsAndSendsPlainVideo)
{
    Participant& a = join({}, {"LUMENOVID_ECHO_STATUS=1", "LUMENOVID_DUMP_WIDGETS=1"});
    conftest::Instance peer(5);
    ASSERT_TRUE(peer.start_manager()) << peer.mgr->err();
    std::vector<std::string> env = peer.env();
    env.push_back("DISPLAY=" + xdisplay());
    peer.peer = std::make_unique<harness::Process>(
        std::vector<std::string>{harness::bin_dir() + "/hostile_video_peer", "40", "1"}, env);
    ASSERT_TRUE(peer.peer->wait_for_stderr("REGISTERED", 1, 25000)) << peer.peer->err();
    harness::Result r = a.ins->lumeno({"start", peer.mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;

    // Its flat picture arrives and is shown, marked as unprotected.
    std::string name = peer.login;
    ASSERT_TRUE(wait_windows("Lumeno Video: " + name, 1)) << a.video->err();
    int n = 0;
    for (int t = 0; t < 60 && n < 5; t++) {
        a.video->signal(SIGUSR2);
        ++a.dumps;
        ASSERT_TRUE(a.video->wait_for_stderr("Video::dump_end\n", a.dumps, 5000));
        const std::string& e = a.video->err();
        size_t at = e.rfind("VideoWin::frames=" + name + " ");
        n = at == std::string::npos ? 0 : std::atoi(e.c_str() + at + 18 + name.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GE(n, 5) << a.video->err();
    const std::string& e = a.video->err();
    size_t at = e.rfind("VideoWin::media=" + name + " ");
    ASSERT_NE(std::string::npos, at) << e;
    EXPECT_EQ(0u, e.compare(at, std::string("VideoWin::media=" + name + " plain sealed=0").size(),
                            "VideoWin::media=" + name + " plain sealed=0"))
        << e.substr(at, 120);
    // And it decodes ours: its count of a's frames grows.
    std::string stat = "STAT " + a.ins->key + " frames=";
    int frames = 0;
    for (int t = 1; t < 60 && frames < 5; t++) {
        peer.peer->wait_for_stderr("MEM heap=", t, 2000);
        const std::string& out = peer.peer->err();
        size_t s = out.rfind(stat);
        frames = s == std::string::npos ? 0 : std::atoi(out.c_str() + s + stat.size());
    }
    EXPECT_GE(frames, 5) << peer.peer->err();

    // Stills go plain both ways: its records are taken, and ours reach it.
    Stills st;
    for (int t = 0; t < 40 && (st = stills_of(a, name)).taken < 2; t++)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ("plain", st.state) << a.video->err();
    EXPECT_EQ(0, st.sealed);
    EXPECT_GE(st.taken, 2u);
    EXPECT_EQ(0u, st.plain + st.forged + st.opened);
    send_still(a);
    std::string stills = "STAT " + a.ins->key + " frames=";
    int got = 0;
    for (int t = 1; t < 60 && got < 899; t++) {
        peer.peer->wait_for_stderr("MEM heap=", t, 2000);
        const std::string& out = peer.peer->err();
        size_t s = out.rfind(stills);
        size_t at2 = s == std::string::npos ? s : out.find(" stills=", s);
        got = at2 == std::string::npos ? 0 : std::atoi(out.c_str() + at2 + 8);
    }
    EXPECT_GE(got, 899) << peer.peer->err();
    a.ins->lumeno({"quit"});
    ASSERT_TRUE(a.video->wait_exit(15000)) << a.video->err();
    peer.peer->signal(SIGTERM);
    peer.peer->wait_exit(5000);
}
