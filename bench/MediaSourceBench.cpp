#include "MediaSourceBench.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "media-player/data-providers/DataProviderFailureLog.h"
#include "media-player/decoders/common/CoreMediaCompatibleDecodeSession.h"
#include "media-player/media-source/DefaultTrackSelection.h"
#include "media-player/media-source/MediaSourceReading.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/foundation/URL.h"

namespace quillon::bench {

using platform::CMTime;

std::shared_ptr<MediaSource> load(const std::string& path) {
    std::promise<std::shared_ptr<MediaSource>> loaded;
    MediaSource::load(
        platform::URL::fileURL(path),
        [&](std::shared_ptr<MediaSource> source) { loaded.set_value(std::move(source)); },
        [&](const MediaSource::LoadError& error) {
            loaded.set_exception(std::make_exception_ptr(
                std::runtime_error("cannot load " + path + ": " + error.debugDescription())));
        });
    return loaded.get_future().get();
}

std::shared_ptr<VideoTrack> defaultVideoTrack(const MediaSource& source) {
    auto video = selectDefaultTracks(source).video;
    if (!video) {
        throw std::runtime_error("no video track");
    }
    return video;
}

// Reads and decodes visual packets until `done` holds or the file ends (then drains), as the
// visual data provider does: a packet that fails to decode is logged and skipped, a failed read
// ends the track.
void decodeVideoUntil(const MediaSource& source, const std::shared_ptr<VideoTrack>& video,
                      CoreMediaCompatibleDecodeSession& session, const bool& done) {
    while (!done) {
        std::optional<VisualPacket> read;
        try {
            read = readVisualPacket(source, video, {});
        } catch (...) {
            logDataProviderFailure("Failed to read packet from video/subtitles tracks: ");
            return;
        }
        if (!read) {
            try {
                session.drain();
            } catch (...) {
                // The drain logged its own line.
            }
            return;
        }
        try {
            session.decode(*read->packet);
        } catch (...) {
            logDataProviderFailure("Failed to start decoding video packet: ");
        }
    }
}

SeekOutcome seekToPicture(const MediaSource& source, const std::shared_ptr<VideoTrack>& video,
                          std::span<const std::shared_ptr<SubtitlesTrack>> subtitles,
                          CMTime target) {
    SeekOutcome outcome;
    bool found = false;
    // The visual data provider's seek filter: the first picture that covers the target, or the
    // first after it.
    CoreMediaCompatibleDecodeSession session(
        video->decoder(), [&](const platform::CMSampleBufferRef& buffer) {
            if (found) {
                return;
            }
            const CMTime start = platform::CMSampleBufferGetPresentationTimeStamp(buffer);
            const CMTime end =
                platform::CMTimeAdd(start, platform::CMSampleBufferGetDuration(buffer));
            if ((platform::CMTIME_IS_VALID(end) && start <= target && target < end) ||
                start > target) {
                found = true;
                outcome.shown = start;
            }
        });
    video->decoder()->flush();
    // The visual data provider seeks the selected embedded subtitles with the picture; of what
    // the seek read of them, the cues whose packets span the target are on screen there (told
    // from the packets: decoding text needs the fonts of a GUI application).
    PacketsByTrack packets;
    try {
        packets = seekVisualTracks(source, video, subtitles, target);
    } catch (...) {
        logDataProviderFailure("Failed to seek visual tracks: ");
    }
    for (const PacketRef& packet : packets.packets(*video)) {
        try {
            session.decode(*packet);
        } catch (...) {
            logDataProviderFailure("Failed to start decoding video packet: ");
        }
    }
    for (const auto& track : subtitles) {
        const AVRational timeBase = track->streamTimeBase();
        for (const PacketRef& packet : packets.packets(*track)) {
            const AVPacket& read = packet->avPacket();
            const CMTime start = platform::CMTimeMake(read.pts * timeBase.num, timeBase.den);
            const CMTime end = platform::CMTimeAdd(
                start, platform::CMTimeMake(read.duration * timeBase.num, timeBase.den));
            outcome.cuesOnScreen +=
                read.pts != AV_NOPTS_VALUE && start <= target && target < end ? 1 : 0;
        }
    }
    decodeVideoUntil(source, video, session, found);
    return outcome;
}

// Runs the command in a child process and times it from fork to exit. Its standard output is
// kept; its standard error (FFmpeg's and the decoder's notes) is shown only when it fails.
Run runChild(const std::vector<std::string>& command) {
    int output[2];
    if (pipe(output) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::unique_ptr<FILE, int (*)(FILE*)> errors(std::tmpfile(), &std::fclose);
    if (!errors) {
        throw std::runtime_error("tmpfile failed");
    }
    std::vector<char*> arguments;
    for (const std::string& argument : command) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(fileno(errors.get()), STDERR_FILENO);
        close(output[0]);
        close(output[1]);
        execvp(arguments[0], arguments.data());
        std::perror("execvp");
        _exit(127);
    }
    close(output[1]);
    Run run;
    char chunk[256];
    for (ssize_t count; (count = read(output[0], chunk, sizeof chunk)) > 0;) {
        run.output.append(chunk, static_cast<std::size_t>(count));
    }
    close(output[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        throw std::runtime_error("waitpid failed");
    }
    run.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::rewind(errors.get());
        for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, errors.get())) > 0;) {
            std::fwrite(chunk, 1, count, stderr);
        }
        throw std::runtime_error(fmt::format("`{}` failed", fmt::join(command, " ")));
    }
    while (!run.output.empty() && run.output.back() == '\n') {
        run.output.pop_back();
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string selfPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        throw std::runtime_error("cannot find this program's path");
    }
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace quillon::bench
