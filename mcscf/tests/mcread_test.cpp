// The class readers of the Newton-Raphson converger against a labelled file written here: every
// element of each packed target is the integral its layout names, for both label sizes and both
// pair orders, with a file that holds more orbitals than the optimisation (NORB below the basis).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "mcscf/tests/labelled.h"

using namespace korvid;
using korvid::test::Label;
using korvid::test::sorted_labels;
using korvid::test::tri;
using korvid::test::write_labelled;

namespace {

// A distinct value for each integral (pq|rs) up to its eightfold symmetry.
double value(int p, int q, int r, int s) { return 1.0 + 1.0e-3 * double(tri(tri(p, q), tri(r, s))); }

// The labels over n orbitals; with nsquar other than 1 the smaller pair first, in scrambled order.
std::vector<Label> labels(int n, int nsquar) {
    std::vector<Label> v = sorted_labels(n);
    if (nsquar == 1) return v;
    for (Label& l : v) l = {l.r, l.s, l.p, l.q};
    std::shuffle(v.begin(), v.end(), std::mt19937(7));
    return v;
}

class Readers : public ::testing::TestWithParam<std::tuple<int, int>> {
  protected:
    static constexpr int64_t kNintmx = 7;
    void SetUp() override {
        dir_ = scratch_.path();
        PAR = Par{};
        setenv("MOINTS", (dir_ + "/moints").c_str(), 1);
        setenv("WORK15", (dir_ + "/work15").c_str(), 1);
    }
    void TearDown() override {
        for (int u : {9, 15})
            if (OPNNFT.iopen[u]) seqclo(u, "DELETE");
    }
    // Writes the labels with their values, or with v when given.
    void write(int unit, const std::vector<Label>& lab, std::vector<double> v = {}, bool trailer = false) {
        if (v.empty())
            for (const Label& l : lab) v.push_back(value(l.p, l.q, l.r, l.s));
        write_labelled(unit, unit == 9 ? "MOINTS" : "WORK15", lab, v, kNintmx, std::get<0>(GetParam()),
                       trailer ? std::vector<double>{42, 43} : std::vector<double>{});
    }
    int nsquar() const { return std::get<1>(GetParam()); }
    testing_util::ScratchDir scratch_{"korvid-mcread-"};
    std::string dir_;
    std::vector<double> buf_ = std::vector<double>(kNintmx);
    std::vector<int32_t> ix_ = std::vector<int32_t>(2 * kNintmx);
};

// Three occupied and two virtual orbitals of the optimisation, a sixth orbital only on the file.
constexpr int kN1 = 3, kNvir = 2, kFile = 6;
constexpr int64_t kPo = kN1 * (kN1 + 1) / 2, kNab = kNvir * (kNvir + 1) / 2, kNaj = kN1 * kNvir;
constexpr double kStale = -99.0;

TEST_P(Readers, OccupiedClass) {
    write(9, labels(kFile, nsquar()));
    std::vector<double> egh(size_t(kPo * (kPo + 1) / 2), kStale);
    std::vector<int32_t> ia(static_cast<size_t>(kPo));
    m1eghr(9, egh.data(), buf_.data(), ix_.data(), ia.data(), kNintmx, kN1, nsquar());
    for (int j = 1; j <= kN1; ++j)
        for (int k = 1; k <= j; ++k)
            for (int l = 1; l <= kN1; ++l)
                for (int m = 1; m <= l; ++m)
                    EXPECT_DOUBLE_EQ(egh[size_t(tri(tri(j, k), tri(l, m)) - 1)], value(j, k, l, m));
    for (int k = 1; k <= kPo; ++k) EXPECT_EQ(ia[size_t(k - 1)], k * (k - 1) / 2);
}

TEST_P(Readers, OneVirtualClass) {
    write(9, labels(kFile, nsquar()));
    std::vector<double> lgr(size_t(kNvir * kN1 * kPo), kStale);
    std::vector<int32_t> ia(kN1);
    m1lgrr(9, lgr.data(), buf_.data(), ix_.data(), ia.data(), kNintmx, kN1, kNvir, kPo, nsquar());
    for (int a = kN1 + 1; a <= kN1 + kNvir; ++a)
        for (int j = 1; j <= kN1; ++j)
            for (int k = 1; k <= kN1; ++k)
                for (int l = 1; l <= k; ++l)
                    EXPECT_DOUBLE_EQ(lgr[size_t((a - kN1) + kNvir * ((j - 1) * kPo + tri(k, l) - 1) - 1)],
                                     value(a, j, k, l));
}

TEST_P(Readers, CoulombClass) {
    write(9, labels(kFile, nsquar()));
    std::vector<double> cou(size_t(kNab * kPo), kStale);
    std::vector<int32_t> ia(std::max(kN1, kNvir));
    m1cour(9, cou.data(), buf_.data(), ix_.data(), ia.data(), kNintmx, kN1, kNvir, kPo, kNab, nsquar());
    for (int a = kN1 + 1; a <= kN1 + kNvir; ++a)
        for (int b = kN1 + 1; b <= a; ++b)
            for (int k = 1; k <= kN1; ++k)
                for (int l = 1; l <= k; ++l)
                    EXPECT_DOUBLE_EQ(cou[size_t((tri(k, l) - 1) * kNab + tri(a - kN1, b - kN1) - 1)],
                                     value(a, b, k, l));
}

TEST_P(Readers, ExchangeClass) {
    write(9, labels(kFile, nsquar()));
    std::vector<double> exc(size_t(kNaj * (kNaj + 1) / 2), kStale);
    std::vector<int32_t> ia(kNaj);
    m1excr(9, exc.data(), buf_.data(), ix_.data(), ia.data(), kNintmx, kN1, kNaj, nsquar());
    for (int a = kN1 + 1; a <= kN1 + kNvir; ++a)
        for (int j = 1; j <= kN1; ++j)
            for (int b = kN1 + 1; b <= kN1 + kNvir; ++b)
                for (int l = 1; l <= kN1; ++l) {
                    const int64_t aj = (a - kN1 - 1) * kN1 + j, bl = (b - kN1 - 1) * kN1 + l;
                    EXPECT_DOUBLE_EQ(exc[size_t(tri(aj, bl) - 1)], value(a, j, b, l));
                }
}

// No virtual orbital: empty targets, and the readers still read through to the last labelled
// record (the plain record behind it comes next).
TEST_P(Readers, NoVirtualOrbitals) {
    std::vector<int32_t> ia(kNaj + kN1);
    double none = kStale;
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        write(9, labels(kN1, nsquar()), {}, true);
        if (which == 0) m1lgrr(9, &none, buf_.data(), ix_.data(), ia.data(), kNintmx, kN1, 0, kPo, nsquar());
        if (which == 1) m1cour(9, &none, buf_.data(), ix_.data(), ia.data(), kNintmx, kN1, 0, kPo, 0, nsquar());
        if (which == 2) m1excr(9, &none, buf_.data(), ix_.data(), ia.data(), kNintmx, kN1, 0, nsquar());
        EXPECT_EQ(none, kStale);
        double t[2] = {0, 0};
        int64_t len = 2;
        sqread(9, t, len);
        EXPECT_EQ(len, 2);
        EXPECT_EQ(t[0], 42.0);
    }
}

