#ifndef AUDIO_TONESOURCE_H
#define AUDIO_TONESOURCE_H

#include "audio/AudioSource.h"

// A sine of one frequency, without end: the tests' and demo's voice.
class ToneSource : public AudioSource {
public:
    explicit ToneSource(double hertz, double amplitude = 8000);
    bool read(int16_t* frame) override;

private:
    double step_;
    double amplitude_;
    double phase_ = 0;
};

#endif
