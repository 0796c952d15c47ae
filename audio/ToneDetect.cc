/*
 * Runs a block through a resonator tuned to one frequency and compares what builds up there with
 * the block's whole energy.
 */
#include "audio/ToneDetect.h"

#include <cmath>

double tone_share(const int16_t* samples, int count, double hertz, int rate)
{
    if (count < 1)
        return 0;
    double w = 2 * M_PI * hertz / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (int i = 0; i < count; i++) {
        double s = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    // Silence would divide by zero below.
    if (energy <= 0)
        return 0;
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A sine of amplitude A gives power (A n / 2)^2 and energy A^2 n / 2.
    return 2 * power / (count * energy);
}

bool tone_present(const int16_t* samples, int count, double hertz, int rate, int floor)
{
    double energy = 0;
    for (int i = 0; i < count; i++)
        energy += static_cast<double>(samples[i]) * samples[i];
    // count is tested before it divides. A sine reaches an RMS of 300 at an amplitude of about
    // 424.
    if (count < 1 || std::sqrt(energy / count) < floor)
        return false;
    // Two equal tones hold about half each, so both pass.
    return tone_share(samples, count, hertz, rate) > 0.25;
}
