#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/appkit/NSWindowRestorationStore.h"

namespace quillon::test {

// A restoration store's timer that the test fires: it shows the call the store asked for and
// runs it when told, as if its time had come.
class ManualWriteTimer : public platform::NSWindowRestorationStore::WriteTimer {
public:
    struct Control {
        // The delay of the call pending, if any.
        std::optional<std::chrono::milliseconds> delay;
        std::function<void()> call;

        void fire() {
            ASSERT_TRUE(call) << "no call is pending";
            auto pending = std::exchange(call, nullptr);
            delay.reset();
            pending();
        }
    };

    explicit ManualWriteTimer(std::shared_ptr<Control> control) : control_(std::move(control)) {}

    void start(std::chrono::milliseconds delay, std::function<void()> call) override {
        control_->delay = delay;
        control_->call = std::move(call);
    }
    void stop() override {
        control_->delay.reset();
        control_->call = nullptr;
    }

private:
    std::shared_ptr<Control> control_;
};

}  // namespace quillon::test
