#include "app/Video.h"

#include <Xm/Protocols.h>
#include <Xm/Xm.h>
#include <sys/stat.h>

#include <X11/StringDefs.h>
#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <string>
#include <vector>

#include <sys/socket.h>

#include "app/MediaGuard.h"
#include "app/NoVideoWatch.h"
#include "app/Properties.h"
#include "app/VConfClient.h"
#include "app/WidgetMap.h"
#include "conf/Attribute.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/NetData.h"
#include "conf/Prog.h"
#include "decode/DecodeCellB.h"
#include "decode/XWindow.h"
#include "desktop/Alert.h"
#include "desktop/HelpTopics.h"
#include "desktop/WMHints.h"
#include "desktop/XtAbout.h"
#include "desktop/XtComments.h"
#include "desktop/XtHelp.h"
#include "net/Network.h"
#include "net/Nlist.h"
#include "snapshot/PrintDialog.h"
#include "snapshot/SaveDialog.h"
#include "snapshot/Snap.h"
#include "ui/Controls.h"
#include "ui/Preferences.h"
#include "util/Path.h"
#include "video/MediaEnvelope.h"
#include "video/Nachos.h"
#include "video/Previewer.h"
#include "video/RemoteViewer.h"
#include "video/VideoCounters.h"
#include "video/VideoPacket.h"
#include "video/VideoWin.h"
#include "video/VideoWinList.h"

const char* const AppVideoName = "Lumeno Video";
const char* const AppVideoVersion = "2.0.1";
const char* const AppVideoExec = "lumenovid";
const int AppVideoProto = 1;
const char* const BuildDate = "94/06/17";
const char* const AppAudioName = "Lumeno Audio";
const int AppVideoPatchLevel = 22;

Video* _Video = nullptr;

namespace {

// A frame of 320x240 is about twenty datagrams sent back to back; 16 KB
// held less than one burst and a busy receiver lost packets, so each
// sender's share defaults to the largest the setting takes.
const int kDefaultRcvbuf = 65536;
const int kLargestRcvbuf = 65536;
// Beyond what any system hands out; keeps the product from overflowing.
const int kLargestSharedRcvbuf = 64 << 20;
// Packets sent in one go: a whole 640x480 frame at the default size.
const int kSendBatchPackets = 64;

String fallback_resources[] = {
    const_cast<char*>("*foregroundThreshold: 75"),
    const_cast<char*>("*highlightColor: #000000"),
    const_cast<char*>("*background: #6799ab"),
    const_cast<char*>("*applicationWindow*background: #669796"),
    const_cast<char*>("LumenoVideo.x: 0"),
    const_cast<char*>("LumenoVideo.y: 0"),
    const_cast<char*>("LumenoVideo*remoteWin.x: 335"),
    const_cast<char*>("LumenoVideo*remoteWin.y: 0"),
    const_cast<char*>("LumenoVideo*XmText.translations: #override\\n"
                      "Ctrl<Key>a: beginning-of-line()\\n"
                      "Ctrl<Key>e: end-of-line()\\n"
                      "Ctrl<Key>u: delete-to-start-of-line()\\n"
                      "Ctrl<Key>w: delete-previous-word()\\n"
                      "Ctrl<Key>b: backward-character()\\n"
                      "Ctrl<Key>f: forward-character()\\n"
                      "Ctrl<Key>d: delete-next-character()\\n"
                      "Ctrl<Key>n: next-line()\\n"
                      "Ctrl<Key>p: previous-line()\\n"
                      "Ctrl<Key>k: delete-to-end-of-line()"),
    const_cast<char*>("LumenoVideo*XmTextField.translations: #override\\n"
                      "Ctrl<Key>a: beginning-of-line()\\n"
                      "Ctrl<Key>e: end-of-line()\\n"
                      "Ctrl<Key>u: delete-to-start-of-line()\\n"
                      "Ctrl<Key>w: delete-previous-word()\\n"
                      "Ctrl<Key>b: backward-character()\\n"
                      "Ctrl<Key>f: forward-character()\\n"
                      "Ctrl<Key>d: delete-next-character()\\n"
                      "Ctrl<Key>k: delete-to-end-of-line()"),
    nullptr,
};

// Whole-text decimal parse; false for empty text, trailing junk or a
// value outside long. Saturates instead of overflowing.
bool parse_long(const char* text, long* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    while (*end == ' ' || *end == '\t')
        ++end;
    if (end == text || *end != '\0')
        return false;
    *out = v;  // ERANGE leaves LONG_MIN/LONG_MAX, which the clamps handle
    return true;
}

// Self-pipe: the handler writes one byte and the loop, watching the read
// end as an input source, wakes and dumps. A toolkit signal notice alone
// is only seen when something else wakes the loop, so a signal that
// lands between two waits would sit unnoticed.
int dump_pipe[2] = {-1, -1};

void note_dump_signal(int)
{
    int saved = errno;
    char c = 0;
    // A full pipe already holds a pending request.
    ssize_t ignored = write(dump_pipe[1], &c, 1);
    (void)ignored;
    errno = saved;
}

char* copy_string(const char* s)
{
    return strdup(s ? s : "");
}

}  // namespace

int Video::max_packet_from(const char* text)
{
    long v = 0;
    if (!parse_long(text, &v) || v <= 0)
        return VIDEO_DEFAULT_PACKET;
    if (v > VIDEO_MAX_PACKET)
        return VIDEO_MAX_PACKET;
    if (v < VIDEO_MIN_PACKET)
        return VIDEO_MIN_PACKET;
    return static_cast<int>(v);
}

int Video::rcvbuf_from(const char* text)
{
    long v = 0;
    if (!parse_long(text, &v) || v == 0)
        return kDefaultRcvbuf;
    if (v < 0)
        return 0;
    if (v > kLargestRcvbuf)
        return kLargestRcvbuf;
    return static_cast<int>(v);
}

bool Video::raise_rcvbuf(int fd, int size)
{
    // The configured size is a floor for systems with small buffers; set
    // below what this system gives, it would drop the bursts of a frame
    // from several senders.
    int have = 0;
    socklen_t len = sizeof have;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &have, &len) == 0 && have >= size)
        return true;
    return setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0;
}

