// The memory side of the imaging library: images, scaling and the CellB
// compressor.

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "video/CellbEncoder.h"
#include "video/ImvImage.h"
#include "video/NearestScale.h"
#include "video/imv.h"

// A compressor handle. width and height collect the attributes one at a time and can differ from
// the encoder's own size until both are set and accepted.
struct imv_cis {
    imv_system* system = nullptr;
    CellbEncoder encoder;
    int width = 0;
    int height = 0;
    // Set by a successful imv_compress, cleared when the frame is taken, the size is set or the
    // next compression starts.
    bool has_frame = false;
};

namespace {

// A picture has a frame ready only when the source could give one.
int ready(imv_image* image)
{
    if (!image || image->pixels.empty())
        return -1;
    // An image without grab is plain memory and is ready as it stands. With grab, each call here
    // fetches the next picture, so it is made once per frame.
    if (image->grab && image->grab(image) != 0)
        return -1;
    return 0;
}

}  // namespace

imv_system* imv_open(void)
{
    return new (std::nothrow) imv_system;
}

// Images keep a pointer to the system and imv_destroy counts down through it, so they must be
// destroyed before this.
void imv_close(imv_system* system)
{
    delete system;
}

imv_image* imv_create(imv_system* system, int width, int height, int nbands, int kind)
{
    // Only three-band images of kind 1 with sides of 1 to 4096 are made, which bounds the pixels
    // at 4096 * 4096 * 3 bytes.
    if (!system || width <= 0 || height <= 0 || nbands != 3 || kind != 1 || width > 4096 ||
        height > 4096)
        return nullptr;
    imv_image* image = new (std::nothrow) imv_image;
    if (!image)
        return nullptr;
    image->system = system;
    image->width = width;
    image->height = height;
    image->nbands = nbands;
    image->pixels.assign(static_cast<size_t>(width) * height * nbands, 0);
    system->open_images++;
    return image;
}

void imv_destroy(imv_image* image)
{
    if (!image)
        return;
    // Runs while the image is still whole, since the capture layer finds its device through it.
    if (image->release)
        image->release(image);
    if (image->system)
        image->system->open_images--;
    delete image;
}

int imv_get_info(imv_image* image, int* width, int* height, int* nbands, int* data_type)
{
    if (!image)
        return -1;
    if (width)
        *width = image->width;
    if (height)
        *height = image->height;
    if (nbands)
        *nbands = image->nbands;
    if (data_type)
        *data_type = image->data_type;
    return 0;
}

// Tries the source's own scaled picture first, then grabs a whole picture and samples it by
// nearest neighbour. Both images must already have their sizes; the factors only have to agree
// with them.
int imv_scale(imv_image* src, imv_image* dst, const char* method, float sx, float sy)
{
    if (!src || !dst || !method || std::strcmp(method, "nearest") != 0 ||
        src->nbands != dst->nbands || src->pixels.empty() || dst->pixels.empty())
        return -1;
    // The factors must name the sizes, rounded down as the capture object
    // divides.
    auto named = [&] {
        // The cast cuts the fraction off: 722 columns at 0.25 give 180.5, which names a width of
        // 180.
        return static_cast<int>(src->width * sx) == dst->width &&
               static_cast<int>(src->height * sy) == dst->height;
    };
    // The sizes are checked before the source is asked, so wrong factors do not use up a picture
    // here. Only -2 falls through to the scaler; any other non-zero result fails the call.
    if (src->grab_scaled && named()) {
        int r = src->grab_scaled(src, dst->width, dst->height, dst->pixels.data());
        if (r != -2)
            return r == 0 ? 0 : -1;
    }
    if (ready(src) != 0 || !named())
        return -1;
    const int nb = src->nbands;
    // Reused from call to call: one table of columns and one of rows.
    thread_local std::vector<int> cols, rows;
    // resize keeps the capacity, so repeated frames of one size allocate nothing, and each thread
    // has its own tables.
    cols.resize(static_cast<size_t>(dst->width));
    rows.resize(static_cast<size_t>(dst->height));
    nearest_samples(src->width, dst->width, cols.data());
    nearest_samples(src->height, dst->height, rows.data());
    for (int y = 0; y < dst->height; y++) {
        // rows gives the source row to copy from; row 2 of a 704-pixel, three-band source starts
        // at byte 2 * 704 * 3 = 4224.
        const unsigned char* in = &src->pixels[static_cast<size_t>(rows[y]) * src->width * nb];
        unsigned char* out = &dst->pixels[static_cast<size_t>(y) * dst->width * nb];
        for (int x = 0; x < dst->width; x++)
            std::memcpy(out + x * nb, in + cols[x] * nb, nb);
    }
    return 0;
}

