/*
 * Publishes the player's now-playing state as an MPRIS service on D-Bus and turns calls from the
 * bus into remote commands. make() opens a private named connection and builds a Service that owns
 * a virtual object moved onto its own thread. It then registers the object path and takes a
 * well-known name; the returned centre holds the Service through a shared pointer, which the
 * command-change observer references only weakly. Calls from the bus reach handleMessage on the
 * service thread, which checks interface, member and argument signature before it dispatches to
 * the command centre or answers Properties calls. Updates from the application arrive through
 * setInfo and setState, which take the mutex, reset the timeline anchor and send PropertiesChanged
 * carrying only the values that differ from the last announcement.
 */
#include "platform/mediaplayer/MPRISNowPlayingInfoCenter.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include "platform/foundation/Log.h"
#include "platform/foundation/NeverDestroyed.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/mediaplayer/MPRISArtworkFile.h"
#include "platform/mediaplayer/MPRISInterfaces.h"

namespace platform {

namespace {

// Interface names compared against each incoming message's interface; kNoTrack is the track ID
// reported when there is no identifier, and SetPosition refuses to act on it.
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
// MPRIS positions and lengths are integer microseconds while the player's values are seconds, e.g.
// 2.5 s becomes 2500000.
constexpr double kMicrosecondsPerSecond = 1e6;
// A published position further than this from where playback should have got to is a jump.
constexpr double kSeekedThresholdSeconds = 1.0;

// What the application does for Raise and OpenUri.
struct ApplicationHandlers {
    // An empty function means unset; CanRaise and SupportedUriSchemes are derived from whether
    // these are set.
    std::function<void()> raise;
    std::function<void(const URL&)> open;
};

// Guards both handlers, since the application sets them and the bus thread reads them.
std::mutex applicationHandlersMutex;

// Must be called with applicationHandlersMutex held.
ApplicationHandlers& applicationHandlersLocked() {
    // The bus thread may still ask while the process exits.
    static NeverDestroyed<ApplicationHandlers> handlers;
    return handlers.get();
}

// Returns a copy so the handler can run after the lock is released, without holding the mutex
// while application code runs.
std::function<void()> raiseHandler() {
    std::lock_guard lock(applicationHandlersMutex);
    return applicationHandlersLocked().raise;
}

std::function<void(const URL&)> openHandler() {
    std::lock_guard lock(applicationHandlersMutex);
    return applicationHandlersLocked().open;
}

// Runs the copy through a queued call on the application object's thread; with no handler or no
// application object nothing happens, yet the caller still replies with success.
void raise() {
    if (auto handler = raiseHandler(); handler && QCoreApplication::instance() != nullptr) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(handler),
                                  Qt::QueuedConnection);
    }
}

// The handler is looked up when the call runs: one taken away meanwhile (the application
// quitting) opens nothing.
void open(URL url) {
    // Without an application object the URL is dropped; by then the client has already been
    // answered.
    if (QCoreApplication::instance() != nullptr) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [url = std::move(url)] {
                if (const auto handler = openHandler()) {
                    handler(url);
                }
            },
            Qt::QueuedConnection);
    }
}

// The D-Bus type of a value that came in a variant.
QString signatureOf(const QVariant& value) {
    // Arguments of compound types arrive still marshalled as QDBusArgument, whose signature is
    // read from the stream, while plain types map from their meta type. Used only to name the
    // wrong type in an error message.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        return value.value<QDBusArgument>().currentSignature();
    }
    return QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
}

