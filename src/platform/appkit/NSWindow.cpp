/*
 * Wraps a Qt main window in an AppKit-style window: the style mask picks the Qt window flags and
 * the layout's size rule, and frameMargins joins the window's own area to the frame the window
 * system draws around it. Until the window is framed, its margins come from the window manager's
 * forecast or the last framed window. A frame placed while hidden is kept in provisionalFrame_,
 * and frameExtentsDidChange redoes the placement once real extents arrive. Full-screen state
 * follows Qt's window-state events, which post the notifications and show or hide the menu bar.
 * The content aspect ratio is kept by window manager hints, plus a delayed resize once the user
 * stops resizing.
 */
#include "platform/appkit/NSWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSToolbar.h"
#include "platform/appkit/NSViewController.h"
#include "platform/appkit/WindowCascade.h"
#include "platform/appkit/WindowFrameExtents.h"
#include "platform/appkit/WindowManagerAspectHints.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

namespace {

// Used by animationResizeTime: an edge that moves 300 points gives 0.2 * 300 / 150 = 0.4 seconds.
constexpr double kResizeSecondsPer150Points = 0.2;
// How long a window that the window manager let leave its aspect ratio waits for the user to
// stop resizing before it takes its size back.
constexpr int kAspectRatioCorrectionDelayMilliseconds = 150;
// How far below a revealed menu bar the pointer may go before the menu bar hides again.
constexpr int kMenuBarRevealSlack = 8;

// CustomizeWindowHint makes Qt show only the buttons added here. A mask without Titled, Borderless
// included, gets a frameless window. Resizable only adds the maximise button: the size itself is
// locked through the layout's size constraint.
Qt::WindowFlags qtWindowFlags(NSWindowStyleMask styleMask) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (styleMask & NSWindowStyleMaskTitled) {
        flags |= Qt::WindowTitleHint;
    } else {
        flags |= Qt::FramelessWindowHint;
    }
    if (styleMask & NSWindowStyleMaskClosable) {
        flags |= Qt::WindowCloseButtonHint;
    }
    if (styleMask & NSWindowStyleMaskMiniaturizable) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (styleMask & NSWindowStyleMaskResizable) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

// An absent or hidden menu bar counts as zero. Height-for-width lets a menu bar that wraps report
// a taller height at a narrow width. A result of zero or less, such as the -1 used when it has no
// height-for-width, falls back to the size hint.
int menuBarHeight(const QWidget* menuBar, int width) {
    if (menuBar == nullptr || menuBar->isHidden()) {
        return 0;
    }
    const int wrapped = menuBar->hasHeightForWidth() ? menuBar->heightForWidth(width) : -1;
    return wrapped > 0 ? wrapped : menuBar->sizeHint().height();
}

// What the window system drew around the last titled window it framed: what a window that the
// window manager will not say anything about is expected to get.
std::optional<QMargins>& lastFramedMargins() {
    // Shared by every window and empty until a visible titled window first publishes extents that
    // are not null.
    static std::optional<QMargins> margins;
    return margins;
}

// Standardising turns a negative size into a positive one with the origin moved. Each value is
// rounded to the nearest integer and sizes are at least 1, so {10.4, 20.6, 0.3, 50} becomes (10,
// 21, 1, 50).
QRect toQRect(const CGRect& rect) {
    const CGRect r = rect.standardized();
    return {static_cast<int>(std::lround(r.origin.x)), static_cast<int>(std::lround(r.origin.y)),
            std::max(1, static_cast<int>(std::lround(r.size.width))),
            std::max(1, static_cast<int>(std::lround(r.size.height)))};
}

CGRect toCGRect(const QRect& r) {
    return {{static_cast<CGFloat>(r.x()), static_cast<CGFloat>(r.y())},
            {static_cast<CGFloat>(r.width()), static_cast<CGFloat>(r.height())}};
}

// Zero without a toolbar, its widget, or while the widget is hidden. The size hint is read rather
// than the current height, so the value holds before layout has run.
int toolbarHeight(const NSWindow& window) {
    const NSToolbar* toolbar = window.toolbar();
    if (toolbar == nullptr || toolbar->toolBar() == nullptr || toolbar->toolBar()->isHidden()) {
        return 0;
    }
    return toolbar->toolBar()->sizeHint().height();
}

}  // namespace

