/*
 * Creates and runs one player's window. windowDidLoad installs the view controller, takes the
 * title bar views, sets the minimum size and aspect ratio, and centres the window at its fitted
 * size before observeNotifications registers the handlers. After that, preferred-size changes,
 * full-screen transitions and sheets come in as notifications and share the stored sizes, the
 * pending-resize flag, the saved corner and the desired title bar alpha. Title bar alpha goes
 * through titlebar_, and handleWindowShown hands the one-time automatic full screen to
 * WindowRestorationObserver.
 */
#include "player-interface/window/MediaPlayerWindowController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "media-player/NowPlayingManager.h"
#include "media-player/media-source/MediaSourceMetadata.h"
#include "platform/appkit/NSVisualEffectView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "player-interface/common/DefaultUserDefaults.h"
#include "player-interface/common/WindowRestorationObserver.h"
#include "player-interface/window/MediaPlayerViewController.h"
#include "player-interface/window/MediaPlayerWindow.h"

namespace quillon {

namespace {

using platform::CGRect;
using platform::CGSize;

// Selects the older-system paths: the title bar's effect view is forced active, and the title bar
// is not animated when a sheet begins.
bool isMacOSBefore11() {
    return platform::ProcessInfo::processInfo()->isMacOSBefore(11, 0, 0);
}

// The window's first content size; windowDidLoad sizes and centres the window itself.
constexpr CGRect initialContentRect{{0, 0}, {640, 360}};

// The content size that the screen's free area leaves the window once what the window system
// and the window draw around a content of `content` (title bar, borders, menu bar) is counted,
// so that the whole window fits that area.
CGSize availableContentSize(const platform::NSWindow& window, const CGRect& visibleFrame,
                            CGSize content) {
    // Whatever the frame adds around the content is subtracted. Say a 640x360 content gives a
    // 640x388 frame and the free area is 1440x875: the result is 1440x847.
    const CGRect frame = window.frameRectForContentRect(CGRect{{0, 0}, content});
    // Standardizing makes the width and height non-negative before they are subtracted from.
    const CGRect visible = visibleFrame.standardized();
    return {visible.size.width - (frame.size.width - content.width),
            visible.size.height - (frame.size.height - content.height)};
}

}  // namespace

// Uses the default title bar access.
std::shared_ptr<MediaPlayerWindowController> MediaPlayerWindowController::make(
    std::shared_ptr<MediaPlayer> player) {
    return make(std::move(player), std::make_shared<MediaPlayerWindowControllerTitlebar>());
}

std::shared_ptr<MediaPlayerWindowController> MediaPlayerWindowController::make(
    std::shared_ptr<MediaPlayer> player,
    std::shared_ptr<MediaPlayerWindowControllerTitlebar> titlebar) {
    // Plain new because the constructor is private. The shared_ptr owner is what lets
    // shared_from_this and weak_from_this work later in windowDidLoad and handleWindowShown.
    return std::shared_ptr<MediaPlayerWindowController>(
        new MediaPlayerWindowController(std::move(player), std::move(titlebar)));
}

MediaPlayerWindowController::MediaPlayerWindowController(
    std::shared_ptr<MediaPlayer> player,
    std::shared_ptr<MediaPlayerWindowControllerTitlebar> titlebar)
    : mediaPlayer_(std::move(player)), titlebar_(std::move(titlebar)) {
    platform::precondition(mediaPlayer_ != nullptr, "A player window needs a player.");
    platform::precondition(titlebar_ != nullptr, "A player window needs a title bar access.");
}

MediaPlayerWindowController::~MediaPlayerWindowController() {
    // No handler may run for a controller that is going.
    observations_.clear();
}

// Starts without the resizable mask; windowDidLoad adds it only when the view controller is
// resizable.
std::shared_ptr<platform::NSWindow> MediaPlayerWindowController::makeManagedWindow() {
    auto window = std::make_shared<MediaPlayerWindow>(
        initialContentRect, platform::NSWindowStyleMaskTitled |
                                platform::NSWindowStyleMaskClosable |
                                platform::NSWindowStyleMaskMiniaturizable);
    window->setIdentifier(mediaPlayerWindowIdentifier);
    return window;
}

void MediaPlayerWindowController::windowDidLoad() {
    // The precondition fails when the window is missing or is not a MediaPlayerWindow.
    auto* window = dynamic_cast<MediaPlayerWindow*>(platform::NSWindowController::window());
    platform::precondition(window != nullptr, "The player window controller has no window.");
    // Moving by the window background and redisplaying on screen-profile changes are the window
    // system's own business here: it moves windows by their title bar and repaints on its own.

    windowTitlebarContainerView_ = titlebar_->titlebarContainerView(*window);
    // The effect view is kept so that windowDidExitFullScreen can set it active again.
    if (isMacOSBefore11()) {
        if (platform::NSVisualEffectView* effectView =
                titlebar_->titlebarVisualEffectView(*window)) {
            effectView->setState(platform::NSVisualEffectState::active);
            windowTitlebarVisualEffectView_ = effectView;
        }
    }

    auto viewController = MediaPlayerViewController::make(mediaPlayer_);
    viewController->setIdentifier(std::string(mediaPlayerViewControllerIdentifier));
    if (!viewController->isControlsViewFloating()) {
        window->setTitlebarAppearsTransparent(true);
    }
    // A weak pointer, so the view controller's delegate reference does not keep this controller
    // alive.
    viewController->setFloatingControlsVisibilityControllerDelegate(
        std::weak_ptr<MediaPlayerFloatingControlsVisibilityControllerDelegate>(shared_from_this()));
    if (viewController->isResizable()) {
        window->setStyleMask(window->styleMask() | platform::NSWindowStyleMaskResizable);
    }
    // Both the view controller and the content view must be in place before
    // updateMinimumSizeConstraints, which reads the view controller's sizes and the window's
    // content view.
    mediaPlayerViewController_ = viewController;
    window->setContentViewController(viewController);

    // Starting from false makes updateMinimumSizeConstraints leave the constraints off. They are
    // then switched on only outside full screen.
    minimumSizeConstraintsActive_ = false;
    updateMinimumSizeConstraints();
    if (!window->isInFullScreen()) {
        setMinimumSizeConstraintsActive(true);
    }

    // Must follow the minimum-size update, because contentAspectRatio reads
    // isMinimumSizeLimitedByScreen_.
    window->setContentAspectRatio(contentAspectRatio());
    // Without a main screen the window keeps its initial 640x360 content rect and is not centred.
    if (const auto visibleFrame = platform::NSWindow::mainScreenVisibleFrame()) {
        const CGSize size = fittedWindowFrameSize(*window, *visibleFrame);
        window->setFrame(CGRect{{0, 0}, size}, false);
        window->center();
    }

    platform::NSWindowController::windowDidLoad();
    observeNotifications();

    // The title bar starts opaque, whatever the floating controls ask later.
    desiredTitlebarAlpha_ = 1.0;
    setTitlebarAlpha(1.0, false);
}

void MediaPlayerWindowController::observeNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    const std::weak_ptr<MediaPlayerWindowController> weakSelf = weak_from_this();
    // Turns a member function into a notification callback holding only a weak pointer. Once the
    // controller is gone, lock fails and the notification is ignored.
    const auto handler = [weakSelf](void (MediaPlayerWindowController::*method)()) {
        return [weakSelf, method](const platform::Notification&) {
            if (auto self = weakSelf.lock()) {
                ((*self).*method)();
            }
        };
    };
    const auto* viewController = mediaPlayerViewController_.get();
    // Scoped to this controller's own view controller. Each token goes into observations_, which
    // the destructor clears.
    observations_.push_back(center.addObserver(
        MediaPlayerViewController::preferredSizeDidChangeNotification, viewController,
        handler(&MediaPlayerWindowController::preferredSizeDidChange)));

