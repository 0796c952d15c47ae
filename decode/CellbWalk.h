#ifndef DECODE_CELLBWALK_H
#define DECODE_CELLBWALK_H

// The walk over a CellB payload that every decoding routine shares; the
// routine supplies only how one cell is drawn. The position only moves
// forward, so the walk ends at the last cell row: what lies beyond it is
// not drawn, and a cell code cut short by the payload's end is ignored.
//
// draw(cx, cy, bitmask, chrominance code, luminance code) is called for
// every cell code with 0 <= cx < cells_per_row and 0 <= cy < cell_rows.

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// True when the n codes from p on are all cell codes, not skips.
template <int N>
inline bool cellb_literals(const unsigned char* p)
{
#ifdef __SSE2__
    if constexpr (N % 4 == 0) {
        // The first byte of each code at once: one load per four codes.
        int tops = 0;
        for (int i = 0; i < N / 4; i++)
            tops |=
                _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
        return !(tops & 0x1111);
    }
#endif
    unsigned any = 0;
    for (int i = 0; i < N; i++)
        any |= p[4 * i];
    return any < 128;
}

// Whether a drawing of runs takes one here: a drawing with aligned(cx,
// cy) takes them only where it says so, and single cells elsewhere.
template <class Draw>
inline auto cellb_group_here(const Draw& draw, int cx, int cy, int)
    -> decltype(draw.aligned(cx, cy))
{
    return draw.aligned(cx, cy);
}
template <class Draw>
inline bool cellb_group_here(const Draw&, int, int, long)
{
    return true;
}

// The walk, and with N above 1 for a drawing that also takes N
// neighbouring cell codes at once, a whole row of them per store:
// draw.group(cx, cy, codes) wherever N cell codes in a row lie before the
// end of the cell row and of the payload, draw(...) for the rest.
template <int N, class Draw>
inline void cellb_walk_by(const unsigned char* p, int length, int cx, int cy, int cells_per_row,
                          int cell_rows, Draw& draw)
{
    const unsigned char* end = p + length;
    while (p < end) {
        unsigned b = *p;
        if (b >= 128) {
            cx += static_cast<int>(b) - 127;
            p++;
            if (cx >= cells_per_row) {
                cy += cx / cells_per_row;
                cx %= cells_per_row;
                if (cy >= cell_rows)
                    return;
            }
            continue;
        }
        int step = 1;
        if constexpr (N > 1) {
            if (end - p >= 4 * N && cells_per_row - cx >= N && cellb_literals<N>(p) &&
                cellb_group_here(draw, cx, cy, 0)) {
                draw.group(cx, cy, p);
                step = N;
            }
        }
        if (step == 1) {
            if (end - p < 4)
                return;
            draw(cx, cy, (b << 8) | p[1], p[2], p[3]);
        }
        p += 4 * step;
        cx += step;
        if (cx == cells_per_row) {
            cx = 0;
            if (++cy == cell_rows)
                return;
        }
    }
}

template <class Draw>
inline void cellb_walk(const unsigned char* p, int length, int cx, int cy, int cells_per_row,
                       int cell_rows, Draw& draw)
{
    cellb_walk_by<1>(p, length, cx, cy, cells_per_row, cell_rows, draw);
}

// The walk for a drawing with Draw::group_cells cells at once.
template <class Draw>
inline void cellb_walk_runs(const unsigned char* p, int length, int cx, int cy, int cells_per_row,
                            int cell_rows, Draw& draw)
{
    cellb_walk_by<Draw::group_cells>(p, length, cx, cy, cells_per_row, cell_rows, draw);
}

#endif
