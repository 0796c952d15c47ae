#include "capture/Y4mSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "video/NearestScale.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Longer header lines than this are not a clip of ours.
const size_t kMaxLine = 1024;
const int kMaxSide = 4096;
const size_t kChunk = 65536;
// What a damaged stream may cost one grab before the next tick.
const size_t kMaxSkip = 4 << 20;

// Digits only, and no more of them than an int holds: a header number
// that wrapped around would describe another picture than the one sent.
bool read_number(const char*& s, int* out)
{
    if (!std::isdigit(static_cast<unsigned char>(*s)))
        return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        v = v * 10 + (*s++ - '0');
        if (v > INT_MAX)
            return false;
    }
    *out = static_cast<int>(v);
    return true;
}

bool whole_number(const char* s, int* out)
{
    return read_number(s, out) && *s == '\0';
}

bool ratio(const char* s)
{
    int a, b;
    return read_number(s, &a) && *s++ == ':' && read_number(s, &b) && *s == '\0';
}

}  // namespace

Y4mSource::~Y4mSource()
{
    close_file();
}

void Y4mSource::close_file()
{
    map_.unmap();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    in_.clear();
    used_ = 0;
    offset_ = 0;
}

int Y4mSource::fail(const std::string& why)
{
    error_ = path_ + ": " + why;
    close_file();
    return -1;
}

int Y4mSource::open(const char* path)
{
    close_file();
    error_.clear();
    path_ = path ? path : "";
    // A FIFO without a writer would hold a plain open for ever.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        return fail(std::strerror(errno));
    struct stat st;
    if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))
        return fail("not a YUV4MPEG2 clip");
    stream_ = !S_ISREG(st.st_mode);
    if (stream_) {
        file_width_ = 640;
        file_height_ = 480;
        chroma_ = C420;
        set_picture_size();
        stage_ = HEADER;
        return 0;
    }
    std::string line;
    if (take_line(&line) != READY)
        return fail("not a YUV4MPEG2 clip");
    if (parse_header(line) != 0)
        return fail(error_);
    first_frame_ = offset_ + static_cast<off_t>(used_);
    set_picture_size();
    stage_ = FRAME_LINE;
    // A clip without a single whole picture cannot be played.
    if (step() != READY)
        return fail("no whole picture in the clip");
    rewind();
    // Without a mapping the clip is read as before.
    told_shrunk_ = false;
    if (map_.map(fd_) == 0) {
        in_.clear();
        in_.shrink_to_fit();
        offset_ = first_frame_;
    }
    return 0;
}

int Y4mSource::parse_header(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word != "YUV4MPEG2") {
        error_ = "not a YUV4MPEG2 clip";
        return -1;
    }
    int w = 0, h = 0;
    Chroma chroma = C420;
    while (in >> word) {
        const char* v = word.c_str() + 1;
        bool fits = true;
        switch (word[0]) {
        case 'W':
            fits = whole_number(v, &w);
            break;
        case 'H':
            fits = whole_number(v, &h);
            break;
        case 'F':  // frame rate and aspect are not used, but must be numbers
        case 'A':
            fits = ratio(v);
            break;
        case 'C':
            if (std::strncmp(v, "420", 3) == 0)
                chroma = C420;
            else if (std::strcmp(v, "422") == 0)
                chroma = C422;
            else if (std::strcmp(v, "444") == 0)
                chroma = C444;
            else if (std::strcmp(v, "mono") == 0)
                chroma = MONO;
            else {
                error_ = "YUV4MPEG2 chroma C" + std::string(v) + " is not read";
                return -1;
            }
            break;
        default:  // interlacing, comments: not needed
            break;
        }
        if (!fits) {
            error_ =
                "YUV4MPEG2 header field " + word.substr(0, 40) + " is not a whole number that fits";
            return -1;
        }
    }
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        error_ = "YUV4MPEG2 picture size missing or out of range";
        return -1;
    }
    if (w / 32 == 0 || h / 32 == 0) {
        error_ = "YUV4MPEG2 picture smaller than 32 x 32";
        return -1;
    }
    file_width_ = w;
    file_height_ = h;
    chroma_ = chroma;
    return 0;
}

