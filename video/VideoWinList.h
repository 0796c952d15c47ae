#ifndef VIDEO_VIDEOWINLIST_H
#define VIDEO_VIDEOWINLIST_H

#include "util/DList.h"

class ConfUser;
class Video;
class VideoWin;

// The remote participants' window objects, in the order they joined.
class VideoWinList : public DList {
public:
    explicit VideoWinList(Video* video);

    void show(short on);
    void set_brightness(float g);
    void set_color(short on);
    void set_color_usage(short u);
    void colormap_updated();
    // First (last) window object that receives and has a viewer.
    VideoWin* first_video();
    VideoWin* last_video();
    VideoWin* find(ConfUser* user);

    Video* video;
};

#endif
