/*
 * Turns a device name into a source of pictures and presents it as an imv_image.
 * imv_create_from_device has CaptureDevice::open pick the source and stores it in the image's
 * device pointer, from where the grab, grab_scaled and release callbacks reach it. Since a source
 * may change its size, the callbacks and the port setting bring the image's size and pixel buffer
 * back in line with it. The maker of V4L2 access is shared by the whole process, so a replacement
 * must be set before a camera is opened or searched for.
 */
#include "capture/CaptureDevice.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "capture/LibV4l2Io.h"
#include "capture/SyntheticCamera.h"
#include "capture/V4l2Camera.h"
#include "capture/Y4mSource.h"
#include "video/ImvImage.h"
#include "video/imv.h"

namespace {

CaptureDevice::IoMaker& io_maker()
{
    static CaptureDevice::IoMaker maker;
    return maker;
}

bool ends_with(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    // The length test comes first because the subtraction would wrap for a name shorter than the
    // tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

CaptureSource* source_of(imv_image* image)
{
    // The cast from void* holds because the pointer is stored as a CaptureSource*. The result is
    // null for a null image and for one already released.
    return image ? static_cast<CaptureSource*>(image->device) : nullptr;
}

// The image follows the source's size, which a port change may alter.
void fit(imv_image* image)
{
    CaptureSource* s = source_of(image);
    // The empty test covers a new image. A change of size clears the picture and may move the
    // buffer, so pointers into pixels must not be kept across it.
    if (image->width != s->width() || image->height != s->height() || image->pixels.empty()) {
        image->width = s->width();
        image->height = s->height();
        image->pixels.assign(static_cast<size_t>(image->width) * image->height * 3, 0);
    }
}

int grab(imv_image* image)
{
    // The source writes width() * height() * 3 bytes at its present size, so the buffer must fit
    // before the call.
    fit(image);
    int r = source_of(image)->grab(image->pixels.data());
    // A stream may have changed its size instead of giving a picture.
    if (r != 0)
        fit(image);
    return r;
}

int grab_scaled(imv_image* image, int width, int height, unsigned char* out)
{
    // The caller's factors were for the size before: a source that has
    // changed size since gives no picture, as the scaler would refuse it.
    const int was_width = image->width, was_height = image->height;
    fit(image);
    if (image->width != was_width || image->height != was_height)
        return -1;
    int r = source_of(image)->grab_scaled(out, width, height);
    // -2 says only that the source cannot scale and the caller should use grab, so the size is not
    // looked at again.
    if (r != 0 && r != -2)
        fit(image);
    return r;
}

void release(imv_image* image)
{
    delete source_of(image);
    // With device null, later attribute calls return -1 and a second release deletes nothing.
    image->device = nullptr;
}

}  // namespace

void CaptureDevice::set_io_maker(IoMaker maker)
{
    io_maker() = std::move(maker);
}

std::unique_ptr<V4l2Io> CaptureDevice::make_io()
{
    if (io_maker())
        return io_maker()();
    return std::make_unique<LibV4l2Io>();
}

std::unique_ptr<CaptureSource> CaptureDevice::open(const char* path, std::string* error)
{
    // A null path becomes an empty name, which passes the first two tests and ends at the "no
    // capture device named" error.
    std::string name = path ? path : "";
    if (name == kSynthetic)
        return std::make_unique<SyntheticCamera>();
    if (ends_with(name, ".y4m")) {
        auto clip = std::make_unique<Y4mSource>();
        if (clip->open(path) != 0) {
            *error = clip->error();
            return nullptr;
        }
        return clip;
    }
    if (name.empty()) {
        *error = "no capture device named";
        return nullptr;
    }
    auto camera = std::make_unique<V4l2Camera>(make_io());
    if (camera->open(path) != 0) {
        *error = camera->error();
        return nullptr;
    }
    return camera;
}

std::string CaptureDevice::find_v4l2(const char* dir)
{
    DIR* d = opendir(dir);
    if (!d)
        return {};
    std::vector<std::pair<long, std::string>> found;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        // A digit must follow at once, because strtol alone would also take a sign or spaces, as
        // in "video-1". The check on end below then drops names such as "video0x".
        if (std::strncmp(n, "video", 5) != 0 || n[5] < '0' || n[5] > '9')
            continue;
        char* end = nullptr;
        long number = std::strtol(n + 5, &end, 10);
        if (*end == '\0')
            found.emplace_back(number, n);
    }
    closedir(d);
    // Pairs sort by number first, so video2 comes before video10, which sorting by name would
    // reverse.
    std::sort(found.begin(), found.end());
    for (const auto& f : found) {
        std::string path = std::string(dir) + "/" + f.second;
        std::unique_ptr<V4l2Io> io = make_io();
        // Webcams often add a second node for metadata only: skip it.
        if (V4l2Camera::is_capture_device(*io, path.c_str()))
            return path;
    }
    return {};
}

