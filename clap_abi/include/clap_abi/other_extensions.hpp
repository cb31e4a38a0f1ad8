/*
 * Holds only constants: extension ids as text, followed by the numbers those extensions exchange.
 * An id is meant to be matched against the text a caller passes in, while the numbers have meaning
 * only within their own group. Some groups are plain ordinals and others are bits to be combined,
 * so check the group before testing a value with == or &.
 */
#pragma once
// Ids and values of the 1.2.2 extensions this plug-in does not implement.
//
// Hosts ask for many of these; having the ids named lets the extension query and the logs
// recognise them, and keeps this layer a complete account of the ABI tables.

#include <cstdint>

namespace clap {

// The part after the slash belongs to the id, so a match must compare the whole text. Compare
// characters, not addresses: a caller's string is a different array even when it spells the same
// id.
inline constexpr char CLAP_EXT_AMBISONIC[] = "clap.ambisonic/3";
inline constexpr char CLAP_EXT_AMBISONIC_COMPAT[] = "clap.ambisonic.draft/3";
inline constexpr char CLAP_EXT_AUDIO_PORTS_ACTIVATION[] = "clap.audio-ports-activation/2";
// The older spelling cannot be built from the newer one by a fixed rule: here it ends in
// "/draft-2", while the ambisonic one puts ".draft" before the slash. Each has to be written out.
inline constexpr char CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT[] =
    "clap.audio-ports-activation/draft-2";
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO[] = "clap.audio-ports-config-info/1";
// The number differs too: draft-0 here stands beside 1 in the current id.
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT[] =
    "clap.audio-ports-config-info/draft-0";
inline constexpr char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";
inline constexpr char CLAP_EXT_CONTEXT_MENU_COMPAT[] = "clap.context-menu.draft/0";
inline constexpr char CLAP_EXT_EVENT_REGISTRY[] = "clap.event-registry";
inline constexpr char CLAP_EXT_EXTENSIBLE_AUDIO_PORTS[] = "clap.extensible-audio-ports/1";
inline constexpr char CLAP_EXT_NOTE_NAME[] = "clap.note-name";
inline constexpr char CLAP_EXT_PARAM_INDICATION[] = "clap.param-indication/4";
inline constexpr char CLAP_EXT_PARAM_INDICATION_COMPAT[] = "clap.param-indication.draft/4";
inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";
inline constexpr char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
inline constexpr char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] = "clap.remote-controls.draft/2";
inline constexpr char CLAP_EXT_RENDER[] = "clap.render";
inline constexpr char CLAP_EXT_RESOURCE_DIRECTORY[] = "clap.resource-directory/1";
inline constexpr char CLAP_EXT_STATE_CONTEXT[] = "clap.state-context/2";
inline constexpr char CLAP_EXT_SURROUND[] = "clap.surround/4";
inline constexpr char CLAP_EXT_SURROUND_COMPAT[] = "clap.surround.draft/4";
inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";
inline constexpr char CLAP_EXT_THREAD_POOL[] = "clap.thread-pool";
inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
inline constexpr char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";
inline constexpr char CLAP_EXT_TRACK_INFO_COMPAT[] = "clap.track-info.draft/1";
inline constexpr char CLAP_EXT_TRANSPORT_CONTROL[] = "clap.transport-control/1";
inline constexpr char CLAP_EXT_TRIGGERS[] = "clap.triggers/1";
inline constexpr char CLAP_EXT_TUNING[] = "clap.tuning/2";
inline constexpr char CLAP_EXT_UNDO[] = "clap.undo/4";
// This id and the next are spelled with an underscore, unlike the hyphens in the other ids;
// changing it would make the match fail.
inline constexpr char CLAP_EXT_UNDO_CONTEXT[] = "clap.undo_context/4";
inline constexpr char CLAP_EXT_UNDO_DELTA[] = "clap.undo_delta/4";
inline constexpr char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

// Ordering and normalization are two independent series that both start at 0, so a 0 means FUMA in
// one and MAXN in the other.
inline constexpr std::uint32_t CLAP_AMBISONIC_ORDERING_FUMA = 0;
inline constexpr std::uint32_t CLAP_AMBISONIC_ORDERING_ACN = 1;
inline constexpr std::uint32_t CLAP_AMBISONIC_NORMALIZATION_MAXN = 0;
inline constexpr std::uint32_t CLAP_AMBISONIC_NORMALIZATION_SN3D = 1;
inline constexpr std::uint32_t CLAP_AMBISONIC_NORMALIZATION_N3D = 2;
inline constexpr std::uint32_t CLAP_AMBISONIC_NORMALIZATION_SN2D = 3;
inline constexpr std::uint32_t CLAP_AMBISONIC_NORMALIZATION_N2D = 4;

