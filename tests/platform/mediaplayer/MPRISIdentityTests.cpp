#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/mediaplayer/MPRISNowPlayingInfoCenter.h"
#include "support/EventPumping.h"
#include "support/PrivateBus.h"
#include "support/WidgetApplicationEnvironment.h"

namespace quillon::test {
namespace {

using namespace platform;

QVariant rootProperty(QDBusConnection& connection, const QString& name) {
    auto message = QDBusMessage::createMethodCall(
        QString::fromLatin1(MPRISNowPlayingInfoCenter::busNamePrefix),
        QString::fromLatin1(MPRISNowPlayingInfoCenter::objectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.mpris.MediaPlayer2") << name;
    const QDBusMessage reply = connection.call(message, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

TEST(MPRISIdentityTest, NamesTheLauncherEntryAndRaisesThroughTheApplicationOnTheMainThread) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the D-Bus libraries are not instrumented";
#endif
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    QThread* raisedOn = nullptr;
    int raises = 0;
    MPRISNowPlayingInfoCenter::setRaiseHandler([&] {
        raisedOn = QThread::currentThread();
        ++raises;
    });
    MPRemoteCommandCenter commands;
    auto center = MPRISNowPlayingInfoCenter::make(commands, bus.address());
    ASSERT_TRUE(center);
    {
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
        EXPECT_TRUE(pumpUntil([&] { return raises == 1; }));
        EXPECT_EQ(raisedOn, QCoreApplication::instance()->thread());

        MPRISNowPlayingInfoCenter::setRaiseHandler(nullptr);
        EXPECT_FALSE(rootProperty(client, QStringLiteral("CanRaise")).toBool());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-identity-client"));
}

// A client's file opens as the desktop's Open opens it; a URI that names no file of this computer
// is refused with a reply that says why, and opens nothing.
TEST(MPRISIdentityTest, OpensFilesOfThisComputerOnTheMainThreadAndSaysWhyNotOthers) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the D-Bus libraries are not instrumented";
#endif
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    std::vector<std::string> opened;
    bool openedOffMain = false;
    MPRISNowPlayingInfoCenter::setOpenHandler([&](const URL& url) {
        openedOffMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
        opened.push_back(url.path());
    });
    MPRemoteCommandCenter commands;
    auto center = MPRISNowPlayingInfoCenter::make(commands, bus.address());
    ASSERT_TRUE(center);
    {
        QDBusConnection client =
            QDBusConnection::connectToBus(bus.qAddress(), QStringLiteral("mpris-open-client"));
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

        struct Refusal {
            const char* uri;
            const char* error;
            const char* message;
        };
        for (const auto& [uri, error, message] : std::initializer_list<Refusal>{
                 {"https://example.org/film.mkv", "NotSupported",
                  "The URL scheme `https` is currently unsupported."},
                 {"file://server/film.mkv", "InvalidArgs",
                  "“file://server/film.mkv” names no file on this computer."},
                 {"file:///films/a%2Fb.mkv", "InvalidArgs",
                  "“file:///films/a%2Fb.mkv” names no file on this computer."},
                 {"file:///films/a%00.mkv", "InvalidArgs",
                  "“file:///films/a%00.mkv” names no file on this computer."},
                 {"film.mkv", "InvalidArgs", "“film.mkv” is no absolute URI."}}) {
            const QDBusMessage reply = openURI(uri);
            EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.") +
                                             QString::fromLatin1(error))
                << uri;
            EXPECT_EQ(reply.errorMessage().toStdString(), message);
        }
        EXPECT_EQ(openURI("file:///films/Opening%20Night.mkv").type(),
                  QDBusMessage::ReplyMessage);
        EXPECT_EQ(openURI("FILE://localhost/films/b.mkv?t=3").type(), QDBusMessage::ReplyMessage);
        // In order, and nothing of the refused ones between.
        ASSERT_TRUE(pumpUntil([&] { return opened.size() >= 2; }));
        EXPECT_EQ(opened,
                  (std::vector<std::string>{"/films/Opening Night.mkv", "/films/b.mkv"}));
        EXPECT_FALSE(openedOffMain);

        MPRISNowPlayingInfoCenter::setOpenHandler(nullptr);
        EXPECT_EQ(rootProperty(client, QStringLiteral("SupportedUriSchemes")).toStringList(),
                  QStringList{});
        EXPECT_EQ(openURI("file:///films/c.mkv").errorName(),
                  QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-open-client"));
}

}  // namespace
}  // namespace quillon::test
