#include "platform/appkit/NSWindowRestorationStore.h"

#include <QApplication>
#include <QCborArray>
#include <QCborStreamReader>
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/appkit/NSDocument.h"
#include "platform/appkit/NSDocumentController.h"
#include "platform/appkit/NSOperationQueue.h"
#include "platform/appkit/NSViewController.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWindowController.h"
#include "platform/appkit/WindowCascade.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NeverDestroyed.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StoredFileReader.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UnreadableFileCopy.h"

namespace platform {
namespace {

// The same name the application's restoration observer listens for.
constexpr const char* didFinishRestoringWindowsNotification =
    "NSApplicationDidFinishRestoringWindowsNotification";

constexpr int fileFormatVersion = 1;
// The native window's side of Qt::WA_ShowWithoutActivating.
constexpr const char* showWithoutActivatingProperty = "_q_showWithoutActivating";

const QString versionKey = QStringLiteral("version");
const QString windowsKey = QStringLiteral("windows");
const QString bookmarkKey = QStringLiteral("bookmark");
const QString identifierKey = QStringLiteral("identifier");
const QString documentStateKey = QStringLiteral("documentState");
const QString windowControllerStateKey = QStringLiteral("windowControllerState");
const QString viewControllerStatesKey = QStringLiteral("viewControllerStates");
const QString frameKey = QStringLiteral("frame");
const QString fullScreenKey = QStringLiteral("fullScreen");

QByteArray toByteArray(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

std::vector<std::uint8_t> toBytes(const QByteArray& bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string defaultFilePath() {
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome)) {
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return (stateHome + QStringLiteral("/quillon-player/windows.cbor")).toStdString();
}

// Calls `visit` for `controller` and every controller below it.
void forEachViewController(NSViewController* controller,
                           const std::function<void(NSViewController&)>& visit) {
    if (controller == nullptr) {
        return;
    }
    visit(*controller);
    for (const auto& child : controller->childViewControllers()) {
        forEachViewController(child.get(), visit);
    }
}

std::optional<std::vector<std::uint8_t>> dataValue(const QCborMap& map, const QString& key) {
    QCborValue value = map.value(key);
    if (!value.isByteArray()) {
        return std::nullopt;
    }
    return toBytes(value.toByteArray());
}

// An unarchiver for stored state; null when the state is missing or unreadable.
std::shared_ptr<NSKeyedUnarchiver> unarchiver(
    const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) {
        return nullptr;
    }
    try {
        return std::make_shared<NSKeyedUnarchiver>(*data);
    } catch (...) {
        return nullptr;
    }
}

// Puts back what the window's controllers and the window itself kept.
// Four finite numbers, a size that is not empty, none beyond what a window can be.
std::optional<CGRect> usableFrame(const QCborValue& stored) {
    const QCborArray numbers = stored.toArray();
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    double values[4];
    for (qsizetype i = 0; i < 4; ++i) {
        const QCborValue number = numbers.at(i);
        if (!number.isDouble() && !number.isInteger()) {
            return std::nullopt;
        }
        values[i] = number.toDouble();
        if (!(std::abs(values[i]) <= QWIDGETSIZE_MAX)) {
            return std::nullopt;
        }
    }
    if (!(values[2] > 0 && values[3] > 0)) {
        return std::nullopt;
    }
    return CGRect{values[0], values[1], values[2], values[3]};
}

// `behindOthers`: shown without taking the focus and below the windows already up.
void restoreWindowState(NSWindow& window, const QCborMap& entry, bool behindOthers) {
    if (NSWindowController* controller = window.windowController()) {
        if (auto coder = unarchiver(dataValue(entry, windowControllerStateKey))) {
            controller->restoreState(*coder);
            coder->finishDecoding();
        }
    }
    const QCborMap viewControllerStates = entry.value(viewControllerStatesKey).toMap();
    forEachViewController(window.contentViewController(), [&](NSViewController& controller) {
        if (!controller.identifier()) {
            return;
        }
        if (auto coder = unarchiver(dataValue(viewControllerStates,
                                              QString::fromStdString(*controller.identifier())))) {
            controller.restoreState(*coder);
            coder->finishDecoding();
        }
    });
    if (entry.contains(frameKey)) {
        if (const auto frame = usableFrame(entry.value(frameKey))) {
            window.setFrame(*frame, false);
        } else {
            logInfo("Ignoring the stored {} of a window: it is no place on a screen.",
                    frameKey.toStdString());
        }
    }
    if (behindOthers) {
        const bool showedWithoutActivating = window.testAttribute(Qt::WA_ShowWithoutActivating);
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        // Qt hands the attribute to the native window only as it makes one; the window has one
        // already (its frame was measured on it).
        QWindow* handle = window.windowHandle();
        const QVariant handleShowedWithoutActivating =
            handle != nullptr ? handle->property(showWithoutActivatingProperty) : QVariant();
        if (handle != nullptr) {
            handle->setProperty(showWithoutActivatingProperty, true);
        }
        window.show();
        window.lower();
        window.setAttribute(Qt::WA_ShowWithoutActivating, showedWithoutActivating);
        if (handle != nullptr) {
            handle->setProperty(showWithoutActivatingProperty, handleShowedWithoutActivating);
        }
    } else {
        window.makeKeyAndOrderFront();
    }
    // The window keeps its stored place; windows opened after it step from the front one.
    WindowCascade::noteWindowShown(window, behindOthers);
    if (entry.value(fullScreenKey).toBool() && !window.isInFullScreen()) {
        window.toggleFullScreen();
    }
}

// The answer to one stored window's request, counted once: when the document answers, or else
// when the last holder of the request lets go of it unanswered (a window closed while it was
// being restored, a document that went away first). One such window must not hold back the end
// of restoration, and with it every later write, for ever.
class RestorationAnswer {
public:
    explicit RestorationAnswer(std::function<void()> finish) : finish_(std::move(finish)) {}
    ~RestorationAnswer() {
        if (answered_.exchange(true)) {
            return;
        }
        // Let go of on any thread, maybe in the middle of the holder's own work.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(application, finish_, Qt::QueuedConnection);
        } else {
            finish_();
        }
    }
    RestorationAnswer(const RestorationAnswer&) = delete;
    RestorationAnswer& operator=(const RestorationAnswer&) = delete;

