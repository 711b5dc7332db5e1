// The editor's colours, set up once when the module is loaded.
#pragma once

#include "Color.hpp"

namespace kelvane {

using EditorColor = DGL_NAMESPACE::Color;

extern const EditorColor kColorBgTop;
extern const EditorColor kColorBgBottom;
extern const EditorColor kColorPanelTop;
extern const EditorColor kColorPanelBottom;
extern const EditorColor kColorBorder;
extern const EditorColor kColorRecess;
extern const EditorColor kColorTextBright;
extern const EditorColor kColorTextMid;
extern const EditorColor kColorTextDim;
extern const EditorColor kColorAccent;
extern const EditorColor kColorWarn;
// Text on an accent-, warning- or band-coloured fill.
extern const EditorColor kColorTextOnAccent;
// Low, mid, high.
extern const EditorColor kBandColors[3];

} // namespace kelvane
