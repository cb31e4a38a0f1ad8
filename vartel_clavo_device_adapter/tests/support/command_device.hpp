#pragma once
// A small device for the editor's device commands: three parameters (two continuous, one
// choice of four), values kept per id, texts "v=<value>", and knobs for the awkward devices:
// one that quantises the choice, refuses values, cannot read back or format, and device
// commands that wait until the test answers them or throw on a later poll.
#include <any>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_loop/promise.hpp"
#include "support/fake_device_base.hpp"

namespace adapter_test {

class CommandDevice final : public FakeDeviceBase {
public:
    struct Knobs {
        bool quantise_choice = false; // id 3 reads back on thirds
        bool refuse_set = false;
        bool fail_read = false;
        bool fail_text = false;
        bool fail_list = false;
        bool hold_reads = false;                  // reads wait for `answer_read`
        std::map<std::uint32_t, double> reported; // read back instead of the stored value
    };

    explicit CommandDevice(std::shared_ptr<Knobs> knobs, int* alive = nullptr)
        : knobs_(std::move(knobs))
        , alive_(alive) {
        if (alive_ != nullptr)
            ++*alive_;
    }
    ~CommandDevice() override {
        if (alive_ != nullptr)
            --*alive_;
    }

    static std::vector<quorvane::ParameterInfo> infos() {
        return {{.name = "Drive", .default_text = "", .kind = quorvane::ContinuousKind{}, .id = 1},
                {.name = "Mix", .default_text = "", .kind = quorvane::ContinuousKind{}, .id = 2},
                {.name = "Mode",
                 .default_text = "",
                 .kind = quorvane::ChoiceKind{{"A", "B", "C", "D"}},
                 .id = 3}};
    }

    quorvane::DeviceFuture<std::vector<quorvane::ParameterInfo>> list_parameter_info() override {
        if (knobs_->fail_list)
            return fail<std::vector<quorvane::ParameterInfo>>("no list");
        return ready(infos());
    }
    quorvane::DeviceFuture<void> set_parameter_base_value(std::uint32_t id, double v) override {
        if (knobs_->refuse_set)
            return fail<void>("value refused");
        values[id] = knobs_->quantise_choice && id == 3 ? std::round(v * 3.0) / 3.0 : v;
        return ready_void();
    }
    quorvane::DeviceFuture<double> get_parameter_base_value(std::uint32_t id) override {
        ++reads;
        if (knobs_->hold_reads) {
            auto [promise, future] = vartel::run_loop::make_promise<double>();
            pending_reads.push_back(std::move(promise));
            return vartel::run_loop::map(std::move(future), [](auto answer) {
                return answer ? quorvane::DeviceResult<double>(*answer)
                              : quorvane::DeviceResult<double>(std::unexpected(error("dropped")));
            });
        }
        if (knobs_->fail_read)
            return fail<double>("no read");
        if (auto it = knobs_->reported.find(id); it != knobs_->reported.end())
            return ready(it->second);
        return ready(values.contains(id) ? values[id] : 0.25 * id);
    }
    quorvane::DeviceFuture<std::string> value_to_text(std::uint32_t, double v) override {
        if (knobs_->fail_text)
            return fail<std::string>("no text");
        char text[32];
        std::snprintf(text, sizeof text, "v=%.4f", v);
        return ready(std::string(text));
    }

    // Device commands: {"type": "wait"} waits for `answer_pending`; {"type": "throw_later"}
    // waits once, then throws when polled again; {"type": "int"} answers a non-JSON reply;
    // {"type": "nothing"} the empty reply; {"type": "refuse"} a device error; anything else
    // is echoed back as {"echo": command}.
    quorvane::DeviceFuture<std::any> execute_command(std::any payload) override {
        const auto command = std::any_cast<nlohmann::json>(payload);
        commands.push_back(command);
        const std::string type = command.is_object() ? command.value("type", "") : "";
        if (type == "wait") {
            auto [promise, future] =
                vartel::run_loop::make_promise<quorvane::DeviceResult<std::any>>();
            pending.push_back(std::move(promise));
            return vartel::run_loop::map(std::move(future), [](auto answer) {
                return answer ? std::move(*answer)
                              : quorvane::DeviceResult<std::any>(error("dropped"));
            });
        }
        if (type == "throw_later") {
            return quorvane::DeviceFuture<std::any>::from_poll(
                [polls = 0](const vartel::run_loop::Waker& waker) mutable
                -> std::optional<quorvane::DeviceResult<std::any>> {
                    if (++polls == 1) {
                        waker.wake();
                        return std::nullopt;
                    }
                    throw std::runtime_error("device fault");
                });
        }
        if (type == "int")
            return ready(std::any(42));
        if (type == "nothing")
            return ready(std::any());
        if (type == "refuse")
            return fail<std::any>("Unknown command");
        return ready(std::any(nlohmann::json{{"echo", command}}));
    }

    // Completes the oldest waiting command with `reply`.
    void answer_pending(nlohmann::json reply) {
        auto promise = std::move(pending.front());
        pending.erase(pending.begin());
        promise.set_value(quorvane::DeviceResult<std::any>(std::any(std::move(reply))));
    }

    void answer_read(double value) {
        auto promise = std::move(pending_reads.front());
        pending_reads.erase(pending_reads.begin());
        promise.set_value(value);
    }

    std::map<std::uint32_t, double> values;
    int reads = 0;
    std::vector<vartel::run_loop::Promise<double>> pending_reads;
    std::vector<nlohmann::json> commands;
    std::vector<vartel::run_loop::Promise<quorvane::DeviceResult<std::any>>> pending;

private:
    template <class T>
    static quorvane::DeviceFuture<T> fail(std::string message) {
        return vartel::run_loop::make_ready_future(
            quorvane::DeviceResult<T>(std::unexpected(error(std::move(message)))));
    }
    static quorvane::DeviceError error(std::string message) {
        return core_device_interface::new_device_error(
            std::move(message), core_device_interface::DeviceErrorCode::INVALID_ARGUMENT);
    }

    std::shared_ptr<Knobs> knobs_;
    int* alive_;
};

} // namespace adapter_test
