#include "platform/avfoundation/AVSampleBufferAudioRenderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "platform/audio-output/AudioInputConverter.h"
#include "platform/audio-output/AudioSampleQueue.h"
#include "platform/audio-output/NullAudioSink.h"
#include "platform/avfoundation/MediaDataRequestScheduler.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchThread.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

namespace {

// A server that does not answer is asked again after this long, then after twice as long each
// time, up to the longest wait: a restarted sound server is heard again within about that. After
// this many attempts in a row (about ten seconds) it is asked only now and then, so that a
// machine without sound does not keep connecting.
constexpr std::chrono::milliseconds kFirstReconnectDelay{50};
constexpr std::chrono::milliseconds kLongestReconnectDelay{500};
constexpr int kEagerReconnectAttempts = 24;
constexpr std::chrono::milliseconds kPatientReconnectDelay{5000};
// The thread that asks the data source for more when the render thread says the queue fell below
// its mark.
constexpr const char* kRequestThreadLabel = "Audio Renderer Requests";
// The thread that does everything that waits for the sound server: connecting, setting up
// streams, moving them to another device.
constexpr const char* kConnectionThreadLabel = "Audio Output Connection";
// How often the data source is told again that the renderer is ready while it enqueues nothing.
constexpr double kRetellSeconds = 0.5;
// The sink sleeps once the time line has stood still (or not played forwards) this long, so
// that the server may let its device sleep: well past what a seek holds the clock for, so that
// seeking while playing never stops and restarts the stream.
constexpr double kSleepDelaySeconds = 2.0;

std::chrono::milliseconds reconnectDelay(int failures) {
    if (failures >= kEagerReconnectAttempts) {
        return kPatientReconnectDelay;
    }
    return std::min(kFirstReconnectDelay * (1 << std::min(failures, 10)), kLongestReconnectDelay);
}

// Where a buffer's frames end on the time line; its start when it does not say how long it is.
CMTime endOf(const CMSampleBufferRef& sampleBuffer) {
    const CMTime start = CMSampleBufferGetPresentationTimeStamp(sampleBuffer);
    const CMTime duration = CMSampleBufferGetDuration(sampleBuffer);
    return CMTIME_IS_NUMERIC(duration) ? CMTimeAdd(start, duration) : start;
}

}  // namespace

