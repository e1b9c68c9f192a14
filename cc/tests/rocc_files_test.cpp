// The open-shell work files and the integral passes: a transformed-integral file of made-up
// integrals with the full eightfold symmetry is sorted, and every element of the nineteen
// integral files is checked against its formula over the same integrals; label sizes 1 and 2 and
// buffer lengths give the same files; the pass and chunk lines; the files of CCSD and of CR-CCL;
// and two calculations of different sizes in one process, each file reopened for the second.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/rocc.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/integrals.h"

namespace korvid {
namespace {

// Writes a table of made-up two-electron integrals as a transformed-integral file, sorts it with
// opccints and compares the sorted records with formulas over the same table. Ints is the
// reference. In a test, write_mo_file comes before run, and run before check, with the same
// orbital counts. Alpha and beta share one set of orbitals, so noa + nua and nob + nub must both
// equal the m of the table. The value of cctyp and the stream of unit 6 are global, so SetUp sets
// them for each test and TearDown puts the stream back.
const char* const kNames[] = {"AMPROCC", "ITOPNCC", "FOCKMTX", "LAMB23",  "VHHAA",   "VHHBB",  "VHHAB",
                              "VMAA",    "VMBB",    "VMAB",    "VMBA",    "VHPRAA",  "VHPRBB", "VHPRAB",
                              "VHPLAA",  "VHPLBB",  "VHPLAB",  "VHPLBA",  "VEAA",    "VEBB",   "VEAB",
                              "VEBA",    "VPPPP",   "INTERM1", "INTERM2", "INTERM3", "MOINTS"};

// (pq|rs) of m orbitals, 1-based, with the eightfold symmetry and every value distinct.
struct Ints {
    int m;
    std::vector<double> g;
    // Visits the pairs p >= q and r >= s and copies one value to all index orders that the
    // symmetry makes equal, so chem can be asked in any order without sorting its arguments.
    explicit Ints(int mm) : m(mm), g(size_t(mm) * mm * mm * mm) {
        for (int p = 1; p <= m; ++p)
            for (int q = 1; q <= p; ++q)
                for (int r = 1; r <= m; ++r)
                    for (int s = 1; s <= r; ++s) {
                        // Triangular numbers of the two pairs, counted from 1: (3,2) gives 3 * 2 /
                        // 2 + 2 = 5 and (3,3) gives 6.
                        const int pq = p * (p - 1) / 2 + q, rs = r * (r - 1) / 2 + s;
                        // The combinations with rs above pq are the same integrals with the pairs
                        // exchanged. They are filled by the mirrored assignment below.
                        if (rs > pq) continue;
                        const double v = std::sin(0.7 * pq + 1.3 * rs) + 0.01 * (pq + rs);
                        // With p = q or r = s the two orders coincide and the same cell is written
                        // twice with the same value.
                        for (auto [a, b] : {std::pair{p, q}, std::pair{q, p}})
                            for (auto [c, d] : {std::pair{r, s}, std::pair{s, r}}) {
                                at(a, b, c, d) = v;
                                at(c, d, a, b) = v;
                            }
                    }
    }
    // The first index runs fastest and the labels count from 1. For m = 7, at(2,1,1,1) is g[1] and
    // at(1,2,1,1) is g[7]. The accessor chem must keep the same index expression.
    double& at(int p, int q, int r, int s) { return g[size_t((p - 1) + m * ((q - 1) + m * ((r - 1) + m * (s - 1))))]; }
    double chem(int p, int q, int r, int s) const {
        return g[size_t((p - 1) + m * ((q - 1) + m * ((r - 1) + m * (s - 1))))];
    }
    // The bra-ket order pairs the first label with the third and the second with the fourth, so
    // phys(1,2,3,4) reads chem(1,3,2,4).
    double phys(int p, int q, int r, int s) const { return chem(p, r, q, s); }                     // <pq|rs>
    // Exactly zero when p = q or r = s, because the two terms then read cells that were given the
    // same value.
    double anti(int p, int q, int r, int s) const { return phys(p, q, r, s) - phys(p, q, s, r); }  // <pq||rs>
};

class OpenShellFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        for (const char* n : kNames) setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
        // CcsdOpensTwentyFourFilesAndCrcclTwentySix changes this global to CR-CCL, so it is set
        // again before each test. The set of files that opccfile opens depends on it.
        WFNOPT.cctyp = Word8("CCSD");
        out_ = std::tmpfile();
        // Unit 6 goes to a temporary file so that printed can read the pass lines back.
        set_unit_stream(6, out_);
    }
    void TearDown() override {
        // The range covers all the units of the work files, also 73 and 95, which stay at record
        // length 0 in a CCSD run.
        for (int u = 70; u <= 95; ++u) cc_close(u, "DELETE");
        seqclo(9, "DELETE");
        // The stream goes back to stdout before out_ is closed. In the other order unit 6 would
        // still point at a closed FILE.
        set_unit_stream(6, stdout);
        std::fclose(out_);
    }
    // The transformed-integral file: a leading record, then buffers of nintmx integrals with
    // labels I >= J, K >= L, (KL) >= (IJ); the last count negative.
    void write_mo_file(const Ints& x, int labsiz, int nintmx) {
        // Both globals must have the label size that pack_label is given below, since the labels
        // and the buffers are laid out by it.
        PCKLAB.labsiz = labsiz;
        FILELINKS.labsiz = labsiz;  // the buffer layout of the file layer
        seqopn(9, "MOINTS", "UNKNOWN", false, "UNFORMATTED");
        seqrew(9);
        const double head = 0;
        // One word ahead of the integral buffers. The first buffer is therefore the second record
        // of the file.
        sqwrit(9, &head, 1);
        std::vector<double> v(static_cast<size_t>(nintmx));
        // Two 32-bit words per integral, the same room for label size 1 and 2.
        std::vector<int32_t> ix(static_cast<size_t>(2 * nintmx));
        int n = 0;
        // Writes the n integrals gathered so far and starts an empty buffer. The sign of the count
        // marks the last buffer, so a last buffer with n = 0 could not be told apart from an
        // ordinary one.
        auto flush = [&](bool last) {
            pwrit(9, v.data(), ix.data(), last ? -n : n, nintmx);
            n = 0;
        };
        for (int k = 1; k <= x.m; ++k)
            for (int l = 1; l <= k; ++l)
                for (int i = 1; i <= k; ++i)
                    for (int j = 1; j <= i; ++j) {
                        // Keeps the pair (ij) at or below (kl), so each distinct integral is
                        // written once. For k = 2, l = 1 the pair i = 2, j = 2 is skipped and
                        // comes later under k = 2, l = 2. Seven orbitals have 28 pairs and 28 * 29
                        // / 2 = 406 integrals.
                        if (i == k && j > l) continue;
                        // A full buffer goes out just before the next integral needs room, not as
                        // soon as it fills. The final flush thus has at least one integral to
                        // write. With 406 integrals and nintmx = 5 there are 81 full buffers and a
                        // last one with count -1.
                        if (n == nintmx) flush(false);
                        v[size_t(n)] = x.chem(i, j, k, l);
                        pack_label(ix.data(), n, labsiz, i, j, k, l);
                        ++n;
                    }
        flush(true);
    }
    // Sets the block sizes, opens the work files and sorts the integrals of unit 9. The order
    // matters: opccfile takes its record lengths from the sizes that mkblock computes, and
    // opccints writes to the files opened here.
    void run(int noa, int nua, int nob, int nub, int nintmx) {
        mkblock(noa, nua, nob, nub);
        opccfile(noa, nua, nob, nub);
        const int64_t oa = noa, ua = nua, ob = nob, ub = nub;
        // Three groups of array sizes, in the order in which opccints takes the pointers a, p and
        // q.
        const int64_t s1[14] = {oa * oa * oa * oa, ob * ob * ob * ob, oa * oa * ob * ob, oa * oa * oa * ua,
                                ob * ob * ob * ub, oa * ob * ob * ua, oa * oa * ob * ub, oa * oa * ua * ua,
                                ob * ob * ub * ub, oa * ob * ua * ub, oa * oa * ua * ua, ob * ob * ub * ub,
                                ob * ob * ua * ua, oa * oa * ub * ub};
        const int64_t s2[4] = {oa * ua * ua * ua, ob * ub * ub * ub, oa * ua * ub * ub, ob * ua * ua * ub};
        const int64_t s3[3] = {ua * ua * ua * oa, ub * ub * ub * ob, ua * ua * ub * ob};
        // One block of all the arrays, as the driver lays them out (filled with garbage).
        int64_t t1 = 0, t2 = 0, t3 = 0;
        for (int64_t x : s1) t1 += x;
        for (int64_t x : s2) t2 += x;
        for (int64_t x : s3) t3 += x;
        // The three groups overlay one another from the start of the block, so the largest sum is
        // enough. For 3, 4, 2, 5 the sums are 1316, 902 and 602. For 2, 5, 1, 6 they are 602, 976
        // and 616, and there the second group sets the size.
        const int64_t total = std::max({t1, t2, t3});
        // The fill of 99.0 makes an array that is added to without being cleared show up as a
        // wrong integral in check.
        std::vector<double> work(static_cast<size_t>(total), 99.0);
        double *a[14], *p[4], *q[3];
        double* at = work.data();
        for (int k = 0; k < 14; ++k) a[k] = at, at += s1[k];
        // Back to the start of the block: the second group lies over the first, not behind it.
        at = work.data();
        for (int k = 0; k < 4; ++k) p[k] = at, at += s2[k];
        at = work.data();
        for (int k = 0; k < 3; ++k) q[k] = at, at += s3[k];
        std::vector<double> b1(static_cast<size_t>(nintmx));
        std::vector<int32_t> b2(static_cast<size_t>(2 * nintmx));
        opccints(6, 9, b1.data(), b2.data(), nintmx, noa, nob, nua, nub, a, p, q, noa, nob);
    }
    // Every integral file against its formula; the files read whole as the CCSD does.
    void check(const Ints& x, int noa, int nua, int nob, int nub) {
        const int OA = 0, VA = 1, OB = 2, VB = 3;
        auto ext = [&](int c) { return c == OA ? noa : c == VA ? nua : c == OB ? nob : nub; };
        // Turns a position within a class into an orbital label. With 3 alpha and 2 beta occupied
        // orbitals, the first alpha virtual is orbital 4 and the first beta virtual is orbital 3,
        // which is also the third alpha occupied one.
        auto lab = [&](int c, int k) { return c == VA ? noa + k : c == VB ? nob + k : k; };  // 1-based k
        struct F {
            int unit;
            int cls[4];
            std::function<double(int, int, int, int)> f;  // of the orbital labels of the element
        };
        // The classes give the stored order of the four indices, fastest first, and the function
        // puts them into the order of the integral. Units 81 and 84 have the same classes
        // (a,i,b,j) but hold <ab||ij> and <aj||bi>.
        const std::vector<F> files = {
            {74, {OA, OA, OA, OA}, [&](int i, int j, int k, int l) { return x.anti(i, j, k, l); }},
            {75, {OB, OB, OB, OB}, [&](int i, int j, int k, int l) { return x.anti(i, j, k, l); }},
            {76, {OA, OB, OA, OB}, [&](int i, int j, int k, int l) { return x.phys(i, j, k, l); }},
            {77, {OA, OA, OA, VA}, [&](int i, int j, int k, int a) { return x.anti(i, j, k, a); }},
            {78, {OB, OB, OB, VB}, [&](int i, int j, int k, int a) { return x.anti(i, j, k, a); }},
            {79, {OA, OB, VA, OB}, [&](int i, int j, int a, int k) { return x.phys(i, j, a, k); }},
            {80, {OA, OB, OA, VB}, [&](int i, int j, int k, int a) { return x.phys(i, j, k, a); }},
            {81, {VA, OA, VA, OA}, [&](int a, int i, int b, int j) { return x.anti(a, b, i, j); }},
            {82, {VB, OB, VB, OB}, [&](int a, int i, int b, int j) { return x.anti(a, b, i, j); }},
            {83, {VA, OA, VB, OB}, [&](int a, int i, int b, int j) { return x.phys(a, b, i, j); }},
            {84, {VA, OA, VA, OA}, [&](int a, int i, int b, int j) { return x.anti(a, j, b, i); }},
            {85, {VB, OB, VB, OB}, [&](int a, int i, int b, int j) { return x.anti(a, j, b, i); }},
            {86, {VA, OB, VA, OB}, [&](int a, int i, int b, int j) { return x.phys(a, i, b, j); }},
            {87, {VB, OA, VB, OA}, [&](int a, int i, int b, int j) { return x.phys(a, i, b, j); }},
            {88, {VA, VA, VA, OA}, [&](int a, int b, int c, int i) { return x.anti(a, b, c, i); }},
            {89, {VB, VB, VB, OB}, [&](int a, int b, int c, int i) { return x.anti(a, b, c, i); }},
            {90, {VA, VB, OA, VB}, [&](int a, int b, int i, int c) { return x.phys(a, b, i, c); }},
            {91, {VA, VB, VA, OB}, [&](int a, int b, int c, int i) { return x.phys(a, b, c, i); }},
        };
        for (const F& f : files) {
            // The first two indices make up a record and the last two number the records. Unit 83
            // with 3, 4, 2, 5 has 4 * 3 = 12 words in each of 5 * 2 = 10 records.
            const int64_t len = int64_t(ext(f.cls[0])) * ext(f.cls[1]), nrec = int64_t(ext(f.cls[2])) * ext(f.cls[3]);
            std::vector<double> buf(static_cast<size_t>(len * nrec));
            rdint(1, nrec, len, buf.data(), f.unit);
            // Follows the buffer in storage order, so the loops must run with the last index
            // outermost. ASSERT_NEAR leaves check at the first wrong element, but the calling test
            // goes on.
            size_t e = 0;
            for (int l = 1; l <= ext(f.cls[3]); ++l)
                for (int k = 1; k <= ext(f.cls[2]); ++k)
                    for (int j = 1; j <= ext(f.cls[1]); ++j)
                        for (int i = 1; i <= ext(f.cls[0]); ++i, ++e)
                            ASSERT_NEAR(buf[e],
                                        f.f(lab(f.cls[0], i), lab(f.cls[1], j), lab(f.cls[2], k), lab(f.cls[3], l)),
                                        1e-14)
                                << "unit " << f.unit << " element " << i << j << k << l;
        }
        // VPPPP: <ab||cd> alpha, <ab||cd> beta, <ab|cd> with a, c alpha and b, d beta.
        struct V {
            // The number of VPPPP records ahead of the block. With NUA 4 and NUB 5 the three
            // blocks take records 1 to 4, 5 to 9 and 10 to 14.
            int off, cls[4];
            bool anti;
        };
        for (const V& v :
             {V{0, {VA, VA, VA, VA}, true}, V{nua, {VB, VB, VB, VB}, true}, V{nua + nub, {VA, VB, VA, VB}, false}}) {
            // The first three indices fill one record and the fourth selects it, so the lengths
            // differ by block: 64, 125 and 4 * 5 * 4 = 80 words for NUA 4 and NUB 5.
            const int64_t len = int64_t(ext(v.cls[0])) * ext(v.cls[1]) * ext(v.cls[2]);
            std::vector<double> rec(static_cast<size_t>(len));
            for (int d = 1; d <= ext(v.cls[3]); ++d) {
                rdrle(92, v.off + d, len, rec.data());
                size_t e = 0;
                for (int c = 1; c <= ext(v.cls[2]); ++c)
                    for (int b = 1; b <= ext(v.cls[1]); ++b)
                        for (int a = 1; a <= ext(v.cls[0]); ++a, ++e) {
                            const int pa = lab(v.cls[0], a), pb = lab(v.cls[1], b), pc = lab(v.cls[2], c),
                                      pd = lab(v.cls[3], d);
                            ASSERT_NEAR(rec[e], v.anti ? x.anti(pa, pb, pc, pd) : x.phys(pa, pb, pc, pd), 1e-14)
                                << "VPPPP record " << v.off + d;
                        }
            }
        }
    }
    // Returns all that unit 6 has received since SetUp. The flush and the rewind are needed
    // because the stream changes from writing to reading.
    std::string printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, n);
        return s;
    }
    testing_util::ScratchDir scratch_{"korvid-roccf-"};
    std::string dir_;
    std::FILE* out_ = nullptr;
};

