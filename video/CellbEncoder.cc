#include "video/CellbEncoder.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "video/CellbEncodeTables.h"
#include "video/CellbHeader.h"

#if defined(__x86_64__) || defined(__i386__)
#define CELLB_HAVE_AVX2 1
#include <immintrin.h>
#endif

namespace {

// Both kernels make the same choices with the same arithmetic, so that
// the tests can hold one against the other:
//  - the pixels above the mean luminance (sum >> 4) form the light group,
//    the others the dark group, each with its mean rounded in single
//    precision;
//  - the groups' means pick the pair, or a flat code when the light group
//    is empty or closer to the dark one than flat_below;
//  - pixels above the pair's middle level get Y1, then bit 15 is made 0 by
//    inverting the mask and taking the swapped pair;
//  - the chrominance code is the nearest to the cell's mean U and V, taken
//    as the mean of the rows' rounded averages (rows 0 and 1, rows 2 and 3,
//    then the two), which is what the vector unit averages cheaply.

inline int group_mean(int sum, int n)
{
    return static_cast<int>(static_cast<float>(sum) / static_cast<float>(n) + 0.5f);
}

inline int luma_index(int sum, int light, int n1, int flat_below)
{
    int m0 = group_mean(sum - light, 16 - n1);
    int m1 = group_mean(light, n1 > 0 ? n1 : 1);
    if (n1 == 0 || m1 - m0 < flat_below)
        return CellbEncodeTables::FLAT + ((sum + 8) >> 4);
    return ((m0 + 2) >> 2) * CellbEncodeTables::GRID + ((m1 + 2) >> 2);
}

// u and v: sums of the four columns' row averages.
inline int uv_index(int u, int v)
{
    return ((u + 8) >> 4) * CellbEncodeTables::GRID + ((v + 8) >> 4);
}

inline int average(int a, int b)
{
    return (a + b + 1) >> 1;
}

inline void put_cell(unsigned mask, unsigned k, unsigned uv, unsigned char* out)
{
    unsigned swap = mask >> 15;
    mask ^= (0u - swap) & 0xffff;
    k += swap << 7;
    out[0] = static_cast<unsigned char>(mask >> 8);
    out[1] = static_cast<unsigned char>(mask);
    out[2] = static_cast<unsigned char>(uv);
    out[3] = static_cast<unsigned char>(k);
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
            int sum = 0, u = 0, v = 0;
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) {
                    y[r * 4 + c] = p[r * stride + c * 3];
                    sum += y[r * 4 + c];
                }
            for (int c = 0; c < 4; c++) {
                const unsigned char* q = p + c * 3 + 1;
                u += average(average(q[0], q[stride]), average(q[2 * stride], q[3 * stride]));
                v += average(average(q[1], q[stride + 1]),
                             average(q[2 * stride + 1], q[3 * stride + 1]));
            }
            int mean = sum >> 4, n1 = 0, light = 0;
            for (int i = 0; i < 16; i++)
                if (y[i] > mean) {
                    n1++;
                    light += y[i];
                }
            unsigned choice = t.luma[luma_index(sum, light, n1, flat_below)];
            int level = static_cast<int>(choice >> 8);
            unsigned mask = 0;
            for (int i = 0; i < 16; i++)
                if (y[i] > level)
                    mask |= 0x8000u >> i;
            put_cell(mask, choice & 0xff, t.uv[uv_index(u, v)], out);
        }
    }
}

// The plain kernel keeps each cell as last sent in 24 bytes: its 16
// luminances, then the column means of U and of V.
const int kRefCell = 24;