    void answer() {
        if (!answered_.exchange(true)) {
            finish_();
        }
    }

private:
    std::function<void()> finish_;
    std::atomic<bool> answered_{false};
};

// The store's timer on the Qt event loop of the main thread.
class EventLoopWriteTimer : public NSWindowRestorationStore::WriteTimer {
public:
    EventLoopWriteTimer() {
        timer_.setSingleShot(true);
        // On time: the steady pace is also how much a crash may lose.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (fire_) {
                fire_();
            }
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        fire_ = std::move(fire);
        timer_.start(delay);
    }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

bool isOnMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace

// What the queue writes with. The newest state waits in `next` until the queue takes it, so
// that states handed over faster than a slow disk takes them replace one another.
struct NSWindowRestorationStore::Writing {
    explicit Writing(const std::string& path) : writer(path, "the windows") {}

    // On the queue only.
    void writeNext() {
        std::optional<QByteArray> state;
        {
            std::lock_guard lock(mutex);
            state.swap(next);
        }
        if (!state) {
            return;
        }
        const std::string_view bytes(state->constData(), static_cast<std::size_t>(state->size()));
        // The same bytes again would only wear the disk.
        if (writer.holds(bytes)) {
            return;
        }
        // A failed save leaves the last stored windows; the next one tries again.
        writer.write(bytes);
    }

