// Checks every row of the measured ABI tables against our declarations: a struct's size and
// alignment, each field's offset and size, each id text and each enum value. A table row
// without a declaration here fails, and so does a declaration whose row has gone.

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "clap_abi/clap.hpp"

namespace {

using namespace clap;

// One row shape serves structs and fields, so both can share a list and a lookup keyed by record
// and field. The macros below fill it by position, so reordering the members would put values in
// the wrong places. For clap_plugin_info_as_auv2 the struct row is {"-", 10, 1}, and au_subt gives
// offset 5 and size 5.
struct LayoutRow {
    // The struct's name as spelled in the source; it has to equal the first column of the layout
    // table character for character.
    std::string record;
    std::string field;    // "-" for the struct itself
    std::uint64_t offset; // the struct's size for "-"
    std::uint64_t size;   // the struct's alignment for "-"
};

// The # operator turns the argument into text, so the name and the measurement come from the same
// token and cannot drift apart. The "-" stands where a field name would be, and size comes before
// alignment to suit the double use of the last two members.
#define QV_STRUCT(s)                                                                               \
    LayoutRow {                                                                                    \
#s, "-", sizeof(s), alignof(s)                                                             \
    }
// sizeof(s::f) may name a non-static member without an object because its operand is never
// evaluated. For an array member it gives the whole array, for a pointer only the pointer: au_type
// measures 5, while features in the VST3 record measures 8. The use of offsetof relies on standard
// layout, which table_pins.cpp asserts for these structs.
#define QV_FIELD(s, f)                                                                             \
    LayoutRow {                                                                                    \
#s, #f, offsetof(s, f), sizeof(s::f)                                                       \
    }

// Lists what this build's compiler makes of the declarations, for the layout test to compare with
// the measured file. The vector is a function-local static: it is built on the first call and
// lives until the program ends, so the returned reference stays valid. Order has no effect on the
// result, because the test looks rows up by name. A struct or field added to the table needs a
// line here, and one that is removed from the table must go from here too.
const std::vector<LayoutRow>& declared_layout() {
    static const std::vector<LayoutRow> rows{
        QV_STRUCT(clap_audio_buffer),
        QV_FIELD(clap_audio_buffer, data32),
        QV_FIELD(clap_audio_buffer, data64),
        QV_FIELD(clap_audio_buffer, channel_count),
        QV_FIELD(clap_audio_buffer, latency),
        QV_FIELD(clap_audio_buffer, constant_mask),
        QV_STRUCT(clap_audio_port_configuration_request),
        QV_FIELD(clap_audio_port_configuration_request, is_input),
        QV_FIELD(clap_audio_port_configuration_request, port_index),
        QV_FIELD(clap_audio_port_configuration_request, channel_count),
        QV_FIELD(clap_audio_port_configuration_request, port_type),
        QV_FIELD(clap_audio_port_configuration_request, port_details),
        QV_STRUCT(clap_audio_port_info),
        QV_FIELD(clap_audio_port_info, id),
        QV_FIELD(clap_audio_port_info, name),
        QV_FIELD(clap_audio_port_info, flags),
        QV_FIELD(clap_audio_port_info, channel_count),
        QV_FIELD(clap_audio_port_info, port_type),
        QV_FIELD(clap_audio_port_info, in_place_pair),
        QV_STRUCT(clap_event_header),
        QV_FIELD(clap_event_header, size),
        QV_FIELD(clap_event_header, time),
        QV_FIELD(clap_event_header, space_id),
        QV_FIELD(clap_event_header, type),
        QV_FIELD(clap_event_header, flags),
        QV_STRUCT(clap_event_midi),
        QV_FIELD(clap_event_midi, header),
        QV_FIELD(clap_event_midi, port_index),
        QV_FIELD(clap_event_midi, data),
        QV_STRUCT(clap_event_midi2),
        QV_FIELD(clap_event_midi2, header),
        QV_FIELD(clap_event_midi2, port_index),
        QV_FIELD(clap_event_midi2, data),
        QV_STRUCT(clap_event_midi_sysex),
        QV_FIELD(clap_event_midi_sysex, header),
        QV_FIELD(clap_event_midi_sysex, port_index),
        QV_FIELD(clap_event_midi_sysex, buffer),
        QV_FIELD(clap_event_midi_sysex, size),
        QV_STRUCT(clap_event_note),
        QV_FIELD(clap_event_note, header),
        QV_FIELD(clap_event_note, note_id),
        QV_FIELD(clap_event_note, port_index),
        QV_FIELD(clap_event_note, channel),
        QV_FIELD(clap_event_note, key),
        QV_FIELD(clap_event_note, velocity),
        QV_STRUCT(clap_event_note_expression),
        QV_FIELD(clap_event_note_expression, header),
        QV_FIELD(clap_event_note_expression, expression_id),
        QV_FIELD(clap_event_note_expression, note_id),
        QV_FIELD(clap_event_note_expression, port_index),
        QV_FIELD(clap_event_note_expression, channel),
        QV_FIELD(clap_event_note_expression, key),
        QV_FIELD(clap_event_note_expression, value),
        QV_STRUCT(clap_event_param_gesture),
        QV_FIELD(clap_event_param_gesture, header),
        QV_FIELD(clap_event_param_gesture, param_id),
        QV_STRUCT(clap_event_param_mod),
        QV_FIELD(clap_event_param_mod, header),
        QV_FIELD(clap_event_param_mod, param_id),
        QV_FIELD(clap_event_param_mod, cookie),
        QV_FIELD(clap_event_param_mod, note_id),
        QV_FIELD(clap_event_param_mod, port_index),
        QV_FIELD(clap_event_param_mod, channel),
        QV_FIELD(clap_event_param_mod, key),
        QV_FIELD(clap_event_param_mod, amount),
        QV_STRUCT(clap_event_param_value),
        QV_FIELD(clap_event_param_value, header),
        QV_FIELD(clap_event_param_value, param_id),
        QV_FIELD(clap_event_param_value, cookie),
        QV_FIELD(clap_event_param_value, note_id),
        QV_FIELD(clap_event_param_value, port_index),
        QV_FIELD(clap_event_param_value, channel),
        QV_FIELD(clap_event_param_value, key),
        QV_FIELD(clap_event_param_value, value),
        QV_STRUCT(clap_event_transport),
        QV_FIELD(clap_event_transport, header),
        QV_FIELD(clap_event_transport, flags),
        QV_FIELD(clap_event_transport, song_pos_beats),
        QV_FIELD(clap_event_transport, song_pos_seconds),
        QV_FIELD(clap_event_transport, tempo),
        QV_FIELD(clap_event_transport, tempo_inc),
        QV_FIELD(clap_event_transport, loop_start_beats),
        QV_FIELD(clap_event_transport, loop_end_beats),
        QV_FIELD(clap_event_transport, loop_start_seconds),
        QV_FIELD(clap_event_transport, loop_end_seconds),
        QV_FIELD(clap_event_transport, bar_start),
        QV_FIELD(clap_event_transport, bar_number),
        QV_FIELD(clap_event_transport, tsig_num),
        QV_FIELD(clap_event_transport, tsig_denom),
        QV_STRUCT(clap_gui_resize_hints),
        QV_FIELD(clap_gui_resize_hints, can_resize_horizontally),
        QV_FIELD(clap_gui_resize_hints, can_resize_vertically),
        QV_FIELD(clap_gui_resize_hints, preserve_aspect_ratio),
        QV_FIELD(clap_gui_resize_hints, aspect_ratio_width),
        QV_FIELD(clap_gui_resize_hints, aspect_ratio_height),
        QV_STRUCT(clap_host),
        QV_FIELD(clap_host, clap_version),
        QV_FIELD(clap_host, host_data),
        QV_FIELD(clap_host, name),
        QV_FIELD(clap_host, vendor),
        QV_FIELD(clap_host, url),
        QV_FIELD(clap_host, version),
        QV_FIELD(clap_host, get_extension),
        QV_FIELD(clap_host, request_restart),
        QV_FIELD(clap_host, request_process),
        QV_FIELD(clap_host, request_callback),
        QV_STRUCT(clap_host_audio_ports),
        QV_FIELD(clap_host_audio_ports, is_rescan_flag_supported),
        QV_FIELD(clap_host_audio_ports, rescan),
        QV_STRUCT(clap_host_gui),
        QV_FIELD(clap_host_gui, resize_hints_changed),
        QV_FIELD(clap_host_gui, request_resize),
        QV_FIELD(clap_host_gui, request_show),
        QV_FIELD(clap_host_gui, request_hide),
        QV_FIELD(clap_host_gui, closed),
        QV_STRUCT(clap_host_latency),
        QV_FIELD(clap_host_latency, changed),
        QV_STRUCT(clap_host_log),
        QV_FIELD(clap_host_log, log),
        QV_STRUCT(clap_host_note_ports),
        QV_FIELD(clap_host_note_ports, supported_dialects),
        QV_FIELD(clap_host_note_ports, rescan),
        QV_STRUCT(clap_host_params),
        QV_FIELD(clap_host_params, rescan),
        QV_FIELD(clap_host_params, clear),
        QV_FIELD(clap_host_params, request_flush),
        QV_STRUCT(clap_host_state),
        QV_FIELD(clap_host_state, mark_dirty),
        QV_STRUCT(clap_host_thread_check),
        QV_FIELD(clap_host_thread_check, is_main_thread),
        QV_FIELD(clap_host_thread_check, is_audio_thread),
        QV_STRUCT(clap_input_events),
        QV_FIELD(clap_input_events, ctx),
        QV_FIELD(clap_input_events, size),
        QV_FIELD(clap_input_events, get),
        QV_STRUCT(clap_istream),
        QV_FIELD(clap_istream, ctx),
        QV_FIELD(clap_istream, read),
        QV_STRUCT(clap_note_port_info),
        QV_FIELD(clap_note_port_info, id),
        QV_FIELD(clap_note_port_info, supported_dialects),
        QV_FIELD(clap_note_port_info, preferred_dialect),
        QV_FIELD(clap_note_port_info, name),
        QV_STRUCT(clap_ostream),
        QV_FIELD(clap_ostream, ctx),
        QV_FIELD(clap_ostream, write),
        QV_STRUCT(clap_output_events),
        QV_FIELD(clap_output_events, ctx),
        QV_FIELD(clap_output_events, try_push),
        QV_STRUCT(clap_param_info),
        QV_FIELD(clap_param_info, id),
        QV_FIELD(clap_param_info, flags),
        QV_FIELD(clap_param_info, cookie),
        QV_FIELD(clap_param_info, name),
        QV_FIELD(clap_param_info, module),
        QV_FIELD(clap_param_info, min_value),
        QV_FIELD(clap_param_info, max_value),
        QV_FIELD(clap_param_info, default_value),
        QV_STRUCT(clap_plugin),
        QV_FIELD(clap_plugin, desc),
        QV_FIELD(clap_plugin, plugin_data),
        QV_FIELD(clap_plugin, init),
        QV_FIELD(clap_plugin, destroy),
        QV_FIELD(clap_plugin, activate),
        QV_FIELD(clap_plugin, deactivate),
        QV_FIELD(clap_plugin, start_processing),
        QV_FIELD(clap_plugin, stop_processing),
        QV_FIELD(clap_plugin, reset),
        QV_FIELD(clap_plugin, process),
        QV_FIELD(clap_plugin, get_extension),
        QV_FIELD(clap_plugin, on_main_thread),
        QV_STRUCT(clap_plugin_audio_ports),
        QV_FIELD(clap_plugin_audio_ports, count),
        QV_FIELD(clap_plugin_audio_ports, get),
        QV_STRUCT(clap_plugin_configurable_audio_ports),
        QV_FIELD(clap_plugin_configurable_audio_ports, can_apply_configuration),
        QV_FIELD(clap_plugin_configurable_audio_ports, apply_configuration),
        QV_STRUCT(clap_plugin_descriptor),
        QV_FIELD(clap_plugin_descriptor, clap_version),
        QV_FIELD(clap_plugin_descriptor, id),
        QV_FIELD(clap_plugin_descriptor, name),
        QV_FIELD(clap_plugin_descriptor, vendor),
        QV_FIELD(clap_plugin_descriptor, url),
        QV_FIELD(clap_plugin_descriptor, manual_url),
        QV_FIELD(clap_plugin_descriptor, support_url),
        QV_FIELD(clap_plugin_descriptor, version),
        QV_FIELD(clap_plugin_descriptor, description),
        QV_FIELD(clap_plugin_descriptor, features),
        QV_STRUCT(clap_plugin_entry),
        QV_FIELD(clap_plugin_entry, clap_version),
        QV_FIELD(clap_plugin_entry, init),
        QV_FIELD(clap_plugin_entry, deinit),
        QV_FIELD(clap_plugin_entry, get_factory),
        QV_STRUCT(clap_plugin_factory),
        QV_FIELD(clap_plugin_factory, get_plugin_count),
        QV_FIELD(clap_plugin_factory, get_plugin_descriptor),
        QV_FIELD(clap_plugin_factory, create_plugin),
        QV_STRUCT(clap_plugin_gui),
        QV_FIELD(clap_plugin_gui, is_api_supported),
        QV_FIELD(clap_plugin_gui, get_preferred_api),
        QV_FIELD(clap_plugin_gui, create),
        QV_FIELD(clap_plugin_gui, destroy),
        QV_FIELD(clap_plugin_gui, set_scale),
        QV_FIELD(clap_plugin_gui, get_size),
        QV_FIELD(clap_plugin_gui, can_resize),
        QV_FIELD(clap_plugin_gui, get_resize_hints),
        QV_FIELD(clap_plugin_gui, adjust_size),
        QV_FIELD(clap_plugin_gui, set_size),
        QV_FIELD(clap_plugin_gui, set_parent),
        QV_FIELD(clap_plugin_gui, set_transient),
        QV_FIELD(clap_plugin_gui, suggest_title),
        QV_FIELD(clap_plugin_gui, show),
        QV_FIELD(clap_plugin_gui, hide),
        QV_STRUCT(clap_plugin_note_ports),
        QV_FIELD(clap_plugin_note_ports, count),
        QV_FIELD(clap_plugin_note_ports, get),
        QV_STRUCT(clap_plugin_params),
        QV_FIELD(clap_plugin_params, count),
        QV_FIELD(clap_plugin_params, get_info),
        QV_FIELD(clap_plugin_params, get_value),
        QV_FIELD(clap_plugin_params, value_to_text),
        QV_FIELD(clap_plugin_params, text_to_value),
        QV_FIELD(clap_plugin_params, flush),
        QV_STRUCT(clap_plugin_state),
        QV_FIELD(clap_plugin_state, save),
        QV_FIELD(clap_plugin_state, load),
        QV_STRUCT(clap_process),
        QV_FIELD(clap_process, steady_time),
        QV_FIELD(clap_process, frames_count),
        QV_FIELD(clap_process, transport),
        QV_FIELD(clap_process, audio_inputs),
        QV_FIELD(clap_process, audio_outputs),
        QV_FIELD(clap_process, audio_inputs_count),
        QV_FIELD(clap_process, audio_outputs_count),
        QV_FIELD(clap_process, in_events),
        QV_FIELD(clap_process, out_events),
        QV_STRUCT(clap_version),
        QV_FIELD(clap_version, major),
        QV_FIELD(clap_version, minor),
        QV_FIELD(clap_version, revision),
        QV_STRUCT(clap_window),
        QV_FIELD(clap_window, api),
        QV_STRUCT(clap_plugin_info_as_vst3),
        QV_FIELD(clap_plugin_info_as_vst3, vendor),
        QV_FIELD(clap_plugin_info_as_vst3, componentId),
        QV_FIELD(clap_plugin_info_as_vst3, features),
        QV_STRUCT(clap_plugin_factory_as_vst3),
        QV_FIELD(clap_plugin_factory_as_vst3, vendor),
        QV_FIELD(clap_plugin_factory_as_vst3, vendor_url),
        QV_FIELD(clap_plugin_factory_as_vst3, email_contact),
        QV_FIELD(clap_plugin_factory_as_vst3, get_vst3_info),
        QV_STRUCT(clap_plugin_info_as_auv2),
        QV_FIELD(clap_plugin_info_as_auv2, au_type),
        QV_FIELD(clap_plugin_info_as_auv2, au_subt),
        QV_STRUCT(clap_plugin_factory_as_auv2),
        QV_FIELD(clap_plugin_factory_as_auv2, manufacturer_code),
        QV_FIELD(clap_plugin_factory_as_auv2, manufacturer_name),
        QV_FIELD(clap_plugin_factory_as_auv2, get_auv2_info),
    };
    return rows;
}

// The first half is the constant's name as text, the second its value copied into a std::string up
// to the NUL. QV_ID(CLAP_EXT_GUI) gives {"CLAP_EXT_GUI", "clap.gui"}. Copying the text lets the
// test compare contents with ==, with no pointer comparison involved.
#define QV_ID(n)                                                                                   \
    std::pair<std::string, std::string> {                                                          \
#n, n                                                                                      \
    }

// Pairs each id constant's name with its text. Returning a reference to one static vector matters
// here: the test calls this function twice, once for begin() and once for end(), and both
// iterators must belong to the same vector. The AAX factory id is left out because the measured
// table has no row for it; adding it would make the test report a declared id missing from the
// table. Its text is pinned in table_pins.cpp instead.
const std::vector<std::pair<std::string, std::string>>& declared_ids() {
    static const std::vector<std::pair<std::string, std::string>> rows{
        QV_ID(CLAP_EXT_AMBISONIC),
        QV_ID(CLAP_EXT_AMBISONIC_COMPAT),
        QV_ID(CLAP_EXT_AUDIO_PORTS),
        QV_ID(CLAP_EXT_AUDIO_PORTS_ACTIVATION),
        QV_ID(CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT),
        QV_ID(CLAP_EXT_AUDIO_PORTS_CONFIG),
        QV_ID(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO),
        QV_ID(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT),
        QV_ID(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS),
        QV_ID(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT),
        QV_ID(CLAP_EXT_CONTEXT_MENU),
        QV_ID(CLAP_EXT_CONTEXT_MENU_COMPAT),
        QV_ID(CLAP_EXT_EVENT_REGISTRY),
        QV_ID(CLAP_EXT_EXTENSIBLE_AUDIO_PORTS),
        QV_ID(CLAP_EXT_GUI),
        QV_ID(CLAP_EXT_LATENCY),
        QV_ID(CLAP_EXT_LOG),
        QV_ID(CLAP_EXT_NOTE_NAME),
        QV_ID(CLAP_EXT_NOTE_PORTS),
        QV_ID(CLAP_EXT_PARAMS),
        QV_ID(CLAP_EXT_PARAM_INDICATION),
        QV_ID(CLAP_EXT_PARAM_INDICATION_COMPAT),
        QV_ID(CLAP_EXT_POSIX_FD_SUPPORT),
        QV_ID(CLAP_EXT_PRESET_LOAD),
        QV_ID(CLAP_EXT_PRESET_LOAD_COMPAT),
        QV_ID(CLAP_EXT_REMOTE_CONTROLS),
        QV_ID(CLAP_EXT_REMOTE_CONTROLS_COMPAT),
        QV_ID(CLAP_EXT_RENDER),
        QV_ID(CLAP_EXT_RESOURCE_DIRECTORY),
        QV_ID(CLAP_EXT_STATE),
        QV_ID(CLAP_EXT_STATE_CONTEXT),
        QV_ID(CLAP_EXT_SURROUND),
        QV_ID(CLAP_EXT_SURROUND_COMPAT),
        QV_ID(CLAP_EXT_TAIL),
        QV_ID(CLAP_EXT_THREAD_CHECK),
        QV_ID(CLAP_EXT_THREAD_POOL),
        QV_ID(CLAP_EXT_TIMER_SUPPORT),
        QV_ID(CLAP_EXT_TRACK_INFO),
        QV_ID(CLAP_EXT_TRACK_INFO_COMPAT),
        QV_ID(CLAP_EXT_TRANSPORT_CONTROL),
        QV_ID(CLAP_EXT_TRIGGERS),
        QV_ID(CLAP_EXT_TUNING),
        QV_ID(CLAP_EXT_UNDO),
        QV_ID(CLAP_EXT_UNDO_CONTEXT),
        QV_ID(CLAP_EXT_UNDO_DELTA),
        QV_ID(CLAP_EXT_VOICE_INFO),
        QV_ID(CLAP_PLUGIN_FACTORY_ID),
        QV_ID(CLAP_PLUGIN_INVALIDATION_FACTORY_ID),
        QV_ID(CLAP_PLUGIN_STATE_CONVERTER_FACTORY_ID),
        QV_ID(CLAP_PORT_AMBISONIC),
        QV_ID(CLAP_PORT_MONO),
        QV_ID(CLAP_PORT_STEREO),
        QV_ID(CLAP_PORT_SURROUND),
        QV_ID(CLAP_PRESET_DISCOVERY_FACTORY_ID),
        QV_ID(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT),
        QV_ID(CLAP_WINDOW_API_COCOA),
        QV_ID(CLAP_WINDOW_API_WAYLAND),
        QV_ID(CLAP_WINDOW_API_WIN32),
        QV_ID(CLAP_WINDOW_API_X11),
        QV_ID(CLAP_PLUGIN_FACTORY_INFO_VST3),
        QV_ID(CLAP_PLUGIN_AS_VST3),
        QV_ID(CLAP_PLUGIN_FACTORY_INFO_AUV2),
    };
    return rows;
}

// The constants may have different types, such as enumerators, signed integers or unsigned flags.
// The cast brings them all to one signed 64-bit type, so a single list can hold them and a
// negative value would keep its sign.
#define QV_ENUM(n)                                                                                 \
    std::pair<std::string, std::int64_t> {                                                         \
#n, static_cast < std::int64_t>(n)                                                         \
    }

// Pairs each numeric constant's name with its value. The name has to be the key, since values
// repeat freely between groups: CLAP_LOG_INFO, CLAP_RENDER_OFFLINE and CLAP_PARAM_IS_STEPPED are
// all 1. Array lengths such as CLAP_NAME_SIZE are listed along with the enumerators and flags.
// Like the id list, it returns a static vector, because its caller takes begin() and end() from
// separate calls.
const std::vector<std::pair<std::string, std::int64_t>>& declared_enums() {
    static const std::vector<std::pair<std::string, std::int64_t>> rows{
        QV_ENUM(CLAP_EVENT_IS_LIVE),
        QV_ENUM(CLAP_EVENT_DONT_RECORD),
        QV_ENUM(CLAP_EVENT_NOTE_ON),
        QV_ENUM(CLAP_EVENT_NOTE_OFF),
        QV_ENUM(CLAP_EVENT_NOTE_CHOKE),
        QV_ENUM(CLAP_EVENT_NOTE_END),
        QV_ENUM(CLAP_EVENT_NOTE_EXPRESSION),
        QV_ENUM(CLAP_EVENT_PARAM_VALUE),
        QV_ENUM(CLAP_EVENT_PARAM_MOD),
        QV_ENUM(CLAP_EVENT_PARAM_GESTURE_BEGIN),
        QV_ENUM(CLAP_EVENT_PARAM_GESTURE_END),
        QV_ENUM(CLAP_EVENT_TRANSPORT),
        QV_ENUM(CLAP_EVENT_MIDI),
        QV_ENUM(CLAP_EVENT_MIDI_SYSEX),
        QV_ENUM(CLAP_EVENT_MIDI2),
        QV_ENUM(CLAP_NOTE_EXPRESSION_VOLUME),
        QV_ENUM(CLAP_NOTE_EXPRESSION_PAN),
        QV_ENUM(CLAP_NOTE_EXPRESSION_TUNING),
        QV_ENUM(CLAP_NOTE_EXPRESSION_VIBRATO),
        QV_ENUM(CLAP_NOTE_EXPRESSION_EXPRESSION),
        QV_ENUM(CLAP_NOTE_EXPRESSION_BRIGHTNESS),
        QV_ENUM(CLAP_NOTE_EXPRESSION_PRESSURE),
        QV_ENUM(CLAP_TRANSPORT_HAS_TEMPO),
        QV_ENUM(CLAP_TRANSPORT_HAS_BEATS_TIMELINE),
        QV_ENUM(CLAP_TRANSPORT_HAS_SECONDS_TIMELINE),
        QV_ENUM(CLAP_TRANSPORT_HAS_TIME_SIGNATURE),
        QV_ENUM(CLAP_TRANSPORT_IS_PLAYING),
        QV_ENUM(CLAP_TRANSPORT_IS_RECORDING),
        QV_ENUM(CLAP_TRANSPORT_IS_LOOP_ACTIVE),
        QV_ENUM(CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL),
        QV_ENUM(CLAP_PROCESS_ERROR),
        QV_ENUM(CLAP_PROCESS_CONTINUE),
        QV_ENUM(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET),
        QV_ENUM(CLAP_PROCESS_TAIL),
        QV_ENUM(CLAP_PROCESS_SLEEP),
        QV_ENUM(CLAP_PRESET_DISCOVERY_LOCATION_FILE),
        QV_ENUM(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN),
        QV_ENUM(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT),
        QV_ENUM(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT),
        QV_ENUM(CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT),
        QV_ENUM(CLAP_PRESET_DISCOVERY_IS_FAVORITE),
        QV_ENUM(CLAP_AMBISONIC_ORDERING_FUMA),
        QV_ENUM(CLAP_AMBISONIC_ORDERING_ACN),
        QV_ENUM(CLAP_AMBISONIC_NORMALIZATION_MAXN),
        QV_ENUM(CLAP_AMBISONIC_NORMALIZATION_SN3D),
        QV_ENUM(CLAP_AMBISONIC_NORMALIZATION_N3D),
        QV_ENUM(CLAP_AMBISONIC_NORMALIZATION_SN2D),
        QV_ENUM(CLAP_AMBISONIC_NORMALIZATION_N2D),
        QV_ENUM(CLAP_NAME_SIZE),
        QV_ENUM(CLAP_PATH_SIZE),
        QV_ENUM(CLAP_AUDIO_PORT_IS_MAIN),
        QV_ENUM(CLAP_AUDIO_PORT_SUPPORTS_64BITS),
        QV_ENUM(CLAP_AUDIO_PORT_PREFERS_64BITS),
        QV_ENUM(CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE),
        QV_ENUM(CLAP_AUDIO_PORTS_RESCAN_NAMES),
        QV_ENUM(CLAP_AUDIO_PORTS_RESCAN_FLAGS),
        QV_ENUM(CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT),
        QV_ENUM(CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE),
        QV_ENUM(CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR),
        QV_ENUM(CLAP_AUDIO_PORTS_RESCAN_LIST),
        QV_ENUM(CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL),
        QV_ENUM(CLAP_CONTEXT_MENU_TARGET_KIND_PARAM),
        QV_ENUM(CLAP_LOG_DEBUG),
        QV_ENUM(CLAP_LOG_INFO),
        QV_ENUM(CLAP_LOG_WARNING),
        QV_ENUM(CLAP_LOG_ERROR),
        QV_ENUM(CLAP_LOG_FATAL),
        QV_ENUM(CLAP_LOG_HOST_MISBEHAVING),
        QV_ENUM(CLAP_LOG_PLUGIN_MISBEHAVING),
        QV_ENUM(CLAP_NOTE_DIALECT_CLAP),
        QV_ENUM(CLAP_NOTE_DIALECT_MIDI),
        QV_ENUM(CLAP_NOTE_DIALECT_MIDI_MPE),
        QV_ENUM(CLAP_NOTE_DIALECT_MIDI2),
        QV_ENUM(CLAP_NOTE_PORTS_RESCAN_ALL),
        QV_ENUM(CLAP_NOTE_PORTS_RESCAN_NAMES),
        QV_ENUM(CLAP_PARAM_IS_STEPPED),
        QV_ENUM(CLAP_PARAM_IS_PERIODIC),
        QV_ENUM(CLAP_PARAM_IS_HIDDEN),
        QV_ENUM(CLAP_PARAM_IS_READONLY),
        QV_ENUM(CLAP_PARAM_IS_BYPASS),
        QV_ENUM(CLAP_PARAM_IS_AUTOMATABLE),
        QV_ENUM(CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID),
        QV_ENUM(CLAP_PARAM_IS_AUTOMATABLE_PER_KEY),
        QV_ENUM(CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL),
        QV_ENUM(CLAP_PARAM_IS_AUTOMATABLE_PER_PORT),
        QV_ENUM(CLAP_PARAM_IS_MODULATABLE),
        QV_ENUM(CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID),
        QV_ENUM(CLAP_PARAM_IS_MODULATABLE_PER_KEY),
        QV_ENUM(CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL),
        QV_ENUM(CLAP_PARAM_IS_MODULATABLE_PER_PORT),
        QV_ENUM(CLAP_PARAM_REQUIRES_PROCESS),
        QV_ENUM(CLAP_PARAM_IS_ENUM),
        QV_ENUM(CLAP_PARAM_RESCAN_VALUES),
        QV_ENUM(CLAP_PARAM_RESCAN_TEXT),
        QV_ENUM(CLAP_PARAM_RESCAN_INFO),
        QV_ENUM(CLAP_PARAM_RESCAN_ALL),
        QV_ENUM(CLAP_PARAM_CLEAR_ALL),
        QV_ENUM(CLAP_PARAM_CLEAR_AUTOMATIONS),
        QV_ENUM(CLAP_PARAM_CLEAR_MODULATIONS),
        QV_ENUM(CLAP_PARAM_INDICATION_AUTOMATION_NONE),
        QV_ENUM(CLAP_PARAM_INDICATION_AUTOMATION_PRESENT),
        QV_ENUM(CLAP_PARAM_INDICATION_AUTOMATION_PLAYING),
        QV_ENUM(CLAP_PARAM_INDICATION_AUTOMATION_RECORDING),
        QV_ENUM(CLAP_PARAM_INDICATION_AUTOMATION_OVERRIDING),
        QV_ENUM(CLAP_POSIX_FD_READ),
        QV_ENUM(CLAP_POSIX_FD_WRITE),
        QV_ENUM(CLAP_POSIX_FD_ERROR),
        QV_ENUM(CLAP_REMOTE_CONTROLS_COUNT),
        QV_ENUM(CLAP_RENDER_REALTIME),
        QV_ENUM(CLAP_RENDER_OFFLINE),
        QV_ENUM(CLAP_STATE_CONTEXT_FOR_PRESET),
        QV_ENUM(CLAP_STATE_CONTEXT_FOR_DUPLICATE),
        QV_ENUM(CLAP_STATE_CONTEXT_FOR_PROJECT),
        QV_ENUM(CLAP_SURROUND_FL),
        QV_ENUM(CLAP_SURROUND_FR),
        QV_ENUM(CLAP_SURROUND_FC),
        QV_ENUM(CLAP_SURROUND_LFE),
        QV_ENUM(CLAP_SURROUND_BL),
        QV_ENUM(CLAP_SURROUND_BR),
        QV_ENUM(CLAP_SURROUND_FLC),
        QV_ENUM(CLAP_SURROUND_FRC),
        QV_ENUM(CLAP_SURROUND_BC),
        QV_ENUM(CLAP_SURROUND_SL),
        QV_ENUM(CLAP_SURROUND_SR),
        QV_ENUM(CLAP_SURROUND_TC),
        QV_ENUM(CLAP_SURROUND_TFL),
        QV_ENUM(CLAP_SURROUND_TFC),
        QV_ENUM(CLAP_SURROUND_TFR),
        QV_ENUM(CLAP_SURROUND_TBL),
        QV_ENUM(CLAP_SURROUND_TBC),
        QV_ENUM(CLAP_SURROUND_TBR),
        QV_ENUM(CLAP_TRACK_INFO_HAS_TRACK_NAME),
        QV_ENUM(CLAP_TRACK_INFO_HAS_TRACK_COLOR),
        QV_ENUM(CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL),
        QV_ENUM(CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK),
        QV_ENUM(CLAP_TRACK_INFO_IS_FOR_BUS),
        QV_ENUM(CLAP_TRACK_INFO_IS_FOR_MASTER),
        QV_ENUM(CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES),
    };
    return rows;
}

// Reads a tab-separated table, skipping its header line.
std::vector<std::vector<std::string>> read_table(const std::string& name) {
    // The directory is a macro that must be defined as a string when the test is compiled.
    // Wrapping it in std::string makes the + a string concatenation; two literals cannot be added.
    const std::string path = std::string(QUORVANE_CLAP_ABI_TABLES_DIR) + "/" + name;
    // Binary mode turns off newline translation, so a file with CRLF endings yields the same
    // characters on each platform and the '\r' is handled in one place below.
    std::ifstream in(path, std::ios::binary);
    // A fatal ASSERT_ cannot be used here, because it returns without a value and this function
    // has to return rows. After a failed open the first getline fails, the result is empty, and
    // the caller's minimum-size check ends the test.
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    // Set only for the first line read, which is dropped whatever it contains. The column titles
    // must therefore be on line one, with no blank line before them.
    bool header = true;
    // A last line without a newline is still read, because getline fails only when it extracts
    // nothing.
    while (std::getline(in, line)) {
        // Without this, the '\r' would stick to the last cell: a quoted id would lose the '\r'
        // instead of its closing quote when the quotes are cut off. The empty() test comes first
        // because back() on an empty string is undefined.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Blank lines are skipped after the '\r' is removed, so a CRLF blank line counts as blank
        // too. Otherwise it would become a row with no cells and fail the callers' column count.
        if (header || line.empty()) {
            header = false;
            continue;
        }
        std::vector<std::string> cells;
        std::stringstream cells_in(line);
        std::string cell;
        // Splits at each tab, with no special treatment of quotes. An empty cell in the middle is
        // kept, but one after a final tab is not: "a\t\tb" gives three cells and "a\tb\t" gives
        // two. The callers' column checks catch a row that comes out short.
        while (std::getline(cells_in, cell, '\t')) {
            cells.push_back(cell);
        }
        // Moving is fine because cells is declared inside the loop, so the next line starts with a
        // new vector.
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Compares in both directions with one map. Each table row looks up its declaration, is compared
// and then removes it, so whatever is left at the end was declared but never measured. Mismatches
// are non-fatal, which lets one run report all the differing rows; only a table that is too small
// or a row with the wrong number of cells ends the test early.
TEST(AbiTables, EveryLayoutRowMatchesItsDeclaration) {
    const auto table = read_table("clap-1.2.2-layout.tsv");
    // A lower bound, not the exact count, so the table can grow without an edit here. It turns an
    // unreadable or cut-off file into one clear failure, where the final loop would otherwise
    // report a long list of missing rows.
    ASSERT_GT(table.size(), 200u);
    // Keyed by record and field together, since names such as header, flags and the "-" of struct
    // rows occur under many records.
    std::map<std::pair<std::string, std::string>, LayoutRow> declared;
    for (const auto& row : declared_layout()) {
        // emplace keeps the first entry when a key is already present, so a row listed twice in
        // declared_layout() is held once and causes no failure.
        declared.emplace(std::pair{row.record, row.field}, row);
    }
    for (const auto& cells : table) {
        // The code below indexes cells 0 to 3 unchecked, so this has to be a fatal check that
        // comes first.
        ASSERT_EQ(cells.size(), 4u);
        const auto found = declared.find({cells[0], cells[1]});
        // There is nothing to compare in this case, and reading found would be undefined, so the
        // row is reported and the loop moves on to the next.
        if (found == declared.end()) {
            ADD_FAILURE() << "no declaration for " << cells[0] << "." << cells[1];
            continue;
        }
        // Affects only the wording of the messages. The comparisons are the same for both kinds of
        // row because LayoutRow stores a struct's size and alignment in the offset and size
        // members.
        const bool is_struct = cells[1] == "-";
        // The third column is a decimal number: a field's offset or a struct's size. stoull throws
        // when the cell does not start with a number, and GoogleTest by default reports that
        // exception as a failure of this test.
        EXPECT_EQ(found->second.offset, std::stoull(cells[2]))
            << cells[0] << "." << cells[1] << (is_struct ? " size" : " offset");
        EXPECT_EQ(found->second.size, std::stoull(cells[3]))
            << cells[0] << "." << cells[1] << (is_struct ? " alignment" : " size");
        // Has to come after the comparisons, because erasing invalidates found. It also means that
        // a row appearing twice in the table finds nothing the second time and is reported as
        // having no declaration.
        declared.erase(found);
    }
    // Only declarations that no table row claimed are still in the map. This catches a line left
    // in declared_layout() after its row was removed or renamed, which the loop above cannot see.
    for (const auto& [key, row] : declared) {
        ADD_FAILURE() << "declared row missing from the table: " << key.first << "." << key.second;
    }
}

// Uses the same match-and-erase scheme as the layout test, keyed by the constant's name alone. The
// static assertions in table_pins.cpp compare against texts typed into the source; this test reads
// the table file itself, so it also notices rows that were added or removed.
TEST(AbiTables, EveryIdMatchesItsDeclaration) {
    const auto table = read_table("clap-1.2.2-ids.tsv");
    // Stops on an empty or truncated table before any row is compared. The bound is lower than in
    // the layout test because there are far fewer ids than fields.
    ASSERT_GT(table.size(), 50u);
    // Copies the list into a map that the loop can erase from; the static vector stays unchanged.
    std::map<std::string, std::string> declared(declared_ids().begin(), declared_ids().end());
    for (const auto& cells : table) {
        ASSERT_EQ(cells.size(), 2u);
        const auto found = declared.find(cells[0]);
        if (found == declared.end()) {
            ADD_FAILURE() << "no declaration for " << cells[0];
            continue;
        }
        // Guards the subtraction in the next line. With fewer than two characters, size() - 2
        // would wrap around to a huge unsigned number, and substr(1, ...) on an empty cell would
        // throw.
        ASSERT_GE(cells[1].size(), 2u);
        // The table stores id texts in double quotes, so the first and last characters are cut
        // off. For "clap.gui" with its quotes the cell has 10 characters, and substr(1, 8) leaves
        // the 8 of the id. The characters are dropped without checking that they are quotes, so an
        // unquoted cell would lose two letters and fail the comparison below.
        const std::string unquoted = cells[1].substr(1, cells[1].size() - 2);
        EXPECT_EQ(found->second, unquoted) << cells[0];
        // Marks the id as seen, so the loop below reports only ids that have no row.
        declared.erase(found);
    }
    // Reports by constant name, which is what has to be looked up in declared_ids() to correct the
    // list.
    for (const auto& [name, value] : declared) {
        ADD_FAILURE() << "declared id missing from the table: " << name;
    }
}

// Follows the id test step by step, but with numbers in the second column. Names are matched first
// and values second, so a renamed constant appears twice: once as a row without a declaration and
// once as a declared value missing from the table.
TEST(AbiTables, EveryEnumValueMatchesItsDeclaration) {
    const auto table = read_table("clap-1.2.2-enums.tsv");
    ASSERT_GT(table.size(), 100u);
    // As with the ids, both calls return the same static vector, so begin and end form a valid
    // range. If a name were listed twice, the map would keep the first value.
    std::map<std::string, std::int64_t> declared(declared_enums().begin(), declared_enums().end());
    for (const auto& cells : table) {
        // Fatal because both cells are read by index below; a row with a missing or extra tab ends
        // the test here.
        ASSERT_EQ(cells.size(), 2u);
        const auto found = declared.find(cells[0]);
        if (found == declared.end()) {
            ADD_FAILURE() << "no declaration for " << cells[0];
            continue;
        }
        // stoll reads a signed decimal, matching the int64 that QV_ENUM stores. Flags must
        // therefore be written in decimal in the table: "0x10" would be read as 0, because parsing
        // stops at the x.
        EXPECT_EQ(found->second, std::stoll(cells[1])) << cells[0];
        // Removing the match leaves only unmeasured constants for the final loop, and makes a
        // repeated table row fail as undeclared.
        declared.erase(found);
    }
    // An empty map here, together with no failure above, means that the table and declared_enums()
    // hold the same set of names with equal values.
    for (const auto& [name, value] : declared) {
        ADD_FAILURE() << "declared value missing from the table: " << name;
    }
}

} // namespace