int Video::rcvbuf_for(int per_sender, int senders)
{
    if (per_sender <= 0)
        return 0;
    if (senders < 1)
        senders = 1;
    if (senders > kLargestSharedRcvbuf / per_sender)
        return kLargestSharedRcvbuf;
    return per_sender * senders;
}

int Video::senders_on(const ConfUserList& users, int fd)
{
    int n = 0;
    for (DListNode* d = users.head; d; d = d->next) {
        Nlist* e = static_cast<ConfUser*>(d)->find_net(0);
        if (e && e->net && e->net->getrfd() == fd)
            ++n;
    }
    return n;
}

namespace {

// The toolkit's own options, and whether each takes a value; the toolkit
// also takes any prefix that names one of them alone.
const struct {
    const char* name;
    bool value;
} kToolkitOptions[] = {
    {"-background", true},   {"-bd", true},           {"-bg", true},
    {"-bordercolor", true},  {"-borderwidth", true},  {"-bw", true},
    {"-display", true},      {"-fg", true},           {"-fn", true},
    {"-font", true},         {"-foreground", true},   {"-geometry", true},
    {"-iconic", false},      {"-name", true},         {"-reverse", false},
    {"-rv", false},          {"+rv", false},          {"-selectionTimeout", true},
    {"-synchronous", false}, {"+synchronous", false}, {"-title", true},
    {"-xnllanguage", true},  {"-xrm", true},          {"-xtsessionID", true},
};

// argv without the toolkit's options, which the toolkit removes only once
// a display is open.
std::vector<char*> own_words(int argc, char** argv)
{
    std::vector<char*> words{argv[0]};
    for (int i = 1; i < argc; ++i) {
        size_t len = std::strlen(argv[i]);
        int hits = 0;
        bool value = false;
        for (const auto& o : kToolkitOptions) {
            if (std::strcmp(argv[i], o.name) == 0) {
                hits = 1;
                value = o.value;
                break;
            }
            if (len >= 2 && std::strncmp(argv[i], o.name, len) == 0) {
                ++hits;
                value = o.value;
            }
        }
        if (hits != 1)
            words.push_back(argv[i]);
        else if (value)
            ++i;
    }
    return words;
}

}  // namespace

Video::Video(int& argc, char** argv)
{
    util::set_env(argv[0]);
    exec_path = copy_string(argv[0]);
    const char* slash = std::strrchr(argv[0], '/');
    name = copy_string(slash ? slash + 1 : argv[0]);

    max_packet = max_packet_from(std::getenv("LUMENOVID_MAXPACKET"));
    max_payload = max_packet - VIDEO_PACKET_HEADERS;
    rcvbuf_size = rcvbuf_from(std::getenv("LUMENOVID_SO_RCVBUF"));
    const char* echo = std::getenv("LUMENOVID_ECHO_STATUS");
    echo_status = echo && *echo && std::strcmp(echo, "0") != 0;
    const char* map = std::getenv("LUMENOVID_DUMP_WIDGETS");
    dump_widgets = map && *map && std::strcmp(map, "0") != 0;

    XtSetLanguageProc(nullptr, nullptr, nullptr);
    XtToolkitInitialize();
    app_context = XtCreateApplicationContext();
    XtAppSetFallbackResources(app_context, fallback_resources);
    display = XtOpenDisplay(app_context, nullptr, nullptr, "LumenoVideo", nullptr, 0, &argc, argv);
    // The toolkit took the user's locale; numbers written to files must
    // still use a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    if (!display) {
        // The version and the usage text need no display.
        std::vector<char*> words = own_words(argc, argv);
        parse_options(static_cast<int>(words.size()), words.data());
        std::fprintf(stderr, "%s: can't open X display, exiting...\n", argv[0]);
        std::exit(-1);
    }
    // Every program started later uses the display actually opened.
    setenv("DISPLAY", DisplayString(display), 1);
    // The server's word that a shared put is done frees that window's
    // buffer for the next picture without a round trip.
    int put_done = XWindow::completion_event(display);
    if (put_done >= 0)
        XtSetEventDispatcher(display, put_done,
                             [](XEvent* e) -> Boolean { return XWindow::take_completion(e); });

    parse_options(argc, argv);
}

Video::~Video()
{
    // Timers first, then the windows, then the conference client that owns
    // the users they point at, then the program description.
    if (nachos_timer)
        XtRemoveTimeOut(nachos_timer);
    nachos_timer = 0;
    if (frame_clock_input)
        XtRemoveInput(frame_clock_input);
    frame_clock_input = 0;
    if (frame_clock >= 0)
        close(frame_clock);
    frame_clock = -1;
    if (stats_timer)
        XtRemoveTimeOut(stats_timer);
    stats_timer = 0;
    if (conf_client && conf_client->c_me && conf_client->c_me->u_status == U_CONFER)
        stop_conference();
    delete media;
    media = nullptr;
    delete send_batch;
    send_batch = nullptr;
    delete my_video;
    my_video = nullptr;
    delete video_list;
    video_list = nullptr;
    // Kept stills are built under the main window: they go before it.
    ending = true;
    for (Snap* s : kept)
        delete s;
    kept.clear();
    delete previewer;
    previewer = nullptr;
    delete controls;
    controls = nullptr;
    delete preferences;
    preferences = nullptr;
    delete save_dialog;
    save_dialog = nullptr;
    delete print_dialog;
    print_dialog = nullptr;
    delete comments;
    comments = nullptr;
    delete about;
    about = nullptr;
    delete help;
    help = nullptr;
    delete conf_client;
    conf_client = nullptr;
    delete prog;
    prog = nullptr;
    delete no_video;
    no_video = nullptr;
    delete nachos;
    nachos = nullptr;
    delete properties;
    properties = nullptr;
    if (display)
        XtCloseDisplay(display);
    if (app_context)
        XtDestroyApplicationContext(app_context);
    std::free(exec_path);
    std::free(name);
}

void Video::parse_options(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "-recvonly", 2) == 0) {
            can_send = 0;
        } else if (std::strncmp(a, "-confmgr", 2) == 0) {
            attach = 1;
        } else if (std::strncmp(a, "-v", 2) == 0) {
            std::printf("%s %s patch level %d - built %s\n", AppVideoName, AppVideoVersion,
                        AppVideoPatchLevel, BuildDate);
            std::exit(0);
        } else {
            usage();
        }
    }
}

// ---- Start-up and shutdown

