#ifndef AUDIO_AUDIODECODER_H
#define AUDIO_AUDIODECODER_H

#include <cstdint>

struct OpusDecoder;

// One incoming stream's Opus decoder. Every call fills exactly one frame
// of AUDIO_FRAME samples; a frame that cannot be had is concealed from
// what came before.
class AudioDecoder {
public:
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    bool ok() const { return dec_ != nullptr; }
    // True when payload is one well-formed 20 ms Opus frame, which is all
    // a sender of ours sends.
    static bool acceptable(const unsigned char* payload, int length);
    // 0 when the frame decoded; -1 when it did not and was concealed.
    int decode(const unsigned char* payload, int length, int16_t* frame);
    // The frame before next, rebuilt from the redundancy next carries
    // (the decoder conceals it when next has none). 0 or -1 as decode.
    int decode_fec(const unsigned char* next, int length, int16_t* frame);
    // A frame made up from the ones before.
    void conceal(int16_t* frame);
    // Forgets the stream: the next frame starts afresh.
    void reset();

private:
    OpusDecoder* dec_ = nullptr;
};

#endif
