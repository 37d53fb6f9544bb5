/*
 * Keeps a document's window controllers and ties the document's life to its windows' closes. Each
 * document watches the will-close notification of every window and, for a window belonging to one
 * of its controllers, either closes itself (when that controller asks for it or is the last one)
 * or drops just that controller. Closing detaches and closes every controller, leaves the document
 * controller, and hands the controllers and a reference to the document itself to the event loop
 * to release. The release is deferred because the close may be running inside the closing window's
 * own close event. Window restoration and restorable state go through the windows of the
 * controllers.
 */
#include "platform/appkit/NSDocument.h"

#include <QCoreApplication>
#include <algorithm>

#include "platform/appkit/NSDocumentController.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWindowController.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
namespace {

// Releases what a window's close made unneeded once the close has finished: the window may be
// the one whose close event is running.
template <typename T>
void releaseLater(T value) {
    // With no application object there is no event loop to run the release, so the value is
    // dropped as this function returns.
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    // The queued call runs on a later pass of the event loop; resetting the captured value there
    // drops the reference held here.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [value = std::move(value)]() mutable { value = {}; },
        Qt::QueuedConnection);
}

}  // namespace

NSDocument::NSDocument() {
    // No object is given, so the callback sees every window's close and windowWillClose checks
    // whether the window is one of this document's.
    windowCloseObservation_ = NotificationCenter::defaultCenter().addObserver(
        NSWindowWillCloseNotification, nullptr, [this](const Notification& notification) {
            windowWillClose(static_cast<NSWindow*>(const_cast<void*>(notification.object)));
        });
}

NSDocument::~NSDocument() {
    // Ending the observation first keeps the callback, which captures this, from reaching a
    // document that is being destroyed.
    windowCloseObservation_ = {};
    // Only controllers still pointing at this document are detached; one already handed to another
    // document keeps it.
    for (const auto& controller : windowControllers_) {
        if (controller->document() == this) {
            controller->setDocument(nullptr);
        }
    }
}

std::string NSDocument::displayName() const {
    if (fileURL_) {
        // A NUL byte, which no file name holds, would end the title where it stands.
        std::string name = fileURL_->lastPathComponent();
        for (std::size_t at = name.find('\0'); at != std::string::npos; at = name.find('\0', at)) {
            name.replace(at, 1, "\uFFFD");
        }
        return name;
    }
    return "Untitled";
}

void NSDocument::addWindowController(std::shared_ptr<NSWindowController> controller) {
    // A null controller or one already held is ignored, so each controller appears once.
    if (!controller || std::find(windowControllers_.begin(), windowControllers_.end(),
                                 controller) != windowControllers_.end()) {
        return;
    }
    controller->setDocument(this);
    windowControllers_.push_back(std::move(controller));
}

void NSDocument::removeWindowController(NSWindowController* controller) {
    auto position =
        std::find_if(windowControllers_.begin(), windowControllers_.end(),
                     [controller](const auto& each) { return each.get() == controller; });
    if (position == windowControllers_.end()) {
        return;
    }
    // Moving it out keeps the controller alive past the erase; its release waits for the event
    // loop because this can run from its window's close.
    std::shared_ptr<NSWindowController> removed = std::move(*position);
    windowControllers_.erase(position);
    if (removed->document() == this) {
        removed->setDocument(nullptr);
    }
    releaseLater(std::move(removed));
}

void NSDocument::readFromURL(const URL&, const std::string&) {}

void NSDocument::showWindows() {
    // Controllers are made only when there are none; later calls reuse them.
    if (windowControllers_.empty()) {
        makeWindowControllers();
    }
    // Showing may make a controller close the document.
    auto controllers = windowControllers_;
    for (const auto& controller : controllers) {
        controller->showWindow();
    }
}

void NSDocument::close() {
    // A repeated close, including one reached again through a controller's close below, returns
    // here.
    if (isClosed_) {
        return;
    }
    isClosed_ = true;
    // Holds the document while its controllers close and the document controller drops its
    // reference; empty when no shared_ptr owns the document.
    auto keepAlive = weak_from_this().lock();
    // Emptying the list first means a window close posted during controller->close() finds no
    // controller and does nothing.
    auto controllers = std::move(windowControllers_);
    windowControllers_.clear();
    for (const auto& controller : controllers) {
        if (controller->document() == this) {
            controller->setDocument(nullptr);
        }
        controller->close();
    }
    if (documentController_ != nullptr) {
        documentController_->removeDocument(this);
    }
    // Both are released on a later pass of the event loop, after the closes have unwound.
    releaseLater(std::move(controllers));
    releaseLater(std::move(keepAlive));
}

void NSDocument::encodeRestorableState(NSKeyedArchiver&, NSOperationQueue&) {}

void NSDocument::restoreDocumentWindow(const std::string& identifier,
                                       std::shared_ptr<NSKeyedUnarchiver>,
                                       RestoreWindowCompletion completion) {
    // The first controller whose window has the identifier answers; with none, the completion gets
    // the window-not-found error.
    auto controllers = windowControllers_;
    for (const auto& controller : controllers) {
        NSWindow* window = controller->window();
        if (window != nullptr && window->identifier() == identifier) {
            completion(window, nullptr);
            return;
        }
    }
    completion(nullptr, std::make_shared<NSError>(NSDocumentWindowRestorationErrorDomain,
                                                  NSDocumentWindowNotFoundError));
}

void NSDocument::invalidateRestorableState() {
    bool hasWindow = false;
    for (const auto& controller : windowControllers_) {
        if (NSWindow* window = std::as_const(*controller).window()) {
            window->invalidateRestorableState();
            hasWindow = true;
        }
    }
    // With no window to mark, the notification is posted with the document itself as its object,
    // so its state is still marked as changed.
    if (!hasWindow) {
        NotificationCenter::defaultCenter().post(NSWindowRestorableStateDidInvalidateNotification,
                                                 this);
    }
}

void NSDocument::windowWillClose(NSWindow* window) {
    auto position = std::find_if(
        windowControllers_.begin(), windowControllers_.end(),
        [window](const auto& controller) { return std::as_const(*controller).window() == window; });
    if (position == windowControllers_.end()) {
        return;
    }
    // The last window's close closes the whole document; otherwise only that window's controller
    // goes, so closing one of two windows leaves the document open with the other.
    if ((*position)->shouldCloseDocument() || windowControllers_.size() == 1) {
        close();
    } else {
        removeWindowController(position->get());
    }
}

}  // namespace platform
