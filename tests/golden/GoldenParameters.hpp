// The parameter list as hosts must see it, read from parameters.tsv (the
// one table the module tests check against, whatever the code's own table
// says). The build hands its path in KELVANE_GOLDEN_PARAMETERS.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvane::golden {

struct Parameter {
    uint32_t index;
    std::string name, symbol, unit;
    double defaultValue, minimum, maximum;
    std::string kind; // linear, log, integer, toggle, output, bypass
    uint32_t hints;
    std::vector<std::string> labels;

    bool isInput() const { return kind != "output" && kind != "bypass"; }
    bool isStepped() const { return kind == "integer" || kind == "toggle" || kind == "bypass"; }
};

inline std::vector<std::string> splitOn(const std::string& line, char sep)
{
    std::vector<std::string> parts(1);
    for (char c : line) {
        if (c == sep)
            parts.emplace_back();
        else if (c != '\r')
            parts.back() += c;
    }
    return parts;
}

// All 42 rows in index order; empty (and a message on stderr) when the file
// cannot be read or holds something else.
inline const std::vector<Parameter>& parameters()
{
    static const std::vector<Parameter> rows = [] {
        std::vector<Parameter> out;
        std::FILE* f = std::fopen(KELVANE_GOLDEN_PARAMETERS, "rb");
        if (f == nullptr) {
            std::fprintf(stderr, "cannot read %s\n", KELVANE_GOLDEN_PARAMETERS);
            return out;
        }
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            text.append(buf, n);
        std::fclose(f);
        bool header = true;
        for (const std::string& line : splitOn(text, '\n')) {
            if (line.empty() || line[0] == '#')
                continue;
            if (header) {
                header = false;
                continue;
            }
            const std::vector<std::string> c = splitOn(line, '\t');
            if (c.size() != 10 || std::strtoul(c[0].c_str(), nullptr, 10) != out.size()) {
                std::fprintf(stderr, "%s: bad row %s\n", KELVANE_GOLDEN_PARAMETERS, line.c_str());
                return std::vector<Parameter>();
            }
            Parameter p;
            p.index = static_cast<uint32_t>(out.size());
            p.name = c[1];
            p.symbol = c[2];
            p.unit = c[3];
            p.defaultValue = std::strtod(c[4].c_str(), nullptr);
            p.minimum = std::strtod(c[5].c_str(), nullptr);
            p.maximum = std::strtod(c[6].c_str(), nullptr);
            p.kind = c[7];
            p.hints = static_cast<uint32_t>(std::strtoul(c[8].c_str(), nullptr, 16));
            if (!c[9].empty())
                p.labels = splitOn(c[9], '|');
            out.push_back(p);
        }
        return out;
    }();
    return rows;
}

} // namespace kelvane::golden
