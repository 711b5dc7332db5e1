// The plug-in's editor: one object per open editor window. It draws every
// frame from its members and turns pointer input into parameter edits sent
// through the framework inside host edit gestures.
//
// Where to find what:
//   KelvaneUI.cpp    construction, frame composition, parameter cache, idle step
//   EditorInput.cpp  hit test, onMouse / onMotion / onScroll, applyParamEdit
//   Knobs.cpp        drawKnob, drawMacroKnob
//   Meters.cpp       drawIoMeters
//   AnalyzerView.cpp drawAnalyzer; Analyzer.* the spectrum analysis itself
//   BandPanel.cpp    drawBandPanel
//   ShapePreview.cpp simulateBandCurve, drawShapePreview; ShapePreviewCurve.*
//                    the simulation and its cache
//   HeaderBar.cpp    drawHeader
//   PresetList.cpp   the preset list, selecting presets, the "preset" state
//   PresetMenu.cpp   the preset menu: drawing and its input
//   SaveDialog.cpp   the save dialog: drawing, keys and characters
//   EditorLogic.hpp  window-free logic: layout scale, knob table, hit test,
//                    size steps, drag and wheel mappings, value texts
//   Palette.*        colours; Fonts.hpp embedded typefaces
//   FactoryPresets.hpp, PresetList.hpp, PresetMenu.hpp, SaveDialog.hpp:
//                    the window-free side of the presets, menu and dialog
#pragma once

#include "DistrhoUI.hpp"
#include "EditorLogic.hpp"
#include "ParameterModel.hpp"
#include "AnalyzerTap.hpp"
#include "Analyzer.hpp"
#include "ShapePreviewCurve.hpp"
#include "PresetList.hpp"
#include "PresetMenu.hpp"

#include <cstdint>
#include <string>
#include <vector>

START_NAMESPACE_DISTRHO

class KelvaneUI : public UI {
public:
    KelvaneUI();
    ~KelvaneUI() override;

protected:
    bool onKeyboard(const KeyboardEvent& ev) override;
    bool onCharacterInput(const CharacterInputEvent& ev) override;
    bool onMouse(const MouseEvent& ev) override;
    bool onMotion(const MotionEvent& ev) override;
    bool onScroll(const ScrollEvent& ev) override;
    void onNanoDisplay() override;
    void onResize(const ResizeEvent& ev) override;
    void parameterChanged(uint32_t index, float value) override;
    void stateChanged(const char* key, const char* value) override;
    void uiIdle() override;

private:
    // ---- Input (EditorInput.cpp)
    kelvane::HitId hitTest(float x, float y, int32_t& band, int32_t& knob) const;
    void applyParamEdit(uint32_t index, float value);
    void pressElement(kelvane::HitId id, int32_t band, int32_t knob, bool reset, float y);
    void startKnobDrag(int32_t knob, float y);
    void closeDragGesture();
    void togglePower();
    void stepWindowSize();
    void openPresetMenu();
    uint32_t dragParam() const;

    // Overlays take input before the main window: first the save dialog,
    // then the preset menu. Each returns true when it consumed the event.
    bool saveDialogMouse(const MouseEvent& ev);
    bool saveDialogMotion(const MotionEvent& ev);
    bool presetMenuMouse(const MouseEvent& ev);
    bool presetMenuMotion(const MotionEvent& ev);
    bool presetMenuScroll(const ScrollEvent& ev);

    // ---- Preset list and state (PresetList.cpp)
    void rebuildPresetList();
    int32_t findPresetIndex(const std::string& key) const;
    void selectPreset(int32_t index);
    void selectPreviousPreset();
    void selectNextPreset();

    // ---- Preset menu (PresetMenu.cpp)
    void deleteArmedPreset();
    void closePresetMenu();

    // ---- Save dialog (SaveDialog.cpp)
    void openSaveDialog();
    void saveNameChanged();
    void commitSave();

    // ---- Layout in the window (KelvaneUI.cpp)
    kelvane::LayoutView layoutInWindow() const;
    // A pointer position in window pixels to logical units.
    void toLogical(const Point<double>& windowPos, float& x, float& y) const;

    // ---- Drawing (KelvaneUI.cpp, Knobs.cpp)
    void drawWindowMargins(const kelvane::LayoutView& view);
    void drawBackground();
    void drawPanel(float x, float y, float width, float height, float radius);
    void drawHeader();
    void drawTopPanel();
    void drawIoMeters();
    void drawMacroKnob();
    void drawTopPanelDivider();
    void drawKnob(int32_t knob, int32_t colourIndex, float effectivePosition);
    void drawAnalyzer();
    void drawBandPanel(int32_t band);
    void drawBandKnobs(int32_t band);
    void drawShapePreview(int32_t band, float x, float y, float w, float h);
    void simulateBandCurve(int32_t band);
    void drawBypassDimming();
    void drawPresetMenu();
    void drawSaveDialog();

