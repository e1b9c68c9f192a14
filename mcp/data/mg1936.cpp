// Built-in model-core-potential data of potassium, calcium and gallium to krypton. The sets in this build:
// potassium, code 112. The element's other sets are listed by the data routine and stop when asked for.
#include "mcp/data/mcpsets.h"

namespace korvid {

namespace {

// Potassium, NRSC.
constexpr double kKMpa0[] = {0.97363574, 0.74505859, 0.026660182};
// Paired by index with kKMpa0, three terms as nmp0 says.
constexpr double kKMpz0[] = {116.50023, 8.9009751, 0.30351282};
constexpr double kKMpa1[] = {22.789187, 7.5160659, 0.52321767};
constexpr double kKMpz1[] = {1887.6626, 185.46388, 1.5964088};
constexpr int32_t kKCoreTyp[] = {1, 1, 1, 2};
// Offsets run 0, 10, 20 and 30, for 37 primitives in total.
constexpr int32_t kKCorePrm[] = {10, 10, 10, 7};
constexpr double kKCoreExp[] = {
    4734.263,  651.46078, 148.40216, 41.968385, 68.161418, 7.0970996,  2.7917451, 4.6635537, 0.6770286, 0.26025436,
    4734.263,  651.46078, 148.40216, 41.968385, 68.161418, 7.0970996,  2.7917451, 4.6635537, 0.6770286, 0.26025436,
    4734.263,  651.46078, 148.40216, 41.968385, 68.161418, 7.0970996,  2.7917451, 4.6635537, 0.6770286, 0.26025436,
    173.50905, 37.606214, 11.157569, 3.6809172, 1.4394722, 0.52151315, 0.19020256};
// The line breaks do not follow the shells. The first s shell ends with -0.0077393934 on the
// second row, the second starts at 0.0066860112, the third at 0.0022161034 and the p shell at
// 0.036412473.
constexpr double kKCoreCoef[] = {
    0.021262955,  0.14902035,    0.4753568,     0.48317967,    -0.0031467717, 0.019417635, 0.013561185, 0.0041976518,
    -0.014698354, -0.0077393934, 0.0066860112,  0.04685857,    0.14947315,    0.151933,    0.10614682,  -0.65499516,
    -0.45744553,  0.0022187683,  -0.0077691631, -0.0040908398, 0.0022161034,  0.015531448, 0.049543433, 0.050358761,
    0.040177614,  -0.24792209,   -0.17314762,   -0.22359571,   0.78293506,    0.41225315,  0.036412473, 0.22308165,
    0.52961299,   0.39414685,    0.0065926056,  0.011008072,   0.0044099383};
// Not in falling order, since 23.03856 belongs to the p shell, which comes after the three s
// shells.
constexpr double kKB[] = {267.06608, 28.97992, 3.49756, 23.03856};
constexpr int32_t kKValTyp[] = {1, 2};
constexpr int32_t kKValPrm[] = {6, 4};
// The s shell splits 5 + 1 = 6 primitives, while "4" keeps the p shell as one function.
constexpr const char* kKDefcon[] = {"51", "4"};
constexpr double kKValExp[] = {132.02245, 4.640464,  0.6964475, 0.2549749, 0.0376818,
                               0.0161699, 50.603613, 10.133764, 0.8579735, 0.2654003};
// The p shell starts at index 6, with 0.069457098.
constexpr double kKValCoef[] = {0.023865541, -0.12464134, 0.20788398, 0.24986128,  -0.70781187,
                                -0.41979497, 0.069457098, 0.2364617,  -0.69466334, -0.39687674};

// The core size is 2 + 2 + 2 + 6 = 12, leaving seven electrons for 4s and 3p.
constexpr McpSet kSets[] = {
    {19,        112,       12.0,       3,   kKMpa0,  kKMpz0, 3,        kKMpa1,   kKMpz1,   4,        kKCoreTyp,
     kKCorePrm, kKCoreExp, kKCoreCoef, kKB, "4S/3P", 2,      kKValTyp, kKValPrm, kKDefcon, kKValExp, kKValCoef},
};

}  // namespace

// (19, 112) finds potassium; any other pair gives null.
const McpSet* mg1936_set(int32_t iz, int32_t code) {
    for (const McpSet& s : kSets)
        if (s.iz == iz && s.code == code) return &s;
    return nullptr;
}

}  // namespace korvid
