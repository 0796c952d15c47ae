#ifndef AUDIO_RECEIVESTREAM_H
#define AUDIO_RECEIVESTREAM_H

#include <cstdint>

#include "audio/AudioDecoder.h"
#include "audio/AudioFormat.h"
#include "audio/JitterBuffer.h"

// Everything one participant sends us, from datagram to sound: the
// packet checks, the sender's stream id, the jitter buffer and the
// decoder. What is refused is counted and never reaches the decoder; a
// missing frame is rebuilt from the next packet's redundancy or
// concealed, and a sender that stops fades out instead of repeating.
// Toolkit thread only.
class ReceiveStream {
public:
    // Concealed frames over which a stopped sender fades to silence.
    static constexpr int kFadeFrames = 5;
    // Consecutive packets of another stream id that replace the stream
    // (the sender started again).
    static constexpr int kNewSender = JitterBuffer::kResync;
    // A frame this loud (RMS) counts as talking.
    static constexpr int kTalkingLevel = 300;

    ReceiveStream() = default;
    ReceiveStream(const ReceiveStream&) = delete;
    ReceiveStream& operator=(const ReceiveStream&) = delete;

    // One datagram from this participant; false when it was dropped.
    bool take(const unsigned char* datagram, int length, uint32_t now_ms);
    // The next AUDIO_FRAME samples to play.
    void pull(int16_t* frame);

    // Datagrams dropped for any reason, and each reason on its own.
    uint32_t dropped() const;
    uint32_t malformed = 0;    // not an audio packet of ours
    uint32_t foreign = 0;      // another stream id than the sender's
    uint32_t undecodable = 0;  // not one 20 ms Opus frame, or it failed to decode
    // Frames rebuilt from redundancy, and frames concealed.
    uint32_t recovered = 0;
    uint32_t concealed = 0;

    // Share of the frames due that never came, in percent.
    double loss_percent() const;
    // Time a packet waits here before it is played.
    int delay_ms() const { return jitter.depth() * AUDIO_FRAME_MS; }
    int level() const { return level_; }
    bool talking() const { return level_ >= kTalkingLevel; }

    JitterBuffer jitter;

private:
    AudioDecoder decoder_;
    bool have_sender_ = false;
    uint32_t sender_ = 0;
    uint32_t candidate_ = 0;
    int candidate_count_ = 0;
    int empty_ = 0;
    int level_ = 0;
    uint32_t played_ = 0;
};

#endif