// Interrupted reads as Paused; unknown falls through to Stopped, so every state maps to one of the
// three MPRIS values.
QString playbackStatusText(MPNowPlayingPlaybackState state) {
    switch (state) {
        case MPNowPlayingPlaybackState::playing:
            return QStringLiteral("Playing");
        case MPNowPlayingPlaybackState::paused:
        case MPNowPlayingPlaybackState::interrupted:
            return QStringLiteral("Paused");
        case MPNowPlayingPlaybackState::unknown:
        case MPNowPlayingPlaybackState::stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

// Object paths allow [A-Za-z0-9_] only.
QString trackIDFor(const std::optional<MPNowPlayingInfo>& info) {
    // With no info, or with no external content identifier or an empty one, the track is NoTrack.
    const auto identifier = info ? nowPlayingInfoValue<std::string>(
                                       *info, MPNowPlayingInfoPropertyExternalContentIdentifier)
                                 : std::nullopt;
    if (!identifier || identifier->empty()) {
        return kNoTrack;
    }
    QString element;
    // Each byte outside [A-Za-z0-9] becomes one underscore, so a multi-byte UTF-8 character
    // becomes several; e.g. "a-b" gives /org/quillon/Player/Track/Ta_b.
    for (const char c : *identifier) {
        const bool allowed =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        element += allowed ? QChar::fromLatin1(c) : QChar(u'_');
    }
    return QStringLiteral("/org/quillon/Player/Track/T") + element;
}

// Accepts the key stored either as a double or as a 64-bit integer, so an elapsed time of 30
// stored as an integer still reads as 30.0; any other type reads as absent.
std::optional<double> numberValue(const MPNowPlayingInfo& info, const char* key) {
    if (const auto value = nowPlayingInfoValue<double>(info, key)) {
        return value;
    }
    if (const auto value = nowPlayingInfoValue<std::int64_t>(info, key)) {
        return static_cast<double>(*value);
    }
    return std::nullopt;
}

}  // namespace

// State shared between the application side (setInfo, setState, the command observer) and the bus
// thread. The connection, bus name and object are fixed once make() returns; the fields after
// mutex are guarded by it.
struct MPRISNowPlayingInfoCenter::Service {
    // Receives every message sent to the object path and forwards it to the Service. Returning
    // true marks each one as handled, so the Service must send every reply itself.
    class Object final : public QDBusVirtualObject {
    public:
        explicit Object(Service& service) : service_(service) {}
        QString introspect(const QString&) const override { return mprisIntrospection(); }
        bool handleMessage(const QDBusMessage& message,
                           const QDBusConnection& connection) override {
            service_.handleMessage(message, connection);
            return true;
        }

    private:
        Service& service_;
    };

    Service(MPRemoteCommandCenter& commandCenter, QDBusConnection connection,
            QString connectionName)
        : commandCenter(commandCenter),
          connection(std::move(connection)),
          connectionName(std::move(connectionName)) {}

    // The order matters. Command observation stops first so no publish runs during teardown, and
    // the name and object are released so no new calls arrive. Then the thread stops, and the wait
    // lets any call in progress finish before the object it runs on is destroyed; the connection
    // is dropped last.
    ~Service() {
        commandObservation.remove();
        if (!busName.isEmpty()) {
            connection.unregisterService(busName);
        }
        connection.unregisterObject(QString::fromLatin1(objectPath));
        thread.quit();
        thread.wait();
        object.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    // --- Bus side (the service thread) ---

    void handleMessage(const QDBusMessage& message, const QDBusConnection& bus) {
        const QString interface = message.interface();
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        // Properties calls are checked first because they may target either interface. An empty
        // interface, which D-Bus allows on method calls, is treated as a Player call.
        if (interface == kPropertiesInterface) {
            handlePropertiesCall(message, bus);
        } else if (interface == kIntrospectableInterface && member == u"Introspect") {
            bus.send(
                message.createReply(QStringLiteral("<node>%1</node>").arg(mprisIntrospection())));
        } else if (interface == kRootInterface && (member == u"Raise" || member == u"Quit")) {
            // Raise and Quit take no arguments; Quit is acknowledged and does nothing, matching
            // CanQuit being false.
            if (refuseArguments(message, bus, QLatin1StringView(""))) {
                return;
            }
            if (member == u"Raise") {
                raise();
            }
            bus.send(message.createReply());
        } else if (interface == kPlayerInterface || interface.isEmpty()) {
            handlePlayerCall(message, bus);
        } else {
            bus.send(message.createErrorReply(QDBusError::UnknownInterface, interface));
        }
    }

    // A command the player could not carry out is an error to the client, not a silent no.
    static bool answerFailure(const QDBusMessage& message, const QDBusConnection& bus,
                              MPRemoteCommandHandlerStatus status) {
        // Returns true once it has replied, so the caller sends the plain reply only on success. A
        // failed Next, for example, is answered "The player cannot Next now." unless nothing is
        // playing.
        if (status == MPRemoteCommandHandlerStatus::success) {
            return false;
        }
        const QString why = status == MPRemoteCommandHandlerStatus::noActionableNowPlayingItem
                                ? QStringLiteral("Nothing is playing that could %1.")
                                : QStringLiteral("The player cannot %1 now.");
        bus.send(message.createErrorReply(QString::fromLatin1(commandFailedError),
                                          why.arg(message.member())));
        return true;
    }

    // A call whose arguments are not of the types its member declares is refused, and changes
    // nothing: a client's mistake must not read as a request ("Rate" set to a text would
    // otherwise read as 0, a pause).
    static bool refuseArguments(const QDBusMessage& message, const QDBusConnection& bus,
                                QLatin1StringView expected) {
        // Compares the whole signature string, so an extra or missing argument is refused too; an
        // empty expectation means no arguments.
        if (message.signature() == expected) {
            return false;
        }
        bus.send(message.createErrorReply(
            QDBusError::InvalidArgs, QStringLiteral("%1 takes arguments of type “%2”, not “%3”.")
                                         .arg(message.member(), expected, message.signature())));
        return true;
    }

    void handlePlayerCall(const QDBusMessage& message, const QDBusConnection& bus) {
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        // The signature also decides which members exist: a member without one is unknown, so the
        // branches below see only members that have a signature.
        const std::optional<QLatin1StringView> signature = mprisPlayerMethodSignature(member);
        if (!signature) {
            bus.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            return;
        }
        if (refuseArguments(message, bus, *signature)) {
            return;
        }
        auto status = MPRemoteCommandHandlerStatus::success;
        // Dispatch runs the command's handler on this bus thread, and the status it returns
        // decides the reply.
        auto simple = [&](MPRemoteCommand& command) {
            status = command.dispatch(MPRemoteCommandEvent(command));
        };
        if (member == u"Play") {
            simple(commandCenter.playCommand);
        } else if (member == u"Pause") {
            simple(commandCenter.pauseCommand);
        } else if (member == u"PlayPause") {
            simple(commandCenter.togglePlayPauseCommand);
        } else if (member == u"Stop") {
            simple(commandCenter.stopCommand);
        } else if (member == u"Next") {
            simple(commandCenter.nextTrackCommand);
        } else if (member == u"Previous") {
            simple(commandCenter.previousTrackCommand);
        } else if (member == u"Seek") {
            // The offset is signed microseconds: its sign picks the direction and its magnitude
            // the interval, e.g. -5000000 dispatches skipBackward with 5 s. An offset of 0 goes to
            // skipForward with 0.
            const double offset =
                static_cast<double>(arguments[0].toLongLong()) / kMicrosecondsPerSecond;
            MPSkipIntervalCommand& command =
                offset < 0 ? commandCenter.skipBackwardCommand : commandCenter.skipForwardCommand;
            status = command.dispatch(MPSkipIntervalCommandEvent(command, std::fabs(offset)));
        } else if (member == u"SetPosition") {
            // A position for another track than the current one is stale: ignored.
            const QString trackID = qvariant_cast<QDBusObjectPath>(arguments[0]).path();
            const double position =
                static_cast<double>(arguments[1].toLongLong()) / kMicrosecondsPerSecond;
            // A stale or NoTrack request, or a negative position, dispatches nothing and is still
            // answered with success, since status stays success.
            if (trackID == currentTrackID() && trackID != kNoTrack && position >= 0) {
                auto& command = commandCenter.changePlaybackPositionCommand;
                status = command.dispatch(MPChangePlaybackPositionCommandEvent(command, position));
            }
        } else {
            // Every other member with a signature is handled as OpenUri; openURI sends its own
            // reply, hence the return.
            openURI(message, bus, arguments[0].toString());
            return;
        }
        if (!answerFailure(message, bus, status)) {
            bus.send(message.createReply());
        }
    }

    // A "file" URI opens by the rules of the desktop's Open: it must name a file of this computer
    // (no other host, no escaped slash, no NUL). What the file holds is the document's to tell,
    // as for any file opened; what is wrong with the URI is told to the client at once.
    static void openURI(const QDBusMessage& message, const QDBusConnection& bus,
                        const QString& uri) {
        // Checked first, so a client learns that opening is unsupported before its URI is judged.
        if (!openHandler()) {
            bus.send(message.createErrorReply(QDBusError::NotSupported,
                                              QStringLiteral("Opening URIs is not supported.")));
            return;
        }
        const std::string text = uri.toStdString();
        const std::optional<URL> parsed = URL::fromString(text);
        // A relative reference parses without a scheme and is refused here.
        if (!parsed || parsed->scheme().empty()) {
            bus.send(message.createErrorReply(QDBusError::InvalidArgs,
                                              QStringLiteral("“%1” is no absolute URI.").arg(uri)));
            return;
        }
        if (!parsed->isFileURL()) {
            bus.send(message.createErrorReply(
                QDBusError::NotSupported,
                QStringLiteral("The URL scheme `%1` is currently unsupported.")
                    .arg(QString::fromStdString(parsed->scheme()))));
            return;
        }
        // The second parse and the file-system path check turn away URIs that name no file on this
        // computer; if either fails, the call is refused.
        std::optional<URL> url = URL::fromHandedOverURI(text);
        if (!url || !url->fileSystemRepresentation()) {
            bus.send(message.createErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("“%1” names no file on this computer.").arg(uri)));
            return;
        }
        // The reply goes out before the handler runs on the main thread, so the client is not kept
        // waiting for the open.
        bus.send(message.createReply());
        open(std::move(*url));
    }

    // Rate 0 is a pause to MPRIS; any other rate is brought into the player's range.
    void setRate(const QDBusMessage& message, const QDBusConnection& bus, double requested) {
        MPRemoteCommandHandlerStatus status;
        // Written as !(requested > 0) so zero and negative rates both pause; NaN never reaches
        // here because the Set handler refuses it.
        if (!(requested > 0)) {
            status = commandCenter.pauseCommand.dispatch(
                MPRemoteCommandEvent(commandCenter.pauseCommand));
        } else {
            // E.g. a request of 3.0 with supported rates {0.5, 1, 2} dispatches 2.0; with the
            // command disabled the range is 1 to 1, so any positive request becomes 1.0.
            const auto [minimum, maximum] = rateRange();
            auto& command = commandCenter.changePlaybackRateCommand;
            status = command.dispatch(MPChangePlaybackRateCommandEvent(
                command, float(std::clamp(requested, minimum, maximum))));
        }
        if (!answerFailure(message, bus, status)) {
            bus.send(message.createReply());
        }
    }

    // What the rate command offers; 1 to 1 while the rate cannot be changed.
    std::pair<double, double> rateRange() const {
        const auto& command = commandCenter.changePlaybackRateCommand;
        const std::vector<float> rates = command.supportedPlaybackRates();
        if (!command.isEnabled() || rates.empty()) {
            return {1.0, 1.0};
        }
        // rates is non-empty here, so both iterators point at elements.
        const auto [minimum, maximum] = std::minmax_element(rates.begin(), rates.end());
        return {double(*minimum), double(*maximum)};
    }

    void handlePropertiesCall(const QDBusMessage& message, const QDBusConnection& bus) {
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        // The argument signature of each Properties method; Set carries its value as a variant.
        const char* signature = member == u"Get"      ? "ss"
                                : member == u"GetAll" ? "s"
                                : member == u"Set"    ? "ssv"
                                                      : nullptr;
        if (signature == nullptr) {
            bus.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            return;
        }
        if (refuseArguments(message, bus, QLatin1StringView(signature))) {
            return;
        }
        // The signature check above guarantees that the arguments indexed below exist and have the
        // expected types.
        const QString interface = arguments.value(0).toString();
        if (interface != kRootInterface && interface != kPlayerInterface) {
            bus.send(message.createErrorReply(QDBusError::UnknownInterface, interface));
            return;
        }
        // Properties are computed afresh for each call, so Get and GetAll see the current position
        // and command states.
        const QVariantMap properties =
            interface == kRootInterface ? rootProperties() : playerPropertiesNow();
        if (member == u"GetAll") {
            bus.send(message.createReply(properties));
        } else if (member == u"Get") {
            const auto found = properties.find(arguments[1].toString());
            if (found == properties.end()) {
                bus.send(
                    message.createErrorReply(QDBusError::UnknownProperty, arguments[1].toString()));
            } else {
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(found.value()))));
            }
        } else {
            const QString property = arguments[1].toString();
            const QVariant value = qvariant_cast<QDBusVariant>(arguments[2]).variant();
            // Only Rate and Volume on Player may be written; any other existing property is
            // read-only, and a missing one is unknown.
            const bool isWritable =
                interface == kPlayerInterface && (property == u"Rate" || property == u"Volume");
            if (!properties.contains(property)) {
                bus.send(message.createErrorReply(QDBusError::UnknownProperty, property));
            } else if (!isWritable) {
                bus.send(message.createErrorReply(QDBusError::PropertyReadOnly, property));
            } else if (value.metaType() != QMetaType::fromType<double>()) {
                // Both are doubles ("d").
                bus.send(message.createErrorReply(
                    QDBusError::InvalidArgs, QStringLiteral("%1 is a number of type “d”, not “%2”.")
                                                 .arg(property, signatureOf(value))));
            } else if (std::isnan(value.toDouble())) {
                // Not a number is no rate and no volume.
                bus.send(message.createErrorReply(
                    QDBusError::InvalidArgs, QStringLiteral("%1 cannot be NaN.").arg(property)));
            } else if (property == u"Rate") {
                setRate(message, bus, value.toDouble());
            } else {
                // The volume stays the player's own: accepted with no effect, which the next
                // PropertiesChanged (none) tells the client.
                bus.send(message.createReply());
            }
        }
    }

    // CanRaise and SupportedUriSchemes follow the handlers set at the time of the call; no signal
    // announces a later change to them.
    static QVariantMap rootProperties() {
        return {{QStringLiteral("CanQuit"), false},
                {QStringLiteral("CanRaise"), static_cast<bool>(raiseHandler())},
                {QStringLiteral("DesktopEntry"), QString::fromLatin1(desktopEntry)},
                {QStringLiteral("HasTrackList"), false},
                {QStringLiteral("Identity"), QStringLiteral("Quillon Player")},
                {QStringLiteral("SupportedUriSchemes"),
                 openHandler() ? QStringList{QStringLiteral("file")} : QStringList{}},
                {QStringLiteral("SupportedMimeTypes"), QStringList{}}};
    }

    // Position is added here, outside the announced map, because it changes continuously and is
    // served only on request. Seconds are rounded to microseconds, e.g. 12.3456789 s gives
    // 12345679.
    QVariantMap playerPropertiesNow() const {
        std::lock_guard lock(mutex);
        QVariantMap properties = playerPropertiesLocked();
        properties.insert(
            QStringLiteral("Position"),
            static_cast<qlonglong>(std::llround(positionLocked() * kMicrosecondsPerSecond)));
        return properties;
    }

    // Read under the mutex because setInfo replaces info from another thread.
    QString currentTrackID() const {
        std::lock_guard lock(mutex);
        return trackIDFor(info);
    }

    // --- State (under the mutex) ---

    double positionLocked() const {
        // While not playing, the position stays at elapsed. While playing, it advances at rate
        // from the anchor: elapsed 10 s, rate 1.5 and 2 s since the anchor give 13 s.
        if (state != MPNowPlayingPlaybackState::playing) {
            return elapsed;
        }
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - anchor;
        return elapsed + rate * since.count();
    }

    // Metadata always carries mpris:trackid, even NoTrack when there is no info. Other keys appear
    // only when their value is present with the expected type; artist, composer and genre are
    // wrapped into lists, the form xesam gives them.
    QVariantMap metadataLocked() const {
        QVariantMap metadata;
        metadata.insert(QStringLiteral("mpris:trackid"),
                        QVariant::fromValue(QDBusObjectPath(trackIDFor(info))));
        if (!info) {
            return metadata;
        }
        auto text = [&](const char* key) -> std::optional<QString> {
            if (const auto value = nowPlayingInfoValue<std::string>(*info, key)) {
                return QString::fromStdString(*value);
            }
            return std::nullopt;
        };
        // The duration may be stored as double or integer seconds; e.g. 180 becomes 180000000 µs.
        if (const auto duration = numberValue(*info, MPMediaItemPropertyPlaybackDuration)) {
            metadata.insert(
                QStringLiteral("mpris:length"),
                static_cast<qlonglong>(std::llround(*duration * kMicrosecondsPerSecond)));
        }
        if (const auto title = text(MPMediaItemPropertyTitle)) {
            metadata.insert(QStringLiteral("xesam:title"), *title);
        }
        if (const auto artist = text(MPMediaItemPropertyArtist)) {
            metadata.insert(QStringLiteral("xesam:artist"), QStringList{*artist});
        }
        if (const auto composer = text(MPMediaItemPropertyComposer)) {
            metadata.insert(QStringLiteral("xesam:composer"), QStringList{*composer});
        }
        if (const auto album = text(MPMediaItemPropertyAlbumTitle)) {
            metadata.insert(QStringLiteral("xesam:album"), *album);
        }
        if (const auto genre = text(MPMediaItemPropertyGenre)) {
            metadata.insert(QStringLiteral("xesam:genre"), QStringList{*genre});
        }
        if (const auto lyrics = text(MPMediaItemPropertyLyrics)) {
            metadata.insert(QStringLiteral("xesam:asText"), *lyrics);
        }
        if (!artUrl.isEmpty()) {
            metadata.insert(QStringLiteral("mpris:artUrl"), artUrl);
        }
        return metadata;
    }

    // Everything but Position, whose changes are not announced.
    QVariantMap playerPropertiesLocked() const {
        // Seeking is offered when any of the three position commands is enabled, since Seek uses
        // the skip commands and SetPosition the position command.
        const bool canSeek = commandCenter.changePlaybackPositionCommand.isEnabled() ||
                             commandCenter.skipForwardCommand.isEnabled() ||
                             commandCenter.skipBackwardCommand.isEnabled();
        const auto [minimumRate, maximumRate] = rateRange();
        return {{QStringLiteral("PlaybackStatus"), playbackStatusText(state)},
                {QStringLiteral("Rate"), std::clamp(playbackRate, minimumRate, maximumRate)},
                {QStringLiteral("Metadata"), metadataLocked()},
                {QStringLiteral("Volume"), 1.0},
                {QStringLiteral("MinimumRate"), minimumRate},
                {QStringLiteral("MaximumRate"), maximumRate},
                {QStringLiteral("CanGoNext"), commandCenter.nextTrackCommand.isEnabled()},
                {QStringLiteral("CanGoPrevious"), commandCenter.previousTrackCommand.isEnabled()},
                {QStringLiteral("CanPlay"), commandCenter.playCommand.isEnabled()},
                {QStringLiteral("CanPause"), commandCenter.pauseCommand.isEnabled()},
                {QStringLiteral("CanSeek"), canSeek},
                {QStringLiteral("CanControl"), true}};
    }

    // Announces the properties that differ from the last announcement.
    void publishChangesLocked() {
        // Compared with published, which make() fills before the observer can fire, so only
        // differing values are sent. A key missing from published reads as an empty QVariant and
        // so counts as changed. published is replaced even when nothing changed.
        const QVariantMap now = playerPropertiesLocked();
        QVariantMap changed;
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (published.value(it.key()) != it.value()) {
                changed.insert(it.key(), it.value());
            }
        }
        published = now;
        if (changed.isEmpty()) {
            return;
        }
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(objectPath), kPropertiesInterface,
                                       QStringLiteral("PropertiesChanged"));
        // PropertiesChanged carries the interface, the changed map and an empty list of
        // invalidated names.
        signal << kPlayerInterface << changed << QStringList{};
        connection.send(signal);
    }

    void setInfo(const std::optional<MPNowPlayingInfo>& newInfo) {
        // The artwork is turned into a file URL before the lock is taken, so bus calls reading
        // properties are not held up by it.
        const auto newArtwork =
            newInfo ? nowPlayingInfoValue<std::shared_ptr<const MPMediaItemArtwork>>(
                          *newInfo, MPMediaItemPropertyArtwork)
                    : std::nullopt;
        const QString newArtURL = artworkFile.urlFor(newArtwork.value_or(nullptr));

        std::lock_guard lock(mutex);
        // The position the old state predicts for now, kept to detect a jump in the new elapsed
        // time.
        const double expected = positionLocked();
        // Compared before info is replaced; a change of track never counts as a seek.
        const bool sameTrack = trackIDFor(info) == trackIDFor(newInfo);
        info = newInfo;
        artUrl = newArtURL;
        elapsed =
            info ? numberValue(*info, MPNowPlayingInfoPropertyElapsedPlaybackTime).value_or(0.0)
                 : 0.0;
        // rate drives the running position; a missing rate reads as 0, which freezes the position
        // even while the state is playing.
        rate = info ? numberValue(*info, MPNowPlayingInfoPropertyPlaybackRate).value_or(0.0) : 0.0;
        // Paused, the time line stands still, yet the rate is the one it will play at.
        playbackRate = info ? numberValue(*info, MPNowPlayingInfoPropertyDefaultPlaybackRate)
                                  .value_or(rate > 0 ? rate : 1.0)
                            : 1.0;
        anchor = std::chrono::steady_clock::now();
        publishChangesLocked();
        // Seeked is sent after PropertiesChanged, and only when the new elapsed time is more than
        // 1 s from the prediction. Predicted 42.0 s against a new 42.6 s is drift, while a new 90
        // s is a jump announced as 90000000.
        if (sameTrack && info && std::fabs(elapsed - expected) > kSeekedThresholdSeconds) {
            QDBusMessage seeked = QDBusMessage::createSignal(
                QString::fromLatin1(objectPath), kPlayerInterface, QStringLiteral("Seeked"));
            seeked << static_cast<qlonglong>(std::llround(elapsed * kMicrosecondsPerSecond));
            connection.send(seeked);
        }
    }

    void setState(MPNowPlayingPlaybackState newState) {
        std::lock_guard lock(mutex);
        // Keep the position continuous across the change of state.
        elapsed = positionLocked();
        // The anchor must move together with elapsed; otherwise the next position would count the
        // time before the change twice.
        anchor = std::chrono::steady_clock::now();
        state = newState;
        publishChangesLocked();
    }

    // Not owned; the caller of make() must keep it alive longer than the Service.
    MPRemoteCommandCenter& commandCenter;
    QDBusConnection connection;
    QString connectionName;
    // Empty until a name is taken; the destructor releases a name only when one is set.
    QString busName;
    QThread thread;
    // Moved onto thread after it is created, so its message handling, and with it every bus call,
    // runs there.
    std::unique_ptr<Object> object;
    ObserverToken commandObservation;

    MPRISArtworkFile artworkFile;

    // Guards every field below; the *Locked methods expect it to be held.
    mutable std::mutex mutex;
    std::optional<MPNowPlayingInfo> info;
    MPNowPlayingPlaybackState state = MPNowPlayingPlaybackState::stopped;
    QString artUrl;
    // Position in seconds at the anchor time.
    double elapsed = 0;
    // How fast the time line runs now (0 while paused), for the position...
    double rate = 0;
    // ...and the rate playback runs at, paused or not: MPRIS's Rate.
    double playbackRate = 1;
    std::chrono::steady_clock::time_point anchor = std::chrono::steady_clock::now();
    // The player properties as last announced, the baseline for the next comparison.
    QVariantMap published;
};

