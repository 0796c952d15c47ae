// One participant's audio datagrams as the audio program takes them:
// the packet checks, the stream id, the jitter buffer and the decoder,
// with the frames played in between. The input is records (2-byte
// lengths): an empty one plays a frame; otherwise its first byte moves
// the arrival clock on by that many milliseconds and the rest is one
// datagram. Every datagram must be taken or counted as dropped, and the
// buffer must stay within its bounds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/AudioFormat.h"
#include "audio/JitterBuffer.h"
#include "audio/ReceiveStream.h"
#include "fuzz/FuzzRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReceiveStream stream;
    std::vector<unsigned char> record;
    uint32_t clock = 0, datagrams = 0, taken = 0;
    int16_t frame[AUDIO_FRAME];
    while (next_record(data, size, record)) {
        if (record.empty()) {
            stream.pull(frame);
        } else {
            clock += record[0];
            datagrams++;
            taken += stream.take(record.data() + 1, static_cast<int>(record.size()) - 1, clock);
        }
        if (stream.jitter.depth() < 0 || stream.jitter.depth() > JitterBuffer::kSlots ||
            stream.jitter.target() < 1 || stream.jitter.target() > JitterBuffer::kMaxTarget ||
            taken + stream.dropped() != datagrams)
            __builtin_trap();
    }
    for (int i = 0; i < JitterBuffer::kSlots + JitterBuffer::kStopAfter; i++)
        stream.pull(frame);
    return 0;
}
