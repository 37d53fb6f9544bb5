#include "media-player/media-source/InputOpening.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include "media-player/decoders/common/FFmpegCall.h"
#include "media-player/decoders/common/FFmpegPointers.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NeverDestroyed.h"

namespace quillon {

namespace {

// The demuxers each subtitle extension needs, by FFmpeg's names. A text subtitle file is read
// by whichever text demuxer its content suits, so a text extension brings every demuxer of the
// formats written under that name.
struct ExtensionDemuxer {
    std::string_view extension;
    std::string_view demuxer;
};
constexpr ExtensionDemuxer kSubtitlesDemuxers[] = {
    {"srt", "srt"},
    {"ass", "ass"},
    {"ssa", "ass"},
    {"vtt", "webvtt"},
    // MicroDVD, SubViewer and MPlayer's text formats, or the pictures of a VobSub pair (an MPEG
    // program stream) without their index.
    {"sub", "microdvd"},
    {"sub", "subviewer"},
    {"sub", "subviewer1"},
    {"sub", "mpsub"},
    {"sub", "mpeg"},
    // A VobSub index reads the pictures of its .sub through the program stream demuxer.
    {"idx", "vobsub"},
    {"idx", "mpeg"},
    {"sup", "sup"},
    {"smi", "sami"},
    {"sami", "sami"},
    {"mks", "matroska"},
    {"scc", "scc"},
};

// The demuxer of concatenation scripts opens the files a script lists through inputs of its own,
// which io_open never sees.
constexpr const char* kConcatenationDemuxer = "concat";
// The demuxer of VobSub indexes opens the .sub of the same name through an input of its own.
constexpr const char* kVobSubDemuxer = "vobsub";

using InputOpener = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

// FFmpeg's own way of opening an input, which every context starts with.
InputOpener ffmpegOpener() {
    static const InputOpener opener = [] {
        AVFormatContext* context = avformat_alloc_context();
        platform::precondition(context != nullptr, "Failed to allocate a format context.");
        const InputOpener found = context->io_open;
        avformat_free_context(context);
        return found;
    }();
    return opener;
}

const std::string& subtitlesWhitelist() {
    static platform::NeverDestroyed<std::string> whitelist([] {
        std::string text;
        for (const std::string& name : subtitlesDemuxerNames(supportedFileExtensions())) {
            text += (text.empty() ? "" : ",") + name;
        }
        return text;
    }());
    return whitelist.get();
}

// Whether the demuxer goes by one of the comma-separated names; a demuxer may have several
// ("matroska,webm"), any of which counts, as in FFmpeg's own check of its whitelist.
bool isOneOf(const AVInputFormat& format, const char* names) {
    return av_match_list(format.name, names, ',') > 0;
}

// The path that FFmpeg's file protocol opens for `url`; none when another protocol would open
// it. FFmpeg reads a URL that does not begin with "<scheme>:" as a path, but for the subfile
// protocol's "subfile,<options>:<url>", and its file protocol drops a leading "file:".
std::optional<std::string_view> filePath(std::string_view url) {
    constexpr std::string_view schemeCharacters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    constexpr std::string_view fileScheme = "file";
    const std::size_t schemeEnd = url.find_first_not_of(schemeCharacters);
    if (schemeEnd != std::string_view::npos && url[schemeEnd] == ':') {
        if (url.substr(0, schemeEnd) != fileScheme) {
            return std::nullopt;
        }
        return url.substr(fileScheme.size() + 1);
    }
    if (url.starts_with("subfile,") && url.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    return url;
}

// Zero when `url` may be opened: a regular file reached through the file protocol. Opening a
// pipe waits for a writer, and reading a device may never end.
int refusalOfInput(std::string_view url) {
    const std::optional<std::string_view> path = filePath(url);
    if (!path) {
        return AVERROR(EPERM);
    }
    struct stat info {};
    if (::stat(std::string(*path).c_str(), &info) != 0) {
        return AVERROR(errno);
    }
    if (S_ISREG(info.st_mode)) {
        return 0;
    }
    return AVERROR(S_ISDIR(info.st_mode) ? EISDIR : ESPIPE);
}

int openCheckedInput(AVFormatContext* context, AVIOContext** input, const char* url, int flags,
                     AVDictionary** options) {
    if (const int refusal = refusalOfInput(url)) {
        platform::logDebug("Not opening “{}” for “{}”: {}", url,
                           context->url != nullptr ? context->url : "", ffmpegErrorString(refusal));
        return refusal;
    }
    return ffmpegOpener()(context, input, url, flags, options);
}

int openMediaInput(AVFormatContext* context, AVIOContext** input, const char* url, int flags,
                   AVDictionary** options) {
    return openCheckedInput(context, input, url, flags, options);
}

// A subtitle file's own input is opened into its context's slot; anything else is a further file.
int openSubtitlesInput(AVFormatContext* context, AVIOContext** input, const char* url, int flags,
                       AVDictionary** options) {
    if (input != &context->pb) {
        platform::logDebug("Not opening “{}” for the subtitle file “{}”.", url,
                           context->url != nullptr ? context->url : "");
        return AVERROR(EPERM);
    }
    return openCheckedInput(context, input, url, flags, options);
}

// Where the VobSub demuxer looks for the pictures of the index at `location`: the same name
// with its three-letter extension replaced ("IDX" by "SUB", anything else by "sub").
std::string vobSubPicturesLocation(const std::string& location) {
    std::string pictures = location;
    if (pictures.size() >= 4 && pictures[pictures.size() - 4] == '.') {
        const bool upperCase = pictures.ends_with("IDX");
        pictures.replace(pictures.size() - 3, 3, upperCase ? "SUB" : "sub");
    }
    return pictures;
}

// Zero when a file of `format` at `location` may be opened as `kind`; else the error that
// refuses it.
int refusalOfFormat(const AVInputFormat& format, const std::string& location, InputFileKind kind) {
    if (kind == InputFileKind::subtitles ? !isOneOf(format, subtitlesWhitelist().c_str())
                                         : isOneOf(format, kConcatenationDemuxer)) {
        return AVERROR_INVALIDDATA;
    }
    if (isOneOf(format, kVobSubDemuxer)) {
        // A missing .sub fails the demuxer by itself.
        const int refusal = refusalOfInput(vobSubPicturesLocation(location));
        return refusal == AVERROR(ENOENT) ? 0 : refusal;
    }
    return 0;
}

char* duplicate(std::string_view text, const CallSite& site) {
    char* copy = av_strndup(text.data(), text.size());
    if (copy == nullptr) {
        throwAllocationFailure(site);
    }
    return copy;
}

}  // namespace

std::vector<std::string> subtitlesDemuxerNames(const SupportedFileExtensions& extensions) {
    std::vector<std::string> names;
    for (const auto& [extension, demuxer] : kSubtitlesDemuxers) {
        if (extensions.contains(extension) &&
            std::find(names.begin(), names.end(), demuxer) == names.end()) {
            names.emplace_back(demuxer);
        }
    }
    return names;
}

void restrictInputs(AVFormatContext& context, const InputOpening& opening, const CallSite& site) {
    // FFmpeg frees both lists with the context; they pass on to the inputs a demuxer opens for
    // itself.
    av_freep(&context.protocol_whitelist);
    context.protocol_whitelist = duplicate("file", site);
    if (opening.kind == InputFileKind::subtitles) {
        av_freep(&context.format_whitelist);
        context.format_whitelist = duplicate(subtitlesWhitelist(), site);
    }
    context.io_open =
        opening.kind == InputFileKind::subtitles ? &openSubtitlesInput : &openMediaInput;
    if (opening.cancellation) {
        context.interrupt_callback = opening.cancellation->interruptCallback();
    }
}

const AVInputFormat* probeAllowedFormat(AVFormatContext& context, const std::string& location,
                                        const InputOpening& opening, const CallSite& site) {
    // A format that needs no opened file (an image sequence, by its name's pattern) is found by
    // the name alone, as avformat_open_input finds it.
    AVProbeData byName{};
    byName.filename = location.c_str();
    int score = AVPROBE_SCORE_RETRY;
    const AVInputFormat* format = av_probe_input_format2(&byName, 0, &score);
    if (format == nullptr) {
        // The context is named after its file while probing, as avformat_open_input names it
        // (its log lines say which file they are about); that function names it again.
        av_freep(&context.url);
        context.url = duplicate(location, site);
        // Checked as the context's own input will be, and opened as FFmpeg opens it.
        AVIOContextPointer input;
        performOpeningCall(opening, site, [&] {
            if (const int refusal = refusalOfInput(location)) {
                return refusal;
            }
            return avio_open2(inOutPointer(input), location.c_str(),
                              AVIO_FLAG_READ | context.avio_flags, &context.interrupt_callback,
                              nullptr);
        });
        performOpeningCall(opening, site, [&] {
            return av_probe_input_buffer2(input.get(), &format, location.c_str(), &context, 0,
                                          context.format_probesize);
        });
        av_freep(&context.url);
    }
    if (const int refusal = refusalOfFormat(*format, location, opening.kind)) {
        reportFFmpegFailure(refusal, {}, site);
    }
    return format;
}

}  // namespace quillon
