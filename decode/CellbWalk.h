#ifndef DECODE_CELLBWALK_H
#define DECODE_CELLBWALK_H

// The walk over a CellB payload that every decoding routine shares; the
// routine supplies only how one cell is drawn. The position only moves
// forward, so the walk ends at the last cell row: what lies beyond it is
// not drawn, and a cell code cut short by the payload's end is ignored.
//
// draw(cx, cy, bitmask, chrominance code, luminance code) is called for
// every cell code with 0 <= cx < cells_per_row and 0 <= cy < cell_rows.
template <class Draw>
inline void cellb_walk(const unsigned char* p, int length, int cx, int cy, int cells_per_row,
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
        } else {
            if (end - p < 4)
                return;
            draw(cx, cy, (b << 8) | p[1], p[2], p[3]);
            p += 4;
            if (++cx == cells_per_row) {
                cx = 0;
                if (++cy == cell_rows)
                    return;
            }
        }
    }
}

#endif
