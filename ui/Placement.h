#ifndef UI_PLACEMENT_H
#define UI_PLACEMENT_H

#include <X11/Intrinsic.h>

#include <vector>

// Where the program's top-level windows go, in root coordinates of their
// window-manager frames, so that none covers another while the screen
// has room.
namespace placement {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool overlaps(const Box& o) const
    {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
};

const int kGap = 8;       // between neighbours
const int kCascade = 24;  // each step when the screen is full

// A free place for a frame of width x height: right of last when that
// is free, else the first free place in reading order (rows wrap below
// the lowest window they meet), else a cascade step from last.
Box place(const std::vector<Box>& taken, const Box* last, int width, int height, int screen_width,
          int screen_height);

// A place for a frame of width x height beside concern, in the order
// right, below, left, above, slid along that side onto the screen when
// it would leave it: the first that covers neither concern nor any of
// taken; else a free place anywhere; else the one that covers least of
// concern, then of taken.
Box beside(const Box& concern, const std::vector<Box>& taken, int width, int height,
           int screen_width, int screen_height);

// The frame the window manager put around a realized shell, and the
// client's offset inside it; the shell's own window when there is no
// frame. False when the shell is not realized or not viewable.
bool frame_of(Widget shell, Box* frame, int* dx, int* dy);
// frame_of, or for a shell not shown yet its size with the frame that
// like (a shown shell) has, placed where the shell now is.
bool frame_or_estimate(Widget shell, Widget like, Box* frame, int* dx, int* dy);
// Moves a shell so that its frame's top left lands at (x, y); dx, dy are
// the client's offset inside its frame (the anchor's when it has none
// yet). Window managers differ in what a move means: once the frame
// has settled it is checked and corrected, and what this one did is
// learnt for the windows after it.
void move_frame(Widget shell, int x, int y, int dx, int dy);
// Moves a shell that has just opened beside the shell it concerns, clear
// of the program's other shown windows where there is room.
void open_beside(Widget shell, Widget concern);

}  // namespace placement

#endif
