#pragma once

#include <QLatin1StringView>
#include <QString>
#include <optional>

namespace platform {

// The interfaces the player serves at MPRIS's object path, org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player, as introspection describes them.
QString mprisIntrospection();

// The argument types of a method of org.mpris.MediaPlayer2.Player, as introspected; none for a
// method that the interface lacks.
std::optional<QLatin1StringView> mprisPlayerMethodSignature(const QString& member);

}  // namespace platform
