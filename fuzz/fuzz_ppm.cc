// The picture files of the codec tool: binary PPM pictures one after the
// other, read until the end or the first error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzFile.h"
#include "tools/cellb/Ppm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* in = memory_stream(data, size);
    if (!in)
        return 0;
    RgbPicture picture;
    std::string error;
    while (read_ppm(in, &picture, &error) == 1) {
        if (picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3)
            __builtin_trap();
    }
    std::fclose(in);
    return 0;
}
