#ifndef DECODE_DECODEKERNELS_H
#define DECODE_DECODEKERNELS_H

// The decoder's kernels by instruction set, for decode/ and its tests and
// fuzz targets only: the level the process decodes with, and each
// format's full-size kernels one by one, so that every one of them can be
// held against the plain one.

#include "decode/DecodeCellB.h"

// Instruction levels of the process, as LUMENOVID_SIMD names them.
enum SIMD_LEVEL { SIMD_PLAIN = 0, SIMD_SSE2 = 1, SIMD_AVX2 = 2, SIMD_AVX512 = 3 };

class DecodeKernels {
public:
    // The best level this processor and this build offer.
    static int best_level();
    // The level every routine table is filled with: LUMENOVID_SIMD where it
    // is set, else the best. Read once, at the first table.
    static int level();
    // The level a value of LUMENOVID_SIMD asks for; one above best is
    // lowered to it. A value other than 0 to 3 gets a line on stderr and
    // the best; null or empty is the best without a word.
    static int level_from(const char* text, int best);

    // Kernels of format f's routine at zoom z, 0 the plain one. Full size,
    // 24-bit colour: plain, SSE2, AVX2, AVX-512. 24-bit grey: plain, AVX2,
    // AVX-512. 8-bit grey and static grey: plain, AVX-512. One bit: plain,
    // AVX2.
    // Palette: plain, AVX-512 on packed words, AVX-512 with byte lanes
    // where the dither tables allow them (packed words where not), AVX-512
    // with byte permutes. Palette at half and double size: plain, AVX-512
    // with byte permutes. 24-bit colour and grey, 8-bit grey and static
    // grey at half size, and 24-bit colour and grey at double size:
    // plain, AVX-512. Others: 1.
    static int kernels(DECODE_FORMAT f, DECODE_ZOOM z = DECODE_1X);
    // Kernel k of format f at zoom z, or the best one below it this
    // processor runs; null for a format and zoom without kernels of their
    // own.
    static DecodeCellB::Routine kernel(DECODE_FORMAT f, int k, bool mirrored,
                                       DECODE_ZOOM z = DECODE_1X);
    // The kernel a table filled at level holds; null as above.
    static DecodeCellB::Routine for_level(DECODE_FORMAT f, int level, bool mirrored,
                                          DECODE_ZOOM z = DECODE_1X);

    // The routine at zoom z in d's table.
    static DecodeCellB::Routine in_use(const DecodeCellB& d, bool mirrored,
                                       DECODE_ZOOM z = DECODE_1X);
    // One payload through kernel k of the format of d's target at d's zoom.
    static void decode_with(DecodeCellB& d, int k, bool mirrored, cellb_hdr* header,
                            unsigned char* payload, int length);
};

// The kernels themselves live with their formats.
#define CELLB_KERNEL_PAIR(F, K)                                                               \
    template <>                                                                               \
    void DecodeCellB::decode_packet_1X_with<DECODE_##F, K, false>(cellb_hdr*, unsigned char*, \
                                                                  int);                       \
    template <>                                                                               \
    void DecodeCellB::decode_packet_1X_with<DECODE_##F, K, true>(cellb_hdr*, unsigned char*, int);
CELLB_KERNEL_PAIR(C24, 0)
CELLB_KERNEL_PAIR(C24, 1)
CELLB_KERNEL_PAIR(C24, 2)
CELLB_KERNEL_PAIR(C24, 3)
CELLB_KERNEL_PAIR(G24, 0)
CELLB_KERNEL_PAIR(G24, 1)
CELLB_KERNEL_PAIR(G24, 2)
CELLB_KERNEL_PAIR(P8, 0)
CELLB_KERNEL_PAIR(P8, 1)
CELLB_KERNEL_PAIR(P8, 2)
CELLB_KERNEL_PAIR(P8, 3)
CELLB_KERNEL_PAIR(G8, 0)
CELLB_KERNEL_PAIR(G8, 1)
CELLB_KERNEL_PAIR(S8, 0)
CELLB_KERNEL_PAIR(S8, 1)
CELLB_KERNEL_PAIR(M1, 0)
CELLB_KERNEL_PAIR(M1, 1)
#undef CELLB_KERNEL_PAIR
#define CELLB_ZOOMED_PAIR(F, Z, K)                                                 \
    template <>                                                                    \
    void DecodeCellB::decode_packet_zoomed_with<DECODE_##F, DECODE_##Z, K, false>( \
        cellb_hdr*, unsigned char*, int);                                          \
    template <>                                                                    \
    void DecodeCellB::decode_packet_zoomed_with<DECODE_##F, DECODE_##Z, K, true>(  \
        cellb_hdr*, unsigned char*, int);
CELLB_ZOOMED_PAIR(P8, HX, 0)
CELLB_ZOOMED_PAIR(P8, HX, 1)
CELLB_ZOOMED_PAIR(P8, 2X, 0)
CELLB_ZOOMED_PAIR(P8, 2X, 1)
CELLB_ZOOMED_PAIR(C24, HX, 0)
CELLB_ZOOMED_PAIR(C24, HX, 1)
CELLB_ZOOMED_PAIR(C24, 2X, 0)
CELLB_ZOOMED_PAIR(C24, 2X, 1)
CELLB_ZOOMED_PAIR(G24, HX, 0)
CELLB_ZOOMED_PAIR(G24, HX, 1)
CELLB_ZOOMED_PAIR(G24, 2X, 0)
CELLB_ZOOMED_PAIR(G24, 2X, 1)
CELLB_ZOOMED_PAIR(G8, HX, 0)
CELLB_ZOOMED_PAIR(G8, HX, 1)
CELLB_ZOOMED_PAIR(S8, HX, 0)
CELLB_ZOOMED_PAIR(S8, HX, 1)
#undef CELLB_ZOOMED_PAIR

#endif
