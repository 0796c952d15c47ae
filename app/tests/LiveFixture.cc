/*
 * Runs one or more copies of the video program on a private X server, each with a conference
 * manager of its own, and drives them from outside. The server and the optional window manager
 * last for a whole suite, while the participants and the display connection last for one test.
 * Input goes in through xdotool and X requests. State comes back through SIGUSR2, which makes a
 * program write a dump to stderr; frames_of asks for it and counts the dumps, and the other
 * readers go through frames_of and then parse the same text.
 */
#include "app/tests/LiveFixture.h"

#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "conf/tests/Services.h"
#include "tests/harness/XWindows.h"

namespace livetest {

// Shared by the tests of a suite: SetUpTestSuite creates them and TearDownTestSuite deletes them.
// wm stays null when no window manager was asked for.
harness::Xvfb* LiveFixture::xserver = nullptr;
harness::Process* LiveFixture::wm = nullptr;
std::string LiveFixture::twm_rc;

// A local static is built on first use, so a suite can fill in its wishes before SetUpTestSuite
// reads them.
LiveFixture::Screen& LiveFixture::screen()
{
    static Screen s;
    return s;
}

const std::vector<std::string> kWatched = {"LUMENOVID_ECHO_STATUS=1", "LUMENOVID_DUMP_WIDGETS=1"};

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

// The part of a window that is on the screen, which is all XGetImage
// can read back.
XImage* visible_image(Display* d, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return nullptr;
    int rx = 0, ry = 0;
    Window child;
    // rx and ry are the window's origin on the root, and negative when it begins left of or above
    // the screen.
    XTranslateCoordinates(d, w, a.root, 0, 0, &rx, &ry, &child);
    // The bounds are in window coordinates. A window 300 wide at -40 on a screen 1024 wide gives
    // x0 = 40 and x1 = min(300, 1064) = 300, so 260 columns are read.
    int x0 = std::max(0, -rx), y0 = std::max(0, -ry);
    int x1 = std::min(a.width, DisplayWidth(d, 0) - rx);
    int y1 = std::min(a.height, DisplayHeight(d, 0) - ry);
    if (x1 <= x0 || y1 <= y0)
        return nullptr;
    // The caller frees the image with XDestroyImage.
    return XGetImage(d, w, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                     AllPlanes, ZPixmap);
}

}  // namespace

// Meant to be called from a suite's own SetUpTestSuite, which hides the one here. The wishes must
// be stored before the call at the end, because that starts the server from them.
void LiveFixture::SetUpManagedScreen(int width, int height, bool title_moves)
{
    screen().width = width;
    screen().height = height;
    screen().window_manager = true;
    screen().title_moves = title_moves;
    SetUpTestSuite();
}

void LiveFixture::SetUpTestSuite()
{
    harness::XvfbOptions o;
    // brightness_at takes pixels apart as three channels of eight bits, which needs this depth.
    o.depth = 24;
    o.width = screen().width;
    o.height = screen().height;
    xserver = new harness::Xvfb(o);
    // A server that failed to start is reported by the assertion in SetUp, so nothing more is
    // started here.
    if (!screen().window_manager || !xserver->ok())
        return;
    // Placed where the program asks, never by the pointer.
    std::string rc = "/tmp/lv-twmrc-" + std::to_string(getpid());
    std::ofstream twmrc(rc);
    twmrc << "RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\n";
    // The move shows the window itself, for an outline would grab the
    // server and hold up the pointer that moves it.
    if (screen().title_moves)
        twmrc << "DecorateTransients\nOpaqueMove\nButton1 = : title : f.move\n";
    // Closing flushes the text to disk before twm is started on it.
    twmrc.close();
    wm = new harness::Process({"/usr/bin/twm", "-f", rc}, {"DISPLAY=" + xserver->display_name()});
    // A connection for this wait only; the tests open their own in SetUp.
    Display* d = XOpenDisplay(xserver->display_name().c_str());
    // Running once it has taken the root's redirection.
    for (int i = 0; d && i < 100; ++i) {
        XWindowAttributes a;
        XGetWindowAttributes(d, DefaultRootWindow(d), &a);
        // all_event_masks joins the selections of all clients, so the manager's shows up on this
        // connection. After 100 tries, about ten seconds, the suite goes on regardless.
        if (a.all_event_masks & SubstructureRedirectMask)
            break;
        pause_ms(100);
    }
    if (d)
        XCloseDisplay(d);
    // Kept until the suite ends: twm takes the root before it reads its
    // file, and without the file it would fall back to placing windows by
    // hand, holding the server until someone clicks.
    twm_rc = rc;
}

