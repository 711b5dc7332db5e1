// The preset menu's layout without the window: its rows, derived from the
// list at each use so they always match it, the box and scroll geometry, and
// the hit test with the delete zones of user rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelvane {

enum PresetMenuRowKind : int32_t {
    kRowHeader = 0,
    kRowPreset = 1,
    kRowEmptyNote = 2,
    kRowOpenFolder = 3,
};

struct PresetMenuRow {
    int32_t kind;
    int32_t index; // header: 0 FACTORY, 1 USER PRESETS; preset: list index; else -1
    float y;       // top, in content coordinates
    float height;
};

constexpr float kMenuLeft = 318.0f;
constexpr float kMenuRight = 604.0f;
constexpr float kMenuTop = 50.0f;
constexpr float kMenuContentTop = 56.0f; // screen y of content y 0 when not scrolled
constexpr float kMenuMaxContent = 628.0f;
constexpr float kMenuMaxHeight = 640.0f;
constexpr float kMenuWheelStep = 40.0f;
constexpr float kMenuDeleteZone = 564.0f;      // x where a user row's cross zone starts
constexpr float kMenuArmedDeleteZone = 522.0f; // ... and where "DELETE?" starts once armed

inline std::vector<PresetMenuRow> buildPresetMenuRows(int32_t factoryCount, int32_t entryCount)
{
    std::vector<PresetMenuRow> rows;
    rows.reserve(static_cast<size_t>(entryCount) + 4);
    float y = 0.0f;
    auto add = [&](int32_t kind, int32_t index, float height) {
        rows.push_back({ kind, index, y, height });
        y += height;
    };
    add(kRowHeader, 0, 24.0f);
    for (int32_t i = 0; i < factoryCount; ++i)
        add(kRowPreset, i, 26.0f);
    add(kRowHeader, 1, 30.0f);
    if (entryCount <= factoryCount)
        add(kRowEmptyNote, -1, 26.0f);
    for (int32_t i = factoryCount; i < entryCount; ++i)
        add(kRowPreset, i, 26.0f);
    add(kRowOpenFolder, -1, 32.0f);
    return rows;
}

struct PresetMenuGeometry {
    float contentHeight; // L: bottom of the footer row
    float listHeight;    // H: height of the box
    float maxScroll;     // S: 0 until the content outgrows the box
};

inline PresetMenuGeometry presetMenuGeometry(const std::vector<PresetMenuRow>& rows)
{
    const float l = rows.empty() ? 0.0f : rows.back().y + rows.back().height;
    const float h = l < kMenuMaxContent ? l + 12.0f : kMenuMaxHeight;
    return { l, h, l + 12.0f - h };
}

inline float clampMenuScroll(float scroll, float maxScroll)
{
    return std::max(0.0f, std::min(std::max(0.0f, maxScroll), scroll));
}

struct PresetMenuHit {
    int32_t kind = -1; // a PresetMenuRowKind, or -1 outside the rows
    int32_t index = -1;
    bool deleteZone = false;
};

// What lies under the logical point (x, y) of the open menu.
inline PresetMenuHit presetMenuHitTest(const std::vector<PresetMenuRow>& rows, int32_t factoryCount, float scroll,
                                       int32_t pendingDeleteIndex, float x, float y)
{
    PresetMenuHit hit;
    const PresetMenuGeometry g = presetMenuGeometry(rows);
    if (x < kMenuLeft || x >= kMenuRight || y < kMenuTop || y >= kMenuTop + g.listHeight)
        return hit;
    const float ly = y + scroll - kMenuContentTop;
    for (const PresetMenuRow& r : rows) {
        if (!(r.y <= ly && ly < r.y + r.height))
            continue;
        hit.kind = r.kind;
        hit.index = r.index;
        if (r.kind == kRowPreset && r.index >= factoryCount)
            hit.deleteZone = x >= (r.index == pendingDeleteIndex ? kMenuArmedDeleteZone : kMenuDeleteZone);
        return hit;
    }
    return hit;
}

} // namespace kelvane
