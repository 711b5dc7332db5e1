// The editor's preset list without the window: the entries (factory presets
// first, then the user presets the store found), the key that names an
// entry in the "preset" state, the lookup of a key, the index wrap of the
// header arrows and the text the header shows for the selection.
#pragma once

#include "FactoryPresets.hpp"
#include "ParameterModel.hpp"
#include "PresetKey.hpp"
#include "PresetStore.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

// One entry of the list; it owns copies of everything it names.
struct PresetEntry {
    std::string name;
    std::array<float, kInputParamCount> values{};
    bool isUser = false;
    std::string path; // the user preset's file; empty for factory entries
};

// The ten factory entries in table order, then the user presets in the
// order given. Returns the number of factory entries.
inline int32_t fillPresetList(std::vector<PresetEntry>& list, const std::vector<UserPresetFile>& userPresets)
{
    list.clear();
    list.reserve(static_cast<size_t>(kFactoryPresetCount) + userPresets.size());
    for (const FactoryPreset& f : kFactoryPresets) {
        PresetEntry e;
        e.name = f.name;
        for (uint32_t p = 0; p < kInputParamCount; ++p)
            e.values[p] = f.values[p];
        list.push_back(std::move(e));
    }
    const int32_t factoryCount = static_cast<int32_t>(list.size());
    for (const UserPresetFile& u : userPresets) {
        PresetEntry e;
        e.name = u.name;
        e.values = u.values;
        e.isUser = true;
        e.path = u.path;
        list.push_back(std::move(e));
    }
    return factoryCount;
}

inline std::string presetKey(const PresetEntry& e)
{
    return e.isUser ? kUserPresetPrefix + e.name : e.name;
}

inline bool isUserPresetKey(const std::string& key)
{
    return key.compare(0, kUserPresetPrefixLength, kUserPresetPrefix) == 0;
}

// The first entry the key names, byte for byte: a user key only user
// entries, any other key only factory entries. -1 when none does.
inline int32_t findPresetIndex(const std::vector<PresetEntry>& list, const std::string& key)
{
    const bool user = isUserPresetKey(key);
    const std::string name = user ? key.substr(kUserPresetPrefixLength) : key;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].isUser == user && list[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

// Any index onto 0..count-1, wrapping both ways: -1 is the last entry and
// count the first. The header arrows step from the selection by one, so
// from no selection (-1) "next" gives 0 and "previous" the last but one.
inline int32_t wrapPresetIndex(int32_t i, int32_t count)
{
    return (count + (i % count)) % count;
}

// Whether the parameters differ from the entry's values by more than a
// relative thousandth (plus an absolute one near zero).
inline bool presetModified(const PresetEntry& e, const float* paramValues)
{
    for (uint32_t i = 0; i < kInputParamCount; ++i) {
        const float p = e.values[i];
        if (std::fabs(paramValues[i] - p) > (std::fabs(p) + 1.0f) * 0.001f)
            return true;
    }
    return false;
}

// The name the header's preset box shows: the selected entry's name with
// " *" while the parameters differ from it, else the current key as free
// text without its user prefix; "Custom" for an empty text.
inline std::string presetDisplayText(const std::vector<PresetEntry>& list, int32_t selectedIndex,
                                     const std::string& currentKey, const float* paramValues)
{
    const bool selected = selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < list.size();
    std::string text;
    if (selected)
        text = list[static_cast<size_t>(selectedIndex)].name;
    else
        text = isUserPresetKey(currentKey) ? currentKey.substr(kUserPresetPrefixLength) : currentKey;
    if (text.empty())
        text = "Custom";
    if (selected && presetModified(list[static_cast<size_t>(selectedIndex)], paramValues))
        text += " *";
    return text;
}

} // namespace kelvane
