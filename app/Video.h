#ifndef APP_VIDEO_H
#define APP_VIDEO_H

#include <X11/Intrinsic.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ControlCodes.h"
#include "app/StatsSampler.h"
#include "video/NachosSizes.h"

class ConfUser;
class ConfUserList;
class ConfClient;
class Controls;
class MediaGuard;
class NoVideoWatch;
class Msg;
class Nachos;
class Preferences;
class PrintDialog;
class Prog;
class Properties;
class Previewer;
class SaveDialog;
class SendBatch;
class Snap;
class VideoWin;
class VideoWinList;
class XtAbout;
class XtComments;
class XtHelp;

enum APP_MESSAGE { APP_STATUS = 0, APP_ERROR = 1, APP_FATAL = 2 };

extern const char* const AppVideoName;
extern const char* const AppVideoVersion;
extern const char* const AppVideoExec;
extern const int AppVideoProto;
extern const char* const BuildDate;
extern const char* const AppAudioName;
extern const int AppVideoPatchLevel;

// The application object: exactly one exists; it owns every other
// long-lived object of the program and reports for all of them.
class Video {
public:
    // Opens the display; the toolkit removes its own options from argv.
    Video(int& argc, char** argv);
    ~Video();
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // Builds every other object in its fixed order.
    void initialize(int argc, char** argv);
    int initialize_ui(int argc, char** argv);
    int initialize_video();
    void init_network_video();
    // Clean-up before the program ends (menu Exit, window manager close).
    static void exit_callback(Widget w, XtPointer video, XtPointer call);
    // Frees the application object in its clean-up order and exits.
    [[noreturn]] static void quit(Video* video, int status);
    // The site resource file beside the program found from argv[0].
    static bool site_resource_path(const char* program, char* out, size_t len);
    [[noreturn]] void usage();
    // The one funnel for status lines, error alerts and fatal errors.
    void message(APP_MESSAGE kind, const char* text, int seconds);
    // Dispatches events forever; X events drain before timers and inputs.
    [[noreturn]] void main_loop();
    // State dump, one "Class::field=value" line per field.
    void debug(FILE* out, int indent);
    // SIGUSR2 asks for a state dump; the handler only notes it.
    void install_dump_signal();

    // Control codes to every other participant's video application, to
    // one user's (by login and host), and to the own audio application.
    // The first two send only while in a conference; each returns the
    // result of the send to the manager, 0 when nothing was sent.
    int send_message(APP_CTLMSG code);
    int send_message(const char* login, const char* host, APP_CTLMSG code);
    int send_audio_message(APP_CTLMSG code);

    // Media switches that depend on the conference and the capture board.
    // Every change of media state goes through these members, and each
    // tells the windows once (media_changed).
    void set_sending_video(int on);
    void set_preview_enabled(int on);
    void set_previewing(int on);
    void enable_video(short on);
    void enable_audio(short on);
    // The own picture on or off in the main window; false when nothing
    // changed (no capture board, or already so).
    bool set_preview(short on);
    // The own picture as an inset over a participant's.
    void set_pip(short on);
    // The preview comes back after the participant shown in its place
    // left, and the panel says so.
    void restore_preview();
    // A participant's video arrives (receiving needs can_receive), or
    // channel 0 to the others carries the own video (needs can_send).
    void note_receiving(bool on);
    void note_sending(bool on);
    // The last participant's video went: nothing arrives and nothing goes.
    void note_media_gone();
    // Received bytes for the statistics.
    void note_received(int bytes);
    // A still transfer stops sending and preview; the resume starts again
    // what ran before the pause. Not nested: the transfers count holders.
    void pause_for_still();
    void resume_after_still();
    // Every window showing media state refreshes its controls.
    void media_changed();

    // A participant's window object, or the main window, is going: no
    // other object may still point at it.
    void forget(VideoWin* w);
    void forget(Previewer* p);
    // A still whose participant has gone stays open, owned here, until the
    // user closes it; closed ones go when the next one comes, or at the end.
    void keep_still(Snap* s);
    size_t kept_stills() const { return kept.size(); }

    // "Opening help..." in the status line, then the topic in the help
    // viewer; when that fails its reason is reported as failure.
    void show_help(int topic, APP_MESSAGE failure = APP_STATUS);

    // Conference handlers, called by the conference client.
    void start_conference();
    void stop_conference();
    // Channel chnl could not be set up, or its entry was refused: fatal.
    void channel_lost(int chnl);
    void add_user(ConfUser* user, Msg* msg);
    // Connects to the user on chnl; a look-up that goes on off the loop
    // ends in connect_done.
    void connect_channel(ConfUser* user, int chnl);
    // A participant's AT_VCAPS: its packets taken, shown, and sealed for.
    void take_caps(ConfUser* user, VideoWin* w, int vcaps);
    // Channel 1 follows a connected channel 0; a user whose video cannot
    // be connected loses its window.
    void connect_done(ConfUser* user, int chnl, int result);
    void delete_user(ConfUser* user, Msg* msg);
    void change_user(ConfUser* user, Msg* msg);
    void handle_channel_connected(ConfUser* user, Msg* msg);
    void handle_channel_failed(ConfUser* user, Msg* msg);
    void handle_conf_data(ConfUser* user, Msg* msg);