    const platform::NSWindow* window = platform::NSWindowController::window();
    const std::pair<const char*, void (MediaPlayerWindowController::*)()> windowHandlers[] = {
        {platform::NSWindowWillEnterFullScreenNotification,
         &MediaPlayerWindowController::windowWillEnterFullScreen},
        {platform::NSWindowDidEnterFullScreenNotification,
         &MediaPlayerWindowController::windowDidEnterFullScreen},
        {platform::NSWindowWillExitFullScreenNotification,
         &MediaPlayerWindowController::windowWillExitFullScreen},
        {platform::NSWindowDidExitFullScreenNotification,
         &MediaPlayerWindowController::windowDidExitFullScreen},
        {platform::NSWindowWillBeginSheetNotification,
         &MediaPlayerWindowController::windowWillBeginSheet},
        {platform::NSWindowDidEndSheetNotification,
         &MediaPlayerWindowController::windowDidEndSheet},
    };
    // Each of the six window notifications is scoped to this window only.
    for (const auto& [name, method] : windowHandlers) {
        observations_.push_back(center.addObserver(name, window, handler(method)));
    }
    // The film the user brings forward is the one the media keys are for.
    observations_.push_back(center.addObserver(
        platform::NSWindowDidBecomeKeyNotification, window,
        [player = std::weak_ptr<MediaPlayer>(mediaPlayer_)](const platform::Notification&) {
            // A weak pointer, so the observer never keeps the player alive.
            if (const auto strongPlayer = player.lock()) {
                NowPlayingManager::shared()->noteUserActivity(*strongPlayer);
            }
        }));
}

