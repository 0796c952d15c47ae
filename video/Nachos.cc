/*
 * Drives a capture device through the imv library, from finding it to handing out CellB packets
 * and raw pictures. The constructor picks a device path; initialize opens it and selects a port,
 * which leads through set_input and refresh_device_info to set_size, where the scaling image and
 * the compressor are built. After that grab_compressed_frame scales and compresses one picture and
 * loads the cutter, from which encode_cellb_packet takes the packets. The picture size read back
 * from the device steers the rest: when it changes, set_size rebuilds the buffers.
 */
#include "video/Nachos.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool valid_size(int size)
{
    return size >= NACHOS_80X60 && size <= NACHOS_1280X960;
}

// NACHOS_NO_PORT lies just past the range and is refused, so it cannot be programmed into the
// board.
bool valid_port(int port)
{
    return port >= NACHOS_SVIDEO && port <= NACHOS_PORT2;
}

}  // namespace

// The path comes from VGRBDEV, else from the first board device that could be opened, else from
// the library's own search of the directory, else it is vgrb0 there. A bad path shows up only
// later, when initialize opens it.
Nachos::Nachos(const char* app_name, const char* dev_dir) : app_name_(app_name ? app_name : "")
{
    Nachos_sizes = Nachos_NTSC_sizes;
    const char* dir = dev_dir ? dev_dir : "/dev";
    find_devices(dir);
    const char* env = std::getenv("VGRBDEV");
    char camera[4096];
    if (env && *env)
        device_path = env;
    else if (!devices.empty())
        device_path = std::string(dir) + "/" + devices.front();
    else if (imv_find_capture_device(dir, camera, sizeof camera) == 0)
        device_path = camera;
    else
        device_path = std::string(dir) + "/vgrb0";
    if (env && *env)
        return;
    // tried stays empty unless the path is the last fallback; initialize goes by that when it
    // chooses between the device's own error and the longer message.
    if (!devices.empty() || device_path != std::string(dir) + "/vgrb0")
        return;
    tried.push_back(device_path);
    std::vector<std::string> nodes;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "video", 5) == 0 && e->d_name[5] >= '0' &&
                e->d_name[5] <= '9')
                nodes.push_back(std::string(dir) + "/" + e->d_name);
        closedir(d);
    }
    // video2 before video10.
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        // A shorter name has fewer digits, so comparing lengths first gives number order for names
        // without leading zeros.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    tried.insert(tried.end(), nodes.begin(), nodes.end());
}

Nachos::~Nachos()
{
    release();
}

// The compressor and the images go before the library handle they were made from. The pointers are
// nulled afterwards because this runs again from initialize and from the destructor.
void Nachos::release()
{
    cutter.clear();
    raw_data = nullptr;
    imv_cis_destroy(cis);
    imv_destroy(scaled_image);
    imv_destroy(raw_image);
    imv_destroy(device_image);
    imv_close(system);
    cis = nullptr;
    scaled_image = raw_image = device_image = nullptr;
    system = nullptr;
}

// The board's device files: "vgrb" names other than the control device,
// openable for reading and writing, the ten lowest kept in order.
void Nachos::find_devices(const char* dev_dir)
{
    DIR* d = opendir(dev_dir);
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (std::strncmp(name, "vgrb", 4) != 0 || std::strncmp(name, "vgrbctl", 7) == 0)
            continue;
        std::string path = std::string(dev_dir) + "/" + name;
        // Non-blocking, so that a device that waits for a peer cannot stop
        // the start-up.
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::close(fd);
        // Inserts in byte order and then drops the last entry past kMaxDevices, so the result does
        // not depend on the order readdir gives. The front entry is the one the constructor opens.
        auto at = std::upper_bound(devices.begin(), devices.end(), std::string(name),
                                   [](const std::string& a, const std::string& b) {
                                       return std::strcmp(a.c_str(), b.c_str()) < 0;
                                   });
        devices.insert(at, name);
        if (devices.size() > static_cast<size_t>(kMaxDevices))
            devices.pop_back();
    }
    closedir(d);
    ndevices = static_cast<int32_t>(devices.size());
}

