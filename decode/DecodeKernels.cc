/*
 * Chooses which variant of a packet decoding routine runs, from the pixel format, zoom, direction
 * and instruction set. level() settles a process-wide level from the environment and best_level(),
 * and for_level() turns a level into a kernel number for one format. That number goes to kernel(),
 * which clamps it to the count from kernels(), lowers it to what the processor can run and returns
 * a member function pointer from static tables. decode_with() goes straight to kernel() with a
 * number of the caller's choice, so the level has no say there.
 */
#include "decode/DecodeKernels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "decode/DecodeTarget.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool has_avx2()
{
    return __builtin_cpu_supports("avx2");
}
// One answer gates every AVX-512 kernel, so all four subsets must be present; a processor with the
// foundation set alone counts as having none.
bool has_avx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
}
// Byte permutes, which the palette's fastest kernels look pixels up with.
bool has_vbmi()
{
    return has_avx512() && __builtin_cpu_supports("avx512vbmi");
}
#else
bool has_avx2()
{
    return false;
}
bool has_avx512()
{
    return false;
}
bool has_vbmi()
{
    return false;
}
#endif

bool has_sse2()
{
#ifdef __SSE2__
    // Settled at compile time by the build's target flags, unlike the processor queries above.
    return true;
#else
    return false;
#endif
}

}  // namespace

int DecodeKernels::best_level()
{
    // AVX2 is asked for as well because the four-cell C24 drawer inherits its single-cell path
    // from an AVX2 one.
    if (has_avx512() && has_avx2())
        return SIMD_AVX512;
    if (has_avx2())
        return SIMD_AVX2;
    return has_sse2() ? SIMD_SSE2 : SIMD_PLAIN;
}

int DecodeKernels::level()
{
    // The static is initialised on the first call, so a bad value is reported once from here and
    // later changes to the environment are not seen.
    static const int chosen = level_from(std::getenv("LUMENOVID_SIMD"), best_level());
    return chosen;
}

int DecodeKernels::level_from(const char* text, int best)
{
    if (!text || !*text)
        return best;
    // The test of text[1] accepts one-character strings, so "12" falls through to the message.
    // With best at 1, "3" gives min(3, 1) = 1.
    if (text[0] >= '0' && text[0] <= '3' && !text[1])
        return std::min(text[0] - '0', best);
    std::fprintf(stderr, "LUMENOVID_SIMD=\"%s\" is not 0, 1, 2 or 3: decoding at level %d\n", text,
                 best);
    return best;
}

// These counts must match the row counts of the tables in kernel(), which uses them as the bound
// for its index.
int DecodeKernels::kernels(DECODE_FORMAT f, DECODE_ZOOM z)
{
    switch (z) {
    case DECODE_1X:
        switch (f) {
        case DECODE_C24:
        case DECODE_P8:
            return 4;
        case DECODE_G24:
            return 3;
        case DECODE_G8:
        case DECODE_S8:
        case DECODE_M1:
            return 2;
        default:
            return 1;
        }
    case DECODE_HX:
        return f == DECODE_M1 || f == DECODE_NONE ? 1 : 2;
    case DECODE_2X:
        return f == DECODE_P8 || f == DECODE_C24 || f == DECODE_G24 ? 2 : 1;
    default:
        return 1;
    }
}

