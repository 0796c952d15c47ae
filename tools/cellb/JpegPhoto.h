#ifndef TOOLS_CELLB_JPEGPHOTO_H
#define TOOLS_CELLB_JPEGPHOTO_H

#include <string>

#include "tools/cellb/Ppm.h"

// The photograph the codec's quality is measured on, from a Debian package.
extern const char* const kPhotoPath;

// Reads a JFIF file into RGB; 0, or -1 with the reason in *error.
int load_jpeg(const char* path, RgbPicture* picture, std::string* error);

#endif
