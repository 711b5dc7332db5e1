// libFuzzer target for parsePreset: whatever the bytes, the reader must not
// crash, must hand back every value inside its parameter's range and a name
// in its sanitised form, and what it read must survive a write and a read.
#include "PresetFormat.hpp"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "parsePreset property broken: %s\n", what);
    std::abort();
}

void checkName(const std::string& name)
{
    if (kelvane::sanitizePresetName(name) != name)
        fail("name is not in its sanitised form");
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || b == 0xFE || b == 0xFF)
            fail("name holds a control byte, 0xFE or 0xFF");
        if (std::memchr(kelvane::kForbiddenNameChars, b, sizeof kelvane::kForbiddenNameChars - 1) != nullptr)
            fail("name holds a forbidden character");
    }
}

void checkValues(const float* values)
{
    for (uint32_t i = 0; i < kelvane::kInputParamCount; ++i) {
        const kelvane::ParamSpec& row = kelvane::kParamSpecs[i];
        if (!(values[i] >= row.minimum && values[i] <= row.maximum))
            fail("value outside its parameter's range");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The store never hands over more than the read limit.
    if (size > kelvane::kPresetFileReadLimit)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string name = "stale";
    float values[kelvane::kInputParamCount];
    for (float& v : values)
        v = NAN;
    const bool ok = kelvane::parsePreset(text, name, values);
    checkName(name);
    checkValues(values);
    if (size == 0 && ok)
        fail("an empty text reads as a preset");

    std::string nameAgain;
    float valuesAgain[kelvane::kInputParamCount];
    if (!kelvane::parsePreset(kelvane::serializePreset(name, values), nameAgain, valuesAgain))
        fail("a written preset does not read back");
    if (nameAgain != name)
        fail("the name changes on a write and a read");
    for (uint32_t i = 0; i < kelvane::kInputParamCount; ++i) {
        if (std::fabs(valuesAgain[i] - values[i]) > 0.00005f + 1e-6f * std::fabs(values[i]))
            fail("a value moves by more than the file's precision on a write and a read");
    }
    return 0;
}