    AtomicFileWriter writer;
    std::mutex mutex;
    std::optional<QByteArray> next;
};

NSWindowRestorationStore& NSWindowRestorationStore::shared() {
    static NeverDestroyed<NSWindowRestorationStore> store(defaultFilePath());
    return store.get();
}

NSWindowRestorationStore::NSWindowRestorationStore(std::string filePath,
                                                   std::shared_ptr<WriteTimer> timer,
                                                   std::shared_ptr<DispatchQueue> writeQueue)
    : filePath_(std::move(filePath)),
      timer_(timer ? std::move(timer) : std::make_shared<EventLoopWriteTimer>()),
      writeQueue_(writeQueue ? std::move(writeQueue)
                             : DispatchQueue::makeSerial("Window Restoration Store Queue",
                                                         DispatchQoS::utility)),
      writing_(std::make_shared<Writing>(filePath_)) {
    auto& center = NotificationCenter::defaultCenter();
    observations_.push_back(center.addObserver(NSWindowRestorableStateDidInvalidateNotification,
                                               nullptr,
                                               [this](const Notification&) { setNeedsWrite(); }));
    // A window the user closes must not come back at the next launch; one moved, resized or
    // put in full screen comes back where the user left it.
    for (const char* name :
         {NSWindowWillCloseNotification, NSWindowDidMoveNotification, NSWindowDidResizeNotification,
          NSWindowDidEnterFullScreenNotification, NSWindowDidExitFullScreenNotification}) {
        writePromptlyAfter(name);
    }
}

NSWindowRestorationStore::~NSWindowRestorationStore() {
    *alive_ = false;
    observations_.clear();
    timer_->stop();
    // What was handed over is on the disk when the store goes.
    writeQueue_->sync([] {});
}

void NSWindowRestorationStore::writePromptlyAfter(const std::string& notificationName) {
    auto alive = std::weak_ptr<bool>(alive_);
    observations_.push_back(NotificationCenter::defaultCenter().addObserver(
        notificationName, nullptr, [this, alive](const Notification&) {
            if (isOnMainThread()) {
                setNeedsWriteSoon();
                return;
            }
            if (QCoreApplication* application = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    application,
                    [this, alive] {
                        if (const auto isAlive = alive.lock(); isAlive && *isAlive) {
                            setNeedsWriteSoon();
                        }
                    },
                    Qt::QueuedConnection);
            }
        }));
}

NSDocumentController* NSWindowRestorationStore::documentController() const {
    return documentController_ != nullptr ? documentController_ : NSDocumentController::shared();
}

QCborMap NSWindowRestorationStore::readFile() {
    StoredFileReader::Result file = StoredFileReader(filePath_, "the stored windows").read();
    if (file.outcome == StoredFileReader::Outcome::failed) {
        logError("Failed to read the stored windows from {}: {}.", filePath_,
                 std::strerror(file.error));
    }
    if (file.outcome != StoredFileReader::Outcome::usable) {
        return {};
    }
    QCborParserError error;
    QCborValue root = QCborValue::fromCbor(
        QByteArray::fromRawData(file.contents.data(), static_cast<qsizetype>(file.contents.size())),
        &error);
    std::string why;
    if (error.error != QCborError::NoError || !root.isMap()) {
        why = fmt::format("are unreadable ({})", error.error != QCborError::NoError
                                                     ? error.errorString().toStdString()
                                                     : std::string("not a map"));
    } else if (root.toMap().value(versionKey).toInteger() != fileFormatVersion) {
        why = "are of an unknown version";
    } else {
        return root.toMap();
    }
    // The next write would replace what may be a later version's windows, or a file the user
    // can still mend.
    const UnreadableFileCopy copy = keepUnreadableFile(filePath_, file.contents);
    if (copy.failure) {
        isWritingEnabled_ = false;
        logWarning(
            "The stored windows in {} {}; no window is restored, and as a copy of the file could "
            "not be made beside it ({}), none is stored in this run.",
            filePath_, why, copy.failure->reason());
    } else {
        logWarning(
            "The stored windows in {} {}; no window is restored, and the file is kept in {}.",
            filePath_, why, copy.path);
    }
    return {};
}

void NSWindowRestorationStore::restoreWindows(NSDocumentController& controller,
                                              const void* application) {
    documentController_ = &controller;
    application_ = application;
    isRestoring_ = true;
    // One count for this call, so that windows answered at once do not end restoration early.
    pendingRestorations_ = 1;
    const QCborArray windows = readFile().value(windowsKey).toArray();
    for (const QCborValue& window : windows) {
        if (window.isMap()) {
            ++pendingRestorations_;
            restoreWindow(controller, window.toMap());
        }
    }
    finishOneRestoration();
}

