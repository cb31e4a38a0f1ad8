/*
 * Connects WebView2 events to the callbacks held in WebViewAttributes and to the container window.
 * Registration goes through add_handler, which wraps a lambda as a COM callback and returns a
 * failed registration as a Status. When an event fires, its lambda reads what it needs from the
 * sender or the arguments, calls the stored callback and turns the answer into an HRESULT or a
 * put_ call on the arguments. Callbacks are moved into their lambda, or shared where several
 * lambdas need one, so they outlive the attributes they came from.
 */
#include "platform/win32/event_handlers.hpp"

#include <memory>

#include "text_rules.hpp"
#include "vartel_log/log.hpp"
#include "webview2_abi/callback.hpp"

namespace velm::webview2::win32 {

namespace {

constexpr const char* k_target = "velm::webview2::event_handlers";

// Registers `handler` through `add` (a pointer to an add_ method of `object`).
template <class Handler, class Object, class Add, class F>
Status add_handler(Object* object, Add add, F&& function) {
    // The local pointer is released on return, so from then on the callback lives by the reference
    // that `object` took when it was added.
    auto handler = webview2_abi::make_callback<Handler>(std::forward<F>(function));
    if (!handler) {
        return std::unexpected(webview2_error(E_OUTOFMEMORY));
    }
    // The token is dropped once the handler is added. Nothing here can unregister it later, so
    // whatever a lambda captures must stay valid for as long as `object` can raise the event.
    EventRegistrationToken token{};
    return check((object->*add)(handler.Get(), &token));
}

// A getter of a string, as text; the string is freed.
template <class Object, class Get>
Result<std::string> get_text(Object* object, Get get) {
    LPWSTR raw = nullptr;
    const HRESULT code = (object->*get)(&raw);
    // Taken before the code is checked, so a string set by a failing getter is freed too.
    std::string text = take_string(raw);
    if (FAILED(code)) {
        return std::unexpected(webview2_error(code));
    }
    return text;
}

// Brings an error from get_text or add_handler back to the HRESULT form that WebView2 expects. An
// error without a COM part, or with code 0, becomes E_FAIL, because returning 0 would be S_OK and
// report the failure as success.
HRESULT code_of(const ShellError& error) {
    const ComError* com = error.com_error();
    return com != nullptr && com->code != 0 ? static_cast<HRESULT>(com->code) : E_FAIL;
}

// A handler body that may throw: the failure is logged and answered as E_UNEXPECTED.
template <class F>
HRESULT guarded(const char* what, F&& body) noexcept {
    // An exception must not cross the COM boundary into the runtime, so both catch branches fall
    // through to the return below. An HRESULT returned by `body`, failed or not, passes through
    // unchanged and is not logged.
    try {
        return body();
    } catch (const std::exception& error) {
        VARTEL_LOG_ERROR(k_target, "{} handler failed: {}", what, error.what());
    } catch (...) {
        VARTEL_LOG_ERROR(k_target, "{} handler failed", what);
    }
    return E_UNEXPECTED;
}

// Registers one DownloadStarting handler that serves both callbacks. For each download it first
// subscribes the finish callback to the operation's state changes, then asks the start callback
// whether and where to save. ICoreWebView2_4 is required: without it the caller gets E_NOINTERFACE
// instead of callbacks that silently never fire.
Status add_download_handlers(ICoreWebView2* webview, WebViewAttributes& attributes) {
    const ComPtr<ICoreWebView2_4> webview4 = query<ICoreWebView2_4>(webview, IID_ICoreWebView2_4);
    if (!webview4) {
        return std::unexpected(webview2_error(E_NOINTERFACE));
    }
    // The handler runs once per download and must keep the callback between runs. Holding it
    // behind a shared pointer lets the lambda call it without being mutable; the optional inside
    // is empty when only the finish callback was given.
    auto started = std::make_shared<std::optional<DownloadStartedHandler>>(
        std::move(attributes.download_started_handler));
    std::shared_ptr<DownloadFinishedHandler> finished =
        std::move(attributes.download_finished_handler);
    return add_handler<ICoreWebView2DownloadStartingEventHandler>(
        webview4.Get(), &ICoreWebView2_4::add_DownloadStarting,
        [started, finished](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            return guarded("DownloadStarting", [&]() -> HRESULT {
                ComPtr<ICoreWebView2DownloadOperation> operation;
                if (HRESULT code = args->get_DownloadOperation(operation.GetAddressOf());
                    FAILED(code)) {
                    return code;
                }
                auto uri = get_text(operation.Get(), &ICoreWebView2DownloadOperation::get_Uri);
                if (!uri) {
                    return code_of(uri.error());
                }
                // Subscribed before the start callback is asked, so the finish callback is already
                // in place when the download is allowed to go on.
                if (finished) {
                    // The URL is copied, not moved: this lambda runs after the event has returned,
                    // while `uri` is still needed below for the start callback.
                    auto state_changed = [finished,
                                          url = *uri](ICoreWebView2DownloadOperation* sender,
                                                      IUnknown*) -> HRESULT {
                        COREWEBVIEW2_DOWNLOAD_STATE state{};
                        if (HRESULT code = sender->get_State(&state); FAILED(code)) {
                            return code;
                        }
                        if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
                            return S_OK;
                        }
                        // Past the in-progress check, any state but completed counts as a failed
                        // download. An interrupted one therefore reports (url, no path, false), a
                        // completed one (url, path, true).
                        const bool completed = state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
                        std::optional<std::filesystem::path> path;
                        if (completed) {
                            LPWSTR raw = nullptr;
                            // A path that can't be read does not hide the completion: the callback
                            // then gets `completed` true with an empty path.
                            if (SUCCEEDED(sender->get_ResultFilePath(&raw)) && raw != nullptr) {
                                path = std::filesystem::path(raw);
                            }
                            CoTaskMemFree(raw);
                        }
                        (*finished)(url, path, completed);
                        return S_OK;
                    };
                    if (auto added = add_handler<ICoreWebView2StateChangedEventHandler>(
                            operation.Get(), &ICoreWebView2DownloadOperation::add_StateChanged,
                            std::move(state_changed));
                        !added) {
                        return code_of(added.error());
                    }
                }
                // Without a start callback the arguments stay untouched, and WebView2 goes on with
                // its own path and download UI.
                if (started && *started) {
                    LPWSTR raw = nullptr;
                    if (HRESULT code = args->get_ResultFilePath(&raw); FAILED(code)) {
                        CoTaskMemFree(raw);
                        return code;
                    }
                    // Copied into a path so that the COM string can be freed before the callback
                    // runs, since a throwing callback would skip the free. A null string gives an
                    // empty path.
                    std::filesystem::path destination(raw == nullptr ? L"" : raw);
                    CoTaskMemFree(raw);
                    // `destination` is read again after the call, so a callback that takes it by
                    // reference can change it. For true the path is written back and Handled hides
                    // WebView2's download UI; for false the download is cancelled and the path is
                    // ignored.
                    if ((**started)(*uri, destination)) {
                        if (HRESULT code = args->put_ResultFilePath(destination.c_str());
                            FAILED(code)) {
                            return code;
                        }
                        return args->put_Handled(TRUE);
                    }
                    return args->put_Cancel(TRUE);
                }
                return S_OK;
            });
        });
}

} // namespace

