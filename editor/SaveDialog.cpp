// The save dialog: the modal overlay that names the current settings and
// stores them as a user preset. While it is open it owns the keys, the
// characters, every left press, the wheel and the hover; the editor beneath
// keeps following the host. Also the editor's key handling as a whole: with
// the dialog closed only Esc on the open preset menu is taken.
#include "KelvaneUI.hpp"

#include "Palette.hpp"
#include "PresetStore.hpp"
#include "SaveDialog.hpp"

#include <cmath>

// Runs the save dialog from opening to storing, and routes the editor's keys. Opening fills
// saveName with a proposal; keys and characters then edit it at its end, and Enter or the save
// button passes it to commitSave. That writes the file, rebuilds the list and selects the new
// entry by its key. Drawing also sets the two button rectangles that the press and motion handlers
// test, so those areas are the ones last drawn.
START_NAMESPACE_DISTRHO

using namespace kelvane;

namespace {

constexpr uint kKeyEnter = 13;
// The field's fill and its press test share this rectangle, but the clip and text positions in
// drawSaveDialogName are separate literals that must move with it.
const HitRect kNameField{ 304.0f, 292.0f, 352.0f, 36.0f };

} // namespace

void KelvaneUI::openSaveDialog()
{
    menuOpen = false;
    saveName = proposedPresetName(presets, factoryCount, selectedIndex);
    saveNameChanged();
    saveSelectAll = true;
    saveError.clear();
    saveOpen = true;
    saveHover = 0;
    repaint();
}

// Each step needs the one before: the rebuild has to find the file just written, and the lookup
// has to search the rebuilt list.
void KelvaneUI::commitSave()
{
    const std::string clean = sanitizePresetName(saveName);
    // Nothing usable is left of the name, so the dialog simply stays open, with its hint asking
    // for one.
    if (clean.empty())
        return;
    std::string path;
    if (!savePresetFile(clean, paramValues, path)) {
        // The dialog stays open with the name as typed, so Enter or the
        // button tries again.
        saveError = "Couldn't write to " + userPresetFolder();
        repaint();
        return;
    }
    // The parameters already hold these values; only the key is new.
    rebuildPresetList();
    // The prefix limits the lookup to user entries, so a factory preset of the same name isn't
    // selected instead.
    currentKey = kUserPresetPrefix + clean;
    selectedIndex = findPresetIndex(currentKey);
    setState("preset", currentKey.c_str());
    saveOpen = false;
    repaint();
}

// Whether the save would replace a user preset: by name, or because the file
// it would write exists as the file system finds it, which a differing name
// line or the system's own case folding can hide from the names in the list.
// Asked once per change of the name rather than in every frame.
void KelvaneUI::saveNameChanged()
{
    saveReplaces = nameCollides(saveName, presets, factoryCount) || presetFileExists(saveName);
}

bool KelvaneUI::onKeyboard(const KeyboardEvent& ev)
{
    if (!ev.press)
        return saveOpen;
    if (!saveOpen) {
        if (menuOpen && ev.key == DGL_NAMESPACE::kKeyEscape) {
            closePresetMenu();
            return true;
        }
        return false;
    }
    switch (ev.key) {
    case DGL_NAMESPACE::kKeyBackspace:
    case DGL_NAMESPACE::kKeyDelete:
        if (saveSelectAll)
            saveName.clear();
        else
            removeLastUtf8Char(saveName);
        saveNameChanged();
        saveSelectAll = false;
        saveError.clear();
        repaint();
        break;
    case kKeyEnter:
        commitSave();
        break;
    case DGL_NAMESPACE::kKeyEscape:
        saveOpen = false;
        repaint();
        break;
    default:
        break;
    }
    return true;
}

bool KelvaneUI::onCharacterInput(const CharacterInputEvent& ev)
{
    if (!saveOpen)
        return false;
    const std::string typed = ev.string[0] != '\0' ? std::string(ev.string) : encodeUtf8(ev.character);
    // Control characters the system also delivers as text (Backspace, Tab,
    // Enter, Esc, DEL) act only as keys.
    if (typed.empty() || isRefusedNameText(typed))
        return true;
    if (saveSelectAll) {
        saveName.clear();
        saveSelectAll = false;
    }
    if (utf8CharCount(saveName) < kPresetNameMaxChars)
        saveName += typed;
    saveNameChanged();
    saveError.clear();
    repaint();
    return true;
}

bool KelvaneUI::saveDialogMouse(const MouseEvent& ev)
{
    float x, y;
    toLogical(ev.pos, x, y);
    if (contains(dialogSaveRect, x, y)) {
        commitSave();
    } else if (contains(dialogCancelRect, x, y)) {
        saveOpen = false;
        repaint();
    } else if (contains(kNameField, x, y)) {
        saveSelectAll = false;
        repaint();
    }
    // Anywhere else nothing happens, and nothing beneath the dialog reacts.
    return true;
}

bool KelvaneUI::saveDialogMotion(const MotionEvent& ev)
{
    float x, y;
    toLogical(ev.pos, x, y);
    const int32_t hover = contains(dialogSaveRect, x, y) ? 2 : (contains(dialogCancelRect, x, y) ? 1 : 0);
    if (hover != saveHover) {
        saveHover = hover;
        repaint();
    }
    setCursor(hover != 0 ? DGL_NAMESPACE::kMouseCursorHand : DGL_NAMESPACE::kMouseCursorArrow);
    return true;
}

