/*
 * Publishes the state of one chosen MediaPlayer to the platform's now-playing info center and
 * routes the remote commands to it. Registered players sit in a least-recently-used list, kept on
 * the manager's serial queue, which their notifications and noteUserActivity reorder; restored
 * players the user has not acted on stay at the least recent end. Notifications caused by a
 * restoration or by a player's own seeks are told apart through flags and counters in each
 * player's observation, guarded by observationsMutex_. Most changes end in scheduleUpdate, which
 * passes through the main queue and the optional after-restoration hook to update on the manager's
 * queue, where the most recent live player becomes current.
 */
#include "media-player/NowPlayingManager.h"

#include <algorithm>

#include <QImage>

#include "media-player/MediaPlayer.h"
#include "media-player/media-source/MediaSourceMetadata.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/NeverDestroyed.h"

namespace quillon {

using platform::MPNowPlayingInfo;
using platform::MPNowPlayingPlaybackState;
using platform::MPRemoteCommand;
using platform::MPRemoteCommandEvent;
using platform::MPRemoteCommandHandlerStatus;

namespace {

// Keys that the new values replace; the rest stay.
void merge(MPNowPlayingInfo& into, MPNowPlayingInfo from) {
    for (auto& [key, value] : from) {
        into.insert_or_assign(key, std::move(value));
    }
}

// Synchronous, so the body may capture locals by reference and write results into them, as the
// callers below do.
template <typename Body>
void onPlayerQueue(MediaPlayer& player, Body&& body) {
    player.queue()->sync(std::forward<Body>(body));
}

}  // namespace

// Built on the first call by make() with its default environment; a function-local static is
// initialised once even under concurrent first calls.
const std::shared_ptr<NowPlayingManager>& NowPlayingManager::shared() {
    static platform::NeverDestroyed<std::shared_ptr<NowPlayingManager>> manager(make());
    return manager.get();
}

// Always owned by a shared_ptr, which the weak_from_this captures throughout need to yield a
// usable weak pointer.
std::shared_ptr<NowPlayingManager> NowPlayingManager::make(Environment environment) {
    return std::make_shared<NowPlayingManager>(Passkey{}, std::move(environment));
}

NowPlayingManager::NowPlayingManager(Passkey, Environment environment)
    : queue_(platform::DispatchQueue::makeSerial(queueLabel, platform::DispatchQoS::userInitiated)),
      infoCenter_(environment.infoCenter ? *environment.infoCenter
                                         : platform::MPNowPlayingInfoCenter::defaultCenter()),
      commandCenter_(environment.commandCenter
                         ? *environment.commandCenter
                         : platform::MPRemoteCommandCenter::sharedCommandCenter()),
      notificationCenter_(environment.notificationCenter
                              ? *environment.notificationCenter
                              : platform::NotificationCenter::defaultCenter()),
      performAfterRestoration_(std::move(environment.performAfterRestoration)) {
    // Starts with every command disabled and nothing published, until update finds a player.
    for (MPRemoteCommand* command : commandCenter_.allCommands()) {
        command->setEnabled(false);
    }
    infoCenter_.setNowPlayingInfo(std::nullopt);
    infoCenter_.setPlaybackState(MPNowPlayingPlaybackState::stopped);
}

// Only the targets this manager added are removed, and their commands disabled.
NowPlayingManager::~NowPlayingManager() {
    // Nothing else refers to the manager any more: blocks on its queue hold it weakly.
    for (const auto& [command, target] : remoteCommandAndTargetPairs_) {
        command->removeTarget(target);
        command->setEnabled(false);
    }
}

void NowPlayingManager::setPerformAfterRestoration(
    PerformAfterRestoration performAfterRestoration) {
    performAfterRestoration_ = std::move(performAfterRestoration);
}

// currentMediaPlayer_ is written only by update on queue_, so it is read there too; the result is
// null when no player was chosen or the chosen one is gone.
std::shared_ptr<MediaPlayer> NowPlayingManager::currentMediaPlayer() const {
    return queue_->sync([this] { return currentMediaPlayer_.lock(); });
}

// The entry goes at the most recent end, so the next update makes a newly registered player
// current unless another acts after it. Observation and list entry are both keyed by the player's
// address; the weak pointer beside each tells whether that player still lives.
void NowPlayingManager::registerPlayer(const std::shared_ptr<MediaPlayer>& player) {
    platform::precondition(player != nullptr, "Only an existing player can be registered.");
    const MediaPlayer* identity = player.get();
    std::weak_ptr<MediaPlayer> weakPlayer = player;
    // Queued rather than done here, because the list is only touched on queue_.
    queue_->async([weakSelf = weak_from_this(), identity, weakPlayer] {
        if (const auto self = weakSelf.lock()) {
            self->mediaPlayersSortedByLeastRecentlyUsed_.push_back({identity, weakPlayer});
        }
    });
    auto token = notificationCenter_.addObserver(
        "", identity, [weakSelf = weak_from_this()](const platform::Notification& notification) {
            if (const auto self = weakSelf.lock()) {
                self->mediaPlayerDidChange(notification);
            }
        });
    {
        std::lock_guard lock(observationsMutex_);
        // Registering the same player again replaces its observation, dropping the earlier token.
        observations_.insert_or_assign(identity, Observation{weakPlayer, std::move(token)});
    }
    scheduleUpdate();
}

// An unknown player finds nothing to drop or erase, yet still schedules an update; erase_if
// removes every entry with that address.
void NowPlayingManager::unregisterPlayer(const MediaPlayer* player) {
    std::optional<Observation> observation;
    {
        std::lock_guard lock(observationsMutex_);
        if (const auto found = observations_.find(player); found != observations_.end()) {
            observation = std::move(found->second);
            observations_.erase(found);
        }
    }
    // Dropped outside the lock: it waits for deliveries in flight, which take that lock.
    observation.reset();
    queue_->async([weakSelf = weak_from_this(), player] {
        if (const auto self = weakSelf.lock()) {
            std::erase_if(self->mediaPlayersSortedByLeastRecentlyUsed_,
                          [player](const Entry& entry) { return entry.identity == player; });
        }
    });
    scheduleUpdate();
}

// Decides whether a notification shows the user's attention and, if so, moves the player to the
// most recent end. Every path except an unregistered player ends in scheduleUpdate.
void NowPlayingManager::mediaPlayerDidChange(const platform::Notification& notification) {
    const auto* identity = static_cast<const MediaPlayer*>(notification.object);
    platform::precondition(identity != nullptr, "A player's notification names the player.");
    if (notification.name == MediaPlayer::durationDidChangeNotification) {
        // Learnt by reading, which any player that plays does on its own: no sign of the
        // user's attention, so the current player stays what it is.
        scheduleUpdate();
        return;
    }
    std::weak_ptr<MediaPlayer> player;
    bool isTheUsersDoing = true;
    {
        std::lock_guard lock(observationsMutex_);
        const auto found = observations_.find(identity);
        if (found == observations_.end()) {
            return;  // unregistered meanwhile
        }
        player = found->second.player;
        // A restoration in progress or any pending own seek makes the notification not the user's.
        // Example: seekOfItsOwn has raised seeksOfItsOwn to 1, so that seek's notifications only
        // refresh what is published until the count drops back to 0.
        isTheUsersDoing = !found->second.isRestoring && found->second.seeksOfItsOwn == 0;
    }
    if (!isTheUsersDoing) {
        // The restoration's doing, or the player's own: what is published may change, who
        // speaks does not.
        scheduleUpdate();
        return;
    }
    const bool announcesRate = notification.name == MediaPlayer::rateDidChangeNotification;
    queue_->async([weakSelf = weak_from_this(), identity, player, announcesRate] {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // Example: in [R, A, B] with R restored, a non-rate notification from R keeps its flag and
        // puts it back before A, so B stays current. A rate change while R plays ranks it user,
        // giving [A, B, R], and R becomes current.
        Rank rank = Rank::kept;
        const auto& list = self->mediaPlayersSortedByLeastRecentlyUsed_;
        const auto entry = std::find_if(list.begin(), list.end(), [identity](const Entry& each) {
            return each.identity == identity;
        });
        // A restoration never plays: a restored player that plays does so for the user.
        if (announcesRate && entry != list.end() && entry->isRestored) {
            if (const auto strongPlayer = player.lock()) {
                bool isPlaying = false;
                // Manager's queue first, the player's queue second, the same order the command
                // handlers use.
                onPlayerQueue(*strongPlayer, [&] { isPlaying = strongPlayer->isPlaying(); });
                rank = isPlaying ? Rank::user : Rank::kept;
            }
        }
        self->moveToMostRecent(identity, rank);
    });
    scheduleUpdate();
}

// An unregistered player is left alone: nothing is marked, moved or scheduled. Otherwise it joins
// the restored block at the least recent end, behind every player the user has acted on.
void NowPlayingManager::beginRestoration(const std::shared_ptr<MediaPlayer>& player) {
    const MediaPlayer* identity = player.get();
    if (!changeObservation(identity,
                           [](Observation& observation) { observation.isRestoring = true; })) {
        return;
    }
    queue_->async([weakSelf = weak_from_this(), identity] {
        if (const auto self = weakSelf.lock()) {
            self->moveToMostRecent(identity, Rank::restored);
        }
    });
    scheduleUpdate();
}

// The flag is cleared from the block handed to performAfterSeeking, which is set up from the
// player's own queue.
void NowPlayingManager::endRestoration(const std::shared_ptr<MediaPlayer>& player) {
    // The seek to the stored time, and those of the restored tracks, end later; their
    // notifications are the restoration's too.
    player->queue()->sync([&] {
        changeObservationAfterSeeking(
            *player, [](Observation& observation) { observation.isRestoring = false; });
    });
}

// For an unregistered player both the increment and the later decrement find nothing, so the count
// stays balanced.
void NowPlayingManager::seekOfItsOwn(MediaPlayer& player, const std::function<void()>& seek) {
    // Counted before the seek begins, so that nothing it posts is heard before the count.
    changeObservation(&player, [](Observation& observation) { ++observation.seeksOfItsOwn; });
    seek();
    changeObservationAfterSeeking(player,
                                  [](Observation& observation) { --observation.seeksOfItsOwn; });
}

// Returns false for an unregistered player. The change runs under observationsMutex_, so it must
// not take that mutex itself.
bool NowPlayingManager::changeObservation(const MediaPlayer* identity,
                                          const std::function<void(Observation&)>& change) {
    std::lock_guard lock(observationsMutex_);
    const auto found = observations_.find(identity);
    if (found == observations_.end()) {
        return false;
    }
    change(found->second);
    return true;
}

// The block compares only the address, so the weak player decides whether that address still means
// the same player.
void NowPlayingManager::changeObservationAfterSeeking(MediaPlayer& player,
                                                      std::function<void(Observation&)> change) {
    player.performAfterSeeking(queue_,
                               [weakSelf = weak_from_this(), identity = &player,
                                weakPlayer = player.weak_from_this(), change = std::move(change)] {
                                   const auto self = weakSelf.lock();
                                   // A player that has gone took its observation with it as it
                                   // unregistered (and another may have come at its address since).
                                   if (self && !weakPlayer.expired()) {
                                       self->changeObservation(identity, change);
                                   }
                               });
}

// Rank user clears the restored flag, so the player moves past all others and becomes the next
// current one.
void NowPlayingManager::noteUserActivity(const MediaPlayer& player) {
    queue_->async([weakSelf = weak_from_this(), identity = &player] {
        if (const auto self = weakSelf.lock()) {
            self->moveToMostRecent(identity, Rank::user);
        }
    });
    scheduleUpdate();
}

// Rank kept leaves isRestored as it was; restored sets it and user clears it. A restored entry
// goes just before the first unrestored one, an unrestored one to the very end. Example: from [R1,
// R2, A, B], moving R1 with kept gives [R2, R1, A, B], and moving A with user gives [R1, R2, B,
// A]. An unknown address changes nothing.
void NowPlayingManager::moveToMostRecent(const MediaPlayer* identity, Rank rank) {
    auto& list = mediaPlayersSortedByLeastRecentlyUsed_;
    const auto found = std::find_if(list.begin(), list.end(), [identity](const Entry& each) {
        return each.identity == identity;
    });
    if (found == list.end()) {
        return;
    }
    Entry entry = std::move(*found);
    list.erase(found);
    if (rank != Rank::kept) {
        entry.isRestored = rank == Rank::restored;
    }
    // The restored players the user has not acted on come first, the least recent of all.
    const auto place = entry.isRestored
                           ? std::find_if(list.begin(), list.end(),
                                          [](const Entry& each) { return !each.isRestored; })
                           : list.end();
    list.insert(place, std::move(entry));
}

// Off the main queue it re-posts itself there, so the after-restoration hook is only ever called
// from the main queue.
void NowPlayingManager::scheduleUpdate() {
    auto& mainQueue = platform::DispatchQueue::main();
    if (!mainQueue.isCurrent()) {
        mainQueue.async([weakSelf = weak_from_this()] {
            if (const auto self = weakSelf.lock()) {
                self->scheduleUpdate();
            }
        });
        return;
    }
    // Every call asks for its own update, in order: restoration must not reorder them.
    auto work = [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            self->queue_->async([weakSelf] {
                if (const auto self = weakSelf.lock()) {
                    self->update();
                }
            });
        }
    };
    // The hook decides when work runs; work itself only queues update on queue_, and a manager
    // gone by then does nothing.
    if (performAfterRestoration_) {
        performAfterRestoration_(std::move(work));
    } else {
        work();
    }
}

