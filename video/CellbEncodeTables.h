#ifndef VIDEO_CELLBENCODETABLES_H
#define VIDEO_CELLBENCODETABLES_H

#include <cstdint>

// Nearest codebook entries for the encoder, by value rounded to the
// 4-level grid on which every codebook value lies. Built once.
struct CellbEncodeTables {
    // Luminance code 0-127 for the means (dark, light) of a cell's groups.
    uint8_t pair[65][65];
    // Luminance code whose Y0 is nearest a flat cell's luminance.
    uint8_t flat[256];
    // Chrominance code 0-251 for a cell's mean (U, V).
    uint8_t uv[65][65];
    // 65536 / n, rounded, for the means of n pixels.
    uint32_t recip[17];
};

const CellbEncodeTables& cellb_encode_tables();

#endif