void LiveFixture::TearDownTestSuite()
{
    // The manager is stopped while its server still runs, so it can end on the signal and not on a
    // lost connection.
    if (wm) {
        wm->signal(SIGTERM);
        wm->wait_exit(5000);
    }
    delete wm;
    wm = nullptr;
    if (!twm_rc.empty())
        unlink(twm_rc.c_str());
    twm_rc.clear();
    delete xserver;
    xserver = nullptr;
}

// Windows of the programs come and go while the tests walk the tree: a
// window gone between two requests is no failure of the test.
static int ignore_x_errors(Display*, XErrorEvent*)
{
    return 0;
}

void LiveFixture::SetUp()
{
    // Xlib's default handler would end the whole test process at the first such error. The handler
    // is set for the process, not for one display.
    XSetErrorHandler(ignore_x_errors);
    REGISTRY_REQUIRED();
    ASSERT_TRUE(xserver && xserver->ok()) << (xserver ? xserver->error() : "");
    display = XOpenDisplay(xserver->display_name().c_str());
    ASSERT_NE(nullptr, display);
}

void LiveFixture::TearDown()
{
    // Everyone is signalled before the first participant is destroyed, so the programs can shut
    // down side by side.
    for (auto& p : people)
        if (p->video && p->video->running())
            p->video->signal(SIGTERM);
    people.clear();
    // TearDown also runs after a failed assertion in SetUp, when there may be no display.
    if (display)
        XCloseDisplay(display);
    display = nullptr;
}

std::vector<std::string> LiveFixture::env_of(Participant& p, const std::vector<std::string>& extra)
{
    std::vector<std::string> e;
    // A variable given in extra replaces the instance's own.
    for (const std::string& v : p.ins->env()) {
        std::string name = v.substr(0, v.find('='));
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            e.push_back(v);
    }
    e.push_back("DISPLAY=" + xserver->display_name());
    e.push_back("VGRBDEV=synthetic");
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
}

bool LiveFixture::restart(Participant& p)
{
    // The new process starts with an empty stderr, and frames_of finds its dump by this count.
    p.dumps = 0;
    p.started = std::chrono::steady_clock::now();
    p.video = std::make_unique<harness::Process>(p.args, p.env);
    bool registered = false;
    // Asks the manager up to 100 times, 200 ms apart, whether the program has registered.
    for (int i = 0; i < 100 && !registered; ++i) {
        harness::Result r = p.ins->lumeno({"list"}, p.prefix);
        registered = r.out.find("application Lumeno Video") != std::string::npos;
        if (!registered)
            pause_ms(200);
    }
    // SIGUSR2 kills a process that has no handler for it, so no dump may be requested before the
    // program catches it.
    return registered && p.video->wait_catches(SIGUSR2, 10000);
}

Participant& LiveFixture::join(const std::vector<std::string>& args,
                               const std::vector<std::string>& env,
                               const std::vector<std::string>& prefix, const std::string& addr,
                               const std::string& settings, const std::string& program)
{
    auto p = std::make_unique<Participant>();
    // The number of people so far numbers the instance and, below, picks the row; the participant
    // is added to the list only at the end.
    p->ins = std::make_unique<conftest::Instance>(static_cast<int>(people.size()));
    p->prefix = prefix;
    if (!settings.empty()) {
        // The settings are in the home directory before the manager or the program starts.
        std::ofstream f(p->ins->home->path() + "/.lumeno-defaults");
        f << settings;
        EXPECT_TRUE(f.good());
    }
    EXPECT_TRUE(p->ins->start_manager(addr, prefix)) << p->ins->mgr->err();
    // Each participant's windows in a row of their own, so none hides another.
    int row = static_cast<int>(people.size()) * 380;
    p->args = prefix;
    for (std::string a : {program.empty() ? harness::bin_dir() + "/lumenovid" : program,
                          std::string("-xrm"), "LumenoVideo.y: " + std::to_string(row),
                          std::string("-xrm"), "LumenoVideo*remoteWin.y: " + std::to_string(row)})
        p->args.push_back(a);
    // The caller's arguments follow the row's, so a position given there comes later on the
    // command line.
    p->args.insert(p->args.end(), args.begin(), args.end());
    p->env = env_of(*p, env);
    EXPECT_TRUE(restart(*p)) << p->video->err();
    people.push_back(std::move(p));
    // The list holds pointers, so this reference stays good when more people join and the list
    // grows.
    return *people.back();
}

