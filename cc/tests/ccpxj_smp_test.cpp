// The node-shared kernels: the parts of np processes, run one after another, give the serial
// kernel's result, for every code the distributed CCSD uses and for an uneven division.
#include "cc/ccpxj_smp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cc/cccube.h"
#include "cc/cctensor.h"

namespace korvid {
namespace {

// The values depend only on n and seed, so equal arguments give the same vector again. The
// sawtooth term repeats every seven elements on top of the sine.
std::vector<double> filled(int64_t n, double seed) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t e = 0; e < n; ++e) v[size_t(e)] = std::sin(seed + 0.37 * double(e)) + 0.01 * double(e % 7);
    return v;
}

// Runs part(np, me, a) for every rank of np processes on a copy of in and compares with serial.
void expect_parts(const std::vector<double>& in, const std::function<void(double*)>& serial,
                  const std::function<void(double*, int, int)>& part, const char* what) {
    // The serial kernel works on its own copy; in stays untouched, so each process count below
    // starts from the same values.
    std::vector<double> want = in;
    serial(want.data());
    for (int np : {1, 2, 3, 5}) {
        std::vector<double> got = in;
        // All ranks work on one array without restoring it in between. For an in-place exchange
        // this catches overlapping shares as well as gaps: a pair swapped by two ranks is back
        // where it started, and a pair swapped by none never moved.
        for (int me = 0; me < np; ++me) part(got.data(), np, me);
        // Equality is exact, so a part has to do the same arithmetic as the serial kernel, not
        // just come close. A mismatch leaves this helper only; the calling test goes on with its
        // next case.
        for (size_t e = 0; e < in.size(); ++e) ASSERT_EQ(got[e], want[e]) << what << " np=" << np << " at " << e;
    }
}

TEST(CcPxjSmp, Tranmd) {
    // Codes with their extents: the permuted positions are equal, the others differ.
    struct Case {
        // The permutation happens inside one array, so positions that trade places need equal
        // extents. The differing ones, such as 2 and 4 in code 13, make a wrong stride visible.
        int code, n[4];
    } cases[] = {{12, {3, 3, 4, 2}}, {13, {3, 2, 3, 4}}, {14, {3, 2, 4, 3}},  {23, {2, 3, 3, 4}},
                 {24, {2, 3, 4, 3}}, {34, {2, 4, 3, 3}}, {231, {3, 3, 3, 2}}, {312, {3, 3, 3, 2}},
                 {341, {3, 2, 3, 3}}, {413, {3, 2, 3, 3}}, {1234, {3, 3, 3, 3}}};
    for (const auto& c : cases) {
        const auto in = filled(int64_t(c.n[0]) * c.n[1] * c.n[2] * c.n[3], c.code);
        // The label is a temporary string that lives until the whole call ends, so its pointer
        // stays valid inside expect_parts.
        expect_parts(
            in, [&](double* a) { tranmd(a, c.n[0], c.n[1], c.n[2], c.n[3], c.code); },
            [&](double* a, int np, int me) { tranmd_part(a, c.n[0], c.n[1], c.n[2], c.n[3], c.code, np, me); },
            ("tranmd " + std::to_string(c.code)).c_str());
    }
}

TEST(CcPxjSmp, SymmetrisationsAndTheirInverse) {
    struct Case {
        int code, n[4];
    } cases[] = {{12, {3, 3, 2, 4}}, {13, {3, 2, 3, 4}}, {14, {3, 2, 4, 3}}, {23, {2, 4, 4, 3}}, {34, {2, 3, 4, 4}}};
    for (const auto& c : cases) {
        const auto in = filled(int64_t(c.n[0]) * c.n[1] * c.n[2] * c.n[3], c.code + 0.5);
        expect_parts(
            in, [&](double* a) { symt21(a, c.n[0], c.n[1], c.n[2], c.n[3], c.code); },
            [&](double* a, int np, int me) { symt21_part(a, c.n[0], c.n[1], c.n[2], c.n[3], c.code, np, me); },
            "symt21");
        // desm21 compares with a tolerance: (2a + b)/3 is the serial formula up to the order of
        // its operations.
        std::vector<double> want = in;
        desm21(want.data(), c.n[0], c.n[1], c.n[2], c.n[3], c.code);
        // Both sides start from in itself, not from the result of symt21: this compares the two
        // routines and is no round trip.
        std::vector<double> got = in;
        for (int me = 0; me < 3; ++me) desm21_part(got.data(), c.n[0], c.n[1], c.n[2], c.n[3], c.code, 3, me);
        // The values stay below about 1.1 in size, where a unit in the last place is at most
        // 2.2e-16, so 1e-15 leaves room for a few roundings.
        for (size_t e = 0; e < in.size(); ++e) EXPECT_NEAR(got[e], want[e], 1e-15) << "desm21 " << c.code;
    }
}

