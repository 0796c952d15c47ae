/*
 * Datagrams go in as they arrive and one frame comes out per pull, with the jitter buffer between
 * the two halves. take() checks a datagram and files it by sequence and timestamp; pull() lets the
 * buffer's answer choose between decoding, rebuilding, concealing and silence. The decoder's state
 * follows one sender, so a change of sender resets it and the buffer together.
 */
#include "audio/ReceiveStream.h"

#include <cstring>

#include "audio/AudioPacket.h"
#include "audio/Mixer.h"

bool ReceiveStream::take(const unsigned char* datagram, int length, uint32_t now_ms)
{
    audio_hdr h;
    const unsigned char* payload = nullptr;
    int n = 0;
    if (parse_audio_packet(datagram, length, &h, &payload, &n) != AUDIO_PACKET_OK) {
        malformed++;
        return false;
    }
    if (!AudioDecoder::acceptable(payload, n)) {
        undecodable++;
        return false;
    }
    if (!have_sender_) {
        have_sender_ = true;
        sender_ = h.sender;
    } else if (h.sender != sender_) {
        // Among packets that pass the checks above, only an unbroken run of one new id takes over:
        // a packet of the current sender or of a third id starts the count again. The packet that
        // completes the run goes on to the buffer; those before it count as foreign.
        if (h.sender == candidate_) {
            candidate_count_++;
        } else {
            candidate_ = h.sender;
            candidate_count_ = 1;
        }
        if (candidate_count_ < kNewSender) {
            foreign++;
            return false;
        }
        sender_ = h.sender;
        candidate_count_ = 0;
        jitter.reset();
        decoder_.reset();
    } else {
        candidate_count_ = 0;
    }
    return jitter.put(h.sequence, h.timestamp, payload, n, now_ms) == JitterBuffer::JB_TAKEN;
}

void ReceiveStream::pull(int16_t* frame)
{
    JitterBuffer::Out o;
    switch (jitter.pull(&o)) {
    case JitterBuffer::JB_IDLE:
        std::memset(frame, 0, AUDIO_FRAME * sizeof *frame);
        // Marks the fade as already over, so that an empty buffer straight after this gives
        // silence.
        empty_ = kFadeFrames;
        break;
    case JitterBuffer::JB_FRAME:
        if (decoder_.decode(o.payload, o.length, frame) != 0)
            undecodable++;
        played_++;
        empty_ = 0;
        break;
    case JitterBuffer::JB_LOST:
        if (o.next && decoder_.decode_fec(o.next, o.next_length, frame) == 0) {
            recovered++;
        } else {
            if (!o.next)
                decoder_.conceal(frame);
            concealed++;
        }
        empty_ = 0;
        break;
    case JitterBuffer::JB_EMPTY:
        if (empty_ < kFadeFrames) {
            decoder_.conceal(frame);
            concealed++;
            // A straight ramp down over the fade, continued across frames.
            for (int i = 0; i < AUDIO_FRAME; i++) {
                // With five fade frames, halfway through the second the gain is 1 - 1.5 / 5 = 0.7.
                double g = 1.0 - (empty_ + static_cast<double>(i) / AUDIO_FRAME) / kFadeFrames;
                frame[i] = static_cast<int16_t>(frame[i] * g);
            }
            empty_++;
        } else {
            std::memset(frame, 0, AUDIO_FRAME * sizeof *frame);
        }
        break;
    }
    level_ = frame_level(frame);
}

uint32_t ReceiveStream::dropped() const
{
    // undecodable also rises in pull(), so a datagram that take() accepted can still be counted
    // here.
    return malformed + foreign + undecodable + jitter.late + jitter.duplicate + jitter.jumped;
}

double ReceiveStream::loss_percent() const
{
    // 45 played and 5 lost give 10 percent.
    uint32_t due = played_ + jitter.lost;
    return due ? 100.0 * jitter.lost / due : 0.0;
}
