#ifndef CAPTURE_Y4MSOURCE_H
#define CAPTURE_Y4MSOURCE_H

#include <sys/types.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "capture/CaptureSource.h"
#include "util/MappedFile.h"

// A recorded clip in the YUV4MPEG2 form, played in a loop: one picture
// per grab. Chroma layouts 420 (all siting variants), 422, 444 and mono
// are read; chroma is repeated to every pixel. A picture whose sides are
// not multiples of 32 is cut to the largest that are, from the top left.
// The standard is "PAL" for 768 x 576, "NTSC" for 640 x 480 and "FILE"
// otherwise. Every port shows the same clip.
//
// A clip in a regular file is mapped and read in place, so that a small
// send size touches only the rows it keeps; a picture that the file no
// longer holds, because another program cut it short meanwhile, is
// skipped as the end of the clip.
//
// A FIFO, pipe or device is read as a live stream instead: it is never
// waited for. Until its header comes the source shows 640 x 480; a
// header of another size changes the size between two grabs (the grab
// that reads it gives no picture). A picture that comes in pieces is
// kept until it is whole. When the writer goes, the next one starts with
// a header of its own; a damaged stream is skipped to its writer's end.
class Y4mSource : public CaptureSource {
public:
    ~Y4mSource() override;

    // 0, or -1 with the reason in error().
    int open(const char* path);
    const std::string& error() const { return error_; }

    int width() const override { return width_; }
    int height() const override { return height_; }
    const char* standard() const override;
    int port() const override { return port_; }
    int set_port(int port) override;
    int grab(unsigned char* yuv) override;
    // Converted at the size asked, only the pixels it keeps.
    int grab_scaled(unsigned char* yuv, int width, int height) override;
    int file_descriptor() const override { return fd_; }

    int file_width() const { return file_width_; }
    int file_height() const { return file_height_; }
    bool is_stream() const { return stream_; }

private:
    enum Chroma { C420, C422, C444, MONO };
    enum Stage { HEADER, FRAME_LINE, PICTURE, DAMAGED };
    // READY: done; LATER: more is to come; BROKEN: not a clip; END: no
    // more input (the end of the file, or no writer on a stream).
    enum Step { READY, LATER, BROKEN, END };

    int fail(const std::string& why);
    void close_file();
    int parse_header(const std::string& line);
    void set_picture_size();
    Step fill(size_t want);
    Step take_line(std::string* line);
    Step step();
    void rewind();
    // The next picture of a mapped clip, converted; false at its end.
    bool grab_mapped(unsigned char* yuv, int width, int height);
    // The picture step() left at picture_, sampled to width x height.
    void convert(unsigned char* yuv, int width, int height);

    int fd_ = -1;
    bool stream_ = false;
    util::MappedFile map_;
    // Whether a shrunk file was reported.
    bool told_shrunk_ = false;
    std::string path_;
    std::string error_;
    // Room for a read is not cleared first: the read fills it, and
    // clearing a whole picture's worth per grab would cost a memset.
    template <class T>
    struct Uncleared : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = Uncleared<U>;
        };
        template <class U>
        void construct(U* p)
        {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... A>
        void construct(U* p, A&&... a)
        {
            ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
        }
    };
    // Bytes read but not yet used, from used_ on.
    std::vector<unsigned char, Uncleared<unsigned char>> in_;
    size_t used_ = 0;
    Stage stage_ = HEADER;
    off_t first_frame_ = 0;
    off_t offset_ = 0;
    int file_width_ = 0;
    int file_height_ = 0;
    int width_ = 0;
    int height_ = 0;
    int port_ = 0;
    Chroma chroma_ = C420;
    size_t frame_bytes_ = 0;
    const unsigned char* picture_ = nullptr;
    // The source columns and rows of the size last converted to.
    std::vector<int> cols_, rows_;
    int sampled_from_ = 0;
    // The same columns in runs of 16 pixels for the byte permutes of the
    // vector unit, where the chroma is at half width: each run's first
    // column of Y and of chroma and its pixels' columns from there. Empty
    // where a run spans more than the permutes reach.
    struct Run {
        int y0, c0;
        unsigned long long ymask[2], cmask;
        unsigned char yat[16], cat[16];
    };
    std::vector<Run> runs_;
    void make_runs();
};

#endif