// The device calls of the imaging library.

imv_image* imv_create_from_device(imv_system* system, const char* driver, const char* path)
{
    if (!system || !driver || !path)
        return nullptr;
    std::string error;
    std::unique_ptr<CaptureSource> source = CaptureDevice::open(path, &error);
    system->error.clear();
    if (!source) {
        // Clips name themselves in their reasons already.
        system->error = error.compare(0, std::strlen(path), path) == 0
                            ? error
                            : std::string(path) + ": " + error;
        std::fprintf(stderr, "%s\n", system->error.c_str());
        return nullptr;
    }
    imv_image* image = new (std::nothrow) imv_image;
    // The unique_ptr still owns the source here, so it is destroyed on this return. Ownership
    // passes to the image only at release() below.
    if (!image)
        return nullptr;
    image->system = system;
    image->nbands = 3;
    image->device = source.release();
    image->grab = grab;
    image->grab_scaled = grab_scaled;
    image->release = release;
    fit(image);
    system->open_images++;
    return image;
}

const char* imv_device_error(imv_system* system)
{
    return system ? system->error.c_str() : "";
}

// The type behind value depends on the name: an int for PORT_V and FILE_DESCRIPTOR, a const char*
// for FORMAT. An unknown name leaves it untouched and gives -1.
int imv_get_device_attribute(imv_image* image, const char* name, void* value)
{
    CaptureSource* s = source_of(image);
    if (!s || !name || !value)
        return -1;
    if (std::strcmp(name, "PORT_V") == 0)
        *static_cast<int*>(value) = s->port();
    else if (std::strcmp(name, "FILE_DESCRIPTOR") == 0)
        *static_cast<int*>(value) = s->file_descriptor();
    else if (std::strcmp(name, "FORMAT") == 0)
        *static_cast<const char**>(value) = s->standard();
    else
        return -1;
    return 0;
}

int imv_set_device_attribute(imv_image* image, const char* name, int value)
{
    CaptureSource* s = source_of(image);
    if (!s || !name)
        return -1;
    if (std::strcmp(name, "PORT_V") == 0) {
        int r = s->set_port(value);
        // Done whatever set_port returned, so the image matches the source even after a refusal.
        fit(image);
        return r;
    }
    if (std::strcmp(name, "MAX_BUFFERS") == 0) {
        s->set_max_buffers(value);
        return 0;
    }
    return -1;
}

int imv_find_capture_device(const char* dir, char* path, int size)
{
    if (!dir || !path || size <= 0)
        return -1;
    std::string found = CaptureDevice::find_v4l2(dir);
    // An equal size is refused too, as the closing zero needs a byte: "/dev/video0" has 11
    // characters and needs a size of 12.
    if (found.empty() || found.size() >= static_cast<size_t>(size))
        return -1;
    std::memcpy(path, found.c_str(), found.size() + 1);
    return 0;
}
