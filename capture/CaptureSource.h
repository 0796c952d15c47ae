#ifndef CAPTURE_CAPTURESOURCE_H
#define CAPTURE_CAPTURESOURCE_H

// One source of pictures behind a device image: it knows its picture size
// and video standard per input port and fills whole pictures of 3 bytes
// (Y, U, V) per pixel, rows one after the other. Sizes are multiples of
// 32 so that every send size down to an eighth cuts into whole cells.
// Called only from the thread that owns the device image.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    // "NTSC", "PAL" or another name for a picture of neither standard.
    virtual const char* standard() const = 0;
    virtual int port() const = 0;
    // Selects an input; the size and standard may change with it.
    virtual int set_port(int port) = 0;
    // Fills width() * height() * 3 bytes with the next picture; -1 when
    // none could be had.
    virtual int grab(unsigned char* yuv) = 0;
    // Fills width * height * 3 bytes with the next picture sampled to that
    // size, pixel (x, y) from (x * width() / width, y * height() / height)
    // as grab and the imaging library's scaler would give it, for a
    // source that can render or convert at the size asked; -2 where it
    // cannot, and grab is used.
    virtual int grab_scaled(unsigned char*, int, int) { return -2; }
    // The descriptor behind the source, -1 when there is none.
    virtual int file_descriptor() const { return -1; }
    virtual void set_max_buffers(int) {}
};

#endif
