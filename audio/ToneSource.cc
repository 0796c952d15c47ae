#include "audio/ToneSource.h"

#include <cmath>

#include "audio/AudioFormat.h"

ToneSource::ToneSource(double hertz, double amplitude)
    : step_(2 * M_PI * hertz / AUDIO_RATE), amplitude_(amplitude)
{
}

bool ToneSource::read(int16_t* frame)
{
    for (int i = 0; i < AUDIO_FRAME; i++) {
        frame[i] = static_cast<int16_t>(amplitude_ * std::sin(phase_));
        phase_ += step_;
    }
    // Kept small so the sine stays exact over hours.
    phase_ = std::fmod(phase_, 2 * M_PI);
    return true;
}