// Marks the window as restored, which stops enterFullScreenAutomaticallyIfNeeded from acting.
void MediaPlayerWindowController::restoreState(platform::NSKeyedUnarchiver& coder) {
    platform::NSWindowController::restoreState(coder);
    isRestoredFromPersistedState_ = true;
}

// The metadata title wins when present. Without a source, metadata or title, the document's
// display name is used unchanged.
std::string MediaPlayerWindowController::windowTitleForDocumentDisplayName(
    const std::string& displayName) const {
    const auto& source = mediaPlayer_->mediaSource();
    if (source) {
        if (const auto& metadata = source->optionalMetadata(); metadata && metadata->title) {
            return *metadata->title;
        }
    }
    return displayName;
}

void MediaPlayerWindowController::handleWindowShown() {
    platform::precondition(platform::DispatchQueue::main().isCurrent(),
                           "A player window is shown on the main thread.");
    // The closure runs through WindowRestorationObserver with this controller, rather than
    // entering full screen immediately.
    WindowRestorationObserver::shared().performAfterRestoration(
        shared_from_this(), [](MediaPlayerWindowController& controller) {
            controller.enterFullScreenAutomaticallyIfNeeded();
        });
}

void MediaPlayerWindowController::enterFullScreenAutomaticallyIfNeeded() {
    // The flag is cleared before the restoration check, so a restored window never enters full
    // screen automatically on a later appearance either.
    if (!isFirstAppearance_) {
        return;
    }
    isFirstAppearance_ = false;
    if (isRestoredFromPersistedState_) {
        return;
    }
    if (platform::UserDefaults::standard().boolForKey(QPEnterFullScreenAutomaticallyOnOpen)) {
        platform::NSWindow* window = this->window();
        // toggleFullScreen toggles, so checking first keeps a window already in full screen from
        // leaving it.
        if (window != nullptr && !window->isInFullScreen()) {
            window->toggleFullScreen(nullptr);
        }
    }
}

// Title bar

bool MediaPlayerWindowController::isTitlebarAlwaysShown() const {
    const platform::NSWindow* window = platform::NSWindowController::window();
    if (window == nullptr) {
        return false;
    }
    // A window counts as keeping its title bar opaque while in full screen or while any sheet is
    // attached.
    return window->isInFullScreen() || !window->sheets().empty();
}

void MediaPlayerWindowController::showTitlebar(bool animated) {
    // The desired alpha is recorded even when it is not applied now. windowWillExitFullScreen and
    // windowDidEndSheet apply it later.
    desiredTitlebarAlpha_ = 1.0;
    if (!isTitlebarAlwaysShown()) {
        setTitlebarAlpha(desiredTitlebarAlpha_, animated);
    }
}

void MediaPlayerWindowController::hideTitlebar(bool animated) {
    desiredTitlebarAlpha_ = 0.0;
    if (!isTitlebarAlwaysShown()) {
        setTitlebarAlpha(desiredTitlebarAlpha_, animated);
    }
}

// Does nothing without a window.
void MediaPlayerWindowController::setTitlebarAlpha(double alpha, bool animated) {
    if (platform::NSWindow* window = platform::NSWindowController::window()) {
        titlebar_->setTitlebarAlphaValue(*window, alpha, animated);
    }
}

// Sizes