TEST_F(OpenShellFiles, EveryIntegralFileHoldsItsFormula) {
    // Three alpha and two beta occupied orbitals of seven: one orbital occupied alpha, virtual beta.
    const Ints x(7);
    // The smaller buffer splits the 406 integrals over 82 writes, while the larger takes them in a
    // single one marked as the last.
    for (int labsiz : {1, 2})
        for (int nintmx : {5, 1000}) {
            SCOPED_TRACE("label size " + std::to_string(labsiz) + ", NINTMX " + std::to_string(nintmx));
            write_mo_file(x, labsiz, nintmx);
            run(3, 4, 2, 5, nintmx);
            check(x, 3, 4, 2, 5);
            // Removes the integral file so that the next round writes its own with another label
            // size or buffer length.
            seqclo(9, "DELETE");
        }
}

// One [VV|VV] pass per beta virtual follows the first two, hence 2 + 6 = 8. The lines print
// orbital labels: alpha virtuals 1-2 appear as 3-4 after two occupied orbitals, and beta virtual 1
// as 2.
TEST_F(OpenShellFiles, PassesAndChunksOfTheFourVirtualBlock) {
    // NOA 2, NUA 5, NOB 1, NUB 6: 8 passes, alpha chunks 1-2, 3-4, 5, then empty.
    const Ints x(7);
    write_mo_file(x, 1, 50);
    run(2, 5, 1, 6, 50);
    check(x, 2, 5, 1, 6);
    const std::string s = printed();
    for (const char* line : {
             " PASS=  1, WILL PROCESS [OO|OO], [VO|OO], [VV|OO], AND [VO|VO] INTEGRALS.",
             " PASS=  2, WILL PROCESS [VV|VO] INTEGRALS.",
             " PASSES  3 TO  8 WILL PROCESS [VV|VV] INTEGRALS.",
             " PASS=  3, DOING MN-MX ALPHA VIRTUAL=   3-   4, MN-MX BETA VIRTUAL=   2-   2",
             " PASS=  4, DOING MN-MX ALPHA VIRTUAL=   5-   6, MN-MX BETA VIRTUAL=   3-   3",
             " PASS=  5, DOING MN-MX ALPHA VIRTUAL=   7-   7, MN-MX BETA VIRTUAL=   4-   4",
             " PASS=  6, DOING MN-MX ALPHA VIRTUAL=   0-   0, MN-MX BETA VIRTUAL=   5-   5",
             " PASS=  8, DOING MN-MX ALPHA VIRTUAL=   0-   0, MN-MX BETA VIRTUAL=   7-   7",
             "           WROTE             16 WORDS OF <OA OA||OA OA> INTS TO FILE  74",
             "           WROTE            625 WORDS OF <VA VA||VA VA> INTS TO FILE  92",
             "           WROTE           1296 WORDS OF <VB VB||VB VB> INTS TO FILE  92",
             "           WROTE            900 WORDS OF <VA VB||VA VB> INTS TO FILE  92",
         })
        EXPECT_NE(s.find(std::string(line) + "\n"), std::string::npos) << line;
}

