#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "platform/appkit/NSWindowRestorationStore.h"

namespace quillon::test {

// A restoration store's timer that the test fires by hand.
class ManualWriteTimer : public platform::NSWindowRestorationStore::WriteTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> call) override {
        delay_ = delay;
        call_ = std::move(call);
    }
    void stop() override {
        delay_.reset();
        call_ = nullptr;
    }
    // The delay of the pending call, if there is one.
    std::optional<std::chrono::milliseconds> delay() const { return delay_; }
    // Runs the pending call, if there is one, as if its time had come.
    void fire() {
        delay_.reset();
        if (auto call = std::exchange(call_, nullptr)) {
            call();
        }
    }

private:
    std::optional<std::chrono::milliseconds> delay_;
    std::function<void()> call_;
};

}  // namespace quillon::test