void compare_cells_plain(const unsigned char* yuv, int stride, int cells_per_row, int cell_rows,
                         int luma_limit, int chroma_limit, bool all, unsigned char* ref,
                         unsigned char* changed)
{
    for (int cy = 0; cy < cell_rows; cy++) {
        const unsigned char* row = yuv + static_cast<ptrdiff_t>(cy) * 4 * stride;
        for (int cx = 0; cx < cells_per_row; cx++, ref += kRefCell, changed++) {
            const unsigned char* p = row + cx * 12;
            unsigned char now[kRefCell];
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    now[r * 4 + c] = static_cast<unsigned char>(p[r * stride + c * 3]);
            for (int c = 0; c < 4; c++)
                for (int k = 1; k <= 2; k++) {
                    const unsigned char* q = p + c * 3 + k;
                    now[12 + k * 4 + c] = static_cast<unsigned char>(
                        average(average(q[0], q[stride]), average(q[2 * stride], q[3 * stride])));
                }
            int luma = 0, chroma = 0;
            for (int i = 0; i < 16; i++)
                luma += std::abs(now[i] - ref[i]);
            for (int i = 16; i < kRefCell; i++)
                chroma += std::abs(now[i] - ref[i]);
            *changed = all || luma > luma_limit || chroma > chroma_limit;
            if (*changed)
                std::memcpy(ref, now, kRefCell);
        }
    }
}

#ifdef CELLB_HAVE_AVX2

#define CELLB_AVX2 __attribute__((target("avx2")))

// Shuffles that gather the Y, U and V of 16 pixels (48 bytes in three
// vectors) into one vector each, in each 128-bit lane. Within every 4
// pixels the order is reversed, pixel 3 first, which the bit weights of
// the second pass expect.
struct Shuffles {
    alignas(32) int8_t pick[3][3][32];  // [component][source vector][byte]
    Shuffles()
    {
        for (int comp = 0; comp < 3; comp++)
            for (int src = 0; src < 3; src++)
                for (int j = 0; j < 32; j++) {
                    int pixel = (j % 16 / 4) * 4 + (3 - j % 4);
                    int s = pixel * 3 + comp;
                    pick[comp][src][j] = static_cast<int8_t>(s / 16 == src ? s % 16 : -128);
                }
    }
};
const Shuffles shuffles;

CELLB_AVX2 inline __m256i gather(const __m256i v[3], int comp)
{
    const __m256i* m = reinterpret_cast<const __m256i*>(shuffles.pick[comp]);
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v[0], _mm256_load_si256(m)),
                                           _mm256_shuffle_epi8(v[1], _mm256_load_si256(m + 1))),
                           _mm256_shuffle_epi8(v[2], _mm256_load_si256(m + 2)));
}

CELLB_AVX2 inline __m256i group_means(__m256i sum, __m256i n)
{
    __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(sum), _mm256_cvtepi32_ps(n));
    return _mm256_cvttps_epi32(_mm256_add_ps(q, _mm256_set1_ps(0.5f)));
}

// The 96 bytes of 32 pixels as three vectors whose low lanes hold pixels
// 0-15 and high lanes pixels 16-31. Inserting from memory keeps the
// shuffle unit free for the byte shuffles.
CELLB_AVX2 inline __m256i load_lanes(const unsigned char* lo, const unsigned char* hi)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// Four cells' row from lo into the low lanes, four from hi into the
// high lanes.
CELLB_AVX2 inline void load_row(const unsigned char* lo, const unsigned char* hi, __m256i v[3])
{
    v[0] = load_lanes(lo, hi);
    v[1] = load_lanes(lo + 16, hi + 16);
    v[2] = load_lanes(lo + 32, hi + 32);
}

// Sums of the four bytes of each 32-bit lane.
CELLB_AVX2 inline __m256i lane_sums(__m256i bytes)
{
    return _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, _mm256_set1_epi8(1)),
                             _mm256_set1_epi16(1));
}

// Eight cells side by side, cells 0-3 in the low lane and 4-7 in the high
// lane: 32 pixels of each of the 4 rows. A cell row is done in two passes,
// the first up to the table indices, the second from the table look-ups
// on, so that the processor overlaps the independent groups of a pass
// instead of waiting on each group's long chain.
struct Group {
    __m256i yb[4];  // luminance rows, offset for signed compares
    __m256i luma_at;
    __m256i uv_at;
    int changed;  // a bit per cell, while replenishing
};

struct Limits {
    __m256i luma, chroma;
    bool all;
};

// The vector kernel keeps a group's cells as last sent as the six vectors
// the first pass gathers: four rows of luminance, the column means of U
// and of V.
const int kRefGroup = 6 * 32;

