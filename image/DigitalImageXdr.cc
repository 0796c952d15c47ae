/*
 * Writes, reads or clears an image through one routine, codeImage, which picks its path from the
 * stream's x_op; the two image entry points differ only in whether the pixel data is carried.
 * Encoder and decoder must keep one field order: type, compression, width, height, depth, colour
 * count, colours, data size, then the data. Decoding checks each group of fields before going on,
 * since later allocations and loops are sized from them.
 */
#include "image/DigitalImageXdr.h"

#include <algorithm>
#include <cstdlib>

namespace {

const uint32_t kChunk = 1 << 16;

// Goes through a local enum_t, the type xdr_enum works on, and copies it both in and out so that
// one helper serves encoding and decoding.
bool_t xdrEnum(XDR* xdrs, int32_t* v)
{
    enum_t e = *v;
    if (!xdr_enum(xdrs, &e))
        return FALSE;
    *v = e;
    return TRUE;
}

uint32_t depthOf(int32_t type)
{
    switch (type) {
    case DIMonochrome:
        return 1;
    case DIColormap:
        return 8;
    case DIRGB:
    case DIBGR:
        return 24;
    default:
        return 0;
    }
}

// The fields read so far describe an image this class can hold.
bool headerSound(const DigitalImage& im)
{
    if (im._type < DINone || im._type > DIBGR)
        return false;
    if (im._compression != DICompressNone && im._compression != DICompressRLE)
        return false;
    // Depth is redundant on the wire and has to agree with the type: DIRGB with 8 is refused, and
    // DINone passes only with 0.
    if (im._depth != depthOf(im._type))
        return false;
    if (im._type == DINone)
        return im._width == 0 && im._height == 0;
    // A side of 0 with the other in the billions costs no data but makes
    // every row loop walk that far.
    if ((im._width == 0) != (im._height == 0))
        return false;
    return DigitalImage::product(im.rowLength(), im._height) <= DigitalImage::MaxDataSize;
}

// Runs before the colormap is allocated, so the count it lets through also bounds that malloc.
bool colorsSound(const DigitalImage& im)
{
    switch (im._type) {
    case DIMonochrome:
        return im._numColors >= 2 && im._numColors <= MaxColormapSize;
    case DIColormap:
        return im._numColors >= 1 && im._numColors <= MaxColormapSize;
    default:
        return im._numColors == 0;
    }
}

// With rows of 5 bytes and a height of 10, uncompressed data must be exactly 50 bytes, while
// run-length data may take up to 2 * 6 * 10 = 120.
bool sizeSound(const DigitalImage& im, uint32_t size)
{
    uint64_t row = im.rowLength();
    if (im._compression == DICompressNone)
        return size == row * im._height;
    // No run-length stream is longer than twice its even-padded rows.
    return size <= 2 * (((row + 1) & ~uint64_t(1)) * im._height);
}

bool_t decodeFields(XDR* xdrs, DigitalImage* im)
{
    int32_t type = 0, compression = 0;
    if (!xdrEnum(xdrs, &type) || !xdrEnum(xdrs, &compression))
        return FALSE;
    // Checked as plain integers, before the casts turn them into enum values.
    if (type < DINone || type > DIBGR || compression < DICompressNone ||
        compression > DICompressRLE)
        return FALSE;
    im->_type = DIType(type);
    im->_compression = DICompression(compression);
    if (!xdr_u_int(xdrs, &im->_width) || !xdr_u_int(xdrs, &im->_height) ||
        !xdr_u_int(xdrs, &im->_depth) || !headerSound(*im))
        return FALSE;
    uint32_t n = 0;
    if (!xdr_u_int(xdrs, &n))
        return FALSE;
    im->_numColors = n;
    if (!colorsSound(*im))
        return FALSE;
    if (n > 0) {
        im->_colormap = static_cast<DIColor*>(std::malloc(n * sizeof(DIColor)));
        if (!im->_colormap)
            return FALSE;
        for (uint32_t i = 0; i < n; ++i)
            if (!xdr_dicolor(xdrs, &im->_colormap[i]))
                return FALSE;
    }
    return TRUE;
}

bool_t encodeFields(XDR* xdrs, DigitalImage* im)
{
    int32_t type = im->_type, compression = im->_compression;
    if (!xdrEnum(xdrs, &type) || !xdrEnum(xdrs, &compression) || !xdr_u_int(xdrs, &im->_width) ||
        !xdr_u_int(xdrs, &im->_height) || !xdr_u_int(xdrs, &im->_depth))
        return FALSE;
    // A count without a colormap is written as 0, so the loop below does not index a null pointer.
    uint32_t n = im->_colormap ? im->_numColors : 0;
    if (n > MaxColormapSize || !xdr_u_int(xdrs, &n))
        return FALSE;
    for (uint32_t i = 0; i < n; ++i)
        if (!xdr_dicolor(xdrs, &im->_colormap[i]))
            return FALSE;
    return TRUE;
}

// The data arrives in chunks and the buffer grows with what actually
// came, so a stream claiming much more than it carries costs little.
bool_t decodeData(XDR* xdrs, DigitalImage* im, uint32_t size)
{
    uint64_t have = 0, cap = 0;
    while (have < size) {
        uint32_t chunk = std::min<uint64_t>(kChunk, size - have);
        // Capacity doubles from one chunk and stops at size: 200000 bytes take buffers of 65536,
        // 131072 and then 200000.
        if (have + chunk > cap) {
            cap = std::min<uint64_t>(size, std::max<uint64_t>(2 * cap, kChunk));
            void* p = std::realloc(im->_data, cap);
            // A failed realloc leaves the old block alone, and _data still points to it when
            // codeImage clears the image.
            if (!p)
                return FALSE;
            im->_data = static_cast<unsigned char*>(p);
        }
        // Every chunk but the last is a multiple of four, so the padding
        // falls where a single opaque of size bytes has it.
        if (!xdr_opaque(xdrs, reinterpret_cast<char*>(im->_data + have), chunk))
            return FALSE;
        have += chunk;
    }
    im->_dataSize = size;
    return TRUE;
}

bool_t codeImage(XDR* xdrs, DigitalImage* im, bool withData)
{
    if (xdrs->x_op == XDR_FREE) {
        im->clear();
        return TRUE;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        if (!encodeFields(xdrs, im))
            return FALSE;
        // With data, a null _data is sent as size 0; the header form sends the recorded _dataSize
        // even when no data is held, as after a header-only decode.
        uint32_t size = im->_data ? im->_dataSize : 0;
        if (!withData)
            size = im->_dataSize;
        if (!xdr_u_int(xdrs, &size))
            return FALSE;
        return !withData || size == 0 || xdr_opaque(xdrs, reinterpret_cast<char*>(im->_data), size);
    }
    im->clear();
    uint32_t size = 0;
    bool_t ok = decodeFields(xdrs, im) && xdr_u_int(xdrs, &size) && sizeSound(*im, size);
    if (ok && withData)
        ok = decodeData(xdrs, im, size);
    if (ok && !withData)
        im->_dataSize = size;
    if (!ok)
        im->clear();
    return ok;
}

}  // namespace

bool_t xdr_dicolor(XDR* xdrs, DIColor* c)
{
    // Each xdr_u_char fills a four-byte XDR unit, so a colour takes 12 bytes on the stream.
    return xdr_u_char(xdrs, &c->red) && xdr_u_char(xdrs, &c->green) && xdr_u_char(xdrs, &c->blue);
}

bool_t xdr_digital_image(XDR* xdrs, DigitalImage* image)
{
    return codeImage(xdrs, image, true);
}

bool_t xdr_digital_image_header(XDR* xdrs, DigitalImage* image)
{
    return codeImage(xdrs, image, false);
}