// Walking from the most recent end, the first entry whose player still lives is the candidate;
// dead entries are skipped, not removed.
void NowPlayingManager::update() {
    // A player whose entry outlived it is going: its unregistration is on the way.
    std::shared_ptr<MediaPlayer> candidate;
    for (auto entry = mediaPlayersSortedByLeastRecentlyUsed_.rbegin();
         entry != mediaPlayersSortedByLeastRecentlyUsed_.rend() && !candidate; ++entry) {
        candidate = entry->player.lock();
    }
    // With no live player, commands are removed, the cached info is dropped and the center shows
    // nothing, stopped.
    if (!candidate) {
        currentMediaPlayer_.reset();
        removeRemoteCommands();
        nowPlayingInfo_.reset();
        infoCenter_.setNowPlayingInfo(std::nullopt);
        playbackState_ = MPNowPlayingPlaybackState::stopped;
        infoCenter_.setPlaybackState(playbackState_);
        return;
    }
    // The cached info keeps the static keys between updates; only the dynamic keys are replaced
    // below.
    MPNowPlayingInfo info = nowPlayingInfo_.value_or(MPNowPlayingInfo{});
    // A current player that has gone locks to null, so any live candidate counts as a change and
    // gets fresh commands and static info.
    if (candidate != currentMediaPlayer_.lock()) {
        currentMediaPlayer_ = candidate;
        registerRemoteCommands();
        // A fresh start: artwork, artist or lyrics of the previous file must not stay behind
        // when the new one has none.
        info = makeStaticNowPlayingInfo(*candidate->mediaSource());
    }
    // Dynamic keys win over equal static keys; duration, present in both, takes the value read
    // now.
    auto [dynamicInfo, state] = makeDynamicNowPlayingInfo(*candidate);
    merge(info, std::move(dynamicInfo));
    nowPlayingInfo_ = info;
    infoCenter_.setNowPlayingInfo(std::move(info));
    playbackState_ = state;
    infoCenter_.setPlaybackState(state);
}

