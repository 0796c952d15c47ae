#ifndef IMAGE_DIGITALIMAGEXDR_H
#define IMAGE_DIGITALIMAGEXDR_H

#include <rpc/rpc.h>

#include "image/DigitalImage.h"

// The interchange encoding of an image. Decoding always starts from a
// cleared image, checks every enum, depth and count against the others
// and against MaxDataSize, and leaves the image cleared on failure.
bool_t xdr_dicolor(XDR* xdrs, DIColor* c);
bool_t xdr_digital_image(XDR* xdrs, DigitalImage* image);
// The same up to the colormap, then the data size without the data.
bool_t xdr_digital_image_header(XDR* xdrs, DigitalImage* image);

#endif
