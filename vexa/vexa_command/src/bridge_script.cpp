/*
 * Joins the page script parts, newline between, into one string; the invoke part comes last and
 * only when asked for.
 */
#include "vexa_command/bridge_script.hpp"

#include "vexa_command/page_script_parts.hpp"

namespace vexa {

std::string bridge_init_script(bool with_invoke) {
    std::string script;
    // The 2 covers both newlines.
    script.reserve(page_script::internals_js.size() + page_script::channel_js.size() +
                   page_script::invoke_js.size() + 2);
    script += page_script::internals_js;
    script += '\n';
    script += page_script::channel_js;
    if (with_invoke) {
        script += '\n';
        script += page_script::invoke_js;
    }
    return script;
}

} // namespace vexa