struct AVSampleBufferAudioRenderer::State final : AudioFrameSource,
                                                  std::enable_shared_from_this<State> {
    // A sink and what its callbacks said, for as long as the connection thread keeps it.
    struct SinkBinding {
        // Renders reach the renderer only once the sink is the renderer's: until then a new
        // sink plays silence, and the old one still plays.
        std::atomic<bool> live{false};
        std::atomic<bool> lost{false};
        // The channels the sink was connected for; 0 for a sink given as it is, which plays
        // whatever comes in its own channels.
        std::uint64_t requestedChannelMask = 0;
    };

    State(const AVSampleBufferAudioRenderer* renderer, std::unique_ptr<AudioSink> initialSink,
          AudioSink::Connector sinkConnector, bool initialSinkIsPlaceholder)
        : identity(renderer),
          connector(std::move(sinkConnector)),
          sinkIsPlaceholder(initialSinkIsPlaceholder) {
        useFormat(initialSink->format());
        binding = std::make_shared<SinkBinding>();
        appliedDevice = initialSink->deviceUniqueID();
        wantedDevice = appliedDevice;
        sink = std::move(initialSink);
        requestThread = std::thread([this] { runRequests(); });
    }

    ~State() override {
        // The sink's callbacks reach this state; they end before anything else goes.
        shutDown();
        closing.store(true, std::memory_order_release);
        wakeRequests();
        requestThread.join();
    }

    // The renderer as the automatic-flush notification's object; never dereferenced here.
    const void* const identity;
    // For log lines.
    mutable std::mutex descriptionMutex;
    std::string descriptionText;

    std::string description() const {
        std::lock_guard lock(descriptionMutex);
        return descriptionText;
    }
    void setDescription(std::string text) {
        std::lock_guard lock(descriptionMutex);
        descriptionText = std::move(text);
    }

    // What hands the audio over to the render thread is used by one thread at a time: enqueueing
    // converts under this lock, and flushes, the readiness check and a new format take it too,
    // so that no buffer converted before a flush lands after it. Never taken by the render
    // thread. Taken before queueMutex.
    mutable std::mutex converterMutex;
    std::unique_ptr<AudioInputConverter> converter;
    // What was enqueued since the last flush and not played yet, as it came, with the cuts made
    // in it since (an entry without buffer cuts at its time): when a sink of another format takes
    // over, it is converted afresh for that one, so that the sound goes on where it stands.
    struct Enqueued {
        CMSampleBufferRef buffer;
        CMTime cut = kCMTimeInvalid;
    };
    std::deque<Enqueued> enqueued;
    // The channels of the last buffer enqueued, as last told to the connection thread.
    std::uint64_t toldChannelMask = 0;

    mutable std::mutex queueMutex;
    // The queue and the pipeline are used by the render thread without a lock: they are only
    // replaced while no sink renders into them, and other threads reach the pointers under
    // queueMutex.
    std::unique_ptr<AudioSampleQueue> queue;
    std::unique_ptr<AudioRenderPipeline> pipeline;
    AudioSinkFormat format;
    AVQueuedSampleBufferRenderingStatus status = AVQueuedSampleBufferRenderingStatus::unknown;
    std::shared_ptr<const Error> error;

    mutable std::mutex timebaseMutex;
    CMReadOnlyTimebaseRef timebase;
    // The timebase as the render thread reads it, without a lock: a change waits until a render
    // that may still read the old one has let go of it.
    std::atomic<const CMTimebase*> renderTimebase{nullptr};
    std::atomic<bool> readingTimebase{false};
    // The render thread's own: the anchor it read last, and from which timebase.
    const CMTimebase* lastTimebase = nullptr;
    std::optional<CMTimebaseAnchor> lastAnchor;

    // Readiness, told by the render thread without posting anything: it raises the count and
    // wakes this thread, which asks the data source for more, or tells the connection thread
    // that the sink may sleep.
    std::atomic<std::uint32_t> readinessWakeups{0};
    std::atomic<bool> readinessTold{false};
    std::atomic<bool> sleepTold{false};
    std::atomic<bool> closing{false};
    std::thread requestThread;
    // The render thread's own: how many chunks the queue had taken when the data source was last
    // told, and how many frames were rendered since.
    std::uint64_t chunksWhenTold = 0;
    std::int64_t framesSinceTold = 0;
    // The render thread's own: the frames rendered since the time line last played forwards.
    std::int64_t idleFrames = 0;
    // Raised by the render thread when the time line has stood still long enough; lowered by
    // the connection thread once it plays again, which then raises the epoch: the render thread
    // counts afresh (it may never have rendered the moment of play between two pauses).
    std::atomic<bool> sleepRequested{false};
    std::atomic<std::uint32_t> sleepEpoch{0};
    std::uint32_t seenSleepEpoch = 0;
    // Whether the sink sleeps: changed by the connection thread alone.
    std::atomic<bool> sinkAsleep{false};

    std::atomic<float> volume{1.0f};
    std::atomic<bool> muted{false};
    MediaDataRequestScheduler requests;

    mutable std::mutex propertiesMutex;
    AVAudioTimePitchAlgorithm timePitchAlgorithm = AVAudioTimePitchAlgorithmTimeDomain;
    std::uint64_t allowedSpatializationFormats = 0;

    // Taken to replace the sink, and by whoever reads it from another thread than the
    // connection thread. Never held while waiting for a server, nor taken by the sink's
    // callbacks.
    mutable std::mutex sinkMutex;
    std::unique_ptr<AudioSink> sink;
    // Set by the first render into the sink in place: the output worked.
    std::atomic<bool> renderedSinceStart{false};

    // The connection thread's own, once it runs (the sink is changed by it alone).
    const AudioSink::Connector connector;
    std::shared_ptr<SinkBinding> binding;
    // The sink plays until one of the sound server takes over (none answered yet, or the one
    // there was went away).
    bool sinkIsPlaceholder = false;
    std::optional<std::string> appliedDevice;
    // How often in a row the server could not be had, and when to ask it again.
    int failures = 0;
    std::optional<std::chrono::steady_clock::time_point> retryAt;

    // What the connection thread is to bring about, under connectionMutex.
    std::mutex connectionMutex;
    std::condition_variable_any connectionChanged;
    // The channels of the audio (0 until a buffer came).
    std::uint64_t wantedChannelMask = 0;
    std::optional<std::string> wantedDevice;
    std::jthread connectionThread;

    // Under converterMutex and queueMutex, while no sink renders into them, or before the state
    // is shared.
    void useFormat(const AudioSinkFormat& newFormat) {
        format = newFormat;
        converter = std::make_unique<AudioInputConverter>(newFormat);
        queue = std::make_unique<AudioSampleQueue>(newFormat.channelCount);
        pipeline = std::make_unique<AudioRenderPipeline>(newFormat, *this);
        chunksWhenTold = 0;
        framesSinceTold = 0;
    }

    void wakeRequests() {
        readinessTold.store(true, std::memory_order_release);
        readinessWakeups.fetch_add(1, std::memory_order_release);
        readinessWakeups.notify_one();
    }

    void tellSleep() {
        sleepTold.store(true, std::memory_order_release);
        readinessWakeups.fetch_add(1, std::memory_order_release);
        readinessWakeups.notify_one();
    }

    void runRequests() {
        detail::prepareCurrentThread(kRequestThreadLabel, DispatchQoS::userInitiated);
        std::uint32_t seen = 0;
        for (;;) {
            readinessWakeups.wait(seen, std::memory_order_acquire);
            if (closing.load(std::memory_order_acquire)) {
                return;
            }
            seen = readinessWakeups.load(std::memory_order_acquire);
            if (sleepTold.exchange(false, std::memory_order_acq_rel)) {
                timingChanged();
            }
            if (readinessTold.exchange(false, std::memory_order_acq_rel)) {
                requests.rendererIsReady();
            }
        }
    }

    // The connection thread looks again at whether the sink should sleep. Never under
    // timebaseMutex, which that look takes.
    void timingChanged() {
        {
            std::lock_guard lock(connectionMutex);
        }
        connectionChanged.notify_all();
    }

    // Under connectionMutex (it is taken in that order).
    bool timeLinePlays() const {
        std::lock_guard lock(timebaseMutex);
        return timebase && timebase->rate() > 0;
    }

    // On any thread but the render thread, under timebaseMutex.
    void setRenderTimebase(const CMTimebase* newTimebase) {
        renderTimebase.store(newTimebase, std::memory_order_seq_cst);
        while (readingTimebase.load(std::memory_order_seq_cst)) {
            std::this_thread::yield();
        }
    }

    // On the render thread.
    std::optional<CMTimebaseAnchor> readAnchor() {
        readingTimebase.store(true, std::memory_order_seq_cst);
        const CMTimebase* current = renderTimebase.load(std::memory_order_seq_cst);
        if (current != lastTimebase) {
            lastTimebase = current;
            lastAnchor.reset();
        }
        if (current != nullptr) {
            CMTimebaseAnchor anchor;
            if (current->tryAnchor(anchor)) {
                lastAnchor = anchor;
            }
        }
        readingTimebase.store(false, std::memory_order_release);
        return lastAnchor;
    }

    // Starts the sink given at creation, and the connection thread.
    void begin() {
        {
            std::lock_guard lock(sinkMutex);
            binding->live.store(true, std::memory_order_release);
            startSink(*sink, binding);
        }
        connectionThread = std::jthread([this](std::stop_token stop) { runConnection(stop); });
    }

    // Once it returns, no sink renders and none is started again.
    void shutDown() {
        connectionThread.request_stop();
        if (connectionThread.joinable()) {
            connectionThread.join();
        }
        std::lock_guard lock(sinkMutex);
        if (sink) {
            sink->stop();
        }
    }

    void startSink(AudioSink& target, const std::shared_ptr<SinkBinding>& targetBinding) {
        const auto channels = std::size_t(target.format().channelCount);
        target.start(
            [this, targetBinding, channels, clock = target.clock()](
                float* out, std::size_t frameCount, CMTime hostTime) {
                if (!targetBinding->live.load(std::memory_order_acquire)) {
                    std::fill_n(out, frameCount * channels, 0.0f);
                    return;
                }
                render(out, frameCount, hostTime, clock);
            },
            [this, targetBinding, weak = weak_from_this()](AudioSink::Event event) {
                sinkEvent(*targetBinding, event, weak);
            });
    }

    // On the sink's thread, which must not wait for the sink: what follows runs elsewhere.
    void sinkEvent(SinkBinding& eventBinding, AudioSink::Event event,
                   const std::weak_ptr<State>& weak) {
        if (event == AudioSink::Event::deviceLost) {
            eventBinding.lost.store(true, std::memory_order_release);
            {
                // So that the connection thread cannot miss it between its look and its wait.
                std::lock_guard lock(connectionMutex);
            }
            connectionChanged.notify_all();
            return;
        }
        if (!eventBinding.live.load(std::memory_order_acquire)) {
            return;
        }
        DispatchQueue::global(DispatchQoS::userInitiated).async([weak] {
            if (const auto state = weak.lock()) {
                state->flushAutomatically("changed", state->currentTime());
            }
        });
    }

    // AudioFrameSource, on the sink's thread, within a render.
    void readFrames(std::int64_t position, float* out, std::size_t frameCount) override {
        queue->read(position, out, frameCount);
    }

    void discardFramesBefore(std::int64_t position) override { queue->discardBefore(position); }

    static void queueWasCleared(void* self) { static_cast<State*>(self)->pipeline->reset(); }

    // On the sink's thread: takes no lock, allocates nothing and posts nothing.
    void render(float* out, std::size_t frameCount, CMTime hostTime, const CMClockRef& clock) {
        renderedSinceStart.store(true, std::memory_order_relaxed);
        if (clock && CMTIME_IS_NUMERIC(hostTime)) {
            pipeline->noteOutputLatency(double(CMClockConvertHostTimeToNanoseconds(hostTime) -
                                               CMClockConvertHostTimeToNanoseconds(clock->time())) /
                                        1e9);
        }
        const std::optional<CMTimebaseAnchor> anchor = readAnchor();
        noteIdleness(anchor, frameCount);
        const float gain =
            muted.load(std::memory_order_relaxed) ? 0.0f : volume.load(std::memory_order_relaxed);
        if (!queue->beginRender(pipeline->readPosition(), &State::queueWasCleared, this)) {
            std::fill_n(out, frameCount * std::size_t(format.channelCount), 0.0f);
            return;
        }
        pipeline->render(out, frameCount, hostTime, anchor, gain);
        const std::optional<std::int64_t> position = pipeline->readPosition();
        const bool ready = double(queue->renderFramesFrom(position.value_or(INT64_MIN))) <
                           kHighWaterMarkSeconds * double(format.sampleRate);
        queue->endRender(position);
        // The data source is told when the queue is below its mark and it has enqueued since it
        // was told last (it stops when the queue is full, and then waits to be told), not at
        // every render; and again now and then while nothing came, so that nothing waits for
        // good.
        framesSinceTold += std::int64_t(frameCount);
        if (ready && (queue->chunksTaken() != chunksWhenTold ||
                      double(framesSinceTold) >= kRetellSeconds * double(format.sampleRate))) {
            chunksWhenTold = queue->chunksTaken();
            framesSinceTold = 0;
            wakeRequests();
        }
    }

    // On the render thread: only a time line that plays forwards makes sound.
    void noteIdleness(const std::optional<CMTimebaseAnchor>& anchor, std::size_t frameCount) {
        const std::uint32_t epoch = sleepEpoch.load(std::memory_order_acquire);
        if ((anchor && anchor->rate > 0 && std::isfinite(anchor->rate)) ||
            epoch != seenSleepEpoch) {
            seenSleepEpoch = epoch;
            idleFrames = 0;
            return;
        }
        const auto threshold = std::int64_t(kSleepDelaySeconds * double(format.sampleRate));
        const bool crossed = idleFrames < threshold;
        idleFrames += std::int64_t(frameCount);
        if (crossed && idleFrames >= threshold) {
            sleepRequested.store(true, std::memory_order_release);
            tellSleep();
        }
    }

    // Under converterMutex.
    bool isReadyLocked() const {
        {
            std::lock_guard lock(queueMutex);
            if (status == AVQueuedSampleBufferRenderingStatus::failed) {
                return false;
            }
        }
        const std::int64_t position = queue->readPosition().value_or(INT64_MIN);
        return double(queue->framesFrom(position)) <
               kHighWaterMarkSeconds * double(format.sampleRate);
    }

    bool isReady() const {
        std::lock_guard converterLock(converterMutex);
        return isReadyLocked();
    }

    // Under converterMutex (and queueMutex for the status).
    void fail(const Error& failure) {
        logWarning("{}: Unable to play an audio sample buffer: {}.", description(),
                   failure.debugDescription());
        enqueued.clear();
        status = AVQueuedSampleBufferRenderingStatus::failed;
        error = failure.clone();
    }

    void enqueue(const CMSampleBufferRef& sampleBuffer) {
        std::lock_guard converterLock(converterMutex);
        {
            std::lock_guard lock(queueMutex);
            if (status == AVQueuedSampleBufferRenderingStatus::failed) {
                return;
            }
        }
        if (const std::uint64_t channelMask = AudioInputConverter::channelMaskOf(sampleBuffer);
            channelMask != 0 && channelMask != toldChannelMask) {
            toldChannelMask = channelMask;
            {
                std::lock_guard lock(connectionMutex);
                wantedChannelMask = channelMask;
            }
            connectionChanged.notify_all();
        }
        std::optional<AudioChunk> chunk;
        try {
            chunk = converter->convert(sampleBuffer, queue->makeStorage(0));
        } catch (const Error& failure) {
            std::lock_guard lock(queueMutex);
            fail(failure);
            return;
        }
        if (chunk && !queue->append(std::move(*chunk))) {
            // Thousands of chunks wait: the output has not played for a long while.
            logWarning("{}: The audio output takes no more buffers, so one was dropped.",
                       description());
        } else {
            enqueued.push_back({sampleBuffer});
        }
        forgetPlayed();
        std::lock_guard lock(queueMutex);
        status = AVQueuedSampleBufferRenderingStatus::rendering;
    }

    // Under converterMutex: what the render side has played is not converted again.
    void forgetPlayed() {
        const std::optional<std::int64_t> played = queue->readPosition();
        if (!played) {
            return;
        }
        const CMTime playedTime = CMTimeMake(*played, format.sampleRate);
        while (!enqueued.empty()) {
            const Enqueued& first = enqueued.front();
            // A cut with nothing before it cuts nothing.
            if (first.buffer && CMTimeCompare(endOf(first.buffer), playedTime) > 0) {
                break;
            }
            enqueued.pop_front();
        }
    }

    // Under converterMutex and queueMutex, into a fresh queue: what was enqueued, converted for
    // the format in use now.
    void convertEnqueuedAgain() {
        for (const Enqueued& entry : enqueued) {
            if (!entry.buffer) {
                queue->discardFrom(CMTimeConvertScale(entry.cut, format.sampleRate,
                                                      kCMTimeRoundingMethod_RoundHalfAwayFromZero)
                                       .value);
                continue;
            }
            std::optional<AudioChunk> chunk;
            try {
                chunk = converter->convert(entry.buffer, queue->makeStorage(0));
            } catch (const Error& failure) {
                fail(failure);
                return;
            }
            if (chunk) {
                queue->append(std::move(*chunk));
            }
        }
    }

    void flush() {
        {
            std::lock_guard converterLock(converterMutex);
            converter->reset();
            queue->clear();
            settleWhileAsleep();
            enqueued.clear();
            std::lock_guard lock(queueMutex);
            if (status == AVQueuedSampleBufferRenderingStatus::failed) {
                status = AVQueuedSampleBufferRenderingStatus::unknown;
                error.reset();
            }
        }
        requests.rendererIsReady();
    }

    // Under converterMutex: no render takes what the queue was handed while the sink sleeps,
    // so what a flush dropped is taken back here (seeking while paused would fill it up).
    void settleWhileAsleep() {
        if (sinkAsleep.load(std::memory_order_acquire)) {
            queue->settle();
        }
    }

    bool flushFrom(CMTime time) {
        if (!CMTIME_IS_NUMERIC(time)) {
            return false;
        }
        std::lock_guard converterLock(converterMutex);
        const std::int64_t frame =
            CMTimeConvertScale(time, format.sampleRate, kCMTimeRoundingMethod_RoundHalfAwayFromZero)
                .value;
        // The queue decides with the render thread, by what it has taken.
        const bool flushed = queue->discardFrom(frame);
        settleWhileAsleep();
        if (flushed) {
            enqueued.push_back({nullptr, time});
        }
        return flushed;
    }

    CMTime currentTime() const {
        std::lock_guard lock(timebaseMutex);
        return timebase ? timebase->time() : kCMTimeInvalid;
    }

    std::optional<std::string> outputDevice() {
        std::lock_guard lock(connectionMutex);
        return wantedDevice;
    }

    void setOutputDevice(std::optional<std::string> device) {
        {
            std::lock_guard lock(connectionMutex);
            wantedDevice = std::move(device);
        }
        connectionChanged.notify_all();
    }

    // What was queued is gone with the old output: the data source enqueues again from the
    // time line's time.
    void flushAutomatically(const char* what, CMTime flushTime) {
        logInfo("{}: The audio output device {}, so the renderer was flushed at {}.", description(),
                what, CMTimeCopyDescription(flushTime));
        flush();
        NotificationCenter::UserInfo userInfo;
        if (CMTIME_IS_VALID(flushTime)) {
            userInfo[AVSampleBufferAudioRendererFlushTimeKey] = flushTime;
        }
        NotificationCenter::defaultCenter().post(
            AVSampleBufferAudioRendererWasFlushedAutomaticallyNotification, identity,
            std::move(userInfo));
    }

    // The connection thread's. A sink of the server is wanted once the audio's channels are
    // known, while none plays or the one that plays was connected for other channels.
    bool wantsServerSink(std::uint64_t channelMask) const {
        return connector && channelMask != 0 &&
               (sinkIsPlaceholder || (binding->requestedChannelMask != 0 &&
                                      binding->requestedChannelMask != channelMask));
    }

    void runConnection(std::stop_token stop) {
        detail::prepareCurrentThread(kConnectionThreadLabel, DispatchQoS::userInitiated);
        for (;;) {
            std::uint64_t channelMask = 0;
            std::optional<std::string> device;
            std::optional<bool> asleep;
            {
                std::unique_lock lock(connectionMutex);
                const auto due = [&] {
                    return !retryAt || std::chrono::steady_clock::now() >= *retryAt;
                };
                // Whether the sink is to fall asleep or wake up (or a stale request of the
                // render thread's is to be forgotten), and which.
                const auto sleepChange = [&]() -> std::optional<bool> {
                    const bool requested = sleepRequested.load(std::memory_order_acquire);
                    if (!requested && !sinkAsleep.load(std::memory_order_relaxed)) {
                        return std::nullopt;
                    }
                    const bool wanted = requested && !timeLinePlays();
                    if (wanted == sinkAsleep.load(std::memory_order_relaxed) &&
                        wanted == requested) {
                        return std::nullopt;
                    }
                    return wanted;
                };
                const auto hasWork = [&] {
                    return binding->lost.load(std::memory_order_acquire) ||
                           wantedDevice != appliedDevice || sleepChange().has_value() ||
                           (wantsServerSink(wantedChannelMask) && due());
                };
                if (wantsServerSink(wantedChannelMask) && !due()) {
                    connectionChanged.wait_until(lock, stop, *retryAt, hasWork);
                } else {
                    connectionChanged.wait(lock, stop, hasWork);
                }
                if (stop.stop_requested()) {
                    return;
                }
                if (!hasWork()) {
                    continue;
                }
                channelMask = wantedChannelMask;
                device = wantedDevice;
                asleep = sleepChange();
            }
            if (binding->lost.load(std::memory_order_acquire)) {
                playToNullSinkInstead();
            } else if (device != appliedDevice) {
                // Moving a stream may wait for the server.
                sink->setDeviceUniqueID(device);
                appliedDevice = device;
            } else if (asleep) {
                sleep(*asleep);
            } else {
                connectToServer(channelMask, device, stop);
            }
        }
    }

    // The connection thread's.
    void sleep(bool asleep) {
        if (!asleep) {
            sleepRequested.store(false, std::memory_order_release);
            sleepEpoch.fetch_add(1, std::memory_order_acq_rel);
        }
        if (asleep == sinkAsleep.load(std::memory_order_relaxed)) {
            return;
        }
        logDebug("{}: The audio output {}.", description(),
                 asleep ? "sleeps while the time line stands still" : "wakes");
        if (asleep) {
            sink->setAsleep(true);
            sinkAsleep.store(true, std::memory_order_release);
        } else {
            sinkAsleep.store(false, std::memory_order_release);
            sink->setAsleep(false);
        }
    }

    // The connection thread's: the sink in place went away.
    void playToNullSinkInstead() {
        const CMTime flushTime = currentTime();
        logWarning("{}: The audio output device went away, so audio plays to a null sink.",
                   description());
        auto replacement = std::make_unique<NullAudioSink>(sink->clock());
        replacement->setDeviceUniqueID(appliedDevice);
        replacement->setAsleep(sinkAsleep.load(std::memory_order_relaxed));
        // A sink that never got to play (the server took the connection and refused the
        // stream) does not start the waiting afresh.
        failures = renderedSinceStart.load() ? 0 : failures + 1;
        retryAt = std::chrono::steady_clock::now() + reconnectDelay(failures);
        install(std::move(replacement), std::make_shared<SinkBinding>(), true, false);
        {
            std::lock_guard lock(sinkMutex);
            startSink(*sink, binding);
        }
        DispatchQueue::global(DispatchQoS::userInitiated)
            .async([weak = weak_from_this(), flushTime] {
                if (const auto state = weak.lock()) {
                    state->flushAutomatically("went away", flushTime);
                }
            });
    }

    // The connection thread's: connects a sink of the server for the audio's channels and,
    // once its stream is up, puts it in place of the one that plays.
    void connectToServer(std::uint64_t channelMask, const std::optional<std::string>& device,
                         const std::stop_token& stop) {
        std::string failure;
        std::unique_ptr<AudioSink> candidate = connector(AudioSinkRequest{channelMask, stop},
                                                         &failure);
        auto candidateBinding = std::make_shared<SinkBinding>();
        candidateBinding->requestedChannelMask = channelMask;
        if (candidate && !stop.stop_requested()) {
            candidate->setDeviceUniqueID(device);
            // While the time line stands still, it comes up asleep.
            candidate->setAsleep(sinkAsleep.load(std::memory_order_relaxed));
            // It plays silence until it is in place.
            startSink(*candidate, candidateBinding);
            if (candidateBinding->lost.load(std::memory_order_acquire)) {
                candidate->stop();
                candidate.reset();
            }
        }
        if (stop.stop_requested()) {
            return;
        }
        if (!candidate) {
            ++failures;
            retryAt = std::chrono::steady_clock::now() + reconnectDelay(failures);
            return;
        }
        const bool late = failures > 0;
        failures = 0;
        retryAt.reset();
        const std::string name = candidate->name();
        const int channels = candidate->format().channelCount;
        install(std::move(candidate), std::move(candidateBinding), false, true);
        appliedDevice = device;
        if (late) {
            logInfo("{}: The sound server answers, so audio plays to {}.", description(), name);
        }
        logDebug("{}: Audio plays to {} in {} channels.", description(), name, channels);
    }

    // The connection thread's: puts a sink in place of the one that plays, which stops. With
    // `keepAudio` what was enqueued plays on through the new sink, converted for it; without, it
    // is dropped (the caller flushes).
    void install(std::unique_ptr<AudioSink> replacement, std::shared_ptr<SinkBinding> newBinding,
                 bool placeholder, bool keepAudio) {
        std::unique_ptr<AudioSink> old;
        {
            std::lock_guard lock(sinkMutex);
            sink->stop();
            {
                std::lock_guard converterLock(converterMutex);
                std::lock_guard queueLock(queueMutex);
                useFormat(replacement->format());
                if (keepAudio) {
                    convertEnqueuedAgain();
                } else {
                    enqueued.clear();
                }
            }
            renderedSinceStart.store(false);
            newBinding->live.store(true, std::memory_order_release);
            old = std::exchange(sink, std::move(replacement));
            binding = std::move(newBinding);
            sinkIsPlaceholder = placeholder;
        }
        // Without a lock: its stream was stopped already.
        old.reset();
        // The queue took over what was there: the data source is told about its room afresh.
        requests.rendererIsReady();
    }
};

