// The quadruples corrections: the records of their work files written and read back (the record
// numbers of every class, the packed records and their block index beyond 512 virtual orbitals,
// the slice exchange of the particle-particle file), the energy accumulations against the spin
// sums of a model with its work files, the quadruples terms against the same quantities worked
// out over determinants (cc/tests/ccdet.h),
// the final assembly of the quadruples energies, and the
// memory plan with the layout tests of the terms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/cccube.h"
#include "cc/ccio.h"
#include "cc/ccquad.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "cc/cctriples.h"
#include "cc/tests/ccdet.h"
#include "cc/tests/ccmodel.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

// An exit status on POSIX keeps only its low eight bits, so a stop with code 911 (0x38F) is seen
// by the parent process as 0x8F = 143. The death tests below compare with this reduced value,
// since a comparison with 911 itself could never match.
constexpr int kAbnormal = 911 & 0xFF;

// Test data whose elements tell their positions. The step of 0.5 outweighs a wobble of at most
// 0.016, so the values rise strictly and no two are equal, while the wobble keeps them off a
// straight line: from start 1.0 the first three are 1.0, 1.514 and 2.011. A swapped index or a
// wrong stride therefore changes a compared value.
std::vector<double> ramp(int64_t n, double start) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) v[size_t(k)] = start + 0.5 * double(k) + 0.001 * double((k * 31) % 17);
    return v;
}

// Base fixture of the tests that touch work files. It gives each test a scratch directory of its
// own, sends unit 6 to a temporary file, and clears the global records that the energy routines
// add to. The file names come from environment variables whose names are the strings handed over
// when the units are opened.
class Quads : public ::testing::Test {
  protected:
    // The two sizes differ so that an occupied extent used where a virtual one belongs gives a
    // wrong element or a wrong record instead of passing unnoticed.
    static constexpr int NO = 2, NU = 3;
    void SetUp() override {
        dir_ = scratch_.path();
        // The last argument makes setenv replace a value that is already set. Without it the
        // second test of the process would keep the paths of the first one, whose scratch
        // directory is another.
        for (const char* n : {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE", "CCQUADS",
                              "AABB41", "BBAA42", "QUADSVO", "BBBB43", "NMRINT1", "EOMPPPP", "EOMHHHH"})
            setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
        out_ = std::tmpfile();
        set_unit_stream(6, out_);
        // These records are globals and outlive a test. EN51, T4TOT and ENTEMP enter later results
        // as addends or are added to, so a value left by an earlier test would shift the energies
        // of the next one. Tests that want a non-zero start seed the members themselves after this
        // point.
        NEWIO = Newio{};
        EN51 = En51{};
        ET3 = Et3{};
        ENTEMP = Entemp{};
        RENOQ = Renoq{};
        ZAPA = Zapa{};
        T4TOT = T4tot{};
        CCRENO = Ccreno{};
        QUADRUPLE = Quadruple{};
    }
    void TearDown() override {
        // All units are closed and deleted here whether or not the test opened them, and many
        // tests have already closed theirs at the end of a loop. cc_close therefore has to accept
        // a unit that is not open. A unit added to a test belongs in this list too, so that a
        // failed assertion cannot leave it open for the next test.
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 85, 86}) cc_close(u, "DELETE");
        // Unit 6 goes back to stdout before the temporary file is closed. In the other order the
        // unit would still refer to a closed stream, and the next line printed through it would be
        // undefined behaviour.
        set_unit_stream(6, stdout);
        std::fclose(out_);
    }
    // Opens the six quadruples files with record lengths, in words, that follow from the given
    // sizes. The lengths are fixed at opening, so a test that loops over sizes has to close the
    // units before it calls this again. The packed file on unit 61 is not among them: tests that
    // need it open it themselves.
    void open_quads(int no, int nu) {
        const int64_t o = no, u = nu;
        cc_open(78, u * u * u, "CCQUADS");
        cc_open(41, o * o, "AABB41");
        cc_open(42, u * u, "BBAA42");
        cc_open(79, o * u * u, "QUADSVO");
        cc_open(43, o * o * u * u, "BBBB43");
        cc_open(86, u * u * u, "EOMPPPP");
    }
    std::string printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char buf[4096];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, k);
        return s;
    }
    // Reads the first len words of a record, numbered from 1, without going through the reader
    // under test. len may be smaller than the record: the column checks ask for n words from
    // records of n^2 words.
    std::vector<double> record(int unit, int64_t rec, int64_t len) {
        std::vector<double> v(static_cast<size_t>(len));
        rccfl(unit, rec, len, v.data());
        return v;
    }
    testing_util::ScratchDir scratch_{"korvid-ccquad-"};
    std::string dir_;
    std::FILE* out_ = nullptr;
};

// Each file is checked in two ways: through its own reader, and for most files also by raw record
// number. A writer and a reader that agreed on the same wrong record would pass a round trip; only
// the raw reads pin the numbers that other routines rely on.
TEST_F(Quads, HoleParticleAndFourIndexRecordsRoundTripAtTheirNumbers) {
    open_quads(NO, NU);
    const int n = 3;  // AABB41 reopened with records of n^2 words
    // open_quads gave this unit records of NO^2 = 4 words, but the matrices written here have n^2
    // = 9, so the unit is reopened with the longer record. Codes 1 and 2 store a whole matrix in
    // one record and would not fit otherwise.
    cc_close(41, "DELETE");
    cc_open(41, n * n, "AABB41");
    // Record 1 and 2 whole; code 3 the columns in records 3..5, code 4 in records 6..8.
    const std::vector<double> r1 = ramp(n * n, 1.0), r2 = ramp(n * n, 50.0), c3 = ramp(n * n, 100.0),
                              c4 = ramp(n * n, 200.0);
    vrinthh(1, n, r1.data());
    vrinthh(2, n, r2.data());
    vrinthh(3, n, c3.data());
    vrinthh(4, n, c4.data());
    for (int e = 0; e < n; ++e) {
        const std::vector<double> a = record(41, 3 + e, n), b = record(41, n + 3 + e, n);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(a[size_t(k)], c3[size_t(k + n * e)]) << "code 3 record " << 3 + e;
            EXPECT_EQ(b[size_t(k)], c4[size_t(k + n * e)]) << "code 4 record " << n + 3 + e;
        }
    }
    std::vector<double> back(static_cast<size_t>(n * n));
    // All four codes were written before the first one is read back, so a code that ran into the
    // records of its neighbour would spoil one of the matrices. The data are only copied, never
    // computed with, hence the exact comparison.
    for (const auto& [code, want] : {std::pair{1, &r1}, std::pair{2, &r2}, std::pair{3, &c3}, std::pair{4, &c4}}) {
        rinthh(code, n, back.data());
        EXPECT_EQ(back, *want) << "AABB41 code " << code;
    }

    // BBAA42: record 1 whole, then the columns in records 2..NU+1.
    const std::vector<double> p1 = ramp(NU * NU, 7.0), pc = ramp(NU * NU, 70.0);
    vrintpp(1, NU, p1.data());
    vrintpp(2, NU, pc.data());
    for (int e = 0; e < NU; ++e) EXPECT_EQ(record(42, e + 2, NU)[0], pc[size_t(NU * e)]);
    std::vector<double> pb(static_cast<size_t>(NU * NU));
    rintpp(1, NU, pb.data());
    EXPECT_EQ(pb, p1);
    // Written with code 2 and read with code 5: both stand for the column records that begin at
    // record 2, while code 1 is the single whole-matrix record checked just before.
    rintpp(5, NU, pb.data());
    EXPECT_EQ(pb, pc);

    // QUADSVO set s: records NO (s-1) + e hold x(e, .) of the doubles-shaped array; -s adds.
    const int64_t t2 = int64_t(NO) * NO * NU * NU;
    const std::vector<double> x2 = ramp(t2, 3.0), x5 = ramp(t2, -40.0);
    std::vector<double> buf(static_cast<size_t>(NO * NU * NU)), v(static_cast<size_t>(t2));
    vrintvo(2, NO, NU, buf.data(), x2.data());
    vrintvo(5, NO, NU, buf.data(), x5.data());
    // With NO = 2 the sets 1 to 4 take records 1 to 8, so set 5 lies in records 9 and 10. The
    // occupied index runs fastest in the doubles-shaped array, so record e gathers the elements e,
    // e + NO, e + 2 NO and so on, NO NU^2 = 18 of them.
    for (int e = 0; e < NO; ++e) {
        const std::vector<double> r = record(79, NO * 4 + e + 1, NO * NU * NU);
        for (int64_t m = 0; m < NO * NU * NU; ++m) ASSERT_EQ(r[size_t(m)], x5[size_t(e + NO * m)]);
    }
    rintvo(2, NO, NU, buf.data(), v.data());
    EXPECT_EQ(v, x2);
    // The negative set number reads the same records as +5 but adds them to what v holds. v still
    // has set 2 from the call before, so the order of the two reads matters and the result is the
    // sum of both sets.
    rintvo(-5, NO, NU, buf.data(), v.data());
    for (int64_t k = 0; k < t2; ++k) ASSERT_DOUBLE_EQ(v[size_t(k)], x2[size_t(k)] + x5[size_t(k)]);

    // BBBB43: record q (s + q p - 1) + t of q^2 r^2 words.
    const std::vector<double> b1 = ramp(t2, 9.0), b2 = ramp(t2, 90.0);
    wrvtij(1, NO, NU, 1, 2, b1.data());  // record 2 (1 + 2 - 1) + 2 = 6
    wrvtij(2, NO, NU, 1, 1, b2.data());  // record 2 (1 + 4 - 1) + 1 = 9
    // With q = 2 each value of the first argument has its own run of four records: 5 to 8 for 1,
    // and 9 to 12 for 2. The two records read here, 6 and 9, are the second of one run and the
    // first of the next, so they tell the three indices of the formula apart.
    EXPECT_EQ(record(43, 6, t2), b1);
    EXPECT_EQ(record(43, 9, t2), b2);
    rdvtij(1, NO, NU, 1, 2, v.data());
    EXPECT_EQ(v, b1);
}

TEST_F(Quads, PackedRecordsKeepTheEntriesAboveTheThresholdAndEndWithAShortRecord) {
    cc_open(61, 700, "NMRINT1");
    NEWIO.unit[1] = 61;
    // A full record carries 341 entries, and a vector ends with a record that is not full, even
    // when that one is empty. The count is therefore kept / 341 + 1: 341 entries give 2 records,
    // 682 give 3, and 700 also give 3 (341 + 341 + 18). An empty vector still takes one record.
    struct Case {
        const char* what;
        int64_t n;
        int kept;  // entries above 1e-14 in magnitude
        int64_t records;
    };
    for (const Case& c : {Case{"empty", 50, 0, 1}, Case{"a few", 50, 7, 1}, Case{"exactly one full", 800, 341, 2},
                          Case{"two full", 900, 682, 3}, Case{"two full and some", 900, 700, 3}}) {
        // Values of the kept entries, spread over the vector, and tiny values that are dropped.
        std::vector<double> v(size_t(c.n), 0.0), want(size_t(c.n), 0.0);
        for (int k = 0; k < c.kept; ++k) {
            // The stride 7 has no common factor with 50, 800 or 900, so the first n multiples
            // taken modulo n are all different. The assertion below guards this should a length
            // divisible by 7 be added to the table.
            const size_t at = size_t((int64_t(k) * 7) % c.n);
            ASSERT_EQ(want[at], 0.0) << "positions must not repeat";
            v[at] = want[at] = (k % 2 ? -1.0 : 1.0) * (0.25 + 1e-3 * k);
        }
        // Every third position that is still zero gets 5e-15, which lies below the threshold of
        // 1e-14. want keeps 0 there, so the comparison at the end fails if such an entry is stored
        // instead of dropped.
        for (int64_t k = 0; k < c.n; ++k)
            if (v[size_t(k)] == 0.0 && k % 3 == 0) v[size_t(k)] = 5e-15;
        // The record argument means different things on return from the two routines. Starting at
        // record 4, wwp hands back the number of records it wrote, whereas rdvv moves it to the
        // record after the last one read. A caller that writes several vectors in a row has to add
        // the count itself.
        int64_t rec = 4;
        wwp(61, c.n, rec, v.data());
        EXPECT_EQ(rec, c.records) << c.what;
        // Garbage in the target is cleared; reading stops after the short record.
        std::vector<double> back(size_t(c.n), 9.0);
        int64_t from = 4;
        rdvv(61, c.n, from, back.data());
        EXPECT_EQ(from, 4 + c.records) << c.what;
        EXPECT_EQ(back, want) << c.what;
    }
}

TEST_F(Quads, BlockIndexOfThePackedParticleBlocksBeyond512VirtualOrbitals) {
    // The threadsafe style runs the dying statement in a freshly started copy of the test program
    // instead of a plain fork. The child then repeats the test from its start, including the
    // writing of all blocks, before it reaches the statement that has to stop.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cc_open(61, 700, "NMRINT1");
    NEWIO.unit[1] = 61;
    const int nu = 600;
    // The index is made ready for nu blocks before the first one is written. Block 1 then begins
    // at record 1, which is where the running count below starts as well.
    vrinpi_reset(nu);
    // Block d keeps d % 5 full records of entries (so the block index grows unevenly).
    const int64_t words = 2000;
    // Block d keeps 341 (d mod 5) + d mod 7 entries, at most 4 * 341 + 6 = 1370 of the 2000 words.
    // The smallest value is above 1, far from the drop threshold, so the number of entries set is
    // also the number stored, and a block takes d mod 5 + 1 records.
    auto block = [&](int d) {
        std::vector<double> b(size_t(words), 0.0);
        for (int64_t k = 0; k < 341 * (d % 5) + d % 7; ++k) b[size_t(k)] = 0.5 + d + 1e-4 * double(k);
        return b;
    };
    int64_t next = 1;
    // Blocks are written in ascending order because a block can start only where the one before it
    // ended. Block 1 keeps 342 entries in 2 records, so entry 2 of the index must be 3; block 2
    // takes 3 records, so entry 3 must be 6. The entry after the last block gives the end of the
    // file.
    for (int d = 1; d <= nu; ++d) {
        wrpd(d, words, block(d).data());
        next += d % 5 + 1;
        ASSERT_EQ(VRINPI.rec[size_t(d) + 1], next) << d;
    }
    std::vector<double> back(static_cast<size_t>(words));
    // The blocks on both sides of 512 and the last two are read in isolation, with no other block
    // read before them in order. Each read depends on the index entry of its block alone, so an
    // index that stopped at 512 would return another block or none.
    for (int d : {1, 511, 512, 513, 599, 600}) {
        rdpd(d, words, back.data());
        EXPECT_EQ(back, block(d)) << "block " << d;
    }
    // Block 601 has no place in an index made for 600. The message is matched against the error
    // stream of the child, so unit 6 is sent to stderr first. If the write returned, exit(0) would
    // end the child with a status other than the expected one and the test would fail.
    auto outside = [&] {
        set_unit_stream(6, stderr);
        wrpd(nu + 1, words, back.data());
        std::exit(0);
    };
    EXPECT_EXIT(outside(), ::testing::ExitedWithCode(kAbnormal),
                "PACKED PARTICLE BLOCK     601 OUTSIDE THE     600 VIRTUAL ORBITALS OF THE INDEX");
}

// The file is seen as an n by n table of slices, record x holding slices y = 1..n of n^2 words
// each, and the exchange transposes that table in place with only two records in memory.
TEST_F(Quads, ParticleSlicesExchangeBetweenRecords) {
    const int n = 3;
    open_quads(NO, n);
    const int64_t n2 = n * n, n3 = n2 * n;
    std::vector<std::vector<double>> recs;
    for (int x = 1; x <= n; ++x) {
        recs.push_back(ramp(n3, 1000.0 * x));
        wccfl(86, x, n3, recs.back().data());
    }
    std::vector<double> a(static_cast<size_t>(n3)), b(static_cast<size_t>(n3));
    // For n = 3, slice 2 of record 1 and slice 1 of record 2 change places, and slice x of record
    // x stays where it is. The two work arrays each hold one whole record of n^3 words. The
    // content of a slice is not rearranged, only its place.
    ppex(n, a.data(), b.data());
    // Afterwards slice y of record x is the former slice x of record y, for every x and y.
    for (int x = 1; x <= n; ++x) {
        const std::vector<double> r = record(86, x, n3);
        for (int y = 1; y <= n; ++y)
            for (int64_t k = 0; k < n2; ++k)
                ASSERT_EQ(r[size_t(n2 * (y - 1) + k)], recs[size_t(y - 1)][size_t(n2 * (x - 1) + k)])
                    << "record " << x << " slice " << y;
    }
}

// The kernel computes C(x,y,q) -= sum over d and z of S_d(x,y,z) Y(z,q,d), with the block S_d read
// from the packed file. Mode 1 takes the block as stored, mode 2 with its first and third index
// exchanged, and mode 0 twice the exchanged block minus the stored one.
TEST_F(Quads, ParticleBlockKernelOfEveryModeAndAnEmptyBlock) {
    const int no = 2, nu = 3;
    cc_open(61, 700, "NMRINT1");
    NEWIO.unit[1] = 61;
    vrinpi_reset(nu);
    const int64_t u3 = 27, o2 = 4;
    std::vector<std::vector<double>> pd;
    for (int d = 1; d <= nu; ++d) {
        // Block 2 holds only values below the threshold: it is stored empty and adds nothing.
        std::vector<double> b = d == 2 ? std::vector<double>(size_t(u3), 1e-15) : ramp(u3, 0.1 * d);
        wrpd(d, u3, b.data());
        pd.push_back(d == 2 ? std::vector<double>(size_t(u3), 0.0) : b);
    }
    // Even a block with nothing above the threshold occupies one record, the short one that ends a
    // read. Without it, reading block 2 would run on into the records of block 3.
    EXPECT_EQ(VRINPI.rec[3] - VRINPI.rec[2], 1);
    // The target starts with values other than zero, because the kernel subtracts its product from
    // what is already there. A kernel that overwrote the target would pass with zeros and fail
    // here.
    const std::vector<double> y = ramp(nu * nu * o2, -2.0), c0 = ramp(nu * nu * o2, 0.3);
    auto P = [&](int d, int x, int yy, int z) { return pd[size_t(d)][size_t(x + nu * (yy + nu * z))]; };
    for (int mode : {0, 1, 2}) {
        std::vector<double> c = c0, s(static_cast<size_t>(u3));
        // The target and the work cube are made anew for each mode, so no mode sees what the
        // previous one left. The cube holds NU^3 words, one block at a time, which is all the
        // kernel needs beside its factors.
        hpvvoe(mode, no, nu, s.data(), y.data(), c.data());
        for (int q = 0; q < o2; ++q)
            for (int yy = 0; yy < nu; ++yy)
                for (int x = 0; x < nu; ++x) {
                    double want = c0[size_t(x + nu * (yy + nu * q))];
                    for (int d = 0; d < nu; ++d)
                        for (int z = 0; z < nu; ++z) {
                            const double sv = mode == 1   ? P(d, x, yy, z)
                                              : mode == 2 ? P(d, z, yy, x)
                                                          : 2 * P(d, z, yy, x) - P(d, x, yy, z);
                            want -= sv * y[size_t(z + nu * q + nu * o2 * d)];
                        }
                    ASSERT_NEAR(c[size_t(x + nu * (yy + nu * q))], want, 1e-11) << "mode " << mode;
                }
    }
}


// The energy routines against the spin sums of the model's doubles and first-order doubles.
class QuadEnergies : public Quads {
  protected:
    // The energy tests use three occupied and four virtual orbitals, so the doubles-shaped arrays
    // have 3 * 3 * 4 * 4 = 144 elements.
    static constexpr int no = 3, nu = 4;
    ccmodel::Model m{no, nu, true};
    // Every occupied energy lies below every virtual one, so the denominators of the first-order
    // doubles are negative and never close to zero: the smallest in magnitude is 2 * (-0.55) - 2 *
    // 0.2 = -1.5. The lists must have as many entries as there are orbitals of each kind.
    std::vector<double> eo{-1.3, -0.9, -0.55}, ev{0.2, 0.45, 0.9, 1.6};
    int64_t n = int64_t(no) * no * nu * nu;
    std::vector<double> s = std::vector<double>(size_t(n)), w = std::vector<double>(size_t(n));

    // The base fixture has to run first, since it sets the file names under which the amplitude
    // and integral files are then opened. Only after that can the model write its arrays to them;
    // the routines under test read the doubles and integrals from these files, not from arguments.
    void SetUp() override {
        Quads::SetUp();
        cc_open_files(no, nu, 0);
        m.write_files();
    }
    // The doubles layout used all through these tests: first occupied index fastest, then the two
    // virtual ones, then the second occupied one. Exchanging the electron pairs turns (i,a,b,j)
    // into (j,b,a,i).
    size_t at(int i, int a, int b, int j) const { return size_t(i + no * (a + nu * (b + nu * j))); }
    // The first-order doubles, an integral divided by the orbital energy difference. For i = j = 0
    // and a = b = 0 the divisor is -1.3 - 1.3 - 0.2 - 0.2 = -3.0. The arguments follow the order
    // of the layout, unlike the model's doubles, which take both occupied indices first.
    double t1st(int i, int a, int b, int j) const {
        return m.G(m.V(a), i, m.V(b), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a)] - ev[size_t(b)]);
    }
    // sum R(i,a,b,j) [2 X(i,a,b,j) - X(i,b,a,j)], X given element by element.
    template <class X>
    double tilde(const std::vector<double>& r, X x) const {
        double sum = 0;
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) sum += r[at(i, a, b, j)] * (2 * x(i, a, b, j) - x(i, b, a, j));
        return sum;
    }
    // Reorders the arguments so that the model's doubles can be passed to tilde, which calls its
    // function with (i,a,b,j).
    double tt(int i, int a, int b, int j) const { return m.T(i, j, a, b); }
    // A made-up residual that has no symmetry under exchange of the electron pairs. This matters
    // in the tests that compare with paired values: on symmetric data a routine that skipped the
    // pairing would be wrong only by a factor of two, and one that paired wrong elements would not
    // be noticed.
    std::vector<double> residual(double shift) const {
        std::vector<double> r(static_cast<size_t>(n));
        for (int64_t k = 0; k < n; ++k) r[size_t(k)] = std::sin(0.7 * double(k) + shift) * 0.3;
        return r;
    }
    std::vector<double> paired(const std::vector<double>& r) const {
        // Adds to every element its image under exchange of the two electron pairs. On the
        // diagonal (i = j and a = b) the image is the element itself, and it is doubled, which
        // agrees with r[x] + r[y] for x = y. The result is a new array, so the sums never read an
        // element that was already changed.
        std::vector<double> p(r.size());
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) {
                        const size_t x = at(i, a, b, j), y = at(j, b, a, i);
                        p[x] = x == y ? 2 * r[x] : r[x] + r[y];
                    }
        return p;
    }
};

// The kernel contracts a NU by NU matrix with the four-virtual integrals, C(z,c) = -sum over x and
// y of R(x,y) [2 (cz|yx) - (cx|yz)]. The integrals come from the files that the fixture wrote, one
// cube of NU^3 words at a time.
TEST_F(QuadEnergies, ParticleIntegralKernelOfTheParticleTerm) {
    const std::vector<double> r = ramp(nu * nu, -0.7);
    // The target is filled with 99 and the expected sums start from zero, so the kernel has to
    // overwrite it. This differs from the packed-block kernel above, which adds to its target.
    std::vector<double> s(static_cast<size_t>(nu * nu * nu)), c(static_cast<size_t>(nu * nu), 99.0);
    vt4(no, nu, r.data(), s.data(), c.data());
    EXPECT_EQ(NN.n[4], nu * nu);
    EXPECT_EQ(NN.n[5], nu * nu * nu);
    auto g = [&](int p, int q, int rr, int ss) { return m.G(m.V(p), m.V(q), m.V(rr), m.V(ss)); };
    for (int cc = 0; cc < nu; ++cc)
        for (int z = 0; z < nu; ++z) {
            double want = 0;
            for (int y = 0; y < nu; ++y)
                for (int x = 0; x < nu; ++x) want -= r[size_t(x + nu * y)] * (2 * g(cc, z, y, x) - g(cc, x, y, z));
            EXPECT_NEAR(c[size_t(z + nu * cc)], want, 1e-12) << z << " " << cc;
        }
}

TEST_F(QuadEnergies, Engy1AccumulatesBothVariantsAndLeavesTheResidual) {
    // Two different residuals are contracted one after the other. With a single call an assignment
    // to EN51 could not be told from an addition if the start were zero.
    const std::vector<double> r = residual(0.1), r2 = residual(2.0);
    auto first = [&](int i, int a, int b, int j) { return t1st(i, a, b, j); };
    auto dbl = [&](int i, int a, int b, int j) { return tt(i, a, b, j); };
    // Non-zero starting values, so that the accumulation has to keep them. Member 1 collects the
    // contraction with the doubles, member 2 the one with the first-order doubles.
    EN51.e = {0, 0.25, -0.5};
    engy1(no, nu, s.data(), r.data(), w.data(), eo.data(), ev.data());
    engy1(no, nu, s.data(), r2.data(), w.data(), eo.data(), ev.data());
    EXPECT_NEAR(EN51.e[1], 0.25 + tilde(r, dbl) + tilde(r2, dbl), 1e-12);
    EXPECT_NEAR(EN51.e[2], -0.5 + tilde(r, first) + tilde(r2, first), 1e-12);
    // The residual is generated again and compared exactly: the routine may read it but not change
    // it, because its caller still needs it. The third array, by contrast, is left holding the
    // first-order doubles, which the loops below check.
    EXPECT_EQ(r, residual(0.1));
    for (int j = 0; j < no; ++j)
        for (int b = 0; b < nu; ++b)
            for (int a = 0; a < nu; ++a)
                for (int i = 0; i < no; ++i) ASSERT_NEAR(w[at(i, a, b, j)], t1st(i, a, b, j), 1e-14);
}