inline constexpr std::uint32_t CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0;
inline constexpr std::uint32_t CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1;

// One state at a time, not bits: RECORDING is 3, which does not mean PRESENT and PLAYING together
// although 1 | 2 is also 3.
inline constexpr std::uint32_t CLAP_PARAM_INDICATION_AUTOMATION_NONE = 0;
inline constexpr std::uint32_t CLAP_PARAM_INDICATION_AUTOMATION_PRESENT = 1;
inline constexpr std::uint32_t CLAP_PARAM_INDICATION_AUTOMATION_PLAYING = 2;
inline constexpr std::uint32_t CLAP_PARAM_INDICATION_AUTOMATION_RECORDING = 3;
inline constexpr std::uint32_t CLAP_PARAM_INDICATION_AUTOMATION_OVERRIDING = 4;

// Bits, so one descriptor can be watched for several conditions: reading and writing together is 1
// | 2 = 3.
inline constexpr std::uint32_t CLAP_POSIX_FD_READ = 1 << 0;
inline constexpr std::uint32_t CLAP_POSIX_FD_WRITE = 1 << 1;
inline constexpr std::uint32_t CLAP_POSIX_FD_ERROR = 1 << 2;

// The number of parameter slots on one remote-controls page. With 20 parameters, two pages are
// full and a third uses 4 of its 8 slots.
inline constexpr std::uint32_t CLAP_REMOTE_CONTROLS_COUNT = 8;

// Signed, unlike the other groups here, because the render mode is a signed 32-bit value in the
// ABI.
inline constexpr std::int32_t CLAP_RENDER_REALTIME = 0;
inline constexpr std::int32_t CLAP_RENDER_OFFLINE = 1;

// Ordinals that start at 1, so a zero matches none of them. PROJECT is 3 and not the union of
// PRESET and DUPLICATE.
inline constexpr std::uint32_t CLAP_STATE_CONTEXT_FOR_PRESET = 1;
inline constexpr std::uint32_t CLAP_STATE_CONTEXT_FOR_DUPLICATE = 2;
inline constexpr std::uint32_t CLAP_STATE_CONTEXT_FOR_PROJECT = 3;

// Channel positions, stored as one byte per channel in a channel map: a stereo map is 0, 1. In a
// channel mask, position n becomes bit n, so FL to BR (0 to 5) give 63, and TBR needs bit 17.
inline constexpr std::uint8_t CLAP_SURROUND_FL = 0;
inline constexpr std::uint8_t CLAP_SURROUND_FR = 1;
inline constexpr std::uint8_t CLAP_SURROUND_FC = 2;
inline constexpr std::uint8_t CLAP_SURROUND_LFE = 3;
inline constexpr std::uint8_t CLAP_SURROUND_BL = 4;
inline constexpr std::uint8_t CLAP_SURROUND_BR = 5;
inline constexpr std::uint8_t CLAP_SURROUND_FLC = 6;
inline constexpr std::uint8_t CLAP_SURROUND_FRC = 7;
inline constexpr std::uint8_t CLAP_SURROUND_BC = 8;
inline constexpr std::uint8_t CLAP_SURROUND_SL = 9;
inline constexpr std::uint8_t CLAP_SURROUND_SR = 10;
inline constexpr std::uint8_t CLAP_SURROUND_TC = 11;
inline constexpr std::uint8_t CLAP_SURROUND_TFL = 12;
inline constexpr std::uint8_t CLAP_SURROUND_TFC = 13;
inline constexpr std::uint8_t CLAP_SURROUND_TFR = 14;
inline constexpr std::uint8_t CLAP_SURROUND_TBL = 15;
inline constexpr std::uint8_t CLAP_SURROUND_TBC = 16;
inline constexpr std::uint8_t CLAP_SURROUND_TBR = 17;

// Bits of a 64-bit field: a named return track has 1 | 8 = 9. The shifts are done in int before
// widening, which is enough for these low bits; a flag at bit 31 or above needs a 64-bit left
// operand.
inline constexpr std::uint64_t CLAP_TRACK_INFO_HAS_TRACK_NAME = 1 << 0;
inline constexpr std::uint64_t CLAP_TRACK_INFO_HAS_TRACK_COLOR = 1 << 1;
inline constexpr std::uint64_t CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = 1 << 2;
inline constexpr std::uint64_t CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = 1 << 3;
inline constexpr std::uint64_t CLAP_TRACK_INFO_IS_FOR_BUS = 1 << 4;
inline constexpr std::uint64_t CLAP_TRACK_INFO_IS_FOR_MASTER = 1 << 5;

inline constexpr std::uint64_t CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = 1 << 0;

} // namespace clap
