#include "media-player/media-source/InputFormatContext.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <sys/stat.h>

#include "media-player/decoders/common/FFmpegCall.h"
#include "media-player/decoders/common/FFmpegError.h"
#include "media-player/media-source/MatroskaMuxingApp.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFileReader.h"
#include "platform/foundation/StringFormat.h"

namespace quillon {

namespace {

constexpr const char* kFunction = "makeInputFormatContext(for:)";

// Whichever comes first: this much media time, or this many bytes of packets.
constexpr std::int64_t kStreamSearchDuration = std::int64_t{32} * AV_TIME_BASE;
constexpr std::int64_t kStreamSearchBytes = std::int64_t{256} << 20;

// What FFmpeg would say of a pipe or a device ("Illegal seek") tells a user nothing.
platform::NSError notARegularFileError(const platform::URL& url, mode_t mode) {
    const std::string path = url.fileSystemRepresentation().value_or(url.path());
    platform::logWarning("Not opening “{}”: it is {}, not a regular file.", path,
                         platform::fileTypeName(mode));
    return platform::NSError(
        platform::NSPOSIXErrorDomain, ESPIPE,
        {{platform::NSLocalizedDescriptionKey,
          platform::localizedFormat(
              platform::localizedString(
                  "“%1$@” is not a regular file.",
                  "The reason shown when a file chosen to be played is a named pipe, a device or "
                  "a socket. Argument 1 is the name of the file."),
              url.lastPathComponent())},
         {platform::NSFilePathErrorKey, path}});
}

}  // namespace

std::string ffmpegLocation(const platform::URL& url) {
    if (url.isFileURL()) {
        return "file://" + url.fileSystemRepresentation().value_or(url.path());
    }
    return url.absoluteString();
}

AVFormatContextPointer makeInputFormatContext(const platform::URL& url,
                                              const InputOpening& opening) {
    // Each failure line names the file: two files that fail alike are two lines, not one.
    const std::optional<std::string> fileSystemPath = url.fileSystemRepresentation();
    const std::string path = fileSystemPath.value_or(url.absoluteString());
    // A file URL that names no file here (another host, a NUL byte that would cut the path
    // short, a relative path handed over by another program) is a file that is not there.
    if (url.isFileURL() && !fileSystemPath) {
        reportFFmpegFailure(AVERROR(ENOENT), {}, CallSite(kFunction).about(path));
    }
    // Opening a pipe waits for a writer, and reading a device may never end: only regular files
    // are media. A folder fails as FFmpeg fails to open one.
    struct stat info {};
    if (url.isFileURL() && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) {
            reportFFmpegFailure(AVERROR(EISDIR), {}, CallSite(kFunction).about(path));
        }
        throw notARegularFileError(url, info.st_mode);
    }
    const std::string location = ffmpegLocation(url);
    AVFormatContextPointer context = makeFormatContext(CallSite(kFunction).about(path));
    restrictInputs(*context, opening, CallSite(kFunction).about(path));
    const AVInputFormat* format =
        probeAllowedFormat(*context, location, opening, CallSite(kFunction).about(path));

    // Opening reads the header with FFmpeg's own bound on probing: some demuxers size buffers
    // by it there (the transport stream demuxer keeps that much for seeking back, and cannot
    // allocate an unbounded amount).
    // A failed open frees the context; the pointer then holds nothing.
    performOpeningCall(opening, CallSite(kFunction).about(path), [&] {
        return avformat_open_input(inOutPointer(context), location.c_str(), format, nullptr);
    });
    // Streams that start late in a file (a second audio track muxed far behind the pictures)
    // are only found when the stream search reads well past FFmpeg's few seconds. It must still
    // end: a recording may declare a stream that never carries a packet, and everything the
    // search reads stays buffered until the first seek, in each of the two contexts. Streams
    // still without parameters at the bound are given up (they become no track).
    context->probesize = kStreamSearchBytes;
    context->max_analyze_duration = kStreamSearchDuration;

    // The pointer closes the opened input when the probe's failure is thrown.
    performOpeningCall(opening, CallSite(kFunction).about(path),
                       [&] { return avformat_find_stream_info(context.get(), nullptr); });
    // The search may give up what it was reading when interrupted, and still succeed.
    if (opening.cancellation && opening.cancellation->isCancelled()) {
        throw FFmpegError(AVERROR_EXIT);
    }
    return context;
}

std::int64_t durationFromStart(const AVFormatContext& context) {
    const std::int64_t duration = context.duration;
    const std::int64_t start = context.start_time;
    if (duration == AV_NOPTS_VALUE || start == AV_NOPTS_VALUE || start <= 0 || duration <= start) {
        return duration;
    }

    // The latest end of a stream that states where it starts and how long it lasts.
    std::optional<std::int64_t> end;
    for (unsigned index = 0; index < context.nb_streams; ++index) {
        const AVStream& stream = *context.streams[index];
        if (stream.start_time == AV_NOPTS_VALUE || stream.duration == AV_NOPTS_VALUE ||
            stream.time_base.num <= 0 || stream.time_base.den <= 0) {
            continue;
        }
        const std::int64_t streamEnd =
            av_rescale_q(stream.start_time, stream.time_base, AV_TIME_BASE_Q) +
            av_rescale_q(stream.duration, stream.time_base, AV_TIME_BASE_Q);
        end = std::max(end.value_or(streamEnd), streamEnd);
    }

    bool countsFromZero = false;
    if (end) {
        // Whichever reading of the container's figure agrees better with the streams.
        countsFromZero = std::llabs(duration - *end) < std::llabs(duration - (*end - start));
    } else if (context.iformat != nullptr &&
               std::string_view(context.iformat->name).starts_with("matroska") &&
               context.url != nullptr) {
        // Matroska states the segment's duration, and its streams state none to compare with.
        // The segment's time line begins at zero however late its first block is, but writers
        // measure the duration differently: FFmpeg's muxer writes the end of the last block,
        // mkvmerge the span from the first block. Other writers are read as mkvmerge's: a span
        // misread as an end would stop playback early by the start time, where an end misread
        // as a span only lets it run on past the last block.
        countsFromZero = matroskaMuxingApp(context.url).value_or("").starts_with("Lavf");
    }
    return countsFromZero ? duration - start : duration;
}

}  // namespace quillon
