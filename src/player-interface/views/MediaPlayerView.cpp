/*
 * Accepts a dragged file onto the player view and hands it to a weakly held dragging delegate as
 * an external subtitles file, and lets a left-button drag move the window. A drag is judged once
 * on entering: the URL must be a file URL, the delegate must still exist and not be loading, and
 * the extension must be in the supported set. That answer is cached for every move event and
 * checked again when the drop lands. Press, move and release share one optional press position,
 * which arms at most one window move per press.
 */
#include "player-interface/views/MediaPlayerView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QUrl>
#include <QWindow>

namespace quillon {

MediaPlayerView::MediaPlayerView(const platform::CGRect& frame, QWidget* parent)
    : calyxware::LayerView(frame, parent), supportedFileExtensions_(&supportedFileExtensions()) {
    // Only file URLs are asked for: they are the one thing a drop can be.
    setAcceptDrops(true);
}

MediaPlayerView::~MediaPlayerView() = default;

void MediaPlayerView::setDraggingDelegate(
    const std::shared_ptr<MediaPlayerViewDraggingDelegate>& delegate) {
    draggingDelegate_ = delegate;
}

void MediaPlayerView::setSupportedFileExtensions(const SupportedFileExtensions* extensions) {
    // A null argument restores the default set, so `supportedFileExtensions_` is never null and
    // can be used without a check.
    supportedFileExtensions_ = extensions != nullptr ? extensions : &supportedFileExtensions();
}

std::optional<platform::URL> MediaPlayerView::urlFromPasteboard(const QMimeData* pasteboard) {
    if (pasteboard == nullptr || !pasteboard->hasUrls()) {
        return std::nullopt;
    }
    // Only the first URL counts; the rest of a multi-file drag is ignored.
    const QList<QUrl> urls = pasteboard->urls();
    if (urls.isEmpty() || !urls.front().isValid()) {
        return std::nullopt;
    }
    // Encoded, the URI keeps the bytes of a name that is not UTF-8.
    return platform::URL::fromHandedOverURI(
        urls.front().toString(QUrl::FullyEncoded).toStdString());
}

std::optional<std::pair<platform::URL, std::shared_ptr<MediaPlayerViewDraggingDelegate>>>
MediaPlayerView::fileAndDelegate(const DraggingInfo& info) const {
    std::optional<platform::URL> url = urlFromPasteboard(info.pasteboard);
    if (!url || !url->isFileURL()) {
        return std::nullopt;
    }
    // The delegate is held weakly; once it is gone every drag is refused.
    std::shared_ptr<MediaPlayerViewDraggingDelegate> delegate = draggingDelegate_.lock();
    if (!delegate) {
        return std::nullopt;
    }
    return std::pair(std::move(*url), std::move(delegate));
}

bool MediaPlayerView::prepareForDragOperation(const DraggingInfo& info) const {
    const auto found = fileAndDelegate(info);
    // A drop is refused while the delegate is already loading subtitles, so a second load cannot
    // start over the first.
    return found && !found->second->isLoadingExternalSubtitles() &&
           supportedFileExtensions_->contains(found->first.pathExtension());
}

Qt::DropAction MediaPlayerView::draggingEntered(const DraggingInfo& info) const {
    if (!prepareForDragOperation(info)) {
        return Qt::IgnoreAction;
    }
    // The view only copies: a source that offers move or link but not copy is refused even when
    // the file itself would be accepted.
    return (info.sourceOperationMask & Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
}

bool MediaPlayerView::performDragOperation(const DraggingInfo& info) {
    // The extension and a running load were checked when the drop was prepared.
    const auto found = fileAndDelegate(info);
    if (!found) {
        return false;
    }
    found->second->loadExternalSubtitles(found->first);
    return true;
}

void MediaPlayerView::dragEnterEvent(QDragEnterEvent* event) {
    // The result is kept in `enteredOperation_` so that `dragMoveEvent` can answer without looking
    // at the data again.
    enteredOperation_ = draggingEntered({event->mimeData(), event->possibleActions()});
    if (enteredOperation_ == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(enteredOperation_);
    event->accept();
}

void MediaPlayerView::dragMoveEvent(QDragMoveEvent* event) {
    // The answer on entering holds for the whole visit.
    if (enteredOperation_ == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(enteredOperation_);
    event->accept();
}

void MediaPlayerView::dropEvent(QDropEvent* event) {
    const DraggingInfo info{event->mimeData(), event->possibleActions()};
    // Checked again at drop time, because a load may have begun or the delegate may have gone
    // since the drag entered.
    if (!prepareForDragOperation(info) || !performDragOperation(info)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MediaPlayerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only a left press arms a window move; other buttons leave any earlier position alone.
        windowMovePressPosition_ = event->position();
    }
    // Left unaccepted, as before, so the press still reaches the parents.
    calyxware::LayerView::mousePressEvent(event);
}

void MediaPlayerView::mouseMoveEvent(QMouseEvent* event) {
    // For example, a press at (10, 10) and a move to (14, 17) gives a Manhattan length of 4 + 7 =
    // 11, which starts a move if that is at least the application's start-drag distance.
    if (windowMovePressPosition_ && (event->buttons() & Qt::LeftButton) != 0 &&
        !window()->isFullScreen() &&
        (event->position() - *windowMovePressPosition_).manhattanLength() >=
            QApplication::startDragDistance()) {
        // One move per press: the window system keeps it going until the button comes up.
        windowMovePressPosition_.reset();
        // The position is already cleared, so a failed system move falls through to the base class
        // and is not tried again until the next press.
        if (startWindowMove()) {
            event->accept();
            return;
        }
    }
    calyxware::LayerView::mouseMoveEvent(event);
}

void MediaPlayerView::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared so that a later move with the button up cannot start a window move.
    if (event->button() == Qt::LeftButton) {
        windowMovePressPosition_.reset();
    }
    calyxware::LayerView::mouseReleaseEvent(event);
}

bool MediaPlayerView::startWindowMove() {
    QWindow* handle = window()->windowHandle();
    // A widget with no native window yet has no handle, and the move is reported as not started.
    return handle != nullptr && handle->startSystemMove();
}

}  // namespace quillon
