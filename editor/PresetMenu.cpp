// The preset menu: the overlay list under the header's name box with the
// factory presets, the user presets and the folder row. While it is open it
// takes every left press, motion, wheel step and Esc before the controls
// beneath it; a press outside the rows only closes it.
#include "KelvaneUI.hpp"

#include "Palette.hpp"
#include "PresetMenu.hpp"
#include "PresetStore.hpp"

// Runs the preset menu from opening to closing: pointer input, two-press deletion and drawing.
// Input and drawing share menuRows and menuScroll, so a row is hit where it is drawn. Row indexes
// point into presets, and rebuildPresetList renews both together; an index kept across a rebuild
// may name another entry. A press either arms or confirms a deletion, or disarms it and then acts
// on the row. The handlers return true even when nothing was hit, which keeps events from the
// controls beneath.
START_NAMESPACE_DISTRHO

using namespace kelvane;

void KelvaneUI::openPresetMenu()
{
    // The hover kind and delete flag stay from the last time the menu was
    // open until the next motion sets all three.
    menuOpen = true;
    menuScroll = 0.0f;
    // A row is highlighted only if the hover kind is a preset row too, so this index alone does
    // not light up the selection.
    menuHoverIndex = selectedIndex;
    // A deletion armed in an earlier opening must not be confirmed by the first press in this one.
    pendingDeleteIndex = -1;
    repaint();
}

void KelvaneUI::closePresetMenu()
{
    menuOpen = false;
    repaint();
}

bool KelvaneUI::presetMenuMouse(const MouseEvent& ev)
{
    float x, y;
    toLogical(ev.pos, x, y);
    const std::vector<PresetMenuRow>& rows = menuRows;
    const PresetMenuHit hit = presetMenuHitTest(rows, factoryCount, menuScroll, pendingDeleteIndex, x, y);

    // Tested before the switch, since a delete press is also a preset row hit and would otherwise
    // select the preset.
    if (hit.kind == kRowPreset && hit.deleteZone) {
        // Two presses delete: the first arms the row, the second confirms.
        if (hit.index == pendingDeleteIndex) {
            deleteArmedPreset();
        } else {
            pendingDeleteIndex = hit.index;
            repaint();
        }
        return true;
    }

    // Any press that is not on a delete zone withdraws the armed deletion, including one that
    // selects a preset.
    pendingDeleteIndex = -1;
    switch (hit.kind) {
    case kRowPreset:
        selectPreset(hit.index);
        closePresetMenu();
        break;
    case kRowOpenFolder:
        openUserPresetFolder();
        closePresetMenu();
        break;
    case kRowHeader:
    case kRowEmptyNote:
        // Captions and the note do nothing and leave the menu open; the repaint only removes a
        // "DELETE?" that was just disarmed.
        repaint();
        break;
    default:
        closePresetMenu();
        break;
    }
    return true;
}

// Called only with pendingDeleteIndex naming an entry, as it indexes presets unchecked. The menu
// stays open. If user entry 11 goes while 13 is selected, the key finds the selection again at 12.
// currentKey is left as it was and no state is sent to the host.
void KelvaneUI::deleteArmedPreset()
{
    // The selection is kept by its key: deleting another preset may move
    // the selected entry, deleting the selected one leaves no selection.
    const std::string selectedKey =
        selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < presets.size()
            ? presetKey(presets[static_cast<size_t>(selectedIndex)])
            : std::string();
    // A failed deletion is not reported: the rebuilt list shows whether the
    // file is still there.
    deletePresetFile(presets[static_cast<size_t>(pendingDeleteIndex)].path);
    // Cleared before the rebuild, after which the same index could arm the entry that moved up
    // into its place.
    pendingDeleteIndex = -1;
    rebuildPresetList();
    selectedIndex = selectedKey.empty() ? -1 : findPresetIndex(selectedKey);
    const PresetMenuGeometry g =
        presetMenuGeometry(menuRows);
    // The list may now be shorter than the old scroll position allows; without this the view could
    // stay past its end.
    menuScroll = std::min(menuScroll, std::max(0.0f, g.maxScroll));
    repaint();
}

bool KelvaneUI::presetMenuMotion(const MotionEvent& ev)
{
    float x, y;
    toLogical(ev.pos, x, y);
    const std::vector<PresetMenuRow>& rows = menuRows;
    const PresetMenuHit hit = presetMenuHitTest(rows, factoryCount, menuScroll, pendingDeleteIndex, x, y);
    // Repaints only when the target changes, not for each pointer move within a row.
    if (hit.kind != menuHoverKind || hit.index != menuHoverIndex || hit.deleteZone != menuHoverDelete) {
        menuHoverKind = hit.kind;
        menuHoverIndex = hit.index;
        menuHoverDelete = hit.deleteZone;
        repaint();
    }
    setCursor(hit.kind == kRowPreset || hit.kind == kRowOpenFolder ? DGL_NAMESPACE::kMouseCursorHand
                                                                   : DGL_NAMESPACE::kMouseCursorArrow);
    return true;
}

bool KelvaneUI::presetMenuScroll(const ScrollEvent& ev)
{
    // Wheel up moves the view toward the top of the list.
    const PresetMenuGeometry g =
        presetMenuGeometry(menuRows);
    // A positive wheel delta lowers menuScroll, and the clamp holds it within the list's range. An
    // armed deletion survives scrolling because it is tied to an entry, not to a screen position.
    menuScroll = clampMenuScroll(menuScroll - kMenuWheelStep * static_cast<float>(ev.delta.getY()), g.maxScroll);
    repaint();
    return true;
}

