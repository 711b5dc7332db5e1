// The plug-in's host state chunk as the CLAP and VST3 state tests build it:
// tokens, each ended by 0x00, in a states section and a parameters section,
// then the terminator 0xFE 0x00.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::statechunk {

// Tokens, each ended by 0x00, then optionally the terminator 0xFE 0x00.
inline std::vector<uint8_t> chunk(const std::vector<std::string>& tokens, bool terminated = true)
{
    std::vector<uint8_t> b;
    for (const std::string& t : tokens) {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0x00);
    }
    if (terminated) {
        b.push_back(0xFE);
        b.push_back(0x00);
    }
    return b;
}

inline std::vector<std::string> withSections(const std::vector<std::string>& states, const std::vector<std::string>& params)
{
    std::vector<std::string> t{ "__dpf_state_begin__" };
    t.insert(t.end(), states.begin(), states.end());
    t.push_back("__dpf_state_end__");
    t.push_back("__dpf_parameters_begin__");
    t.insert(t.end(), params.begin(), params.end());
    t.push_back("__dpf_parameters_end__");
    return t;
}

// Every parameter at its default, in the order the plug-in writes them.
inline const std::vector<std::string> kDefaultParamTokens = {
    "kelvane", "0", "output", "0", "mix", "100", "xlow", "150", "xhigh", "4000", "autogain", "1", "clip", "0",
    "lo_attack", "30", "lo_sustain", "0", "lo_speed", "20", "lo_length", "300", "lo_shape", "1",
    "lo_level", "0", "lo_solo", "0", "lo_mute", "0", "lo_bypass", "0",
    "mid_attack", "30", "mid_sustain", "0", "mid_speed", "12", "mid_length", "250", "mid_shape", "1",
    "mid_level", "0", "mid_solo", "0", "mid_mute", "0", "mid_bypass", "0",
    "hi_attack", "20", "hi_sustain", "0", "hi_speed", "6", "hi_length", "200", "hi_shape", "1",
    "hi_level", "0", "hi_solo", "0", "hi_mute", "0", "hi_bypass", "0",
    "dpf_bypass", "0",
};

// The chunk of a fresh instance: preset "Init", every parameter at its default.
inline std::vector<uint8_t> defaultChunk()
{
    return chunk(withSections({ "preset", "Init" }, kDefaultParamTokens));
}

} // namespace kelvane::statechunk
