#pragma once
// Work that other threads hand to the container window's thread.
//
// A task travels as the wParam of a "Velm::ExecMsg" message posted to the container, where
// the exec subclass runs it. The container keeps every task it was sent until the task has
// run, so a task whose message never arrives (posting failed, or the window went first) is
// still released, on the window's thread, when the view is torn down; the subclass runs only
// pointers it still holds, so a stray message cannot run or free anything twice.

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace velm::webview2::win32 {

using PostedTask = std::move_only_function<void()>;

// The message id registered for "Velm::ExecMsg", looked up once per process.
UINT exec_message_id() noexcept;

class PostedTasks {
public:
    // [any-thread] Posts `task` to `container`. False when the tasks were already closed (the
    // task is released here) or the post failed (the task is kept until `close`).
    bool post(HWND container, PostedTask task) noexcept;

    // [window-thread] Runs and frees the task `raw` if it is still open.
    void run(void* raw) noexcept;

    // [window-thread] Releases every open task unrun; later posts are refused.
    void close() noexcept;

    [[nodiscard]] std::size_t open_count() noexcept;

private:
    std::mutex mutex_;
    std::unordered_set<PostedTask*> open_;
    bool closed_ = false;
};

// The container's subclass procedure for posted tasks; reference data: the `PostedTasks`.
LRESULT CALLBACK exec_msg_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR id, DWORD_PTR data) noexcept;

inline constexpr UINT_PTR k_exec_subclass_id = 1126;

} // namespace velm::webview2::win32
