// The CLAP module against a peer plug-in, in one run on the same material:
// Calf's one-band Transient Designer (LV2, loaded through lilv) with attack
// boost 0.75 and release boost 0.5, and our module in a few situations.
//
// Every benchmark iteration is one pass over a 4-second synthetic stereo drum
// loop at 48 kHz in blocks of the case's size; the counter ns_per_frame is the
// CPU time per stereo frame. After the run a table gives each case's median
// and its ratio to its reference: ours at 256 frames against the peer at 256
// frames, every other case against ours at 256 frames. Ratios are what to
// read: the machines are shared and their absolute speed moves.
//
// Run it through the bench_peer_run target or bench/run-peer.sh, which repeat
// every case and interleave the repetitions at random so that a slow phase of
// the machine falls on all cases alike. For steadier figures pin the run to
// one CPU from outside: taskset -c 3 build/linux/bench/kelvane_peer_bench
// (or CPU=3 bench/run-peer.sh). Nothing here pins itself.
//
// Options of its own (besides Google Benchmark's):
//   --host_ftz=1|0  run the host thread with flush-to-zero and
//                   denormals-are-zero, as most hosts do (default 1)
// Environment: KELVANE_CLAP_MODULE overrides the module's path.
#include "DrumLoop.hpp"
#include "ParameterModel.hpp"
#include "PluginRunners.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#ifndef KELVANE_BENCH_CLAP_MODULE
#define KELVANE_BENCH_CLAP_MODULE ""
#endif

using namespace kelvane;
using namespace kelvane::bench;

namespace {

constexpr double kRate = 48000.0;
constexpr const char* kPeerUri = "http://calf.sourceforge.net/plugins/TransientDesigner";

// The peer's controls by port symbol; the others stay at their defaults.
const std::vector<std::pair<std::string, float>>& peerSettings()
{
    static const std::vector<std::pair<std::string, float>> settings = {
        { "attack_boost", 0.75f }, { "release_boost", 0.5f } };
    return settings;
}

enum class Material { Music, DecayingSilence };
enum class Automation { None, Crossover, Macro };

struct Case {
    const char* name;       // benchmark name
    bool peer;              // the LV2 peer, else our module
    uint32_t block;         // frames per process call
    Material material;
    Automation automation;
    std::vector<std::pair<uint32_t, double>> settings; // ours: parameter index, plain value
    const char* reference;  // the case this one's ratio is taken against
    double goal;            // the highest ratio we aim for
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        { "peer/defaults/256", true, 256, Material::Music, Automation::None, {}, nullptr, 0.0 },
        { "ours/defaults/256", false, 256, Material::Music, Automation::None, {}, "peer/defaults/256", 0.5 },
        { "ours/defaults/32", false, 32, Material::Music, Automation::None, {}, "ours/defaults/256", 1.15 },
        { "ours/defaults/1", false, 1, Material::Music, Automation::None, {}, "ours/defaults/256", 4.0 },
        { "ours/decaying_silence/256", false, 256, Material::DecayingSilence, Automation::None, {},
          "ours/defaults/256", 1.0 },
        { "ours/sustain/256", false, 256, Material::Music, Automation::None, { { kParamMidSustain, 50.0 } },
          "ours/defaults/256", 1.4 },
        { "ours/automation_xover/256", false, 256, Material::Music, Automation::Crossover, {},
          "ours/defaults/256", 1.4 },
        { "ours/automation_macro/256", false, 256, Material::Music, Automation::Macro, {},
          "ours/defaults/256", 1.4 },
        { "ours/all_smooth/256", false, 256, Material::Music, Automation::None,
          { { bandParamIndex(0, kBandShape), kShapeSmooth },
            { bandParamIndex(1, kBandShape), kShapeSmooth },
            { bandParamIndex(2, kBandShape), kShapeSmooth } },
          "ours/defaults/256", 1.4 },
    };
    return all;
}

std::unique_ptr<ClapModule> gModule;

const StereoSignal& drumLoop()
{
    static const StereoSignal loop = makeDrumLoop(kRate, 2, 20261221u);
    return loop;
}

