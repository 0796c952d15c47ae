#ifndef DECODE_MULTIVIS_H
#define DECODE_MULTIVIS_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Capture of a screen rectangle covered by windows of different visuals,
// depths and colormaps: the window tree under the rectangle is walked,
// every visible window read on its own and the result composed front to
// back. The state is file-wide: one capture at a time, from mvInit to
// mvReset, on the thread that owns the display.

void mvInit(Display* dpy, int screen, XVisualInfo* list, int count);
// Records w and its descendants that show inside the rectangle (x, y,
// width, height) given in the coordinates whose origin w's parent has at
// (originX, originY). The first call passes the top window, origin (0, 0)
// and no region.
void mvWalkTree(Window w, int originX, int originY, int x, int y, int width, int height,
                int shapedAncestor, Region region);
// 0 when all recorded windows share depth, visual and colormap; 1 when a
// depth differs from the first window's; 2 when a visual or colormap does.
int mvIsMultiVis();
// 0 when the result cannot be allocated.
int mvCreatImg(int width, int height, int x, int y);
void mvDoWindowsFrontToBack();
// The true colour of pixel (x, y) of the rectangle, null where no window
// covered it. Points at storage the next call may overwrite.
XColor* mvFindColorInColormap(int x, int y);
void mvReset();

#endif
