/*
 * Keeps the decoder's routine table, zoom, mirror and picture size in step with its target, so
 * that decode is a single call through a member pointer. update_decoders fills the table from the
 * target's pixel format and picks the current routine by mirror and zoom; the setters repeat that
 * choice when one of these changes. Packets draw only once the size is known and the target's
 * buffer has been resized to match, so set_size is followed by set_zoom. draw_area checks this for
 * each packet.
 */
#include "decode/DecodeCellB.h"

#include "decode/DecodeKernels.h"
#include "decode/DecodeTarget.h"

DecodeCellB::DecodeCellB(DecodeTarget* w)
    : window(w),
      image(w->picture()),
      src_width(w->picture_width()),
      src_height(w->picture_height()),
      pixel_map(w->pixel_map()),
      zoom(DECODE_1X),
      mirror(0),
      current(&DecodeCellB::decode_packet_null)
{
    update_decoders();
}

DecodeCellB::~DecodeCellB() = default;

int DecodeCellB::set_size(int w, int h)
{
    if (!cellb_size_ok(w, h))
        return -1;
    src_width = w;
    src_height = h;
    // Only the expected size changes here; the target keeps its buffer, so draw_area drops packets
    // until set_zoom resizes it, unless the sizes already agree.
    update_decoded_size();
    return 0;
}

namespace {

// Indexed [mirror][zoom]. The columns run quarter, half, full, double, the order that num and den
// in update_decoded_size also follow; change them together.
typedef DecodeCellB::Routine Family[2][4];

#define CELLB_FAMILY(F)                                                                        \
    {                                                                                          \
        {&DecodeCellB::decode_packet_QX_##F, &DecodeCellB::decode_packet_HX_##F,               \
         &DecodeCellB::decode_packet_1X_##F, &DecodeCellB::decode_packet_2X_##F},              \
        {                                                                                      \
            &DecodeCellB::decode_packet_QX_##F##_m, &DecodeCellB::decode_packet_HX_##F##_m,    \
                &DecodeCellB::decode_packet_1X_##F##_m, &DecodeCellB::decode_packet_2X_##F##_m \
        }                                                                                      \
    }

const Family c24 = CELLB_FAMILY(C24);
const Family g24 = CELLB_FAMILY(G24);
const Family g8 = CELLB_FAMILY(G8);
const Family s8 = CELLB_FAMILY(S8);
const Family p8 = CELLB_FAMILY(P8);
const Family m1 = {{nullptr, nullptr, &DecodeCellB::decode_packet_1X_M1, nullptr},
                   {nullptr, nullptr, &DecodeCellB::decode_packet_1X_M1_m, nullptr}};
#undef CELLB_FAMILY

}  // namespace

void DecodeCellB::update_decoders()
{
    // Stays null for DECODE_NONE, which empties the plain table below.
    const Family* family = nullptr;
    const DECODE_FORMAT format = window->decode_format();
    switch (format) {
    case DECODE_C24:
        family = &c24;
        break;
    case DECODE_G24:
        family = &g24;
        break;
    case DECODE_G8:
        family = &g8;
        break;
    case DECODE_S8:
        family = &s8;
        break;
    case DECODE_P8:
        family = &p8;
        break;
    case DECODE_M1:
        family = &m1;
        break;
    case DECODE_NONE:
        break;
    }
    for (int m = 0; m < 2; m++)
        for (int z = 0; z < 4; z++)
            decoders[m][z] = family ? (*family)[m][z] : nullptr;
    // The instruction set is chosen here, once, not by every packet.
    for (int m = 0; m < 2; m++)
        for (int z = 0; z < 4; z++)
            if (Routine fast = DecodeKernels::for_level(format, DecodeKernels::level(), m != 0,
                                                        static_cast<DECODE_ZOOM>(z)))
                decoders[m][z] = fast;
    // The display's colour settings may have changed with the format, so the cached map and shift
    // are fetched again along with the routines.
    pixel_map = window->pixel_map();
    gray_shift = gray_shift_for(window->colors_used());
    // The zoom is kept even if the new format has no routine for it; packets then go to
    // decode_packet_null until a usable zoom is set.
    Routine r = decoders[mirror][zoom];
    current = r ? r : &DecodeCellB::decode_packet_null;
}

void DecodeCellB::set_color(int on)
{
    window->change_color(on);
    update_decoders();
}

void DecodeCellB::set_graylevels(int n)
{
    window->change_graylevels(n);
    update_decoders();
}

void DecodeCellB::set_gamma(double g)
{
    window->change_gamma(g);
}

void DecodeCellB::set_cube_size(int y, int u, int v)
{
    window->change_cube_size(y, u, v);
}

int DecodeCellB::is_color() const
{
    return window->color_mode() == 1;
}

int DecodeCellB::zoom_available(int z) const
{
    return z >= 0 && z <= 3 && decoders[mirror][z] != nullptr;
}

void DecodeCellB::set_zoom(DECODE_ZOOM z)
{
    if (!zoom_available(z))
        return;
    // The order matters: the decoded size follows from zoom, the resize needs that size, and the
    // picture pointer is read last because resizing may replace the buffer.
    zoom = z;
    current = decoders[mirror][z];
    update_decoded_size();
    window->resize(decoded_width, decoded_height);
    image = window->picture();
}

void DecodeCellB::set_mirror(int m)
{
    if (m != 0 && m != 1)
        return;
    if (decoders[m][zoom]) {
        mirror = m;
        current = decoders[m][zoom];
    } else {
        current = &DecodeCellB::decode_packet_null;
    }
}

void DecodeCellB::update_decoded_size()
{
    static const int num[4] = {1, 1, 1, 2};
    static const int den[4] = {4, 2, 1, 1};
    // Integer arithmetic, multiplying first: a 352 x 288 source gives 88 x 72 at quarter size and
    // 704 x 576 at double.
    decoded_width = src_width * num[zoom] / den[zoom];
    decoded_height = src_height * num[zoom] / den[zoom];
}

// Stands in for an empty slot, so current is never null and decode needs no test.
void DecodeCellB::decode_packet_null(cellb_hdr*, unsigned char*, int) {}

bool DecodeCellB::draw_area(const cellb_hdr* header, const unsigned char* payload, int length,
                            int* cx, int* cy)
{
    // The buffer is read again here: the window may have replaced it.
    image = window->picture();
    if (!header || !payload || length <= 0 || !image)
        return false;
    // A packet of another size belongs to a picture this buffer was not
    // made for; the owner resizes first.
    if (header->width != src_width || header->height != src_height ||
        !cellb_size_ok(src_width, src_height))
        return false;
    if (window->picture_width() != decoded_width || window->picture_height() != decoded_height)
        return false;
    // The start must lie inside the picture, since the walk takes the cell position as given.
    // Pixel (16, 8) is cell (4, 2), cells being 4 pixels square.
    if (header->x >= src_width || header->y >= src_height)
        return false;
    *cx = header->x >> 2;
    *cy = header->y >> 2;
    return true;
}
