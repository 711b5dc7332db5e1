// The editor's preset list and its side of the "preset" state. Choosing a
// preset sends its values as ordinary parameter edits and then its key as
// the state; a key that comes back from the host (a restored project, a new
// editor) is only looked up, never applied: the parameters arrive on their
// own.
#include "KelvaneUI.hpp"

#include "PresetStore.hpp"

#include <cstring>

START_NAMESPACE_DISTRHO

using namespace kelvane;

void KelvaneUI::rebuildPresetList()
{
    // The selection is left alone: a caller that may have moved entries
    // finds it again by its key.
    factoryCount = fillPresetList(presets, listUserPresets());
    // The menu's rows follow the list alone; built here, not per event or
    // frame.
    menuRows = buildPresetMenuRows(factoryCount, static_cast<int32_t>(presets.size()));
}

int32_t KelvaneUI::findPresetIndex(const std::string& key) const
{
    return kelvane::findPresetIndex(presets, key);
}

void KelvaneUI::selectPreset(int32_t index)
{
    const int32_t k = wrapPresetIndex(index, static_cast<int32_t>(presets.size()));
    selectedIndex = k;
    const PresetEntry& entry = presets[static_cast<size_t>(k)];
    // Every parameter, changed or not, in a gesture of its own, so hosts
    // record the whole preset.
    for (uint32_t p = 0; p < kInputParamCount; ++p)
        applyParamEdit(p, entry.values[p]);
    currentKey = presetKey(entry);
    setState("preset", currentKey.c_str());
}

void KelvaneUI::selectPreviousPreset()
{
    selectPreset(selectedIndex - 1);
}

void KelvaneUI::selectNextPreset()
{
    selectPreset(selectedIndex + 1);
}

void KelvaneUI::stateChanged(const char* key, const char* value)
{
    if (key == nullptr || std::strcmp(key, "preset") != 0)
        return;
    currentKey = value != nullptr ? value : "";
    selectedIndex = findPresetIndex(currentKey);
    repaint();
}

END_NAMESPACE_DISTRHO
