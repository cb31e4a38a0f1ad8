/*
 * Holds the fixed, null-terminated messages for a refused device borrow, one per host operation,
 * so reporting a busy device needs no formatting or allocation. A null
 * `DeviceSlot::Borrow::device()` leads here, whether editor work has the device out or another
 * borrow is still held.
 */
#pragma once
// What each host-side operation answers when it finds the device lent to editor work. None of
// them waits for the device.

namespace vartel::clavo_device_adapter::busy_text {

inline constexpr char activate[] = "activate failed: device is busy with an async GUI command";
inline constexpr char deactivate[] = "deactivate failed: device is busy with an async GUI command";
inline constexpr char state_load[] = "state.load failed: device is busy with an async GUI command";
inline constexpr char state_save[] = "state.save failed: device is busy with an async GUI command";
// count() and get_info() both name the device call list_parameter_info; only the suffix tells
// which host callback was refused.
inline constexpr char params_count[] = "list_parameter_info failed in count(): device is busy";
inline constexpr char params_get_info[] =
    "list_parameter_info failed in get_info(): device is busy";
inline constexpr char params_get_value[] =
    "get_parameter_base_value failed in get_value(): device is busy";
inline constexpr char params_value_to_text[] = "value_to_text failed: device is busy";
inline constexpr char params_text_to_value[] = "text_to_value failed: device is busy";
// Says skipped, not failed: `DeviceSlot::defer_parameter_value` can keep host values until the
// device returns.
inline constexpr char params_flush[] = "params.flush skipped because device is busy";
// Starts with the same text as `k_port_configuration_failed`; change both together so the log
// lines stay alike.
inline constexpr char audio_port_configuration[] =
    "audio port configuration の適用に失敗しました: device is busy";

} // namespace vartel::clavo_device_adapter::busy_text