void NSWindowRestorationStore::restoreWindow(NSDocumentController& controller,
                                             const QCborMap& entry) {
    const auto bookmark = dataValue(entry, bookmarkKey);
    const std::string identifier = entry.value(identifierKey).toString().toStdString();
    if (!bookmark || identifier.empty()) {
        logWarning("A stored window without its file or identifier is not restored.");
        finishOneRestoration();
        return;
    }
    std::optional<URL> url;
    try {
        bool isStale = false;
        url = URLByResolvingBookmarkData(*bookmark, NSURLBookmarkResolutionWithoutUI, isStale);
    } catch (const Error& error) {
        logInfo("The file of a stored window can't be found: {}", error.localizedDescription());
        finishOneRestoration();
        return;
    }
    // A window opened meanwhile must not come up where this one is about to.
    std::shared_ptr<WindowCascade::Reservation> reservation;
    if (const auto frame = usableFrame(entry.value(frameKey));
        frame && !entry.value(fullScreenKey).toBool()) {
        reservation = std::make_shared<WindowCascade::Reservation>(identifier, *frame);
    }
    auto alive = std::weak_ptr<bool>(alive_);
    auto answer = std::make_shared<RestorationAnswer>([this, alive, reservation] {
        if (reservation) {
            reservation->release();
        }
        if (!alive.expired()) {
            finishOneRestoration();
        }
    });
    controller.reopenDocumentForURL(
        *url, *url, false,
        [this, alive, entry, identifier, answer](std::shared_ptr<NSDocument> document, bool,
                                                 std::shared_ptr<const Error> error) {
            if (alive.expired()) {
                return;
            }
            if (!document) {
                logWarning("Failed to reopen the document of a stored window: {}",
                           error ? error->localizedDescription() : std::string("unknown error"));
                answer->answer();
                return;
            }
            auto state = unarchiver(dataValue(entry, documentStateKey));
            if (!state) {
                // The document gets an empty state rather than none.
                NSKeyedArchiver empty;
                state = std::make_shared<NSKeyedUnarchiver>(empty.encodedData());
            }
            // A document that drops the completion unanswered has let the window go: the
            // answer then counts itself.
            document->restoreDocumentWindow(
                identifier, state,
                [this, alive, entry, answer, restored = std::weak_ptr<NSDocument>(document)](
                    NSWindow* window, std::shared_ptr<const NSError> error) {
                    if (alive.expired()) {
                        return;
                    }
                    if (window != nullptr) {
                        const auto document = restored.lock();
                        const bool askedFor =
                            document &&
                            std::any_of(documentsAskedFor_.begin(), documentsAskedFor_.end(),
                                        [&](const std::weak_ptr<NSDocument>& each) {
                                            return each.lock() == document;
                                        });
                        // The file the user opened at this launch stays in front, as it would
                        // if it had come last.
                        const bool behindOthers = !askedFor && hasWindowOpenedMeanwhile(*window);
                        if (!askedFor) {
                            restoredWindows_.emplace_back(window);
                        }
                        restoreWindowState(*window, entry, behindOthers);
                    } else {
                        logWarning(
                            "A stored window was not restored: {}",
                            error ? error->localizedDescription() : std::string("no window"));
                    }
                    answer->answer();
                });
        });
}

void NSWindowRestorationStore::noteDocumentAskedFor(const std::shared_ptr<NSDocument>& document) {
    if (isRestoring_ && document) {
        documentsAskedFor_.push_back(document);
    }
}

bool NSWindowRestorationStore::hasWindowOpenedMeanwhile(const NSWindow& restored) const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto* window = dynamic_cast<const NSWindow*>(widget);
        if (window == nullptr || window == &restored || !window->isVisible() ||
            (window->styleMask() & NSWindowStyleMaskTitled) == 0) {
            continue;
        }
        if (std::none_of(restoredWindows_.begin(), restoredWindows_.end(),
                         [window](const QPointer<NSWindow>& other) { return other == window; })) {
            return true;
        }
    }
    return false;
}

void NSWindowRestorationStore::finishOneRestoration() {
    if (pendingRestorations_ <= 0) {
        return;
    }
    if (--pendingRestorations_ > 0) {
        return;
    }
    isRestoring_ = false;
    restoredWindows_.clear();
    documentsAskedFor_.clear();
    NotificationCenter::defaultCenter().post(didFinishRestoringWindowsNotification, application_);
    // What could not be restored is not tried again at the next launch.
    setNeedsWriteSoon();
}

bool NSWindowRestorationStore::canWrite() const {
    return isWritingEnabled_ && !isTerminating_ && !isRestoring_;
}

void NSWindowRestorationStore::setNeedsWrite() {
    noteChange(false);
}

void NSWindowRestorationStore::setNeedsWriteSoon() {
    noteChange(true);
}

void NSWindowRestorationStore::noteChange(bool soon) {
    if (!isWritingEnabled_ || isTerminating_) {
        return;
    }
    hasChanges_ = true;
    // A write already due comes soon enough; a steady one is brought forward for a change that
    // must not wait.
    if (pendingWrite_ == PendingWrite::soon || (!soon && pendingWrite_ != PendingWrite::none)) {
        return;
    }
    pendingWrite_ = soon ? PendingWrite::soon : PendingWrite::steady;
    timer_->start(soon ? promptWriteDelay : steadyWriteInterval, [this] { writeTimerDidFire(); });
}