// `container` is captured as a plain handle, and DestroyWindow works only on the thread that
// created the window, so the event must arrive on that thread.
Status add_window_close_requested(ICoreWebView2* webview, HWND container) {
    return add_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
        webview, &ICoreWebView2::add_WindowCloseRequested,
        [container](ICoreWebView2*, IUnknown*) -> HRESULT {
            if (DestroyWindow(container) == FALSE) {
                // GetLastError must be read right after the failed call, before another API call
                // can overwrite it.
                return HRESULT_FROM_WIN32(GetLastError());
            }
            return S_OK;
        });
}

// Stops at the first registration that fails. Handlers added before it stay on `webview`, and
// their callbacks have already left `attributes`, so a second call with the same attributes would
// not add them again.
Status add_optional_handlers(ICoreWebView2* webview, WebViewAttributes& attributes) {
    if (attributes.title_changed_handler) {
        auto status = add_handler<ICoreWebView2DocumentTitleChangedEventHandler>(
            webview, &ICoreWebView2::add_DocumentTitleChanged,
            [handler = std::move(*attributes.title_changed_handler)](ICoreWebView2* sender,
                                                                     IUnknown*) mutable {
                return guarded("DocumentTitleChanged", [&]() -> HRESULT {
                    auto title = get_text(sender, &ICoreWebView2::get_DocumentTitle);
                    if (!title) {
                        return code_of(title.error());
                    }
                    handler(*title);
                    return S_OK;
                });
            });
        // An optional that was moved from still holds a value, so it is emptied here. This comes
        // before the status check so that `attributes` ends up the same on success and failure.
        attributes.title_changed_handler.reset();
        if (!status) {
            return status;
        }
    }
    if (attributes.page_load_handler) {
        // Two events report to this one callback, so ownership becomes shared: `notify` is copied
        // into both lambdas and each copy keeps the callback alive.
        const std::shared_ptr<PageLoadHandler> handler = std::move(attributes.page_load_handler);
        auto notify = [handler](ICoreWebView2* sender, PageLoadEvent event) -> HRESULT {
            return guarded("page load", [&]() -> HRESULT {
                auto url = get_text(sender, &ICoreWebView2::get_Source);
                if (!url) {
                    return code_of(url.error());
                }
                (*handler)(event, *url);
                return S_OK;
            });
        };
        if (auto status = add_handler<ICoreWebView2ContentLoadingEventHandler>(
                webview, &ICoreWebView2::add_ContentLoading,
                [notify](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) {
                    return notify(sender, PageLoadEvent::Started);
                });
            !status) {
            return status;
        }
        // The event arguments are not read, so Finished says that the navigation has ended, not
        // that it succeeded.
        if (auto status = add_handler<ICoreWebView2NavigationCompletedEventHandler>(
                webview, &ICoreWebView2::add_NavigationCompleted,
                [notify](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs*) {
                    return notify(sender, PageLoadEvent::Finished);
                });
            !status) {
            return status;
        }
    }
    if (attributes.navigation_handler) {
        auto status = add_handler<ICoreWebView2NavigationStartingEventHandler>(
            webview, &ICoreWebView2::add_NavigationStarting,
            [handler = std::move(*attributes.navigation_handler)](
                ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) mutable {
                return guarded("NavigationStarting", [&]() -> HRESULT {
                    auto uri = get_text(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
                    if (!uri) {
                        return code_of(uri.error());
                    }
                    // The callback answers "may this load?" while WebView2 asks "cancel?", so the
                    // value is inverted: true gives Cancel FALSE and the navigation goes on.
                    return args->put_Cancel(handler(*uri) ? FALSE : TRUE);
                });
            });
        attributes.navigation_handler.reset();
        if (!status) {
            return status;
        }
    }
    if (attributes.new_window_handler) {
        auto status = add_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            webview, &ICoreWebView2::add_NewWindowRequested,
            [handler = std::move(*attributes.new_window_handler)](
                ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) mutable {
                return guarded("NewWindowRequested", [&]() -> HRESULT {
                    auto uri = get_text(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
                    if (!uri) {
                        return code_of(uri.error());
                    }
                    // A refused window is marked handled, so WebView2 opens nothing.
                    return args->put_Handled(handler(*uri) ? FALSE : TRUE);
                });
            });
        attributes.new_window_handler.reset();
        if (!status) {
            return status;
        }
    }
    // Downloads come last because they alone need a newer interface; a runtime without it fails
    // here only when a download callback was given.
    if (attributes.download_started_handler || attributes.download_finished_handler) {
        return add_download_handlers(webview, attributes);
    }
    return {};
}

Status add_web_message_received(ICoreWebView2* webview, std::optional<IpcHandler> ipc_handler) {
    return add_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        webview, &ICoreWebView2::add_WebMessageReceived,
        [handler = std::move(ipc_handler)](ICoreWebView2*,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) mutable {
            // With no callback the message is answered with success before its source or text is
            // read.
            if (!handler) {
                return S_OK;
            }
            return guarded("WebMessageReceived", [&]() -> HRESULT {
                auto source = get_text(args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source);
                if (!source) {
                    return code_of(source.error());
                }
                LPWSTR raw = nullptr;
                const HRESULT code = args->TryGetWebMessageAsString(&raw);
                // Taken before the check for the same reason as in get_text: the buffer is
                // released on either outcome.
                std::string message = take_string(raw);
                if (FAILED(code)) {
                    return code; // not a string: nothing is delivered
                }
                WebMessageRequest request;
                // A source that does not pass as a URI does not stop delivery: the body still
                // arrives, with `request.uri` left at its default.
                if (is_valid_uri(*source)) {
                    request.uri = std::move(*source);
                }
                request.body = std::move(message);
                (*handler)(std::move(request));
                return S_OK;
            });
        });
}

Status add_permission_requested(ICoreWebView2* webview) {
    return add_handler<ICoreWebView2PermissionRequestedEventHandler>(
        webview, &ICoreWebView2::add_PermissionRequested,
        [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PERMISSION_KIND kind{};
            if (HRESULT code = args->get_PermissionKind(&kind); FAILED(code)) {
                return code;
            }
            // For every other kind the state is left as it was, so WebView2 applies its default
            // handling, such as asking the user.
            if (kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ) {
                return args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
            }
            return S_OK;
        });
}

} // namespace velm::webview2::win32
