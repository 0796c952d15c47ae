#ifndef VIDEO_IMV_H
#define VIDEO_IMV_H

// The imaging library of the capture board: the one interface through
// which the capture object opens the board, grabs, scales and compresses
// pictures. Images hold 3 bytes (Y, U, V) per pixel, rows one after the
// other. All calls come from the one thread that owns the handles.
//
// The memory images, scaling and the CellB compressor are built here; the
// calls marked "device" belong to the capture layer.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct imv_system imv_system;
typedef struct imv_image imv_image;
typedef struct imv_cis imv_cis;

// The pixels of a memory image, lent until imv_import.
typedef struct imv_storage {
    unsigned char* data;
    int width;
    int height;
    int nbands;
} imv_storage;

imv_system* imv_open(void);
void imv_close(imv_system* system);

// device: an image bound to a capture device; null when it cannot be opened.
imv_image* imv_create_from_device(imv_system* system, const char* driver, const char* path);
// device: why the last imv_create_from_device on system failed; "" when
// it did not.
const char* imv_device_error(imv_system* system);
// device: "PORT_V" and "FILE_DESCRIPTOR" as int, "FORMAT" as const char*.
int imv_get_device_attribute(imv_image* image, const char* name, void* value);
// device: "PORT_V", "MAX_BUFFERS".
int imv_set_device_attribute(imv_image* image, const char* name, int value);
// device: the path of the first camera among the device files in dir, in
// path of size bytes; -1 when there is none.
int imv_find_capture_device(const char* dir, char* path, int size);

// A memory image of width x height pixels of nbands bytes; kind is 1.
imv_image* imv_create(imv_system* system, int width, int height, int nbands, int kind);
void imv_destroy(imv_image* image);
int imv_get_info(imv_image* image, int* width, int* height, int* nbands, int* data_type);
// Nearest-neighbour scaling of src into dst by the factors given ("nearest"
// is the only method); the factors must match the two sizes.
int imv_scale(imv_image* src, imv_image* dst, const char* method, float sx, float sy);
int imv_sync(imv_image* image);
int imv_export(imv_image* image);
int imv_import(imv_image* image, int flags);
// Lets the source take the next picture.
int imv_toss(imv_image* image);
int imv_get_memory_storage(imv_image* image, imv_storage* storage);

// A compressed image sequence; "CellB" is the only kind. Attributes:
// "WIDTH", "HEIGHT"; "IGNORE_HISTORY" 1 sends every picture whole (the
// default), 0 turns on conditional replenishment; "QUALITY" 0-100;
// "REFRESH_INTERVAL" frames between two whole pictures while replenishing;
// "REFRESH" (any value) sends the next picture whole.
imv_cis* imv_cis_create(imv_system* system, const char* kind);
void imv_cis_destroy(imv_cis* cis);
int imv_cis_set_keep_frames(imv_cis* cis, int frames);
int imv_cis_set_max_frames(imv_cis* cis, int frames);
int imv_cis_set_attribute(imv_cis* cis, const char* name, int value);
int imv_compress(imv_image* image, imv_cis* cis);
int imv_cis_sync(imv_cis* cis);
int imv_cis_has_frame(imv_cis* cis);
// The last compressed frame, valid until the next imv_compress; *length
// gets its byte count and *frames (when not null) the frames held.
unsigned char* imv_cis_get_bits_ptr(imv_cis* cis, int* length, int* frames);

#ifdef __cplusplus
}
#endif

#endif
