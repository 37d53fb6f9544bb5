/*
 * Builds a media player that feeds a display layer and an audio renderer through one render
 * synchronizer, with two subtitles views and a data provider for each output. make creates the
 * player on the main queue, selects its tracks, optionally seeks, and hands it over only after it
 * asks for audio routing ownership. Notification and observer callbacks hold the player weakly and
 * move their work onto the serial queue_. playbackFailureLock_ guards the first decoder error and
 * the failure handler, which always runs on the main queue. The destructor unregisters and removes
 * observers before any field is destroyed.
 */
#include "media-player/MediaPlayer.h"

#include <any>

#include <fmt/format.h>

#include "media-player/NowPlayingManager.h"
#include "media-player/session/WorkspaceNotifications.h"
#include "platform/avfoundation/AVSampleBufferAudioRenderer.h"
#include "platform/avfoundation/AVSampleBufferRenderSynchronizer.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/Log.h"

namespace quillon {

namespace {

// A null clock gives a synchronizer on its default clock; otherwise it runs on the clock from the
// environment.
std::shared_ptr<QLSampleBufferRenderSynchronizer> makeSynchronizer(
    const platform::CMClockRef& clock) {
    return clock ? std::make_shared<QLSampleBufferRenderSynchronizer>(clock)
                 : std::make_shared<QLSampleBufferRenderSynchronizer>();
}

}  // namespace

// The precondition runs on the caller's thread before dispatch; the rest runs on the main queue,
// which the constructor requires. The block copies every argument and moves the environment in.
void MediaPlayer::make(std::shared_ptr<MediaSource> mediaSource,
                       std::shared_ptr<VideoTrack> videoTrack,
                       std::shared_ptr<AudioTrack> audioTrack,
                       std::shared_ptr<SubtitlesTrack> primarySubtitlesTrack,
                       std::shared_ptr<SubtitlesTrack> secondarySubtitlesTrack,
                       std::optional<platform::CMTime> initialTime,
                       std::shared_ptr<platform::DispatchQueue> queue, Completion completion,
                       Environment environment) {
    platform::precondition(queue != nullptr, "MediaPlayer::make needs a completion queue.");
    platform::DispatchQueue::main().async([=, environment = std::move(environment)] {
        std::shared_ptr<MediaPlayer> player = create(mediaSource, environment);
        player->setSelectedVideoTrack(videoTrack);
        player->setSelectedAudioTrack(audioTrack);
        player->setSelectedPrimarySubtitlesTrack(primarySubtitlesTrack);
        player->setSelectedSecondarySubtitlesTrack(secondarySubtitlesTrack);

        // The player is handed over only once it holds routing ownership, so the caller's
        // completion keeps it alive until then.
        auto requestOwnership = [player, queue, completion] {
            player->holdsAudioRoutingOwnership_ = true;
            player->environment_.audioRoutingOwnershipManager->requestOwnership(
                queue, [player, completion] { completion(player); });
        };
        // With an initial time, the ownership request becomes the seek's completion and starts
        // only after the seek.
        if (initialTime) {
            player->seek(*initialTime, queue, requestOwnership);
        } else {
            requestOwnership();
        }
    });
}

// startObserving must follow construction: weak_from_this is empty until make_shared has returned,
// so the handlers' weak references could not be formed inside the constructor.
std::shared_ptr<MediaPlayer> MediaPlayer::create(std::shared_ptr<MediaSource> mediaSource,
                                                 Environment environment) {
    auto player =
        std::make_shared<MediaPlayer>(Passkey{}, std::move(mediaSource), std::move(environment));
    player->startObserving();
    NowPlayingManager::shared()->registerPlayer(player);
    return player;
}

// Members are built in declaration order: timeObserverManager_ reads renderSynchronizer_, and
// `environment` is read before it is moved into environment_, so that order must match this list.
MediaPlayer::MediaPlayer(Passkey, std::shared_ptr<MediaSource> mediaSource, Environment environment)
    : displayLayer_(environment.displayLayer ? environment.displayLayer
                                             : std::make_shared<QLSampleBufferDisplayLayer>()),
      audioRenderer_(environment.audioRenderer ? environment.audioRenderer
                                               : std::make_shared<QLAirPlayAudioRenderer>()),
      renderSynchronizer_(makeSynchronizer(environment.clock)),
      timeObserverManager_(renderSynchronizer_, mediaSource->startTime()),
      queue_(platform::DispatchQueue::makeSerial(queueLabel, platform::DispatchQoS::userInitiated)),
      environment_(std::move(environment)) {
    audioRenderer_->setAudioTimePitchAlgorithm(platform::AVAudioTimePitchAlgorithmSpectral);
    // The subtitles views are widgets, and the player's state is the interface's to read.
    platform::precondition(platform::DispatchQueue::main().isCurrent(),
                           "MediaPlayer must be created on the main thread.");
    // Fills unset services with shared instances, so startObserving and the destructor use them
    // without null checks.
    if (!environment_.audioRoutingOwnershipManager) {
        environment_.audioRoutingOwnershipManager = &AudioRoutingOwnershipManager::shared();
    }
    if (!environment_.textStyleUpdateNotifier) {
        environment_.textStyleUpdateNotifier = SubtitleTextStyleUpdateNotifier::shared();
    }
    if (!environment_.workspaceNotificationCenter) {
        environment_.workspaceNotificationCenter = &workspaceNotificationCenter();
    }

    mediaSource_ = std::move(mediaSource);
    // The synchronizer starts paused at the source's start time; both renderers then follow its
    // clock.
    renderSynchronizer_->setRate(0, mediaSource_->startTime());
    renderSynchronizer_->addRenderer(displayLayer_);
    renderSynchronizer_->addRenderer(audioRenderer_);

    // The views register their observers in synchronizer time: frames carry the file's times.
    primarySubtitlesView_ = SubtitlesView::make(
        true, MediaPlayerTimeObserverManager(renderSynchronizer_, platform::kCMTimeZero));
    secondarySubtitlesView_ = SubtitlesView::make(
        false, MediaPlayerTimeObserverManager(renderSynchronizer_, platform::kCMTimeZero));

    // Providers come after the views and renderers because each takes them as targets.
    visualDataProvider_ =
        VisualDataProvider::make(mediaSource_, displayLayer_, primarySubtitlesView_,
                                 secondarySubtitlesView_, environment_.decoderWrapper);
    audioDataProvider_ =
        AudioDataProvider::make(mediaSource_, audioRenderer_, environment_.decoderWrapper);
    primarySubtitlesDataProvider_ =
        ExternalSubtitlesDataProvider::make(mediaSource_, primarySubtitlesView_);
    secondarySubtitlesDataProvider_ =
        ExternalSubtitlesDataProvider::make(mediaSource_, secondarySubtitlesView_);

    // One recursive lock guards both subtitles positions, so that choosing a track in one can
    // read and clear the other while holding it.
    selectedSecondarySubtitlesTrack_.setLock(selectedPrimarySubtitlesTrack_.lock());

    audioRenderer_->setAllowedAudioSpatializationFormats(allowedAudioSpatializationFormats);
}

// Each callback captures weakSelf, so none of these registrations keeps the player alive.
void MediaPlayer::startObserving() {
    const std::weak_ptr<MediaPlayer> weakSelf = weak_from_this();

    // A seek to where the picture stands restarts the software decoder from the last key frame.
    visualDataProvider_->setVideoDecoderRestartHandler([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->reseekToCurrentTimeAsync();
        }
    });

