// Writes the engine's recorded output (see RecordedOutput.hpp) to the file
// named on the command line. Run only when the engine's sound is meant to
// change; the test compares every later build against the file.
#include "RecordedOutput.hpp"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    std::vector<kelvane::recorded::Recording> recs;
    for (const auto& s : kelvane::recorded::scenarios())
        recs.push_back(kelvane::recorded::render(s));
    const std::vector<unsigned char> bytes = kelvane::recorded::serialize(recs);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu scenarios, %zu bytes\n", recs.size(), bytes.size());
    return 0;
}
