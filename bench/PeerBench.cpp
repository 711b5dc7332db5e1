// The CLAP module against a peer plug-in, in one run on the same material:
// Calf's one-band Transient Designer (LV2, loaded through lilv) with attack
// boost 0.75 and release boost 0.5, and our module in a few situations.
//
// A pass is the 4-second synthetic stereo drum loop at 48 kHz in blocks of
// the case's size. Every benchmark runs a case and the case it is measured
// against in turns, pass by pass, each on its own instance: ours at 256
// frames against the peer at 256 frames, every other case against ours at
// 256 frames. Counters: ns_per_frame (the case's CPU time per stereo frame),
// ref_ns_per_frame (the reference's, from the same turns) and ratio. After
// the run a table gives their medians over the repetitions. Ratios are what
// to read: the machines are shared and their absolute speed moves.
//
// Run it through the bench_peer_run target or bench/run-peer.sh, which repeat
// every benchmark five times in random order. For steadier figures pin the
// run to one CPU from outside: taskset -c 3 build/linux/bench/kelvane_peer_bench
// (or CPU=3 bench/run-peer.sh). Nothing here pins itself.
//
// Options of its own (besides Google Benchmark's):
//   --host_ftz=1|0  run the host thread with flush-to-zero and
//                   denormals-are-zero, as most hosts do (default 1)
// Environment: KELVANE_CLAP_MODULE overrides the module's path; LV2_PATH
// tells lilv where to look for LV2 bundles.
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

#include <time.h>

#if defined(__SSE__)
#include <xmmintrin.h>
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

std::unique_ptr<testhost::ClapModule> gModule;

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

// CPU time of this thread: what the plug-in took, whatever else the machine
// runs meanwhile.
int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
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

    // Settles the instance in and checks that it really shapes the sound:
    // one left bypassed or fed through the wrong ports would measure nothing.
    bool settle()
    {
        const StereoSignal& music = drumLoop();
        const size_t bar = music.frames() / 2;
        play(music, 0, bar / 2);
        const Level level = play(music, bar / 2, bar);
        return level.peak > 1e-3f && level.change > 1e-3f;
    }

    // One pass over the case's material; returns the CPU nanoseconds of its
    // timed part. Decaying silence plays a bar of music first, untimed, then
    // the silence through which every state decays.
    double pass()
    {
        const StereoSignal& music = drumLoop();
        const StereoSignal* timed = &music;
        if (case_.material == Material::DecayingSilence) {
            play(music, 0, music.frames() / 2);
            timed = &silence();
        }
        const int64_t start = threadCpuNs();
        play(*timed, 0, timed->frames());
        return static_cast<double>(threadCpuNs() - start);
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

const Case* findCase(const char* name)
{
    for (const Case& c : cases()) {
        if (name != nullptr && std::strcmp(c.name, name) == 0)
            return &c;
    }
    return nullptr;
}

// A case and its reference take turns pass by pass (ABBA), each with its
// own instance, so that both see the same phases of a busy machine.
void runPair(benchmark::State& state, const Case& c, const Case* reference)
{
    Player subject(c);
    std::unique_ptr<Player> ref = reference != nullptr ? std::make_unique<Player>(*reference) : nullptr;
    for (Player* p : { &subject, ref.get() }) {
        if (p == nullptr)
            continue;
        if (!p->error().empty()) {
            state.SkipWithError(p->error().c_str());
            return;
        }
        if (!p->settle()) {
            state.SkipWithError("the plug-in's output is silent, not finite or the unchanged input");
            return;
        }
    }

    double subjectNs = 0.0, refNs = 0.0;
    uint64_t turn = 0;
    for (auto _ : state) {
        const bool refFirst = ref != nullptr && (turn++ & 1u) != 0;
        if (refFirst)
            refNs += ref->pass();
        subjectNs += subject.pass();
        if (ref != nullptr && !refFirst)
            refNs += ref->pass();
    }

    const double frames = static_cast<double>(state.iterations()) * static_cast<double>(drumLoop().frames());
    state.counters["ns_per_frame"] = subjectNs / frames;
    if (ref != nullptr) {
        state.counters["ref_ns_per_frame"] = refNs / frames;
        state.counters["ratio"] = subjectNs / refNs;
    }
}

// The console output, plus each case's figures kept for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred) {
                failed_ = true;
                continue;
            }
            Figures& f = figures_[r.run_name.function_name];
            for (const char* counter : { "ns_per_frame", "ref_ns_per_frame", "ratio" }) {
                const auto it = r.counters.find(counter);
                if (it == r.counters.end())
                    continue;
                if (r.run_type == Run::RT_Iteration)
                    f.runs[counter].push_back(it->second.value);
                else if (r.aggregate_name == "median")
                    f.medians[counter] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A counter's median over the repetitions, NaN when there is none.
    double median(const std::string& name, const char* counter) const
    {
        const auto it = figures_.find(name);
        if (it == figures_.end())
            return std::nan("");
        const auto runs = it->second.runs.find(counter);
        if (runs == it->second.runs.end() || runs->second.empty()) {
            const auto m = it->second.medians.find(counter);
            return m != it->second.medians.end() ? m->second : std::nan("");
        }
        std::vector<double> v = runs->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    size_t repetitions(const std::string& name) const
    {
        const auto it = figures_.find(name);
        if (it == figures_.end())
            return 0;
        const auto runs = it->second.runs.find("ns_per_frame");
        return runs == it->second.runs.end() ? 0 : runs->second.size();
    }

    bool anyFailed() const { return failed_; }

private:
    struct Figures {
        std::map<std::string, std::vector<double>> runs;
        std::map<std::string, double> medians;
    };
    std::map<std::string, Figures> figures_;
    bool failed_ = false;
};

void printTable(const TableReporter& figures, const std::string& peerNote)
{
    std::printf("\n%-27s %9s %5s  %-18s %9s %7s %7s\n", "case", "ns/frame", "runs", "against", "ns/frame", "ratio", "goal");
    for (const Case& c : cases()) {
        if (c.reference == nullptr)
            continue; // measured as the others' reference
        const double ns = figures.median(c.name, "ns_per_frame");
        if (std::isnan(ns)) {
            std::printf("%-27s %9s\n", c.name, "not run");
            continue;
        }
        std::printf("%-27s %9.2f %5zu  %-18s", c.name, ns, figures.repetitions(c.name), c.reference);
        const double ref = figures.median(c.name, "ref_ns_per_frame");
        const double ratio = figures.median(c.name, "ratio");
        if (std::isnan(ratio))
            std::printf(" %9s %7s\n", "not run", "n/a");
        else
            std::printf(" %9.2f %7.3f  <=%4.2f%s\n", ref, ratio, c.goal, ratio > c.goal ? " over" : "");
    }
    std::printf("peer: %s\n", peerNote.c_str());
    std::printf("(medians over the repetitions; each case ran in turns with the case it is measured against)\n");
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

    const std::string path = testhost::clapModulePath();
    gModule = std::make_unique<testhost::ClapModule>(path);
    if (!gModule->ok() || gModule->descriptor() == nullptr) {
        const std::string error = gModule->ok() ? path + " offers no plug-in" : gModule->error();
        std::fprintf(stderr, "kelvane_peer_bench: %s\n", error.c_str());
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
        if (c.reference == nullptr)
            continue;
        const Case* reference = findCase(c.reference);
        if (reference != nullptr && reference->peer && !peerFound)
            reference = nullptr;
        benchmark::RegisterBenchmark(c.name, [&c, reference](benchmark::State& st) { runPair(st, c, reference); })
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