void Video::initialize(int argc, char** argv)
{
    initialize_ui(argc, argv);
    load_properties();
    message(APP_STATUS, "Initializing....", 10);
    initialize_video();
    message(APP_STATUS, "Initializing.....", 10);

    prog = new Prog(AppVideoName, AppVideoVersion, AppVideoProto, AppVideoExec, 1);
    VConfClient* client = new VConfClient(prog, this);
    conf_client = client;
    if (client->init(static_cast<char>(attach)) != 0) {
        std::string text = "Could not initialize conference";
        if (!client->error().empty())
            text += "\n" + client->error();
        message(APP_FATAL, text.c_str(), 0);
    }

    // The administrator's settings live beside the installed program.
    char site[PATH_MAX];
    if (site_resource_path(exec_path, site, sizeof site))
        client->resource(site);

    std::string problem = XWindow::visual_problem(display);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::exit(1);
    }
    XWindow::initialize(display);
    if (controls) {
        controls->set_brightness(controls->get_brightness_prop());
        controls->set_color(controls->get_color_prop());
        controls->set_color_usage(controls->get_color_usage_prop());
    }

    if (!nachos) {
        std::string text = "Grabix board not installed or in use";
        if (!capture_error.empty())
            text += ": " + capture_error;
        message(APP_STATUS, text.c_str(), 0);
    } else {
        message(APP_STATUS, "Initializing......", 10);
        init_network_video();
        my_video = new VideoWin(this, client->get_me());
        previewer->enable(my_video);
        if (controls) {
            controls->set_mirror(controls->get_mirror_prop());
            controls->set_preview(controls->get_preview_prop());
            controls->set_pip(controls->get_pip_prop());
        }
        if (preferences) {
            preferences->set_fps_limit(preferences->get_fps_limit_prop());
            preferences->set_replenish(preferences->get_replenish_prop());
        }
    }
    // The others find this one's video through the registry: a missing
    // one is said before any call, with how to start it.
    client->check_registry();
    if (!my_video) {
        // Without a camera the main window still is the user's own, with
        // a stand-in picture; the others get windows of their own.
        my_video = new VideoWin(this, client->get_me());
        my_video->placeholder = true;
        previewer->enable(my_video);
    }
    previewer->update_controls();
    client->start_dispatch();
    set_stats_timer();

    // Motif must not destroy the shell under the running program: the
    // close request runs the exit path instead.
    Widget shell = previewer->get_rootwidget();
    XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom wm_delete = XmInternAtom(display, const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(shell, wm_delete, wm_delete_callback, this);
    SetWMCommand(shell);
    gettimeofday(&stats_time, nullptr);
}

bool Video::site_resource_path(const char* program, char* out, size_t len)
{
    if (!program || !*program)
        return false;
    if (std::strchr(program, '/')) {
        if (std::snprintf(out, len, "%s", program) >= static_cast<int>(len))
            return false;
    } else if (util::which(program, S_IFREG | S_IXUSR, out, len) != 1) {
        return false;
    }
    return util::modbasename(out, len, "../../share/lumeno-defaults") != nullptr;
}

int Video::initialize_ui(int argc, char** argv)
{
    video_list = new VideoWinList(this);
    previewer = new Previewer(this);
    preferences = new Preferences(this);
    controls = new Controls(this);
    save_dialog = new SaveDialog(this);
    print_dialog = new PrintDialog(this);
    previewer->initialize(display, name, &argc, argv);
    message(APP_STATUS, "Initializing...", 10);

    help = new XtHelp();
    help->initialize(previewer->get_rootwidget());
    // The client answers 0 even for a file it did not find; only its
    // validity says whether help will work.
    if (help->setHelpFile("lumeno20.hlp") != 0 || !help->helpFileIsValid())
        std::fprintf(stderr, "%s: %s\n", AppVideoName, help->getMessage());
    about = new XtAbout(AppVideoName, AppVideoVersion);
    comments = new XtComments(AppVideoName, AppVideoVersion, help);
    AlertSetAppName(AppVideoName, AppVideoVersion);
    // Pictures keep arriving while an alert waits; only the manager's
    // messages wait with it, so that no handler is entered twice.
    AlertSetBlockMask(XtIMAll);
    AlertSetHold(hold_conference, this);
    return 0;
}

int Video::initialize_video()
{
    NACHOS_SIZE size = preferences ? preferences->get_send_size_prop() : NACHOS_320X240;
    NACHOS_PORT port = controls ? controls->get_input_prop() : NACHOS_PORT1;
    if (can_send) {
        nachos = new Nachos(AppVideoName);
        if (nachos->initialize(port, size) == -1) {
            capture_error = nachos->error();
            can_send = 0;
            delete nachos;
            nachos = nullptr;
        }
    }
    if (preferences)
        preferences->set_send_size(size);
    previewing = preview_enabled = can_send;
    return 0;
}

void Video::exit_callback(Widget, XtPointer client, XtPointer)
{
    Video* self = static_cast<Video*>(client);
    self->save_properties();
    if (self->help)
        self->help->terminate();
}

void Video::wm_delete_callback(Widget w, XtPointer client, XtPointer call)
{
    exit_callback(w, client, call);
    quit(static_cast<Video*>(client), 0);
}

void Video::quit(Video* video, int status)
{
    if (_Video == video)
        _Video = nullptr;
    delete video;
    std::exit(status);
}

void Video::usage()
{
    std::fprintf(stderr, "Usage: %s [options]\n\n", exec_path);
    std::fprintf(stderr, "Options:\t\tDescription\t\t\tDefault\n");
    std::fprintf(stderr, "\t-recvonly\tOnly allow %s receive\n", AppVideoName);
    std::fprintf(stderr, "\t-?\t\tPrint usage message\n");
    std::fprintf(stderr, "\t-help\t\t\"\n");
    std::exit(1);
}

void Video::message(APP_MESSAGE kind, const char* text, int seconds)
{
    bool built = previewer && previewer->win();
    switch (kind) {
    case APP_STATUS:
        if (built) {
            previewer->show_message(text ? text : "", seconds);
            break;
        }
        [[fallthrough]];
    case APP_ERROR:
    case APP_FATAL:
        // Until the main window exists every report goes to standard error.
        if (built && echo_status)
            std::fprintf(stderr, "%s: alert: %s\n", AppVideoName, text ? text : "");
        if (built)
            AlertError(previewer->get_rootwidget(), text ? text : "", "Ok");
        else
            std::fprintf(stderr, "%s: %s\n", AppVideoName, text ? text : "");
        if (kind == APP_FATAL)
            std::exit(1);
        break;
    default:
        break;
    }
}

