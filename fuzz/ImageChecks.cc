#include "fuzz/ImageChecks.h"

#include "image/DigitalImage.h"

void exercise_image(DigitalImage* image)
{
    if (DigitalImage::product(image->_width, image->_height) > 64 * 64)
        return;
    if (image->uncompress() != DIOk)
        return;
    DigitalImage copy;
    if (copy.copy(image) != DIOk)
        return;
    // Not the quantizer: it walks a fixed colour cube whatever the file
    // holds, which would cost most of every run.
    copy.convertTo(DIRGB);
    copy.convertTo(DIMonochrome);
    image->compress(DICompressRLE);
    image->uncompress();
}
