// Writes the engine's recorded output (see RecordedOutput.hpp) and the hash
// of the run's bits, the two files the recorded-output test compares every
// later build against. Run only when the engine's sound is meant to change,
// through the build's record_engine_output target.
#include "RecordedOutput.hpp"

#include <cinttypes>
#include <cstdio>

namespace {

std::vector<kelvane::recorded::Recording> renderAll(kelvane::VectorPath path)
{
    std::vector<kelvane::recorded::Recording> recs;
    for (const auto& s : kelvane::recorded::scenarios())
        recs.push_back(kelvane::recorded::render(s, path));
    return recs;
}

bool writeFile(const char* path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <recording file> <run hash file>\n", argv[0]);
        return 2;
    }
    const std::vector<kelvane::recorded::Recording> recs = renderAll(kelvane::bestVectorPath());
    const uint64_t hash = kelvane::recorded::hashOf(recs);
    // The test wants the same bits from every vector path: a recording that
    // only one path gives would fail it on the other.
    if (kelvane::bestVectorPath() != kelvane::VectorPath::Sse2
        && kelvane::recorded::hashOf(renderAll(kelvane::VectorPath::Sse2)) != hash) {
        std::fprintf(stderr, "the AVX2 and SSE2 paths give different output; nothing recorded\n");
        return 1;
    }
    const std::vector<unsigned char> bytes = kelvane::recorded::serialize(recs);
    if (!writeFile(argv[1], bytes.data(), bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    char text[32];
    const int length = std::snprintf(text, sizeof(text), "0x%016" PRIx64 "\n", hash);
    if (!writeFile(argv[2], text, static_cast<size_t>(length))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu scenarios, %zu bytes, run hash 0x%016" PRIx64 "\n", recs.size(), bytes.size(), hash);
    return 0;
}