    // One handler serves both providers; decoderDidFail keeps only the first error.
    const auto decoderDidFail = [weakSelf](std::shared_ptr<const platform::Error> error) {
        if (const auto self = weakSelf.lock()) {
            self->decoderDidFail(std::move(error));
        }
    };
    visualDataProvider_->setDecoderFailureHandler(decoderDidFail);
    audioDataProvider_->setDecoderFailureHandler(decoderDidFail);

    // Registers nothing until the duration is final; a duration change calls it again.
    addEndTimeObserver();

    // The centres call the handlers on the posting thread; each holds the player weakly.
    auto handler = [weakSelf](void (MediaPlayer::*method)(const platform::Notification&)) {
        return [weakSelf, method](const platform::Notification& notification) {
            if (const auto self = weakSelf.lock()) {
                ((*self).*method)(notification);
            }
        };
    };
    // The synchronizer, renderer and media source filters limit their notifications to this
    // player's own objects.
    auto& center = platform::NotificationCenter::defaultCenter();
    const platform::AVSampleBufferRenderSynchronizer* synchronizer = renderSynchronizer_.get();
    const platform::AVSampleBufferAudioRenderer* audioRenderer = audioRenderer_.get();
    notificationObservations_.push_back(
        center.addObserver(platform::AVSampleBufferRenderSynchronizerRateDidChangeNotification,
                           synchronizer, handler(&MediaPlayer::synchronizerRateDidChange)));
    notificationObservations_.push_back(center.addObserver(
        platform::AVSampleBufferAudioRendererWasFlushedAutomaticallyNotification, audioRenderer,
        handler(&MediaPlayer::audioRendererWasFlushedAutomatically)));
    notificationObservations_.push_back(
        center.addObserver(audioSpatializationAllowedDidChangeNotification, nullptr,
                           handler(&MediaPlayer::audioSpatializationAllowedDidChange)));
    notificationObservations_.push_back(
        center.addObserver(MediaSource::durationDidChangeNotification, mediaSource_.get(),
                           handler(&MediaPlayer::mediaSourceDurationDidChange)));

