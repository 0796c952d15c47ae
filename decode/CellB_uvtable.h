#ifndef DECODE_CELLB_UVTABLE_H
#define DECODE_CELLB_UVTABLE_H

#include <cstdint>

// Chrominance codes 252-255 have no entry; decoders show them as grey.
enum { CELLB_UV_ENTRIES = 252 };

// The chrominance codebook: U (Cb) in the high byte, V (Cr) in the low
// byte, both centred on 128.
extern const uint16_t CellB_uvtable[CELLB_UV_ENTRIES];

inline int cellb_u(int code)
{
    return CellB_uvtable[code] >> 8;
}
inline int cellb_v(int code)
{
    return CellB_uvtable[code] & 0xff;
}

#endif
