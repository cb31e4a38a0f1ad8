#pragma once
// The fixture of the editor session tests: one instance with its editor open in the host
// window, the page started up, and the host's side of a user's session (its parameters by
// name, the changes the page sent drained as a host drains them between blocks).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "editor_session.hpp"

namespace quorvane::test_host::e2e {

class EditorUserSession : public EditorSession {
protected:
    // Makes an instance and opens its editor, waiting until the page has subscribed.
    void open() {
        plugin_ = make_plugin();
        ASSERT_NE(plugin_, nullptr);
        editor_ = PluginEditor::of(*plugin_);
        ASSERT_TRUE(editor_);
        open_in_window(*editor_, "subscribe_param_updates");
    }

    void TearDown() override {
        if (editor_) {
            editor_->destroy();
        }
        editor_.reset();
        plugin_.reset();
        EditorSession::TearDown();
    }

    clap::clap_id param_id(std::string_view name) const {
        for (const auto& info : plugin_->param_infos()) {
            if (info.name == name) {
                return info.id;
            }
        }
        ADD_FAILURE() << "no parameter named " << name;
        return clap::CLAP_INVALID_ID;
    }

    // Takes the page's changes waiting for the host, as a host does between blocks.
    void drain() const {
        InputEventList in;
        OutputEventList out;
        plugin_->flush(in, out);
    }

    // Whether the page's control for parameter `name` shows the host's text of its value.
    bool page_shows_host_value(std::string_view name) {
        const auto id = param_id(name);
        const auto shown = page_value("document.querySelector('[role=slider][aria-label=\"" +
                                      std::string(name) + "\"]')?.getAttribute('aria-valuetext')");
        return shown && shown->is_string() &&
               plugin_->value_to_text(id, plugin_->param_value(id).value_or(-1.0)) ==
                   shown->get<std::string>();
    }

    // How many of the page's messages so far asked for `command`.
    std::size_t page_invocations(std::string_view command) const {
        std::size_t count = 0;
        for (const auto& message : tap_->page_messages()) {
            if (message.is_object() && message.value("cmd", "") == command) {
                ++count;
            }
        }
        return count;
    }

    std::unique_ptr<HostedPlugin> plugin_;
    std::optional<PluginEditor> editor_;
};

} // namespace quorvane::test_host::e2e
