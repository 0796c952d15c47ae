/*
 * Checks which video keys the application keeps when it loads and saves its defaults file, and
 * what it falls back to without one. Both tests load through the fixture's video object and then
 * read its properties; the first also saves, then loads the file into a separate Properties to see
 * what reached the disk.
 */
#include <gtest/gtest.h>

#include "ui/tests/PanelFixture.h"

namespace {

using namespace panels_test;

using VideoSettingsTest = PanelTest;

TEST_F(VideoSettingsTest, TheApplicationKeepsZoomAndInsetPosition)
{
    write_defaults(
        "LumenoVideo.PreviewZoomSize: Enormous\n"
        "LumenoVideo.RemoteZoomSize: Half\n"
        "LumenoVideo.Brightness: 44\n"
        "Other.Key: keep\n");
    video->load_properties();
    ASSERT_NE(video->properties, nullptr);
    // Enormous is no known zoom name, so entry 2 is expected, as with no file; the save below
    // writes it as Normal.
    EXPECT_EQ(video->properties->getEnum("LumenoVideo.PreviewZoomSize", ZoomSizeProps, -1), 2);
    EXPECT_EQ(video->properties->getEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, -1), 1);
    EXPECT_STREQ(video->properties->getString("LumenoVideo.PipLocation", ""), "0+0");
    // The panels keep their own keys.
    EXPECT_EQ(video->properties->getInteger("LumenoVideo.Brightness", -1), -1);

    video->properties->setEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, 3);
    video->save_properties();
    Properties file;
    file.load(defaults_path().c_str());
    EXPECT_STREQ(file.getString("LumenoVideo.RemoteZoomSize", ""), "Double");
    EXPECT_STREQ(file.getString("LumenoVideo.PreviewZoomSize", ""), "Normal");
    // Saving must not drop keys that the application did not take over.
    EXPECT_EQ(file.getInteger("LumenoVideo.Brightness", -1), 44);
    EXPECT_STREQ(file.getString("Other.Key", ""), "keep");
}

TEST_F(VideoSettingsTest, WithoutAFileEverythingIsDefault)
{
    video->load_properties();
    ASSERT_NE(video->properties, nullptr);
    EXPECT_EQ(video->properties->getEnum("LumenoVideo.PreviewZoomSize", ZoomSizeProps, -1), 2);
    EXPECT_STREQ(video->properties->getString("LumenoVideo.PipLocation", ""), "0+0");
}

}  // namespace
