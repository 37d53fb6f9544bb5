/*
 * Keeps the D-Bus introspection XML for the two MPRIS interfaces and a table of the Player
 * interface's method input signatures. mprisIntrospection returns the XML as a QString, and
 * mprisPlayerMethodSignature looks a method name up in the table.
 */
#include "platform/mediaplayer/MPRISInterfaces.h"

namespace platform {

namespace {

// Converted with fromLatin1, so it must hold only Latin-1 text; every Player method declared here
// needs a matching entry in kPlayerMethods.
const char kIntrospection[] = R"(
<interface name="org.mpris.MediaPlayer2">
  <method name="Raise"/>
  <method name="Quit"/>
  <property name="CanQuit" type="b" access="read"/>
  <property name="CanRaise" type="b" access="read"/>
  <property name="HasTrackList" type="b" access="read"/>
  <property name="Identity" type="s" access="read"/>
  <property name="DesktopEntry" type="s" access="read"/>
  <property name="SupportedUriSchemes" type="as" access="read"/>
  <property name="SupportedMimeTypes" type="as" access="read"/>
</interface>
<interface name="org.mpris.MediaPlayer2.Player">
  <method name="Next"/>
  <method name="Previous"/>
  <method name="Pause"/>
  <method name="PlayPause"/>
  <method name="Stop"/>
  <method name="Play"/>
  <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
  <method name="SetPosition">
    <arg direction="in" name="TrackId" type="o"/>
    <arg direction="in" name="Position" type="x"/>
  </method>
  <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
  <signal name="Seeked"><arg name="Position" type="x"/></signal>
  <property name="PlaybackStatus" type="s" access="read"/>
  <property name="Rate" type="d" access="readwrite"/>
  <property name="Metadata" type="a{sv}" access="read"/>
  <property name="Volume" type="d" access="readwrite"/>
  <property name="Position" type="x" access="read"/>
  <property name="MinimumRate" type="d" access="read"/>
  <property name="MaximumRate" type="d" access="read"/>
  <property name="CanGoNext" type="b" access="read"/>
  <property name="CanGoPrevious" type="b" access="read"/>
  <property name="CanPlay" type="b" access="read"/>
  <property name="CanPause" type="b" access="read"/>
  <property name="CanSeek" type="b" access="read"/>
  <property name="CanControl" type="b" access="read"/>
</interface>
)";

// The name is UTF-16 so that it can be compared with a QString without converting it first.
struct MethodSignature {
    const char16_t* name;
    const char* signature;
};
// Signatures use D-Bus type letters: "" takes no arguments, and "ox" is an object path followed by
// a 64-bit integer, as SetPosition declares.
constexpr MethodSignature kPlayerMethods[] = {
    {u"Next", ""}, {u"Previous", ""}, {u"Pause", ""},         {u"PlayPause", ""}, {u"Stop", ""},
    {u"Play", ""}, {u"Seek", "x"},    {u"SetPosition", "ox"}, {u"OpenUri", "s"},
};

}  // namespace

QString mprisIntrospection() {
    return QString::fromLatin1(kIntrospection);
}

// The name match is exact and case-sensitive, so "play" gives nothing. The returned view points
// into the static table and stays valid.
std::optional<QLatin1StringView> mprisPlayerMethodSignature(const QString& member) {
    for (const auto& [name, signature] : kPlayerMethods) {
        if (member == QStringView(name)) {
            return QLatin1StringView(signature);
        }
    }
    return std::nullopt;
}

}  // namespace platform
