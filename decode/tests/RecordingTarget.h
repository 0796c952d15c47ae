#ifndef DECODE_TESTS_RECORDINGTARGET_H
#define DECODE_TESTS_RECORDINGTARGET_H

#include <cstdint>
#include <vector>

#include "decode/PictureBuffer.h"

// A pane's target in memory that keeps what the pane asked of it: the
// picture it last put up, how often, the buffers it had made and the
// colour installs. A refusing target makes no buffer at all, as a window
// whose set-up failed.
class RecordingTarget : public PictureBuffer {
public:
    explicit RecordingTarget(DECODE_FORMAT format = DECODE_C24, bool refusing = false);

    int resize(int w, int h) override;
    void blast_image() override;
    void install_colormap() override { ++installs; }

    // Red, green and blue of the last picture put up at (x, y) of a 24-bit
    // buffer; black where nothing was put up.
    void shown_rgb(int x, int y, int* r, int* g, int* b) const;

    std::vector<unsigned char> shown;
    int shown_width = 0;
    int shown_height = 0;
    int blasts = 0;
    // Buffers of a new size.
    int resizes = 0;
    int installs = 0;

private:
    bool refusing_;
};

#endif
