/*
 * Shows the text of a text container in a Qt widget that keeps a fractional frame and a separate
 * bounds size, and draws with the frame-to-bounds ratio as its scale. Every constructor first sets
 * defaults through the DecodingTag constructor, then applies a frame, attaches a container and
 * sets mouse and focus handling. setTextContainer keeps the container's textView_ back pointer and
 * the retained storage in step, and resizes the container on the axes that track the view. Frame
 * changes go through applyFrame; its applyingFrame_ flag keeps resize and move events caused by
 * setGeometry from being read back as new frames. The archive holds the settings, plus either the
 * whole storage with two indices that locate the view's container, or that container alone.
 */
#include "libraries/calyxware/TextView.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "libraries/calyxware/ArchivedColor.h"
#include "libraries/calyxware/CodingSupport.h"
#include "libraries/calyxware/LayoutManager.h"
#include "libraries/calyxware/QtConversions.h"
#include "libraries/calyxware/TextContainer.h"
#include "libraries/calyxware/TextStorage.h"
#include "libraries/calyxware/ViewCoding.h"

namespace calyxware {

namespace {

using platform::CGFloat;
using platform::CGSize;

// encode and decodeFromCoder must use the same keys; renaming one leaves earlier archives unread
// for that setting.
constexpr std::string_view kBoundsWidthKey = "boundsWidth";
constexpr std::string_view kBoundsHeightKey = "boundsHeight";
constexpr std::string_view kInsetWidthKey = "insetWidth";
constexpr std::string_view kInsetHeightKey = "insetHeight";
constexpr std::string_view kMinWidthKey = "minWidth";
constexpr std::string_view kMinHeightKey = "minHeight";
constexpr std::string_view kMaxWidthKey = "maxWidth";
constexpr std::string_view kMaxHeightKey = "maxHeight";
constexpr std::string_view kHorizontallyResizableKey = "horizontallyResizable";
constexpr std::string_view kVerticallyResizableKey = "verticallyResizable";
constexpr std::string_view kDrawsBackgroundKey = "drawsBackground";
constexpr std::string_view kBackgroundColorKey = "backgroundColor";
constexpr std::string_view kEditableKey = "editable";
constexpr std::string_view kSelectableKey = "selectable";
constexpr std::string_view kTextStorageKey = "textStorage";
constexpr std::string_view kLayoutManagerIndexKey = "layoutManagerIndex";
constexpr std::string_view kTextContainerIndexKey = "textContainerIndex";
constexpr std::string_view kTextContainerKey = "textContainer";

// Stands in for an axis with no real limit: both axes of the default maxSize_ and the height of a
// new plain container.
constexpr CGFloat kLargeExtent = 1e7;

// Builds storage, manager and container, linked in that order; because the width tracks the view,
// the width passed here is replaced once setTextContainer calls updateTextContainerSize.
std::shared_ptr<TextContainer> makePlainTextSystem(CGFloat width) {
    auto storage = std::make_shared<TextStorage>();
    auto manager = std::make_shared<LayoutManager>();
    storage->addLayoutManager(manager);
    auto container = std::make_shared<TextContainer>(platform::CGSizeMake(width, kLargeExtent));
    container->setWidthTracksTextView(true);
    manager->addTextContainer(container);
    return containerRetainingStorage(std::move(storage), std::move(container));
}

// Matches by pointer identity, not by value; the first match wins, and nullopt tells encode that
// the item is not in the list.
template <typename Item>
std::optional<std::size_t> indexOf(const std::vector<std::shared_ptr<Item>>& items,
                                   const Item* item) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() == item) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

// With CGRectZero, scaledBoundsExtent gets an old frame of 0 and returns the new extent, so the
// bounds also start as 0×0.
TextView::TextView(QWidget* parent) : TextView(platform::CGRectZero, parent) {}

// applyFrame must come before setTextContainer, so that the container's tracked width comes from
// the real bounds: a 200×100 frame with no inset gives a 200-wide container.
TextView::TextView(const platform::CGRect& frame, QWidget* parent)
    : TextView(DecodingTag{}, parent) {
    applyFrame(frame);
    setTextContainer(makePlainTextSystem(frame.size.width));
    updateEventHandling();
}

TextView::TextView(const platform::CGRect& frame, std::shared_ptr<TextContainer> container,
                   QWidget* parent)
    : TextView(DecodingTag{}, parent) {
    applyFrame(frame);
    setTextContainer(std::move(container));
    updateEventHandling();
}

// Only defaults are set: maxSize_ is large on both axes and there is no container. Callers must go
// on to apply a frame and a container, or to decode.
TextView::TextView(DecodingTag, QWidget* parent)
    : QWidget(parent), maxSize_(platform::CGSizeMake(kLargeExtent, kLargeExtent)) {
    registerCalyxwareCodingClasses();
}

// The back pointer is cleared only while it still names this view, so a link that another view has
// made since is left alone.
TextView::~TextView() {
    if (textContainer_ != nullptr && textContainer_->textView_ == this) {
        textContainer_->textView_ = nullptr;
    }
}

// Passing the current container, or null while none is set, returns before any work.
void TextView::setTextContainer(std::shared_ptr<TextContainer> container) {
    if (container == textContainer_) {
        return;
    }
    if (textContainer_ != nullptr) {
        textContainer_->textView_ = nullptr;
    }
    if (container != nullptr && container->textView_ != nullptr) {
        // A container shows in one view: the view it leaves keeps no container.
        TextView* previous = container->textView_;
        previous->textContainer_.reset();
        previous->retainedTextStorage_.reset();
        // Repaints the robbed view, whose paintEvent now finds no layout manager and stops after
        // the background.
        previous->update();
    }
    // Hold the old system until the new one is in place: it may own the new container.
    const auto oldContainer = std::move(textContainer_);
    const auto oldStorage = std::move(retainedTextStorage_);
    textContainer_ = std::move(container);
    if (textContainer_ != nullptr) {
        textContainer_->textView_ = this;
    }
    // Must follow the assignment above: it reads the storage through textContainer_ and its layout
    // manager.
    retainTextStorage();
    // Resizes before the repaint is queued, so the next paint lays the text out at the new width.
    updateTextContainerSize();
    invalidateIntrinsicContentSize();
    update();
}

LayoutManager* TextView::layoutManager() const {
    // Null when there is no container or the container has no manager.
    return textContainer_ != nullptr ? textContainer_->layoutManager() : nullptr;
}

TextStorage* TextView::textStorage() const {
    // Null whenever any link from container to manager to storage is missing.
    LayoutManager* manager = layoutManager();
    return manager != nullptr ? manager->textStorage() : nullptr;
}

// weak_from_this().lock() gives a strong reference that shares ownership with the storage's
// existing owners; a storage that no shared_ptr owns yields null.
void TextView::retainTextStorage() {
    TextStorage* storage = textStorage();
    retainedTextStorage_ = storage != nullptr ? storage->weak_from_this().lock() : nullptr;
}

// Tracked axes take the bounds minus the inset on both sides, clamped at 0. Bounds width 300 with
// inset 5 gives 290; width 8 gives max(0, −2) = 0. Untracked axes keep the container's own extent.
// Because bounds are used rather than frame, scaling the unit square narrows the container.
void TextView::updateTextContainerSize() {
    if (textContainer_ == nullptr) {
        return;
    }
    CGSize size = textContainer_->size();
    if (textContainer_->widthTracksTextView()) {
        size.width = std::max(0.0, boundsSize_.width - 2 * textContainerInset_.width);
    }
    if (textContainer_->heightTracksTextView()) {
        size.height = std::max(0.0, boundsSize_.height - 2 * textContainerInset_.height);
    }
    textContainer_->setSize(size);
}

// Rescales the bounds so the drawing scale survives the change: frame 200, bounds 100 (scale 2),
// new frame 300 gives bounds 150, still scale 2. The container is not resized here; setFrame and
// setTextContainer do that.
void TextView::applyFrame(const platform::CGRect& frame) {
    const platform::CGRect old = frame_;
    frame_ = frame;
    boundsSize_ = platform::CGSizeMake(
        scaledBoundsExtent(old.size.width, boundsSize_.width, frame.size.width),
        scaledBoundsExtent(old.size.height, boundsSize_.height, frame.size.height));
    // The flag tells resizeEvent and moveEvent that the geometry change comes from here and must
    // not become a new frame.
    applyingFrame_ = true;
    setGeometry(widgetGeometry(frame));
    applyingFrame_ = false;
}

void TextView::setFrame(const platform::CGRect& frame) {
    applyFrame(frame);
    updateTextContainerSize();
    update();
}

void TextView::setFrameSize(CGSize size) {
    setFrame({frame_.origin, size});
}

void TextView::setFrameOrigin(platform::CGPoint origin) {
    setFrame({origin, frame_.size});
}

// Changes the scale without moving the widget; the container follows because it tracks bounds.
void TextView::setBoundsSize(CGSize size) {
    boundsSize_ = size;
    updateTextContainerSize();
    update();
}

// Bounds 200×100 with size (2, 2) become 100×50, and paintEvent then draws at scale 2.
void TextView::scaleUnitSquareToSize(CGSize size) {
    setBoundsSize(
        platform::CGSizeMake(boundsSize_.width / size.width, boundsSize_.height / size.height));
}

// The inset counts on both sides of each tracked axis and also sets where drawing starts.
void TextView::setTextContainerInset(CGSize inset) {
    textContainerInset_ = inset;
    updateTextContainerSize();
    invalidateIntrinsicContentSize();
    update();
}

// In bounds coordinates, before paintEvent's scale is applied.
platform::CGPoint TextView::textContainerOrigin() const {
    return platform::CGPointMake(textContainerInset_.width, textContainerInset_.height);
}

void TextView::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    update();
}