// The content rectangle becomes the widget's own geometry directly, size and then position, each
// rounded and at least 1 point in size.
NSWindow::NSWindow(const CGRect& contentRect, NSWindowStyleMask styleMask)
    : QMainWindow(nullptr, qtWindowFlags(styleMask)), styleMask_(styleMask) {
    const CGRect rect = contentRect.standardized();
    resize(std::max(1, static_cast<int>(std::lround(rect.size.width))),
           std::max(1, static_cast<int>(std::lround(rect.size.height))));
    move(static_cast<int>(std::lround(rect.origin.x)),
         static_cast<int>(std::lround(rect.origin.y)));
    // SetFixedSize makes the layout give the window its size hint and follow it when the content
    // changes.
    if (!(styleMask & NSWindowStyleMaskResizable)) {
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    }
    // Each resizeEvent restarts this single-shot timer, so the correction runs only 150 ms after
    // the last resize report.
    aspectRatioCorrectionTimer_.setSingleShot(true);
    aspectRatioCorrectionTimer_.setInterval(kAspectRatioCorrectionDelayMilliseconds);
    QObject::connect(&aspectRatioCorrectionTimer_, &QTimer::timeout, this,
                     [this] { correctSizeForAspectRatioIfNeeded(); });
    if (const NSApplication* application = NSApplication::shared()) {
        application->installMainMenu(*this);
    }
    // The static initialiser runs once per process, on the first window built, and installs one
    // global handler. The dynamic_cast skips widgets that are not NSWindows.
    static const bool watchesFrameExtents = [] {
        WindowFrameExtents::setChangeHandler([](QWidget& window) {
            if (auto* nsWindow = dynamic_cast<NSWindow*>(&window)) {
                nsWindow->frameExtentsDidChange();
            }
        });
        return true;
    }();
    (void)watchesFrameExtents;
}

// The widgets are unparented before QMainWindow deletes its children, so the controllers that hold
// them through shared_ptr keep them alive.
NSWindow::~NSWindow() {
    // The content view and the toolbar widget belong to their controllers.
    if (QWidget* content = takeCentralWidget()) {
        content->setParent(nullptr);
    }
    if (toolbar_ && toolbar_->toolBar() != nullptr) {
        removeToolBar(toolbar_->toolBar());
        toolbar_->toolBar()->setParent(nullptr);
    }
}

std::string NSWindow::identifier() const {
    return objectName().toStdString();
}

void NSWindow::setIdentifier(const std::string& identifier) {
    setObjectName(QString::fromStdString(identifier));
}

std::string NSWindow::title() const {
    return windowTitle().toStdString();
}

void NSWindow::setTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

// The old toolbar's widget is removed and unparented first, so its NSToolbar keeps it. Passing
// null only removes the old one.
void NSWindow::setToolbar(std::shared_ptr<NSToolbar> toolbar) {
    if (toolbar_ && toolbar_->toolBar() != nullptr) {
        removeToolBar(toolbar_->toolBar());
        toolbar_->toolBar()->setParent(nullptr);
    }
    toolbar_ = std::move(toolbar);
    if (toolbar_ && toolbar_->toolBar() != nullptr) {
        addToolBar(Qt::TopToolBarArea, toolbar_->toolBar());
        toolbar_->toolBar()->show();
    }
}

// The previous view is unparented, not deleted, for the same reason as in the destructor. A null
// controller leaves the window without a central widget.
void NSWindow::setContentViewController(std::shared_ptr<NSViewController> controller) {
    if (QWidget* previous = takeCentralWidget()) {
        previous->setParent(nullptr);
    }
    contentViewController_ = std::move(controller);
    if (contentViewController_) {
        QWidget* view = contentViewController_->view();
        setCentralWidget(view);
        view->show();
    }
}

