#include "app/Video.h"

#include <X11/StringDefs.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <string>

#include "app/Properties.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "ui/Controls.h"
#include "ui/Preferences.h"
#include "util/Path.h"

const char* const AppVideoName = "Lumeno Video";
const char* const AppVideoVersion = "2.0.1";
const char* const AppVideoExec = "lumenovid";
const int AppVideoProto = 1;
const char* const BuildDate = "94/06/17";
const char* const AppAudioName = "Lumeno Audio";
const int AppVideoPatchLevel = 22;

Video* _Video = nullptr;

namespace {

const int kDefaultMaxPacket = 1458;
const int kLargestPacket = 8192;
// Two headers of 20 bytes and one four-byte cell code.
const int kSmallestPacket = 24;
const int kPacketHeaders = 8 + 12;
const int kDefaultRcvbuf = 16384;
const int kLargestRcvbuf = 65536;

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
        return kDefaultMaxPacket;
    if (v > kLargestPacket)
        return kLargestPacket;
    if (v < kSmallestPacket)
        return kSmallestPacket;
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

Video::Video(int& argc, char** argv)
{
    util::set_env(argv[0]);
    exec_path = copy_string(argv[0]);
    const char* slash = std::strrchr(argv[0], '/');
    name = copy_string(slash ? slash + 1 : argv[0]);

    max_packet = max_packet_from(std::getenv("LUMENOVID_MAXPACKET"));
    max_payload = max_packet - kPacketHeaders;
    rcvbuf_size = rcvbuf_from(std::getenv("LUMENOVID_SO_RCVBUF"));

    XtSetLanguageProc(nullptr, nullptr, nullptr);
    XtToolkitInitialize();
    app_context = XtCreateApplicationContext();
    XtAppSetFallbackResources(app_context, fallback_resources);
    display = XtOpenDisplay(app_context, nullptr, nullptr, "LumenoVideo", nullptr, 0, &argc, argv);
    // The toolkit took the user's locale; numbers written to files must
    // still use a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    if (!display) {
        std::fprintf(stderr, "%s: can't open X display, exiting...\n", argv[0]);
        std::exit(-1);
    }
    // Every program started later uses the display actually opened.
    setenv("DISPLAY", DisplayString(display), 1);

    parse_options(argc, argv);
}

Video::~Video()
{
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

void Video::initialize(int, char**)
{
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
    (void)seconds;
    switch (kind) {
    case APP_STATUS:
    case APP_ERROR:
    case APP_FATAL:
        // Until the main window exists every report goes to standard error.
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

void Video::debug(FILE* out, int indent)
{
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
    std::fflush(out);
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
}

void Video::set_preview_enabled(int on)
{
    preview_enabled = on && can_send ? 1 : 0;
}

void Video::set_previewing(int on)
{
    previewing = on && preview_enabled ? 1 : 0;
}

void Video::enable_video(short on)
{
    if (!can_send)
        return;
    set_sending_video(on);
    set_previewing(on);
    if (on) {
        send_message(CTL_VIDEO_RESUMED);
        message(APP_STATUS, "Outgoing video resumed", 10);
    } else {
        send_message(CTL_VIDEO_MUTED);
        message(APP_STATUS, "Muting outgoing video. Press mute to resume", 0);
    }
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
        while (XtAppPending(app_context) & XtIMXEvent)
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
    if (controls)
        controls->load_properties(&file);
    if (preferences)
        preferences->load_properties(&file);
}

void Video::save_properties()
{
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
}
