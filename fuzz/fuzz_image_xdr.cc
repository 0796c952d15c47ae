// Pictures in their interchange encoding, decoded from memory both whole
// and header only, and encoded again when they decode.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/ImageChecks.h"
#include "image/DigitalImageXdr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> buf(data, data + size);
    {
        DigitalImage header;
        XDR x;
        xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
        xdr_digital_image_header(&x, &header);
        xdr_destroy(&x);
    }
    DigitalImage image;
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
    bool_t ok = xdr_digital_image(&x, &image);
    xdr_destroy(&x);
    if (!ok)
        return 0;
    std::vector<char> out(size + 64);
    XDR e;
    xdrmem_create(&e, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
    xdr_digital_image(&e, &image);
    xdr_destroy(&e);
    exercise_image(&image);
    return 0;
}
