// The built-in model-core-potential data: every element's code list against the set layouts,
// the sets in this build against their layouts and the layout rules, and the stop for a set
// whose numbers are not in this build.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "mcp/data/mcpsets.h"
#include "mcp/mcp.h"

namespace korvid {
namespace {

std::string pad(const std::string& s) { return s + std::string(20 - s.size(), ' '); }

int shell_electrons(int32_t t) { return 2 * (2 * (t - 1) + 1); }

// Every element of the library lists codes, each with a layout; the layout's core size is
// that of its shells and its default contractions take exactly the shells' primitives.
TEST(McpData, ListedCodesHaveLayouts) {
    for (int32_t z = 3; z <= 86; ++z) {
        McpArgs a;
        a.iz = z, a.icode = -1;
        mcplib(a);
        ASSERT_EQ(a.istat, 2) << z;
        ASSERT_NE(a.icodes[0], 0) << "Z " << z << " lists no code";
        for (int32_t code : {111, 112, 121, 122}) {
            bool listed = false;
            for (int32_t c : a.icodes) listed = listed || c == code;
            const McpShape* sh = mcp_shape(z, code);
            ASSERT_EQ(sh != nullptr, listed) << "Z " << z << " code " << code;
            if (sh == nullptr) continue;
            int e = 0;
            for (int32_t t : sh->cityp) e += shell_electrons(t);
            EXPECT_EQ(double(e), sh->ncore) << "Z " << z << " code " << code;
            EXPECT_EQ(sh->cityp.size(), sh->cnprm.size());
            ASSERT_EQ(sh->vityp.size(), sh->defcon.size());
            for (size_t k = 0; k < sh->vityp.size(); ++k) {
                int d[20];
                EXPECT_EQ(mcp_contraction(pad(sh->defcon[k]), sh->vnprm[k], d), 0)
                    << "Z " << z << " code " << code << " shell " << k;
            }
        }
    }
}

// A set of this build: the counts fixed for it, independent of the layout table, and the
// decreasing runs of each core type's exponents (1-based first primitive of each run).
struct SetCase {
    int32_t iz, code;
    double ncore;
    std::vector<int32_t> ctyp, cprm;
    const char* vlabel;
    std::vector<int32_t> vtyp, vprm;
    std::vector<std::string> defcon;
    std::vector<std::vector<int>> runs;   // per core type S, P, D, F present
    std::vector<std::vector<int>> zeros;  // per core shell, 1-based primitives with coefficient 0
};

const SetCase kSets[] = {
    {10, 111, 2.0, {1}, {7}, "2S/2P", {1, 2}, {4, 4}, {"31", "31"}, {{1, 5}}, {{}}},
    {19,
     112,
     12.0,
     {1, 1, 1, 2},
     {10, 10, 10, 7},
     "4S/3P",
     {1, 2},
     {6, 4},
     {"51", "4"},
     {{1, 5, 8}, {1}},
     {{}, {}, {}, {}}},
    {54,
     121,
     46.0,
     {1, 1, 1, 1, 2, 2, 2, 3, 3},
     {13, 13, 13, 13, 10, 10, 10, 7, 7},
     "5S/5P",
     {1, 2},
     {6, 5},
     {"51", "41"},
     {{1, 5, 8, 11}, {1}, {1}},
     {{11, 12, 13}, {}, {}, {}, {}, {}, {}, {}, {}}},
    {86,
     121,
     78.0,
     {1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4},
     {14, 14, 14, 14, 14, 10, 10, 10, 10, 10, 10, 10, 4},
     "6S/6P",
     {1, 2},
     {7, 5},
     {"61", "41"},
     {{1, 5, 8}, {1}, {1}, {1}},
     {{11, 12, 13, 14}, {13, 14}, {}, {}, {}, {9, 10}, {}, {}, {}, {}, {}, {}, {}}},
};

TEST(McpData, SetsOfThisBuild) {
    for (const SetCase& c : kSets) {
        SCOPED_TRACE("Z " + std::to_string(c.iz) + " code " + std::to_string(c.code));
        const McpShape* sh = mcp_shape(c.iz, c.code);
        ASSERT_NE(sh, nullptr);
        EXPECT_EQ(sh->cityp, c.ctyp);
        EXPECT_EQ(sh->cnprm, c.cprm);
        EXPECT_EQ(sh->vnprm, c.vprm);

        McpArgs core;
        core.mode = 1, core.iz = c.iz, core.icode = c.code;
        core.vlabel = pad("KEEP");
        core.defcon[0] = pad("KEEP");
        mcplib(core);
        ASSERT_EQ(core.istat, 0);
        EXPECT_EQ(core.ncore, c.ncore);
        EXPECT_EQ(core.nmp0, sh->nmp0);
        EXPECT_EQ(core.nmp1, sh->nmp1);
        EXPECT_EQ(core.vlabel, pad("KEEP"));
        EXPECT_EQ(core.defcon[0], pad("KEEP"));
        ASSERT_EQ(core.nshl, int32_t(c.ctyp.size()));
        // Shells packed without gaps; every shell of a type repeats the type's exponents; the
        // projection constants positive and falling outwards within a type.
        std::vector<int> first(size_t(core.nshl));
        int pos = 0;
        for (int k = 0; k < core.nshl; ++k) {
            EXPECT_EQ(core.ityp[size_t(k)], c.ctyp[size_t(k)]) << k;
            EXPECT_EQ(core.nprm[size_t(k)], c.cprm[size_t(k)]) << k;
            first[size_t(k)] = pos;
            pos += core.nprm[size_t(k)];
            EXPECT_GT(core.bcore[size_t(k)], 0.0) << k;
        }
        for (int k = 1; k < core.nshl; ++k) {
            if (core.ityp[size_t(k)] != core.ityp[size_t(k - 1)]) continue;
            EXPECT_LT(core.bcore[size_t(k)], core.bcore[size_t(k - 1)]) << k;
            for (int p = 0; p < core.nprm[size_t(k)]; ++p)
                EXPECT_EQ(core.expn[size_t(first[size_t(k)] + p)], core.expn[size_t(first[size_t(k - 1)] + p)])
                    << "shell " << k << " primitive " << p;
        }
        // Stored order: decreasing within each run, a rise where a run starts.
        size_t type_no = 0;
        for (int k = 0; k < core.nshl; ++k) {
            if (k > 0 && core.ityp[size_t(k)] == core.ityp[size_t(k - 1)]) continue;
            ASSERT_LT(type_no, c.runs.size());
            const std::vector<int>& runs = c.runs[type_no++];
            const double* e = &core.expn[size_t(first[size_t(k)])];
            for (int p = 1; p < core.nprm[size_t(k)]; ++p) {
                bool starts = false;
                for (int r : runs) starts = starts || r == p + 1;
                if (starts)
                    EXPECT_GT(e[p], e[p - 1]) << "shell " << k << " primitive " << p + 1;
                else
                    EXPECT_LT(e[p], e[p - 1]) << "shell " << k << " primitive " << p + 1;
            }
        }
        EXPECT_EQ(type_no, c.runs.size());
        // The zero coefficients, and no others.
        for (int k = 0; k < core.nshl; ++k)
            for (int p = 1; p <= core.nprm[size_t(k)]; ++p) {
                bool zero = false;
                for (int q : c.zeros[size_t(k)]) zero = zero || q == p;
                const double v = core.coef[size_t(first[size_t(k)] + p - 1)];
                if (zero)
                    EXPECT_EQ(v, 0.0) << "shell " << k << " primitive " << p;
                else
                    EXPECT_NE(v, 0.0) << "shell " << k << " primitive " << p;
            }

        McpArgs val;
        val.mode = 0, val.iz = c.iz, val.icode = c.code;
        val.nmp0 = -3;
        val.bcore[0] = -7.0;
        mcplib(val);
        ASSERT_EQ(val.istat, 0);
        EXPECT_EQ(val.ncore, c.ncore);
        EXPECT_EQ(val.nmp0, -3);
        EXPECT_EQ(val.bcore[0], -7.0);
        EXPECT_EQ(val.vlabel, pad(c.vlabel));
        ASSERT_EQ(val.nshl, int32_t(c.vtyp.size()));
        pos = 0;
        for (size_t k = 0; k < c.vtyp.size(); ++k) {
            EXPECT_EQ(val.ityp[k], c.vtyp[k]) << k;
            EXPECT_EQ(val.nprm[k], c.vprm[k]) << k;
            EXPECT_EQ(val.defcon[k], pad(c.defcon[k])) << k;
            for (int p = 1; p < val.nprm[k]; ++p) EXPECT_LT(val.expn[size_t(pos + p)], val.expn[size_t(pos + p - 1)]);
            pos += val.nprm[k];
        }
    }
}

// Every set this build carries has the layout the library lists for it, one exponent set per
// core type, and projection constants positive and falling outwards within a type.
TEST(McpData, EverySetKeepsItsLayout) {
    auto lookup = [](int32_t z, int32_t code) -> const McpSet* {
        if (z <= 10) return mg0310_set(z, code);
        if (z <= 18) return mg1118_set(z, code);
        if (z <= 20 || (z >= 31 && z <= 36)) return mg1936_set(z, code);
        if (z <= 38 || (z >= 49 && z <= 54)) return mg3754_set(z, code);
        if (z <= 56 || (z >= 81 && z <= 86)) return mg5586_set(z, code);
        return nullptr;
    };
    for (int32_t z = 3; z <= 86; ++z)
        for (int32_t code : {111, 112, 121, 122}) {
            const McpSet* set = lookup(z, code);
            if (set == nullptr) continue;
            SCOPED_TRACE("Z " + std::to_string(z) + " code " + std::to_string(code));
            const McpShape* sh = mcp_shape(z, code);
            ASSERT_NE(sh, nullptr);
            EXPECT_EQ(set->iz, z);
            EXPECT_EQ(set->ncore, sh->ncore);
            EXPECT_EQ(set->nmp0, sh->nmp0);
            EXPECT_EQ(set->nmp1, sh->nmp1);
            EXPECT_EQ(std::vector<int32_t>(set->cityp, set->cityp + set->ncsh), sh->cityp);
            EXPECT_EQ(std::vector<int32_t>(set->cnprm, set->cnprm + set->ncsh), sh->cnprm);
            EXPECT_EQ(std::vector<int32_t>(set->vityp, set->vityp + set->nval), sh->vityp);
            EXPECT_EQ(std::vector<int32_t>(set->vnprm, set->vnprm + set->nval), sh->vnprm);
            EXPECT_EQ(std::vector<std::string>(set->defcon, set->defcon + set->nval), sh->defcon);
            EXPECT_EQ(std::string(set->vlabel), sh->vlabel);
            int pos = 0, prev = -1;
            for (int k = 0; k < set->ncsh; ++k) {
                EXPECT_GT(set->bcore[k], 0.0) << k;
                if (k > 0 && set->cityp[k] == set->cityp[k - 1]) {
                    EXPECT_LT(set->bcore[k], set->bcore[k - 1]) << k;
                    for (int p = 0; p < set->cnprm[k]; ++p)
                        EXPECT_EQ(set->cexpn[pos + p], set->cexpn[prev + p]) << k << " " << p;
                }
                prev = pos;
                pos += set->cnprm[k];
            }
        }
}

// A set the element holds but whose numbers are not in this build stops the run, in either
// mode; the code list alone is still served.
TEST(McpData, SetNotInThisBuildStops) {
    ENDPAUSE = 0;
    const int32_t cases[][2] = {{20, 112}, {31, 122}, {54, 122}, {56, 122}, {26, 111}, {64, 122}, {12, 112}};
    for (const auto& c : cases) {
        for (int32_t mode : {0, 1}) {
            McpArgs a;
            a.mode = mode, a.iz = c[0], a.icode = c[1];
            EXPECT_EXIT(mcplib(a), ::testing::ExitedWithCode(911 & 255), "") << c[0] << " " << c[1];
        }
        McpArgs list;
        list.iz = c[0], list.icode = -1;
        mcplib(list);
        EXPECT_EQ(list.istat, 2);
    }
}

// A data routine called directly for an atomic number outside its range stops every process;
// only the master writes the line (written to a file here, read back once the process is gone).
TEST(McpData, RoutineOutsideItsRangeStops) {
    ENDPAUSE = 0;
    const std::string path = ::testing::TempDir() + "mcp_outside_unit6.txt";
    struct Case {
        int32_t maswrk, iz;
        void (*routine)(McpArgs&);
        const char* line;
    };
    const Case cases[] = {{1, 21, mg1936, "*** NO MOD-POT AVAILABLE FOR ATOM A=  21"},
                          {1, 36, mg3754, "*** NO MOD-POT AVAILABLE FOR ATOM A=  36"},
                          {0, 21, mg1936, ""},
                          {0, 36, mg3754, ""}};
    for (const Case& c : cases) {
        std::remove(path.c_str());
        EXPECT_EXIT(
            {
                PAR.maswrk = c.maswrk;
                set_unit_stream(6, std::fopen(path.c_str(), "w"));
                McpArgs a;
                a.iz = c.iz;
                a.icode = 111;
                c.routine(a);
            },
            ::testing::ExitedWithCode(911 & 255), "")
            << c.iz << " master " << c.maswrk;
        std::string text;
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            for (int ch; (ch = std::fgetc(f)) != EOF;) text += char(ch);
            std::fclose(f);
        }
        if (*c.line)
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("NO MOD-POT"), std::string::npos) << text;
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace korvid
