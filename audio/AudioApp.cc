/*
 * Runs the audio side of a conference: captured frames are encoded and sent, and the participants'
 * streams are mixed and played. run() reads the settings, opens window, devices and conference in
 * that order, then processes toolkit events until quit() or a signal ends the loop. tick() is the
 * heartbeat: it reads the datagrams that came into each peer's stream and plays the frames that
 * are due. Captured sound passes through send_pcm(), called from the tick or when the source's
 * descriptor is readable. Conference events fill and empty peers_, which receiving, playing and
 * the window share.
 */
#include "audio/AudioApp.h"

#include <signal.h>
#include <strings.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <X11/Shell.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "app/Properties.h"
#include "audio/AConfClient.h"
#include "audio/AudioEnds.h"
#include "audio/AudioFormat.h"
#include "audio/AudioGuard.h"
#include "audio/EchoCanceller.h"
#include "audio/EchoChoice.h"
#include "audio/Mixer.h"
#include "audio/PulseServer.h"
#include "conf/Attribute.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/NetData.h"
#include "conf/Prog.h"
#include "net/ConfProto.h"

const char* const AppAudioName = "Lumeno Audio";
const char* const AppAudioVersion = "2.0.1";
const int AppAudioProto = 1;

namespace {

// The video application's codes for the microphone.
enum { CODE_AUDIO_OFF = 1, CODE_AUDIO_ON = 2 };

// The user's settings of this program, in the family's file.
const char kSourceKey[] = "LumenoAudio.Source";
const char kSinkKey[] = "LumenoAudio.Sink";
const char kVolumeKey[] = "LumenoAudio.Volume";
const char kEchoKey[] = "LumenoAudio.EchoCancel";

// The program's own options, parsed by the toolkit together with its
// standard ones, so that their values and abbreviations are read as in
// any toolkit program; they become resources of the application.
XrmOptionDescRec kOptions[] = {
    {const_cast<char*>("-confmgr"), const_cast<char*>(".confmgr"), XrmoptionNoArg,
     const_cast<char*>("on")},
    {const_cast<char*>("-nowindow"), const_cast<char*>(".nowindow"), XrmoptionNoArg,
     const_cast<char*>("on")},
    {const_cast<char*>("-source"), const_cast<char*>(".source"), XrmoptionSepArg, nullptr},
    {const_cast<char*>("-sink"), const_cast<char*>(".sink"), XrmoptionSepArg, nullptr},
    {const_cast<char*>("-echocancel"), const_cast<char*>(".echocancel"), XrmoptionSepArg, nullptr},
    {const_cast<char*>("-v"), const_cast<char*>(".version"), XrmoptionNoArg,
     const_cast<char*>("on")},
};

// The window's title unless the user's resources name another.
String kFallback[] = {const_cast<char*>("LumenoAudio.title: Lumeno Audio"), nullptr};

// The handlers only set these flags. The real work prints and calls the toolkit, which a signal
// handler may not do, so the loop and tick() pick the flags up later.
volatile sig_atomic_t g_term = 0;
volatile sig_atomic_t g_toggle = 0;
volatile sig_atomic_t g_dump = 0;

void on_term(int)
{
    g_term = 1;
}

void on_toggle(int)
{
    g_toggle = 1;
}

void on_dump(int)
{
    g_dump = 1;
}

}  // namespace

// Room for the largest sealed packet: a longer datagram is not ours.
AudioApp::AudioApp() : batch_(new NetBatch(kBatch, AUDIO_MAX_PACKET + MEDIA_OVERHEAD))
{
    // Goes with SO_TIMESTAMP, which AConfClient sets on the sockets: take_datagrams() asks for the
    // arrival time of each datagram.
    batch_->keep_times();
}

AudioApp::~AudioApp()
{
    // Taken down against the order of making: the guard was built on the client, the client on
    // prog_ and the context. The context goes after everything that used it, and the clock's
    // descriptor is closed once no input refers to it.
    window_.reset();
    peers_.clear();
    delete guard_;
    delete client_;
    delete prog_;
    if (context_)
        XtDestroyApplicationContext(context_);
    if (clock_fd_ >= 0)
        close(clock_fd_);
}

