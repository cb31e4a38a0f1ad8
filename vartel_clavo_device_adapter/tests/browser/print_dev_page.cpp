// Writes the built-in developer page to stdout exactly as the editor serves it, so the
// browser test loads the program's own document rather than a copy.
#include "vartel_clavo_device_adapter/gui/builtin_dev_page.hpp"

#include <cstdio>

int main() {
    const auto page = vartel::clavo_device_adapter::builtin_dev_page();
    return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() ? 0 : 1;
}
