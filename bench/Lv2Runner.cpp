/*
 * Runs an installed LV2 plug-in through lilv when the build has it; otherwise the same class only
 * reports an error. The constructor finds the plug-in by URI, sorts its ports into audio, control
 * and atom, applies the settings by port symbol, then connects and activates an instance.
 * process() rebinds the audio ports, resets the atom buffers and runs. Impl reaches impl_ only
 * once all of that has succeeded, so process() needs a successful construction.
 */
#include "PluginRunners.hpp"

#ifdef KELVANE_BENCH_HAVE_LILV

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cmath>

namespace kelvane::bench {

namespace {

// One world for the process: loading every installed bundle takes a while.
LilvWorld* world()
{
    // Built on first use and never freed, so the LilvPlugin pointers taken from it stay valid
    // until the process ends.
    static LilvWorld* const w = [] {
        LilvWorld* nw = lilv_world_new();
        lilv_world_load_all(nw);
        return nw;
    }();
    return w;
}

// The URID map hosts offer; plug-ins map their URIs while being created.
class UridMap {
public:
    UridMap()
    {
        // map_ holds this object's address and feature_ that of map_, so a UridMap must not be
        // copied or moved. Inside the heap-allocated Impl it stays put when the unique_ptr is
        // moved.
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
        feature_.URI = LV2_URID__map;
        feature_.data = &map_;
    }
    // Gives the same URI the same id: its position in uris_ plus 1, since LV2 reserves 0. The
    // first URI mapped gets 1, the second 2; entries are never removed.
    LV2_URID map(const char* uri)
    {
        for (size_t i = 0; i < uris_.size(); ++i) {
            if (uris_[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        }
        uris_.emplace_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }
    const LV2_Feature* feature() const { return &feature_; }

private:
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_Feature feature_{};
};

constexpr size_t kAtomCapacity = 8192;

} // namespace

struct Lv2Runner::Impl {
    UridMap urids;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    uint32_t audioIn[2] = {}, audioOut[2] = {};
    struct AtomPort {
        uint32_t index;
        bool input;
        std::vector<uint64_t> buffer; // 8-byte aligned, as atoms want
    };
    std::vector<AtomPort> atoms;
    LV2_URID sequenceType = 0, chunkType = 0;

    // The instance goes before the members do, as it still points at the controls, the atom
    // buffers and the URID map. A non-null instance is also an activated one, because the
    // constructor has no return between the two steps.
    ~Impl()
    {
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    // An input sequence holds no events; an output gets its capacity back
    // before every run, as the atom port convention asks.
    void resetAtoms()
    {
        for (AtomPort& a : atoms) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.buffer.data());
            seq->atom.type = a.input ? sequenceType : chunkType;
            // An atom's size leaves out its own 8-byte header: an empty input sequence has size 8,
            // its body alone, and an output offers 8192 - 8 = 8184.
            seq->atom.size = a.input ? static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body))
                                     : static_cast<uint32_t>(kAtomCapacity - sizeof(LV2_Atom));
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
    }
};

// Tells whether lilv was built in, not whether a given plug-in is installed.
bool lv2Available()
{
    return true;
}

Lv2Runner::Lv2Runner(const std::string& uri, double sampleRate,
                     const std::vector<std::pair<std::string, float>>& settings)
{
    LilvWorld* w = world();
    LilvNode* uriNode = lilv_new_uri(w, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), uriNode);
    lilv_node_free(uriNode);
    if (plugin == nullptr) {
        error_ = "LV2 plug-in " + uri + " is not installed";
        return;
    }
    if (LilvNode* n = lilv_plugin_get_name(plugin)) {
        name_ = lilv_node_as_string(n);
        lilv_node_free(n);
    }

    auto impl = std::make_unique<Impl>();
    impl->sequenceType = impl->urids.map(LV2_ATOM__Sequence);
    impl->chunkType = impl->urids.map(LV2_ATOM__Chunk);

    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(portCount), maximum(portCount), defaults(portCount);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    // One slot per port of whatever type, so a port index is directly an index here.
    impl->controls.assign(portCount, 0.0f);