void TextView::setBackgroundColor(const platform::NSColor& color) {
    backgroundColor_ = color;
    update();
}

// Re-applies the focus policy, since acceptsFirstResponder reads the editable flag.
void TextView::setEditable(bool editable) {
    editable_ = editable;
    updateEventHandling();
}

void TextView::setSelectable(bool selectable) {
    selectable_ = selectable;
    if (!selectable) {
        // The selection collapses to an insertion point at its start; enabling selection again
        // does not restore its length.
        selectedRange_ = platform::NSMakeRange(selectedRange_.location, 0);
    }
    updateEventHandling();
}

QWidget* TextView::hitTest(platform::CGPoint point) {
    // Tests the fractional frame in the parent's coordinates, not the widget's integer geometry.
    return frame_.contains(point) ? this : nullptr;
}

// When the constructors call this, virtual calls resolve to TextView's own versions, so a subclass
// that overrides receivesMouseEvents or acceptsFirstResponder must call it again.
void TextView::updateEventHandling() {
    setAttribute(Qt::WA_TransparentForMouseEvents, !receivesMouseEvents());
    setFocusPolicy(acceptsFirstResponder() ? Qt::ClickFocus : Qt::NoFocus);
}

platform::CGSize TextView::intrinsicContentSize() const {
    return platform::CGSizeMake(NSViewNoIntrinsicMetric, NSViewNoIntrinsicMetric);
}

