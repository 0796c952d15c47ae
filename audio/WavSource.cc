/*
 * Opens a WAV file, finds its samples and hands them out a frame at a time. The constructor keeps
 * the file only if parse_header() accepts it, and notes where the samples start so that a looping
 * read() can seek back there. read() sets its count of bytes consumed against the size the header
 * gave, and lowers that size when the file proves shorter. After a refusal it gives silence and
 * false.
 */
#include "audio/WavSource.h"

#include <cstring>

#include "audio/AudioFormat.h"

namespace {

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

bool WavSource::parse_header(std::FILE* f, int* channels, long* data_bytes, std::string* why)
{
    unsigned char riff[12];
    if (std::fread(riff, 1, sizeof riff, f) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        *why = "not a WAV file";
        return false;
    }
    bool have_fmt = false;
    // Chunks are walked, never trusted: a size past the end ends the walk.
    for (int chunks = 0; chunks < 64; chunks++) {
        unsigned char head[8];
        if (std::fread(head, 1, sizeof head, f) != sizeof head)
            break;
        uint32_t size = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < sizeof fmt || std::fread(fmt, 1, sizeof fmt, f) != sizeof fmt) {
                *why = "a WAV format chunk too short";
                return false;
            }
            int format = le16(fmt), ch = le16(fmt + 2), bits = le16(fmt + 14);
            uint32_t rate = le32(fmt + 4);
            if (format != 1 || bits != 16 || rate != AUDIO_RATE || (ch != 1 && ch != 2)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "WAV of format %d, %d bits, %u Hz, %d channels: only 16-bit PCM "
                              "at 48000 Hz, mono or stereo, is taken",
                              format, bits, rate, ch);
                *why = text;
                return false;
            }
            *channels = ch;
            have_fmt = true;
            // Chunks are padded to an even length: a format chunk of 18 bytes leaves 2 to skip,
            // one of 17 leaves 1 and a pad byte.
            if (std::fseek(f, static_cast<long>(size - sizeof fmt + (size & 1)), SEEK_CUR) != 0)
                break;
        } else if (std::memcmp(head, "data", 4) == 0) {
            // Samples mean nothing before their format is known, so a data chunk that comes first
            // ends the walk.
            if (!have_fmt)
                break;
            *data_bytes = static_cast<long>(size);
            return true;
        } else if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
            break;
        }
    }
    *why = "a WAV file without its format or data";
    return false;
}

WavSource::WavSource(const char* path, bool loop) : loop_(loop)
{
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        error_ = std::string("cannot open ") + (path ? path : "(none)");
        return;
    }
    if (!parse_header(f, &channels_, &data_bytes_, &error_)) {
        std::fclose(f);
        return;
    }
    // parse_header() stops right behind the data chunk's head, so this is the first sample.
    data_start_ = std::ftell(f);
    file_ = f;
}

WavSource::~WavSource()
{
    if (file_)
        std::fclose(file_);
}

bool WavSource::read(int16_t* frame)
{
    // Silence first, so that a last frame cut short comes out padded: without looping, 1000 mono
    // samples in frames of 960 give a full frame, then 40 samples and 920 zeros, then false.
    std::memset(frame, 0, AUDIO_FRAME * sizeof *frame);
    if (!file_)
        return false;
    int got = 0;
    unsigned char buf[AUDIO_FRAME * 4];
    const long step = 2L * channels_;
    while (got < AUDIO_FRAME) {
        long left = data_bytes_ - read_bytes_;
        long want = (AUDIO_FRAME - got) * step;
        if (left < step) {
            // A file ended early or looped round: a file shorter than one
            // sample never yields anything.
            if (!loop_ || read_bytes_ == 0 || std::fseek(file_, data_start_, SEEK_SET) != 0)
                return got > 0;
            read_bytes_ = 0;
            continue;
        }
        // Whole samples only: a stereo file with 6 bytes left is asked for 4, and the odd 2 are
        // then less than a step and end the pass.
        if (want > left)
            want = left - left % step;
        size_t n = std::fread(buf, 1, static_cast<size_t>(want), file_);
        long samples = static_cast<long>(n) / step;
        // With the size lowered, the next pass finds nothing left and ends or loops as at a true
        // end; if nothing was read since the start it ends even when looping.
        if (samples == 0) {
            // The header promised more than the file holds.
            data_bytes_ = read_bytes_;
            continue;
        }
        for (long i = 0; i < samples; i++) {
            int v = static_cast<int16_t>(le16(buf + i * step));
            // The sum is made in int, so two samples of 32767 average to 32767 instead of
            // overflowing.
            if (channels_ == 2)
                v = (v + static_cast<int16_t>(le16(buf + i * step + 2))) / 2;
            frame[got++] = static_cast<int16_t>(v);
        }
        read_bytes_ += samples * step;
    }
    return true;
}