TEST_F(QuadEnergies, RenormalisedAccumulationsAddTheStoredPiecesAndHalveTheirArrays) {
    auto first = [&](int i, int a, int b, int j) { return t1st(i, a, b, j); };
    auto dbl = [&](int i, int a, int b, int j) { return tt(i, a, b, j); };
    const std::vector<double> r0 = residual(0.4), q0 = residual(1.3);
    // The expected paired arrays are worked out before any call, from copies the routines never
    // see, since both routines change their residuals in place.
    const std::vector<double> pr = paired(r0), pq = paired(q0);

    // Before the last renormalised term ENTEMP is zero; engy1cra then sets it for the last one.
    T4TOT.t4[7] = 0.125;
    T4TOT.t4[8] = -0.0625;
    std::vector<double> r = r0;
    // engy1cr first pairs the residual, then adds its contraction with the doubles to member 7 and
    // that with the first-order doubles to member 8, and leaves the paired array halved. ENTEMP
    // was cleared by the fixture, so nothing else enters at this point.
    engy1cr(no, nu, r.data(), s.data(), w.data(), eo.data(), ev.data());
    EXPECT_NEAR(T4TOT.t4[7], 0.125 + tilde(pr, dbl), 1e-12);
    EXPECT_NEAR(T4TOT.t4[8], -0.0625 + tilde(pr, first), 1e-12);
    for (int64_t k = 0; k < n; ++k) ASSERT_DOUBLE_EQ(r[size_t(k)], pr[size_t(k)] / 2);

    std::vector<double> a = r0, b = q0;
    // engy1cra takes two residuals and contracts both with the doubles only. The results are
    // assigned to ENTEMP, not added to T4TOT, and wait there for the next call of engy1cr. Both
    // arrays come back paired and halved, just as engy1cr leaves its own.
    engy1cra(no, nu, a.data(), b.data(), w.data());
    EXPECT_NEAR(ENTEMP.e[1], tilde(pr, dbl), 1e-12);
    EXPECT_NEAR(ENTEMP.e[2], tilde(pq, dbl), 1e-12);
    EXPECT_EQ(NN.n[12], n);
    for (int64_t k = 0; k < n; ++k) {
        ASSERT_DOUBLE_EQ(a[size_t(k)], pr[size_t(k)] / 2);
        ASSERT_DOUBLE_EQ(b[size_t(k)], pq[size_t(k)] / 2);
    }
    // The sums so far are kept because the next call adds to them. Member 7 then grows by the
    // contraction of its own residual plus ENTEMP 1, member 8 by its first-order contraction plus
    // ENTEMP 2. So engy1cra has to run before the engy1cr call that is meant to pick up its
    // values.
    const double m7 = T4TOT.t4[7], m8 = T4TOT.t4[8];
    r = q0;
    engy1cr(no, nu, r.data(), s.data(), w.data(), eo.data(), ev.data());
    EXPECT_NEAR(T4TOT.t4[7], m7 + tilde(pq, dbl) + ENTEMP.e[1], 1e-12);
    EXPECT_NEAR(T4TOT.t4[8], m8 + tilde(pq, first) + ENTEMP.e[2], 1e-12);
}

TEST_F(QuadEnergies, RenormalisationPassesGiveTheDenominatorPieces) {
    // d1 = sum R~ t and d2 = sum R~ t1st with R~ = 2R - R(i,b,a,j).
    auto plain = [&](const std::vector<double>& r0, bool first) {
        double sum = 0;
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i)
                        sum += (2 * r0[at(i, a, b, j)] - r0[at(i, b, a, j)]) *
                               (first ? t1st(i, a, b, j) : tt(i, a, b, j));
        return sum;
    };
    const std::vector<double> r1 = residual(0.9), r2 = residual(-0.3);
    // Both final members start at 7.0, a value no result has here. The first pass must leave them
    // alone, which the two exact comparisons after it verify; only the second pass may set them.
    T4TOT.t4[11] = T4TOT.t4[12] = 7.0;
    // The four entries are the overlaps that the pass would have left here: 1 and 3 equal 0.3, 2
    // and 4 equal -0.2. Their product part is (0.3 * -0.2 + 0.3 * -0.2) / 4 = -0.03 for member 1
    // of ZAPA, and 0.3^2 / 2 = 0.045 for member 3. The contractions of the residual, halved, are
    // added to these.
    RENOQ.r = {0, 0.3, -0.2, 0.3, -0.2};
    std::vector<double> r = r1;
    engy3(no, nu, r.data(), w.data(), s.data(), eo.data(), ev.data(), 1);
    const double x1 = (0.3 * -0.2 + 0.3 * -0.2) / 4 + plain(r1, true) / 2, y1 = (0.3 * 0.3 + plain(r1, false)) / 2;
    EXPECT_NEAR(ZAPA.z[1], x1, 1e-12);
    EXPECT_NEAR(ZAPA.z[3], y1, 1e-12);
    EXPECT_EQ(T4TOT.t4[11], 7.0);  // pass 1 stores only its own pieces
    EXPECT_EQ(T4TOT.t4[12], 7.0);

    RENOQ.r = {0, 0.05, 0.02, 0.05, 0.02};
    r = r2;
    // The second pass stores its pieces in ZAPA 2 and 4 and combines them with those of pass 1, so
    // the passes have to be run in this order with ZAPA untouched between them. The overlap part
    // is now (0.05 * 0.02 + 0.05 * 0.02) / 4 = 0.0005 in one piece and 0.05^2 / 2 = 0.00125 in the
    // other.
    engy3(no, nu, r.data(), w.data(), s.data(), eo.data(), ev.data(), 2);
    const double x2 = (0.05 * 0.02 + 0.05 * 0.02) / 4 + plain(r2, true) / 2, y2 = (0.05 * 0.05 + plain(r2, false)) / 2;
    EXPECT_NEAR(ZAPA.z[2], x2, 1e-12);
    EXPECT_NEAR(ZAPA.z[4], y2, 1e-12);
    EXPECT_NEAR(T4TOT.t4[11], x1 - 2.0 / 3.0 * x2, 1e-12);
    EXPECT_NEAR(T4TOT.t4[12], y1 - 2.0 / 3.0 * y2, 1e-12);
}

TEST_F(QuadEnergies, OverlapRestoresItsSecondArray) {
    const std::vector<double> r = residual(0.2), t = m.t2;
    std::vector<double> sv = t;
    double x = 0;
    // The overlap is formed by changing the second array in place and changing it back afterwards.
    // The undo is arithmetic and may round, so the array is compared within 1e-15 and not bit for
    // bit. spin_dot below has to give the same number from the same two arrays.
    ovrl(no, nu, r.data(), sv.data(), x);
    EXPECT_NEAR(x, tilde(r, [&](int i, int a, int b, int j) { return tt(i, a, b, j); }), 1e-12);
    for (int64_t k = 0; k < n; ++k) ASSERT_NEAR(sv[size_t(k)], t[size_t(k)], 1e-15);
    EXPECT_NEAR(spin_dot(no, nu, r.data(), t.data()), x, 1e-12);
}

// The rank-one intermediates against their sums over the model's doubles and integrals.
class RankOne : public Quads {
  protected:
    void TearDown() override {
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
        Quads::TearDown();
    }
};

TEST_F(RankOne, EveryStoredIntermediateMatchesItsSum) {
    // The sizes cover both cases of the last work array, which needs the larger of NU^3 and NO^2
    // NU^2: 144 against 64 for (3,4), but 125 against 100 for (2,5), and 27 against 9 for (1,3).
    // One occupied orbital also tests loops of length one.
    for (auto [no, nu] : {std::pair{3, 4}, std::pair{2, 5}, std::pair{1, 3}}) {
        const ccmodel::Model m(no, nu, true);
        cc_open_files(no, nu, 0);
        m.write_files();
        open_quads(no, nu);
        cc_open(61, 700, "NMRINT1");
        const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u, mx2 = std::max(u3, x);
        // The four work arrays end to end, with guard words after them.
        const int64_t words = u3 + 2 * x + mx2, guard = 64;
        // The words after the work arrays get distinct values that depend on their position. They
        // are compared exactly after the call, so a write beyond the stated length of the last
        // array is found even though it would stay inside the allocated vector.
        std::vector<double> block(static_cast<size_t>(words + guard), 0.0);
        for (int64_t k = words; k < words + guard; ++k) block[size_t(k)] = 12345.0 + double(k);
        double* a = block.data();
        rank1(no, nu, a, a + u3, a + u3 + x, a + u3 + 2 * x);
        for (int64_t k = words; k < words + guard; ++k) ASSERT_EQ(block[size_t(k)], 12345.0 + double(k)) << k;
        // rank1 directs the first unit of NEWIO to the packed file on 61. A caller that used that
        // entry for another file has to set it again after this call.
        EXPECT_EQ(NEWIO.unit[1], 61);
        EXPECT_EQ(NN.n[12], x);
        EXPECT_EQ(NN.n[3], o * o * o * o);

        auto t = [&](int i, int j, int aa, int bb) { return m.T(i, j, aa, bb); };
        auto g = [&](int p, int q, int r, int s) { return m.G(p, q, r, s); };
        auto V = [&](int aa) { return m.V(aa); };
        const double tol = 1e-12;
        const std::string at = " no " + std::to_string(no) + " nu " + std::to_string(nu);

        // Code 1 of AABB41: the whole NO by NO matrix in record 1, one occupied index of the pair
        // left open while the doubles are contracted over one occupied and two virtual indices.
        const std::vector<double> ihh = record(41, 1, o * o);
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j) {
                double sum = 0;
                for (int l = 0; l < no; ++l)
                    for (int c = 0; c < nu; ++c)
                        for (int d = 0; d < nu; ++d) sum += (2 * t(i, l, d, c) - t(l, i, d, c)) * t(l, j, c, d);
                ASSERT_NEAR(ihh[size_t(i + no * j)], 0.5 * sum, tol) << "Ihh" << at;
            }
        for (int l = 0; l < no; ++l)
            for (int k = 0; k < no; ++k) {
                // The four-occupied matrix has NO^2 columns, each in a record of its own under
                // code 3, and column k + NO l is record 3 + k + NO l. For NO = 3, k = 1, l = 2
                // that is record 10. Within the record the index i of the first pair runs fastest.
                const std::vector<double> col = record(41, 3 + k + o * l, o * o);
                for (int j = 0; j < no; ++j)
                    for (int i = 0; i < no; ++i) {
                        double sum = 0;
                        for (int c = 0; c < nu; ++c)
                            for (int d = 0; d < nu; ++d) sum += t(i, j, c, d) * t(k, l, d, c);
                        ASSERT_NEAR(col[size_t(i + no * j)], 0.5 * sum, tol) << "Ihhhh" << at;
                    }
            }
        const std::vector<double> ipp = record(42, 1, u * u);
        // The virtual matrix carries a minus sign that the occupied one does not have. The terms
        // that read it back rely on the sign being stored with it.
        for (int aa = 0; aa < nu; ++aa)
            for (int bb = 0; bb < nu; ++bb) {
                double sum = 0;
                for (int k = 0; k < no; ++k)
                    for (int l = 0; l < no; ++l)
                        for (int c = 0; c < nu; ++c)
                            sum += t(l, k, c, aa) * (2 * t(k, l, bb, c) - t(l, k, bb, c));
                ASSERT_NEAR(ipp[size_t(aa + nu * bb)], -0.5 * sum, tol) << "Ipp" << at;
            }

        // Xs(p,x,y,q) from the table of the intermediates.
        auto xs = [&](int s, int p, int xx, int y, int q) {
            double sum = 0;
            // Sets 1 to 3 are products of two doubles, set 4 takes the four-virtual integrals, set
            // 5 the four-occupied ones, and sets 6 to 8 integrals with two indices of each kind.
            // All share the factor one half applied at the end, and all are indexed (p,x,y,q) with
            // p and q occupied.
            switch (s) {
                case 1:
                    for (int k = 0; k < no; ++k)
                        for (int c = 0; c < nu; ++c)
                            sum += t(q, k, y, c) * (2 * t(k, p, c, xx) - t(p, k, c, xx)) - t(q, k, c, y) * t(k, p, c, xx);
                    break;
                case 2:
                    for (int k = 0; k < no; ++k)
                        for (int c = 0; c < nu; ++c) sum -= t(q, k, c, y) * t(k, p, xx, c);
                    break;
                case 3:
                    for (int k = 0; k < no; ++k)
                        for (int c = 0; c < nu; ++c) sum += t(q, k, y, c) * t(k, p, xx, c);
                    break;
                case 4:
                    for (int c = 0; c < nu; ++c)
                        for (int d = 0; d < nu; ++d) sum += g(V(xx), V(d), V(y), V(c)) * t(p, q, c, d);
                    break;
                case 5:
                    for (int k = 0; k < no; ++k)
                        for (int l = 0; l < no; ++l) sum += t(k, l, y, xx) * g(p, k, q, l);
                    break;
                case 6:
                    for (int k = 0; k < no; ++k)
                        for (int c = 0; c < nu; ++c) sum += (2 * t(k, p, c, xx) - t(k, p, xx, c)) * g(V(c), k, V(y), q);
                    break;
                case 7:
                    for (int k = 0; k < no; ++k)
                        for (int c = 0; c < nu; ++c) sum -= t(k, p, c, xx) * g(V(c), V(y), q, k);
                    break;
                case 8:
                    for (int k = 0; k < no; ++k)
                        for (int c = 0; c < nu; ++c) sum -= t(k, p, xx, c) * g(V(c), V(y), q, k);
                    break;
            }
            return 0.5 * sum;
        };
        for (int s = 1; s <= 8; ++s)
            for (int p = 0; p < no; ++p) {
                // Each record fixes the set and p and holds x, y and q, x fastest. With NO = 3,
                // set 8 and the last p give record 3 * 7 + 2 + 1 = 24, the last of the 8 NO
                // records.
                const std::vector<double> r = record(79, o * (s - 1) + p + 1, o * u * u);
                for (int q = 0; q < no; ++q)
                    for (int y = 0; y < nu; ++y)
                        for (int xx = 0; xx < nu; ++xx)
                            ASSERT_NEAR(r[size_t(xx + nu * (y + nu * q))], xs(s, p, xx, y, q), tol)
                                << "X" << s << "(" << p << xx << y << q << ")" << at;
            }
        // The same sets through the reader, into the doubles layout.
        std::vector<double> buf(static_cast<size_t>(o * u * u)), v(static_cast<size_t>(x));
        // A spot check that the reader puts p in front as the fastest index. The element taken has
        // p = NO - 1, x = 1, y = NU - 1 and q = 0, so its position is (NO - 1) + NO (1 + NU (NU -
        // 1)); a mix-up of x and y would fetch another value.
        rintvo(5, no, nu, buf.data(), v.data());
        EXPECT_NEAR(v[size_t((no - 1) + no * (1 + nu * (nu - 1)))], xs(5, no - 1, 1, nu - 1, 0), tol);

        std::vector<double> pd(static_cast<size_t>(u3));
        // One packed block for every virtual d, numbered from 1, each holding P_d(x,y,z), half the
        // sum over both occupied indices of t(kl,xz) t(kl,yd). The blocks must have been written
        // in order through the index, and rdpd finds each of them by its number alone.
        for (int d = 0; d < nu; ++d) {
            rdpd(d + 1, u3, pd.data());
            for (int z = 0; z < nu; ++z)
                for (int y = 0; y < nu; ++y)
                    for (int xx = 0; xx < nu; ++xx) {
                        double sum = 0;
                        for (int k = 0; k < no; ++k)
                            for (int l = 0; l < no; ++l) sum += t(k, l, xx, z) * t(k, l, y, d);
                        ASSERT_NEAR(pd[size_t(xx + nu * (y + nu * z))], 0.5 * sum, tol) << "P" << d << at;
                    }
        }
        // The units are deleted at the end of every size, because the next size opens the same
        // units with other record lengths.
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
    }
}

// The renormalisation passes against the products of the pass amplitude written as sums.
TEST_F(RankOne, RenormalisationPassesAgainstTheirSums) {
    struct Case {
        int no, nu;
        bool singles;
    };
    // The last case has no singles. Its second pass works with an amplitude that is zero
    // throughout, which must give zero pieces and not leftovers of the first pass. The case with
    // one occupied orbital makes NU^3 = 27 larger than NO^2 NU^2 = 9.
    for (const Case& cs : {Case{3, 4, true}, Case{2, 3, true}, Case{1, 3, true}, Case{2, 3, false}}) {
        const int no = cs.no, nu = cs.nu;
        const ccmodel::Model m(no, nu, cs.singles);
        cc_open_files(no, nu, 0);
        m.write_files();
        const int64_t o = no, u = nu, x = o * o * u * u, mx2 = std::max(u * u * u, x);
        std::vector<double> eo(static_cast<size_t>(no)), ev(static_cast<size_t>(nu));
        for (int i = 0; i < no; ++i) eo[size_t(i)] = -1.4 + 0.3 * i;
        for (int a = 0; a < nu; ++a) ev[size_t(a)] = 0.25 + 0.4 * a;
        auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        auto t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        auto t1st = [&](int i, int j, int a, int b) {
            return m.G(m.V(a), i, m.V(b), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a)] - ev[size_t(b)]);
        };
        auto tilde = [&](auto f, auto g) {
            double sum = 0;
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        for (int i = 0; i < no; ++i) sum += f(i, j, a, b) * (2 * g(i, j, a, b) - g(i, j, b, a));
            return sum;
        };
        // Cleared for every size, because the second pass combines its own pieces with those the
        // first pass stored here.
        ZAPA = Zapa{};
        double zx1 = 0, zy1 = 0;
        for (int pass : {1, 2}) {
            // The amplitude of a pass: the doubles plus the product of two singles in pass 1, the
            // product alone in pass 2. As operators these are T2 + T1^2/2 and T1^2/2. Everything
            // below is written once with this function, so the two passes differ in nothing else.
            auto tau = [&](int i, int j, int a, int b) {
                return (pass == 1 ? t(i, j, a, b) : 0.0) + m.T1(i, a) * m.T1(j, b);
            };
            // The products as sums.
            std::vector<double> i1(static_cast<size_t>(o * o)), i2(static_cast<size_t>(u * u)), g(static_cast<size_t>(x)), g2(static_cast<size_t>(x)), g3(static_cast<size_t>(o * o * o * o)),
                r(static_cast<size_t>(x), 0.0);
            // Each element contracts the spin-adapted combination 2 t(ik,cd) - t(ik,dc) with the
            // pass amplitude over one occupied and both virtual indices. The amplitude has its
            // virtual indices in the order (d,c), matching the integrated pair.
            for (int i = 0; i < no; ++i)
                for (int j = 0; j < no; ++j) {
                    double sum = 0;
                    for (int k = 0; k < no; ++k)
                        for (int c = 0; c < nu; ++c)
                            for (int d = 0; d < nu; ++d) sum += (2 * t(i, k, c, d) - t(i, k, d, c)) * tau(k, j, d, c);
                    i1[size_t(i + no * j)] = 0.5 * sum;
                }
            // The virtual counterpart, with one virtual index left open on each factor and a
            // negative sign. Together with the occupied matrix it gives the two simplest parts of
            // the residual.
            for (int a = 0; a < nu; ++a)
                for (int b = 0; b < nu; ++b) {
                    double sum = 0;
                    for (int k = 0; k < no; ++k)
                        for (int l = 0; l < no; ++l)
                            for (int c = 0; c < nu; ++c) sum += tau(k, l, c, a) * (2 * t(l, k, b, c) - t(l, k, c, b));
                    i2[size_t(a + nu * b)] = -0.5 * sum;
                }
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        for (int i = 0; i < no; ++i) {
                            // Two ring products are needed because direct and exchanged amplitudes
                            // combine differently. s1 holds the direct part and half of each
                            // exchange, s2 the product of two exchanged factors; the residual then
                            // uses s2 twice, once for (a,b) and once with both virtual indices
                            // swapped.
                            double s1 = 0, s2 = 0;
                            for (int k = 0; k < no; ++k)
                                for (int c = 0; c < nu; ++c) {
                                    s1 += tau(i, k, a, c) * (t(k, j, c, b) - 0.5 * t(k, j, b, c)) -
                                          0.5 * tau(i, k, c, a) * t(k, j, c, b);
                                    s2 -= 0.5 * tau(i, k, c, a) * t(j, k, c, b);
                                }
                            g[at(i, a, b, j)] = s1;
                            g2[at(i, a, b, j)] = s2;
                        }
            for (int l = 0; l < no; ++l)
                for (int k = 0; k < no; ++k)
                    for (int j = 0; j < no; ++j)
                        for (int i = 0; i < no; ++i) {
                            // The factor is a quarter here and the residual takes the product
                            // twice, so the four-occupied part enters with one half in all.
                            double sum = 0;
                            for (int c = 0; c < nu; ++c)
                                for (int d = 0; d < nu; ++d) sum += t(i, j, c, d) * tau(k, l, d, c);
                            g3[size_t(i + no * (j + no * (k + no * l)))] = 0.25 * sum;
                        }
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        for (int i = 0; i < no; ++i) {
                            // The residual is gathered from four groups: the virtual matrix, the
                            // occupied matrix, the two ring arrays and the four-occupied array. It
                            // is not symmetric under exchange of the electron pairs at this point;
                            // that is made up by the pairing that follows.
                            double sum = 0;
                            for (int c = 0; c < nu; ++c) sum += 2 * tau(i, j, c, b) * i2[size_t(a + nu * c)];
                            for (int k = 0; k < no; ++k) sum -= 2 * tau(i, k, a, b) * i1[size_t(k + no * j)];
                            for (int k = 0; k < no; ++k)
                                for (int c = 0; c < nu; ++c) {
                                    sum += g[at(i, a, c, k)] * (2 * tau(k, j, c, b) - tau(j, k, c, b));
                                    sum -= g2[at(i, a, c, k)] * tau(k, j, c, b) + g2[at(i, b, c, k)] * tau(j, k, c, a);
                                }
                            for (int k = 0; k < no; ++k)
                                for (int l = 0; l < no; ++l)
                                    sum += 2 * tau(l, k, a, b) * g3[size_t(k + no * (l + no * (i + no * j)))];
                            r[at(i, a, b, j)] = sum;
                        }
            // Pair-symmetrised, then 2R - R with the virtual pair exchanged.
            std::vector<double> pr(r.size()), want(r.size());
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        for (int i = 0; i < no; ++i)
                            pr[at(i, a, b, j)] = at(i, a, b, j) == at(j, b, a, i) ? 2 * r[at(i, a, b, j)]
                                                                                  : r[at(i, a, b, j)] + r[at(j, b, a, i)];
            double d1 = 0, d2 = 0;
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        for (int i = 0; i < no; ++i) {
                            // The expected array is formed after the pairing, since 2 R - R with
                            // exchanged virtual indices has to act on the paired residual. The two
                            // contractions use plain amplitudes because the spin factor already
                            // sits in this array.
                            want[at(i, a, b, j)] = 2 * pr[at(i, a, b, j)] - pr[at(i, b, a, j)];
                            d1 += want[at(i, a, b, j)] * t(i, j, a, b);
                            d2 += want[at(i, a, b, j)] * t1st(i, j, a, b);
                        }
            // The overlaps of the doubles and of the first-order doubles with the pass amplitude.
            // Their products form the disconnected part of each piece, the contractions of the
            // residual the connected part, in the same combination that engy3 forms from RENOQ.
            const double q1 = tilde(t, tau), q2 = tilde(t1st, tau);
            const double zx = (q1 * q2 + q1 * q2) / 4 + d2 / 2, zy = (q1 * q1 + d1) / 2;

            // The second array is used both for the NU by NU matrix and as scratch, so it needs
            // the larger of NU^3 and NO^2 NU^2 words, not NU^2.
            std::vector<double> ihh(static_cast<size_t>(o * o)), ipp(static_cast<size_t>(mx2)), s(static_cast<size_t>(o * u * u)), t3a(static_cast<size_t>(x)),
                t4a(static_cast<size_t>(x)), ta(static_cast<size_t>(x)), rr(static_cast<size_t>(x));
            t2wt2sq(no, nu, ihh.data(), ipp.data(), s.data(), t3a.data(), t4a.data(), ta.data(), rr.data(), eo.data(),
                    ev.data(), 0.5, pass);
            const std::string what = "pass " + std::to_string(pass) + " no " + std::to_string(no) + " nu " +
                                     std::to_string(nu) + (cs.singles ? "" : " without singles");
            // Entries 1 and 3 receive the same overlap, and so do 2 and 4. The pieces multiply
            // entries of both pairs, so all four have to be filled in each pass.
            EXPECT_NEAR(RENOQ.r[1], q1, 1e-12) << what;
            EXPECT_NEAR(RENOQ.r[2], q2, 1e-12) << what;
            EXPECT_NEAR(RENOQ.r[3], q1, 1e-12) << what;
            EXPECT_NEAR(RENOQ.r[4], q2, 1e-12) << what;
            // With no singles the amplitude of the second pass is exactly zero, so the overlap is
            // a sum of zeros and can be compared exactly.
            if (pass == 2 && !cs.singles) {
                EXPECT_EQ(RENOQ.r[1], 0.0);
            }
            for (size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(rr[k], want[k], 1e-12) << what << " at " << k;
            // The pieces of the first pass are kept for the second turn of the loop, where the
            // combined members are expected to be the first piece minus two thirds of the second.
            if (pass == 1) {
                zx1 = zx;
                zy1 = zy;
                EXPECT_NEAR(ZAPA.z[1], zx, 1e-12) << what;
                EXPECT_NEAR(ZAPA.z[3], zy, 1e-12) << what;
            } else {
                EXPECT_NEAR(ZAPA.z[2], zx, 1e-12) << what;
                EXPECT_NEAR(ZAPA.z[4], zy, 1e-12) << what;
                EXPECT_NEAR(T4TOT.t4[11], zx1 - 2.0 / 3.0 * zx, 1e-12) << what;
                EXPECT_NEAR(T4TOT.t4[12], zy1 - 2.0 / 3.0 * zy, 1e-12) << what;
            }
        }
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(un, "DELETE");
    }
}