CELLB_AVX2 inline __m256i absolute_difference(__m256i a, __m256i b)
{
    return _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
}

// A bit for each cell of the group that moved away from its cells as last
// sent; those cells are kept as the new last sent.
CELLB_AVX2 inline int compare_group(const __m256i y[4], __m256i u, __m256i v, const Limits& limits,
                                    unsigned char* ref)
{
    const __m256i ones8 = _mm256_set1_epi8(1);
    const __m256i ones16 = _mm256_set1_epi16(1);
    __m256i* r = reinterpret_cast<__m256i*>(ref);
    const __m256i now[6] = {y[0], y[1], y[2], y[3], u, v};
    __m256i old[6];
    for (int i = 0; i < 6; i++)
        old[i] = _mm256_loadu_si256(r + i);
    __m256i luma = _mm256_setzero_si256();
    for (int i = 0; i < 4; i++)
        luma = _mm256_add_epi16(luma,
                                _mm256_maddubs_epi16(absolute_difference(now[i], old[i]), ones8));
    __m256i chroma = _mm256_add_epi16(_mm256_maddubs_epi16(absolute_difference(u, old[4]), ones8),
                                      _mm256_maddubs_epi16(absolute_difference(v, old[5]), ones8));
    __m256i changed =
        limits.all
            ? _mm256_set1_epi32(-1)
            : _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_madd_epi16(luma, ones16), limits.luma),
                              _mm256_cmpgt_epi32(_mm256_madd_epi16(chroma, ones16), limits.chroma));
    for (int i = 0; i < 6; i++)
        _mm256_storeu_si256(r + i, _mm256_blendv_epi8(old[i], now[i], changed));
    return _mm256_movemask_ps(_mm256_castsi256_ps(changed));
}

template <bool Replenish>
CELLB_AVX2 void first_pass(const unsigned char* lo, const unsigned char* hi, int stride,
                           int flat_below, Group* g, const Limits* limits = nullptr,
                           unsigned char* ref = nullptr)
{
    const __m256i ones8 = _mm256_set1_epi8(1);
    const __m256i ones16 = _mm256_set1_epi16(1);
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i spread0 = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0,
                                             0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    __m256i y[4], raw[4][3];
    __m256i ysum = _mm256_setzero_si256();
    for (int r = 0; r < 4; r++) {
        load_row(lo + r * stride, hi + r * stride, raw[r]);
        y[r] = gather(raw[r], 0);
        ysum = _mm256_add_epi16(ysum, _mm256_maddubs_epi16(y[r], ones8));
    }
    __m256i avg[3];
    for (int j = 0; j < 3; j++)
        avg[j] = _mm256_avg_epu8(_mm256_avg_epu8(raw[0][j], raw[1][j]),
                                 _mm256_avg_epu8(raw[2][j], raw[3][j]));
    __m256i ucol = gather(avg, 1), vcol = gather(avg, 2);
    if (Replenish)
        g->changed = compare_group(y, ucol, vcol, *limits, ref);
    __m256i usum = lane_sums(ucol);
    __m256i vsum = lane_sums(vcol);

    __m256i sum32 = _mm256_madd_epi16(ysum, ones16);
    __m256i mean =
        _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_srli_epi32(sum32, 4), spread0), bias);
    __m256i light = _mm256_setzero_si256(), count = light;
    for (int r = 0; r < 4; r++) {
        __m256i yb = _mm256_xor_si256(y[r], bias);
        _mm256_store_si256(&g->yb[r], yb);
        __m256i above = _mm256_cmpgt_epi8(yb, mean);
        light = _mm256_add_epi16(light, _mm256_maddubs_epi16(_mm256_and_si256(y[r], above), ones8));
        count = _mm256_sub_epi8(count, above);
    }
    __m256i light32 = _mm256_madd_epi16(light, ones16);
    __m256i n1 = lane_sums(count);
    __m256i m0 =
        group_means(_mm256_sub_epi32(sum32, light32), _mm256_sub_epi32(_mm256_set1_epi32(16), n1));
    __m256i m1 = group_means(light32, _mm256_max_epi32(n1, _mm256_set1_epi32(1)));
    __m256i flat = _mm256_or_si256(
        _mm256_cmpeq_epi32(n1, _mm256_setzero_si256()),
        _mm256_cmpgt_epi32(_mm256_set1_epi32(flat_below), _mm256_sub_epi32(m1, m0)));
    const __m256i two = _mm256_set1_epi32(2);
    __m256i q0 = _mm256_srai_epi32(_mm256_add_epi32(m0, two), 2);
    __m256i q1 = _mm256_srai_epi32(_mm256_add_epi32(m1, two), 2);
    __m256i pair = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(q0, 6), q0), q1);
    const __m256i eight = _mm256_set1_epi32(8);
    __m256i flat_index = _mm256_add_epi32(_mm256_set1_epi32(CellbEncodeTables::FLAT),
                                          _mm256_srli_epi32(_mm256_add_epi32(sum32, eight), 4));
    _mm256_store_si256(&g->luma_at, _mm256_blendv_epi8(pair, flat_index, flat));
    __m256i qu = _mm256_srli_epi32(_mm256_add_epi32(usum, eight), 4);
    __m256i qv = _mm256_srli_epi32(_mm256_add_epi32(vsum, eight), 4);
    _mm256_store_si256(&g->uv_at,
                       _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(qu, 6), qu), qv));
}

