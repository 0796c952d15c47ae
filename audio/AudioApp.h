#ifndef AUDIO_AUDIOAPP_H
#define AUDIO_AUDIOAPP_H

#include <X11/Intrinsic.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "audio/AudioEncoder.h"
#include "audio/AudioPacket.h"
#include "audio/AudioSource.h"
#include "audio/AudioWindow.h"
#include "audio/ReceiveStream.h"
#include "video/MediaPeer.h"

class AConfClient;
class AudioGuard;
class EchoCanceller;
class ConfUser;
class Msg;
class NetBatch;
class NetData;
class Prog;

extern const char* const AppAudioName;     // "Lumeno Audio"
extern const char* const AppAudioVersion;  // "2.0.1"
extern const int AppAudioProto;            // 1

// The capability bits of AT_ACAPS, as the video application's.
// ACAPS_PROTECTS: this program seals its audio for peers that announce it
// too, and opens theirs, with keys given through the manager
// (AT_AMEDIAKEY).
enum { ACAPS_SENDS = 1 << 0, ACAPS_RECEIVES = 1 << 2, ACAPS_PROTECTS = 1 << 3 };

// The audio application: a member of its user's conferences like the
// video application, on the toolkit loop (with or without a display).
// Every 20 ms one frame of the source goes to every participant, and
// one frame of every participant's stream, mixed, goes to the sink.
// Toolkit thread only.
class AudioApp : private AudioWindowHost {
public:
    AudioApp();
    ~AudioApp();
    AudioApp(const AudioApp&) = delete;
    AudioApp& operator=(const AudioApp&) = delete;

    // Options, the conference, the loop; the exit status.
    int run(int argc, char** argv);
    void quit(int status);

    void start_conference();
    void stop_conference();
    void add_user(ConfUser* user, Msg* msg);
    void delete_user(ConfUser* user);
    // Its capabilities may have come only now.
    void change_user(ConfUser* user, Msg* msg);
    void handle_data(ConfUser* user, Msg* msg);
    void connect_done(ConfUser* user, int chnl, int result);
    // Channel 0's datagrams, read on the frame clock.
    void take_datagrams(NetData* data);
    // The microphone off or on; tell_video: said to the own video
    // application too (the change did not come from it).
    void set_muted(bool muted, bool tell_video);
    void message(const char* text);
    // The conference and every participant's counts on standard error.
    void debug();

private:
    // What one participant sends us: the envelope's view, then the stream.
    struct Peer {
        MediaPeer media;
        ReceiveStream stream;
        int acaps = 0;
    };

    void window_mute(bool muted) override;
    void window_volume(int percent) override;
    void window_source(const std::string& device) override;
    void window_sink(const std::string& device) override;
    void window_closed() override;
    // The window's display, unless -nowindow, -v or there is none; the
    // toolkit takes its options and the program's own out of argv.
    Display* open_display(int* argc, char** argv);
    void update_window();
    // What the user changed in the window, into the settings file.
    void save_settings();

    // The program's own options as the toolkit (or, without a display,
    // the resource manager) left them in db under the application's
    // name; false, after the usage text, when argv holds words besides.
    bool parse_options(int argc, char** argv, XrmDatabase db, const char* name, bool display);
    static void tick_callback(XtPointer self, XtIntervalId* id);
    static void clock_callback(XtPointer self, int* fd, XtInputId* id);
    static void capture_callback(XtPointer self, int* fd, XtInputId* id);
    // The source's frames go out as it has them when it can say so.
    void watch_source();
    void tick();
    // What the source and sink have to say: a lost microphone mutes.
    void poll_ends();
    void send_frame();
    // One frame of the source, null when it had none.
    void send_pcm(int16_t* pcm);
    void play_frame();
    void send_video_code(int code);
    void take_datagram(ConfUser* who, unsigned char* data, int length, uint32_t now);
    uint64_t now_ms() const;

    XtAppContext context_ = nullptr;
    Prog* prog_ = nullptr;
    AConfClient* client_ = nullptr;
    std::unique_ptr<AudioSource> source_;
    std::unique_ptr<AudioSink> sink_;
    AudioEncoder encoder_;
    audio_hdr out_;
    AudioGuard* guard_ = nullptr;
    // Null while the captured sound goes out as it is.
    std::unique_ptr<EchoCanceller> canceller_;
    std::map<ConfUser*, std::unique_ptr<Peer>> peers_;
    // Datagrams read at a time, more than a frame of everyone's, and
    // batches read at most a frame.
    static constexpr int kBatch = 16;
    static constexpr int kBatchRounds = 8;
    std::unique_ptr<NetBatch> batch_;
    uint32_t strangers_ = 0;  // datagrams from no participant of this program
    bool attach_ = false;
    bool windowless_ = false;  // -nowindow
    bool in_conf_ = false;
    bool muted_ = false;
    bool quitting_ = false;
    int status_ = 0;
    uint64_t start_ms_ = 0;
    int clock_fd_ = -1;         // the frame clock, owned; -1: the toolkit's timer
    XtInputId capture_id_ = 0;  // on the source's ready_fd(), 0: read on the clock
    int capture_fd_ = -1;
    uint64_t captured_at_ = 0;  // frames_ when the source last gave one
    uint64_t frames_ = 0;
    std::string source_name_, sink_name_;
    std::unique_ptr<AudioWindow> window_;
    int volume_ = 100;                         // percent of the mix played
    int level_ = 0;                            // of the last frame of the source
    unsigned lists_ = ~0u;                     // the sound server's lists the window shows
    std::string chosen_source_, chosen_sink_;  // in the window, "" when not
    bool volume_changed_ = false;
    std::string echo_option_, echo_setting_;
};

#endif