CGRect NSWindow::frame() const {
    return toCGRect(geometry().marginsAdded(frameMargins()));
}

// Cases in order: no title bar or full screen gives zero margins; published extents win next;
// otherwise the cached forecast for the current native window is used.
QMargins NSWindow::frameMargins() const {
    if (!(styleMask_ & NSWindowStyleMaskTitled) || (windowState() & Qt::WindowFullScreen)) {
        return {};
    }
    // Asking creates the native window; nothing about the window changes for that.
    auto& window = const_cast<NSWindow&>(*this);
    // Published extents are recorded for later windows only while visible and not null, so that
    // empty extents reported before framing do not replace a real value.
    if (const auto published = WindowFrameExtents::published(window)) {
        if (isVisible() && !published->isNull()) {
            lastFramedMargins() = *published;
        }
        return *published;
    }
    // The cache is keyed by native window id, so a window whose native window is recreated, as
    // setWindowFlags can do, asks again. Fallbacks in order: the window manager's answer, the last
    // framed margins, then zero.
    const WId id = window.winId();
    if (!expectedFrameMargins_ || expectedFrameMargins_->first != id) {
        const auto answered = WindowFrameExtents::requestFromWindowManager(window);
        expectedFrameMargins_.emplace(id,
                                      answered.value_or(lastFramedMargins().value_or(QMargins())));
    }
    return expectedFrameMargins_->second;
}

int NSWindow::chromeHeight(int width) const {
    return menuBarHeight(menuWidget(), width) + toolbarHeight(*this);
}

// Chrome is measured at the content width. With content {100, 100, 400, 300}, margins left 1, top
// 30, right 1, bottom 1, and a 24-point menu bar, above is 54 and the frame is {99, 46, 402, 355}.
CGRect NSWindow::frameRectForContentRect(const CGRect& contentRect) const {
    const CGRect rect = contentRect.standardized();
    const QMargins margins = frameMargins();
    const int above = chromeHeight(static_cast<int>(std::lround(rect.size.width))) + margins.top();
    return {{rect.origin.x - margins.left(), rect.origin.y - above},
            {rect.size.width + margins.left() + margins.right(),
             rect.size.height + above + margins.bottom()}};
}

// Uses the largest move of the four edges: moving the left edge 75 and the right edge 300 gives
// 300, so 0.4 seconds. An unchanged frame gives 0.
double NSWindow::animationResizeTime(const CGRect& newFrame) const {
    const CGRect current = frame();
    const CGRect target = newFrame.standardized();
    const double distance = std::max(
        {std::abs(target.minX() - current.minX()), std::abs(target.minY() - current.minY()),
         std::abs(target.maxX() - current.maxX()), std::abs(target.maxY() - current.maxY())});
    return kResizeSecondsPer150Points * distance / 150.0;
}

// When there is an application it does the ordering alone and the direct show, raise and activate
// are skipped.
void NSWindow::makeKeyAndOrderFront() {
    if (NSApplication* application = NSApplication::shared()) {
        application->orderFrontWindow(*this);
        return;
    }
    show();
    raise();
    activateWindow();
}

// Falls back to the primary screen and does nothing without any screen. Margins are included so
// the title bar is centred with the rest.
void NSWindow::center() {
    QScreen* screen = this->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    QRect frame = geometry().marginsAdded(frameMargins());
    frame.moveCenter(screen->availableGeometry().center());
    placeFrame(frame);
}

