/*
 * Turns Opus packets into 48 kHz mono frames, with a concealed or silent frame when a packet is
 * unusable. decode and decode_fec put a packet through acceptable before the decoder sees it and
 * fall back to conceal otherwise. All three advance the same decoder state, so calls must follow
 * the order of the stream.
 */
#include "audio/AudioDecoder.h"

#include <opus/opus.h>

#include <cstring>

#include "audio/AudioFormat.h"

AudioDecoder::AudioDecoder()
{
    int err = 0;
    dec_ = opus_decoder_create(AUDIO_RATE, 1, &err);
    if (err != OPUS_OK)
        dec_ = nullptr;
}

AudioDecoder::~AudioDecoder()
{
    if (dec_)
        opus_decoder_destroy(dec_);
}

bool AudioDecoder::acceptable(const unsigned char* payload, int length)
{
    if (!payload || length < 1)
        return false;
    unsigned char toc;
    const unsigned char* frames[48];
    opus_int16 sizes[48];
    int offset = 0;
    int count = opus_packet_parse(payload, length, &toc, frames, sizes, &offset);
    if (count < 1)
        return false;
    // The sum over the packet's frames must be 48000 / 1000 * 20 = 960 samples, exactly what the
    // caller's buffer holds.
    return opus_packet_get_nb_samples(payload, length, AUDIO_RATE) == AUDIO_FRAME;
}

int AudioDecoder::decode(const unsigned char* payload, int length, int16_t* frame)
{
    if (dec_ && acceptable(payload, length) &&
        opus_decode(dec_, payload, length, frame, AUDIO_FRAME, 0) == AUDIO_FRAME)
        return 0;
    conceal(frame);
    return -1;
}

int AudioDecoder::decode_fec(const unsigned char* next, int length, int16_t* frame)
{
    if (dec_ && acceptable(next, length) &&
        opus_decode(dec_, next, length, frame, AUDIO_FRAME, 1) == AUDIO_FRAME)
        return 0;
    conceal(frame);
    return -1;
}

void AudioDecoder::conceal(int16_t* frame)
{
    if (!dec_ || opus_decode(dec_, nullptr, 0, frame, AUDIO_FRAME, 0) != AUDIO_FRAME)
        std::memset(frame, 0, AUDIO_FRAME * sizeof *frame);
}

void AudioDecoder::reset()
{
    if (dec_)
        opus_decoder_ctl(dec_, OPUS_RESET_STATE);
}
