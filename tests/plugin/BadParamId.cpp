// Sends one parameter event with id 42 (the module has ids 0 to 41) and
// reports whether the module survived. Run under AddressSanitizer to see the
// module's unchecked write.
#include "ClapHost.hpp"

#include <cstdio>

using namespace kelvane::testhost;

int main()
{
    ClapModule module(clapModulePath());
    if (!module.ok()) {
        std::fprintf(stderr, "%s\n", module.error().c_str());
        return 2;
    }
    ClapHost host;
    ClapPlugin plugin(module, host);
    if (!plugin.ok() || !plugin.activate(48000, 1, 64) || !plugin.startProcessing())
        return 2;
    StereoBuffer in(64), out(64);
    processStereo(plugin, in, out, { { 0, 42, 1.0 } });
    std::printf("event with id 42 processed without a sanitizer report\n");
    return 0;
}