void Y4mSource::set_picture_size()
{
    width_ = file_width_ / 32 * 32;
    height_ = file_height_ / 32 * 32;
    size_t plane = static_cast<size_t>(file_width_) * file_height_;
    size_t cw = (file_width_ + 1) / 2, ch = (file_height_ + 1) / 2;
    size_t chroma = chroma_ == C420   ? cw * ch
                    : chroma_ == C422 ? cw * file_height_
                    : chroma_ == C444 ? plane
                                      : 0;
    frame_bytes_ = plane + 2 * chroma;
}

// At least want unread bytes, as far as they can be had without waiting.
Y4mSource::Step Y4mSource::fill(size_t want)
{
    if (used_ > 0 && used_ >= in_.size() / 2) {
        in_.erase(in_.begin(), in_.begin() + static_cast<long>(used_));
        offset_ += static_cast<off_t>(used_);
        used_ = 0;
    }
    while (in_.size() - used_ < want) {
        size_t have = in_.size();
        size_t ask = std::max(want - (have - used_), kChunk);
        in_.resize(have + ask);
        ssize_t n;
        do
            n = ::read(fd_, in_.data() + have, ask);
        while (n < 0 && errno == EINTR);
        in_.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return LATER;
        if (n <= 0)
            return END;
    }
    return READY;
}

Y4mSource::Step Y4mSource::take_line(std::string* line)
{
    for (;;) {
        auto from = in_.begin() + static_cast<long>(used_);
        auto nl = std::find(from, in_.end(), '\n');
        if (nl != in_.end()) {
            line->assign(from, nl);
            used_ = static_cast<size_t>(nl - in_.begin()) + 1;
            return line->size() <= kMaxLine ? READY : BROKEN;
        }
        size_t have = in_.size() - used_;
        if (have > kMaxLine)
            return BROKEN;
        Step s = fill(have + 1);
        if (s != READY)
            return s;
    }
}

// Advances through the input as far as it goes without waiting; READY
// with a picture at picture_, in the input until the next read.
Y4mSource::Step Y4mSource::step()
{
    std::string line;
    for (;;) {
        switch (stage_) {
        case HEADER: {
            Step s = take_line(&line);
            if (s != READY)
                return s;
            int old_width = width_, old_height = height_;
            if (parse_header(line) != 0) {
                std::fprintf(stderr, "%s: %s\n", path_.c_str(), error_.c_str());
                return BROKEN;
            }
            set_picture_size();
            stage_ = FRAME_LINE;
            // The device image must follow before a picture is filled.
            if (width_ != old_width || height_ != old_height)
                return LATER;
            break;
        }
        case FRAME_LINE: {
            Step s = take_line(&line);
            if (s != READY)
                return s;
            if (line.compare(0, 5, "FRAME") != 0)
                return BROKEN;
            stage_ = PICTURE;
            break;
        }
        case PICTURE: {
            Step s = fill(frame_bytes_);
            if (s != READY)
                return s;
            // Converted where it lies: no copy of a whole picture.
            picture_ = in_.data() + used_;
            used_ += frame_bytes_;
            stage_ = FRAME_LINE;
            return READY;
        }
        case DAMAGED: {
            size_t skipped = 0;
            Step s;
            do {
                in_.clear();
                used_ = 0;
                s = fill(1);
                skipped += in_.size();
            } while (s == READY && skipped < kMaxSkip);
            in_.clear();
            used_ = 0;
            if (s == END)
                stage_ = HEADER;
            return LATER;
        }
        }
    }
}

void Y4mSource::rewind()
{
    in_.clear();
    used_ = 0;
    offset_ = lseek(fd_, first_frame_, SEEK_SET) == first_frame_ ? first_frame_ : -1;
    stage_ = FRAME_LINE;
}

const char* Y4mSource::standard() const
{
    if (width_ == 768 && height_ == 576)
        return "PAL";
    if (width_ == 640 && height_ == 480)
        return "NTSC";
    return "FILE";
}

int Y4mSource::set_port(int port)
{
    if (port < 0 || port > 2)
        return -1;
    port_ = port;
    return 0;
}

int Y4mSource::grab(unsigned char* yuv)
{
    return grab_scaled(yuv, width_, height_);
}

