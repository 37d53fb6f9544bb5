/*
 * Shows subtitle frames over the picture, keyed by a per-frame UUID across several maps: start and
 * end time observers, the frame's source, text drawn ahead, and the child views on screen.
 * Providers post frames through enqueueFrameClosure; enqueueFrame registers the boundary observers
 * and starts drawing text. At the start time showSubtitles builds the child views and
 * stackTextSubtitles moves text boxes apart, and at the end time removeFrame drops every entry of
 * the frame. Every removal posted from other threads goes through the main queue with a weak
 * reference. After each change to the maps the requester is told how many frames still wait for
 * their start.
 */
#include "media-player/subtitle-views/SubtitlesView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "media-player/decoders/subtitles/SubtitleTextStyleManager.h"
#include "media-player/subtitle-views/FormattedTextSubtitleView.h"
#include "media-player/subtitle-views/ImageSubtitleView.h"
#include "media-player/subtitle-views/SubtitleTextRenderingView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FatalError.h"

namespace quillon {

namespace {

// Qt's application thread counts as main when a QCoreApplication exists; otherwise, or on another
// thread, the dispatch main queue decides.
bool isOnMainThread() {
    if (const QCoreApplication* application = QCoreApplication::instance()) {
        if (QThread::currentThread() == application->thread()) {
            return true;
        }
    }
    return platform::DispatchQueue::main().isCurrent();
}

}  // namespace

std::shared_ptr<SubtitlesView> SubtitlesView::make(
    bool isPrimarySubtitlesView, MediaPlayerTimeObserverManager timeObserverManager,
    std::shared_ptr<SubtitleTextStyleManager> styleManager) {
    // Providers may drop the last reference on their own queues; a widget goes on the main
    // thread only.
    return std::shared_ptr<SubtitlesView>(
        new SubtitlesView(Passkey{}, isPrimarySubtitlesView, std::move(timeObserverManager),
                          std::move(styleManager)),
        [](SubtitlesView* view) {
            // Runs once the last shared reference is gone, so off the main thread the raw pointer
            // captured by the posted block is the only handle left to the view.
            if (isOnMainThread()) {
                delete view;
            } else {
                platform::DispatchQueue::main().async([view] { delete view; });
            }
        });
}

SubtitlesView::SubtitlesView(Passkey, bool isPrimarySubtitlesView,
                             MediaPlayerTimeObserverManager timeObserverManager,
                             std::shared_ptr<SubtitleTextStyleManager> styleManager)
    : QWidget(nullptr),
      isPrimarySubtitlesView_(isPrimarySubtitlesView),
      timeObserverManager_(std::move(timeObserverManager)),
      mediaDataRequester_(std::make_shared<BufferDataRequester>(2, 10, 0)),
      styleManager_(std::move(styleManager)) {
    // A nonzero starting size; any later resize reaches resizeEvent, which draws pending text
    // again at the new size.
    setGeometry(0, 0, 1, 1);
    // The view never takes mouse events or keyboard focus, and Qt paints no background for it, so
    // the picture behind stays visible.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

// Observers still registered are removed from the manager; their blocks hold the view only weakly,
// so they could not reach it anyway.
SubtitlesView::~SubtitlesView() {
    for (const auto& [uuid, observer] : frameUUIDToStartTimeObserver_) {
        cancel(observer);
    }
    for (const auto& [uuid, observer] : frameUUIDToEndTimeObserver_) {
        cancel(observer);
    }
    // Dropped so the parent's destroyed signal can no longer call into a view that is gone.
    if (parentDestroyedConnection_) {
        QObject::disconnect(parentDestroyedConnection_);
    }
}

// Only a view still alive when the block runs stores the value; image views built afterwards read
// it.
void SubtitlesView::updateVideoDimensions(std::optional<VideoDimensions> dimensions) {
    platform::DispatchQueue::main().async(
        [weakView = weak_from_this(), dimensions = std::move(dimensions)] {
            if (const auto view = weakView.lock()) {
                view->currentVideoDimensions_ = dimensions;
            }
        });
}

platform::DispatchBlock SubtitlesView::enqueueFrameClosure(std::weak_ptr<SubtitlesView> view,
                                                           SubtitlesFrame frame,
                                                           FrameSource source) {
    // The frame is captured by value and the view weakly, so a posted frame never keeps the view
    // alive.
    return [view = std::move(view), frame = std::move(frame), source] {
        if (const auto strongView = view.lock()) {
            strongView->enqueueFrame(frame, source);
        }
    };
}

void SubtitlesView::acceptFramesOnlyFrom(FrameSource source, std::string sourceName) {
    {
        // Set at once under the mutex, so any enqueueFrame that runs after this call rejects other
        // sources even before the posted cleanup below.
        std::lock_guard lock(acceptedSourceMutex_);
        acceptedSource_ = source;
        acceptedSourceName_ = std::move(sourceName);
    }
    // Posted before the new provider is given its track, so this runs ahead of its frames.
    platform::DispatchQueue::main().async([weakView = weak_from_this()] {
        if (const auto view = weakView.lock()) {
            // The predicate reads the acceptance as it is when the block runs, so if a later call
            // changed it in between, the later choice decides what is dropped.
            view->removeFrames([&](FrameSource held) { return !view->accepts(held); });
        }
    });
}

bool SubtitlesView::accepts(FrameSource source) const {
    std::lock_guard lock(acceptedSourceMutex_);
    // An empty optional (no call yet) takes every source; otherwise only a pointer equal to the
    // accepted one passes.
    return !acceptedSource_ || *acceptedSource_ == source;
}

void SubtitlesView::removeAllSubtitlesAsync() {
    // Posted with a weak reference, so a view destroyed before the block runs is simply skipped.
    platform::DispatchQueue::main().async([weakView = weak_from_this()] {
        if (const auto view = weakView.lock()) {
            view->removeAllSubtitles();
        }
    });
}

void SubtitlesView::removeSubtitlesAsync(FrameSource source) {
    platform::DispatchQueue::main().async([weakView = weak_from_this(), source] {
        if (const auto view = weakView.lock()) {
            view->removeFrames([source](FrameSource held) { return held == source; });
        }
    });
}

std::size_t SubtitlesView::pendingFrameCount(FrameSource source) const {
    std::size_t count = 0;
    // Only frames with an end observer count; clear frames have none, and a shown frame counts
    // until its end.
    for (const auto& [uuid, observer] : frameUUIDToEndTimeObserver_) {
        if (const auto found = frameUUIDToSource_.find(uuid);
            found != frameUUIDToSource_.end() && found->second == source) {
            ++count;
        }
    }
    return count;
}

void SubtitlesView::enqueueFrame(const SubtitlesFrame& frame, FrameSource source) {
    // A frame of a source that has since lost the position was on its way when the selection
    // changed: it must not show up over the new track's.
    if (!accepts(source)) {
        return;
    }
    // The key that ties this frame's entries in every map together, and that the observer blocks
    // carry.
    const platform::UUID uuid;
    const std::weak_ptr<SubtitlesView> weakView = weak_from_this();
    // Copied into the blocks so they can remove their observer even after the view has died.
    const MediaPlayerTimeObserverManager manager = timeObserverManager_;

    // The holders let each block find its own observer; registration returns before the block
    // can run, since both happen on the main queue.
    auto startHolder = std::make_shared<MediaPlayerTimeObserverManager::ObserverRef>();
    auto startObserver = timeObserverManager_.addSingleBoundaryTimeObserver(
        frame.startTime, nullptr, [manager, weakView, frame, uuid, startHolder] {
            frameStartTimeReached(manager, weakView, frame, uuid, startHolder);
        });
    *startHolder = startObserver;
    // Clear frames get a start observer and a source entry too; the source tells showSubtitles
    // whose displayed subtitles to clear.
    frameUUIDToStartTimeObserver_[uuid] = startObserver;
    frameUUIDToSource_[uuid] = source;

    // A clear frame has no end observer and no text, and it does not change the buffer count.
    if (frame.subtitles.kind() == Subtitles::Kind::clearPreviousSubtitles) {
        return;
    }

    auto endHolder = std::make_shared<MediaPlayerTimeObserverManager::ObserverRef>();
    auto endObserver = timeObserverManager_.addSingleBoundaryTimeObserver(
        frame.endTime, nullptr, [manager, weakView, uuid, endHolder] {
            frameEndTimeReached(manager, weakView, uuid, endHolder);
        });
    *endHolder = endObserver;
    frameUUIDToEndTimeObserver_[uuid] = endObserver;

    // Called after the end observer is added, so the new frame is counted as waiting: one more
    // start entry that has an end entry.
    updateBufferCount();
    prepareText(uuid, frame, source);
}

void SubtitlesView::prepareText(const platform::UUID& uuid, const SubtitlesFrame& frame,
                                FrameSource source) {
    // Image frames yield no renderers, and then nothing is stored.
    PreparedText prepared;
    const std::string origin = originOf(frame, source);
    const auto add = [&](FormattedTextSubtitle subtitle) {
        auto renderer = SubtitleTextRenderer::make(std::move(subtitle), origin);
        renderer->prepare(textGeometry(renderer->subtitle().style));
        prepared.renderers.push_back(std::move(renderer));
    };
    if (const TextSubtitle* text = frame.subtitles.textSubtitle()) {
        FormattedTextSubtitle subtitle = plainTextSubtitle(*text);
        // Kept so that showSubtitles can drop this picture if the user's style has changed by the
        // start time.
        prepared.plainTextStyle = subtitle.style;
        add(std::move(subtitle));
    } else if (const auto* subtitles = frame.subtitles.formattedTextSubtitles()) {
        for (const FormattedTextSubtitle& subtitle : *subtitles) {
            add(subtitle);
        }
    }
    if (!prepared.renderers.empty()) {
        frameUUIDToPreparedText_[uuid] = std::move(prepared);
    }
}

FormattedTextSubtitle SubtitlesView::plainTextSubtitle(const TextSubtitle& subtitle) const {
    // Without a manager of its own, the shared one supplies the user-specified style.
    const auto& manager = styleManager_ ? styleManager_ : SubtitleTextStyleManager::shared();
    const SubtitleTextStyle style = manager->userSpecifiedStyle();
    return {
        platform::NSAttributedString(subtitle.text, style.textAttributes.underlyingTextAttributes)
            .copy(),
        style};
}

SubtitleTextRenderer::Geometry SubtitlesView::textGeometry(const SubtitleTextStyle& style) const {
    // Uses the current width, height and pixel ratio, so a change of size makes resizeEvent
    // prepare the text again.
    return FormattedTextSubtitleView::renderingGeometry(
        style, {static_cast<platform::CGFloat>(width()), static_cast<platform::CGFloat>(height())},
        isPrimarySubtitlesView_, devicePixelRatioF());
}

std::string SubtitlesView::originOf(const SubtitlesFrame& frame, FrameSource source) const {
    std::string origin;
    // A negative, infinite or NaN start time leaves the time part out.
    const double seconds = platform::CMTimeGetSeconds(frame.startTime);
    if (std::isfinite(seconds) && seconds >= 0) {
        const auto whole = static_cast<long long>(seconds);
        // For 3725.5 seconds, whole is 3725: hours 1, minutes 62 % 60 = 2, seconds 3725.5 − 3720 =
        // 5.5, giving "at 1:02:05.500".
        origin = fmt::format("at {}:{:02}:{:06.3f}", whole / 3600, whole / 60 % 60,
                             seconds - static_cast<double>(whole - whole % 60));
    }
    std::lock_guard lock(acceptedSourceMutex_);
    if (acceptedSource_ && *acceptedSource_ == source && !acceptedSourceName_.empty()) {
        // The name is added only for the accepted source and only when it is not empty, with a
        // space after a time part, as in "at 1:02:05.500 in “name”".
        origin += fmt::format("{}in “{}”", origin.empty() ? "" : " ", acceptedSourceName_);
    }
    return origin;
}

void SubtitlesView::frameStartTimeReached(const MediaPlayerTimeObserverManager& manager,
                                          const std::weak_ptr<SubtitlesView>& weakView,
                                          const SubtitlesFrame& frame, const platform::UUID& uuid,
                                          const ObserverHolder& holder) {
    // The single-boundary observer is removed through the holder first, whether or not the view
    // still exists.
    manager.removeTimeObserver(*holder);
    if (const auto view = weakView.lock()) {
        // A frame removed while its start was already on its way to the main queue must not
        // come back: only a frame that is still scheduled is shown.
        if (view->frameUUIDToStartTimeObserver_.erase(uuid) != 0) {
            // On screen now, no longer waiting: the provider may read on past it.
            view->updateBufferCount();
            view->showSubtitles(frame.subtitles, uuid);
        }
    }
}

void SubtitlesView::frameEndTimeReached(const MediaPlayerTimeObserverManager& manager,
                                        const std::weak_ptr<SubtitlesView>& weakView,
                                        const platform::UUID& uuid, const ObserverHolder& holder) {
    // The observer is removed before the view is checked, so nothing stays registered after the
    // view is gone.
    manager.removeTimeObserver(*holder);
    if (const auto view = weakView.lock()) {
        view->removeFrame(uuid);
    }
}

void SubtitlesView::showSubtitles(const Subtitles& subtitles, const platform::UUID& uuid) {
    PreparedText prepared;
    if (const auto found = frameUUIDToPreparedText_.find(uuid);
        found != frameUUIDToPreparedText_.end()) {
        // Moved out and erased, so a frame's prepared text is used once at most.
        prepared = std::move(found->second);
        frameUUIDToPreparedText_.erase(found);
    }
    // What was drawn ahead, else a renderer that starts now.
    const auto renderer = [&](std::size_t index, const FormattedTextSubtitle& subtitle) {
        // Index 1 of a frame whose prepared text held one renderer gets a fresh renderer that
        // starts drawing now.
        return index < prepared.renderers.size() ? prepared.renderers[index]
                                                 : SubtitleTextRenderer::make(subtitle);
    };
    std::vector<QPointer<QWidget>> views;
    switch (subtitles.kind()) {
        case Subtitles::Kind::text: {
            // The style is read when the frame starts, so a change of preferences shows from the
            // next subtitle on; what was drawn ahead in another style is not shown.
            const FormattedTextSubtitle subtitle = plainTextSubtitle(*subtitles.textSubtitle());
            // When no text was prepared, the stored style is empty and never equal, which leaves
            // the renderer list empty as it already is.
            if (prepared.plainTextStyle != subtitle.style) {
                prepared.renderers.clear();
            }
            views.emplace_back(new FormattedTextSubtitleView(subtitle, isPrimarySubtitlesView_,
                                                             nullptr, renderer(0, subtitle)));
            break;
        }
        case Subtitles::Kind::formattedText: {
            const std::vector<FormattedTextSubtitle>& texts = *subtitles.formattedTextSubtitles();
            for (std::size_t index = 0; index < texts.size(); ++index) {
                views.emplace_back(new FormattedTextSubtitleView(
                    texts[index], isPrimarySubtitlesView_, nullptr, renderer(index, texts[index])));
            }
            break;
        }
        case Subtitles::Kind::images:
            for (const ImageSubtitle& subtitle : *subtitles.imageSubtitles()) {
                views.emplace_back(new ImageSubtitleView(subtitle, isPrimarySubtitlesView_,
                                                         currentVideoDimensions_));
            }
            break;
        case Subtitles::Kind::clearPreviousSubtitles:
            // Only this frame's own source is cleared; frames of other sources and frames still
            // waiting stay.
            if (const auto found = frameUUIDToSource_.find(uuid);
                found != frameUUIDToSource_.end()) {
                removeDisplayedSubtitles(found->second);
            }
            // Nothing of it stays: keeping its source would only let bitmap streams, which clear
            // after every picture, pile entries up until the next seek.
            frameUUIDToSource_.erase(uuid);
            break;
    }
    // Clear frames and empty subtitle lists end here, with no map entry and no restacking.
    if (views.empty()) {
        return;
    }
    for (const QPointer<QWidget>& view : views) {
        addSubtitleView(view);
        if (auto* textView = dynamic_cast<FormattedTextSubtitleView*>(view.data())) {
            // A picture finished later, for this size or a new one, may change the boxes.
            textView->renderingView().setRenderingFinishedHandler([this] { stackTextSubtitles(); });
        }
    }
    // QPointer turns a child deleted elsewhere into null, which resizeEvent checks and deleting
    // null ignores.
    frameUUIDToSubtitleViewsMap_[uuid] = std::move(views);
    stackTextSubtitles();
}

void SubtitlesView::stackTextSubtitles() {
    using Vertical = SubtitleTextStyle::VerticalAlignment;
    struct Placed {
        platform::CGRect box;
        Vertical alignment;
    };
    std::vector<Placed> placed;
    // Children run from the earliest started to the latest.
    for (QWidget* child : subtitleViews()) {
        auto* textView = dynamic_cast<FormattedTextSubtitleView*>(child);
        if (textView == nullptr) {
            continue;
        }
        // Clears any offset from an earlier pass before the box is read, so the natural position
        // is measured without it.
        textView->performLayout();
        SubtitleTextRenderingView& renderingView = textView->renderingView();
        renderingView.setStackingOffset(0);
        // A view that is not stackable keeps offset zero and blocks no box after it.
        if (!renderingView.isStackable()) {
            continue;
        }
        const Vertical alignment = renderingView.verticalAlignment();
        platform::CGRect box = renderingView.boxFrame();
        const platform::CGFloat natural = box.origin.y;
        // Moving only ever away from the edge, this ends: each move clears one box for good.
        for (bool moved = true; moved;) {
            moved = false;
            for (const Placed& other : placed) {
                // Only boxes of the same alignment push each other; a top box never moves for a
                // bottom one.
                if (other.alignment != alignment || !box.intersects(other.box)) {
                    continue;
                }
                // Two bottom boxes: the first at y 400, height 50; the next, natural y 400 and
                // height 40, overlaps and moves to 400 − 40 = 360, offset −40.
                box.origin.y = alignment == Vertical::bottom ? other.box.minY() - box.size.height
                                                             : other.box.maxY();
                moved = true;
            }
        }
        renderingView.setStackingOffset(box.origin.y - natural);
        placed.push_back({box, alignment});
    }
}

void SubtitlesView::addSubtitleView(QWidget* view) {
    // Pinned to all four edges: every child fills the view. A new child goes on top.
    view->setParent(this);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Set to the full rect now; resizeEvent keeps it so when this view changes size.
    view->setGeometry(rect());
    view->raise();
    view->show();
}

void SubtitlesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Pending frames' text is drawn again at the new size before the boxes are restacked.
    for (const auto& [uuid, prepared] : frameUUIDToPreparedText_) {
        for (const auto& renderer : prepared.renderers) {
            renderer->prepare(textGeometry(renderer->subtitle().style));
        }
    }
    for (const auto& [uuid, views] : frameUUIDToSubtitleViewsMap_) {
        for (const QPointer<QWidget>& view : views) {
            if (view) {
                view->setGeometry(rect());
            }
        }
    }
    stackTextSubtitles();
}

void SubtitlesView::removeFrame(const platform::UUID& uuid) {
    // Every map is cleared of the UUID; a missing entry in any of them is skipped.
    frameUUIDToSource_.erase(uuid);
    frameUUIDToPreparedText_.erase(uuid);
    if (const auto found = frameUUIDToStartTimeObserver_.find(uuid);
        found != frameUUIDToStartTimeObserver_.end()) {
        const Observer observer = std::move(found->second);
        frameUUIDToStartTimeObserver_.erase(found);
        cancel(observer);
    }
    if (const auto found = frameUUIDToEndTimeObserver_.find(uuid);
        found != frameUUIDToEndTimeObserver_.end()) {
        const Observer observer = std::move(found->second);
        frameUUIDToEndTimeObserver_.erase(found);
        // Called after the erase, so the new count no longer includes this frame.
        updateBufferCount();
        cancel(observer);
    }
    if (const auto found = frameUUIDToSubtitleViewsMap_.find(uuid);
        found != frameUUIDToSubtitleViewsMap_.end()) {
        const std::vector<QPointer<QWidget>> views = std::move(found->second);
        frameUUIDToSubtitleViewsMap_.erase(found);
        for (const QPointer<QWidget>& view : views) {
            // Deleting a null QPointer's data deletes nothing.
            delete view.data();
        }
    }
}

void SubtitlesView::removeDisplayedSubtitles(FrameSource source) {
    // Only frames on screen: those still waiting for their start are shown at their time.
    std::vector<platform::UUID> shown;
    // Iterated over views on screen only, then removed afterwards, because removeFrame erases from
    // the maps being walked.
    for (const auto& [uuid, views] : frameUUIDToSubtitleViewsMap_) {
        if (const auto found = frameUUIDToSource_.find(uuid);
            found != frameUUIDToSource_.end() && found->second == source) {
            shown.push_back(uuid);
        }
    }
    for (const platform::UUID& uuid : shown) {
        removeFrame(uuid);
    }
}

void SubtitlesView::removeFrames(const std::function<bool(FrameSource)>& matching) {
    std::vector<platform::UUID> matched;
    // Matches are collected first because removeFrame erases from frameUUIDToSource_ while it is
    // being iterated.
    for (const auto& [uuid, source] : frameUUIDToSource_) {
        if (matching(source)) {
            matched.push_back(uuid);
        }
    }
    for (const platform::UUID& uuid : matched) {
        removeFrame(uuid);
    }
}

void SubtitlesView::removeAllSubtitles() {
    frameUUIDToSource_.clear();
    frameUUIDToPreparedText_.clear();
    // A moved-from map is only valid but unspecified; clear makes it surely empty before observers
    // are cancelled and the count is taken.
    auto startObservers = std::move(frameUUIDToStartTimeObserver_);
    frameUUIDToStartTimeObserver_.clear();
    for (const auto& [uuid, observer] : startObservers) {
        cancel(observer);
    }
    auto endObservers = std::move(frameUUIDToEndTimeObserver_);
    frameUUIDToEndTimeObserver_.clear();
    for (const auto& [uuid, observer] : endObservers) {
        cancel(observer);
    }
    // With both observer maps empty, this tells the requester zero.
    updateBufferCount();
    auto shown = std::move(frameUUIDToSubtitleViewsMap_);
    frameUUIDToSubtitleViewsMap_.clear();
    for (const auto& [uuid, views] : shown) {
        for (const QPointer<QWidget>& view : views) {
            delete view.data();
        }
    }
}

void SubtitlesView::cancel(const Observer& observer) const {
    // An empty observer is skipped rather than passed to the manager.
    if (observer) {
        timeObserverManager_.removeTimeObserver(observer);
    }
}

std::size_t SubtitlesView::waitingFrameCount() const {
    // A frame leaves the start-time map when it is shown; clear frames there have no end entry.
    return static_cast<std::size_t>(std::count_if(
        frameUUIDToStartTimeObserver_.begin(), frameUUIDToStartTimeObserver_.end(),
        [this](const auto& entry) { return frameUUIDToEndTimeObserver_.contains(entry.first); }));
}

void SubtitlesView::updateBufferCount() {
    mediaDataRequester_->setBufferCount(static_cast<std::int64_t>(waitingFrameCount()));
}

std::vector<QWidget*> SubtitlesView::subtitleViews() const {
    std::vector<QWidget*> views;
    // Hidden children are left out; the rest come in the order of children().
    for (QObject* child : children()) {
        if (auto* widget = dynamic_cast<QWidget*>(child);
            widget != nullptr && !widget->isHidden()) {
            views.push_back(widget);
        }
    }
    return views;
}

bool SubtitlesView::isDrawingAhead() const {
    // True while any renderer of any not-yet-started frame still reports it is preparing.
    return std::any_of(
        frameUUIDToPreparedText_.begin(), frameUUIDToPreparedText_.end(), [](const auto& entry) {
            const auto& renderers = entry.second.renderers;
            return std::any_of(renderers.begin(), renderers.end(),
                               [](const auto& renderer) { return renderer->isPreparing(); });
        });
}

QWidget* SubtitlesView::hitTest(platform::CGPoint) const {
    // Always null, whatever the point.
    return nullptr;
}

bool SubtitlesView::event(QEvent* event) {
    // Each change of parent moves the destroyed-signal watch to the new parent, or drops it.
    if (event->type() == QEvent::ParentChange) {
        watchParent();
    }
    return QWidget::event(event);
}

void SubtitlesView::watchParent() {
    // Any previous connection is dropped first, so only the current parent is watched.
    if (parentDestroyedConnection_) {
        QObject::disconnect(parentDestroyedConnection_);
    }
    watchedParent_ = parentWidget();
    if (watchedParent_) {
        // The shared owners keep the view; a parent that goes first must not delete it. Its
        // destroyed signal comes before it deletes its children.
        parentDestroyedConnection_ = QObject::connect(
            watchedParent_, &QObject::destroyed, this, [this] { setParent(nullptr); },
            Qt::DirectConnection);
    }
}

}  // namespace quillon
