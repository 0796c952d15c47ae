/*
 * Supplies the defaults for a target without a display: an identity palette of 256 entries and
 * setters that do nothing.
 */
#include "decode/DecodeTarget.h"

namespace {

struct Identity {
    uint32_t map[256];
    Identity()
    {
        for (int i = 0; i < 256; i++)
            map[i] = static_cast<uint32_t>(i);
    }
};
const Identity identity;

}  // namespace

DecodeTarget::~DecodeTarget() = default;

const uint32_t* DecodeTarget::pixel_map() const
{
    return identity.map;
}

unsigned DecodeTarget::palette_serial() const
{
    // A constant serial fits a map that is never altered after construction; an override with a
    // changing map must override this too.
    return 0;
}

int DecodeTarget::colors_used() const
{
    return 256;
}

int DecodeTarget::color_mode() const
{
    DECODE_FORMAT f = decode_format();
    return f == DECODE_C24 || f == DECODE_P8;
}

void DecodeTarget::change_color(int) {}

void DecodeTarget::change_graylevels(int) {}

void DecodeTarget::change_gamma(double) {}

void DecodeTarget::change_cube_size(int, int, int) {}

void DecodeTarget::blast_image() {}

void DecodeTarget::install_colormap() {}