AVSampleBufferAudioRenderer::AVSampleBufferAudioRenderer()
    : AVSampleBufferAudioRenderer(std::make_unique<NullAudioSink>(CMClockGetHostTimeClock()),
                                  [](const AudioSinkRequest& request, std::string* failure) {
                                      return connectDefaultAudioSink(request, failure);
                                  }) {}

AVSampleBufferAudioRenderer::AVSampleBufferAudioRenderer(std::unique_ptr<AudioSink> sink) {
    precondition(sink != nullptr, "An audio renderer needs a sink.");
    AudioSink::Connector connector = sink->reconnector();
    state_ = std::make_shared<State>(this, std::move(sink), std::move(connector), false);
    state_->setDescription(AVSampleBufferAudioRenderer::description());
    state_->begin();
}

AVSampleBufferAudioRenderer::AVSampleBufferAudioRenderer(std::unique_ptr<AudioSink> placeholder,
                                                         AudioSink::Connector connector) {
    precondition(placeholder != nullptr && connector != nullptr,
                 "An audio renderer needs a sink and a way to its sound server.");
    state_ = std::make_shared<State>(this, std::move(placeholder), std::move(connector), true);
    state_->setDescription(AVSampleBufferAudioRenderer::description());
    state_->begin();
}

AVSampleBufferAudioRenderer::~AVSampleBufferAudioRenderer() {
    state_->requests.stop();
    state_->shutDown();
}

