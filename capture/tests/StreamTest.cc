// Clips read from a FIFO as they come: nothing here may wait for the
// writer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture/Y4mSource.h"
#include "capture/tests/TestFiles.h"
#include "video/Nachos.h"

namespace {

// A read or open that waits for the writer would hold the test for ever;
// this ends it with the reason instead.
class Watchdog {
public:
    Watchdog()
    {
        std::signal(SIGALRM, [](int) {
            const char m[] = "a capture source waited for its writer\n";
            (void)!write(2, m, sizeof m - 1);
            _exit(1);
        });
        alarm(60);
    }
    ~Watchdog() { alarm(0); }
};

class Writer {
public:
    explicit Writer(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~Writer() { close(); }
    bool ok() const { return fd_ >= 0; }
    bool put(const std::string& bytes)
    {
        return fd_ >= 0 &&
               ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class Stream : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600)); }

    // Y of picture n at column x, as the test clips make it.
    static int luma(int n, int x) { return n * 10 + x % 7; }

    ScratchDir dir;
    std::string fifo = dir.file("live.y4m");
    Watchdog watchdog;
};

std::vector<unsigned char> picture_of(const CaptureSource& s)
{
    return std::vector<unsigned char>(static_cast<size_t>(s.width()) * s.height() * 3, 0);
}

// No writer, a writer that stops inside a header or a picture, a writer
// that goes and another that comes with another size, and one that sends
// rubbish: each grab answers at once, and pictures come when their bytes
// have.
TEST_F(Stream, AFifoIsNeverWaitedFor)
{
    Y4mSource s;
    ASSERT_EQ(0, s.open(fifo.c_str())) << s.error();
    EXPECT_TRUE(s.is_stream());
    EXPECT_EQ(640, s.width());
    EXPECT_EQ(480, s.height());
    std::vector<unsigned char> p = picture_of(s);
    EXPECT_EQ(-1, s.grab(p.data()));

    Writer w(fifo);
    ASSERT_TRUE(w.ok());
    const std::string clip = y4m_bytes(64, 96, 3);
    const size_t head = clip.find('\n') + 1, frame = (clip.size() - head) / 3;
    // The header in two pieces, then half a picture.
    ASSERT_TRUE(w.put(clip.substr(0, 12)));
    EXPECT_EQ(-1, s.grab(p.data()));
    EXPECT_EQ(640, s.width());
    ASSERT_TRUE(w.put(clip.substr(12, head - 12 + frame / 2)));
    EXPECT_EQ(-1, s.grab(p.data()));
    ASSERT_EQ(64, s.width());
    ASSERT_EQ(96, s.height());
    p = picture_of(s);
    EXPECT_EQ(-1, s.grab(p.data()));
    EXPECT_EQ(-1, s.grab(p.data()));
    ASSERT_TRUE(w.put(clip.substr(head + frame / 2, frame - frame / 2)));
    ASSERT_EQ(0, s.grab(p.data()));
    EXPECT_EQ(luma(0, 5), p[5 * 3]);
    EXPECT_EQ(-1, s.grab(p.data()));
    // The next two pictures at once, then one each grab.
    ASSERT_TRUE(w.put(clip.substr(head + frame)));
    for (int n = 1; n < 3; n++) {
        ASSERT_EQ(0, s.grab(p.data())) << n;
        EXPECT_EQ(luma(n, 3), p[3 * 3]) << n;
        EXPECT_EQ(100 + n, p[1]) << n;
    }
    EXPECT_EQ(-1, s.grab(p.data()));

    // A writer that goes inside a picture takes it along; the next brings
    // its own header and size.
    ASSERT_TRUE(w.put("FRAME\n" + std::string(100, 'x')));
    w.close();
    EXPECT_EQ(-1, s.grab(p.data()));
    EXPECT_EQ(-1, s.grab(p.data()));
    Writer rubbish(fifo);
    ASSERT_TRUE(rubbish.put("YUV4MPEG2 W4294967360 H64\nFRAME\n" + std::string(5000, 'y')));
    EXPECT_EQ(-1, s.grab(p.data()));
    EXPECT_EQ(-1, s.grab(p.data()));
    EXPECT_EQ(64, s.width());
    rubbish.close();
    EXPECT_EQ(-1, s.grab(p.data()));
    Writer next(fifo);
    ASSERT_TRUE(next.put(y4m_bytes(128, 64, 1, "444")));
    EXPECT_EQ(-1, s.grab(p.data()));
    ASSERT_EQ(128, s.width());
    ASSERT_EQ(64, s.height());
    p = picture_of(s);
    ASSERT_EQ(0, s.grab(p.data()));
    EXPECT_EQ(luma(0, 6), p[6 * 3]);
    EXPECT_EQ(100, p[(63 * 128 + 127) * 3 + 1]);
}

// The capture object on a stream: no frame before the first picture and
// none twice from one picture, and the send size follows the clip's.
TEST_F(Stream, TheCaptureObjectSendsOnlyNewPictures)
{
    setenv("VGRBDEV", fifo.c_str(), 1);
    Nachos n;
    unsetenv("VGRBDEV");
    ASSERT_EQ(0, n.initialize(NACHOS_SVIDEO, NACHOS_320X240)) << n.error();
    EXPECT_EQ(320, n.width);
    EXPECT_EQ(0, n.video_format);
    EXPECT_EQ(-1, n.grab_compressed_frame());
    Writer w(fifo);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(-1, n.grab_compressed_frame());
    const std::string clip = y4m_bytes(192, 64, 2);
    const size_t head = clip.find('\n') + 1, frame = (clip.size() - head) / 2;
    ASSERT_TRUE(w.put(clip.substr(0, head + frame - 10)));
    EXPECT_EQ(-1, n.grab_compressed_frame());
    EXPECT_EQ(192, n.device_width);
    EXPECT_EQ(96, n.width);
    EXPECT_EQ(32, n.height);
    EXPECT_EQ(2, n.video_format);
    EXPECT_EQ(-1, n.grab_compressed_frame());
    ASSERT_TRUE(w.put(clip.substr(head + frame - 10, 10)));
    EXPECT_EQ(0, n.grab_compressed_frame());
    EXPECT_EQ(-1, n.grab_compressed_frame());
    ASSERT_TRUE(w.put(clip.substr(head + frame)));
    EXPECT_EQ(0, n.grab_compressed_frame());
    EXPECT_EQ(-1, n.grab_compressed_frame());
}

}  // namespace
