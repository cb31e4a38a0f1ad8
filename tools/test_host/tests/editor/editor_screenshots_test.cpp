// Screenshots of the running editor of the built plug-in for a person to look at, in English
// and Japanese at three display scales. Not a test: editor-screenshots.sh runs it (disabled
// in the suite) and names the folder in QUORVANE_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "editor_session.hpp"

namespace quorvane::test_host::e2e {
namespace {

using EditorScreenshots = EditorSession;

constexpr char k_started[] = "document.readyState === 'complete' && "
                             "!!document.querySelector('[data-testid=knob-saturation]')";

TEST_F(EditorScreenshots, DISABLED_EachLanguageAtEachScale) {
    const char* folder_text = std::getenv("QUORVANE_SCREENSHOT_DIR");
    ASSERT_NE(folder_text, nullptr) << "QUORVANE_SCREENSHOT_DIR names no folder";
    const std::filesystem::path folder(folder_text);
    std::filesystem::create_directories(folder);

    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    for (const char* language : {"en", "ja"}) {
        ASSERT_TRUE(editor->create());
        ASSERT_TRUE(editor->set_parent(*window_)) << plugin_log_text();
        ASSERT_TRUE(editor->show());
        ASSERT_TRUE(page_until(k_started));
        // The language is a setting of the device: chosen in the settings panel, it holds
        // from the next opening on.
        ASSERT_EQ(
            page_value("document.querySelector('[data-testid=settings-button]').click(), true"),
            true);
        // The language's select is the one offering Japanese.
        const std::string select = "[...document.querySelectorAll('select')].find((s) => "
                                   "[...s.options].some((o) => o.value === 'ja'))";
        ASSERT_TRUE(page_until(select));
        ASSERT_EQ(page_value("(() => { const s = " + select + "; s.value = '" + language +
                             "'; s.dispatchEvent(new Event('change', { bubbles: true })); "
                             "return true; })()"),
                  true);
        ASSERT_TRUE(pump_until([&] {
            for (const auto& message : tap_->page_messages()) {
                if (message.dump().find("set_language_settings") != std::string::npos) {
                    return true;
                }
            }
            return false;
        }));
        editor->destroy();

        ASSERT_TRUE(editor->create());
        ASSERT_TRUE(editor->set_parent(*window_));
        ASSERT_TRUE(editor->show());
        ASSERT_TRUE(page_until(k_started));
        ASSERT_TRUE(page_until(
            std::string("document.documentElement.lang.startsWith('") + language + "')", 10s))
            << "the page is not in " << language;
        // A fresh device asks for diagnostics consent first; answered, the editor shows. The
        // question is known once the start-up has read the diagnostic settings, before its last
        // subscription.
        ASSERT_TRUE(pump_until([&] {
            for (const auto& message : tap_->page_messages()) {
                if (message.dump().find("subscribe_backend_errors") != std::string::npos) {
                    return true;
                }
            }
            return false;
        }));
        page_value("document.querySelector('[data-testid=consent-layer] button')?.click(), true");
        page_until("!document.querySelector('[data-testid=consent-layer]')", 5s);
        const auto size = editor->size().value_or(std::pair{960u, 480u});
        for (const double scale : {1.0, 1.5, 2.0}) {
            // Two frames for the page to lay out at the new scale.
            tap_->screenshot(size.first, size.second, scale, k_page_timeout);
            pump_until([] { return false; }, 200ms);
            const auto png = tap_->screenshot(size.first, size.second, scale, k_page_timeout);
            ASSERT_TRUE(png) << "no screenshot at scale " << scale;
            const auto name = std::string("editor-") + language + "-" +
                              (scale == 1.0   ? "1"
                               : scale == 1.5 ? "1.5"
                                              : "2") +
                              "x.png";
            std::ofstream(folder / name, std::ios::binary) << *png;
            std::printf("screenshot: %s\n", (folder / name).string().c_str());
        }
        editor->destroy();
    }
}

} // namespace
} // namespace quorvane::test_host::e2e
