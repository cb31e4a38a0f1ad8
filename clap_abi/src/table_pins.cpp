// The measured ids and enum values of the ABI tables (tables/), pinned at compile time against
// our declarations. The run-time test in tests/ checks the same tables row by row, so a row
// added to a table without a declaration fails there.

#include <string_view>
#include <type_traits>

#include "clap_abi/clap.hpp"

namespace clap {
namespace {

// Both arguments become string_views, so the texts are compared by length and content; == on two
// char arrays would compare addresses instead. Being constexpr, it can run inside static_assert. A
// shared prefix is not enough: "clap.gui" has 8 characters and "clap.gui/1" has 10, so they
// differ.
constexpr bool same(std::string_view declared, std::string_view measured) {
    return declared == measured;
}

// Ids, NUL-terminated texts.
static_assert(same(CLAP_EXT_AMBISONIC, "clap.ambisonic/3"));
// The draft id is a separate string from the stable one above, and a lookup by id matches only the
// exact text. Code that supports both has to test for both.
static_assert(same(CLAP_EXT_AMBISONIC_COMPAT, "clap.ambisonic.draft/3"));
static_assert(same(CLAP_EXT_AUDIO_PORTS, "clap.audio-ports"));
static_assert(same(CLAP_EXT_AUDIO_PORTS_ACTIVATION, "clap.audio-ports-activation/2"));
// Here the draft marker follows the slash, as "/draft-2", while the ambisonic id puts ".draft"
// before it. Draft spellings follow no single rule, so a compat id cannot be built from its stable
// id and needs its own pin.
static_assert(same(CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT, "clap.audio-ports-activation/draft-2"));
static_assert(same(CLAP_EXT_AUDIO_PORTS_CONFIG, "clap.audio-ports-config"));
static_assert(same(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO, "clap.audio-ports-config-info/1"));
// The number can differ as well as the spelling: the stable id ends in 1 and its draft in 0.
static_assert(same(CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT,
                   "clap.audio-ports-config-info/draft-0"));
static_assert(same(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS, "clap.configurable-audio-ports/1"));
// This draft has no slash at all, only ".draft1" at the end.
static_assert(same(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT,
                   "clap.configurable-audio-ports.draft1"));
static_assert(same(CLAP_EXT_CONTEXT_MENU, "clap.context-menu/1"));
static_assert(same(CLAP_EXT_CONTEXT_MENU_COMPAT, "clap.context-menu.draft/0"));
static_assert(same(CLAP_EXT_EVENT_REGISTRY, "clap.event-registry"));
static_assert(same(CLAP_EXT_EXTENSIBLE_AUDIO_PORTS, "clap.extensible-audio-ports/1"));
static_assert(same(CLAP_EXT_GUI, "clap.gui"));
static_assert(same(CLAP_EXT_LATENCY, "clap.latency"));
static_assert(same(CLAP_EXT_LOG, "clap.log"));
static_assert(same(CLAP_EXT_NOTE_NAME, "clap.note-name"));
static_assert(same(CLAP_EXT_NOTE_PORTS, "clap.note-ports"));
static_assert(same(CLAP_EXT_PARAMS, "clap.params"));
static_assert(same(CLAP_EXT_PARAM_INDICATION, "clap.param-indication/4"));
static_assert(same(CLAP_EXT_PARAM_INDICATION_COMPAT, "clap.param-indication.draft/4"));
static_assert(same(CLAP_EXT_POSIX_FD_SUPPORT, "clap.posix-fd-support"));
static_assert(same(CLAP_EXT_PRESET_LOAD, "clap.preset-load/2"));
static_assert(same(CLAP_EXT_PRESET_LOAD_COMPAT, "clap.preset-load.draft/2"));
static_assert(same(CLAP_EXT_REMOTE_CONTROLS, "clap.remote-controls/2"));
static_assert(same(CLAP_EXT_REMOTE_CONTROLS_COMPAT, "clap.remote-controls.draft/2"));
static_assert(same(CLAP_EXT_RENDER, "clap.render"));
static_assert(same(CLAP_EXT_RESOURCE_DIRECTORY, "clap.resource-directory/1"));
static_assert(same(CLAP_EXT_STATE, "clap.state"));
static_assert(same(CLAP_EXT_STATE_CONTEXT, "clap.state-context/2"));
static_assert(same(CLAP_EXT_SURROUND, "clap.surround/4"));
static_assert(same(CLAP_EXT_SURROUND_COMPAT, "clap.surround.draft/4"));
static_assert(same(CLAP_EXT_TAIL, "clap.tail"));
static_assert(same(CLAP_EXT_THREAD_CHECK, "clap.thread-check"));
static_assert(same(CLAP_EXT_THREAD_POOL, "clap.thread-pool"));
static_assert(same(CLAP_EXT_TIMER_SUPPORT, "clap.timer-support"));
static_assert(same(CLAP_EXT_TRACK_INFO, "clap.track-info/1"));
static_assert(same(CLAP_EXT_TRACK_INFO_COMPAT, "clap.track-info.draft/1"));
static_assert(same(CLAP_EXT_TRANSPORT_CONTROL, "clap.transport-control/1"));
static_assert(same(CLAP_EXT_TRIGGERS, "clap.triggers/1"));
static_assert(same(CLAP_EXT_TUNING, "clap.tuning/2"));
static_assert(same(CLAP_EXT_UNDO, "clap.undo/4"));
// The two undo sub-extensions use an underscore where the other multi-word ids use hyphens.
// Changing it to match the rest would give an id that nobody on the other side asks for.
static_assert(same(CLAP_EXT_UNDO_CONTEXT, "clap.undo_context/4"));
static_assert(same(CLAP_EXT_UNDO_DELTA, "clap.undo_delta/4"));
static_assert(same(CLAP_EXT_VOICE_INFO, "clap.voice-info"));
// From here to the state converter the ids name factories, which a host requests through the
// entry's get_factory, not through a plug-in's get_extension.
static_assert(same(CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory"));
static_assert(same(CLAP_PLUGIN_INVALIDATION_FACTORY_ID, "clap.plugin-invalidation-factory/1"));
static_assert(same(CLAP_PLUGIN_STATE_CONVERTER_FACTORY_ID,
                   "clap.plugin-state-converter-factory/1"));
// Port types carry no "clap." prefix and no version. They are the values that the port_type fields
// point to, so they are compared as text and not by pointer.
static_assert(same(CLAP_PORT_AMBISONIC, "ambisonic"));
static_assert(same(CLAP_PORT_MONO, "mono"));
static_assert(same(CLAP_PORT_STEREO, "stereo"));
static_assert(same(CLAP_PORT_SURROUND, "surround"));
// The stable and draft discovery ids share the number 2 and differ only in "draft-", which makes
// them easy to mix up.
static_assert(same(CLAP_PRESET_DISCOVERY_FACTORY_ID, "clap.preset-discovery-factory/2"));
static_assert(same(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT,
                   "clap.preset-discovery-factory/draft-2"));
// Window API names are bare words too. They are the text that clap_window's api member points to,
// and they tell the receiver which kind of native handle the window holds.
static_assert(same(CLAP_WINDOW_API_COCOA, "cocoa"));
static_assert(same(CLAP_WINDOW_API_WAYLAND, "wayland"));
static_assert(same(CLAP_WINDOW_API_WIN32, "win32"));
static_assert(same(CLAP_WINDOW_API_X11, "x11"));
// The wrapper ids come from wrapper_info.hpp. A wrapper finds these records by text alone, so a
// wrong character would not break the build elsewhere; the lookup would just find nothing.
static_assert(same(CLAP_PLUGIN_FACTORY_INFO_VST3, "clap.plugin-factory-info-as-vst3/0"));
// This id says "plugin-info" where the one above says "plugin-factory-info". The first names a
// single plug-in's record, the second the factory that hands such records out.
static_assert(same(CLAP_PLUGIN_AS_VST3, "clap.plugin-info-as-vst3/0"));
static_assert(same(CLAP_PLUGIN_FACTORY_INFO_AUV2, "clap.plugin-factory-info-as-auv2.draft0"));

// The AAX info factory id is not in the measured tables; it is fixed by the AAX wrapper.
static_assert(same(CLAP_PLUGIN_FACTORY_INFO_AAX, "clap.plugin-factory-info-as-aax/1"));

// Enum and flag values.
static_assert(CLAP_EVENT_IS_LIVE == 1);
static_assert(CLAP_EVENT_DONT_RECORD == 2);
// Event types are counted from 0 to 12, unlike the two event flags above, which are bits. Because
// note-on is 0, a header whose type was left zeroed reads as a note-on.
static_assert(CLAP_EVENT_NOTE_ON == 0);
static_assert(CLAP_EVENT_NOTE_OFF == 1);
static_assert(CLAP_EVENT_NOTE_CHOKE == 2);
static_assert(CLAP_EVENT_NOTE_END == 3);
static_assert(CLAP_EVENT_NOTE_EXPRESSION == 4);
static_assert(CLAP_EVENT_PARAM_VALUE == 5);
static_assert(CLAP_EVENT_PARAM_MOD == 6);
static_assert(CLAP_EVENT_PARAM_GESTURE_BEGIN == 7);
static_assert(CLAP_EVENT_PARAM_GESTURE_END == 8);
static_assert(CLAP_EVENT_TRANSPORT == 9);
static_assert(CLAP_EVENT_MIDI == 10);
static_assert(CLAP_EVENT_MIDI_SYSEX == 11);
static_assert(CLAP_EVENT_MIDI2 == 12);
// Expression ids restart at 0 in a numbering of their own. They go in the expression_id field of a
// note expression event, not in the header's type, so 0 means volume here and note-on there.
static_assert(CLAP_NOTE_EXPRESSION_VOLUME == 0);
static_assert(CLAP_NOTE_EXPRESSION_PAN == 1);
static_assert(CLAP_NOTE_EXPRESSION_TUNING == 2);
static_assert(CLAP_NOTE_EXPRESSION_VIBRATO == 3);
static_assert(CLAP_NOTE_EXPRESSION_EXPRESSION == 4);
static_assert(CLAP_NOTE_EXPRESSION_BRIGHTNESS == 5);
static_assert(CLAP_NOTE_EXPRESSION_PRESSURE == 6);
// Transport flags are single bits from 1 to 128 that are combined with OR. A transport that is
// playing and has a tempo carries 1 | 16 = 17.
static_assert(CLAP_TRANSPORT_HAS_TEMPO == 1);
static_assert(CLAP_TRANSPORT_HAS_BEATS_TIMELINE == 2);
static_assert(CLAP_TRANSPORT_HAS_SECONDS_TIMELINE == 4);
static_assert(CLAP_TRANSPORT_HAS_TIME_SIGNATURE == 8);
static_assert(CLAP_TRANSPORT_IS_PLAYING == 16);
static_assert(CLAP_TRANSPORT_IS_RECORDING == 32);
static_assert(CLAP_TRANSPORT_IS_LOOP_ACTIVE == 64);
static_assert(CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL == 128);
// Zero is the error status, so a process function that returns a zeroed or default value reports
// failure, not success.
static_assert(CLAP_PROCESS_ERROR == 0);
static_assert(CLAP_PROCESS_CONTINUE == 1);
static_assert(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET == 2);
static_assert(CLAP_PROCESS_TAIL == 3);
static_assert(CLAP_PROCESS_SLEEP == 4);
// The location kinds are plain numbers, one per location, whereas the content flags after them are
// bits that may be combined.
static_assert(CLAP_PRESET_DISCOVERY_LOCATION_FILE == 0);
static_assert(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN == 1);
static_assert(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT == 1);
static_assert(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT == 2);
static_assert(CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT == 4);
static_assert(CLAP_PRESET_DISCOVERY_IS_FAVORITE == 8);
static_assert(CLAP_AMBISONIC_ORDERING_FUMA == 0);
static_assert(CLAP_AMBISONIC_ORDERING_ACN == 1);
// Normalization is numbered from 0 independently of ordering. The value 1 means ACN as an ordering
// and SN3D as a normalization, so the two must not be swapped.
static_assert(CLAP_AMBISONIC_NORMALIZATION_MAXN == 0);
static_assert(CLAP_AMBISONIC_NORMALIZATION_SN3D == 1);
static_assert(CLAP_AMBISONIC_NORMALIZATION_N3D == 2);
static_assert(CLAP_AMBISONIC_NORMALIZATION_SN2D == 3);
static_assert(CLAP_AMBISONIC_NORMALIZATION_N2D == 4);
// These two are array lengths, NUL included, not flags. They set the size of the char arrays
// inside the info structs, so changing one moves the fields behind it: in clap_param_info,
// min_value sits at 16 + 256 + 1024 = 1296.
static_assert(CLAP_NAME_SIZE == 256);
static_assert(CLAP_PATH_SIZE == 1024);
static_assert(CLAP_AUDIO_PORT_IS_MAIN == 1);
static_assert(CLAP_AUDIO_PORT_SUPPORTS_64BITS == 2);
static_assert(CLAP_AUDIO_PORT_PREFERS_64BITS == 4);
static_assert(CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE == 8);
static_assert(CLAP_AUDIO_PORTS_RESCAN_NAMES == 1);
static_assert(CLAP_AUDIO_PORTS_RESCAN_FLAGS == 2);
static_assert(CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT == 4);
static_assert(CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE == 8);
static_assert(CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR == 16);
static_assert(CLAP_AUDIO_PORTS_RESCAN_LIST == 32);
static_assert(CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL == 0);
static_assert(CLAP_CONTEXT_MENU_TARGET_KIND_PARAM == 1);
// Levels rise in severity from 0 to 4. The last two, 5 and 6, say which side misbehaved and do not
// continue that scale, so a plain "at least" comparison would rank them above fatal.
static_assert(CLAP_LOG_DEBUG == 0);
static_assert(CLAP_LOG_INFO == 1);
static_assert(CLAP_LOG_WARNING == 2);
static_assert(CLAP_LOG_ERROR == 3);
static_assert(CLAP_LOG_FATAL == 4);
static_assert(CLAP_LOG_HOST_MISBEHAVING == 5);
static_assert(CLAP_LOG_PLUGIN_MISBEHAVING == 6);
// Dialects are bits because supported_dialects is a mask: CLAP plus MIDI is 1 | 2 = 3. The field
// preferred_dialect holds one of them.
static_assert(CLAP_NOTE_DIALECT_CLAP == 1);
static_assert(CLAP_NOTE_DIALECT_MIDI == 2);
static_assert(CLAP_NOTE_DIALECT_MIDI_MPE == 4);
static_assert(CLAP_NOTE_DIALECT_MIDI2 == 8);
static_assert(CLAP_NOTE_PORTS_RESCAN_ALL == 1);
static_assert(CLAP_NOTE_PORTS_RESCAN_NAMES == 2);
static_assert(CLAP_PARAM_IS_STEPPED == 1);
static_assert(CLAP_PARAM_IS_PERIODIC == 2);
static_assert(CLAP_PARAM_IS_HIDDEN == 4);
static_assert(CLAP_PARAM_IS_READONLY == 8);
static_assert(CLAP_PARAM_IS_BYPASS == 16);
// Bits 5 to 9 describe automation, and bits 10 to 14 repeat the same five scopes for modulation.
// Each modulation flag is therefore its automation counterpart shifted left by 5: 32 becomes 1024
// and 512 becomes 16384.
static_assert(CLAP_PARAM_IS_AUTOMATABLE == 32);
static_assert(CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID == 64);
static_assert(CLAP_PARAM_IS_AUTOMATABLE_PER_KEY == 128);
static_assert(CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL == 256);
static_assert(CLAP_PARAM_IS_AUTOMATABLE_PER_PORT == 512);
static_assert(CLAP_PARAM_IS_MODULATABLE == 1024);
static_assert(CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID == 2048);
static_assert(CLAP_PARAM_IS_MODULATABLE_PER_KEY == 4096);
static_assert(CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL == 8192);
static_assert(CLAP_PARAM_IS_MODULATABLE_PER_PORT == 16384);
static_assert(CLAP_PARAM_REQUIRES_PROCESS == 32768);
// This is bit 16, the first one that does not fit in 16 bits, so parameter flags need a wider
// integer.
static_assert(CLAP_PARAM_IS_ENUM == 65536);
static_assert(CLAP_PARAM_RESCAN_VALUES == 1);
static_assert(CLAP_PARAM_RESCAN_TEXT == 2);
static_assert(CLAP_PARAM_RESCAN_INFO == 4);
static_assert(CLAP_PARAM_RESCAN_ALL == 8);
static_assert(CLAP_PARAM_CLEAR_ALL == 1);
static_assert(CLAP_PARAM_CLEAR_AUTOMATIONS == 2);
static_assert(CLAP_PARAM_CLEAR_MODULATIONS == 4);
// Automation indications are states counted from 0, exactly one at a time, unlike the clear flags
// just before them. Testing them with & would be wrong: recording is 3, which would match both
// present (1) and playing (2).
static_assert(CLAP_PARAM_INDICATION_AUTOMATION_NONE == 0);
static_assert(CLAP_PARAM_INDICATION_AUTOMATION_PRESENT == 1);
static_assert(CLAP_PARAM_INDICATION_AUTOMATION_PLAYING == 2);
static_assert(CLAP_PARAM_INDICATION_AUTOMATION_RECORDING == 3);
static_assert(CLAP_PARAM_INDICATION_AUTOMATION_OVERRIDING == 4);
static_assert(CLAP_POSIX_FD_READ == 1);
static_assert(CLAP_POSIX_FD_WRITE == 2);
static_assert(CLAP_POSIX_FD_ERROR == 4);
static_assert(CLAP_REMOTE_CONTROLS_COUNT == 8);
static_assert(CLAP_RENDER_REALTIME == 0);
static_assert(CLAP_RENDER_OFFLINE == 1);
// Contexts start at 1, so a zeroed value is none of the three.
static_assert(CLAP_STATE_CONTEXT_FOR_PRESET == 1);
static_assert(CLAP_STATE_CONTEXT_FOR_DUPLICATE == 2);
static_assert(CLAP_STATE_CONTEXT_FOR_PROJECT == 3);
// Surround positions are indexes from 0 to 17. In a channel mask they serve as bit positions and
// not as masks: front left plus front right is (1 << 0) | (1 << 1) = 3.
static_assert(CLAP_SURROUND_FL == 0);
static_assert(CLAP_SURROUND_FR == 1);
static_assert(CLAP_SURROUND_FC == 2);
static_assert(CLAP_SURROUND_LFE == 3);
static_assert(CLAP_SURROUND_BL == 4);
static_assert(CLAP_SURROUND_BR == 5);
static_assert(CLAP_SURROUND_FLC == 6);
static_assert(CLAP_SURROUND_FRC == 7);
static_assert(CLAP_SURROUND_BC == 8);
static_assert(CLAP_SURROUND_SL == 9);
static_assert(CLAP_SURROUND_SR == 10);
static_assert(CLAP_SURROUND_TC == 11);
static_assert(CLAP_SURROUND_TFL == 12);
static_assert(CLAP_SURROUND_TFC == 13);
static_assert(CLAP_SURROUND_TFR == 14);
static_assert(CLAP_SURROUND_TBL == 15);
static_assert(CLAP_SURROUND_TBC == 16);
static_assert(CLAP_SURROUND_TBR == 17);
static_assert(CLAP_TRACK_INFO_HAS_TRACK_NAME == 1);
static_assert(CLAP_TRACK_INFO_HAS_TRACK_COLOR == 2);
static_assert(CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL == 4);
static_assert(CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK == 8);
static_assert(CLAP_TRACK_INFO_IS_FOR_BUS == 16);
static_assert(CLAP_TRACK_INFO_IS_FOR_MASTER == 32);
static_assert(CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES == 1);

// Every table is plain C data: standard layout (so offsetof is defined) and trivially
// copyable (so a host may copy it byte for byte).
template <class T>
constexpr bool is_c_layout = std::is_standard_layout_v<T>&& std::is_trivially_copyable_v<T>;

// A virtual function, a std::string member or a user-written copy constructor in one of these
// structs would stop the build here. The structs are listed by hand, so a new one is covered only
// once it gets a line.
static_assert(is_c_layout<clap_audio_buffer>);
static_assert(is_c_layout<clap_audio_port_configuration_request>);
static_assert(is_c_layout<clap_audio_port_info>);
// The event structs hold this header as a member. When it is the first member, standard layout
// also lets a pointer to the header be converted to a pointer to the full event, which is how
// event lists pass events around.
static_assert(is_c_layout<clap_event_header>);
static_assert(is_c_layout<clap_event_midi>);
static_assert(is_c_layout<clap_event_midi2>);
static_assert(is_c_layout<clap_event_midi_sysex>);
static_assert(is_c_layout<clap_event_note>);
static_assert(is_c_layout<clap_event_note_expression>);
static_assert(is_c_layout<clap_event_param_gesture>);
static_assert(is_c_layout<clap_event_param_mod>);
static_assert(is_c_layout<clap_event_param_value>);
static_assert(is_c_layout<clap_event_transport>);
static_assert(is_c_layout<clap_gui_resize_hints>);
// Tables of function pointers pass as well, since a pointer is trivially copyable. A byte copy
// duplicates the addresses only, so what they point to must outlive the copy.
static_assert(is_c_layout<clap_host>);
static_assert(is_c_layout<clap_host_audio_ports>);
static_assert(is_c_layout<clap_host_gui>);
static_assert(is_c_layout<clap_host_latency>);
static_assert(is_c_layout<clap_host_log>);
static_assert(is_c_layout<clap_host_note_ports>);
static_assert(is_c_layout<clap_host_params>);
static_assert(is_c_layout<clap_host_state>);
static_assert(is_c_layout<clap_host_thread_check>);
static_assert(is_c_layout<clap_input_events>);
static_assert(is_c_layout<clap_istream>);
static_assert(is_c_layout<clap_note_port_info>);
static_assert(is_c_layout<clap_ostream>);
static_assert(is_c_layout<clap_output_events>);
static_assert(is_c_layout<clap_param_info>);
static_assert(is_c_layout<clap_plugin>);
static_assert(is_c_layout<clap_plugin_audio_ports>);
static_assert(is_c_layout<clap_plugin_configurable_audio_ports>);
static_assert(is_c_layout<clap_plugin_descriptor>);
static_assert(is_c_layout<clap_plugin_entry>);
static_assert(is_c_layout<clap_plugin_factory>);
static_assert(is_c_layout<clap_plugin_gui>);
static_assert(is_c_layout<clap_plugin_note_ports>);
static_assert(is_c_layout<clap_plugin_params>);
static_assert(is_c_layout<clap_plugin_state>);
static_assert(is_c_layout<clap_process>);
static_assert(is_c_layout<clap_version>);
static_assert(is_c_layout<clap_window>);
static_assert(is_c_layout<clap_plugin_info_as_vst3>);
static_assert(is_c_layout<clap_plugin_factory_as_vst3>);
static_assert(is_c_layout<clap_plugin_info_as_auv2>);
static_assert(is_c_layout<clap_plugin_factory_as_auv2>);
// Sizes and offsets of the AAX records are pinned beside their declarations in wrapper_info.hpp;
// these lines add only the standard-layout and copyability checks.
static_assert(is_c_layout<clap_aax_stem_format_info>);
static_assert(is_c_layout<clap_plugin_info_as_aax>);
static_assert(is_c_layout<clap_plugin_factory_as_aax>);

} // namespace
} // namespace clap
