#ifndef AUDIO_ECHOCANCELLER_H
#define AUDIO_ECHOCANCELLER_H

#include <cstdint>

namespace webrtc {
class AudioProcessing;
}

// Takes out of what the microphone hears what the loudspeaker played
// (echo cancellation) and the steady noise of the room (noise
// suppression), so that a call can be held on loudspeakers. The platform's
// audio processing library does the work in blocks of 10 ms; a frame of
// AUDIO_FRAME samples is two of them. Told of every frame played and
// every frame captured, in the order they happen. One thread only.
class EchoCanceller {
public:
    EchoCanceller(bool echo, bool noise);
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    // False when the library could not be set up: frames then pass as they are.
    bool ok() const { return apm_ != nullptr; }
    // A frame on its way to the loudspeaker.
    void far_end(const int16_t* frame);
    // A frame from the microphone, cleaned in place.
    void near_end(int16_t* frame);
    // How much later a sound reaches near_end() than far_end(), when the
    // sound server knows; the library also finds it by itself.
    void set_delay_ms(int ms) { delay_ms_ = ms; }
    // Blocks the library refused; those were left as they came.
    unsigned refused() const { return refused_; }

private:
    webrtc::AudioProcessing* apm_ = nullptr;
    int delay_ms_ = 0;
    unsigned refused_ = 0;
};

#endif