CELLB_AVX2 void second_pass(const Group* g, const CellbEncodeTables& t, unsigned char* lo,
                            unsigned char* hi)
{
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    // Plain loads: vector gathers are slow on processors that microcode
    // them.
    alignas(32) uint32_t looked[2][8];
    const int32_t* luma_at = reinterpret_cast<const int32_t*>(&g->luma_at);
    const int32_t* uv_at = reinterpret_cast<const int32_t*>(&g->uv_at);
    for (int c = 0; c < 8; c++) {
        looked[0][c] = t.luma[luma_at[c]];
        looked[1][c] = t.uv[uv_at[c]];
    }
    __m256i choice = _mm256_load_si256(reinterpret_cast<const __m256i*>(looked[0]));
    __m256i uv = _mm256_load_si256(reinterpret_cast<const __m256i*>(looked[1]));
    const __m256i spread1 = _mm256_setr_epi8(1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13, 1,
                                             1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13);
    __m256i level = _mm256_xor_si256(_mm256_shuffle_epi8(choice, spread1), bias);
    __m256i k = _mm256_and_si256(choice, _mm256_set1_epi32(0xff));

    // Bit weights of a cell row, leftmost pixel highest (the gather put
    // pixel 3 first): rows 0 and 2 in a byte's upper nibble, 1 and 3 in
    // its lower one.
    const __m256i upper = _mm256_set1_epi32(static_cast<int>(0x80402010));
    const __m256i lower = _mm256_set1_epi32(0x08040201);
    __m256i r01 = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_load_si256(&g->yb[0]), level), upper),
        _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_load_si256(&g->yb[1]), level), lower));
    __m256i r23 = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_load_si256(&g->yb[2]), level), upper),
        _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_load_si256(&g->yb[3]), level), lower));
    __m256i mask = _mm256_or_si256(_mm256_slli_epi32(lane_sums(r01), 8), lane_sums(r23));
    // Bit 15 made 0: invert the mask and take the swapped pair.
    __m256i swap = _mm256_srli_epi32(mask, 15);
    mask = _mm256_xor_si256(mask, _mm256_and_si256(_mm256_sub_epi32(_mm256_setzero_si256(), swap),
                                                   _mm256_set1_epi32(0xffff)));
    k = _mm256_add_epi32(k, _mm256_slli_epi32(swap, 7));
    // Bytes in order: mask bits 15-8, mask bits 7-0, chrominance, luminance.
    __m256i mask_be =
        _mm256_or_si256(_mm256_srli_epi32(mask, 8),
                        _mm256_slli_epi32(_mm256_and_si256(mask, _mm256_set1_epi32(0xff)), 8));
    __m256i code = _mm256_or_si256(
        mask_be, _mm256_or_si256(_mm256_slli_epi32(uv, 16), _mm256_slli_epi32(k, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm256_castsi256_si128(code));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm256_extracti128_si256(code, 1));
}