int imv_sync(imv_image* image)
{
    return image ? 0 : -1;
}

int imv_export(imv_image* image)
{
    if (!image)
        return -1;
    // Only a mark: the pixels stay where they are, and imv_import takes the mark off again.
    image->lent = true;
    return 0;
}

int imv_import(imv_image* image, int)
{
    if (!image)
        return -1;
    image->lent = false;
    return 0;
}

int imv_toss(imv_image* image)
{
    return image ? 0 : -1;
}

int imv_get_memory_storage(imv_image* image, imv_storage* storage)
{
    if (!image || !storage || image->pixels.empty())
        return -1;
    // The pointer is borrowed from the image and ends with it. Rows follow each other without
    // padding, width * nbands bytes each.
    storage->data = image->pixels.data();
    storage->width = image->width;
    storage->height = image->height;
    storage->nbands = image->nbands;
    return 0;
}

imv_cis* imv_cis_create(imv_system* system, const char* kind)
{
    if (!system || !kind || std::strcmp(kind, "CellB") != 0)
        return nullptr;
    imv_cis* cis = new (std::nothrow) imv_cis;
    if (cis)
        cis->system = system;
    return cis;
}

void imv_cis_destroy(imv_cis* cis)
{
    delete cis;
}

// One frame is kept and at most one held: the capture object asks for
// exactly that, and nothing else is offered.
int imv_cis_set_keep_frames(imv_cis* cis, int frames)
{
    return cis && frames == 1 ? 0 : -1;
}

int imv_cis_set_max_frames(imv_cis* cis, int frames)
{
    return cis && frames == 1 ? 0 : -1;
}

// Returns -1 for an unknown name or a size the encoder refuses.
int imv_cis_set_attribute(imv_cis* cis, const char* name, int value)
{
    if (!cis || !name)
        return -1;
    // When an existing size changes, the first call already applies the new side with the old
    // other one: going from 352x288 to 640x480 by WIDTH first sets 640x288 in between. A waiting
    // frame is dropped because it belongs to the old size.
    if (std::strcmp(name, "WIDTH") == 0 || std::strcmp(name, "HEIGHT") == 0) {
        (name[0] == 'W' ? cis->width : cis->height) = value;
        cis->has_frame = false;
        // The size takes effect once both sides are known.
        if (cis->width > 0 && cis->height > 0)
            return cis->encoder.set_size(cis->width, cis->height);
        return 0;
    }
    if (std::strcmp(name, "IGNORE_HISTORY") == 0) {
        // The sense is inverted: 0 turns conditional replenishment on, any other value turns it
        // off.
        cis->encoder.set_replenish(value == 0);
        return 0;
    }
    if (std::strcmp(name, "QUALITY") == 0) {
        cis->encoder.set_quality(value);
        return 0;
    }
    if (std::strcmp(name, "REFRESH") == 0) {
        // The value is ignored; naming the attribute is enough to have the next frame sent whole.
        cis->encoder.refresh();
        return 0;
    }
    if (std::strcmp(name, "REFRESH_INTERVAL") == 0) {
        cis->encoder.set_refresh_interval(value);
        return 0;
    }
    return -1;
}

int imv_compress(imv_image* image, imv_cis* cis)
{
    if (!cis)
        return -1;
    // Dropped before anything can fail, so a failed call never leaves the previous frame to be
    // taken as the new one.
    cis->has_frame = false;
    if (ready(image) != 0)
        return -1;
    // encode gets a bare pointer and reads width * height * 3 bytes by its own size, so a smaller
    // image would be read past its end. The encoder's size is compared, not the handle's, which
    // may hold a refused one.
    if (image->width != cis->encoder.width() || image->height != cis->encoder.height() ||
        image->nbands != 3)
        return -1;
    if (cis->encoder.encode(image->pixels.data()) < 0)
        return -1;
    cis->has_frame = true;
    return 0;
}

// Compression is finished when imv_compress returns, so there is nothing to wait for.
int imv_cis_sync(imv_cis* cis)
{
    return cis ? 0 : -1;
}

int imv_cis_has_frame(imv_cis* cis)
{
    return cis && cis->has_frame ? 1 : 0;
}

// The codes stay the encoder's and must not be freed by the caller. A second call without a new
// imv_compress gives null and zero counts.
unsigned char* imv_cis_get_bits_ptr(imv_cis* cis, int* length, int* frames)
{
    if (!cis || !cis->has_frame) {
        if (length)
            *length = 0;
        if (frames)
            *frames = 0;
        return nullptr;
    }
    // The frame is handed out once; the codes stay until the next frame.
    cis->has_frame = false;
    if (length)
        *length = cis->encoder.length();
    if (frames)
        *frames = 1;
    return const_cast<unsigned char*>(cis->encoder.codes());
}
