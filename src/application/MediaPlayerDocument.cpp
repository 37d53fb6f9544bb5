/*
 * Opens a media file as a document in stages. readFromURL starts a background load, and its
 * callbacks come back to the main queue through a weak reference to reach didLoadMediaSource or
 * didFailToLoadMediaSource. A good load has its default tracks chosen on a global queue, the
 * player is made, and didMakeMediaPlayer puts the player window in place of the progress window.
 * isLoadCancelled_ and isClosed() are checked again at each stage, so a result that arrives after
 * Cancel or close does nothing. A window-restoration request is either handled at once or kept in
 * restoreMediaPlayerWindow_ until the load's outcome passes it to callRestoreMediaPlayerWindow.
 * The source's own state is archived under its own key and restored after the window.
 */
#include "application/MediaPlayerDocument.h"

#include <QPointer>

#include "media-player/NowPlayingManager.h"
#include "media-player/media-source/DefaultTrackSelection.h"
#include "platform/appkit/NSAlert.h"
#include "platform/appkit/NSOperationQueue.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWorkspace.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "player-interface/common/ErrorAlerts.h"
#include "player-interface/views/VideoPlayerView.h"
#include "player-interface/window/MediaPlayerDocumentProgressWindowController.h"
#include "player-interface/window/MediaPlayerViewController.h"
#include "player-interface/window/MediaPlayerWindowController.h"

namespace quillon {

platform::NSError MediaPlayerDocument::makeError(WindowRestoreError error) {
    // The error code is the enum's underlying value, counted from 0 in declaration order:
    // windowNotAvailable is 0, loadCancelled 1 and failedToLoadMedia 2.
    return platform::NSError(windowRestoreErrorDomain, static_cast<std::int64_t>(error));
}

MediaPlayerDocument::MediaPlayerDocument() = default;

MediaPlayerDocument::~MediaPlayerDocument() = default;

std::weak_ptr<MediaPlayerDocument> MediaPlayerDocument::weakSelf() {
    // shared_from_this needs the document to be owned by a shared_ptr already. It cannot be used
    // from the constructor.
    return std::static_pointer_cast<MediaPlayerDocument>(shared_from_this());
}

void MediaPlayerDocument::readFromURL(const platform::URL& url, const std::string&) {
    // Turned back on with finishedLoadingReason in didLoadMediaSource or didFailToLoadMediaSource,
    // whichever answers.
    automaticTerminationManager_.disable(loadingReason);
    auto weak = weakSelf();
    // The cancellation is kept so that close and the header's subtitle reads can stop the load.
    // Capturing only a weak reference lets a document that was released ignore a late result.
    loadCancellation_ = MediaSource::load(
        url,
        [weak](std::shared_ptr<MediaSource> mediaSource) {
            platform::DispatchQueue::main().async([weak, mediaSource = std::move(mediaSource)] {
                if (auto document = weak.lock()) {
                    document->didLoadMediaSource(mediaSource);
                }
            });
        },
        [weak](const MediaSource::LoadError& error) {
            platform::DispatchQueue::main().async([weak, error] {
                if (auto document = weak.lock()) {
                    document->didFailToLoadMediaSource(error);
                }
            });
        });
}

void MediaPlayerDocument::makeWindowControllers() {
    // Only the progress window is made here. The player window is added later by
    // didMakeMediaPlayer, once the player exists.
    showProgressWindow();
}

void MediaPlayerDocument::close() {
    // A load still opening its files is given up, and so is a subtitle file that the player
    // opens once more for itself: a read that waits (a slow disk, a demuxer that reads on and
    // on) ends now rather than holding a worker.
    if (loadCancellation_) {
        loadCancellation_->cancel();
        loadCancellation_.reset();
    }
    // An audio-only player has no video view, so the counts are logged only when both the view
    // controller and its video view exist.
    if (!isClosed() && mediaPlayerWindowController_) {
        const auto& viewController = mediaPlayerWindowController_->mediaPlayerViewController();
        VideoPlayerView* playerView = viewController ? viewController->videoPlayerView() : nullptr;
        if (playerView != nullptr && playerView->videoView() != nullptr) {
            const platform::AVVideoFrameCounts counts =
                playerView->videoView()->layer()->videoOutput()->frameCountTotals();
            platform::logDebug("{}: Presented {} frames, dropped {} late and {} unpainted.",
                               displayName(), counts.presented, counts.droppedLate,
                               counts.unpainted);
        }
    }
    // The counts are read before the base class closes the document.
    platform::NSDocument::close();
}

void MediaPlayerDocument::showProgressWindow() {
    auto& workspace = platform::NSWorkspace::shared();
    std::shared_ptr<platform::NSImage> icon;
    // The icon comes from the file itself if there is a URL, otherwise from the document's type,
    // and otherwise from the generic audiovisual type.
    if (fileURL()) {
        icon = workspace.iconForFile(fileURL()->path());
    } else if (fileType()) {
        icon = workspace.iconForFileType(*fileType());
    } else {
        icon = workspace.iconForFileType("public.audiovisual-content");
    }
    const std::string statusText = platform::localizedFormat(
        platform::localizedString(
            "Opening “%@”…",
            "The format string for the status text of the progress window that is shown when a "
            "document is being opened. Argument 1 is the name of the document."),
        displayName());
    // The document is its own progress delegate, so the Cancel button leads to cancelLoading. This
    // controller is the first one added, and didMakeMediaPlayer and didFailToLoadMediaSource rely
    // on finding it at the front.
    std::shared_ptr<MediaPlayerDocumentProgressWindowControllerDelegate> delegate =
        std::static_pointer_cast<MediaPlayerDocument>(shared_from_this());
    addWindowController(std::make_shared<MediaPlayerDocumentProgressWindowController>(
        std::move(icon), statusText, delegate));
}

void MediaPlayerDocument::didLoadMediaSource(std::shared_ptr<MediaSource> mediaSource) {
    // The cancellation is kept until the document closes: the source's subtitle files may be
    // opened again while it plays.
    // Closing the progress window gives up the load as its Cancel button does.
    if (isLoadCancelled_ || isClosed()) {
        // Termination is enabled again even when the result is dropped, so a cancelled load does
        // not leave it off.
        automaticTerminationManager_.enable(finishedLoadingReason);
        return;
    }
    // A source with neither video nor audio tracks goes down the failure path, which names both
    // missing media types.
    if (mediaSource->videoTracks().empty() && mediaSource->audioTracks().empty()) {
        didFailToLoadMediaSource(
            MediaSource::LoadError::noDecodableTracks({MediaType::video, MediaType::audio}));
        return;
    }
    // Stored before the restorable state is invalidated, so that the next encodeRestorableState
    // archives this source.
    mediaSource_ = mediaSource;
    auto weak = weakSelf();
    // The source may post its invalidation on another thread, so the handler moves to the main
    // queue and checks that the document still exists.
    mediaSourceObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        MediaSource::restorableStateWasInvalidatedNotification, mediaSource_.get(),
        [weak](const platform::Notification&) {
            platform::DispatchQueue::main().async([weak] {
                if (auto document = weak.lock()) {
                    document->mediaSourceRestorableStateWasInvalidated();
                }
            });
        });
    invalidateRestorableState();

