#include "KelvaneUI.hpp"

START_NAMESPACE_DISTRHO

using namespace kelvane;

KelvaneUI::KelvaneUI()
    : UI(960, 816, false)
{
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        paramValues[i] = kParamSpecs[i].defaultValue;
}

void KelvaneUI::parameterChanged(uint32_t index, float value)
{
    if (index < kInputParamCount)
        paramValues[index] = value;
    else if (index == kParamBypass)
        bypassed = value > 0.5f;
    repaint();
}

void KelvaneUI::stateChanged(const char*, const char*)
{
    repaint();
}

void KelvaneUI::onNanoDisplay()
{
    const float s = static_cast<float>(getWidth()) * (1.0f / 960.0f);
    scale(s, s);
    beginPath();
    rect(0, 0, 960, 816);
    fillPaint(linearGradient(0, 0, 0, 816, Color(18, 19, 20), Color(13, 14, 15)));
    fill();
}

UI* createUI()
{
    return new KelvaneUI();
}

END_NAMESPACE_DISTRHO
