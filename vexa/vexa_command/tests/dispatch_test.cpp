// Page commands end to end on a real run loop: message in, handler, reply script out.
#include <gtest/gtest.h>

#include <limits>

#include "loop_fixture.hpp"
#include "run_loop/promise.hpp"
#include "support/recording_web_view.hpp"
#include "vexa_command/invoke.hpp"

namespace vexa {
namespace {

using nlohmann::json;
using vartel::run_loop::testing::LoopScope;
using vartel::run_loop::testing::pump_for;
using vartel::run_loop::testing::pump_until;

// `literal_html` is false, so "about:blank" is refused in these tests.
const InvokeOrigins editor_origins{{"http://quorvane.localhost"}, false};
constexpr const char* editor_url = "http://quorvane.localhost/";

// The error id is always callback + 1: a command posted with callback 4 answers on 4 and fails on
// 5, so the number in a reply shows which way it went.
std::string message(std::string_view cmd, std::uint32_t callback, json inner = json::object()) {
    return json{{"cmd", cmd}, {"callback", callback}, {"error", callback + 1}, {"inner", inner}}
        .dump();
}

// A handler whose calls finish when the test completes them.
class DeferredHandler final : public CommandHandler {
public:
    vartel::run_loop::Future<CommandResult> call(const CommandContext& context) override {
        auto [promise, future] = vartel::run_loop::make_promise<CommandResult>();
        pending.push_back(std::move(promise));
        // Records the argument "n", or 0 when absent, so that a test can see in which order the
        // calls started.
        commands.push_back(context.args.value("n", 0));
        // A future that completes without a value becomes the command error "dropped", so the
        // dispatch still gets a result.
        return vartel::run_loop::map(std::move(future), [](auto outcome) -> CommandResult {
            return outcome ? std::move(*outcome) : std::unexpected(json("dropped"));
        });
    }
    // One promise per call in start order; setting entry i finishes call i, and the test picks the
    // order.
    std::vector<vartel::run_loop::Promise<CommandResult>> pending;
    std::vector<int> commands;
};

// Registers one command for each kind of outcome but stores no web view, so each test decides
// whether there is one. Tests post through `on_ipc_message`, pump the loop and read the scripts
// the view recorded.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // Builds a handler that gives the same fixed result on every call.
        auto answer = [](CommandResult result) {
            return immediate_handler([result](const CommandContext&) { return result; });
        };
        // Echo returns its arguments and counts its runs; `calls` staying 0 is how the refusal
        // tests show that no handler ran.
        registry->register_command("echo", immediate_handler([this](const CommandContext& c) {
                                       ++calls;
                                       return CommandResult(c.args);
                                   }));
        registry->register_command("null", answer(json(nullptr)));
        registry->register_command("text_error", answer(std::unexpected(json("bad input"))));
        registry->register_command("object_error", answer(std::unexpected(json{{"code", 2}})));
        // NaN is a legal `json` value but has no JSON text, so this success must reach the page as
        // null.
        registry->register_command("nan", answer(std::numeric_limits<double>::quiet_NaN()));
        // The same problem on the error side: dispatch has to replace the infinity with a readable
        // message.
        registry->register_command(
            "nan_error", answer(std::unexpected(json(std::numeric_limits<double>::infinity()))));
        registry->register_command("deferred", deferred);
    }

    void post(std::string text, std::string url = editor_url) {
        on_ipc_message(registry, editor_origins, IpcMessage{std::move(url), std::move(text)});
    }
    // `n` is the total recorded in `log`, not the number of new scripts.
    bool wait_for_scripts(std::size_t n) {
        return pump_until([&] { return log->scripts.size() >= n; });
    }

    // Declared first and so destroyed last: the registry, with any view it holds, goes while the
    // loop still exists.
    LoopScope loop;
    std::shared_ptr<testing::ViewLog> log = std::make_shared<testing::ViewLog>();
    std::shared_ptr<CommandRegistry> registry = std::make_shared<CommandRegistry>();
    std::shared_ptr<DeferredHandler> deferred = std::make_shared<DeferredHandler>();
    int calls = 0;
};

TEST_F(Dispatch, RepliesWithTheExactScripts) {
    set_registry_webview(*registry, testing::make_recording_view(log));
    struct Row {
        std::string message;
        std::string reply;
    };
    // Even ids are answers and odd ids errors, as `message` sets them. The echo row sends "b"
    // before "a" and gets them back sorted, since `json` objects keep their keys in order; 960.0
    // keeps its fraction.
    const Row rows[] = {
        {message("echo", 0, {{"b", 1.5}, {"a", 960.0}}),
         R"(window.__VEXA_INTERNALS__.invoke[0]({"a":960.0,"b":1.5}))"},
        {message("null", 2), "window.__VEXA_INTERNALS__.invoke[2](null)"},
        {message("text_error", 4),
         R"(window.__VEXA_INTERNALS__.invoke[5](new Error("bad input")))"},
        {message("object_error", 6),
         R"(window.__VEXA_INTERNALS__.invoke[7](new Error({"code":2})))"},
        {message("missing", 8),
         R"(window.__VEXA_INTERNALS__.invoke[9](new Error("Command not found: missing")))"},
        {message("nan", 10), "window.__VEXA_INTERNALS__.invoke[10](null)"},
        {message("nan_error", 12),
         R"(window.__VEXA_INTERNALS__.invoke[13](new Error("Failed to serialize error: inf is not a JSON number")))"},
    };
    for (const auto& row : rows) {
        // Waiting for one script more than before ties each reply to its own message.
        const std::size_t before = log->scripts.size();
        post(row.message);
        ASSERT_TRUE(wait_for_scripts(before + 1)) << row.message;
        EXPECT_EQ(log->scripts.back(), row.reply);
    }
}

