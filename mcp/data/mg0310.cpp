// Built-in model-core-potential data of lithium to neon (code 111).
#include "mcp/data/mcpsets.h"

namespace korvid {

namespace {

// Neon, NRLC.
constexpr double kNeMpa0[] = {0.20441772, 0.026360134};
constexpr double kNeMpz0[] = {54.076675, 7.6129727};
constexpr int32_t kNeCoreTyp[] = {1};
constexpr int32_t kNeCorePrm[] = {7};
constexpr double kNeCoreExp[] = {1175.8697, 161.56796, 36.59069, 10.212845, 17.711633, 1.4973299, 0.44467001};
constexpr double kNeCoreCoef[] = {0.023947436,   0.16489091,  0.50015823, 0.45096867,
                                  -0.0014322814, 0.010256591, 0.008352764};
constexpr double kNeB[] = {65.54485};
constexpr int32_t kNeValTyp[] = {1, 2};
constexpr int32_t kNeValPrm[] = {4, 4};
constexpr const char* kNeDefcon[] = {"31", "31"};
constexpr double kNeValExp[] = {153.29425, 20.444605, 1.2742196, 0.38758434,
                                24.619842, 5.0227709, 1.3106569, 0.33828849};
constexpr double kNeValCoef[] = {-0.062040289, -0.28256022, 0.69518252, 0.39378657,
                                 0.061768366,  0.30746955,  0.53682128, 0.35837653};

constexpr McpSet kSets[] = {
    {10,      111,       2.0,        2,          kNeMpa0,    kNeMpz0,     0,    nullptr,
     nullptr, 1,         kNeCoreTyp, kNeCorePrm, kNeCoreExp, kNeCoreCoef, kNeB, "2S/2P",
     2,       kNeValTyp, kNeValPrm,  kNeDefcon,  kNeValExp,  kNeValCoef},
};

}  // namespace

const McpSet* mg0310_set(int32_t iz, int32_t code) {
    for (const McpSet& s : kSets)
        if (s.iz == iz && s.code == code) return &s;
    return nullptr;
}

}  // namespace korvid
