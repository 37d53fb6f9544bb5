#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ObserverToken.h"

namespace platform {

class DispatchQueue;
class NSOperationQueue;
class NSDocument;
class NSDocumentController;
class NSWindow;

// Keeps the windows of open documents across launches: what each window's document, window
// controller and content view controllers need to come back as they were, the window's frame and
// whether it was in full screen. At launch restoreWindows reopens the documents and has them
// restore their windows. A window the user closed is not restored.
//
// The state is written to one file, whole or not at all: a save that fails (a full disk) leaves
// the state stored last. An invalidated window's state is only marked as changed; the store
// writes it later, once for everything that changed meanwhile: at most once every ten seconds
// for what changes all the time (the position of a playing film), within a second for a change
// a user would miss after a crash (a window moved, resized, put in full screen or closed, and
// what writePromptlyAfter names), and at quit. A state the file already holds is not written
// again. The state is gathered on the main thread, but written and flushed to the disk on the
// store's own queue, so that a slow disk holds up no window; quit waits for the last write.
// Main thread only, but for writePromptlyAfter's notifications.
class NSWindowRestorationStore {
public:
    // Calls the store back on the main thread when a write is due; starting it again replaces
    // the call pending. The store's own runs on the Qt event loop; tests fire theirs by hand.
    class WriteTimer {
    public:
        virtual ~WriteTimer() = default;
        virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
        virtual void stop() = 0;
    };

    // How long a change a user would miss waits for others to come with it.
    static constexpr std::chrono::milliseconds promptWriteDelay{500};
    // The least time between two writes of what changes all the time.
    static constexpr std::chrono::milliseconds steadyWriteInterval{10000};

    // The application's store: "quillon-player/windows.cbor" in $XDG_STATE_HOME (default
    // ~/.local/state).
    static NSWindowRestorationStore& shared();

    // Without a timer, one on the Qt event loop; without a queue, a serial queue of its own,
    // "Window Restoration Store Queue".
    explicit NSWindowRestorationStore(std::string filePath,
                                      std::shared_ptr<WriteTimer> timer = nullptr,
                                      std::shared_ptr<DispatchQueue> writeQueue = nullptr);
    ~NSWindowRestorationStore();
    NSWindowRestorationStore(const NSWindowRestorationStore&) = delete;
    NSWindowRestorationStore& operator=(const NSWindowRestorationStore&) = delete;

    const std::string& filePath() const { return filePath_; }

    // Reopens the stored documents of `controller` and restores their windows, then posts
    // NSApplicationDidFinishRestoringWindowsNotification with `application` as sender once every
    // request has been answered (at once when there is nothing to restore). Writing is held
    // back until then.
    void restoreWindows(NSDocumentController& controller, const void* application);
    bool isRestoring() const { return isRestoring_; }
    // A document being restored that the user has asked for again (a file named at launch):
    // its window comes in front as a window opened now would, and the windows restored after it
    // go behind it.
    void noteDocumentAskedFor(const std::shared_ptr<NSDocument>& document);

    // Writes the state of every open document window of the shared document controller (or of
    // the controller given to restoreWindows) now, and waits until it is on the disk.
    void writeNow();
    // Marks the state as changed: it is written within steadyWriteInterval, once for any number
    // of changes.
    void setNeedsWrite();
    // The same, written within promptWriteDelay.
    void setNeedsWriteSoon();
    // After every notification of this name, from any sender and on any thread, the state is
    // written soon.
    void writePromptlyAfter(const std::string& notificationName);
    // Writes now, waits for it, and then writes no more: the windows that close while the
    // application quits stay stored.
    void applicationWillTerminate();
    // Whether this process writes the state at all (on unless turned off): another process of
    // the session may own it.
    void setWritingEnabled(bool enabled) { isWritingEnabled_ = enabled; }
    bool isWritingEnabled() const { return isWritingEnabled_; }

private:
    struct Writing;
    enum class PendingWrite { none, steady, soon };

    NSDocumentController* documentController() const;
    // The stored state; none when there is no file, or one that can't be read, which is then
    // kept beside it before a new one is written.
    QCborMap readFile();
    void restoreWindow(NSDocumentController& controller, const QCborMap& entry);
    void finishOneRestoration();
    // Whether a window that this restoration did not bring back is up: one the user opened at
    // this launch, which the restored windows must not cover.
    bool hasWindowOpenedMeanwhile(const NSWindow& restored) const;
    void noteChange(bool soon);
    void writeTimerDidFire();
    bool canWrite() const;
    QByteArray encodeState();
    // Hands the state to the queue, in place of one handed earlier and not yet taken.
    void submit(QByteArray state);

    std::string filePath_;
    std::shared_ptr<WriteTimer> timer_;
    std::shared_ptr<DispatchQueue> writeQueue_;
    std::shared_ptr<Writing> writing_;
    NSDocumentController* documentController_ = nullptr;
    bool isRestoring_ = false;
    bool isTerminating_ = false;
    bool isWritingEnabled_ = true;
    int pendingRestorations_ = 0;
    std::vector<QPointer<NSWindow>> restoredWindows_;
    std::vector<std::weak_ptr<NSDocument>> documentsAskedFor_;
    const void* application_ = nullptr;
    bool hasChanges_ = false;
    PendingWrite pendingWrite_ = PendingWrite::none;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<ObserverToken> observations_;
};

}  // namespace platform