// The density over the first n1 orbitals; the reading stops at the first label beyond them, so a
// stray element after it is never taken.
TEST_P(Readers, DensityStopsAtFirstOuterLabel) {
    std::vector<Label> lab = labels(kFile, 1);
    lab.push_back({2, 1, 1, 1});
    std::vector<double> v;
    for (const Label& l : lab) v.push_back(value(l.p, l.q, l.r, l.s));
    v.back() = 123.0;
    write(15, lab, v);
    std::vector<double> dm2(size_t(kPo * (kPo + 1) / 2), kStale);
    std::vector<int32_t> ia(static_cast<size_t>(kPo));
    m2dm2r(15, kN1, dm2.data(), buf_.data(), ix_.data(), kNintmx, ia.data());
    for (int j = 1; j <= kN1; ++j)
        for (int k = 1; k <= j; ++k)
            for (int l = 1; l <= kN1; ++l)
                for (int m = 1; m <= l; ++m)
                    EXPECT_DOUBLE_EQ(dm2[size_t(tri(tri(j, k), tri(l, m)) - 1)], value(j, k, l, m));
}

// Canonical places, the later value where a place is met twice, and unmet places untouched.
TEST_P(Readers, DensityAtCanonicalPlaces) {
    const std::vector<Label> lab{{2, 1, 1, 1}, {3, 3, 2, 2}, {2, 2, 3, 3}, {4, 1, 3, 2}};
    write(15, lab, {0.5, 0.25, 0.75, -1.5});
    const int64_t np = tri(4, 4);
    std::vector<double> d2(size_t(np * (np + 1) / 2), kStale);
    rd2pdm(15, d2.data(), buf_.data(), ix_.data(), kNintmx);
    EXPECT_EQ(d2[size_t(tri(tri(2, 1), tri(1, 1)) - 1)], 0.5);
    EXPECT_EQ(d2[size_t(tri(tri(3, 3), tri(2, 2)) - 1)], 0.75);
    EXPECT_EQ(d2[size_t(tri(tri(4, 1), tri(3, 2)) - 1)], -1.5);
    EXPECT_EQ(std::count(d2.begin(), d2.end(), kStale), int64_t(d2.size()) - 3);
}

// A count beyond NINTMX names the reader, the file and both numbers before the stop.
TEST_P(Readers, OversizedRecordStops) {
    FILELINKS.labsiz = PCKLAB.labsiz = std::get<0>(GetParam());
    seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    pwrit(15, buf_.data(), ix_.data(), int32_t(-kNintmx - 4), kNintmx);
    std::vector<double> dm2(size_t(kPo * (kPo + 1) / 2));
    std::vector<int32_t> ia(static_cast<size_t>(kPo));
    set_unit_stream(6, stderr);
    EXPECT_EXIT(m2dm2r(15, kN1, dm2.data(), buf_.data(), ix_.data(), kNintmx, ia.data()),
                ::testing::ExitedWithCode(911 & 255),
                "M2DM2R: A RECORD OF WORK15 HOLDS +11 VALUES, MORE THAN NINTMX = +7");
    set_unit_stream(6, stdout);
}

INSTANTIATE_TEST_SUITE_P(LabelSizeAndPairOrder, Readers,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 1)));

}  // namespace