// May be called again: what an earlier call opened is released first. After a failure device_image
// and cis are null, which is what the other methods test before they touch the board.
int Nachos::initialize(NACHOS_PORT port_, NACHOS_SIZE size_)
{
    release();
    error_.clear();
    system = imv_open();
    if (!system) {
        error_ = "unable to initialize IMV";
        std::fprintf(stderr,
                     "%s: unable to initialize IMV.  Did you install the NRVWimv* packages?\n",
                     app_name_.c_str());
        return -1;
    }
    device_image = imv_create_from_device(system, "NRVWvgrb", device_path.c_str());
    if (!device_image) {
        error_ = imv_device_error(system);
        if (error_.empty())
            error_ = "unable to open " + device_path;
        // Nothing was named and nothing found: say where it was looked for
        // and how to name one.
        if (!tried.empty()) {
            error_ = "no camera found (tried";
            for (size_t i = 0; i < tried.size(); ++i)
                error_ += (i ? ", " : " ") + tried[i];
            error_ += ").\nSet VGRBDEV to a camera device, a .y4m clip or \"synthetic\".";
        }
        std::fprintf(stderr, "%s: unable to open Grabix board (not installed or in use)\n",
                     app_name_.c_str());
        imv_close(system);
        system = nullptr;
        return -1;
    }
    int fd = -1;
    imv_get_device_attribute(device_image, "FILE_DESCRIPTOR", &fd);
    // Out-of-range words from a settings file fall back to defaults, so
    // that the first selection always programs a real port and size.
    size = valid_size(size_) ? size_ : NACHOS_320X240;
    // No port and format 2 make set_input see a change whatever the board reports, so that
    // set_size runs and builds the compressor.
    port = NACHOS_NO_PORT;
    video_format = 2;
    set_input(valid_port(port_) ? port_ : NACHOS_SVIDEO);
    return 0;
}

// Reads port, picture size and standard back from the device, so that the fields hold what it took
// and not what was asked. A failed query leaves the old port or size standing, and width and
// height are then worked out again from the device size and the scale.
void Nachos::refresh_device_info()
{
    int p = port;
    if (imv_get_device_attribute(device_image, "PORT_V", &p) == 0 && valid_port(p))
        port = static_cast<NACHOS_PORT>(p);
    const char* format = nullptr;
    if (imv_get_device_attribute(device_image, "FORMAT", &format) != 0)
        format = nullptr;
    int w = 0, h = 0, nb = 3, type = 0;
    if (imv_get_info(device_image, &w, &h, &nb, &type) == 0) {
        device_width = w;
        device_height = h;
        nbands = nb;
        data_type = type;
    }
    switch (size) {
    case NACHOS_80X60:
        scale = 8;
        break;
    case NACHOS_160X120:
        scale = 4;
        break;
    case NACHOS_320X240:
        scale = 2;
        break;
    // Both large sizes send the device picture unscaled.
    case NACHOS_640X480:
    case NACHOS_1280X960:
        scale = 1;
        break;
    }
    // At scale 4 a 640 x 480 device gives 160 x 120 and a 768 x 576 one gives 192 x 144, the PAL
    // entry of the same index.
    width = static_cast<int32_t>(static_cast<unsigned>(device_width) / scale);
    height = static_cast<int32_t>(static_cast<unsigned>(device_height) / scale);
    if (format && std::strcmp(format, "NTSC") == 0) {
        video_format = 0;
        Nachos_sizes = Nachos_NTSC_sizes;
    } else if (format && std::strcmp(format, "PAL") == 0) {
        video_format = 1;
        Nachos_sizes = Nachos_PAL_sizes;
    } else {
        // Format 2 means neither standard was reported; set_input then programs the port again
        // even when it is the current one.
        video_format = 2;
        Nachos_sizes = Nachos_NTSC_sizes;
    }
}

void Nachos::set_input(NACHOS_PORT port_)
{
    if (!device_image || !valid_port(port_))
        return;
    if (port_ == port && video_format != 2)
        return;
    // Saved first, because refresh_device_info overwrites the very fields that the comparison
    // below needs.
    const NACHOS_PORT previous = port;
    const int32_t previous_format = video_format;
    const int32_t previous_width = device_width, previous_height = device_height;
    imv_set_device_attribute(device_image, "PORT_V", port_);
    refresh_device_info();
    // A changed picture size counts as a changed standard: the buffers
    // must follow it whatever the standard's name.
    if (video_format != previous_format || previous == NACHOS_NO_PORT ||
        device_width != previous_width || device_height != previous_height)
        set_size(size);
}

// Rebuilds what depends on the picture size. refresh_device_info must come before the rest, since
// scale, width and height are set there, and the cutter is emptied before the compressor that
// supplied its codes is destroyed.
void Nachos::set_size(NACHOS_SIZE size_)
{
    if (!device_image || !valid_size(size_))
        return;
    size = size_;
    refresh_device_info();
    cutter.clear();
    imv_destroy(scaled_image);
    scaled_image = nullptr;
    // At scale 1 there is no intermediate image; the grab then compresses the device image
    // directly.
    if (scale > 1)
        scaled_image = imv_create(system, width, height, nbands, 1);
    imv_cis_destroy(cis);
    cis = imv_cis_create(system, "CellB");
    imv_cis_set_keep_frames(cis, 1);
    imv_cis_set_max_frames(cis, 1);
    imv_cis_set_attribute(cis, "IGNORE_HISTORY", 1);
    imv_set_device_attribute(device_image, "MAX_BUFFERS", 2);
    imv_cis_set_attribute(cis, "WIDTH", width);
    imv_cis_set_attribute(cis, "HEIGHT", height);
    // The new compressor has not been told the chosen mode yet. With replenishment on, this also
    // undoes the IGNORE_HISTORY set above.
    set_replenish(replenish);
}