// Four cells side by side in a cell row: where their pixels are, where
// their codes go and, while replenishing, their flags.
struct Quad {
    const unsigned char* p;
    unsigned char* out;
    unsigned char* changed;
};

// A group is two quads, which need not be neighbours: the quads of all
// cell rows are taken two by two, so that a row of four cells more than
// a multiple of eight costs no overlapping group. A row whose cells are
// not a multiple of four ends in a quad that overlaps the one before;
// its decisions, coming after, stand for the cells they share. Groups
// are gathered across rows before both passes, so that a narrow picture
// too has many independent groups in flight; each keeps the slot of ref
// of its place in that order.
template <bool Replenish>
CELLB_AVX2 void encode_cells_avx2(const unsigned char* yuv, int stride, int cells_per_row,
                                  int cell_rows, int flat_below, unsigned char* out,
                                  int luma_limit = 0, int chroma_limit = 0, bool all = false,
                                  unsigned char* ref = nullptr, unsigned char* changed = nullptr)
{
    const CellbEncodeTables& t = cellb_encode_tables();
    const Limits limits = {_mm256_set1_epi32(luma_limit), _mm256_set1_epi32(chroma_limit), all};
    const int kBatch = CELLB_MAX_WIDTH / 32;
    Group groups[kBatch];
    Quad quads[2 * kBatch];
    int queued = 0;
    auto run = [&] {
        const int n = (queued + 1) / 2;
        // An odd quad out is its own partner.
        if (queued % 2)
            quads[queued] = quads[queued - 1];
        for (int i = 0; i < n; i++, ref += Replenish ? kRefGroup : 0)
            first_pass<Replenish>(quads[2 * i].p, quads[2 * i + 1].p, stride, flat_below,
                                  &groups[i], &limits, ref);
        for (int i = 0; i < n; i++) {
            second_pass(&groups[i], t, quads[2 * i].out, quads[2 * i + 1].out);
            if (Replenish)
                for (int c = 0; c < 8; c++)
                    quads[2 * i + c / 4].changed[c % 4] =
                        static_cast<unsigned char>(groups[i].changed >> c & 1);
        }
        queued = 0;
    };
    if (cells_per_row % 8 == 0) {
        // Rows of whole groups have groups enough in flight on their own,
        // and are cheaper taken in place.
        const int n = cells_per_row / 8;
        for (int cy = 0; cy < cell_rows; cy++) {
            const unsigned char* row = yuv + static_cast<ptrdiff_t>(cy) * 4 * stride;
            for (int i = 0; i < n; i++, ref += Replenish ? kRefGroup : 0)
                first_pass<Replenish>(row + i * 96, row + i * 96 + 48, stride, flat_below,
                                      &groups[i], &limits, ref);
            for (int i = 0; i < n; i++, out += 32)
                second_pass(&groups[i], t, out, out + 16);
            if (Replenish)
                for (int i = 0; i < n; i++, changed += 8)
                    for (int c = 0; c < 8; c++)
                        changed[c] = static_cast<unsigned char>(groups[i].changed >> c & 1);
        }
        return;
    }
    const int whole = cells_per_row / 4 * 4;
    for (int cy = 0; cy < cell_rows; cy++) {
        const unsigned char* row = yuv + static_cast<ptrdiff_t>(cy) * 4 * stride;
        if (cells_per_row < 8) {
            encode_cells_plain(row, stride, cells_per_row, 1, flat_below, out);
            out += 4 * cells_per_row;
            continue;
        }
        for (int c = 0; c < cells_per_row; c += 4) {
            // The last four cells of the row: those it shares with the
            // quad before come out the same.
            const int at = c < whole ? c : cells_per_row - 4;
            quads[queued++] = {row + at * 12, out + 4 * at, Replenish ? changed + at : nullptr};
            if (queued == 2 * kBatch)
                run();
        }
        out += 4 * cells_per_row;
        if (Replenish)
            changed += cells_per_row;
    }
    if (queued)
        run();
}

