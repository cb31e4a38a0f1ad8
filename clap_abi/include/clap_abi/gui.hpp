/*
 * Lets a host open, size and place a plug-in's editor through one function table, and lets the
 * plug-in ask for changes through another. The host first settles on a window system and on
 * embedded or floating display, then creates the editor, sizes it, attaches it to a window and
 * shows it; destroying it ends that cycle. The window record carries the native handle between the
 * two sides, and the API string says how to read it.
 */
#pragma once
// Extension "clap.gui": the plug-in's editor embedded in (or floating over) a host window.
//
// Sizes are in host pixels; scale is the host's content scale for window systems that do not
// scale on their own (win32 does not).

#include <cstdint>

#include "clap_abi/host.hpp"
#include "clap_abi/plugin.hpp"

namespace clap {

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";

// Compare these by content with strcmp: host and plug-in each have their own copy of the text, so
// the addresses can differ.
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

using clap_hwnd = void*;
using clap_nsview = void*;
using clap_xwnd = unsigned long;

// A tagged union: `api` must be checked first, because it decides which member is valid.
struct clap_window {
    const char* api; // CLAP_WINDOW_API_*
    union {
        clap_nsview cocoa;
        // A number and not a pointer, unlike the other members. unsigned long is 8 bytes on 64-bit
        // Linux but 4 on 64-bit Windows; the pointers beside it keep the union at 8 bytes on both.
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
};
static_assert(sizeof(clap_window) == 16 && alignof(clap_window) == 8);
static_assert(offsetof(clap_window, api) == 0);
static_assert(offsetof(clap_window, win32) == 8);

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // Width and height form a ratio and not a size: 16 and 9 would keep an editor of 1600 pixels
    // at a height of 900. They matter only while preserve_aspect_ratio is true.
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};
// The three bools take bytes 0 to 2, and one byte of padding aligns the ratio at 4.
static_assert(sizeof(clap_gui_resize_hints) == 12 && alignof(clap_gui_resize_hints) == 4);
static_assert(offsetof(clap_gui_resize_hints, can_resize_horizontally) == 0);
static_assert(offsetof(clap_gui_resize_hints, can_resize_vertically) == 1);
static_assert(offsetof(clap_gui_resize_hints, preserve_aspect_ratio) == 2);
static_assert(offsetof(clap_gui_resize_hints, aspect_ratio_width) == 4);
static_assert(offsetof(clap_gui_resize_hints, aspect_ratio_height) == 8);

// Every call is [main-thread].
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    // Returns its answer through both pointers; the result is usable only after true.
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    // is_floating chooses how the window is attached later: an embedded editor gets set_parent, a
    // floating one set_transient.
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    // Rounds a proposed size to the nearest size the editor accepts.
    bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    // Takes the size by value, so it can't hand back a corrected one; adjust_size does that
    // through its pointers beforehand.
    bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};
// Fifteen pointers of 8 bytes make 120. The host finds each function by its position, so swapping
// two entries would call the wrong one; the offsets below catch that.
static_assert(sizeof(clap_plugin_gui) == 120 && alignof(clap_plugin_gui) == 8);
static_assert(offsetof(clap_plugin_gui, is_api_supported) == 0);
static_assert(offsetof(clap_plugin_gui, get_preferred_api) == 8);
static_assert(offsetof(clap_plugin_gui, create) == 16);
static_assert(offsetof(clap_plugin_gui, destroy) == 24);
static_assert(offsetof(clap_plugin_gui, set_scale) == 32);
static_assert(offsetof(clap_plugin_gui, get_size) == 40);
static_assert(offsetof(clap_plugin_gui, can_resize) == 48);
static_assert(offsetof(clap_plugin_gui, get_resize_hints) == 56);
static_assert(offsetof(clap_plugin_gui, adjust_size) == 64);
static_assert(offsetof(clap_plugin_gui, set_size) == 72);
static_assert(offsetof(clap_plugin_gui, set_parent) == 80);
static_assert(offsetof(clap_plugin_gui, set_transient) == 88);
static_assert(offsetof(clap_plugin_gui, suggest_title) == 96);
static_assert(offsetof(clap_plugin_gui, show) == 104);
static_assert(offsetof(clap_plugin_gui, hide) == 112);

// Requests from the plug-in to the host; the bool results can be false, so the editor must not
// assume that a requested size or visibility was granted.
struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    // [thread-safe] Answers false when the host refuses the size.
    bool (*request_resize)(const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    // [thread-safe] The floating window was closed, or the connection lost.
    void (*closed)(const clap_host* host, bool was_destroyed);
};
static_assert(sizeof(clap_host_gui) == 40 && alignof(clap_host_gui) == 8);
static_assert(offsetof(clap_host_gui, resize_hints_changed) == 0);
static_assert(offsetof(clap_host_gui, request_resize) == 8);
static_assert(offsetof(clap_host_gui, request_show) == 16);
static_assert(offsetof(clap_host_gui, request_hide) == 24);
static_assert(offsetof(clap_host_gui, closed) == 32);

} // namespace clap
