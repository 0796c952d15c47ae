/*
 * Compresses one voice stream frame by frame through a single Opus encoder, set up once in the
 * constructor. If creation fails the pointer stays null, encode returns -1 and set_expected_loss
 * does nothing.
 */
#include "audio/AudioEncoder.h"

#include <opus/opus.h>

#include "audio/AudioFormat.h"

AudioEncoder::AudioEncoder(int bitrate, int complexity)
{
    int err = 0;
    enc_ = opus_encoder_create(AUDIO_RATE, 1, OPUS_APPLICATION_VOIP, &err);
    if (err != OPUS_OK || !enc_) {
        enc_ = nullptr;
        return;
    }
    opus_encoder_ctl(enc_, OPUS_SET_BITRATE(bitrate));
    opus_encoder_ctl(enc_, OPUS_SET_INBAND_FEC(1));
    // Without an expected loss the encoder spends nothing on redundancy.
    opus_encoder_ctl(enc_, OPUS_SET_PACKET_LOSS_PERC(10));
    opus_encoder_ctl(enc_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(enc_, OPUS_SET_COMPLEXITY(complexity));
}

AudioEncoder::~AudioEncoder()
{
    if (enc_)
        opus_encoder_destroy(enc_);
}

int AudioEncoder::encode(const int16_t* frame, unsigned char* out, int room)
{
    if (!enc_ || !frame || !out || room < 1)
        return -1;
    int n = opus_encode(enc_, frame, AUDIO_FRAME, out, room);
    // Opus reports errors as negative numbers; zero is folded in with them, so a caller sees a
    // positive length or -1.
    return n > 0 ? n : -1;
}

void AudioEncoder::set_expected_loss(int percent)
{
    if (!enc_)
        return;
    // Opus refuses a percentage outside 0 to 100 and would keep its previous setting, so 130 is
    // sent as 100.
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    opus_encoder_ctl(enc_, OPUS_SET_PACKET_LOSS_PERC(percent));
}