void Video::install_dump_signal()
{
    if (dump_pipe[0] < 0 && pipe2(dump_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        std::perror("Video::install_dump_signal");
        return;
    }
    XtAppAddInput(app_context, dump_pipe[0], reinterpret_cast<XtPointer>(XtInputReadMask),
                  dump_input_cb, this);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = note_dump_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &sa, nullptr);
}

void Video::dump_input_cb(XtPointer client, int* fd, XtInputId*)
{
    char buf[64];
    bool requested = false;
    while (read(*fd, buf, sizeof buf) > 0)
        requested = true;
    Video* self = static_cast<Video*>(client);
    if (requested && _Video == self)
        self->debug(stderr, 0);
}

void Video::debug(FILE* to, int indent)
{
    // The application's own part goes out in one write, so that a reader
    // of an unbuffered stream never sees it cut off before the windows.
    char* text = nullptr;
    size_t size = 0;
    FILE* mem = open_memstream(&text, &size);
    FILE* out = mem ? mem : to;
    auto line = [&](const char* field, const char* fmt, auto value) {
        std::fprintf(out, "%*sVideo::%s=", indent, "", field);
        std::fprintf(out, fmt, value);
        std::fputc('\n', out);
    };
    line("name", "%s", name);
    line("can_send", "%d", can_send);
    line("can_receive", "%d", can_receive);
    line("sending_video", "%d", sending_video);
    line("receiving_video", "%d", receiving_video);
    line("previewing", "%d", previewing);
    line("attach", "%d", attach);
    line("max_packet", "%d", max_packet);
    line("max_payload", "%d", max_payload);
    line("rcvbuf_size", "%d", rcvbuf_size);
    line("frame_number", "%u", frame_number);
    line("sequence", "%u", static_cast<unsigned>(sequence));
    line("bytes_sent", "%u", bytes_sent);
    line("bytes_received", "%u", bytes_received);
    // Video datagrams read and dropped before any window saw them: from no
    // other participant's address (among them the own ones a multicast
    // group loops back), and longer than any packet.
    const auto* vc = dynamic_cast<const VConfClient*>(conf_client);
    line("strangers", "%u", vc ? vc->video_batch.strangers : 0u);
    line("oversize", "%u", vc ? vc->video_batch.oversize : 0u);
    line("pip", "%d", pip);
    line("fps_limit", "%d", fps_limit);
    line("gamma", "%.2f", XWindow::get_gamma());
    line("mirror", "%d", my_video && my_video->decoder ? my_video->decoder->get_mirror() : -1);
    line("send_width", "%d", nachos ? nachos->width : 0);
    line("replenish", "%d", nachos && nachos->replenish ? 1 : 0);
    line("refresh_ms", "%d", refresh_ms);
    // By display name for people, by user key for scripts.
    auto window_line = [&](VideoWin* w) {
        char key[512] = "";
        if (w->user)
            w->user->key(key, sizeof key);
        std::fprintf(out, "%*sVideoWin::frames=%s %d user=%s frames=%d\n", indent, "",
                     w->get_username(), w->frames, key, w->frames);
        if (w != my_video)
            std::fprintf(out,
                         "%*sVideoWin::media=%s %s sealed=%d user=%s forged=%u replayed=%u "
                         "plain=%u opened=%u\n",
                         indent, "", w->get_username(), media_state_text(w->media.state),
                         media && media->seals_for(w->user) ? 1 : 0, key, w->media.forged,
                         w->media.replayed, w->media.plain, w->media.opened);
        if (w != my_video)
            std::fprintf(out,
                         "%*sVideoWin::stills=%s %s sealed=%d user=%s forged=%u replayed=%u "
                         "plain=%u gaps=%u opened=%u taken=%u\n",
                         indent, "", w->get_username(), media_state_text(w->stills.state),
                         media && media->seals_stills_for(w->user) ? 1 : 0, key, w->stills.forged,
                         w->stills.replayed, w->stills.plain, w->stills.gaps, w->stills.opened,
                         w->stills.taken);
        std::fprintf(out, "%*sVideoWin::delay=%s %d %lld %d\n", indent, "", w->get_username(),
                     w->delay_last_us,
                     static_cast<long long>(w->delays ? w->delay_sum_us / w->delays : -1),
                     w->delays);
    };
    if (my_video)
        window_line(my_video);
    for (DListNode* p = video_list ? video_list->head : nullptr; p; p = p->next)
        window_line(static_cast<VideoWin*>(p));
    if (media)
        media->debug(out, indent);
    if (dump_widgets && previewer)
        WidgetMap::dump(previewer->get_rootwidget(), out);
    if (mem) {
        std::fclose(mem);
        std::fwrite(text, 1, size, to);
        std::free(text);
    }
    std::fflush(to);
    if (conf_client)
        conf_client->debug(indent);
    // A reader of the dump knows it has all of it.
    std::fprintf(to, "%*sVideo::dump_end\n", indent, "");
    std::fflush(to);
}

namespace {

bool in_conference(ConfClient* c)
{
    return c && c->c_me && c->c_me->u_status == U_CONFER;
}

}  // namespace

int Video::send_message(APP_CTLMSG code)
{
    if (!in_conference(conf_client))
        return 0;
    Msg m(M_DATA);
    m.add(AT_APPNAME, AT_STRING, AppVideoName, AT_VCTLMSG, AT_INTEGER, static_cast<int>(code), 0);
    return conf_client->send_ctl(&m);
}

int Video::send_message(const char* login, const char* host, APP_CTLMSG code)
{
    if (!in_conference(conf_client) || !login || !host)
        return 0;
    std::string to = std::string(login) + "@" + host;
    Msg m(M_DATA);
    m.add(AT_APPNAME, AT_STRING, AppVideoName, AT_TOUSER, AT_STRING, to.c_str(), AT_VCTLMSG,
          AT_INTEGER, static_cast<int>(code), 0);
    return conf_client->send_ctl(&m);
}

