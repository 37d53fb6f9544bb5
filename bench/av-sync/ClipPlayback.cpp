/*
 * Plays a clip through the player's synchronizer, display layer and audio renderer while recording
 * the sink's monitor, and returns what was shown, enqueued and heard with the time line segments.
 * The order matters: connect the sink, wrap it in the audio renderer, open the recorder and wait
 * for its timing to settle, attach both renderers to the synchronizer, start the feeders and wait
 * for the renderers to fill, then start the time line at a host time slightly ahead. An optional
 * pause (with a seek) or a list of rate changes drives the synchronizer while playUntil samples
 * the audio statistics every 5 ms, then the renderers and feeders are stopped and the results
 * collected.
 */
#include "ClipPlayback.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "FrameCodeSink.h"
#include "MonitorRecorder.h"
#include "PipeWireMonitorRecorder.h"
#include "TrackFeeder.h"
#include "media-player/renderers/QLAirPlayAudioRenderer.h"
#include "media-player/renderers/QLSampleBufferDisplayLayer.h"
#include "media-player/renderers/QLSampleBufferRenderSynchronizer.h"
#include "platform/audio-output/PipeWireSink.h"
#include "platform/audio-output/PulseAudioSink.h"

namespace quillon::bench {

namespace {

using namespace std::chrono_literals;

// Before the time line starts: how long the recording's timing may take to settle, and how
// long after the call the time line starts, as a player's synchronized start does.
constexpr auto kRecordingSettlingTimeout = 10s;
constexpr std::int64_t kStartDelayNanoseconds = 300'000'000;
// After the last second of media: the sink's latency and the recorder's fragments.
constexpr std::int64_t kTailNanoseconds = 600'000'000;
constexpr auto kPrerollTimeout = 20s;

// The host clock is the one given to the sinks and the synchronizer, so sample times and anchors
// compare directly.
std::int64_t nowNanoseconds() {
    return platform::CMClockConvertHostTimeToNanoseconds(
        platform::CMClockGetHostTimeClock()->time());
}

}  // namespace

PlaybackRecord playClip(const ClipPlaybackOptions& options) {
    const platform::CMClockRef& clock = platform::CMClockGetHostTimeClock();
    std::string failure;
    std::unique_ptr<platform::AudioSink> serverSink;
    if (options.player == SoundInterface::pipeWire) {
        serverSink = platform::PipeWireSink::connect(clock, &failure);
    } else {
        serverSink = platform::PulseAudioSink::connect(clock, &failure);
    }
    if (!serverSink) {
        throw std::runtime_error("no sound server answers: " + failure);
    }
    // The name is taken before the sink is moved into the renderer, so it can be checked that the
    // renderer plays to the same sink.
    const std::string serverName = serverSink->name();
    serverSink->setDeviceUniqueID(options.sinkName);
    const platform::AudioSinkFormat format = serverSink->format();

    // The renderer's stream first: when it connects, the sink takes the lower latency it asks
    // for, and the monitor's timing runs through a transient of as long as the old latency. The
    // recording's timing must have settled before the time line starts.
    const auto audioRenderer = std::make_shared<QLAirPlayAudioRenderer>(std::move(serverSink));
    if (audioRenderer->sinkName() != serverName) {
        throw std::runtime_error("the audio renderer does not play to " + serverName);
    }
    std::unique_ptr<MonitorRecorder> recording;
    // The recorder gets the sink's sample rate and channel count, so the recording matches what
    // the sink plays.
    if (options.recorder == SoundInterface::pipeWire) {
        recording = std::make_unique<PipeWireMonitorRecorder>(options.sinkName, format.sampleRate,
                                                              format.channelCount);
    } else {
        recording = std::make_unique<PulseAudioMonitorRecorder>(options.sinkName, format.sampleRate,
                                                                format.channelCount);
    }
    MonitorRecorder& recorder = *recording;
    if (!recorder.isRecording()) {
        throw std::runtime_error("cannot record what " + options.sinkName + " plays");
    }
    if (!recorder.waitUntilTimingSettles(kRecordingSettlingTimeout)) {
        throw std::runtime_error("the recording's timing did not settle");
    }

    const auto synchronizer = std::make_shared<QLSampleBufferRenderSynchronizer>(clock);
    const auto layer = std::make_shared<QLSampleBufferDisplayLayer>();
    const auto sink = std::make_shared<FrameCodeSink>();
    layer->setVideoSink(sink);
    synchronizer->addRenderer(layer);
    synchronizer->addRenderer(audioRenderer);

    // Each feeder opens the clip for its own stream and enqueues into its own renderer.
    TrackFeeder video(options.clipPath, AVMEDIA_TYPE_VIDEO, layer);
    TrackFeeder audio(options.clipPath, AVMEDIA_TYPE_AUDIO, audioRenderer);
    PlaybackRecord record;
    record.label = options.label;
    record.rate = options.rate;
    // For example, a frame rate of 24000/1001 gives a frame period of 1001/24000, about 0.0417 s.
    const AVRational frameRate = video.stream().avg_frame_rate.num > 0
                                     ? video.stream().avg_frame_rate
                                     : video.stream().r_frame_rate;
    if (frameRate.num <= 0 || frameRate.den <= 0) {
        throw std::runtime_error("the clip's video has no frame rate");
    }
    record.framePeriod = av_q2d(av_inv_q(frameRate));
    const double clipSeconds = video.durationSeconds();
    // With a 30 s clip, asking for 10 s plays 10 s, while 0 or 40 s plays 30 s. The check below
    // also rejects a NaN duration.
    record.mediaSeconds = options.mediaSeconds > 0 && options.mediaSeconds < clipSeconds
                              ? options.mediaSeconds
                              : clipSeconds;
    if (!(record.mediaSeconds > 0)) {
        throw std::runtime_error("the clip's duration is unknown");
    }

    video.start();
    audio.start();
    // Both renderers full, as a player waits before it starts its clock (and after a seek).
    const auto fill = [&] {
        const auto deadline = std::chrono::steady_clock::now() + kPrerollTimeout;
        while ((layer->isReadyForMoreMediaData() && !video.finished()) ||
               (audioRenderer->isReadyForMoreMediaData() && !audio.finished())) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the renderers did not fill up");
            }
            std::this_thread::sleep_for(5ms);
        }
    };
    fill();
    // Media time zero is put at a host time 300 ms ahead, and that time is kept as the anchor for
    // the analysis.
    record.anchorHostNanoseconds = nowNanoseconds() + kStartDelayNanoseconds;
    synchronizer->setRate(float(options.rate), platform::kCMTimeZero,
                          platform::CMClockMakeHostTime(record.anchorHostNanoseconds));
    double slowestRate = options.rate;
    double stoppedSeconds = options.pause ? options.pause->pauseSeconds : 0;
    for (const ClipPlaybackOptions::RateChange& change : options.rateChanges) {
        slowestRate = std::min(slowestRate, change.rate);
        // The recorded rate becomes the fastest rate of the run.
        record.rate = std::max(record.rate, change.rate);
        stoppedSeconds += change.pauseSeconds;
    }
    // The trace gains about 200 entries per second: a 60 s clip at rate 1 with no pause reserves
    // (60 + 0 + 2) × 200 = 12400.
    record.audioTrace.reserve(
        std::size_t((record.mediaSeconds / slowestRate + stoppedSeconds + 2) * 200));
    // This samples the renderer's statistics about every 5 ms until the given host time is
    // reached.
    const auto playUntil = [&](std::int64_t hostNanoseconds) {
        while (nowNanoseconds() < hostNanoseconds) {
            record.audioTrace.push_back({nowNanoseconds(), audioRenderer->renderStatistics()});
            std::this_thread::sleep_for(5ms);
        }
    };
    double resumeAt = 0;
    std::int64_t resumeHost = record.anchorHostNanoseconds;
    if (options.pause) {
        const ClipPlaybackOptions::Pause& pause = *options.pause;
        record.timeLine.push_back({record.anchorHostNanoseconds, 0, options.rate});
        // The pause's host time is its media time divided by the rate: pausing at 10 s at rate 2
        // comes 5 s after the anchor.
        playUntil(record.anchorHostNanoseconds + std::int64_t(pause.pauseAt / options.rate * 1e9));
        synchronizer->setRate(0);
        const std::int64_t pausedHost = nowNanoseconds();
        // The media time to resume from is read from the synchronizer, since the stop lands a
        // little after pauseAt.
        resumeAt = platform::CMTimeGetSeconds(synchronizer->currentTime());
        record.timeLine.push_back({pausedHost, resumeAt, 0});
        // The wake time is counted from the pause, so the 3 s wait and the seek fall within the
        // pause; a shorter pause resumes as soon as the seek has filled the renderers.
        const std::int64_t wakeHost = pausedHost + std::int64_t(pause.pauseSeconds * 1e9);
        if (pause.seekTo) {
            // Long enough for the sound to have fallen asleep, as it has when a user comes back.
            playUntil(pausedHost + 3'000'000'000);
            resumeAt = *pause.seekTo;
            // While stopped, the time line is moved to the seek target before the feeders seek and
            // refill the renderers.
            synchronizer->setRate(0, platform::CMTimeMakeWithSeconds(resumeAt, 90000));
            video.seek(resumeAt);
            audio.seek(resumeAt);
            fill();
        }
        playUntil(wakeHost);
        // The resume is scheduled 300 ms ahead again, from the media time the pause ended at.
        resumeHost = nowNanoseconds() + kStartDelayNanoseconds;
        synchronizer->setRate(float(options.rate), platform::CMTimeMakeWithSeconds(resumeAt, 90000),
                              platform::CMClockMakeHostTime(resumeHost));
        record.timeLine.push_back({resumeHost, resumeAt, options.rate});
    }
    double finalRate = options.rate;
    if (!options.rateChanges.empty()) {
        record.timeLine.push_back({record.anchorHostNanoseconds, 0, options.rate});
        // Where the time line stands after a change, exactly as the synchronizer set it.
        const auto noteTimeLine = [&] {
            const platform::CMTimebaseAnchor anchor = synchronizer->timebase()->anchor();
            record.timeLine.push_back(
                {platform::CMClockConvertHostTimeToNanoseconds(anchor.hostTime),
                 platform::CMTimeGetSeconds(anchor.time), anchor.rate});
        };
        for (const ClipPlaybackOptions::RateChange& change : options.rateChanges) {
            // A change's host time comes from the last segment: with resumeHost at the anchor,
            // resumeAt 0 and rate 1, a change at 5 s comes 5 s after the anchor, so the changes
            // are expected in increasing media time.
            playUntil(resumeHost + std::int64_t((change.at - resumeAt) / finalRate * 1e9));
            if (change.pauseSeconds > 0) {
                synchronizer->setRate(0);
                noteTimeLine();
                playUntil(nowNanoseconds() + std::int64_t(change.pauseSeconds * 1e9));
            }
            // As a player plays on: from where the time line stands, at once.
            synchronizer->setRate(float(change.rate));
            noteTimeLine();
            // The next change is timed from the synchronizer's actual anchor, not from the
            // requested `at`.
            resumeHost = record.timeLine.back().hostNanoseconds;
            resumeAt = record.timeLine.back().mediaTime;
            finalRate = change.rate;
        }
    }
    // The end waits for the rest of the media at the final rate plus the tail: 30 s of media
    // resumed at 10 s at rate 2 ends 10.6 s after resumeHost.
    playUntil(resumeHost + std::int64_t((record.mediaSeconds - resumeAt) / finalRate * 1e9) +
              kTailNanoseconds);
    // The statistics are read before the rate drops to 0.
    record.audioStatistics = audioRenderer->renderStatistics();
    synchronizer->setRate(0);
    video.stop();
    audio.stop();

    // The results are collected only after both feeders have stopped.
    record.shownFrames = sink->entries();
    record.enqueuedFrameTimes = video.enqueuedPresentationTimes();
    record.layerDroppedFrames = layer->droppedFrameCount();
    record.recording = recorder.samples();
    record.recordingSampleRate = recorder.sampleRate();
    record.recordingTiming = recorder.timing();
    record.decodeFailures = video.decodeFailures() + audio.decodeFailures();
    return record;
}

}  // namespace quillon::bench
