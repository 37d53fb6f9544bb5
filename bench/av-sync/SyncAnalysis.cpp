/*
 * Measures how closely a recorded playback kept sound and picture together. It finds clicks in the
 * recording of the output and places them, with the shown frames, on the playback time line.
 * analyse builds a piecewise-linear time line from the anchors and keys shown and enqueued frames
 * by microseconds. For each whole second the time line passed, it compares when the click was
 * heard and the frame shown against when that second was due, then condenses the results with
 * distributionOf, robustSlope and slope. formatReport turns a SyncReport into printable lines with
 * target verdicts, summarise reduces it to a RunSummary, and formatSummary compares repeated runs
 * per label. No state is shared between calls: each function works only on its arguments and the
 * constants above.
 */
#include "SyncAnalysis.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillon::bench {

namespace {

// A sample this loud belongs to a click; silence in the clip is exact zero, and the faintest
// copies of a time-stretched click are some 25 dB below the click.
constexpr float kDetectionLevel = 0.02f;
// A click and its copies lie within this much of its first sample; the next click comes at
// least this much later (clicks come every second of media: every half second at rate 2).
constexpr double kClusterSeconds = 0.1;
constexpr double kClickSpacingSeconds = 0.2;
// The clicks of the clip are this long; the time stretch copies them whole.
constexpr double kClickSeconds = 0.001;
// How far from its second a heard click may lie and still count as that second's.
constexpr double kMatchWindowSeconds = 0.2;

// Gives the count, the median, the nearest-rank 99th percentile of the absolute values and the
// largest absolute value. An empty input leaves every figure but the count at 0, so a report with
// no marks shows zeros instead of failing.
Distribution distributionOf(const std::vector<double>& values) {
    Distribution distribution;
    distribution.count = values.size();
    if (values.empty()) {
        return distribution;
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    // An even count averages the two middle values, so {1, 2, 4, 10} has median 3.
    distribution.median =
        sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    std::vector<double> absolute;
    absolute.reserve(values.size());
    for (const double value : values) {
        absolute.push_back(std::abs(value));
    }
    std::sort(absolute.begin(), absolute.end());
    // Nearest rank: 10 values give ceil(9.9) = 10, the largest; 200 values give rank 198, the
    // third largest. The clamp keeps the index inside the vector.
    const auto rank = std::size_t(std::ceil(0.99 * double(absolute.size())));
    distribution.p99Absolute = absolute[std::clamp<std::size_t>(rank, 1, absolute.size()) - 1];
    distribution.maxAbsolute = absolute.back();
    return distribution;
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    // Fewer than two points, or points all at one x (zero variance), give a slope of 0 instead of
    // a division by zero.
    if (x.size() < 2) {
        return 0;
    }
    double meanX = 0;
    double meanY = 0;
    for (std::size_t index = 0; index < x.size(); ++index) {
        meanX += x[index];
        meanY += y[index];
    }
    meanX /= double(x.size());
    meanY /= double(y.size());
    double covariance = 0;
    double variance = 0;
    for (std::size_t index = 0; index < x.size(); ++index) {
        covariance += (x[index] - meanX) * (y[index] - meanY);
        variance += (x[index] - meanX) * (x[index] - meanX);
    }
    return variance > 0 ? covariance / variance : 0;
}

// The median of the slopes between every two points (Theil and Sen): a trend that one second
// disturbed by the machine's load does not tilt.
double robustSlope(const std::vector<double>& x, const std::vector<double>& y) {
    // Each pair with distinct x adds one slope, so n points give up to n(n−1)/2 slopes; pairs that
    // share an x are left out.
    std::vector<double> slopes;
    for (std::size_t first = 0; first < x.size(); ++first) {
        for (std::size_t second = first + 1; second < x.size(); ++second) {
            if (x[second] != x[first]) {
                slopes.push_back((y[second] - y[first]) / (x[second] - x[first]));
            }
        }
    }
    if (slopes.empty()) {
        return 0;
    }
    // For an even count nth_element places the upper of the two middle slopes and no averaging is
    // done: of 1, 2, 3, 5 it returns 3. With no usable pair the slope is 0.
    const auto middle = slopes.begin() + std::ptrdiff_t(slopes.size() / 2);
    std::nth_element(slopes.begin(), middle, slopes.end());
    return *middle;
}

// Media times are compared in whole microseconds, which the clip's millisecond times survive.
std::int64_t microseconds(double seconds) {
    // Rounding to the nearest value makes 2.9999999 s and 3.0000001 s the same key, 3000000, where
    // truncation would split them.
    return std::llround(seconds * 1e6);
}

std::string signedMilliseconds(double value) {
    return fmt::format("{:+.2f} ms", value);
}

std::string describe(const Distribution& distribution) {
    return fmt::format("median {}, p99 |·| {:.2f} ms, max |·| {:.2f} ms (n={})",
                       signedMilliseconds(distribution.median), distribution.p99Absolute,
                       distribution.maxAbsolute, distribution.count);
}

}  // namespace

// Each sample at or above the detection level starts one click, taken as the energy-weighted mean
// frame index over the following cluster window. The scan then jumps one spacing ahead, so the
// click's tail and its copies are not found again.
std::vector<double> findClicks(const std::vector<float>& samples, int sampleRate) {
    std::vector<double> clicks;
    // Both spans are truncated to whole frames: at 48000 Hz the window is 4800 frames and the jump
    // 9600.
    const auto cluster = std::size_t(kClusterSeconds * sampleRate);
    const auto spacing = std::size_t(kClickSpacingSeconds * sampleRate);
    std::size_t frame = 0;
    while (frame < samples.size()) {
        if (std::abs(samples[frame]) < kDetectionLevel) {
            ++frame;
            continue;
        }
        double energy = 0;
        double moment = 0;
        // The window is cut at the end of the recording. Its first sample is loud, so energy is
        // never zero in the division below.
        const std::size_t end = std::min(samples.size(), frame + cluster);
        for (std::size_t index = frame; index < end; ++index) {
            const double power = double(samples[index]) * double(samples[index]);
            energy += power;
            moment += power * double(index);
        }
        // Half a click, in frames, comes off the centroid: a flat 48-frame click at 48000 Hz
        // starting at frame 1000 has centroid 1023.5 and is reported at 999.5.
        clicks.push_back(moment / energy - kClickSeconds / 2 * sampleRate);
        // The jump counts from the first loud sample, not from the window's end, so the earliest
        // next click that can be found lies 0.2 s after that sample.
        frame += spacing;
    }
    return clicks;
}

namespace {

// The last trace sample taken before the render whose first frame was heard at `heardHost`.
const PlaybackRecord::TraceSample* traceSampleBefore(const PlaybackRecord& record,
                                                     double heardHost) {
    const PlaybackRecord::TraceSample* found = nullptr;
    for (const auto& sample : record.audioTrace) {
        // Each trace sample's own output latency moves the heard time back to when its render
        // would have run; both times are in nanoseconds.
        const double rendered = heardHost - sample.statistics.outputLatencySeconds * 1e9;
        // The trace is read as being in host-time order: the first sample later than the render
        // time ends the scan.
        if (double(sample.hostNanoseconds) > rendered) {
            break;
        }
        found = &sample;
    }
    // Null when the trace is empty or its first sample already comes after the render.
    return found;
}

}  // namespace

SyncReport analyse(const PlaybackRecord& record) {
    SyncReport report;
    // A record without a label is named by its rate, for example "rate 2".
    report.label = record.label.empty() ? fmt::format("rate {}", record.rate) : record.label;
    report.rate = record.rate;
    report.mediaSeconds = record.mediaSeconds;
    // Without a time line, host seconds are media seconds over the rate, so 60 s of media at rate
    // 2 take 30 s.
    report.hostSeconds = record.mediaSeconds / record.rate;
    report.recordingTiming = record.recordingTiming;
    report.audioStatistics = record.audioStatistics;
    // The 0.999 factor counts a compensation within a thousandth of the pipeline's limit, of
    // either sign, as pinned.
    report.endedPinned = std::abs(record.audioStatistics.compensation) >=
                         platform::AudioRenderPipeline::kMaximumCompensation * 0.999;
    report.decodeFailures = record.decodeFailures;
    report.layerDroppedFrames = record.layerDroppedFrames;
    // The frame period is in media seconds, and dividing by the rate turns it into host time: 1/30
    // s at rate 2 is about 16.67 ms.
    report.framePeriodHostMilliseconds = record.framePeriod / record.rate * 1e3;

    const double anchor = double(record.anchorHostNanoseconds);
    // A record that played straight through gets one anchor, media 0 at the anchor host time
    // moving at its rate, so the lambdas below only ever walk a list.
    const std::vector<TimeLineAnchor> timeLine =
        record.timeLine.empty()
            ? std::vector<TimeLineAnchor>{{record.anchorHostNanoseconds, 0, record.rate}}
            : record.timeLine;
    if (!record.timeLine.empty()) {
        const TimeLineAnchor& last = timeLine.back();
        // With a time line, host time is the span from the first anchor to the last, plus the rest
        // of the media at the last anchor's rate.
        report.hostSeconds = double(last.hostNanoseconds - timeLine.front().hostNanoseconds) / 1e9 +
                             (record.mediaSeconds - last.mediaTime) / last.rate;
    }
    // Maps a host time to a media time by extending the last anchor at or before it; a host time
    // before every anchor is extrapolated back from the first one.
    const auto mediaTimeAt = [&](double hostNanoseconds) {
        auto from = timeLine.begin();
        while (std::next(from) != timeLine.end() &&
               double(std::next(from)->hostNanoseconds) <= hostNanoseconds) {
            ++from;
        }
        return from->mediaTime + (hostNanoseconds - double(from->hostNanoseconds)) / 1e9 * from->rate;
    };
    // When the time line passed a media time, and from when the stretch of play that passed it
    // ran; none for media that was paused on or jumped over.
    struct Passage {
        double host = 0;
        double stretchStart = 0;
    };
    // Returns the first moving stretch that covers the media time, so media played twice is judged
    // by its first pass. Example: with anchors (host 0 s, media 0, rate 1) and (host 5 s, media
    // 10, rate 1), media 3 is due at host 3 s with its stretch from 0. Media 7 lies between 5,
    // where the first stretch ends, and 10, so it gets none. Media 12 is due at host 7 s with its
    // stretch from 5 s.
    const auto passage = [&](double mediaTime) -> std::optional<Passage> {
        for (auto from = timeLine.begin(); from != timeLine.end(); ++from) {
            // Paused anchors and stretches that start after the media time cannot have passed it.
            if (!(from->rate > 0) || mediaTime < from->mediaTime) {
                continue;
            }
            const auto next = std::next(from);
            // A stretch ends at the media time it had reached when the next anchor took over; the
            // last stretch never ends.
            const double end = next == timeLine.end()
                                   ? std::numeric_limits<double>::infinity()
                                   : from->mediaTime + double(next->hostNanoseconds -
                                                              from->hostNanoseconds) /
                                                           1e9 * from->rate;
            if (mediaTime < end) {
                return Passage{double(from->hostNanoseconds) +
                                   (mediaTime - from->mediaTime) / from->rate * 1e9,
                               double(from->hostNanoseconds)};
            }
        }
        return std::nullopt;
    };

    // Sound: which second each click belongs to, and when it was heard.
    std::map<std::int64_t, double> heard;
    for (const double click : findClicks(record.recording, record.recordingSampleRate)) {
        // The click's frame becomes a host time through the recording's timing, then a media time
        // on the time line, and is credited to the nearest whole second.
        const double host = record.recordingTiming.hostNanosecondsOfFrame(click);
        const double media = mediaTimeAt(host);
        const double second = std::round(media);
        // The distance is turned into host time with the record's rate before it is held against
        // the 0.2 s window: at rate 2, a click at media 3.3 is 0.15 s off second 3 and counts.
        // Seconds outside 0 to mediaSeconds are dropped.
        if (std::abs(media - second) / record.rate > kMatchWindowSeconds || second < 0 ||
            second > record.mediaSeconds) {
            continue;
        }
        // Every click that passes counts as heard, including a second click for the same second.
        ++report.clicksHeard;
        // try_emplace keeps the first click heard for a second; later ones leave it unchanged.
        heard.try_emplace(std::int64_t(second), host);
    }

    // Pictures: when each frame was first shown, and whether it is the frame it claims to be.
    std::map<std::int64_t, double> shown;
    std::vector<double> lateness;
    for (const FrameCodeSink::Entry& entry : record.shownFrames) {
        if (std::isnan(entry.presentationTime)) {
            continue;
        }
        // Frames are keyed by their presentation time in microseconds, the same key that the
        // enqueued times and the whole seconds use below.
        const std::int64_t key = microseconds(entry.presentationTime);
        // Pictures of media jumped over (a seek shows the one before its target) are not counted.
        const std::optional<Passage> due = passage(entry.presentationTime);
        // The conditions short-circuit, so a frame enters shown only if its time was passed and
        // lies before mediaSeconds. Only the first entry for a presentation time is kept, and
        // repeats skip the code check and the lateness.
        if (!due || entry.presentationTime >= record.mediaSeconds ||
            !shown.try_emplace(key, double(entry.hostNanoseconds)).second) {
            continue;
        }
        // The expected frame number is the presentation time in frame periods, rounded: 2.0 s at
        // 1/30 s is frame 60.
        const auto frameNumber = std::llround(entry.presentationTime / record.framePeriod);
        if (entry.code != frameNumber) {
            ++report.pictureCodeMismatches;
        }
        // A picture that stands in before its stretch of play starts (the first one, the one a
        // seek shows) is not late then.
        if (double(entry.hostNanoseconds) >= due->stretchStart) {
            lateness.push_back((double(entry.hostNanoseconds) - due->host) / 1e6);
        }
    }
    report.framesShown = shown.size();
    report.frameLateness = distributionOf(lateness);
    // A frame counts here only when it appears more than one host frame period after its time.
    report.framesLateByMoreThanOnePeriod =
        std::size_t(std::count_if(lateness.begin(), lateness.end(), [&](double late) {
            return late > report.framePeriodHostMilliseconds;
        }));
    std::set<std::int64_t> enqueued;
    for (const double time : record.enqueuedFrameTimes) {
        // Enqueued times get the same filters as shown frames and are counted once each.
        if (time >= 0 && time < record.mediaSeconds && passage(time)) {
            enqueued.insert(microseconds(time));
        }
    }
    report.framesEnqueued = enqueued.size();
    // Both sets are keyed in microseconds, so a frame counts as never shown when no first showing
    // with its key was recorded.
    for (const std::int64_t time : enqueued) {
        if (shown.count(time) == 0) {
            ++report.framesNeverShown;
        }
    }

    // The second at 0 is left out: its picture stands in before playback starts, so it is never
    // shown when its time comes.
    std::vector<double> offsets;
    std::vector<double> sound;
    std::vector<double> picture;
    std::vector<double> minutes;
    // Covers whole seconds strictly below mediaSeconds: 10.0 s of media gives seconds 1 to 9.
    for (std::int64_t second = 1; double(second) < record.mediaSeconds; ++second) {
        const std::optional<Passage> due = passage(double(second));
        if (!due) {
            continue;
        }
        // Only seconds the time line passed are expected, and one second can land in both missing
        // lists.
        ++report.expectedMarks;
        const auto click = heard.find(second);
        const auto frame = shown.find(microseconds(double(second)));
        if (click == heard.end()) {
            report.secondsWithoutClick.push_back(second);
        }
        if (frame == shown.end()) {
            report.secondsWithoutFrame.push_back(second);
        }
        if (click == heard.end() || frame == shown.end()) {
            continue;
        }
        // Both errors are in ms against when the time line passed the second; a positive value
        // means later than due.
        const double expected = due->host;
        const double soundError = (click->second - expected) / 1e6;
        const double pictureError = (frame->second - expected) / 1e6;
        sound.push_back(soundError);
        picture.push_back(pictureError);
        // The offset is heard minus shown, so +3 means the click came 3 ms after the frame.
        offsets.push_back(soundError - pictureError);
        SyncReport::Mark mark{second, soundError, pictureError};
        // The click's render ran about one output latency before it was heard.
        if (const auto* sample = traceSampleBefore(record, click->second)) {
            mark.pipelineOffset =
                sample->statistics.lastOffsetFrames / record.recordingSampleRate * 1e3;
            mark.compensation = sample->statistics.compensation;
            mark.outputLatency = sample->statistics.outputLatencySeconds * 1e3;
            mark.placements = sample->statistics.placements;
        }
        report.marks.push_back(mark);
        // The x axis of the drift fits is minutes of host time since the anchor at media 0, so a
        // second due 30 s after it sits at 0.5.
        minutes.push_back((expected - anchor) / 60e9);
    }
    report.markedSeconds = offsets.size();
    report.offset = distributionOf(offsets);
    report.soundAgainstTimeLine = distributionOf(sound);
    report.pictureAgainstTimeLine = distributionOf(picture);
    // Offsets are in ms and x in minutes, so each slope is in ms per minute. Fewer than two marks
    // give 0.
    report.driftMillisecondsPerMinute = robustSlope(minutes, offsets);
    report.leastSquaresDriftMillisecondsPerMinute = slope(minutes, offsets);
    report.soundDriftMillisecondsPerMinute = robustSlope(minutes, sound);
    return report;
}

// The offset and drift verdicts count only when every expected second was marked; the frame
// verdict rests on lateness alone.
std::string formatReport(const SyncReport& report, bool perSecond) {
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    // With no expected marks and none marked, the run counts as complete and both offset figures
    // are 0, so those two verdicts read met.
    const bool complete = report.markedSeconds == report.expectedMarks;
    const bool offsetMet = complete && report.offset.p99Absolute <= 5.0;
    const bool driftMet = complete && std::abs(report.driftMillisecondsPerMinute) <= 1.0;
    const bool framesMet = report.framesLateByMoreThanOnePeriod == 0;
    std::string text;
    text += fmt::format("{}: {:.1f} s of media in {:.1f} s\n", report.label,
                        report.mediaSeconds, report.hostSeconds);
    text += fmt::format(
        "  marked seconds (click heard and its frame shown): {}/{}, clicks heard "
        "{}\n",
        report.markedSeconds, report.expectedMarks, report.clicksHeard);
    if (!report.secondsWithoutClick.empty()) {
        text += fmt::format("  seconds whose click was not heard: {}\n",
                            fmt::join(report.secondsWithoutClick, " "));
    }
    if (!report.secondsWithoutFrame.empty()) {
        text += fmt::format("  seconds whose frame was not shown: {}\n",
                            fmt::join(report.secondsWithoutFrame, " "));
    }
    if (perSecond) {
        text +=
            "  second   sound    picture  offset   | pipeline: offset  steering   latency "
            "placements (ms against the time line)\n";
        for (const SyncReport::Mark& mark : report.marks) {
            // The pipeline counts its output ahead as positive; the recording counts a sound
            // heard late as positive: the two agree when they add up to 0.
            text += fmt::format(
                "  {:6} {:+8.2f} {:+8.2f} {:+8.2f} | {:+8.2f} {:+9.6f} {:7.2f} {}\n", mark.second,
                mark.sound, mark.picture, mark.sound - mark.picture, mark.pipelineOffset,
                mark.compensation, mark.outputLatency, mark.placements);
        }
    }
    text += fmt::format("  A/V offset, heard − shown:  {}\n", describe(report.offset));
    text += fmt::format("  drift of the offset:        {:+.3f} ms/min (least squares {:+.3f})\n",
                        report.driftMillisecondsPerMinute,
                        report.leastSquaresDriftMillisecondsPerMinute);
    text +=
        fmt::format("  sound vs time line:         {}, drift {:+.3f} ms/min\n",
                    describe(report.soundAgainstTimeLine), report.soundDriftMillisecondsPerMinute);
    text +=
        fmt::format("  picture vs time line:       {}\n", describe(report.pictureAgainstTimeLine));
    text += fmt::format("  frames: {} enqueued, {} shown; lateness {}\n", report.framesEnqueued,
                        report.framesShown, describe(report.frameLateness));
    text += fmt::format(
        "  frames late by more than one frame period ({:.1f} ms): {}; dropped by "
        "the layer: {}; never shown: {}; picture/time mismatches: {}; decode "
        "failures: {}\n",
        report.framePeriodHostMilliseconds, report.framesLateByMoreThanOnePeriod,
        report.layerDroppedFrames, report.framesNeverShown, report.pictureCodeMismatches,
        report.decodeFailures);
    text += fmt::format(
        "  recording timing: {} latency estimates, off their neighbours by median {:.3f} ms, "
        "p99 {:.3f} ms\n",
        report.recordingTiming.estimateCount(), report.recordingTiming.medianResidualMilliseconds(),
        report.recordingTiming.p99ResidualMilliseconds());
    text += fmt::format(
        "  audio pipeline: {} placements, last offset {:+.1f} frames, "
        "compensation {:+.6f}{}\n",
        report.audioStatistics.placements, report.audioStatistics.lastOffsetFrames,
        report.audioStatistics.compensation, report.endedPinned ? " (PINNED at its limit)" : "");
    text += fmt::format(
        "  targets: p99 |offset| ≤ 5 ms {}; |drift| ≤ 1 ms/min {}; no frame late "
        "by more than a period {}\n",
        verdict(offsetMet), verdict(driftMet), verdict(framesMet));
    return text;
}

}  // namespace quillon::bench

