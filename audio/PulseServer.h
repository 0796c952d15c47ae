#ifndef AUDIO_PULSESERVER_H
#define AUDIO_PULSESERVER_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioSource.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_source_info;
struct pa_sink_info;

// The program's one link to the sound server: a context run on the
// client library's own thread, at most one microphone stream and one
// loudspeaker stream, and the server's lists of devices. The toolkit
// thread calls in and never waits on the server: state is looked at on
// each poll, and a server that is missing or goes away is tried again
// every second, as is a device that went away.
class PulseServer {
public:
    struct Device {
        std::string name, description;
    };

    // The program's one, made on first use and gone with its last end.
    static std::shared_ptr<PulseServer> shared();
    // The program's one if there is one, else null.
    static std::shared_ptr<PulseServer> running();
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // The streams wanted, on the named device ("" for the server's
    // default); a new name reopens.
    void want_record(const std::string& device) { want(record_, device); }
    void want_playback(const std::string& device) { want(playback_, device); }
    void drop_record() { drop(record_); }
    void drop_playback() { drop(playback_); }

    // Keeps the link and the streams up; then the oldest news, END_NONE
    // when there is none.
    EndNews poll(std::string* text);

    // One frame from the microphone, false when there is none yet.
    bool read(int16_t* frame);
    // Readable once a whole frame from the microphone waits for read(),
    // so that it goes out as soon as it is there rather than at the next
    // tick; read() empties it. Owned here.
    int capture_fd() const { return wake_; }
    // Microphone samples that came from the server and wait for read():
    // the last frame read ended this long before the newest of them.
    int held() const;
    // One frame to the loudspeaker, false when the server would not take it.
    bool write(const int16_t* frame);

    bool connected() const;
    std::vector<Device> sources() const;
    std::vector<Device> sinks() const;
    // Grows by one each time a list changes.
    unsigned lists_version() const;
    // The device a stream plays on or records from, "" while it is not open.
    std::string record_device() const;
    std::string playback_device() const;

private:
    struct Stream {
        bool record = false;
        bool wanted = false;
        std::string device;
        pa_stream* s = nullptr;
        bool open = false;  // it has been ready since it was made
        bool told = false;  // its failure to open has been said
        uint64_t retry_at = 0;
    };

    void want(Stream& st, const std::string& device);
    void drop(Stream& st);
    void keep_link(uint64_t now);
    void keep_stream(Stream& st, uint64_t now);
    void close_stream(Stream& st);
    void say(EndNews kind, const std::string& text);
    // What the microphone stream holds, into heard_.
    void take_heard();
    static void on_readable(pa_stream* s, size_t n, void* self);
    void fetch_lists();
    // One device of a listing into next, or at its end next becomes list.
    void take(std::vector<Device>* list, std::vector<Device>* next, const char* name,
              const char* description, int eol);
    static void on_source(pa_context* c, const pa_source_info* i, int eol, void* self);
    static void on_sink(pa_context* c, const pa_sink_info* i, int eol, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool up_ = false;        // the context has been ready
    bool missing_ = false;   // "no sound server" has been said
    uint64_t retry_at_ = 0;  // the next try for a missing server
    Stream record_, playback_;
    int wake_ = -1;                  // capture_fd()
    std::vector<int16_t> heard_;     // microphone samples not yet read
    int backlog_ = 0;                // reads in a row with two frames waiting
    std::vector<int16_t> unplayed_;  // loudspeaker samples the server had no room for
    int backlog_out_ = 0;            // writes in a row that left some of them
    std::deque<std::pair<EndNews, std::string>> news_;
    std::vector<Device> sources_, sinks_, sources_next_, sinks_next_;
    unsigned lists_version_ = 0;
};

#endif