int Video::send_audio_message(APP_CTLMSG code)
{
    if (!conf_client || !conf_client->c_me)
        return 0;
    char key[512];
    conf_client->c_me->key(key, sizeof key);
    Msg m(M_DATA);
    m.add(AT_APPNAME, AT_STRING, AppAudioName, AT_TOUSER, AT_STRING, key, AT_ACTLMSG, AT_INTEGER,
          static_cast<int>(code), 0);
    return conf_client->send_ctl(&m);
}

void Video::set_sending_video(int on)
{
    sending_video = on && can_send && in_conference(conf_client) ? 1 : 0;
    media_changed();
}

void Video::set_preview_enabled(int on)
{
    preview_enabled = on && can_send ? 1 : 0;
    media_changed();
}

void Video::set_previewing(int on)
{
    previewing = on && preview_enabled ? 1 : 0;
    media_changed();
}

void Video::enable_video(short on)
{
    if (!can_send)
        return;
    sending_video = on && in_conference(conf_client) ? 1 : 0;
    previewing = on && preview_enabled ? 1 : 0;
    media_changed();
    if (on) {
        send_message(CTL_VIDEO_RESUMED);
        message(APP_STATUS, "Outgoing video resumed", 10);
    } else {
        send_message(CTL_VIDEO_MUTED);
        message(APP_STATUS, "Muting outgoing video. Press mute to resume", 0);
    }
}

bool Video::set_preview(short on)
{
    on = on != 0;
    if (!can_send || on == previewing)
        return false;
    if (previewer)
        previewer->set_preview(on);
    preview_enabled = on;
    previewing = on;
    media_changed();
    return true;
}

void Video::set_pip(short on)
{
    on = on != 0;
    if (!can_send || on == pip)
        return;
    if (previewer)
        previewer->set_pip(on);
    pip = on;
    media_changed();
}

void Video::restore_preview()
{
    if (!controls)
        return;
    controls->set_preview(1);
    controls->reset_preview_ui();
}

void Video::note_receiving(bool on)
{
    if (on && !can_receive)
        return;
    receiving_video = on ? 1 : 0;
    media_changed();
}

void Video::note_sending(bool on)
{
    sending_video = on && can_send ? 1 : 0;
    media_changed();
}

void Video::note_media_gone()
{
    receiving_video = 0;
    sending_video = 0;
    media_changed();
}

void Video::note_received(int bytes)
{
    if (bytes > 0)
        bytes_received += static_cast<uint32_t>(bytes);
}

void Video::pause_for_still()
{
    paused_sending = sending_video;
    paused_previewing = previewing;
    sending_video = 0;
    previewing = 0;
    media_changed();
}

void Video::resume_after_still()
{
    // Sending never resumes outside a conference, so a conference that
    // ended meanwhile stays quiet.
    if (paused_sending)
        sending_video = can_send && in_conference(conf_client) ? 1 : 0;
    if (paused_previewing)
        previewing = preview_enabled ? 1 : 0;
    paused_sending = paused_previewing = 0;
    media_changed();
}

void Video::media_changed()
{
    if (controls)
        controls->update_controls();
    if (preferences)
        preferences->update_controls();
}

void Video::forget(VideoWin* w)
{
    if (!w)
        return;
    if (previewer)
        previewer->forget(w);
    if (no_video)
        no_video->forget(w);
    if (my_video == w)
        my_video = nullptr;
}

void Video::hold_conference(void* client, bool on)
{
    Video* v = static_cast<Video*>(client);
    if (auto* c = dynamic_cast<XtConfClient*>(v ? v->conf_client : nullptr))
        c->hold_control(on);
}

void Video::keep_still(Snap* s)
{
    if (!s)
        return;
    for (auto i = kept.begin(); i != kept.end();) {
        if ((*i)->worth_keeping()) {
            ++i;
        } else {
            delete *i;
            i = kept.erase(i);
        }
    }
    if (ending)
        delete s;
    else
        kept.push_back(s);
}

void Video::forget(Previewer* p)
{
    if (previewer == p)
        previewer = nullptr;
}

void Video::show_help(int topic, APP_MESSAGE failure)
{
    message(APP_STATUS, kOpeningHelp, 10);
    if (!help)
        message(failure, "Help is not available", 10);
    else if (help->showHelpOnTopic(topic) < 0)
        message(failure, help->getMessage(), 10);
}

void Video::enable_audio(short on)
{
    if (on) {
        send_message(CTL_AUDIO_RESUMED);
        message(APP_STATUS, "Outgoing audio resumed", 10);
    } else {
        send_message(CTL_AUDIO_MUTED);
        message(APP_STATUS, "Muting outgoing audio. Press mute to resume", 0);
    }
}

// ---- Conference handlers

namespace {

int user_is_presenter(ConfUser* u)
{
    return u && (u->u_flags & IS_PRESENTER) ? 1 : 0;
}

const char* display_name(ConfUser* u)
{
    return u && u->u_name ? u->u_name : "";
}

int caps_of(ConfClient* c, Msg* msg)
{
    Attribute* caps = c ? c->get_cap(msg) : nullptr;
    return av_find_int(caps, AT_VCAPS, 0);
}

int channel_of(Msg* msg)
{
    return msg ? msg->find_int(AT_CHANNEL, -1) : -1;
}

void status_with_name(Video* v, const char* fmt, const char* name, int seconds)
{
    char buf[600];
    std::snprintf(buf, sizeof buf, fmt, name);
    v->message(APP_STATUS, buf, seconds);
}

}  // namespace

void Video::start_conference()
{
    // The manager may announce a conference again to an instance that
    // registered while it was starting: it is joined already.
    if (conf_client->chnlist.find(0))
        return;
    message(APP_STATUS, "Adding video to the conference", 0);
    ConfUser* me = conf_client->get_me();
    if (conf_client->mode == CONF_ONEWAY && user_is_presenter(me)) {
        can_send = nachos ? 1 : 0;
        can_receive = 0;
    } else if (conf_client->mode == CONF_ONEWAY) {
        can_send = 0;
        can_receive = 1;
    } else {
        can_send = nachos ? 1 : 0;
        can_receive = 1;
    }
    int r;
    if (conf_client->ttl < 0) {
        r = me->listen(0, CP_UDP, conf_client->get_resource("LumenoVideo.Port", nullptr), -1);
    } else {
        char group[256] = "";
        conf_client->get_maddr(1, group, sizeof group);
        r = me->listen(0, CP_MULTICAST, group, -1);
    }
    if (r != 0)
        channel_lost(0);
    if (me->listen(1, CP_TCP, nullptr, -1) != 0)
        channel_lost(1);
    if (!media)
        media = new MediaGuard(conf_client);
    int protects = media->start();
    Attribute* caps =
        av_create(AT_VCAPS, AT_INTEGER,
                  (can_send ? VCAPS_SENDS : 0) + (can_receive ? VCAPS_RECEIVES : 0) + protects, 0);
    conf_client->set_ready(caps);
    av_destroy(caps);
    if (previewer)
        previewer->show(1);
    init_network_video();
    media_changed();
}

