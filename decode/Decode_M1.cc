// The one-bit routines: each luminance's ordered-dither pattern, selected
// per pixel by the bitmask, one nibble of a byte per cell row. Only full
// size draws.

#include <cstring>

#include "decode/CellbBlocks.h"
#include "decode/DitherTables.h"

namespace {

// Per byte of a pattern (two cell rows, the upper nibble first): the rows
// in the low nibbles of two bytes, the first in bits 0-7, mirrored through
// each row's bit reversal for the _m routines.
struct SpreadRows {
    uint16_t rows[2][256];
    SpreadRows()
    {
        for (unsigned v = 0; v < 256; v++) {
            rows[0][v] = static_cast<uint16_t>((v >> 4) | (v & 15) << 8);
            unsigned m = cellb_blocks::mirror_rows(v);
            rows[1][v] = static_cast<uint16_t>((m >> 4) | (m & 15) << 8);
        }
    }
};
const SpreadRows spread_rows;

// Two neighbouring cells share their bytes, so a cell whose partner has
// not been drawn yet is held back: when the partner follows, as it does
// in a run of cells, their bytes are written whole without being read.
// Anything else drawn in between lies in other bytes, so holding a cell
// back changes nothing but when its bytes are written.
template <bool Mirror>
struct M1Cell {
    unsigned char* image;
    int width;
    int last_column;
    unsigned char* held = nullptr;
    // Byte r of the held cell's rows (bits 8r to 8r + 7), already in its
    // nibble, and the nibble of those bytes that belongs to its neighbour.
    uint32_t held_rows = 0;
    unsigned held_keep = 0;

    void operator()(int cx, int cy, unsigned mask, unsigned, unsigned yy)
    {
        const int row_bytes = (width + 7) / 8;
        const int col = Mirror ? last_column - cx : cx;
        const uint16_t* mono = DitherTables::monodither[yy];
        const unsigned pattern = (mono[0] & ~mask) | (mono[1] & mask);
        uint32_t rows = spread_rows.rows[Mirror][(pattern >> 8) & 255] |
                        static_cast<uint32_t>(spread_rows.rows[Mirror][pattern & 255]) << 16;
        // Even columns take the upper nibble.
        if (!(col & 1))
            rows <<= 4;
        unsigned char* out = image + static_cast<ptrdiff_t>(cy) * 4 * row_bytes + col / 2;
        if (out == held) {
            rows |= held_rows;
            for (int r = 0; r < 4; r++)
                out[r * row_bytes] = static_cast<unsigned char>(rows >> (8 * r));
            held = nullptr;
            return;
        }
        flush();
        held = out;
        held_rows = rows;
        held_keep = col & 1 ? 0xf0 : 0x0f;
    }

    // The held cell alone, its neighbour's nibble kept as it was.
    void flush()
    {
        if (!held)
            return;
        const int row_bytes = (width + 7) / 8;
        for (int r = 0; r < 4; r++) {
            unsigned char* o = held + r * row_bytes;
            *o = static_cast<unsigned char>((*o & held_keep) | ((held_rows >> (8 * r)) & 255));
        }
        held = nullptr;
    }
};

#ifdef CELLB_HAVE_AVX2

// The byte shuffles of eight cells side by side: the codes' bitmasks and
// luminance codes out of their 32 bytes, the cells' order reversed for
// the mirrored routine, each row's four bits reversed, and the rows of
// the drawn bytes put in order (see M1Cells8::group).
struct alignas(16) M1Shuffles {
    unsigned char masks[16];
    unsigned char order[2][16];
    unsigned char reverse_high[16];
    unsigned char reverse_low[16];
    unsigned char rows[16];
    M1Shuffles()
    {
        for (int i = 0; i < 4; i++) {
            // The bitmask's high byte is the code's first.
            masks[2 * i] = static_cast<unsigned char>(4 * i + 1);
            masks[2 * i + 1] = static_cast<unsigned char>(4 * i);
            masks[8 + 2 * i] = static_cast<unsigned char>(0x80);
            masks[9 + 2 * i] = static_cast<unsigned char>(0x80);
        }
        for (int b = 0; b < 16; b++) {
            order[0][b] = static_cast<unsigned char>(b);
            order[1][b] = static_cast<unsigned char>(14 - (b & ~1) + (b & 1));
        }
        for (int n = 0; n < 16; n++) {
            const unsigned r = cellb_blocks::mirror_rows(n);
            reverse_high[n] = static_cast<unsigned char>(r << 4);
            reverse_low[n] = static_cast<unsigned char>(r);
        }
        // Each pair's word holds rows 2, 0, 3 and 1.
        static const int from[4] = {1, 3, 0, 2};
        for (int r = 0; r < 4; r++)
            for (int j = 0; j < 4; j++)
                rows[4 * r + j] = static_cast<unsigned char>(4 * j + from[r]);
    }
};
const M1Shuffles m1_shuffles;

// Eight cells side by side from an even output column on: four whole
// bytes of each row, written without being read.
template <bool Mirror>
struct M1Cells8 : M1Cell<Mirror> {
    static constexpr int group_cells = 8;

    int first_column(int cx) const { return Mirror ? this->last_column - cx - 7 : cx; }
    bool aligned(int cx, int) const { return !(first_column(cx) & 1); }