// While hidden, the frame and the margins it was computed with are kept so that
// frameExtentsDidChange can redo the placement if those margins turn out wrong. A visible window
// drops any such record.
void NSWindow::placeFrame(const QRect& frame) {
    const QMargins margins = frameMargins();
    // The window's own area, not its frame's corner: where the window system has not framed the
    // window yet, Qt would otherwise take the corner for the area's.
    const QRect area = frame.marginsRemoved(margins);
    const QRect geometry(area.topLeft(), area.size().expandedTo({1, 1}));
    setGeometry(geometry);
    watchPlacement(geometry);
    if (isVisible()) {
        provisionalFrame_.reset();
    } else {
        provisionalFrame_.emplace(frame, margins);
    }
}

void NSWindow::watchPlacement(const QRect& geometry) {
    // A native window made after this is made in its place: nothing earlier can be reported.
    QWindow* handle = windowHandle();
    // Without a native window no report can confirm the placement, so nothing stays unconfirmed.
    if (handle == nullptr) {
        unconfirmedPlacement_.reset();
        return;
    }
    unconfirmedPlacement_ = geometry;
    // (Again each time: the full-screen pointer watch removes the filter it shares.)
    handle->installEventFilter(this);
    placementWatchedHandle_ = handle;
}

// Between a request and its confirmation, this gives the requested frame rather than an older
// place the window system may still report.
CGRect NSWindow::placedFrame() const {
    if (!unconfirmedPlacement_ || !isVisible()) {
        return frame();
    }
    return toCGRect(unconfirmedPlacement_->marginsAdded(frameMargins()));
}

void NSWindow::frameExtentsDidChange() {
    if (!provisionalFrame_ || !isVisible()) {
        return;
    }
    // When published extents equal the assumed ones, nothing moves and provisionalFrame_ stays.
    const auto [frame, assumed] = *provisionalFrame_;
    // Full screen, maximised or minimised from the start: no longer the frame that was given.
    // (The window manager may have shaped the window to its aspect ratio meanwhile: that is
    // done again below.)
    if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) {
        provisionalFrame_.reset();
        return;
    }
    const auto published = WindowFrameExtents::published(*this);
    if (!published || *published == assumed) {
        return;
    }
    provisionalFrame_.reset();
    // The remembered frame is split with the real margins: frame {0, 0, 500, 400} and published
    // margins {1, 30, 1, 1} give area {1, 30, 498, 369}.
    QRect area = frame.marginsRemoved(*published);
    if (!(styleMask_ & NSWindowStyleMaskResizable)) {
        // Its content decides its size.
        area.setSize(size());
    } else if (contentAspectRatio_.width > 0 && contentAspectRatio_.height > 0) {
        const int chrome = chromeHeight(area.width());
        const double ratio = contentAspectRatio_.width / contentAspectRatio_.height;
        const int contentHeight = std::max(1, area.height() - chrome);
        if (area.width() > contentHeight * ratio) {
            area.setWidth(static_cast<int>(std::lround(contentHeight * ratio)));
        } else {
            area.setHeight(static_cast<int>(std::lround(area.width() / ratio)) + chrome);
        }
    }
    // Clamped to the minimum size. The published margins then become the default for windows
    // framed later.
    setGeometry(QRect(area.topLeft(), area.size().expandedTo(minimumSize())));
    lastFramedMargins() = *published;
}

void NSWindow::makeFirstResponder(QWidget* responder) {
    if (responder != nullptr) {
        responder->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The window itself takes the focus: merely clearing it would let Qt hand it to the first
    // control as soon as the window is activated.
    if (QWidget* focused = focusWidget(); focused != nullptr && focused != this) {
        focused->clearFocus();
    }
    setFocus(Qt::OtherFocusReason);
}

// Delivers queued LayoutRequest events for every object first, then activates this window's
// layout. With SetFixedSize, that resizes the window to its content.
void NSWindow::layoutIfNeeded() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    layout()->activate();
}

