// JPEG files as the still viewer opens them.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzFile.h"
#include "fuzz/ImageChecks.h"
#include "image/DigitalImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFile file(data, size);
    if (!file.ok())
        return 0;
    DigitalImage image;
    if (image.readJPEG(file.path()) == DIOk)
        exercise_image(&image);
    return 0;
}