void MediaPlayerWindowController::updateMinimumSizeConstraints() {
    // The constraints are lifted while the minimum is recomputed and come back only if they were
    // in force. In full screen they therefore stay off.
    const bool wasActive = minimumSizeConstraintsActive_;
    setMinimumSizeConstraintsActive(false);
    minimumContentSize_ = CGSize{0, 0};
    isMinimumSizeLimitedByScreen_ = false;
    if (mediaPlayerViewController_) {
        const CGSize minimum = mediaPlayerViewController_->minimumSize();
        minimumContentSize_ = minimum;
        const platform::NSWindow* window = std::as_const(*this).window();
        // With no window or no screen, the view controller's minimum is used unclipped and is not
        // marked as limited.
        if (const auto visibleFrame = window ? window->screenVisibleFrame() : std::nullopt) {
            minimumContentSize_ =
                fitMinimumSize(minimum, mediaPlayerViewController_->fittingSize(),
                               availableContentSize(*window, *visibleFrame, minimum));
            // Any change made by the screen fit marks the minimum as limited, and
            // contentAspectRatio then follows it.
            isMinimumSizeLimitedByScreen_ = !(minimumContentSize_ == minimum);
        }
    }
    if (wasActive) {
        setMinimumSizeConstraintsActive(true);
    }
}

CGSize MediaPlayerWindowController::fitMinimumSize(CGSize minimum, CGSize fitting,
                                                   CGSize available) {
    // A free area with no positive size clips nothing. Otherwise, with minimum 2000x300, fitting
    // 400x150 and available 1440x847, the result is 1440x300. A fitting width of 1600 would still
    // win over the 1440.
    if (!(available.width > 0 && available.height > 0)) {
        return minimum;
    }
    return {std::max(fitting.width, std::min(minimum.width, available.width)),
            std::max(fitting.height, std::min(minimum.height, available.height))};
}

CGSize MediaPlayerWindowController::contentAspectRatio() const {
    // In the limited case the ratio is the clipped shape, for example 1440x300, not the picture's.
    if (isMinimumSizeLimitedByScreen_) {
        return minimumContentSize_;
    }
    return mediaPlayerViewController_ ? mediaPlayerViewController_->preferredSize() : CGSize{0, 0};
}

void MediaPlayerWindowController::setMinimumSizeConstraintsActive(bool active) {
    minimumSizeConstraintsActive_ = active;
    applyMinimumSizeConstraints();
}

void MediaPlayerWindowController::applyMinimumSizeConstraints() {
    const platform::NSWindow* window = platform::NSWindowController::window();
    QWidget* contentView = window ? window->contentView() : nullptr;
    if (contentView == nullptr) {
        return;
    }
    // Rounding keeps, for example, a 359.5 minimum at 360 rather than truncating it to 359.
    if (minimumSizeConstraintsActive_) {
        // Rounded as window frames are, so that a frame of exactly the preferred size fits.
        contentView->setMinimumSize(static_cast<int>(std::lround(minimumContentSize_.width)),
                                    static_cast<int>(std::lround(minimumContentSize_.height)));
    } else {
        // Zero removes the minimum.
        contentView->setMinimumSize(0, 0);
    }
}

CGSize MediaPlayerWindowController::preferredWindowFrameSize(const platform::NSWindow& window,
                                                             const CGRect& visibleFrame) const {
    // Points are device-independent pixels for views, windows and screens alike, so the
    // preferred size needs no conversion on its way to the screen.
    const CGSize preferred =
        mediaPlayerViewController_ ? mediaPlayerViewController_->preferredSize() : CGSize{0, 0};
    const double w = preferred.width;
    const double h = preferred.height;
    const CGSize available = availableContentSize(window, visibleFrame, preferred);
    // The scale is never below 1. With preferred 1920x1080 and available 1440x847, the ratios are
    // 1.333 and 1.275, so 1.333 wins and the content becomes 1440x810.
    double scale = 1.0;
    // Without a positive free area the preferred size is used at scale 1.
    if (available.width > 0 && available.height > 0) {
        scale = std::max({w / available.width, h / available.height, 1.0});
    }
    return window.frameRectForContentRect(CGRect{{0, 0}, {w / scale, h / scale}}).size;
}

