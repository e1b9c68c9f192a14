// Built-in model-core-potential data of sodium to argon. The sets in this build: aluminium to
// argon, code 111, converted from the MCP-DZP library of the openmolcas-data package by
// mcp/data/molcas/molcas_mcp.py --cpp (seven decimals; aluminium's potential and projection
// constants to the library's own digits; kNoValue marks the valence coefficient the file does
// not give). The sodium and magnesium sets (code 112) are listed and stop when asked for.
#include <limits>

#include "mcp/data/mcpsets.h"

namespace korvid {

namespace {

// Internal to this file through the unnamed namespace, like kSets below, so the same names in the
// sibling data files do not clash at link time. Being NaN, it spreads through arithmetic and has
// to be detected with std::isnan, since an equality test against it is false.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Aluminium, NRLC (Al.MCP-DZP.Sekiya.4s4p3d.2s2p1d.ECP.3el.).
constexpr double kAlMpa0[] = {1.1286709, 2.0155823, 0.12157937};
// Three terms here, matched by index with kAlMpa0 and counted by nmp0 = 3.
constexpr double kAlMpz0[] = {131.69528, 5.217324, 2.3314592};
// A second group of potential terms, which the sets with a p core shell carry and the lithium to
// neon sets leave empty. It has its own count, nmp1, so its length need not equal that of the
// first group, although both are 3 in this table.
constexpr double kAlMpa1[] = {38.022861, 14.026833, 0.11166382};
constexpr double kAlMpz1[] = {914.22726, 207.75601, 1.2510797};
// Two s shells and then one p shell, the 1s, 2s and 2p core. This order fixes the layout of the
// primitive counts, exponents, coefficients and projection constants that follow.
constexpr int32_t kAlCoreTyp[] = {1, 1, 2};
// The counts add up to 19, the length of the two arrays below. Running sums give the shell starts:
// 0 for the first s shell, 7 for the second and 14 for the p shell.
constexpr int32_t kAlCorePrm[] = {7, 7, 5};
// The two s shells use the same seven exponents, yet these are written out twice. The layout has
// no way to share primitives between shells: a reader advances by the primitive count, so dropping
// the repeat would make the second s shell read p exponents.
constexpr double kAlCoreExp[] = {2043.8076, 280.93674, 63.789115, 17.888624, 30.619272, 2.8868382, 0.99935,
                                 2043.8076, 280.93674, 63.789115, 17.888624, 30.619272, 2.8868382, 0.99935,
                                 108.96206, 23.630353, 7.1077322, 2.3660639, 0.8025018};
// One row per shell. In the second row the signs turn negative at -0.6341455, which gives the 2s
// function its node and keeps it distinct from the 1s function built on the same exponents.
constexpr double kAlCoreCoef[] = {0.0233061, 0.1613919, 0.4958434, 0.4569062, -0.0017239, 0.0114276,  0.0086599,
                                  0.0066039, 0.0457312, 0.1404996, 0.1294666, 0.0956624,  -0.6341455, -0.4805582,
                                  0.0182431, 0.1212105, 0.3571781, 0.4993906, 0.2309303};
// In core shell order: 76.0513 and 6.38391 belong to the two s shells and 4.18379 to the p shell.
// Reordering the shells means reordering these too.
constexpr double kAlB[] = {76.0513, 6.38391, 4.18379};
constexpr int32_t kAlValTyp[] = {1, 2};
constexpr int32_t kAlValPrm[] = {4, 4};
// Both shells have four primitives, split into three contracted and one single, so the digits of
// each string add up to the matching count in kAlValPrm.
constexpr const char* kAlDefcon[] = {"31", "31"};
constexpr double kAlValExp[] = {61.013425, 1.6677184, 0.1417817, 0.0509571, 16.738095, 3.0480537, 0.1776053, 0.0510521};
// One row per shell, each ending in the marker for its single primitive. The s signs change twice
// (0.0710887, -0.3936565, 0.7887258), matching the two radial nodes of a 3s function, and the p
// signs change once, as for 3p. An overall sign flip of a whole shell would be harmless, but
// flipping one coefficient changes the function.
constexpr double kAlValCoef[] = {0.0710887,  -0.3936565, 0.7887258, kNoValue,
                                 -0.0478547, -0.1275224, 0.5570353, kNoValue};

// Silicon, NRLC (Si.MCP-DZP.Sekiya.4s4p3d.2s2p1d.ECP.4el.).
constexpr double kSiMpa0[] = {0.8300108, 1.4754701, -0.0863417};
// The terms are not sorted: 4.5479023 comes after 4.3357137. Only the index ties a value to its
// partner in kSiMpa0, whose last term is negative, so the potential terms may have either sign.
constexpr double kSiMpz0[] = {134.9863, 4.3357137, 4.5479023};
constexpr double kSiMpa1[] = {30.456884, 9.556891, 0.086513};
constexpr double kSiMpz1[] = {854.06377, 211.9761, 0.9980917};
constexpr int32_t kSiCoreTyp[] = {1, 1, 2};
constexpr int32_t kSiCorePrm[] = {7, 7, 5};
constexpr double kSiCoreExp[] = {2387.9574, 328.2802,  74.586123, 20.944123, 35.822223, 3.4446205, 1.2222835,
                                 2387.9574, 328.2802,  74.586123, 20.944123, 35.822223, 3.4446205, 1.2222835,
                                 134.82278, 29.361481, 8.8906349, 3.0003493, 1.0376018};
// Same arrangement as aluminium: seven, seven and five coefficients against the exponents at the
// same positions. The exponent 2387.9574 occurs at indices 0 and 7, and takes 0.0231373 in the
// first s shell but 0.0067192 in the second.
constexpr double kSiCoreCoef[] = {0.0231373, 0.1604502, 0.4946216, 0.4585802, -0.0017965, 0.0118111,  0.008622,
                                  0.0067192, 0.0465955, 0.1436404, 0.1331738, 0.098069,   -0.6447697, -0.4706789,
                                  0.0173118, 0.1169748, 0.3531863, 0.5034634, 0.2287471};
constexpr double kSiB[] = {82.57488, 7.387836, 5.1072648};
constexpr int32_t kSiValTyp[] = {1, 2};
constexpr int32_t kSiValPrm[] = {4, 4};
constexpr const char* kSiDefcon[] = {"31", "31"};
constexpr double kSiValExp[] = {70.67891, 2.076348, 0.203359, 0.1381615, 21.19006, 3.962699, 0.260567, 0.0768033};
constexpr double kSiValCoef[] = {0.0571451,  -0.4282618, 0.4577467, kNoValue,
                                 -0.0518953, -0.1685195, 0.6067412, kNoValue};

// Phosphorus, NRLC (P.MCP-DZP.Sekiya.4s4p3d.2s2p1d.ECP.5el.).
constexpr double kPMpa0[] = {0.5476515, 1.1426965, -0.0670316};
constexpr double kPMpz0[] = {126.99655, 5.1250394, 2.8490414};
constexpr double kPMpa1[] = {15.647806, 5.1897151, 0.0472836};
constexpr double kPMpz1[] = {1169.1293, 184.39113, 1.3267763};
constexpr int32_t kPCoreTyp[] = {1, 1, 2};
constexpr int32_t kPCorePrm[] = {7, 7, 5};
// The fifth exponent, 41.467939, is larger than the fourth, 24.245952. The primitives therefore
// cannot be treated as running from tight to diffuse, and taking the last or first one as an
// extreme is unreliable.
constexpr double kPCoreExp[] = {2759.3369, 379.373,   86.241959, 24.245952, 41.467939, 4.0493273, 1.4620909,
                                2759.3369, 379.373,   86.241959, 24.245952, 41.467939, 4.0493273, 1.4620909,
                                163.57377, 35.742036, 10.881465, 3.7132893, 1.3040087};
constexpr double kPCoreCoef[] = {0.0229884, 0.1596162, 0.4935288, 0.4600765, -0.0018587, 0.0121685,  0.0085539,
                                 0.0068155, 0.047322,  0.1463184, 0.1364007, 0.1001408,  -0.6555857, -0.4608478,
                                 0.0165328, 0.1133241, 0.3493311, 0.5065666, 0.228203};
constexpr double kPB[] = {87.966687, 8.26221, 5.941045};
constexpr int32_t kPValTyp[] = {1, 2};
constexpr int32_t kPValPrm[] = {4, 4};
constexpr const char* kPDefcon[] = {"31", "31"};
constexpr double kPValExp[] = {81.256103, 2.517878, 0.273389, 0.1000635, 26.0787, 4.9744954, 0.3532373, 0.1056003};
// Laid out on one line, but still two shells of four: the p coefficients start at index 4 with
// -0.045444, and the marker is at indices 3 and 7.
constexpr double kPValCoef[] = {0.035184, -0.4340837, 0.7685701, kNoValue, -0.045444, -0.1588978, 0.6056687, kNoValue};

// Sulphur, NRLC (S.MCP-DZP.Sekiya.4s4p3d.2s2p1d.ECP.6el.).
constexpr double kSMpa0[] = {0.603369, 0.9562182, -0.0784118};
constexpr double kSMpz0[] = {115.59165, 5.9711412, 2.8590902};
constexpr double kSMpa1[] = {6.2934707, 5.719911, 0.0381389};
constexpr double kSMpz1[] = {2062.6801, 148.71381, 1.6440104};
constexpr int32_t kSCoreTyp[] = {1, 1, 2};
constexpr int32_t kSCorePrm[] = {7, 7, 5};
constexpr double kSCoreExp[] = {3158.0329, 434.22727, 98.759464, 27.795217, 47.548414, 4.7034445, 1.7201378,
                                3158.0329, 434.22727, 98.759464, 27.795217, 47.548414, 4.7034445, 1.7201378,
                                193.10309, 42.295572, 12.926176, 4.4463082, 1.5753638};
// A coefficient's meaning depends on its position: index 7 opens the second s shell and index 14
// the p shell. Inserting or deleting one number shifts the shells after it without any compile
// error.
constexpr double kSCoreCoef[] = {0.0228557, 0.1588694, 0.4925416, 0.4614278, -0.0019129, 0.0124898,  0.008476,
                                 0.0068974, 0.0479435, 0.1486389, 0.1392494, 0.1019635,  -0.6657347, -0.4517865,
                                 0.0161564, 0.1118467, 0.3491943, 0.5094185, 0.2231922};
constexpr double kSB[] = {96.604672, 9.4545045, 7.0166355};
constexpr int32_t kSValTyp[] = {1, 2};
constexpr int32_t kSValPrm[] = {4, 4};
constexpr const char* kSDefcon[] = {"31", "31"};
constexpr double kSValExp[] = {92.693689, 2.9953266, 0.3539724, 0.1296217, 31.777309, 6.1605477, 0.4546203, 0.1302469};
constexpr double kSValCoef[] = {0.026, -0.464, 0.769, kNoValue, -0.056, -0.184, 0.614, kNoValue};

// Chlorine, NRLC (Cl.MCP-DZP.Sekiya.4s4p3d.2s2p1d.ECP.7el.).
constexpr double kClMpa0[] = {0.3792392, 0.815318, -0.0931215};
constexpr double kClMpz0[] = {112.05427, 6.8609777, 2.789429};
constexpr double kClMpa1[] = {5.0228932, 4.6924079, 0.1414062};
constexpr double kClMpz1[] = {1667.5256, 107.06773, 3.5745528};
constexpr int32_t kClCoreTyp[] = {1, 1, 2};
constexpr int32_t kClCorePrm[] = {7, 7, 5};
constexpr double kClCoreExp[] = {3584.2922, 492.87736, 112.14646, 31.593867, 54.066098, 5.405644, 1.9951056,
                                 3584.2922, 492.87736, 112.14646, 31.593867, 54.066098, 5.405644, 1.9951056,
                                 223.90776, 49.160411, 15.077593, 5.2222618, 1.8624703};
constexpr double kClCoreCoef[] = {0.0227348, 0.1581851, 0.491624,  0.4626829, -0.0019617, 0.0127916,  0.0083992,
                                  0.0069662, 0.0484697, 0.1506392, 0.1417713, 0.1035544,  -0.6752514, -0.4433851,
                                  0.0159617, 0.1112272, 0.3501497, 0.5115647, 0.2176059};
// These constants grow with the nuclear charge along the row, from 76.0513 for aluminium's first
// shell to 104.8844 here and 118.61035 for argon, which helps to spot a value pasted under the
// wrong element.
constexpr double kClB[] = {104.8844, 10.6075, 8.0722};
constexpr int32_t kClValTyp[] = {1, 2};
constexpr int32_t kClValPrm[] = {4, 4};
constexpr const char* kClDefcon[] = {"31", "31"};
constexpr double kClValExp[] = {104.97889, 3.50782, 0.443804, 0.162753, 37.78685, 7.417998, 0.5667653, 0.1600164};
constexpr double kClValCoef[] = {0.0112343, -0.5255206, 0.793094, kNoValue, -0.067878, -0.2200018, 0.6143569, kNoValue};

// Argon, NRLC (Ar.MCP-DZP.Sekiya.4s4p3d.2s2p1d.ECP.8el.).
constexpr double kArMpa0[] = {0.3208867, 0.3743329, 0.0814169};
constexpr double kArMpz0[] = {309.79693, 14.69381, 1.870825};
constexpr double kArMpa1[] = {8.7137263, 4.5353839, 0.0791509};
constexpr double kArMpz1[] = {646.1476, 426.2367, 4.1313715};
constexpr int32_t kArCoreTyp[] = {1, 1, 2};
constexpr int32_t kArCorePrm[] = {7, 7, 5};
constexpr double kArCoreExp[] = {4037.3396, 555.23269, 126.38572, 35.637797, 61.017594, 6.1564434, 2.2871318,
                                 4037.3396, 555.23269, 126.38572, 35.637797, 61.017594, 6.1564434, 2.2871318,
                                 263.84309, 58.029222, 17.859027, 6.2320887, 2.2502422};
constexpr double kArCoreCoef[] = {0.0226295, 0.1575831, 0.4908045, 0.4637933, -0.0020042, 0.0130617,  0.0083207,
                                  0.0070262, 0.0489275, 0.1523884, 0.1440018, 0.1049557,  -0.6840082, -0.4357349,
                                  0.0151365, 0.1068753, 0.3433014, 0.5130012, 0.2244674};
constexpr double kArB[] = {118.61035, 12.32215, 9.5714627};
constexpr int32_t kArValTyp[] = {1, 2};
constexpr int32_t kArValPrm[] = {4, 4};
constexpr const char* kArDefcon[] = {"31", "31"};
constexpr double kArValExp[] = {118.11521, 4.0558648, 0.5429385, 0.1992656, 44.224812, 8.7707712, 0.6905343, 0.1942485};
constexpr double kArValCoef[] = {0.0182252,  -0.3879551, 0.7405649, kNoValue,
                                 -0.0150416, -0.0830456, 0.6422118, kNoValue};

constexpr McpSet kSets[] = {
    {13,      111,       10.0,       3,          kAlMpa0,    kAlMpz0,     3,    kAlMpa1,
     kAlMpz1, 3,         kAlCoreTyp, kAlCorePrm, kAlCoreExp, kAlCoreCoef, kAlB, "3S/3P",
     2,       kAlValTyp, kAlValPrm,  kAlDefcon,  kAlValExp,  kAlValCoef},
    {14,      111,       10.0,       3,          kSiMpa0,    kSiMpz0,     3,    kSiMpa1,
     kSiMpz1, 3,         kSiCoreTyp, kSiCorePrm, kSiCoreExp, kSiCoreCoef, kSiB, "3S/3P",
     2,       kSiValTyp, kSiValPrm,  kSiDefcon,  kSiValExp,  kSiValCoef},
    {15,        111,       10.0,       3,   kPMpa0,  kPMpz0, 3,        kPMpa1,   kPMpz1,   3,        kPCoreTyp,
     kPCorePrm, kPCoreExp, kPCoreCoef, kPB, "3S/3P", 2,      kPValTyp, kPValPrm, kPDefcon, kPValExp, kPValCoef},
    {16,        111,       10.0,       3,   kSMpa0,  kSMpz0, 3,        kSMpa1,   kSMpz1,   3,        kSCoreTyp,
     kSCorePrm, kSCoreExp, kSCoreCoef, kSB, "3S/3P", 2,      kSValTyp, kSValPrm, kSDefcon, kSValExp, kSValCoef},
    {17,      111,       10.0,       3,          kClMpa0,    kClMpz0,     3,    kClMpa1,
     kClMpz1, 3,         kClCoreTyp, kClCorePrm, kClCoreExp, kClCoreCoef, kClB, "3S/3P",
     2,       kClValTyp, kClValPrm,  kClDefcon,  kClValExp,  kClValCoef},
    {18,      111,       10.0,       3,          kArMpa0,    kArMpz0,     3,    kArMpa1,
     kArMpz1, 3,         kArCoreTyp, kArCorePrm, kArCoreExp, kArCoreCoef, kArB, "3S/3P",
     2,       kArValTyp, kArValPrm,  kArDefcon,  kArValExp,  kArValCoef},
};

}  // namespace

// Element and code must both match. (13, 111) returns the aluminium row, whereas (11, 112) returns
// null because sodium has no row here. The pointer refers to static data that the caller neither
// owns nor may change.
const McpSet* mg1118_set(int32_t iz, int32_t code) {
    for (const McpSet& s : kSets)
        if (s.iz == iz && s.code == code) return &s;
    // This result does not tell an element outside the range from one whose numbers are absent.
    // The caller has to check the code against the element's list first.
    return nullptr;
}

}  // namespace korvid
