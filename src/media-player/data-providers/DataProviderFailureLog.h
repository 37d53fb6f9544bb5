#pragma once

#include <string_view>

#include "media-player/decoders/common/FFmpegError.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"

namespace quillon {

// Inside a catch block: logs the failure in flight as one line, the fixed text (ending in ": "),
// the error's textual description and a full stop. The data providers go on playing afterwards.
// A read that the closing document interrupted (AVERROR_EXIT) is no trouble of the user's: its
// line is a debug line.
inline void logDataProviderFailure(std::string_view text) {
    const auto error = platform::currentError();
    const auto* ffmpegError = dynamic_cast<const FFmpegError*>(error.get());
    const bool interrupted = ffmpegError != nullptr && *ffmpegError == FFmpegError(AVERROR_EXIT);
    platform::log(interrupted ? platform::LogLevel::debug : platform::LogLevel::warning, "{}{}.",
                  text, error->debugDescription());
}

}  // namespace quillon