// The first participant calls all the others, so at least one must have joined; with just one, no
// address is added.
void LiveFixture::start(const std::vector<std::string>& opts)
{
    std::vector<std::string> args = {"start"};
    args.insert(args.end(), opts.begin(), opts.end());
    for (size_t i = 1; i < people.size(); ++i)
        args.push_back(people[i]->ins->mgraddr);
    harness::Result r = people[0]->ins->lumeno(args, people[0]->prefix);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
}

// Asks for a new dump and returns the frame count of the named window: -1 if the dump has no such
// window, -2 if the dump did not end within five seconds.
int LiveFixture::frames_of(Participant& p, const std::string& name)
{
    p.video->signal(SIGUSR2);
    ++p.dumps;
    // Read only whole dumps.
    if (!p.video->wait_for_stderr("Video::dump_end\n", p.dumps, 5000))
        return -2;
    const std::string& e = p.video->err();
    size_t from = 0;
    // Steps from header to header up to the newest dump. The + 1 moves past the match, or the next
    // search would find the same header again.
    for (int i = 0; i < p.dumps; ++i)
        from = e.find("Video::bytes_received=", from) + 1;
    size_t end = e.find("Video::name=", from);
    std::string dump = e.substr(from, end == std::string::npos ? std::string::npos : end - from);
    // The space after the name keeps a window whose name merely begins with this one from
    // matching.
    std::string key = "VideoWin::frames=" + name + " ";
    size_t at = dump.find(key);
    return at == std::string::npos ? -1 : std::atoi(dump.c_str() + at + key.size());
}

std::string LiveFixture::dump_value(Participant& p, const std::string& field)
{
    // Called only for the fresh dump; the name is a control character, and the count is ignored.
    // If the dump times out, the value comes from an earlier one.
    frames_of(p, "\x01");
    const std::string& e = p.video->err();
    size_t at = e.rfind("Video::" + field + "=");
    if (at == std::string::npos)
        return "";
    // Eight is the length of "Video::" plus the equals sign, so for the field "name" the value
    // begins 12 characters on.
    at += field.size() + 8;
    return e.substr(at, e.find('\n', at) - at);
}

// Returns the first count above since, or the last one read when time runs out, which can be -1 or
// -2. The limit adds up the pauses only, so slow dumps make the real wait longer.
int LiveFixture::frames_grow(Participant& p, const std::string& name, int since, int timeout_ms)
{
    int n = -1;
    for (int t = 0; t < timeout_ms; t += 250) {
        n = frames_of(p, name);
        if (n > since)
            return n;
        pause_ms(250);
    }
    return n;
}

std::string LiveFixture::last_dump(Participant& p)
{
    frames_of(p, "\x01");
    const std::string& e = p.video->err();
    // The widget and text lines are looked for from the last name line onward; with no such line,
    // the whole output is returned.
    size_t from = e.rfind("Video::name=");
    return e.substr(from == std::string::npos ? 0 : from);
}

std::multimap<std::string, Place> LiveFixture::widgets(Participant& p)
{
    // A multimap, because several windows may hold widgets of the same shell and name.
    std::multimap<std::string, Place> out;
    std::istringstream in(last_dump(p));
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 7, "Widget=") != 0)
            continue;
        std::istringstream f(line.substr(7));
        Place pl;
        std::string name;
        // "10 20 96 24 main/quit My Title" gives the four numbers and the name main/quit. The
        // title may contain spaces, so it is the rest of the line.
        f >> pl.x >> pl.y >> pl.width >> pl.height >> name;
        std::getline(f, pl.title);
        if (!pl.title.empty() && pl.title[0] == ' ')
            pl.title.erase(0, 1);
        out.emplace(name, pl);
    }
    return out;
}

