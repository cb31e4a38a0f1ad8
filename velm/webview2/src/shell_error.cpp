/*
 * Builds ShellError values and turns them into text. A factory fixes the kind and fills just the
 * fields that kind uses; several kinds share first_ and number_, so a field means something only
 * together with kind_. Both display and debug switch on kind_ to pick the fields: display gives a
 * message for people, while debug starts with the kind's name and quotes its texts. A WebView2
 * error's ComError appears in its debug form in both.
 */
#include "velm_webview2/shell_error.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include "vartel_utils/quoted_text.hpp"

namespace velm::webview2 {

namespace {

// A text as the debug form quotes it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted(const std::string& text) {
    return quorvane::quoted(text, quorvane::QuoteForm::debug_braced);
}

// The cast shows the bit pattern instead of a sign: E_POINTER, stored as -2147467261, comes out as
// 0x80004003. That is 10 characters plus the terminator, so the 16-byte buffer has room to spare.
std::string hex_code(std::int32_t code) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%08X", static_cast<std::uint32_t>(code));
    return text.data();
}

std::string io_debug(const IoError& error) {
    return "IoError { code: " + std::to_string(error.code) + ", message: " + quoted(error.message) +
           " }";
}

// No length means the text ended in the middle of a sequence; otherwise it is the number of bad
// bytes. With 3 valid bytes and a length of 1 the result is: invalid utf-8 sequence of 1 bytes
// from index 3.
std::string utf8_display(std::size_t valid_up_to, std::optional<std::uint8_t> length) {
    if (!length) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
    }
    return "invalid utf-8 sequence of " + std::to_string(*length) + " bytes from index " +
           std::to_string(valid_up_to);
}

} // namespace

// System alone prints the code; Callback prints just its message, and the last two kinds add
// nothing to their name.
std::string ComError::debug() const {
    switch (kind) {
    case Kind::System:
        return "System(" + hex_code(code) + ", " + quoted(message) + ")";
    case Kind::Callback:
        return "Callback(" + quoted(message) + ")";
    case Kind::TaskCancelled:
        return "TaskCancelled";
    case Kind::SendFailed:
        return "SendFailed";
    }
    // Reached only if kind holds a value outside its enumerators, since the cases above all
    // return.
    return "System";
}

// The name opens the debug text, so changing a string here changes that text for the kind. The
// strings are literals: the pointer stays valid and the caller must not free it.
const char* shell_error_kind_name(ShellErrorKind kind) noexcept {
    switch (kind) {
    case ShellErrorKind::InitScriptError:
        return "InitScriptError";
    case ShellErrorKind::RpcScriptError:
        return "RpcScriptError";
    case ShellErrorKind::NulError:
        return "NulError";
    case ShellErrorKind::ReceiverError:
        return "ReceiverError";
    case ShellErrorKind::SenderError:
        return "SenderError";
    case ShellErrorKind::MessageSender:
        return "MessageSender";
    case ShellErrorKind::Io:
        return "Io";
    case ShellErrorKind::WebView2Error:
        return "WebView2Error";
    case ShellErrorKind::HttpError:
        return "HttpError";
    case ShellErrorKind::ProxyEndpointCreationFailed:
        return "ProxyEndpointCreationFailed";
    case ShellErrorKind::WindowHandleError:
        return "WindowHandleError";
    case ShellErrorKind::UnsupportedWindowHandle:
        return "UnsupportedWindowHandle";
    case ShellErrorKind::Utf8Error:
        return "Utf8Error";
    case ShellErrorKind::NotMainThread:
        return "NotMainThread";
    case ShellErrorKind::CustomProtocolTaskInvalid:
        return "CustomProtocolTaskInvalid";
    case ShellErrorKind::UrlSchemeRegisterError:
        return "UrlSchemeRegisterError";
    case ShellErrorKind::DuplicateCustomProtocol:
        return "DuplicateCustomProtocol";
    case ShellErrorKind::ContextDuplicateCustomProtocol:
        return "ContextDuplicateCustomProtocol";
    }
    return "ShellError";
}

// Meant for kinds without data. A kind that has data would print whatever its fields were
// initialized to, so build it with its own factory.
ShellError ShellError::plain(ShellErrorKind kind) {
    return ShellError(kind);
}

ShellError ShellError::rpc_script(std::string first, std::string second) {
    ShellError error(ShellErrorKind::RpcScriptError);
    error.first_ = std::move(first);
    error.second_ = std::move(second);
    return error;
}

ShellError ShellError::nul(std::size_t position) {
    ShellError error(ShellErrorKind::NulError);
    error.number_ = position;
    return error;
}

ShellError ShellError::io(IoError io) {
    ShellError error(ShellErrorKind::Io);
    error.io_ = std::move(io);
    return error;
}

ShellError ShellError::webview2(ComError com) {
    ShellError error(ShellErrorKind::WebView2Error);
    error.com_ = std::move(com);
    return error;
}

ShellError ShellError::http(std::string text) {
    ShellError error(ShellErrorKind::HttpError);
    error.first_ = std::move(text);
    return error;
}

ShellError ShellError::window_handle(WindowHandleProblem problem) {
    ShellError error(ShellErrorKind::WindowHandleError);
    error.handle_problem_ = problem;
    return error;
}