void Video::channel_lost(int chnl)
{
    std::string text = chnl == 0 ? "Unable to establish video connection"
                                 : "Unable to establish high quality snap connection";
    // Without the registry no channel can be found by the others: say
    // which service is missing and how it is started.
    VConfClient* c = dynamic_cast<VConfClient*>(conf_client);
    if (c) {
        c->check_registry();
        if (*c->registry_trouble())
            text = text + "\n" + c->registry_trouble();
    }
    message(APP_FATAL, text.c_str(), 0);
}

void Video::add_user(ConfUser* user, Msg* msg)
{
    VideoWin* w = nullptr;
    ConfUser* me = conf_client->get_me();
    if (conf_client->mode == CONF_ONEWAY) {
        int me_p = user_is_presenter(me), them_p = user_is_presenter(user);
        if (!me_p && !them_p)
            return;
        if (me_p && them_p) {
            message(APP_STATUS, "Unknown error: two presenters?", 0);
            return;
        }
        if (them_p) {
            w = new VideoWin(this, user);
            set_preview_enabled(0);
        }
    } else {
        w = new VideoWin(this, user);
    }
    if (w)
        video_list->append(w);
    take_caps(user, w, caps_of(conf_client, msg));
    connect_channel(user, 0);
}

void Video::take_caps(ConfUser* user, VideoWin* w, int vcaps)
{
    if (w && (vcaps & 1) && !w->receiving) {
        w->receiving = 1;
        VideoWin* shown = previewer ? previewer->video_win : nullptr;
        if (previewer && !shown && !(can_send && previewing)) {
            if (previewing)
                set_previewing(0);
            previewer->enable(w);
        } else if (previewer && !shown && pip) {
            previewer->enable(w);
        } else {
            RemoteViewer* rv = new RemoteViewer(this, w);
            rv->enable(nullptr);
        }
    }
    if (media) {
        media->add_peer(user, vcaps, w ? &w->media : nullptr, w ? &w->stills : nullptr);
        if (w)
            w->media_changed();
    }
}

void Video::connect_channel(ConfUser* user, int chnl)
{
    int r = user->connect(chnl);
    if (r != 1)
        connect_done(user, chnl, r);
}

void Video::connect_done(ConfUser* user, int chnl, int result)
{
    if (result == 0) {
        if (chnl == 0)
            connect_channel(user, 1);
        return;
    }
    // Peers are found through the registries: when ours is missing, that
    // is the likely cause, and it stays up until mended.
    VConfClient* c = dynamic_cast<VConfClient*>(conf_client);
    const char* trouble = c ? c->registry_trouble() : "";
    char head[600];
    std::snprintf(head, sizeof head, "Connect to %.500s failed", display_name(user));
    std::string text = std::string(head) + (*trouble ? ".\n" : "") + trouble;
    message(APP_STATUS, text.c_str(), *trouble ? 0 : 10);
    if (chnl == 0 && media)
        media->drop_peer(user);
    VideoWin* w = chnl == 0 && video_list ? video_list->find(user) : nullptr;
    if (w) {
        // Out of every conference role before it goes, so nothing
        // still shows or points at it.
        w->stop_conference();
        video_list->remove(w);
        delete w;
    }
}

void Video::handle_channel_connected(ConfUser* user, Msg* msg)
{
    int chnl = channel_of(msg);
    VideoWin* w = video_list ? video_list->find(user) : nullptr;
    if (chnl != 0)
        return;
    if (rcvbuf_size > 0) {
        Nlist* e = user->find_net(0);
        int fd = e && e->net ? e->net->getrfd() : -1;
        if (fd >= 0 &&
            !raise_rcvbuf(fd, rcvbuf_for(rcvbuf_size, senders_on(conf_client->usrlist, fd))))
            std::perror("Video::handle_channel_connected: setsockopt");
    }
    ConfUser* me = conf_client->get_me();
    if (w || (conf_client->mode == CONF_ONEWAY && user_is_presenter(me))) {
        status_with_name(this, "%.500s has added video to the conference", display_name(user), 10);
        if (previewer && previewer->is_muted())
            send_message(CTL_VIDEO_MUTED);
        else
            note_sending(true);
    }
    if (w) {
        w->start_conference_media(0);
        if (w->viewer && w->window)
            w->window->clear();
    }
}

void Video::handle_channel_failed(ConfUser* user, Msg* msg)
{
    char buf[1200];
    std::snprintf(buf, sizeof buf, "Connect to %.300s failed.  Ensure %.300s can run %s",
                  display_name(user), display_name(user), AppVideoName);
    message(APP_STATUS, buf, 10);
    VideoWin* w = video_win_of(user);
    if (w)
        w->end_conference_media(channel_of(msg));
}

void Video::handle_conf_data(ConfUser* user, Msg* msg)
{
    const char* media_text = msg ? msg->find_string(AT_VMEDIAKEY) : nullptr;
    if (media_text) {
        VideoWin* w = video_win_of(user);
        if (media && user != conf_client->get_me() &&
            media->take_text(user, media_text, w ? &w->media : nullptr, w ? &w->stills : nullptr) &&
            w)
            w->media_changed();
        return;
    }
    int code = msg ? msg->find_int(AT_VCTLMSG, 0) : 0;
    if (code == 0)
        return;
    if (code == CTL_AUDIO_OFF || code == CTL_AUDIO_ON) {
        // Switches of local state come only from the own user's programs.
        if (user != conf_client->get_me())
            return;
        if (previewer)
            previewer->set_audio(code == CTL_AUDIO_ON ? 1 : 0);
        else
            enable_audio(code == CTL_AUDIO_ON ? 1 : 0);
        return;
    }
    VideoWin* w = video_win_of(user);
    if (w)
        w->recv_ctrl_message(static_cast<APP_CTLMSG>(code));
}