void TextView::invalidateIntrinsicContentSize() {
    // updateGeometry makes Qt layouts ask sizeHint again.
    updateGeometry();
}

// NSViewNoIntrinsicMetric (−1) becomes 0 on each axis, so this view's fitting size is 0×0.
platform::CGSize TextView::fittingSize() const {
    const CGSize size = intrinsicContentSize();
    return platform::CGSizeMake(std::max(0.0, size.width), std::max(0.0, size.height));
}

// Negative or non-finite extents become −1, which Qt takes as no hint; others are capped at 1e7
// and rounded up, so 12.2 gives 13.
QSize TextView::sizeHint() const {
    const CGSize size = intrinsicContentSize();
    const auto extent = [](CGFloat value) {
        return value < 0 || !std::isfinite(value)
                   ? -1
                   : static_cast<int>(std::ceil(std::min(value, 1e7)));
    };
    return QSize(extent(size.width), extent(size.height));
}

// Each axis is scaled by frame over bounds, so a 200-wide frame with 100-wide bounds paints at
// scale 2. The background comes before the manager check, so a view without a text system still
// paints it; glyph backgrounds come before the glyphs, so the glyphs lie on top.
void TextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const platform::CGRect bounds = this->bounds();
    painter.scale(drawingScale(frame_.size.width, bounds.size.width),
                  drawingScale(frame_.size.height, bounds.size.height));
    if (drawsBackground()) {
        painter.fillRect(QRectF(0, 0, bounds.size.width, bounds.size.height),
                         toQColor(backgroundColor_));
    }
    LayoutManager* manager = layoutManager();
    if (manager == nullptr) {
        return;
    }
    const platform::NSRange glyphs = manager->glyphRangeForTextContainer(*textContainer_);
    manager->drawBackgroundForGlyphRange(glyphs, textContainerOrigin(), painter);
    manager->drawGlyphsForGlyphRange(glyphs, textContainerOrigin(), painter);
}