// An absent error_length must stay absent rather than become 0: utf8_display would then report an
// invalid sequence of 0 bytes instead of an incomplete one.
ShellError ShellError::utf8(std::size_t valid_up_to, std::optional<std::uint8_t> error_length) {
    ShellError error(ShellErrorKind::Utf8Error);
    error.number_ = valid_up_to;
    error.length_ = error_length;
    return error;
}

ShellError ShellError::url_scheme_register(std::string scheme) {
    ShellError error(ShellErrorKind::UrlSchemeRegisterError);
    error.first_ = std::move(scheme);
    return error;
}

ShellError ShellError::duplicate_custom_protocol(std::string name) {
    ShellError error(ShellErrorKind::DuplicateCustomProtocol);
    error.first_ = std::move(name);
    return error;
}

ShellError ShellError::context_duplicate_custom_protocol(std::string name) {
    ShellError error(ShellErrorKind::ContextDuplicateCustomProtocol);
    error.first_ = std::move(name);
    return error;
}

// The pointer leads into this object and must not outlive it. Other kinds give null, as their
// factories leave com_ unfilled.
const ComError* ShellError::com_error() const noexcept {
    return kind_ == ShellErrorKind::WebView2Error ? &com_ : nullptr;
}

// Texts from first_ and io_ go in unescaped, so a line break inside them survives; debug escapes
// them.
std::string ShellError::display() const {
    switch (kind_) {
    case ShellErrorKind::InitScriptError:
        return "Failed to initialize the script";
    case ShellErrorKind::RpcScriptError:
        return "Bad RPC request: " + first_ + " ((1))";
    case ShellErrorKind::NulError:
        return "nul byte found in provided data at position: " + std::to_string(number_);
    case ShellErrorKind::ReceiverError:
        return "receiving on a closed channel";
    case ShellErrorKind::SenderError:
        return "sending on a closed channel";
    case ShellErrorKind::MessageSender:
        return "Failed to send the message";
    case ShellErrorKind::Io:
        return "IO error: " + io_.message;
    case ShellErrorKind::WebView2Error:
        return "WebView2 error: " + com_.debug();
    case ShellErrorKind::HttpError:
        return first_;
    case ShellErrorKind::ProxyEndpointCreationFailed:
        return "Failed to create proxy endpoint";
    case ShellErrorKind::WindowHandleError:
        return handle_problem_ == WindowHandleProblem::Unavailable
                   ? "the underlying handle is not available"
                   : "the underlying handle cannot be represented by the window handle kind";
    case ShellErrorKind::UnsupportedWindowHandle:
        return "the window handle kind is not supported";
    case ShellErrorKind::Utf8Error:
        return utf8_display(number_, length_);
    case ShellErrorKind::NotMainThread:
        return "not on the main thread";
    case ShellErrorKind::CustomProtocolTaskInvalid:
        return "Custom protocol task is invalid.";
    case ShellErrorKind::UrlSchemeRegisterError:
        return "Failed to register URL scheme: " + first_ +
               ", could be due to invalid URL scheme or the scheme is already registered.";
    case ShellErrorKind::DuplicateCustomProtocol:
        return "Duplicate custom protocol '" + first_ + "' registered on the WebViewBuilder";
    case ShellErrorKind::ContextDuplicateCustomProtocol:
        return "Duplicate custom protocol '" + first_ +
               "' registered on the same web context on Linux";
    }
    return "unknown shell error";
}

// Data follows the name in parentheses, and structured data repeats a type name inside: nul(4)
// gives NulError(NulError { position: 4 }).
std::string ShellError::debug() const {
    const std::string name = shell_error_kind_name(kind_);
    switch (kind_) {
    case ShellErrorKind::RpcScriptError:
        return name + "(" + quoted(first_) + ", " + quoted(second_) + ")";
    case ShellErrorKind::NulError:
        return name + "(NulError { position: " + std::to_string(number_) + " })";
    case ShellErrorKind::ReceiverError:
        return name + "(RecvError)";
    case ShellErrorKind::SenderError:
        return name + "(SendError)";
    case ShellErrorKind::Io:
        return name + "(" + io_debug(io_) + ")";
    case ShellErrorKind::WebView2Error:
        return name + "(" + com_.debug() + ")";
    case ShellErrorKind::HttpError:
    case ShellErrorKind::UrlSchemeRegisterError:
    case ShellErrorKind::DuplicateCustomProtocol:
    case ShellErrorKind::ContextDuplicateCustomProtocol:
        return name + "(" + quoted(first_) + ")";
    case ShellErrorKind::WindowHandleError:
        return name + (handle_problem_ == WindowHandleProblem::Unavailable ? "(Unavailable)"
                                                                           : "(NotSupported)");
    case ShellErrorKind::Utf8Error:
        // to_string turns the 8-bit length into digits, giving Some(1) for 1; appended directly,
        // it would add one raw character.
        return name + "(Utf8Error { valid_up_to: " + std::to_string(number_) + ", error_len: " +
               (length_ ? "Some(" + std::to_string(*length_) + ")" : std::string("None")) + " })";
    // Kinds without data print their name alone. Because of this label, a new kind with data also
    // lands here, without a compiler warning, until it gets its own case.
    default:
        return name;
    }
}

// Takes the error over: its contents move into a local that dies on return, so the caller's object
// is left moved-from. The returned text is a string of its own and outlives both.
std::string webview_error_to_string(ShellError&& error) {
    const ShellError consumed = std::move(error);
    return consumed.display();
}

} // namespace velm::webview2