int Y4mSource::grab_scaled(unsigned char* yuv, int w, int h)
{
    if (fd_ < 0 || w <= 0 || h <= 0)
        return -1;
    if (stream_) {
        Step s = step();
        if (s == READY) {
            convert(yuv, w, h);
            return 0;
        }
        if (s == END || s == BROKEN) {
            // The writer went, which ends its clip, or sent what is not
            // one: the rest of that is passed over.
            in_.clear();
            used_ = 0;
            stage_ = s == END ? HEADER : DAMAGED;
        }
        return -1;
    }
    // At the end, and at a picture cut short, the clip starts again.
    if (map_.mapped()) {
        for (int attempt = 0; attempt < 2; attempt++) {
            if (grab_mapped(yuv, w, h))
                return 0;
            offset_ = first_frame_;
        }
        return -1;
    }
    for (int attempt = 0; attempt < 2; attempt++) {
        if (offset_ >= 0 && step() == READY) {
            convert(yuv, w, h);
            return 0;
        }
        rewind();
    }
    return -1;
}

bool Y4mSource::grab_mapped(unsigned char* yuv, int w, int h)
{
    const size_t end = map_.backed();
    if (end < map_.size() && !told_shrunk_) {
        std::fprintf(stderr, "%s: clip cut short while playing, %zu of %zu bytes left\n",
                     path_.c_str(), end, map_.size());
        told_shrunk_ = true;
    }
    size_t at = static_cast<size_t>(offset_);
    bool whole = false;
    // The frame line as the read path takes it, then the picture, if the
    // file still holds all of it.
    auto take = [&] {
        if (at >= end)
            return;
        const unsigned char* line = map_.data() + at;
        const void* nl = std::memchr(line, '\n', std::min(end - at, kMaxLine + 1));
        if (!nl)
            return;
        const size_t length = static_cast<size_t>(static_cast<const unsigned char*>(nl) - line);
        if (length < 5 || std::memcmp(line, "FRAME", 5) != 0)
            return;
        const size_t picture = at + length + 1;
        if (end - picture < frame_bytes_)
            return;
        picture_ = map_.data() + picture;
        convert(yuv, w, h);
        at = picture + frame_bytes_;
        whole = true;
    };
    if (!map_.read(take)) {
        std::fprintf(stderr, "%s: clip cut short while a picture was read; it is skipped\n",
                     path_.c_str());
        return false;
    }
    if (whole)
        offset_ = static_cast<off_t>(at);
    return whole;
}

namespace {

// A row of 4:2:0 or 4:2:2 chroma at full size: each chroma sample serves
// two pixels. With byte shuffles, sixteen pixels at a time.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) int interleave_ssse3(const unsigned char* y,
                                                      const unsigned char* u,
                                                      const unsigned char* v, int n,
                                                      unsigned char* out)
{
    // Output bytes 0-47 of sixteen pixels from Y (0-15) and U, V (16-23,
    // 24-31 of the pair of registers below, as 0-7 and 8-15 of the second).
    const __m128i y0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
    const __m128i c0 = _mm_setr_epi8(-1, 0, 8, -1, 0, 8, -1, 1, 9, -1, 1, 9, -1, 2, 10, -1);
    const __m128i y1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
    const __m128i c1 = _mm_setr_epi8(2, 10, -1, 3, 11, -1, 3, 11, -1, 4, 12, -1, 4, 12, -1, 5);
    const __m128i y2 =
        _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
    const __m128i c2 = _mm_setr_epi8(13, -1, 5, 13, -1, 6, 14, -1, 6, 14, -1, 7, 15, -1, 7, 15);
    int x = 0;
    for (; x + 16 <= n; x += 16, out += 48) {
        __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        __m128i cs =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_shuffle_epi8(ys, y0), _mm_shuffle_epi8(cs, c0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         _mm_or_si128(_mm_shuffle_epi8(ys, y1), _mm_shuffle_epi8(cs, c1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                         _mm_or_si128(_mm_shuffle_epi8(ys, y2), _mm_shuffle_epi8(cs, c2)));
    }
    return x;
}

// Half size from chroma at half width: pixel x takes Y 2x and chroma x,
// so that the even Y bytes and the chroma rows as they lie interleave,
// sixteen pixels at a time.
struct Interleave3 {
    // [output register][plane][byte]: the plane's byte there, or -1.
    alignas(16) signed char pick[3][3][16];
    Interleave3()
    {
        for (int o = 0; o < 3; o++)
            for (int j = 0; j < 16; j++)
                for (int plane = 0; plane < 3; plane++) {
                    const int b = 16 * o + j;
                    pick[o][plane][j] = static_cast<signed char>(b % 3 == plane ? b / 3 : -1);
                }
    }
};
const Interleave3 interleave3;

__attribute__((target("ssse3"))) int halve_ssse3(const unsigned char* y, const unsigned char* u,
                                                 const unsigned char* v, int n, unsigned char* out)
{
    const __m128i low = _mm_set1_epi16(0xff);
    int x = 0;
    for (; x + 16 <= n; x += 16, out += 48) {
        __m128i planes[3] = {
            _mm_packus_epi16(
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * x)), low),
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * x + 16)),
                              low)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x))};
        for (int o = 0; o < 3; o++) {
            __m128i r = _mm_setzero_si128();
            for (int plane = 0; plane < 3; plane++)
                r = _mm_or_si128(
                    r,
                    _mm_shuffle_epi8(planes[plane], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                        interleave3.pick[o][plane]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * o), r);
        }
    }
    return x;
}