void NSWindow::setStyleMask(NSWindowStyleMask styleMask) {
    // The caller's full-screen bit is ignored and the current one is kept, because only
    // window-state events change it.
    const auto kept = static_cast<NSWindowStyleMask>(styleMask_ & NSWindowStyleMaskFullScreen);
    const auto mask = static_cast<NSWindowStyleMask>(
        (styleMask & ~static_cast<unsigned>(NSWindowStyleMaskFullScreen)) | kept);
    if (mask == styleMask_) {
        return;
    }
    // setWindowFlags hides a visible widget, so a window that was showing is shown again
    // afterwards.
    const bool wasVisible = isVisible();
    styleMask_ = mask;
    setWindowFlags(qtWindowFlags(mask));
    layout()->setSizeConstraint((mask & NSWindowStyleMaskResizable) ? QLayout::SetDefaultConstraint
                                                                    : QLayout::SetFixedSize);
    if (wasVisible) {
        show();
    }
}

// Entering clears the minimised bit, so a minimised window comes up full screen. The announced
// flag only covers window-state events delivered during this call.
void NSWindow::toggleFullScreen(QObject*) {
    const bool enter = !isInFullScreen();
    NotificationCenter::defaultCenter().post(
        enter ? NSWindowWillEnterFullScreenNotification : NSWindowWillExitFullScreenNotification,
        this);
    // Qt reports the new state through a window-state event, from inside the request or later
    // from the window manager; the did notification goes out from there.
    isFullScreenChangeAnnounced_ = true;
    const Qt::WindowStates state = windowState();
    setWindowState(enter ? (state & ~Qt::WindowMinimized) | Qt::WindowFullScreen
                         : state & ~Qt::WindowFullScreen);
    // Shows the window so the requested state is applied if it was hidden.
    show();
    isFullScreenChangeAnnounced_ = false;
}

// The base class handles the event first. Activation is reported only when this window gains it,
// not when it loses it.
void NSWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        windowStateDidChange();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Windows that come up later step from the one in front.
        WindowCascade::noteWindowBroughtForward(*this);
        NotificationCenter::defaultCenter().post(NSWindowDidBecomeKeyNotification, this);
    }
}

// In these states the window system decides the geometry, so a pending placement can no longer be
// confirmed.
void NSWindow::windowStateDidChange() {
    if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) {
        // The window system places the window now.
        unconfirmedPlacement_.reset();
    }
    const bool inFullScreen = (windowState() & Qt::WindowFullScreen) != 0;
    // isInFullScreen reads the style-mask bit, which only this method changes. Maximise and
    // minimise changes that leave full screen as it was stop here.
    if (inFullScreen == isInFullScreen()) {
        return;
    }
    auto& center = NotificationCenter::defaultCenter();
    if (!isFullScreenChangeAnnounced_) {
        // The window manager (or another part of Qt) changed the state on its own.
        center.post(inFullScreen ? NSWindowWillEnterFullScreenNotification
                                 : NSWindowWillExitFullScreenNotification,
                    this);
    }
    styleMask_ = inFullScreen
                     ? styleMask_ | NSWindowStyleMaskFullScreen
                     : static_cast<NSWindowStyleMask>(styleMask_ & ~NSWindowStyleMaskFullScreen);
    // Each entry or exit starts with the menu bar not revealed, so in full screen it is hidden
    // until the pointer reaches the top edge.
    isMenuBarRevealed_ = false;
    if (inFullScreen) {
        // The filter moves to the current native window, which can differ from the one watched
        // last time.
        if (QWindow* handle = windowHandle(); handle != nullptr && handle != watchedWindowHandle_) {
            if (watchedWindowHandle_) {
                watchedWindowHandle_->removeEventFilter(this);
            }
            // The window's own handle sees every pointer movement, whichever widget is under it.
            handle->installEventFilter(this);
            watchedWindowHandle_ = handle;
        }
    } else if (watchedWindowHandle_) {
        watchedWindowHandle_->removeEventFilter(this);
        watchedWindowHandle_ = nullptr;
    }
    updateMenuBarVisibility();
    // keepsAspectRatioWhileResizing depends on the window state, so the hints are cleared in full
    // screen and restored on leaving it.
    updateAspectRatioHints();
    center.post(inFullScreen ? NSWindowDidEnterFullScreenNotification
                             : NSWindowDidExitFullScreenNotification,
                this);
}

