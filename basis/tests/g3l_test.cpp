// G3Large family.
#include <gtest/gtest.h>

#include "basis/data/named.h"
#include "basis/tests/named_harness.h"

namespace korvid::basis_test {
namespace {

// A row lists an element's shells in stored order, with the totals that follow from them. Carbon's
// s6 L3 L1 L1 L1 d1 d1 f1 holds 6 + 3 + 6 * 1 = 15 primitives and, counted as Cartesian functions,
// 1 + 4 * 4 + 2 * 6 + 10 = 39.
TEST(G3l, LayoutAndCounts) {
    struct Row {
        int32_t z, shells, prims, functions;
        const char* layout;  // letter and count of each shell
    };
    const Row rows[] = {{1, 6, 8, 10, "s3 s1 s1 s1 p1 p1"},
                        {2, 6, 8, 10, "s3 s1 s1 s1 p1 p1"},
                        {6, 8, 15, 39, "s6 L3 L1 L1 L1 d1 d1 f1"},
                        {11, 17, 28, 63, "s6 s3 s1 s1 s1 s1 p4 p2 p1 p1 p1 L1 d1 d1 d1 f1 f1"},
                        {18, 17, 28, 63, "s6 s3 s1 s1 s1 s1 p4 p2 p1 p1 p1 L1 d1 d1 d1 f1 f1"},
                        {19, 24, 39, 89, "s6 s3 s1 s1 s1 s1 s1 s1 p6 p2 p1 p1 p1 p1 p1 d3 d1 d1 L1 d1 d1 d1 f1 f1"},
                        {20, 24, 39, 89, "s6 s3 s1 s1 s1 s1 s1 s1 p6 p2 p1 p1 p1 p1 p1 d3 d1 d1 L1 d1 d1 d1 f1 f1"},
                        {31, 24, 39, 89, "s6 s3 s1 s1 s1 s1 s1 s1 p4 p3 p2 p1 p1 p1 p1 d3 d1 d1 L1 d1 d1 d1 f1 f1"},
                        {36, 24, 39, 89, "s6 s3 s1 s1 s1 s1 s1 s1 p4 p3 p2 p1 p1 p1 p1 d3 d1 d1 L1 d1 d1 d1 f1 f1"}};
    for (const Row& r : rows) {
        NamedCaller c;
        c.g3l(r.z, 1);
        ASSERT_EQ(NSHEL.nshell, r.shells) << r.z;
        EXPECT_EQ(c.nprim, r.prims) << r.z;
        EXPECT_EQ(c.loc, r.functions) << r.z;
        std::string got;
        // Shell k is element k of the NSHEL arrays but element k - 1 of the caller's ityp. The
        // type code less one picks the letter: 1 to 4 give s, p, d, f and 8 gives L. Codes 5 to 7
        // would show as a question mark and fail the comparison.
        for (int32_t k = 1; k <= NSHEL.nshell; ++k)
            got += std::string(k > 1 ? " " : "") + "spdf???L"[c.ityp[k - 1] - 1] + std::to_string(NSHEL.kng[k]);
        EXPECT_EQ(got, r.layout) << r.z;
    }
}

// Printed rows against the shell table: exponents digit for digit; the coefficients of each
// shell, with their primitive normalisation taken off, in the printed ratios; each shell
// normalised; and the input arrays holding the shell table's own values.
TEST(G3l, PrintedRows) {
    // `first` is the 1-based shell at which the printed rows begin, so a row can skip shells and
    // check just the tail. Helium starts at 4, past s3 s1 s1, and krypton at 19, its L shell. In
    // `rows` a line is one shell: the type letter, the exponents, then after a slash the
    // coefficients of a contracted shell.
    struct Row {
        int32_t z, first;
        const char* rows;
    };
    const Row rows[] = {
        {1, 1,
         "s 33.865 5.09479 1.15879 / 0.0254938 0.190373 0.852161\ns 0.32584\ns 0.102741\ns 0.036\np 1.5\n"
         "p 0.375"},
        {2, 4, "s 0.086\np 1.5\np 0.375"},
        {3, 5, "L 0.0074\nd 0.4\nd 0.1\nf 0.15"},
        {6, 5, "L 0.0438\nd 1.252\nd 0.313\nf 0.8"},
        {10, 5, "L 0.13\nd 4.608\nd 1.152\nf 2.5"},
        {11, 1,
         "s 36166.4 5372.58 1213.21 339.623 109.553 38.7773 / 0.001032 0.008071 0.042129 0.169789 0.514621 "
         "0.379817\ns 38.7773 14.5759 5.26993 / 0.374762 0.575769 0.112933\ns 1.82777\ns 0.619948\n"
         "s 0.05724\ns 0.024048\np 144.645 33.9074 10.6285 3.82389 / 0.011485 0.082383 0.319658 0.701295\n"
         "p 1.44429 0.552621 / 0.638506 0.425365\np 0.18872\np 0.046501\np 0.016285\nL 0.0076\nd 0.7\n"
         "d 0.175\nd 0.04375\nf 0.3\nf 0.075"},
        {17, 12, "L 0.0483\nd 3.0\nd 0.75\nd 0.1875\nf 1.4\nf 0.35"},
        {19, 1,
         "s 162981.4 24432.15 5560.623 1576.415 521.2827 169.0518 / 0.0005977504 0.004634411 0.02409115 "
         "0.09739593 0.3006609 0.6728825\ns 249.4522 69.9992 29.24293 / 0.08810857 0.6147206 0.3532877\n"
         "s 8.3924\ns 3.399001\ns 0.834596\ns 0.322037\ns 0.094046\ns 0.027464\n"
         "p 4400.036 1042.028 340.0151 129.6942 53.4766 22.93009 / 0.0004154856 0.0036433 0.02002363 "
         "0.08321021 0.2789242 0.7059939\np 9.931515 4.321735 / 0.5633295 0.4874805\np 1.790327\n"
         "p 0.702128\np 0.260909\np 0.046794\np 0.01654\n"
         "d 15.59788 4.148569 1.341566 / 0.05981848 0.3055979 0.7724437\nd 0.437806\nd 0.131287\n"
         "L 0.007\nd 0.2\nd 0.05\nd 0.0125\nf 2.4\nf 0.6"},
        {31, 1,
         "s 446995.5 67004.71 15253.89 4326.71 1432.398 465.8118 / 0.0005940622 0.00460623 0.02394726 "
         "0.09694411 0.3006592 0.6729779\ns 682.8385 195.2256 83.17631 / 0.0874754 0.6018123 0.365515\n"
         "s 25.27742\ns 10.91314\ns 3.378186\ns 1.335003\ns 0.192144\ns 0.070438\n"
         "p 4979.214 1180.229 381.9186 144.82 / 0.004910782 0.04206382 0.2207828 0.8044421\n"
         "p 60.46382 26.63636 11.89693 / 0.3218199 0.4780525 0.3002092\n"
         "p 8.057676 3.970334 / 0.3057692 0.725284\np 1.894128\np 0.824089\np 0.193293\np 0.055856\n"
         "d 65.34155 18.49837 6.315129 / 0.05575018 0.307619 0.7634792\nd 2.163386\nd 0.666699\n"
         "L 0.0138\nd 1.2\nd 0.3\nd 0.075\nf 0.8\nf 0.2"},
        {36, 19, "L 0.0525\nd 1.2\nd 0.3\nd 0.075\nf 0.8\nf 0.2"}};
    for (const Row& r : rows) {
        NamedCaller c;
        OUTPUT.normf = 1;  // G3Large normalises whatever NORMF says
        c.g3l(r.z, 1);
        const std::vector<RowShell> shells = parse_rows(r.rows);
        for (size_t i = 0; i < shells.size(); ++i) {
            // Printed shell i, counted from 0, is shell first + i of the table. The assertions on
            // k and on the primitive count end the test before a mismatch could send the inner
            // loop outside the shell.
            const int32_t k = r.first + int32_t(i);
            const int32_t code = shells[i].code;
            ASSERT_LE(k, NSHEL.nshell) << r.z;
            EXPECT_EQ(c.ityp[k - 1], code) << r.z << " shell " << k;
            ASSERT_EQ(NSHEL.kng[k], int32_t(shells[i].ex.size())) << r.z << " shell " << k;
            // An L shell has no single angular momentum, so its s part is taken here and its p
            // part is checked separately at the end of the loop. For the other types the code is
            // one more than l.
            const int l = code == KL ? 0 : code - 1;
            const double* nsh[4] = {NSHEL.cs.data(), NSHEL.cp.data(), NSHEL.cd.data(), NSHEL.cf.data()};
            const int32_t p0 = NSHEL.kstart[k];
            double (*const vol[4])(double) = {basis_frame::vs, basis_frame::vp, basis_frame::vd, basis_frame::vf};
            // Undoes the primitive normalisation at position p, which depends on the exponent and
            // so differs within a shell. What is left is the printed coefficient times one factor
            // common to the whole shell.
            auto stored = [&](int32_t p) { return nsh[l][p] * std::sqrt(vol[l](NSHEL.ex[p])); };
            for (size_t j = 0; j < shells[i].ex.size(); ++j) {
                const int32_t p = p0 + int32_t(j);
                EXPECT_TRUE(MatchesDigits(NSHEL.ex[p], shells[i].ex[j].c_str())) << r.z << " shell " << k;
                // Dividing by the first coefficient cancels the shell's common factor, so no
                // absolute value is needed. For hydrogen's first shell the second ratio is
                // 0.190373 / 0.0254938, about 7.467. A one-primitive shell compares with itself
                // and gives 1.
                const double ratio = std::stod(shells[i].c[j]) / std::stod(shells[i].c[0]);
                EXPECT_NEAR(stored(p) / stored(p0), ratio, 1e-12 * std::fabs(ratio)) << r.z << " shell " << k;
                // The comparison is exact and covers s, p, d and f alike, so the columns a shell
                // does not use must agree as well.
                for (int m = 0; m < 4; ++m) EXPECT_EQ(c.inp(m, p), nsh[m][p]) << r.z << " shell " << k;
            }
            EXPECT_NEAR(self_overlap_g(k, l), 1.0, 1e-12) << r.z << " shell " << k;
            if (code == KL) {
                EXPECT_NEAR(self_overlap_g(k, 1), 1.0, 1e-12) << r.z << " shell " << k;
            }
        }
    }
}

// Gallium to krypton share their polarisation exponents; their diffuse L exponents differ.
TEST(G3l, GalliumToKryptonPolarisation) {
    // Order of the table: three d exponents, then two f exponents, for shells 20 to 24. The L
    // shell just before them is shell 19, which is element 18 of ityp.
    const double pol[5] = {1.2, 0.3, 0.075, 0.8, 0.2};
    for (int32_t z = 31; z <= 36; ++z) {
        NamedCaller c;
        c.g3l(z, 1);
        EXPECT_EQ(c.ityp[18], KL) << z;
        for (int k = 0; k < 5; ++k) EXPECT_EQ(NSHEL.ex[NSHEL.kstart[20 + k]], pol[k]) << z;
    }
}

// Hydrogen to neon begin with the 6-311G shells; the input arrays differ as the two families fill them.
TEST(G3l, ValenceOfHydrogenToNeonIs6311G) {
    for (int32_t z = 1; z <= 10; ++z) {
        NamedCaller g;
        g.g3l(z, 1);
        // Taken as a copy, because the 6-311G build below writes its shells into the same global
        // table.
        const Nshel g3 = NSHEL;
        const std::vector<double> g3cs = g.cs;
        NamedCaller n;
        // Passed by reference and returned as 1, so it has to be set to 6 again for each element.
        int32_t ng = 6;
        n.n311(z, ng);
        // Number of primitives the two families share: 3 + 1 + 1 = 5 for hydrogen and helium, 6 +
        // 3 + 1 + 1 = 11 from lithium on. The diffuse and polarisation shells come after these.
        const int32_t nv = z <= 2 ? 5 : 11;
        for (int32_t p = 1; p <= nv; ++p) {
            EXPECT_EQ(g3.ex[p], NSHEL.ex[p]) << z;
            EXPECT_NEAR(g3.cs[p], NSHEL.cs[p], 1e-12 * std::fabs(NSHEL.cs[p])) << z;
            // The added 1e-300 keeps the bound above zero where the p coefficient is zero and the
            // relative part vanishes.
            EXPECT_NEAR(g3.cp[p], NSHEL.cp[p], 1e-12 * std::fabs(NSHEL.cp[p]) + 1e-300) << z;
        }
        // Carbon's first primitive shows the difference: the shell tables agree, yet element 0 of
        // the input array is about 0.778 after one build and 0.00196665 after the other.
        if (z == 6) {
            EXPECT_NEAR(g3cs[0], 0.778, 0.0005);                  // the shell table's own value
            EXPECT_NEAR(n.cs[0], 0.00196665, 0.00196665 * 1e-4);  // stored value times a factor near 1
        }
    }
}

// Chlorine is built twice, with NORMF as the caller's set-up leaves it and then with NORMF at 1.
// The coefficients must be equal with no tolerance, so a step that depends on NORMF and changes
// even the last digit is caught.
TEST(G3l, NormfDoesNotMatter) {
    NamedCaller a;
    a.g3l(17, 1);
    const Nshel first = NSHEL;
    NamedCaller b;
    OUTPUT.normf = 1;
    b.g3l(17, 1);
    for (int32_t p = 1; p <= b.nprim; ++p) {
        EXPECT_EQ(NSHEL.cs[p], first.cs[p]);
        EXPECT_EQ(NSHEL.cp[p], first.cp[p]);
        EXPECT_EQ(NSHEL.cd[p], first.cd[p]);
        EXPECT_EQ(NSHEL.cf[p], first.cf[p]);
    }
}

// The atom argument, not the atom count of INFOA, receives the shells.
TEST(G3l, AtomArgumentDecidesTheAtom) {
    // The atom count is set to 3 and the shells are asked for atom 2, so code that took the count
    // would show 3 in katom. In ns, which counts from 0, atom 2 is element 1: it gets hydrogen's
    // six shells while its neighbours stay at 0.
    NamedCaller c;
    INFOA.nat = 3;
    c.g3l(1, 2);
    for (int32_t k = 1; k <= NSHEL.nshell; ++k) EXPECT_EQ(NSHEL.katom[k], 2);
    EXPECT_EQ(c.ns[1], 6);
    EXPECT_EQ(c.ns[2], 0);
    EXPECT_EQ(c.ns[0], 0);
}

// The numbers lie just outside the accepted ranges: 0 is below hydrogen, 21 and 30 bound the gap
// between calcium and gallium, and 37 follows krypton. The pattern also wants a shell count of 0
// after the message, so the stop has to come before a shell is stored.
TEST(G3l, Refusals) {
    for (int32_t z : {0, 21, 30, 37}) {
        NamedCaller c;
        KORVID_EXPECT_STOP(
            {
                watch_stop_lines();
                c.g3l(z, 1);
            },
            "ILLEGAL EXTENDED BASIS FUNCTION REQUESTED\\..*SHELLS IN TABLE 0");
    }
}

}  // namespace
}  // namespace korvid::basis_test
