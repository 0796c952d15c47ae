#include "video/CellbEncoder.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "decode/CellB_uvtable.h"
#include "decode/CellB_yytable.h"
#include "video/CellbEncodeTables.h"
#include "video/CellbHeader.h"

#if defined(__x86_64__) || defined(__i386__)
#define CELLB_HAVE_SSSE3 1
#include <tmmintrin.h>
#endif

namespace {

// What both kernels gather per cell: the bitmask of the pixels above the
// mean luminance (bit 15 = top-left), the luminance sum, the sum of the
// pixels above the mean, and the chrominance sums.
struct CellSums {
    unsigned mask;
    int sum, light, u, v;
};

inline void put_code(unsigned char* out, unsigned mask, unsigned uv, unsigned yy)
{
    out[0] = static_cast<unsigned char>(mask >> 8);
    out[1] = static_cast<unsigned char>(mask);
    out[2] = static_cast<unsigned char>(uv);
    out[3] = static_cast<unsigned char>(yy);
}

// The luminance code for a cell from its sums: the nearest pair for the
// means of the pixels at or below and above the mean, or a flat code when
// the two groups are closer than flat_below. Pixels are then given to
// the nearer luminance of the pair: those above threshold get Y1.
struct LumaChoice {
    unsigned k;
    int threshold;  // 255 for a flat cell
};

inline LumaChoice choose_luma(const CellSums& s, int flat_below, const CellbEncodeTables& t)
{
    int n1 = __builtin_popcount(s.mask);
    if (n1 > 0) {
        int m0 = static_cast<int>(((s.sum - s.light) * t.recip[16 - n1] + 32768) >> 16);
        int m1 = static_cast<int>((s.light * t.recip[n1] + 32768) >> 16);
        if (m1 - m0 >= flat_below) {
            unsigned k = t.pair[(m0 + 2) >> 2][(m1 + 2) >> 2];
            return LumaChoice{k, (cellb_y0(k) + cellb_y1(k)) >> 1};
        }
    }
    return LumaChoice{t.flat[(s.sum + 8) >> 4], 255};
}

// Bit 15 made 0 by inverting the mask and taking the swapped pair; the
// chrominance code nearest the cell's mean.
inline void put_cell(unsigned mask, const LumaChoice& c, const CellSums& s,
                     const CellbEncodeTables& t, unsigned char* out)
{
    unsigned k = c.k;
    if (mask & 0x8000) {
        mask ^= 0xffff;
        k += 128;
    }
    unsigned uv = t.uv[(((s.u + 8) >> 4) + 2) >> 2][(((s.v + 8) >> 4) + 2) >> 2];
    put_code(out, mask, uv, k);
}

void encode_cells_plain(const unsigned char* yuv, int stride, int cells_per_row, int cell_rows,
                        int flat_below, unsigned char* out)
{
    const CellbEncodeTables& t = cellb_encode_tables();
    for (int cy = 0; cy < cell_rows; cy++) {
        const unsigned char* row = yuv + static_cast<ptrdiff_t>(cy) * 4 * stride;
        for (int cx = 0; cx < cells_per_row; cx++, out += 4) {
            const unsigned char* p = row + cx * 12;
            int y[16];
            CellSums s{0, 0, 0, 0, 0};
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) {
                    const unsigned char* q = p + r * stride + c * 3;
                    y[r * 4 + c] = q[0];
                    s.sum += q[0];
                    s.u += q[1];
                    s.v += q[2];
                }
            int mean = s.sum >> 4;
            for (int i = 0; i < 16; i++)
                if (y[i] > mean) {
                    s.mask |= 0x8000u >> i;
                    s.light += y[i];
                }
            LumaChoice c = choose_luma(s, flat_below, t);
            unsigned mask = 0;
            for (int i = 0; i < 16; i++)
                if (y[i] > c.threshold)
                    mask |= 0x8000u >> i;
            put_cell(mask, c, s, t, out);
        }
    }
}

#ifdef CELLB_HAVE_SSSE3

// Shuffles that gather the Y, U and V of 16 pixels (48 bytes in three
// vectors) into one vector each. Within every 4 pixels the order is
// reversed, so that a byte mask's nibble has the leftmost pixel on top.
struct Shuffles {
    alignas(16) int8_t pick[3][3][16];  // [component][source vector][byte]
    Shuffles()
    {
        for (int comp = 0; comp < 3; comp++)
            for (int src = 0; src < 3; src++)
                for (int j = 0; j < 16; j++) {
                    int pixel = (j / 4) * 4 + (3 - j % 4);
                    int s = pixel * 3 + comp;
                    pick[comp][src][j] = static_cast<int8_t>(s / 16 == src ? s % 16 : -128);
                }
    }
};
const Shuffles shuffles;

