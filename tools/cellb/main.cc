// cellb: encodes PPM pictures into the video packets a sender would send,
// and decodes such packets into a picture, to check the codec by hand.

#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/CellbRgbTables.h"
#include "decode/DecodeCellB.h"
#include "decode/PictureBuffer.h"
#include "tools/cellb/PacketFile.h"
#include "tools/cellb/Ppm.h"
#include "tools/cellb/YuvConvert.h"
#include "video/CellbFrameCutter.h"
#include "video/VideoCounters.h"
#include "video/VideoPacket.h"
#include "video/imv.h"

namespace {

const char* const kUsage =
    "usage: cellb encode [-q QUALITY] [-p MAXPACKET] [-r REFRESH] IN.ppm OUT\n"
    "       cellb decode [-g GAMMA] IN OUT.ppm\n"
    "  encode  writes the packets of every picture in IN.ppm, each with a\n"
    "          2-byte length; QUALITY 0-100 (75), MAXPACKET 24-8192 (1458),\n"
    "          REFRESH > 0 sends only changed cells and every REFRESH-th\n"
    "          picture whole\n"
    "  decode  decodes such a file into a picture; GAMMA as on screen (1.0)\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 1;
}

bool int_option(const char* text, long lo, long hi, long* value)
{
    char* end;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

std::FILE* open_input(const char* path)
{
    std::FILE* in = std::fopen(path, "rb");
    if (!in)
        std::fprintf(stderr, "cellb: cannot read %s: %s\n", path, std::strerror(errno));
    return in;
}

// Owns the imaging library's handles for one size of picture.
struct Compressor {
    imv_system* system = nullptr;
    imv_image* image = nullptr;
    imv_cis* cis = nullptr;
    ~Compressor() { release(); }
    void release()
    {
        imv_cis_destroy(cis);
        imv_destroy(image);
        imv_close(system);
        cis = nullptr;
        image = nullptr;
        system = nullptr;
    }
    bool open(int w, int h, long quality, long refresh)
    {
        release();
        system = imv_open();
        image = imv_create(system, w, h, 3, 1);
        cis = imv_cis_create(system, "CellB");
        return image && cis && imv_cis_set_keep_frames(cis, 1) == 0 &&
               imv_cis_set_max_frames(cis, 1) == 0 &&
               imv_cis_set_attribute(cis, "IGNORE_HISTORY", refresh > 0 ? 0 : 1) == 0 &&
               imv_cis_set_attribute(cis, "QUALITY", static_cast<int>(quality)) == 0 &&
               (refresh <= 0 ||
                imv_cis_set_attribute(cis, "REFRESH_INTERVAL", static_cast<int>(refresh)) == 0) &&
               imv_cis_set_attribute(cis, "WIDTH", w) == 0 &&
               imv_cis_set_attribute(cis, "HEIGHT", h) == 0;
    }
};

int encode(int argc, char** argv)
{
    long quality = 75, max_packet = VIDEO_DEFAULT_PACKET, refresh = 0;
    int i = 0;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        bool ok = false;
        if (!std::strcmp(argv[i], "-q"))
            ok = int_option(argv[i + 1], 0, 100, &quality);
        else if (!std::strcmp(argv[i], "-p"))
            ok = int_option(argv[i + 1], VIDEO_MIN_PACKET, VIDEO_MAX_PACKET, &max_packet);
        else if (!std::strcmp(argv[i], "-r"))
            ok = int_option(argv[i + 1], 0, 100000, &refresh);
        if (!ok)
            return usage();
    }
    if (argc - i != 2)
        return usage();
    const char* in_path = argv[i];
    const char* out_path = argv[i + 1];
    std::FILE* in = open_input(in_path);
    if (!in)
        return 1;
    std::FILE* out = std::fopen(out_path, "wb");
    if (!out) {
        std::fprintf(stderr, "cellb: cannot write %s: %s\n", out_path, std::strerror(errno));
        std::fclose(in);
        return 1;
    }
    Compressor comp;
    CellbFrameCutter cutter;
    VideoCounters counters;
    RgbPicture rgb;
    std::vector<unsigned char> yuv;
    static unsigned char packet[VIDEO_MAX_PACKET];
    const int max_payload = static_cast<int>(max_packet) - VIDEO_PACKET_HEADERS;
    int width = 0, height = 0, frames = 0, packets = 0, status = 0;
    std::string error;
    int r;
    while ((r = read_ppm(in, &rgb, &error)) == 1) {
        if (!cellb_size_ok(rgb.width, rgb.height)) {
            error = "picture " + std::to_string(rgb.width) + "x" + std::to_string(rgb.height) +
                    ": width and height must be multiples of 4, at most 1536x1152";
            r = -1;
            break;
        }
        if ((rgb.width != width || rgb.height != height) &&
            !comp.open(rgb.width, rgb.height, quality, refresh)) {
            error = "the compressor refused the picture size";
            r = -1;
            break;
        }
        width = rgb.width;
        height = rgb.height;
        struct timeval now;
        gettimeofday(&now, nullptr);
        counters.stamp_frame(now.tv_sec, now.tv_usec);
        rgb_to_yuv(rgb, &yuv);
        imv_storage storage;
        imv_get_memory_storage(comp.image, &storage);
        std::memcpy(storage.data, yuv.data(), yuv.size());
        int length = 0;
        unsigned char* bits = nullptr;
        if (imv_compress(comp.image, comp.cis) == 0 && imv_cis_sync(comp.cis) == 0 &&
            imv_cis_has_frame(comp.cis))
            bits = imv_cis_get_bits_ptr(comp.cis, &length, nullptr);
        if (!bits) {
            error = "the compressor gave no frame";
            r = -1;
            break;
        }
        cutter.start_frame(bits, length, width, height);
        int last;
        do {
            cellb_hdr cellb;
            int n;
            last = cutter.encode_cellb_packet(counters.frame_number(), &cellb,
                                              packet + VIDEO_PACKET_HEADERS, &n, max_payload);
            rtp_hdr rtp{VIDEO_VERSION,
                        0,
                        0,
                        static_cast<uint8_t>(last),
                        VIDEO_FORMAT_CELLB,
                        counters.next_sequence(),
                        counters.timestamp()};
            put_rtp_hdr(rtp, packet);
            put_cellb_hdr(cellb, packet + VIDEO_HDR_SIZE);
            if (write_packet_record(out, packet, VIDEO_PACKET_HEADERS + n) != 0) {
                error = std::string("cannot write ") + out_path;
                r = -1;
                break;
            }
            packets++;
        } while (!last);
        if (r < 0)
            break;
        counters.end_frame();
        frames++;
    }
    if (r == 0 && frames == 0) {
        error = "no picture";
        r = -1;
    }
    if (r < 0) {
        std::fprintf(stderr, "cellb: %s: %s\n", in_path, error.c_str());
        status = 1;
    }
    std::fclose(in);
    if (std::fclose(out) != 0 && status == 0) {
        std::fprintf(stderr, "cellb: cannot write %s\n", out_path);
        status = 1;
    }
    if (status)
        std::remove(out_path);
    else
        std::fprintf(stderr, "cellb: %d pictures %dx%d, %d packets\n", frames, width, height,
                     packets);
    return status;
}

