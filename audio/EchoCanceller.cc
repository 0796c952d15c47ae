#include "audio/EchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "audio/AudioFormat.h"

namespace {

enum { BLOCK = AUDIO_RATE / 100 };

void to_float(const int16_t* in, float* out)
{
    for (int i = 0; i < BLOCK; i++)
        out[i] = in[i] / 32768.0f;
}

void to_pcm(const float* in, int16_t* out)
{
    for (int i = 0; i < BLOCK; i++) {
        float v = in[i] * 32768.0f;
        out[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

typedef webrtc::StreamConfig Mono;

// Each 10 ms block of a frame through one step of the library, as floats;
// what it gives back replaces the block where out is given. The blocks
// it refused, which stay as they were.
template <typename Step>
unsigned each_block(const int16_t* in, int16_t* out, Step step)
{
    const Mono mono(AUDIO_RATE, 1);
    unsigned refused = 0;
    for (int b = 0; b < AUDIO_FRAME; b += BLOCK) {
        float x[BLOCK], y[BLOCK];
        float* xp = x;
        float* yp = y;
        to_float(in + b, x);
        if (step(&xp, mono, &yp) != webrtc::AudioProcessing::kNoError)
            refused++;
        else if (out)
            to_pcm(y, out + b);
    }
    return refused;
}

}  // namespace

EchoCanceller::EchoCanceller(bool echo, bool noise)
{
    webrtc::Config config;
    // Desktop sound servers add tens of milliseconds that they do not
    // always report: the longer filter and the library's own delay search
    // cover that.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    apm_ = webrtc::AudioProcessing::Create(config);
    if (!apm_)
        return;
    webrtc::StreamConfig mono(AUDIO_RATE, 1);
    webrtc::ProcessingConfig streams = {{mono, mono, mono, mono}};
    bool good = apm_->Initialize(streams) == webrtc::AudioProcessing::kNoError &&
                apm_->echo_cancellation()->Enable(echo) == webrtc::AudioProcessing::kNoError &&
                apm_->noise_suppression()->Enable(noise) == webrtc::AudioProcessing::kNoError;
    // The stronger levels also swallow the near talker while both speak;
    // the adaptive filter alone takes most of the echo.
    if (good && echo)
        good = apm_->echo_cancellation()->set_suppression_level(
                   webrtc::EchoCancellation::kLowSuppression) == webrtc::AudioProcessing::kNoError;
    if (good && noise)
        good = apm_->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh) ==
               webrtc::AudioProcessing::kNoError;
    if (!good) {
        delete apm_;
        apm_ = nullptr;
    }
}

EchoCanceller::~EchoCanceller()
{
    delete apm_;
}

void EchoCanceller::far_end(const int16_t* frame)
{
    if (apm_)
        refused_ += each_block(frame, nullptr, [this](float** in, const Mono& c, float** out) {
            return apm_->ProcessReverseStream(in, c, c, out);
        });
}

void EchoCanceller::near_end(int16_t* frame)
{
    if (apm_)
        refused_ += each_block(frame, frame, [this](float** in, const Mono& c, float** out) {
            apm_->set_stream_delay_ms(delay_ms_);
            return apm_->ProcessStream(in, c, c, out);
        });
}