__attribute__((target("ssse3"))) inline __m128i gather(const __m128i v[3], int comp)
{
    const __m128i* m = reinterpret_cast<const __m128i*>(shuffles.pick[comp]);
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], _mm_load_si128(m)),
                                     _mm_shuffle_epi8(v[1], _mm_load_si128(m + 1))),
                        _mm_shuffle_epi8(v[2], _mm_load_si128(m + 2)));
}

// Nibble c of each of the four row masks, as a cell's 16-bit mask.
inline unsigned cell_mask(const int bits[4], int c)
{
    unsigned mask = 0;
    for (int r = 0; r < 4; r++)
        mask |= ((static_cast<unsigned>(bits[r]) >> (4 * c)) & 15) << (12 - 4 * r);
    return mask;
}

// Four cells side by side: 16 pixels of each of the 4 rows.
__attribute__((target("ssse3"))) void four_cells(const unsigned char* p, int stride, int flat_below,
                                                const CellbEncodeTables& t, unsigned char* out)
{
    const __m128i ones8 = _mm_set1_epi8(1);
    const __m128i ones16 = _mm_set1_epi16(1);
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i y[4];
    __m128i ysum = _mm_setzero_si128(), usum = ysum, vsum = ysum;
    for (int r = 0; r < 4; r++) {
        const unsigned char* q = p + r * stride;
        __m128i v[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32))};
        y[r] = gather(v, 0);
        ysum = _mm_add_epi16(ysum, _mm_maddubs_epi16(y[r], ones8));
        usum = _mm_add_epi16(usum, _mm_maddubs_epi16(gather(v, 1), ones8));
        vsum = _mm_add_epi16(vsum, _mm_maddubs_epi16(gather(v, 2), ones8));
        y[r] = _mm_xor_si128(y[r], bias);  // for signed compares from here on
    }
    __m128i ysum32 = _mm_madd_epi16(ysum, ones16);
    // Each cell's mean, spread over its four bytes.
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    __m128i mean = _mm_xor_si128(_mm_shuffle_epi8(_mm_srli_epi32(ysum32, 4), spread), bias);
    __m128i light = _mm_setzero_si128();
    int bits[4];
    for (int r = 0; r < 4; r++) {
        __m128i above = _mm_cmpgt_epi8(y[r], mean);
        bits[r] = _mm_movemask_epi8(above);
        light = _mm_add_epi16(
            light, _mm_maddubs_epi16(_mm_and_si128(_mm_xor_si128(y[r], bias), above), ones8));
    }
    alignas(16) int32_t ys[4], ls[4], us[4], vs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), ysum32);
    _mm_store_si128(reinterpret_cast<__m128i*>(ls), _mm_madd_epi16(light, ones16));
    _mm_store_si128(reinterpret_cast<__m128i*>(us), _mm_madd_epi16(usum, ones16));
    _mm_store_si128(reinterpret_cast<__m128i*>(vs), _mm_madd_epi16(vsum, ones16));
    CellSums s[4];
    LumaChoice choice[4];
    alignas(16) int32_t thresholds[4];
    for (int c = 0; c < 4; c++) {
        s[c] = CellSums{cell_mask(bits, c), ys[c], ls[c], us[c], vs[c]};
        choice[c] = choose_luma(s[c], flat_below, t);
        thresholds[c] = choice[c].threshold;
    }
    __m128i thr = _mm_xor_si128(
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(thresholds)), spread), bias);
    for (int r = 0; r < 4; r++)
        bits[r] = _mm_movemask_epi8(_mm_cmpgt_epi8(y[r], thr));
    for (int c = 0; c < 4; c++)
        put_cell(cell_mask(bits, c), choice[c], s[c], t, out + 4 * c);
}

__attribute__((target("ssse3"))) void encode_cells_ssse3(const unsigned char* yuv, int stride,
                                                        int cells_per_row, int cell_rows,
                                                        int flat_below, unsigned char* out)
{
    const CellbEncodeTables& t = cellb_encode_tables();
    int wide = cells_per_row & ~3;
    for (int cy = 0; cy < cell_rows; cy++) {
        const unsigned char* row = yuv + static_cast<ptrdiff_t>(cy) * 4 * stride;
        for (int cx = 0; cx < wide; cx += 4, out += 16)
            four_cells(row + cx * 12, stride, flat_below, t, out);
        if (wide < cells_per_row) {
            int rest = cells_per_row - wide;
            encode_cells_plain(row + wide * 12, stride, rest, 1, flat_below, out);
            out += 4 * rest;
        }
    }
}

#endif

}  // namespace

bool CellbEncoder::vector_available()
{
#ifdef CELLB_HAVE_SSSE3
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
#else
    return false;
#endif
}

void CellbEncoder::encode_cells(const unsigned char* yuv, int stride, int cells_per_row,
                                int cell_rows, int flat_below, unsigned char* out, bool vector)
{
#ifdef CELLB_HAVE_SSSE3
    if (vector && vector_available()) {
        encode_cells_ssse3(yuv, stride, cells_per_row, cell_rows, flat_below, out);
        return;
    }
#endif
    (void)vector;
    encode_cells_plain(yuv, stride, cells_per_row, cell_rows, flat_below, out);
}

