#ifndef SNAPSHOT_TRANSFERPAUSE_H
#define SNAPSHOT_TRANSFERPAUSE_H

class Video;

// Outgoing video and the preview stay stopped while any still is being
// sent or received. Each transfer holds one of these for as long as it
// runs; the first holder stops both and remembers them, the last one to
// go starts again what was running. Since every ending of a transfer
// destroys its holder, video never stays paused. Toolkit thread only.
class TransferPause {
public:
    // A null video pauses nothing (tests, tools).
    explicit TransferPause(Video* video);
    ~TransferPause();
    TransferPause(const TransferPause&) = delete;
    TransferPause& operator=(const TransferPause&) = delete;

    // Transfers running now.
    static int holders();

private:
    Video* video;
};

#endif
