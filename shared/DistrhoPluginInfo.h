// Plug-in identity and capabilities handed to DPF at build time.
#ifndef DISTRHO_PLUGIN_INFO_H_INCLUDED
#define DISTRHO_PLUGIN_INFO_H_INCLUDED

#define DISTRHO_PLUGIN_BRAND   KELVANE_MAKER // from the build
#define DISTRHO_PLUGIN_NAME    "KELVANE VZ"
#define DISTRHO_PLUGIN_URI     "https://vornap.invalid/plugins/kelvane-vz"
#define DISTRHO_PLUGIN_CLAP_ID "invalid.vornap.kelvane-vz"

// Four-character codes: the unique plug-in code (getUniqueId packs it, first
// character in the most significant byte) and the brand code, the last word
// of every VST3 class id.
#define DISTRHO_PLUGIN_UNIQUE_ID Kvvz
#define DISTRHO_PLUGIN_BRAND_ID  Vrnp

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Dynamics"
#define DISTRHO_PLUGIN_CLAP_FEATURES   "audio-effect", "transient-shaper", "multi-effects", "stereo"

#define DISTRHO_PLUGIN_NUM_INPUTS   2
#define DISTRHO_PLUGIN_NUM_OUTPUTS  2
#define DISTRHO_PLUGIN_IS_SYNTH     0
#define DISTRHO_PLUGIN_IS_RT_SAFE   1
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT  0
#define DISTRHO_PLUGIN_WANT_MIDI_OUTPUT 0
#define DISTRHO_PLUGIN_WANT_PROGRAMS    0
#define DISTRHO_PLUGIN_WANT_STATE       1
#define DISTRHO_PLUGIN_WANT_FULL_STATE  1
#define DISTRHO_PLUGIN_WANT_LATENCY     1
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1

#define DISTRHO_PLUGIN_HAS_UI       1
#define DISTRHO_UI_USE_NANOVG       1
#define DISTRHO_UI_USER_RESIZABLE   1
#define DISTRHO_UI_DEFAULT_WIDTH    960
#define DISTRHO_UI_DEFAULT_HEIGHT   816

#endif