const StereoSignal& silence()
{
    static const StereoSignal quiet = [] {
        StereoSignal s;
        s.left.assign(drumLoop().frames(), 0.0f);
        s.right = s.left;
        return s;
    }();
    return quiet;
}

// 0 → 1 → 0 over 400 blocks.
double triangle(uint64_t block)
{
    const double x = static_cast<double>(block % 400) / 200.0;
    return x <= 1.0 ? x : 2.0 - x;
}

// One plug-in instance of a case with its block loop.
class Player {
public:
    explicit Player(const Case& c) : case_(c)
    {
        if (c.peer) {
            auto peer = std::make_unique<Lv2Runner>(kPeerUri, kRate, peerSettings());
            if (!peer->ok())
                error_ = peer->error();
            else
                runner_ = std::move(peer);
            return;
        }
        auto ours = std::make_unique<ClapRunner>(*gModule, kRate);
        if (!ours->ok()) {
            error_ = ours->error();
            return;
        }
        for (const auto& [index, value] : c.settings)
            ours->setParameter(index, value);
        clap_ = ours.get();
        runner_ = std::move(ours);
    }

    const std::string& error() const { return error_; }

    struct Level {
        float peak = 0.0f;   // of the output
        float change = 0.0f; // largest difference between output and input
    };

    // Plays frames [begin, end) of `s`, looking at the first frame of every
    // block on the way (NaN spreads into both figures).
    Level play(const StereoSignal& s, size_t begin, size_t end)
    {
        Level level;
        for (size_t at = begin; at < end; at += case_.block) {
            const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(case_.block, end - at));
            automate();
            const float* const in[2] = { s.left.data() + at, s.right.data() + at };
            float* const out[2] = { outL_, outR_ };
            runner_->process(in, out, frames);
            level.peak = std::max({ level.peak, std::fabs(outL_[0]), std::fabs(outR_[0]) });
            level.change = std::max({ level.change, std::fabs(outL_[0] - in[0][0]), std::fabs(outR_[0] - in[1][0]) });
        }
        benchmark::DoNotOptimize(outL_);
        benchmark::DoNotOptimize(outR_);
        return level;
    }

private:
    void automate()
    {
        ++blocks_;
        if (clap_ == nullptr)
            return;
        if (case_.automation == Automation::Crossover)
            clap_->setParameter(kParamXlow, fromNormalized(kParamXlow, static_cast<float>(triangle(blocks_))));
        else if (case_.automation == Automation::Macro)
            clap_->setParameter(kParamKelvane, fromNormalized(kParamKelvane, static_cast<float>(triangle(blocks_))));
    }

    const Case& case_;
    std::unique_ptr<PluginRunner> runner_;
    ClapRunner* clap_ = nullptr;
    std::string error_;
    uint64_t blocks_ = 0;
    float outL_[kMaxBlock] = {}, outR_[kMaxBlock] = {};
};

