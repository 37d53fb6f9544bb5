/*
 * Tests attaching external subtitle files to a main MediaSource, both by hand and through the scan
 * for files beside a media file while it loads. Helpers from the test support load a file into
 * ExternalSubtitles (its own source and tracks) against the main source. addExternalSubtitles then
 * attaches it and hands back what is attached, which may be an earlier load of the same file.
 * SubtitleFolderTree writes the files and links, and InvalidationRecorder listens for the
 * restorable-state notification to check which source posts it and on which thread. Later tests
 * check failures, the scan's order, and what file names add to language, flags and default track
 * choice.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EncodingSampleTexts.h"
#include "ExternalSubtitlesTestSupport.h"
#include "SubtitleFolderTree.h"
#include "media-player/media-source/DefaultTrackSelection.h"
#include "media-player/media-source/MediaSource.h"
#include "platform/accessibility/MACaptionAppearance.h"
#include "platform/foundation/NotificationCenter.h"

namespace quillon {
namespace {

using test::loadedExternalSubtitles;
using test::loadExternalSubtitlesAndWait;
using test::makeMainSource;
using test::mediaURL;
using test::SubtitleFolderTree;

// The notification that attaching posts for the main source, and that a subtitle source posts for
// itself.
constexpr const char* invalidated = MediaSource::restorableStateWasInvalidatedNotification;

// Names each track by the last path component of its own subtitle file's URL, so order and
// identity can be compared as strings.
std::vector<std::string> fileNamesOf(
    const std::vector<std::shared_ptr<ExternalSubtitlesTrack>>& tracks) {
    std::vector<std::string> names;
    for (const auto& track : tracks) {
        names.push_back(track->externalMediaSource()->url().lastPathComponent());
    }
    return names;
}

// Counts the restorable-state notifications of one sender (every sender when null), with the
// threads they came on.
struct InvalidationRecorder {
    // Registers at construction, and the callback runs on whatever thread posts, so it takes the
    // mutex. token is the last member, so the mutex and vectors already exist when a call can
    // arrive.
    explicit InvalidationRecorder(const void* sender)
        : token(platform::NotificationCenter::defaultCenter().addObserver(
              invalidated, sender, [this](const platform::Notification& notification) {
                  std::lock_guard lock(mutex);
                  senders.push_back(notification.object);
                  threads.push_back(std::this_thread::get_id());
              })) {}

    // Reads under the lock too, since a post from another thread may be appending at the same
    // time.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return senders.size();
    }

    std::mutex mutex;
    std::vector<const void*> senders;
    std::vector<std::thread::id> threads;
    platform::ObserverToken token;
};

class ExternalSubtitlesAttaching : public ::testing::Test {
protected:
    // Two files with different texts whose names carry language tags; loading them attaches
    // nothing until addExternalSubtitles is called.
    ExternalSubtitlesAttaching() {
        tree.file("movie.en.srt", test::samples::french);
        tree.file("movie.ru.srt", test::samples::russian);
    }

    SubtitleFolderTree tree;
    // This file has one embedded subtitle track, which comes before any attached one.
    std::shared_ptr<MediaSource> main = makeMainSource("subtitles-srt.mkv");
};

TEST_F(ExternalSubtitlesAttaching, TracksFollowTheEmbeddedOnesInTheOrderOfAttaching) {
    // Loaded in one order, attached in the other: attaching, not loading, decides the order.
    const auto english = loadedExternalSubtitles(*main, tree.url("movie.en.srt"));
    const auto russian = loadedExternalSubtitles(*main, tree.url("movie.ru.srt"));
    EXPECT_TRUE(main->externalSubtitlesTracks().empty()) << "loading attaches nothing";

    (void)main->addExternalSubtitles(russian);
    (void)main->addExternalSubtitles(english);

    // Attached tracks follow the order of the add calls: Russian comes first although it was
    // loaded second.
    EXPECT_EQ(fileNamesOf(main->externalSubtitlesTracks()),
              (std::vector<std::string>{"movie.ru.srt", "movie.en.srt"}));
    // The full list puts the embedded tracks first, then the attached ones in attaching order.
    const auto all = main->allSubtitlesTracks();
    ASSERT_EQ(main->embeddedSubtitlesTracks().size(), 1u);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], main->embeddedSubtitlesTracks()[0]);
    EXPECT_EQ(all[1], russian.externalSubtitlesTracks[0]);
    EXPECT_EQ(all[2], english.externalSubtitlesTracks[0]);
}

TEST_F(ExternalSubtitlesAttaching, OneFileIsAttachedOnceWhateverPathReachesIt) {
    // Three paths to one file: its own name, a symbolic link from a subfolder, and a hard link.
    tree.symbolicLink("../movie.en.srt", "Subs/linked.srt");
    tree.hardLink("movie.en.srt", "hard-linked.srt");

    const auto first = loadedExternalSubtitles(*main, tree.url("movie.en.srt"));
    const auto attached = main->addExternalSubtitles(first);
    // The first attach returns the loaded source itself.
    EXPECT_EQ(attached.mediaSource, first.mediaSource);

    for (const char* path : {"movie.en.srt", "Subs/linked.srt", "hard-linked.srt"}) {
        SCOPED_TRACE(path);
        const auto again = loadedExternalSubtitles(*main, tree.url(path));
        // Each load makes a new source, yet attaching it returns the first source and its tracks,
        // so the main source keeps one copy.
        ASSERT_NE(again.mediaSource, first.mediaSource);
        const auto kept = main->addExternalSubtitles(again);
        EXPECT_EQ(kept.mediaSource, first.mediaSource);
        EXPECT_EQ(kept.externalSubtitlesTracks, first.externalSubtitlesTracks);
    }
    EXPECT_EQ(main->externalSubtitlesTracks(), first.externalSubtitlesTracks);
}

TEST_F(ExternalSubtitlesAttaching, AFileWhoseIdentityCantBeReadIsAttachedEveryTime) {
    const auto first = loadedExternalSubtitles(*main, tree.url("movie.en.srt"));
    const auto second = loadedExternalSubtitles(*main, tree.url("movie.en.srt"));
    // The sources keep the file open, but its path names nothing any more.
    std::filesystem::remove(tree.path("movie.en.srt"));

    // With the path gone there is no identity to compare, so each load is attached as its own
    // source, giving two tracks for one file.
    EXPECT_EQ(main->addExternalSubtitles(first).mediaSource, first.mediaSource);
    EXPECT_EQ(main->addExternalSubtitles(second).mediaSource, second.mediaSource);
    EXPECT_EQ(main->externalSubtitlesTracks().size(), 2u);
}

TEST_F(ExternalSubtitlesAttaching, AttachingAnnouncesTheMainSourcesChangeOnTheAttachingThread) {
    // Records only posts whose sender is the main source.
    InvalidationRecorder mainChanges(main.get());
    const auto loaded = loadedExternalSubtitles(*main, tree.url("movie.en.srt"));

    (void)main->addExternalSubtitles(loaded);
    ASSERT_EQ(mainChanges.count(), 1u);
    // The single post came on the test's own thread, where addExternalSubtitles was called, not on
    // a loading thread.
    EXPECT_EQ(mainChanges.threads[0], std::this_thread::get_id());

    // Attaching a file that is already there changes nothing.
    (void)main->addExternalSubtitles(loadedExternalSubtitles(*main, tree.url("movie.en.srt")));
    EXPECT_EQ(mainChanges.count(), 1u);

    // A change of the subtitle file's own state is a change of the main source's.
    platform::NotificationCenter::defaultCenter().post(invalidated, loaded.mediaSource.get());
    // The main source reposts the subtitle source's notification with itself as the sender.
    ASSERT_EQ(mainChanges.count(), 2u);
    EXPECT_EQ(mainChanges.senders[1], main.get());
}

TEST_F(ExternalSubtitlesAttaching, TheObservationOfASubtitleFileDoesNotKeepTheMainSourceAlive) {
    const auto loaded = loadedExternalSubtitles(*main, tree.url("movie.en.srt"));
    (void)main->addExternalSubtitles(loaded);
    // Only a weak pointer is kept, so the main source ends when main is reset.
    const std::weak_ptr<MediaSource> weakMain = main;
    main.reset();
    // Nothing else holds the main source, including the observation of the attached subtitle
    // source.
    EXPECT_TRUE(weakMain.expired());

    // The subtitle file outlives the source it was attached to; its changes reach no one else.
    InvalidationRecorder anyChanges(nullptr);
    platform::NotificationCenter::defaultCenter().post(invalidated, loaded.mediaSource.get());
    // A recorder with a null sender sees every post, and it counts only the subtitle source's own
    // post, because no main source is left to repost it.
    EXPECT_EQ(anyChanges.count(), 1u);
}

TEST_F(ExternalSubtitlesAttaching, AFileWithoutSubtitlesOrThatDoesntOpenFailsOnce) {
    // Matroska holds subtitles (.mks) as well as pictures and sound.
    const auto noSubtitles = loadExternalSubtitlesAndWait(*main, mediaURL("h264-aac.mkv"));
    // The completion runs once, off the calling thread, with an error saying the file had no
    // decodable subtitles.
    EXPECT_EQ(noSubtitles.completionCount, 1);
    ASSERT_NE(noSubtitles.error(), nullptr);
    EXPECT_EQ(noSubtitles.error()->kind(), MediaSourceLoadError::Kind::noDecodableTracks);
    EXPECT_EQ(noSubtitles.error()->mainMediaTypes(), std::set{MediaType::subtitles});
    EXPECT_NE(noSubtitles.completionThread, std::this_thread::get_id());

    tree.file("broken.srt", "this is not a subtitle file\n");
    // A file that no demuxer opens fails as a failed open, not as a file without tracks.
    const auto broken = loadExternalSubtitlesAndWait(*main, tree.url("broken.srt"));
    EXPECT_EQ(broken.completionCount, 1);
    ASSERT_NE(broken.error(), nullptr);
    EXPECT_EQ(broken.error()->kind(), MediaSourceLoadError::Kind::failedToOpenURL);
}

// The files found beside a media file while it loads.
class SiblingSubtitlesAttaching : public ::testing::Test {
protected:
    SubtitleFolderTree tree;
};

TEST_F(SiblingSubtitlesAttaching, FilesThatFailAreSkippedAndTheOthersKeepTheScansOrder) {
    // The first file is by far the longest, so it is the last to finish loading.
    std::string longScript;
    // Each cue lasts half a second within its own second; for example, cue 61 is numbered 62 and
    // runs from 00:01:01,000 to 00:01:01,500. 5000 cues make this file far longer than the others.
    for (int cue = 0; cue < 5000; ++cue) {
        longScript += fmt::format("{}\n00:{:02}:{:02},000 --> 00:{:02}:{:02},500\nCue {}\n\n",
                                  cue + 1, cue / 60 % 60, cue % 60, cue / 60 % 60, cue % 60, cue);
    }
    tree.file("a.srt", longScript);
    tree.file("b.srt", "garbage that no demuxer takes\n");
    tree.file("c.srt", test::samples::french);

    // Hands back a fixed list at once, so the attached order can be checked against it;
    // missing.srt names no file at all.
    struct FixedScanner final : SiblingSubtitlesScanner {
        explicit FixedScanner(std::vector<platform::URL> urls) : urls(std::move(urls)) {}
        void scan(const platform::URL&, Completion completion) const override { completion(urls); }
        std::vector<platform::URL> urls;
    };
    const auto outcome = test::loadAndWait(
        mediaURL("gop-1s.mkv"),
        std::make_shared<FixedScanner>(std::vector{tree.url("a.srt"), tree.url("b.srt"),
                                                   tree.url("missing.srt"), tree.url("c.srt")}));
    // The garbage file and the missing file are dropped without failing the load, which completes
    // once.
    EXPECT_EQ(outcome.failureCount, 0);
    ASSERT_EQ(outcome.completionCount, 1);
    // a.srt keeps its first place although it finishes last, so the scan's order decides, not the
    // order of completion.
    EXPECT_EQ(fileNamesOf(outcome.source->externalSubtitlesTracks()),
              (std::vector<std::string>{"a.srt", "c.srt"}));
}

TEST_F(SiblingSubtitlesAttaching, LoadingAMediaFileAttachesTheSubtitleFilesBesideIt) {
    // The media file is reached through a link named Movie.mkv, so the scan looks beside the link
    // and goes by the link's name.
    tree.symbolicLink(test::mediaPath("gop-1s.mkv"), "Movie.mkv");
    tree.file("Movie.srt", test::samples::french);
    tree.file("Subs/Movie.ru.srt", test::samples::russian);
    tree.file("Other.srt", test::samples::czech);

    const auto outcome = test::loadAndWait(tree.url("Movie.mkv"));
    ASSERT_EQ(outcome.completionCount, 1);
    std::vector<platform::URL> urls;
    for (const auto& track : outcome.source->externalSubtitlesTracks()) {
        urls.push_back(track->externalMediaSource()->url());
    }
    // Movie.srt and the file in Subs are attached; Other.srt, whose name does not match, is not.
    EXPECT_EQ(tree.relativePaths(urls),
              (std::vector<std::string>{"Movie.srt", "Subs/Movie.ru.srt"}));
}

TEST_F(SiblingSubtitlesAttaching, TheNamesTagsGiveLanguageAndFlagsWhereTheFileHasNone) {
    tree.symbolicLink(test::mediaPath("gop-1s.mkv"), "Movie.mkv");
    tree.file("Movie.en.srt", test::samples::french);
    tree.file("Movie.pt-BR.forced.srt", test::samples::french);
    tree.file("Subs/Movie.eng.sdh.srt", test::samples::french);
    // A Matroska subtitle file says "eng" itself; its name may still add a flag.
    std::filesystem::copy_file(test::mediaPath("subtitles-srt.mkv"),
                               tree.path("Movie.fr.forced.mks"));

    const auto outcome = test::loadAndWait(tree.url("Movie.mkv"));
    ASSERT_EQ(outcome.completionCount, 1);
    const auto tracks = outcome.source->externalSubtitlesTracks();
    // The asserted order has the three files of the top folder first and the Subs file last.
    ASSERT_EQ(fileNamesOf(tracks),
              (std::vector<std::string>{"Movie.en.srt", "Movie.fr.forced.mks",
                                        "Movie.pt-BR.forced.srt", "Movie.eng.sdh.srt"}));
    using Codes = std::vector<std::string>;
    EXPECT_EQ(tracks[0]->languageCodes(), Codes{"en"});
    EXPECT_FALSE(tracks[0]->isForced());
    EXPECT_FALSE(tracks[0]->title());
    // The .mks file says English itself, so the fr in its name is not used, but forced from the
    // name still applies.
    EXPECT_EQ(tracks[1]->languageCodes(), Codes{"en"});
    EXPECT_TRUE(tracks[1]->isForced());
    EXPECT_EQ(tracks[2]->languageCodes(), Codes{"pt-BR"});
    EXPECT_TRUE(tracks[2]->isForced());
    // The three-letter eng is given as en, and sdh marks the track for the hearing-impaired.
    EXPECT_EQ(tracks[3]->languageCodes(), Codes{"en"});
    EXPECT_EQ(tracks[3]->mediaCharacteristics(),
              MediaCharacteristics::hearingImpairedWithCleanEffects());

    // The media's own audio names no language, so subtitles in the user's language are shown.
    const auto select = [&](std::vector<std::string> languages,
                            std::vector<std::string> captioning = {}) {
        // Selects with the given language preferences and captioning characteristics, and no
        // audible characteristics.
        return selectDefaultTracks(*outcome.source,
                                   {.languages = std::move(languages),
                                    .captioningCharacteristics = std::move(captioning),
                                    .audibleCharacteristics = {}});
    };
    // pt-BR comes first in the list, so its forced file is chosen.
    EXPECT_EQ(select({"pt-BR", "en"}).primarySubtitles, tracks[2]);
    // Of the English ones, the forced file first.
    EXPECT_EQ(select({"de", "en"}).primarySubtitles, tracks[1]);
    // Asking for music and sound descriptions picks the sdh file over the other English ones.
    EXPECT_EQ(
        select({"en"}, {platform::MAMediaCharacteristicDescribesMusicAndSoundForAccessibility})
            .primarySubtitles,
        tracks[3]);
    // No file is in Italian, so nothing is chosen.
    EXPECT_EQ(select({"it"}).primarySubtitles, nullptr);
}

}  // namespace
}  // namespace quillon
