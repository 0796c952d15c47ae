#ifndef CAPTURE_SYNTHETICCAMERA_H
#define CAPTURE_SYNTHETICCAMERA_H

#include "capture/CaptureSource.h"

// A camera without hardware: colour bars, fine texture and a box that
// moves over a still background, so that compression, skip codes and the
// frame rate all have work. Ports 0 and 1 are NTSC (640 x 480), port 2 is
// PAL (768 x 576). The picture depends only on the frame number and port.
class SyntheticCamera : public CaptureSource {
public:
    int width() const override;
    int height() const override;
    const char* standard() const override;
    int port() const override { return port_; }
    int set_port(int port) override;
    int grab(unsigned char* yuv) override;

    // Frame number of the next grab; grabs count up from 0.
    unsigned long frame() const { return frame_; }
    void set_frame(unsigned long frame) { frame_ = frame; }

    // One picture of the sequence.
    static void render(unsigned long frame, int port, int width, int height, unsigned char* yuv);

private:
    int port_ = 0;
    unsigned long frame_ = 0;
};

#endif