TEST_F(OpenShellFiles, CcsdOpensTwentyFourFilesAndCrcclTwentySix) {
    // With NOA 2 and NUB 4 the maxima are NO = 2 and NU = 4, so s[4] is 4 * 16 = 64 and s[8] is 2
    // * 64 = 128.
    mkblock(2, 3, 1, 4);
    opccfile(2, 3, 1, 4);
    EXPECT_EQ(cc_reclen(73), 0);  // LAMB23
    EXPECT_EQ(cc_reclen(95), 0);  // INTERM3
    EXPECT_EQ(cc_reclen(70), NNMAX.s[4]);
    EXPECT_EQ(cc_reclen(94), NNMAX.s[8]);
    EXPECT_EQ(cc_reclen(72), 16);  // FOCKMTX: max(NUA, NUB)^2
    WFNOPT.cctyp = Word8("CR-CCL");
    // The second call meets files that the first one opened. Units 73 and 95 now get a record
    // length as well.
    opccfile(2, 3, 1, 4);
    EXPECT_EQ(cc_reclen(73), NNMAX.s[6]);
    EXPECT_EQ(cc_reclen(95), NNMAX.s[6]);
    EXPECT_EQ(CCOPIO.lamb23(), 73);
    EXPECT_EQ(CCOPIO.interm3(), 95);
    EXPECT_EQ(CCOPIO.vpppp(), 92);
}