    // Choosing the tracks reads the user's preferences and may take a moment: off the main
    // thread. Only the document's existence is checked there, so that its last reference is
    // never dropped on this queue.
    platform::DispatchQueue::global(platform::DispatchQoS::userInitiated)
        .async([weak, mediaSource, environment = mediaPlayerEnvironment_] {
            if (weak.expired()) {
                return;
            }
            const DefaultTracks tracks = selectDefaultTracks(*mediaSource);
            // The player is made with no start time (std::nullopt). Its completion is handed the
            // main queue, so didMakeMediaPlayer runs on the main thread.
            MediaPlayer::make(
                mediaSource, tracks.video, tracks.audio, tracks.primarySubtitles,
                tracks.secondarySubtitles, std::nullopt,
                platform::DispatchQueue::main().shared_from_this(),
                [weak](std::shared_ptr<MediaPlayer> mediaPlayer) {
                    if (auto document = weak.lock()) {
                        document->didMakeMediaPlayer(std::move(mediaPlayer));
                    }
                },
                environment);
        });
    // Termination is allowed again once the source is loaded, while the player is still being made
    // in the background.
    automaticTerminationManager_.enable(finishedLoadingReason);
}

void MediaPlayerDocument::didMakeMediaPlayer(std::shared_ptr<MediaPlayer> mediaPlayer) {
    // Checked again because Cancel or close may come while the tracks are being chosen.
    if (isLoadCancelled_ || isClosed()) {
        return;
    }
    // The progress window controller is taken before the player's controller is added, so front()
    // still names it.
    std::shared_ptr<platform::NSWindowController> progressWindowController =
        windowControllers().empty() ? nullptr : windowControllers().front();
    // Called at once (on a later turn of the main queue) when playback failed already.
    mediaPlayer->setPlaybackFailureHandler([weak = weakSelf()](auto error) {
        if (auto document = weak.lock()) {
            document->didFailToPlayMedia(*error);
        }
    });

    auto windowController = MediaPlayerWindowController::make(std::move(mediaPlayer));
    // Closing the player window closes the whole document.
    windowController->setShouldCloseDocument(true);
    mediaPlayerWindowController_ = windowController;
    addWindowController(windowController);

    // The progress window closes only after the player window controller is added, so the
    // document's list of controllers is never empty in between.
    if (progressWindowController) {
        progressWindowController->close();
        removeWindowController(progressWindowController.get());
    }
    // A restoration request is waiting. Now Playing restoration begins here, and the restored
    // completion built in restoreDocumentWindow ends it.
    if (restoreMediaPlayerWindow_) {
        NowPlayingManager::shared()->beginRestoration(windowController->mediaPlayer());
        callRestoreMediaPlayerWindow(windowController->window(), std::nullopt);
    } else {
        showWindows();
    }
    // Runs after either path, once the window has been shown or handed to restoration.
    windowController->handleWindowShown();
}

