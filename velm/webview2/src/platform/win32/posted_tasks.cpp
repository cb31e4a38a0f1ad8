/*
 * Carries tasks to a window's thread as raw pointers inside a registered window message. `post`
 * boxes a task, records it in `open_` and posts the pointer; the subclass procedure receives it
 * and `run` takes the task back out and calls it. The set owns each waiting task, so `close` can
 * release those whose message never arrives. One mutex guards the set and the closed flag.
 */
#include "platform/win32/posted_tasks.hpp"

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "vartel_log/log.hpp"

namespace velm::webview2::win32 {

namespace {
constexpr const char* k_target = "velm::webview2";
}

UINT exec_message_id() noexcept {
    static const UINT id = RegisterWindowMessageA("Velm::ExecMsg");
    return id;
}

bool PostedTasks::post(HWND container, PostedTask task) noexcept {
    std::unique_ptr<PostedTask> boxed;
    try {
        boxed = std::make_unique<PostedTask>(std::move(task));
    } catch (...) {
        return false;
    }
    PostedTask* raw = boxed.get();
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false; // the view is gone; the task is released unrun here
        }
        try {
            open_.insert(raw);
        } catch (...) {
            return false;
        }
        // Ownership passes to the set only after the insert has succeeded; until then `boxed`
        // frees the task on every early return.
        boxed.release();
    }
    // Still open, so the view's teardown releases it if the message never comes.
    return PostMessageW(container, exec_message_id(), reinterpret_cast<WPARAM>(raw), 0) != FALSE;
}

void PostedTasks::run(void* raw) noexcept {
    std::unique_ptr<PostedTask> task;
    {
        std::lock_guard lock(mutex_);
        // Looked up before it is dereferenced: a message may arrive after `close` has already
        // released its task, and is then ignored.
        const auto found = open_.find(static_cast<PostedTask*>(raw));
        if (found == open_.end()) {
            return;
        }
        task.reset(*found);
        open_.erase(found);
    }
    // Called after the lock is released, so a task can post another one without entering the mutex
    // again.
    try {
        (*task)();
    } catch (const std::exception& error) {
        VARTEL_LOG_ERROR(k_target, "posted task failed: {}", error.what());
    } catch (...) {
        VARTEL_LOG_ERROR(k_target, "posted task failed");
    }
}

void PostedTasks::close() noexcept {
    std::vector<std::unique_ptr<PostedTask>> released;
    {
        std::lock_guard lock(mutex_);
        // Set under the same lock that `post` checks, so no task can slip into the set after it
        // has been emptied.
        closed_ = true;
        released.reserve(open_.size());
        for (PostedTask* task : open_) {
            released.emplace_back(task);
        }
        open_.clear();
    }
    // `released` goes here, outside the lock: tasks may hold COM objects whose release calls
    // back into the runtime.
}

std::size_t PostedTasks::open_count() noexcept {
    std::lock_guard lock(mutex_);
    return open_.size();
}

LRESULT CALLBACK exec_msg_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR /*id*/, DWORD_PTR data) noexcept {
    // The id is 0 if registration failed, and 0 is also WM_NULL, which must go on to the default
    // procedure.
    if (message == exec_message_id() && message != 0) {
        // `data` is a plain pointer, so the PostedTasks must outlive the subclass.
        if (auto* tasks = reinterpret_cast<PostedTasks*>(data); tasks != nullptr) {
            tasks->run(reinterpret_cast<void*>(wparam));
        }
        RedrawWindow(window, nullptr, nullptr, RDW_INTERNALPAINT);
        return 0;
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

} // namespace velm::webview2::win32