    // Kept in its own member and reset in the destructor, not with notificationObservations_.
    userSpecifiedTextStyleObserver_ =
        environment_.textStyleUpdateNotifier->addMediaPlayerObserver([weakSelf] {
            if (const auto self = weakSelf.lock()) {
                self->userSpecifiedTextStyleDidChange();
            }
        });

    // Sleep and session changes come from the injected workspace centre, so they can be replaced
    // in the environment.
    auto& workspaceCenter = *environment_.workspaceNotificationCenter;
    notificationObservations_.push_back(workspaceCenter.addObserver(
        NSWorkspaceWillSleepNotification, nullptr, handler(&MediaPlayer::systemWillSleep)));
    notificationObservations_.push_back(
        workspaceCenter.addObserver(NSWorkspaceSessionDidResignActiveNotification, nullptr,
                                    handler(&MediaPlayer::userSessionDidResignActive)));
}

MediaPlayer::~MediaPlayer() {
    // The raw pointer is passed because the player's weak references can no longer be locked
    // during its destruction.
    NowPlayingManager::shared()->unregisterPlayer(this);
    // No handler may start once the fields begin to go.
    notificationObservations_.clear();
    userSpecifiedTextStyleObserver_.reset();
    // Removes only an observer that was actually added; a player whose duration was never final
    // has none.
    if (endTimeObserver_) {
        timeObserverManager_.removeTimeObserver(endTimeObserver_);
    }
    if (holdsAudioRoutingOwnership_) {
        environment_.audioRoutingOwnershipManager->releaseOwnership();
    }
}

// Any earlier observer is removed first, so at most one end boundary is registered.
void MediaPlayer::addEndTimeObserver() {
    if (endTimeObserver_) {
        timeObserverManager_.removeTimeObserver(endTimeObserver_);
        endTimeObserver_.reset();
    }
    // With no final duration there is no end to watch; updateForDurationChange comes back here
    // when it changes.
    if (!isDurationFinal()) {
        return;
    }
    endTimeObserver_ = timeObserverManager_.addBoundaryTimeObserver(
        {duration()}, queue_, [weakSelf = weak_from_this()] {
            // The crossing waits its turn on the queue. A seek that began meanwhile has moved
            // the clock, and its own end step looks at where it landed; stopping at the end
            // here would throw its target away.
            const auto self = weakSelf.lock();
            // Stops only when the clock is at or past the duration, with no seek in progress.
            if (self && !self->isSeeking() &&
                platform::CMTimeCompare(self->currentTime(), self->duration()) >= 0) {
                self->didPlayToEnd();
            }
        });
}

// The notification may arrive on any thread; the update itself runs on queue_.
void MediaPlayer::mediaSourceDurationDidChange(const platform::Notification&) {
    queue_->async([weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            self->updateForDurationChange();
        }
    });
}

// Re-arms the boundary at the new duration before checking whether the clock has already passed
// it.
void MediaPlayer::updateForDurationChange() {
    addEndTimeObserver();
    // The end was read only after the clock had passed it (the pictures ran out before their
    // reader found the end): no boundary lies ahead to stop at.
    if (isDurationFinal() && !isSeeking() && renderSynchronizer_->rate() > 0 &&
        platform::CMTimeCompare(currentTime(), duration()) >= 0) {
        didPlayToEnd();
    }
    // Posted for every duration change, whether or not the duration is final.
    postNotification(durationDidChangeNotification);
}

std::string MediaPlayer::description() const {
    // The object's address tells players apart in log lines.
    return fmt::format("<MediaPlayer: {}>", fmt::ptr(this));
}

// `name` is captured as a raw pointer and used later, so it must point to a string that outlives
// the block. Nothing is posted if the player is gone first.
void MediaPlayer::postNotification(const char* name) {
    platform::DispatchQueue::global(platform::DispatchQoS::userInteractive)
        .async(postedNotifications_, [weakSelf = weak_from_this(), name] {
            if (const auto self = weakSelf.lock()) {
                platform::NotificationCenter::defaultCenter().post(name, self.get());
            }
        });
}

