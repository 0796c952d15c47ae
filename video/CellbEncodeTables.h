#ifndef VIDEO_CELLBENCODETABLES_H
#define VIDEO_CELLBENCODETABLES_H

#include <cstdint>

// Nearest codebook entries for the encoder, by value rounded to the
// 4-level grid on which every codebook value lies. Built once; entries
// are 32 bits wide for vector gathers.
struct CellbEncodeTables {
    enum { GRID = 65, FLAT = GRID * GRID };
    // Luminance choice, the code in the low byte and in the high byte the
    // level above which a pixel takes Y1. Entries 0 to FLAT - 1: the
    // nearest pair 0-127 for the means (dark * GRID + light) of a cell's
    // two groups. Entries FLAT + y: the code whose Y0 is nearest y, for a
    // flat cell, with level 255.
    uint32_t luma[FLAT + 256];
    // Chrominance code 0-251 for a cell's mean (U * GRID + V).
    uint32_t uv[GRID * GRID];
};

const CellbEncodeTables& cellb_encode_tables();

#endif
