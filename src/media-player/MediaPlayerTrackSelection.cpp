/*
 * Changes which video, audio and primary or secondary subtitles track a MediaPlayer uses, and
 * points its data providers at the new choice. Each public setter goes through setSelectedTrack.
 * Under the selection box's lock, setSelectedTrack skips an unchanged track and runs the type's
 * willSet and didSet hooks around the store; after the lock it re-seeks on the player queue and
 * posts the track's notification. The hooks hand work to the providers by restarting them, so each
 * provider switches tracks on its own queue. Subtitles add one rule: an external track chosen for
 * one position is taken out of the other, so it never shows in both.
 */
#include <mutex>

#include "media-player/MediaPlayer.h"
#include "platform/foundation/FatalError.h"

namespace quillon {

namespace {

// Runs `work` on the provider's queue after cancelling what runs there; the provider is held
// weakly, so work that arrives after it has gone does nothing.
template <typename Provider, typename Work>
void restartProvider(const std::shared_ptr<Provider>& provider, Work work) {
    provider->restart(true,
                      [weakProvider = std::weak_ptr<Provider>(provider), work = std::move(work)] {
                          if (const auto strongProvider = weakProvider.lock()) {
                              work(*strongProvider);
                          }
                      });
}

// Null both for a null track and for one that is not external, so callers treat "no track" like an
// embedded track.
std::shared_ptr<ExternalSubtitlesTrack> asExternal(const std::shared_ptr<SubtitlesTrack>& track) {
    return std::dynamic_pointer_cast<ExternalSubtitlesTrack>(track);
}

}  // namespace

std::shared_ptr<VideoTrack> MediaPlayer::selectedVideoTrack() const {
    return selectedVideoTrack_.wrappedValue();
}
std::shared_ptr<AudioTrack> MediaPlayer::selectedAudioTrack() const {
    return selectedAudioTrack_.wrappedValue();
}
std::shared_ptr<SubtitlesTrack> MediaPlayer::selectedPrimarySubtitlesTrack() const {
    return selectedPrimarySubtitlesTrack_.wrappedValue();
}
std::shared_ptr<SubtitlesTrack> MediaPlayer::selectedSecondarySubtitlesTrack() const {
    return selectedSecondarySubtitlesTrack_.wrappedValue();
}

// Pointer identity decides "unchanged": the same track object set twice, or null over null,
// returns with no hook, re-seek or notification. Both hooks run while the box's lock is held,
// which subtitlesDidSet relies on when it reads the other box.
template <typename Track>
void MediaPlayer::setSelectedTrack(Selection<Track>& box, const Hook<Track>& willSet,
                                   const std::shared_ptr<Track>& newValue,
                                   const Hook<Track>& didSet, const char* notificationName) {
    // The re-seek below waits for the queue.
    platform::precondition(!queue_->isCurrent(),
                           "A track selection must not change on the Media Player Queue.");
    std::shared_ptr<Track> oldValue;
    {
        std::lock_guard lock(*box.lock());
        // modify hands back what its block returns, so true here means the stored track already is
        // newValue.
        const bool unchanged = box.modify([&](std::shared_ptr<Track>& stored) {
            if (stored == newValue) {
                return true;
            }
            oldValue = stored;
            return false;
        });
        if (unchanged) {
            return;
        }
        // Video and audio pass an empty willSet; only subtitles clear the old track before the new
        // one is stored.
        if (willSet) {
            willSet(oldValue);
        }
        box.modify([&](std::shared_ptr<Track>& stored) { stored = newValue; });
        if (didSet) {
            didSet(newValue);
        }
    }
    // A null selection, which only clears, skips the re-seek; the notification is posted either
    // way.
    if (newValue) {
        queue_->sync([this] { reseekToCurrentTime(); });
    }
    postNotification(notificationName);
}

// didSet points the visual provider at the new track and gives its dimensions to both subtitles
// views when there is one. It also reapplies the allowed spatialization formats to the audio
// renderer on every change, null included.
void MediaPlayer::setSelectedVideoTrack(std::shared_ptr<VideoTrack> track) {
    const Hook<VideoTrack> didSet = [this](const std::shared_ptr<VideoTrack>& newValue) {
        restartProvider(visualDataProvider_, [newValue](VisualDataProvider& provider) {
            provider.selectVideoTrack(newValue);
        });
        if (newValue) {
            primarySubtitlesView_->updateVideoDimensions(newValue->dimensions());
            secondarySubtitlesView_->updateVideoDimensions(newValue->dimensions());
        }
        audioRenderer_->setAllowedAudioSpatializationFormats(allowedAudioSpatializationFormats);
    };
    setSelectedTrack<VideoTrack>(selectedVideoTrack_, {}, track, didSet,
                                 selectedVideoTrackDidChangeNotification);
}

// Only the audio provider learns of the change; there is no willSet.
void MediaPlayer::setSelectedAudioTrack(std::shared_ptr<AudioTrack> track) {
    const Hook<AudioTrack> didSet = [this](const std::shared_ptr<AudioTrack>& newValue) {
        restartProvider(audioDataProvider_, [newValue](AudioDataProvider& provider) {
            provider.selectAudioTrack(newValue);
        });
    };
    setSelectedTrack<AudioTrack>(selectedAudioTrack_, {}, track, didSet,
                                 selectedAudioTrackDidChangeNotification);
}

void MediaPlayer::setSelectedPrimarySubtitlesTrack(std::shared_ptr<SubtitlesTrack> track) {
    setSelectedSubtitlesTrack(true, std::move(track));
}

void MediaPlayer::setSelectedSecondarySubtitlesTrack(std::shared_ptr<SubtitlesTrack> track) {
    setSelectedSubtitlesTrack(false, std::move(track));
}

// primary picks the box, the hooks' position and the notification; the two public setters differ
// only in this flag.
void MediaPlayer::setSelectedSubtitlesTrack(bool primary, std::shared_ptr<SubtitlesTrack> track) {
    const Hook<SubtitlesTrack> willSet = [this, primary](const auto& oldValue) {
        subtitlesWillSet(primary, oldValue);
    };
    const Hook<SubtitlesTrack> didSet = [this, primary](const auto& newValue) {
        subtitlesDidSet(primary, newValue);
    };
    setSelectedTrack<SubtitlesTrack>(
        primary ? selectedPrimarySubtitlesTrack_ : selectedSecondarySubtitlesTrack_, willSet, track,
        didSet,
        primary ? selectedPrimarySubtitlesTrackDidChangeNotification
                : selectedSecondarySubtitlesTrackDidChangeNotification);
}

// The old track's reader lets go of it. An external track is cleared from its position's external
// provider; anything else, an embedded track or null, is cleared from that position in the visual
// provider.
void MediaPlayer::subtitlesWillSet(bool primary, const std::shared_ptr<SubtitlesTrack>& oldValue) {
    if (asExternal(oldValue)) {
        restartProvider(primary ? primarySubtitlesDataProvider_ : secondarySubtitlesDataProvider_,
                        [](ExternalSubtitlesDataProvider& provider) {
                            provider.selectSubtitlesTrack(nullptr);
                        });
    } else {
        restartProvider(visualDataProvider_, [primary](VisualDataProvider& provider) {
            if (primary) {
                provider.selectPrimarySubtitlesTrack(nullptr);
            } else {
                provider.selectSecondarySubtitlesTrack(nullptr);
            }
        });
    }
}

void MediaPlayer::subtitlesDidSet(bool primary, const std::shared_ptr<SubtitlesTrack>& newValue) {
    // The provider that held the position may still be busy on its own queue: its late frames
    // and clears must not reach what the new one hands the view.
    const auto external = asExternal(newValue);
    // What the view says about the track's subtitles names the file they are read from.
    std::string fileName;
    // With no track the view gets an empty name and a null track to accept frames from. An
    // external track is named by its own source's file, an embedded one by the player's media
    // source.
    if (newValue) {
        fileName =
            (external ? external->externalMediaSource() : mediaSource_)->url().lastPathComponent();
    }
    (primary ? primarySubtitlesView_ : secondarySubtitlesView_)
        ->acceptFramesOnlyFrom(newValue.get(), std::move(fileName));
    // For an embedded track or null, the visual provider reads that position and the external
    // provider stays as subtitlesWillSet left it.
    if (!external) {
        restartProvider(visualDataProvider_, [primary, newValue](VisualDataProvider& provider) {
            if (primary) {
                provider.selectPrimarySubtitlesTrack(newValue);
            } else {
                provider.selectSecondarySubtitlesTrack(newValue);
            }
        });
        return;
    }
    // An external track is read by one provider only, so it shows in one position at most. The
    // other box shares this box's lock, which the caller holds.
    auto& other = primary ? selectedSecondarySubtitlesTrack_ : selectedPrimarySubtitlesTrack_;
    // Example: primary holds external track T and T is now chosen as secondary. The recursive call
    // clears primary: its willSet clears the primary external provider, its didSet clears the
    // visual provider's primary position, and it posts the primary notification. Only then does
    // secondary go on.
    if (other.wrappedValue() == newValue) {
        setSelectedSubtitlesTrack(!primary, nullptr);
        // The track's decoder must not be used from two queues: the other provider lets go of
        // the track before this one takes it.
        const auto& previousProvider =
            primary ? secondarySubtitlesDataProvider_ : primarySubtitlesDataProvider_;
        // An empty block run synchronously returns only after the blocks queued there before it,
        // so the clearing queued just above has run before this provider takes the track.
        previousProvider->queue()->sync([] {});
    }
    restartProvider(primary ? primarySubtitlesDataProvider_ : secondarySubtitlesDataProvider_,
                    [external](ExternalSubtitlesDataProvider& provider) {
                        provider.selectSubtitlesTrack(external);
                    });
}

}  // namespace quillon