void MediaPlayer::setPictureInPictureController(
    std::shared_ptr<PictureInPictureController> controller) {
    pictureInPictureController_.setWrappedValue(std::move(controller));
}

// A handler set after a failure still hears of it: the stored error is delivered on the main queue
// right away, outside the lock, and again each time a handler is set.
void MediaPlayer::setPlaybackFailureHandler(PlaybackFailureHandler handler) {
    std::shared_ptr<const platform::Error> error;
    {
        const std::lock_guard lock(playbackFailureLock_);
        playbackFailureHandler_ = handler;
        error = playbackError_;
    }
    if (error && handler) {
        platform::DispatchQueue::main().async([handler, error] { handler(error); });
    }
}

std::shared_ptr<const platform::Error> MediaPlayer::playbackError() const {
    // Returns the first decoder error, or null while there has been none.
    const std::lock_guard lock(playbackFailureLock_);
    return playbackError_;
}

// The handler is copied under the lock and called outside it, on the main queue, so it can call
// back into the player.
void MediaPlayer::decoderDidFail(std::shared_ptr<const platform::Error> error) {
    PlaybackFailureHandler handler;
    {
        const std::lock_guard lock(playbackFailureLock_);
        // The other provider's decoder may give up too; the first failure is the one told.
        if (playbackError_) {
            return;
        }
        playbackError_ = error;
        handler = playbackFailureHandler_;
    }
    // What the other provider still gives would play on with nothing beside it.
    queue_->async([weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            self->pause();
        }
    });
    if (handler) {
        platform::DispatchQueue::main().async([handler, error] { handler(error); });
    }
}

// --- Observed notifications ---

void MediaPlayer::reseekToCurrentTimeAsync() {
    // The decoder restart, the automatic flush, the spatialization change and the text style
    // change all re-seek through here, on queue_.
    queue_->async([weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            // A change of settings re-seeks every player: none of them is the user's choice.
            NowPlayingManager::shared()->seekOfItsOwn(*self, [&] { self->reseekToCurrentTime(); });
        }
    });
}

void MediaPlayer::synchronizerRateDidChange(const platform::Notification&) {
    // Read here, on the thread that changed it: by the time the check runs on the queue someone
    // else may have changed it again, and the player would take its own change for theirs.
    const float newRate = renderSynchronizer_->rate();
    platform::logDebug("{}: Synchronizer rate did change to {:g}.", description(), newRate);
    // newRate is captured by value, so the check sees the rate as it was at the notification.
    queue_->async([weakSelf = weak_from_this(), newRate] {
        if (const auto self = weakSelf.lock()) {
            self->checkSynchronizerRateChange(newRate);
        }
    });
}

// The flush time serves only the log line: a missing key, a value of another type (any_cast then
// gives null) or a non-numeric time all leave "[nil]"; 12.5 s shows as "12.5".
void MediaPlayer::audioRendererWasFlushedAutomatically(const platform::Notification& notification) {
    std::string flushTime = "[nil]";
    const auto entry =
        notification.userInfo.find(platform::AVSampleBufferAudioRendererFlushTimeKey);
    if (entry != notification.userInfo.end()) {
        if (const auto* time = std::any_cast<platform::CMTime>(&entry->second);
            time && CMTIME_IS_NUMERIC(*time)) {
            flushTime = fmt::format("{}", platform::CMTimeGetSeconds(*time));
        }
    }
    platform::logInfo("{}: Audio renderer was flushed automatically from time {} sec.",
                      description(), flushTime);
    reseekToCurrentTimeAsync();
}

void MediaPlayer::audioSpatializationAllowedDidChange(const platform::Notification&) {
    reseekToCurrentTimeAsync();
}

void MediaPlayer::userSpecifiedTextStyleDidChange() {
    reseekToCurrentTimeAsync();
}

void MediaPlayer::systemWillSleep(const platform::Notification&) {
    // sync holds the posting thread until the pause has run on queue_; `this` lives through the
    // call because the handler keeps the locked pointer until it returns.
    queue_->sync([this] { pause(); });
}

void MediaPlayer::userSessionDidResignActive(const platform::Notification&) {
    // Same as sleep: the pause runs to completion before the session change returns.
    queue_->sync([this] { pause(); });
}

}  // namespace quillon