    CELLB_AVX2 void group(int cx, int cy, const unsigned char* p)
    {
        const int row_bytes = (this->width + 7) / 8;
        unsigned char* out =
            this->image + static_cast<ptrdiff_t>(cy) * 4 * row_bytes + first_column(cx) / 2;
        const __m128i* shuffle = reinterpret_cast<const __m128i*>(&m1_shuffles);
        // The bitmasks in code order, one 16-bit lane each.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i masks = _mm_unpacklo_epi64(_mm_shuffle_epi8(a, _mm_load_si128(shuffle)),
                                                 _mm_shuffle_epi8(b, _mm_load_si128(shuffle)));
        // Both patterns of each luminance, Y0's in the low half.
        auto patterns = [&](int i) {
            uint32_t w;
            std::memcpy(&w, DitherTables::monodither[p[4 * i + 3]], 4);
            return static_cast<int>(w);
        };
        const __m128i lo = _mm_setr_epi32(patterns(0), patterns(1), patterns(2), patterns(3));
        const __m128i hi = _mm_setr_epi32(patterns(4), patterns(5), patterns(6), patterns(7));
        const __m128i halves = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
        const __m128i l = _mm_shuffle_epi8(lo, halves), h = _mm_shuffle_epi8(hi, halves);
        const __m128i y0 = _mm_unpacklo_epi64(l, h), y1 = _mm_unpackhi_epi64(l, h);
        __m128i pattern = _mm_xor_si128(y0, _mm_and_si128(_mm_xor_si128(y0, y1), masks));
        if (Mirror) {
            pattern = _mm_shuffle_epi8(pattern, _mm_load_si128(shuffle + 2));
            const __m128i nibble = _mm_set1_epi8(15);
            pattern = _mm_or_si128(
                _mm_shuffle_epi8(_mm_load_si128(shuffle + 4), _mm_and_si128(pattern, nibble)),
                _mm_shuffle_epi8(_mm_load_si128(shuffle + 3),
                                 _mm_and_si128(_mm_srli_epi16(pattern, 4), nibble)));
        }
        // Per pair of cells (a 32-bit lane: the left one's rows 2-3 and
        // 0-1, then the right one's), the bytes of rows 2 and 0, then of
        // 3 and 1: the left cell's row in the upper nibble.
        const __m128i even_rows =
            _mm_or_si128(_mm_and_si128(pattern, _mm_set1_epi32(0xf0f0)),
                         _mm_and_si128(_mm_srli_epi32(pattern, 20), _mm_set1_epi32(0x0f0f)));
        const __m128i odd_rows =
            _mm_or_si128(_mm_and_si128(_mm_slli_epi32(pattern, 4), _mm_set1_epi32(0xf0f0)),
                         _mm_and_si128(_mm_srli_epi32(pattern, 16), _mm_set1_epi32(0x0f0f)));
        const __m128i rows = _mm_shuffle_epi8(_mm_or_si128(even_rows, _mm_slli_epi32(odd_rows, 16)),
                                              _mm_load_si128(shuffle + 5));
        cellb_blocks::store_word(out, static_cast<uint32_t>(_mm_cvtsi128_si32(rows)));
        cellb_blocks::store_word(out + row_bytes,
                                 static_cast<uint32_t>(_mm_extract_epi32(rows, 1)));
        cellb_blocks::store_word(out + 2 * row_bytes,
                                 static_cast<uint32_t>(_mm_extract_epi32(rows, 2)));
        cellb_blocks::store_word(out + 3 * row_bytes,
                                 static_cast<uint32_t>(_mm_extract_epi32(rows, 3)));
    }
};

#endif

}  // namespace

CELLB_FULL_SIZE_PAIR(M1)

// Kernel 0 draws a cell at a time; 1 draws runs of eight cells from an
// even column with byte shuffles (a build for another processor has 0
// there).
#define CELLB_M1_PLAIN(MIRROR)                                                                     \
    template <>                                                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_M1, 0, MIRROR>(cellb_hdr * h, unsigned char* p, \
                                                                  int n)                           \
    {                                                                                              \
        M1Cell<MIRROR> draw{nullptr, 0, 0};                                                        \
        run(h, p, n, draw);                                                                        \
        draw.flush();                                                                              \
    }
CELLB_M1_PLAIN(false)
CELLB_M1_PLAIN(true)
#undef CELLB_M1_PLAIN

#ifdef CELLB_HAVE_AVX2
#define CELLB_M1_RUNS(MIRROR)                                                                      \
    template <>                                                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_M1, 1, MIRROR>(cellb_hdr * h, unsigned char* p, \
                                                                  int n)                           \
    {                                                                                              \
        run_full_size(h, p, n,                                                                     \
                      [&](unsigned char* out, int width, int cx, int cy, int cells, int rows) {    \
                          M1Cells8<MIRROR> draw{{out, width, cells - 1}};                          \
                          cellb_blocks::walk_runs_avx2(p, n, cx, cy, cells, rows, draw);           \
                          draw.flush();                                                            \
                      });                                                                          \
    }
#else
#define CELLB_M1_RUNS(MIRROR)                                                                      \
    template <>                                                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_M1, 1, MIRROR>(cellb_hdr * h, unsigned char* p, \
                                                                  int n)                           \
    {                                                                                              \
        decode_packet_1X_with<DECODE_M1, 0, MIRROR>(h, p, n);                                      \
    }
#endif
CELLB_M1_RUNS(false)
CELLB_M1_RUNS(true)
#undef CELLB_M1_RUNS

// Never in the routine table: one-bit displays show full size only.
void DecodeCellB::decode_packet_QX_M1(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_QX_M1_m(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_HX_M1(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_HX_M1_m(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_2X_M1(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_2X_M1_m(cellb_hdr*, unsigned char*, int) {}