void AVSampleBufferAudioRenderer::enqueueSampleBuffer(const CMSampleBufferRef& sampleBuffer) {
    state_->enqueue(sampleBuffer);
}

void AVSampleBufferAudioRenderer::flush() {
    state_->flush();
}

void AVSampleBufferAudioRenderer::flushFromSourceTime(CMTime time,
                                                      FlushCompletionHandler completionHandler) {
    const bool flushed = state_->flushFrom(time);
    if (flushed) {
        state_->requests.rendererIsReady();
    }
    if (completionHandler) {
        DispatchQueue::global().async(
            [handler = std::move(completionHandler), flushed] { handler(flushed); });
    }
}

bool AVSampleBufferAudioRenderer::isReadyForMoreMediaData() const {
    return state_->isReady();
}

void AVSampleBufferAudioRenderer::requestMediaDataWhenReadyOnQueue(
    std::shared_ptr<DispatchQueue> queue, MediaDataRequestBlock block) {
    state_->requests.request(std::move(queue), std::move(block), state_->isReady());
}

void AVSampleBufferAudioRenderer::stopRequestingMediaData() {
    state_->requests.stop();
}

AVQueuedSampleBufferRenderingStatus AVSampleBufferAudioRenderer::status() const {
    std::lock_guard lock(state_->queueMutex);
    return state_->status;
}