bool has_ssse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#define Y4M_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool has_vbmi()
{
    static const bool has =
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has;
}

// Pixel j of a run of 16 takes Y from byte j and U, V from bytes 16 + j
// and 32 + j of the two permutes' results.
struct Interleave16 {
    alignas(64) unsigned char at[64];
    Interleave16()
    {
        for (int b = 0; b < 64; b++)
            at[b] = static_cast<unsigned char>(
                b < 48 ? (b % 3 == 0 ? b / 3 : 64 + (b % 3 - 1) * 16 + b / 3) : 0);
    }
};
const Interleave16 interleave16;

// A row of runs: two permutes gather the run's Y and its U and V from
// the bytes its columns span, a third interleaves them. Masked loads
// touch only those bytes, so a run at the end of a mapped picture reads
// nothing past it.
template <class Run>
Y4M_VBMI int runs_avx512(const Run* runs, int n, const unsigned char* y, const unsigned char* u,
                         const unsigned char* v, unsigned char* out)
{
    const __m512i order = _mm512_load_si512(interleave16.at);
    const __mmask64 pixels = (1ull << 48) - 1;
    for (int i = 0; i < n; i++, out += 48) {
        const Run& r = runs[i];
        const unsigned char* ry = y + r.y0;
        __m512i lo = _mm512_maskz_loadu_epi8(r.ymask[0], ry);
        __m512i hi = _mm512_maskz_loadu_epi8(r.ymask[1], ry + 64);
        __m512i ys = _mm512_permutex2var_epi8(
            lo, _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.yat))),
            hi);
        __m512i us = _mm512_maskz_loadu_epi8(r.cmask, u + r.c0);
        __m512i vs = _mm512_maskz_loadu_epi8(r.cmask, v + r.c0);
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.cat));
        __m512i uv = _mm512_permutex2var_epi8(
            us, _mm512_castsi256_si512(_mm256_set_m128i(_mm_add_epi8(c, _mm_set1_epi8(64)), c)),
            vs);
        _mm512_mask_storeu_epi8(out, pixels, _mm512_permutex2var_epi8(ys, order, uv));
    }
    return 16 * n;
}
#else
int interleave_ssse3(const unsigned char*, const unsigned char*, const unsigned char*, int,
                     unsigned char*)
{
    return 0;
}

int halve_ssse3(const unsigned char*, const unsigned char*, const unsigned char*, int,
                unsigned char*)
{
    return 0;
}

bool has_ssse3()
{
    return false;
}

bool has_vbmi()
{
    return false;
}

template <class Run>
int runs_avx512(const Run*, int, const unsigned char*, const unsigned char*, const unsigned char*,
                unsigned char*)
{
    return 0;
}
#endif

}  // namespace

