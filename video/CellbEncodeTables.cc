/*
 * Fills the encoder's look-up tables by trying every candidate code for each grid point and
 * keeping the one with the least squared distance. Pairs, flat levels and chrominance are searched
 * in turn, and the finished tables are shared by all callers.
 */
#include "video/CellbEncodeTables.h"

#include "decode/CellB_uvtable.h"
#include "decode/CellB_yytable.h"

namespace {

int grid(int q)
{
    // Step 64 would give 256, so it is clipped to 255; a mean of 255 rounds to that step, (255 +
    // 2) >> 2 = 64.
    return q * 4 > 255 ? 255 : q * 4;
}

int square(int v)
{
    return v * v;
}

void build(CellbEncodeTables* t)
{
    for (int q0 = 0; q0 <= 64; q0++)
        for (int q1 = 0; q1 <= 64; q1++) {
            int best = 0, best_d = 1 << 30;
            for (int k = 0; k < 128; k++) {
                int d = square(grid(q0) - cellb_y0(k)) + square(grid(q1) - cellb_y1(k));
                // The strict comparison lets the lowest code win a tie.
                if (d < best_d) {
                    best_d = d;
                    best = k;
                }
            }
            int level = (cellb_y0(best) + cellb_y1(best)) >> 1;
            t->luma[q0 * CellbEncodeTables::GRID + q1] = static_cast<uint32_t>(best | level << 8);
        }
    // Entries 128-255 give the light ends of the pairs as Y0 too.
    for (int y = 0; y < 256; y++) {
        int best = 0, best_d = 1 << 30;
        for (int k = 0; k < 256; k++) {
            int d = square(y - cellb_y0(k));
            if (d < best_d) {
                best_d = d;
                best = k;
            }
        }
        // No 8-bit pixel exceeds 255, so every pixel of a flat cell takes Y0.
        t->luma[CellbEncodeTables::FLAT + y] = static_cast<uint32_t>(best | 255 << 8);
    }
    for (int qu = 0; qu <= 64; qu++)
        for (int qv = 0; qv <= 64; qv++) {
            int best = 0, best_d = 1 << 30;
            for (int c = 0; c < CELLB_UV_ENTRIES; c++) {
                int d = square(grid(qu) - cellb_u(c)) + square(grid(qv) - cellb_v(c));
                if (d < best_d) {
                    best_d = d;
                    best = c;
                }
            }
            t->uv[qu * CellbEncodeTables::GRID + qv] = static_cast<uint32_t>(best);
        }
}

}  // namespace

const CellbEncodeTables& cellb_encode_tables()
{
    // Built on the first call; C++ makes concurrent first callers wait until it is complete.
    static const CellbEncodeTables tables = [] {
        CellbEncodeTables t;
        build(&t);
        return t;
    }();
    return tables;
}
