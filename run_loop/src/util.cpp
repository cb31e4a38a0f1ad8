/*
 * Builds a short text suffix from the system clock by writing its milliseconds in base 36.
 */
#include "util.hpp"

#include <algorithm>
#include <chrono>

namespace vartel::run_loop {

std::string to_base36(std::uint64_t value) {
    static constexpr char k_digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (value == 0) {
        return "0";
    }
    std::string out;
    // Digits come out lowest first: 71 gives Z (35), then 1, reversed to "1Z".
    while (value != 0) {
        out.push_back(k_digits[value % 36]);
        value /= 36;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string unique_time_suffix() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch);
    // A clock before the epoch counts as 0, since a negative value would wrap in the cast.
    return to_base36(static_cast<std::uint64_t>(millis.count() < 0 ? 0 : millis.count()));
}

} // namespace vartel::run_loop
