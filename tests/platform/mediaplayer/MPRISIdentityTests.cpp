/*
 * Checks over a private session bus that the MPRIS centre's root object names its launcher entry,
 * hands Raise and OpenUri to handlers set on the class, and runs those handlers on the
 * application's main thread. A helper reads root-interface properties through the standard
 * Properties.Get call. The test sets both handlers, makes the centre on the bus address, and
 * drives it from a separate named client connection. It then clears the handlers, which capture
 * the test's locals by reference, and checks that CanRaise, the offered URI schemes and OpenUri
 * all fall back.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>
#include <string>
#include <tuple>
#include <vector>

#include "platform/mediaplayer/MPRISNowPlayingInfoCenter.h"
#include "support/EventPumping.h"
#include "support/PrivateBus.h"
#include "support/WidgetApplicationEnvironment.h"

namespace quillon::test {
namespace {

using namespace platform;

// Reads one property of the root org.mpris.MediaPlayer2 interface. A failed reply is reported with
// its error text but does not abort the test, so the caller's own expectation also runs.
QVariant rootProperty(QDBusConnection& connection, const QString& name) {
    auto message = QDBusMessage::createMethodCall(
        QString::fromLatin1(MPRISNowPlayingInfoCenter::busNamePrefix),
        QString::fromLatin1(MPRISNowPlayingInfoCenter::objectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.mpris.MediaPlayer2") << name;
    const QDBusMessage reply = connection.call(message, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Properties.Get answers with the value wrapped in a D-Bus variant, so it is unwrapped from
    // QDBusVariant before being returned.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// Raise and OpenUri reach the application on its main thread; a URI that names no file of this
// computer opens nothing, and the client hears why.
TEST(MPRISIdentityTest, NamesTheLauncherEntryRaisesAndOpensThroughTheApplicationOnTheMainThread) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the D-Bus libraries are not instrumented";
#endif
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    QThread* raisedOn = nullptr;
    int raises = 0;
    // Records the thread the handler runs on, so the test can compare it with the application's
    // thread once the call has been handled.
    MPRISNowPlayingInfoCenter::setRaiseHandler([&] {
        raisedOn = QThread::currentThread();
        ++raises;
    });
    std::vector<std::string> opened;
    MPRISNowPlayingInfoCenter::setOpenHandler([&](const URL& url) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        opened.push_back(url.path());
    });
    MPRemoteCommandCenter commands;
    auto center = MPRISNowPlayingInfoCenter::make(commands, bus.address());
    ASSERT_TRUE(center);
    {
        // The connection is named so it can be removed by name once the block has destroyed this
        // object.
        QDBusConnection client =
            QDBusConnection::connectToBus(bus.qAddress(), QStringLiteral("mpris-identity-client"));
        EXPECT_EQ(rootProperty(client, QStringLiteral("DesktopEntry")).toString(),
                  QStringLiteral("org.quillon.player"));
        EXPECT_TRUE(rootProperty(client, QStringLiteral("CanRaise")).toBool());

        const QDBusMessage reply =
            client.call(QDBusMessage::createMethodCall(
                            QString::fromLatin1(MPRISNowPlayingInfoCenter::busNamePrefix),
                            QString::fromLatin1(MPRISNowPlayingInfoCenter::objectPath),
                            QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise")),
                        QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        // The handler runs on the main thread, which is the test's own, so it only fires while
        // pumpUntil processes events. The reply can therefore arrive before the count changes.
        EXPECT_TRUE(pumpUntil([&] { return raises == 1; }));
        EXPECT_EQ(raisedOn, QCoreApplication::instance()->thread());

        const auto openURI = [&](const char* uri) {
            auto call = QDBusMessage::createMethodCall(
                QString::fromLatin1(MPRISNowPlayingInfoCenter::busNamePrefix),
                QString::fromLatin1(MPRISNowPlayingInfoCenter::objectPath),
                QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("OpenUri"));
            call << QString::fromUtf8(uri);
            return client.call(call, QDBus::Block, 5000);
        };
        EXPECT_EQ(rootProperty(client, QStringLiteral("SupportedUriSchemes")).toStringList(),
                  QStringList{QStringLiteral("file")});
        // Each case gives the URI, the suffix of the D-Bus error name and the exact message the
        // client receives: an https scheme, a host other than this computer, and a relative
        // reference.
        for (const auto& [uri, error, message] :
             {std::tuple{"https://example.org/a.mkv", "NotSupported",
                         "The URL scheme `https` is currently unsupported."},
              std::tuple{"file://server/a.mkv", "InvalidArgs",
                         "“file://server/a.mkv” names no file on this computer."},
              std::tuple{"a.mkv", "InvalidArgs", "“a.mkv” is no absolute URI."}}) {
            const QDBusMessage reply = openURI(uri);
            EXPECT_EQ(reply.errorName().toStdString(),
                      std::string("org.freedesktop.DBus.Error.") + error);
            EXPECT_EQ(reply.errorMessage().toStdString(), message);
        }
        // A localhost host counts as this computer, and the percent-encoded space reaches the
        // handler decoded, as "/films/Opening Night.mkv".
        EXPECT_EQ(openURI("file://localhost/films/Opening%20Night.mkv").type(),
                  QDBusMessage::ReplyMessage);
        EXPECT_TRUE(pumpUntil([&] { return !opened.empty(); }));
        EXPECT_EQ(opened, std::vector<std::string>{"/films/Opening Night.mkv"});

        // Without handlers, CanRaise reads false and no scheme is offered. OpenUri is then refused
        // as NotSupported, even for a local file URI.
        MPRISNowPlayingInfoCenter::setRaiseHandler(nullptr);
        MPRISNowPlayingInfoCenter::setOpenHandler(nullptr);
        EXPECT_FALSE(rootProperty(client, QStringLiteral("CanRaise")).toBool());
        EXPECT_TRUE(
            rootProperty(client, QStringLiteral("SupportedUriSchemes")).toStringList().isEmpty());
        EXPECT_EQ(openURI("file:///films/a.mkv").errorName(),
                  QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
    }
    // Runs after the block, so no QDBusConnection object for this name is still alive.
    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-identity-client"));
}

}  // namespace
}  // namespace quillon::test