std::pair<MPNowPlayingInfo, MPNowPlayingPlaybackState> NowPlayingManager::makeDynamicNowPlayingInfo(
    MediaPlayer& player) {
    const auto& timeObserverManager = player.timeObserverManager();
    // Elapsed time is the render synchronizer's time less the observer's start time, in seconds: a
    // clock at 75 s with a start of 5 s publishes 70.
    const double elapsed = platform::CMTimeGetSeconds(platform::CMTimeSubtract(
        timeObserverManager.renderSynchronizer()->currentTime(), timeObserverManager.startTime()));
    float rate = 0;
    // Read on the player's queue. The default rate published is the desired rate, so a player
    // paused at rate 0 with desired rate 1.5 publishes 0 and 1.5.
    onPlayerQueue(player, [&] { rate = player.rate(); });
    bool isPlaying = false;
    float desiredRate = 1;
    onPlayerQueue(player, [&] {
        isPlaying = player.isPlaying();
        desiredRate = player.desiredPlaybackRate();
    });
    MPNowPlayingInfo info{
        {platform::MPNowPlayingInfoPropertyElapsedPlaybackTime, elapsed},
        {platform::MPNowPlayingInfoPropertyPlaybackRate, static_cast<double>(rate)},
        {platform::MPNowPlayingInfoPropertyDefaultPlaybackRate, static_cast<double>(desiredRate)},
    };
    // A duration that the file does not state grows (or settles) as the file is read; the
    // player's notification of it brings an update here.
    if (const auto& source = player.mediaSource()) {
        info.emplace(platform::MPMediaItemPropertyPlaybackDuration,
                     platform::CMTimeGetSeconds(source->duration()));
    }
    // Never stopped here; stopped is published only when no live player is left.
    return {std::move(info),
            isPlaying ? MPNowPlayingPlaybackState::playing : MPNowPlayingPlaybackState::paused};
}