void NSWindow::updateMenuBarVisibility() {
    QWidget* menuBar = menuWidget();
    if (menuBar == nullptr) {
        return;
    }
    menuBar->setVisible(!isInFullScreen() || isMenuBarRevealed_);
}

// A report counts only when the native window's geometry equals the requested one, so reports of
// older places leave the placement pending. Events are never consumed: the base filter decides.
bool NSWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only the window system moves and resizes the native window: these are its reports.
    if (watched == placementWatchedHandle_ && unconfirmedPlacement_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        placementWatchedHandle_->geometry() == *unconfirmedPlacement_) {
        unconfirmedPlacement_.reset();
    }
    if (watched == watchedWindowHandle_ && event->type() == QEvent::MouseMove) {
        pointerDidMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    return QMainWindow::eventFilter(watched, event);
}

// The position is in the native window's coordinates, so y <= 0 is the top edge in full screen. A
// revealed 24-point menu bar hides again once the pointer goes below y = 32.
void NSWindow::pointerDidMove(const QPoint& position) {
    QWidget* menuBar = menuWidget();
    if (!isInFullScreen() || menuBar == nullptr) {
        return;
    }
    if (!isMenuBarRevealed_) {
        if (position.y() <= 0) {
            isMenuBarRevealed_ = true;
            updateMenuBarVisibility();
        }
        return;
    }
    // An open menu keeps the bar; so does the pointer on or just below it.
    if (QApplication::activePopupWidget() != nullptr ||
        position.y() <= menuBar->height() + kMenuBarRevealSlack) {
        return;
    }
    isMenuBarRevealed_ = false;
    updateMenuBarVisibility();
}

// Only Escape without modifiers, and only in full screen, is taken. Everything else goes to the
// base class.
void NSWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        isInFullScreen()) {
        toggleFullScreen(this);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// MARK: - Aspect ratio

void NSWindow::setContentAspectRatio(CGSize ratio) {
    contentAspectRatio_ = ratio;
    updateAspectRatioHints();
}

// Maximised, minimised and full-screen windows are sized by the window system, so they do not keep
// the ratio.
bool NSWindow::keepsAspectRatioWhileResizing() const {
    return contentAspectRatio_.width > 0 && contentAspectRatio_.height > 0 &&
           (styleMask_ & NSWindowStyleMaskResizable) != 0 &&
           (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) ==
               0;
}

// The request includes the chrome height at the current width, so a menu bar that wraps
// differently sends new hints.
void NSWindow::updateAspectRatioHints() {
    // The window system is asked only when the request changes: the hints outlive Qt's own
    // rewrites of them (WindowManagerAspectHints puts them back).
    const auto request = keepsAspectRatioWhileResizing()
                             ? std::optional(std::pair(contentAspectRatio_, chromeHeight(width())))
                             : std::nullopt;
    if (request == appliedAspectRatioHints_) {
        return;
    }
    appliedAspectRatioHints_ = request;
    if (request) {
        WindowManagerAspectHints::apply(*this, request->first, request->second);
    } else {
        WindowManagerAspectHints::clear(*this);
    }
}

// The content width is kept and only the height changes. With the margins and chrome from
// frameRectForContentRect and a 4:3 ratio, size 402x400 gives content width 400, content height
// 300, and a result of 402x355.
CGSize NSWindow::aspectRatioKeepingFrameSize(CGSize size) const {
    if (contentAspectRatio_.width <= 0 || contentAspectRatio_.height <= 0) {
        return size;
    }
    const CGRect content = contentRectForFrameRect({{0, 0}, size});
    const double height =
        std::round(content.size.width * contentAspectRatio_.height / contentAspectRatio_.width);
    return frameRectForContentRect({{0, 0}, {content.size.width, height}}).size;
}

void NSWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    NotificationCenter::defaultCenter().post(NSWindowDidMoveNotification, this);
}

