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
    double sum = 0;
    for (int i = 0; i < AUDIO_FRAME; i++)
        sum += static_cast<double>(frame[i]) * frame[i];
    return static_cast<int>(std::sqrt(sum / AUDIO_FRAME));
}