// Each entry pairs a command with an optional configuration, applied on registration, and a
// handler run with the current player.
std::vector<NowPlayingManager::RemoteCommandConfiguration>
NowPlayingManager::remoteCommandConfigurations() {
    auto setPreferredIntervals = [](MPRemoteCommand& command) {
        static_cast<platform::MPSkipIntervalCommand&>(command).setPreferredIntervals(
            {std::begin(preferredSkipIntervals), std::end(preferredSkipIntervals)});
    };
    // An event that is not a skip event yields 0, which the skip handlers pass on as a zero-second
    // skip.
    auto interval = [](const MPRemoteCommandEvent& event) {
        const auto* skip = dynamic_cast<const platform::MPSkipIntervalCommandEvent*>(&event);
        return skip ? skip->interval() : 0.0;
    };
    return {
        {commandCenter_.pauseCommand, nullptr,
         [](MediaPlayer& player, const MPRemoteCommandEvent&) {
             onPlayerQueue(player, [&] { player.pause(); });
         }},
        {commandCenter_.playCommand, nullptr,
         [](MediaPlayer& player, const MPRemoteCommandEvent&) {
             onPlayerQueue(player, [&] { player.play(); });
         }},
        {commandCenter_.stopCommand, nullptr,
         [](MediaPlayer& player, const MPRemoteCommandEvent&) {
             // Stop pauses; the player stays as it is otherwise.
             onPlayerQueue(player, [&] { player.pause(); });
         }},
        {commandCenter_.togglePlayPauseCommand, nullptr,
         [](MediaPlayer& player, const MPRemoteCommandEvent&) {
             onPlayerQueue(player, [&] { player.togglePlayPause(); });
         }},
        {commandCenter_.skipBackwardCommand, setPreferredIntervals,
         [interval](MediaPlayer& player, const MPRemoteCommandEvent& event) {
             onPlayerQueue(player,
                           [&] { player.skip(-interval(event), MediaPlayer::SkipUnit::seconds); });
         }},
        {commandCenter_.skipForwardCommand, setPreferredIntervals,
         [interval](MediaPlayer& player, const MPRemoteCommandEvent& event) {
             onPlayerQueue(player,
                           [&] { player.skip(interval(event), MediaPlayer::SkipUnit::seconds); });
         }},
        // The desktop's rate control: what the rate menu and slider offer, from slowest to
        // fastest; a rate in between plays as asked.
        {commandCenter_.changePlaybackRateCommand,
         [](MPRemoteCommand& command) {
             static_cast<platform::MPChangePlaybackRateCommand&>(command).setSupportedPlaybackRates(
                 {std::begin(supportedPlaybackRates), std::end(supportedPlaybackRates)});
         },
         [weakSelf = weak_from_this()](MediaPlayer& player, const MPRemoteCommandEvent& event) {
             const auto* change =
                 dynamic_cast<const platform::MPChangePlaybackRateCommandEvent*>(&event);
             // Rejects a missing rate event and any rate not above zero, NaN included, since every
             // comparison with NaN is false.
             if (change == nullptr || !(change->playbackRate() > 0)) {
                 return;
             }
             // Clamped to the first and last supported rates, so a request past either end plays
             // at that end.
             const float rate = std::clamp(change->playbackRate(), supportedPlaybackRates[0],
                                           std::end(supportedPlaybackRates)[-1]);
             onPlayerQueue(player, [&] { player.setDesiredPlaybackRate(rate); });
             // A paused player posts no rate change for a new desired rate, yet the desktop
             // shows it.
             if (const auto self = weakSelf.lock()) {
                 self->scheduleUpdate();
             }
         }},
        {commandCenter_.changePlaybackPositionCommand, nullptr,
         [](MediaPlayer& player, const MPRemoteCommandEvent& event) {
             const auto* change =
                 dynamic_cast<const platform::MPChangePlaybackPositionCommandEvent*>(&event);
             if (change == nullptr) {
                 return;
             }
             onPlayerQueue(player, [&] {
                 // Position in seconds at a timescale of 1000: 12.5 seconds becomes 12500/1000.
                 player.seekOnQueue(platform::CMTimeMakeWithSeconds(change->positionTime(), 1000));
             });
         }},
    };
}