int decode(int argc, char** argv)
{
    double gamma = 1.0;
    int i = 0;
    if (argc >= 2 && !std::strcmp(argv[0], "-g")) {
        char* end;
        gamma = std::strtod(argv[1], &end);
        if (end == argv[1] || *end || !(gamma >= 0.1 && gamma <= 10.0))
            return usage();
        i = 2;
    }
    if (argc - i != 2)
        return usage();
    const char* in_path = argv[i];
    const char* out_path = argv[i + 1];
    std::FILE* in = open_input(in_path);
    if (!in)
        return 1;
    build_yyrgb(gamma);
    build_uvrgb();
    PictureBuffer picture(DECODE_C24, 0, 0);
    DecodeCellB decoder(&picture);
    static unsigned char packet[VIDEO_MAX_PACKET];
    int accepted = 0, dropped = 0, frames = 0;
    uint32_t current_frame = 0;
    bool damaged = false;
    for (;;) {
        int length = 0;
        PACKET_RECORD rec = read_packet_record(in, packet, VIDEO_MAX_PACKET, &length);
        if (rec == RECORD_END)
            break;
        if (rec == RECORD_CUT_SHORT) {
            damaged = true;
            break;
        }
        if (rec == RECORD_TOO_LONG) {
            dropped++;
            continue;
        }
        rtp_hdr rtp;
        cellb_hdr cellb;
        if (parse_video_packet(packet, length, &rtp, &cellb) != PACKET_OK) {
            dropped++;
            continue;
        }
        // As a receiver's pane: packets of a frame already past are dropped.
        if (accepted > 0 && cellb.frame_number < current_frame) {
            dropped++;
            continue;
        }
        if (accepted == 0 || cellb.frame_number > current_frame)
            frames++;
        current_frame = cellb.frame_number;
        if (cellb.width != decoder.get_src_width() || cellb.height != decoder.get_src_height() ||
            accepted == 0) {
            decoder.set_size(cellb.width, cellb.height);
            decoder.set_zoom(DECODE_1X);
        }
        decoder.decode(&cellb, packet + VIDEO_PACKET_HEADERS, length - VIDEO_PACKET_HEADERS);
        accepted++;
    }
    std::fclose(in);
    if (damaged)
        std::fprintf(stderr, "cellb: %s: the file ends inside a packet\n", in_path);
    if (accepted == 0) {
        std::fprintf(stderr, "cellb: %s: no video packet to decode\n", in_path);
        return 1;
    }
    RgbPicture rgb;
    c24_to_rgb(picture, &rgb);
    std::FILE* out = std::fopen(out_path, "wb");
    if (!out || write_ppm(out, rgb) != 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "cellb: cannot write %s\n", out_path);
        if (out)
            std::remove(out_path);
        return 1;
    }
    std::fprintf(stderr, "cellb: %dx%d, %d frames, %d packets decoded, %d dropped\n",
                 picture.picture_width(), picture.picture_height(), frames, accepted, dropped);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    if (!std::strcmp(argv[1], "encode"))
        return encode(argc - 2, argv + 2);
    if (!std::strcmp(argv[1], "decode"))
        return decode(argc - 2, argv + 2);
    return usage();
}
