#pragma once
// The instance's audio port lists. The host asks for them on any thread while
// `apply_configuration` may replace them on the main thread, so they are published as one
// immutable layout behind an atomic shared pointer: a reader holds the layout it loaded, a
// writer swaps in a new one.
#include <atomic>
#include <memory>
#include <vector>

#include "device_contract/device.hpp"

namespace vartel::clavo_device_adapter {

struct AudioPortLayout {
    std::vector<quorvane::PortInfo> inputs;
    std::vector<quorvane::PortInfo> outputs;
};

class PublishedAudioPorts {
public:
    PublishedAudioPorts()
        : layout_(std::make_shared<const AudioPortLayout>()) {}
    explicit PublishedAudioPorts(AudioPortLayout layout)
        : layout_(std::make_shared<const AudioPortLayout>(std::move(layout))) {}

    // [any-thread] never null.
    [[nodiscard]] std::shared_ptr<const AudioPortLayout> load() const noexcept {
        return layout_.load(std::memory_order_acquire);
    }

    // [main-thread]
    void store(AudioPortLayout layout) {
        layout_.store(std::make_shared<const AudioPortLayout>(std::move(layout)),
                      std::memory_order_release);
    }

private:
    std::atomic<std::shared_ptr<const AudioPortLayout>> layout_;
};

} // namespace vartel::clavo_device_adapter