    LilvNode* inputClass = lilv_new_uri(w, LILV_URI_INPUT_PORT);
    LilvNode* audioClass = lilv_new_uri(w, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri(w, LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = lilv_new_uri(w, LV2_ATOM__AtomPort);
    uint32_t ins = 0, outs = 0;
    for (uint32_t i = 0; i < portCount; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass)) {
            if (input && ins < 2)
                impl->audioIn[ins++] = i;
            else if (!input && outs < 2)
                impl->audioOut[outs++] = i;
        } else if (lilv_port_is_a(plugin, port, controlClass)) {
            // lilv reports NaN for a port without a default; such a control stays at 0.
            if (input && !std::isnan(defaults[i]))
                impl->controls[i] = defaults[i];
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            impl->atoms.push_back({ i, input, std::vector<uint64_t>(kAtomCapacity / sizeof(uint64_t)) });
        }
    }
    lilv_node_free(inputClass);
    lilv_node_free(audioClass);
    lilv_node_free(controlClass);
    lilv_node_free(atomClass);
    if (ins != 2 || outs != 2) {
        error_ = name_ + " has no stereo audio input and output";
        return;
    }

    // Comes after the defaults so that a setting wins over them; an unknown symbol ends the
    // construction rather than running with a setting left out.
    for (const auto& [symbol, value] : settings) {
        LilvNode* s = lilv_new_string(w, symbol.c_str());
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
        lilv_node_free(s);
        if (port == nullptr) {
            error_ = name_ + " has no port \"" + symbol + "\"";
            return;
        }
        impl->controls[lilv_port_get_index(plugin, port)] = value;
    }

    const LV2_Feature* features[] = { impl->urids.feature(), nullptr };
    impl->instance = lilv_plugin_instantiate(plugin, sampleRate, features);
    if (impl->instance == nullptr) {
        error_ = "cannot instantiate " + name_;
        return;
    }
    // Audio ports are connected per block; every other port once.
    for (uint32_t i = 0; i < portCount; ++i)
        lilv_instance_connect_port(impl->instance, i, &impl->controls[i]);
    // Replaces the connection the loop above gave these ports, a single float, which has no room
    // for a sequence.
    for (Impl::AtomPort& a : impl->atoms)
        lilv_instance_connect_port(impl->instance, a.index, a.buffer.data());
    impl->resetAtoms();
    lilv_instance_activate(impl->instance);
    impl_ = std::move(impl);
}

// Defaulted here, where Impl is complete and can be destroyed.
Lv2Runner::~Lv2Runner() = default;

void Lv2Runner::process(const float* const in[2], float* const out[2], uint32_t frames)
{
    LilvInstance* inst = impl_->instance;
    for (int c = 0; c < 2; ++c) {
        // Reconnected at each call because the caller may pass other buffers every time; lilv
        // takes a non-const pointer for inputs too.
        lilv_instance_connect_port(inst, impl_->audioIn[c], const_cast<float*>(in[c]));
        lilv_instance_connect_port(inst, impl_->audioOut[c], out[c]);
    }
    impl_->resetAtoms();
    lilv_instance_run(inst, frames);
}

} // namespace kelvane::bench

#else // no lilv: the peer cannot be loaded, and says why

namespace kelvane::bench {

struct Lv2Runner::Impl {};

bool lv2Available()
{
    return false;
}

// Always ends with error_ set, so callers handle this build like a plug-in that failed to load.
Lv2Runner::Lv2Runner(const std::string&, double, const std::vector<std::pair<std::string, float>>&)
    : error_("this build has no LV2 support: lilv was not found when it was configured")
{
}

Lv2Runner::~Lv2Runner() = default;

// Leaves the output untouched, as there is no instance to run.
void Lv2Runner::process(const float* const[2], float* const[2], uint32_t) {}

} // namespace kelvane::bench

#endif