// Hidden windows and windows that keep no ratio cancel any pending correction.
void NSWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    NotificationCenter::defaultCenter().post(NSWindowDidResizeNotification, this);
    if (!keepsAspectRatioWhileResizing() || !isVisible()) {
        aspectRatioCorrectionTimer_.stop();
        return;
    }
    // The chrome's height follows the width (a menu bar wraps): the hints must too.
    updateAspectRatioHints();
    // A difference of one point is allowed for rounding. Anything larger waits for the timer, so
    // the user's drag is not fought mid-resize.
    if (std::abs(aspectRatioKeepingHeight() - height()) > 1) {
        aspectRatioCorrectionTimer_.start();
    } else {
        aspectRatioCorrectionTimer_.stop();
    }
}

// This is the widget's own height, without frame margins. Width 800, 16:9 and 24 points of chrome
// give 450 + 24 = 474. It is only called when the ratio's width is positive.
int NSWindow::aspectRatioKeepingHeight() const {
    const int content = static_cast<int>(
        std::lround(width() * contentAspectRatio_.height / contentAspectRatio_.width));
    return content + chromeHeight(width());
}

// The timer can fire after the state changed, so the checks from resizeEvent are repeated.
void NSWindow::correctSizeForAspectRatioIfNeeded() {
    if (!keepsAspectRatioWhileResizing() || !isVisible()) {
        return;
    }
    int wantedHeight = aspectRatioKeepingHeight();
    if (std::abs(wantedHeight - height()) <= 1) {
        return;
    }
    // Taller than the screen allows: narrow the window instead, keeping the ratio.
    int wantedWidth = width();
    // The limit is the free screen height less the top and bottom margins. With 900 free and
    // margins 30 and 1, the limit is 869; with 24 points of chrome the content is 845, and 16:9
    // gives width round(845 * 16 / 9) = 1502.
    if (const auto available = screenVisibleFrame()) {
        const QMargins margins = frameMargins();
        const int limit =
            static_cast<int>(available->size.height) - margins.top() - margins.bottom();
        if (wantedHeight > limit && limit > 0) {
            const int content = limit - chromeHeight(width());
            wantedWidth = static_cast<int>(
                std::lround(content * contentAspectRatio_.width / contentAspectRatio_.height));
            wantedHeight = limit;
        }
    }
    // Clamped to the minimum size, which can leave the ratio unmet.
    resize(std::max(wantedWidth, minimumWidth()), std::max(wantedHeight, minimumHeight()));
}

void NSWindow::orderOut() {
    hide();
}

CGPoint NSWindow::mouseLocationOutsideOfEventStream() const {
    // Reads the global cursor now and maps it into the window's own coordinates.
    const QPoint local = mapFromGlobal(QCursor::pos());
    return {static_cast<CGFloat>(local.x()), static_cast<CGFloat>(local.y())};
}

// The display argument is unused. Hidden windows, animate false, and frames whose edges do not
// move are placed at once through placeFrame.
void NSWindow::setFrame(const CGRect& frame, bool, bool animate) {
    const QRect target = toQRect(frame);
    const double seconds = animate && isVisible() ? animationResizeTime(frame.standardized()) : 0.0;
    if (seconds <= 0.0) {
        placeFrame(target);
        return;
    }
    // The animation moves the window through many geometries, so no single one can be confirmed.
    // The animation is a child of the window and deletes itself when it stops.
    unconfirmedPlacement_.reset();
    const QRect area = target.marginsRemoved(frameMargins());
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(static_cast<int>(std::lround(seconds * 1000.0)));
    animation->setEndValue(QRect(area.topLeft(), area.size().expandedTo({1, 1})));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The inverse of frameRectForContentRect: frame {99, 46, 402, 355} with the same margins and
// chrome gives {100, 100, 400, 300}. The width and height do not go below zero.
CGRect NSWindow::contentRectForFrameRect(const CGRect& frameRect) const {
    const CGRect rect = frameRect.standardized();
    const QMargins margins = frameMargins();
    const CGFloat width = std::max<CGFloat>(0, rect.size.width - margins.left() - margins.right());
    const int above = chromeHeight(static_cast<int>(std::lround(width))) + margins.top();
    return {{rect.origin.x + margins.left(), rect.origin.y + above},
            {width, std::max<CGFloat>(0, rect.size.height - above - margins.bottom())}};
}

std::optional<CGRect> NSWindow::mainScreenVisibleFrame() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        return toCGRect(screen->availableGeometry());
    }
    return std::nullopt;
}

