#ifndef DECODE_XWINDOW_H
#define DECODE_XWINDOW_H

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/DecodeTarget.h"

// How much of the colormap the video may take.
enum COLOR_USAGE { COLOR_USAGE_LOW = 0, COLOR_USAGE_MEDIUM = 1, COLOR_USAGE_HIGH = 2 };

// The picture buffer of one on-screen video or snapshot area, in the
// display's own pixel format, and its way to the screen (shared memory
// where the server offers it). The colour set-up is one for the process
// and lives in the class: every window shares the palette, the colormap
// and the tables that map CellB codes to pixels. Toolkit thread only.
class XWindow : public DecodeTarget {
public:
    XWindow();
    ~XWindow() override;
    XWindow(const XWindow&) = delete;
    XWindow& operator=(const XWindow&) = delete;

    // xid may be 0 until the widget has its window (see set_xid). Ends the
    // program on a visual class that cannot be shown.
    int initialize(Display* d, Window toplevel, Window xid, int w, int h);
    void set_xid(Window toplevel, Window xid);
    // 0, or -1 without a display or memory; the buffer then is gone and
    // nothing is drawn or put until a later resize succeeds.
    int resize(int w, int h) override;
    // The whole buffer to (0, 0). With shared memory the put is only asked
    // for: the server reads the buffer later and says when it is done, and
    // picture() waits for that before the buffer is written again.
    void blast_image() override;
    // True while the server may still be reading the shared buffer.
    bool put_in_flight() const { return put_pending; }
    // The server's word that a put is done, for the toolkit's dispatch of
    // the extension's event: true when e is one (of any window's segment).
    static bool take_completion(const XEvent* e);
    // The extension's completion event number on d, -1 without it.
    static int completion_event(Display* d);
    void clear();
    void install_colormap() override;
    void install_window_colormap();

    // An uncompressed Y, U, V picture (3 bytes a pixel) of the window's
    // size into the buffer; 0, or -1 for a null picture or a display the
    // routines do not handle.
    int fill_image_data(unsigned char* yuv, int w, int h, short mirror);
    int fill_image_P8(unsigned char* yuv, int w, int h, short mirror);
    int fill_image_G8(unsigned char* yuv, int w, int h, short mirror);
    int fill_image_S8(unsigned char* yuv, int w, int h, short mirror);
    int fill_image_C24(unsigned char* yuv, int w, int h, short mirror);
    int fill_image_G24(unsigned char* yuv, int w, int h, short mirror);
    int fill_image_M1(unsigned char* yuv, int w, int h, short mirror);

    // What the decoders draw into; a put still reading it is waited for.
    unsigned char* picture() override;
    int picture_width() const override { return width; }
    int picture_height() const override { return height; }
    DECODE_FORMAT decode_format() const override;
    const uint32_t* pixel_map() const override { return index2pixel; }
    unsigned palette_serial() const override { return index2pixel_serial; }
    int colors_used() const override { return get_colors_used(); }
    int color_mode() const override { return cmap_color; }
    void change_color(int on) override { set_color(on); }
    void change_graylevels(int n) override { set_graylevels(n); }
    void change_gamma(double g) override { set_gamma(g); }
    void change_cube_size(int y, int u, int v) override { set_cube_size(y, u, v); }

    Display* get_display() const { return display; }
    Window get_xid() const { return xid; }
    // For writing into as well: a put still reading it is waited for.
    XImage* get_image()
    {
        finish_put();
        return image;
    }
    int shm_in_use() const { return use_shm; }
    int shm_offered() const { return shm_available; }
    // The shared segment's id while one is in use, else -1.
    int shm_id() const { return use_shm ? shminfo.shmid : -1; }

    // --- The process-wide colour state ---------------------------------
    // Examines the default visual once. Does not judge it: see
    // visual_problem.
    static void initialize(Display* d);
    // Why the default visual cannot be used at all, or "" when it can;
    // initialize(d, ...) prints it and exits with status 1.
    static std::string visual_problem(Display* d);
    static int color_available();
    static int grayscale_available();
    static int static_cube();
    static void set_color(int on);
    // Brightness exponents at or below 0 (the slider's end) are taken as
    // the smallest one shown, so that 1 / gamma stays finite.
    static void set_gamma(double g);
    // Refused (-1) outside 2 to 256 levels.
    static int set_graylevels(int n);
    // Refused (-1) unless every count is at least 2, Y at most 8 and the
    // product at most 256.
    static int set_cube_size(int y, int u, int v);
    static void set_color_usage(COLOR_USAGE c);
    static int get_colors_used();
    static double get_gamma() { return gamma; }
    // Once the last window has gone, forgets the display, so that another
    // may be examined; -1 while windows exist.
    static int release_display();
    // Name in front of every message; the program's own by default.
    static void set_app_name(const char* name);

    static const double min_gamma;

    static Colormap cmap;
    static Colormap cmap_private;
    static int cmap_color;
    static int cmap_valid;
    static int cmap_refcount;
    static Visual* visual;
    static int depth;
    static double gamma;
    static int ylevels, ulevels, vlevels;
    static int graylevels;
    static int cmap_size;
    static int cmap_prev_size;
    static unsigned char ymap[256], umap[256], vmap[256];
    static unsigned char rmap[256], gmap[256], bmap[256];
    static uint32_t index2pixel[256];
    // Counts the installs that may have rewritten index2pixel.
    static unsigned index2pixel_serial;
    static uint32_t pixel2index[256];

    static int create_color_yuvmap();
    static int create_gray_yuvmap();
    static void init_yuv_quantizers();
    // An ordinary image over data, laid out as the routines write it: rows
    // of rb bytes, words in host order, bits most significant first.
    static XImage* plain_image(Display* d, Visual* v, int depth, unsigned char* data, int w, int h,
                               int rb);
    // Byte of the pixel word holding red, green and blue on this display.
    static void channel_bytes(int* r, int* g, int* b);

private:
    void install_color();
    void install_gray();
    // A new palette's size; a change of size needs a new allocation.
    void new_palette_size(int size);
    void install_yuvmap();
    int yuvmap_to_default();
    int yuvmap_to_private();
    void free_palette();
    void release_buffer();
    // Returns once no put reads the buffer.
    void finish_put();
    void settled();
    static Bool completion_of(Display*, XEvent* e, XPointer arg);
    // The windows whose put the server has not yet said it is done with.
    static std::vector<XWindow*> in_flight;
    int make_shm_image(int row_bytes, size_t size);
    int row_bytes() const;
    // True when the picture fits the buffer, once no put reads it.
    bool fill_fits(const unsigned char* yuv, int w, int h);

    Display* display = nullptr;
    Window xid = 0;
    GC gc = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    XImage* image = nullptr;
    unsigned char* image_data = nullptr;
    XShmSegmentInfo shminfo{};
    int shm_available = 0;
    int use_shm = 0;
    int completion_type = 0;
    bool put_pending = false;
    int shm_opcode = 0;
    int image_format = 0;
    Window toplevel = 0;
};

// The palette's colour conversion, clamped to 0-255.
int yuv2r(int y, int u, int v);
int yuv2g(int y, int u, int v);
int yuv2b(int y, int u);

// A new picture with every row of yuv reversed; the caller frees it.
unsigned char* mirror_image_data24(unsigned char* yuv, int w, int h);

#endif