void MediaPlayerDocument::didFailToLoadMediaSource(const MediaSource::LoadError& error) {
    // With no source, no subtitle reads can follow, so the cancellation is dropped at once.
    loadCancellation_.reset();
    automaticTerminationManager_.enable(finishedLoadingReason);
    if (isLoadCancelled_ || isClosed()) {
        return;
    }
    // A waiting restoration gets failedToLoadMedia and the document closes without an alert.
    if (restoreMediaPlayerWindow_) {
        callRestoreMediaPlayerWindow(nullptr, WindowRestoreError::failedToLoadMedia);
        close();
        return;
    }
    if (windowControllers().empty()) {
        return;
    }
    // At this stage the front controller is the progress window, so the alert is attached to it.
    platform::NSWindow* window = windowControllers().front()->window();
    if (window == nullptr) {
        return;
    }
    auto weak = weakSelf();
    // Whatever button the user picks, dismissing the alert closes the document.
    platform::NSAlert::beginSheetModalForWindow(makeLoadErrorAlert(error), window,
                                                [weak](platform::NSModalResponse) {
                                                    if (auto document = weak.lock()) {
                                                        document->close();
                                                    }
                                                });
}

void MediaPlayerDocument::didFailToPlayMedia(const platform::Error& error) {
    // Ignored once closed or before a player window exists.
    if (isClosed() || !mediaPlayerWindowController_) {
        return;
    }
    platform::NSWindow* window = mediaPlayerWindowController_->window();
    // There is no window to attach the alert to, so the document just closes.
    if (window == nullptr) {
        close();
        return;
    }
    auto alert = makeUnknownErrorAlert(
        platform::localizedString(
            "Unable to load the media.",
            "The error description that is shown when the media failed to be loaded."),
        error);
    auto weak = weakSelf();
    platform::NSAlert::beginSheetModalForWindow(std::move(alert), window,
                                                [weak](platform::NSModalResponse) {
                                                    if (auto document = weak.lock()) {
                                                        document->close();
                                                    }
                                                });
}

void MediaPlayerDocument::mediaPlayerDocumentProgressWindowControllerDidCancel(
    MediaPlayerDocumentProgressWindowController&) {
    cancelLoading();
}

void MediaPlayerDocument::cancelLoading() {
    // Set before close so that the load callbacks still on their way find the flag and return.
    isLoadCancelled_ = true;
    if (restoreMediaPlayerWindow_) {
        // A waiting restoration is answered with loadCancelled before the document closes.
        callRestoreMediaPlayerWindow(nullptr, WindowRestoreError::loadCancelled);
    }
    close();
}

void MediaPlayerDocument::mediaSourceRestorableStateWasInvalidated() {
    invalidateRestorableState();
}

void MediaPlayerDocument::callRestoreMediaPlayerWindow(platform::NSWindow* window,
                                                       std::optional<WindowRestoreError> error) {
    if (!restoreMediaPlayerWindow_) {
        return;
    }
    std::shared_ptr<const platform::NSError> platformError;
    if (error) {
        // The error is wrapped in a shared NSError only when there is one. Otherwise the closure
        // receives a null error.
        platformError = std::make_shared<platform::NSError>(makeError(*error));
    }
    // A copy: the closure may close the document, which lets go of the field.
    auto restore = *restoreMediaPlayerWindow_;
    restore(window, platformError);
}

void MediaPlayerDocument::encodeRestorableState(platform::NSKeyedArchiver& coder,
                                                platform::NSOperationQueue& backgroundQueue) {
    NSDocument::encodeRestorableState(coder, backgroundQueue);
    // The shared_ptr is copied so the operation keeps the source alive even if the document drops
    // it.
    if (auto mediaSource = mediaSource_) {
        backgroundQueue.addOperation(
            [mediaSource, &coder] { encodeMediaSourceRestorableState(*mediaSource, coder); });
    }
}