std::shared_ptr<const Error> AVSampleBufferAudioRenderer::error() const {
    std::lock_guard lock(state_->queueMutex);
    return state_->error;
}

float AVSampleBufferAudioRenderer::volume() const {
    return state_->volume.load();
}

void AVSampleBufferAudioRenderer::setVolume(float volume) {
    state_->volume.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f);
}

bool AVSampleBufferAudioRenderer::isMuted() const {
    return state_->muted.load();
}

void AVSampleBufferAudioRenderer::setMuted(bool muted) {
    state_->muted.store(muted);
}

std::optional<std::string> AVSampleBufferAudioRenderer::audioOutputDeviceUniqueID() const {
    return state_->outputDevice();
}

void AVSampleBufferAudioRenderer::setAudioOutputDeviceUniqueID(
    std::optional<std::string> deviceUniqueID) {
    state_->setOutputDevice(std::move(deviceUniqueID));
}

AVAudioTimePitchAlgorithm AVSampleBufferAudioRenderer::audioTimePitchAlgorithm() const {
    std::lock_guard lock(state_->propertiesMutex);
    return state_->timePitchAlgorithm;
}

void AVSampleBufferAudioRenderer::setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) {
    std::lock_guard lock(state_->propertiesMutex);
    state_->timePitchAlgorithm = std::move(algorithm);
}

