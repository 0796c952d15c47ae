#include "video/VideoCounters.h"

uint32_t video_timestamp(long seconds, long microseconds)
{
    // A clock reading with the microseconds out of range is normalised so
    // the fraction stays below one second.
    if (microseconds < 0 || microseconds >= 1000000) {
        seconds += microseconds / 1000000;
        microseconds %= 1000000;
        if (microseconds < 0) {
            microseconds += 1000000;
            seconds--;
        }
    }
    const uint64_t from_1900 = 2208988800u;
    uint32_t high = static_cast<uint32_t>((static_cast<uint64_t>(seconds) + from_1900) & 0xffff);
    uint32_t low = static_cast<uint32_t>(microseconds * 1024 / 15625);
    return high << 16 | low;
}

void VideoCounters::reset()
{
    sequence_ = 0;
    frame_number_ = 0;
}

void VideoCounters::stamp_frame(long seconds, long microseconds)
{
    timestamp_ = video_timestamp(seconds, microseconds);
}
