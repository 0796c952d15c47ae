#ifndef AUDIO_TONEDETECT_H
#define AUDIO_TONEDETECT_H

#include <cstdint>

// The share of a block's energy that lies at one frequency (Goertzel),
// 0 to about 1: a clean sine of that frequency gives nearly 1, silence
// and other sounds nearly 0.
double tone_share(const int16_t* samples, int count, double hertz, int rate);

// True when the block holds that tone above a floor of level (RMS) and
// it carries a good part of the block's energy (the rest being what
// concealment and low-rate redundancy smear round it).
bool tone_present(const int16_t* samples, int count, double hertz, int rate, int floor = 300);

#endif
