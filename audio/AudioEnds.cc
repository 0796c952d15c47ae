/*
 * Turns a word such as "tone:440" into a source or sink object the caller owns. Each open function
 * tries the known names in turn, comparing whole words or stripping a prefix, and the first match
 * decides. Sound server ends are thin wrappers that forward to one shared PulseServer, while file
 * ends are opened and checked before they are handed out. A refusal returns null with the reason
 * in why, which must not be null.
 */
#include "audio/AudioEnds.h"

#include <cstdlib>
#include <cstring>

#include "audio/PulseServer.h"
#include "audio/ToneSource.h"
#include "audio/WavSink.h"
#include "audio/WavSource.h"

namespace {

class NoSource : public AudioSource {
public:
    bool read(int16_t*) override { return false; }
};

class NoSink : public AudioSink {
public:
    bool write(const int16_t*) override { return true; }
};

// Asks the shared server for recording as long as this object lives. The destructor body runs
// before server_ is released, so drop_record still has a server to call.
class ServerSource : public AudioSource {
public:
    explicit ServerSource(const char* device) : server_(PulseServer::shared())
    {
        server_->want_record(device);
    }
    ~ServerSource() override { server_->drop_record(); }
    bool read(int16_t* frame) override { return server_->read(frame); }
    EndNews poll(std::string* text) override { return server_->poll(text); }
    int ready_fd() const override { return server_->capture_fd(); }

private:
    std::shared_ptr<PulseServer> server_;
};

class ServerSink : public AudioSink {
public:
    explicit ServerSink(const char* device) : server_(PulseServer::shared())
    {
        server_->want_playback(device);
    }
    ~ServerSink() override { server_->drop_playback(); }
    bool write(const int16_t* frame) override { return server_->write(frame); }
    EndNews poll(std::string* text) override { return server_->poll(text); }

private:
    std::shared_ptr<PulseServer> server_;
};

// The rest of name after prefix, or null when it does not start so. The result points into name:
// "pulse:mic" gives "mic", and a bare "pulse:" gives an empty string, which still counts as a
// match.
const char* after(const char* name, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return std::strncmp(name, prefix, n) == 0 ? name + n : nullptr;
}

}  // namespace

std::unique_ptr<AudioSource> open_source(const char* name, std::string* why)
{
    if (!name || std::strcmp(name, "pulse") == 0)
        return std::unique_ptr<AudioSource>(new ServerSource(""));
    if (const char* device = after(name, "pulse:"))
        return std::unique_ptr<AudioSource>(new ServerSource(device));
    if (std::strcmp(name, "none") == 0)
        return std::unique_ptr<AudioSource>(new NoSource());
    if (const char* hz = after(name, "tone:")) {
        char* end = nullptr;
        double f = std::strtod(hz, &end);
        // The whole rest must be a number: "440x" stops at the x and an empty rest leaves end at
        // hz. 24000 is half the sample rate, the highest pitch the samples can carry, and a NaN
        // fails both comparisons.
        if (end != hz && *end == '\0' && f > 0 && f < 24000)
            return std::unique_ptr<AudioSource>(new ToneSource(f));
        *why = std::string("no tone of ") + hz + " Hz";
        return nullptr;
    }
    const char* path = after(name, "wav:");
    const char* loop = after(name, "loop:");
    if (path || loop) {
        // At most one of the two prefixes can match, so loop alone decides whether the file
        // repeats. The local pointer frees the object if opening failed; release hands it over
        // otherwise.
        std::unique_ptr<WavSource> s(new WavSource(path ? path : loop, loop != nullptr));
        if (!s->ok()) {
            *why = s->error();
            return nullptr;
        }
        return std::unique_ptr<AudioSource>(s.release());
    }
    *why = std::string("no source called ") + name;
    return nullptr;
}

std::unique_ptr<AudioSink> open_sink(const char* name, std::string* why)
{
    if (!name || std::strcmp(name, "pulse") == 0)
        return std::unique_ptr<AudioSink>(new ServerSink(""));
    if (const char* device = after(name, "pulse:"))
        return std::unique_ptr<AudioSink>(new ServerSink(device));
    if (std::strcmp(name, "none") == 0)
        return std::unique_ptr<AudioSink>(new NoSink());
    if (const char* path = after(name, "wav:")) {
        std::unique_ptr<WavSink> s(new WavSink(path));
        if (!s->ok()) {
            *why = s->error();
            return nullptr;
        }
        return std::unique_ptr<AudioSink>(s.release());
    }
    *why = std::string("no sink called ") + name;
    return nullptr;
}