void runCase(benchmark::State& state, const Case& c)
{
    Player player(c);
    if (!player.error().empty()) {
        state.SkipWithError(player.error().c_str());
        return;
    }
    const StereoSignal& music = drumLoop();
    const size_t bar = music.frames() / 2;
    // Settle in, and make sure the plug-in really shapes the sound: one left
    // bypassed or fed through the wrong ports would measure nothing.
    player.play(music, 0, bar / 2);
    const Player::Level level = player.play(music, bar / 2, bar);
    if (!(level.peak > 1e-3f) || !(level.change > 1e-3f)) {
        state.SkipWithError("the plug-in's output is silent, not finite or the unchanged input");
        return;
    }

    for (auto _ : state) {
        if (c.material == Material::DecayingSilence) {
            // One bar of music, then silence through which every state decays.
            state.PauseTiming();
            player.play(music, 0, bar);
            state.ResumeTiming();
            player.play(silence(), 0, silence().frames());
        } else {
            player.play(music, 0, music.frames());
        }
    }

    const double frames = static_cast<double>(state.iterations()) * static_cast<double>(music.frames());
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The console output, plus each case's ns_per_frame kept for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const auto it = r.counters.find("ns_per_frame");
            if (r.error_occurred)
                failed_ = true;
            if (r.error_occurred || it == r.counters.end())
                continue;
            Figures& f = figures_[r.run_name.function_name];
            if (r.run_type == Run::RT_Iteration)
                f.runs.push_back(it->second.value);
            else if (r.aggregate_name == "median")
                f.median = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median over the repetitions, NaN when the case did not run.
    double median(const std::string& name) const
    {
        const auto it = figures_.find(name);
        if (it == figures_.end())
            return std::nan("");
        std::vector<double> v = it->second.runs;
        if (v.empty())
            return it->second.median;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    bool anyFailed() const { return failed_; }

    size_t repetitions(const std::string& name) const
    {
        const auto it = figures_.find(name);
        return it == figures_.end() ? 0 : it->second.runs.size();
    }

private:
    struct Figures {
        std::vector<double> runs;
        double median = std::nan("");
    };
    std::map<std::string, Figures> figures_;
    bool failed_ = false;
};

void printTable(const TableReporter& figures, const std::string& peerNote)
{
    std::printf("\n%-27s %10s %5s %8s  %-20s %6s\n", "case", "ns/frame", "runs", "ratio", "against", "goal");
    for (const Case& c : cases()) {
        const double ns = figures.median(c.name);
        if (std::isnan(ns)) {
            std::printf("%-27s %10s\n", c.name, "not run");
            continue;
        }
        std::printf("%-27s %10.2f %5zu", c.name, ns, figures.repetitions(c.name));
        if (c.reference != nullptr) {
            const double ref = figures.median(c.reference);
            if (std::isnan(ref))
                std::printf(" %8s  %-20s %6s", "n/a", c.reference, "");
            else
                std::printf(" %8.3f  %-20s <=%4.2f%s", ns / ref, c.reference, c.goal, ns / ref > c.goal ? "  over" : "");
        }
        std::printf("\n");
    }
    if (!peerNote.empty())
        std::printf("peer: %s\n", peerNote.c_str());
    std::printf("(medians over the repetitions; ratios are this case's ns/frame over the reference's)\n");
}

// Takes --host_ftz=N out of the arguments; returns its value (default on).
bool takeHostFtzFlag(int& argc, char** argv)
{
    bool ftz = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--host_ftz=", 11) == 0)
            ftz = std::atoi(argv[i] + 11) != 0;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return ftz;
}

} // namespace

int main(int argc, char** argv)
{
    const bool hostFtz = takeHostFtzFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
#if defined(__SSE__)
    if (hostFtz)
        _mm_setcsr(_mm_getcsr() | 0x8040u); // FTZ and DAZ
#else
    (void)hostFtz;
#endif

    const char* env = std::getenv("KELVANE_CLAP_MODULE");
    const std::string path = env != nullptr && env[0] != '\0' ? env : KELVANE_BENCH_CLAP_MODULE;
    gModule = std::make_unique<ClapModule>(path);
    if (!gModule->ok()) {
        std::fprintf(stderr, "kelvane_peer_bench: %s\n", gModule->error().c_str());
        return 1;
    }

    // Probe the peer once: without it our own cases still run, and the table
    // says why the peer's figure is missing.
    std::string peerNote;
    bool peerFound = false;
    {
        const Lv2Runner probe(kPeerUri, kRate, peerSettings());
        peerFound = probe.ok();
        if (!peerFound)
            peerNote = "not measured: " + probe.error()
                + (lv2Available() ? " (install Debian's calf-plugins)" : " (install liblilv-dev and reconfigure)");
        else
            peerNote = probe.name() + " (LV2), attack boost 0.75, release boost 0.5";
    }
    std::printf("peer: %s\n", peerNote.c_str());

    for (const Case& c : cases()) {
        if (c.peer && !peerFound)
            continue;
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& st) { runCase(st, c); })
            ->Unit(benchmark::kMillisecond);
    }

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter, peerNote);
    benchmark::Shutdown();
    // Before exit: the module's own statics go away at exit, and its deinit
    // needs them.
    gModule.reset();
    return reporter.anyFailed() ? 1 : 0;
}
