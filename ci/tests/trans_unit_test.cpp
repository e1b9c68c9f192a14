// $TRANS reading and its refusals, the MO symmetry labels and the symmetry test of an integral,
// the kernel selector of the direct hook, the MO integral record layout as the file reader
// sees it, and the density screen of the direct integral stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/off_forms.h"
#include "input/symmetry.h"
#include "input/tests/harness.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/shell_fixture.h"
#include "scf/scf.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::use_deck;

namespace {

void reset() {
    PAR = Par{};
    ENDPAUSE = 0;
    TRFOPT = Trfopt{};
    OPTSCF = Optscf{};
    INTDIR = Intdir{};
    INT2IC = Int2ic{};
    FMOINF.nfg = 0;
}

std::string read_trans(const std::string& group) {
    use_deck(group + "\n");
    Capture cap;
    trfin();
    return cap.text();
}

TEST(TransInput, OptionsAndTheirBlock) {
    struct Case {
        const char* what;
        const char* group;
        std::function<void()> setup;
        const char* block;  // the printed option lines
        double cut;
        int aoints, dirtrf;
    };
    const Case cases[] = {
        {"absent: defaults", "", nullptr,
         "     -------------------------------\n     INTEGRAL TRANSFORMATION OPTIONS\n"
         "     -------------------------------\n     NWORD  =         0     CUTOFF = 1.0E-09\n"
         "     MPTRAN =         0     DIRTRF =       F\n     AOINTS =DUP     \n",
         1e-9, 1, 0},
        {"given", " $TRANS NWORD=5000 MPTRAN=2 CUTTRF=1.0E-12 AOINTS=DIST NOSYM=1 IPURFY=2 $END", nullptr,
         "     NWORD  =      5000     CUTOFF = 1.0E-12\n     MPTRAN =         2     DIRTRF =       F\n"
         "     AOINTS =DIST    \n",
         1e-12, 2, 0},
        {"direct SCF turns DIRTRF on", "", [] { OPTSCF.dirscf = 1; }, "DIRTRF =       T", 1e-9, 1, 1},
        {"fragment run cutoff", "", [] { FMOINF.nfg = 3; }, "CUTOFF = 1.0E-10", 1e-10, 1, 0},
        {"in-core integrals with DIRTRF", " $TRANS DIRTRF=.TRUE. $END", [] { INT2IC.nintic = 1000; },
         "DIRTRF =       T", 1e-9, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        if (c.setup) c.setup();
        const std::string out = read_trans(c.group);
        EXPECT_NE(out.find(c.block), std::string::npos) << out;
        EXPECT_DOUBLE_EQ(TRFOPT.cuttrf, c.cut);
        EXPECT_EQ(TRFOPT.aoints, c.aoints);
        EXPECT_EQ(TRFOPT.dirtrf, c.dirtrf);
        // Either switch turns both on.
        EXPECT_EQ(OPTSCF.dirscf, c.dirtrf);
        EXPECT_EQ(INTDIR.dirtrf, c.dirtrf);
    }
    reset();
    read_trans(" $TRANS NWORD=5000 MPTRAN=2 NOSYM=1 IPURFY=2 $END");
    EXPECT_EQ(TRFOPT.nword, 5000);
    EXPECT_EQ(TRFOPT.mptran, 2);
    EXPECT_EQ(TRFOPT.nosym, 1);
    EXPECT_EQ(TRFOPT.ipurfy, 2);
}

struct Refusal {
    const char* what;
    const char* group;
    std::function<void()> setup;
    const char* message;
};

void refuse(const Refusal& r) {
    reset();
    if (r.setup) r.setup();
    set_unit_stream(6, stderr);
    use_deck(std::string(r.group) + "\n");
    trfin();
    std::exit(0);
}

TEST(TransInputDeathTest, BadInputStops) {
    const Refusal cases[] = {
        {"unknown keyword", " $TRANS NOSUCH=1 $END", nullptr, "PLEASE FIX THE ERROR IN YOUR \\$TRANS INPUT"},
        {"bad AOINTS", " $TRANS AOINTS=XYZ $END", nullptr,
         "ILLEGAL VALUE FOR -AOINTS-\n(.*\n)*     AOINTS =XYZ     \n \\*\\*\\* PLEASE FIX THE ERROR IN YOUR \\$TRANS "
         "INPUT \\*\\*\\*"},
        {"in-core integrals without DIRTRF", "", [] { INT2IC.nintic = 1000; },
         "IN CORE INTEGRALS ARE NOT IMPLEMENTED, SET DIRTRF=.T.\n(.*\n)*.*PLEASE FIX THE ERROR"},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.what);
        EXPECT_EXIT(refuse(r), ::testing::ExitedWithCode(911 & 255), r.message);
    }
}

// Two representations, A' and A'', one function each, an orthonormal basis of two functions.
void two_irreps() {
    reset();
    SYMTRY.nt = 2;
    SYMBLK.nirred = 2;
    SYMQMT.label[1] = Lab4("A'  "), SYMQMT.count[1] = 1, SYMQMT.dim[1] = 1;
    SYMQMT.label[2] = Lab4("A'' "), SYMQMT.count[2] = 1, SYMQMT.dim[2] = 1;
    for (int i = 1; i <= 2; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
}

struct Labels {
    std::vector<Lab4> lab;
    std::vector<int32_t> num, dim;
};

Labels label(const std::vector<double>& c) {
    std::vector<double> q = {1, 0, 0, 1}, s = {1, 0, 1}, w(16);
    Labels l{std::vector<Lab4>(2), std::vector<int32_t>(2), std::vector<int32_t>(2)};
    trfsym(l.lab.data(), l.num.data(), l.dim.data(), q.data(), s.data(), c.data(), w.data(), IJPAIR.ia.data(), 2, 2, 2,
           2);
    return l;
}

TEST(TransSymmetry, LabelsFromTheSymmetryAdaptedBasis) {
    two_irreps();
    // MO 1 has an admixture of exactly 1e-9 of the other representation: still A'.
    Labels l = label({1.0, 1.0e-9, 0.0, 1.0});
    EXPECT_EQ(l.lab[0], Lab4("A'  "));
    EXPECT_EQ(l.num[0], 1);
    EXPECT_EQ(l.lab[1], Lab4("A'' "));
    EXPECT_EQ(l.num[1], 2);
    EXPECT_EQ(l.dim[1], 1);
    // Without symmetry every MO is A.
    SYMTRY.nt = 1;
    l = label({1.0, 0.5, 0.5, 1.0});
    EXPECT_EQ(l.lab[0], Lab4("A   "));
    EXPECT_EQ(l.num[1], 1);
    SYMTRY.nt = 1;
}

TEST(TransSymmetry, DegeneratePairSharesItsLabel) {
    // A1 (one function) and E (one function per component, two components): three functions.
    reset();
    SYMTRY.nt = 6;
    SYMBLK.nirred = 2;
    SYMQMT.label[1] = Lab4("A1  "), SYMQMT.count[1] = 1, SYMQMT.dim[1] = 1;
    SYMQMT.label[2] = Lab4("E   "), SYMQMT.count[2] = 1, SYMQMT.dim[2] = 2;
    for (int i = 1; i <= 3; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    std::vector<double> q = {1, 0, 0, 0, 1, 0, 0, 0, 1}, s = {1, 0, 1, 0, 0, 1}, w(32);
    // MO 1 in A1, MOs 2 and 3 the two partners of E, MO 3 mixing both partners.
    std::vector<double> c = {1, 0, 0, 0, 1, 0, 0, 0.6, 0.8};
    std::vector<Lab4> lab(3);
    std::vector<int32_t> num(3), dim(3);
    trfsym(lab.data(), num.data(), dim.data(), q.data(), s.data(), c.data(), w.data(), IJPAIR.ia.data(), 3, 3, 3, 3);
    EXPECT_EQ(lab[0], Lab4("A1  "));
    EXPECT_EQ(dim[0], 1);
    for (int k : {1, 2}) {
        EXPECT_EQ(lab[k], Lab4("E   "));
        EXPECT_EQ(num[k], 2);
        EXPECT_EQ(dim[k], 2);
    }
    SYMTRY.nt = 1;
}

void mixed_mo() {
    two_irreps();
    set_unit_stream(6, stderr);
    label({1.0, 1.001e-9, 0.0, 1.0});
    std::exit(0);
}

void confused() {
    two_irreps();
    set_unit_stream(6, stderr);
    std::vector<double> q(4), s(3), c(4), w(16);
    std::vector<Lab4> lab(3);
    std::vector<int32_t> num(3), dim(3);
    trfsym(lab.data(), num.data(), dim.data(), q.data(), s.data(), c.data(), w.data(), IJPAIR.ia.data(), 2, 2, 3, 2);
    std::exit(0);
}

void bad_selector(int i2case) {
    reset();
    set_unit_stream(6, stderr);
    DIRCAS.i2case = i2case;
    oneidx(nullptr, nullptr, 0);
    std::exit(0);
}

TEST(TransSymmetryDeathTest, Stops) {
    EXPECT_EXIT(mixed_mo(), ::testing::ExitedWithCode(911 & 255),
                "CANNOT ASSIGN A DEFINITE ORBITAL SYMMETRY TO MO    1\n(.*\n)* \\*\\* ERROR \\*\\*  THE MO-S ARE NOT "
                "SYMMETRICAL ENOUGH.\n(.*\n)* OR ENTER NOSYM=1 TO USE THESE SYMMETRY BROKEN MO-S.");
    EXPECT_EXIT(confused(), ::testing::ExitedWithCode(911 & 255),
                "CONFUSION IN TRFSYM: NMO,NQO,NAO,LDQV=     3     2     2     2");
    EXPECT_EXIT(bad_selector(0), ::testing::ExitedWithCode(911 & 255), "WRONG I2CASE PARAMETER \\(  0\\) IN ONEIDX");
    EXPECT_EXIT(bad_selector(7), ::testing::ExitedWithCode(911 & 255), "WRONG I2CASE PARAMETER \\(  7\\) IN ONEIDX");
}

TEST(TransSymmetry, IntegralAllowedByTheProductOfRepresentations) {
    // D2-like Abelian table: product of i and j is ((i-1) xor (j-1)) + 1.
    for (int a = 1; a <= 4; ++a)
        for (int b = 1; b <= 4; ++b) {
            SYMMUL.nmt[a][b] = 1;
            SYMMUL.mt[a][b][1] = {1, ((a - 1) ^ (b - 1)) + 1};
        }
    for (bool abelian : {true, false}) {
        TRFABL.abelian = abelian;
        for (int a = 1; a <= 4; ++a)
            for (int b = 1; b <= 4; ++b)
                for (int c = 1; c <= 4; ++c)
                    for (int d = 1; d <= 4; ++d)
                        EXPECT_EQ(sym2ei(a, b, c, d), ((a - 1) ^ (b - 1) ^ (c - 1) ^ (d - 1)) == 0)
                            << a << b << c << d << abelian;
        EXPECT_TRUE(sym2ei(0, 2, 1, 1));
        EXPECT_TRUE(sym2ei(2, 1, 1, 0));
    }
    TRFABL.abelian = true;
}

// trfwt with a record capacity of 4: retained values, their labels in canonical (K,L) order, full
// records written as they fill, and the layout read back through the integral-file reader.
TEST(TransRecords, WriterKeepsCanonicalOrderAndFillsRecords) {
    for (int labsiz : {1, 2}) {
        SCOPED_TRACE(labsiz);
        reset();
        const testing_util::ScratchDir scratch("trfrec");
        const std::string dir = scratch.path();
        setenv("MOINTS", (dir + "/moints").c_str(), 1);
        PCKLAB.labsiz = labsiz;
        FILELINKS.labsiz = labsiz;
        const int32_t keep_nintmx = INTFIL.nintmx;
        INTFIL.nintmx = 4;
        seqopn(9, "MOINTS", "UNKNOWN", false, "UNFORMATTED");
        seqrew(9);
        std::vector<double> buf(4);
        std::vector<int32_t> ix(8);
        std::vector<int64_t> ikeep(16);
        int64_t nrec = 0, nrecs = 0;
        // Pair (3,2): values for pair indices 4..9 = (3,1) (3,2) (3,3) (4,1) (4,2) (4,3).
        std::vector<double> v = {0.5, 1e-12, -0.25, std::nan(""), 2.0, -1e-9};
        trfwt(9, v.data(), nrec, ikeep.data(), buf.data(), 6, 4, 1e-9, nrecs, false, 3, 2, ix.data());
        EXPECT_EQ(nrec, 0);
        EXPECT_EQ(nrecs, 1);
        std::vector<double> w = {7.0, 8.0, 9.0, 10.0};  // (2,1) (2,2) (3,1) (3,2) of pair (2,1)
        trfwt(9, w.data(), nrec, ikeep.data(), buf.data(), 4, 2, 1e-9, nrecs, false, 2, 1, ix.data());
        EXPECT_EQ(nrecs, 2);
        pwrit(9, buf.data(), ix.data(), -int32_t(nrec), 4);  // an exact multiple: the last count is 0
        seqrew(9);
        struct Want {
            int i, j, k, l;
            double v;
        };
        const Want want[] = {{3, 2, 3, 1, 0.5}, {3, 2, 3, 3, -0.25}, {3, 2, 4, 2, 2.0}, {3, 2, 4, 3, -1e-9},
                             {2, 1, 2, 1, 7.0}, {2, 1, 2, 2, 8.0},   {2, 1, 3, 1, 9.0}, {2, 1, 3, 2, 10.0}};
        std::vector<int32_t> counts;
        int at = 0;
        for (;;) {
            int32_t count = 0;
            pread(9, buf.data(), ix.data(), count, 4);
            counts.push_back(count);
            for (int e = 0; e < std::abs(count); ++e, ++at) {
                int i, j, k, l;
                if (labsiz == 1) {
                    const uint32_t x = uint32_t(ix[e]);
                    i = x >> 24, j = (x >> 16) & 255, k = (x >> 8) & 255, l = x & 255;
                } else {
                    const uint32_t x = uint32_t(ix[2 * e]), y = uint32_t(ix[2 * e + 1]);
                    i = x >> 16, j = x & 65535, k = y >> 16, l = y & 65535;
                }
                ASSERT_LT(at, 8);
                EXPECT_EQ(i, want[at].i);
                EXPECT_EQ(j, want[at].j);
                EXPECT_EQ(k, want[at].k);
                EXPECT_EQ(l, want[at].l);
                EXPECT_EQ(buf[e], want[at].v);
            }
            if (count <= 0) break;
        }
        EXPECT_EQ(counts, (std::vector<int32_t>{4, 4, 0}));
        seqclo(9, "DELETE");
        INTFIL.nintmx = keep_nintmx;
    }
    PCKLAB.labsiz = 1;
    FILELINKS.labsiz = 1;
}

// The MO integrals one transformation's pair groups write (mcxtr1's groups: for each I the pairs
// J <= min(I, nocc), K from I or past the core, L up to nocc past the occupied I), read back from
// the file by label.
std::map<std::array<int, 4>, double> pair_group_integrals(PairContext pc, const std::vector<std::vector<double>>& x,
                                                          const std::string& dir, bool adjacent = false) {
    setenv("MOINTS", (dir + "/moints").c_str(), 1);
    seqopn(9, "MOINTS", "UNKNOWN", false, "UNFORMATTED");
    seqrew(9);
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx)), val(static_cast<size_t>(pc.nmo * (pc.nmo + 1) / 2));
    std::vector<int32_t> ix(static_cast<size_t>(nintmx));
    std::vector<int64_t> ikeep(val.size());
    pc.unit = 9, pc.buf = buf.data(), pc.ix = ix.data(), pc.val = &val, pc.ikeep = &ikeep;
    int64_t nrec = 0, nrecs = 0;
    // adjacent: the pairs of one I side by side, one word apart (the in-memory pass's layout).
    std::vector<double> side;
    for (int I = 1; I <= pc.nmo; ++I) {
        std::vector<PairSrc> group;
        const int nj = std::min(I, pc.nocc);
        const size_t t = x[0].size();
        if (adjacent) side.assign(t * size_t(nj), 0.0);
        for (int J = 1; J <= nj; ++J) {
            const auto& xs = x[size_t(I * (I - 1) / 2 + J - 1)];
            if (!adjacent) {
                group.push_back({xs.data(), 1, I, J});
                continue;
            }
            for (size_t pq = 0; pq < t; ++pq) side[pq * size_t(nj) + size_t(J - 1)] = xs[pq];
            group.push_back({side.data() + (J - 1), nj, I, J});
        }
        pair_group(group, I <= pc.ncore ? pc.ncore + 1 : I, I > pc.nocc ? pc.nocc : pc.nmo, pc, nrec, nrecs);
    }
    pwrit(9, buf.data(), ix.data(), -int32_t(nrec), nintmx);
    seqrew(9);
    std::map<std::array<int, 4>, double> got;
    for (;;) {
        int32_t count = 0;
        pread(9, buf.data(), ix.data(), count, nintmx);
        for (int e = 0; e < std::abs(count); ++e) {
            const uint32_t w = uint32_t(ix[size_t(e)]);
            const std::array<int, 4> lab{int(w >> 24), int((w >> 16) & 255), int((w >> 8) & 255), int(w & 255)};
            EXPECT_EQ(got.count(lab), 0u) << "written twice";
            got[lab] = buf[size_t(e)];
        }
        if (count <= 0) break;
    }
    seqclo(9, "DELETE");
    return got;
}

// With the orbitals' representations known, the pair groups make only the integrals the symmetry
// allows (each K's L of one representation, the orbitals of a representation not side by side):
// exactly the integrals of the run without symmetry that the symmetry test keeps, with their
// values, for an Abelian and a general product table; an orbital without a code leaves every
// integral it is in, as the test does. The run without symmetry gives sum C C X.
TEST(TransPairs, SymmetryKeepsExactlyTheAllowedIntegrals) {
    reset();
    const testing_util::ScratchDir scratch("trfpairs");
    for (int a = 1; a <= 4; ++a)
        for (int b = 1; b <= 4; ++b) {
            SYMMUL.nmt[a][b] = 1;
            SYMMUL.mt[a][b][1] = {1, ((a - 1) ^ (b - 1)) + 1};
        }
    PCKLAB.labsiz = 1;
    FILELINKS.labsiz = 1;
    const int32_t keep_nintmx = INTFIL.nintmx;
    INTFIL.nintmx = 16;
    const int n = 8, nmo = 7, nocc = 3, ncore = 1;
    const int64_t t = int64_t(n) * (n + 1) / 2;
    std::vector<double> c(size_t(n) * nmo);
    for (size_t e = 0; e < c.size(); ++e) c[e] = std::sin(1.3 * double(e) + 0.4);
    // X of every MO pair I >= J (packed over the AO pairs p >= q).
    std::vector<std::vector<double>> x(size_t(nmo) * (nmo + 1) / 2, std::vector<double>(size_t(t)));
    for (size_t g = 0; g < x.size(); ++g)
        for (int64_t pq = 0; pq < t; ++pq) x[g][size_t(pq)] = std::cos(0.7 * double(pq) + 1.9 * double(g)) + 0.05;
    PairContext pc;
    pc.nao = n, pc.nmo = nmo, pc.nocc = nocc, pc.ncore = ncore, pc.c = c.data(), pc.ldc = n;
    pc.cut = 1e-14;
    const std::vector<int32_t> none(size_t(nmo) + 1, 1);
    pc.irrep = none.data(), pc.one_op = true;
    const auto all = pair_group_integrals(pc, x, scratch.path());
    ASSERT_FALSE(all.empty());
    for (const auto& [lab, v] : all) {
        const auto& xs = x[size_t(lab[0] * (lab[0] - 1) / 2 + lab[1] - 1)];
        double ref = 0;
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q)
                ref += c[size_t(p) + size_t(n) * (lab[2] - 1)] * c[size_t(q) + size_t(n) * (lab[3] - 1)] *
                       xs[size_t(std::max(p, q) * (std::max(p, q) + 1) / 2 + std::min(p, q))];
        EXPECT_NEAR(v, ref, 1e-12) << lab[0] << lab[1] << lab[2] << lab[3];
    }
    const std::vector<int32_t> mixed = {0, 1, 3, 2, 1, 4, 2, 3}, uncoded = {0, 1, 3, 0, 1, 4, 2, 3};
    for (bool abelian : {true, false})
        for (const auto* irr : {&mixed, &uncoded}) {
            SCOPED_TRACE(testing::Message() << abelian << (irr == &mixed ? " mixed" : " uncoded"));
            TRFABL.abelian = abelian;
            pc.irrep = irr->data(), pc.one_op = false;
            const auto got = pair_group_integrals(pc, x, scratch.path());
            size_t kept = 0;
            for (const auto& [lab, v] : all) {
                const auto& r = *irr;
                const bool allowed = sym2ei(r[size_t(lab[2])], r[size_t(lab[3])], r[size_t(lab[0])], r[size_t(lab[1])]);
                const auto it = got.find(lab);
                ASSERT_EQ(it != got.end(), allowed) << lab[0] << lab[1] << lab[2] << lab[3];
                if (!allowed) continue;
                ++kept;
                EXPECT_NEAR(it->second, v, 1e-13 * std::max(1.0, std::fabs(v)));
            }
            EXPECT_EQ(got.size(), kept);
            EXPECT_LT(kept, all.size());
        }
    TRFABL.abelian = true;
    INTFIL.nintmx = keep_nintmx;
}

