#pragma once
// The fake runtime for GoogleTest tests: a call from a wrong thread fails the running test.

#include <gtest/gtest.h>

#include "webview2_fake/fake_runtime.hpp"

namespace webview2_fake {

class TestRuntime : public FakeRuntime {
public:
    explicit TestRuntime(FakeRuntimeOptions options = {})
        : FakeRuntime(with_gtest_violations(std::move(options))) {}

private:
    static FakeRuntimeOptions with_gtest_violations(FakeRuntimeOptions options) {
        if (!options.on_violation) {
            options.on_violation = [](const std::string& what) { ADD_FAILURE() << what; };
        }
        return options;
    }
};

} // namespace webview2_fake
