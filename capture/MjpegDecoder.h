#ifndef CAPTURE_MJPEGDECODER_H
#define CAPTURE_MJPEGDECODER_H

#include <cstddef>
#include <vector>

// Decodes the JPEG pictures of a motion-JPEG camera straight into
// Y, U, V of 3 bytes per pixel, without a trip through RGB.
class MjpegDecoder {
public:
    // Writes the top-left width x height pixels of the picture into yuv;
    // -1 for damaged data or a picture smaller than that.
    int decode(const unsigned char* data, size_t length, int width, int height, unsigned char* yuv);

private:
    std::vector<unsigned char> row_;
};

#endif