// Orbitals with zeros of symmetry (a function's coefficients vanish in the representations it
// has no part in; here most functions have a part in one, some in two, and the functions of one
// class are not side by side): the pair groups add over each representation's functions alone,
// with the pairs apart and side by side, and still give sum C C X for every allowed integral and
// write exactly those.
TEST(TransPairs, ZerosOfSymmetryLeaveTheIntegrals) {
    reset();
    const testing_util::ScratchDir scratch("trfclasses");
    for (int a = 1; a <= 4; ++a)
        for (int b = 1; b <= 4; ++b) {
            SYMMUL.nmt[a][b] = 1;
            SYMMUL.mt[a][b][1] = {1, ((a - 1) ^ (b - 1)) + 1};
        }
    PCKLAB.labsiz = 1;
    FILELINKS.labsiz = 1;
    const int32_t keep_nintmx = INTFIL.nintmx;
    INTFIL.nintmx = 16;
    TRFABL.abelian = true;
    const int n = 8, nmo = 7, nocc = 3, ncore = 1;
    const int64_t t = int64_t(n) * (n + 1) / 2;
    const std::vector<int32_t> irr = {0, 1, 3, 2, 1, 4, 2, 3};
    // Function f has coefficients in the representations of bits[f] (bit r - 1 for r).
    const std::vector<uint32_t> bits = {1, 1, 2, 4, 8, 9, 6, 3};
    std::vector<double> c(size_t(n) * nmo, 0.0);
    for (int k = 0; k < nmo; ++k)
        for (int f = 0; f < n; ++f)
            if ((bits[size_t(f)] >> (irr[size_t(k) + 1] - 1)) & 1)
                c[size_t(f) + size_t(n) * k] = std::sin(1.3 * double(f + n * k) + 0.4) + 0.3;
    std::vector<std::vector<double>> x(size_t(nmo) * (nmo + 1) / 2, std::vector<double>(size_t(t)));
    for (size_t g = 0; g < x.size(); ++g)
        for (int64_t pq = 0; pq < t; ++pq) x[g][size_t(pq)] = std::cos(0.7 * double(pq) + 1.9 * double(g)) + 0.05;
    PairContext pc;
    pc.nao = n, pc.nmo = nmo, pc.nocc = nocc, pc.ncore = ncore, pc.c = c.data(), pc.ldc = n;
    pc.cut = 1e-14;
    const std::vector<int32_t> one(size_t(nmo) + 1, 1);
    pc.irrep = one.data(), pc.one_op = true;
    const auto all = pair_group_integrals(pc, x, scratch.path());
    ASSERT_FALSE(all.empty());
    pc.irrep = irr.data(), pc.one_op = false;
    for (bool adjacent : {false, true}) {
        SCOPED_TRACE(adjacent ? "side by side" : "apart");
        const auto got = pair_group_integrals(pc, x, scratch.path(), adjacent);
        size_t kept = 0;
        for (const auto& [lab, v] : all) {
            const bool allowed = sym2ei(irr[size_t(lab[2])], irr[size_t(lab[3])], irr[size_t(lab[0])],
                                        irr[size_t(lab[1])]);
            const auto it = got.find(lab);
            ASSERT_EQ(it != got.end(), allowed) << lab[0] << lab[1] << lab[2] << lab[3];
            if (!allowed) continue;
            ++kept;
            const auto& xs = x[size_t(lab[0] * (lab[0] - 1) / 2 + lab[1] - 1)];
            double ref = 0;
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q)
                    ref += c[size_t(p) + size_t(n) * (lab[2] - 1)] * c[size_t(q) + size_t(n) * (lab[3] - 1)] *
                           xs[size_t(std::max(p, q) * (std::max(p, q) + 1) / 2 + std::min(p, q))];
            EXPECT_NEAR(it->second, ref, 1e-12) << lab[0] << lab[1] << lab[2] << lab[3];
        }
        EXPECT_EQ(got.size(), kept);
    }
    INTFIL.nintmx = keep_nintmx;
}

}  // namespace

