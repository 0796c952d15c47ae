#include "decode/DecodeCellB.h"

#include "decode/DecodeTarget.h"

DecodeCellB::DecodeCellB(DecodeTarget* w)
    : window(w),
      image(w->picture()),
      src_width(w->picture_width()),
      src_height(w->picture_height()),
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
    update_decoded_size();
    return 0;
}

void DecodeCellB::update_decoders()
{
    for (auto& row : decoders)
        for (auto& slot : row)
            slot = nullptr;
    switch (window->decode_format()) {
    case DECODE_C24:
        decoders[0][DECODE_1X] = &DecodeCellB::decode_packet_1X_C24;
        break;
    default:
        break;
    }
    Routine r = decoders[mirror][zoom];
    current = r ? r : &DecodeCellB::decode_packet_null;
}

int DecodeCellB::zoom_available(int z) const
{
    return z >= 0 && z <= 3 && decoders[mirror][z] != nullptr;
}

void DecodeCellB::set_zoom(DECODE_ZOOM z)
{
    if (!zoom_available(z))
        return;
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
    decoded_width = src_width * num[zoom] / den[zoom];
    decoded_height = src_height * num[zoom] / den[zoom];
}

void DecodeCellB::decode_packet_null(cellb_hdr*, unsigned char*, int)
{
}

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
    if (header->x >= src_width || header->y >= src_height)
        return false;
    *cx = header->x >> 2;
    *cy = header->y >> 2;
    return true;
}
