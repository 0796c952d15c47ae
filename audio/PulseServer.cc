#include "audio/PulseServer.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "audio/AudioFormat.h"

namespace {

enum { RETRY_MS = 1000, FRAME_BYTES = AUDIO_FRAME * 2 };

// Held while the library's thread may not touch the context.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~Locked() { pa_threaded_mainloop_unlock(m_); }

private:
    pa_threaded_mainloop* m_;
};

uint64_t now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

uint32_t bytes_of_ms(int ms)
{
    return static_cast<uint32_t>(AUDIO_RATE / 1000 * ms * 2);
}

std::weak_ptr<PulseServer> g_server;

// Two listings may overlap when events come close together.
bool has(const std::vector<PulseServer::Device>& list, const char* name)
{
    for (const PulseServer::Device& d : list)
        if (d.name == name)
            return true;
    return false;
}

}  // namespace

std::shared_ptr<PulseServer> PulseServer::shared()
{
    std::shared_ptr<PulseServer> s = g_server.lock();
    if (!s) {
        s = std::make_shared<PulseServer>();
        g_server = s;
    }
    return s;
}

std::shared_ptr<PulseServer> PulseServer::running()
{
    return g_server.lock();
}

PulseServer::PulseServer()
{
    record_.record = true;
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
}

PulseServer::~PulseServer()
{
    {
        Locked l(loop_);
        close_stream(record_);
        close_stream(playback_);
        if (context_) {
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    if (wake_ >= 0)
        close(wake_);
}

void PulseServer::want(Stream& st, const std::string& device)
{
    Locked l(loop_);
    if (st.wanted && st.device == device)
        return;
    close_stream(st);
    st.wanted = true;
    st.device = device;
    st.told = false;
    st.retry_at = 0;
}

void PulseServer::drop(Stream& st)
{
    Locked l(loop_);
    close_stream(st);
    st.wanted = false;
}

void PulseServer::close_stream(Stream& st)
{
    if (st.s) {
        pa_stream_disconnect(st.s);
        pa_stream_unref(st.s);
        st.s = nullptr;
    }
    st.open = false;
    if (st.record) {
        heard_.clear();
        backlog_ = 0;
    } else {
        unplayed_.clear();
        backlog_out_ = 0;
    }
}

void PulseServer::say(EndNews kind, const std::string& text)
{
    news_.emplace_back(kind, text);
}

EndNews PulseServer::poll(std::string* text)
{
    Locked l(loop_);
    uint64_t now = now_ms();
    keep_link(now);
    if (up_) {
        keep_stream(record_, now);
        keep_stream(playback_, now);
    }
    if (news_.empty())
        return END_NONE;
    EndNews kind = news_.front().first;
    *text = news_.front().second;
    news_.pop_front();
    return kind;
}

void PulseServer::keep_link(uint64_t now)
{
    pa_context_state_t state = context_ ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY) {
        if (!up_) {
            up_ = true;
            missing_ = false;
            say(END_NOTE, std::string("Sound server ") + pa_context_get_server(context_));
            // The library's thread, with the lock held.
            pa_context_set_subscribe_callback(
                context_,
                [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
                    static_cast<PulseServer*>(self)->fetch_lists();
                },
                this);
            pa_operation* o =
                pa_context_subscribe(context_,
                                     static_cast<pa_subscription_mask_t>(
                                         PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK),
                                     nullptr, nullptr);
            if (o)
                pa_operation_unref(o);
            fetch_lists();
        }
        return;
    }
    if (PA_CONTEXT_IS_GOOD(state))
        return;
    // Failed or ended: what it had is gone.
    std::string why = context_ ? pa_strerror(pa_context_errno(context_)) : "not tried";
    if (up_) {
        up_ = false;
        if (record_.open)
            say(END_GONE, "The sound server went away: the microphone is off");
        close_stream(record_);
        close_stream(playback_);
        sources_.clear();
        sinks_.clear();
        lists_version_++;
    }
    if (context_ && !missing_) {
        missing_ = true;
        say(END_NOTE, "No sound server (" + why + "): nothing is sent or played until one starts");
    }
    if (now < retry_at_)
        return;
    retry_at_ = now + RETRY_MS;
    if (context_) {
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Lumeno Audio");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "lumenoaud");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Lumeno Audio", props);
    pa_proplist_free(props);
    // A server starting later is found by the next try, not spawned.
    if (context_)
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void PulseServer::keep_stream(Stream& st, uint64_t now)
{
    if (!st.wanted)
        return;
    const char* what = st.record ? "microphone" : "loudspeaker";
    if (st.s) {
        pa_stream_state_t state = pa_stream_get_state(st.s);
        if (state == PA_STREAM_READY && !st.open) {
            st.open = true;
            st.told = false;
            const char* dev = pa_stream_get_device_name(st.s);
            say(END_NOTE, std::string(st.record ? "Microphone " : "Loudspeaker ") +
                              (dev ? dev : "of the server"));
        }
        if (PA_STREAM_IS_GOOD(state))
            return;
        std::string why = pa_strerror(pa_context_errno(context_));
        if (st.open)
            say(st.record ? END_GONE : END_NOTE, std::string("The ") + what + " went away (" + why +
                                                     ")" +
                                                     (st.record ? ": the microphone is off" : ""));
        else if (!st.told)
            say(END_NOTE, std::string("Cannot open the ") + what +
                              (st.device.empty() ? "" : " " + st.device) + " (" + why + ")");
        st.told = true;
        close_stream(st);
        st.retry_at = now + RETRY_MS;
        return;
    }
    if (now < st.retry_at)
        return;
    pa_sample_spec sample;
    sample.format = PA_SAMPLE_S16LE;
    sample.rate = AUDIO_RATE;
    sample.channels = 1;
    st.s = pa_stream_new(context_, st.record ? "microphone" : "conference", &sample, nullptr);
    if (!st.s) {
        st.retry_at = now + RETRY_MS;
        return;
    }
    // Small buffers: a call wants the sound now, not smooth. The server
    // keeps a share of the playback target in the device, and a frame a
    // tick must still fit in the rest with room to spare: at 30 ms that
    // rest was 25 ms, 5 ms of spare that a busy host overran many times
    // a second, each time a gap and a restart that added delay.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = bytes_of_ms(40);
    attr.prebuf = bytes_of_ms(AUDIO_FRAME_MS);
    attr.minreq = bytes_of_ms(10);
    attr.fragsize = bytes_of_ms(10);
    const char* dev = st.device.empty() ? nullptr : st.device.c_str();
    int r;
    if (st.record) {
        pa_stream_set_read_callback(st.s, on_readable, this);
        // A microphone that goes away is not swapped for another behind
        // the user's back: it mutes.
        r = pa_stream_connect_record(
            st.s, dev, &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
    } else {
        r = pa_stream_connect_playback(st.s, dev, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                       nullptr);
    }
    if (r < 0) {
        if (!st.told)
            say(END_NOTE, std::string("Cannot open the ") + what + " (" +
                              pa_strerror(pa_context_errno(context_)) + ")");
        st.told = true;
        close_stream(st);
        st.retry_at = now + RETRY_MS;
    }
}

void PulseServer::take_heard()
{
    while (pa_stream_readable_size(record_.s) > 0) {
        const void* data = nullptr;
        size_t n = 0;
        if (pa_stream_peek(record_.s, &data, &n) < 0 || n == 0)
            break;
        // A hole (no data) is dropped like the data.
        if (data) {
            const int16_t* v = static_cast<const int16_t*>(data);
            heard_.insert(heard_.end(), v, v + n / 2);
        }
        pa_stream_drop(record_.s);
    }
    // The device's clock and ours drift apart, and a stream starts with
    // a burst: more than three frames behind is let go at once, and a
    // second frame still waiting after half a second of reads is let
    // go too (in read()), so the microphone's delay stays under a frame
    // and a half.
    if (heard_.size() > 3 * AUDIO_FRAME)
        heard_.erase(heard_.begin(), heard_.end() - 3 * AUDIO_FRAME);
}

// The library's thread, with the lock held.
void PulseServer::on_readable(pa_stream*, size_t, void* self)
{
    PulseServer* p = static_cast<PulseServer*>(self);
    p->take_heard();
    uint64_t one = 1;
    if (p->heard_.size() >= AUDIO_FRAME && p->wake_ >= 0 &&
        ::write(p->wake_, &one, sizeof one) < 0) {
        // EAGAIN: it is readable already.
    }
}

bool PulseServer::read(int16_t* frame)
{
    Locked l(loop_);
    uint64_t count;
    if (wake_ >= 0 && ::read(wake_, &count, sizeof count) < 0) {
        // EAGAIN: nothing was waiting.
    }
    if (!record_.s || pa_stream_get_state(record_.s) != PA_STREAM_READY)
        return false;
    take_heard();
    backlog_ = heard_.size() >= 2 * AUDIO_FRAME ? backlog_ + 1 : 0;
    if (backlog_ >= 25) {
        heard_.erase(heard_.begin(), heard_.end() - (AUDIO_FRAME + AUDIO_FRAME / 2));
        backlog_ = 0;
    }
    if (heard_.size() < AUDIO_FRAME)
        return false;
    std::memcpy(frame, heard_.data(), FRAME_BYTES);
    heard_.erase(heard_.begin(), heard_.begin() + AUDIO_FRAME);
    return true;
}

int PulseServer::held() const
{
    Locked l(loop_);
    return static_cast<int>(heard_.size());
}

bool PulseServer::write(const int16_t* frame)
{
    Locked l(loop_);
    if (!playback_.s || pa_stream_get_state(playback_.s) != PA_STREAM_READY)
        return false;
    // What the server has no room for yet waits here for the next
    // frame, up to two frames: more, or some left over for half a second
    // of writes, means the device runs slower than we do, and the oldest
    // goes rather than the delay let grow.
    unplayed_.insert(unplayed_.end(), frame, frame + AUDIO_FRAME);
    if (unplayed_.size() > 2 * AUDIO_FRAME)
        unplayed_.erase(unplayed_.begin(), unplayed_.end() - 2 * AUDIO_FRAME);
    size_t room = pa_stream_writable_size(playback_.s) / 2;
    size_t n = room < unplayed_.size() ? room : unplayed_.size();
    if (n == 0) {
        backlog_out_++;
        return true;
    }
    int r = pa_stream_write(playback_.s, unplayed_.data(), n * 2, nullptr, 0, PA_SEEK_RELATIVE);
    unplayed_.erase(unplayed_.begin(), unplayed_.begin() + static_cast<long>(n));
    backlog_out_ = unplayed_.empty() ? 0 : backlog_out_ + 1;
    if (backlog_out_ >= 25) {
        unplayed_.clear();
        backlog_out_ = 0;
    }
    return r == 0;
}

bool PulseServer::connected() const
{
    Locked l(loop_);
    return up_;
}

std::vector<PulseServer::Device> PulseServer::sources() const
{
    Locked l(loop_);
    return sources_;
}

std::vector<PulseServer::Device> PulseServer::sinks() const
{
    Locked l(loop_);
    return sinks_;
}

unsigned PulseServer::lists_version() const
{
    Locked l(loop_);
    return lists_version_;
}

std::string PulseServer::record_device() const
{
    Locked l(loop_);
    const char* d = record_.open ? pa_stream_get_device_name(record_.s) : nullptr;
    return d ? d : "";
}

std::string PulseServer::playback_device() const
{
    Locked l(loop_);
    const char* d = playback_.open ? pa_stream_get_device_name(playback_.s) : nullptr;
    return d ? d : "";
}

void PulseServer::fetch_lists()
{
    sources_next_.clear();
    sinks_next_.clear();
    pa_operation* o = pa_context_get_source_info_list(context_, on_source, this);
    if (o)
        pa_operation_unref(o);
    o = pa_context_get_sink_info_list(context_, on_sink, this);
    if (o)
        pa_operation_unref(o);
}

// The library's thread, with the lock held, from here on.

void PulseServer::take(std::vector<Device>* list, std::vector<Device>* next, const char* name,
                       const char* description, int eol)
{
    if (eol) {
        list->swap(*next);
        next->clear();
        lists_version_++;
        return;
    }
    if (name && !has(*next, name))
        next->push_back(Device{name, description ? description : name});
}

void PulseServer::on_source(pa_context*, const pa_source_info* i, int eol, void* self)
{
    PulseServer* p = static_cast<PulseServer*>(self);
    p->take(&p->sources_, &p->sources_next_, i ? i->name : nullptr, i ? i->description : nullptr,
            eol);
}

void PulseServer::on_sink(pa_context*, const pa_sink_info* i, int eol, void* self)
{
    PulseServer* p = static_cast<PulseServer*>(self);
    p->take(&p->sinks_, &p->sinks_next_, i ? i->name : nullptr, i ? i->description : nullptr, eol);
}
