#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/ScratchFolder.h"

namespace quillon::test {

// A film whose styled cues overlap the way a fan-subbed episode's do: signs at the top that stay
// up for a minute, back to back; dialogue lines of 2 s with 1 s gaps; and every 30 s a group of
// three cues in the middle that overlap each other and a line. The picture is 64x48 at 24 fps with
// a key frame every 10 s only, as common encoders place them by default, so that most cues on
// screen at a seek target began before the key frame the seek decodes from.
class SignsAndLinesMedia {
public:
    struct Cue {
        int startMilliseconds;
        int endMilliseconds;
        std::string text;
        bool onScreenAt(int milliseconds) const {
            return startMilliseconds <= milliseconds && milliseconds < endMilliseconds;
        }
    };

    explicit SignsAndLinesMedia(int seconds) : seconds_(seconds) {
        const int end = seconds * 1000;
        for (int start = 5000, sign = 0; start < end; start += 60000, ++sign) {
            cues_.push_back({start, std::min(start + 60000, end), fmt::format("Sign {}", sign)});
        }
        for (int line = 0; line * 3000 + 2000 <= end; ++line) {
            cues_.push_back({line * 3000, line * 3000 + 2000, fmt::format("Line {}", line)});
        }
        for (int group = 0; group * 30000 + 5000 <= end; ++group) {
            const int base = group * 30000 + 1500;
            cues_.push_back({base, base + 2500, fmt::format("Group {} a", group)});
            cues_.push_back({base + 500, base + 3500, fmt::format("Group {} b", group)});
            cues_.push_back({base + 1000, base + 2000, fmt::format("Group {} c", group)});
        }
        std::ofstream script(folder_ / "cues.ass");
        script << "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
                  "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
                  "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, "
                  "StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
                  "Alignment, MarginL, MarginR, MarginV, Encoding\n"
                  "Style: Default,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,"
                  "0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
                  "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                  "Effect, Text\n";
        for (const Cue& cue : cues_) {
            script << "Dialogue: 0," << timestamp(cue.startMilliseconds) << ','
                   << timestamp(cue.endMilliseconds) << ",Default,,0,0,0,,"
                   << (cue.text.starts_with("Sign") ? "{\\an8}" : "") << cue.text << '\n';
        }
    }

    const std::vector<Cue>& cues() const { return cues_; }

    // The film in Matroska with the cues as its ASS track, muxed by the ffmpeg tool or by
    // mkvmerge (which writes every cue's duration into the index too).
    std::string make(bool byMkvmerge) const {
        const std::string video = folder_ / "video.mkv";
        const std::string film = folder_ / (byMkvmerge ? "by-mkvmerge.mkv" : "by-ffmpeg.mkv");
        std::string command = fmt::format(
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
            "-i testsrc=size=64x48:rate=24:duration={} -c:v libx264 -preset ultrafast -g 240 "
            "-keyint_min 240 -sc_threshold 0 -pix_fmt yuv420p '{}'",
            seconds_, video);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        command = byMkvmerge ? fmt::format("mkvmerge --quiet -o '{}' '{}' --language 0:en '{}'",
                                           film, video, folder_ / "cues.ass")
                             : fmt::format(
                                   "ffmpeg -nostdin -hide_banner -loglevel error -y -i '{}' "
                                   "-i '{}' -map 0 -map 1 -c copy '{}'",
                                   video, folder_ / "cues.ass", film);
        EXPECT_EQ(std::system(command.c_str()), 0) << command << " (mkvmerge: mkvtoolnix)";
        return film;
    }

private:
    static std::string timestamp(int milliseconds) {
        const int centiseconds = milliseconds / 10;
        return fmt::format("{}:{:02}:{:02}.{:02}", centiseconds / 360000, centiseconds / 6000 % 60,
                           centiseconds / 100 % 60, centiseconds % 100);
    }

    ScratchFolder folder_{"quillon-signs-and-lines"};
    int seconds_;
    std::vector<Cue> cues_;
};

}  // namespace quillon::test
