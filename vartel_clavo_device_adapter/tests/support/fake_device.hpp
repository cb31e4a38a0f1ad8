#pragma once
// A device that answers every call at once and counts how many instances live.

#include "support/fake_device_base.hpp"

namespace adapter_test {

class FakeDevice final : public FakeDeviceBase {
public:
    explicit FakeDevice(int tag = 0, int* alive = nullptr)
        : tag(tag)
        , alive_(alive) {
        if (alive_ != nullptr)
            ++*alive_;
    }
    ~FakeDevice() override {
        if (alive_ != nullptr)
            --*alive_;
    }
    const int tag;

private:
    int* alive_;
};

} // namespace adapter_test