void KelvaneUI::drawSaveDialog()
{
    beginPath();
    rect(0.0f, 0.0f, 960.0f, 816.0f);
    fillColor(Color(0, 0, 0, 0.5f));
    fill();

    drawPanel(280.0f, 240.0f, 400.0f, 184.0f, 10.0f);

    // The accent strip: the top of a rounded shape, clipped to 4 units.
    save();
    scissor(280.0f, 240.0f, 400.0f, 4.0f);
    beginPath();
    roundedRect(280.0f, 240.0f, 400.0f, 12.0f, 10.0f);
    fillColor(kColorAccent);
    fill();
    restore();

    fontFaceId(fontBcsb);
    fontSize(15.0f);
    textLetterSpacing(3.5f);
    textAlign(ALIGN_LEFT | ALIGN_BASELINE);
    fillColor(kColorTextBright);
    text(304.0f, 276.0f, "SAVE PRESET", nullptr);

    beginPath();
    roundedRect(kNameField.x, kNameField.y, kNameField.width, kNameField.height, 6.0f);
    fillColor(kColorRecess);
    fill();
    strokeColor(kColorAccent.withAlpha(0.8f));
    strokeWidth(1.2f);
    stroke();

    drawSaveDialogName();

    // Both follow every keystroke.
    const bool empty = sanitizePresetName(saveName).empty();

    fontFaceId(fontBm);
    fontSize(11.0f);
    textLetterSpacing(0.0f);
    textAlign(ALIGN_LEFT | ALIGN_BASELINE);
    if (!saveError.empty()) {
        fillColor(kColorWarn);
        text(304.0f, 348.0f, saveError.c_str(), nullptr);
    } else if (empty) {
        fillColor(kColorTextDim);
        text(304.0f, 348.0f, "Type a name for this preset", nullptr);
    } else if (saveReplaces) {
        fillColor(kColorAccent);
        text(304.0f, 348.0f, "A user preset with this name exists \xE2\x80\x94 it will be replaced", nullptr);
    } else {
        fillColor(kColorTextDim);
        text(304.0f, 348.0f, "Saved to your user preset folder", nullptr);
    }

    dialogSaveRect = { 566.0f, 374.0f, 90.0f, 30.0f };
    dialogCancelRect = { 466.0f, 374.0f, 90.0f, 30.0f };

    const HitRect& c = dialogCancelRect;
    const bool cancelHovered = saveHover == 1;
    beginPath();
    roundedRect(c.x, c.y, c.width, c.height, 6.0f);
    fillColor(cancelHovered ? Color(255, 255, 255, 0.06f) : kColorRecess);
    fill();
    strokeColor(cancelHovered ? kColorTextMid : kColorBorder);
    strokeWidth(1.0f);
    stroke();
    drawSaveDialogButtonLabel(c, "CANCEL", cancelHovered ? kColorTextBright : kColorTextMid);

    const HitRect& b = dialogSaveRect;
    beginPath();
    roundedRect(b.x, b.y, b.width, b.height, 6.0f);
    if (empty)
        fillColor(kColorRecess);
    else if (saveHover == 2)
        fillColor(Color(250, 182, 84));
    else
        fillColor(kColorAccent);
    fill();
    drawSaveDialogButtonLabel(b, saveReplaces ? "REPLACE" : "SAVE", empty ? kColorTextDim : kColorTextOnAccent);

    fontFaceId(fontBm);
    fontSize(10.0f);
    textLetterSpacing(0.0f);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    fillColor(kColorTextDim);
    text(304.0f, b.y + 15.5f, "Enter = save  \xC2\xB7  Esc = cancel", nullptr);
}

void KelvaneUI::drawSaveDialogName()
{
    save();
    scissor(306.0f, 292.0f, 348.0f, 36.0f);
    fontFaceId(fontBm);
    fontSize(15.0f);
    textLetterSpacing(0.0f);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    float w = 0.0f;
    if (!saveName.empty()) {
        Rectangle<float> bounds;
        w = textBounds(0.0f, 0.0f, saveName.c_str(), nullptr, bounds);
    }
    // A long name is drawn so that its end stays visible.
    const float textX = w > 324.0f ? 640.0f - w : 316.0f;
    if (saveSelectAll && !saveName.empty()) {
        beginPath();
        roundedRect(textX - 3.0f, 300.0f, w + 6.0f, 20.0f, 3.0f);
        fillColor(kColorAccent.withAlpha(0.28f));
        fill();
    }
    if (!saveName.empty()) {
        fillColor(kColorTextBright);
        text(textX, 311.0f, saveName.c_str(), nullptr);
    }
    // Blinking with the idle clock; the idle step asks for the frames.
    if (!saveSelectAll && caretShownAt(idleSeconds)) {
        beginPath();
        rect(textX + w + 1.5f, 301.0f, 1.5f, 18.0f);
        fillColor(kColorAccent);
        fill();
    }
    restore();
}

// The vertical offset of 15.5 suits the 30-unit buttons; r.height isn't used, so a button of
// another height would need its own offset.
void KelvaneUI::drawSaveDialogButtonLabel(const HitRect& r, const char* label, const Color& colour)
{
    fontFaceId(fontBcm);
    fontSize(12.5f);
    textLetterSpacing(1.8f);
    textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
    fillColor(colour);
    text(r.x + r.width * 0.5f, r.y + 15.5f, label, nullptr);
}

END_NAMESPACE_DISTRHO