void Video::delete_user(ConfUser* user, Msg*)
{
    status_with_name(this, "%.500s has dropped video from the conference", display_name(user), 10);
    if (media)
        media->drop_peer(user);
    VideoWin* w = video_list ? video_list->find(user) : nullptr;
    if (!w)
        return;
    w->stop_conference();
    video_list->remove(w);
    delete w;
}

void Video::change_user(ConfUser* user, Msg* msg)
{
    if (user == conf_client->get_me()) {
        if (previewer)
            previewer->update_title();
        return;
    }
    VideoWin* w = video_win_of(user);
    // Its capabilities again, when its video program announced itself
    // after another of its programs.
    if (conf_client->get_cap(msg) && (caps_of(conf_client, msg) & (VCAPS_SENDS | VCAPS_PROTECTS)))
        take_caps(user, w, caps_of(conf_client, msg));
    // Its video program went while another of its programs stays: the last
    // picture is not taken for live.
    else if (w && w->receiving && conf_client->get_cap(msg) &&
             !(caps_of(conf_client, msg) & VCAPS_SENDS))
        w->set_paused(true);
    if (w && w->viewer && w->viewer != previewer)
        w->viewer->update_title();
}

void Video::stop_conference()
{
    message(APP_STATUS, "", 0);
    while (video_list && video_list->head) {
        VideoWin* w = static_cast<VideoWin*>(video_list->head);
        w->stop_conference();
        video_list->remove(w);
        delete w;
    }
    receiving_video = 0;
    bytes_received = 0;
    sending_video = 0;
    // The conference's key goes with it.
    if (media)
        media->stop();
    if (nachos) {
        can_send = 1;
        preview_enabled = 1;
        previewing = 1;
    }
    if (previewer) {
        previewer->update_controls();
        previewer->update_mute();
    }
    media_changed();
}

void Video::init_network_video()
{
    sequence = 0;
    frame_number = 0;
    bytes_received = 0;
}

// ---- Send loop

void Video::set_fps_limit(int fps)
{
    if (!nachos)
        return;
    int highest = nachos->video_format == 1 ? 25 : 30;
    fps_limit = fps < 1 ? 1 : fps > highest ? highest : fps;
    frame_interval = 1000 / fps_limit - 3;
    set_nachos_timer();
}

void Video::set_replenish(bool on, int ms)
{
    if (!nachos)
        return;
    refresh_ms = ms < 1 ? 1 : ms;
    if (on != nachos->replenish)
        nachos->set_replenish(on);
    // Switching on starts with a whole picture.
    gettimeofday(&last_whole, nullptr);
}

void Video::set_nachos_timer()
{
    if (nachos_timer)
        XtRemoveTimeOut(nachos_timer);
    nachos_timer = 0;
    if (frame_clock < 0 && !frame_clock_input) {
        frame_clock = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (frame_clock >= 0)
            frame_clock_input = XtAppAddInput(app_context, frame_clock,
                                              reinterpret_cast<XtPointer>(XtInputReadMask),
                                              frame_clock_callback, this);
    }
    long ms = frame_interval > 0 ? frame_interval : 1;
    // The clock ticks at the rate itself: the interval's allowance for a
    // late timer made a limit of 30 frames a second into 33 with a clock
    // that is not late, and a clock that keeps its own time does not drift.
    long long ns = fps_limit > 0 ? 1000000000LL / fps_limit : ms * 1000000LL;
    itimerspec every{};
    every.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    every.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
    every.it_interval = every.it_value;
    if (frame_clock >= 0 && timerfd_settime(frame_clock, 0, &every, nullptr) == 0)
        return;
    nachos_timer =
        XtAppAddTimeOut(app_context, static_cast<unsigned long>(ms), nachos_timer_callback, this);
}

void Video::frame_clock_callback(XtPointer client, int* fd, XtInputId*)
{
    Video* self = static_cast<Video*>(client);
    uint64_t ticks = 0;
    // Nothing to read is a tick already taken, or one a new setting
    // replaced; ticks missed while busy make no burst of frames.
    if (read(*fd, &ticks, sizeof ticks) != static_cast<ssize_t>(sizeof ticks) || !self->nachos)
        return;
    self->handle_video_data();
}

void Video::nachos_timer_callback(XtPointer client, XtIntervalId*)
{
    Video* self = static_cast<Video*>(client);
    self->nachos_timer = 0;
    if (!self->nachos)
        return;
    // Scheduled before the work, so the work overlaps the interval.
    self->set_nachos_timer();
    self->handle_video_data();
}

void Video::handle_video_data()
{
    if (!previewing && !sending_video)
        return;
    if (!nachos)
        return;
    struct timeval now;
    gettimeofday(&now, nullptr);
    if (nachos->replenish) {
        long long ms =
            (now.tv_sec - last_whole.tv_sec) * 1000LL + (now.tv_usec - last_whole.tv_usec) / 1000;
        // Whoever starts to receive would otherwise wait for the refresh.
        int receivers = video_list ? video_list->num_nodes() : 0;
        bool joined = sending_video && (!replenish_sending || receivers > replenish_receivers);
        replenish_sending = sending_video;
        replenish_receivers = receivers;
        // A clock set back counts as due, so it cannot hold the refresh off.
        if (joined || ms >= refresh_ms || ms < 0) {
            nachos->refresh();
            last_whole = now;
        }
    }
    int old_width = nachos->width, old_height = nachos->height;
    if (nachos->grab_compressed_frame() < 0) {
        if (nachos->width != old_width || nachos->height != old_height)
            follow_capture_size();
        return;
    }
    // The frame goes out at its end, or when the batch is full, every
    // peer's packets in one go; only what is sent is counted as sent.
    if (send_batch && send_batch->room() < max_packet) {
        delete send_batch;
        send_batch = nullptr;
    }
    if (!send_batch)
        send_batch = new SendBatch(kSendBatchPackets, max_packet, max_packet + MEDIA_OVERHEAD);
    SendBatch* batch = send_batch;
    bool decoded = false;
    // A sealed packet must still fit the packet size: its envelope comes
    // out of the payload, unless that would leave no room for a cell.
    int room = max_payload;
    int overhead = sending_video && media ? media->overhead() : 0;
    if (room - overhead >= 4)
        room -= overhead;
    for (;;) {
        unsigned char* packet = batch->next();
        unsigned char* payload = packet + VIDEO_PACKET_HEADERS;
        cellb_hdr cellb;
        int length = 0;
        int last = nachos->encode_cellb_packet(frame_number, &cellb, payload, &length, room);
        if (last < 0 || length < 0)
            break;
        rtp_hdr rtp;
        rtp.version = VIDEO_VERSION;
        rtp.channel = 0;
        rtp.option = 0;
        rtp.end_of_frame = last ? 1 : 0;
        rtp.format = VIDEO_FORMAT_CELLB;
        rtp.sequence = sequence++;
        rtp.timestamp = video_timestamp(now.tv_sec, now.tv_usec);
        put_rtp_hdr(rtp, packet);
        put_cellb_hdr(cellb, packet + VIDEO_HDR_SIZE);
        if (previewing && my_video && my_video->decoder) {
            my_video->decoder->decode(&cellb, payload, length);
            decoded = true;
        }
        int size = VIDEO_PACKET_HEADERS + length;
        batch->add(size);
        if (last)
            break;
        if (batch->full())
            send_packets();
    }
    send_packets();
    if (previewing && decoded && my_video->window) {
        my_video->window->blast_image();
        ++my_video->frames;
    }
    ++frames_sent;
    ++frame_number;
}