// The hole-hole T2-squared term against its stages written as sums over the stored intermediates.
TEST_F(RankOne, HoleHoleSquaredTermAgainstItsStages) {
    // Three sizes, the last with one occupied and two virtual orbitals, where NU^3 = 8 exceeds
    // NO^2 NU^2 = 4. In the other two the doubles-shaped arrays are the larger ones.
    for (auto [no, nu] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 2}}) {
        const ccmodel::Model m(no, nu, true);
        cc_open_files(no, nu, 0);
        m.write_files();
        open_quads(no, nu);
        cc_open(61, 700, "NMRINT1");
        const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u, mx2 = std::max(u3, x), o4 = o * o * o * o;
        {
            // rank1 has to run first: the hole-hole term reads the intermediates from the files
            // that it fills. The scratch block lives only in this scope, so nothing it leaves in
            // memory can reach the term under test.
            std::vector<double> block(static_cast<size_t>(u3 + 2 * x + mx2));
            double* a = block.data();
            rank1(no, nu, a, a + u3, a + u3 + x, a + u3 + 2 * x);
        }
        // The stored intermediates.
        std::vector<double> ihh(static_cast<size_t>(o * o)), i4(static_cast<size_t>(o4)), buf(static_cast<size_t>(o * u * u));
        std::vector<std::vector<double>> xs(9, std::vector<double>(static_cast<size_t>(x)));
        // Only what this term uses is read back: the occupied matrix, the four-occupied matrix
        // with its NO^2 columns, and sets 1, 2 and 5. They are taken through the readers, whose
        // layouts the rank-one test checks, so a failure here points at the term itself.
        rinthh(1, no, ihh.data());
        rinthh(3, no * no, i4.data());
        for (int st : {1, 2, 5}) rintvo(st, no, nu, buf.data(), xs[size_t(st)].data());
        auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        auto X = [&](int st, int p, int xx, int y, int q) { return xs[size_t(st)][at(p, xx, y, q)]; };
        auto Ih = [&](int k, int l) { return ihh[size_t(k + no * l)]; };
        auto I4 = [&](int p, int q, int r, int s) { return i4[size_t(p + no * (q + no * (r + no * s)))]; };
        auto t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        auto O = [&](int p, int q, int r, int s) { return m.G(p, q, r, s); };

        std::vector<double> want(static_cast<size_t>(x), 0.0);
        std::vector<double> hh(static_cast<size_t>(o * o)), h2(static_cast<size_t>(o * o)), gg(static_cast<size_t>(o4)),
            ff(static_cast<size_t>(o4)), y1(static_cast<size_t>(x)), y2(static_cast<size_t>(x)), kk(static_cast<size_t>(x)),
            qq(static_cast<size_t>(x)), q2(static_cast<size_t>(x));
        auto o4at = [&](int p, int q, int r, int s) { return size_t(p + no * (q + no * (r + no * s))); };
        auto yat = [&](int xx, int y, int p, int q) { return size_t(xx + nu * (y + nu * (p + no * q))); };
        for (int p = 0; p < no; ++p)
            for (int q = 0; q < no; ++q) {
                // Two occupied matrices. The first contracts the stored matrix with the
                // four-occupied integrals, the second the spin-adapted doubles with set 5. They
                // enter the result on different indices: one replaces i, the other j.
                double s1 = 0, s2 = 0;
                for (int k = 0; k < no; ++k)
                    for (int l = 0; l < no; ++l) s1 += Ih(k, l) * (O(l, q, k, p) - 2 * O(l, k, q, p));
                for (int c = 0; c < nu; ++c)
                    for (int d = 0; d < nu; ++d)
                        for (int mm = 0; mm < no; ++mm) s2 += (2 * t(p, mm, c, d) - t(p, mm, d, c)) * X(5, mm, c, d, q);
                hh[size_t(p + no * q)] = s1;
                h2[size_t(p + no * q)] = s2;
                for (int r = 0; r < no; ++r)
                    for (int s = 0; s < no; ++s) {
                        // g replaces one index of an integral by means of the stored matrix, while
                        // f contracts two indices with the four-occupied matrix in direct and
                        // exchanged order. Both are later multiplied by the same doubles, but f
                        // with its middle indices exchanged, so they cannot simply be added as
                        // they stand.
                        double g = 0, f = 0;
                        for (int l = 0; l < no; ++l) g -= O(l, q, r, p) * Ih(l, s);
                        for (int k = 0; k < no; ++k)
                            for (int l = 0; l < no; ++l)
                                f += O(l, q, k, p) * I4(r, k, l, s) + O(l, s, k, p) * I4(k, r, l, q) -
                                     O(l, k, q, p) * (2 * I4(r, k, l, s) - I4(k, r, l, s));
                        gg[o4at(p, q, r, s)] = g;
                        ff[o4at(p, q, r, s)] = f;
                    }
            }
        for (int xx = 0; xx < nu; ++xx)
            for (int y = 0; y < nu; ++y)
                for (int p = 0; p < no; ++p)
                    for (int q = 0; q < no; ++q) {
                        // Arrays with both virtual indices in front, as the integrals act on the
                        // occupied pair only. The first uses set 1 with one index order of the
                        // integrals; the second uses the other order and takes in set 2 with its
                        // spin combination.
                        double a1 = 0, a2 = 0;
                        for (int k = 0; k < no; ++k)
                            for (int l = 0; l < no; ++l) {
                                a1 += X(1, k, y, xx, l) * O(q, l, p, k);
                                a2 += X(1, k, y, xx, l) * O(q, p, l, k) -
                                      X(2, k, y, xx, l) * (2 * O(q, p, l, k) - O(q, l, p, k));
                            }
                        y1[yat(xx, y, p, q)] = a1;
                        y2[yat(xx, y, p, q)] = a2;
                        // K(p,x,y,q), Q(p,x,y,q), Q2(p,x,y,q) in the doubles layout.
                        double k5 = 0, k8 = 0, k9 = 0;
                        for (int c = 0; c < nu; ++c)
                            for (int mm = 0; mm < no; ++mm) {
                                // k5 joins sets 1 and 2 with the doubles, and its last part swaps
                                // x and y in set 2. k8 and k9 use set 5 instead: k8 the direct
                                // combination, k9 the product in which both factors are exchanged,
                                // with a factor of one half.
                                k5 += X(1, p, xx, c, mm) * (t(mm, q, c, y) - 0.5 * t(mm, q, y, c)) -
                                      0.5 * (X(2, p, xx, c, mm) * t(mm, q, c, y) + X(2, p, y, c, mm) * t(mm, q, xx, c));
                                k8 += (2 * t(mm, p, c, xx) - t(mm, p, xx, c)) * X(5, mm, y, c, q) -
                                      t(mm, p, c, xx) * X(5, mm, c, y, q);
                                k9 -= 0.5 * t(mm, p, xx, c) * X(5, mm, c, y, q);
                            }
                        kk[at(p, xx, y, q)] = k5;
                        qq[at(p, xx, y, q)] = k8;
                        q2[at(p, xx, y, q)] = k9;
                    }
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        // The final sum takes one intermediate after another with its doubles or
                        // integrals. The array of both exchanged factors is used twice, once with
                        // the virtual indices as they are and once swapped; leaving out either
                        // product breaks the two-electron test that follows.
                        double s = 0;
                        for (int k = 0; k < no; ++k) s -= hh[size_t(i + no * k)] * t(k, j, a, b);
                        for (int k = 0; k < no; ++k)
                            for (int l = 0; l < no; ++l)
                                s += (gg[o4at(i, j, k, l)] + ff[o4at(i, k, j, l)]) * t(k, l, a, b) +
                                     kk[at(k, a, b, l)] * O(j, l, i, k);
                        for (int c = 0; c < nu; ++c)
                            for (int mm = 0; mm < no; ++mm) {
                                s += y1[yat(c, a, i, mm)] * (2 * t(mm, j, c, b) - t(mm, j, b, c));
                                s -= y2[yat(c, a, i, mm)] * t(mm, j, c, b) + y2[yat(c, b, i, mm)] * t(mm, j, a, c);
                                s += qq[at(i, a, c, mm)] * (t(j, mm, b, c) - 0.5 * t(j, mm, c, b));
                                s -= q2[at(i, b, c, mm)] * t(j, mm, c, a);
                                s -= q2[at(i, a, c, mm)] * t(j, mm, b, c);
                            }
                        for (int mm = 0; mm < no; ++mm) s -= t(i, mm, a, b) * h2[size_t(j + no * mm)];
                        want[at(i, a, b, j)] = s;
                    }

        // The five work arrays end to end with guard words, the result cleared.
        const int64_t words = mx2 + 3 * x + o4, guard = 32;
        std::vector<double> block(static_cast<size_t>(words + guard));
        for (int64_t k = words; k < words + guard; ++k) block[size_t(k)] = -777.0;
        // The result has to start at zero here, as the comparison allows for nothing beyond the
        // term itself. Callers that sum several terms give each one a cleared array or rely on its
        // adding.
        std::vector<double> r(static_cast<size_t>(x), 0.0);
        double* w = block.data();
        t2hht2sq(no, nu, w, w + mx2, w + mx2 + x, w + mx2 + 2 * x, w + mx2 + 3 * x, r.data());
        for (int64_t k = words; k < words + guard; ++k) ASSERT_EQ(block[size_t(k)], -777.0);
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_NEAR(r[k], want[k], 1e-12) << "no " << no << " nu " << nu << " at " << k;
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
    }
}

// Two electrons have no quadruple excitations, so the pair-symmetrised hole-hole term contracted
// with the doubles must vanish. The model's (11|11) is zero, so every integral is shifted (the shift
// keeps the eight-fold symmetry); with Q2 contracted only once the sum is -(11|11) t^3 / 4 per
// amplitude product.
TEST_F(RankOne, HoleHoleSquaredTermVanishesForTwoElectrons) {
    for (int nu : {1, 2, 4}) {
        ccmodel::Model m(1, nu, true);
        // The same constant is added to every integral, so permuted index sets stay equal.
        // Afterwards the only four-occupied integral of this one-orbital case is no longer zero,
        // and the cancellation that is tested involves numbers of some size.
        for (double& v : m.g) v += 0.3;
        cc_open_files(1, nu, 0);
        m.write_files();
        open_quads(1, nu);
        cc_open(61, 700, "NMRINT1");
        const int64_t u = nu, x = u * u, u3 = u * u * u, mx2 = std::max(u3, x);
        {
            std::vector<double> block(static_cast<size_t>(u3 + 2 * x + mx2));
            double* a = block.data();
            rank1(1, nu, a, a + u3, a + u3 + x, a + u3 + 2 * x);
        }
        std::vector<double> block(static_cast<size_t>(mx2 + 3 * x + 1)), r(static_cast<size_t>(x), 0.0), tt(r.size());
        double* w = block.data();
        t2hht2sq(1, nu, w, w + mx2, w + mx2 + x, w + mx2 + 2 * x, w + mx2 + 3 * x, r.data());
        // The term yields a residual that is not yet symmetric in the electron pairs. It is paired
        // first, and only then contracted with the doubles, as in the energy routines.
        symetr(r.data(), 1, nu);
        double tsum = 0, rsum = 0;
        for (int a = 0; a < nu; ++a)
            for (int b = 0; b < nu; ++b) {
                tt[size_t(a + nu * b)] = m.T(0, 0, a, b);
                tsum += std::abs(m.T(0, 0, a, b));
                rsum += std::abs(r[size_t(a + nu * b)]);
            }
        // The result is a sum of products of one integral and four doubles, so its natural size is
        // the integral times the fourth power of the summed doubles. The tolerance is relative to
        // that, and the assertion makes sure the scale is not so small that any result would pass.
        const double scale = std::abs(m.G(0, 0, 0, 0)) * std::pow(tsum, 4);
        ASSERT_GT(scale, 1e-6);
        EXPECT_NEAR(spin_dot(1, nu, r.data(), tt.data()), 0.0, 1e-12 * scale) << "nu " << nu << " |R| " << rsum;
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
    }
}

// The particle-particle T2-squared term against its stages written as sums over the stored intermediates.
TEST_F(RankOne, ParticleParticleSquaredTermAgainstItsStages) {
    // The particle-particle term reads the virtual matrix and sets 1, 2 and 4, all of them left by
    // rank1, so the same preparation as for the hole-hole term comes first.
    for (auto [no, nu] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 2}}) {
        const ccmodel::Model m(no, nu, true);
        cc_open_files(no, nu, 0);
        m.write_files();
        open_quads(no, nu);
        cc_open(61, 700, "NMRINT1");
        const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u, mx2 = std::max(u3, x);
        {
            std::vector<double> block(static_cast<size_t>(u3 + 2 * x + mx2));
            double* a = block.data();
            rank1(no, nu, a, a + u3, a + u3 + x, a + u3 + 2 * x);
        }
        std::vector<double> ipp(static_cast<size_t>(u * u)), buf(static_cast<size_t>(o * u * u));
        std::vector<std::vector<double>> xs(9, std::vector<double>(static_cast<size_t>(x)));
        rintpp(1, nu, ipp.data());
        // Set 4 is the product of the doubles with the four-virtual integrals. In the renormalised
        // variant further below the same record numbers hold another quantity, so what this term
        // finds there depends on which routine wrote last.
        for (int st : {1, 2, 4}) rintvo(st, no, nu, buf.data(), xs[size_t(st)].data());
        auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        auto X = [&](int st, int p, int xx, int y, int q) { return xs[size_t(st)][at(p, xx, y, q)]; };
        auto Ip = [&](int a, int b) { return ipp[size_t(a + nu * b)]; };
        auto t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        auto V = [&](int a, int b, int c, int d) { return m.G(m.V(a), m.V(b), m.V(c), m.V(d)); };

        std::vector<double> zz(static_cast<size_t>(u * u)), hh(static_cast<size_t>(u * u)), dd(static_cast<size_t>(x)),
            gg(static_cast<size_t>(x)), gp(static_cast<size_t>(x)), mm(static_cast<size_t>(x)), nn(static_cast<size_t>(x)),
            ff(static_cast<size_t>(x)), f2(static_cast<size_t>(x)), sd(static_cast<size_t>(u3 * u));
        auto four = [&](int p, int q, int xx, int y) { return size_t(p + no * (q + no * (xx + nu * y))); };
        for (int e = 0; e < nu; ++e)
            for (int a = 0; a < nu; ++a) {
                // Both matrices have two virtual indices. s1 folds the stored matrix into the
                // four-virtual integrals, s5 contracts set 4 with the doubles over both occupied
                // and one virtual index. In the result they multiply doubles with opposite index
                // orders, (ij,eb) and (ji,be).
                double s1 = 0, s5 = 0;
                for (int xx = 0; xx < nu; ++xx)
                    for (int y = 0; y < nu; ++y) s1 -= Ip(xx, y) * (2 * V(a, e, xx, y) - V(a, xx, y, e));
                for (int k = 0; k < no; ++k)
                    for (int l = 0; l < no; ++l)
                        for (int f = 0; f < nu; ++f) s5 -= (2 * X(4, l, f, e, k) - X(4, k, f, e, l)) * t(k, l, f, a);
                zz[size_t(e + nu * a)] = s1;
                hh[size_t(e + nu * a)] = s5;
            }
        for (int p = 0; p < no; ++p)
            for (int q = 0; q < no; ++q)
                for (int xx = 0; xx < nu; ++xx)
                    for (int y = 0; y < nu; ++y) {
                        // The intermediates of this loop fall into three kinds: doubles times the
                        // virtual matrix (sd2), sets or doubles joined over one occupied and one
                        // virtual index (s3, s4, s7, s8), and set 1 or 2 contracted with
                        // four-virtual integrals over two virtual indices (s9, s10).
                        double sd2 = 0, s3 = 0, s4 = 0, s7 = 0, s8 = 0, s9 = 0, s10 = 0;
                        for (int e = 0; e < nu; ++e) sd2 += t(p, q, xx, e) * Ip(e, y);
                        for (int e = 0; e < nu; ++e)
                            for (int mq = 0; mq < no; ++mq) {
                                // s3 collects the direct combination and s4 the product in which
                                // both factors are exchanged, each with one half. They have the
                                // same shape but meet the integrals with e and f swapped, which is
                                // why they are kept apart.
                                s3 += 0.5 * ((2 * t(p, mq, xx, e) - t(p, mq, e, xx)) * X(1, q, y, e, mq) -
                                             t(p, mq, xx, e) * X(2, q, y, e, mq));
                                s4 -= 0.5 * t(p, mq, e, xx) * X(2, q, y, e, mq);
                                s7 += (2 * X(4, mq, xx, e, p) - X(4, p, xx, e, mq)) * t(mq, q, e, y) -
                                      X(4, mq, xx, e, p) * t(mq, q, y, e);
                                s8 += 0.5 * X(4, p, xx, e, mq) * t(mq, q, y, e);
                            }
                        // F(p,q,x,d) and F2(p,q,x,d) with d = y.
                        for (int e = 0; e < nu; ++e)
                            for (int f = 0; f < nu; ++f) {
                                s9 += X(1, p, f, e, q) * V(y, e, f, xx);
                                s10 += X(1, p, f, e, q) * V(y, xx, f, e) + X(2, p, f, e, q) * V(y, e, f, xx) -
                                       2 * X(2, p, f, e, q) * V(y, xx, f, e);
                            }
                        // Two storage orders are in use: dd, ff and f2 keep the two occupied
                        // indices together in front, the others use the doubles layout. The final
                        // sum has to address each array with the function of its own order.
                        dd[four(p, q, xx, y)] = sd2;
                        gg[at(p, xx, y, q)] = s3;
                        gp[at(p, xx, y, q)] = s4;
                        mm[at(p, xx, y, q)] = s7;
                        nn[at(p, xx, y, q)] = s8;
                        ff[four(p, q, xx, y)] = s9;
                        f2[four(p, q, xx, y)] = s10;
                    }
        // S_d(x,a,b) of stage 6.
        for (int d = 0; d < nu; ++d)
            for (int xx = 0; xx < nu; ++xx)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        // The only stage that joins two doubles with an integral in one sum. The
                        // three parts differ in which virtual index of the integral is open, and
                        // the last one carries the spin-adapted combination. It is worked out
                        // element by element here, at the cost of seven nested loops over small
                        // ranges.
                        double s6 = 0;
                        for (int l = 0; l < no; ++l)
                            for (int mq = 0; mq < no; ++mq)
                                for (int c = 0; c < nu; ++c)
                                    for (int e = 0; e < nu; ++e)
                                        s6 += 0.5 * t(l, mq, c, xx) * t(l, mq, b, e) * V(d, c, a, e) +
                                              0.5 * t(mq, l, c, xx) * t(l, mq, a, e) * V(d, c, b, e) -
                                              0.5 * (2 * t(mq, l, c, xx) - t(mq, l, xx, c)) * t(l, mq, a, e) * V(d, b, c, e);
                        sd[size_t(xx + nu * (a + nu * (b + nu * d)))] = s6;
                    }
        std::vector<double> want(static_cast<size_t>(x), 0.0);
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        // Collects all stages for one element. Where two products of the same
                        // intermediate appear, the second has a and b exchanged in it: this gives
                        // both ways in which the open virtual indices can be attached.
                        double s = 0;
                        for (int e = 0; e < nu; ++e) {
                            s += t(i, j, e, b) * zz[size_t(e + nu * a)] + t(j, i, b, e) * hh[size_t(e + nu * a)];
                            for (int d = 0; d < nu; ++d) s += V(d, b, a, e) * dd[four(i, j, e, d)];
                            for (int f = 0; f < nu; ++f)
                                s += gg[at(i, f, e, j)] * V(a, f, b, e) + gp[at(i, f, e, j)] * V(a, e, b, f);
                        }
                        for (int d = 0; d < nu; ++d)
                            for (int xx = 0; xx < nu; ++xx) s += sd[size_t(xx + nu * (a + nu * (b + nu * d)))] * t(j, i, d, xx);
                        for (int e = 0; e < nu; ++e)
                            for (int mq = 0; mq < no; ++mq) {
                                s += (t(i, mq, a, e) - 0.5 * t(i, mq, e, a)) * mm[at(mq, e, b, j)];
                                s += t(i, mq, a, e) * nn[at(mq, e, b, j)] + t(i, mq, e, b) * nn[at(mq, e, a, j)];
                                s += (2 * t(i, mq, a, e) - t(i, mq, e, a)) * ff[four(j, mq, b, e)];
                                s -= t(i, mq, a, e) * f2[four(j, mq, b, e)] + t(i, mq, e, b) * f2[four(j, mq, a, e)];
                            }
                        want[at(i, a, b, j)] = s;
                    }

        // The seven work arrays end to end with guard words.
        const int64_t words = 4 * mx2 + 3 * x, guard = 32;
        std::vector<double> block(static_cast<size_t>(words + guard));
        for (int64_t k = words; k < words + guard; ++k) block[size_t(k)] = -555.0;
        std::vector<double> r(static_cast<size_t>(x), 0.0);
        double* w = block.data();
        t2ppt2sq(no, nu, w, w + mx2, w + mx2 + x, w + 2 * mx2 + x, w + 2 * mx2 + 2 * x, w + 3 * mx2 + 2 * x,
                 w + 4 * mx2 + 2 * x, r.data());
        for (int64_t k = words; k < words + guard; ++k) ASSERT_EQ(block[size_t(k)], -555.0);
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_NEAR(r[k], want[k], 1e-12) << "no " << no << " nu " << nu << " at " << k;
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
    }
}

