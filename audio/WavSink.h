#ifndef AUDIO_WAVSINK_H
#define AUDIO_WAVSINK_H

#include <string>

#include "audio/AudioSource.h"

// Sound into a WAV file, 16-bit PCM at 48 kHz mono. The header's sizes
// are brought up to date after every frame, so that the file reads
// whole whenever the program stops, however it stops.
class WavSink : public AudioSink {
public:
    explicit WavSink(const char* path);
    ~WavSink() override;
    WavSink(const WavSink&) = delete;
    WavSink& operator=(const WavSink&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    bool write(const int16_t* frame) override;
    long frames() const { return frames_; }

private:
    bool patch_sizes();

    int fd_ = -1;
    // The header, mapped: the sizes are brought up to date without a
    // system call. Null where the file cannot be mapped.
    unsigned char* header_ = nullptr;
    long frames_ = 0;
    std::string error_;
};

#endif