std::optional<CGRect> NSWindow::screenVisibleFrame() const {
    if (QScreen* screen = this->screen()) {
        return toCGRect(screen->availableGeometry());
    }
    return mainScreenVisibleFrame();
}

// Both winId calls create native windows, so the sheet's native window can take this window's as
// transient parent. The sheet is recorded, which posts the will notification, before it is placed
// and shown.
void NSWindow::beginSheet(QWidget* sheet) {
    precondition(sheet != nullptr, "A sheet must be a window.");
    sheet->winId();
    winId();
    if (QWindow* handle = sheet->windowHandle()) {
        handle->setTransientParent(windowHandle());
    }
    sheet->setWindowModality(Qt::WindowModal);
    noteSheetDidBegin(sheet);
    // Positioned by the larger of its size hint and minimum size hint, since it has not been laid
    // out yet.
    sheet->move(sheetTopLeft(*this, sheet->sizeHint().expandedTo(sheet->minimumSizeHint())));
    sheet->show();
}

// A sheet this window does not list is left alone and is not hidden.
void NSWindow::endSheet(QWidget* sheet) {
    if (std::find(sheets_.begin(), sheets_.end(), sheet) == sheets_.end()) {
        return;
    }
    sheet->hide();
    noteSheetDidEnd(sheet);
}

void NSWindow::noteSheetDidBegin(QWidget* sheet) {
    // Posted before the sheet is appended, so observers see sheets() without it.
    NotificationCenter::defaultCenter().post(NSWindowWillBeginSheetNotification, this);
    sheets_.push_back(sheet);
}

void NSWindow::noteSheetDidEnd(QWidget* sheet) {
    const auto found = std::find(sheets_.begin(), sheets_.end(), sheet);
    // Nothing is posted for a sheet that is not listed. Only its first occurrence is removed.
    if (found == sheets_.end()) {
        return;
    }
    sheets_.erase(found);
    NotificationCenter::defaultCenter().post(NSWindowDidEndSheetNotification, this);
}

void NSWindow::invalidateRestorableState() {
    NotificationCenter::defaultCenter().post(NSWindowRestorableStateDidInvalidateNotification,
                                             this);
}

// QWidget's default handler accepts the event. A handler that ignores it vetoes the close, and no
// notification is posted.
void NSWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        NotificationCenter::defaultCenter().post(NSWindowWillCloseNotification, this);
    }
}

// Frame (0,0)-(801,631) around client (1,30)-(800,630) gives margins {1, 30, 1, 1}. Before the
// window manager decorates the window, the two rectangles match and every margin is 0.
QMargins decorationMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

// Integer division centres the sheet. A sheet wider than the window starts left of it: window x
// 100, width 400 and sheet width 500 give x = 100 + (-100) / 2 = 50.
QPoint sheetTopLeft(const QWidget& window, const QSize& sheetSize) {
    const QRect parent = window.geometry();
    return {parent.x() + (parent.width() - sheetSize.width()) / 2, parent.y()};
}

// Null for a null view or when the view's top-level widget is not an NSWindow.
NSWindow* windowOfView(const QWidget* view) {
    return view == nullptr ? nullptr : dynamic_cast<NSWindow*>(view->window());
}

}  // namespace platform