void NowPlayingManager::registerRemoteCommands() {
    // Cleared first so that switching to a new current player leaves one target per command, not
    // two.
    removeRemoteCommands();
    for (auto& configuration : remoteCommandConfigurations()) {
        MPRemoteCommand& command = configuration.command;
        command.setEnabled(true);
        if (configuration.configureCommand) {
            configuration.configureCommand(command);
        }
        // The handler looks up the player when the event arrives, not at registration. It reports
        // success whenever an action ran, even one that returned early.
        auto handler = [weakSelf = weak_from_this(),
                        action = configuration.handleCommand](const MPRemoteCommandEvent& event) {
            const auto self = weakSelf.lock();
            if (!self) {
                return MPRemoteCommandHandlerStatus::noActionableNowPlayingItem;
            }
            // The current player is the queue's to read; the player's queue comes second.
            return self->queue_->sync([&] {
                const auto player = self->currentMediaPlayer_.lock();
                if (!player) {
                    return MPRemoteCommandHandlerStatus::noActionableNowPlayingItem;
                }
                action(*player, event);
                return MPRemoteCommandHandlerStatus::success;
            });
        };
        const auto target = command.addTargetWithHandler(std::move(handler));
        // Kept so that removeRemoteCommands and the destructor can remove exactly these targets.
        remoteCommandAndTargetPairs_.emplace_back(&command, target);
    }
}

