#ifndef DECODE_CELLB_YYTABLE_H
#define DECODE_CELLB_YYTABLE_H

#include <cstdint>

// The luminance codebook every sender and receiver shares: Y0 (used for
// 0 bits) in the high byte, Y1 (1 bits) in the low byte. In entries 0-127
// Y0 < Y1; entry 128 + k is entry k with its bytes exchanged.
extern const uint16_t CellB_yytable[256];

inline int cellb_y0(int code)
{
    return CellB_yytable[code] >> 8;
}
inline int cellb_y1(int code)
{
    return CellB_yytable[code] & 0xff;
}

#endif
