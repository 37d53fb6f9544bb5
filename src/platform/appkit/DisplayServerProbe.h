#pragma once

#include <optional>
#include <string>

namespace platform {

// What the toolkit reads to choose where windows go; empty strings stand for unset variables.
struct DisplayEnvironment {
    // QT_QPA_PLATFORM, or the value of a -platform option.
    std::string chosenPlatform;
    std::string waylandDisplay;
    std::string xdgRuntimeDirectory;
    std::string x11Display;

    // The process's own environment.
    static DisplayEnvironment current();
};

// Why no window could be shown in that environment, or nothing when a display server may answer.
// Without one, the toolkit would end the process with an abort and a suggestion to reinstall;
// the caller says why instead and exits. A platform chosen by name is left to the toolkit. A
// Wayland display counts when its socket exists; an X display when its server takes a
// connection (made and closed at once).
std::optional<std::string> whyNoDisplayServerAnswers(const DisplayEnvironment& environment);

}  // namespace platform