void Nachos::set_replenish(bool on)
{
    // Stored even without a compressor, for set_size to apply once it has made one.
    replenish = on;
    if (!cis)
        return;
    // The application asks for whole pictures by the clock, which a
    // count of frames would follow only at the full frame rate.
    imv_cis_set_attribute(cis, "REFRESH_INTERVAL", on ? INT_MAX : 1);
    imv_cis_set_attribute(cis, "IGNORE_HISTORY", on ? 0 : 1);
}

void Nachos::refresh()
{
    if (cis)
        imv_cis_set_attribute(cis, "REFRESH", 1);
}

int Nachos::grab_compressed_frame()
{
    // Emptied first, so that a failed grab does not leave the previous frame to be sent again.
    cutter.clear();
    if (!device_image || !cis)
        return -1;
    int r;
    if (scale > 1) {
        if (!scaled_image)
            return -1;
        const float f = 1.0f / static_cast<float>(scale);
        // Without a new picture the last one is not sent again.
        r = imv_scale(device_image, scaled_image, "nearest", f, f);
        if (r == 0)
            r = imv_compress(scaled_image, cis);
        imv_cis_sync(cis);
        imv_toss(scaled_image);
    } else {
        r = imv_compress(device_image, cis);
        imv_cis_sync(cis);
        imv_toss(device_image);
    }
    // A failure may come from a changed picture size, so the buffers are rebuilt if it did. This
    // call still returns -1; the next grab uses the new ones.
    if (r != 0) {
        follow_device_size();
        return -1;
    }
    if (!imv_cis_has_frame(cis))
        return -1;
    int length = 0;
    unsigned char* bits = imv_cis_get_bits_ptr(cis, &length, nullptr);
    // A frame whose size the codec cannot carry is not handed out.
    if (!bits || cutter.start_frame(bits, length, width, height) != 0)
        return -1;
    return 0;
}

// A live source may announce another picture size between two grabs;
// the buffers and the send size follow it as for a new standard.
void Nachos::follow_device_size()
{
    int w = 0, h = 0;
    if (imv_get_info(device_image, &w, &h, nullptr, nullptr) == 0 &&
        (w != device_width || h != device_height))
        set_size(size);
}

int Nachos::encode_cellb_packet(unsigned long frame_number, cellb_hdr* hdr, unsigned char* payload,
                                int* length, int max_payload)
{
    return cutter.encode_cellb_packet(frame_number, hdr, payload, length, max_payload);
}

int Nachos::num_cells(unsigned char* codes, int* length)
{
    return CellbFrameCutter::num_cells(codes, length);
}

int Nachos::grab_raw_frame(int w, int h)
{
    raw_data = nullptr;
    if (!device_image || w <= 0 || h <= 0 || device_width <= 0 || device_height <= 0)
        return -1;
    if (!raw_image || raw_width != w || raw_height != h) {
        imv_destroy(raw_image);
        raw_image = imv_create(system, w, h, nbands, 1);
        // A failed creation records 0 x 0, and the null raw_image makes the next call try again.
        raw_width = raw_image ? w : 0;
        raw_height = raw_image ? h : 0;
        if (!raw_image)
            return -1;
    }
    // The factors name the asked size even when the board's full picture
    // is another; the half pixel keeps float rounding from losing a row.
    const float fx = (static_cast<float>(w) + 0.5f) / static_cast<float>(device_width);
    // With h = 240 on a 480 line picture the factor is 240.5 / 480, so the scaled height comes to
    // 240.5, half a line clear of dropping to 239.
    const float fy = (static_cast<float>(h) + 0.5f) / static_cast<float>(device_height);
    if (imv_scale(device_image, raw_image, "nearest", fx, fy) != 0)
        return -1;
    imv_sync(raw_image);
    imv_export(raw_image);
    imv_storage storage;
    // raw_data stays null unless the storage has the asked size and three bands, which is what a
    // caller's count of w * h * 3 bytes rests on.
    if (imv_get_memory_storage(raw_image, &storage) != 0 || storage.width != w ||
        storage.height != h || storage.nbands != 3)
        return -1;
    // Not a copy: the pointer goes stale once raw_image is rebuilt or released.
    raw_data = storage.data;
    return 0;
}