TEST_F(Dispatch, MessagesThatAreNoRequestGetNoReplyAndRunNothing) {
    set_registry_webview(*registry, testing::make_recording_view(log));
    // In turn: text after the object, no "error" field, an array as "inner", a negative callback
    // and a fractional one.
    for (const std::string& text :
         {message("echo", 0) + " x", std::string(R"({"cmd":"echo","callback":0,"inner":{}})"),
          std::string(R"({"cmd":"echo","callback":0,"error":1,"inner":[]})"),
          std::string(R"({"cmd":"echo","callback":-1,"error":1,"inner":{}})"),
          std::string(R"({"cmd":"echo","callback":0.5,"error":1,"inner":{}})")}) {
        post(text);
    }
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // before the checks.
    pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log->scripts.empty());
}

// No view is stored. The known command must not run, and the unknown one passes the same way
// without an error reply.
TEST_F(Dispatch, WithoutAWebViewNoHandlerRuns) {
    post(message("echo", 0));
    post(message("missing", 2));
    pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
}

TEST_F(Dispatch, MessagesFromOtherDocumentsAreRefused) {
    set_registry_webview(*registry, testing::make_recording_view(log));
    // Another host, the literal document that these origins do not admit, the right host under
    // another scheme, and no URL at all.
    for (const char* url :
         {"http://evil.example/", "about:blank", "https://quorvane.localhost/", ""}) {
        post(message("echo", 0), url);
    }
    pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log->scripts.empty());
    post(message("echo", 0)); // the editor's own document still gets its answer
    ASSERT_TRUE(wait_for_scripts(1));
    EXPECT_EQ(calls, 1);
}

TEST_F(Dispatch, RepliesGoInTheOrderTheHandlersFinish) {
    set_registry_webview(*registry, testing::make_recording_view(log));
    post(message("deferred", 0, {{"n", 1}}));
    post(message("deferred", 2, {{"n", 2}}));
    // Both calls must have started before either is finished, otherwise the finishing order would
    // prove nothing.
    ASSERT_TRUE(pump_until([&] { return deferred->pending.size() == 2; }));
    EXPECT_EQ(deferred->commands, (std::vector<int>{1, 2})); // started in arrival order
    // The second call finishes first, so its answer, id 2, is script 0; the first call then fails
    // on its error id 1 as script 1.
    deferred->pending[1].set_value(json("second"));
    ASSERT_TRUE(wait_for_scripts(1));
    deferred->pending[0].set_value(std::unexpected(json("first failed")));
    ASSERT_TRUE(wait_for_scripts(2));
    EXPECT_EQ(log->scripts[0], R"(window.__VEXA_INTERNALS__.invoke[2]("second"))");
    EXPECT_EQ(log->scripts[1], R"(window.__VEXA_INTERNALS__.invoke[1](new Error("first failed")))");
}

// The view has two owners while the call runs, the slot and the call's context. Taking and
// resetting the slot's handle leaves the context's, so the view closes only when the handler's
// future completes.
TEST_F(Dispatch, EmptyingTheSlotDropsLaterRepliesAndClosesTheViewOnceTheCallEnds) {
    set_registry_webview(*registry, testing::make_recording_view(log));
    post(message("deferred", 0));
    ASSERT_TRUE(pump_until([&] { return deferred->pending.size() == 1; }));
    std::optional<WebviewRef> taken = take_registry_webview(*registry);
    ASSERT_TRUE(taken);
    taken.reset();
    EXPECT_FALSE(log->closed); // the running call still holds the view
    deferred->pending[0].set_value(json("late"));
    ASSERT_TRUE(pump_until([&] { return log->closed; }));
    // The late answer finds the slot empty and is dropped, not sent to the closing view.
    EXPECT_TRUE(log->scripts.empty());
}

TEST_F(Dispatch, AReplyOfAnEarlierPageNeverReachesTheViewOpenedAfterIt) {
    set_registry_webview(*registry, testing::make_recording_view(log));
    post(message("deferred", 0));
    ASSERT_TRUE(pump_until([&] { return deferred->pending.size() == 1; }));
    // The second view records into its own log, so a script sent to the wrong page would show up
    // there.
    auto later = std::make_shared<testing::ViewLog>();
    set_registry_webview(*registry, testing::make_recording_view(later)); // a new editor
    deferred->pending[0].set_value(json("for the first page"));
    // The first view closes once the old call lets go of it. Its reply is settled in that same
    // resumption, so by now it has been either dropped or sent.
    ASSERT_TRUE(pump_until([&] { return log->closed; }));
    post(message("echo", 4, {{"n", 5}})); // the new page's own call is answered
    ASSERT_TRUE(pump_until([&] { return !later->scripts.empty(); }));
    // Comparing the whole list proves that the new page saw its own answer and nothing from the
    // earlier call.
    EXPECT_EQ(later->scripts,
              (std::vector<std::string>{R"(window.__VEXA_INTERNALS__.invoke[4]({"n":5}))"}));
    EXPECT_TRUE(log->scripts.empty());
}

// A plain test, because the fixture would keep a loop alive. The scope opens and closes a loop on
// this thread before the message arrives.
TEST(DispatchWithoutLoop, AMessageAfterTheLoopHasShutDownIsDropped) {
    auto registry = std::make_shared<CommandRegistry>();
    int calls = 0;
    registry->register_command("echo", immediate_handler([&](const CommandContext&) {
                                   ++calls;
                                   return CommandResult(json(true));
                               }));
    { LoopScope loop; }
    on_ipc_message(registry, editor_origins, IpcMessage{editor_url, message("echo", 0)});
    // No pumping is needed: the message is refused inside `on_ipc_message`, before anything is
    // spawned.
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace vexa
