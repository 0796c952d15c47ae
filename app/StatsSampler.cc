/*
 * Turns the counts of an interval into rates, each averaged with its previous result to smooth
 * jumps, and puts rates into words.
 */
#include "app/StatsSampler.h"

namespace {

int kbps(uint32_t bytes, float dt)
{
    // 64-bit before the multiply: a busy half second can exceed 2^32 bits.
    float bits = static_cast<float>(static_cast<uint64_t>(bytes) * 8u);
    // 62500 bytes in half a second are 500000 bits, which gives 1000.
    return static_cast<int>(bits / dt / 1000.0f);
}

}  // namespace

void StatsSampler::sample(double dt, uint32_t frames, uint32_t bytes_sent, uint32_t bytes_received,
                          float* fps, int* sent_kbps, int* received_kbps)
{
    float t = static_cast<float>(dt);
    // Without a positive interval there is no rate, so the last results are reported again.
    if (t > 0) {
        last_fps = (static_cast<float>(frames) / t + last_fps) * 0.5f;
        // Integer halving drops the fraction, so an idle stream falls from 1 to 0 and reads as
        // [None].
        last_sent = (kbps(bytes_sent, t) + last_sent) / 2;
        last_received = (kbps(bytes_received, t) + last_received) / 2;
    }
    *fps = last_fps;
    *sent_kbps = last_sent;
    *received_kbps = last_received;
}

const char* get_fps_value_str(float fps)
{
    if (fps <= 0)
        return "";
    if (fps < 5)
        return "[Low]";
    if (fps < 10)
        return "[Moderate]";
    if (fps < 15)
        return "[High]";
    return "[Fastest]";
}

const char* get_kbps_value_str(int kbps)
{
    if (kbps == 0)
        return "[None]";
    if (kbps < 500)
        return "[Low]";
    if (kbps <= 1000)
        return "[Moderate]";
    return "[High]";
}
