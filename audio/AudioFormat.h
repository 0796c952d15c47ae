#ifndef AUDIO_AUDIOFORMAT_H
#define AUDIO_AUDIOFORMAT_H

// The one form sound takes inside the audio program: 48 kHz mono signed
// 16-bit samples, handled in frames of 20 ms, which is also what one
// packet carries.
enum {
    AUDIO_RATE = 48000,
    AUDIO_FRAME_MS = 20,
    AUDIO_FRAME = AUDIO_RATE / 1000 * AUDIO_FRAME_MS,
};

#endif
