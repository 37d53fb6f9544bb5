/*
 * Exercises SessionInstance over a private bus daemon. The first instance to claim the well-known
 * name becomes primary. Each later launch, run on its own thread and connection, hands its URLs
 * and launch data to the primary and reports handedOver. The primary keeps requests pending while
 * an application-modal dialog is up or before its handlers are set. A name owner that never
 * replies yields independent, and a connection that never reached a bus yields alone. A separate
 * test checks how command-line arguments become URLs.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDialog>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "application/SessionInstance.h"
#include "support/EventPumping.h"
#include "support/PrivateBus.h"
#include "support/WidgetApplicationEnvironment.h"

namespace quillon::test {
namespace {

using namespace std::chrono_literals;
using Role = SessionInstance::Role;

// Swallows every call: an owner of the name that never answers.
class SilentObject final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning true marks the call as handled without sending a reply, so a caller's blocking
    // call waits until its own timeout runs out.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

class SessionInstanceTest : public ::testing::Test {
protected:
    // Every fixture test needs the private daemon; without an address each connection would fail
    // and the roles would come out wrong.
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }
    // Named connections stay registered in Qt until disconnectFromBus, so each one opened through
    // connect is dropped here before the next test reuses a name.
    void TearDown() override {
        for (const auto& name : connectionNames) {
            QDBusConnection::disconnectFromBus(name);
        }
    }

    QDBusConnection connect(const QString& name) {
        // The name is recorded before connecting so that TearDown also drops a connection that
        // failed.
        connectionNames.push_back(name);
        return QDBusConnection::connectToBus(bus.qAddress(), name);
    }

    // A later launch in a thread of its own: its blocking call must leave the main thread free
    // to answer it. The main thread pumps until the launch has its answer.
    Role launch(const std::vector<platform::URL>& urls,
                std::chrono::milliseconds timeout = SessionInstance::kDefaultReplyTimeout,
                const QVariantMap& platformData = {}) {
        std::atomic<bool> done = false;
        Role role = Role::alone;
        // A fresh connection name per launch, as launch-0, launch-1, and so on, because the
        // previous name may not yet be free.
        const QString name = QStringLiteral("launch-%1").arg(launches++);
        const QString address = bus.qAddress();
        // Capturing by reference is sound only because the thread is joined before this function
        // returns.
        std::thread thread([&] {
            {
                // The inner scope destroys the instance before its connection is dropped on the
                // next statement.
                SessionInstance instance(QDBusConnection::connectToBus(address, name), timeout);
                role = instance.claim(urls, platformData);
            }
            QDBusConnection::disconnectFromBus(name);
            // Set last, so once the pump sees it the role is written and the thread is about to
            // end.
            done = true;
        });
        // The primary's connection is served from this thread, so pumping here is what lets it
        // answer; if the wait gives up, the join still returns once the launch's own timeout ends.
        const bool answered = pumpUntil([&] { return done.load(); });
        thread.join();
        EXPECT_TRUE(answered);
        return role;
    }

    PrivateBus bus;
    std::vector<QString> connectionNames;
    int launches = 0;
};

TEST_F(SessionInstanceTest, TheFirstInstanceServesAndLaterLaunchesHandTheirFilesOver) {
    SessionInstance primary(connect(QStringLiteral("primary")));
    ASSERT_EQ(primary.claim({}), Role::primary);
    std::vector<std::vector<platform::URL>> opened;
    int activations = 0;
    primary.setHandlers({[&](const platform::LaunchActivation&) { ++activations; },
                         [&](const std::vector<platform::URL>& urls,
                             const platform::LaunchActivation&) { opened.push_back(urls); }});

    const auto film = platform::URL::fileURL("/films/Opening Night.mkv");
    const auto web = *platform::URL::fromString("https://example.com/film.mkv");
    EXPECT_EQ(launch({film, web}), Role::handedOver);
    // The count rises only after a handler has run, so waiting on it orders the checks after the
    // delivery.
    ASSERT_TRUE(pumpUntil([&] { return primary.handledRequestCount() == 1; }));
    ASSERT_EQ(opened.size(), 1u);
    // The file comes back as the same file; another scheme stays what it was, for the
    // document to refuse.
    EXPECT_EQ(opened[0], (std::vector<platform::URL>{film, web}));
    EXPECT_EQ(opened[0][0].path(), "/films/Opening Night.mkv");

    // Without files the running instance comes forward.
    EXPECT_EQ(launch({}), Role::handedOver);
    ASSERT_TRUE(pumpUntil([&] { return primary.handledRequestCount() == 2; }));
    // An empty list goes to the activation handler alone, never to the open handler with no URLs.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(SessionInstanceTest, EachRequestCarriesItsLaunchsTokenAndStartupID) {
    SessionInstance primary(connect(QStringLiteral("primary")));
    ASSERT_EQ(primary.claim({}), Role::primary);
    std::vector<platform::LaunchActivation> activations;
    std::vector<platform::LaunchActivation> opens;
    primary.setHandlers(
        {[&](const platform::LaunchActivation& launch) { activations.push_back(launch); },
         [&](const std::vector<platform::URL>&, const platform::LaunchActivation& launch) {
             opens.push_back(launch);
         }});

    // Both keys are read from the platform data; the third launch passes none.
    const QVariantMap both{{QStringLiteral("activation-token"), QStringLiteral("token-1")},
                           {QStringLiteral("desktop-startup-id"), QStringLiteral("id-1_TIME5")}};
    EXPECT_EQ(launch({}, SessionInstance::kDefaultReplyTimeout, both), Role::handedOver);
    EXPECT_EQ(
        launch({platform::URL::fileURL("/films/a.mkv")}, SessionInstance::kDefaultReplyTimeout,
               {{QStringLiteral("activation-token"), QStringLiteral("token-2")}}),
        Role::handedOver);
    // A launcher that hands over nothing.
    EXPECT_EQ(launch({}), Role::handedOver);
    ASSERT_TRUE(pumpUntil([&] { return primary.handledRequestCount() == 3; }));
    // The launch without platform data arrives as a default-constructed activation.
    EXPECT_EQ(activations,
              (std::vector<platform::LaunchActivation>{{"token-1", "id-1_TIME5"}, {}}));
    // A token without a startup id leaves the id an empty string.
    EXPECT_EQ(opens, (std::vector<platform::LaunchActivation>{{"token-2", ""}}));
}

TEST_F(SessionInstanceTest, RequestsWaitForAnApplicationModalDialogAndTheLaunchStillEnds) {
    SessionInstance primary(connect(QStringLiteral("primary")));
    ASSERT_EQ(primary.claim({}), Role::primary);
    std::vector<platform::URL> opened;
    primary.setHandlers(
        {[](const platform::LaunchActivation&) {},
         [&](const std::vector<platform::URL>& urls, const platform::LaunchActivation&) {
             opened.insert(opened.end(), urls.begin(), urls.end());
         }});
    QDialog alert;
    // Only application modality holds requests back; the dialog is shown before any launch
    // arrives.
    alert.setWindowModality(Qt::ApplicationModal);
    alert.show();

    const auto first = platform::URL::fileURL("/films/a.mkv");
    const auto second = platform::URL::fileURL("/films/b.mkv");
    EXPECT_EQ(launch({first}), Role::handedOver);
    EXPECT_EQ(launch({second}), Role::handedOver);
    // Both requests were answered; neither ran behind the alert.
    ASSERT_TRUE(pumpUntil([&] { return primary.pendingRequestCount() == 2; }));
    // Held requests are already answered to their launchers but not yet handled.
    EXPECT_EQ(primary.handledRequestCount(), 0);
    EXPECT_TRUE(opened.empty());

    alert.hide();
    ASSERT_TRUE(pumpUntil([&] { return primary.handledRequestCount() == 2; }));
    // Hiding the alert releases the held requests in the order they arrived.
    EXPECT_EQ(opened, (std::vector<platform::URL>{first, second}));
}

TEST_F(SessionInstanceTest, RequestsBeforeTheHandlersAreSetWait) {
    SessionInstance primary(connect(QStringLiteral("primary")));
    ASSERT_EQ(primary.claim({}), Role::primary);
    // The launch is answered even though no handler exists yet; the request is kept pending.
    EXPECT_EQ(launch({platform::URL::fileURL("/films/a.mkv")}), Role::handedOver);
    std::vector<platform::URL> opened;
    ASSERT_TRUE(pumpUntil([&] { return primary.pendingRequestCount() == 1; }));
    primary.setHandlers({[](const platform::LaunchActivation&) {},
                         [&](const std::vector<platform::URL>& urls,
                             const platform::LaunchActivation&) { opened = urls; }});
    ASSERT_TRUE(pumpUntil([&] { return primary.handledRequestCount() == 1; }));
    EXPECT_EQ(opened, std::vector<platform::URL>{platform::URL::fileURL("/films/a.mkv")});
}

TEST_F(SessionInstanceTest, AnOwnerThatDoesNotAnswerLeavesTheLaunchIndependent) {
    // This connection takes the name and object path ahead of any SessionInstance, so a launch
    // finds an owner that never answers.
    QDBusConnection owner = connect(QStringLiteral("silent"));
    SilentObject object;
    ASSERT_TRUE(
        owner.registerVirtualObject(QString::fromLatin1(SessionInstance::kObjectPath), &object));
    ASSERT_TRUE(owner.registerService(QString::fromLatin1(SessionInstance::kBusName)));

    // A short timeout keeps the test quick; after it the launch runs on its own.
    EXPECT_EQ(launch({platform::URL::fileURL("/films/a.mkv")}, 300ms), Role::independent);
    EXPECT_EQ(launch({}, 300ms), Role::independent);
}

TEST_F(SessionInstanceTest, TheNameIsFreeAgainOnceThePrimaryHasGone) {
    {
        SessionInstance primary(connect(QStringLiteral("first")));
        // The connection named first stays open until TearDown, so the name must be released when
        // this instance is destroyed.
        ASSERT_EQ(primary.claim({}), Role::primary);
    }
    SessionInstance next(connect(QStringLiteral("second")));
    EXPECT_EQ(next.claim({platform::URL::fileURL("/films/a.mkv")}), Role::primary);
}

TEST(SessionInstanceWithoutBusTest, RunsAlone) {
    // A connection name that was never connected to a bus, so the claim cannot reach any daemon.
    SessionInstance instance(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_EQ(instance.claim({platform::URL::fileURL("/films/a.mkv")}), Role::alone);
}

TEST(SessionInstanceArgumentsTest, PathsAndFileURLsBecomeFileURLsAndOtherSchemesStay) {
    const auto directory =
        std::filesystem::temp_directory_path() / ("quillon-arguments-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const auto previous = std::filesystem::current_path();
    // Relative arguments resolve against the current directory, so it is moved into the fresh
    // directory for the conversion.
    std::filesystem::current_path(directory);
    // A file whose name reads like a URL is that file.
    std::ofstream(directory / "clip:1.mkv") << "x";

    const auto urls = SessionInstance::urlsFromArguments(
        {"film.mkv", "/films/a b.mkv", "file:///films/caf%C3%A9%20night.mkv",
         "file://localhost/films/c.mkv", "clip:1.mkv", "https://example.com/x.mkv", "",
         "file:///films/sm%00-other.mkv"});
    // The directory is restored before any assertion can return early and leave it changed.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);

    // Eight arguments give seven URLs: the empty string yields none.
    ASSERT_EQ(urls.size(), 7u);
    EXPECT_EQ(urls[0].path(), (directory / "film.mkv").string());
    EXPECT_EQ(urls[1].path(), "/films/a b.mkv");
    // Percent escapes are decoded: the UTF-8 pair becomes one character and %20 a space.
    EXPECT_EQ(urls[2].path(), "/films/café night.mkv");
    EXPECT_TRUE(urls[2].isFileURL());
    EXPECT_EQ(urls[3].path(), "/films/c.mkv");
    // A localhost host names this machine and is dropped.
    EXPECT_EQ(urls[3].host(), "");
    // clip:1.mkv exists in the current directory, so it is taken as that file rather than as a URL
    // with scheme clip.
    EXPECT_EQ(urls[4].path(), (directory / "clip:1.mkv").string());
    EXPECT_EQ(urls[5].scheme(), "https");
    EXPECT_EQ(urls[5].absoluteString(), "https://example.com/x.mkv");
    // A URL that names no file here stays one, to fail to open as a missing file does.
    EXPECT_TRUE(urls[6].isFileURL());
    EXPECT_EQ(urls[6].fileSystemRepresentation(), std::nullopt);
}

}  // namespace
}  // namespace quillon::test