namespace {

// The CAS two-index kernel through the direct hook (selector 2), fed with a buffer in the integral
// file's convention (unique quartets, halved for i=j, k=l and equal pairs) in two pieces: X must
// hold (pq|ab) over the active columns for every AO pair p >= q, active a >= b, and the core
// operator, its off-diagonal elements halved as the caller finishes it, half of 2J - K of the core
// density (the caller's core energy and Fock operator take it twice).
// The first index of onetrf for pass widths that leave every tail of the row additions (runs of
// four where the processor has 256-bit registers, then a pair, then one over):
// H(m, pq, lambda) = sum_s (pq|lambda s) C(s, m) to rounding, and bit for bit the
// element-by-element additions of each integral's four rows in stream order (the printed results
// of every pass depend on that order of rounding); the same rows when H is dealt by lambda.
TEST(TransKernels, FirstIndexForEveryPassWidth) {
    reset();
    PCKLAB.labsiz = 1;
    const int nao = 5;
    auto tri = [](int p, int q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; };
    auto eri = [&](int p, int q, int r, int s) {
        const int a = tri(p, q), b = tri(r, s), lo = std::min(a, b), hi = std::max(a, b);
        return 0.3 / (1.0 + lo + 0.5 * hi) + 0.07 * std::cos(1.3 * lo * hi + hi);
    };
    std::vector<double> buf;
    std::vector<int32_t> ix;
    std::vector<std::array<int, 4>> lab;
    for (int i = 1; i <= nao; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    double v = eri(i, j, k, l);
                    if (i == j) v *= 0.5;
                    if (k == l) v *= 0.5;
                    if (i == k && j == l) v *= 0.5;
                    buf.push_back(v);
                    ix.push_back(int32_t((uint32_t(i) << 24) | (uint32_t(j) << 16) | (uint32_t(k) << 8) | uint32_t(l)));
                    lab.push_back({i, j, k, l});
                }
    const int64_t t = nao * (nao + 1) / 2, n = int64_t(buf.size());
    DIRMEM.nao = nao;
    for (int m : {1, 2, 3, 4, 5, 6, 7, 8, 11}) {
        std::vector<double> c(size_t(nao) * m);
        for (int s = 0; s < nao; ++s)
            for (int o = 0; o < m; ++o) c[size_t(s + nao * o)] = std::sin(0.4 + 1.1 * s - 0.6 * o) / (1.0 + o);
        std::vector<double> h(size_t(m) * t * nao, 0.0), seq(h.size(), 0.0);
        onetrf(h.data(), c.data(), t, nao, m, buf.data(), ix.data(), n / 2, 0);
        onetrf(h.data(), c.data(), t, nao, m, buf.data(), ix.data(), n - n / 2, n / 2);
        auto row = [&](int64_t pq, int lam) {
            return seq.data() + size_t(m) * (size_t(pq - 1) + size_t(t) * (lam - 1));
        };
        auto add = [&](double* y, double a, int s) {
            for (int o = 0; o < m; ++o) y[o] += a * c[size_t(s - 1 + nao * o)];
        };
        for (int64_t e = 0; e < n; ++e) {
            const auto [i, j, k, l] = lab[size_t(e)];
            const double x = buf[size_t(e)], ee = i == j ? 2 * x : x, ff = k == l ? 2 * x : x;
            add(row(tri(i, j), k), ee, l);
            add(row(tri(i, j), l), ee, k);
            add(row(tri(k, l), i), ff, j);
            add(row(tri(k, l), j), ff, i);
        }
        for (int p = 1; p <= nao; ++p)
            for (int q = 1; q <= p; ++q)
                for (int lam = 1; lam <= nao; ++lam)
                    for (int o = 0; o < m; ++o) {
                        const size_t at = size_t(o) + size_t(m) * (size_t(tri(p, q) - 1) + size_t(t) * (lam - 1));
                        double want = 0;
                        for (int s = 1; s <= nao; ++s) want += eri(p, q, lam, s) * c[size_t(s - 1 + nao * o)];
                        EXPECT_NEAR(h[at], want, 1e-13) << "width " << m << " pair " << p << q << " AO " << lam;
                        EXPECT_EQ(h[at], seq[at]) << "width " << m << " pair " << p << q << " AO " << lam;
                    }
        // H dealt by its rows lambda over 1 to 6 processes (more processes than functions leaves
        // one without rows): each process's rows are onetrf's, bit for bit, and nothing else is
        // written.
        for (int np : {1, 2, 3, 6})
            for (int me = 0; me < np; ++me) {
                const DealtRows dr{np, me, nao};
                const std::vector<int32_t> slot = dr.slots();
                const int nl = dr.count();
                std::vector<double> hd(size_t(m) * t * (nl + 1), 0.0);
                first_quarter_dealt(hd.data(), c.data(), t, nao, m, nao, slot.data(), buf.data(), ix.data(), n / 2);
                first_quarter_dealt(hd.data(), c.data(), t, nao, m, nao, slot.data(), buf.data() + n / 2,
                                    ix.data() + n / 2, n - n / 2);
                EXPECT_EQ(nl, (nao - me + np - 1) / np) << np << " processes, process " << me;
                for (int k = 0; k < nl; ++k) {
                    EXPECT_EQ(dr.row(k) % np, me);
                    for (int64_t w = 0; w < int64_t(m) * t; ++w)
                        EXPECT_EQ(hd[size_t(w + int64_t(m) * t * k)], h[size_t(w + int64_t(m) * t * dr.row(k))])
                            << "width " << m << ", " << np << " processes, process " << me << " row " << k;
                }
                for (int64_t w = int64_t(m) * t * nl; w < int64_t(hd.size()); ++w)
                    EXPECT_EQ(hd[size_t(w)], 0.0) << "width " << m << ", " << np << " processes, process " << me;
            }
    }
}

// The first quarter taken pair by pair (SortedQuarter) against onetrf and onetff on a shuffled
// stream in three buffers: every element of H and of the core operator bit for bit, whatever
// the batches (one pair a batch, a cap below one pair's updates, a few pairs, all at once),
// every element written (H starts as NaN), for pass widths with and without the 256-bit rows;
// the rows of a block of the orbitals with coefficients that have zeros of symmetry (function s
// only in the orbitals of its own representation, the additions taken over the runs of
// non-zero slots alone) and the orbitals in the slots by representation, the same bits.
TEST(TransKernels, FirstQuarterPairByPairKeepsTheStreamsSums) {
    reset();
    PCKLAB.labsiz = 1;
    const int nao = 7;
    auto tri = [](int p, int q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; };
    std::vector<double> buf;
    std::vector<int32_t> ix;
    for (int i = 1; i <= nao; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    const int a = tri(i, j), b = tri(k, l);
                    buf.push_back(0.3 / (1.0 + a + 0.7 * b) + 0.05 * std::sin(1.7 * a * b + b));
                    ix.push_back(int32_t((uint32_t(i) << 24) | (uint32_t(j) << 16) | (uint32_t(k) << 8) | uint32_t(l)));
                }
    const int64_t n = int64_t(buf.size()), t = nao * (nao + 1) / 2;
    uint32_t seed = 12345;
    for (int64_t e = n - 1; e > 0; --e) {
        seed = seed * 1103515245u + 12345u;
        const int64_t f = int64_t((seed >> 8) % uint32_t(e + 1));
        std::swap(buf[size_t(e)], buf[size_t(f)]);
        std::swap(ix[size_t(e)], ix[size_t(f)]);
    }
    const int64_t cut[] = {0, n / 3, n / 2 + 5, n};
    DIRMEM.nao = nao;
    std::vector<double> d(static_cast<size_t>(t));
    for (int64_t p = 0; p < t; ++p) d[size_t(p)] = std::cos(0.3 + 0.9 * p);
    // Representations: orbital o in o % 4, function s in s % 4 (functions 5 and 6 in two, as a
    // function of a pair of atoms the symmetry exchanges).
    auto rep_of = [](int o) { return o % 4; };
    auto in_rep = [](int s, int r) { return s % 4 == r || (s >= 5 && (s + 1) % 4 == r); };
    for (const bool zeros : {false, true})
    for (const bool pairs_core : {false, true})
        for (int m : {1, 3, 4, 6, 9}) {
            CORE_BY_PAIRS.on = pairs_core;
            std::vector<double> c(size_t(nao) * m);
            for (int s = 0; s < nao; ++s)
                for (int o = 0; o < m; ++o)
                    c[size_t(s + nao * o)] =
                        zeros && !in_rep(s, rep_of(o)) ? 0.0 : std::sin(0.4 + 1.1 * s - 0.6 * o) / (1.0 + o);
            std::vector<double> want(size_t(m) * t * nao, 0.0), gwant(size_t(t), 0.0);
            for (int b = 0; b < 3; ++b)
                onetff(want.data(), c.data(), gwant.data(), d.data(), t, nao, m, buf.data(), ix.data(),
                       cut[b + 1] - cut[b], cut[b]);
            for (const int64_t cap : {int64_t(1), int64_t(5), int64_t(40), n * 4}) {
                SortedQuarter sq(t, nao, m, c.data(), nao);
                std::vector<double> h(want.size(), std::nan("")), g(size_t(t), 0.0);
                for (int b = 0; b < 3; ++b) sq.count(ix.data() + cut[b], cut[b + 1] - cut[b]);
                const int nb = sq.plan(cap);
                EXPECT_GE(nb, 1);
                if (cap == 1) EXPECT_EQ(nb, t);
                if (cap > 2 * n) EXPECT_EQ(nb, 1);
                for (int k = 0; k < nb; ++k) {
                    sq.begin(k);
                    // The core operator's updates in the last batch's read.
                    double* gk = k == nb - 1 ? g.data() : nullptr;
                    for (int b = 0; b < 3; ++b)
                        sq.fill(buf.data() + cut[b], ix.data() + cut[b], cut[b + 1] - cut[b], gk, d.data());
                    sq.finish(h.data());
                }
                for (size_t w = 0; w < h.size(); ++w)
                    ASSERT_EQ(h[w], want[w]) << "width " << m << " cap " << cap << " word " << w;
                for (int64_t p = 0; p < t; ++p)
                    ASSERT_EQ(g[size_t(p)], gwant[size_t(p)]) << "width " << m << " pair sums " << pairs_core;
                // One batch: the rows of blocks of the orbitals alone (the layout of a pass of
                // the block's orbitals) are the whole pass's rows of those orbitals.
                if (nb != 1) continue;
                for (int w : {1, 2, 5, 8}) {
                    if (w > m) continue;
                    for (int j0 = 0; j0 < m; j0 += w) {
                        const int wb = std::min(w, m - j0);
                        // Slots in the block's order, then by representation (descending).
                        std::vector<int> order(static_cast<size_t>(wb));
                        for (int k = 0; k < wb; ++k) order[size_t(k)] = k;
                        std::stable_sort(order.begin(), order.end(),
                                         [&](int a, int b) { return rep_of(j0 + a) > rep_of(j0 + b); });
                        for (const bool by_rep : {false, true}) {
                            std::vector<double> hb(size_t(wb) * t * nao, std::nan(""));
                            sq.finish_orbitals(hb.data(), j0, wb, by_rep ? order.data() : nullptr);
                            for (int f = 0; f < nao; ++f)
                                for (int64_t p = 0; p < t; ++p)
                                    for (int k = 0; k < wb; ++k) {
                                        const int o = j0 + (by_rep ? order[size_t(k)] : k);
                                        ASSERT_EQ(hb[size_t(k + wb * (p + t * f))], want[size_t(o + m * (p + t * f))])
                                            << "width " << m << " block " << j0 << "+" << wb << " zeros " << zeros
                                            << " by representation " << by_rep;
                                    }
                        }
                    }
                }
            }
        }
    CORE_BY_PAIRS.on = false;
}

TEST(TransKernels, TwoIndexKernelThroughTheHook) {
    reset();
    PCKLAB.labsiz = 1;
    const int nao = 4, nci = 2;
    auto tri = [](int p, int q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; };
    auto eri = [&](int p, int q, int r, int s) {  // 1-based, 8-fold symmetric
        const int a = tri(p, q), b = tri(r, s), lo = std::min(a, b), hi = std::max(a, b);
        return 1.0 / (1.0 + lo + 2.0 * hi) + 0.1 * std::sin(0.7 * lo * hi + lo);
    };
    std::vector<double> buf;
    std::vector<int32_t> ix;
    for (int i = 1; i <= nao; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    double v = eri(i, j, k, l);
                    if (i == j) v *= 0.5;
                    if (k == l) v *= 0.5;
                    if (i == k && j == l) v *= 0.5;
                    buf.push_back(v);
                    ix.push_back(int32_t((uint32_t(i) << 24) | (uint32_t(j) << 16) | (uint32_t(k) << 8) | uint32_t(l)));
                }
    const int64_t l2 = nao * (nao + 1) / 2, nab = nci * (nci + 1) / 2;
    std::vector<double> core(nao), c(size_t(nao) * nci);
    for (int p = 0; p < nao; ++p) {
        core[size_t(p)] = 0.3 + 0.2 * p;
        for (int a = 0; a < nci; ++a) c[size_t(p + nao * a)] = std::cos(1.0 + p + 3.0 * a);
    }
    // Pool: X, the active columns, the packed core density, G.
    std::vector<double> pool(size_t(l2 * nab + nao * nci + 2 * l2), 0.0);
    FMCOM.w = pool.data();
    DIRMEM.lh = 1, DIRMEM.lc = 1 + l2 * nab, DIRMEM.ld = DIRMEM.lc + nao * nci, DIRMEM.lg = DIRMEM.ld + l2;
    DIRMEM.nao = nao, DIRMEM.norb = nci;
    std::copy(c.begin(), c.end(), FMCOM.x(DIRMEM.lc));
    for (int p = 1; p <= nao; ++p)
        for (int q = 1; q <= p; ++q) *FMCOM.x(DIRMEM.ld + tri(p, q) - 1) = core[size_t(p - 1)] * core[size_t(q - 1)];
    DIRCAS.i2case = 2;
    const int64_t n = int64_t(buf.size()), n1 = n / 3;
    oneidx(buf.data(), ix.data(), n1);
    oneidx(buf.data() + n1, ix.data() + n1, n - n1);
    for (int p = 1; p <= nao; ++p)
        for (int q = 1; q <= p; ++q) {
            int64_t ab = 0;
            for (int a = 0; a < nci; ++a)
                for (int b = 0; b <= a; ++b, ++ab) {
                    double want = 0;
                    for (int r = 1; r <= nao; ++r)
                        for (int s = 1; s <= nao; ++s)
                            want += eri(p, q, r, s) * c[size_t(r - 1 + nao * a)] * c[size_t(s - 1 + nao * b)];
                    EXPECT_NEAR(*FMCOM.x(DIRMEM.lh + (tri(p, q) - 1) * nab + ab), want, 1e-13) << p << q << a << b;
                }
            double j2k = 0;
            for (int r = 1; r <= nao; ++r)
                for (int s = 1; s <= nao; ++s)
                    j2k += core[size_t(r - 1)] * core[size_t(s - 1)] * (2 * eri(p, q, r, s) - eri(p, r, q, s));
            const double g = *FMCOM.x(DIRMEM.lg + tri(p, q) - 1) * (p == q ? 1.0 : 0.5);
            EXPECT_NEAR(g, 0.5 * j2k, 1e-13) << p << q;
        }
    FMCOM.w = nullptr;
    DIRCAS.i2case = 0;
}

}  // namespace

