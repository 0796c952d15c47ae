#ifndef TESTS_HARNESS_XVFB_H
#define TESTS_HARNESS_XVFB_H

#include <sys/types.h>

#include <string>

namespace harness {

struct XvfbOptions {
    int width = 640;
    int height = 480;
    int depth = 24;
    // Default visual class (0 StaticGray ... 5 DirectColor); -1 leaves
    // the server's own choice for the depth.
    int visual_class = -1;
    bool shm = true;
    // Also listen on TCP, where shared-memory attaches are refused.
    bool tcp = false;
    // The server's font path ("-fp"); empty keeps the server's default.
    // "built-ins" leaves only the fonts compiled into the server.
    std::string font_path;

    // An 8-bit screen whose default visual is of class visual_class, at the
    // default size.
    static XvfbOptions eight_bit(int visual_class);
    // The 8-bit screen with a colormap of its own that most colour tests want.
    static XvfbOptions pseudo_color() { return eight_bit(3); }
};

// A private X server on a free display number, started for one test
// program and stopped when the object goes. Tests use no other display.
class Xvfb {
public:
    explicit Xvfb(const XvfbOptions& opts = XvfbOptions());
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return number_ >= 0; }
    int number() const { return number_; }
    pid_t pid() const { return pid_; }
    // ":N", reached over the local socket.
    std::string display_name() const;
    // "127.0.0.1:N", reached over TCP (only with opts.tcp).
    std::string tcp_display_name() const;
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    int number_ = -1;
    std::string error_;
};

}  // namespace harness

#endif
