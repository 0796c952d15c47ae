#ifndef AUDIO_WAVSOURCE_H
#define AUDIO_WAVSOURCE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/AudioSource.h"

// Sound from a WAV file: 16-bit PCM at 48 kHz, mono, or stereo taken
// down to mono. Anything else is refused when opened, with the reason.
class WavSource : public AudioSource {
public:
    // loop: start again at the end instead of running out.
    WavSource(const char* path, bool loop);
    ~WavSource() override;
    WavSource(const WavSource&) = delete;
    WavSource& operator=(const WavSource&) = delete;

    bool ok() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }
    bool read(int16_t* frame) override;

    // Reads the header from f; false (and why) unless it is a form we
    // take. On success f stands at the first sample.
    static bool parse_header(std::FILE* f, int* channels, long* data_bytes, std::string* why);

private:
    std::FILE* file_ = nullptr;
    bool loop_;
    int channels_ = 1;
    long data_start_ = 0;
    long data_bytes_ = 0;
    long read_bytes_ = 0;
    std::string error_;
};

#endif