// The hole-particle T2-squared term against its stages written as sums over the stored intermediates.
TEST_F(RankOne, HoleParticleSquaredTermAgainstItsStages) {
    // This term reads nearly everything that rank1 stores: both occupied matrices, the virtual
    // one, sets 1, 2, 6, 7 and 8, and the packed blocks.
    for (auto [no, nu] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 2}}) {
        const ccmodel::Model m(no, nu, true);
        cc_open_files(no, nu, 0);
        m.write_files();
        open_quads(no, nu);
        cc_open(61, 700, "NMRINT1");
        const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u, mx2 = std::max(u3, x), o4 = o * o * o * o;
        {
            std::vector<double> block(static_cast<size_t>(u3 + 2 * x + mx2));
            double* a = block.data();
            rank1(no, nu, a, a + u3, a + u3 + x, a + u3 + 2 * x);
        }
        std::vector<double> ihh(static_cast<size_t>(o * o)), i4(static_cast<size_t>(o4)), ipp(static_cast<size_t>(u * u)),
            buf(static_cast<size_t>(o * u * u)), pd(static_cast<size_t>(u3 * u));
        std::vector<std::vector<double>> xs(9, std::vector<double>(static_cast<size_t>(x)));
        rinthh(1, no, ihh.data());
        rinthh(3, no * no, i4.data());
        rintpp(1, nu, ipp.data());
        for (int st : {1, 2, 6, 7, 8}) rintvo(st, no, nu, buf.data(), xs[size_t(st)].data());
        // The blocks are numbered from 1 on the file and from 0 in the array. All NU of them are
        // held at once here, which only a test with a few virtual orbitals can afford.
        for (int d = 0; d < nu; ++d) rdpd(d + 1, u3, pd.data() + u3 * d);
        auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        auto X = [&](int st, int p, int xx, int y, int q) { return xs[size_t(st)][at(p, xx, y, q)]; };
        auto Ih = [&](int k, int l) { return ihh[size_t(k + no * l)]; };
        auto I4 = [&](int p, int q, int r, int s) { return i4[size_t(p + no * (q + no * (r + no * s)))]; };
        auto Ip = [&](int a, int b) { return ipp[size_t(a + nu * b)]; };
        auto P = [&](int d, int xx, int y, int z) { return pd[size_t(xx + nu * (y + nu * (z + nu * d)))]; };
        auto t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        // Integrals by orbital kind: o for an occupied, v for a virtual index.
        auto vovo = [&](int a, int i, int b, int j) { return m.G(m.V(a), i, m.V(b), j); };
        auto vvoo = [&](int a, int b, int i, int j) { return m.G(m.V(a), m.V(b), i, j); };
        // Sets 6, 7 and 8 appear together in this one combination in stage 6. Sets 7 and 8 are
        // also needed singly, so the combination cannot replace them.
        auto X68 = [&](int p, int c, int xx, int l) { return 2 * X(8, p, c, xx, l) - X(7, p, c, xx, l) - X(6, p, c, xx, l); };

        // Intermediates of the stages, U4(p,x,y,q) with its named index order, in plain arrays.
        const size_t X4n = size_t(x);
        // Column-major position of four indices, given the first three extents. The last extent is
        // not needed for a position, so the same function serves every order of occupied and
        // virtual indices in this test.
        auto idx = [&](int n1, int n2, int n3, int i1, int i2, int i3, int i4v) {
            return size_t(i1 + n1 * (i2 + n2 * (i3 + n3 * i4v)));
        };
        // The leading digit of a name is the stage that uses the array. Arrays with two indices of
        // each kind all have NO^2 NU^2 words whatever their index order, so only the access
        // functions further down tell which order applies.
        std::vector<double> U1a(static_cast<size_t>(u * u)), U1b(X4n), U1c(X4n), U1d(X4n), U2a(X4n), U2p(X4n), U2b(X4n), U3b(X4n),
            U3c(X4n), U3d(X4n), U5a(X4n), U5b(X4n), U6a(X4n), U6b(X4n), U6c(X4n), U7a(X4n), U7b(X4n), U7c(X4n),
            U7d(static_cast<size_t>(o4)), h7(static_cast<size_t>(o * o)), h8(static_cast<size_t>(o * o)), U8b(X4n), U8c(X4n), U8d(X4n), U9(static_cast<size_t>(o4)), Q10(X4n),
            C0(X4n), C1(X4n), C2(X4n), U4(static_cast<size_t>(u3 * u));
        for (int xx = 0; xx < nu; ++xx)
            for (int y = 0; y < nu; ++y) {
                // Stage 1 begins with one virtual matrix. It takes the occupied matrix with
                // integrals of both orders, and then sets 1 and 2 with the same two kinds of
                // integrals; the spin factors 2 and 1/2 differ from line to line and follow the
                // exchange of indices.
                double s1 = 0;
                for (int k = 0; k < no; ++k)
                    for (int l = 0; l < no; ++l) s1 -= Ih(k, l) * (2 * vvoo(y, xx, l, k) - vovo(y, l, xx, k));
                for (int c = 0; c < nu; ++c)
                    for (int l = 0; l < no; ++l)
                        for (int mm = 0; mm < no; ++mm)
                            s1 += vvoo(xx, c, mm, l) * X(1, l, y, c, mm) -
                                  2 * vovo(xx, l, c, mm) * (X(1, l, y, c, mm) - 0.5 * X(2, l, y, c, mm)) -
                                  2 * vvoo(xx, c, mm, l) * X(2, l, y, c, mm);
                U1a[size_t(xx + nu * y)] = s1;
            }
        // (p,q occupied; x,y virtual) intermediates named U(p,q,x,y) stored at (p,q,x,y) of (o,o,u,u).
        for (int p = 0; p < no; ++p)
            for (int q = 0; q < no; ++q)
                for (int xx = 0; xx < nu; ++xx)
                    for (int y = 0; y < nu; ++y) {
                        const size_t e = idx(no, no, nu, p, q, xx, y);
                        // One pass over p, q, x and y fills the arrays of three stages, since all
                        // keep both occupied indices in front. Stage 1 replaces an occupied index
                        // by the stored matrix, stage 2 replaces the pair by the four-occupied
                        // matrix, and stage 8 replaces a virtual index by the virtual matrix.
                        double b = 0, c = 0, d = 0, a2 = 0, a2p = 0, b2 = 0, b8 = 0, c8 = 0, d8 = 0;
                        for (int k = 0; k < no; ++k) {
                            b -= Ih(k, p) * (2 * vovo(y, k, xx, q) - vvoo(y, xx, q, k));
                            c -= Ih(k, p) * vovo(y, k, xx, q);
                            d -= Ih(k, p) * vvoo(y, xx, q, k);
                            for (int l = 0; l < no; ++l) {
                                // a2p holds twice the product that has the first two indices of
                                // the four-occupied matrix exchanged. The result uses it once in
                                // full and once with minus one half, so the doubled value covers
                                // both uses.
                                a2 += (2 * I4(p, k, l, q) - I4(k, p, l, q)) * vvoo(y, xx, l, k) -
                                      I4(p, k, l, q) * vovo(y, k, xx, l);
                                a2p += 2 * I4(k, p, l, q) * vovo(y, k, xx, l);
                                b2 += I4(p, q, l, k) * t(k, l, y, xx);
                            }
                        }
                        // U8(p,x,q,y) with x -> xx, y -> y and q the second occupied: stored at (p,q,x,y) too.
                        for (int cc = 0; cc < nu; ++cc) {
                            b8 += (2 * vovo(xx, p, cc, q) - vvoo(cc, xx, p, q)) * Ip(y, cc);
                            c8 += vovo(xx, p, cc, q) * Ip(y, cc);
                            d8 += vvoo(cc, xx, p, q) * Ip(y, cc);
                        }
                        U1b[e] = b;
                        U1c[e] = c;
                        U1d[e] = d;
                        U2a[e] = a2;
                        U2p[e] = a2p;
                        U2b[e] = b2;
                        U8b[e] = b8;
                        U8c[e] = c8;
                        U8d[e] = d8;
                    }
        // U(p,x,y,q) intermediates, stored at (p,x,y,q) of (o,u,u,o).
        for (int p = 0; p < no; ++p)
            for (int xx = 0; xx < nu; ++xx)
                for (int y = 0; y < nu; ++y)
                    for (int q = 0; q < no; ++q) {
                        // The arrays of stages 3, 5, 6 and 7 with their indices in the doubles
                        // order. Each is a sum over one occupied and one virtual index, so they
                        // can share the same loops.
                        double b3 = 0, c3 = 0, d3 = 0, a5 = 0, b5 = 0, a6 = 0, b6 = 0, c6 = 0, a7 = 0, b7 = 0, c7 = 0;
                        for (int cc = 0; cc < nu; ++cc)
                            for (int l = 0; l < no; ++l) {
                                const double x1 = X(1, l, xx, cc, p), x2 = X(2, l, xx, cc, p);
                                // b3 carries half of each combination and is used twice in the
                                // result, while c3 and d3 hold the single integrals and enter
                                // once, c3 for (a,b) and d3 with the virtual indices exchanged.
                                b3 += -x1 * (vvoo(cc, y, q, l) - 0.5 * vovo(y, l, cc, q)) -
                                      0.5 * x2 * (2 * vovo(y, l, cc, q) - vvoo(cc, y, q, l));
                                c3 -= x1 * vvoo(cc, y, q, l) + x2 * vovo(y, l, cc, q);
                                d3 -= x1 * vovo(y, l, cc, q) + x2 * vvoo(cc, y, q, l);
                                // 5: U(p,x,q,y) stored at (p,x,y,q).
                                a5 += (2 * t(p, l, xx, cc) - t(p, l, cc, xx)) * X(1, q, y, cc, l) -
                                      t(p, l, xx, cc) * X(2, q, y, cc, l);
                                b5 -= t(p, l, cc, xx) * X(2, q, y, cc, l);
                                a6 += X68(p, cc, xx, l) * (2 * t(l, q, cc, y) - t(l, q, y, cc));
                                b6 += X68(p, cc, xx, l) * t(l, q, cc, y) - X(8, p, cc, xx, l) * t(l, q, y, cc);
                                c6 += (X(6, p, cc, xx, l) + X(7, p, cc, xx, l)) * t(q, l, cc, y);
                            }
                        for (int k = 0; k < no; ++k)
                            for (int d = 0; d < nu; ++d) {
                                // Stage 7 mirrors stage 3: the summed pair sits on the other side
                                // of sets 1 and 2, and the integrals have their open occupied
                                // index first. Its results multiply the doubles with the occupied
                                // indices in the order (jl) instead of (lj).
                                const double x1 = X(1, q, d, y, k), x2 = X(2, q, d, y, k);
                                a7 += -(vvoo(d, xx, p, k) - 0.5 * vovo(d, p, xx, k)) * x1 -
                                      0.5 * (2 * vovo(d, p, xx, k) - vvoo(d, xx, p, k)) * x2;
                                b7 -= vvoo(d, xx, p, k) * x1 + vovo(d, p, xx, k) * x2;
                                c7 -= vovo(d, p, xx, k) * x1 + vvoo(d, xx, p, k) * x2;
                            }
                        const size_t e = at(p, xx, y, q);
                        U3b[e] = b3;
                        U3c[e] = c3;
                        U3d[e] = d3;
                        U5a[e] = a5;
                        U5b[e] = b5;
                        U6a[e] = a6;
                        U6b[e] = b6;
                        U6c[e] = c6;
                        U7a[e] = a7;
                        U7b[e] = b7;
                        U7c[e] = c7;
                    }
        for (int p = 0; p < no; ++p)
            for (int q = 0; q < no; ++q) {
                // e7 and a8 are occupied matrices, one from sets 1 and 2, the other from the
                // virtual matrix. Both act on the doubles t(ki,ba) in the result, with opposite
                // signs and with their indices transposed relative to each other.
                double e7 = 0, a8 = 0;
                for (int cc = 0; cc < nu; ++cc)
                    for (int d = 0; d < nu; ++d) {
                        a8 -= (2 * vvoo(d, cc, p, q) - vovo(cc, p, d, q)) * Ip(d, cc);
                        for (int mm = 0; mm < no; ++mm)
                            e7 += -2 * ((X(1, p, cc, d, mm) - 0.5 * X(2, p, cc, d, mm)) * vovo(cc, q, d, mm) +
                                        X(2, p, cc, d, mm) * vvoo(d, cc, mm, q)) +
                                  X(1, p, cc, d, mm) * vvoo(d, cc, mm, q);
                    }
                h7[size_t(p + no * q)] = e7;
                h8[size_t(p + no * q)] = a8;
                for (int rr = 0; rr < no; ++rr)
                    for (int ss = 0; ss < no; ++ss) {
                        // Two arrays with four occupied indices, summed over both virtual ones. d7
                        // comes from integrals with sets 1 and 2, u9 from the doubles with sets 6,
                        // 7 and 8. Both then multiply doubles over a pair (k,l), in different
                        // index order.
                        double d7 = 0, u9 = 0;
                        for (int cc = 0; cc < nu; ++cc)
                            for (int d = 0; d < nu; ++d) {
                                d7 += vvoo(d, cc, p, q) * X(1, rr, d, cc, ss) + vovo(d, q, cc, rr) * X(1, p, d, cc, ss) -
                                      (2 * vvoo(d, cc, p, q) - vovo(d, q, cc, p)) * X(2, rr, d, cc, ss);
                                u9 += t(q, p, d, cc) * (X(6, rr, d, cc, ss) + X(7, rr, d, cc, ss)) +
                                      t(p, q, d, cc) * X(8, rr, d, cc, ss);
                            }
                        U7d[size_t(p + no * (q + no * (rr + no * ss)))] = d7;
                        U9[size_t(p + no * (q + no * (rr + no * ss)))] = u9;
                    }
            }
        // Stage 4: U_a(x,y,z) for every a, stored at (x,y,z,a).
        for (int a = 0; a < nu; ++a)
            for (int xx = 0; xx < nu; ++xx)
                for (int y = 0; y < nu; ++y)
                    for (int z = 0; z < nu; ++z) {
                        // Three virtual indices stay open, so this array has NU^4 words in the
                        // test. It combines integrals of both orders with sets 1 and 2 over both
                        // occupied indices.
                        double sum = 0;
                        for (int mm = 0; mm < no; ++mm)
                            for (int n = 0; n < no; ++n)
                                sum += vvoo(y, xx, n, mm) * X(1, mm, a, z, n) -
                                       (2 * vvoo(y, xx, n, mm) - vovo(xx, mm, y, n)) * X(2, mm, a, z, n) +
                                       X(1, mm, y, z, n) * vovo(xx, mm, a, n);
                        U4[size_t(xx + nu * (y + nu * (z + nu * a)))] = sum;
                    }
        // Stage 10: Q(x,y,p,q), C0, C1, C2 at (x,y,p,q) of (u,u,o,o).
        for (int xx = 0; xx < nu; ++xx)
            for (int y = 0; y < nu; ++y)
                for (int p = 0; p < no; ++p)
                    for (int q = 0; q < no; ++q) {
                        // The packed blocks enter only here. The first array uses one order of
                        // integrals, the other three the second order; c0 has the spin
                        // combination, c1 and c2 the two orders of the block alone.
                        double qv = 0, c0 = 0, c1 = 0, c2 = 0;
                        for (int d = 0; d < nu; ++d)
                            for (int z = 0; z < nu; ++z) {
                                qv -= (2 * P(d, xx, y, z) - P(d, z, y, xx)) * vvoo(d, z, p, q);
                                c0 -= (2 * P(d, z, y, xx) - P(d, xx, y, z)) * vovo(z, p, d, q);
                                c1 -= P(d, xx, y, z) * vovo(z, p, d, q);
                                c2 -= P(d, z, y, xx) * vovo(z, p, d, q);
                            }
                        const size_t e = idx(nu, nu, no, xx, y, p, q);
                        Q10[e] = qv;
                        C0[e] = c0;
                        C1[e] = c1;
                        C2[e] = c2;
                    }
        // One accessor for each index order. Using the wrong one would stay inside the array, as
        // all have the same length, so a change to an array above has to be matched with the
        // accessor used for it below.
        auto pq = [&](const std::vector<double>& v, int p, int q, int xx, int y) { return v[idx(no, no, nu, p, q, xx, y)]; };
        auto pxyq = [&](const std::vector<double>& v, int p, int xx, int y, int q) { return v[at(p, xx, y, q)]; };
        auto xypq = [&](const std::vector<double>& v, int xx, int y, int p, int q) { return v[idx(nu, nu, no, xx, y, p, q)]; };
        auto o4v = [&](const std::vector<double>& v, int p, int q, int rr, int ss) {
            return v[size_t(p + no * (q + no * (rr + no * ss)))];
        };

        std::vector<double> want(static_cast<size_t>(x), 0.0);
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        // Adds up all ten stages for one element of the result. Products that
                        // appear in pairs differ by an exchange of a and b, the open virtual
                        // indices, and the signs follow from which of the two factors is
                        // exchanged.
                        double sm = 0;
                        for (int cc = 0; cc < nu; ++cc) sm += t(i, j, cc, b) * U1a[size_t(cc + nu * a)];
                        for (int k = 0; k < no; ++k) {
                            sm -= t(k, i, b, a) * h8[size_t(k + no * j)];
                            sm += t(k, i, b, a) * h7[size_t(j + no * k)];
                            for (int d = 0; d < nu; ++d) {
                                // 1b-d: U(k,j,b,d) with U(p,q,x,y) at (p,q,x,y).
                                sm += t(k, i, d, a) * pq(U1b, k, j, b, d) - t(i, k, d, a) * pq(U1c, k, j, b, d) -
                                      t(i, k, d, b) * pq(U1d, k, j, a, d);
                                // 2a, 2b.
                                sm += pq(U2a, i, k, b, d) * t(j, k, d, a) +
                                      (pq(U2a, i, k, a, d) + pq(U2p, i, k, a, d)) * t(j, k, b, d) -
                                      0.5 * pq(U2p, i, k, a, d) * t(j, k, d, b);
                                sm += -pq(U2b, i, k, a, d) * vovo(d, k, b, j) +
                                      pq(U2b, k, i, a, d) * (2 * vovo(d, k, b, j) - vvoo(d, b, j, k)) -
                                      pq(U2b, i, k, b, d) * vvoo(d, a, j, k);
                                // 6 with U(k,d,b,j).
                                sm += t(k, i, d, a) * pxyq(U6a, k, d, b, j) - t(i, k, d, a) * pxyq(U6b, k, d, b, j) +
                                      t(i, k, d, b) * pxyq(U6c, k, d, a, j);
                                // 8b-d: U(i,a,k,d) stored at (p,q,x,y) = (i,k,a,d).
                                sm += pq(U8b, i, k, a, d) * t(j, k, b, d) - pq(U8c, i, k, a, d) * t(j, k, d, b) -
                                      pq(U8d, i, k, b, d) * t(j, k, d, a);
                            }
                            for (int e = 0; e < nu; ++e)
                                sm -= t(k, i, e, a) * (xypq(Q10, b, e, k, j) + xypq(C0, b, e, k, j)) +
                                      t(i, k, e, b) * (xypq(Q10, a, e, k, j) - xypq(C1, a, e, k, j)) -
                                      t(i, k, e, a) * xypq(C2, b, e, k, j);
                            for (int l = 0; l < no; ++l)
                                sm += o4v(U7d, i, k, j, l) * t(l, k, b, a) + o4v(U9, i, j, k, l) * t(l, k, a, b);
                        }
                        for (int cc = 0; cc < nu; ++cc)
                            for (int l = 0; l < no; ++l) {
                                sm += 2 * pxyq(U3b, l, a, cc, i) * t(l, j, cc, b) - pxyq(U3c, l, a, cc, i) * t(l, j, b, cc) -
                                      pxyq(U3d, l, b, cc, i) * t(l, j, a, cc);
                                // 5: U(i,c,l,b) with U(p,x,q,y) stored at (p,x,y,q) = (i,c,b,l).
                                sm -= pxyq(U5a, i, cc, b, l) * vvoo(cc, a, j, l) + pxyq(U5a, i, cc, a, l) * vovo(cc, l, b, j);
                                sm -= pxyq(U5b, i, cc, a, l) * (vvoo(cc, b, j, l) - 2 * vovo(cc, l, b, j));
                                sm += 2 * pxyq(U7a, l, a, cc, i) * t(j, l, b, cc) - pxyq(U7b, l, a, cc, i) * t(j, l, cc, b) -
                                      pxyq(U7c, l, b, cc, i) * t(j, l, cc, a);
                            }
                        for (int cc = 0; cc < nu; ++cc)
                            for (int d = 0; d < nu; ++d)
                                sm += t(i, j, cc, d) * U4[size_t(d + nu * (b + nu * (cc + nu * a)))];
                        want[at(i, a, b, j)] = sm;
                    }

        // Eight work arrays: five doubles-shaped ones, then one with the larger of NU^3 and NO^2
        // NU^2, then two more doubles-shaped ones. The offsets in the call have to follow this
        // order, because the sixth array is longer than the others when NU^3 is the larger number.
        const int64_t words = mx2 + 7 * x, guard = 32;
        std::vector<double> block(static_cast<size_t>(words + guard));
        for (int64_t k = words; k < words + guard; ++k) block[size_t(k)] = -333.0;
        std::vector<double> r(static_cast<size_t>(x), 0.0);
        double* w = block.data();
        t2hpt2sq(no, nu, w, w + x, w + 2 * x, w + 3 * x, w + 4 * x, w + 5 * x, w + 5 * x + mx2, w + 6 * x + mx2,
                 r.data());
        for (int64_t k = words; k < words + guard; ++k) ASSERT_EQ(block[size_t(k)], -333.0);
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_NEAR(r[k], want[k], 1e-12) << "no " << no << " nu " << nu << " at " << k;
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
    }
}

// Both codes replace a cube by twice itself minus two of its permutations. The exchange of the
// last two indices is common to them; the other is the exchange of first and third for code 6, and
// of first and second for code 1. The expected values come from an unchanged copy, since the
// routine works in place.
TEST(QuadTriples, CubeAdaptationsOfBothCodes) {
    const int n = 3;
    const std::vector<double> v0 = ramp(27, 0.4);
    auto at = [&](int a, int b, int c) { return size_t(a + n * (b + n * c)); };
    for (int code : {1, 6}) {
        std::vector<double> v = v0;
        symt3(v.data(), n, code);
        for (int c = 0; c < n; ++c)
            for (int b = 0; b < n; ++b)
                for (int a = 0; a < n; ++a) {
                    const double other = code == 6 ? v0[at(c, b, a)] : v0[at(b, a, c)];
                    ASSERT_DOUBLE_EQ(v[at(a, b, c)], 2 * v0[at(a, b, c)] - v0[at(a, c, b)] - other) << code;
                }
    }
}

// The triples kernels against their products written as sums over the stored blocks of both banks.
TEST_F(RankOne, TriplesKernelsOverEveryOrderedTriple) {
    // For NO = 1 there are no triples at all, as one orbital cannot hold three electrons. The
    // kernels must then leave their targets with the starting values, which is what the sums give
    // there too.
    for (auto [no, nu] : {std::pair{3, 2}, std::pair{2, 3}, std::pair{1, 2}}) {
        cc_open_files(no, nu, 0);
        const int64_t o = no, u = nu, u3 = u * u * u;
        // Distinct blocks for the sorted triples of both banks.
        int64_t sorted = 0;
        for (int i = 1; i <= no; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= j; ++k) {
                    // Blocks are stored only for i >= j >= k, and not when all three are equal.
                    // This gives 10 - 3 = 7 blocks for NO = 3, 4 - 2 = 2 for NO = 2 and none for
                    // NO = 1, the count that t3_bank has to return.
                    if (i == j && j == k) continue;
                    ++sorted;
                    // The two banks get different values for the same triple, and the start value
                    // also changes with the triple. A kernel that read the wrong bank or the wrong
                    // triple therefore gives different sums.
                    const std::vector<double> b1 = ramp(u3, 0.3 * it3(i, j, k)), b2 = ramp(u3, -1.1 * it3(i, j, k));
                    wrt3(it3(i, j, k), nu, b1.data());
                    wrt3q(it3(i, j, k), no, nu, b2.data());
                }
        EXPECT_EQ(sorted, t3_bank(no));
        // Reads a block for any order of i, j and k, numbered from 1, from either bank. Only
        // sorted triples were written, so the readers have to bring the virtual indices into the
        // order that belongs to the triple asked for.
        auto block = [&](bool q, int i, int j, int k) {
            std::vector<double> x(static_cast<size_t>(u3));
            if (q)
                rdt3q(i, j, k, no, nu, x.data());
            else
                rdt3n(i, j, k, nu, x.data());
            return x;
        };
        auto c3 = [&](int a, int b, int c) { return size_t(a + nu * (b + nu * c)); };
        std::vector<double> s(static_cast<size_t>(u3));
        const std::string what = " no " + std::to_string(no) + " nu " + std::to_string(nu);
        // Calls a function for every ordered triple except those with three equal indices. The
        // kernels are defined by sums over ordered triples, although they may read each stored
        // block only once and use its permutations.
        auto triples = [&](auto f) {
            for (int i = 1; i <= no; ++i)
                for (int j = 1; j <= no; ++j)
                    for (int k = 1; k <= no; ++k)
                        if (!(i == j && j == k)) f(i, j, k);
        };
        for (bool q : {false, true}) {
            // t1wt3: A (NU, NO) with B in the doubles layout, restored.
            const std::vector<double> b = ramp(o * u * u * o, 0.05), a0 = ramp(u * o, 2.0);
            // B is copied because the kernel may turn it into its spin-adapted form while it
            // works. It has to give the original back, to within rounding, which is checked after
            // both variants.
            std::vector<double> bb = b, a = a0, want = a0;
            triples([&](int i, int j, int k) {
                const std::vector<double> x = block(q, i, j, k);
                for (int aa = 0; aa < nu; ++aa)
                    for (int bv = 0; bv < nu; ++bv)
                        for (int cv = 0; cv < nu; ++cv) {
                            // The spin-adapted second factor, 2 B(j,b,c,k) - B(j,c,b,k). It is
                            // contracted with the difference of the block and the block with a and
                            // b exchanged, which leaves one virtual and one occupied index open.
                            const double bt = 2 * b[size_t((j - 1) + no * (bv + nu * (cv + nu * (k - 1))))] -
                                              b[size_t((j - 1) + no * (cv + nu * (bv + nu * (k - 1))))];
                            want[size_t(aa + nu * (i - 1))] += (x[c3(aa, bv, cv)] - x[c3(bv, aa, cv)]) * bt;
                        }
            });
            if (q) {
                t1wt3q(no, nu, s.data(), a.data(), bb.data());
                for (size_t e = 0; e < a.size(); ++e) ASSERT_NEAR(a[e], want[e], 1e-11) << "t1wt3q" << what;
            } else {
                // The variant for bank 1 takes A as (NU,NO) like the other but leaves it as
                // (NO,NU). The starting values are transposed along with the sums, so the
                // comparison reads element (i,a) of the result against (a,i) of the expected
                // array.
                t1wt3int(no, nu, s.data(), a.data(), bb.data());
                for (int i = 0; i < no; ++i)
                    for (int aa = 0; aa < nu; ++aa)
                        ASSERT_NEAR(a[size_t(i + no * aa)], want[size_t(aa + nu * i)], 1e-11) << "t1wt3int" << what;
            }
            for (size_t e = 0; e < b.size(); ++e) ASSERT_NEAR(bb[e], b[e], 1e-14) << "B restored" << what;

            // t2ft3: A (NU,NU,NO,NO), B NU x NO.
            {
                // A(a,b,i,j) grows by the block, adapted with code 6, times B(c,k), summed over c
                // and k. The adaptation is made on a copy of the block, since every triple is read
                // anew.
                const std::vector<double> bf = ramp(u * o, 0.7), af0 = ramp(u * u * o * o, -0.2);
                std::vector<double> af = af0, wf = af0;
                triples([&](int i, int j, int k) {
                    std::vector<double> x = block(q, i, j, k);
                    symt3(x.data(), nu, 6);
                    for (int cv = 0; cv < nu; ++cv)
                        for (int bv = 0; bv < nu; ++bv)
                            for (int aa = 0; aa < nu; ++aa)
                                wf[size_t(aa + nu * (bv + nu * ((i - 1) + o * (j - 1))))] +=
                                    x[c3(aa, bv, cv)] * bf[size_t(cv + nu * (k - 1))];
                });
                (q ? t2ft3q : t2ft3int)(no, nu, af.data(), s.data(), bf.data());
                for (size_t e = 0; e < af.size(); ++e) ASSERT_NEAR(af[e], wf[e], 1e-11) << "t2ft3" << q << what;
            }
            // t2wt3p: A (NU,NU,NO,NO), B (NU,NU,NU,NO).
            {
                // Here two virtual indices are summed, A(a,b,k,i) += B(a,e,f,j) X(e,f,b), and the
                // block is adapted with code 1 because its first two indices are the summed ones.
                // B is a factor with three virtual indices and one occupied index.
                const std::vector<double> bp = ramp(u3 * o, 0.01), ap0 = ramp(u * u * o * o, 0.5);
                std::vector<double> ap = ap0, wp = ap0;
                triples([&](int i, int j, int k) {
                    std::vector<double> x = block(q, i, j, k);
                    symt3(x.data(), nu, 1);
                    for (int bv = 0; bv < nu; ++bv)
                        for (int aa = 0; aa < nu; ++aa)
                            for (int e = 0; e < nu; ++e)
                                for (int f = 0; f < nu; ++f)
                                    wp[size_t(aa + nu * (bv + nu * ((k - 1) + o * (i - 1))))] +=
                                        bp[size_t(aa + nu * (e + nu * (f + nu * (j - 1))))] * x[c3(e, f, bv)];
                });
                (q ? t2wt3pq : t2wt3p)(no, nu, ap.data(), s.data(), bp.data());
                for (size_t e = 0; e < ap.size(); ++e) ASSERT_NEAR(ap[e], wp[e], 1e-11) << "t2wt3p" << q << what;
            }
            // t2wt3h (m = NO) and, from bank 1 only, vewt3 (m = NU): A (m,NU,NU,NO), B (m,NU,NO,NO).
            for (bool ve : {false, true}) {
                // The same product is tested with a first index of occupied range and of virtual
                // range. The virtual form exists for bank 1 only, so the combination with bank 2
                // is left out.
                if (ve && q) continue;
                const int m = ve ? nu : no;
                const std::vector<double> bh = ramp(int64_t(m) * u * o * o, 0.02), ah0 = ramp(int64_t(m) * u * u * o, 1.5);
                std::vector<double> ah = ah0, wh = ah0;
                auto A = [&](int l, int bv, int cv, int i) {
                    return size_t(l + m * (bv + nu * (cv + nu * (i - 1))));
                };
                triples([&](int i, int j, int k) {
                    // Each contribution needs the block in three orders of the occupied indices.
                    // Twice the (jki) block minus the (kji) block is subtracted at (b,c), and the
                    // (ijk) block is added with b and c exchanged, all multiplied by the same
                    // element of B.
                    const std::vector<double> xjki = block(q, j, k, i), xkji = block(q, k, j, i), xijk = block(q, i, j, k);
                    for (int l = 0; l < m; ++l)
                        for (int aa = 0; aa < nu; ++aa) {
                            const double bl = bh[size_t(l + m * (aa + nu * ((j - 1) + o * (k - 1))))];
                            for (int bv = 0; bv < nu; ++bv)
                                for (int cv = 0; cv < nu; ++cv) {
                                    wh[A(l, bv, cv, i)] -= bl * (2 * xjki[c3(aa, bv, cv)] - xkji[c3(aa, bv, cv)]);
                                    wh[A(l, cv, bv, i)] += bl * xijk[c3(aa, bv, cv)];
                                }
                        }
                });
                if (ve)
                    vewt3(no, nu, ah.data(), s.data(), bh.data());
                else
                    (q ? t2wt3hq : t2wt3h)(no, nu, ah.data(), s.data(), bh.data());
                for (size_t e = 0; e < ah.size(); ++e)
                    ASSERT_NEAR(ah[e], wh[e], 1e-11) << (ve ? "vewt3" : "t2wt3h") << q << what;
            }
        }
        // vmwt3: A (NO,NU,NO,NO), B (NO,NU,NU,NO), bank 1.
        {
            // This product sums over two virtual indices of the block, as the particle product
            // does, but leaves two occupied and one virtual index plus the first index of B open.
            // It uses the code 1 adaptation and reads bank 1 only.
            const std::vector<double> bm = ramp(o * u * u * o, 0.03), am0 = ramp(o * u * o * o, -0.4);
            std::vector<double> am = am0, wm = am0;
            triples([&](int i, int j, int k) {
                std::vector<double> x = block(false, i, j, k);
                symt3(x.data(), nu, 1);
                for (int l = 0; l < no; ++l)
                    for (int cv = 0; cv < nu; ++cv)
                        for (int aa = 0; aa < nu; ++aa)
                            for (int bv = 0; bv < nu; ++bv)
                                wm[size_t(l + o * (cv + u * ((k - 1) + o * (i - 1))))] +=
                                    bm[size_t(l + o * (aa + u * (bv + u * (j - 1))))] * x[c3(aa, bv, cv)];
            });
            vmwt3(no, nu, am.data(), s.data(), bm.data());
            for (size_t e = 0; e < am.size(); ++e) ASSERT_NEAR(am[e], wm[e], 1e-11) << "vmwt3" << what;
        }
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(un, "DELETE");
    }
}