void Y4mSource::convert(unsigned char* yuv, int w, int h)
{
    const unsigned char* py = picture_;
    const size_t plane = static_cast<size_t>(file_width_) * file_height_;
    const int cw = chroma_ == C444 ? file_width_ : (file_width_ + 1) / 2;
    const int ch = chroma_ == C420 ? (file_height_ + 1) / 2 : file_height_;
    const unsigned char* pu = py + plane;
    const unsigned char* pv = pu + static_cast<size_t>(cw) * ch;
    const int xs = chroma_ == C444 ? 0 : 1;
    const int ys = chroma_ == C420 ? 1 : 0;
    // The columns and rows kept, made once per size.
    if (static_cast<int>(cols_.size()) != w || static_cast<int>(rows_.size()) != h ||
        sampled_from_ != (width_ << 16 | height_)) {
        cols_.resize(static_cast<size_t>(w));
        rows_.resize(static_cast<size_t>(h));
        nearest_samples(width_, w, cols_.data());
        nearest_samples(height_, h, rows_.data());
        sampled_from_ = width_ << 16 | height_;
        make_runs();
    }
    // Every column kept and each chroma sample serving two of them, or
    // every other column and each chroma sample once: the rows go sixteen
    // pixels at a time.
    const bool whole_rows = w == width_ && xs == 1 && has_ssse3();
    const bool half_rows = 2 * w == width_ && xs == 1 && has_ssse3();
    const bool in_runs = !whole_rows && !half_rows && xs == 1 && !runs_.empty();
    for (int y = 0; y < h; y++) {
        const int sy = rows_[y];
        const unsigned char* ry = py + static_cast<size_t>(sy) * file_width_;
        const size_t crow = static_cast<size_t>(sy >> ys) * cw;
        unsigned char* out = yuv + static_cast<size_t>(y) * w * 3;
        if (chroma_ == MONO) {
            for (int x = 0; x < w; x++) {
                out[x * 3] = ry[cols_[x]];
                out[x * 3 + 1] = out[x * 3 + 2] = 128;
            }
            continue;
        }
        const unsigned char* ru = pu + crow;
        const unsigned char* rv = pv + crow;
        // A row kept from a large picture is a page or more from the last
        // one, where the processor does not look ahead by itself.
        if (y + 2 < h) {
            const int ahead = rows_[y + 2];
            const unsigned char* ay = py + static_cast<size_t>(ahead) * file_width_;
            const size_t ac = static_cast<size_t>(ahead >> ys) * cw;
            for (int x = cols_[0]; x <= cols_[w - 1]; x += 64)
                __builtin_prefetch(ay + x);
            for (int x = cols_[0] >> xs; x <= cols_[w - 1] >> xs; x += 64) {
                __builtin_prefetch(pu + ac + x);
                __builtin_prefetch(pv + ac + x);
            }
        }
        const int done =
            whole_rows  ? interleave_ssse3(ry, ru, rv, w, out)
            : half_rows ? halve_ssse3(ry, ru, rv, w, out)
            : in_runs   ? runs_avx512(runs_.data(), static_cast<int>(runs_.size()), ry, ru, rv, out)
                        : 0;
        for (int x = done; x < w; x++) {
            const int sx = cols_[x];
            out[x * 3] = ry[sx];
            out[x * 3 + 1] = ru[sx >> xs];
            out[x * 3 + 2] = rv[sx >> xs];
        }
    }
}

void Y4mSource::make_runs()
{
    runs_.clear();
    if (!has_vbmi())
        return;
    const int n = static_cast<int>(cols_.size()) / 16;
    for (int i = 0; i < n; i++) {
        const int* col = &cols_[static_cast<size_t>(i) * 16];
        Run r;
        r.y0 = col[0];
        r.c0 = col[0] >> 1;
        const int yspan = col[15] - r.y0 + 1, cspan = (col[15] >> 1) - r.c0 + 1;
        // Columns run forward; a run wider than two vectors of Y, or one
        // of chroma, is not for the permutes.
        if (yspan > 128 || cspan > 64) {
            runs_.clear();
            return;
        }
        auto mask = [](int bytes) {
            return bytes <= 0 ? 0ull : bytes >= 64 ? ~0ull : (1ull << bytes) - 1;
        };
        r.ymask[0] = mask(yspan);
        r.ymask[1] = mask(yspan - 64);
        r.cmask = mask(cspan);
        for (int j = 0; j < 16; j++) {
            r.yat[j] = static_cast<unsigned char>(col[j] - r.y0);
            r.cat[j] = static_cast<unsigned char>((col[j] >> 1) - r.c0);
        }
        runs_.push_back(r);
    }
}