// Takes a new dump on each round until a widget fits. An empty title accepts any window, and out
// is written only on success.
bool LiveFixture::find(Participant& p, const std::string& widget, const std::string& title,
                       Place* out, int timeout_ms)
{
    for (int t = 0; t < timeout_ms; t += 200) {
        // A name without its shell matches in any shell.
        std::string tail = widget.find('/') == std::string::npos ? "/" + widget : "";
        for (const auto& [key, place] : widgets(p)) {
            bool named = tail.empty()
                             ? key == widget
                             : key.size() > tail.size() &&
                                   key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
            // A widget without width has no place to click, so the search goes on.
            if (named && (title.empty() || place.title == title) && place.width > 0) {
                *out = place;
                return true;
            }
        }
        pause_ms(200);
    }
    return false;
}

bool LiveFixture::click(int x, int y, int button)
{
    harness::Result r = harness::run({"/usr/bin/xdotool", "mousemove", std::to_string(x),
                                      std::to_string(y), "click", std::to_string(button)},
                                     {"DISPLAY=" + xserver->display_name()}, 10000);
    return r.exit_code == 0;
}

bool LiveFixture::raise(const Place& at)
{
    // Several programs may show a window of that title: the one holding
    // the widget.
    Window shell = 0;
    // The title and the widget's corner together pick the window. The right and bottom edges are
    // exclusive: a window at 100 that is 50 wide covers 100 to 149. If several fit, the last one
    // is taken.
    for (Window w : windows_titled(at.title)) {
        XWindowAttributes a;
        int x = 0, y = 0;
        Window child;
        if (XGetWindowAttributes(display, w, &a) &&
            XTranslateCoordinates(display, w, a.root, 0, 0, &x, &y, &child) && at.x >= x &&
            at.y >= y && at.x < x + a.width && at.y < y + a.height)
            shell = w;
    }
    if (!shell)
        return false;
    XRaiseWindow(display, shell);
    // This makes sure the server has the request. A window manager may carry it out a little
    // later, which the pause in press leaves time for.
    XSync(display, False);
    return true;
}

bool LiveFixture::press(Participant& p, const std::string& widget, const std::string& title,
                        int timeout_ms)
{
    Place pl;
    if (!find(p, widget, title, &pl, timeout_ms))
        return false;
    // Another window may lie over it.
    if (raise(pl))
        pause_ms(200);
    // Clicks the middle: a widget at 10 that is 96 wide is clicked at 58. The click goes ahead
    // even if no window could be raised.
    return click(pl.x + pl.width / 2, pl.y + pl.height / 2);
}