std::uint64_t AVSampleBufferAudioRenderer::allowedAudioSpatializationFormats() const {
    std::lock_guard lock(state_->propertiesMutex);
    return state_->allowedSpatializationFormats;
}

void AVSampleBufferAudioRenderer::setAllowedAudioSpatializationFormats(std::uint64_t formats) {
    std::lock_guard lock(state_->propertiesMutex);
    state_->allowedSpatializationFormats = formats;
}

std::string AVSampleBufferAudioRenderer::description() const {
    return fmt::format("<AVSampleBufferAudioRenderer: {}>", static_cast<const void*>(this));
}

void AVSampleBufferAudioRenderer::adoptDescription() {
    state_->setDescription(description());
}

std::string AVSampleBufferAudioRenderer::sinkName() const {
    std::lock_guard lock(state_->sinkMutex);
    return state_->sink->name();
}

AudioSinkFormat AVSampleBufferAudioRenderer::sinkFormat() const {
    std::lock_guard lock(state_->queueMutex);
    return state_->format;
}

AudioRenderPipeline::Statistics AVSampleBufferAudioRenderer::renderStatistics() const {
    std::lock_guard lock(state_->queueMutex);
    return state_->pipeline->statistics();
}

void AVSampleBufferAudioRenderer::timebaseWasAttached(const CMReadOnlyTimebaseRef& timebase) {
    {
        std::lock_guard lock(state_->timebaseMutex);
        state_->setRenderTimebase(timebase.get());
        state_->timebase = timebase;
    }
    state_->timingChanged();
}

void AVSampleBufferAudioRenderer::timebaseWasDetached() {
    {
        std::lock_guard lock(state_->timebaseMutex);
        state_->setRenderTimebase(nullptr);
        state_->timebase.reset();
    }
    state_->timingChanged();
}

void AVSampleBufferAudioRenderer::timebaseDidChange(const CMTimebaseAnchor&) {
    // A sleeping sink wakes as soon as the time line plays: it is not rendering, so no render
    // would notice.
    state_->timingChanged();
}

}  // namespace platform
