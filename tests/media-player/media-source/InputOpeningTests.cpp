#include <gtest/gtest.h>

#include "media-player/media-source/InputOpening.h"
#include "media-player/media-source/SupportedFileExtensions.h"

using namespace quillon;

// A subtitle file is opened only by the demuxers its extensions need: each declared extension
// has some, by the names this FFmpeg knows them by.
TEST(InputOpeningTest, EverySubtitleExtensionHasDemuxersOfThisFFmpeg) {
    for (const std::string& extension : supportedFileExtensions().declared()) {
        EXPECT_FALSE(subtitlesDemuxerNames(SupportedFileExtensions({extension})).empty())
            << extension;
    }
    for (const std::string& name : subtitlesDemuxerNames(supportedFileExtensions())) {
        EXPECT_NE(av_find_input_format(name.c_str()), nullptr) << name;
    }
    // Nothing but subtitles: no script that opens further files.
    EXPECT_EQ(subtitlesDemuxerNames(SupportedFileExtensions({"mkv", "txt", "ffconcat"})),
              std::vector<std::string>{});
}