void NSWindowRestorationStore::writeTimerDidFire() {
    pendingWrite_ = PendingWrite::none;
    // While restoring, the changes wait for its end, which asks for a write.
    if (!hasChanges_ || !canWrite()) {
        return;
    }
    hasChanges_ = false;
    submit(encodeState());
    // What changes meanwhile waits for the steady pace, unless it must not.
    pendingWrite_ = PendingWrite::steady;
    timer_->start(steadyWriteInterval, [this] { writeTimerDidFire(); });
}

void NSWindowRestorationStore::applicationWillTerminate() {
    writeNow();
    isTerminating_ = true;
    timer_->stop();
    pendingWrite_ = PendingWrite::none;
}

void NSWindowRestorationStore::writeNow() {
    if (!canWrite()) {
        // Writing now would drop the windows that are still being restored.
        return;
    }
    hasChanges_ = false;
    submit(encodeState());
    writeQueue_->sync([] {});
}

void NSWindowRestorationStore::submit(QByteArray state) {
    bool isQueued = false;
    {
        std::lock_guard lock(writing_->mutex);
        isQueued = writing_->next.has_value();
        writing_->next = std::move(state);
    }
    if (!isQueued) {
        writeQueue_->async([writing = writing_] { writing->writeNext(); });
    }
}

QByteArray NSWindowRestorationStore::encodeState() {
    struct PendingEntry {
        QCborMap entry;
        std::shared_ptr<NSKeyedArchiver> documentCoder;
    };
    std::vector<PendingEntry> entries;
    NSOperationQueue backgroundQueue("Window Restoration Queue");
    if (NSDocumentController* controller = documentController()) {
        for (const auto& document : controller->documents()) {
            if (!document->fileURL()) {
                continue;
            }
            std::vector<std::uint8_t> bookmark;
            try {
                bookmark = bookmarkData(*document->fileURL());
            } catch (const Error& error) {
                const URL& url = *document->fileURL();
                logWarning("The window of {} is not stored: {}",
                           url.fileSystemRepresentation().value_or(url.absoluteString()),
                           error.localizedDescription());
                continue;
            }
            for (const auto& windowController : document->windowControllers()) {
                NSWindow* window = std::as_const(*windowController).window();
                if (window == nullptr || window->identifier().empty()) {
                    continue;
                }
                PendingEntry pending;
                pending.entry.insert(bookmarkKey, toByteArray(bookmark));
                pending.entry.insert(identifierKey, QString::fromStdString(window->identifier()));
                NSKeyedArchiver controllerCoder;
                windowController->encodeRestorableState(controllerCoder);
                pending.entry.insert(windowControllerStateKey,
                                     toByteArray(controllerCoder.encodedData()));
                QCborMap viewControllerStates;
                forEachViewController(window->contentViewController(),
                                      [&](NSViewController& viewController) {
                                          if (!viewController.identifier()) {
                                              return;
                                          }
                                          NSKeyedArchiver coder;
                                          viewController.encodeRestorableState(coder);
                                          viewControllerStates.insert(
                                              QString::fromStdString(*viewController.identifier()),
                                              toByteArray(coder.encodedData()));
                                      });
                pending.entry.insert(viewControllerStatesKey, viewControllerStates);
                const CGRect frame = window->frame();
                pending.entry.insert(frameKey, QCborArray{frame.origin.x, frame.origin.y,
                                                          frame.size.width, frame.size.height});
                pending.entry.insert(fullScreenKey, window->isInFullScreen());
                pending.documentCoder = std::make_shared<NSKeyedArchiver>();
                document->encodeRestorableState(*pending.documentCoder, backgroundQueue);
                entries.push_back(std::move(pending));
            }
        }
    }
    backgroundQueue.waitUntilAllOperationsAreFinished();

    QCborArray windows;
    for (auto& pending : entries) {
        pending.entry.insert(documentStateKey, toByteArray(pending.documentCoder->encodedData()));
        windows.append(pending.entry);
    }
    QCborMap root;
    root.insert(versionKey, fileFormatVersion);
    root.insert(windowsKey, windows);

    return root.toCborValue().toCbor();
}

}  // namespace platform
