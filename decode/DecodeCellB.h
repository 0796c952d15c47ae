#ifndef DECODE_DECODECELLB_H
#define DECODE_DECODECELLB_H

#include <cstdint>

#include "decode/DecodeTypes.h"
#include "video/CellbHeader.h"

class DecodeTarget;

// Turns CellB payloads straight into the pixels of a target's buffer. It
// holds one routine per zoom and mirror setting, filled for the target's
// pixel format, and calls the one in use: the format is chosen once, not
// tested per pixel. Called from the one thread that owns the target.
class DecodeCellB {
public:
    typedef void (DecodeCellB::*Routine)(cellb_hdr* header, unsigned char* payload, int length);

    // The decoder does not own the target.
    explicit DecodeCellB(DecodeTarget* w);
    ~DecodeCellB();
    DecodeCellB(const DecodeCellB&) = delete;
    DecodeCellB& operator=(const DecodeCellB&) = delete;

    // Size of the pictures received; a size the codec cannot carry is
    // refused with -1 and the old one kept. The owner sets the zoom after.
    int set_size(int w, int h);
    void update_decoders();
    int zoom_available(int z) const;
    // Resizes the target to the decoded size; an empty slot changes nothing.
    void set_zoom(DECODE_ZOOM z);
    void set_mirror(int m);
    void update_decoded_size();

    // One packet's payload. Packets that do not fit the received size or
    // the target's buffer are dropped; see draw_area.
    void decode(cellb_hdr* header, unsigned char* payload, int length)
    {
        (this->*current)(header, payload, length);
    }

    // One routine per format, zoom and direction; the _m ones mirror.
#define CELLB_ROUTINES(FORMAT)                                                 \
    void decode_packet_QX_##FORMAT(cellb_hdr* h, unsigned char* p, int n);     \
    void decode_packet_QX_##FORMAT##_m(cellb_hdr* h, unsigned char* p, int n); \
    void decode_packet_HX_##FORMAT(cellb_hdr* h, unsigned char* p, int n);     \
    void decode_packet_HX_##FORMAT##_m(cellb_hdr* h, unsigned char* p, int n); \
    void decode_packet_1X_##FORMAT(cellb_hdr* h, unsigned char* p, int n);     \
    void decode_packet_1X_##FORMAT##_m(cellb_hdr* h, unsigned char* p, int n); \
    void decode_packet_2X_##FORMAT(cellb_hdr* h, unsigned char* p, int n);     \
    void decode_packet_2X_##FORMAT##_m(cellb_hdr* h, unsigned char* p, int n);
    CELLB_ROUTINES(C24)
    CELLB_ROUTINES(G24)
    CELLB_ROUTINES(G8)
    CELLB_ROUTINES(S8)
    CELLB_ROUTINES(P8)
    // Only the full-size pair draws; one-bit displays offer no other zoom.
    CELLB_ROUTINES(M1)
#undef CELLB_ROUTINES
    void decode_packet_null(cellb_hdr* header, unsigned char* payload, int length);

    int get_src_width() const
    {
        return src_width;
    }
    int get_src_height() const
    {
        return src_height;
    }
    int get_decoded_width() const
    {
        return decoded_width;
    }
    int get_decoded_height() const
    {
        return decoded_height;
    }
    DECODE_ZOOM get_zoom() const
    {
        return zoom;
    }
    int get_mirror() const
    {
        return mirror;
    }
    int get_gray_shift() const
    {
        return gray_shift;
    }

    // The colour settings of the target's display; the routine table is
    // refilled where colour and grey, or the grey levels, draw differently.
    void set_color(int on);
    void set_graylevels(int n);
    void set_gamma(double g);
    void set_cube_size(int y, int u, int v);
    int is_color() const;

private:
    friend class DecodeKernels;
    // The full-size routine of format F with its kernel K, 0 the plain
    // one (decode/DecodeKernels.h). The table is filled with the kernel
    // of the process's instruction level, so no packet tests it.
    template <DECODE_FORMAT F, int K, bool Mirror>
    void decode_packet_1X_with(cellb_hdr* header, unsigned char* payload, int length);
    // The same for another zoom: only the palette format has kernels of
    // its own there.
    template <DECODE_FORMAT F, int Zoom, int K, bool Mirror>
    void decode_packet_zoomed_with(cellb_hdr* header, unsigned char* payload, int length);
    // Where a packet starts, after the checks every routine makes; false
    // when the packet is to be dropped.
    bool draw_area(const cellb_hdr* header, const unsigned char* payload, int length, int* cx,
                   int* cy);
    // The walk with a drawing functor (decode/CellbBlocks.h).
    template <class Draw>
    void run(cellb_hdr* header, unsigned char* payload, int length, Draw& draw);
    // The checks every routine makes, then walk(picture, row length, cx,
    // cy, cells per row, cell rows) for a full-size kernel of its own.
    template <class Walk>
    void run_full_size(cellb_hdr* header, unsigned char* payload, int length, const Walk& walk);
    // A format whose cells have two pixel values, from Colours.
    template <class Colours, int Zoom, bool Mirror>
    void draw_two(cellb_hdr* header, unsigned char* payload, int length, const Colours& colours);

    DecodeTarget* window;
    unsigned char* image;
    int32_t src_width;
    int32_t src_height;
    int32_t decoded_width = 0;
    int32_t decoded_height = 0;
    const uint32_t* pixel_map;
    DECODE_ZOOM zoom;
    int32_t mirror;
    int32_t gray_shift = 0;
    // The grey routines' two pixel bytes per luminance code, Y0's in the
    // low byte: one load per cell instead of two codebook and two palette
    // reads. Made again when the palette, its serial or the shift change.
    const uint16_t* gray_pairs();
    uint16_t gray_pair[256];
    const uint32_t* gray_pair_map = nullptr;
    unsigned gray_pair_serial = 0;
    int32_t gray_pair_shift = -1;
    Routine current;
    Routine decoders[2][4];
};

#endif
