#pragma once
// An instance's main-thread record built by hand for the audio adapter's tests: the run loop
// on the test thread, a device in its slot, port lists and parameter state, without the rest
// of the instance's init.
//
// `run_elsewhere` runs work on another thread while this (main) thread pumps the run loop in
// place of the host's message loop, always with a time-out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run_loop/run_loop.hpp"
#include "vartel_clavo_device_adapter/plugin/audio_processor.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_shared.hpp"

namespace adapter_test {

inline quorvane::PortInfo audio_port(std::string id, std::uint64_t channels) {
    return quorvane::PortInfo{id, id, channels};
}

inline vartel::clavo_device_adapter::AudioPortLayout stereo_layout(std::uint64_t inputs = 2,
                                                                   std::uint64_t outputs = 2) {
    vartel::clavo_device_adapter::AudioPortLayout layout;
    if (inputs > 0) {
        layout.inputs.push_back(audio_port("Input", inputs));
    }
    if (outputs > 0) {
        layout.outputs.push_back(audio_port("Output", outputs));
    }
    return layout;
}

class AudioHarness {
public:
    explicit AudioHarness(std::unique_ptr<quorvane::Device> device,
                          vartel::clavo_device_adapter::AudioPortLayout layout = stereo_layout(),
                          std::vector<std::uint32_t> param_ids = {1, 2, 3, 4, 5, 6, 7, 8, 9},
                          std::size_t note_inputs = 0) {
        const auto init = vartel::run_loop::RunLoop::init();
        EXPECT_TRUE(init.has_value());
        loop_initialised_ = init.has_value();
        auto shared = std::make_shared<vartel::clavo_device_adapter::PluginShared>();
        shared->plugin.device_type = "com.briso-made.quorvane:quorvane.v1";
        shared->plugin.device_type_id = "quorvane.v1";
        main.shared = shared;
        main.audio_ports.store(std::move(layout));
        for (std::size_t i = 0; i < note_inputs; ++i) {
            main.note_inputs.push_back(audio_port("Notes", 0));
        }
        main.sender = vartel::run_loop::RunLoop::sender();
        main.device_slot =
            std::make_shared<vartel::clavo_device_adapter::DeviceSlot>(std::move(device));
        main.main_thread_id = std::this_thread::get_id();
        main.run_loop_thread_id = main.main_thread_id;
        main.param_sync = std::make_shared<vartel::clavo_device_adapter::ParamSyncState>(
            std::span<const std::uint32_t>(param_ids));
    }
    ~AudioHarness() {
        main.device_slot.reset(); // the device goes while its loop still runs
        shutdown_loop();
    }

    // For a device that needs the run loop to be created (the product's own).
    void install_device(std::unique_ptr<quorvane::Device> device) {
        main.device_slot =
            std::make_shared<vartel::clavo_device_adapter::DeviceSlot>(std::move(device));
    }
    AudioHarness(const AudioHarness&) = delete;
    AudioHarness& operator=(const AudioHarness&) = delete;

    // Ends the loop early (the last shutdown tears it down).
    void shutdown_loop() {
        if (loop_initialised_) {
            loop_initialised_ = false;
            vartel::run_loop::RunLoop::shutdown();
        }
    }

    // Runs `work` on a new thread; meanwhile this thread pumps the loop. After the time-out
    // the loop is torn down, which releases every closure waiting in it and so frees the
    // worker; the test fails.
    void run_elsewhere(const std::function<void()>& work,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto loop = vartel::run_loop::RunLoop::current();
        while (!done && std::chrono::steady_clock::now() < deadline) {
            loop->pump_once();
        }
        if (!done) {
            ADD_FAILURE() << "work on the other thread did not finish in time";
            loop.reset();
            shutdown_loop();
        }
        worker.join();
    }

    vartel::clavo_device_adapter::PluginMainThread main;

private:
    bool loop_initialised_ = false;
};

} // namespace adapter_test
