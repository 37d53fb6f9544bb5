/*
 * Decides, before any window exists, whether a display server may answer. A platform named in the
 * environment passes untouched, a Wayland display passes when its socket file exists, and
 * otherwise the X display is tried with a real connection. DisplayEnvironment::current reads the
 * four variables, and whyNoDisplayServerAnswers turns a failed check into a sentence for the
 * caller.
 */
#include "platform/appkit/DisplayServerProbe.h"

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include <fmt/format.h>

namespace platform {

namespace {

// An unset variable and one set to nothing both come back empty, and every check treats them
// alike.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool isSocket(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The socket a Wayland client connects to: the name itself when it is a path, else the name in
// the runtime folder.
std::string waylandSocketPath(const DisplayEnvironment& environment) {
    if (environment.waylandDisplay.starts_with('/')) {
        return environment.waylandDisplay;
    }
    // With WAYLAND_DISPLAY "wayland-0" and XDG_RUNTIME_DIR "/run/user/1000" the path is
    // "/run/user/1000/wayland-0". Without a runtime folder the empty path fails isSocket.
    if (environment.xdgRuntimeDirectory.empty()) {
        return {};
    }
    return environment.xdgRuntimeDirectory + "/" + environment.waylandDisplay;
}

}  // namespace

DisplayEnvironment DisplayEnvironment::current() {
    return {variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"),
            variable("XDG_RUNTIME_DIR"), variable("DISPLAY")};
}

std::optional<std::string> whyNoDisplayServerAnswers(const DisplayEnvironment& environment) {
    if (!environment.chosenPlatform.empty()) {
        return std::nullopt;
    }
    if (!environment.waylandDisplay.empty() && isSocket(waylandSocketPath(environment))) {
        return std::nullopt;
    }
    // A Wayland display without a socket falls through to X when DISPLAY is set, so an X server
    // can still carry the launch.
    if (environment.x11Display.empty()) {
        if (!environment.waylandDisplay.empty()) {
            return fmt::format("the Wayland display \"{}\" has no socket, and DISPLAY is not set",
                               environment.waylandDisplay);
        }
        return std::string("neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    // xcb_connect hands back a connection object even when it fails, so the error is read from
    // that object and it is disconnected either way.
    xcb_connection_t* connection = xcb_connect(environment.x11Display.c_str(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error == 0) {
        return std::nullopt;
    }
    return fmt::format("the X server of DISPLAY \"{}\" does not answer", environment.x11Display);
}

}  // namespace platform