void NowPlayingManager::removeRemoteCommands() {
    for (const auto& [command, target] : remoteCommandAndTargetPairs_) {
        command->removeTarget(target);
        command->setEnabled(false);
    }
    remoteCommandAndTargetPairs_.clear();
}

// Dereferences optionalMetadata, so the source must supply one.
MPNowPlayingInfo NowPlayingManager::makeStaticNowPlayingInfo(const MediaSource& source) {
    return makeStaticNowPlayingInfo(source.id(), source.url(), source.duration(),
                                    source.mediaType(), *source.optionalMetadata());
}

MPNowPlayingInfo NowPlayingManager::makeStaticNowPlayingInfo(
    const std::string& identifier, const platform::URL& url, platform::CMTime duration,
    MediaType mediaType, const MediaSource::OptionalMetadata& metadata) {
    using platform::MPNowPlayingInfoMediaType;
    // The title falls back to the URL's last path component; any media type other than audio is
    // published as video.
    MPNowPlayingInfo info{
        {platform::MPNowPlayingInfoPropertyExternalContentIdentifier, identifier},
        {platform::MPNowPlayingInfoPropertyMediaType,
         static_cast<std::int64_t>(mediaType == MediaType::audio
                                       ? MPNowPlayingInfoMediaType::audio
                                       : MPNowPlayingInfoMediaType::video)},
        {platform::MPMediaItemPropertyPlaybackDuration, platform::CMTimeGetSeconds(duration)},
        {platform::MPMediaItemPropertyTitle, metadata.title.value_or(url.lastPathComponent())},
    };
    // emplace leaves an existing key untouched; each key here is added once only.
    auto addIfPresent = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            info.emplace(key, *value);
        }
    };
    addIfPresent(platform::MPMediaItemPropertyArtist, metadata.artist);
    addIfPresent(platform::MPMediaItemPropertyComposer, metadata.composer);
    addIfPresent(platform::MPMediaItemPropertyAlbumTitle, metadata.albumTitle);
    if (metadata.artwork) {
        // Bounds are the artwork's pixel size; the handler decodes the stored bytes again on each
        // request.
        const platform::CGSize bounds{static_cast<platform::CGFloat>(metadata.artwork->width()),
                                      static_cast<platform::CGFloat>(metadata.artwork->height())};
        // The asked size is ignored: whoever shows the picture scales it.
        info.emplace(platform::MPMediaItemPropertyArtwork,
                     std::make_shared<const platform::MPMediaItemArtwork>(
                         bounds, [image = *metadata.artwork](platform::CGSize) {
                             const auto bytes = image.data();
                             QImage decoded;
                             decoded.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
                             return decoded;
                         }));
    }
    addIfPresent(platform::MPMediaItemPropertyLyrics, metadata.lyrics);
    addIfPresent(platform::MPMediaItemPropertyGenre, metadata.genre);
    return info;
}

}  // namespace quillon
