// The plug-in's editor.
#pragma once

#include "DistrhoUI.hpp"
#include "ParameterModel.hpp"

START_NAMESPACE_DISTRHO

class KelvaneUI : public UI {
public:
    KelvaneUI();

protected:
    void parameterChanged(uint32_t index, float value) override;
    void stateChanged(const char* key, const char* value) override;
    void onNanoDisplay() override;

private:
    float paramValues[kelvane::kInputParamCount];
    bool bypassed = false;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvaneUI)
};

END_NAMESPACE_DISTRHO
