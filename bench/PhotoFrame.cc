/*
 * Turns the photograph into one frame of packets by running it through the whole sending path:
 * load, resample, convert to YUV, encode, then cut into payloads that leave room for the packet
 * headers.
 */
#include "bench/PhotoFrame.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/cellb/JpegPhoto.h"
#include "tools/cellb/YuvConvert.h"
#include "video/CellbEncoder.h"
#include "video/CellbFrameCutter.h"
#include "video/VideoPacket.h"

Frame photo_frame(int w, int h)
{
    RgbPicture photo;
    std::string error;
    if (load_jpeg(kPhotoPath, &photo, &error) != 0) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::exit(1);
    }
    std::vector<unsigned char> yuv;
    rgb_to_yuv(resample(photo, w, h), &yuv);
    CellbEncoder enc;
    enc.set_size(w, h);
    enc.encode(yuv.data());
    CellbFrameCutter cutter;
    cutter.start_frame(enc.codes(), enc.length(), w, h);
    Frame f;
    int last = 0;
    // The flag is tested only after the packet is stored, so the final one is kept too; each
    // payload is trimmed to the n bytes written.
    while (!last) {
        cellb_hdr hdr;
        std::vector<unsigned char> payload(VIDEO_DEFAULT_PACKET - VIDEO_PACKET_HEADERS);
        int n;
        last = cutter.encode_cellb_packet(1, &hdr, payload.data(), &n,
                                          VIDEO_DEFAULT_PACKET - VIDEO_PACKET_HEADERS);
        payload.resize(n);
        f.headers.push_back(hdr);
        f.payloads.push_back(payload);
    }
    return f;
}
