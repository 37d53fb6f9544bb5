/*
 * Decodes an external subtitles file on the provider's queue and feeds the frames to a subtitles
 * view through the main queue. A selection or a seek resets the view, the decoder and the group
 * state, then installs the producer that the view's requester calls. The producer loop reads one
 * packet at a time and stops when the view has enough or the in-flight cap is reached, but never
 * between frames that start together. The end of the file, a read failure included, removes the
 * producer until the next selection or seek. framesInFlight_ is counted up here and down on the
 * main queue.
 */
#include "media-player/data-providers/ExternalSubtitlesDataProvider.h"

#include <iterator>
#include <utility>

#include "media-player/data-providers/DataProviderFailureLog.h"
#include "media-player/decoders/subtitles/FFmpegSubtitlesFrameDecoder.h"
#include "platform/dispatch/DispatchPredicate.h"

namespace quillon {

using platform::CMTime;
using platform::dispatchPrecondition;
using platform::DispatchPredicate;
using platform::DispatchQueue;

ExternalSubtitlesDataProvider::ExternalSubtitlesDataProvider(
    std::shared_ptr<MediaSource> mediaSource, std::shared_ptr<SubtitlesView> subtitlesView)
    : RestartableDataProvider(queueLabel),
      mediaSource_(std::move(mediaSource)),
      subtitlesView_(std::move(subtitlesView)) {}

ExternalSubtitlesDataProvider::~ExternalSubtitlesDataProvider() {
    removeDataProducer();
}

void ExternalSubtitlesDataProvider::selectSubtitlesTrack(
    std::shared_ptr<ExternalSubtitlesTrack> track) {
    dispatchPrecondition(DispatchPredicate::onQueue(*queue()));
    // The track is swapped first so that the steps below can compare the new track with the
    // previous one.
    const auto previous = std::exchange(selectedSubtitlesTrack_, std::move(track));
    // Any open group or kept-back frame belonged to the old track or position, so it is dropped.
    forgetGroup();
    // Only a different track gets a fresh reading. Reselecting the same track keeps its file where
    // it stands, although the decoder is still flushed below.
    if (selectedSubtitlesTrack_ != previous) {
        reading_ = selectedSubtitlesTrack_
                       ? std::make_unique<ExternalSubtitlesReading>(selectedSubtitlesTrack_)
                       : nullptr;
    }
    if (selectedSubtitlesTrack_) {
        selectedSubtitlesTrack_->decoder()->flush();
    }
    subtitlesView_->removeSubtitlesAsync(previous.get());
    if (selectedSubtitlesTrack_ && selectedSubtitlesTrack_ != previous) {
        // The view is also cleared of whatever it still holds for the newly chosen track, so the
        // track starts with no frames shown.
        subtitlesView_->removeSubtitlesAsync(selectedSubtitlesTrack_.get());
    }
    // The producer is removed before it is set, so it is installed anew even when one was already
    // in place.
    removeDataProducer();
    if (selectedSubtitlesTrack_) {
        subtitlesView_->mediaDataRequester()->setDataProducer(dataProducer());
    }
}

void ExternalSubtitlesDataProvider::selectSubtitlesTrack(
    std::shared_ptr<ExternalSubtitlesTrack> track, std::shared_ptr<DispatchQueue> completionQueue,
    Completion completion) {
    selectSubtitlesTrack(std::move(track));
    completionQueue->async(std::move(completion));
}

void ExternalSubtitlesDataProvider::seekAndProvide(CMTime time, bool provideImmediately,
                                                   std::shared_ptr<DispatchQueue> completionQueue,
                                                   Completion completion) {
    dispatchPrecondition(DispatchPredicate::onQueue(*queue()));
    if (selectedSubtitlesTrack_) {
        // A producer removed at the end of the file comes back; a run it starts waits on this
        // queue until the seek is done.
        removeDataProducer();
        subtitlesView_->mediaDataRequester()->setDataProducer(dataProducer());
        selectedSubtitlesTrack_->decoder()->flush();
        subtitlesView_->removeSubtitlesAsync(selectedSubtitlesTrack_.get());
        seekExternalSubtitlesTrack(time);
        if (provideImmediately) {
            provideMediaData();
        }
    }
    completionQueue->async(std::move(completion));
}

void ExternalSubtitlesDataProvider::seekExternalSubtitlesTrack(CMTime target) {
    std::vector<PacketRef> packets;
    try {
        packets = reading_->seek(target);
    } catch (...) {
        // The file stays where it was: the frame kept back is still the next one.
        logDataProviderFailure("Failed to seek external subtitles track: ");
        return;
    }
    // The group is dropped only after a successful seek, because frames read from the new position
    // start a group of their own.
    forgetGroup();
    std::vector<SubtitlesFrame> frames;
    for (const auto& packet : packets) {
        if (auto frame = decode(*packet)) {
            frames.push_back(std::move(*frame));
        }
    }
    readAndDecodePackets(target, std::move(frames));
}

void ExternalSubtitlesDataProvider::readAndDecodePackets(CMTime target,
                                                         std::vector<SubtitlesFrame> frames) {
    // Reads on until a frame starts at or after the target: every frame on screen there has
    // been met by then.
    while (frames.empty() || CMTimeCompare(frames.back().startTime, target) < 0) {
        NextFrames next = readNextFrames();
        frames.insert(frames.end(), std::make_move_iterator(next.frames.begin()),
                      std::make_move_iterator(next.frames.end()));
        if (next.endOfFile) {
            // The file is spent, so there is no producer until the next selection or seek.
            removeDataProducer();
            break;
        }
    }
    handOver(subtitlesFramesToShow(target, frames));
}

void ExternalSubtitlesDataProvider::provideMediaData() {
    dispatchPrecondition(DispatchPredicate::onQueue(*queue()));
    if (!selectedSubtitlesTrack_) {
        removeDataProducer();
        return;
    }
    const auto& requester = subtitlesView_->mediaDataRequester();
    const auto wantsMore = [&] {
        // Example: with ten frames still queued on the main thread, wantsMore is false even when
        // the view is nearly empty.
        return requester->needsMoreData() && framesInFlight_->load() < maximumFramesInFlight;
    };
    while (!isCancelled()) {
        const bool enough = !wantsMore();
        // A run that had enough stops, but not inside a group: one that began with enough
        // hands over nothing at all (a group is never open when a frame is kept back).
        if (enough && !lastHandedOverStart_) {
            return;
        }
        // A frame kept back by the previous run goes first, so frames reach the view in file
        // order. That frame never carries the end-of-file flag.
        NextFrames next = keptBack_ ? NextFrames{{*std::exchange(keptBack_, std::nullopt)}, false}
                                    : readNextFrames();
        if (next.endOfFile) {
            // At the end of the file the drained frames are handed over whether or not the view
            // wanted more.
            handOver(std::move(next.frames));
            removeDataProducer();
            return;
        }
        // Example: a group opened at 5 s. Once the run has enough, a frame at 5 s is still handed
        // over, but a frame at 6 s is kept back and the group is closed, so the next run begins
        // with it. An empty result, such as a failed decode, falls through and the loop reads on.
        if (enough && !next.frames.empty() &&
            platform::CMTimeCompare(next.frames.front().startTime, *lastHandedOverStart_) != 0) {
            keptBack_ = std::move(next.frames.front());
            lastHandedOverStart_.reset();
            return;
        }
        handOver(std::move(next.frames));
    }
}

void ExternalSubtitlesDataProvider::handOver(std::vector<SubtitlesFrame> frames) {
    // An empty batch leaves the open group's start as it was.
    if (!frames.empty()) {
        lastHandedOverStart_ = frames.back().startTime;
    }
    enqueueFrames(frames);
}

void ExternalSubtitlesDataProvider::forgetGroup() {
    lastHandedOverStart_.reset();
    keptBack_.reset();
}

ExternalSubtitlesDataProvider::NextFrames ExternalSubtitlesDataProvider::readNextFrames() {
    const auto& track = *selectedSubtitlesTrack_;
    PacketRef next;
    try {
        next = reading_->readPacket();
    } catch (...) {
        logDataProviderFailure("Failed to read packet from external subtitles track: ");
        // A read failure ends the file for this provider, and nothing is drained from the decoder.
        return {{}, true};
    }
    if (!next) {
        try {
            return {drainSubtitlesFrameDecoder(*track.decoder()), true};
        } catch (...) {
            // The drain logged its own line; the file ends either way.
            return {{}, true};
        }
    }
    NextFrames result;
    if (auto frame = decode(*next)) {
        result.frames.push_back(std::move(*frame));
    }
    return result;
}

std::optional<SubtitlesFrame> ExternalSubtitlesDataProvider::decode(Packet& packet) {
    try {
        return selectedSubtitlesTrack_->decoder()->dequeueFrame(packet);
    } catch (...) {
        logDataProviderFailure("Failed to decode external subtitles packet: ");
        return std::nullopt;
    }
}

BufferDataRequester::DataProducer ExternalSubtitlesDataProvider::dataProducer() {
    // The block holds the provider only weakly, so a provider released elsewhere stops its runs
    // instead of being kept alive by the requester.
    return {queue(), [weakSelf = weak_from_this()] {
                if (const auto self = weakSelf.lock()) {
                    self->provideMediaData();
                }
            }};
}

void ExternalSubtitlesDataProvider::removeDataProducer() {
    subtitlesView_->mediaDataRequester()->setDataProducer(std::nullopt);
}

void ExternalSubtitlesDataProvider::enqueueFrames(const std::vector<SubtitlesFrame>& frames) const {
    for (const auto& frame : frames) {
        // The frame is counted before it is submitted, so a run that checks wantsMore right after
        // already sees it. The block keeps its own reference to the counter, so the decrement
        // stays valid even after the provider has gone.
        ++*framesInFlight_;
        DispatchQueue::main().async([enqueue = SubtitlesView::enqueueFrameClosure(
                                         subtitlesView_, frame, selectedSubtitlesTrack_.get()),
                                     framesInFlight = framesInFlight_]() mutable {
            enqueue();
            --*framesInFlight;
        });
    }
}

}  // namespace quillon