CellbEncoder::CellbEncoder()
{
    cellb_encode_tables();
}

int CellbEncoder::set_size(int width, int height)
{
    if (!cellb_size_ok(width, height))
        return -1;
    width_ = width;
    height_ = height;
    size_t cells = static_cast<size_t>(width / 4) * (height / 4);
    codes_.assign(cells * 4, 0);
    fresh_.assign(cells * 4, 0);
    sent_.assign(cells * 4, 0);
    length_ = 0;
    refresh();
    return 0;
}

void CellbEncoder::set_quality(int quality)
{
    quality_ = quality < 0 ? 0 : quality > 100 ? 100 : quality;
}

void CellbEncoder::set_replenish(bool on)
{
    if (on && !replenish_)
        refresh();
    replenish_ = on;
}

void CellbEncoder::set_refresh_interval(int frames)
{
    refresh_interval_ = frames < 1 ? 1 : frames;
}

int CellbEncoder::flat_below() const
{
    return (100 - quality_) * 16 / 100;
}

int CellbEncoder::encode(const unsigned char* yuv)
{
    if (width_ == 0 || !yuv)
        return -1;
    int cells_per_row = width_ / 4, cell_rows = height_ / 4;
    if (!replenish_) {
        encode_cells(yuv, width_ * 3, cells_per_row, cell_rows, flat_below(), codes_.data(), true);
        length_ = static_cast<int>(codes_.size());
        return length_;
    }
    encode_cells(yuv, width_ * 3, cells_per_row, cell_rows, flat_below(), fresh_.data(), true);
    if (since_refresh_ < 0 || since_refresh_ >= refresh_interval_ - 1) {
        std::memcpy(codes_.data(), fresh_.data(), fresh_.size());
        std::memcpy(sent_.data(), fresh_.data(), fresh_.size());
        length_ = static_cast<int>(codes_.size());
        since_refresh_ = 0;
        return length_;
    }
    since_refresh_++;
    length_ = replenish_frame(yuv);
    return length_;
}

namespace {

// Squared luminance error of a cell code against the cell's pixels.
int luma_error(const unsigned char* code, const unsigned char* p, int stride)
{
    unsigned mask = code[0] << 8 | code[1];
    int y0 = cellb_y0(code[3]), y1 = cellb_y1(code[3]);
    int e = 0;
    for (int i = 0; i < 16; i++) {
        int d = p[(i / 4) * stride + (i % 4) * 3] - ((mask >> (15 - i)) & 1 ? y1 : y0);
        e += d * d;
    }
    return e;
}

int chroma_distance(unsigned uv, int u, int v)
{
    if (uv >= CELLB_UV_ENTRIES)
        return 512;
    return std::abs(cellb_u(uv) - u) + std::abs(cellb_v(uv) - v);
}

}  // namespace

int CellbEncoder::replenish_frame(const unsigned char* yuv)
{
    const int stride = width_ * 3;
    const int cells_per_row = width_ / 4, cell_rows = height_ / 4;
    // How much worse than a fresh code an old one may look and still pass
    // as unchanged: a little sensor noise at best quality, more below.
    const int d = 2 + (100 - quality_) / 10;
    const int luma_slack = 16 * d * d;
    const int chroma_slack = 4 + (100 - quality_) / 10;
    unsigned char* out = codes_.data();
    int run = 0;
    for (int cy = 0; cy < cell_rows; cy++)
        for (int cx = 0; cx < cells_per_row; cx++) {
            size_t i = (static_cast<size_t>(cy) * cells_per_row + cx) * 4;
            const unsigned char* fresh = &fresh_[i];
            unsigned char* sent = &sent_[i];
            bool unchanged = std::memcmp(fresh, sent, 4) == 0;
            if (!unchanged) {
                const unsigned char* p = yuv + static_cast<ptrdiff_t>(cy) * 4 * stride + cx * 12;
                int su = 0, sv = 0;
                for (int r = 0; r < 4; r++)
                    for (int c = 0; c < 4; c++) {
                        su += p[r * stride + c * 3 + 1];
                        sv += p[r * stride + c * 3 + 2];
                    }
                int u = (su + 8) >> 4, v = (sv + 8) >> 4;
                unchanged = luma_error(sent, p, stride) <= luma_error(fresh, p, stride) + luma_slack &&
                            chroma_distance(sent[2], u, v) <=
                                chroma_distance(fresh[2], u, v) + chroma_slack;
            }
            if (unchanged) {
                run++;
                continue;
            }
            for (; run > 0; run -= run > 128 ? 128 : run)
                *out++ = static_cast<unsigned char>(127 + (run > 128 ? 128 : run));
            std::memcpy(out, fresh, 4);
            std::memcpy(sent, fresh, 4);
            out += 4;
        }
    // Skips at the end of the frame would draw nothing: they are left out.
    return static_cast<int>(out - codes_.data());
}