DecodeCellB::Routine DecodeKernels::kernel(DECODE_FORMAT f, int k, bool mirrored, DECODE_ZOOM z)
{
#define KERNEL_PAIR(F, K)                                   \
    {                                                       \
        &DecodeCellB::decode_packet_1X_with<F, K, false>,   \
            &DecodeCellB::decode_packet_1X_with<F, K, true> \
    }
#define ZOOMED_PAIR(F, Z, K)                                       \
    {                                                              \
        &DecodeCellB::decode_packet_zoomed_with<F, Z, K, false>,   \
            &DecodeCellB::decode_packet_zoomed_with<F, Z, K, true> \
    }
    // In each table the row is the kernel number and the column the direction, 1 for mirrored.
    static const DecodeCellB::Routine c24[4][2] = {
        KERNEL_PAIR(DECODE_C24, 0), KERNEL_PAIR(DECODE_C24, 1), KERNEL_PAIR(DECODE_C24, 2),
        KERNEL_PAIR(DECODE_C24, 3)};
    static const DecodeCellB::Routine g24[3][2] = {
        KERNEL_PAIR(DECODE_G24, 0), KERNEL_PAIR(DECODE_G24, 1), KERNEL_PAIR(DECODE_G24, 2)};
    static const DecodeCellB::Routine p8[4][2] = {
        KERNEL_PAIR(DECODE_P8, 0), KERNEL_PAIR(DECODE_P8, 1), KERNEL_PAIR(DECODE_P8, 2),
        KERNEL_PAIR(DECODE_P8, 3)};
    static const DecodeCellB::Routine g8[2][2] = {KERNEL_PAIR(DECODE_G8, 0),
                                                  KERNEL_PAIR(DECODE_G8, 1)};
    static const DecodeCellB::Routine s8[2][2] = {KERNEL_PAIR(DECODE_S8, 0),
                                                  KERNEL_PAIR(DECODE_S8, 1)};
    static const DecodeCellB::Routine m1[2][2] = {KERNEL_PAIR(DECODE_M1, 0),
                                                  KERNEL_PAIR(DECODE_M1, 1)};
    static const DecodeCellB::Routine p8_hx[2][2] = {ZOOMED_PAIR(DECODE_P8, DECODE_HX, 0),
                                                     ZOOMED_PAIR(DECODE_P8, DECODE_HX, 1)};
    static const DecodeCellB::Routine p8_2x[2][2] = {ZOOMED_PAIR(DECODE_P8, DECODE_2X, 0),
                                                     ZOOMED_PAIR(DECODE_P8, DECODE_2X, 1)};
    static const DecodeCellB::Routine c24_hx[2][2] = {ZOOMED_PAIR(DECODE_C24, DECODE_HX, 0),
                                                      ZOOMED_PAIR(DECODE_C24, DECODE_HX, 1)};
    static const DecodeCellB::Routine c24_2x[2][2] = {ZOOMED_PAIR(DECODE_C24, DECODE_2X, 0),
                                                      ZOOMED_PAIR(DECODE_C24, DECODE_2X, 1)};
    static const DecodeCellB::Routine g24_hx[2][2] = {ZOOMED_PAIR(DECODE_G24, DECODE_HX, 0),
                                                      ZOOMED_PAIR(DECODE_G24, DECODE_HX, 1)};
    static const DecodeCellB::Routine g24_2x[2][2] = {ZOOMED_PAIR(DECODE_G24, DECODE_2X, 0),
                                                      ZOOMED_PAIR(DECODE_G24, DECODE_2X, 1)};
    static const DecodeCellB::Routine g8_hx[2][2] = {ZOOMED_PAIR(DECODE_G8, DECODE_HX, 0),
                                                     ZOOMED_PAIR(DECODE_G8, DECODE_HX, 1)};
    static const DecodeCellB::Routine s8_hx[2][2] = {ZOOMED_PAIR(DECODE_S8, DECODE_HX, 0),
                                                     ZOOMED_PAIR(DECODE_S8, DECODE_HX, 1)};
#undef KERNEL_PAIR
#undef ZOOMED_PAIR
    const int m = mirrored ? 1 : 0;
    const int count = kernels(f, z);
    // Quarter size leaves here for every format. What passes is half or double size with two
    // kernels, which the two-way table choices below rely on.
    if (z != DECODE_1X && count < 2)
        return nullptr;
    // An out-of-range k is pulled in, not refused: full-size G24 has three kernels, so 7 becomes 2
    // and -1 becomes 0.
    k = std::max(0, std::min(k, count - 1));
    if (z != DECODE_1X) {
        if (f == DECODE_P8) {
            if (!has_vbmi())
                k = 0;
            return (z == DECODE_HX ? p8_hx : p8_2x)[k][m];
        }
        if (!has_avx512())
            k = 0;
        switch (f) {
        case DECODE_C24:
            return (z == DECODE_HX ? c24_hx : c24_2x)[k][m];
        case DECODE_G24:
            return (z == DECODE_HX ? g24_hx : g24_2x)[k][m];
        case DECODE_G8:
            return g8_hx[k][m];
        default:
            // DECODE_S8 at half size is the one case left, since formats with a single kernel have
            // already returned null.
            return s8_hx[k][m];
        }
    }
    switch (f) {
    case DECODE_C24:
        // The order matters, as each step may hand on to the next. With AVX2 but no AVX-512, 3
        // becomes 2 and stays; with neither, it goes on to 1.
        if (k == 3 && !has_avx512())
            k = 2;
        if (k == 2 && !has_avx2())
            k = 1;
        if (k == 1 && !has_sse2())
            k = 0;
        return c24[k][m];
    case DECODE_G24:
        if (k == 2 && !has_avx512())
            k = 1;
        return g24[k == 1 && !has_avx2() ? 0 : k][m];
    case DECODE_P8:
        // Kernel 2 needs AVX-512 but no byte permutes, so 3 drops to 2 first; the return then
        // falls to 0 if AVX-512 is missing too.
        if (k == 3 && !has_vbmi())
            k = 2;
        return p8[has_avx512() ? k : 0][m];
    case DECODE_G8:
    case DECODE_S8:
        return (f == DECODE_G8 ? g8 : s8)[has_avx512() ? k : 0][m];
    case DECODE_M1:
        return m1[has_avx2() ? k : 0][m];
    default:
        return nullptr;
    }
}

DecodeCellB::Routine DecodeKernels::for_level(DECODE_FORMAT f, int level, bool mirrored,
                                              DECODE_ZOOM z)
{
    if (z != DECODE_1X)
        return kernels(f, z) > 1 ? kernel(f, level >= SIMD_AVX512 ? 1 : 0, mirrored, z) : nullptr;
    int k = 0;
    switch (f) {
    case DECODE_C24:
        // The C24 kernels are numbered as SIMD_LEVEL is, so the level serves as the index;
        // renumbering either breaks this.
        k = level;
        break;
    case DECODE_G24:
        k = level >= SIMD_AVX512 ? 2 : level >= SIMD_AVX2 ? 1 : 0;
        break;
    case DECODE_P8:
        // Asks for the byte-permute kernel and leaves kernel() to drop to 2 without them. Kernel 1
        // is reached by explicit number, not by level.
        k = level >= SIMD_AVX512 ? 3 : 0;
        break;
    case DECODE_G8:
    case DECODE_S8:
        k = level >= SIMD_AVX512 ? 1 : 0;
        break;
    case DECODE_M1:
        k = level >= SIMD_AVX2 ? 1 : 0;
        break;
    default:
        return nullptr;
    }
    return kernel(f, k, mirrored);
}

DecodeCellB::Routine DecodeKernels::in_use(const DecodeCellB& d, bool mirrored, DECODE_ZOOM z)
{
    return d.decoders[mirrored ? 1 : 0][z];
}

void DecodeKernels::decode_with(DecodeCellB& d, int k, bool mirrored, cellb_hdr* header,
                                unsigned char* payload, int length)
{
    // Format and zoom come from d itself, so it must have a target. Where there is no kernel, the
    // payload is dropped without a word.
    DecodeCellB::Routine r = kernel(d.window->decode_format(), k, mirrored, d.zoom);
    if (r)
        (d.*r)(header, payload, length);
}