void MediaPlayerDocument::encodeMediaSourceRestorableState(const MediaSource& mediaSource,
                                                           platform::NSKeyedArchiver& coder) {
    // The source writes into an archiver of its own, and the result is stored as one data value.
    // decodeMediaSourceRestorableState can then give it back to the source as a whole.
    platform::NSKeyedArchiver archiver(true);
    mediaSource.encodeRestorableState(archiver);
    archiver.finishEncoding();
    coder.encodeData(archiver.encodedData(), mediaSourceRestorableStateKey);
}

void MediaPlayerDocument::restoreDocumentWindow(const std::string& identifier,
                                                std::shared_ptr<platform::NSKeyedUnarchiver> state,
                                                RestoreWindowCompletion completion) {
    // Any other window: once the player window exists, it is answered with windowNotAvailable.
    // Before that, the base class handles it.
    if (identifier != MediaPlayerWindowController::mediaPlayerWindowIdentifier) {
        if (mediaPlayerWindowController_) {
            completion(nullptr, std::make_shared<platform::NSError>(
                                    makeError(WindowRestoreError::windowNotAvailable)));
        } else {
            NSDocument::restoreDocumentWindow(identifier, std::move(state), std::move(completion));
        }
        return;
    }
    // The window's own state (tracks, time, rate) comes back as the completion runs.
    RestoreWindowCompletion restored = [weak = weakSelf(), completion](
                                           platform::NSWindow* window,
                                           std::shared_ptr<const platform::NSError> error) {
        // The caller's completion runs first, then Now Playing restoration ends for the player, if
        // one exists by then.
        completion(window, std::move(error));
        if (const auto document = weak.lock(); document && document->mediaPlayerWindowController_) {
            NowPlayingManager::shared()->endRestoration(
                document->mediaPlayerWindowController_->mediaPlayer());
        }
    };
    // The window is restored first, then the source's state, and then restored is called.
    RestoreMediaPlayerWindow restoring = [weak = weakSelf(), state, restored](
                                             platform::NSWindow* window,
                                             std::shared_ptr<const platform::NSError> error) {
        decodeMediaSourceRestorableState(window, std::move(error), weak, state, restored);
    };
    if (!mediaPlayerWindowController_) {
        // Still loading: the load's outcome answers, and only the latest request is answered.
        restoreMediaPlayerWindow_ = std::move(restoring);
        return;
    }
    // On this path Now Playing restoration begins before the base class restores the window. The
    // restored completion ends it.
    NowPlayingManager::shared()->beginRestoration(mediaPlayerWindowController_->mediaPlayer());
    NSDocument::restoreDocumentWindow(identifier, state, std::move(restoring));
    mediaPlayerWindowController_->handleWindowShown();
}

void MediaPlayerDocument::decodeMediaSourceRestorableState(
    platform::NSWindow* window, std::shared_ptr<const platform::NSError> error,
    const std::weak_ptr<MediaPlayerDocument>& weakDocument,
    const std::shared_ptr<platform::NSKeyedUnarchiver>& state,
    const RestoreWindowCompletion& completion) {
    auto document = weakDocument.lock();
    if (!document) {
        return;
    }
    // No source means the load failed or was cancelled (the window is then null), so the caller is
    // answered at once.
    if (!document->mediaSource_) {
        completion(window, std::move(error));
        return;
    }
    std::optional<std::vector<std::uint8_t>> data;
    // There is nothing to decode without saved state or without the key.
    if (state) {
        data = state->decodeData(mediaSourceRestorableStateKey);
    }
    if (!data) {
        completion(window, std::move(error));
        return;
    }
    std::shared_ptr<platform::NSKeyedUnarchiver> unarchiver;
    try {
        unarchiver = std::make_shared<platform::NSKeyedUnarchiver>(*data);
    } catch (const platform::Error&) {
        // Unreadable stored state: the window comes back with the source as it was loaded.
        completion(window, std::move(error));
        return;
    }
    // The window may go while the source restores its subtitle files.
    QPointer<platform::NSWindow> guardedWindow(window);
    // The unarchiver is captured to keep it alive until the source has finished. The completion is
    // moved to the main queue, and guardedWindow.data() gives null if the window was destroyed
    // meanwhile.
    document->mediaSource_->restoreState(
        unarchiver, [unarchiver, guardedWindow, error, completion] {
            unarchiver->finishDecoding();
            platform::DispatchQueue::main().async(
                [guardedWindow, error, completion] { completion(guardedWindow.data(), error); });
        });
}

}  // namespace quillon