uint64_t AudioApp::now_ms() const
{
    struct timespec t;
    // The monotonic clock, so that setting the system's time neither skips nor repeats frames. 12
    // s and 345678901 ns give 12345.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

void AudioApp::message(const char* text)
{
    std::fprintf(stderr, "%s: %s\n", AppAudioName, text);
    if (window_)
        window_->show_message(text);
}

bool AudioApp::parse_options(int argc, char** argv, XrmDatabase db, const char* name, bool display)
{
    auto option = [&](const char* resource, const char* cls) -> const char* {
        // For the name "lumenoaud" and the resource "source" this looks up "lumenoaud.source",
        // with the class "LumenoAudio.Source". The text found belongs to the database, which run()
        // may destroy after parsing, so values that are kept are copied into strings.
        std::string n = std::string(name) + "." + resource;
        std::string c = std::string("LumenoAudio.") + cls;
        char* type = nullptr;
        XrmValue v;
        if (!db || !XrmGetResource(db, n.c_str(), c.c_str(), &type, &v) || !v.addr)
            return nullptr;
        return static_cast<const char*>(v.addr);
    };
    auto flag = [&](const char* resource, const char* cls) {
        const char* v = option(resource, cls);
        return v && (strcasecmp(v, "on") == 0 || strcasecmp(v, "true") == 0 ||
                     strcasecmp(v, "yes") == 0);
    };
    // The weakest comes last here: a saved device counts only where the environment gave none or
    // an empty one, and an option further down replaces both.
    const char* src = std::getenv("LUMENOAUD_SOURCE");
    const char* snk = std::getenv("LUMENOAUD_SINK");
    source_name_ = src ? src : "";
    sink_name_ = snk ? snk : "";
    // Devices chosen in the window before, unless the caller names others.
    Properties file;
    file.load(kUserDefaultsFile);
    const char* dev = file.getString(kSourceKey, "");
    // The file holds the bare device name, as window_source() got it; open_source() wants the kind
    // in front.
    if (source_name_.empty() && *dev)
        source_name_ = std::string("pulse:") + dev;
    dev = file.getString(kSinkKey, "");
    if (sink_name_.empty() && *dev)
        sink_name_ = std::string("pulse:") + dev;
    int v = file.getInteger(kVolumeKey, 100);
    // Kept within 0 to 200 percent whatever the file says: -5 becomes 0 and 250 becomes 200.
    // Without an entry it is 100.
    volume_ = v < 0 ? 0 : v > 200 ? 200 : v;
    echo_setting_ = file.getString(kEchoKey, "");
    // Looked at before the leftover words, so -v answers even beside a wrong option.
    if (flag("version", "Version")) {
        std::printf("%s %s\n", AppAudioName, AppAudioVersion);
        std::exit(0);
    }
    attach_ = flag("confmgr", "Confmgr");
    windowless_ = flag("nowindow", "Nowindow");
    if (const char* o = option("source", "Source"))
        source_name_ = o;
    if (const char* o = option("sink", "Sink"))
        sink_name_ = o;
    const char* echo = option("echocancel", "Echocancel");
    // Only these exact words will do, unlike flag(), which ignores case and knows other words for
    // yes.
    bool echo_ok = !echo || std::strcmp(echo, "on") == 0 || std::strcmp(echo, "off") == 0;
    if (echo)
        echo_option_ = echo;
    // What neither the toolkit nor the program took.
    if (argc > 1 || !echo_ok) {
        // The parser has removed what it knew and left argv[0], so argv[1] is the first unknown
        // word. It is reported first when the echo option is wrong too.
        if (argc > 1)
            std::fprintf(stderr, "lumenoaud: %s: not an option, or its value is missing%s\n",
                         argv[1], display ? "" : " (the toolkit's options need a display)");
        else
            std::fprintf(stderr, "lumenoaud: -echocancel is on or off\n");
        std::fprintf(stderr,
                     "usage: lumenoaud [-confmgr] [-nowindow] [-source pulse[:NAME]|tone:HZ|"
                     "wav:PATH|loop:PATH|none] [-sink pulse[:NAME]|wav:PATH|none]\n"
                     "                 [-echocancel on|off] [-v] [toolkit options]\n");
        return false;
    }
    return true;
}

int AudioApp::run(int argc, char** argv)
{
    XtToolkitInitialize();
    // Needed without a display as well: the timers, the socket inputs and the event loop hang on
    // the context.
    context_ = XtCreateApplicationContext();
    // Must come before the display is opened, as the resource database is built then.
    XtAppSetFallbackResources(context_, kFallback);
    Display* display = open_display(&argc, argv);
    bool taken;
    if (display) {
        String name = nullptr, cls = nullptr;
        // The name may come from -name, and the options were stored under it; looking under a
        // fixed name would miss them.
        XtGetApplicationNameAndClass(display, &name, &cls);
        taken = parse_options(argc, argv, XtDatabase(display), name, true);
    } else {
        // No toolkit to parse them: the resource manager reads the
        // program's own options alone.
        XrmDatabase own = nullptr;
        // The options are stored under the name given here, so parse_options() must be given the
        // same one.
        XrmParseCommand(&own, kOptions, XtNumber(kOptions), "lumenoaud", &argc, argv);
        taken = parse_options(argc, argv, own, "lumenoaud", false);
        if (own)
            XrmDestroyDatabase(own);
    }
    // Status 2 stands for wrong usage, 1 for a failed start.
    if (!taken)
        return 2;
    // open_display() stops only at the full word -nowindow. An abbreviation or a resource is known
    // only after the toolkit has parsed it, and the display is open by then.
    if (display && windowless_) {
        XtCloseDisplay(display);
        display = nullptr;
    }
    if (display) {
        // Named as the toolkit named the application (-name), so that
        // -geometry and the user's resources reach the window.
        Widget shell = XtVaAppCreateShell(nullptr, "LumenoAudio", applicationShellWidgetClass,
                                          display, nullptr);
        window_.reset(new AudioWindow(this, shell, volume_, muted_));
    }
    std::string why;
    source_ = open_source(source_name_.empty() ? nullptr : source_name_.c_str(), &why);
    // The sink is tried only after the source opened, so why tells of the first failure.
    if (source_)
        sink_ = open_sink(sink_name_.empty() ? nullptr : sink_name_.c_str(), &why);
    if (!source_ || !sink_) {
        message(why.c_str());
        return 1;
    }
    // A canceller that cannot be made does not stop the program: with canceller_ null, send_pcm()
    // and play_frame() pass the sound unchanged.
    if (echo_cancel_wanted(echo_option_, echo_setting_, source_name_)) {
        canceller_.reset(new EchoCanceller(true, true));
        if (!canceller_->ok()) {
            message("Echo cancellation is not available: the microphone is sent as it is");
            canceller_.reset();
        }
    }
    if (!encoder_.ok()) {
        message("Cannot make the Opus encoder");
        return 1;
    }
    unsigned char id[4];
    if (RAND_bytes(id, sizeof id) == 1)
        std::memcpy(&out_.sender, id, sizeof id);
    // The starting number is taken from the random sender's bits 7 to 22, without a second draw: a
    // sender of 0x00010080 gives 513.
    out_.sequence = static_cast<uint16_t>(out_.sender >> 7);

    prog_ = new Prog(const_cast<char*>(AppAudioName), const_cast<char*>(AppAudioVersion),
                     AppAudioProto, const_cast<char*>("lumenoaud"), 1);
    client_ = new AConfClient(prog_, this, context_);
    // Client and guard both exist before init(), because the conference events use the two without
    // checking.
    guard_ = new AudioGuard(client_);
    if (client_->init(attach_ ? 1 : 0) != 0) {
        std::string text = "Could not initialize conference";
        if (!client_->error().empty())
            text += ": " + client_->error();
        message(text.c_str());
        return 1;
    }
    // SIGTERM and SIGINT end the loop, SIGUSR1 toggles the microphone, SIGUSR2 prints the state.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_toggle;
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = on_dump;
    sigaction(SIGUSR2, &sa, nullptr);
    client_->start_dispatch();
    watch_source();
    // The origin of frame time: frame n is due n * AUDIO_FRAME_MS after it. Set late, so that the
    // time spent on starting does not count as frames missed.
    start_ms_ = now_ms();
    // The toolkit's timers count in whole milliseconds and spin through
    // the last one before they are due, every frame: a timer descriptor
    // wakes the loop once, on time. The toolkit's timer stays for a
    // system without one.
    clock_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // The first pair is the interval, the second the first expiry. A zero second pair would leave
    // the timer disarmed.
    struct itimerspec every = {{0, AUDIO_FRAME_MS * 1000000L}, {0, AUDIO_FRAME_MS * 1000000L}};
    if (clock_fd_ >= 0 && timerfd_settime(clock_fd_, 0, &every, nullptr) == 0) {
        XtAppAddInput(context_, clock_fd_, reinterpret_cast<XtPointer>(XtInputReadMask),
                      clock_callback, this);
    } else {
        if (clock_fd_ >= 0)
            close(clock_fd_);
        // The value -1 also tells tick() that it has to set the next timer itself.
        clock_fd_ = -1;
        XtAppAddTimeOut(context_, AUDIO_FRAME_MS, tick_callback, this);
    }
    // Blocks until something happens. The frame clock wakes it regularly, so the flags are noticed
    // soon even when all else is quiet.
    while (!quitting_ && !g_term)
        XtAppProcessEvent(context_, XtIMAll);
    save_settings();
    return status_;
}

void AudioApp::quit(int status)
{
    // Only marks the end: the loop in run() stops after the running callback has returned, so
    // callers may go on using the object.
    status_ = status;
    quitting_ = true;
}

void AudioApp::tick_callback(XtPointer self, XtIntervalId*)
{
    static_cast<AudioApp*>(self)->tick();
}

void AudioApp::clock_callback(XtPointer self, int* fd, XtInputId*)
{
    uint64_t expirations;
    // Read to empty it; how many expired is the clock's business in tick().
    if (read(*fd, &expirations, sizeof expirations) < 0) {
        // EAGAIN: woken for nothing.
    }
    static_cast<AudioApp*>(self)->tick();
}

void AudioApp::capture_callback(XtPointer self, int*, XtInputId*)
{
    AudioApp* app = static_cast<AudioApp*>(self);
    int16_t pcm[AUDIO_FRAME];
    // One wakeup may stand for several frames, so the source is read until it has no more.
    while (app->source_->read(pcm))
        app->send_pcm(pcm);
}

void AudioApp::watch_source()
{
    int fd = source_->ready_fd();
    // The same descriptor keeps its input; registering it again would call the callback twice.
    if (fd == capture_fd_)
        return;
    if (capture_id_)
        XtRemoveInput(capture_id_);
    // Without a descriptor capture_id_ is 0, and tick() then reads the source frame by frame.
    capture_id_ = fd >= 0
                      ? XtAppAddInput(context_, fd, reinterpret_cast<XtPointer>(XtInputReadMask),
                                      capture_callback, this)
                      : 0;
    capture_fd_ = fd;
}

void AudioApp::tick()
{
    if (g_toggle) {
        // Cleared before acting, so that a signal coming during the work is not lost.
        g_toggle = 0;
        set_muted(!muted_, true);
    }
    if (g_dump) {
        g_dump = 0;
        debug();
    }
    poll_ends();
    if (window_ && frames_ % 5 == 0)
        update_window();
    // Frames follow the clock, not the timer: a late tick catches up, a
    // long stall is not played back in a rush.
    uint64_t due = (now_ms() - start_ms_) / AUDIO_FRAME_MS;
    // With frames_ at 100 and due at 150, frames_ jumps to 140: ten frames are played and forty
    // left out. A due of 110 is still caught up in full.
    if (due > frames_ + 10)
        frames_ = due - 10;
    // Read before playing, so that what has just come can be in the frames mixed below.
    client_->read_channel();
    // A source that says when it has a frame is read then; one that has
    // gone quiet shows no level.
    if (capture_id_ && frames_ > captured_at_ + 5)
        level_ = 0;
    while (frames_ < due) {
        if (!capture_id_)
            send_frame();
        play_frame();
        frames_++;
    }
    // The descriptor repeats by itself; a toolkit timer fires once and has to be set again.
    if (clock_fd_ >= 0)
        return;
    // With a start of 1000, 50 frames done and 20 ms a frame, next is 2020. At 2005 the wait is 15
    // ms; at 2030 it is 1 ms, as the unsigned difference would wrap to a huge one.
    uint64_t next = start_ms_ + (frames_ + 1) * AUDIO_FRAME_MS, now = now_ms();
    XtAppAddTimeOut(context_, next > now ? next - now : 1, tick_callback, this);
}

void AudioApp::poll_ends()
{
    std::string text;
    for (int end = 0; end < 2; end++) {
        EndNews n;
        // Each end is asked until it answers END_NONE, so several pieces of news in one frame are
        // all shown.
        while ((n = end == 0 ? source_->poll(&text) : sink_->poll(&text)) != END_NONE) {
            message(text.c_str());
            if (n == END_GONE)
                set_muted(true, true);
        }
    }
}

void AudioApp::send_frame()
{
    int16_t pcm[AUDIO_FRAME];
    // Called through even without a frame, since the stream's timestamp must advance for it.
    send_pcm(source_->read(pcm) ? pcm : nullptr);
}

void AudioApp::send_pcm(int16_t* pcm)
{
    bool have = pcm != nullptr;
    // Lets tick() see when a source read through its descriptor has gone quiet.
    if (have)
        captured_at_ = frames_;
    // Even a muted microphone is cleaned, so the canceller stays in step.
    if (have && canceller_)
        canceller_->near_end(pcm);
    // Measured after the canceller, and while muted too; update_window() shows 0 then.
    level_ = have ? frame_level(pcm) : 0;
    // The clock of the stream runs on while nothing is sent.
    uint32_t ts = out_.timestamp;
    // After ten muted frames the next packet has the following sequence number, but a timestamp
    // eleven frames beyond the last one sent. So the pause shows as time, not as missing packets.
    out_.timestamp += AUDIO_FRAME;
    if (!have || muted_ || !in_conf_)
        return;
    unsigned char opus[AUDIO_MAX_PAYLOAD], packet[AUDIO_MAX_PACKET];
    int n = encoder_.encode(pcm, opus, sizeof opus);
    audio_hdr h = out_;
    h.timestamp = ts;
    // Nothing encoded and a packet that does not fit both end as -1.
    int len = n > 0 ? write_audio_packet(h, opus, n, packet, sizeof packet) : -1;
    if (len < 0)
        return;
    // Counted only once a packet was built, so a failed frame leaves no gap in the numbers. The
    // header h was copied before and carries the old number.
    out_.sequence++;
    guard_->send(packet, len);
}

void AudioApp::play_frame()
{
    Mixer mix;
    int16_t frame[AUDIO_FRAME];
    double worst = 0;
    for (auto& p : peers_) {
        ReceiveStream& s = p.second->stream;
        // Every stream gives up one frame per frame of the clock, so all of them move on together.
        s.pull(frame);
        mix.add(frame);
        // The worst listener decides, since one encoding serves everybody: losses of 1.2 and 3.6
        // percent give 4 after rounding.
        if (s.loss_percent() > worst)
            worst = s.loss_percent();
    }
    // What reaches us is the best guess of what our packets meet.
    if (frames_ % 50 == 0)
        encoder_.set_expected_loss(static_cast<int>(worst + 0.5));
    mix.finish(volume_ / 100.0, frame);
    // The canceller gets exactly what the sink gets, volume included, because that is the sound
    // that can return through the microphone.
    if (canceller_)
        canceller_->far_end(frame);
    sink_->write(frame);
}

void AudioApp::start_conference()
{
    ConfUser* me = client_->get_me();
    int r;
    // A negative ttl means no multicast: an ordinary UDP channel is opened instead.
    if (client_->ttl < 0) {
        r = me->listen(0, CP_UDP, nullptr, -1);
    } else {
        // A group of its own: the video's is derived from channel 1.
        char group[256] = "";
        client_->get_maddr(2, group, sizeof group);
        r = me->listen(0, CP_MULTICAST, group, -1);
    }
    if (r != 0)
        message("Unable to establish audio connection");
    // Started before the announcement, because its result goes into the capability bits that the
    // others read. A failed listen above does not prevent joining.
    int protects = guard_->start();
    Attribute* caps = av_create(AT_ACAPS, AT_INTEGER, ACAPS_SENDS | ACAPS_RECEIVES | protects, 0);
    client_->set_ready(caps);
    // The list stays ours after set_ready(), unlike the attribute handed to send_to().
    av_destroy(caps);
    in_conf_ = true;
    message("Adding audio to the conference");
}

void AudioApp::stop_conference()
{
    peers_.clear();
    guard_->stop();
    // From here send_pcm() drops its frames, while source, sink and clock keep running.
    in_conf_ = false;
    message("The conference is over");
}

void AudioApp::add_user(ConfUser* user, Msg* msg)
{
    std::unique_ptr<Peer>& p = peers_[user];
    // A participant announced again starts with a fresh stream and fresh counts. The guard must be
    // given the new address of media afterwards, as the old Peer is gone.
    p.reset(new Peer());
    p->acaps = av_find_int(client_->get_cap(msg), AT_ACAPS, 0);
    guard_->set_peer(user, p->acaps, &p->media);
    int r = user->connect(0);
    // The value 1 means the result comes later through connect_done(); anything else is final and
    // reported at once.
    if (r != 1)
        connect_done(user, 0, r);
}

void AudioApp::connect_done(ConfUser* user, int, int result)
{
    char key[512];
    user->key(key, sizeof key);
    char text[600];
    // Room for the longest case: a key of 511 characters and 18 for the words around it make 529,
    // with the end mark 530.
    std::snprintf(text, sizeof text, result == 0 ? "Hearing %s" : "Connect to %s failed", key);
    message(text);
}

void AudioApp::change_user(ConfUser* user, Msg* msg)
{
    auto p = peers_.find(user);
    Attribute* caps = client_->get_cap(msg);
    // A change that carries no capabilities leaves the known ones as they are.
    if (p == peers_.end() || !caps)
        return;
    int acaps = av_find_int(caps, AT_ACAPS, 0);
    // Worked out before the old value is overwritten. Going from 0 to 13 connects again; going
    // from 13 to 5 only informs the guard.
    bool late = p->second->acaps == 0 && acaps != 0;
    p->second->acaps = acaps;
    guard_->set_peer(user, acaps, &p->second->media);
    // Its audio program came after its first announcement: its channel
    // may not have been there to connect to.
    if (late) {
        int r = user->connect(0);
        if (r != 1)
            connect_done(user, 0, r);
    }
}

void AudioApp::delete_user(ConfUser* user)
{
    // The guard lets go first, while the media it was given the address of still exists.
    guard_->drop_peer(user);
    peers_.erase(user);
}

void AudioApp::handle_data(ConfUser* user, Msg* msg)
{
    const char* media_text = msg ? msg->find_string(AT_AMEDIAKEY) : nullptr;
    if (media_text) {
        auto p = peers_.find(user);
        // A key in our own name or from somebody not in peers_ is ignored.
        if (user != client_->get_me() && p != peers_.end())
            guard_->take_text(user, media_text, &p->second->media);
        return;
    }
    int code = msg ? msg->find_int(AT_ACTLMSG, 0) : 0;
    // Only the own user's video application switches the microphone.
    if (user != client_->get_me())
        return;
    // tell_video is false because the change came from the video application; sending it back
    // would only echo it.
    if (code == CODE_AUDIO_OFF || code == CODE_AUDIO_ON)
        set_muted(code == CODE_AUDIO_OFF, false);
}

void AudioApp::set_muted(bool muted, bool tell_video)
{
    // Repeating the present state does nothing, so no message is shown and no code goes out.
    if (muted == muted_)
        return;
    muted_ = muted;
    if (window_)
        window_->show_muted(muted);
    message(muted ? "Microphone muted" : "Microphone on");
    if (tell_video)
        send_video_code(muted ? CODE_AUDIO_OFF : CODE_AUDIO_ON);
}

void AudioApp::send_video_code(int code)
{
    // Without a user of our own there is nobody to address, and the code is dropped.
    ConfUser* me = client_->get_me();
    if (!me)
        return;
    client_->send_to(me, kVideoName, av_create(AT_VCTLMSG, AT_INTEGER, code, 0));
}

void AudioApp::take_datagrams(NetData* data)
{
    // Read on the frame clock; each datagram counts as come when the
    // kernel took it, on this program's clock. A flood is left to the
    // socket's bound after a few batches: the frame goes out on time all
    // the same.
    uint64_t now = now_ms();
    struct timespec real;
    // Both clocks are read once, side by side, to carry the kernel's wall clock times over to
    // now_ms().
    clock_gettime(CLOCK_REALTIME, &real);
    int64_t real_ms = static_cast<int64_t>(real.tv_sec) * 1000 + real.tv_nsec / 1000000;
    // At most 8 batches of 16, that is 128 datagrams a call.
    for (int round = 0; round < kBatchRounds; ++round) {
        int got = data->recv(batch_.get());
        for (int i = 0; i < batch_->size(); ++i) {
            int64_t came = batch_->came_us(i) / 1000;
            // With now at 50000, a datagram 20 ms old by the wall clock gets 49980. One without a
            // time, a second old or more, or seemingly from the future counts as come now: the
            // wall clock may have been set, or it came after the clocks were read.
            uint64_t at = came > 0 && came <= real_ms && real_ms - came < 1000
                              ? now - static_cast<uint64_t>(real_ms - came)
                              : now;
            take_datagram(batch_->who(i), batch_->data(i), batch_->length(i),
                          static_cast<uint32_t>(at));
        }
        // A batch that is not full means the socket had no more to give.
        if (got < batch_->capacity())
            break;
    }
}

void AudioApp::take_datagram(ConfUser* who, unsigned char* data, int length, uint32_t now)
{
    // The time comes in 32 bits of milliseconds, which wrap after about 49.7 days, so arrival
    // times may only be compared by their difference.
    auto p = peers_.find(who);
    if (p == peers_.end()) {
        strangers_++;
        return;
    }
    unsigned char open[AUDIO_MAX_PACKET + 1];
    unsigned char* packet = nullptr;
    int n = 0;
    Peer& peer = *p->second;
    // Only what the envelope accepts reaches the stream. A refused datagram may mean that the key
    // is missing, and the guard then asks its sender for one.
    if (peer.media.accept(data, length, open, sizeof open, &packet, &n))
        peer.stream.take(packet, n, now);
    else if (peer.media.key_wanted(now_ms()))
        guard_->ask_key(who);
}

void AudioApp::debug()
{
    if (client_)
        client_->debug(0);
    // Strangers are counted in two places, by the batch and by take_datagram(), and added up here.
    std::fprintf(stderr, "AudioApp::in_conf=%d\nAudioApp::muted=%d\nAudioApp::strangers=%u\n",
                 in_conf_ ? 1 : 0, muted_ ? 1 : 0, strangers_ + batch_->strangers);
    std::fprintf(stderr, "AudioApp::empty=%u\nAudioApp::oversize=%u\n", batch_->empty,
                 batch_->oversize);
    std::fprintf(stderr, "AudioApp::echo_cancel=%d refused=%u\n", canceller_ ? 1 : 0,
                 canceller_ ? canceller_->refused() : 0);
    guard_->debug(stderr);
    for (auto& p : peers_) {
        char who[512];
        p.first->key(who, sizeof who);
        const Peer& e = *p.second;
        std::fprintf(stderr,
                     "AudioApp::peer=%s state=%s forged=%u replayed=%u plain=%u opened=%u "
                     "dropped=%u loss=%.1f delay=%d\n",
                     who, media_state_text(e.media.state), e.media.forged, e.media.replayed,
                     e.media.plain, e.media.opened, e.stream.dropped(), e.stream.loss_percent(),
                     e.stream.delay_ms());
    }
    if (window_)
        window_->dump(stderr);
    // The closing line shows a reader that the dump is complete.
    std::fprintf(stderr, "AudioApp::dump_end\n");
    std::fflush(stderr);
}

Display* AudioApp::open_display(int* argc, char** argv)
{
    bool named = std::getenv("DISPLAY") != nullptr;
    for (int i = 1; i < *argc; i++) {
        // Looked for by hand because opening the display is what parses the options, and these two
        // make it pointless.
        if (std::strcmp(argv[i], "-nowindow") == 0 || std::strcmp(argv[i], "-v") == 0)
            return nullptr;
        if (std::strcmp(argv[i], "-display") == 0)
            named = true;
    }
    // Run without a display in the usual way, without the toolkit's
    // failed attempt (which also leaves a little memory behind).
    if (!named)
        return nullptr;
    // Takes the options it knows out of argv. If it fails, run() has the resource manager parse
    // them instead.
    Display* d = XtOpenDisplay(context_, nullptr, nullptr, "LumenoAudio", kOptions,
                               XtNumber(kOptions), argc, argv);
    if (!d)
        message("Cannot open the display: running without a window");
    return d;
}

void AudioApp::update_window()
{
    // A muted microphone shows no level although it is still measured.
    window_->show_level(muted_ ? 0 : level_);
    std::vector<AudioWindow::Person> people;
    for (auto& p : peers_) {
        char key[512];
        const char* name = p.first->u_name;
        // Someone without a name is listed by key.
        if (!name || !*name)
            name = p.first->key(key, sizeof key);
        const Peer& e = *p.second;
        people.push_back(AudioWindow::Person{name, e.stream.talking(), e.stream.loss_percent(),
                                             e.stream.delay_ms()});
    }
    window_->show_people(people);
    // Only a program on the sound server has its devices to offer.
    std::shared_ptr<PulseServer> server = PulseServer::running();
    unsigned lists = server ? server->lists_version() : 0;
    // The device lists are refilled only when their version changed. As lists_ starts at ~0u, even
    // a version of 0 is shown once.
    if (lists == lists_)
        return;
    lists_ = lists;
    std::vector<AudioWindow::Device> sources, sinks;
    if (server) {
        for (const PulseServer::Device& d : server->sources())
            sources.push_back(AudioWindow::Device{d.name, d.description});
        for (const PulseServer::Device& d : server->sinks())
            sinks.push_back(AudioWindow::Device{d.name, d.description});
    }
    window_->show_sources(sources, server ? server->record_device() : "");
    window_->show_sinks(sinks, server ? server->playback_device() : "");
}

void AudioApp::save_settings()
{
    // Only choices made in the window are written; devices from options or the environment stay
    // out of the file.
    if (chosen_source_.empty() && chosen_sink_.empty() && !volume_changed_)
        return;
    Properties file;
    // Read anew rather than kept from the start, so that what was written to the file meanwhile is
    // seen.
    file.load(kUserDefaultsFile);
    if (!chosen_source_.empty())
        file.setString(kSourceKey, chosen_source_.c_str());
    if (!chosen_sink_.empty())
        file.setString(kSinkKey, chosen_sink_.c_str());
    if (volume_changed_)
        file.setInteger(kVolumeKey, volume_);
    if (file.saveMerge(kUserDefaultsFile) != 0)
        message("Cannot save the settings");
}

void AudioApp::window_mute(bool muted)
{
    set_muted(muted, true);
}

void AudioApp::window_volume(int percent)
{
    volume_ = percent;
    // The next frame played has the new volume; the file gets it when the loop has ended.
    volume_changed_ = true;
}

void AudioApp::window_source(const std::string& device)
{
    std::string why;
    // The new device is opened before the old one is given up, so a failure leaves the present
    // source running.
    std::unique_ptr<AudioSource> s = open_source(("pulse:" + device).c_str(), &why);
    if (s) {
        source_ = std::move(s);
        // The input still registered belongs to the former source's descriptor and has to be moved
        // to the new one.
        watch_source();
        chosen_source_ = device;
    } else
        message(why.c_str());
}

void AudioApp::window_sink(const std::string& device)
{
    std::string why;
    std::unique_ptr<AudioSink> s = open_sink(("pulse:" + device).c_str(), &why);
    if (s) {
        // Nothing to register here: the sink is written on the frame clock, and the next frame
        // goes to the new one.
        sink_ = std::move(s);
        chosen_sink_ = device;
    } else
        message(why.c_str());
}

void AudioApp::window_closed()
{
    // Closing the window ends the program normally, by way of save_settings().
    quit(0);
}
