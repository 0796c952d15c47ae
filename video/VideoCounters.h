#ifndef VIDEO_VIDEOCOUNTERS_H
#define VIDEO_VIDEOCOUNTERS_H

#include <cstdint>

// The middle 32 bits of the 64-bit time stamp of the network time
// protocol: low 16 bits of the seconds since 1900, then the fraction of a
// second in 1/65536.
uint32_t video_timestamp(long seconds, long microseconds);

// The sender's packet sequence, frame number and frame time stamp.
class VideoCounters {
public:
    // When video starts: sequence and frame number back to 0.
    void reset();
    // The sequence number for the next packet, counted modulo 65536.
    uint16_t next_sequence() { return sequence_++; }
    // Stamps the frame about to be grabbed with the time given.
    void stamp_frame(long seconds, long microseconds);
    // After the frame's last packet.
    void end_frame() { frame_number_++; }

    uint16_t sequence() const { return sequence_; }
    uint32_t frame_number() const { return frame_number_; }
    uint32_t timestamp() const { return timestamp_; }

private:
    uint16_t sequence_ = 0;
    uint32_t frame_number_ = 0;
    uint32_t timestamp_ = 0;
};

#endif
