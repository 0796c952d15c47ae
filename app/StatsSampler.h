#ifndef APP_STATSSAMPLER_H
#define APP_STATSSAMPLER_H

#include <cstdint>

// Smoothed traffic figures: each report is the mean of the interval's
// rate and the previous report.
class StatsSampler {
public:
    // Rates over an interval of dt seconds with the given counts. An
    // interval of zero or less (a clock step) repeats the last report.
    void sample(double dt, uint32_t frames, uint32_t bytes_sent, uint32_t bytes_received,
                float* fps, int* sent_kbps, int* received_kbps);

    float last_fps = 0;
    int last_sent = 0;
    int last_received = 0;
};

// Words that classify the figures, for the preferences window.
const char* get_fps_value_str(float fps);
const char* get_kbps_value_str(int kbps);

#endif