TEST(CcPxjSmp, CubesSquaresAndBlocks) {
    for (int code : {11, 23}) {
        const auto in = filled(81, code);
        expect_parts(
            in, [&](double* a) { mtrans(a, 3, code); }, [&](double* a, int np, int me) { mtrans_part(a, 3, code, np, me); },
            "mtrans");
    }
    for (int code : {1, 2, 3, 4, 5}) {
        const auto in = filled(64, code);
        expect_parts(
            in, [&](double* a) { trant3(a, 4, code); }, [&](double* a, int np, int me) { trant3_part(a, 4, code, np, me); },
            "trant3");
    }
    // With n = 1 there is nothing off the diagonal to exchange, and 7 does not divide evenly among
    // 2, 3 or 5 ranks.
    for (int n : {1, 4, 7}) {
        const auto in = filled(int64_t(n) * n, n);
        expect_parts(
            in, [&](double* a) { transq(a, n); }, [&](double* a, int np, int me) { transq_part(a, n, np, me); }, "transq");
    }
    for (int code : {12, 13, 23}) {
        const auto in = filled(3 * 4 * 2 * 5, code);
        // One block of the first three extents, 3 * 4 * 2 = 24. Serial and partial calls share it
        // and find what the previous call left there, which works because they run one after
        // another.
        std::vector<double> w(24);
        expect_parts(
            in, [&](double* a) { insitu(3, 4, 2, 5, w.data(), a, code); },
            [&](double* a, int np, int me) { insitu_part(3, 4, 2, 5, w.data(), a, code, np, me); }, "insitu");
    }
}

TEST(CcPxjSmp, FlatVectors) {
    const auto in = filled(11, 1.0);
    const auto b = filled(11, 2.0);
    // The whole vector is compared, so elements outside the zeroed range must keep their values
    // too.
    expect_parts(
        in, [&](double* a) { zeroma(a, 3, 9); }, [&](double* a, int np, int me) { zeroma_part(a, 3, 9, np, me); },
        "zeroma");
    expect_parts(
        in, [&](double* a) { veccop(11, a, b.data()); }, [&](double* a, int np, int me) { veccop_part(11, a, b.data(), np, me); },
        "veccop");
    // Every second element scaled; more processes than elements leaves some with nothing.
    expect_parts(
        in,
        [&](double* a) {
            // The reference touches a[0], a[2] up to a[8]. The odd elements and a[10] must stay,
            // which shows a part that ignores the stride or runs one step too far.
            for (int m = 0; m < 5; ++m) a[2 * m] *= -0.5;
        },
        [&](double* a, int np, int me) { dscal_part(5, -0.5, a, 2, np, me); }, "dscal");
    // Two elements over five ranks leave the last rank none. Starts count from 1, hence 3 for an
    // empty share behind element 2.
    int64_t len = 0, start = 0;
    div_even(2, 5, 4, len, start);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(start, 3);  // just past the end
}

TEST(CcPxjSmp, SinglesProducts) {
    const int no = 3, nu = 4;
    const auto t1 = filled(no * nu, 3.0);
    for (int layout : {2, 3, 4, 5, 6})
        for (int op : {1, 2}) {
            // The seed is the layout alone, so both values of op start from the same array; the
            // failure label does not tell them apart.
            const auto in = filled(no * no * nu * nu, layout);
            expect_parts(
                in, [&](double* a) { adt12(op, no, nu, t1.data(), a, layout); },
                [&](double* a, int np, int me) { adt12_part(op, no, nu, t1.data(), a, layout, np, me); },
                ("adt12 " + std::to_string(layout)).c_str());
        }
}

TEST(CcPxjSmp, TriplesCubes) {
    const int n = 4;
    const auto w = filled(n * n * n, 4.0);
    const std::vector<double> ev = {-0.3, 0.2, 0.7, 1.1};
    // The target starts from zeros and w is only read, so an element that no rank writes stays 0
    // and differs from a nonzero serial result.
    expect_parts(
        std::vector<double>(64, 0.0), [&](double* a) { smt3four(n, a, w.data()); },
        [&](double* a, int np, int me) { smt3four_part(n, a, w.data(), np, me); }, "smt3four");
    // Here the cube itself is updated; expect_parts copies w first, so the serial run and each
    // process count get the original values.
    expect_parts(
        w, [&](double* a) { adt3den(n, -2.5, a, ev.data()); },
        [&](double* a, int np, int me) { adt3den_part(n, -2.5, a, ev.data(), np, me); }, "adt3den");
}

}  // namespace
}  // namespace korvid
