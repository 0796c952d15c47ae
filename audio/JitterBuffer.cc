#include "audio/JitterBuffer.h"

#include <cmath>
#include <cstring>

#include "audio/AudioFormat.h"

JitterBuffer::JitterBuffer() = default;

void JitterBuffer::reset()
{
    for (Slot& s : slots_)
        s.used = false;
    anchored_ = playing_ = played_any_ = have_prev_ = have_candidate_ = false;
    ahead_ = empty_run_ = above_run_ = cand_count_ = 0;
    jitter_ = 0;
    since_loss_ = kLossMemory;
}

void JitterBuffer::anchor(uint16_t sequence, uint32_t timestamp)
{
    for (Slot& s : slots_)
        s.used = false;
    anchored_ = true;
    playing_ = played_any_ = have_prev_ = false;
    play_seq_ = sequence;
    play_ts_ = timestamp;
    ahead_ = empty_run_ = above_run_ = 0;
}

int JitterBuffer::target() const
{
    // Three times the mean deviation covers nearly every arrival. The
    // frame due alone already has the time from its arrival to the pull,
    // half a frame on the mean: only what spreads beyond that waits for
    // more frames, so a clean link plays each frame at the pull after it
    // came.
    double spread = 3 * jitter_ - AUDIO_FRAME_MS / 2.0;
    int t = 1 + (spread > 0 ? static_cast<int>(std::ceil(spread / AUDIO_FRAME_MS)) : 0);
    // While packets go missing, one more is waited for: the next packet
    // must be here to rebuild a lost one from.
    int least = since_loss_ < kLossMemory ? 2 : 1;
    return t < least ? least : t > kMaxTarget ? kMaxTarget : t;
}

bool JitterBuffer::resync(uint16_t sequence, uint32_t timestamp)
{
    if (have_candidate_ && sequence == static_cast<uint16_t>(cand_seq_ + 1) &&
        timestamp - cand_ts_ == static_cast<uint32_t>(AUDIO_FRAME))
        cand_count_++;
    else
        cand_count_ = 1;
    have_candidate_ = true;
    cand_seq_ = sequence;
    cand_ts_ = timestamp;
    if (cand_count_ < kResync)
        return false;
    cand_count_ = 0;
    have_candidate_ = false;
    anchor(sequence, timestamp);
    return true;
}

JitterBuffer::PUT JitterBuffer::put(uint16_t sequence, uint32_t timestamp,
                                    const unsigned char* payload, int length, uint32_t arrival_ms)
{
    if (!payload || length < 1 || length > AUDIO_MAX_PAYLOAD) {
        jumped++;
        return JB_JUMP;
    }
    if (!anchored_)
        anchor(sequence, timestamp);
    int d = static_cast<int16_t>(static_cast<uint16_t>(sequence - play_seq_));
    int32_t off =
        static_cast<int32_t>(timestamp - (play_ts_ + static_cast<uint32_t>(d) * AUDIO_FRAME));
    // A pause of the sender moves its timestamps on, not its numbers: a
    // second or so of difference is a pause, more is nonsense.
    bool sane =
        d > -kSlots && d < kSlots && off > -kSlots * AUDIO_FRAME && off < kSlots * AUDIO_FRAME;
    if (!sane) {
        jumped++;
        if (!resync(sequence, timestamp))
            return JB_JUMP;
        d = 0;
    } else {
        have_candidate_ = false;
        cand_count_ = 0;
    }
    if (d < 0 && !played_any_ && ahead_ - d <= kSlots) {
        // Reordered before the first frame played: nothing is late yet.
        play_seq_ = sequence;
        play_ts_ += static_cast<uint32_t>(d) * AUDIO_FRAME;
        ahead_ -= d;
        d = 0;
    }
    if (d < 0) {
        late++;
        return JB_LATE;
    }
    Slot& s = slot(sequence);
    if (s.used && s.sequence == sequence) {
        duplicate++;
        return JB_DUPLICATE;
    }
    s.used = true;
    s.sequence = sequence;
    s.length = length;
    std::memcpy(s.data, payload, static_cast<size_t>(length));
    if (d + 1 > ahead_) {
        ahead_ = d + 1;
        // The interarrival jitter of the newest packets, smoothed by 1/16.
        if (have_prev_) {
            double sent = static_cast<int32_t>(timestamp - prev_ts_) / (AUDIO_RATE / 1000.0);
            double got = static_cast<int32_t>(arrival_ms - prev_arrival_);
            jitter_ += (std::fabs(got - sent) - jitter_) / 16;
        }
        have_prev_ = true;
        prev_arrival_ = arrival_ms;
        prev_ts_ = timestamp;
    }
    taken++;
    return JB_TAKEN;
}

void JitterBuffer::advance()
{
    slot(play_seq_).used = false;
    play_seq_++;
    play_ts_ += AUDIO_FRAME;
    ahead_--;
}

JitterBuffer::PULL JitterBuffer::pull(Out* out)
{
    *out = Out();
    if (!anchored_)
        return JB_IDLE;
    if (!playing_) {
        if (ahead_ >= target()) {
            playing_ = true;
        } else if (!played_any_) {
            return JB_IDLE;
        }
    }
    if (!playing_ || ahead_ <= 0) {
        if (playing_) {
            underruns++;
            // The packet due may be lost or only late: either way the
            // next is worth waiting for.
            since_loss_ = 0;
        }
        // Dry: wait for the target again, which puts back the frame a
        // slow sender owes.
        playing_ = false;
        if (ahead_ > 0)
            empty_run_ = 0;
        else if (++empty_run_ >= kStopAfter)
            anchored_ = false;
        return JB_EMPTY;
    }
    empty_run_ = 0;
    // A cushion a whole run of pulls never needed: what a fast sender
    // piles up, or what a late packet left once its reserve is over.
    if (ahead_ > target()) {
        if (++above_run_ >= kDriftPulls) {
            above_run_ = 0;
            shrunk++;
            advance();
        }
    } else {
        above_run_ = 0;
    }
    played_any_ = true;
    if (since_loss_ < kLossMemory)
        since_loss_++;
    Slot& s = slot(play_seq_);
    if (s.used && s.sequence == play_seq_) {
        out->payload = s.data;
        out->length = s.length;
        advance();
        return JB_FRAME;
    }
    lost++;
    since_loss_ = 0;
    uint16_t after = static_cast<uint16_t>(play_seq_ + 1);
    Slot& n = slot(after);
    if (n.used && n.sequence == after) {
        out->next = n.data;
        out->next_length = n.length;
    }
    advance();
    return JB_LOST;
}
