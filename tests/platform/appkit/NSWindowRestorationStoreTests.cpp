/*
 * Tests a store that saves the open document windows to a CBOR file and brings them back at the
 * next launch. Most tests open files in a first-launch document controller and write the store,
 * then restore into a second controller. They then check the documents, the window and view
 * controller state, the frames and the notification that ends restoration. The global behaviour
 * lets a document hold back its restoration answer, so a test can look at the store while
 * restoration is still pending. The paced fixture swaps in a hand-fired timer and its own serial
 * queue to check when writes happen. Other tests cover corrupt files, bad frames, missing files
 * and a full or read-only folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "platform/appkit/NSDocument.h"
#include "platform/appkit/NSDocumentController.h"
#include "platform/appkit/NSOperationQueue.h"
#include "platform/appkit/NSViewController.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWindowController.h"
#include "platform/appkit/NSWindowRestorationStore.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/ConstrainedFolder.h"
#include "support/ManualWriteTimer.h"
#include "support/WidgetApplicationEnvironment.h"

namespace platform {
namespace {

// Observed in SetUp; the tests expect one posting per restoreWindows call, with the address of the
// fixture's application as its object.
constexpr const char* didFinishRestoring = "NSApplicationDidFinishRestoringWindowsNotification";

// Round-trips one integer under "value"; a test sets it to 42 and expects it back after relaunch,
// so the content view controller's state must travel with its window.
class StatefulViewController : public NSViewController {
public:
    void encodeRestorableState(NSKeyedArchiver& coder) const override {
        coder.encodeInt64(value, "value");
    }
    void restoreState(NSKeyedUnarchiver& coder) override { value = coder.decodeInt64("value"); }
    std::int64_t value = 0;
};

// Keeps one string as window controller state. It builds a 300x200 window whose content is the
// stateful view controller; the bad-frame test expects that 300x200 size when a stored frame is
// dropped.
class StatefulWindowController : public NSWindowController {
public:
    void encodeRestorableState(NSKeyedArchiver& coder) const override {
        coder.encodeString(text, "text");
    }
    void restoreState(NSKeyedUnarchiver& coder) override {
        // decodeString gives an optional; a missing key leaves the text empty.
        text = coder.decodeString("text").value_or("");
    }
    std::string text;
    std::shared_ptr<StatefulViewController> content = std::make_shared<StatefulViewController>();

protected:
    std::shared_ptr<NSWindow> makeManagedWindow() override {
        auto window = std::make_shared<NSWindow>(
            CGRect{0, 0, 300, 200},
            NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskResizable);
        // This identifier is what restoreDocumentWindow receives, and the first test expects
        // exactly {"player"}.
        window->setIdentifier("player");
        content->setIdentifier("content");
        window->setContentViewController(content);
        return window;
    }
};

// How the documents of a test answer restoration.
struct Behaviour {
    // When true, restoreDocumentWindow parks its call to the base class in sendHeldAnswer, so the
    // request stays unanswered until a test calls it or drops it.
    bool holdAnswer = false;
    std::vector<std::string> requestedIdentifiers;
    std::vector<std::string> restoredNotes;
    NSDocument::RestoreWindowCompletion heldAnswer;
    std::function<void()> sendHeldAnswer;
};
// A global because documents come from the controller's factory and cannot reach the fixture;
// SetUp resets it before every test.
Behaviour behaviour;

class RestorableDocument : public NSDocument {
public:
    void makeWindowControllers() override {
        auto controller = std::make_shared<StatefulWindowController>();
        // Closing this window controller then closes the document, which is why
        // controller->close() leaves secondLaunch with no documents.
        controller->setShouldCloseDocument(true);
        addWindowController(controller);
    }
    // The note is copied when the operation is queued, but the coder is captured by reference, so
    // it must outlive the queued operation. The 20 ms sleep makes a store that reads the archive
    // before the queue is done miss the note.
    void encodeRestorableState(NSKeyedArchiver& coder, NSOperationQueue& queue) override {
        // Written on the background queue, as slow encoders do.
        queue.addOperation([&coder, note = note] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            coder.encodeString(note, "note");
        });
    }
    void restoreDocumentWindow(const std::string& identifier,
                               std::shared_ptr<NSKeyedUnarchiver> state,
                               RestoreWindowCompletion completion) override {
        behaviour.requestedIdentifiers.push_back(identifier);
        behaviour.restoredNotes.push_back(state->decodeString("note").value_or("<none>"));
        if (behaviour.holdAnswer) {
            // The lambda copies identifier, state and completion so they outlive this call.
            // Setting sendHeldAnswer to nullptr, as one test does, destroys these copies without
            // ever answering.
            behaviour.sendHeldAnswer = [this, identifier, state, completion] {
                NSDocument::restoreDocumentWindow(identifier, state, completion);
            };
            return;
        }
        NSDocument::restoreDocumentWindow(identifier, std::move(state), std::move(completion));
    }
    std::string note;
};

// A fixed three rounds, so events posted while earlier events are handled, such as work left by a
// close, also run.
void pumpEvents() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
    }
}

class NSWindowRestorationStoreTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test if the temporary directory could not be made. The observer
    // keeps only the sender of each finish notification, and the token is held as a member for the
    // test's lifetime.
    void SetUp() override {
        ASSERT_TRUE(directory.isValid());
        behaviour = {};
        observation = NotificationCenter::defaultCenter().addObserver(
            didFinishRestoring, nullptr, [this](const Notification& notification) {
                finishedSenders.push_back(notification.object);
            });
    }
    void TearDown() override {
        // documents() is copied into a local before closing, because closing a document takes it
        // out of its controller.
        for (auto* controller : {&firstLaunch, &secondLaunch}) {
            auto documents = controller->documents();
            for (const auto& document : documents) {
                document->close();
            }
        }
        pumpEvents();
    }

    // The factory ignores the type name and always makes a RestorableDocument, which is what makes
    // the static_pointer_cast in open valid.
    static std::unique_ptr<NSDocumentController> makeController() {
        auto controller = std::make_unique<NSDocumentController>();
        controller->setDocumentFactory(
            [](const std::string&) { return std::make_shared<RestorableDocument>(); });
        return controller;
    }
    // Opening for writing creates an empty file; restoration skips a document whose file is gone,
    // so each test needs a real file.
    URL makeFile(const std::string& name) {
        const QString path = directory.filePath(QString::fromStdString(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return URL::fileURL(path.toStdString());
    }
    // Relies on the completion running before openDocumentWithContentsOfURL returns; otherwise
    // opened stays null and the callers' ASSERT_TRUE fails.
    std::shared_ptr<RestorableDocument> open(NSDocumentController& controller, const URL& url) {
        std::shared_ptr<NSDocument> opened;
        controller.openDocumentWithContentsOfURL(
            url, true,
            [&](std::shared_ptr<NSDocument> document, bool, auto) { opened = document; });
        return std::static_pointer_cast<RestorableDocument>(opened);
    }
    std::string storePath() const { return directory.filePath("state/windows.cbor").toStdString(); }
    // What was written last brings back no window at the next launch.
    void expectNothingAtTheNextLaunch() {
        finishedSenders.clear();
        auto nextLaunch = makeController();
        // Even when nothing comes back, restoration must still post its end exactly once.
        NSWindowRestorationStore(storePath()).restoreWindows(*nextLaunch, &application);
        EXPECT_EQ(finishedSenders.size(), 1u);
        EXPECT_TRUE(nextLaunch->documents().empty());
    }

    QTemporaryDir directory;
    // Members initialise in declaration order: the directory first, then each controller before
    // the reference bound to it.
    std::unique_ptr<NSDocumentController> firstLaunchController = makeController();
    NSDocumentController& firstLaunch = *firstLaunchController;
    std::unique_ptr<NSDocumentController> secondLaunchController = makeController();
    NSDocumentController& secondLaunch = *secondLaunchController;
    std::vector<const void*> finishedSenders;
    ObserverToken observation;
    // Only its address matters, as the object of the finish notification.
    const int application = 0;
};

TEST_F(NSWindowRestorationStoreTest, WindowsComeBackWithTheirDocumentsAndStates) {
    const URL url = makeFile("Film.mkv");
    {
        // The store lives only in this block, so the second launch reads a file written by a store
        // that is already gone.
        NSWindowRestorationStore store(storePath());
        auto document = open(firstLaunch, url);
        ASSERT_TRUE(document);
        document->note = "from the document";
        auto* controller =
            static_cast<StatefulWindowController*>(document->windowControllers()[0].get());
        controller->text = "from the window controller";
        controller->content->value = 42;
        // Only the stored size is checked after relaunch; the origin is left to where the screen
        // allows.
        controller->window()->setFrame(CGRect{40, 60, 320, 240}, false);
        store.writeNow();
    }

    NSWindowRestorationStore store(storePath());
    store.restoreWindows(secondLaunch, &application);
    EXPECT_EQ(finishedSenders, std::vector<const void*>{&application});
    EXPECT_EQ(behaviour.requestedIdentifiers, std::vector<std::string>{"player"});
    EXPECT_EQ(behaviour.restoredNotes, std::vector<std::string>{"from the document"});
    ASSERT_EQ(secondLaunch.documents().size(), 1u);
    auto document = secondLaunch.documents()[0];
    EXPECT_EQ(document->fileURL()->path(), url.path());
    auto* controller =
        static_cast<StatefulWindowController*>(document->windowControllers()[0].get());
    EXPECT_EQ(controller->text, "from the window controller");
    EXPECT_EQ(controller->content->value, 42);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->window()->frame().size, (CGSize{320, 240}));

    // Closed by the user: not there at the next launch.
    controller->close();
    EXPECT_TRUE(secondLaunch.documents().empty());
    store.writeNow();
    // The write after the close must hold no window, so a fresh controller gets nothing back.
    expectNothingAtTheNextLaunch();
}

// A file opened at launch shows before the previous run's window is back: it must not come up
// on the place where that window comes back, hidden whole behind it or hiding it.
TEST_F(NSWindowRestorationStoreTest, AWindowOpenedWhileOthersComeBackStepsClearOfTheirFrames) {
    const URL stored = makeFile("Stored.mkv");
    CGRect storedFrame;
    {
        NSWindowRestorationStore store(storePath());
        auto document = open(firstLaunch, stored);
        ASSERT_TRUE(document);
        // Where its controller puts every window of the kind.
        storedFrame = document->windowControllers()[0]->window()->frame();
        store.writeNow();
    }
    firstLaunch.documents()[0]->close();

    // Holding the answer keeps the restored window unplaced while the second file opens and is
    // shown.
    behaviour.holdAnswer = true;
    NSWindowRestorationStore store(storePath());
    store.restoreWindows(secondLaunch, &application);
    ASSERT_TRUE(behaviour.sendHeldAnswer);
    auto opened = open(secondLaunch, makeFile("Opened.mkv"));
    ASSERT_TRUE(opened);
    const NSWindow* openedWindow = opened->windowControllers()[0]->window();
    behaviour.sendHeldAnswer();
    ASSERT_EQ(finishedSenders, std::vector<const void*>{&application});
    const NSWindow* restoredWindow = secondLaunch.documents()[0]->windowControllers()[0]->window();
    EXPECT_EQ(restoredWindow->frame(), storedFrame);
    // Only the origin is compared: the opened window may keep the same size, but it must not sit
    // on the stored place.
    EXPECT_NE(openedWindow->frame().origin, storedFrame.origin);
}

TEST_F(NSWindowRestorationStoreTest, AStoredFrameThatIsNoPlaceOnAScreenIsLeftOut) {
    {
        NSWindowRestorationStore store(storePath());
        ASSERT_TRUE(open(firstLaunch, makeFile("Film.mkv")));
        store.writeNow();
        firstLaunch.documents()[0]->close();
    }
    QFile file(QString::fromStdString(storePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QCborMap stored = QCborValue::fromCbor(file.readAll()).toMap();
    file.close();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each entry is invalid in its own way: NaN origin, infinite width, an origin at 1e99,
    // negative width, too few numbers, a string size and no array at all.
    const std::vector<QCborValue> frames{QCborArray{nan, 0, 320, 240},
                                         QCborArray{0, 0, inf, 240},
                                         QCborArray{0, 1e99, 320, 240},
                                         QCborArray{0, 0, -320, 240},
                                         QCborArray{0, 0, 320},
                                         QCborArray{0, 0, QStringLiteral("abc"), 240},
                                         QCborValue(QStringLiteral("abc"))};
    for (const QCborValue& frame : frames) {
        SCOPED_TRACE(frame.toDiagnosticNotation().toStdString());
        // Each round starts from the file as written, so only the frame differs. QCbor containers
        // are values, so the edited window and array are written back into the map.
        QCborMap edited = stored;
        QCborArray windows = edited.value(QStringLiteral("windows")).toArray();
        QCborMap window = windows.at(0).toMap();
        window.insert(QStringLiteral("frame"), frame);
        windows[0] = window;
        edited.insert(QStringLiteral("windows"), windows);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(edited.toCborValue().toCbor());
        file.close();

        auto nextLaunch = makeController();
        ScopedLogCapture log;
        NSWindowRestorationStore(storePath()).restoreWindows(*nextLaunch, &application);
        // A bad frame drops only the frame; the document and its window still come back.
        ASSERT_EQ(nextLaunch->documents().size(), 1u);
        // The window keeps the frame it was made with.
        NSWindow* restored = nextLaunch->documents()[0]->windowControllers()[0]->window();
        EXPECT_EQ(restored->frame().size, (CGSize{300, 200}));
        EXPECT_TRUE(log.contains("Ignoring the stored frame of a window"));
        nextLaunch->documents()[0]->close();
    }
}

TEST_F(NSWindowRestorationStoreTest, TheEndIsPostedOnlyOnceEveryRequestWasAnswered) {
    const URL kept = makeFile("Kept.mkv");
    const URL removed = makeFile("Removed.mkv");
    {
        NSWindowRestorationStore store(storePath());
        ASSERT_TRUE(open(firstLaunch, kept));
        ASSERT_TRUE(open(firstLaunch, removed));
        store.writeNow();
    }
    // The second document's file is gone before relaunch, so only one request should reach a
    // document.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(removed.path())));

    behaviour.holdAnswer = true;
    ScopedLogCapture log;
    NSWindowRestorationStore store(storePath());
    store.restoreWindows(secondLaunch, &application);
    // The kept document's answer is held, so restoration is still running and the end has not been
    // posted.
    EXPECT_TRUE(store.isRestoring());
    EXPECT_TRUE(finishedSenders.empty());
    EXPECT_EQ(secondLaunch.documents().size(), 1u) << "the missing file is skipped";
    EXPECT_TRUE(log.contains("can't be found"));

    // Writing now would lose the window still being restored.
    store.writeNow();
    ASSERT_TRUE(behaviour.sendHeldAnswer);
    behaviour.sendHeldAnswer();
    EXPECT_EQ(finishedSenders, std::vector<const void*>{&application});
    EXPECT_FALSE(store.isRestoring());
}

// Closing a document whose window is pending and dropping the held completion must still end
// restoration and post the end once.
TEST_F(NSWindowRestorationStoreTest, AWindowThatGoesAwayUnansweredStillEndsRestoration) {
    const URL url = makeFile("Closed.mkv");
    {
        NSWindowRestorationStore store(storePath());
        ASSERT_TRUE(open(firstLaunch, url));
        store.writeNow();
    }
    behaviour.holdAnswer = true;
    NSWindowRestorationStore store(storePath());
    store.restoreWindows(secondLaunch, &application);
    ASSERT_TRUE(store.isRestoring());

    // Closed while its state was being put back: the document lets go of the request.
    ASSERT_EQ(secondLaunch.documents().size(), 1u);
    secondLaunch.documents()[0]->close();
    behaviour.sendHeldAnswer = nullptr;
    // Lets the close and the release of the dropped completion finish before the store's state is
    // checked.
    pumpEvents();
    EXPECT_FALSE(store.isRestoring());
    EXPECT_EQ(finishedSenders, std::vector<const void*>{&application});

    // Writing works again: the closed window is not kept for the next launch.
    store.writeNow();
    expectNothingAtTheNextLaunch();
}

// First with no file at all, then with a truncated file: both restore nothing, and each
// restoreWindows posts one end.
TEST_F(NSWindowRestorationStoreTest, ACorruptOrMissingFileRestoresNothing) {
    NSWindowRestorationStore(storePath()).restoreWindows(secondLaunch, &application);
    EXPECT_EQ(finishedSenders.size(), 1u);

    QFile file(QString::fromStdString(storePath()));
    // Nothing has been written in this test yet, so the state folder must be made before the
    // broken file can be placed there.
    ASSERT_TRUE(QDir().mkpath(directory.filePath("state")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray cutShort("\xbf\x65windows\x9f\x01");  // a map cut short
    file.write(cutShort);
    file.close();
    ScopedLogCapture log;
    {
        NSWindowRestorationStore store(storePath());
        store.restoreWindows(secondLaunch, &application);
        store.writeNow();
    }
    // Two in total: one from the missing-file call and one from the corrupt-file call.
    EXPECT_EQ(finishedSenders.size(), 2u);
    EXPECT_TRUE(secondLaunch.documents().empty());
    const std::string copy = directory.filePath("state/windows.unreadable.cbor").toStdString();
    // The unreadable bytes are kept unchanged beside the store, while writeNow has replaced the
    // store file itself.
    EXPECT_EQ(quillon::test::fileBytes(copy), cutShort.toStdString());
    EXPECT_NE(quillon::test::fileBytes(storePath()), cutShort.toStdString());
    EXPECT_TRUE(log.contains("The stored windows in " + storePath() + " are unreadable ("));
    EXPECT_TRUE(log.contains("; no window is restored, and the file is kept in " + copy + "."));
}

// The store's timer fired by hand and its queue waited for; each save makes the file newer.
class PacedNSWindowRestorationStoreTest : public NSWindowRestorationStoreTest {
protected:
    QDateTime written() const {
        return QFileInfo(QString::fromStdString(storePath())).lastModified();
    }
    // An empty sync block on the serial queue returns only after every write queued before it, so
    // the modification time read afterwards is settled.
    QDateTime fireAndWait() {
        timer->fire();
        queue->sync([] {});
        return written();
    }

    std::shared_ptr<quillon::test::ManualWriteTimer> timer =
        std::make_shared<quillon::test::ManualWriteTimer>();
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::makeSerial("Store Test Queue");
    NSWindowRestorationStore store{storePath(), timer, queue};
};

TEST_F(PacedNSWindowRestorationStoreTest, ChangesGoInOneWriteOnTheQueueAndQuitWaitsForIt) {
    auto document = open(firstLaunch, makeFile("Film.mkv"));
    ASSERT_TRUE(document);
    // Playback steps: thirty invalidations must leave a single pending delay at the steady
    // interval. The write that the fire then queues waits behind a block, so the file's time stays
    // as it was.
    const QDateTime first = fireAndWait();
    // Playback invalidates every second: one write at the steady pace, off the caller's
    // thread (held up here by a slow disk).
    for (int second = 1; second <= 30; ++second) {
        document->note = std::to_string(second);
        document->invalidateRestorableState();
    }
    EXPECT_EQ(timer->delay(), NSWindowRestorationStore::steadyWriteInterval);
    std::promise<void> diskAnswers;
    // The shared future is copied into the block, which keeps the serial queue busy until
    // diskAnswers is set.
    queue->async([answered = diskAnswers.get_future().share()] { answered.wait(); });
    timer->fire();
    EXPECT_EQ(written(), first);
    document->note = "at quit";
    // The queue is released from another thread while this one quits. The restore that follows
    // still expects the note "at quit", so quitting must write the latest state and wait for it.
    std::thread disk([&] { diskAnswers.set_value(); });
    store.applicationWillTerminate();
    behaviour.restoredNotes.clear();
    NSWindowRestorationStore(storePath()).restoreWindows(secondLaunch, &application);
    EXPECT_EQ(behaviour.restoredNotes, std::vector<std::string>{"at quit"});
    disk.join();
    document->invalidateRestorableState();
    // An empty delay means no write is scheduled; invalidations after quit must not schedule one.
    EXPECT_FALSE(timer->delay()) << "nothing is written after quit";
}

TEST_F(PacedNSWindowRestorationStoreTest, ChangesAUserWouldMissAreWrittenSoonAndSameBytesNever) {
    // Registers a notification name whose posting moves the next write to the prompt delay instead
    // of the steady pace.
    store.writePromptlyAfter("Player.didPause");
    auto document = open(firstLaunch, makeFile("Film.mkv"));
    ASSERT_TRUE(document);
    const QDateTime first = fireAndWait();
    document->invalidateRestorableState();
    // Posted from a worker thread, so the store's response reaches the main thread through its
    // event queue; the loop below pumps events until the delay changes.
    std::thread([] { NotificationCenter::defaultCenter().post("Player.didPause"); }).join();
    ASSERT_TRUE(runMainQueueUntil([&] {
        QCoreApplication::processEvents();
        return timer->delay() == NSWindowRestorationStore::promptWriteDelay;
    }));
    // A write of bytes the file already holds must leave the file untouched, so its modification
    // time does not change.
    EXPECT_EQ(fireAndWait(), first) << "the file holds these bytes already";
    ASSERT_TRUE(QFile::remove(QString::fromStdString(storePath())));
    store.setNeedsWriteSoon();
    // QFileInfo gives an invalid time for a missing file, so a valid one means the write recreated
    // it.
    EXPECT_TRUE(fireAndWait().isValid()) << "a file that lost them gets them back";

    document->windowControllers()[0]->close();
    // Closing a window also schedules a prompt write, so its removal is stored soon.
    EXPECT_EQ(timer->delay(), NSWindowRestorationStore::promptWriteDelay);
    fireAndWait();
    expectNothingAtTheNextLaunch();
}

TEST_F(NSWindowRestorationStoreTest, AFullDiskOrAReadOnlyFolderKeepsTheWindowsStoredLast) {
    quillon::test::ConstrainedFolder folder("quillon-stored-windows");
    const std::string path = folder / "windows.cbor";
    NSWindowRestorationStore store(path);
    ASSERT_TRUE(open(firstLaunch, makeFile("First.mkv")));
    store.writeNow();
    // One window stored; the second document is opened after this, so any successful write would
    // change these bytes.
    const std::string stored = quillon::test::fileBytes(path);
    ASSERT_FALSE(stored.empty());
    ASSERT_TRUE(open(firstLaunch, makeFile("Second.mkv")));

    struct Constraint {
        std::function<void()> apply;
        std::function<void()> lift;
        std::string reason;
    };
    const Constraint constraints[] = {
        {[&] { folder.fill(); }, [&] { folder.freeSpace(); },
         quillon::test::ConstrainedFolder::reasonWhenFull()},
        {[&] { folder.makeReadOnly(); }, [&] { folder.makeWritable(); },
         folder.reasonWhenReadOnly()},
    };
    for (const Constraint& constraint : constraints) {
        SCOPED_TRACE(constraint.reason);
        constraint.apply();
        ScopedLogCapture log;
        store.writeNow();
        // A failed write must leave the last good file whole and log an error with the reason from
        // the folder.
        EXPECT_EQ(quillon::test::fileBytes(path), stored);
        EXPECT_EQ(log.levelOf("Failed to store the windows in " + path + ": " + constraint.reason),
                  LogLevel::error);
        constraint.lift();
    }

    // With room again, the next save stores both windows.
    store.writeNow();
    auto nextLaunch = makeController();
    NSWindowRestorationStore(path).restoreWindows(*nextLaunch, &application);
    EXPECT_EQ(nextLaunch->documents().size(), 2u);
    const auto restored = nextLaunch->documents();
    // Closed here because TearDown only closes the documents of firstLaunch and secondLaunch.
    for (const auto& document : restored) {
        document->close();
    }
}

}  // namespace
}  // namespace platform
