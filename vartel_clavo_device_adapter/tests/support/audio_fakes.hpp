#pragma once
// Fakes for the audio processing adapter's tests: a processor whose output depends on its
// input, its history and its events (so a lost, doubled or reordered sample or event shows),
// and a device that builds such processors and records on which thread each call ran.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_contract/device.hpp"
#include "run_loop/future.hpp"
#include "support/fake_device_base.hpp"
#include "support/write_outputs.hpp"

namespace adapter_test {

namespace cdi = core_device_interface;

// What the tests read back after the processor ran. Written on the audio thread without
// allocating: the event record is a fixed array.
struct ProcessorLog {
    static constexpr std::size_t k_kept_events = 512;
    std::atomic<int> process_calls{0};
    std::atomic<int> start_calls{0};
    std::atomic<int> stop_calls{0};
    std::atomic<int> destroyed{0};
    std::thread::id start_thread;
    std::thread::id stop_thread;
    std::thread::id destroy_thread;
    // Of the last call:
    std::uint64_t frames = 0;
    std::uint64_t original_block_size = 0;
    std::uint8_t is_audio_block = 0;
    std::uint64_t event_capacity = 0;
    std::uint64_t param_change_capacity = 0;
    std::size_t event_count = 0;
    std::uint32_t event_times[k_kept_events] = {};
    std::uint32_t event_params[k_kept_events] = {};
    bool param_change_stored = false;
};

// Per channel and sample: y = 0.5·x + state, where the state is a leaky sum of the inputs so
// far plus the values of the parameter events seen; note events nudge it too. Each channel
// gets its own offset so that swapped channels show.
class StatefulProcessor final : public cdi::DeviceProcessor {
public:
    explicit StatefulProcessor(std::shared_ptr<ProcessorLog> log = std::make_shared<ProcessorLog>())
        : log_(std::move(log)) {}
    ~StatefulProcessor() override {
        log_->destroy_thread = std::this_thread::get_id();
        ++log_->destroyed;
    }

    std::optional<cdi::StaticText> fail_start;
    std::optional<cdi::StaticText> fail_process;

    std::expected<void, cdi::StaticText> start_processing() override {
        log_->start_thread = std::this_thread::get_id();
        ++log_->start_calls;
        if (fail_start) {
            return std::unexpected(*fail_start);
        }
        return {};
    }
    void stop_processing() override {
        log_->stop_thread = std::this_thread::get_id();
        ++log_->stop_calls;
    }

    std::expected<std::uint8_t, cdi::StaticText> process(cdi::ProcessContext& c) noexcept override {
        ++log_->process_calls;
        log_->frames = c.frames;
        log_->original_block_size = c.original_block_size;
        log_->is_audio_block = c.is_audio_block;
        log_->event_capacity = c.input_events.capacity();
        log_->param_change_capacity = c.param_changes.capacity();
        const auto events = c.input_events.as_slice();
        log_->event_count = events.size();
        for (std::size_t i = 0; i < events.size() && i < ProcessorLog::k_kept_events; ++i) {
            log_->event_times[i] = cdi::event_time(events[i]);
            log_->event_params[i] = events[i].is_param() ? events[i].param.param_id : 0;
            state_ += events[i].is_param() ? events[i].param.value : 0.125;
        }
        if (fail_process) {
            return std::unexpected(*fail_process);
        }
        log_->param_change_stored = c.param_changes.push(cdi::ParamChange{state_, 1});
        adapter_test::write_outputs(c, [this](double x, std::uint64_t ch) {
            state_ = 0.999 * state_ + 0.001 * x;
            return 0.5 * x + state_ + 0.01 * static_cast<double>(ch);
        });
        return std::uint8_t{1};
    }

    ProcessorLog& log() { return *log_; }

private:
    std::shared_ptr<ProcessorLog> log_;
    double state_ = 0.0;
};

// A device for the activation paths: builds StatefulProcessors, or fails as told.
class AudioFakeDevice final : public FakeDeviceBase {
public:
    struct Calls {
        std::atomic<int> activate{0};
        std::atomic<int> deactivate{0};
        std::thread::id activate_thread;
        std::thread::id deactivate_thread;
        std::uint32_t max_frames = 0;
        double sample_rate = 0.0;
        bool deactivate_got_processor = false;
        int stops_before_deactivate = -1; // the processor's stop calls when it came back
    };

    explicit AudioFakeDevice(std::shared_ptr<Calls> calls = std::make_shared<Calls>(),
                             std::shared_ptr<ProcessorLog> log = std::make_shared<ProcessorLog>())
        : calls(std::move(calls))
        , processor_log(std::move(log)) {}

    std::shared_ptr<Calls> calls;
    std::shared_ptr<ProcessorLog> processor_log;
    std::optional<quorvane::DeviceError> fail_activate;
    std::optional<quorvane::DeviceError> fail_deactivate;
    std::optional<cdi::StaticText> fail_start;
    std::optional<cdi::StaticText> fail_process;

    quorvane::DeviceResult<std::unique_ptr<quorvane::DeviceProcessor>>
    activate(std::uint32_t max_frames, double sample_rate) override {
        calls->activate_thread = std::this_thread::get_id();
        calls->max_frames = max_frames;
        calls->sample_rate = sample_rate;
        ++calls->activate;
        if (fail_activate) {
            return std::unexpected(*fail_activate);
        }
        auto processor = std::make_unique<StatefulProcessor>(processor_log);
        processor->fail_start = fail_start;
        processor->fail_process = fail_process;
        return processor;
    }
    quorvane::DeviceResult<void>
    deactivate(std::unique_ptr<quorvane::DeviceProcessor> processor) override {
        calls->deactivate_thread = std::this_thread::get_id();
        calls->deactivate_got_processor = processor != nullptr;
        calls->stops_before_deactivate = processor_log->stop_calls.load();
        ++calls->deactivate;
        processor.reset();
        if (fail_deactivate) {
            return std::unexpected(*fail_deactivate);
        }
        return {};
    }
};

} // namespace adapter_test