// The T1 T3 term against its products written as sums over the moment blocks.
TEST_F(RankOne, SinglesTriplesTermAgainstItsSums) {
    for (auto [no, nu] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 2}}) {
        const ccmodel::Model m(no, nu, true);
        cc_open_files(no, nu, 0);
        m.write_files();
        const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u;
        for (int i = 1; i <= no; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= j; ++k) {
                    if (i == j && j == k) continue;
                    // Only bank 2 is filled, since the term takes the moment blocks and not the
                    // divided triples. The values start from a multiple of the triple's number, so
                    // blocks of different triples differ.
                    const std::vector<double> b2 = ramp(u3, -0.7 * it3(i, j, k));
                    wrt3q(it3(i, j, k), no, nu, b2.data());
                }
        auto M = [&](int i, int j, int k) {
            std::vector<double> v(static_cast<size_t>(u3));
            rdt3q(i, j, k, no, nu, v.data());
            return v;
        };
        auto t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        auto T1 = [&](int i, int a) { return m.T1(i, a); };
        auto c3 = [&](int a, int b, int c) { return size_t(a + nu * (b + nu * c)); };
        auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        // The two adaptations of a cube written for a single element, so that the stored block
        // stays as it is and both can be taken from the same copy.
        auto sym6 = [&](const std::vector<double>& v, int a, int b, int c) {
            return 2 * v[c3(a, b, c)] - v[c3(a, c, b)] - v[c3(c, b, a)];
        };
        auto sym1 = [&](const std::vector<double>& v, int a, int b, int c) {
            return 2 * v[c3(a, b, c)] - v[c3(a, c, b)] - v[c3(b, a, c)];
        };
        std::vector<double> z2(static_cast<size_t>(u * o), 0.0), z6(static_cast<size_t>(u * o), 0.0),
            want(static_cast<size_t>(x), 0.0);
        // First factor: a quarter of the singles contracted with the spin-adapted doubles. It has
        // one virtual and one occupied index, the shape that the product with the code 6
        // adaptation needs.
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int i = 0; i < no; ++i)
                    for (int a = 0; a < nu; ++a)
                        z2[size_t(b + nu * j)] += 0.25 * T1(i, a) * (2 * t(i, j, a, b) - t(i, j, b, a));
        // Two factors are made from singles and doubles by summing one index, a virtual one here
        // and an occupied one in the function below. The second carries a minus sign. They have
        // the shapes that the hole and the particle product of the triples kernels expect.
        auto x4 = [&](int p, int a, int i, int j) {
            double sum = 0;
            for (int b = 0; b < nu; ++b) sum += 0.5 * T1(p, b) * t(i, j, a, b);
            return sum;
        };
        auto x5 = [&](int xx, int a, int b, int j) {
            double sum = 0;
            for (int i = 0; i < no; ++i) sum -= 0.5 * T1(i, xx) * t(i, j, a, b);
            return sum;
        };
        for (int i = 1; i <= no; ++i)
            for (int j = 1; j <= no; ++j)
                for (int k = 1; k <= no; ++k) {
                    if (i == j && j == k) continue;
                    // All products of this test are formed in a single loop over ordered triples,
                    // each block being read in the three orders that the hole product needs. For
                    // no = 1 every triple is skipped and the whole result is zero.
                    const std::vector<double> mijk = M(i, j, k), mjki = M(j, k, i), mkji = M(k, j, i);
                    for (int a = 0; a < nu; ++a)
                        for (int b = 0; b < nu; ++b)
                            for (int c = 0; c < nu; ++c) {
                                // R(ij,ab) += sum_c sym6(M_ijk)(a,b,c) Z(c,k).
                                want[at(i - 1, a, b, j - 1)] += sym6(mijk, a, b, c) * z2[size_t(c + nu * (k - 1))];
                                // Singles kernel with the doubles.
                                z6[size_t(a + nu * (i - 1))] += (mijk[c3(a, b, c)] - mijk[c3(b, a, c)]) *
                                                                (2 * t(j - 1, k - 1, b, c) - t(j - 1, k - 1, c, b));
                                for (int l = 0; l < no; ++l) {
                                    const double bl = x4(l, a, j - 1, k - 1);
                                    want[at(l, b, c, i - 1)] -= bl * (2 * mjki[c3(a, b, c)] - mkji[c3(a, b, c)]);
                                    want[at(l, c, b, i - 1)] += bl * mijk[c3(a, b, c)];
                                }
                                // Particle kernel: A(a,b,k,i) is R(ki,ba).
                                for (int e = 0; e < nu; ++e)
                                    want[at(k - 1, b, a, i - 1)] += x5(a, e, c, j - 1) * sym1(mijk, e, c, b);
                            }
                }
        // The disconnected part can be added only when z6 is complete, because it multiplies the
        // singles with a sum over all triples.
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) want[at(i, a, b, j)] += 0.5 * T1(i, a) * z6[size_t(b + nu * j)];

        // The end index counts the words that the term's arrays take, and is passed on as the
        // number of available words. The guard words begin right there, so this also tests that
        // the layout figure is large enough for what the term really uses.
        const int64_t end = quads_layout_end(QuadsLayout::wt1t3, no, nu), guard = 16;
        // The block is filled with 3.0, so the term has to clear its own result. That result is
        // expected in the first NO^2 NU^2 words of the block.
        std::vector<double> v(static_cast<size_t>(end + guard), 3.0);
        for (int64_t k = end; k < end + guard; ++k) v[size_t(k)] = -999.0;
        drwt1t3(no, nu, v.data(), end);
        for (int64_t k = end; k < end + guard; ++k) ASSERT_EQ(v[size_t(k)], -999.0);
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_NEAR(v[k], want[k], 1e-12) << "no " << no << " nu " << nu << " at " << k;
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(un, "DELETE");
    }
}

// The T2 T3 term against its stages written as sums over the divided triples, the doubles and the integrals.
TEST_F(RankOne, DoublesTriplesTermAgainstItsSums) {
    for (auto [no, nu] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 2}}) {
        const ccmodel::Model m(no, nu, true);
        cc_open_files(no, nu, 0);
        m.write_files();
        const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u;
        for (int i = 1; i <= no; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= j; ++k) {
                    if (i == j && j == k) continue;
                    const std::vector<double> b1 = ramp(u3, 0.01 * it3(i, j, k));
                    std::vector<double> small(b1);
                    // The ramp is mapped through a sine and scaled to at most 0.01, which keeps
                    // the sums of many products of order one or less, so that an absolute
                    // tolerance of 1e-11 is meaningful for every size.
                    for (double& v : small) v = 0.01 * std::sin(v);
                    wrt3(it3(i, j, k), nu, small.data());
                }
        std::vector<double> eo(static_cast<size_t>(no)), ev(static_cast<size_t>(nu));
        for (int i = 0; i < no; ++i) eo[size_t(i)] = -1.2 + 0.25 * i;
        for (int a = 0; a < nu; ++a) ev[size_t(a)] = 0.3 + 0.35 * a;
        auto X3 = [&](int i, int j, int k) {
            std::vector<double> v(static_cast<size_t>(u3));
            rdt3n(i, j, k, nu, v.data());
            return v;
        };
        auto c3 = [&](int a, int b, int c) { return size_t(a + nu * (b + nu * c)); };
        auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        auto t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        // The term works with halved doubles in several stages. The argument order is that of the
        // layout, occupied and virtual index of the first electron and then virtual and occupied
        // of the second.
        auto H = [&](int i, int a, int b, int j) { return 0.5 * m.T(i, j, a, b); };  // element (i,a,b,j) of t/2
        auto g = [&](int p, int q, int r, int s) { return m.G(p, q, r, s); };
        auto V = [&](int a) { return m.V(a); };
        auto sym6 = [&](const std::vector<double>& v, int a, int b, int c) {
            return 2 * v[c3(a, b, c)] - v[c3(a, c, b)] - v[c3(c, b, a)];
        };
        auto sym1 = [&](const std::vector<double>& v, int a, int b, int c) {
            return 2 * v[c3(a, b, c)] - v[c3(a, c, b)] - v[c3(b, a, c)];
        };
        auto triples = [&](auto f) {
            for (int i = 1; i <= no; ++i)
                for (int j = 1; j <= no; ++j)
                    for (int k = 1; k <= no; ++k)
                        if (!(i == j && j == k)) f(i, j, k);
        };
        std::vector<double> zk(static_cast<size_t>(o * u), 0.0), z2(static_cast<size_t>(u * o), 0.0),
            rr(static_cast<size_t>(x), 0.0), bm(static_cast<size_t>(o * o * o * u), 0.0),
            vea(static_cast<size_t>(o * u3), 0.0), wk(static_cast<size_t>(o * o * o * u), 0.0),
            ek(static_cast<size_t>(o * u3), 0.0);
        // 2: Zk(i,a).
        triples([&](int i, int j, int k) {
            // Stage 2 contracts the difference of a block and its image under a and b with the
            // spin-adapted halved doubles. It leaves one occupied and one virtual index, like a
            // set of singles.
            const std::vector<double> xb = X3(i, j, k);
            for (int a = 0; a < nu; ++a)
                for (int b = 0; b < nu; ++b)
                    for (int c = 0; c < nu; ++c)
                        zk[size_t((i - 1) + no * a)] += (xb[c3(a, b, c)] - xb[c3(b, a, c)]) *
                                                        (2 * H(j - 1, b, c, k - 1) - H(j - 1, c, b, k - 1));
        });
        // 3.
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        // Stage 3 multiplies those singles-like values with integrals that have
                        // three indices of one kind, over a virtual index in the first sum and
                        // over an occupied one, with a minus sign, in the second. It assigns the
                        // result, whereas all later stages add to it.
                        double sm = 0;
                        for (int c = 0; c < nu; ++c) sm += zk[size_t(i + no * c)] * g(V(c), V(a), V(b), j);
                        for (int k = 0; k < no; ++k) sm -= zk[size_t(k + no * b)] * g(j, k, i, V(a));
                        rr[at(i, a, b, j)] = sm;
                    }
        // 4.
        for (int xx = 0; xx < nu; ++xx)
            for (int p = 0; p < no; ++p) {
                // A second singles-like matrix, this time from doubles and integrals without any
                // triples. It is contracted with the blocks only in the loop that follows, through
                // the code 6 adaptation.
                double sm = 0;
                for (int c = 0; c < nu; ++c)
                    for (int d = 0; d < nu; ++d)
                        for (int l = 0; l < no; ++l)
                            sm += 0.25 * (2 * g(V(xx), V(c), V(d), l) - g(V(xx), V(d), V(c), l)) * t(l, p, d, c);
                for (int k = 0; k < no; ++k)
                    for (int l = 0; l < no; ++l)
                        for (int e = 0; e < nu; ++e)
                            sm -= 0.25 * (2 * g(p, k, l, V(e)) - g(p, l, k, V(e))) * t(k, l, xx, e);
                z2[size_t(xx + nu * p)] = sm;
            }
        triples([&](int i, int j, int k) {
            const std::vector<double> xb = X3(i, j, k);
            for (int a = 0; a < nu; ++a)
                for (int b = 0; b < nu; ++b)
                    for (int c = 0; c < nu; ++c) rr[at(i - 1, a, b, j - 1)] += sym6(xb, a, b, c) * z2[size_t(c + nu * (k - 1))];
        });
        // 5: B(r,x,p,q) = Wm(p,q,x,r).
        for (int p = 0; p < no; ++p)
            for (int q = 0; q < no; ++q)
                for (int xx = 0; xx < nu; ++xx)
                    for (int r = 0; r < no; ++r) {
                        // The factor with three occupied indices. Its first part contracts both
                        // virtual indices of the doubles, the others one pair of each kind. It is
                        // stored with r first, the order in which the hole product takes it.
                        double sm = 0;
                        for (int c = 0; c < nu; ++c)
                            for (int d = 0; d < nu; ++d) sm += 0.5 * t(p, q, d, c) * g(V(xx), V(d), V(c), r);
                        for (int l = 0; l < no; ++l)
                            for (int d = 0; d < nu; ++d)
                                sm += 0.5 * g(q, r, l, V(d)) * (2 * t(l, p, d, xx) - t(l, p, xx, d)) -
                                      0.5 * g(q, l, r, V(d)) * t(l, p, d, xx) - 0.5 * g(p, l, r, V(d)) * t(l, q, xx, d);
                        bm[size_t(r + no * (xx + nu * (p + no * q)))] = sm;
                    }
        auto three_block = [&](std::vector<double>& A, int mm, auto B) {
            // The hole product of the triples, written once for three uses of its shape: A has the
            // first index of extent mm, and the second factor is given as a function so that its
            // storage order does not matter. Stage 5 uses it with the occupied extent, stage 8
            // with the virtual one.
            triples([&](int i, int j, int k) {
                const std::vector<double> xjki = X3(j, k, i), xkji = X3(k, j, i), xijk = X3(i, j, k);
                for (int l = 0; l < mm; ++l)
                    for (int a = 0; a < nu; ++a) {
                        const double bl = B(l, a, j - 1, k - 1);
                        for (int b = 0; b < nu; ++b)
                            for (int c = 0; c < nu; ++c) {
                                A[size_t(l + mm * (b + nu * (c + nu * (i - 1))))] -=
                                    bl * (2 * xjki[c3(a, b, c)] - xkji[c3(a, b, c)]);
                                A[size_t(l + mm * (c + nu * (b + nu * (i - 1))))] += bl * xijk[c3(a, b, c)];
                            }
                    }
            });
        };
        three_block(rr, no, [&](int l, int a, int j, int k) { return bm[size_t(l + no * (a + nu * (j + no * k)))]; });
        // 6: VEa(x,y,z,l); the particle kernel with B(z,y,x,l) = VEa(x,y,z,l) and A(a,b,k,i) = R(ki,ba).
        for (int xx = 0; xx < nu; ++xx)
            for (int y = 0; y < nu; ++y)
                for (int z = 0; z < nu; ++z)
                    for (int l = 0; l < no; ++l) {
                        // The counterpart with three virtual indices and one occupied index. The
                        // particle product reads it with the first and third index exchanged,
                        // which the comment in the loop below spells out for one element.
                        double sm = 0;
                        for (int k = 0; k < no; ++k)
                            for (int mq = 0; mq < no; ++mq) sm += 0.5 * t(k, mq, y, xx) * g(l, mq, k, V(z));
                        for (int c = 0; c < nu; ++c)
                            for (int k = 0; k < no; ++k)
                                sm += 0.5 * g(V(z), V(y), V(c), k) * (2 * t(k, l, c, xx) - t(k, l, xx, c)) -
                                      0.5 * g(V(c), V(y), V(z), k) * t(k, l, c, xx) -
                                      0.5 * g(V(c), V(xx), V(z), k) * t(k, l, y, c);
                        vea[size_t(xx + nu * (y + nu * (z + nu * l)))] = sm;
                    }
        triples([&](int i, int j, int k) {
            const std::vector<double> xb = X3(i, j, k);
            for (int a = 0; a < nu; ++a)
                for (int b = 0; b < nu; ++b)
                    for (int e = 0; e < nu; ++e)
                        for (int f = 0; f < nu; ++f)
                            // B(a,e,f,j) = VEa(f,e,a,j)
                            rr[at(k - 1, b, a, i - 1)] +=
                                vea[size_t(f + nu * (e + nu * (a + nu * (j - 1))))] * sym1(xb, e, f, b);
        });
        // 7: Wk(m,d,k,i) and its five products.
        triples([&](int i, int j, int k) {
            // Triples contracted with halved doubles over two virtual indices, leaving three
            // occupied and one virtual index. This is formed for all triples before any of its
            // products with integrals is taken.
            const std::vector<double> xb = X3(i, j, k);
            for (int l = 0; l < no; ++l)
                for (int c = 0; c < nu; ++c)
                    for (int a = 0; a < nu; ++a)
                        for (int b = 0; b < nu; ++b)
                            wk[size_t(l + no * (c + nu * ((k - 1) + no * (i - 1))))] += H(l, a, b, j - 1) * sym1(xb, a, b, c);
        });
        auto WK = [&](int mq, int d, int k, int i) { return wk[size_t(mq + no * (d + nu * (k + no * i)))]; };
        // 8: Ek(x,y,z,l) with B(l,a,j,k) = H(j,a,l,k).
        three_block(ek, nu, [&](int l, int a, int j, int k) { return H(j, a, l, k); });
        auto EK = [&](int xx, int y, int z, int l) { return ek[size_t(xx + nu * (y + nu * (z + nu * l)))]; };
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        // Stages 7 and 8 give ten products with integrals. Two of them, in the
                        // first loop, mix integrals of the other kind; the remaining eight come in
                        // fours, where the factor -2 belongs to the direct product and the ones to
                        // its exchanges.
                        double sm = 0;
                        for (int mq = 0; mq < no; ++mq)
                            for (int d = 0; d < nu; ++d) {
                                sm -= g(V(d), V(a), V(b), mq) * WK(mq, d, i, j);
                                sm -= EK(d, a, b, mq) * g(j, mq, i, V(d));
                            }
                        for (int mq = 0; mq < no; ++mq)
                            for (int n = 0; n < no; ++n)
                                sm += -2 * WK(mq, a, i, n) * g(mq, n, j, V(b)) + WK(mq, a, i, n) * g(j, n, mq, V(b)) +
                                      WK(mq, a, n, i) * g(mq, n, j, V(b)) + WK(mq, b, n, i) * g(j, n, mq, V(a));
                        for (int c = 0; c < nu; ++c)
                            for (int d = 0; d < nu; ++d)
                                sm += -2 * g(V(c), V(d), V(a), i) * EK(c, d, b, j) + g(V(a), V(d), V(c), i) * EK(c, d, b, j) +
                                      g(V(c), V(d), V(a), i) * EK(c, b, d, j) + g(V(b), V(d), V(c), i) * EK(c, a, d, j);
                        rr[at(i, a, b, j)] += sm;
                    }
        // 9: P(R) against t and t1st.
        double e1 = 0, e2 = 0;
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        // The energies need the paired residual. It is formed on the fly for each
                        // element and contracted with the spin combination of the doubles for the
                        // first sum and of the first-order doubles for the second.
                        const double pr = at(i, a, b, j) == at(j, b, a, i) ? 2 * rr[at(i, a, b, j)]
                                                                           : rr[at(i, a, b, j)] + rr[at(j, b, a, i)];
                        auto first = [&](int a1, int b1) {
                            return g(V(a1), i, V(b1), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a1)] - ev[size_t(b1)]);
                        };
                        e1 += pr * (2 * t(i, j, a, b) - t(i, j, b, a));
                        e2 += pr * (2 * first(a, b) - first(b, a));
                    }

        // Two scratch arrays have lengths set by a maximum: one of NU^3 and NO^2 NU^2, the other
        // of NU^3 and NO^3 NU. For (3,4) these are 144 and 108; for (1,2) the cube of 8 words is
        // the larger one in both.
        const int64_t mx2 = std::max(u3, x), mx1 = std::max(u3, o * o * o * u);
        std::vector<double> z(static_cast<size_t>(o * u)), sb(static_cast<size_t>(mx2)), va(static_cast<size_t>(o * u3)),
            hb(static_cast<size_t>(x)), wb(static_cast<size_t>(mx1)), r(static_cast<size_t>(x));
        // Non-zero starting values make sure that the term adds to EN51. Afterwards ET3 has to
        // hold the same totals, starting values included, because later steps take the triples
        // part from there.
        EN51.e = {0, 0.5, -0.25};
        t2wwt3(no, nu, z.data(), sb.data(), va.data(), hb.data(), wb.data(), r.data(), eo.data(), ev.data());
        const std::string what = " no " + std::to_string(no) + " nu " + std::to_string(nu);
        EXPECT_NEAR(EN51.e[1], 0.5 + e1, 1e-11) << what;
        EXPECT_NEAR(EN51.e[2], -0.25 + e2, 1e-11) << what;
        EXPECT_EQ(ET3.e[1], EN51.e[1]);
        EXPECT_EQ(ET3.e[2], EN51.e[2]);
        // The residual has been used up in the energies and is handed back as zeros, so the next
        // term can add to the same array without clearing it first.
        for (double v : r) ASSERT_EQ(v, 0.0);
        // One occupied orbital has no triples, so both energies vanish there. For the other sizes
        // the value has to be well above the tolerance, or the comparison would show nothing.
        if (no > 1) {
            EXPECT_GT(std::abs(e1), 1e-6) << "the fixture's triples contribute" << what;
        }
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(un, "DELETE");
    }
}

