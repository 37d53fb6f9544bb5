/*
 * Measures how long the player's media source takes to seek with and without an embedded subtitles
 * track selected, and compares this with ffmpeg. compareSubtitleSeeks is the parent: for each file
 * it runs this same program as a child with "seeks FILE TARGETS with|without", reads back the
 * key=value line that seekMany prints, and times ffmpeg's open and its -ss runs. seekMany opens
 * the file once, seeks to each target through seekToPicture and prints its open time, median and
 * 90th-percentile seek time, cues found and memory. The parent's exit status is 1 when any file's
 * seeks with subtitles take more than 1.2 times as long as without.
 */
#include "SubtitleSeeks.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "MediaSourceBench.h"
#include "platform/coremedia/CMTime.h"

namespace quillon::bench {

namespace {

// The same targets on both sides and in every run, spread over the film and clear of its first
// and last minute: the golden ratio's multiples modulo one fill an interval evenly.
std::vector<double> seekTargets(double durationSeconds, int count) {
    std::vector<double> targets;
    // The span is at least one second, so a film under two minutes still gets targets, all from 60
    // s on. For a 7200 s film the span is 7080 s: index 1 gives fraction 0.618034 and target 60 +
    // 4375.681 = 4435.681 s, and index 2 gives fraction 0.236068 and target 1731.361 s.
    const double span = std::max(durationSeconds - 120, 1.0);
    for (int index = 1; index <= count; ++index) {
        const double fraction = std::fmod(index * 0.6180339887498949, 1.0);
        // Rounding to the millisecond matches the three decimals that the ffmpeg -ss argument is
        // printed with.
        targets.push_back(std::round((60 + fraction * span) * 1000) / 1000);
    }
    return targets;
}

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    // The first field of statm is the program's total size in pages, the second its resident
    // pages; if the file cannot be read both stay 0.
    statm >> pages >> resident;
    // Pages are converted to KiB: with 4096-byte pages the factor is 4, so 25000 resident pages
    // give 100000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// "key=value key=value" as printed by seekMany.
std::map<std::string, double> fields(const std::string& line) {
    std::map<std::string, double> values;
    std::istringstream words(line);
    // Words without '=' are skipped, a repeated key keeps its last value, and atof gives 0 for a
    // value that is not a number; "open=12.5 cues=3" yields open 12.5 and cues 3.
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        if (equals != std::string::npos) {
            values[word.substr(0, equals)] = std::atof(word.c_str() + equals + 1);
        }
    }
    return values;
}

double durationSeconds(const std::string& file) {
    const Run probe = runChild({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=noprint_wrappers=1:nokey=1", file});
    // ffprobe prints only the container's duration as a bare number; atof gives 0 if the output is
    // not a number, and the targets then fall just past 60 s.
    return std::atof(probe.output.c_str());
}

}  // namespace

int seekMany(const char* path, int targetCount, bool withSubtitles) {
    using Clock = std::chrono::steady_clock;
    // Open time covers loading the file and choosing its default video track.
    const auto started = Clock::now();
    auto source = load(path);
    auto video = defaultVideoTrack(*source);
    const double openMilliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const long residentAfterOpen = residentKilobytes();
    std::vector<std::shared_ptr<SubtitlesTrack>> subtitles;
    // Only the first embedded subtitles track is ever selected, and only in the "with" mode.
    if (withSubtitles && !source->embeddedSubtitlesTracks().empty()) {
        subtitles.push_back(source->embeddedSubtitlesTracks().front());
    }
    std::vector<double> times;
    std::size_t cues = 0;
    for (const double seconds :
         seekTargets(platform::CMTimeGetSeconds(source->duration()), targetCount)) {
        // Targets are seconds from the film's start, so they are moved onto the file's time line
        // by adding its start time, in a 90000 timescale.
        const platform::CMTime target = platform::CMTimeAdd(
            source->startTime(), platform::CMTimeMakeWithSeconds(seconds, 90000));
        const auto begun = Clock::now();
        const SeekOutcome outcome = seekToPicture(*source, video, subtitles, target);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
        // A seek that finds no picture ends the run with status 1 before the result line is
        // printed.
        if (!outcome.shown) {
            std::fprintf(stderr, "no picture at or after %.3f s\n", seconds);
            return 1;
        }
        cues += outcome.cuesOnScreen;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Sorting is for the 90th-percentile index: with 20 targets it is min(19, 18) = 18, the 19th
    // smallest time; with 5 targets it is min(4, 4), the slowest.
    std::sort(times.begin(), times.end());
    // ru_maxrss is reported in kilobytes on Linux, the same unit as residentKilobytes.
    std::printf("open=%.1f seek=%.1f seek-p90=%.1f cues=%zu rss-open=%ld rss=%ld peak=%ld\n",
                openMilliseconds, median(times),
                times[std::min(times.size() - 1, times.size() * 9 / 10)], cues, residentAfterOpen,
                residentKilobytes(), usage.ru_maxrss);
    return 0;
}

int compareSubtitleSeeks(int argc, char** argv) {
    int runs = 3;
    int targetCount = 20;
    std::vector<std::string> files;
    // argv[1] is the subcommand, so options start at index 2. A value that atoi cannot read
    // becomes 0 and is raised to 1, and a trailing option with no value is taken as a file name.
    for (int index = 2; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--runs" && index + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++index]));
        } else if (argument == "--targets" && index + 1 < argc) {
            targetCount = std::max(1, std::atoi(argv[++index]));
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s compare-seeks [--runs N] [--targets N] FILE...\n", argv[0]);
        return 2;
    }
    const std::string self = selfPath();
    const std::vector<std::string> ffmpeg = {"ffmpeg",    "-nostdin", "-hide_banner",
                                             "-loglevel", "error",    "-nostats"};
    fmt::print(
        "{} seeks spread over each film, the same on both sides; medians of {} runs.\n"
        "The player seeks in one process after opening once; ffmpeg opens for every seek, "
        "so its seek is its -ss run less its open.\n\n",
        targetCount, runs);
    int missed = 0;
    for (const std::string& file : files) {
        // The parent takes its targets from ffprobe's duration, not from the player's.
        const std::vector<double> targets = seekTargets(durationSeconds(file), targetCount);
        std::map<std::string, std::vector<double>> with;
        std::map<std::string, std::vector<double>> without;
        std::vector<double> ffmpegOpen;
        std::vector<double> ffmpegSeek;
        for (int run = 0; run < runs; ++run) {
            // Each run times the player with the subtitles track, then without, then ffmpeg; the
            // pointer in each pair picks which map the child's numbers go into.
            for (const auto& [collected, mode] :
                 {std::pair{&with, "with"}, std::pair{&without, "without"}}) {
                const Run child =
                    runChild({self, "seeks", file, std::to_string(targetCount), mode});
                // A child prints one result line, so each key gains one value per run.
                for (const auto& [key, value] : fields(child.output)) {
                    (*collected)[key].push_back(value);
                }
            }
            auto command = ffmpeg;
            command.insert(command.end(),
                           {"-i", file, "-map", "0:v:0", "-frames:v", "1", "-f", "null", "-"});
            // Decoding the first frame with no -ss is taken as ffmpeg's open cost for this run,
            // and it is subtracted from each seek run below.
            const double open = runChild(command).milliseconds;
            ffmpegOpen.push_back(open);
            std::vector<double> seeks;
            for (const double target : targets) {
                auto seek = ffmpeg;
                seek.insert(seek.end(), {"-ss", fmt::format("{:.3f}", target), "-i", file, "-map",
                                         "0:v:0", "-frames:v", "1", "-f", "null", "-"});
                seeks.push_back(runChild(seek).milliseconds - open);
            }
            // The seek time of a run is the median over its targets; the table then shows the
            // median over runs.
            ffmpegSeek.push_back(median(seeks));
        }
        const auto m = [](std::map<std::string, std::vector<double>>& values,
                          const std::string& key) { return median(values[key]); };
        // For example, 60 ms with and 50 ms without gives 1.20 and passes; 61 ms gives 1.22 and
        // counts as missed.
        const double ratio = m(with, "seek") / m(without, "seek");
        missed += ratio <= 1.2 ? 0 : 1;
        // When the path has no '/', npos + 1 wraps to 0 and the whole path is the name.
        const std::string name = file.substr(file.find_last_of('/') + 1);
        fmt::print("{}\n", name);
        fmt::print("  {:<44} {:>9.1f} ms  (ffmpeg {:.1f} ms, {:.2f}x)\n", "open", m(with, "open"),
                   median(ffmpegOpen), m(with, "open") / median(ffmpegOpen));
        fmt::print("  {:<44} {:>9.1f} ms  (ffmpeg {:.1f} ms, {:.2f}x)\n",
                   "seek, no subtitles track (median)", m(without, "seek"), median(ffmpegSeek),
                   m(without, "seek") / median(ffmpegSeek));
        fmt::print("  {:<44} {:>9.1f} ms  (ffmpeg {:.1f} ms, {:.2f}x)\n",
                   "seek, subtitles track selected (median)", m(with, "seek"), median(ffmpegSeek),
                   m(with, "seek") / median(ffmpegSeek));
        fmt::print("  {:<44} {:>9.1f} ms / {:.1f} ms\n", "slowest tenth of seeks, with / without",
                   m(with, "seek-p90"), m(without, "seek-p90"));
        fmt::print("  {:<44} {:>9.2f}x    (target at most 1.20x{})\n",
                   "seek with subtitles / without", ratio, ratio <= 1.2 ? "" : ", missed");
        // The cue count is a run's total over all its seeks, taken as the median over runs.
        fmt::print("  {:<44} {:>9.0f}\n", "cues on screen found over all seeks", m(with, "cues"));
        fmt::print("  {:<44} {:>9.1f} MiB / {:.1f} MiB\n", "peak memory, with / without",
                   m(with, "peak") / 1024, m(without, "peak") / 1024);
        // The resident sizes are in KiB, so dividing by 1024 gives MiB.
        fmt::print("  {:<44} {:>9.1f} MiB / {:.1f} MiB\n\n",
                   "memory after the seeks less after opening",
                   (m(with, "rss") - m(with, "rss-open")) / 1024,
                   (m(without, "rss") - m(without, "rss-open")) / 1024);
    }
    // The exit status is 1 if any file's ratio was above 1.2.
    return missed == 0 ? 0 : 1;
}

}  // namespace quillon::bench