// Waits until a label of this name contains part. On a timeout it returns the last text seen, so a
// failing test can show it, or "" if the label never appeared. An empty part accepts the first
// text found.
std::string LiveFixture::shown_text(Participant& p, const std::string& widget,
                                    const std::string& part, int timeout_ms)
{
    std::string tail = widget.find('/') == std::string::npos ? "/" + widget : widget;
    std::string last;
    for (int t = 0; t < timeout_ms; t += 250) {
        std::istringstream in(last_dump(p));
        std::string line;
        while (std::getline(in, line)) {
            size_t space = line.find(' ');
            if (line.compare(0, 5, "Text=") != 0 || space == std::string::npos)
                continue;
            std::string key = line.substr(5, space - 5);
            if (key.size() < tail.size() ||
                key.compare(key.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            last.clear();
            for (size_t i = space + 1; i < line.size(); ++i) {
                // Undoes the escape for line breaks: a backslash and an n become one newline, and
                // the index skips the n.
                bool nl = line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n';
                last += nl ? '\n' : line[i];
                i += nl;
            }
            if (last.find(part) != std::string::npos)
                return last;
        }
        pause_ms(250);
    }
    return last;
}

Place LiveFixture::frame_of(Window w)
{
    Window top = w, root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    // Climbs to the ancestor directly under the root, which is the manager's frame, or the window
    // itself when nothing has reparented it.
    while (XQueryTree(display, top, &root, &parent, &kids, &n)) {
        if (kids)
            XFree(kids);
        // The root itself has no parent, so a climb starting there ends at once.
        if (!parent || parent == root)
            break;
        top = parent;
    }
    Place p;
    unsigned w_ = 0, h_ = 0, bw = 0, depth = 0;
    XGetGeometry(display, top, &root, &p.x, &p.y, &w_, &h_, &bw, &depth);
    // The server reports the size without the border, which lies on both sides: 300 with a border
    // of 2 makes 304.
    p.width = int(w_ + 2 * bw);
    p.height = int(h_ + 2 * bw);
    return p;
}

std::vector<Window> LiveFixture::windows_titled(const std::string& title)
{
    return harness::windows_titled(display, DefaultRootWindow(display), title);
}

std::vector<Window> LiveFixture::own_windows(Participant& p, const std::string& title)
{
    std::vector<Window> main = windows_titled("Lumeno Video 2.0.1: " + name_of(p)), out;
    // Clears the low 21 bits, which number the resources within one connection, and leaves the
    // client's part: 0x600012 becomes 0x600000. Windows with equal results come from the same
    // connection.
    const Window client = ~Window(0x1fffff);
    // With no main window, or several of that title, the owner cannot be told and the result is
    // empty.
    if (main.size() == 1)
        for (Window w : windows_titled(title))
            if ((w & client) == (main[0] & client))
                out.push_back(w);
    return out;
}

std::vector<Window> LiveFixture::windows_starting(const std::string& prefix)
{
    return harness::windows_starting(display, DefaultRootWindow(display), prefix);
}

bool LiveFixture::wait_windows(const std::string& title, size_t count, int timeout_ms)
{
    for (int t = 0; t < timeout_ms; t += 200) {
        // The count must match exactly, so a count of 0 waits for the windows to go away.
        if (windows_titled(title).size() == count)
            return true;
        pause_ms(200);
    }
    return false;
}

// Asks the program to close the window itself, as a window manager's close button does, so its own
// close handling runs.
void LiveFixture::delete_request(Window w)
{
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the event goes to the client that created the window.
    XSendEvent(display, w, False, NoEventMask, &ev);
    XFlush(display);
}

// Counts the different pixel values on every second column of every second row. pixels, if given,
// is appended to and not cleared; 0 means that no image could be read.
size_t LiveFixture::colours_in(Window w, std::vector<unsigned long>* pixels)
{
    XImage* img = visible_image(display, w);
    if (!img)
        return 0;
    std::set<unsigned long> seen;
    for (int y = 0; y < img->height; y += 2)
        for (int x = 0; x < img->width; x += 2) {
            unsigned long px = XGetPixel(img, x, y);
            seen.insert(px);
            if (pixels)
                pixels->push_back(px);
        }
    XDestroyImage(img);
    return seen.size();
}

// The mean channel value, from 0 to 255, of a place on the root, or -1 if nothing of it can be
// read. Reading the root means a window lying over the place is measured instead.
double LiveFixture::brightness_at(const Place& at)
{
    // Only the part on the screen can be read.
    int x0 = std::max(0, at.x), y0 = std::max(0, at.y);
    int x1 = std::min(at.x + at.width, DisplayWidth(display, 0));
    int y1 = std::min(at.y + at.height, DisplayHeight(display, 0));
    if (x1 <= x0 || y1 <= y0)
        return -1;
    XImage* img =
        XGetImage(display, DefaultRootWindow(display), x0, y0, static_cast<unsigned>(x1 - x0),
                  static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!img)
        return -1;
    double sum = 0;
    long n = 0;
    for (int y = 0; y < img->height; y += 2)
        for (int x = 0; x < img->width; x += 2) {
            unsigned long px = XGetPixel(img, x, y);
            // A pixel of 0x204060 adds 32 + 64 + 96 = 192 over three samples, a mean of 64.
            sum += ((px >> 16) & 0xff) + ((px >> 8) & 0xff) + (px & 0xff);
            n += 3;
        }
    XDestroyImage(img);
    return n ? sum / n : -1;
}

}  // namespace livetest