// The renormalised rank-one records, the particle-particle kernel and the four-hole two-particle
// intermediate against their sums, with the particle-particle records, CCT2AMP records 6 and 7
// and the four-occupied intermediate filled with distinct values.
TEST_F(RankOne, RenormalisedIntermediatesAgainstTheirSums) {
    for (auto [no, nu] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 2}}) {
        const ccmodel::Model m(no, nu, true);
        // The last argument is 1 here, and the test goes on to use unit 85 for the four-occupied
        // intermediate, which it fills by hand in record 3.
        cc_open_files(no, nu, 1);
        m.write_files();
        open_quads(no, nu);
        const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u, mx2 = std::max(u3, x), o4 = o * o * o * o;
        std::vector<std::vector<double>> e(static_cast<size_t>(nu));
        for (int d = 0; d < nu; ++d) {
            // The records of the particle-particle file are filled with values that have no
            // symmetry in x, y and z. Each sum therefore shows in which order the routine takes
            // the three indices of a record.
            e[size_t(d)] = ramp(u3, 0.2 * d - 1.0);
            for (double& v : e[size_t(d)]) v = std::cos(v);
            wrvpp(d + 1, nu, e[size_t(d)].data());
        }
        std::vector<double> r6 = ramp(x, 0.1), r7 = ramp(x, -0.3), whh = ramp(o4, 0.05);
        for (double& v : r6) v = std::sin(v);
        for (double& v : r7) v = std::cos(1.3 * v);
        for (double& v : whh) v = std::sin(2.1 * v);
        wo2(6, no, nu, r6.data());
        wo2(7, no, nu, r7.data());
        wccfl(85, 3, o4, whh.data());
        std::vector<double> eo(static_cast<size_t>(no)), ev(static_cast<size_t>(nu));
        for (int i = 0; i < no; ++i) eo[size_t(i)] = -1.1 + 0.2 * i;
        for (int a = 0; a < nu; ++a) ev[size_t(a)] = 0.4 + 0.3 * a;
        auto t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        auto t1 = [&](int i, int j, int a, int b) {
            return m.G(m.V(a), i, m.V(b), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a)] - ev[size_t(b)]);
        };
        auto E = [&](int d, int xx, int y, int z) { return e[size_t(d)][size_t(xx + nu * (y + nu * z))]; };
        auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        const std::string what = " no " + std::to_string(no) + " nu " + std::to_string(nu);

        std::vector<double> blk(static_cast<size_t>(o * u * u + 2 * x + mx2));
        double* a = blk.data();
        rank1cr(no, nu, a, a + o * u * u, a + o * u * u + x, a + o * u * u + 2 * x, eo.data(), ev.data());
        // The renormalised matrices go to other records of the same file than the plain ones: the
        // NO by NO matrix to record 2, the four-occupied matrix to the NO^2 records from NO^2 + 3
        // on, which is code 4. Both sets can therefore exist side by side.
        const std::vector<double> ihh2 = record(41, 2, o * o);
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j) {
                double sum = 0;
                for (int l = 0; l < no; ++l)
                    for (int c = 0; c < nu; ++c)
                        for (int d = 0; d < nu; ++d) sum += 0.5 * (2 * t(i, l, d, c) - t(l, i, d, c)) * t1(l, j, c, d);
                ASSERT_NEAR(ihh2[size_t(i + no * j)], sum, 1e-12) << "Ihh2" << what;
            }
        for (int l = 0; l < no; ++l)
            for (int k = 0; k < no; ++k) {
                // Column k + NO l of code 4. For NO = 2 the first of these is record 7, directly
                // after the columns of code 3 in records 3 to 6.
                const std::vector<double> col = record(41, o * o + 3 + k + o * l, o * o);
                for (int j = 0; j < no; ++j)
                    for (int i = 0; i < no; ++i) {
                        double sum = 0;
                        for (int c = 0; c < nu; ++c)
                            for (int d = 0; d < nu; ++d) sum += 0.5 * t(i, j, c, d) * t1(k, l, d, c);
                        ASSERT_NEAR(col[size_t(i + no * j)], sum, 1e-12) << "Ihhhh2" << what;
                    }
            }
        // Sets 4, 5 and 6 as this routine defines them: set 4 contracts the doubles with the
        // particle-particle records, the other two multiply doubles with first-order doubles. They
        // are stored under the same numbers as those of rank1 and replace them, so a term that
        // needs the plain sets has to run before this routine.
        auto xs = [&](int st, int p, int xx, int y, int q) {
            double sum = 0;
            if (st == 4)
                for (int c = 0; c < nu; ++c)
                    for (int d = 0; d < nu; ++d) sum += 0.5 * t(p, q, c, d) * E(d, c, y, xx);
            for (int k = 0; k < no; ++k)
                for (int c = 0; c < nu; ++c) {
                    if (st == 5)
                        sum += 0.5 * t1(q, k, y, c) * (2 * t(k, p, c, xx) - t(p, k, c, xx)) - 0.5 * t1(q, k, c, y) * t(k, p, c, xx);
                    if (st == 6) sum -= 0.5 * t1(q, k, c, y) * t(k, p, xx, c);
                }
            return sum;
        };
        for (int st : {4, 5, 6})
            for (int p = 0; p < no; ++p) {
                const std::vector<double> r = record(79, o * (st - 1) + p + 1, o * u * u);
                for (int q = 0; q < no; ++q)
                    for (int y = 0; y < nu; ++y)
                        for (int xx = 0; xx < nu; ++xx)
                            ASSERT_NEAR(r[size_t(xx + nu * (y + nu * q))], xs(st, p, xx, y, q), 1e-12) << "X" << st << "'" << what;
            }

        // The particle-particle kernel.
        const std::vector<double> rv = ramp(u * u, 0.3);
        // The kernel forms C(z,c) = -sum over x and y of R(x,y) [2 E_c(x,y,z) - E_c(x,z,y)]. It is
        // the counterpart of vt4 with the dressed records in place of the integrals, and reads
        // record c for column c.
        std::vector<double> cube(static_cast<size_t>(u3)), cm(static_cast<size_t>(u * u));
        vt4cr(nu, rv.data(), cube.data(), cm.data());
        for (int c = 0; c < nu; ++c)
            for (int z = 0; z < nu; ++z) {
                double want = 0;
                for (int y = 0; y < nu; ++y)
                    for (int xx = 0; xx < nu; ++xx) want -= rv[size_t(xx + nu * y)] * (2 * E(c, xx, y, z) - E(c, xx, z, y));
                ASSERT_NEAR(cm[size_t(z + nu * c)], want, 1e-12) << "vt4cr" << what;
            }

        // The four-hole two-particle intermediate.
        std::vector<double> w4(static_cast<size_t>(o * u * u + 6 * x + o4));
        double* w = w4.data();
        inth4p2m(no, nu, w, w + o * u * u, w + o * u * u + x, w + o * u * u + 2 * x, w + o * u * u + 3 * x,
                 w + o * u * u + 4 * x, w + o * u * u + 4 * x + o4);
        auto R6 = [&](int j, int y, int c, int q) { return r6[at(j, y, c, q)]; };
        auto R7 = [&](int p, int xx, int c, int q) { return r7[at(p, xx, c, q)]; };
        auto W = [&](int p, int q, int r, int s2) { return whh[size_t(p + no * (q + no * (r + no * s2)))]; };
        // One half of an element: doubles times CCT2AMP record 6, doubles times record 7, and
        // minus half the doubles times the four-occupied intermediate.
        auto B = [&](int i, int j, int xx, int y, int q, int p) {
            double sum = 0;
            for (int c = 0; c < nu; ++c) sum += t(p, i, c, xx) * R6(j, y, c, q) + t(j, i, y, c) * R7(p, xx, c, q);
            for (int k = 0; k < no; ++k) sum -= 0.5 * t(k, i, y, xx) * W(j, p, k, q);
            return sum;
        };
        for (int j = 0; j < no; ++j)
            for (int i = 0; i < no; ++i) {
                // The record of the pair (i,j) is i + NO j + 1, and it holds the element plus the
                // one with i and j and also x and y exchanged. Records (i,j) and (j,i) thus carry
                // the same numbers with x and y transposed.
                const std::vector<double> rec = record(43, i + o * j + 1, x);
                for (int p = 0; p < no; ++p)
                    for (int q = 0; q < no; ++q)
                        for (int y = 0; y < nu; ++y)
                            for (int xx = 0; xx < nu; ++xx)
                                ASSERT_NEAR(rec[size_t(xx + nu * (y + nu * (q + no * p)))],
                                            B(i, j, xx, y, q, p) + B(j, i, y, xx, q, p), 1e-12)
                                    << "BBBB43 (" << i << "," << j << ")" << what;
            }
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 85, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
    }
}

// The renormalised particle-particle term against its stages written as sums, ended by its
// renormalised accumulation.
TEST_F(RankOne, RenormalisedParticleParticleTermAgainstItsStages) {
    for (auto [no, nu] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 2}}) {
        const ccmodel::Model m(no, nu, true);
        cc_open_files(no, nu, 0);
        m.write_files();
        open_quads(no, nu);
        cc_open(61, 700, "NMRINT1");
        const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u, mx2 = std::max(u3, x);
        std::vector<std::vector<double>> e(static_cast<size_t>(nu));
        for (int d = 0; d < nu; ++d) {
            e[size_t(d)] = ramp(u3, 0.3 * d + 0.1);
            for (double& v : e[size_t(d)]) v = 0.5 * std::sin(1.7 * v);
            wrvpp(d + 1, nu, e[size_t(d)].data());
        }
        std::vector<double> eo(static_cast<size_t>(no)), ev(static_cast<size_t>(nu));
        for (int i = 0; i < no; ++i) eo[size_t(i)] = -1.0 + 0.2 * i;
        for (int a = 0; a < nu; ++a) ev[size_t(a)] = 0.5 + 0.3 * a;
        {
            // One scratch block serves both preparation calls and is long enough for either: the
            // cube, two doubles-shaped arrays and the larger array for the first, with NO NU^2
            // more words for the second.
            std::vector<double> blk(static_cast<size_t>(u3 + 2 * x + mx2 + o * u * u));
            double* a = blk.data();
            // The order matters. rank1 writes all eight sets and the virtual matrix, and rank1cr
            // then replaces sets 4 to 6. The term needs sets 1 and 2 of the first routine and set
            // 4 of the second.
            rank1(no, nu, a, a + u3, a + u3 + x, a + u3 + 2 * x);
            rank1cr(no, nu, a, a + o * u * u, a + o * u * u + x, a + o * u * u + 2 * x, eo.data(), ev.data());
        }
        std::vector<double> ipp(static_cast<size_t>(u * u)), buf(static_cast<size_t>(o * u * u));
        std::vector<std::vector<double>> xs(9, std::vector<double>(static_cast<size_t>(x)));
        rintpp(1, nu, ipp.data());
        for (int st : {1, 2, 4}) rintvo(st, no, nu, buf.data(), xs[size_t(st)].data());
        auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        auto X = [&](int st, int p, int xx, int y, int q) { return xs[size_t(st)][at(p, xx, y, q)]; };
        auto Ip = [&](int a, int b) { return ipp[size_t(a + nu * b)]; };
        auto t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        auto E = [&](int d, int xx, int y, int z) { return e[size_t(d)][size_t(xx + nu * (y + nu * z))]; };
        auto four = [&](int p, int q, int xx, int y) { return size_t(p + no * (q + no * (xx + nu * y))); };

        std::vector<double> zz(static_cast<size_t>(u * u)), hh(static_cast<size_t>(u * u)), dd(static_cast<size_t>(x)),
            gg(static_cast<size_t>(x)), gp(static_cast<size_t>(x)), mm(static_cast<size_t>(x)), nn(static_cast<size_t>(x)),
            ff(static_cast<size_t>(x)), f2(static_cast<size_t>(x)), s1(static_cast<size_t>(u3 * u)), s2(static_cast<size_t>(u3 * u));
        for (int ee = 0; ee < nu; ++ee)
            for (int a = 0; a < nu; ++a) {
                // The same two virtual matrices as in the plain term, with the particle-particle
                // records in place of the four-virtual integrals. These records have less symmetry
                // than integrals, so the order of the three indices in a record now matters in
                // every product.
                double v1 = 0, v5 = 0;
                for (int xx = 0; xx < nu; ++xx)
                    for (int y = 0; y < nu; ++y) v1 -= Ip(xx, y) * (2 * E(a, xx, y, ee) - E(a, xx, ee, y));
                for (int k = 0; k < no; ++k)
                    for (int l = 0; l < no; ++l)
                        for (int f = 0; f < nu; ++f) v5 -= (2 * X(4, l, f, ee, k) - X(4, k, f, ee, l)) * t(k, l, f, a);
                zz[size_t(ee + nu * a)] = v1;
                hh[size_t(ee + nu * a)] = v5;
            }
        for (int p = 0; p < no; ++p)
            for (int q = 0; q < no; ++q)
                for (int xx = 0; xx < nu; ++xx)
                    for (int y = 0; y < nu; ++y) {
                        // Follows the plain term stage by stage: v2 with the virtual matrix, v3
                        // and v4 from sets 1 and 2, v7 and v8 from set 4, v9 and v10 from sets 1
                        // and 2 with the records. Only the last two differ in which index of the
                        // record is summed.
                        double v2 = 0, v3 = 0, v4 = 0, v7 = 0, v8 = 0, v9 = 0, v10 = 0;
                        for (int ee = 0; ee < nu; ++ee) v2 += t(p, q, xx, ee) * Ip(ee, y);
                        for (int ee = 0; ee < nu; ++ee)
                            for (int mq = 0; mq < no; ++mq) {
                                v3 += 0.5 * ((2 * t(p, mq, xx, ee) - t(p, mq, ee, xx)) * X(1, q, y, ee, mq) -
                                             t(p, mq, xx, ee) * X(2, q, y, ee, mq));
                                v4 -= 0.5 * t(p, mq, ee, xx) * X(2, q, y, ee, mq);
                                v7 += (2 * X(4, mq, xx, ee, p) - X(4, p, xx, ee, mq)) * t(mq, q, ee, y) -
                                      X(4, mq, xx, ee, p) * t(mq, q, y, ee);
                                v8 += 0.5 * X(4, p, xx, ee, mq) * t(mq, q, y, ee);
                            }
                        for (int ee = 0; ee < nu; ++ee)
                            for (int f = 0; f < nu; ++f) {
                                v9 += X(1, p, ee, f, q) * E(y, ee, xx, f);
                                v10 += X(1, p, f, ee, q) * E(y, ee, f, xx) + X(2, p, f, ee, q) * E(y, ee, xx, f) -
                                       2 * X(2, p, f, ee, q) * E(y, ee, f, xx);
                            }
                        dd[four(p, q, xx, y)] = v2;
                        gg[at(p, xx, y, q)] = v3;
                        gp[at(p, xx, y, q)] = v4;
                        mm[at(p, xx, y, q)] = v7;
                        nn[at(p, xx, y, q)] = v8;
                        ff[four(p, q, xx, y)] = v9;
                        f2[four(p, q, xx, y)] = v10;
                    }
        for (int b = 0; b < nu; ++b)
            for (int xx = 0; xx < nu; ++xx)
                for (int c = 0; c < nu; ++c)
                    for (int d = 0; d < nu; ++d) {
                        double v1 = 0, v2 = 0;
                        for (int l = 0; l < no; ++l)
                            for (int mq = 0; mq < no; ++mq)
                                for (int ee = 0; ee < nu; ++ee) {
                                    // Stage 6 is split into two cubes per b, because direct and
                                    // exchanged products have to meet the doubles with c and d in
                                    // different order. k1 and k2 are sums over f that do not
                                    // depend on d, so each is formed once per e and then
                                    // multiplied by the last doubles factor.
                                    double k1 = 0, k2 = 0;
                                    for (int f = 0; f < nu; ++f) {
                                        k1 += (2 * t(l, mq, f, xx) - t(l, mq, xx, f)) * E(b, ee, f, c) -
                                              t(mq, l, xx, f) * E(b, ee, c, f);
                                        k2 -= t(l, mq, xx, f) * E(b, ee, c, f);
                                    }
                                    v1 -= 0.5 * k1 * t(mq, l, d, ee);
                                    v2 -= 0.5 * k2 * t(mq, l, d, ee);
                                }
                        s1[size_t(xx + nu * (c + nu * (d + nu * b)))] = v1;
                        s2[size_t(xx + nu * (c + nu * (d + nu * b)))] = v2;
                    }
        std::vector<double> want(static_cast<size_t>(x), 0.0);
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        // The final sum reads the records with a or b as the record number and
                        // takes dd, gg and gp with i and j exchanged compared with the plain term.
                        // This goes with the index orders in which the records are stored.
                        double sm = 0;
                        for (int ee = 0; ee < nu; ++ee) {
                            sm += t(i, j, ee, b) * zz[size_t(ee + nu * a)] + t(j, i, b, ee) * hh[size_t(ee + nu * a)];
                            for (int f = 0; f < nu; ++f)
                                sm += E(b, a, f, ee) * dd[four(j, i, ee, f)] + E(a, b, f, ee) * gg[at(j, f, ee, i)] +
                                      E(a, b, ee, f) * gp[at(j, f, ee, i)];
                        }
                        for (int c = 0; c < nu; ++c)
                            for (int d = 0; d < nu; ++d)
                                sm += s1[size_t(a + nu * (c + nu * (d + nu * b)))] * t(j, i, c, d) +
                                      s2[size_t(a + nu * (c + nu * (d + nu * b)))] * t(j, i, d, c);
                        for (int ee = 0; ee < nu; ++ee)
                            for (int mq = 0; mq < no; ++mq) {
                                sm += (t(i, mq, a, ee) - 0.5 * t(i, mq, ee, a)) * mm[at(mq, ee, b, j)];
                                sm += t(i, mq, a, ee) * nn[at(mq, ee, b, j)] + t(i, mq, ee, b) * nn[at(mq, ee, a, j)];
                                sm += (2 * t(i, mq, a, ee) - t(i, mq, ee, a)) * ff[four(mq, j, ee, b)];
                                sm -= t(i, mq, a, ee) * f2[four(j, mq, ee, b)] + t(i, mq, ee, b) * f2[four(j, mq, ee, a)];
                            }
                        want[at(i, a, b, j)] = sm;
                    }
        // P(R), its two contractions, then halved.
        std::vector<double> pr(want.size());
        double e7 = 0, e8 = 0;
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        // The pairing is done into a new array. The energies are then sums over
                        // the paired values, while the array handed back by the term holds half of
                        // them.
                        const size_t k = at(i, a, b, j), kk = at(j, b, a, i);
                        pr[k] = k == kk ? 2 * want[k] : want[k] + want[kk];
                    }
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        auto first = [&](int a1, int b1) {
                            return m.G(m.V(a1), i, m.V(b1), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a1)] - ev[size_t(b1)]);
                        };
                        e7 += pr[at(i, a, b, j)] * (2 * t(i, j, a, b) - t(i, j, b, a));
                        e8 += pr[at(i, a, b, j)] * (2 * first(a, b) - first(b, a));
                    }

        // Lengths in order: larger, doubles, larger, doubles, cube, cube, doubles. For (2,3) this
        // makes 2 * 36 + 3 * 36 + 2 * 27 = 234 words before the guards.
        const int64_t words = 2 * mx2 + 3 * x + 2 * u3, guard = 32;
        std::vector<double> block(static_cast<size_t>(words + guard));
        for (int64_t k = words; k < words + guard; ++k) block[size_t(k)] = -222.0;
        // The result array starts at 7.0 on purpose. Unlike the plain T2-squared terms in these
        // tests, which get a cleared array, this one has to begin its residual itself.
        std::vector<double> r(static_cast<size_t>(x), 7.0);
        double* w = block.data();
        // The term ends with its own accumulation in members 7 and 8 and adds to what is there.
        // ENTEMP is set to zero, since that accumulation also adds its two members.
        T4TOT.t4[7] = 0.25;
        T4TOT.t4[8] = -0.125;
        ENTEMP.e = {0, 0.0, 0.0};
        t2ppt2sqcr(no, nu, w, w + mx2, w + mx2 + x, w + 2 * mx2 + x, w + 2 * mx2 + 2 * x, w + 2 * mx2 + 2 * x + u3,
                   w + 2 * mx2 + 2 * x + 2 * u3, r.data(), eo.data(), ev.data());
        for (int64_t k = words; k < words + guard; ++k) ASSERT_EQ(block[size_t(k)], -222.0);
        const std::string what = " no " + std::to_string(no) + " nu " + std::to_string(nu);
        for (size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(r[k], 0.5 * pr[k], 1e-12) << what << " at " << k;
        EXPECT_NEAR(T4TOT.t4[7], 0.25 + e7, 1e-11) << what;
        EXPECT_NEAR(T4TOT.t4[8], -0.125 + e8, 1e-11) << what;
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
    }
}

// The renormalised hole-hole term against its lines written as sums over the pair records, with
// every record it reads filled with distinct values.
TEST_F(RankOne, RenormalisedHoleHoleTermAgainstItsLines) {
    for (auto [no, nu] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 2}}) {
        const ccmodel::Model m(no, nu, true);
        cc_open_files(no, nu, 0);
        m.write_files();
        open_quads(no, nu);
        const int64_t o = no, u = nu, x = o * o * u * u, o4 = o * o * o * o;
        cc_close(41, "DELETE");
        cc_open(41, o * o, "AABB41");
        std::vector<std::vector<double>> gs;
        // Every pair record is filled independently, without the symmetry that the real records
        // have under exchange of the pair. Each use of a record in the term can then be told from
        // the use of its partner.
        for (int64_t r = 0; r < o * o; ++r) {
            gs.push_back(ramp(x, 0.37 * double(r) - 0.5));
            for (double& v : gs.back()) v = 0.3 * std::sin(v);
            wccfl(43, r + 1, x, gs.back().data());
        }
        std::vector<double> i4 = ramp(o4, 0.2), i4b = ramp(o4, -0.6), ih = ramp(o * o, 0.9), ih2 = ramp(o * o, -0.1);
        // Cosines of the ramps keep the values within one and free of any symmetry. The two
        // four-occupied matrices go to codes 3 and 4, the two small ones to codes 1 and 2: the
        // plain and the first-order version of each.
        for (auto* v : {&i4, &i4b, &ih, &ih2})
            for (double& y : *v) y = std::cos(y);
        vrinthh(3, no * no, i4.data());
        vrinthh(4, no * no, i4b.data());
        vrinthh(1, no, ih.data());
        vrinthh(2, no, ih2.data());
        std::vector<std::vector<double>> xs(9);
        std::vector<double> buf(static_cast<size_t>(o * u * u));
        // Sets 1 and 2 belong to the plain residual, sets 5 and 6 play the same part for the
        // first-order one. All are written directly, so neither rank1 nor rank1cr is needed for
        // this test.
        for (int st : {1, 2, 5, 6}) {
            xs[size_t(st)] = ramp(x, 0.11 * st);
            for (double& y : xs[size_t(st)]) y = 0.4 * std::sin(y);
            vrintvo(st, no, nu, buf.data(), xs[size_t(st)].data());
        }
        std::vector<double> eo(static_cast<size_t>(no)), ev(static_cast<size_t>(nu));
        for (int i = 0; i < no; ++i) eo[size_t(i)] = -1.3 + 0.2 * i;
        for (int a = 0; a < nu; ++a) ev[size_t(a)] = 0.2 + 0.3 * a;
        auto at = [&](int i, int a, int b, int j) { return size_t(i + no * (a + nu * (b + nu * j))); };
        // Gs_{g,h}(x,y,q,p) of the lines: record h + NO (g-1), that of the pair (h,g).
        auto G = [&](int g, int h, int xx, int y, int q, int p) {
            return gs[size_t(h + no * g)][size_t(xx + nu * (y + nu * (q + no * p)))];
        };
        auto t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        auto build = [&](const std::vector<double>& I, const std::vector<double>& x1, const std::vector<double>& x2,
                         const std::vector<double>& hh) {
            // One function builds both residuals: they have the same lines and differ only in the
            // four stored factors. The pair records are common to both.
            auto I4 = [&](int p, int q, int r, int s2) { return I[size_t(p + no * (q + no * (r + no * s2)))]; };
            auto X1 = [&](int k, int a, int c, int l) { return x1[at(k, a, c, l)]; };
            auto X2 = [&](int k, int a, int c, int l) { return x2[at(k, a, c, l)]; };
            auto IH = [&](int k, int l) { return hh[size_t(k + no * l)]; };
            std::vector<double> r(static_cast<size_t>(x), 0.0);
            for (int i = 0; i < no; ++i)
                for (int j = 0; j < no; ++j)
                    for (int a = 0; a < nu; ++a)
                        for (int b = 0; b < nu; ++b) {
                            // All lines are linear in the pair records and in one stored factor.
                            // The record is chosen by two of the occupied indices, one of them
                            // often summed, so the term has to go through all NO^2 records even
                            // for a single element of the result.
                            double sm = 0;
                            for (int k = 0; k < no; ++k)
                                for (int l = 0; l < no; ++l) {
                                    for (int mq = 0; mq < no; ++mq) {
                                        sm -= G(l, mq, a, b, k, j) * I4(k, i, mq, l);
                                        sm += G(j, l, a, b, k, mq) * (2 * I4(k, i, l, mq) - I4(i, k, l, mq));
                                    }
                                    for (int c = 0; c < nu; ++c) {
                                        sm -= X1(k, a, c, l) * (2 * G(j, l, c, b, k, i) - G(j, l, b, c, k, i));
                                        sm += X2(k, a, c, l) * G(j, l, c, b, k, i) + G(j, l, a, c, k, i) * X2(k, b, c, l);
                                        sm += X1(k, a, c, l) * G(j, i, c, b, k, l) - 2 * X2(k, a, c, l) * G(j, i, c, b, k, l);
                                    }
                                    sm += (G(j, l, a, b, k, i) - G(j, i, a, b, k, l)) * IH(k, l);
                                }
                            r[at(i, a, b, j)] = sm;
                        }
            return r;
        };
        // The first residual takes the plain factors, the second those made with the first-order
        // doubles.
        const std::vector<double> rr = build(i4, xs[1], xs[2], ih), rq = build(i4b, xs[5], xs[6], ih2);
        auto paired = [&](const std::vector<double>& v) {
            std::vector<double> p(v.size());
            for (int i = 0; i < no; ++i)
                for (int j = 0; j < no; ++j)
                    for (int a = 0; a < nu; ++a)
                        for (int b = 0; b < nu; ++b) {
                            const size_t k = at(i, a, b, j), kk = at(j, b, a, i);
                            p[k] = k == kk ? 2 * v[k] : v[k] + v[kk];
                        }
            return p;
        };
        const std::vector<double> pr = paired(rr), pq = paired(rq);
        // Three contractions of the paired arrays: the first residual with the doubles, the second
        // residual with the doubles, and the first residual with the first-order doubles.
        double et = 0, eqt = 0, e1 = 0;
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) {
                        auto first = [&](int a1, int b1) {
                            return m.G(m.V(a1), i, m.V(b1), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a1)] - ev[size_t(b1)]);
                        };
                        et += pr[at(i, a, b, j)] * (2 * t(i, j, a, b) - t(i, j, b, a));
                        eqt += pq[at(i, a, b, j)] * (2 * t(i, j, a, b) - t(i, j, b, a));
                        e1 += pr[at(i, a, b, j)] * (2 * first(a, b) - first(b, a));
                    }
        std::vector<double> ws(static_cast<size_t>(o * u * u)), ihh2(static_cast<size_t>(o * o));
        std::vector<std::vector<double>> h(4, std::vector<double>(static_cast<size_t>(o4))),
            big(8, std::vector<double>(static_cast<size_t>(x)));
        // Distinct starting values for the two sums, so that a mix-up of members 7 and 8 shows as
        // well as an assignment in place of an addition.
        T4TOT.t4[7] = 1.0;
        T4TOT.t4[8] = 2.0;
        t2hhvt(no, nu, ws.data(), ihh2.data(), h[0].data(), h[1].data(), h[2].data(), h[3].data(), big[0].data(),
               big[1].data(), big[2].data(), big[3].data(), big[4].data(), big[5].data(), big[6].data(), big[7].data(),
               eo.data(), ev.data());
        const std::string what = " no " + std::to_string(no) + " nu " + std::to_string(nu);
        // Both doubles contractions are first left in ENTEMP, and the accumulation of the first
        // residual then adds them. Member 7 therefore gains et twice, once from that residual
        // itself and once from ENTEMP 1, while member 8 gains e1 and eqt.
        EXPECT_NEAR(ENTEMP.e[1], et, 1e-11) << what;
        EXPECT_NEAR(ENTEMP.e[2], eqt, 1e-11) << what;
        EXPECT_NEAR(T4TOT.t4[7], 1.0 + 2 * et, 1e-11) << what;
        EXPECT_NEAR(T4TOT.t4[8], 2.0 + e1 + eqt, 1e-11) << what;
        for (size_t k = 0; k < pr.size(); ++k) ASSERT_NEAR(big[6][k], 0.5 * pr[k], 1e-12) << what;
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 86}) cc_close(un, "DELETE");
    }
}

