#ifndef VIDEO_IMVIMAGE_H
#define VIDEO_IMVIMAGE_H

#include <string>
#include <vector>

#include "video/imv.h"

// The records behind the imaging library's handles, shared with the
// capture layer that binds images to devices.
struct imv_system {
    int open_images = 0;
    // Why the last device image could not be made.
    std::string error;
};

struct imv_image {
    imv_system* system = nullptr;
    int width = 0;
    int height = 0;
    int nbands = 3;
    int data_type = 0;
    bool lent = false;
    std::vector<unsigned char> pixels;
    // Set by the capture layer: fills pixels with the next picture.
    int (*grab)(imv_image* image) = nullptr;
    // Set by the capture layer: fills out with the next picture sampled to
    // width x height as imv_scale samples, for a source that renders or
    // converts at that size instead of whole; -2 where it offers no such
    // way, which leaves it to grab and the scaler.
    int (*grab_scaled)(imv_image* image, int width, int height, unsigned char* out) = nullptr;
    // Set by the capture layer: frees device when the image is destroyed.
    void (*release)(imv_image* image) = nullptr;
    void* device = nullptr;
};

#endif
