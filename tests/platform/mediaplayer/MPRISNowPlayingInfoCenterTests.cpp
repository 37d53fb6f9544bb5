/*
 * Tests the MPRIS centre end to end on a private session bus. The centre publishes now-playing
 * information and command availability as MPRIS properties, and turns MPRIS calls and property
 * writes into MPRemoteCommandCenter commands, refusing disabled ones and arguments of the wrong
 * type. PrivateBus starts one dbus-daemon per test, and Client makes blocking calls on a named
 * connection to it. playerctl and BusMonitor run external programs against the same address. Each
 * test sets up commands first, then makes the centre, then connects a client, and skips under
 * ThreadSanitizer or when a program it needs is missing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QUrl>
#include <QtNumeric>

#include "platform/mediaplayer/MPRISNowPlayingInfoCenter.h"
// The bus needs a Qt application object.
#include "support/WidgetApplicationEnvironment.h"

namespace quillon::test {
namespace {

using namespace platform;

// A private session bus for one test; stopped when the test ends.
class PrivateBus {
public:
    // --nofork keeps the daemon as this child, so terminate reaches it. --print-address writes the
    // address as one line once the daemon listens. If it does not start or print within 5 s,
    // address_ stays empty.
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000)) {
            address_ = daemon_.readLine().trimmed().toStdString();
        }
    }
    // Stops the daemon and waits up to 5 s for it to exit, so no daemon outlives its test.
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    const std::string& address() const { return address_; }

private:
    QProcess daemon_;
    std::string address_;
};

// Calls the centre over a connection named "mpris-test-client". Any connectToBus with that name
// returns this same connection while it exists.
class Client {
public:
    explicit Client(const std::string& address)
        : connection_(QDBusConnection::connectToBus(QString::fromStdString(address),
                                                    QStringLiteral("mpris-test-client"))) {}
    // Disconnecting by name also ends any other handle to this connection, such as the one
    // BusMonitor's probe uses.
    ~Client() { QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client")); }

    // Every call goes to the centre's well-known name and object path and blocks up to 5 s. Error
    // replies come back as messages without failing the test, so callers check the type or
    // errorName themselves.
    QDBusMessage call(const QString& interface, const QString& method, QVariantList arguments) {
        auto message = QDBusMessage::createMethodCall(
            QString::fromLatin1(MPRISNowPlayingInfoCenter::busNamePrefix),
            QString::fromLatin1(MPRISNowPlayingInfoCenter::objectPath), interface, method);
        message.setArguments(arguments);
        return connection_.call(message, QDBus::Block, 5000);
    }
    // Reads a Player-interface property. A failed Get is reported but still returns, so the
    // caller's expectation also runs.
    QVariant property(const QString& name) {
        const auto reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage player(const QString& method, QVariantList arguments = {}) {
        return call(QStringLiteral("org.mpris.MediaPlayer2.Player"), method, arguments);
    }

private:
    QDBusConnection connection_;
};

// Metadata arrives as an a{sv} inside a QDBusArgument, which qdbus_cast demarshals into a
// QVariantMap.
QVariantMap demarshalled(const QVariant& value) {
    return qdbus_cast<QVariantMap>(value);
}

// Why the tests that talk to the centre over a private bus cannot run here; none when they can.
std::optional<std::string> whyNoBus(const PrivateBus& bus) {
#if defined(__SANITIZE_THREAD__)
    // QtDBus and libdbus hand messages between their threads with locks that are not built for
    // ThreadSanitizer, which then reports every hand-over; our side is covered by the manager's
    // tests, which use the same command and information centres without a bus.
    (void)bus;
    return "the D-Bus libraries are not instrumented";
#else
    // An empty address is how PrivateBus reports a daemon that did not start or print its address.
    if (bus.address().empty()) {
        return "no dbus-daemon to start";
    }
    return std::nullopt;
#endif
}

TEST(MPRISNowPlayingInfoCenterTest, PublishesOnTheBusAndDispatchesItsCalls) {
    PrivateBus bus;
    if (const auto why = whyNoBus(bus)) {
        GTEST_SKIP() << *why;
    }
    MPRemoteCommandCenter commands;
    // Every command is disabled before the centre is made, so CanPlay reads false and PlayPause is
    // refused before any handler exists.
    for (auto* command : commands.allCommands()) {
        command->setEnabled(false);
    }
    auto center = MPRISNowPlayingInfoCenter::make(commands, bus.address());
    ASSERT_TRUE(center);
    // On a fresh private bus the centre takes the prefix itself as its bus name.
    EXPECT_EQ(center->busName(), MPRISNowPlayingInfoCenter::busNamePrefix);
    Client client(bus.address());
    EXPECT_EQ(client.property(QStringLiteral("PlaybackStatus")).toString(), "Stopped");
    EXPECT_FALSE(client.property(QStringLiteral("CanPlay")).toBool());

    // The artwork's image is a 4×3 red picture. Its published artUrl is loaded back later to check
    // the size.
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    center->setNowPlayingInfo(MPNowPlayingInfo{
        {MPNowPlayingInfoPropertyExternalContentIdentifier, std::string("AB-12")},
        {MPMediaItemPropertyTitle, std::string("A title")},
        {MPMediaItemPropertyArtist, std::string("An artist")},
        {MPMediaItemPropertyPlaybackDuration, 2.5},
        {MPNowPlayingInfoPropertyElapsedPlaybackTime, 1.0},
        {MPNowPlayingInfoPropertyPlaybackRate, 0.0},
        {MPMediaItemPropertyArtwork, std::make_shared<const MPMediaItemArtwork>(
                                         CGSize{4, 3}, [picture](CGSize) { return picture; })},
    });
    center->setPlaybackState(MPNowPlayingPlaybackState::paused);

    const QVariantMap metadata = demarshalled(client.property(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value("xesam:title").toString(), "A title");
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"An artist"});
    // A duration of 2.5 s becomes 2,500,000, since MPRIS counts microseconds.
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 2'500'000);
    const QString artPath = QUrl(metadata.value("mpris:artUrl").toString()).toLocalFile();
    EXPECT_EQ(QImage(artPath).size(), QSize(4, 3));
    EXPECT_EQ(client.property(QStringLiteral("PlaybackStatus")).toString(), "Paused");
    // An elapsed time of 1.0 s is reported as 1,000,000 µs.
    EXPECT_EQ(client.property(QStringLiteral("Position")).toLongLong(), 1'000'000);

    // Calls reach the handlers of enabled commands only.
    std::atomic<int> toggles{0};
    std::atomic<double> skippedBack{0};
    commands.togglePlayPauseCommand.addTargetWithHandler([&](const MPRemoteCommandEvent&) {
        ++toggles;
        return MPRemoteCommandHandlerStatus::success;
    });
    commands.skipBackwardCommand.addTargetWithHandler([&](const MPRemoteCommandEvent& event) {
        // Casting to a reference throws std::bad_cast if the event is of another type, so a wrong
        // event type fails the test loudly.
        skippedBack = dynamic_cast<const MPSkipIntervalCommandEvent&>(event).interval();
        return MPRemoteCommandHandlerStatus::success;
    });
    // The handler is added but the command is still disabled, so the call is refused with
    // commandFailedError and the handler never runs.
    const QDBusMessage refused = client.player(QStringLiteral("PlayPause"));
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), MPRISNowPlayingInfoCenter::commandFailedError);
    EXPECT_EQ(toggles, 0);
    commands.togglePlayPauseCommand.setEnabled(true);
    commands.skipBackwardCommand.setEnabled(true);
    EXPECT_EQ(client.player(QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(toggles, 1);
    // Seeking by -5,000,000 µs moves 5 s back. It reaches skipBackwardCommand with an interval of
    // 5.0 seconds: the sign picks the command and the size is converted to seconds.
    client.player(QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(-5'000'000))});
    EXPECT_EQ(skippedBack, 5.0);
    // Once skip backward is enabled, CanSeek reads true.
    EXPECT_TRUE(client.property(QStringLiteral("CanSeek")).toBool());

    // Nothing playing: no track, and the picture's file is gone.
    center->setNowPlayingInfo(std::nullopt);
    center->setPlaybackState(MPNowPlayingPlaybackState::stopped);
    EXPECT_FALSE(demarshalled(client.property(QStringLiteral("Metadata"))).contains("xesam:title"));
    // Clearing the information removes the artwork's file as well as the track.
    EXPECT_FALSE(QFile::exists(artPath));
}

// playerctl, a real MPRIS client, run against the bus; its exit code says whether the player
// carried out what it asked.
struct PlayerctlResult {
    // -1 stands for a run that timed out or did not exit normally.
    int exitCode = -1;
    QString output;
    QString errors;
};

// playerctl finds the bus through DBUS_SESSION_BUS_ADDRESS, and --player=quillon picks this player
// by its name. A run past 10 s returns the defaults: exit code -1 and empty texts.
PlayerctlResult playerctl(const std::string& address, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(address));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("playerctl"),
                  QStringList{QStringLiteral("--player=quillon")} + arguments);
    if (!process.waitForFinished(10000)) {
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

// Every message on the bus as dbus-monitor prints it.
class BusMonitor {
public:
    // The start is awaited but not checked. If dbus-monitor never starts, waitFor simply finds
    // nothing.
    explicit BusMonitor(const std::string& address) {
        process_.start(QStringLiteral("dbus-monitor"),
                       {QStringLiteral("--address"), QString::fromStdString(address)});
        process_.waitForStarted(5000);
    }
    ~BusMonitor() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    // Waits until `text` was printed; false after a limit that only catches hangs.
    bool waitFor(const QString& text, const std::function<void()>& eachRound = {}) {
        // Allows 100 rounds of up to 100 ms, about 10 s in all. eachRound runs before each wait,
        // for example to resend a probe the monitor has not yet seen.
        for (int round = 0; round < 100 && !output_.contains(text); ++round) {
            if (eachRound) {
                eachRound();
            }
            process_.waitForReadyRead(100);
            output_ += QString::fromUtf8(process_.readAll());
        }
        return output_.contains(text);
    }
    const QString& output() const { return output_; }

    // The messages printed whose header names `member`, each with its arguments.
    QStringList messages(const QString& member) const {
        QStringList found;
        QString current;
        // dbus-monitor starts each message with a header line at column 0 and indents its
        // arguments. An unindented line therefore closes the message gathered so far.
        for (const QString& line : output_.split(u'\n')) {
            if (!line.startsWith(u' ')) {
                if (current.contains(QStringLiteral("member=") + member)) {
                    found << current;
                }
                current.clear();
            }
            current += line + u'\n';
        }
        // The last message has no header after it, so it is checked once the loop ends.
        if (current.contains(QStringLiteral("member=") + member)) {
            found << current;
        }
        return found;
    }

private:
    QProcess process_;
    QString output_;
};

TEST(MPRISNowPlayingInfoCenterTest, AClientSeesThePlayersRateAndRangeAndItsRefusals) {
    PrivateBus bus;
    if (const auto why = whyNoBus(bus)) {
        GTEST_SKIP() << *why;
    }
    if (QProcess::execute(QStringLiteral("playerctl"), {QStringLiteral("--version")}) != 0) {
        GTEST_SKIP() << "playerctl is not installed";
    }
    MPRemoteCommandCenter commands;
    for (auto* command : commands.allCommands()) {
        command->setEnabled(false);
    }
    std::mutex mutex;
    std::vector<std::string> received;
    std::vector<float> rates;
    // Builds a handler that logs the command's name under the mutex, and the requested rate for
    // rate-change events. name is copied because record's parameter ends when record returns; the
    // vectors and the mutex are captured by reference.
    auto record = [&](const char* name) {
        return [&, name](const MPRemoteCommandEvent& event) {
            std::lock_guard lock(mutex);
            received.emplace_back(name);
            if (const auto* change =
                    dynamic_cast<const MPChangePlaybackRateCommandEvent*>(&event)) {
                rates.push_back(change->playbackRate());
            }
            return MPRemoteCommandHandlerStatus::success;
        };
    };
    commands.playCommand.addTargetWithHandler(record("play"));
    commands.pauseCommand.addTargetWithHandler(record("pause"));
    commands.changePlaybackRateCommand.addTargetWithHandler(record("rate"));
    commands.changePlaybackPositionCommand.addTargetWithHandler(record("position"));
    auto center = MPRISNowPlayingInfoCenter::make(commands, bus.address());
    ASSERT_TRUE(center);
    Client client(bus.address());
    // Nothing can change the rate yet: the range is 1 to 1.
    EXPECT_EQ(client.property(QStringLiteral("MinimumRate")).toDouble(), 1.0);
    EXPECT_EQ(client.property(QStringLiteral("MaximumRate")).toDouble(), 1.0);

    for (auto* command :
         {&commands.playCommand, &commands.pauseCommand, &commands.changePlaybackPositionCommand}) {
        command->setEnabled(true);
    }
    // The supported rates set the published range: MinimumRate 0.5 and MaximumRate 2.0.
    commands.changePlaybackRateCommand.setSupportedPlaybackRates({0.5f, 1.0f, 1.5f, 2.0f});
    commands.changePlaybackRateCommand.setEnabled(true);
    // The rate is 0 because the player is paused. The default of 1.5 is what Rate reports.
    center->setNowPlayingInfo(MPNowPlayingInfo{
        {MPNowPlayingInfoPropertyExternalContentIdentifier, std::string("AB-12")},
        {MPMediaItemPropertyPlaybackDuration, 10.0},
        {MPNowPlayingInfoPropertyElapsedPlaybackTime, 1.0},
        {MPNowPlayingInfoPropertyPlaybackRate, 0.0},
        {MPNowPlayingInfoPropertyDefaultPlaybackRate, 1.5},
    });
    center->setPlaybackState(MPNowPlayingPlaybackState::paused);

    // Paused, the rate is still the one it plays at, within the player's range.
    EXPECT_EQ(client.property(QStringLiteral("Rate")).toDouble(), 1.5);
    EXPECT_EQ(client.property(QStringLiteral("MinimumRate")).toDouble(), 0.5);
    EXPECT_EQ(client.property(QStringLiteral("MaximumRate")).toDouble(), 2.0);
    EXPECT_EQ(playerctl(bus.address(), {QStringLiteral("status")}).output, "Paused");

    // Writes of Rate reach the player, brought into the range; 0 pauses.
    const auto setRate = [&](double rate) {
        // The value is sent wrapped as a D-Bus variant, as Properties.Set expects for its third
        // argument.
        return client.call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                           {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Rate"),
                            QVariant::fromValue(QDBusVariant(rate))});
    };
    // 3.0 is clamped to 2.0, 0.25 is raised to 0.5, and 1.25 passes unchanged. 0.0 sends pause
    // rather than a rate, which gives rates {2.0, 0.5, 1.25} with "pause" last.
    EXPECT_EQ(setRate(3.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(setRate(0.25).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(setRate(1.25).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(setRate(0.0).type(), QDBusMessage::ReplyMessage);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(rates, (std::vector<float>{2.0f, 0.5f, 1.25f}));
        EXPECT_EQ(received.back(), "pause");
    }

    // What the player can do succeeds; what it cannot is refused, and the client says so.
    EXPECT_EQ(playerctl(bus.address(), {QStringLiteral("play")}).exitCode, 0);
    // nextTrackCommand was never enabled, so the call is refused and playerctl exits with an
    // error.
    EXPECT_NE(playerctl(bus.address(), {QStringLiteral("next")}).exitCode, 0);
    // A position of 4 s goes out as SetPosition and reaches changePlaybackPositionCommand.
    EXPECT_EQ(playerctl(bus.address(), {QStringLiteral("position"), QStringLiteral("4")}).exitCode,
              0);
    commands.playCommand.setEnabled(false);
    // Disabled again, play is refused, so the count of "play" stays at 1.
    EXPECT_NE(playerctl(bus.address(), {QStringLiteral("play")}).exitCode, 0);
    // A refusal reaches the client with its reason.
    const auto refused =
        playerctl(bus.address(), {QStringLiteral("volume"), QStringLiteral("nan")});
    // The centre refuses a NaN volume, and playerctl prints the centre's reason on its error
    // output.
    EXPECT_TRUE(refused.errors.contains(u"Volume cannot be NaN.")) << refused.errors.toStdString();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::count(received.begin(), received.end(), "play"), 1);
        EXPECT_EQ(std::count(received.begin(), received.end(), "position"), 1);
    }

    // Playing moves the position without a word; a jump is announced by Seeked alone.
    BusMonitor monitor(bus.address());
    // dbus-monitor sees nothing until it is subscribed. The probe is resent each round until it
    // appears, so everything after this point is captured.
    const auto probe = QDBusMessage::createSignal(
        QStringLiteral("/probe"), QStringLiteral("org.quillon.Probe"), QStringLiteral("Ready"));
    // Sent until the monitor, which needs a moment to start watching, has seen one.
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("member=Ready"), [&] {
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                      QStringLiteral("mpris-test-client"))
            .send(probe);
    }));
    // Elapsed time moves from 1 s to 6 s. This jump is what must be announced by Seeked.
    center->setPlaybackState(MPNowPlayingPlaybackState::playing);
    center->setNowPlayingInfo(MPNowPlayingInfo{
        {MPNowPlayingInfoPropertyExternalContentIdentifier, std::string("AB-12")},
        {MPMediaItemPropertyPlaybackDuration, 10.0},
        {MPNowPlayingInfoPropertyElapsedPlaybackTime, 6.0},
        {MPNowPlayingInfoPropertyPlaybackRate, 1.0},
        {MPNowPlayingInfoPropertyDefaultPlaybackRate, 1.0},
    });
    // Position is read live. Playing at rate 1 from the 6 s just set, it can only be 6 or more.
    EXPECT_GE(playerctl(bus.address(), {QStringLiteral("position")}).output.toDouble(), 6.0);
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("member=Seeked")));
    // The status change to Playing guarantees at least one PropertiesChanged. None of them may
    // list Position, which dbus-monitor would print as string "Position".
    const QStringList changes = monitor.messages(QStringLiteral("PropertiesChanged"));
    ASSERT_FALSE(changes.isEmpty());
    for (const QString& change : changes) {
        EXPECT_FALSE(change.contains(QStringLiteral("string \"Position\"")))
            << change.toStdString();
    }
}

// A call or a property of the wrong D-Bus type is refused as such and changes nothing: a text is
// no rate (read as 0 it would pause), and not a number is none either.
TEST(MPRISNowPlayingInfoCenterTest, ArgumentsOfTheWrongTypeAreRefusedAndChangeNothing) {
    PrivateBus bus;
    if (const auto why = whyNoBus(bus)) {
        GTEST_SKIP() << *why;
    }
    MPRemoteCommandCenter commands;
    std::atomic<int> handled{0};
    // Every command is enabled with a counting handler, so any call that slips past the type
    // checks shows up in handled.
    for (auto* command : commands.allCommands()) {
        command->setEnabled(true);
        command->addTargetWithHandler([&](const MPRemoteCommandEvent&) {
            ++handled;
            return MPRemoteCommandHandlerStatus::success;
        });
    }
    // The range is 0.5 to 2.0, so the later Rate of 2.0 lies inside it.
    commands.changePlaybackRateCommand.setSupportedPlaybackRates({0.5f, 2.0f});
    auto center = MPRISNowPlayingInfoCenter::make(commands, bus.address());
    ASSERT_TRUE(center);
    // A track with an identifier yields a real trackid, which SetPosition needs.
    center->setNowPlayingInfo(MPNowPlayingInfo{
        {MPNowPlayingInfoPropertyExternalContentIdentifier, std::string("AB-12")},
        {MPMediaItemPropertyPlaybackDuration, 10.0},
    });
    Client client(bus.address());
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    const auto set = [&](const char* property, const QVariant& value) {
        return client.call(
            properties, QStringLiteral("Set"),
            {player, QString::fromLatin1(property), QVariant::fromValue(QDBusVariant(value))});
    };
    // mpris:trackid is an object path (type o), so it is read as a QDBusObjectPath.
    const QString track = demarshalled(client.property(QStringLiteral("Metadata")))
                              .value(QStringLiteral("mpris:trackid"))
                              .value<QDBusObjectPath>()
                              .path();
    ASSERT_NE(track, QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));

    // The cases are: Rate as text, NaN, or the integer 2 instead of a double; Volume as text or
    // NaN; Seek with text or a double instead of an int64; SetPosition with the track as a plain
    // string instead of an object path; Play and Raise with a stray argument; and Get without a
    // property name.
    for (const QDBusMessage& reply :
         {set("Rate", QStringLiteral("fast")), set("Rate", qQNaN()), set("Rate", 2),
          set("Volume", QStringLiteral("loud")), set("Volume", qQNaN()),
          client.player(QStringLiteral("Seek"), {QStringLiteral("10")}),
          client.player(QStringLiteral("Seek"), {10.0}),
          client.player(QStringLiteral("SetPosition"), {track, qlonglong(1)}),
          client.player(QStringLiteral("Play"), {1}),
          client.call(properties, QStringLiteral("Get"), {player}),
          client.call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"), {true})}) {
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"))
            << reply.errorMessage().toStdString();
    }
    EXPECT_EQ(handled, 0);

    // Of the right types, the same calls go through.
    EXPECT_EQ(set("Rate", 2.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(client.player(QStringLiteral("Seek"), {qlonglong(1'000'000)}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(client
                  .player(QStringLiteral("SetPosition"),
                          {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(1)})
                  .type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(handled, 3);
}

}  // namespace
}  // namespace quillon::test