    // ---- Header parts (HeaderBar.cpp)
    void drawPresetSelector();
    void drawHeaderSave();
    void drawHeaderOutputMode();
    void drawHeaderAutoGain();
    void drawHeaderSize();
    void drawHeaderPower();
    void drawHeaderCaption(float x, const char* caption, int align, const Color& colour);
    void drawHeaderLabel(float x, float y, const char* label, const Color& colour);

    // ---- Overlay parts (PresetMenu.cpp, SaveDialog.cpp)
    void drawPresetMenuRow(const kelvane::PresetMenuRow& row, float top);
    void drawPresetMenuEntry(const kelvane::PresetMenuRow& row, float top);
    void drawSaveDialogName();
    void drawSaveDialogButtonLabel(const kelvane::HitRect& r, const char* label, const Color& colour);

    // ---- Idle step (KelvaneUI.cpp)
    // Each step says whether it moved anything on screen.
    bool stepMeters(float dt, double t);
    bool stepAnalyzer(float dt);

    kelvane::KnobSpec knobs[kelvane::kKnobCount];
    int32_t fontBcsb = -1;
    int32_t fontBcm = -1;
    int32_t fontBm = -1;
    float paramValues[kelvane::kInputParamCount];
    float meterRaw[4] = {};         // in L, in R, out L, out R (linear peak)
    float gainChangeRaw[3] = {};    // low, mid, high (dB)
    float meterDisplay[4] = {};     // after the idle ballistics
    float meterHold[4] = {};
    double meterHoldTime[4] = {};   // idleSeconds at which each hold was taken
    float gainChangeDisplay[3] = {};
    float gainChangeReadout = 0.0f; // the GAIN CHANGE readout, dB
    bool gainChangeReadoutShown = false; // the last frame showed it as a number
    const kelvane::AnalyzerTap* analyzerSource = nullptr;
    kelvane::SpectrumAnalyzer analyzer; // transform tables and both spectra
    kelvane::HitRect powerRect;
    bool bypassed = false;
    kelvane::HitRect prevRect, nextRect, presetNameRect, cleanRect, clipRect, autoGainRect, sizeRect;
    kelvane::HitRect shapeRects[kelvane::kBandCount][3];      // SNAP, PUNCH, SMOOTH
    kelvane::HitRect bandButtonRects[kelvane::kBandCount][3]; // solo, mute, bypass
    std::vector<kelvane::PresetEntry> presets;
    int32_t factoryCount = 0;
    std::vector<kelvane::PresetMenuRow> menuRows; // rows of the preset menu for `presets`
    int32_t selectedIndex = 0;
    std::string currentKey{"Init"};
    bool menuOpen = false;
    int32_t menuHoverIndex = -1;
    int32_t menuHoverKind = -1;
    int32_t pendingDeleteIndex = -1;
    bool menuHoverDelete = false;
    float menuScroll = 0.0f;
    bool saveOpen = false;
    bool saveSelectAll = false;
    std::string saveName;
    bool saveReplaces = false; // the save would replace a user preset (see saveNameChanged)
    std::string saveError;
    int32_t saveHover = 0; // 0 none, 1 CANCEL, 2 SAVE/REPLACE
    kelvane::HitRect headerSaveRect;
    kelvane::HitRect dialogSaveRect, dialogCancelRect;
    int32_t hoverId = kelvane::kHitNone;
    int32_t hoverBand = -1;
    int32_t hoverKnob = -1;
    int32_t dragId = kelvane::kDragNone;
    float dragStartY = 0.0f;
    float dragStartNorm = 0.0f;
    int32_t lastClickId = -1;
    int32_t lastClickKnob = -1;
    uint32_t lastClickTime = 0;
    int64_t startTimeNs = 0;
    double idleSeconds = 0.0;
    float bandCurveCache[kelvane::kBandCount][kelvane::kShapePreviewInputCount] = {};
    float bandCurves[kelvane::kBandCount][kelvane::kPreviewPointCount] = {};
    bool resizedSinceIdle = false;  // one more frame after a resize (see onResize)
    bool sizeUnknownToHost = false; // the constructor resized the window (see uiIdle)

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvaneUI)
};

END_NAMESPACE_DISTRHO
