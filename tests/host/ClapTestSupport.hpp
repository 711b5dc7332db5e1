// GoogleTest helpers around the test host: the module under test loaded once
// per test program, a fixture holding one host and one plug-in instance, and
// small signal helpers.
#pragma once

#include "ClapHost.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace kelvane::testhost {

// The module under test, loaded on first use and kept for the whole program
// (as a host keeps a module while it has instances of it).
inline ClapModule& sharedModule()
{
    static ClapModule module(clapModulePath());
    return module;
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClapModule& m = sharedModule();
        ASSERT_TRUE(m.ok()) << m.error() << " (module " << m.path() << ")";
        plugin = std::make_unique<ClapPlugin>(m, host);
        ASSERT_TRUE(plugin->ok());
        ASSERT_NE(plugin->params(), nullptr);
        ASSERT_NE(plugin->state(), nullptr);
    }

    // A further instance against its own host (hosts keep one per instance).
    std::unique_ptr<ClapPlugin> makeInstance(ClapHost& otherHost)
    {
        auto p = std::make_unique<ClapPlugin>(sharedModule(), otherHost);
        EXPECT_TRUE(p->ok());
        return p;
    }

    // Sets parameters outside processing, the way a host does from its main
    // thread (clap.params flush).
    void setParams(ClapPlugin& p, const std::vector<ParamEvent>& events) { p.flushParams(events); }
    void setParam(clap_id id, double value) { setParams(*plugin, { { 0, id, value } }); }

    double value(clap_id id) const { return plugin->paramValue(id).value_or(-12345.0); }

    ClapHost host;
    std::unique_ptr<ClapPlugin> plugin;
};

// Seeded test signal: noise bursts with decays and stretches of exact
// silence, so that filter and envelope states fall towards denormals.
inline void fillTestSignal(StereoBuffer& b, uint32_t seed, uint32_t offset = 0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (uint32_t i = 0; i < b.frames(); ++i) {
        const uint32_t t = (i + offset) % 6000;
        float env = 0.0f;
        if (t < 3000)
            env = 0.8f * std::exp(-static_cast<float>(t) / 400.0f);
        b.left[i] = env * noise(rng);
        b.right[i] = env * noise(rng);
    }
}

// Every sample finite and not subnormal; reports the first offender.
inline ::testing::AssertionResult allSamplesNormal(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i) {
        const int c = std::fpclassify(v[i]);
        if (c == FP_NAN || c == FP_INFINITE || c == FP_SUBNORMAL)
            return ::testing::AssertionFailure() << "sample " << i << " is " << v[i];
    }
    return ::testing::AssertionSuccess();
}

} // namespace kelvane::testhost
