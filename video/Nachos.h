#ifndef VIDEO_NACHOS_H
#define VIDEO_NACHOS_H

#include <cstdint>
#include <string>
#include <vector>

#include "video/CellbFrameCutter.h"
#include "video/CellbHeader.h"
#include "video/NachosSizes.h"
#include "video/imv.h"

// Compressor kind; only CellB exists.
enum NACHOS_ENCODING { NACHOS_CELLB = 0 };

// The capture board: opens it through the imaging library, follows its
// input port and video standard, scales each picture to the send size,
// has it compressed to CellB and hands the codes out packet by packet. It
// also grabs uncompressed Y, U, V pictures for high-quality stills.
// Owned by the application object; driven from the capture timer on the
// toolkit thread.
class Nachos {
public:
    // app_name heads the messages on standard error; dev_dir is where the
    // board's device files are looked for.
    explicit Nachos(const char* app_name = "lumenovid", const char* dev_dir = "/dev");
    ~Nachos();
    Nachos(const Nachos&) = delete;
    Nachos& operator=(const Nachos&) = delete;

    // Opens the board; 0, or -1 with the reason on standard error and in
    // error(). After a failure the object only answers calls with failure.
    int initialize(NACHOS_PORT port, NACHOS_SIZE size);
    const std::string& error() const { return error_; }
    void set_size(NACHOS_SIZE size);
    void set_input(NACHOS_PORT port);
    // 0 when a compressed frame is ready to be cut into packets; after -1
    // the picture size may have changed with the source's.
    int grab_compressed_frame();
    // The next packet of the current frame; 1 when it was the last.
    int encode_cellb_packet(unsigned long frame_number, cellb_hdr* hdr, unsigned char* payload,
                            int* length, int max_payload);
    static int num_cells(unsigned char* codes, int* length);
    // Conditional replenishment: unchanged cells go as skip codes, and a
    // whole picture only when refresh() asks for one; kept across sizes.
    void set_replenish(bool on);
    void refresh();
    // One uncompressed picture of width x height into raw_data; 0 when
    // raw_data holds width * height * 3 bytes, -1 (and raw_data null)
    // otherwise. The caller gives the storage back with
    // imv_import(raw_image, 0) once it has copied the picture.
    int grab_raw_frame(int width, int height);

    imv_system* system = nullptr;
    imv_image* device_image = nullptr;
    imv_image* scaled_image = nullptr;
    imv_image* raw_image = nullptr;
    int32_t data_type = 0;
    imv_cis* cis = nullptr;
    unsigned char* raw_data = nullptr;
    // Read position, bytes left and cell position of the current frame.
    CellbFrameCutter cutter;
    int32_t nbands = 3;
    int32_t ndevices = 0;
    std::vector<std::string> devices;
    std::string device_path;
    // Where a camera was looked for when none was named and none found:
    // the board's usual name and every video node there, for the reason.
    std::vector<std::string> tried;
    int32_t scale = 2;
    NACHOS_SIZE size = NACHOS_320X240;
    NACHOS_PORT port = NACHOS_NO_PORT;
    int32_t video_format = 2;
    NACHOS_ENCODING encoding = NACHOS_CELLB;
    int32_t width = 0;
    int32_t height = 0;
    int32_t raw_width = 0;
    int32_t raw_height = 0;
    int32_t device_width = 0;
    int32_t device_height = 0;
    bool replenish = false;

    static const int kMaxDevices = 10;

private:
    void find_devices(const char* dev_dir);
    void refresh_device_info();
    void follow_device_size();
    void release();

    std::string app_name_;
    std::string error_;
};

#endif
