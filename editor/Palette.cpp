/*
 * Defines the editor's shared colours; the header's extern declarations give these constants
 * external linkage, and static initialisers in other source files can't rely on them being set
 * yet.
 */
#include "Palette.hpp"

namespace kelvane {

const EditorColor kColorBgTop(18, 19, 20);
const EditorColor kColorBgBottom(13, 14, 15);
const EditorColor kColorPanelTop(32, 33, 36);
const EditorColor kColorPanelBottom(25, 26, 28);
const EditorColor kColorBorder(46, 48, 52);
const EditorColor kColorRecess(11, 12, 13);
const EditorColor kColorTextBright(232, 232, 228);
const EditorColor kColorTextMid(142, 144, 148);
const EditorColor kColorTextDim(84, 87, 92);
const EditorColor kColorAccent(240, 164, 58);
const EditorColor kColorWarn(228, 86, 64);
const EditorColor kColorTextOnAccent(20, 18, 15);
// The middle entry repeats kColorAccent's numbers, so changing one leaves the other as it was.
const EditorColor kBandColors[3] = {
    EditorColor(232, 124, 52),
    EditorColor(240, 164, 58),
    EditorColor(244, 208, 122),
};

} // namespace kelvane
