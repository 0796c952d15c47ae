#include "audio/Mixer.h"

#include <cmath>

void Mixer::clear()
{
    for (int32_t& s : sum_)
        s = 0;
}

void Mixer::add(const int16_t* frame)
{
    for (int i = 0; i < AUDIO_FRAME; i++)
        sum_[i] += frame[i];
}

void Mixer::finish(double volume, int16_t* out) const
{
    for (int i = 0; i < AUDIO_FRAME; i++) {
        double v = sum_[i] * volume;
        out[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

int frame_level(const int16_t* frame)
{
    // Exact in whole numbers, which the compiler may add in any order:
    // every participant's frame is measured, every frame.
    int64_t sum = 0;
    for (int i = 0; i < AUDIO_FRAME; i++)
        sum += static_cast<int32_t>(frame[i]) * frame[i];
    return static_cast<int>(std::sqrt(static_cast<double>(sum) / AUDIO_FRAME));
}
