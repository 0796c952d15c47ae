#ifndef APP_NOVIDEOWATCH_H
#define APP_NOVIDEOWATCH_H

#include <cstdint>
#include <map>
#include <string>

class Video;
class VideoWin;

// A participant who says it sends video but whose pictures never come
// would otherwise leave a flat window and no word: after a while its
// window says that none arrives, and what may keep it away. Called from
// the toolkit loop only.
class NoVideoWatch {
public:
    explicit NoVideoWatch(Video* video) : video(video) {}

    // With the statistics, about twice a second: each window that has
    // waited silent_ms for anything from its participant is told once;
    // when something comes after all, the text is taken back.
    void check(uint64_t now_ms);
    // A datagram from w's participant came, whatever became of it.
    void heard(VideoWin* w) { watched[w].heard = true; }
    // w is going.
    void forget(VideoWin* w) { watched.erase(w); }
    // What may keep the pictures away, by how this end receives them;
    // name is the sender's.
    std::string text(const char* name) const;

    int silent_ms = 6000;

private:
    struct Watch {
        uint64_t since = 0;
        bool heard = false;
        bool said = false;
    };
    Video* video;
    std::map<VideoWin*, Watch> watched;
};

#endif