// Affects only later lookups; the bus thread reads the handler under the same mutex.
void MPRISNowPlayingInfoCenter::setRaiseHandler(std::function<void()> handler) {
    std::lock_guard lock(applicationHandlersMutex);
    applicationHandlersLocked().raise = std::move(handler);
}

void MPRISNowPlayingInfoCenter::setOpenHandler(std::function<void(const URL&)> handler) {
    std::lock_guard lock(applicationHandlersMutex);
    applicationHandlersLocked().open = std::move(handler);
}

std::unique_ptr<MPRISNowPlayingInfoCenter> MPRISNowPlayingInfoCenter::make(
    MPRemoteCommandCenter& commandCenter, std::optional<std::string> busAddress) {
    // The counter gives each centre its own connection name, since Qt hands out one shared
    // connection for each name.
    static std::atomic<int> connectionCount{0};
    const QString connectionName = QStringLiteral("org.quillon.MPRIS.%1").arg(++connectionCount);
    QDBusConnection connection =
        busAddress
            ? QDBusConnection::connectToBus(QString::fromStdString(*busAddress), connectionName)
            : QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    // A named connection exists even after failing, so its name is released before null is
    // returned.
    if (!connection.isConnected()) {
        logWarning("Now Playing is not published: the bus cannot be reached ({}).",
                   connection.lastError().message().toStdString());
        QDBusConnection::disconnectFromBus(connectionName);
        return nullptr;
    }

    // Shared, so the command observer can hold a weak reference that stops publishing once the
    // centre is gone.
    auto service = std::make_shared<Service>(commandCenter, connection, connectionName);
    service->thread.setObjectName(QStringLiteral("MPRIS Remote Command Thread"));
    // The object is created on this thread and then moved, so its message handling runs on the
    // service thread, which is started first.
    service->object = std::make_unique<Service::Object>(*service);
    service->thread.start();
    service->object->moveToThread(&service->thread);
    {
        // published is seeded before the observer is added, so the first announcement carries only
        // real changes.
        std::lock_guard lock(service->mutex);
        service->published = service->playerPropertiesLocked();
    }
    service->commandObservation =
        commandCenter.addChangeObserver([weakService = std::weak_ptr<Service>(service)] {
            if (const auto strongService = weakService.lock()) {
                std::lock_guard lock(strongService->mutex);
                strongService->publishChangesLocked();
            }
        });
    // Registered as a single node, so every message to this path reaches handleMessage whatever
    // its interface.
    if (!connection.registerVirtualObject(QString::fromLatin1(objectPath), service->object.get(),
                                          QDBusConnection::SingleNode)) {
        logWarning("Now Playing is not published: the MPRIS object cannot be registered ({}).",
                   connection.lastError().message().toStdString());
        return nullptr;
    }
    // The plain prefix is tried first; when another process holds it, a name with this process's
    // pid is tried, e.g. the prefix followed by ".instance4242".
    for (const QString& name :
         {QString::fromLatin1(busNamePrefix),
          QStringLiteral("%1.instance%2").arg(QString::fromLatin1(busNamePrefix)).arg(getpid())}) {
        if (connection.registerService(name)) {
            service->busName = name;
            break;
        }
    }
    if (service->busName.isEmpty()) {
        logWarning("Now Playing is not published: no MPRIS name could be taken ({}).",
                   connection.lastError().message().toStdString());
        return nullptr;
    }
    // Passkey lets only this class's own code construct the centre, while the constructor stays
    // public for make_unique.
    return std::make_unique<MPRISNowPlayingInfoCenter>(Passkey{}, std::move(service));
}

MPRISNowPlayingInfoCenter::MPRISNowPlayingInfoCenter(Passkey, std::shared_ptr<Service> service)
    : service_(std::move(service)) {}

MPRISNowPlayingInfoCenter::~MPRISNowPlayingInfoCenter() = default;

std::string MPRISNowPlayingInfoCenter::busName() const {
    return service_->busName.toStdString();
}

void MPRISNowPlayingInfoCenter::nowPlayingInfoDidChange(
    const std::optional<MPNowPlayingInfo>& info) {
    // Runs on the caller's thread; the Service guards the shared state with its mutex.
    service_->setInfo(info);
}

void MPRISNowPlayingInfoCenter::playbackStateDidChange(MPNowPlayingPlaybackState state) {
    service_->setState(state);
}

}  // namespace platform