CGSize MediaPlayerWindowController::fittedWindowFrameSize(const platform::NSWindow& window,
                                                          const CGRect& visibleFrame) const {
    const CGSize preferred = preferredWindowFrameSize(window, visibleFrame);
    const CGSize least = window.frameRectForContentRect(CGRect{{0, 0}, minimumContentSize_}).size;
    // Each dimension grows on its own, so the result can leave the preferred shape where the least
    // size is larger.
    return {std::max(preferred.width, least.width), std::max(preferred.height, least.height)};
}

void MediaPlayerWindowController::setWindowFrameFromPreferredSize(
    std::optional<platform::CGPoint> topLeft) {
    platform::NSWindow* window = platform::NSWindowController::window();
    if (window == nullptr) {
        return;
    }
    // Without a screen the window's frame is left unchanged.
    const auto visibleFrame = window->screenVisibleFrame();
    if (!visibleFrame) {
        return;
    }
    const CGSize size = fittedWindowFrameSize(*window, *visibleFrame);
    // Frames count downwards from the top here, so keeping the origin keeps the top-left corner.
    const CGRect frame = window->frame();
    // The corner saved before full screen takes precedence over the current frame.
    const platform::CGPoint origin =
        topLeft.value_or(platform::CGPoint{frame.minX(), frame.minY()});
    window->setFrame(CGRect{origin, size}, true, true);
}

// Notifications

void MediaPlayerWindowController::preferredSizeDidChange() {
    platform::NSWindow* window = platform::NSWindowController::window();
    // The least size first: where the screen limits it, the ratio follows it.
    updateMinimumSizeConstraints();
    if (window != nullptr && mediaPlayerViewController_) {
        window->setContentAspectRatio(contentAspectRatio());
    }
    // In full screen the resize is only noted; windowDidExitFullScreen carries it out.
    if (window != nullptr && window->isInFullScreen()) {
        needsSetWindowFrameFromPreferredSize_ = true;
        return;
    }
    needsSetWindowFrameFromPreferredSize_ = false;
    setWindowFrameFromPreferredSize();
}

void MediaPlayerWindowController::windowWillEnterFullScreen() {
    if (const platform::NSWindow* window = platform::NSWindowController::window()) {
        // Saved here because the frame is reliable only before the transition.
        frameOriginBeforeFullScreen_ = window->frame().origin;
    }
    // The minimum stays lifted for all of full screen; windowDidExitFullScreen puts it back.
    setMinimumSizeConstraintsActive(false);
}

void MediaPlayerWindowController::windowDidEnterFullScreen() {
    // The title bar is opaque in full screen, whatever the floating controls last asked for.
    setTitlebarAlpha(1.0, false);
}

void MediaPlayerWindowController::windowWillExitFullScreen() {
    const platform::NSWindow* window = platform::NSWindowController::window();
    // With a sheet attached the title bar stays opaque; windowDidEndSheet restores the desired
    // alpha.
    if (window != nullptr && !window->sheets().empty()) {
        return;
    }
    // The desired alpha is applied without animation before the window leaves full screen.
    setTitlebarAlpha(desiredTitlebarAlpha_, false);
}

void MediaPlayerWindowController::windowDidExitFullScreen() {
    // On older systems the title bar's effect view is set active again after full screen.
    if (isMacOSBefore11() && windowTitlebarVisualEffectView_) {
        windowTitlebarVisualEffectView_->setState(platform::NSVisualEffectState::active);
    }
    setMinimumSizeConstraintsActive(true);
    // The saved corner is cleared even when no resize is pending, so the next full-screen entry
    // records a fresh one.
    const auto topLeft = std::exchange(frameOriginBeforeFullScreen_, std::nullopt);
    if (needsSetWindowFrameFromPreferredSize_) {
        needsSetWindowFrameFromPreferredSize_ = false;
        setWindowFrameFromPreferredSize(topLeft);
    }
}

void MediaPlayerWindowController::windowWillBeginSheet() {
    // Animated only on systems of version 11 and later.
    setTitlebarAlpha(1.0, !isMacOSBefore11());
}

void MediaPlayerWindowController::windowDidEndSheet() {
    // In full screen, or with another sheet still attached, the title bar stays opaque.
    if (!isTitlebarAlwaysShown()) {
        setTitlebarAlpha(desiredTitlebarAlpha_, true);
    }
}

}  // namespace quillon