// Comparing against widgetGeometry(frame_) keeps a fractional frame as it is when the widget
// already matches it; only a change made from outside replaces frame_.
void TextView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A Qt layout resized the widget: its geometry becomes the frame.
    if (!applyingFrame_ && geometry() != widgetGeometry(frame_)) {
        setFrame(frameOfWidget(*this));
    }
}

// The same rule for position: only a move made outside applyFrame replaces frame_.
void TextView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!applyingFrame_ && geometry() != widgetGeometry(frame_)) {
        setFrame(frameOfWidget(*this));
    }
}

void TextView::focusOutEvent(QFocusEvent* event) {
    // The result of resignFirstResponder is not used; Qt's own focus-out handling runs after it
    // either way.
    resignFirstResponder();
    QWidget::focusOutEvent(event);
}

// Scalar settings are always written; the text system only when a container is set.
void TextView::encode(platform::NSKeyedArchiver& coder) const {
    encodeViewFrame(coder, frame_, isHidden());
    coder.encodeDouble(boundsSize_.width, kBoundsWidthKey);
    coder.encodeDouble(boundsSize_.height, kBoundsHeightKey);
    coder.encodeDouble(textContainerInset_.width, kInsetWidthKey);
    coder.encodeDouble(textContainerInset_.height, kInsetHeightKey);
    coder.encodeDouble(minSize_.width, kMinWidthKey);
    coder.encodeDouble(minSize_.height, kMinHeightKey);
    coder.encodeDouble(maxSize_.width, kMaxWidthKey);
    coder.encodeDouble(maxSize_.height, kMaxHeightKey);
    coder.encodeBool(horizontallyResizable_, kHorizontallyResizableKey);
    coder.encodeBool(verticallyResizable_, kVerticallyResizableKey);
    coder.encodeBool(drawsBackground_, kDrawsBackgroundKey);
    encodeColor(coder, backgroundColor_, kBackgroundColorKey);
    coder.encodeBool(editable_, kEditableKey);
    coder.encodeBool(selectable_, kSelectableKey);
    if (textContainer_ == nullptr) {
        return;
    }
    // The archive is a tree: the storage holds its managers, each its containers. A container
    // that is not part of a whole system is written on its own.
    LayoutManager* manager = textContainer_->layoutManager();
    TextStorage* storage = manager != nullptr ? manager->textStorage() : nullptr;
    const auto managerIndex =
        storage != nullptr ? indexOf(storage->layoutManagers(), manager) : std::nullopt;
    const auto containerIndex = manager != nullptr
                                    ? indexOf(manager->textContainers(), textContainer_.get())
                                    : std::nullopt;
    // Both indices must be found. A container that is the third of the second manager's containers
    // is written as the storage plus 1 and 2, which decodeFromCoder turns back into the same
    // container of the rebuilt system.
    if (managerIndex && containerIndex) {
        coder.encodeObject(*storage, kTextStorageKey);
        coder.encodeInt64(static_cast<std::int64_t>(*managerIndex), kLayoutManagerIndexKey);
        coder.encodeInt64(static_cast<std::int64_t>(*containerIndex), kTextContainerIndexKey);
    } else {
        coder.encodeObject(*textContainer_, kTextContainerKey);
    }
}