// ------------------------------------------------------------------ density-screened direct stream
namespace {

using Labelled = std::map<std::array<int, 4>, double>;

// Every integral handed on by the direct stream, by its label.
Labelled streamed(const std::vector<double>& xints, const std::vector<double>* dmax) {
    Labelled m;
    const std::function<void(const double*, const int32_t*, int64_t)> sink = [&](const double* b, const int32_t* ix,
                                                                                 int64_t n) {
        for (int64_t e = 0; e < n; ++e) {
            int i, j, k, l;
            unpack_label(ix, e, i, j, k, l);
            m[{i, j, k, l}] = b[e];
        }
    };
    direct_stream(false, xints, &sink, dmax);
    return m;
}

// With the largest density element of each shell pair given, a quartet is left out exactly when
// every one of its six shell pairs carries no density (here: each pair touches a shell of the
// zeroed set); every other integral comes through with its value.
TEST(DirectStream, DensityScreenLeavesOutOnlyQuartetsNoDensityReaches) {
    reset();
    OUTPUT = Output{};
    INTOPT = Intopt{};
    SHLT = Shlt{};
    SHLT.cutoff = 1e-10;
    SYMTRY.nt = 1;
    PCKLAB.labsiz = 1;
    INTFIL.nintmx = 37;  // several buffers
    testing_shells::water_sto3g();
    for (int s = 1; s <= NSHEL.nshell; ++s) SYMSHL.mapshl[s][1] = s;
    if (!fmt_loaded()) {
        std::FILE* sink = std::tmpfile();
        set_unit_stream(6, sink);
        eripre();
        set_unit_stream(6, stdout);
    }
    std::vector<double> xints;
    schwarz_bounds(xints, true);
    const Labelled all = streamed(xints, nullptr);
    ASSERT_GT(all.size(), 100u);
    const int nsh = NSHEL.nshell;
    auto shell_of = [&](int ao) {
        for (int s = 1; s <= nsh; ++s)
            if (ao >= NSHEL.kloc[s] && ao <= NSHEL.kloc[s] + NSHEL.kmax[s] - NSHEL.kmin[s]) return s;
        return 0;
    };
    struct Case {
        const char* what;
        std::vector<int> zero;  // shells whose pairs carry no density
    } cases[] = {{"no density anywhere", {1, 2, 3, 4}},
                 {"one hydrogen s shell", {3}},
                 {"the oxygen L shell", {2}},
                 {"both hydrogens", {3, 4}},
                 {"density everywhere", {}}};
    for (const Case& c : cases) {
        auto zeroed = [&](int s) { return std::find(c.zero.begin(), c.zero.end(), s) != c.zero.end(); };
        std::vector<double> dmax(size_t(nsh) * (nsh + 1) / 2);
        for (int a = 1; a <= nsh; ++a)
            for (int b = 1; b <= a; ++b) dmax[size_t(a) * (a - 1) / 2 + b - 1] = zeroed(a) || zeroed(b) ? 0.0 : 1.0;
        const Labelled got = streamed(xints, &dmax);
        size_t dropped = 0;
        for (const auto& [lab, v] : all) {
            const int s[4] = {shell_of(lab[0]), shell_of(lab[1]), shell_of(lab[2]), shell_of(lab[3])};
            const int pairs[6][2] = {{0, 1}, {2, 3}, {0, 2}, {0, 3}, {1, 2}, {1, 3}};
            bool reached = false;
            for (const auto& p : pairs) reached = reached || !(zeroed(s[p[0]]) || zeroed(s[p[1]]));
            const auto it = got.find(lab);
            if (!reached) {
                ++dropped;
                EXPECT_TRUE(it == got.end()) << c.what << ": kept " << lab[0] << lab[1] << lab[2] << lab[3];
                continue;
            }
            ASSERT_TRUE(it != got.end()) << c.what << ": lost " << lab[0] << lab[1] << lab[2] << lab[3];
            EXPECT_EQ(it->second, v) << c.what;
        }
        EXPECT_EQ(got.size(), all.size() - dropped) << c.what;
        if (!c.zero.empty()) {
            EXPECT_GT(dropped, 0u) << c.what;
        }
    }
}

// The kept bounds are those of a fresh table after each change of the geometry or of a shell
// (a kept table that missed the change would screen with the old molecule's bounds), and after
// the change is undone.
TEST(DirectStream, KeptSchwarzTableFollowsGeometryAndBasis) {
    reset();
    INTOPT = Intopt{};
    SHLT = Shlt{};
    SYMTRY.nt = 1;
    testing_shells::water_sto3g();
    if (!fmt_loaded()) {
        std::FILE* sink = std::tmpfile();
        set_unit_stream(6, sink);
        eripre();
        set_unit_stream(6, stdout);
    }
    const Infoa infoa = INFOA;
    const Nshel nshel = NSHEL;
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {{"first call", [] {}},
                 {"a hydrogen moved", [] { INFOA.c[2][1] += 0.25; }},
                 {"the oxygen moved", [] { INFOA.c[1][2] -= 0.1; }},
                 {"an exponent of the L shell", [] { NSHEL.ex[NSHEL.kstart[2] + 2] *= 1.2; }},
                 {"a p coefficient of the L shell", [] { NSHEL.cp[NSHEL.kstart[2]] *= 0.5; }},
                 {"all undone", [&] { INFOA = infoa, NSHEL = nshel; }}};
    std::vector<double> before;
    for (const Case& c : cases) {
        c.change();
        std::vector<double> kept, fresh;
        schwarz_table_kept(kept);
        schwarz_table(fresh);
        EXPECT_EQ(kept, fresh) << c.what;
        if (!before.empty()) {
            EXPECT_NE(fresh, before) << c.what << ": the case changes no bound";
        }
        before = fresh;
    }
    INFOA = infoa, NSHEL = nshel;
}

}  // namespace