void Video::send_packets()
{
    SendBatch* batch = send_batch;
    if (!batch || batch->size() == 0)
        return;
    if (!sending_video) {
        for (int i = 0; i < batch->size(); ++i)
            bytes_sent += static_cast<uint32_t>(batch->length(i));
        batch->clear();
        return;
    }
    int sent = !conf_client ? -1 : media ? media->send(batch) : conf_client->send_dat(0, batch);
    batch->clear();
    if (sent > 0)
        bytes_sent += static_cast<uint32_t>(sent);
}

void Video::set_send_size(NACHOS_SIZE size)
{
    if (!nachos)
        return;
    if (size != nachos->size)
        nachos->set_size(size);
    if (my_video)
        my_video->set_recv_size(nachos->width, nachos->height);
}

void Video::set_input(NACHOS_PORT port)
{
    if (!nachos)
        return;
    int old_width = nachos->width;
    nachos->set_input(port);
    if (nachos->width != old_width)
        follow_capture_size();
}

// The board switched between NTSC and PAL, or a live clip changed its
// size: rate limit, local picture and size choices follow.
void Video::follow_capture_size()
{
    set_fps_limit(fps_limit);
    set_send_size(nachos->size);
    if (preferences)
        preferences->reset_resolution_ui();
}

void Video::get_stats(float* fps, int* sent_kbps, int* received_kbps)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    double dt = static_cast<double>(now.tv_sec - stats_time.tv_sec) +
                static_cast<double>(now.tv_usec - stats_time.tv_usec) * 1e-6;
    stats.sample(dt, frames_sent, bytes_sent, bytes_received, fps, sent_kbps, received_kbps);
    stats_time = now;
    frames_sent = 0;
    bytes_sent = 0;
    bytes_received = 0;
}

void Video::main_loop()
{
    for (;;) {
        XEvent event;
        XtAppNextEvent(app_context, &event);
        XtDispatchEvent(&event);
        // The events read in with this one first; asking the toolkit what
        // is pending would read the X socket again, in vain, after every
        // event, and the next wait reads it anyway.
        while (XEventsQueued(display, QueuedAlready) > 0)
            XtAppProcessEvent(app_context, XtIMXEvent);
    }
}

void cplusplus_main(int argc, char** argv)
{
    Video* video = new Video(argc, argv);
    video->initialize(argc, argv);
    _Video = video;
    video->install_dump_signal();
    video->main_loop();
}

// --- Settings file and statistics timer ---------------------------------

namespace {

const char kPreviewZoom[] = "LumenoVideo.PreviewZoomSize";
const char kRemoteZoom[] = "LumenoVideo.RemoteZoomSize";
const char kPipLocation[] = "LumenoVideo.PipLocation";
const int kDefaultZoom = 2;
const unsigned long kStatsIntervalMs = 500;

}  // namespace

void Video::load_properties()
{
    Properties file;
    file.load(kUserDefaultsFile);
    delete properties;
    properties = new Properties();
    properties->setEnum(kPreviewZoom, ZoomSizeProps,
                        file.getEnum(kPreviewZoom, ZoomSizeProps, kDefaultZoom));
    properties->setEnum(kRemoteZoom, ZoomSizeProps,
                        file.getEnum(kRemoteZoom, ZoomSizeProps, kDefaultZoom));
    properties->setString(kPipLocation, file.getString(kPipLocation, "0+0"));
    // Copies of what the file says are no changes of the user's: a save
    // leaves their lines, or the included file they came from, alone.
    properties->settle();
    // The user's file also holds resources the windows read, such as the
    // comment address; it never overrides the command line's.
    if (display) {
        XrmDatabase db = XtDatabase(display);
        XrmCombineFileDatabase(Properties::pathName(kUserDefaultsFile).c_str(), &db, False);
    }
    if (controls)
        controls->load_properties(&file);
    if (preferences)
        preferences->load_properties(&file);
}

void Video::save_properties()
{
    if (previewer)
        previewer->set_pip_location_prop();
    if (properties)
        properties->saveMerge(kUserDefaultsFile);
}

void Video::set_stats_timer()
{
    if (stats_timer)
        XtRemoveTimeOut(stats_timer);
    stats_timer = XtAppAddTimeOut(app_context, kStatsIntervalMs, stats_timer_callback, this);
}

void Video::stats_timer_callback(XtPointer client, XtIntervalId*)
{
    Video* video = static_cast<Video*>(client);
    // This timer has fired: its id must not be removed again.
    video->stats_timer = 0;
    video->set_stats_timer();
    if (video->preferences)
        video->preferences->update_stats();
    if (!video->no_video)
        video->no_video = new NoVideoWatch(video);
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    video->no_video->check(static_cast<uint64_t>(t.tv_sec) * 1000 +
                           static_cast<uint64_t>(t.tv_nsec) / 1000000);
}