#endif

}  // namespace

bool CellbEncoder::vector_available()
{
#ifdef CELLB_HAVE_AVX2
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

void CellbEncoder::encode_cells(const unsigned char* yuv, int stride, int cells_per_row,
                                int cell_rows, int flat_below, unsigned char* out, bool vector)
{
#ifdef CELLB_HAVE_AVX2
    // The vector kernel keeps one cell row of work on the stack.
    if (vector && vector_available() && cells_per_row <= CELLB_MAX_WIDTH / 4) {
        encode_cells_avx2<false>(yuv, stride, cells_per_row, cell_rows, flat_below, out);
        return;
    }
#endif
    (void)vector;
    encode_cells_plain(yuv, stride, cells_per_row, cell_rows, flat_below, out);
}

void CellbEncoder::replenish_cells(const unsigned char* yuv, int stride, int cells_per_row,
                                   int cell_rows, int flat_below, int luma_limit, int chroma_limit,
                                   bool all, unsigned char* ref, unsigned char* out,
                                   unsigned char* changed, bool vector)
{
#ifdef CELLB_HAVE_AVX2
    // A row of fewer than eight cells has no group for the vector unit.
    if (vector && vector_available() && cells_per_row >= 8 &&
        cells_per_row <= CELLB_MAX_WIDTH / 4) {
        encode_cells_avx2<true>(yuv, stride, cells_per_row, cell_rows, flat_below, out, luma_limit,
                                chroma_limit, all, ref, changed);
        return;
    }
#endif
    (void)vector;
    encode_cells_plain(yuv, stride, cells_per_row, cell_rows, flat_below, out);
    compare_cells_plain(yuv, stride, cells_per_row, cell_rows, luma_limit, chroma_limit, all, ref,
                        changed);
}

size_t CellbEncoder::ref_bytes(int cells_per_row, int cell_rows)
{
    size_t plain = static_cast<size_t>(cells_per_row) * cell_rows * kRefCell;
#ifdef CELLB_HAVE_AVX2
    size_t quads = static_cast<size_t>(cells_per_row + 3) / 4 * cell_rows;
    size_t vector = (quads + 1) / 2 * kRefGroup;
    return vector > plain ? vector : plain;
#else
    return plain;
#endif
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
    changed_.assign(cells, 0);
    ref_.assign(ref_bytes(width / 4, height / 4), 0);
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
    // How far a cell may drift from what was last sent for it and still
    // pass as unchanged: a little sensor noise at best quality, more below.
    const int d = 2 + (100 - quality_) / 10;
    bool all = since_refresh_ < 0 || since_refresh_ >= refresh_interval_ - 1;
    replenish_cells(yuv, width_ * 3, cells_per_row, cell_rows, flat_below(), 16 * d, 8 * d, all,
                    ref_.data(), all ? codes_.data() : fresh_.data(), changed_.data(), true);
    if (all) {
        length_ = static_cast<int>(codes_.size());
        since_refresh_ = 0;
        return length_;
    }
    since_refresh_++;
    length_ = cut_skips();
    return length_;
}

int CellbEncoder::cut_skips()
{
    unsigned char* out = codes_.data();
    const unsigned char* changed = changed_.data();
    const size_t cells = changed_.size();
    int run = 0;
    for (size_t c = 0; c < cells; c++) {
        if (!changed[c]) {
            // A still picture is mostly unchanged: eight flags at a time.
            uint64_t eight;
            if (c % 8 == 0 && c + 8 <= cells && (std::memcpy(&eight, changed + c, 8), eight == 0)) {
                run += 8;
                c += 7;
            } else {
                run++;
            }
            continue;
        }
        for (; run > 0; run -= run > 128 ? 128 : run)
            *out++ = static_cast<unsigned char>(127 + (run > 128 ? 128 : run));
        std::memcpy(out, &fresh_[c * 4], 4);
        out += 4;
    }
    // Skips at the end of the frame would draw nothing: they are left out.
    return static_cast<int>(out - codes_.data());
}
