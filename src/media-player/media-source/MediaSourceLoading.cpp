/*
 * Opens a media file and scans for subtitle files beside it at the same time, then attaches the
 * subtitles found to the opened source. The opening runs as a task of a dispatch group, and the
 * scan holds the group entered until its callback; the group's notification then runs once both
 * are done. Failure is reported from the opening task, and completion only through
 * attachExternalSubtitlesFound.
 */
#include "media-player/media-source/MediaSource.h"
#include "platform/dispatch/DispatchGroup.h"

namespace quillon {

std::shared_ptr<LoadCancellation> MediaSource::load(
    const platform::URL& url, Completion completion, Failure failure,
    std::shared_ptr<const SiblingSubtitlesScanner> scanner) {
    struct Results {
        Atomic<std::shared_ptr<MediaSource>> source{nullptr};
        Atomic<std::vector<platform::URL>> subtitleFileURLs{{}};
    };
    auto results = std::make_shared<Results>();
    auto cancellation = std::make_shared<LoadCancellation>();
    const platform::DispatchGroup group;
    auto& queue = platform::DispatchQueue::global(platform::DispatchQoS::userInitiated);

    // The subtitle files beside it are opened with the same cancellation (the source keeps it).
    queue.async(group, [results, url, cancellation, failure = std::move(failure)] {
        try {
            results->source.setWrappedValue(
                MediaSource::make(url, platform::kCMTimeInvalid, true, nullptr,
                                  InputOpening{InputFileKind::media, cancellation}));
        } catch (const LoadError& error) {
            // Reported at once; the scan may still be running and its result is dropped.
            failure(error);
        } catch (...) {
            stopOnErrorThatIsNotALoadError();
        }
    });

    // Entered before the scan starts, so the notification cannot fire before the scan's callback
    // leaves.
    group.enter();
    scanner->scan(url, [results, group](std::vector<platform::URL> subtitleFileURLs) {
        results->subtitleFileURLs.setWrappedValue(std::move(subtitleFileURLs));
        group.leave();
    });

    group.notify(queue, [results, completion = std::move(completion)] {
        // A null source means opening failed and failure was already called, so completion is not.
        if (auto source = results->source.wrappedValue()) {
            source->attachExternalSubtitlesFound(results->subtitleFileURLs.wrappedValue(), completion);
        }
    });
    // Cancelling it ends the opening of the media file and of the subtitle files found beside it.
    return cancellation;
}

}  // namespace quillon
