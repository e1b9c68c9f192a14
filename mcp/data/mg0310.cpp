// Built-in model-core-potential data of lithium to neon (code 111). Neon's set is kept to the
// library's own digits; lithium to fluorine are converted from the MCP-DZP library of the
// openmolcas-data package by mcp/data/molcas/molcas_mcp.py --cpp (seven decimals; see there for
// the valence coefficient the file does not give, written as kNoValue).
#include <limits>

#include "mcp/data/mcpsets.h"

namespace korvid {

namespace {

// A quiet NaN rather than zero, so a use of the absent coefficient shows up: any sum or product it
// enters becomes NaN, where a zero would silently drop the primitive. It compares unequal even to
// itself, so look for it with std::isnan and not with ==. Compiler options that assume finite
// arithmetic can remove such a test.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Lithium, NRLC (Li.MCP-DZP.Noro.4s3p.2s1p.ECP.1el.).
constexpr double kLiMpa0[] = {1.4040697, 0.2040843};
// Matches kLiMpa0 index for index, because a single count, nmp0 = 2 in the table row, covers both
// arrays. The first term is the pair 1.4040697 and 2.7184225. Adding a term means extending both
// arrays and raising that count.
constexpr double kLiMpz0[] = {2.7184225, 1.0619056};
// Type 1 is an s shell and type 2 a p shell, as the valence labels bear out: {1} goes with "2S"
// and {1, 2} with "2S/2P". The number of entries here has to equal ncsh in the table row.
constexpr int32_t kLiCoreTyp[] = {1};
// Primitives per core shell. Their sum must equal the length of the exponent and coefficient
// arrays, here 7, since those are plain pointers in McpSet and carry no length of their own.
constexpr int32_t kLiCorePrm[] = {7};
constexpr double kLiCoreExp[] = {710.57931, 103.43675, 24.433003, 7.3089673, 2.5068936, 0.9438003, 0.370971};
constexpr double kLiCoreCoef[] = {0.0020095, 0.0148233, 0.0664048, 0.1990801, 0.3819108, 0.3884663, 0.1099967};
// One constant per core shell, in the order of kLiCoreTyp, so its length follows ncsh and not the
// primitive count.
constexpr double kLiB[] = {4.955484};
constexpr int32_t kLiValTyp[] = {1};
constexpr int32_t kLiValPrm[] = {4};
// One string per valence shell, with one digit per contracted function giving the primitives it
// takes. "31" splits four primitives into a group of three and a single one, so the digits must
// add up to the shell's entry in kLiValPrm: 3 + 1 = 4.
constexpr const char* kLiDefcon[] = {"31"};
constexpr double kLiValExp[] = {9.2682241, 1.0744566, 0.0584278, 0.0217671};
// The marker stands at index 3, the lone primitive of the "31" split. The first three
// coefficients, which form the contracted function, are complete. The sign change between
// -0.211201 and 0.7656065 gives the 2s function its radial node, so signs matter as much as sizes.
constexpr double kLiValCoef[] = {-0.0537307, -0.211201, 0.7656065, kNoValue};

// Beryllium, NRLC (Be.MCP-DZP.Noro.4s3p.2s1p.ECP.2el.).
constexpr double kBeMpa0[] = {0.6986059, 0.1061102};
constexpr double kBeMpz0[] = {5.1889921, 2.0239798};
constexpr int32_t kBeCoreTyp[] = {1};
constexpr int32_t kBeCorePrm[] = {7};
constexpr double kBeCoreExp[] = {1311.6155, 191.38605, 45.278833, 13.59732, 4.7197013, 1.8173441, 0.7340121};
constexpr double kBeCoreCoef[] = {0.0019699, 0.0145197, 0.0653428, 0.1982694, 0.3835307, 0.3845043, 0.1096769};
constexpr double kBeB[] = {9.465338};
constexpr int32_t kBeValTyp[] = {1};
constexpr int32_t kBeValPrm[] = {4};
constexpr const char* kBeDefcon[] = {"31"};
constexpr double kBeValExp[] = {19.757152, 2.4449094, 0.139594, 0.0470595};
constexpr double kBeValCoef[] = {-0.0538136, -0.2321877, 0.6882033, kNoValue};

// Boron, NRLC (B.MCP-DZP.Noro.4s4p2d.2s2p1d.ECP.3el.).
constexpr double kBMpa0[] = {0.5062332, 0.0936262};
constexpr double kBMpz0[] = {16.035599, 2.3223287};
constexpr int32_t kBCoreTyp[] = {1};
constexpr int32_t kBCorePrm[] = {7};
// The exponents are not in descending order: 3.4261815 follows 2.3609779. Code that reads them
// must not rely on sorting, and sorting them here would need the same permutation in kBCoreCoef.
constexpr double kBCoreExp[] = {278.78673, 38.263296, 8.5763749, 2.3609779, 3.4261815, 0.2929847, 0.0937514};
constexpr double kBCoreCoef[] = {0.0247701, 0.1678633, 0.497757, 0.4542732, -0.0012354, 0.0085545, 0.006986};
constexpr double kBB[] = {15.39067};
// From boron on there is a p shell beside the s shell, so the valence arrays below hold two shells
// end to end, s first.
constexpr int32_t kBValTyp[] = {1, 2};
constexpr int32_t kBValPrm[] = {4, 4};
constexpr const char* kBDefcon[] = {"31", "31"};
// Flat over both shells: indices 0 to 3 are the s primitives and 4 to 7 the p primitives. A shell
// starts at the sum of the counts before it in kBValPrm, so the p shell begins at 0 + 4, with
// 5.3938986.
constexpr double kBValExp[] = {33.505342, 4.2685415, 0.2538732, 0.0826755, 5.3938986, 1.0322568, 0.2760342, 0.0805187};
// The marker appears once per shell, at indices 3 and 7, the last primitive of each. The p
// coefficients share one sign because a 2p function has no radial node.
constexpr double kBValCoef[] = {-0.0587331, -0.2507427, 0.6936235, kNoValue, 0.0438385, 0.2492453, 0.5414263, kNoValue};

// Carbon, NRLC (C.MCP-DZP.Noro.4s4p2d.2s2p1d.ECP.4el.).
constexpr double kCMpa0[] = {0.3955895, 0.0564416};
constexpr double kCMpz0[] = {18.64605, 3.5121};
constexpr int32_t kCCoreTyp[] = {1};
constexpr int32_t kCCorePrm[] = {7};
constexpr double kCCoreExp[] = {409.06987, 56.163428, 12.632156, 3.4953356, 5.4043974, 0.4607115, 0.143642};
constexpr double kCCoreCoef[] = {0.0244662, 0.1667309, 0.4985016, 0.4533167, -0.0012974, 0.0090699, 0.0074568};
constexpr double kCB[] = {22.651036};
constexpr int32_t kCValTyp[] = {1, 2};
constexpr int32_t kCValPrm[] = {4, 4};
constexpr const char* kCDefcon[] = {"31", "31"};
constexpr double kCValExp[] = {36.199578, 5.179686, 0.436545, 0.1381615, 8.4281311, 1.654877, 0.4430838, 0.1262078};
constexpr double kCValCoef[] = {-0.0821984, -0.2585722, 0.6470325, kNoValue, 0.0496762, 0.2638981, 0.5424798, kNoValue};

// Nitrogen, NRLC (N.MCP-DZP.Noro.4s4p2d.2s2p1d.ECP.5el.).
constexpr double kNMpa0[] = {0.3191567, 0.052484};
constexpr double kNMpz0[] = {27.6393, 5.0221};
constexpr int32_t kNCoreTyp[] = {1};
constexpr int32_t kNCorePrm[] = {7};
constexpr double kNCoreExp[] = {563.50938, 77.387535, 17.448549, 4.8435084, 7.8209567, 0.6633018, 0.2029459};
constexpr double kNCoreCoef[] = {0.0242267, 0.1657101, 0.4979887, 0.4511053, 0.0013346, 0.0094109, 0.0077795};
constexpr double kNB[] = {31.258};
constexpr int32_t kNValTyp[] = {1, 2};
constexpr int32_t kNValPrm[] = {4, 4};
constexpr const char* kNDefcon[] = {"31", "31"};
constexpr double kNValExp[] = {50.958241, 7.394237, 0.624451, 0.1943427, 12.036455, 2.400417, 0.64243, 0.17985};
constexpr double kNValCoef[] = {-0.083393, -0.2644899, 0.6483987, kNoValue, 0.0521868, 0.2743613, 0.5425178, kNoValue};

// Oxygen, NRLC (O.MCP-DZP.Noro.4s4p2d.2s2p1d.ECP.6el.).
constexpr double kOMpa0[] = {0.2825984, 0.0363918};
constexpr double kOMpz0[] = {40.64864, 5.17523};
constexpr int32_t kOCoreTyp[] = {1};
constexpr int32_t kOCorePrm[] = {7};
constexpr double kOCoreExp[] = {743.24114, 102.08699, 23.058965, 6.416186, 10.678027, 0.906532, 0.274061};
constexpr double kOCoreCoef[] = {0.0241331, 0.1655533, 0.4996164, 0.451795, -0.0013767, 0.0097613, 0.0079928};
constexpr double kOB[] = {41.337314};
constexpr int32_t kOValTyp[] = {1, 2};
constexpr int32_t kOValPrm[] = {4, 4};
constexpr const char* kODefcon[] = {"31", "31"};
constexpr double kOValExp[] = {68.223, 9.99925, 0.849368, 0.261447, 15.515807, 3.125946, 0.824537, 0.221136};
constexpr double kOValCoef[] = {-0.0836975, -0.2694188, 0.6525138, kNoValue, 0.0556238, 0.2904713, 0.5395607, kNoValue};

// Fluorine, NRLC (F.MCP-DZP.Noro.4s4p2d.2s2p1d.ECP.7el.).
constexpr double kFMpa0[] = {0.2450514, 0.0328548};
constexpr double kFMpz0[] = {52.027812, 6.2063539};
constexpr int32_t kFCoreTyp[] = {1};
constexpr int32_t kFCorePrm[] = {7};
constexpr double kFCoreExp[] = {947.61572, 130.1841, 29.448853, 8.2089415, 13.97557, 1.1843901, 0.3545967};
constexpr double kFCoreCoef[] = {0.0240176, 0.1651131, 0.499804, 0.451498, -0.0014112, 0.0100599, 0.0082025};
constexpr double kFB[] = {52.7655};
constexpr int32_t kFValTyp[] = {1, 2};
constexpr int32_t kFValPrm[] = {4, 4};
constexpr const char* kFDefcon[] = {"31", "31"};
constexpr double kFValExp[] = {87.947647, 12.986085, 1.1057444, 0.33734, 19.731803, 4.00408, 1.0487002, 0.2746277};
constexpr double kFValCoef[] = {-0.0845923, -0.2737523, 0.656085, kNoValue, 0.0590122, 0.301345, 0.5378297, kNoValue};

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
// Real numbers stand where the other sets in this table have the marker: 0.39378657 closes the s
// shell and 0.35837653 the p shell. Code tried on neon alone will therefore not meet a NaN.
constexpr double kNeValCoef[] = {-0.062040289, -0.28256022, 0.69518252, 0.39378657,
                                 0.061768366,  0.30746955,  0.53682128, 0.35837653};

// Rows are positional and must follow the field order of McpSet. Neighbouring fields share types,
// so swapping two pointers such as kLiMpa0 and kLiMpz0 still compiles, and no count is checked
// against its array. The core size 2.0 is the two electrons of the one s core shell. With nmp1 = 0
// the two pointers after it are null, so a reader must go by the count before touching them. The
// arrays have static storage, which is what lets their addresses appear in a constexpr table.
constexpr McpSet kSets[] = {
    {3,       111,       2.0,        2,          kLiMpa0,    kLiMpz0,     0,    nullptr,
     nullptr, 1,         kLiCoreTyp, kLiCorePrm, kLiCoreExp, kLiCoreCoef, kLiB, "2S",
     1,       kLiValTyp, kLiValPrm,  kLiDefcon,  kLiValExp,  kLiValCoef},
    {4,       111,       2.0,        2,          kBeMpa0,    kBeMpz0,     0,    nullptr,
     nullptr, 1,         kBeCoreTyp, kBeCorePrm, kBeCoreExp, kBeCoreCoef, kBeB, "2S",
     1,       kBeValTyp, kBeValPrm,  kBeDefcon,  kBeValExp,  kBeValCoef},
    {5,         111,       2.0,        2,   kBMpa0,  kBMpz0, 0,        nullptr,  nullptr,  1,        kBCoreTyp,
     kBCorePrm, kBCoreExp, kBCoreCoef, kBB, "2S/2P", 2,      kBValTyp, kBValPrm, kBDefcon, kBValExp, kBValCoef},
    {6,         111,       2.0,        2,   kCMpa0,  kCMpz0, 0,        nullptr,  nullptr,  1,        kCCoreTyp,
     kCCorePrm, kCCoreExp, kCCoreCoef, kCB, "2S/2P", 2,      kCValTyp, kCValPrm, kCDefcon, kCValExp, kCValCoef},
    {7,         111,       2.0,        2,   kNMpa0,  kNMpz0, 0,        nullptr,  nullptr,  1,        kNCoreTyp,
     kNCorePrm, kNCoreExp, kNCoreCoef, kNB, "2S/2P", 2,      kNValTyp, kNValPrm, kNDefcon, kNValExp, kNValCoef},
    {8,         111,       2.0,        2,   kOMpa0,  kOMpz0, 0,        nullptr,  nullptr,  1,        kOCoreTyp,
     kOCorePrm, kOCoreExp, kOCoreCoef, kOB, "2S/2P", 2,      kOValTyp, kOValPrm, kODefcon, kOValExp, kOValCoef},
    {9,         111,       2.0,        2,   kFMpa0,  kFMpz0, 0,        nullptr,  nullptr,  1,        kFCoreTyp,
     kFCorePrm, kFCoreExp, kFCoreCoef, kFB, "2S/2P", 2,      kFValTyp, kFValPrm, kFDefcon, kFValExp, kFValCoef},
    {10,      111,       2.0,        2,          kNeMpa0,    kNeMpz0,     0,    nullptr,
     nullptr, 1,         kNeCoreTyp, kNeCorePrm, kNeCoreExp, kNeCoreCoef, kNeB, "2S/2P",
     2,       kNeValTyp, kNeValPrm,  kNeDefcon,  kNeValExp,  kNeValCoef},
};

}  // namespace

// Finds a set by a linear scan on element and code together; with eight rows nothing faster is
// needed. The result points into the static table, so it stays valid for the whole run and the
// caller must not free it. Asking for (10, 111) gives the neon row, while (10, 112) gives null.
const McpSet* mg0310_set(int32_t iz, int32_t code) {
    // The reference matters: the address of s is returned, and a loop variable held by value would
    // leave the caller with a dangling pointer.
    for (const McpSet& s : kSets)
        if (s.iz == iz && s.code == code) return &s;
    // Null means only that this table has no such row. Whether the code is listed for the element
    // is decided in mcp_serve from its codes argument.
    return nullptr;
}

}  // namespace korvid
