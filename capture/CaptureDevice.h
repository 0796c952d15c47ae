#ifndef CAPTURE_CAPTUREDEVICE_H
#define CAPTURE_CAPTUREDEVICE_H

#include <functional>
#include <memory>
#include <string>

#include "capture/CaptureSource.h"
#include "capture/V4l2Io.h"

// Which source a device name opens, for the imaging library's device
// image:
//   "synthetic"       the synthetic camera;
//   a name ending in ".y4m"   that clip, looped;
//   anything else     a V4L2 capture device at that path.
// Used from the one thread that drives the capture.
class CaptureDevice {
public:
    static constexpr const char* kSynthetic = "synthetic";

    // The source, or null with the reason in *error.
    static std::unique_ptr<CaptureSource> open(const char* path, std::string* error);

    // The first V4L2 capture device "video<N>" in dir, lowest N first, as
    // dir/name; empty when there is none.
    static std::string find_v4l2(const char* dir);

    // How V4L2 devices are reached; null goes back to libv4l2. A test puts
    // a double for a camera here.
    using IoMaker = std::function<std::unique_ptr<V4l2Io>()>;
    static void set_io_maker(IoMaker maker);
    static std::unique_ptr<V4l2Io> make_io();
};

#endif
