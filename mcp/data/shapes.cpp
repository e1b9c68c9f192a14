// The layouts of the built-in model-core-potential data sets, Li to Rn. A core is written as
// shells "S10" (type letter, primitives), a valence basis as "S6:51" (type letter, primitives,
// default contraction).
#include <sstream>

#include "mcp/data/mcpsets.h"

namespace korvid {

namespace {

// One data set for the inclusive range of atomic numbers lo..hi. Range and code together form the
// lookup key, and no two rows share a code for the same element.
struct Row {
    int32_t lo, hi, code;
    double ncore;
    int32_t nmp0, nmp1;
    const char* core;
    const char* vlabel;
    const char* valence;
};

// The ncore of a row equals the electrons of its filled core shells, 2 per S, 6 per P, 10 per D
// and 14 per F: "S10 S10 S10 P7" gives 2+2+2+6 = 12. The digits after a colon add up to the
// primitive count, as in S6:51, with A counting as 10.
constexpr Row kRows[] = {
    {3, 4, 111, 2.0, 2, 0, "S7", "2S", "S4:31"},
    {5, 10, 111, 2.0, 2, 0, "S7", "2S/2P", "S4:31 P4:31"},
    {11, 12, 112, 4.0, 3, 3, "S7 S7", "3S/2P", "S4:31 P4:4"},
    {13, 18, 111, 10.0, 3, 3, "S7 S7 P5", "3S/3P", "S4:31 P4:31"},
    {19, 20, 112, 12.0, 3, 3, "S10 S10 S10 P7", "4S/3P", "S6:51 P4:4"},
    {31, 36, 111, 28.0, 3, 3, "S12 S12 S12 P9 P9 D4", "4S/4P", "S5:41 P5:41"},
    {31, 36, 122, 18.0, 3, 3, "S12 S12 S12 P9 P9", "4S/4P/3D", "S7:61 P6:51 D5:5"},
    {37, 38, 122, 30.0, 3, 3, "S13 S13 S13 S13 P10 P10 D4", "5S/4P", "S7:61 P5:5"},
    {49, 54, 121, 46.0, 3, 3, "S13 S13 S13 S13 P10 P10 P10 D7 D7", "5S/5P", "S6:51 P5:41"},
    {49, 54, 122, 36.0, 3, 3, "S13 S13 S13 S13 P10 P10 P10 D7", "5S/5P/4D", "S8:71 P7:61 D6:6"},
    {55, 56, 122, 48.0, 3, 3, "S14 S14 S14 S14 S14 P10 P10 P10 D7 D7", "6S/5P", "S8:71 P6:6"},
    {81, 86, 121, 78.0, 3, 3, "S14 S14 S14 S14 S14 P10 P10 P10 P10 D10 D10 D10 F4", "6S/6P", "S7:61 P5:41"},
    {81, 86, 122, 68.0, 3, 3, "S14 S14 S14 S14 S14 P10 P10 P10 P10 D10 D10 F5", "6S/6P/5D", "S9:81 P8:71 D7:7"},
    {21, 30, 111, 18.0, 3, 3, "S10 S10 S10 P7 P7", "4S/3D", "S5:41 D5:41"},
    {21, 30, 112, 12.0, 3, 3, "S10 S10 S10 P7", "4S/3P/3D", "S6:51 P4:4 D5:41"},
    {39, 48, 121, 36.0, 3, 3, "S13 S13 S13 S13 P10 P10 P10 D5", "5S/4D", "S6:51 D5:41"},
    {39, 48, 122, 30.0, 3, 3, "S13 S13 S13 S13 P10 P10 D5", "5S/4P/4D", "S8:71 P5:5 D5:41"},
    {71, 80, 121, 68.0, 3, 3, "S14 S14 S14 S14 S14 P10 P10 P10 P10 D7 D7 F4", "6S/5D", "S7:61 D5:41"},
    {71, 80, 122, 62.0, 3, 3, "S14 S14 S14 S14 S14 P10 P10 P10 D7 D7 F4", "6S/5P/5D", "S8:71 P6:6 D6:51"},
    {57, 70, 122, 46.0, 3, 3, "S14 S14 S14 S14 P10 P10 P10 D7 D7", "5S6S/5P/5D/4F", "S10:A S10:91 P7:61 D7:61 F6:51"},
};

int32_t type_of(char c) {
    switch (c) {
        case 'S':
            return 1;
        case 'P':
            return 2;
        case 'D':
            return 3;
        default:
            return 4;
    }
}

// Splits both texts at blanks: "S6:51 P4:4" becomes vityp 1, 2, vnprm 6, 4 and defcon "51", "4".
// The contraction stays text because it can hold the digit A.
McpShape build(const Row& r) {
    McpShape s;
    s.code = r.code;
    s.ncore = r.ncore;
    s.nmp0 = r.nmp0;
    s.nmp1 = r.nmp1;
    s.vlabel = r.vlabel;
    std::istringstream core(r.core);
    for (std::string w; core >> w;) {
        s.cityp.push_back(type_of(w[0]));
        s.cnprm.push_back(std::stoi(w.substr(1)));
    }
    std::istringstream val(r.valence);
    for (std::string w; val >> w;) {
        // Each valence word needs its colon, which bounds the count: in "S10:91" it sits at index
        // 3, so two characters give 10.
        const size_t colon = w.find(':');
        s.vityp.push_back(type_of(w[0]));
        s.vnprm.push_back(std::stoi(w.substr(1, colon - 1)));
        s.defcon.push_back(w.substr(colon + 1));
    }
    return s;
}

}  // namespace

const McpShape* mcp_shape(int32_t iz, int32_t code) {
    // Built once, on the first call, and kept until the program ends, so returned pointers stay
    // valid.
    static const std::vector<McpShape> shapes = [] {
        std::vector<McpShape> v;
        for (const Row& r : kRows) v.push_back(build(r));
        return v;
    }();
    // shapes[k] is built from kRows[k], so one index serves both: Z 32 with code 122 passes over
    // row 5 and returns shapes[6].
    for (size_t k = 0; k < std::size(kRows); ++k)
        if (iz >= kRows[k].lo && iz <= kRows[k].hi && kRows[k].code == code) return &shapes[k];
    return nullptr;
}

}  // namespace korvid