    // Send loop: one grab, encode, local decode and send per timer tick.
    void set_fps_limit(int fps);
    void set_send_size(NACHOS_SIZE size);
    void set_input(NACHOS_PORT port);
    // Skip codes for cells that still look as last sent, with a whole
    // picture at least every refresh_ms milliseconds.
    void set_replenish(bool on, int refresh_ms);
    void set_nachos_timer();
    void follow_capture_size();
    static void nachos_timer_callback(XtPointer video, XtIntervalId* id);
    static void frame_clock_callback(XtPointer video, int* fd, XtInputId* id);
    void handle_video_data();
    // The packets batched so far go out (or are counted when not sending).
    void send_packets();

    // The user's settings file.
    void load_properties();
    void save_properties();

    // Statistics every 500 ms into the preferences window.
    void set_stats_timer();
    static void stats_timer_callback(XtPointer video, XtIntervalId* id);

    // Samples the traffic counters since the last call and resets them.
    void get_stats(float* fps, int* sent_kbps, int* received_kbps);

    // Parsed environment limits.
    static int max_packet_from(const char* text);
    static int rcvbuf_from(const char* text);
    // Gives a receive descriptor at least size bytes of buffer, never less
    // than the system gave it; false when the system refused.
    static bool raise_rcvbuf(int fd, int size);
    // The buffer for a receive descriptor that senders peers share: each
    // peer's frame arrives as one burst, and on multicast every burst
    // lands in the same socket.
    static int rcvbuf_for(int per_sender, int senders);
    // The users whose video arrives on receive descriptor fd.
    static int senders_on(const ConfUserList& users, int fd);

    char* exec_path = nullptr;
    char* name = nullptr;
    Nachos* nachos = nullptr;  // null when this instance cannot send
    // Why the capture board could not be opened; empty when it was not tried.
    std::string capture_error;
    Display* display = nullptr;
    XtAppContext app_context = nullptr;
    VideoWin* my_video = nullptr;
    VideoWinList* video_list = nullptr;
    Previewer* previewer = nullptr;
    Preferences* preferences = nullptr;
    Controls* controls = nullptr;
    SaveDialog* save_dialog = nullptr;
    PrintDialog* print_dialog = nullptr;
    XtHelp* help = nullptr;
    XtAbout* about = nullptr;
    XtComments* comments = nullptr;
    Prog* prog = nullptr;
    // A VConfClient in the running program; tests put their own in.
    ConfClient* conf_client = nullptr;
    Properties* properties = nullptr;
    // Protection of the video channel: keys and who gets sealed packets.
    MediaGuard* media = nullptr;
    // The packets of the frame being sent, made on the first; owned.
    SendBatch* send_batch = nullptr;
    // Says so in a window whose participant's video never comes; owned.
    NoVideoWatch* no_video = nullptr;
    uint32_t bytes_sent = 0;
    uint32_t bytes_received = 0;
    uint32_t frames_sent = 0;
    // The media state below is written only by this class's members;
    // other objects read it.
    int16_t can_send = 1;
    int16_t can_receive = 1;
    int16_t sending_video = 0;
    int16_t receiving_video = 0;
    int16_t previewing = 0;
    int16_t pip = 0;
    int16_t preview_enabled = 0;
    int32_t attach = 0;
    int32_t fps_limit = 0;
    int32_t frame_interval = 0;
    int32_t refresh_ms = 1000;
    // When the last whole picture was asked for, while replenishing.
    struct timeval last_whole = {0, 0};
    int16_t replenish_sending = 0;
    int32_t replenish_receivers = 0;
    int32_t rcvbuf_size = 0;
    int32_t max_payload = 0;
    int32_t max_packet = 0;
    uint32_t frame_number = 0;
    uint16_t sequence = 0;
    struct timeval stats_time = {0, 0};
    XtIntervalId stats_timer = 0;
    XtIntervalId nachos_timer = 0;
    // The capture clock when the system has one: a timer descriptor the
    // loop watches like any input, ticking once a frame at the rate. The
    // toolkit's timers wait in whole milliseconds and spin through the
    // last one, every frame; -1 before the first setting or when none
    // could be made (nachos_timer then).
    int frame_clock = -1;
    XtInputId frame_clock_input = 0;
    // LUMENOVID_ECHO_STATUS: status lines also go to standard error.
    bool echo_status = false;
    // The state dump also maps every shown widget (LUMENOVID_DUMP_WIDGETS).
    bool dump_widgets = false;

private:
    StatsSampler stats;
    // What a still transfer stopped, to start again after it.
    int16_t paused_sending = 0;
    int16_t paused_previewing = 0;
    std::vector<Snap*> kept;  // owned
    bool ending = false;

    void parse_options(int argc, char** argv);
    static void wm_delete_callback(Widget w, XtPointer video, XtPointer call);
    static void hold_conference(void* video, bool on);
    static void dump_input_cb(XtPointer client, int* fd, XtInputId* id);
};

// Set once start-up is done.
extern Video* _Video;

[[noreturn]] void cplusplus_main(int argc, char** argv);

#endif
