#ifndef AUDIO_AUDIOENCODER_H
#define AUDIO_AUDIOENCODER_H

#include <cstdint>

struct OpusEncoder;

// One outgoing stream's Opus encoder: voice, 48 kHz mono, 20 ms frames,
// with the previous frame's redundancy carried in band so that a single
// lost packet comes back at the receiver.
class AudioEncoder {
public:
    // Opus's effort, 0 to 10: the default, 10, spends twice the time of
    // 5 on voice at this rate for nothing a listener tells apart, and the
    // encoder is most of what every participant costs.
    static constexpr int kComplexity = 5;

    explicit AudioEncoder(int bitrate = 32000, int complexity = kComplexity);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    bool ok() const { return enc_ != nullptr; }
    // One frame of AUDIO_FRAME samples into out; the bytes written, or -1.
    int encode(const int16_t* frame, unsigned char* out, int room);
    // The loss the receivers report, 0 to 100: the redundancy follows it.
    void set_expected_loss(int percent);

private:
    OpusEncoder* enc_ = nullptr;
};

#endif
