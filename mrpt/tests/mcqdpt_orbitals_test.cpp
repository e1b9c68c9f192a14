// The MC-QDPT orbital stage: representation labels and the contamination and point-group stops
// of mqmosy, the card reading and orthonormality check of mqremo, and the layouts of the
// matrix, orbital and $VEC printers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/cardio.h"
#include "mrpt/mcqdpt.h"

namespace korvid {
namespace {

// What a routine writes on unit 6, as text.
class Capture {
  public:
    Capture() : f_(std::tmpfile()) { set_unit_stream(6, f_); }
    ~Capture() {
        set_unit_stream(6, stdout);
        std::fclose(f_);
    }
    std::string text() {
        std::fflush(f_);
        std::rewind(f_);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) s.append(buf, n);
        return s;
    }

  private:
    std::FILE* f_;
};

std::vector<double> packed_identity(int n) {
    std::vector<double> s(size_t(n) * (n + 1) / 2, 0.0);
    for (int i = 0; i < n; ++i) s[size_t(i) * (i + 1) / 2 + i] = 1.0;
    return s;
}

std::vector<double> identity(int n) {
    std::vector<double> q(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) q[size_t(i) * n + i] = 1.0;
    return q;
}

// A basis of symmetry-adapted functions: counts[r] functions of representation r + 1.
void set_group(int igroup, int naxis, const std::vector<int>& counts) {
    SYMMOL.igroup = igroup;
    SYMMOL.naxis = naxis;
    SYMBLK.nirred = int(counts.size());
    int n = 0;
    for (size_t r = 0; r < counts.size(); ++r) {
        SYMQMT.count[r + 1] = counts[r];
        SYMQMT.dim[r + 1] = 1;
        n += counts[r];
    }
    INFOA.nqmt = n;
}

std::vector<int32_t> labels(int n, const std::vector<double>& c, int nmo) {
    std::vector<double> x = identity(n);
    std::vector<double> sp = packed_identity(n);
    std::vector<int32_t> isym(size_t(nmo), 0);
    mqmosy(6, 0, 0, n, nmo, isym.data(), x.data(), sp.data(), c.data());
    return isym;
}

TEST(McqdptOrbitals, LabelsFollowTheGroupTables) {
    struct Case {
        const char* what;
        int igroup;
        std::vector<int> counts;
        std::vector<int32_t> want;  // label of one orbital on each basis function, in order
    };
    const std::vector<Case> cases = {
        {"C2v keeps the order of its representations", 7, {2, 1, 1, 1}, {1, 1, 2, 3, 4}},
        {"C2h: AG BU BG AU", 6, {1, 1, 1, 1}, {1, 4, 2, 3}},
        {"D2: A B1 B2 B3", 8, {1, 1, 1, 1}, {1, 2, 4, 3}},
        {"D2h", 9, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 5, 8, 4, 2, 6, 7, 3}},
        {"Cs", 2, {2, 1}, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        set_group(c.igroup, 2, c.counts);
        const int n = int(c.want.size());
        EXPECT_EQ(labels(n, identity(n), n), c.want) << c.what;
    }
    // Orbitals that mix functions of one representation take its label; the order of the
    // orbitals is their own.
    set_group(7, 2, {2, 0, 1, 1});
    const double a = 0.6, b = 0.8;
    const std::vector<double> c = {0, 0, 0, 1, a, b, 0, 0, 0, 0, 1, 0, b, -a, 0, 0};
    EXPECT_EQ(labels(4, c, 4), (std::vector<int32_t>{4, 1, 3, 1}));
}

TEST(McqdptOrbitals, ContaminationLimitAndTable) {
    set_group(7, 2, {1, 1, 1, 1});
    // A component of exactly 1e-3 on another representation passes.
    const double e = 1.0e-3, big = std::sqrt(1.0 - e * e);
    std::vector<double> c = {big, 0, 0, e, 0, 1, 0, 0};
    {
        Capture out;
        std::vector<double> x = identity(4);
        std::vector<double> sp = packed_identity(4);
        std::vector<int32_t> isym(2, 0);
        mqmosy(6, 0, 1, 4, 2, isym.data(), x.data(), sp.data(), c.data());
        EXPECT_EQ(isym, (std::vector<int32_t>{1, 2}));
        EXPECT_NE(out.text().find(" THE SYMMETRY OF EACH ORBITAL IS\n    1= 1,  A1    2= 2,  A2\n"), std::string::npos)
            << out.text();
    }
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    c[3] = 1.1e-3;
    EXPECT_EXIT(labels(4, c, 2), ::testing::ExitedWithCode(911 & 255),
                "SYMMETRY CONTAMINATION TOO BIG ON MO +1 +0\\.11D-02");
    // D4h is not abelian; C2v written with a fourfold axis order is refused too.
    set_group(9, 4, {1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EXIT(labels(8, identity(8), 8), ::testing::ExitedWithCode(911 & 255),
                "YOU MUST USE AN ABELIAN POINT GROUP IN \\$DATA");
    set_group(10, 2, {1, 1, 1, 1});
    EXPECT_EXIT(labels(4, identity(4), 4), ::testing::ExitedWithCode(911 & 255), "ABELIAN POINT GROUP");
    set_unit_stream(6, stdout);
}

// $VEC1-style cards of two orbitals over three functions; the orbital and card numbers in
// columns 1-5 are wrong on purpose: only columns 6 on are read.
std::string deck_with(const std::string& vec) { return " $CONTRL SCFTYP=MCSCF $END\n $VEC1\n" + vec + " $END\n"; }

TEST(McqdptOrbitals, CardsReadFromColumnSix) {
    RUNOPT.runtyp = Word8("ENERGY");
    RUNOPT.exetyp = Word8("RUN");
    const std::string good =
        " 7  9 6.00000000E-01 8.00000000E-01 0.00000000E+00\n"
        "99  1-8.00000000E-01 6.00000000E-01 0.00000000D+00\n";
    bind_card_text(5, deck_with(good));
    std::vector<double> s = identity(3), c(6, -1.0);
    {
        Capture out;
        mqremo(6, 0, 5, Word8(" $VEC1  "), 3, 2, 0, c.data(), s.data(), 0);
        EXPECT_NE(out.text().find(" *** ORTHONORMALITY CHECK ***\n  ... START\n  ... END\n"), std::string::npos)
            << out.text();
    }
    EXPECT_EQ(c, (std::vector<double>{0.6, 0.8, 0.0, -0.8, 0.6, 0.0}));

    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    // Not normalised and not orthogonal: both are listed, then the run stops.
    const std::string bad =
        " 1  1 6.00000000E-01 8.00000000E-01 1.00000000E-02\n"
        " 2  1-8.00000000E-01 6.00000000E-01 1.00000000E-02\n";
    bind_card_text(5, deck_with(bad));
    EXPECT_EXIT(mqremo(6, 0, 5, Word8(" $VEC1  "), 3, 2, 0, c.data(), s.data(), 0),
                ::testing::ExitedWithCode(911 & 255),
                "1 IS NOT NORMALIZED.  DIFF =  0.100D-03(.|\n)*1 AND   2 IS NOT ORTHOGONAL.  DIFF =  0.100D-03(.|\n)*"
                "PROBLEM WITH MO ORTHOGONALITY");
    // A check run reads the orbitals without testing them.
    RUNOPT.exetyp = Word8("CHECK");
    mqremo(6, 0, 5, Word8(" $VEC1  "), 3, 2, 0, c.data(), s.data(), 0);
    EXPECT_DOUBLE_EQ(c[2], 0.01);
    RUNOPT.exetyp = Word8("RUN");
    // Too few cards, and no group at all.
    bind_card_text(5, deck_with(good.substr(0, good.find('\n') + 1)));
    EXPECT_EXIT(mqremo(6, 0, 5, Word8(" $VEC1  "), 3, 2, 0, c.data(), s.data(), 0),
                ::testing::ExitedWithCode(911 & 255), "ERROR OCCURRED READING MO +2");
    bind_card_text(5, " $CONTRL SCFTYP=MCSCF $END\n");
    EXPECT_EXIT(mqremo(6, 0, 5, Word8(" $VEC1  "), 3, 2, 0, c.data(), s.data(), 0),
                ::testing::ExitedWithCode(911 & 255), "INPUT VECTORS IN GROUP  \\$VEC1   WERE NOT FOUND\\.");
    unbind_card_text(5);
    set_unit_stream(6, stdout);
}

TEST(McqdptPrinters, Layouts) {
    {
        // A 1 x 7 matrix in the full layout: a header and one row per block of five columns.
        Capture out;
        const std::vector<double> e = {1, 2, 3, 4, 5, 6, 7};
        mqwmag(6, e.data(), 1, 1, 7, "    ");
        EXPECT_EQ(out.text(), fformat("(7X,5I13)", {1, 2, 3, 4, 5}) + "\n" +
                                  fformat("(I6,1X,1P,5E13.6)", {1, 1.0, 2.0, 3.0, 4.0, 5.0}) + "\n" +
                                  fformat("(7X,5I13)", {6, 7}) + "\n" + fformat("(I6,1X,1P,5E13.6)", {1, 6.0, 7.0}) +
                                  "\n");
    }
    {
        // The lower triangle: the block of columns 6-7 starts at row 6.
        Capture out;
        std::vector<double> a(49);
        for (int i = 0; i < 49; ++i) a[size_t(i)] = i;
        mqwmag(6, a.data(), 7, 7, 7, "TRIG");
        const std::string t = out.text();
        EXPECT_NE(t.find(fformat("(7X,5I13)", {6, 7}) + "\n" + fformat("(I6,1X,1P,5E13.6)", {6, 40.0}) + "\n" +
                         fformat("(I6,1X,1P,5E13.6)", {7, 41.0, 48.0}) + "\n"),
                  std::string::npos)
            << t;
        EXPECT_NE(t.find(fformat("(I6,1X,1P,5E13.6)", {2, 1.0, 8.0}) + "\n"), std::string::npos) << t;
    }
    {
        Capture out;
        const std::vector<int32_t> ia = {1, 2, 3, 4};
        mqwmai(6, ia.data(), 2, 2, 2, "SYMM");
        const std::string dash = " " + std::string(71, '-') + "\n";
        EXPECT_EQ(out.text(), dash + "             1.    2.\n      1.      1\n      2.      2     4\n" + dash);
    }
    {
        // Orbitals 100 and 101 are punched as 0 and 1; seven functions take two cards.
        Capture out;
        std::vector<double> c(size_t(7) * 101, 0.0);
        for (int mu = 0; mu < 7; ++mu) c[size_t(7) * 99 + mu] = mu + 1;
        mqpusq(6, 7, 101, 0, c.data());
        const std::string t = out.text();
        EXPECT_NE(t.find("\n 0  1 1.00000000E+00 2.00000000E+00 3.00000000E+00 4.00000000E+00 5.00000000E+00\n"
                         " 0  2 6.00000000E+00 7.00000000E+00\n 1  1"),
                  std::string::npos)
            << t;
    }
    {
        Capture out;
        const std::vector<double> e = {-1.25}, c = {0.5, -0.5};
        mqmowr(6, 2, 1, e.data(), c.data());
        const std::string dash = " " + std::string(71, '-') + "\n";
        EXPECT_EQ(out.text(), dash + " ORB  /            1\n EORB /       -1.250\n " + std::string(71, '.') +
                                  "\n      1   0.50000000\n      2  -0.50000000\n" + dash);
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

TEST(McqdptOrder, ClassesThenRepresentations) {
    // Six orbitals over six functions (identity metric): no frozen core, 2 doubly occupied,
    // 2 active, 2 external; labels given out of order inside the classes.
    const int n = 6;
    std::vector<double> cin = identity(n), cout(size_t(n) * n, 0.0), w(n);
    const std::vector<int32_t> isymin = {4, 1, 3, 3, 2, 1};
    std::vector<int32_t> isymout(n, 0);
    const std::vector<double> sp = packed_identity(n);
    Capture out;
    mqsord(6, 0, n, n, 0, 2, 2, 2, 0, cout.data(), cin.data(), isymout.data(), isymin.data(), sp.data(), w.data());
    EXPECT_EQ(isymout, (std::vector<int32_t>{1, 4, 3, 3, 1, 2}));
    // Column p of the result is the input orbital that moved there.
    const std::vector<int> from = {1, 0, 2, 3, 5, 4};
    for (int p = 0; p < n; ++p)
        for (int mu = 0; mu < n; ++mu) EXPECT_EQ(cout[size_t(n * p + mu)], cin[size_t(n * from[size_t(p)] + mu)]);
    // No frozen core: every block of class 1 is empty and starts at 1.
    for (int s = 1; s <= 8; ++s) {
        EXPECT_EQ(MQSYLB.first(1, s), 1);
        EXPECT_EQ(MQSYLB.last(1, s), 0);
    }
    EXPECT_EQ(MQSYLB.first(2, 1), 1);
    EXPECT_EQ(MQSYLB.last(2, 1), 1);
    EXPECT_EQ(MQSYLB.first(2, 2), 2);  // empty: the next orbital's index
    EXPECT_EQ(MQSYLB.last(2, 2), 1);
    EXPECT_EQ(MQSYLB.first(2, 4), 2);
    EXPECT_EQ(MQSYLB.last(2, 4), 2);
    EXPECT_EQ(MQSYLB.first(3, 3), 3);
    EXPECT_EQ(MQSYLB.last(3, 3), 4);
    EXPECT_EQ(MQSYLB.first(4, 2), 6);
    EXPECT_EQ(MQSYLB.last(4, 2), 6);
    const std::string t = out.text();
    EXPECT_NE(t.find(" FZC /  0-  0/  0-  0/  0-  0/  0-  0/  0-  0/  0-  0/  0-  0/  0-  0/\n"
                     " DOC /  1-  1/  0-  0/  0-  0/  2-  2/  0-  0/  0-  0/  0-  0/  0-  0/\n"
                     " ACT /  0-  0/  0-  0/  3-  4/  0-  0/  0-  0/  0-  0/  0-  0/  0-  0/\n"
                     " EXT /  5-  5/  6-  6/  0-  0/  0-  0/  0-  0/  0-  0/  0-  0/  0-  0/\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("PURIFIED"), std::string::npos);
}

TEST(McqdptOrder, CleaningOrthonormalisesEachBlock) {
    // Two active orbitals of one representation that overlap and are not normalised become an
    // orthonormal pair; orbitals of different blocks are left as they are and then tested.
    const int n = 3;
    const std::vector<double> sp = packed_identity(n);
    std::vector<double> cin = {1, 0, 0, 2, 2, 0, 0, 0, 1}, cout(9), w(n);
    const std::vector<int32_t> isymin = {1, 1, 2};
    std::vector<int32_t> isymout(n);
    {
        Capture out;
        mqsord(6, 0, n, n, 0, 0, 2, 1, 1, cout.data(), cin.data(), isymout.data(), isymin.data(), sp.data(), w.data());
        EXPECT_NE(out.text().find(" PURIFIED ORBITALS ARE ORTHOGONAL.\n"), std::string::npos) << out.text();
    }
    EXPECT_NEAR(cout[3], 0.0, 1e-15);
    EXPECT_NEAR(cout[4], 1.0, 1e-15);
    // The external orbital overlaps an active one: the cleaning cannot mend that.
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    std::vector<double> bad = {1, 0, 0, 0, 1, 0, 0.1, 0, 1};
    EXPECT_EXIT(
        mqsord(6, 0, n, n, 0, 0, 2, 1, 1, cout.data(), bad.data(), isymout.data(), isymin.data(), sp.data(), w.data()),
        ::testing::ExitedWithCode(911 & 255), "1 AND   3 IS NOT ORTHOGONAL.  DIFF =  0.995D-01");
    set_unit_stream(6, stdout);
}

}  // namespace
}  // namespace korvid