// The first quarter taken from each recomputed quartet as it is computed gives the bits of the
// direct stream handed buffer by buffer to onetrf (all pairs) and oneprf (a batch of pairs), for
// pass widths on the two-wide and four-wide roads and shells from s to h, L shells included; so
// does the core operator of the frozen-core pass against onetff's.
TEST(DirectStream, KernelsFromTheQuartetsGiveTheStreamsBits) {
    reset();
    OUTPUT = Output{};
    INTOPT = Intopt{};
    SHLT = Shlt{};
    SHLT.cutoff = 1e-10;
    SYMTRY.nt = 1;
    PCKLAB.labsiz = 1;
    INTFIL.nintmx = 53;  // many buffers
    int64_t words = 0;
    setfm(words);  // the engines of the higher shells take their scratch from the pool
    struct Basis {
        const char* what;
        int (*build)();
    } bases[] = {{"water STO-3G", testing_shells::water_sto3g}, {"s to h shells", testing_shells::awkward_basis}};
    for (const Basis& basis : bases) {
        const int nao = basis.build();
        for (int s = 1; s <= NSHEL.nshell; ++s) SYMSHL.mapshl[s][1] = s;
        if (!fmt_loaded()) {
            std::FILE* sink = std::tmpfile();
            set_unit_stream(6, sink);
            eripre();
            set_unit_stream(6, stdout);
        }
        std::vector<double> xints;
        schwarz_bounds(xints, true);
        const int64_t t = int64_t(nao) * (nao + 1) / 2;
        DIRMEM.nao = nao;
        struct Batch {
            int64_t p1, p2;
        } batches[] = {{1, t}, {t / 3, t / 3 + t / 4}};
        // Widths and batches alternate; the long h-shell basis takes one width of each road.
        struct Run {
            int m;
            const Batch* b;
        } runs[] = {{1, &batches[0]}, {3, &batches[1]}, {4, &batches[0]}, {6, &batches[1]}};
        for (const Run& run : runs) {
            const int m = run.m;
            const Batch& b = *run.b;
            if (basis.build == testing_shells::awkward_basis && (m == 1 || m == 6)) continue;
            const int ldc = nao + 2;
            std::vector<double> c(size_t(ldc) * m);
            for (int s = 0; s < ldc; ++s)
                for (int o = 0; o < m; ++o) c[size_t(s + ldc * o)] = std::sin(0.3 + 0.9 * s - 0.7 * o) / (1.0 + o);
            {
                const int64_t npq = b.p2 - b.p1 + 1;
                std::vector<double> want(size_t(m) * npq * nao, 0.0), got(want.size(), 0.0);
                const std::function<void(const double*, const int32_t*, int64_t)> sink =
                    [&](const double* buf, const int32_t* ix, int64_t n) {
                        if (b.p1 == 1 && b.p2 == t)
                            onetrf(want.data(), c.data(), t, ldc, m, buf, ix, n, 0);
                        else
                            oneprf(want.data(), c.data(), npq, b.p1, b.p2, ldc, m, buf, ix, n, 0);
                    };
                direct_stream(false, xints, &sink);
                direct_first_quarter(false, xints, got.data(), c.data(), npq, b.p1, b.p2, ldc, m, nao);
                size_t nonzero = 0, differ = 0;
                for (size_t e = 0; e < want.size(); ++e) {
                    nonzero += want[e] != 0.0;
                    differ += std::memcmp(&want[e], &got[e], sizeof(double)) != 0;
                }
                EXPECT_GT(nonzero, want.size() / 2) << basis.what << " width " << m << " pairs " << b.p1 << "-" << b.p2;
                EXPECT_EQ(differ, 0u) << basis.what << " width " << m << " pairs " << b.p1 << "-" << b.p2;
                if (b.p1 == 1 && b.p2 == t) {
                    // The rows of each pair where a map puts them (here the pairs in reverse order).
                    std::vector<int64_t> at(size_t(t) + 1, -1);
                    for (int64_t pq = 1; pq <= t; ++pq) at[size_t(pq)] = t - pq;
                    std::vector<double> mapped(want.size(), 0.0);
                    direct_first_quarter(false, xints, mapped.data(), c.data(), t, 1, t, ldc, m, nao, nullptr, nullptr,
                                         at.data());
                    size_t moved = 0;
                    for (int64_t rho = 0; rho < nao; ++rho)
                        for (int64_t pq = 1; pq <= t; ++pq)
                            for (int l = 0; l < m; ++l) {
                                const double w = want[size_t(l + m * (pq - 1) + m * t * rho)];
                                const double g = mapped[size_t(l + m * at[size_t(pq)] + m * t * rho)];
                                moved += std::memcmp(&w, &g, sizeof(double)) != 0;
                            }
                    EXPECT_EQ(moved, 0u) << basis.what << " width " << m << " pairs in reverse order";
                }
            }
        }
        // The core operator of the frozen-core pass, from the same quartets.
        std::vector<double> d(static_cast<size_t>(t)), want(size_t(t), 0.0), got(size_t(t), 0.0),
            h(size_t(t) * nao, 0.0);
        std::vector<double> c1(size_t(nao), 0.0);
        for (int64_t pq = 0; pq < t; ++pq) d[size_t(pq)] = 0.2 + 0.1 * std::cos(0.37 * double(pq));
        const std::function<void(const double*, const int32_t*, int64_t)> sink = [&](const double* buf,
                                                                                     const int32_t* ix, int64_t n) {
            onetff(h.data(), c1.data(), want.data(), d.data(), t, nao, 1, buf, ix, n, 0);
        };
        direct_stream(false, xints, &sink);
        direct_core_operator(false, xints, d.data(), got.data());
        size_t nonzero = 0, differ = 0;
        for (int64_t pq = 0; pq < t; ++pq) {
            nonzero += want[size_t(pq)] != 0.0;
            differ += std::memcmp(&want[size_t(pq)], &got[size_t(pq)], sizeof(double)) != 0;
        }
        EXPECT_EQ(nonzero, size_t(t)) << basis.what << " core operator";
        EXPECT_EQ(differ, 0u) << basis.what << " core operator";
    }
    int64_t high = 0;
    bigfm(high);
}