// With one occupied orbital no quadruple excitation exists: the hole-particle and the
// particle-particle T2-squared terms contract to zero with the doubles.
TEST_F(RankOne, OneOccupiedOrbitalGivesNoHoleParticleOrParticleParticleEnergy) {
    const int no = 1, nu = 4;
    const ccmodel::Model m(no, nu, true);
    cc_open_files(no, nu, 0);
    m.write_files();
    open_quads(no, nu);
    cc_open(61, 700, "NMRINT1");
    const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u, mx2 = std::max(u3, x);
    // The block is large enough for each of the three routines in turn: 5 times the larger length
    // plus 8 doubles-shaped arrays covers the hole-particle layout with its seven and the
    // particle-particle layout with its four larger ones.
    std::vector<double> block(static_cast<size_t>(mx2 + 8 * x + 4 * mx2));
    double* a = block.data();
    rank1(no, nu, a, a + u3, a + u3 + x, a + u3 + 2 * x);
    for (int term : {0, 1}) {
        std::vector<double> r(static_cast<size_t>(x), 0.0);
        if (term == 0)
            t2hpt2sq(no, nu, a, a + x, a + 2 * x, a + 3 * x, a + 4 * x, a + 5 * x, a + 5 * x + mx2, a + 6 * x + mx2,
                     r.data());
        else
            t2ppt2sq(no, nu, a, a + mx2, a + mx2 + x, a + 2 * mx2 + x, a + 2 * mx2 + 2 * x, a + 3 * mx2 + 2 * x,
                     a + 4 * mx2 + 2 * x, r.data());
        // The largest element is checked first. The residual is not zero element by element; it is
        // only its spin-adapted contraction with the doubles that cancels, and a term that did
        // nothing would pass the second check trivially.
        double size = 0;
        for (double v : r) size = std::max(size, std::abs(v));
        EXPECT_GT(size, 1e-6) << "the term itself is not empty";
        // The cancellation holds for the paired residual only, so this step cannot be left out or
        // moved after the contraction.
        symetr(r.data(), no, nu);
        EXPECT_NEAR(spin_dot(no, nu, r.data(), m.t2.data()), 0.0, 1e-14) << (term == 0 ? "t2hpt2sq" : "t2ppt2sq");
    }
    for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
}

// The three T2-squared terms summed and contracted with a second doubles set s give the quadruples
// part of <0| (T2(t) T2(s))^+ 1/2 [[W, T2(t)], T2(t)] |0> / 2, worked out in the determinant space
// with the model's integrals restricted to one class at a time (each term sees one class: the
// particle-particle term the four-virtual integrals, the hole-hole term the four-occupied ones, the
// hole-particle term those with two of each) and then with all of them.
TEST_F(RankOne, SquaredTermsGiveTheQuadruplesOfTheDoubleCommutator) {
    enum Class { four_virtual, four_occupied, two_of_each, every };
    for (auto [no, nu] : {std::pair{2, 2}, std::pair{2, 3}, std::pair{3, 3}})
        for (Class cls : {four_virtual, four_occupied, two_of_each, every}) {
            ccmodel::Model m(no, nu, true);
            const int n = no + nu;
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q)
                    for (int rr = 0; rr < n; ++rr)
                        for (int ss = 0; ss < n; ++ss) {
                            // The number of occupied indices is the same for all permutations of
                            // an integral, so setting whole classes to zero keeps the eightfold
                            // symmetry. The files are written after this step and contain only the
                            // class that is kept.
                            const int occ = (p < no) + (q < no) + (rr < no) + (ss < no);
                            const bool keep = cls == every || (cls == four_virtual && occ == 0) ||
                                              (cls == four_occupied && occ == 4) || (cls == two_of_each && occ == 2);
                            if (!keep) m.g[m.idx(p, q, rr, ss)] = 0.0;
                        }
            cc_open_files(no, nu, 0);
            m.write_files();
            open_quads(no, nu);
            cc_open(61, 700, "NMRINT1");
            const int64_t o = no, u = nu, x = o * o * u * u, u3 = u * u * u, mx2 = std::max(u3, x), o4 = o * o * o * o;
            // Sized for the most demanding of the calls: the particle-particle term takes four of
            // the larger arrays, the hole-particle term seven doubles-shaped ones beside one
            // larger, and the hole-hole term needs NO^4 words at its end.
            std::vector<double> block(static_cast<size_t>(4 * mx2 + 8 * x + o4));
            double* w = block.data();
            rank1(no, nu, w, w + u3, w + u3 + x, w + u3 + 2 * x);
            std::vector<double> sum(static_cast<size_t>(x), 0.0);
            // The work block keeps what the previous term left in it, while each term gets a
            // cleared result that is then added to the sum. The terms take their intermediates
            // from the files, so their order does not matter here.
            for (int term : {0, 1, 2}) {
                std::vector<double> r(static_cast<size_t>(x), 0.0);
                if (term == 0)
                    t2hht2sq(no, nu, w, w + mx2, w + mx2 + x, w + mx2 + 2 * x, w + mx2 + 3 * x, r.data());
                else if (term == 1)
                    t2ppt2sq(no, nu, w, w + mx2, w + mx2 + x, w + 2 * mx2 + x, w + 2 * mx2 + 2 * x, w + 3 * mx2 + 2 * x,
                             w + 4 * mx2 + 2 * x, r.data());
                else
                    t2hpt2sq(no, nu, w, w + x, w + 2 * x, w + 3 * x, w + 4 * x, w + 5 * x, w + 5 * x + mx2,
                             w + 6 * x + mx2, r.data());
                for (size_t k = 0; k < sum.size(); ++k) sum[k] += r[k];
            }
            symetr(sum.data(), no, nu);
            // s(ij,ab) = s(ji,ba), unrelated to t.
            auto sv = [&](int i, int j, int a, int b) {
                const int p = i + no * a, q = j + no * b;
                // The amplitude depends only on the smaller and the larger of the two pair
                // numbers, which makes it equal for (i,a),(j,b) and (j,b),(i,a). A doubles
                // operator needs this symmetry, and with it the loops below can fill the array
                // directly.
                return 0.1 * std::sin(0.53 * std::min(p, q) + 0.29 * std::max(p, q) + 0.4);
            };
            std::vector<double> s(static_cast<size_t>(x));
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        for (int i = 0; i < no; ++i) s[size_t(i + o * (a + u * (b + u * j)))] = sv(i, j, a, b);
            // The quadruples energy of the tensor code: the paired sum of all terms contracted
            // with the second amplitudes. As the second set is unrelated to the first, agreement
            // tests the residual itself and not only its overlap with the doubles it was made
            // from.
            const double got = spin_dot(no, nu, sum.data(), s.data());

            // The reference shares no code with the terms: it acts with the operators on
            // determinants. It grows very fast with the number of orbitals, hence sizes of at most
            // three occupied and three virtual ones.
            const ccdet::Space sp(no, nu);
            const ccdet::Doubles t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
            const ccdet::Integrals g = [&](int p, int q, int rr, int ss) { return m.G(p, q, rr, ss); };
            const std::vector<double> phi = ccdet::double_commutator(sp, g, t);
            // Both doubles operators act on the vacuum, giving the product T2(s) T2(t) |0>. Only
            // its part at level 4, the quadruple excitations, is overlapped with the commutator,
            // and the factor one half belongs to the definition of the term.
            const std::vector<double> ts = ccdet::apply_doubles(sp, sv, ccdet::apply_doubles(sp, t, sp.vacuum()));
            const double want = 0.5 * ccdet::overlap_at_level(sp, 4, ts, phi);
            const char* names[] = {"four-virtual", "four-occupied", "two of each", "every"};
            // A reference close to zero would let almost any result pass, so it must first be
            // shown to have some size. The tolerance that follows is mainly relative, with a small
            // absolute part for rounding.
            EXPECT_GT(std::abs(want), 1e-7) << names[cls] << " no " << no << " nu " << nu;
            EXPECT_NEAR(got, want, 1e-11 + 1e-9 * std::abs(want))
                << names[cls] << " integrals, no " << no << " nu " << nu;
            for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
        }
}

// The two triples terms against the determinant space, with triples blocks symmetric under the
// simultaneous permutations of their pairs. The T2 T3 term (divided triples, bank 1) contracted with
// the doubles and with the first-order doubles gives 1/2 <0| (T2(t) T2(s))^+ [W, T3] |0> over the
// quadruples for s = t and s = the first-order doubles; the T1 T3 term (moment blocks, bank 2)
// contracted with a second doubles set s gives 1/2 <0| (T2(t) T2(s))^+ T1 M3 |0> over the quadruples.
TEST_F(RankOne, TriplesTermsGiveTheQuadruplesOfTheirOperators) {
    for (auto [no, nu] : {std::pair{2, 2}, std::pair{2, 3}, std::pair{3, 3}}) {
        const ccmodel::Model m(no, nu, true);
        cc_open_files(no, nu, 0);
        m.write_files();
        open_quads(no, nu);
        cc_open(61, 700, "NMRINT1");
        const int64_t o = no, u = nu, x = o * o * u * u, ou = o * u, u3 = u * u * u, mx2 = std::max(u3, x),
                      mx1 = std::max(u3, o * o * ou);
        auto sym3 = [&](double shift) {
            // The three pair numbers enter only through their sum, the sum of their squares and
            // their product, which do not change when pairs are permuted. Blocks stored for sorted
            // triples therefore give right values for every other order when read back with
            // permuted virtual indices.
            return [no, shift](int i, int j, int k, int a, int b, int c) {
                const double p1 = i + no * a, p2 = j + no * b, p3 = k + no * c;
                return 0.05 * std::cos(0.3 * (p1 + p2 + p3) + 0.07 * (p1 * p1 + p2 * p2 + p3 * p3) +
                                       0.011 * p1 * p2 * p3 + shift);
            };
        };
        const ccdet::Triples t3 = sym3(0.2), m3 = sym3(1.1);
        std::vector<double> cube(static_cast<size_t>(u3));
        for (int i = 1; i <= no; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= j; ++k) {
                    if (i == j && j == k) continue;
                    // The same loop fills both banks, the divided triples through wrt3 and the
                    // moments through wrt3q. The functions count occupied orbitals from 0 and the
                    // file routines from 1, hence the shifts by one.
                    for (const bool moments : {false, true}) {
                        for (int c = 0; c < nu; ++c)
                            for (int b = 0; b < nu; ++b)
                                for (int a = 0; a < nu; ++a)
                                    cube[size_t(a + nu * (b + nu * c))] =
                                        (moments ? m3 : t3)(i - 1, j - 1, k - 1, a, b, c);
                        if (moments)
                            wrt3q(it3(i, j, k), no, nu, cube.data());
                        else
                            wrt3(it3(i, j, k), nu, cube.data());
                    }
                }
        // Long enough for the largest size of the list; smaller sizes use only the leading
        // entries.
        const std::vector<double> eo{-1.3, -0.9, -0.55}, ev{0.2, 0.45, 0.9};
        auto at = [&](int i, int a, int b, int j) { return size_t(i + o * (a + u * (b + u * j))); };
        const ccdet::Doubles t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
        const ccdet::Doubles first = [&](int i, int j, int a, int b) {
            return m.G(m.V(a), i, m.V(b), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a)] - ev[size_t(b)]);
        };
        const ccdet::Doubles sv = [&](int i, int j, int a, int b) {
            const int p = i + no * a, q = j + no * b;
            return 0.1 * std::sin(0.53 * std::min(p, q) + 0.29 * std::max(p, q) + 0.4);
        };
        const ccdet::Integrals g = [&](int p, int q, int rr, int ss) { return m.G(p, q, rr, ss); };
        const ccdet::Singles t1 = [&](int i, int a) { return m.T1(i, a); };
        const ccdet::Space sp(no, nu);
        const std::vector<double> v0 = sp.vacuum(), tv = ccdet::apply_doubles(sp, t, v0);
        // The product of the doubles with a second set, applied to the vacuum. The doubles state
        // is formed once and reused for all three second sets of this test.
        auto weight = [&](const ccdet::Doubles& s) { return ccdet::apply_doubles(sp, s, tv); };
        const std::string what = " no " + std::to_string(no) + " nu " + std::to_string(nu);

        // The T2 T3 term leaves its two contractions in EN51.
        {
            std::vector<double> z(static_cast<size_t>(ou)), s(static_cast<size_t>(mx2)),
                vea(static_cast<size_t>(o * u3)), h(static_cast<size_t>(x)), wm(static_cast<size_t>(mx1)),
                r(static_cast<size_t>(x), 0.0);
            // The term adds to EN51, so it is cleared for every size before the call.
            EN51 = En51{};
            t2wwt3(no, nu, z.data(), s.data(), vea.data(), h.data(), wm.data(), r.data(), eo.data(), ev.data());
            const std::vector<double> phi = ccdet::commutator(sp, g, t3);
            // The two expected energies use the same commutator state and differ only in the
            // second doubles set: the doubles themselves, or the first-order ones with their
            // energy denominators.
            const double want1 = 0.5 * ccdet::overlap_at_level(sp, 4, weight(t), phi),
                         want2 = 0.5 * ccdet::overlap_at_level(sp, 4, weight(first), phi);
            EXPECT_GT(std::abs(want1), 1e-7) << what;
            EXPECT_NEAR(EN51.e[1], want1, 1e-11 + 1e-9 * std::abs(want1)) << "T2 T3 with the doubles" << what;
            EXPECT_NEAR(EN51.e[2], want2, 1e-11 + 1e-9 * std::abs(want2))
                << "T2 T3 with the first-order doubles" << what;
        }
        // The T1 T3 term leaves its result at the start of the block.
        {
            // The end index is used as the size of the whole block and is also passed as the
            // number of words available. The residual is then paired and contracted directly where
            // it lies, in the first NO^2 NU^2 words.
            const int64_t end = quads_layout_end(QuadsLayout::wt1t3, no, nu);
            std::vector<double> v(static_cast<size_t>(end), 0.0), s(static_cast<size_t>(x));
            drwt1t3(no, nu, v.data(), end);
            symetr(v.data(), no, nu);
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        for (int i = 0; i < no; ++i) s[at(i, a, b, j)] = sv(i, j, a, b);
            const double got = spin_dot(no, nu, v.data(), s.data());
            const std::vector<double> phi = ccdet::apply_singles(sp, t1, ccdet::apply_triples(sp, m3, v0));
            const double want = 0.5 * ccdet::overlap_at_level(sp, 4, weight(sv), phi);
            EXPECT_GT(std::abs(want), 1e-7) << what;
            EXPECT_NEAR(got, want, 1e-11 + 1e-9 * std::abs(want)) << "T1 T3" << what;
        }
        for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 86}) cc_close(un, "DELETE");
    }
}

// The completely renormalised terms with no singles: the two numerator pieces are the quadruples
// moment of the doubles, M4 = <Q| exp(-T2) W exp(T2) |0> = <Q| 1/2 [[W,T2],T2] + 1/6 [[[W,T2],T2],T2] |0>,
// contracted as the T2-squared terms are: member 7 with (T2(t) T2(t))^+ / 2, member 8 with
// (T2(t) T2(t1st))^+ / 2. The inputs the CCSD iterations leave (the four-occupied intermediate)
// are written from their formula; the particle-particle records and CCT2AMP records 6 and 7 are
// made by the intermediates pass.
TEST_F(RankOne, RenormalisedTermsGiveTheQuadruplesMomentOfTheDoubles) {
    enum Class { four_virtual, four_occupied, two_of_each, every };
    for (auto [no, nu] : {std::pair{2, 2}, std::pair{2, 3}, std::pair{3, 3}})
        for (Class cls : {four_virtual, four_occupied, two_of_each, every}) {
            // The model is made without singles, so the moment reduces to commutators of the
            // integrals with the doubles.
            ccmodel::Model m(no, nu, false);
            {
                const int n = no + nu;
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q < n; ++q)
                        for (int rr = 0; rr < n; ++rr)
                            for (int ss = 0; ss < n; ++ss) {
                                const int occ = (p < no) + (q < no) + (rr < no) + (ss < no);
                                const bool keep = cls == every || (cls == four_virtual && occ == 0) ||
                                                  (cls == four_occupied && occ == 4) ||
                                                  (cls == two_of_each && occ == 2);
                                if (!keep) m.g[m.idx(p, q, rr, ss)] = 0.0;
                            }
            }
            cc_open_files(no, nu, 1);
            m.write_files();
            open_quads(no, nu);
            cc_open(61, 700, "NMRINT1");
            // Entry 1 points to the CCQUADS file while the intermediates are made. rank1 later
            // turns it to the packed file on unit 61, so the assignment has to be made again for
            // every size and class, at this place.
            NEWIO.unit = {0, 78, 41, 42, 79, 43};
            EOMFIL.unit[5] = 85;
            EOMFIL.unit[6] = 86;
            const int64_t o = no, u = nu, u3 = u * u * u, o4 = o * o * o * o;
            std::vector<double> zero(static_cast<size_t>(u3), 0.0), whh(static_cast<size_t>(o4));
            for (int64_t k = 0; k < o; ++k) wccfl(CCFILE.ve, k + 1, u3, zero.data());
            // W(ij,kl) = (ki|lj) + sum_{c,d} (kc|ld) t(ij,cd), held with i fastest.
            for (int l = 0; l < no; ++l)
                for (int k = 0; k < no; ++k)
                    for (int j = 0; j < no; ++j)
                        for (int i = 0; i < no; ++i) {
                            // Each element is a bare integral plus the doubles contracted with
                            // integrals over both virtual indices. The array is written to record
                            // 3 before the intermediates pass and the terms run, as no routine
                            // called here makes it.
                            double w = m.G(k, i, l, j);
                            for (int c = 0; c < nu; ++c)
                                for (int d = 0; d < nu; ++d) w += m.G(k, m.V(c), l, m.V(d)) * m.T(i, j, c, d);
                            whh[size_t(i + o * (j + o * (k + o * l)))] = w;
                        }
            wccfl(85, 3, o4, whh.data());
            intquat2q(no, nu);
            const std::vector<double> eo{-1.3, -0.9, -0.55}, ev{0.2, 0.45, 0.9};
            const QuadsPlan plan = quads_plan(no, nu, 0);
            // The reservation is taken from the plan, so the test also shows that the planned
            // words are enough for the complete chain of renormalised terms.
            std::vector<double> v(static_cast<size_t>(plan.need), 0.0);
            // The rank-one records as the CCSD(TQ) terms leave them.
            rank1(no, nu, v.data(), v.data() + u3, v.data() + u3 + o * o * u * u, v.data() + u3 + 2 * o * o * u * u);
            // Both are cleared just before the terms. The two numerator sums start from zero, and
            // a leftover in ENTEMP would be added by the first accumulation.
            T4TOT = T4tot{};
            ENTEMP = Entemp{};
            tqfcr(no, nu, v.data(), eo.data(), ev.data(), plan.need);

            const ccdet::Space sp(no, nu);
            const ccdet::Doubles t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
            const ccdet::Doubles first = [&](int i, int j, int a, int b) {
                return m.G(m.V(a), i, m.V(b), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a)] - ev[size_t(b)]);
            };
            const ccdet::Integrals g = [&](int p, int q, int rr, int ss) { return m.G(p, q, rr, ss); };
            const std::vector<double> c2 = ccdet::nested_commutator(sp, g, t, 2),
                                      c3 = ccdet::nested_commutator(sp, g, t, 3);
            std::vector<double> m4(c2.size());
            // The series of nested commutators with its factorials, 1/2 for the double and 1/6 for
            // the triple one. The single commutator is not included, since with a two-body
            // operator and one T2 it cannot reach quadruple excitations.
            for (size_t k = 0; k < m4.size(); ++k) m4[k] = c2[k] / 2 + c3[k] / 6;
            const std::vector<double> tv = ccdet::apply_doubles(sp, t, sp.vacuum());
            // Member 7 belongs to the doubles taken twice, member 8 to the product of the doubles
            // with the first-order doubles. Both are overlaps over the quadruple excitations only,
            // with the same moment state.
            const double want7 = 0.5 * ccdet::overlap_at_level(sp, 4, ccdet::apply_doubles(sp, t, tv), m4),
                         want8 = 0.5 * ccdet::overlap_at_level(sp, 4, ccdet::apply_doubles(sp, first, tv), m4);
            const char* names[] = {"four-virtual", "four-occupied", "two of each", "every"};
            const std::string what =
                " no " + std::to_string(no) + " nu " + std::to_string(nu) + ", " + names[cls] + " integrals";
            EXPECT_GT(std::abs(want7), 1e-7) << what;
            EXPECT_NEAR(T4TOT.t4[7], want7, 1e-11 + 1e-9 * std::abs(want7)) << "variant B" << what;
            EXPECT_NEAR(T4TOT.t4[8], want8, 1e-11 + 1e-9 * std::abs(want8)) << "variant A" << what;
            for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 85, 86}) cc_close(un, "DELETE");
        }
}

