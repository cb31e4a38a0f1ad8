#pragma once
// `ShellError`: the one error type of the web-view shell.
//
// Builder steps record one, `build_as_child` and the view operations return one; nothing is
// logged where they arise. Whoever receives an error decides what to show: `display` is the
// text for people (the bridge puts "WebView error: " before it), `debug` names the kind and
// what it carries, for failure reports.
//
// Several kinds exist only so that the set of kinds and their texts stay complete; the
// Windows shell never raises them (see the list below).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velm::webview2 {

// An error of the COM layer below the shell, carried by `ShellError::WebView2Error`.
struct ComError {
    enum class Kind : std::uint8_t {
        System,        // a failing HRESULT and the system's message for it
        Callback,      // a completion handler reported a failure in words
        TaskCancelled, // a wait for a completion was ended (WM_QUIT)
        SendFailed,    // a completion could not be handed to its waiter
    };
    Kind kind = Kind::System;
    std::int32_t code = 0; // HRESULT, System only
    std::string message;   // System: the system's text; Callback: the handler's text

    // System(0x80004005, "Unspecified error"), Callback("..."), TaskCancelled, SendFailed
    [[nodiscard]] std::string debug() const;
};

// An I/O failure (listing the browser-extension folder).
struct IoError {
    std::int32_t code = 0; // the system's error number, 0 when there is none
    std::string message;
};

enum class WindowHandleProblem : std::uint8_t { NotSupported, Unavailable };

// Kinds in declaration order. Raised on Windows: Io, WebView2Error, HttpError,
// WindowHandleError, UnsupportedWindowHandle, DuplicateCustomProtocol.
enum class ShellErrorKind : std::uint8_t {
    InitScriptError,
    RpcScriptError,
    NulError,
    ReceiverError,
    SenderError,
    MessageSender,
    Io,
    WebView2Error,
    HttpError,
    ProxyEndpointCreationFailed,
    WindowHandleError,
    UnsupportedWindowHandle,
    Utf8Error,
    NotMainThread,
    CustomProtocolTaskInvalid,
    UrlSchemeRegisterError,
    DuplicateCustomProtocol,
    ContextDuplicateCustomProtocol,
};

class ShellError {
public:
    // Kinds that carry nothing (InitScriptError, MessageSender, ReceiverError, SenderError,
    // ProxyEndpointCreationFailed, UnsupportedWindowHandle, NotMainThread,
    // CustomProtocolTaskInvalid).
    static ShellError plain(ShellErrorKind kind);
    static ShellError rpc_script(std::string first, std::string second);
    static ShellError nul(std::size_t position);
    static ShellError io(IoError error);
    static ShellError webview2(ComError error);
    static ShellError http(std::string text);
    static ShellError window_handle(WindowHandleProblem problem);
    // `error_length` empty: the input ended inside a sequence.
    static ShellError utf8(std::size_t valid_up_to, std::optional<std::uint8_t> error_length);
    static ShellError url_scheme_register(std::string scheme);
    static ShellError duplicate_custom_protocol(std::string name);
    static ShellError context_duplicate_custom_protocol(std::string name);

    [[nodiscard]] ShellErrorKind kind() const noexcept { return kind_; }
    // The COM error of a WebView2Error (empty for other kinds).
    [[nodiscard]] const ComError* com_error() const noexcept;
    // The name of a DuplicateCustomProtocol, the scheme of a UrlSchemeRegisterError, ...
    [[nodiscard]] const std::string& text() const noexcept { return first_; }

    [[nodiscard]] std::string display() const;
    [[nodiscard]] std::string debug() const;

private:
    explicit ShellError(ShellErrorKind kind) noexcept
        : kind_(kind) {}

    ShellErrorKind kind_;
    std::string first_;
    std::string second_;
    std::size_t number_ = 0;
    std::optional<std::uint8_t> length_;
    WindowHandleProblem handle_problem_ = WindowHandleProblem::Unavailable;
    IoError io_;
    ComError com_;
};

// The display text of `error`; the error is consumed.
std::string webview_error_to_string(ShellError&& error);

// Name of a kind as written in the debug form ("WebView2Error").
const char* shell_error_kind_name(ShellErrorKind kind) noexcept;

} // namespace velm::webview2