// applyFrame starts from an empty frame_, so the bounds first equal the decoded frame; archived
// bounds, when present, then replace them. Keys checked with containsValue keep their defaults
// when absent.
bool TextView::decodeFromCoder(platform::NSKeyedUnarchiver& coder) {
    registerCalyxwareCodingClasses();
    const DecodedViewFrame decodedFrame = decodeViewFrame(coder);
    applyFrame(decodedFrame.frame);
    setHidden(decodedFrame.hidden);
    if (coder.containsValue(kBoundsWidthKey)) {
        boundsSize_ = platform::CGSizeMake(coder.decodeDouble(kBoundsWidthKey),
                                           coder.decodeDouble(kBoundsHeightKey));
    }
    textContainerInset_ = platform::CGSizeMake(coder.decodeDouble(kInsetWidthKey),
                                               coder.decodeDouble(kInsetHeightKey));
    minSize_ =
        platform::CGSizeMake(coder.decodeDouble(kMinWidthKey), coder.decodeDouble(kMinHeightKey));
    if (coder.containsValue(kMaxWidthKey)) {
        maxSize_ = platform::CGSizeMake(coder.decodeDouble(kMaxWidthKey),
                                        coder.decodeDouble(kMaxHeightKey));
    }
    horizontallyResizable_ = coder.decodeBool(kHorizontallyResizableKey);
    verticallyResizable_ = coder.containsValue(kVerticallyResizableKey)
                               ? coder.decodeBool(kVerticallyResizableKey)
                               : verticallyResizable_;
    drawsBackground_ = coder.containsValue(kDrawsBackgroundKey)
                           ? coder.decodeBool(kDrawsBackgroundKey)
                           : drawsBackground_;
    backgroundColor_ = decodeColor(coder, kBackgroundColorKey).value_or(backgroundColor_);
    editable_ = coder.containsValue(kEditableKey) ? coder.decodeBool(kEditableKey) : editable_;
    selectable_ =
        coder.containsValue(kSelectableKey) ? coder.decodeBool(kSelectableKey) : selectable_;

    std::shared_ptr<TextContainer> container;
    std::shared_ptr<TextStorage> storage;
    // A missing storage is reported as corrupt only if no error is already recorded, so the first
    // error on the coder stays.
    if (coder.containsValue(kTextStorageKey)) {
        storage = coder.decodeObjectOfClass<TextStorage>(kTextStorageKey);
        if (storage == nullptr) {
            if (coder.error() == nullptr) {
                failCorruptArchive(coder, "a text view with a malformed text storage");
            }
            return false;
        }
        const std::int64_t managerIndex = coder.decodeInt64(kLayoutManagerIndexKey);
        const std::int64_t containerIndex = coder.decodeInt64(kTextContainerIndexKey);
        const auto& managers = storage->layoutManagers();
        // The checks short-circuit: the manager index is bounds-checked before
        // managers[managerIndex] is read. With two managers, an index of 2 fails.
        if (managerIndex < 0 || static_cast<std::size_t>(managerIndex) >= managers.size() ||
            containerIndex < 0 ||
            static_cast<std::size_t>(containerIndex) >=
                managers[static_cast<std::size_t>(managerIndex)]->textContainers().size()) {
            failCorruptArchive(coder, "a text view whose text container is not in its archive");
            return false;
        }
        container = managers[static_cast<std::size_t>(managerIndex)]
                        ->textContainers()[static_cast<std::size_t>(containerIndex)];
    } else if (coder.containsValue(kTextContainerKey)) {
        container = coder.decodeObjectOfClass<TextContainer>(kTextContainerKey);
        if (container == nullptr) {
            if (coder.error() == nullptr) {
                failCorruptArchive(coder, "a text view with a malformed text container");
            }
            return false;
        }
    }
    // Comes after all settings so the container's tracked size uses the decoded bounds and inset.
    setTextContainer(std::move(container));
    updateEventHandling();
    // Also false when a nested decode recorded an error yet still returned an object.
    return coder.error() == nullptr;
}

std::shared_ptr<TextView> TextView::initWithCoder(platform::NSKeyedUnarchiver& coder) {
    // Plain new, because the DecodingTag constructor is protected and make_shared cannot call it;
    // on failure the view is destroyed with the returned null.
    std::shared_ptr<TextView> view(new TextView(DecodingTag{}, nullptr));
    return view->decodeFromCoder(coder) ? view : nullptr;
}

// Old frame 200, old bounds 100, new frame 300 gives 150. A zero or non-finite old frame or bounds
// returns the new frame extent, meaning scale 1.
CGFloat TextView::scaledBoundsExtent(CGFloat oldFrame, CGFloat oldBounds, CGFloat newFrame) {
    if (oldFrame == 0 || oldBounds == 0 || !std::isfinite(oldFrame) || !std::isfinite(oldBounds)) {
        return newFrame;
    }
    return newFrame * (oldBounds / oldFrame);
}

// Frame 200 over bounds 100 gives 2; zero bounds gives infinity or NaN, and a zero frame gives 0,
// so both fall back to 1.
CGFloat TextView::drawingScale(CGFloat frame, CGFloat bounds) {
    const CGFloat ratio = frame / bounds;
    return std::isfinite(ratio) && ratio != 0 ? ratio : 1;
}

}  // namespace calyxware