// With singles the numerators are the quadruples moment of CCSD, M4 = <Q| exp(-T) W exp(T) |0>
// with T = T1 + T2 (terms up to T1^2 T2^2), plus the disconnected T1 M3 of the T1 T3 term, each
// contracted with (T2(t) T2(t))^+ / 2 (member 7). The dressed integrals of the triples
// intermediates, the particle-particle records and CCT2AMP records 6 and 7 are made by the
// intermediates step of the quadruples; the four-occupied intermediate of the iterations is
// written from its formula. Member 8 is the same with (T2(t) T2(t1st))^+ / 2.
TEST_F(RankOne, RenormalisedNumeratorWithSinglesIsTheQuadruplesMomentOfCcsd) {
    // The memory pool is a resource of the whole process and is set up only once, on the first
    // test that needs it. It has to exist before the free words are asked for in the loop below.
    if (FMPARM.ready == 0) {
        int64_t words = 2000000;
        setfm(words);
    }
    RUNOPT.exetyp = Word8("RUN");
    // Integrals kept: those with 0 to 4 occupied indices, or all (5).
    for (auto [no, nu] : {std::pair{2, 2}, std::pair{2, 3}, std::pair{3, 3}})
        for (int cls : {0, 1, 2, 3, 4, 5}) {
            ccmodel::Model m(no, nu, true);
            {
                const int n = no + nu;
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q < n; ++q)
                        for (int rr = 0; rr < n; ++rr)
                            for (int ss = 0; ss < n; ++ss) {
                                // Integrals are kept by their number of occupied indices, one
                                // class per run, so that a failure points to the part of the
                                // dressing at fault. In contrast to the test without singles,
                                // classes with one and three occupied indices count as well,
                                // because singles change one kind of orbital into the other.
                                const int occ = (p < no) + (q < no) + (rr < no) + (ss < no);
                                if (cls < 5 && occ != cls) m.g[m.idx(p, q, rr, ss)] = 0.0;
                            }
            }
            cc_open_files(no, nu, 1);
            // The sizes and the free words of the pool are put into the common record before the
            // intermediates step runs. They have to be renewed for every size.
            CCINFO.no = no;
            CCINFO.nu = nu;
            CCINFO.nword = gotfm();
            m.write_files();
            open_quads(no, nu);
            cc_open(61, 700, "NMRINT1");
            NEWIO.unit = {0, 78, 41, 42, 79, 43};
            EOMFIL.unit[5] = 85;
            EOMFIL.unit[6] = 86;
            const int64_t o = no, u = nu, u3 = u * u * u, o4 = o * o * o * o, x = o * o * u * u;
            // W(ij,kl) = (ki|lj) + sum_{c,d} (kc|ld) tau(ij,cd) + sum_c [t(j,c) (ki|lc) + t(i,c) (kc|lj)],
            // tau(ij,cd) = t(ij,cd) + t(i,c) t(j,d), held with i fastest.
            std::vector<double> whh(static_cast<size_t>(o4));
            for (int l = 0; l < no; ++l)
                for (int k = 0; k < no; ++k)
                    for (int j = 0; j < no; ++j)
                        for (int i = 0; i < no; ++i) {
                            // With singles the intermediate has three more kinds of parts: each of
                            // the two open occupied indices may be replaced by a virtual one
                            // through a single, and the product of two singles joins the doubles
                            // in the last sum. With zero singles it becomes the expression of the
                            // test before.
                            double w = m.G(k, i, l, j);
                            for (int c = 0; c < nu; ++c) {
                                w += m.T1(j, c) * m.G(k, i, l, m.V(c)) + m.T1(i, c) * m.G(k, m.V(c), l, j);
                                for (int d = 0; d < nu; ++d)
                                    w += m.G(k, m.V(c), l, m.V(d)) * (m.T(i, j, c, d) + m.T1(i, c) * m.T1(j, d));
                            }
                            whh[size_t(i + o * (j + o * (k + o * l)))] = w;
                        }
            wccfl(85, 3, o4, whh.data());
            // Runs after the model's arrays and the four-occupied intermediate are on the files,
            // and before the terms, which read what it makes.
            drintriq(no, nu, 0);
            // Moment blocks of bank 2 for the T1 T3 term.
            auto m3 = [no](int i, int j, int k, int a, int b, int c) {
                // The moments again depend only on symmetric functions of the three pair numbers.
                // They are chosen freely: the term is linear in them, and the reference applies
                // the same function as an operator.
                const double p1 = i + no * a, p2 = j + no * b, p3 = k + no * c;
                return 0.05 * std::cos(0.3 * (p1 + p2 + p3) + 0.07 * (p1 * p1 + p2 * p2 + p3 * p3) +
                                       0.011 * p1 * p2 * p3 + 1.1);
            };
            std::vector<double> cube(static_cast<size_t>(u3));
            for (int i = 1; i <= no; ++i)
                for (int j = 1; j <= i; ++j)
                    for (int k = 1; k <= j; ++k) {
                        if (i == j && j == k) continue;
                        for (int c = 0; c < nu; ++c)
                            for (int b = 0; b < nu; ++b)
                                for (int a = 0; a < nu; ++a)
                                    cube[size_t(a + nu * (b + nu * c))] = m3(i - 1, j - 1, k - 1, a, b, c);
                        wrt3q(it3(i, j, k), no, nu, cube.data());
                    }
            const std::vector<double> eo{-1.3, -0.9, -0.55}, ev{0.2, 0.45, 0.9};
            const QuadsPlan plan = quads_plan(no, nu, 0);
            std::vector<double> v(static_cast<size_t>(plan.need), 0.0);
            T4TOT = T4tot{};
            ENTEMP = Entemp{};
            // The T1 T3 term leaves its residual at the start of the block, and the next call
            // pairs it and adds its two contractions to members 7 and 8. This has to happen before
            // rank1, which uses the same words as scratch. ENTEMP is still zero at that point, so
            // nothing else is added.
            drwt1t3(no, nu, v.data(), plan.need);
            engy1cr(no, nu, v.data(), v.data() + x, v.data() + 2 * x, eo.data(), ev.data());
            // The remaining terms start with fresh rank-one records and add to the same two
            // members, so the sums at the end hold the disconnected moment part and all
            // renormalised terms together.
            rank1(no, nu, v.data(), v.data() + u3, v.data() + u3 + x, v.data() + u3 + 2 * x);
            tqfcr(no, nu, v.data(), eo.data(), ev.data(), plan.need);

            const ccdet::Space sp(no, nu);
            const ccdet::Doubles t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
            const ccdet::Singles t1 = [&](int i, int a) { return m.T1(i, a); };
            const ccdet::Integrals g = [&](int p, int q, int rr, int ss) { return m.G(p, q, rr, ss); };
            // The reference has two parts: the moment of CCSD from the determinant code, and the
            // singles acting on a state made by the triples moments. The overlaps are taken
            // separately and added, which equals the overlap with their sum.
            const std::vector<double> m4 = ccdet::moment(sp, g, t1, t);
            const std::vector<double> t1m3 = ccdet::apply_singles(sp, t1, ccdet::apply_triples(sp, m3, sp.vacuum()));
            const std::vector<double> tt = ccdet::apply_doubles(sp, t, ccdet::apply_doubles(sp, t, sp.vacuum()));
            const ccdet::Doubles first = [&](int i, int j, int a, int b) {
                return m.G(m.V(a), i, m.V(b), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a)] - ev[size_t(b)]);
            };
            const std::vector<double> ts = ccdet::apply_doubles(sp, first, ccdet::apply_doubles(sp, t, sp.vacuum()));
            // For member 7 both operators on the left carry the doubles, for member 8 one of them
            // carries the first-order doubles. Each has the common factor one half.
            const double want7 =
                             0.5 * (ccdet::overlap_at_level(sp, 4, tt, m4) + ccdet::overlap_at_level(sp, 4, tt, t1m3)),
                         want8 =
                             0.5 * (ccdet::overlap_at_level(sp, 4, ts, m4) + ccdet::overlap_at_level(sp, 4, ts, t1m3));
            const std::string what =
                " no " + std::to_string(no) + " nu " + std::to_string(nu) +
                (cls < 5 ? ", integrals with " + std::to_string(cls) + " occupied indices" : ", all integrals");
            EXPECT_GT(std::abs(want7), 1e-7) << what;
            EXPECT_NEAR(T4TOT.t4[7], want7, 1e-11 + 1e-9 * std::abs(want7)) << "variant B" << what;
            EXPECT_NEAR(T4TOT.t4[8], want8, 1e-11 + 1e-9 * std::abs(want8)) << "variant A" << what;
            for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 85, 86}) cc_close(un, "DELETE");
        }
}

// The two renormalisation passes give the quadruples parts of the denominators: member 12 is
// <0| (T2(t) T2(t))^+ exp(T) |0> / 2 over the quadruples with T = T1 + T2, member 11 the same with
// (T2(t1st) T2(t))^+, with and without singles.
TEST_F(RankOne, RenormalisationPassesGiveTheQuadruplesOfTheExponential) {
    for (auto [no, nu] : {std::pair{2, 2}, std::pair{2, 3}, std::pair{3, 3}})
        for (bool singles : {false, true}) {
            const ccmodel::Model m(no, nu, singles);
            cc_open_files(no, nu, 1);
            m.write_files();
            open_quads(no, nu);
            cc_open(61, 700, "NMRINT1");
            NEWIO.unit = {0, 78, 41, 42, 79, 43};
            const int64_t o = no, u = nu, x = o * o * u * u, o2 = o * o, mx2 = std::max(u * u * u, x);
            const std::vector<double> eo{-1.3, -0.9, -0.55}, ev{0.2, 0.45, 0.9};
            // The layout of the passes in the quadruples block.
            std::vector<double> v(static_cast<size_t>(o2 + mx2 + o * u * u + 4 * x), 0.0);
            T4TOT = T4tot{};
            ZAPA = Zapa{};
            RENOQ = Renoq{};
            double* ihh = v.data();
            double* ipp = ihh + o2;
            double* s = ipp + mx2;
            double* t3a = s + o * u * u;
            double* t4a = t3a + x;
            double* ta = t4a + x;
            double* r = ta + x;
            // The passes have to run in this order, since the second combines both. With the
            // operators X1 = T2 + T1^2/2 and X2 = T1^2/2, X1^2/2 has the right T2^2/2 and T1^2
            // T2/2 but T1^4/8. X2^2/2 is T1^4/8 too, and taking off two thirds of it leaves
            // T1^4/24, as in the exponential.
            for (int pass = 1; pass <= 2; ++pass)
                t2wt2sq(no, nu, ihh, ipp, s, t3a, t4a, ta, r, eo.data(), ev.data(), 0.5, pass);

            const ccdet::Space sp(no, nu);
            const ccdet::Doubles t = [&](int i, int j, int a, int b) { return m.T(i, j, a, b); };
            const ccdet::Singles t1 = [&](int i, int a) { return m.T1(i, a); };
            const ccdet::Doubles first = [&](int i, int j, int a, int b) {
                return m.G(m.V(a), i, m.V(b), j) / (eo[size_t(i)] + eo[size_t(j)] - ev[size_t(a)] - ev[size_t(b)]);
            };
            const std::vector<double> v0 = sp.vacuum(), tv = ccdet::apply_doubles(sp, t, v0);
            // exp(T) |0> up to T^4, all that reaches the quadruples.
            std::vector<double> ex = v0, term = v0;
            double fact = 1;
            for (int n = 1; n <= 4; ++n) {
                // Singles and doubles both act on the previous power, and their sum is the next
                // one; the factorial is applied only when it is added to the series. Four turns
                // are enough, because each factor raises the excitation by at least one and level
                // 4 needs no more than four singles.
                std::vector<double> a = ccdet::apply_singles(sp, t1, term), b = ccdet::apply_doubles(sp, t, term);
                for (size_t e = 0; e < a.size(); ++e) term[e] = a[e] + b[e];
                fact *= n;
                for (size_t e = 0; e < ex.size(); ++e) ex[e] += term[e] / fact;
            }
            // Only level 4 of the exponential is overlapped, so the vacuum, the singles and the
            // other levels it contains do not enter. The two values differ in one of the two
            // doubles on the left.
            const double want12 = 0.5 * ccdet::overlap_at_level(sp, 4, ccdet::apply_doubles(sp, t, tv), ex),
                         want11 = 0.5 * ccdet::overlap_at_level(sp, 4, ccdet::apply_doubles(sp, first, tv), ex);
            const std::string what =
                " no " + std::to_string(no) + " nu " + std::to_string(nu) + (singles ? " with singles" : "");
            EXPECT_GT(std::abs(want12), 1e-7) << what;
            EXPECT_NEAR(T4TOT.t4[12], want12, 1e-11 + 1e-9 * std::abs(want12)) << "variant B" << what;
            EXPECT_NEAR(T4TOT.t4[11], want11, 1e-11 + 1e-9 * std::abs(want11)) << "variant A" << what;
            for (int un : {70, 71, 72, 73, 74, 75, 76, 77, 78, 41, 42, 79, 43, 61, 85, 86}) cc_close(un, "DELETE");
        }
}

TEST(QuadSums, EngyTwiceReturnsTheTriplesPartAndFillsTheQuadruplesPieces) {
    // EN51 holds totals with member 1 for the doubles and member 2 for the first-order doubles;
    // ET3 holds the part of them due to triples. Both are set here directly, since this test does
    // not use the fixture.
    EN51.e = {0, -0.031, -0.027};
    ET3.e = {0, -0.011, -0.009};
    engy();
    const auto& q = T4TOT.t4;
    // The two variants change places between the records: members 3 and 4 of T4TOT take EN51 in
    // reverse order. Members 5 and 6 are the totals less the triples part, -0.031 + 0.011 = -0.020
    // and -0.027 + 0.009 = -0.018.
    EXPECT_DOUBLE_EQ(q[3], -0.027);
    EXPECT_DOUBLE_EQ(q[4], -0.031);
    EXPECT_DOUBLE_EQ(q[5], -0.031 + 0.011);
    EXPECT_DOUBLE_EQ(q[6], -0.027 + 0.009);
    EXPECT_DOUBLE_EQ(T4.e[1], -0.027);
    EXPECT_DOUBLE_EQ(T4.e[2], -0.031);
    EXPECT_DOUBLE_EQ(ET3.e[1], q[5]);
    // engy replaces ET3 by the difference of EN51 and ET3. Applying it twice gives the starting
    // value again: -0.031 - (-0.020) = -0.011. The subtraction rounds, so the result is compared
    // within 1e-17 and not exactly.
    engy();
    EXPECT_NEAR(ET3.e[1], -0.011, 1e-17);
    EXPECT_NEAR(ET3.e[2], -0.009, 1e-17);
}

TEST(QuadSums, FinalAssemblyOfTheQuadruplesEnergies) {
    // Nothing accumulated: denominators 1, every correction zero, the totals the reference energy.
    for (int crq : {0, 1}) {
        CCRENO = Ccreno{};
        T4TOT = T4tot{};
        QUADRUPLE.crq = crq;
        CCENGY.eref = -76.0;
        drsumaq();
        EXPECT_EQ(CCENGY.denom_t, 1.0);
        EXPECT_EQ(CCENGY.denom_pt, 1.0);
        for (int k = 13; k <= 20; ++k) EXPECT_EQ(T4TOT.t4[size_t(k)], 0.0) << k;
        for (int k = 21; k <= 28; ++k) EXPECT_EQ(T4TOT.t4[size_t(k)], -76.0) << k;
    }

    auto& m = CCRENO.reno;
    // Odd members are positive and even ones negative, with sizes that grow with the number, so
    // that any member left out or taken twice changes the sums. Members 14 to 16 then get the
    // sizes of real energies.
    for (int k = 1; k <= 18; ++k) m[size_t(k)] = 0.001 * k * (k % 2 ? 1 : -1);
    m[14] = -0.2;
    m[15] = -0.003;
    m[16] = -0.002;
    auto& q = T4TOT.t4;
    for (int k = 1; k <= 12; ++k) q[size_t(k)] = 1e-4 * (k + 1) * (k % 3 ? -1 : 1);
    // The denominators with these values: d1 = 1 + 0.001 - 0.002 + 0.003 - 0.004 + 0.005 = 1.003,
    // and members 7 and 8 bring d2 to 1.002. The quadruples pieces -0.0012 and 0.0013 then give da
    // = 1.0008 and db = 1.0033.
    const double d1 = 1 + m[1] + m[2] + m[3] + m[4] + m[5], d2 = d1 + m[7] + m[8];
    const double da = d2 + q[11], db = d2 + q[12];
    for (int crq : {0, 1}) {
        QUADRUPLE.crq = crq;
        // The assembly is repeated with the same inputs. It must leave members 1 to 12 as they are
        // and set the later ones anew each time, otherwise the second turn would not give the
        // expected values.
        drsumaq();
        EXPECT_DOUBLE_EQ(CCENGY.denom_t, d1);
        EXPECT_DOUBLE_EQ(CCENGY.denom_pt, d2);
        // Members 13 and 14 are plain sums: -0.205 is -0.2 - 0.003 - 0.002. With member 3 at
        // 0.0004 and member 4 at -0.0005 they become -0.2046 and -0.2055. From member 15 on, the
        // CCSD part of -0.2 stays outside the fraction and only the corrections are divided by a
        // denominator.
        EXPECT_DOUBLE_EQ(q[13], -0.205 + q[3]);
        EXPECT_DOUBLE_EQ(q[14], -0.205 + q[4]);
        EXPECT_DOUBLE_EQ(q[15], -0.2 + (-0.005 + q[3]) / da);
        EXPECT_DOUBLE_EQ(q[16], -0.2 + (-0.005 + q[4]) / db);
        EXPECT_DOUBLE_EQ(q[17], -0.2 + (q[1] + q[2] + q[6]) / da);
        EXPECT_DOUBLE_EQ(q[18], -0.2 + (q[1] + q[2] + q[5]) / db);
        // The last pair of corrections exists only when the flag is set; otherwise both members
        // must be exactly zero, and the totals that belong to them are then the reference energy
        // itself.
        EXPECT_DOUBLE_EQ(q[19], crq ? -0.2 + (m[17] + m[18] + q[8]) / da : 0.0);
        EXPECT_DOUBLE_EQ(q[20], crq ? -0.2 + (m[17] + m[18] + q[7]) / db : 0.0);
        // Members 21 to 28 are the totals: the reference energy plus the member eight places
        // before. Zero corrections thus still give a valid total.
        for (int k = 21; k <= 28; ++k) EXPECT_DOUBLE_EQ(q[size_t(k)], -76.0 + q[size_t(k - 8)]) << k;
    }
    // Without quadruples pieces the B variants reduce to CCSD(T) and R-CCSD(T) of the triples.
    for (int k : {4, 12}) q[size_t(k)] = 0.0;
    // Two members are set to zero: the quadruples energy of the B variant and its denominator
    // piece. What remains is the sum with the triples corrections, and the same corrections
    // divided by the triples denominator.
    drsumaq();
    EXPECT_DOUBLE_EQ(q[14], m[14] + m[15] + m[16]);
    EXPECT_DOUBLE_EQ(q[16], m[14] + (m[15] + m[16]) / d2);
}

TEST(QuadPlan, FiguresIncludeTheBaseAndPrintInTheirLines) {
    const int no = 3, nu = 5;
    // The base of 1000 words is added to the figures that are printed but not to the reservation
    // itself, so need has to be equal in both plans.
    const QuadsPlan p0 = quads_plan(no, nu, 0), p = quads_plan(no, nu, 1000);
    EXPECT_EQ(p.need, p0.need);
    EXPECT_EQ(p.rank1, p0.rank1 + 1000);
    EXPECT_EQ(p.t2wwt3, p0.t2wwt3 + 1000);
    // For NO = 3 and NU = 5 these are NO^2 NU^2, its maximum with NU^3, NU^3, the maximum of NU^3
    // and NO^3 NU, and NO^4. They give 800 words for rank1, 1800 for the particle-particle and
    // 1206 for the hole-hole figure.
    const int64_t x = 225, mx2 = 225, u3 = 125, mx1 = 135, o4 = 81;
    EXPECT_EQ(p0.rank1, 2 * x + mx2 + u3);
    EXPECT_EQ(p0.t2ppt2, 5 * x + 3 * mx2);
    EXPECT_EQ(p0.t2hht3, 4 * x + mx2 + o4);
    // The figure of the T2 T3 term is far above its arrays, which take only 1200 words here,
    // because of the fixed ten million words added. For small cases it is therefore the largest of
    // all and sets the reservation.
    EXPECT_EQ(p0.t2wwt3, 2 * x + mx2 + 3 * 125 + 15 + mx1 + 10000000);
    EXPECT_EQ(p0.need, p0.t2wwt3);

    std::FILE* f = std::tmpfile();
    set_unit_stream(6, f);
    print_quads_plan(p, 4321);
    // Unit 6 is given back before the file is read and closed, so a failing comparison cannot
    // leave the unit on a closed stream.
    set_unit_stream(6, stdout);
    std::rewind(f);
    std::string out;
    char buf[1024];
    for (size_t k; (k = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, k);
    std::fclose(f);
    char want[400];
    // The names are right-aligned and the numbers are ten digits wide, and the five lines have a
    // fixed order. The casts to long long make the arguments match the format whatever type
    // int64_t is on the platform.
    std::snprintf(want, sizeof want,
                  " MEMORY USAGE BY      RANK1:%10lld NEEDED,      4321 AVAILABLE\n"
                  " MEMORY USAGE BY     T2HPT2:%10lld NEEDED,      4321 AVAILABLE\n"
                  " MEMORY USAGE BY     T2PPT2:%10lld NEEDED,      4321 AVAILABLE\n"
                  " MEMORY USAGE BY     T2HHT3:%10lld NEEDED,      4321 AVAILABLE\n"
                  " MEMORY USAGE BY     T2WWT3:%10lld NEEDED,      4321 AVAILABLE\n",
                  (long long)p.rank1, (long long)p.t2hpt2, (long long)p.t2ppt2, (long long)p.t2hht3,
                  (long long)p.t2wwt3);
    EXPECT_EQ(out, want);
}

TEST(QuadPlan, HoleParticleFigureCoversTheWordItsTestDemands) {
    // Thirty occupied and a hundred virtual orbitals: the hole-particle figure is the largest of the five.
    const int no = 30, nu = 100;
    // Here NO^2 NU^2 is 9,000,000, larger than NU^3, so the particle-particle figure 5 x + 3 mx2
    // is 72,000,000. The hole-particle figure has to exceed even that. The strict comparison shows
    // the extra word its test asks for beyond the eight arrays of that length.
    const QuadsPlan p = quads_plan(no, nu, 0);
    EXPECT_GT(p.t2hpt2, std::max({p.rank1, p.t2ppt2, p.t2hht3, p.t2wwt3}));
    // A reservation of exactly that figure passes the hole-particle test.
    EXPECT_EQ(p.t2hpt2, quads_layout_end(QuadsLayout::t2hpt2sq, no, nu));
    EXPECT_GE(p.need, quads_layout_end(QuadsLayout::t2hpt2sq, no, nu));
}

TEST(QuadPlan, ReservationCoversTheBufferOfTheRenormalisedHoleHoleTerm) {
    // Forty occupied orbitals: the NO^3 NU^2 buffer exceeds every figure and the arrays of the term.
    const int no = 40, nu = 100;
    // The buffer takes 40^3 * 100^2 = 640,000,000 words. The largest of the five figures is of the
    // order of 128,000,000, so the reservation cannot be taken from the figures alone, as in the
    // smaller cases.
    const int64_t buffer = int64_t(no) * no * no * nu * nu;
    const QuadsPlan p = quads_plan(no, nu, 0);
    EXPECT_LT(std::max({p.rank1, p.t2hpt2, p.t2ppt2, p.t2hht3, p.t2wwt3}), buffer);
    // The end index is one more than the number of words used. The reservation must reach it, and
    // the amount for the renormalised terms may not be larger than what is reserved.
    EXPECT_EQ(quads_layout_end(QuadsLayout::t2hhvt, no, nu), buffer + 1);
    EXPECT_GE(p.need, buffer + 1);
    EXPECT_LE(quads_cr_words(no, nu), p.need);
    // Where the arrays of the term are larger than the buffer, they set its end index.
    const int64_t o = 3, u = 4, x = o * o * u * u;
    // For these sizes the arrays need 48 + 9 + 324 + 1152 = 1533 words, against 27 * 16 = 432 for
    // the buffer, so the arrays set the end index at 1534.
    EXPECT_EQ(quads_layout_end(QuadsLayout::t2hhvt, 3, 4), o * u * u + o * o + 4 * o * o * o * o + 8 * x + 1);
}

TEST(QuadPlan, EveryLayoutStopsOneWordShortWithItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int no = 2, nu = 3;
    // Every layout has to be listed here by hand. A layout added to the enumeration is not tested
    // until it is put in this table.
    const QuadsLayout all[] = {QuadsLayout::wt1t3,   QuadsLayout::t2wwt3,   QuadsLayout::rank1,
                               QuadsLayout::t2hpt2sq, QuadsLayout::t2ppt2sq, QuadsLayout::t2hht2sq,
                               QuadsLayout::engy_hh,  QuadsLayout::t2wt2sq,  QuadsLayout::ppex,
                               QuadsLayout::rank1cr,  QuadsLayout::inthm,    QuadsLayout::t2ppt2sqcr,
                               QuadsLayout::t2hhvt};
    for (QuadsLayout l : all) {
        const int64_t end = quads_layout_end(l, no, nu);
        ASSERT_GT(end, 1);
        // Exactly the end index has to be accepted and one word less refused, so the pair of calls
        // fixes the limit from both sides. The refusal is expected as a stop of the process with
        // the message of that layout, and exit(0) marks a call that returned.
        quads_layout_test(l, no, nu, end);  // returns
        auto short_one = [&] {
            set_unit_stream(6, stderr);
            quads_layout_test(l, no, nu, end - 1);
            std::exit(0);
        };
        EXPECT_EXIT(short_one(), ::testing::ExitedWithCode(kAbnormal), quads_layout_message(l));
    }
    EXPECT_STREQ(quads_layout_message(QuadsLayout::t2hpt2sq), "TOO MUCH MEMORY FOR T2HPT2SQ");
    EXPECT_STREQ(quads_layout_message(QuadsLayout::inthm), "TOO MUCH MEMORY IN DRINTHM");
    EXPECT_STREQ(quads_layout_message(QuadsLayout::t2wwt3), "NOT ENOUGH MEMORY FOR T2WWT3");
}

}  // namespace
}  // namespace korvid
