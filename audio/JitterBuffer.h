#ifndef AUDIO_JITTERBUFFER_H
#define AUDIO_JITTERBUFFER_H

#include <cstdint>

#include "audio/AudioPacket.h"

// One sender's packets, held until their turn to be played. The playout
// point waits behind the newest packet by a target that follows the
// measured arrival jitter; what comes behind the playout point is late
// and dropped, what claims to be far from it is dropped as a jump until
// a run of consecutive such packets shows the sender really started
// afresh. A sender's clock that runs fast makes the buffer grow, and a
// frame goes; one that runs slow makes it run dry, and it fills again.
// On a clean link the target is the frame due alone; a late packet or a
// loss holds one more in reserve for a while.
// Nothing is allocated after construction. Toolkit thread only.
class JitterBuffer {
public:
    // Frames held at most: 1.28 s.
    static constexpr int kSlots = 64;
    // The target never waits longer than this many frames.
    static constexpr int kMaxTarget = 12;
    // Consecutive packets that move the stream after a jump.
    static constexpr int kResync = 8;
    // Pulls in a row held above the target before one frame is dropped.
    static constexpr int kDriftPulls = 50;
    // Empty pulls after which the stream counts as stopped; the next
    // packet starts it anew wherever its numbers are.
    static constexpr int kStopAfter = 10;
    // Frames after a loss during which the target holds one in reserve.
    static constexpr int kLossMemory = 250;

    enum PUT { JB_TAKEN, JB_LATE, JB_DUPLICATE, JB_JUMP };
    enum PULL {
        JB_IDLE,   // nothing played since the stream started: silence
        JB_FRAME,  // the frame due
        JB_LOST,   // the frame due is missing; next is the one after, if here
        JB_EMPTY,  // nothing held: the sender paused, stopped, or is late
    };
    struct Out {
        const unsigned char* payload = nullptr;
        int length = 0;
        const unsigned char* next = nullptr;
        int next_length = 0;
    };

    JitterBuffer();
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    PUT put(uint16_t sequence, uint32_t timestamp, const unsigned char* payload, int length,
            uint32_t arrival_ms);
    // What to play for the next 20 ms. The bytes named stay valid until
    // the next put or pull.
    PULL pull(Out* out);
    void reset();

    // Frames the playout point waits behind the newest packet.
    int target() const;
    // Frames held from the playout point up to the newest packet.
    int depth() const { return anchored_ ? ahead_ : 0; }
    double jitter_ms() const { return jitter_; }

    uint32_t taken = 0;
    uint32_t late = 0;
    uint32_t duplicate = 0;
    uint32_t jumped = 0;
    uint32_t lost = 0;
    uint32_t shrunk = 0;
    uint32_t underruns = 0;

private:
    struct Slot {
        bool used = false;
        uint16_t sequence = 0;
        int length = 0;
        unsigned char data[AUDIO_MAX_PAYLOAD];
    };
    Slot& slot(uint16_t sequence) { return slots_[sequence % kSlots]; }
    void anchor(uint16_t sequence, uint32_t timestamp);
    void advance();
    bool resync(uint16_t sequence, uint32_t timestamp);

    Slot slots_[kSlots];
    bool anchored_ = false;
    bool playing_ = false;
    bool played_any_ = false;
    uint16_t play_seq_ = 0;
    uint32_t play_ts_ = 0;
    int ahead_ = 0;
    int empty_run_ = 0;
    int above_run_ = 0;
    bool have_prev_ = false;
    uint32_t prev_arrival_ = 0;
    uint32_t prev_ts_ = 0;
    double jitter_ = 0;
    int since_loss_ = kLossMemory;
    bool have_candidate_ = false;
    uint16_t cand_seq_ = 0;
    uint32_t cand_ts_ = 0;
    int cand_count_ = 0;
};

#endif