namespace quillon::bench {

RunSummary summarise(const SyncReport& report) {
    RunSummary summary;
    // A run counts as completed only if every expected second was marked and at least one was.
    summary.completed = report.markedSeconds == report.expectedMarks && report.markedSeconds > 0;
    summary.p99Offset = report.offset.p99Absolute;
    summary.drift = report.driftMillisecondsPerMinute;
    summary.p99Sound = report.soundAgainstTimeLine.p99Absolute;
    summary.p99Picture = report.pictureAgainstTimeLine.p99Absolute;
    summary.placements = report.audioStatistics.placements;
    summary.endedPinned = report.endedPinned;
    return summary;
}

std::string formatSummary(const std::map<std::string, std::vector<RunSummary>>& runs) {
    // For an even count this takes the lower of the two middle values: of 1, 2, 3, 4 it takes 2.
    // An empty list gives 0.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[(values.size() - 1) / 2];
    };
    std::string text = "summary of the runs\n";
    for (const auto& [label, summaries] : runs) {
        std::vector<double> p99s;
        std::vector<double> drifts;
        std::size_t failed = 0;
        std::size_t pinned = 0;
        std::size_t replaced = 0;
        std::string line;
        std::string split;
        for (const RunSummary& run : summaries) {
            // A failed run shows as "failed" in both per-run lines and adds nothing to the figures
            // or to the pinned and placed-afresh counts.
            if (!run.completed) {
                ++failed;
                line += " failed";
                split += " failed";
                continue;
            }
            split += fmt::format(" {:.2f}/{:.2f}/{:.1f}", run.p99Sound, run.p99Picture,
                                 run.worstWakeUp);
            p99s.push_back(run.p99Offset);
            // Drift enters as its magnitude, so runs drifting opposite ways do not cancel in the
            // median.
            drifts.push_back(std::abs(run.drift));
            pinned += run.endedPinned ? 1 : 0;
            // A run with more than one placement counts as placed afresh.
            replaced += run.placements > 1 ? 1 : 0;
            line += fmt::format(" {:.2f}/{:+.1f}{}{}", run.p99Offset, run.drift,
                                run.placements > 1 ? fmt::format("/{}p", run.placements) : "",
                                run.endedPinned ? "/PINNED" : "");
        }
        text += fmt::format("{}: p99 |offset| ms / drift ms/min per run:{}\n", label, line);
        text += fmt::format(
            "  p99 ms of sound / picture against the time line / worst wake-up of a sleeping "
            "thread, per run:{}\n",
            split);
        if (p99s.empty()) {
            text += "  no run completed\n";
            continue;
        }
        // The worst p99 and the worst drift are taken separately and may come from different runs.
        const double worstP99 = *std::max_element(p99s.begin(), p99s.end());
        const double worstDrift = *std::max_element(drifts.begin(), drifts.end());
        text += fmt::format(
            "  worst run: p99 |offset| {:.2f} ms, |drift| {:.2f} ms/min; median run: p99 "
            "|offset| {:.2f} ms, |drift| {:.2f} ms/min\n",
            worstP99, worstDrift, median(p99s), median(drifts));
        // The p99 target is also missed when any run failed; the drift target looks only at
        // completed runs.
        text += fmt::format(
            "  runs: {} completed, {} failed, {} placed afresh, {} ended pinned; targets: worst "
            "p99 ≤ 5 ms {}, median |drift| ≤ 1 ms/min {}\n",
            p99s.size(), failed, replaced, pinned,
            worstP99 <= 5.0 && failed == 0 ? "met" : "MISSED",
            median(drifts) <= 1.0 ? "met" : "MISSED");
    }
    return text;
}

}  // namespace quillon::bench
