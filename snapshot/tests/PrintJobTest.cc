/*
 * Checks the way from a picture to the spooler: where it sits on the page, which arguments the
 * print command gets, and what happens when the command really runs. A small shell script takes
 * the place of lp and leaves its arguments and a copy of the printed file in a scratch directory.
 * The tests do not count on print_image waiting for the spooler, so they poll for the script's
 * record, which appears only once the copy is complete.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/DigitalImage.h"
#include "snapshot/PrintJob.h"
#include "tests/harness/ScratchHome.h"

namespace {

using Args = std::vector<std::string>;

// A centre is 10 points plus half the side: 10 + 160 = 170 and 10 + 120 = 130. Landscape swaps the
// two centres but keeps the width unturned, as the rotation of 90 does the turning. For 17 the
// half is 8, so the centre is 18.
TEST(PrintPage, Geometry)
{
    print::PageGeometry p = print::page_geometry(320, 240, true);
    EXPECT_EQ(p.centerX, 170);
    EXPECT_EQ(p.centerY, 130);
    EXPECT_EQ(p.destWidth, 320);
    EXPECT_EQ(p.destHeight, 240);
    EXPECT_EQ(p.orientation, 0);
    print::PageGeometry l = print::page_geometry(320, 240, false);
    EXPECT_EQ(l.centerX, 130);
    EXPECT_EQ(l.centerY, 170);
    EXPECT_EQ(l.destWidth, 320);
    EXPECT_EQ(l.orientation, 90);
    // Halves are taken as integers.
    EXPECT_EQ(print::page_geometry(17, 11, true).centerX, 18);
}

// An empty printer name leaves out -d as well as the name. A name with spaces and shell characters
// stays one element of the list, and the file comes last in both cases.
TEST(PrintPage, SpoolerArguments)
{
    EXPECT_EQ(print::spooler_arguments("/usr/bin/lp", "Lumeno Video Image", "", "/tmp/SnapX"),
              (Args{"/usr/bin/lp", "-s", "-c", "-t", "Lumeno Video Image", "/tmp/SnapX"}));
    EXPECT_EQ(
        print::spooler_arguments("/usr/bin/lp", "T", "x; touch /tmp/p #", "/tmp/SnapX"),
        (Args{"/usr/bin/lp", "-s", "-c", "-t", "T", "-d", "x; touch /tmp/p #", "/tmp/SnapX"}));
}

class PrintJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratch.path();
        spooler = dir + "/lp";
        record = dir + "/args";
        // A stand-in spooler: records its arguments, one per line, and a
        // copy of the file it was given.
        std::ofstream(spooler) << "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                               << record << ".tmp\n"
                               << "for a in \"$@\"; do last=\"$a\"; done\n"
                               << "cp \"$last\" " << dir << "/copy.ps\n"
                               << "mv " << record << ".tmp " << record << "\n";
        // A file made by ofstream is not executable. The stream was a temporary, so the script is
        // already written and closed by this line.
        chmod(spooler.c_str(), 0755);
        // 8 x 6 pixels of three bytes: 144 bytes, the smallest useful picture for the job.
        std::vector<unsigned char> grey(8 * 6 * 3, 128);
        ASSERT_EQ(image.copyYUV(grey.data(), 1.0, 8, 6), DIOk);
    }
    // Waits for a file to appear or, with present false, to vanish. It gives up after 500 tries of
    // 20 ms, about ten seconds.
    static bool wait_for(const std::string& path, bool present)
    {
        for (int i = 0; i < 500; ++i) {
            if ((access(path.c_str(), F_OK) == 0) == present)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // One argument per line, as the script wrote them; a file that cannot be opened gives an empty
    // list.
    static Args lines(const std::string& path)
    {
        std::ifstream in(path);
        Args out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    harness::ScratchHome scratch;
    std::string dir, spooler, record;
    DigitalImage image;
};

TEST_F(PrintJob, SpoolerGetsThePictureAndTheFileGoesAfterwards)
{
    ASSERT_EQ(
        print::print_image(image, spooler.c_str(), "Lumeno Video Image", "x; touch /tmp/p #", true),
        0);
    ASSERT_TRUE(wait_for(record, true)) << "the spooler never ran";
    Args got = lines(record);
    // Six fixed arguments and the file name. The script's own name is not part of "$@".
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(Args(got.begin(), got.end() - 1),
              (Args{"-s", "-c", "-t", "Lumeno Video Image", "-d", "x; touch /tmp/p #"}));
    std::string file = got.back();
    // rfind with position 0 can match only at the start, so this tests for a prefix. The rest of
    // the temporary name differs from run to run.
    EXPECT_EQ(file.rfind("/tmp/Snap", 0), 0u) << file;
    // Reads the script's copy, because the temporary file itself is removed after the job.
    std::ifstream copy(dir + "/copy.ps");
    std::string first;
    std::getline(copy, first);
    EXPECT_EQ(first.rfind("%!PS", 0), 0u) << first;
    EXPECT_TRUE(wait_for(file, false)) << "the temporary file was left behind";
}

TEST_F(PrintJob, NoPrinterNameMeansNoDestination)
{
    ASSERT_EQ(print::print_image(image, spooler.c_str(), "T", "", false), 0);
    ASSERT_TRUE(wait_for(record, true));
    Args got = lines(record);
    // Without a destination, -d and its value are gone: 7 - 2 = 5.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(Args(got.begin(), got.end() - 1), (Args{"-s", "-c", "-t", "T"}));
}

TEST_F(PrintJob, AFailedWriteNeverStartsTheSpooler)
{
    // An image that was never filled has nothing to write, which makes the job fail before any
    // spooler is started.
    DigitalImage empty;
    EXPECT_EQ(print::print_image(empty, spooler.c_str(), "T", "lw", true), -1);
    // That something does not happen can only be seen by waiting: a spooler started by mistake
    // gets 300 ms to leave its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(access(record.c_str(), F_OK), 0) << "the spooler ran without a picture";
}

}  // namespace
