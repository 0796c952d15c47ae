#ifndef CAPTURE_SYNTHETICCAMERA_H
#define CAPTURE_SYNTHETICCAMERA_H

#include <vector>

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
    // Rendered at the size asked: the still background once per size,
    // then each frame's moving parts over a copy of it.
    int grab_scaled(unsigned char* yuv, int width, int height) override;

    // Frame number of the next grab; grabs count up from 0.
    unsigned long frame() const { return frame_; }
    void set_frame(unsigned long frame) { frame_ = frame; }

    // One picture of the sequence.
    static void render(unsigned long frame, int port, int width, int height, unsigned char* yuv);

    // The still background of a picture of full_width x full_height
    // sampled to width x height, pixel (x, y) from cols[x], rows[y]; and
    // the moving parts of a frame drawn over it.
    struct Sampling {
        int full_width = 0, full_height = 0, width = 0, height = 0;
        std::vector<int> cols, rows;
        void set(int full_width, int full_height, int width, int height);
    };
    static void render_background(int port, const Sampling& s, unsigned char* yuv);
    static void render_moving(unsigned long frame, const Sampling& s, unsigned char* yuv);

private:
    int port_ = 0;
    unsigned long frame_ = 0;
    Sampling sampling_;
    int background_port_ = -1;
    std::vector<unsigned char> background_;
};

#endif