TEST_F(OpenShellFiles, ASecondCalculationWithLargerBlocksReopensTheFiles) {
    // A small molecule, then a larger one in the same process: every file gets the record length
    // of the second and the second's integral files are complete.
    const Ints small(5), large(9);
    write_mo_file(small, 1, 100);
    run(2, 3, 1, 4, 100);
    check(small, 2, 3, 1, 4);
    const int64_t amp_small = cc_reclen(70);
    std::vector<double> rec(static_cast<size_t>(amp_small), 1.5);
    // Puts a record into the amplitude file of the small case. Without it the check for zero words
    // after the second run would prove nothing.
    wrrle(70, 1, amp_small, rec.data());
    seqclo(9, "DELETE");
    write_mo_file(large, 1, 100);
    run(4, 5, 2, 7, 100);
    // The amplitude record grows from 2 * 2 * 4 * 4 = 64 words to 4 * 4 * 7 * 7 = 784.
    EXPECT_GT(cc_reclen(70), amp_small);
    EXPECT_EQ(cc_reclen(70), NNMAX.s[4]);
    EXPECT_EQ(cc_reclen(92), NNMAX.s[6]);
    // The amplitude file of the first calculation is gone, not read with the new record length.
    EXPECT_EQ(cc_file_words(70), 0);
    check(large, 4, 5, 2, 7);
    std::vector<double> big(static_cast<size_t>(NNMAX.s[4]), 2.5), back(big.size());
    // Record 3 is written although records 1 and 2 are not, and a full record of the new length
    // must come back unchanged.
    wrrle(70, 3, NNMAX.s[4], big.data());
    rdrle(70, 3, NNMAX.s[4], back.data());
    EXPECT_EQ(back, big);
}

}  // namespace
}  // namespace korvid
