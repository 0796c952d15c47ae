#ifndef VIDEO_CELLBENCODER_H
#define VIDEO_CELLBENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Compresses pictures of 3 bytes per pixel (Y, U, V, full resolution for
// all three) into CellB code strings in cell row order. Buffers are made
// when the size is set; encoding a frame allocates nothing.
//
// Every cell that is sent costs 4 bytes. With conditional replenishment on,
// cells whose pixels still lie close to those last sent for them become
// skip codes, and every refresh_interval frames the whole picture is sent
// so a receiver that joined late or lost packets recovers.
class CellbEncoder {
public:
    CellbEncoder();

    // -1 for a size the codec cannot carry; the next frame is sent whole.
    int set_size(int width, int height);
    // 0 to 100: lower values code low-contrast texture as flat cells and
    // let larger changes pass as unchanged, trading detail for bytes.
    void set_quality(int quality);
    void set_replenish(bool on);
    // Frames between two full pictures while replenishing (at least 1).
    void set_refresh_interval(int frames);
    // The next frame is sent whole.
    void refresh() { since_refresh_ = -1; }

    // Encodes one picture of width x height pixels, rows of width * 3
    // bytes. Returns the length of the code string, -1 without a size.
    int encode(const unsigned char* yuv);
    const unsigned char* codes() const { return codes_.data(); }
    int length() const { return length_; }

    int width() const { return width_; }
    int height() const { return height_; }
    int quality() const { return quality_; }
    bool replenish() const { return replenish_; }
    int refresh_interval() const { return refresh_interval_; }

    // Codes of cells_per_row x cell_rows cells, 4 bytes each, from a
    // picture whose rows are stride bytes apart. vector uses the AVX2
    // kernel where the processor has it; the result is the same.
    static void encode_cells(const unsigned char* yuv, int stride, int cells_per_row, int cell_rows,
                             int flat_below, unsigned char* out, bool vector);
    static bool vector_available();

    // encode_cells, and for each cell whether it moved away from ref, the
    // cell as last sent: by more than luma_limit in the sum of absolute
    // differences of its 16 luminances, or more than chroma_limit in that
    // of its four column means of U and of V. changed gets 1 for such a
    // cell (for every cell with all set), and ref takes its pixels. ref
    // holds ref_bytes() bytes laid out as the kernel likes, zeros before
    // the first call; the vector kernel and the plain one each keep their
    // own layout but come to the same decisions.
    static void replenish_cells(const unsigned char* yuv, int stride, int cells_per_row,
                                int cell_rows, int flat_below, int luma_limit, int chroma_limit,
                                bool all, unsigned char* ref, unsigned char* out,
                                unsigned char* changed, bool vector);
    static size_t ref_bytes(int cells_per_row, int cell_rows);

private:
    int flat_below() const;
    int cut_skips();

    int width_ = 0;
    int height_ = 0;
    int quality_ = 75;
    bool replenish_ = false;
    int refresh_interval_ = 30;
    int since_refresh_ = -1;
    int length_ = 0;
    std::vector<unsigned char> codes_;
    // While replenishing: the codes of this frame, which cells to send,
    // and the pixels last sent for every cell, which is what receivers show.
    std::vector<unsigned char> fresh_;
    std::vector<unsigned char> changed_;
    std::vector<unsigned char> ref_;
};

#endif
