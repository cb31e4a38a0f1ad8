/*
 * Holds the developer editor page as one HTML text and hands it out as a view. When the page
 * loads, its script asks `init_gui_state` for the plug-in name and parameters, builds one row per
 * parameter, and then subscribes a channel for later values. User edits go out as
 * `apply_param_change` requests through a queue per parameter, and the JSON box goes through
 * `execute_device_command`. The stored text has plain line feeds; `with_crlf` converts it once and
 * `builtin_dev_page` keeps the result for later calls.
 */
#include "vartel_clavo_device_adapter/gui/builtin_dev_page.hpp"

#include <string>

namespace vartel::clavo_device_adapter {

namespace {

// The raw string ends at the first `)page"`, so the page itself must not contain that sequence.
// Its command names, argument keys and the `param-values` message shape have to match
// device_commands.cpp. `load` fills `paramViews` before it subscribes, because the first values
// message is matched against those views. Choice values are spread over 0..1: three options get 0,
// 0.5 and 1, and a single option gets 0 because the divisor is at least 1. A slider being dragged
// and a focused select ignore incoming values, so an update cannot pull a control out of the
// user's hand.
constexpr char k_page[] = R"page(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vartel Builtin Dev UI</title>
<style>
body { font-family: -apple-system, sans-serif; margin: 16px; background: #111; color: #eee; }
h1, h2 { margin: 0 0 10px; }
.row { margin: 10px 0; padding: 10px; border: 1px solid #333; border-radius: 8px; }
input[type=range] { width: 100%; }
textarea, input, button, select { background: #1d1d1d; color: #eee; border: 1px solid #444; border-radius: 6px; padding: 8px; }
textarea { width: 100%; min-height: 120px; }
.muted { color: #bbb; font-size: 12px; }
pre { white-space: pre-wrap; background: #0b0b0b; border: 1px solid #333; padding: 8px; border-radius: 8px; }
</style>
</head>
<body>
<h1 id="title">Builtin Device</h1>
<p class="muted">開発者向けUI: パラメータ操作とJSONコマンド送信</p>
<div id="params"></div>
<h2>JSON Command</h2>
<div class="row">
<label>command</label>
<textarea id="commandJson">{"type":"show_window"}</textarea>
<button id="sendBtn">Send Command</button>
<pre id="cmdResult"></pre>
</div>
<script>
const paramViews = new Map();
let paramChannel = null;
function vexaInvoke(command, args = {}) {
  if (typeof window.invoke !== "function") throw new Error("window.invoke is not available");
  return window.invoke(command, args);
}
function fmt(v) { return Number(v).toFixed(4); }
function makeQueue(paramId) {
  let chain = Promise.resolve();
  return (request) => {
    const send = () => vexaInvoke("apply_param_change", { request: Object.assign({ param_id: paramId }, request) });
    const next = chain.then(() => send().catch(() => send()));
    chain = next.catch(() => {});
    return next;
  };
}
function addRow(p) {
  const row = document.createElement("div");
  row.className = "row";
  const head = document.createElement("div");
  head.textContent = p.display_name + " (" + p.param_id + ")";
  row.appendChild(head);
  const queue = makeQueue(p.param_id);
  const options = Array.isArray(p.options) ? p.options : [];
  if (p.kind === "choice" && options.length > 0) {
    const select = document.createElement("select");
    options.forEach((label, i) => {
      const option = document.createElement("option");
      option.textContent = label;
      option.value = String(i / Math.max(1, options.length - 1));
      select.appendChild(option);
    });
    select.value = String(p.value);
    const view = { kind: "choice", select, focused: false };
    select.addEventListener("focus", () => { view.focused = true; queue({ gesture: "begin" }); });
    select.addEventListener("blur", () => { view.focused = false; queue({ gesture: "end" }); });
    select.addEventListener("change", () => {
      queue({ value: Number(select.value) });
      if (view.focused) { queue({ gesture: "end" }); view.focused = false; }
    });
    row.appendChild(select);
    paramViews.set(p.param_id, view);
  } else {
    const range = document.createElement("input");
    range.type = "range";
    range.min = "0";
    range.max = "1";
    range.step = String(p.step == null ? 0.0001 : p.step);
    range.value = String(p.value);
    const line = document.createElement("div");
    line.className = "muted";
    line.textContent = p.text + " (" + fmt(p.value) + ")";
    const view = { kind: "slider", range, line, dragging: false };
    let queued = null;
    let sending = false;
    const pump = async () => {
      if (sending) return;
      sending = true;
      while (queued !== null) {
        const value = queued;
        queued = null;
        try {
          const answer = await queue({ value });
          const text = answer && answer.text != null ? answer.text : fmt(value);
          line.textContent = text + " (" + fmt(value) + ")";
        } catch (e) {}
      }
      sending = false;
    };
    const push = () => { queued = Number(range.value); pump(); };
    range.addEventListener("input", () => { line.textContent = fmt(range.value); push(); });
    range.addEventListener("change", push);
    const begin = () => { if (!view.dragging) { view.dragging = true; queue({ gesture: "begin" }); } };
    const end = () => { if (view.dragging) { view.dragging = false; queue({ gesture: "end" }); } };
    range.addEventListener("mousedown", begin);
    range.addEventListener("touchstart", begin);
    range.addEventListener("mouseup", end);
    range.addEventListener("touchend", end);
    range.addEventListener("mouseleave", end);
    row.appendChild(range);
    row.appendChild(line);
    paramViews.set(p.param_id, view);
  }
  document.getElementById("params").appendChild(row);
}
function onParamValues(message) {
  if (!message || message.type !== "param-values" || !Array.isArray(message.values)) return;
  for (const entry of message.values) {
    const view = paramViews.get(Number(entry.param_id));
    const value = Number(entry.value);
    if (!view || !Number.isFinite(value)) continue;
    if (view.kind === "slider") {
      if (view.dragging) continue;
      view.range.value = String(value);
      view.line.textContent = fmt(value);
    } else if (!view.focused) {
      view.select.value = String(value);
    }
  }
}
async function load() {
  try {
    const state = await vexaInvoke("init_gui_state");
    document.getElementById("title").textContent = (state && state.plugin_name) || "Builtin Device";
    document.getElementById("params").innerHTML = "";
    paramViews.clear();
    for (const p of (state && state.params) || []) addRow(p);
    paramChannel = new window.Channel(onParamValues);
    await vexaInvoke("subscribe_param_updates", { channel: paramChannel.toIPC() });
  } catch (e) {
    document.getElementById("cmdResult").textContent = "Load failed: " + e;
  }
}
document.getElementById("sendBtn").addEventListener("click", async () => {
  const out = document.getElementById("cmdResult");
  try {
    const command = JSON.parse(document.getElementById("commandJson").value);
    const answer = await vexaInvoke("execute_device_command", { request: { command } });
    out.textContent = JSON.stringify(answer, null, 2);
  } catch (e) {
    out.textContent = "Command failed: " + ((e && e.message) || e);
  }
});
load();
</script>
</body>
</html>
)page";

// Served with CRLF line ends.
std::string with_crlf() {
    // In the page, `makeQueue` starts a request only after the previous one for that parameter has
    // settled and retries a failed one once, which keeps gesture begin, values and gesture end in
    // order. A slider adds a second step: while one value is in flight only the newest is kept, so
    // moving over 0.2, 0.3 and 0.4 during the first send transmits 0.2 and then 0.4.
    std::string out;
    // `sizeof` counts the literal's closing NUL, so one is subtracted to keep it out of the served
    // page.
    for (const char c : std::string_view(k_page, sizeof k_page - 1)) {
        // Working byte by byte is enough even with the Japanese text: no byte of a multi-byte
        // UTF-8 character equals a line feed. "a\nb" grows from three bytes to the four of
        // "a\r\nb". A line end that already had a carriage return would get a second one.
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

} // namespace

// The view points into storage that lives until the program's static objects are destroyed, so
// callers need not copy it.
std::string_view builtin_dev_page() noexcept {
    // Built on the first call; the language makes concurrent first calls wait for that one
    // construction. Since the function is `noexcept`, a failed allocation here ends the process.
    static const std::string page = with_crlf();
    return page;
}

} // namespace vartel::clavo_device_adapter