void KelvaneUI::drawPresetMenu()
{
    const std::vector<PresetMenuRow>& rows = menuRows;
    const PresetMenuGeometry g = presetMenuGeometry(rows);
    const float h = g.listHeight;

    beginPath();
    rect(0.0f, 0.0f, 960.0f, 816.0f);
    fillColor(Color(0, 0, 0, 0.35f));
    fill();

    drawPanel(318.0f, 50.0f, 286.0f, h, 8.0f);

    // The clip keeps partly scrolled rows 4 units inside the panel's top and bottom edges;
    // restore() lifts it before the scroll thumb is drawn.
    save();
    scissor(318.0f, 54.0f, 286.0f, h - 8.0f);
    for (const PresetMenuRow& row : rows)
        drawPresetMenuRow(row, row.y - menuScroll + kMenuContentTop);
    restore();

    if (g.contentHeight + 12.0f > h) {
        // The thumb takes the share of h that is visible. With h = 400 and a content height of
        // 788, it is 400 * 400 / 800 = 200; fully scrolled, it starts at 54 + 200 = 254 and, drawn
        // 8 shorter, ends at 446, 4 above the panel's edge. The maxScroll test avoids dividing by
        // zero.
        const float thumb = h * h / (g.contentHeight + 12.0f);
        const float top = 54.0f + (g.maxScroll > 0.0f ? menuScroll / g.maxScroll : 0.0f) * (h - thumb);
        beginPath();
        roundedRect(598.0f, top, 3.0f, thumb - 8.0f, 1.5f);
        fillColor(kColorTextDim);
        fill();
    }
}

void KelvaneUI::drawPresetMenuRow(const PresetMenuRow& row, float t)
{
    const float h = row.height;
    switch (row.kind) {
    case kRowHeader: {
        fontFaceId(fontBcm);
        fontSize(10.0f);
        textLetterSpacing(2.2f);
        textAlign(ALIGN_LEFT | ALIGN_BASELINE);
        fillColor(kColorTextDim);
        // For a caption row the index tells the sections apart, 0 being the factory one; it is not
        // a position in presets. The rule beside it starts further right for the longer caption.
        text(336.0f, t + h - 7.0f, row.index == 0 ? "FACTORY" : "USER PRESETS", nullptr);
        beginPath();
        moveTo(row.index == 0 ? 402.0f : 430.0f, t + h - 10.5f);
        lineTo(590.0f, t + h - 10.5f);
        strokeColor(kColorBorder);
        strokeWidth(1.0f);
        stroke();
        break;
    }
    case kRowEmptyNote:
        fontFaceId(fontBm);
        fontSize(12.0f);
        textLetterSpacing(0.0f);
        textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
        fillColor(kColorTextDim);
        // The dash is spelled as UTF-8 bytes. The space after \x94 ends the escape; a hex digit
        // there would be read as part of it.
        text(350.0f, t + h / 2.0f, "None yet \xE2\x80\x94 use SAVE to store your settings", nullptr);
        break;
    case kRowOpenFolder:
        beginPath();
        moveTo(332.0f, t + 3.5f);
        lineTo(590.0f, t + 3.5f);
        strokeColor(kColorBorder);
        strokeWidth(1.0f);
        stroke();
        fontFaceId(fontBcm);
        fontSize(11.5f);
        textLetterSpacing(1.6f);
        textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
        fillColor(menuHoverKind == kRowOpenFolder ? kColorAccent : kColorTextMid);
        text(350.0f, t + h / 2.0f + 2.0f, "OPEN USER PRESET FOLDER", nullptr);
        break;
    case kRowPreset:
        drawPresetMenuEntry(row, t);
        break;
    default:
        break;
    }
}

void KelvaneUI::drawPresetMenuEntry(const PresetMenuRow& row, float t)
{
    const float h = row.height;
    const PresetEntry& e = presets[static_cast<size_t>(row.index)];
    const bool hovered = menuHoverKind == kRowPreset && row.index == menuHoverIndex;
    const bool selected = row.index == selectedIndex;

    if (hovered) {
        beginPath();
        roundedRect(324.0f, t, 274.0f, h, 5.0f);
        fillColor(Color(255, 255, 255, 0.06f));
        fill();
    }
    if (selected) {
        beginPath();
        circle(338.0f, t + h / 2.0f, 3.0f);
        fillColor(kColorAccent);
        fill();
    }
    fontFaceId(fontBm);
    fontSize(13.0f);
    textLetterSpacing(0.0f);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    fillColor(selected ? kColorAccent : kColorTextBright);
    text(350.0f, t + (h + 1.0f) / 2.0f, e.name.c_str(), nullptr);

    // Factory entries stop here, so they get neither the cross nor the confirmation label.
    if (!e.isUser)
        return;
    // The armed state comes before hover: "DELETE?" stays visible when the pointer leaves the row,
    // while the cross shows only under it.
    if (row.index == pendingDeleteIndex) {
        beginPath();
        roundedRect(522.0f, t + 4.0f, 70.0f, h - 8.0f, 4.0f);
        fillColor(kColorWarn);
        fill();
        fontFaceId(fontBcm);
        fontSize(11.0f);
        textLetterSpacing(1.4f);
        textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
        fillColor(kColorTextOnAccent);
        text(557.0f, t + (h + 1.0f) / 2.0f, "DELETE?", nullptr);
    } else if (hovered) {
        const float cy = t + h / 2.0f;
        lineCap(NanoVG::ROUND);
        beginPath();
        moveTo(576.0f, cy - 4.0f);
        lineTo(584.0f, cy + 4.0f);
        moveTo(584.0f, cy - 4.0f);
        lineTo(576.0f, cy + 4.0f);
        strokeColor(menuHoverDelete ? kColorWarn : kColorTextMid);
        strokeWidth(1.6f);
        stroke();
    }
}

END_NAMESPACE_DISTRHO
