#ifndef AUDIO_MIXER_H
#define AUDIO_MIXER_H

#include <cstdint>

#include "audio/AudioFormat.h"

// Every participant's frame into the one stream played: summed, at the
// output volume, held at full scale instead of wrapping round.
class Mixer {
public:
    Mixer() { clear(); }
    void clear();
    void add(const int16_t* frame);
    // The sum so far at volume (1.0 unchanged) into out.
    void finish(double volume, int16_t* out) const;

private:
    int32_t sum_[AUDIO_FRAME];
};

// The RMS of a frame, 0 to 32767.
int frame_level(const int16_t* frame);

#endif
