/*
 * Exercises opening a media file into a MediaSource, either directly through its constructor or
 * MediaSource::make, or asynchronously through loadAndWait, which reports the number of failures
 * and completions, the error and the source. Failing cases go through openExpectingFailure, which
 * turns a thrown MediaSourceLoadError into a value so its kind, URL, scheme and texts can be
 * checked. Successful cases inspect the tracks and the identifiers built from the source's id and
 * each stream's index. They also check start time, duration, video dimensions and the external
 * subtitles a sibling scan attaches. Several tests create FIFOs or temporary files, so they must
 * remove them before finishing, and for pipes they must first unblock any waiting writer, or the
 * test would hang or leave files behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "MediaSourceTestSupport.h"
#include "SubtitleFolderTree.h"
#include "media-player/decoders/common/FFmpegCall.h"
#include "media-player/decoders/common/FFmpegError.h"
#include "media-player/media-source/MediaSource.h"
#include "media-player/media-source/MediaSourceMetadata.h"
#include "platform/coremedia/CMTime.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UUID.h"
#include "support/OwnLogLines.h"
#include "support/ScratchFolder.h"

using namespace quillon;
using namespace quillon::test;
using platform::CMTime;
using Kind = MediaSourceLoadError::Kind;

namespace {

// Constructs a source and expects the constructor to throw. The source goes out of scope inside
// the try, so a source that did open is closed again before the failure is recorded.
MediaSourceLoadError openExpectingFailure(const platform::URL& url,
                                          CMTime fallback = platform::kCMTimeInvalid,
                                          bool requiresDuration = true) {
    try {
        MediaSource source(url, fallback, requiresDuration);
    } catch (const MediaSourceLoadError& error) {
        return error;
    }
    // Reached only when construction did not throw. ADD_FAILURE marks the test failed without
    // ending it, so a value must still be returned for the caller's own checks to run on.
    ADD_FAILURE() << "opened " << url.absoluteString();
    return MediaSourceLoadError::inconsistentReads();
}

// Collects each track's id in the order the source lists the tracks, so a whole track list
// compares against one vector. It works for any range of pointer-like tracks.
std::vector<std::string> identifiers(const auto& tracks) {
    std::vector<std::string> ids;
    for (const auto& track : tracks) {
        ids.push_back(track->id());
    }
    return ids;
}

// Writes the given bytes to a uniquely named file in the temporary folder and deletes it when
// destroyed. The UUID prefix keeps files from different runs apart, and the name suffix keeps the
// extension the test needs.
class TemporaryFile {
public:
    TemporaryFile(std::string_view name, std::string_view contents)
        : path_(std::filesystem::temp_directory_path() /
                (platform::UUID().uuidString() + "-" + std::string(name))) {
        // The stream is a temporary, so it is flushed and closed before the constructor returns,
        // and the file is complete when the source opens it.
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TemporaryFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace

TEST(MediaSourceOpening, RefusesURLsThatAreNotFileURLsWithTheirSchemeAsWritten) {
    // The scheme is reported exactly as written, with its upper case kept.
    auto network = openExpectingFailure(*platform::URL::fromString("HTTPS://example.com/a.mkv"));
    ASSERT_EQ(network.kind(), Kind::unsupportedURLScheme);
    EXPECT_EQ(network.scheme(), "HTTPS");

    // A URL without a scheme fails the same way, with an empty scheme.
    auto relative = openExpectingFailure(*platform::URL::fromString("movies/a.mkv"));
    ASSERT_EQ(relative.kind(), Kind::unsupportedURLScheme);
    EXPECT_EQ(relative.scheme(), "");

    // Through load, the failure is reported and nothing else.
    const auto outcome = loadAndWait(*platform::URL::fromString("rtsp://camera.local/stream"));
    EXPECT_EQ(outcome.failureCount, 1);
    EXPECT_EQ(outcome.completionCount, 0);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->scheme(), "rtsp");
}

TEST(MediaSourceOpening, UnopenableFilesFailToOpenAndLeaveNothingOpen) {
    // These contents must make the open itself fail, and the FFmpeg error is kept as the
    // underlying error.
    const TemporaryFile garbage("garbage.mkv", std::string(4096, '\x5a'));
    const auto url = platform::URL::fileURL(garbage.path());
    const auto error = openExpectingFailure(url);
    ASSERT_EQ(error.kind(), Kind::failedToOpenURL);
    EXPECT_EQ(error.url(), url);
    ASSERT_TRUE(dynamic_cast<const FFmpegError*>(error.underlyingError().get()));
    // After the failed open, the process must hold no descriptor on the file.
    EXPECT_FALSE(processHasFileOpen(garbage.path()));

    // A path that does not exist fails with the same kind and the same generic description; there
    // is no separate missing-file kind.
    const auto missing = openExpectingFailure(platform::URL::fileURL(
        (std::filesystem::temp_directory_path() / "no such file.mkv").string()));
    ASSERT_EQ(missing.kind(), Kind::failedToOpenURL);
    EXPECT_EQ(*missing.errorDescription(), "Unable to open the file.");
}

// The terminal writes each warning once, however often it comes: two files that fail alike must
// make two lines, each naming its file.
TEST(MediaSourceOpening, EachFileThatFailsToOpenHasAFailureLineNamingIt) {
    const TemporaryFile empty("empty.mkv", "");
    const TemporaryFile text("notes.avi", "Not a film: a few words of text.\n");
    // Capture begins after the files are created, so only lines written by the two openings are
    // examined.
    platform::ScopedLogCapture log;
    for (const TemporaryFile* file : {&empty, &text}) {
        EXPECT_EQ(openExpectingFailure(platform::URL::fileURL(file->path())).kind(),
                  Kind::failedToOpenURL);
    }
    std::vector<std::string> failures;
    for (const std::string& line : log.lines()) {
        // Only the lines that report a failed FFmpeg call are kept; other lines the openings write
        // are ignored.
        if (line.find("returned an error") != std::string::npos) {
            failures.push_back(line);
        }
    }
    // Builds the expected line for one file. The doubled braces survive fmt::format as a literal
    // "{}", marking where the logged call site's number goes; the test does not pin that number
    // down.
    const auto namingItsFile = [](const TemporaryFile& file) {
        return fmt::format(
            "In src/media-player/media-source/InputFormatContext.cpp "
            "makeInputFormatContext(for:), the FFmpeg function at line {{}} returned an error "
            "for \u201c{}\u201d: {}.",
            file.path(), ffmpegErrorString(AVERROR_INVALIDDATA));
    };
    // There must be exactly two such lines, in opening order: the empty file's first, then the
    // text file's. On a mismatch the whole log is printed.
    ASSERT_EQ(failures.size(), 2u) << fmt::format("{}", fmt::join(log.lines(), "\n"));
    for (std::size_t index = 0; index < 2; ++index) {
        const std::string expected = namingItsFile(index == 0 ? empty : text);
        // Matches around the placeholder. For example, "...at line {} returned..." splits into the
        // text before "{}" and the text after it (line + 2 skips both braces). The logged line
        // must start with the first part and end with the second.
        const std::size_t line = expected.find("{}");
        EXPECT_TRUE(failures[index].starts_with(expected.substr(0, line)) &&
                    failures[index].ends_with(expected.substr(line + 2)))
            << failures[index];
    }
}

// A pipe that a writer feeds a transport stream into is no file to open twice and seek in, nor
// is a device: each fails without being read, and says so to the user in plain words (FFmpeg
// would say "Illegal seek").
TEST(MediaSourceOpening, APipeOrADeviceFailsAsNotARegularFile) {
    // The .ts name makes the pipe look like media by its extension alone, so the refusal has to
    // come from the file's type.
    const std::filesystem::path pipe = std::filesystem::temp_directory_path() /
                                       ("quillon-" + platform::UUID().uuidString() + "-feed.ts");
    // mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> written = false;
    // Opening a FIFO for writing blocks until some reader opens it. The writer therefore runs on
    // its own thread, where it stays blocked for as long as nothing opens the pipe for reading.
    std::thread writer([&] {
        // Waits for a reader, then writes the whole stream.
        std::ofstream(pipe, std::ios::binary) << std::ifstream(mediaPath("mpeg2-mp2.ts")).rdbuf();
        // Set only after the ofstream temporary is destroyed, which closes the write end.
        written = true;
    });
    platform::ScopedLogCapture log;
    const auto error = openExpectingFailure(platform::URL::fileURL(pipe.string()));
    EXPECT_EQ(error.kind(), Kind::failedToOpenURL);
    EXPECT_EQ(*error.errorDescription(), "Unable to open the file.");
    // The user-facing reason names only the file's name, while the log line above names its full
    // path.
    EXPECT_EQ(*error.failureReason(),
              fmt::format("\u201c{}\u201d is not a regular file.", pipe.filename().string()));
    EXPECT_TRUE(log.contains(fmt::format(
        "Not opening \u201c{}\u201d: it is a FIFO, not a regular file.", pipe.string())))
        << fmt::format("{}", fmt::join(log.lines(), "\n"));

    // A character device fails the same way, and its reason uses the last path component, "zero".
    const auto device = openExpectingFailure(platform::URL::fileURL("/dev/zero"));
    EXPECT_EQ(*device.failureReason(), "\u201czero\u201d is not a regular file.");

    // Lets the writer finish: read what it writes, and drop it.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::array<char, 4096> dropped{};
    // Each pass waits up to 100 ms for data and then drains everything available. The loop ends
    // once the writer has closed its end and set written.
    while (!written) {
        pollfd readable{reader, POLLIN, 0};
        ::poll(&readable, 1, 100);
        while (::read(reader, dropped.data(), dropped.size()) > 0) {
        }
    }
    ::close(reader);
    // Joined before the FIFO is removed, so the writer is done with it.
    writer.join();
    std::filesystem::remove(pipe);
}

// The file opens as a container, but none of its streams yields a decodable track, so the failure
// comes after both format contexts exist. mainMediaTypes lists all three types that were looked
// for.
TEST(MediaSourceOpening, FailuresAfterOpeningCloseBothContexts) {
    const std::string coverAndData = mediaPath("cover-and-data-only.mp4");
    const auto error = openExpectingFailure(platform::URL::fileURL(coverAndData));
    ASSERT_EQ(error.kind(), Kind::noDecodableTracks);
    EXPECT_EQ(error.mainMediaTypes(),
              (std::set{MediaType::video, MediaType::audio, MediaType::subtitles}));
    // Neither format context keeps the file open after the failure.
    EXPECT_FALSE(processHasFileOpen(coverAndData));
}

TEST(MediaSourceOpening, ADestroyedSourceClosesTheFile) {
    const std::string path = mediaPath("h264-aac.mkv");
    // make returns an owning pointer. Resetting it destroys the source, which must then close
    // every descriptor on the file.
    auto source = MediaSource::make(platform::URL::fileURL(path), platform::kCMTimeInvalid, true);
    EXPECT_TRUE(processHasFileOpen(path));
    source.reset();
    EXPECT_FALSE(processHasFileOpen(path));
}

TEST(MediaSourceOpening, StartTimeIsTheContainersInMicrosecondsOrZeroWithoutOne) {
    // Both an MKV file and a transport stream with a start offset of about ten seconds report it
    // on a microsecond timescale. The 9.9 to 12 second window accepts an offset that is not
    // exactly 10 s.
    for (const char* name : {"start-offset-10s.mkv", "start-offset-10s.ts"}) {
        auto source = MediaSource::make(mediaURL(name), platform::kCMTimeInvalid, true);
        EXPECT_EQ(source->startTime().timescale, 1000000) << name;
        EXPECT_GE(platform::CMTimeGetSeconds(source->startTime()), 9.9) << name;
        EXPECT_LT(platform::CMTimeGetSeconds(source->startTime()), 12) << name;
    }

    // A subtitle file states no start time and no duration: it starts at zero and lasts as
    // long as the media it is shown with.
    const CMTime mainDuration = platform::CMTimeMake(7200, 1);
    // requiresDuration is false here, so the fallback passed in becomes the source's duration.
    auto subtitles = MediaSource::make(mediaURL("subtitles.srt"), mainDuration, false);
    EXPECT_EQ(subtitles->startTime(), platform::kCMTimeZero);
    EXPECT_EQ(subtitles->duration(), mainDuration);
    EXPECT_EQ(subtitles->mediaType(), MediaType::subtitles);
    EXPECT_EQ(subtitles->embeddedSubtitlesTracks().size(), 1u);
}

TEST(MediaSourceOpening, StreamsBecomeTracksOfTheirKindWithIdentifiersFromTheirIndexes) {
    // The identifiers expected below show the fixture's layout: streams 0 and 1 are video, 2 to 4
    // are audio, and 5 is subtitles.
    auto source = MediaSource::make(mediaURL("multi-2v3a1s.mkv"), platform::kCMTimeInvalid, true);
    const std::string id = source->id();
    // A UUID string is 36 characters: 32 hex digits and four hyphens.
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(platform::UUID::fromString(id));
    EXPECT_EQ(platform::UUID::fromString(id)->uuidString(), id);  // upper case

    EXPECT_EQ(source->mediaType(), MediaType::video);
    // A track id is the source id, a dot and the stream index, so tracks from two sources opened
    // on the same file never share an id.
    EXPECT_EQ(identifiers(source->videoTracks()), (std::vector{id + ".0", id + ".1"}));
    EXPECT_EQ(identifiers(source->audioTracks()), (std::vector{id + ".2", id + ".3", id + ".4"}));
    EXPECT_EQ(identifiers(source->embeddedSubtitlesTracks()), (std::vector{id + ".5"}));
    // Without a sibling scan there are no external subtitles, so all the subtitles tracks are the
    // embedded ones.
    EXPECT_EQ(identifiers(source->allSubtitlesTracks()), (std::vector{id + ".5"}));

    using Codes = std::vector<std::string>;
    const auto& video = source->videoTracks();
    EXPECT_EQ(video[0]->languageCodes(), Codes{"en"});
    EXPECT_EQ(video[1]->languageCodes(), Codes{});  // "und"
    EXPECT_EQ(video[0]->title(), "Main picture");
    EXPECT_TRUE(video[0]->isDefault());
    EXPECT_FALSE(video[1]->isDefault());
    EXPECT_EQ(video[1]->dimensions().width, 64);

    const auto& audio = source->audioTracks();
    EXPECT_EQ(audio[0]->languageCodes(), Codes{"en"});
    EXPECT_EQ(audio[1]->languageCodes(), Codes{"fr"});
    EXPECT_EQ(audio[2]->languageCodes(), Codes{"de"});
    EXPECT_EQ(audio[2]->title(), "Kommentar");
    EXPECT_TRUE(audio[0]->isDefault());
    // The French track carries the characteristic for describing video, which the commentary track
    // below lacks.
    EXPECT_EQ(audio[1]->mediaCharacteristics(),
              MediaCharacteristics::describesVideoForAccessibility());
    EXPECT_TRUE(audio[2]->mediaCharacteristics().isEmpty());  // "comment" carries none
    EXPECT_EQ(audio[2]->decoder()->mediaType(), MediaType::audio);

    const auto& subtitles = *source->embeddedSubtitlesTracks()[0];
    EXPECT_EQ(subtitles.languageCodes(), Codes{"ja"});
    EXPECT_EQ(subtitles.title(), "Signs (SDH)");
    EXPECT_TRUE(subtitles.isForced());
    EXPECT_FALSE(subtitles.isDefault());
    EXPECT_EQ(subtitles.mediaCharacteristics(), MediaCharacteristics::hearingImpaired());
    // Embedded subtitles are not tied to any of the container's video tracks.
    EXPECT_EQ(subtitles.parentVideoTrack(), nullptr);

    // Both contexts hold the same streams, each behind its own queue.
    EXPECT_EQ(source->formatContextForVisualTracks().nb_streams, 6u);
    EXPECT_EQ(source->formatContextForAudioTracks().nb_streams, 6u);
    // The two are distinct objects; one context is not shared between both queues.
    EXPECT_NE(&source->formatContextForVisualTracks(), &source->formatContextForAudioTracks());
    EXPECT_EQ(source->visualTracksQueue()->label(), "Media Source Queue (Visual Tracks)");
    EXPECT_EQ(source->audioTracksQueue()->label(), "Media Source Queue (Audio Tracks)");

    // Another opening of the same file is another source.
    auto again = MediaSource::make(mediaURL("multi-2v3a1s.mkv"), platform::kCMTimeInvalid, true);
    // The id comes from a fresh UUID at each opening, not from the file's path.
    EXPECT_NE(again->id(), id);
}

TEST(MediaSourceOpening, AnAudioFileWithCoverArtIsAudioWithArtwork) {
    for (const char* name : {"cover-art.mp3", "cover-art.m4a"}) {
        // An embedded cover picture yields no video track. It appears only as artwork in the
        // optional metadata, 64 pixels wide in both fixtures.
        auto source = MediaSource::make(mediaURL(name), platform::kCMTimeInvalid, true);
        EXPECT_EQ(source->mediaType(), MediaType::audio) << name;
        EXPECT_TRUE(source->videoTracks().empty()) << name;
        EXPECT_EQ(source->audioTracks().size(), 1u) << name;
        EXPECT_TRUE(source->embeddedSubtitlesTracks().empty()) << name;
        ASSERT_TRUE(source->optionalMetadata()) << name;
        ASSERT_TRUE(source->optionalMetadata()->artwork) << name;
        EXPECT_EQ(source->optionalMetadata()->artwork->width(), 64) << name;
    }
}

TEST(MediaSourceOpening, VideoTracksCarryRotationAndPixelShape) {
    // The stream is stored at 160 by 90 with a display transform, so its effective size swaps to
    // 90 by 160 and its aspect ratio is 90 / 160 = 0.5625.
    auto rotated = MediaSource::make(mediaURL("rotate-90.mp4"), platform::kCMTimeInvalid, true);
    ASSERT_EQ(rotated->videoTracks().size(), 1u);
    const VideoDimensions& turned = rotated->videoTracks()[0]->dimensions();
    EXPECT_EQ(turned.width, 160);
    EXPECT_EQ(turned.height, 90);
    EXPECT_TRUE(turned.displayTransform);
    EXPECT_DOUBLE_EQ(turned.effectiveSize.width, 90);
    EXPECT_DOUBLE_EQ(turned.effectiveSize.height, 160);
    EXPECT_DOUBLE_EQ(turned.aspectRatio, 0.5625);

    // Here the pixels are not square and there is no transform. With a pixel aspect ratio of 4 /
    // 3, the square-pixel size is 160 by 90, giving an aspect ratio of 160 / 90 = 16 / 9.
    auto anamorphic = MediaSource::make(mediaURL("sar-4x3.mkv"), platform::kCMTimeInvalid, true);
    const VideoDimensions& wide = anamorphic->videoTracks()[0]->dimensions();
    EXPECT_DOUBLE_EQ(wide.pixelAspectRatio, 4.0 / 3.0);
    EXPECT_FALSE(wide.displayTransform);
    EXPECT_DOUBLE_EQ(wide.squarePixelSize.width, 160);
    EXPECT_DOUBLE_EQ(wide.squarePixelSize.height, 90);
    EXPECT_DOUBLE_EQ(wide.aspectRatio, 16.0 / 9.0);
}

TEST(MediaSourceOpening, FrameRateComesFromTheDecoder) {
    auto source = MediaSource::make(mediaURL("h264-aac.mp4"), platform::kCMTimeInvalid, true);
    ASSERT_EQ(source->videoTracks().size(), 1u);
    const auto rate = source->videoTracks()[0]->frameRate();
    ASSERT_TRUE(rate);
    // av_cmp_q returns 0 for equal rationals, so a rate of 50/2 would pass as well as 25/1.
    EXPECT_EQ(av_cmp_q(*rate, AVRational{25, 1}), 0);
    EXPECT_EQ(source->audioTracks().size(), 1u);
}

TEST(MediaSourceLoading, CompletesOnceWithTheSourceOffTheMainThread) {
    std::atomic<bool> scanned = false;
    // Records that the load asked to scan the media file's own URL, then answers with no files
    // from a global queue, as an asynchronous scanner would.
    struct RecordingScanner final : SiblingSubtitlesScanner {
        explicit RecordingScanner(std::atomic<bool>& scanned) : scanned(scanned) {}
        void scan(const platform::URL& url, Completion completion) const override {
            EXPECT_EQ(url.lastPathComponent(), "h264-aac.mp4");
            scanned = true;
            platform::DispatchQueue::global().async(
                [completion = std::move(completion)] { completion({}); });
        }
        std::atomic<bool>& scanned;
    };
    // The load must call the scanner and then complete exactly once, with no failure.
    const auto outcome =
        loadAndWait(mediaURL("h264-aac.mp4"), std::make_shared<RecordingScanner>(scanned));
    EXPECT_TRUE(scanned);
    EXPECT_EQ(outcome.failureCount, 0);
    ASSERT_EQ(outcome.completionCount, 1);
    EXPECT_EQ(outcome.source->url().lastPathComponent(), "h264-aac.mp4");
    // An empty scan result leaves the source with no external subtitles tracks.
    EXPECT_TRUE(outcome.source->externalSubtitlesTracks().empty());
}

TEST(MediaSourceLoading, PipesAreNeitherMediaNorSubtitleFiles) {
    // A uniquely named temporary folder, removed together with everything in it when the test
    // ends.
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quillon-pipes-" + platform::UUID().uuidString());
        Folder() { std::filesystem::create_directory(path); }
        ~Folder() { std::filesystem::remove_all(path); }
        platform::URL url(const char* name) const {
            return platform::URL::fileURL((path / name).string());
        }
    } folder;
    // Opening any of these for reading would wait for a writer that never comes.
    for (const char* name : {"Piped.mkv", "Film.srt", "Alone.srt"}) {
        ASSERT_EQ(::mkfifo((folder.path / name).c_str(), 0600), 0) << name;
    }

    // The pipe fails with the open-failure kind instead of blocking the load.
    const auto piped = loadAndWait(folder.url("Piped.mkv"));
    EXPECT_EQ(piped.failureCount, 1);
    ASSERT_TRUE(piped.error);
    EXPECT_EQ(piped.error->kind(), Kind::failedToOpenURL);
    // Nor is a folder a document.
    const auto directory = loadAndWait(platform::URL::fileURL(folder.path.string()));
    ASSERT_TRUE(directory.error);
    EXPECT_EQ(directory.error->kind(), Kind::failedToOpenURL);

    // Beside a film, the pipe named like its subtitles is passed over, the file beside it is not.
    std::filesystem::copy_file(mediaPath("h264-aac.mp4"), folder.path / "Film.mp4");
    std::filesystem::copy_file(mediaPath("subtitles.srt"), folder.path / "Film.en.srt");
    const auto film = loadAndWait(folder.url("Film.mp4"));
    ASSERT_EQ(film.completionCount, 1);
    const auto external = film.source->externalSubtitlesTracks();
    ASSERT_EQ(external.size(), 1u);
    EXPECT_EQ(external[0]->externalMediaSource()->url().lastPathComponent(), "Film.en.srt");

    // Handed over by name, a pipe fails to load as a subtitle file.
    std::optional<MediaSource::ExternalSubtitlesLoadResult> added;
    const platform::DispatchSemaphore answered;
    film.source->loadExternalSubtitles(folder.url("Alone.srt"), [&](auto result) {
        added = std::move(result);
        answered.signal();
    });
    // Waits up to 60 seconds for the callback, which may run on another thread. The semaphore
    // orders the callback's write of added before the reads below.
    ASSERT_EQ(answered.wait(std::chrono::seconds(60)), platform::DispatchTimeoutResult::success);
    ASSERT_TRUE(added);
    const auto* error = std::get_if<MediaSourceLoadError>(&*added);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::failedToOpenURL);
}

// A file's bytes, not its name, choose its demuxer. A "subtitle file" that is a script naming
// further files (a pipe, or itself) is no subtitle file: the film opens without it, and one line
// says so for each.
TEST(MediaSourceLoading, SiblingsThatNameFurtherFilesAreSkippedWithOneLineEach) {
    SubtitleFolderTree tree;
    // pipe.mkv is the FIFO the first script names, and Film.en.srt names itself. Following the
    // first would block, and following the second would open the script again.
    ASSERT_EQ(::mkfifo(tree.path("pipe.mkv").c_str(), 0600), 0);
    tree.file("Film.srt", "ffconcat version 1.0\nfile pipe.mkv\n");
    tree.file("Film.en.srt", "ffconcat version 1.0\nfile Film.en.srt\n");
    std::filesystem::copy_file(mediaPath("h264-aac.mp4"), tree.path("Film.mp4"));
    std::filesystem::copy_file(mediaPath("subtitles.srt"), tree.path("Film.fr.srt"));

    // Capture starts just before the load, so only the lines of this scan and its attempts are
    // counted.
    platform::ScopedLogCapture log;
    const auto film = loadAndWait(tree.url("Film.mp4"));
    ASSERT_EQ(film.completionCount, 1);
    const auto external = film.source->externalSubtitlesTracks();
    ASSERT_EQ(external.size(), 1u);
    EXPECT_EQ(external[0]->externalMediaSource()->url().lastPathComponent(), "Film.fr.srt");
    // ownLogLines keeps only the lines this code writes. Each name carries a leading slash, so
    // only lines that name it as a whole path component are counted.
    const auto lines = ownLogLines(log.lines());
    for (const char* name : {"/Film.srt", "/Film.en.srt"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find(name) != std::string::npos;
                                }),
                  1)
            << name << " in " << fmt::format("{}", fmt::join(lines, "\n"));
    }

    // Opened as media, such a script is refused too: its demuxer opens what it lists out of
    // reach of the checks.
    const auto script = loadAndWait(tree.url("Film.srt"));
    ASSERT_TRUE(script.error);
    EXPECT_EQ(script.error->kind(), Kind::failedToOpenURL);
}

// A cancelled opening ends at FFmpeg's next look at its interrupt callback, without a line: its
// owner asked for it.
TEST(MediaSourceOpening, ACancelledOpeningFailsWithoutALine) {
    auto cancellation = std::make_shared<LoadCancellation>();
    // Cancelled before the source exists, so the opening must fail however early it first checks.
    cancellation->cancel();
    platform::ScopedLogCapture log;
    try {
        // The option pair marks the file as media and hands the opening the cancellation to watch.
        MediaSource source(mediaURL("h264-aac.mp4"), platform::kCMTimeInvalid, true, nullptr,
                           {InputFileKind::media, cancellation});
        ADD_FAILURE() << "opened although cancelled";
    } catch (const MediaSourceLoadError& error) {
        EXPECT_EQ(error.kind(), Kind::failedToOpenURL);
    }
    EXPECT_EQ(ownLogLines(log.lines()), std::vector<std::string>{});
}

TEST(MediaSourceLoading, AttachesTheSubtitleFilesTheScanFindsInItsOrder) {
    struct FixedScanner final : SiblingSubtitlesScanner {
        // Answers synchronously with two subtitle files placed around a media file, so both the
        // order and the filtering of the results are checked.
        void scan(const platform::URL&, Completion completion) const override {
            completion(
                {mediaURL("subtitles.srt"), mediaURL("h264-aac.mp4"), mediaURL("subtitles.vtt")});
        }
    };
    const auto outcome = loadAndWait(mediaURL("gop-1s.mkv"), std::make_shared<FixedScanner>());
    ASSERT_EQ(outcome.completionCount, 1);
    const auto external = outcome.source->externalSubtitlesTracks();
    // The media file among the found ones has no subtitles and adds nothing.
    ASSERT_EQ(external.size(), 2u);
    EXPECT_EQ(external[0]->externalMediaSource()->url().lastPathComponent(), "subtitles.srt");
    EXPECT_EQ(external[1]->externalMediaSource()->url().lastPathComponent(), "subtitles.vtt");
    // The external track takes its id and decoder from the matching track of the separately opened
    // subtitle source.
    EXPECT_EQ(external[0]->id(), external[0]->externalMediaSourceTrack()->id());
    EXPECT_EQ(external[0]->decoder(), external[0]->externalMediaSourceTrack()->decoder());
    // The subtitle file lasts as long as the media it belongs to.
    EXPECT_EQ(external[0]->externalMediaSource()->duration(), outcome.source->duration());
    EXPECT_EQ(outcome.source->allSubtitlesTracks().size(), 2u);

    // Renaming the subtitle file's track renames the external track with it.
    external[1]->externalMediaSourceTrack()->setId("renamed.0");
    EXPECT_EQ(external[1]->id(), "renamed.0");
}

// A file's name is bytes: one in Latin-1 opens with the subtitles beside it. A URL that names no
// file here fails as a missing file does, even where a cut or local spelling of it names one.
TEST(MediaSourceLoading, NamesThatAreNotUTF8OpenAndURLsThatNameNoFileHereAreMissing) {
    // The byte \xe9 on its own is not valid UTF-8, so the name has to be handled as raw bytes from
    // end to end.
    const ScratchFolder folder("quillon-names");
    std::filesystem::copy_file(mediaPath("h264-aac.mp4"), folder / "latin-\xe9t\xe9.mp4");
    std::filesystem::copy_file(mediaPath("subtitles.srt"), folder / "latin-\xe9t\xe9.fr.srt");
    // sm is a real media file that the URLs below would reach if the path were cut at the NUL, if
    // the other host were ignored, or if the relative path were resolved against the folder.
    std::filesystem::copy_file(mediaPath("h264-aac.mp4"), folder / "sm");
    const auto film = loadAndWait(platform::URL::fileURL(folder / "latin-\xe9t\xe9.mp4"));
    ASSERT_EQ(film.completionCount, 1);
    ASSERT_EQ(film.source->externalSubtitlesTracks().size(), 1u);
    EXPECT_EQ(film.source->externalSubtitlesTracks()[0]->externalMediaSource()->url().path(),
              folder / "latin-\xe9t\xe9.fr.srt");

    // This is the reference failure, for a file that does not exist.
    const auto missing = loadAndWait(platform::URL::fileURL(folder / "gone.mp4"));
    ASSERT_TRUE(missing.error);
    const std::string folderURL = platform::URL::fileURL(folder.path().string()).absoluteString();
    for (const std::string& text :
         {folderURL + "/sm%00-other.mp4", "file://otherhost" + folderURL.substr(7) + "/sm",
          std::string("file:sm")}) {
        SCOPED_TRACE(text);
        const auto outcome = loadAndWait(*platform::URL::fromString(text));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), Kind::failedToOpenURL);
        // Each URL must fail with exactly the missing file's reason.
        EXPECT_EQ(outcome.error->failureReason(), missing.error->failureReason());
    }
}
