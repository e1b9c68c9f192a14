// The form-factor pass over the CSF pairs of two blocks: the bins read back from DAFL30 against
// the determinant kernels applied pair by pair, for the in-memory, slow and disk-saving sorts,
// the record-length reports and the stops of the sort.
#include "spinorbit/soffac.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/rafile.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "spinorbit/sodafl.h"
#include "spinorbit/tests/capture.h"
#include "spinorbit/tests/soff_direct.h"

namespace korvid {
namespace {

// Runs the form-factor pass on small CSF lists and compares the bins and densities it leaves on
// unit 30 with references computed in memory. Determinants are packed by so_ff_csf_list, sorted by
// soffac, then read with so_ff_read_bin or contracted by gammso; the references are the kernels
// called pair by pair and creation and annihilation operators applied directly. A determinant is a
// field of 2n bits with alpha in the upper half, beta in the lower, and orbital 1 at the top of
// each half. The tests share one DAFL30 path, so a pass must be read before raclos and closed
// before the next one starts.
class Scratch : public ::testing::Environment {
    void SetUp() override {
        ENDPAUSE = 0;
        dir_ = scratch_.emplace("korvid-soffac-").path();
        setenv("DAFL30", (dir_ + "/job.DAFL30").c_str(), 1);
    }
    void TearDown() override { scratch_.reset(); }
    // Filled in SetUp and emptied in TearDown, so that the static registration below creates no
    // directory by itself.
    std::optional<testing_util::ScratchDir> scratch_;
    std::string dir_;
};
const auto* const kScratch = ::testing::AddGlobalTestEnvironment(new Scratch);

// Determinants of 3 electrons in 4 orbitals with na alpha electrons, one CSF per spatial
// occupation (its determinants with coefficients from a small set), repeated copies times.
std::vector<std::vector<SoFfDet>> block(int na, int copies = 1) {
    const int n = 4;
    // The coefficients are handed out in turn and the CSFs are not normalised; the comparisons
    // below need just the same numbers on both sides.
    const double cs[] = {0.5, -0.5, 0.7071067811865476, std::sqrt(2.0 / 3.0), -std::sqrt(1.0 / 6.0)};
    std::map<uint32_t, std::vector<SoFfDet>> byocc;
    int k = 0;
    for (uint32_t o = 0; o < (1u << 2 * n); ++o) {
        // Three electrons in total, na of them in the upper (alpha) half. For na = 2 this leaves
        // 24 determinants, which fall into 16 spatial occupations.
        if (std::popcount(o) != 3 || std::popcount(o >> n) != na) continue;
        const uint32_t a = o >> n, b = o & 0xfu;
        // The key is the mask of occupied orbitals over the mask of doubly occupied ones: alpha
        // 1100 with beta 1000 gives 1100 1000. Determinants that differ just in which open orbital
        // carries which spin share a key, and the map's ascending order fixes the CSF order.
        byocc[(a | b) << n | (a & b)].push_back({o, cs[k++ % 5]});
    }
    std::vector<std::vector<SoFfDet>> out;
    for (int c = 0; c < copies; ++c)
        for (const auto& [occ, dets] : byocc) out.push_back(dets);
    return out;
}

using Bins = std::map<int, std::vector<std::pair<int32_t, double>>>;

// The bins of every CSF pair in pair order, from the kernels directly.
Bins expected(int n, const std::vector<std::vector<SoFfDet>>& bra, const std::vector<std::vector<SoFfDet>>& ket,
              double tau) {
    const int npair = n * n;
    Bins b;
    for (size_t i = 0; i < bra.size(); ++i)
        for (size_t j = 0; j < ket.size(); ++j) {
            // A new accumulator per CSF pair: the contributions of its determinant pairs must be
            // summed before the threshold is applied, as terms may cancel.
            SoFfAcc acc;
            acc.init(n, 100000, 100000);
            for (const auto& d2 : ket[j])
                for (const auto& d1 : bra[i]) {
                    const uint32_t x = d1.occ ^ d2.occ;
                    // The number of spin-orbitals in which the two differ, even for equal electron
                    // counts: 0 for the same determinant, 2 for one replaced electron, 4 for two.
                    // Beyond 4 a one- or two-particle operator gives nothing, so no branch handles
                    // it.
                    const int nd = std::popcount(x);
                    const double c = d1.c * d2.c;
                    if (nd == 0) zdisco(c, d1.occ, acc);
                    else if (nd <= 2) onedis(c, d1.occ, d2.occ, x, acc);
                    else if (nd <= 4) twodis(c, d1.occ, d2.occ, x, acc);
                }
            // Bra number in the upper 16 bits, ket number in the lower 16, both from 1: the first
            // pair has the label 65537.
            const int32_t label = int32_t(i + 1) * 65536 + int32_t(j + 1);
            // tl1 and tl2 list the positions that were touched, so the arrays need not be scanned.
            // One-particle position t goes to bin t + 1 (1 to 16 for four orbitals), two-particle
            // position t to bin 16 + t + 1 (17 to 272).
            for (int t = 0; t < acc.n1; ++t)
                if (std::fabs(acc.a1[acc.tl1[t]]) >= tau) b[acc.tl1[t] + 1].push_back({label, acc.a1[acc.tl1[t]]});
            for (int t = 0; t < acc.n2; ++t)
                if (std::fabs(acc.a2[acc.tl2[t]]) >= tau)
                    b[npair + acc.tl2[t] + 1].push_back({label, acc.a2[acc.tl2[t]]});
        }
    return b;
}

struct FfRun {
    std::string out;
    std::vector<int32_t> ibinp, known;
    // Taken from the pass parameters after soffac, which may shorten the record length it was
    // given.
    int64_t reclen = 0;
    Bins bins;
};

// One complete cycle: pack the lists, sort, read all bins back and delete the file. The bins have
// to be read while unit 30 is open and with the same p, since soffac may have changed its record
// length.
FfRun run(const std::vector<std::vector<SoFfDet>>& bra, const std::vector<std::vector<SoFfDet>>& ket, int64_t reclen,
        int64_t nbuf, bool slowff, bool savdsk) {
    const int n = 4, nbin = n * n * (1 + n * n);
    std::vector<double> coef;
    // Both lists number their coefficients in the one table, which the second call may extend and
    // move. coef.data() is therefore taken only after both calls.
    const auto lb = so_ff_csf_list(n, bra, coef), lk = so_ff_csf_list(n, ket, coef);
    std::vector<int32_t> ioda(nbin + 8, -1);
    SoFfPass p;
    p.nact = n, p.nbuf = nbuf, p.reclen = reclen, p.slowff = slowff, p.tau = 1e-6, p.ioda = ioda.data();
    FfRun r;
    // With SOFFAC_SHOW set the print goes out uncaptured and r.out stays empty, which the text
    // checks of the callers do not accept.
    if (std::getenv("SOFFAC_SHOW")) {
        soffac(p, lb, lk, coef.data(), r.ibinp, r.known, savdsk, nbin);
    } else {
        UnitCapture cap(6);
        soffac(p, lb, lk, coef.data(), r.ibinp, r.known, savdsk, nbin);
        r.out = cap.text();
    }
    r.reclen = p.reclen;
    for (int k = 1; k <= nbin; ++k) {
        std::vector<int32_t> l;
        std::vector<double> v;
        so_ff_read_bin(p, k, r.ibinp[k - 1], l, v);
        // The key k is created by the first entry, so an empty bin leaves no key here, just as in
        // expected(); same_bins relies on this when it compares sizes.
        for (size_t e = 0; e < l.size(); ++e) r.bins[k].push_back({l[e], v[e]});
    }
    raclos(30, "DELETE");
    return r;
}

// Equal sizes together with every wanted bin being found make the two sets of bins identical.
// Entries are compared in stored order and without a tolerance, so a different order of summation
// in expected() could already show up. A failed ASSERT leaves this helper, not the calling test.
void same_bins(const Bins& got, const Bins& want, const std::string& what) {
    EXPECT_EQ(got.size(), want.size()) << what;
    for (const auto& [k, w] : want) {
        auto it = got.find(k);
        ASSERT_NE(it, got.end()) << what << " bin " << k;
        ASSERT_EQ(it->second.size(), w.size()) << what << " bin " << k;
        for (size_t e = 0; e < w.size(); ++e) {
            EXPECT_EQ(it->second[e].first, w[e].first) << what << " bin " << k << " entry " << e;
            EXPECT_EQ(it->second[e].second, w[e].second) << what << " bin " << k << " entry " << e;
        }
    }
}

TEST(SoFfac, BinsHoldEveryCsfPairInOrder) {
    struct Case {
        const char* what;
        int bra_na, ket_na, copies;
        int64_t reclen, nbuf;
        bool slowff, savdsk;
    };
    // A buffer of 4 or 6 words makes longer bins go to disk in several flushes, while 4096 words
    // equal the whole record. The rows with 160 copies have 160 * 16 = 2560 bra CSFs, enough to
    // take a bin past a physical record of 2048.
    const Case cases[] = {
        {"same spin projection, in-memory sort", 2, 2, 1, 4096, 4096, true, false},
        {"same spin projection, slow sort with small buffers", 2, 2, 1, 4096, 6, true, false},
        {"spin flip, slow sort", 2, 1, 1, 4096, 4, true, false},
        {"disk saving: counting pass and exact records", 2, 1, 1, 4096, 4, true, true},
        {"bins longer than a physical record, whole-record flushes", 2, 2, 160, 8192, 2048, false, false},
        {"disk saving with whole-record flushes", 2, 2, 160, 8192, 2048, false, true},
    };
    for (const auto& c : cases) {
        const auto bra = block(c.bra_na, c.copies), ket = block(c.ket_na);
        const FfRun r = run(bra, ket, c.reclen, c.nbuf, c.slowff, c.savdsk);
        const Bins want = expected(4, bra, ket, 1e-6);
        same_bins(r.bins, want, c.what);
        // ibinp counts from 0 here, so words 0 to 15 are the one-particle bins 1 to 16 and the
        // rest are two-particle bins; the printed totals are split at the same place.
        int64_t mx = 0, tot1 = 0, tot2 = 0;
        for (size_t k = 0; k < r.ibinp.size(); ++k) {
            mx = std::max<int64_t>(mx, r.ibinp[k]);
            (k < 16 ? tot1 : tot2) += r.ibinp[k];
        }
        char line[128];
        std::snprintf(line, sizeof line, "%12lld 1-PARTICLE ACTIVE ORBITAL FFS,\n%12lld 2-PARTICLE ACTIVE ORBITAL FFS,",
                      (long long)tot1, (long long)tot2);
        EXPECT_NE(r.out.find(line), std::string::npos) << c.what << r.out;
        if (c.savdsk) {
            // The counting pass fixes the record length at exactly the largest bin, and its counts
            // must agree with those of the second pass, since records sized by them leave no
            // slack.
            EXPECT_EQ(r.reclen, mx) << c.what;
            EXPECT_EQ(r.known, r.ibinp) << c.what;
            EXPECT_NE(r.out.find("DOING THE SECOND FF CALCULATION..."), std::string::npos) << c.what;
        } else {
            EXPECT_NE(r.out.find("IS GREATER THAN NEEDED"), std::string::npos) << c.what << r.out;
        }
        // Guards the test data: if the bins fitted into one physical record, these rows would no
        // longer exercise longer ones.
        if (c.copies > 1) {
            EXPECT_GT(mx, 2048) << c.what;
        }
    }
}

// The densities of state pairs from the sorted bins against the operators applied directly to
// the determinant expansions of the states.
TEST(SoFfac, TransitionDensitiesOfStatePairs) {
    struct Case {
        const char* what;
        int bra_na, ket_na;
        bool same;
        // Sort buffer length in words; 4 makes the densities depend on bins put together from
        // several flushes.
        int64_t nbuf;
        bool slowff;
    };
    const Case cases[] = {
        {"two blocks of one spin projection", 2, 2, false, 4, true},
        {"spin flip between two blocks", 2, 1, false, 4, true},
        {"a block with itself (upper triangle of states)", 2, 2, true, 4096, true},
    };
    // nbin counts 16 orbital pairs plus 16 * 16 pairs of pairs, 272 in all. mxst is the state
    // dimension of the density arrays, which may exceed the number of states in use.
    const int n = 4, npair = n * n, nbin = npair * (1 + npair), mxst = 3;
    for (const auto& c : cases) {
        const auto bra = block(c.bra_na), ket = block(c.ket_na);
        // One more than the larger block, so that the column stride differs from the number of
        // CSFs and a mix-up of the two changes the result.
        const int nb = int(bra.size()), nk = int(ket.size()), ld = std::max(nb, nk) + 1;
        const int nsb = 3, nsk = 2;
        // CI vectors by columns, deterministic and not normalised.
        std::vector<double> cb(size_t(ld) * nsb, 0.0), ck(size_t(ld) * nsk, 0.0);
        for (int a = 0; a < nsb; ++a)
            for (int i = 0; i < nb; ++i) cb[size_t(a) * ld + i] = std::sin(1.3 * (i + 1) + 0.7 * a);
        for (int b = 0; b < nsk; ++b)
            for (int j = 0; j < nk; ++j) ck[size_t(b) * ld + j] = std::cos(0.9 * (j + 1) - 0.4 * b);
        const std::vector<double>& cket = c.same ? cb : ck;
        const int nket = c.same ? nsb : nsk;
        std::vector<double> coef;
        const auto lb = so_ff_csf_list(n, bra, coef), lk = so_ff_csf_list(n, c.same ? bra : ket, coef);
        std::vector<int32_t> ioda(nbin + 8, -1), ibinp, known;
        SoFfPass p;
        // The threshold lies below the 1e-12 allowed in the comparison, so screening in the pass
        // does not show up as a difference.
        p.nact = n, p.nbuf = c.nbuf, p.reclen = 4096, p.slowff = c.slowff, p.tau = 1e-13, p.ioda = ioda.data();
        std::vector<double> g1, g2;
        {
            UnitCapture cap(6);
            soffac(p, lb, lk, coef.data(), ibinp, known, false, nbin);
            gammso(p, ibinp, cb.data(), nsb, cket.data(), nket, ld, c.same, mxst, g1, g2);
        }
        raclos(30, "DELETE");
        const auto& kets = c.same ? bra : ket;
        // For a block with itself b starts at a, because gammso fills just the pairs with a <= b
        // there.
        for (int a = 0; a < nsb; ++a)
            for (int b = c.same ? a : 0; b < nket; ++b) {
                std::vector<double> w1(npair, 0.0), w2(size_t(npair) * npair, 0.0);
                for (int i = 0; i < nb; ++i)
                    for (int j = 0; j < int(kets.size()); ++j)
                        for (const auto& d1 : bra[i])
                            for (const auto& d2 : kets[j]) {
                                // The weight of a determinant pair is the product of two CI
                                // coefficients and two CSF coefficients. direct() scales its
                                // operator matrix elements with it, so the sums below are the
                                // densities themselves.
                                const double w = cb[size_t(a) * ld + i] * cket[size_t(b) * ld + j] * d1.c * d2.c;
                                const auto d = soff_test::direct(n, d1.occ, d2.occ, w);
                                for (int k = 0; k < npair; ++k) w1[k] += d.f1[k];
                                for (size_t k = 0; k < w2.size(); ++k) w2[k] += d.f2[k];
                            }
                // The orbital index runs fastest, then the bra state, then the ket state, with
                // stride mxst and not the number of states: a = 1, b = 0, k = 5 is word (0 * 3 +
                // 1) * 16 + 5 = 21.
                for (int k = 0; k < npair; ++k)
                    EXPECT_NEAR(g1[(size_t(b) * mxst + a) * npair + k], w1[k], 1e-12) << c.what << " " << a << b << k;
                for (size_t k = 0; k < w2.size(); ++k)
                    EXPECT_NEAR(g2[(size_t(b) * mxst + a) * w2.size() + k], w2[k], 1e-12) << c.what << " " << a << b << k;
            }
        if (c.same) {
            // The lower triangle of a block with itself stays empty.
            for (int k = 0; k < npair; ++k) EXPECT_EQ(g1[(size_t(0) * mxst + 1) * npair + k], 0.0) << c.what;
        }
    }
}

// ACTION=SAVE keeps the bins and counts of both components of a pair in one file; a later
// ACTION=READ takes them back through record 1 and gives the same densities without a pass.
TEST(SoFfac, SavedFormFactorsGiveTheSameDensities) {
    const int n = 4, npair = n * n, nbin = npair * (1 + npair), mxst = 2, reclen = 4096;
    const auto bra = block(2), k0 = block(2), k1 = block(1);
    const int ld = int(bra.size());
    std::vector<double> cb(size_t(ld) * 2), ck(size_t(ld) * 2, 0.0);
    for (int a = 0; a < 2; ++a)
        for (int i = 0; i < ld; ++i) cb[size_t(a) * ld + i] = std::sin(0.7 * (i + 1) + 0.3 * a);
    for (int b = 0; b < 2; ++b)
        for (int j = 0; j < int(k1.size()); ++j) ck[size_t(b) * ld + j] = std::cos(1.1 * (j + 1) + 0.5 * b);
    std::vector<double> coef;
    const auto lb = so_ff_csf_list(n, bra, coef);
    // Component 0 uses the block with the flipped spin and component 1 the one of equal
    // projection. The braces evaluate from left to right, so the coefficient table grows in a
    // fixed order, and it is complete before the passes use it.
    const std::vector<std::vector<int32_t>> kets = {so_ff_csf_list(n, k1, coef), so_ff_csf_list(n, k0, coef)};
    // Two components of one pair give 3 reserved records and 3 + 2 * 272 = 547 in total.
    const SoFfLayout lay = so_ff_layout("SAVE", 2, 1, nbin);
    const int n1 = so_ff_record1_length(lay.nrec);
    std::vector<int32_t> idx(size_t(n1) + 2, -1), ibinp, known;
    std::vector<std::vector<double>> saved;
    std::string out;
    {
        UnitCapture cap(6);
        // The file is opened here, once, because it has to outlast both passes; the index belongs
        // to the test for the same reason.
        raopen2(30, idx.data(), 1, lay.nrec, reclen, -5);
        putdainf(idx.data(), idx.data(), n1, 1, reclen, 2048, false);
        std::vector<int32_t> zero(nbin, 0);
        for (int k = 2; k <= lay.reserved; ++k) putdainf(idx.data(), zero.data(), nbin, k, reclen, 2048, false);
        for (int c = 0; c < 2; ++c) {
            SoFfPass p;
            p.nact = n, p.nbuf = 6, p.reclen = reclen, p.slowff = true, p.tau = 1e-13, p.ioda = idx.data();
            // The bins of a component follow its base: component 0 has base 3 and records 4 to
            // 275, component 1 has base 275 and records 276 to 547.
            p.action = "SAVE", p.base = lay.reserved + c * nbin;
            soffac(p, lb, kets[c], coef.data(), ibinp, known, false, lay.nrec);
            // ibinp is reused by the next component, so its counts go to record 2 + c now. A later
            // reader has no other source for the bin lengths.
            putdainf(idx.data(), ibinp.data(), nbin, 2 + c, reclen, 2048, false);
            std::vector<double> g1, g2;
            // These densities come from the open file of the saving run and serve as the reference
            // for the READ half.
            gammso(p, ibinp, cb.data(), 2, ck.data(), 2, ld, false, mxst, g1, g2);
            g1.insert(g1.end(), g2.begin(), g2.end());
            saved.push_back(g1);
        }
        // Stores the parameters in the index, which the next line writes out as record 1; in the
        // other order they would not be in the file.
        savepar(idx.data(), lay.nrec, -2, n, 1, 0, std::acos(-1.0));
        putdainf(idx.data(), idx.data(), n1, 1, reclen, 2048, false);
        raclos(30, "KEEP");
        out = cap.text();
    }
    EXPECT_NE(out.find(" FYI: SECOND MS (IF ANY) CANNOT BENEFIT FROM THE KNOWN\n MAXGAM BECAUSE YOU ARE SAVING FORM FACTORS AND NOT \n"
                       " USING DSKSAV=.T., CONTINUING..."),
              std::string::npos)
        << out;
    std::vector<int32_t> back(size_t(n1) + 2, -1);
    {
        UnitCapture cap(6);
        raopen2(30, back.data(), 1, lay.nrec, reclen, -5);
        getdainf(back.data(), back.data(), n1, 1, false);
        checkpar(back.data(), lay.nrec, -2, n, 1, 0, std::acos(-1.0));
        EXPECT_NE(cap.text().find("PASS THE INTERNAL CHECK EXACTLY"), std::string::npos);
    }
    // No soffac call in this loop: the stored counts, the index from record 1 and the base are
    // what gammso needs to find the bins.
    for (int c = 0; c < 2; ++c) {
        std::vector<int32_t> counts(nbin, -1);
        getdainf(back.data(), counts.data(), nbin, 2 + c, false);
        SoFfPass p;
        p.nact = n, p.reclen = reclen, p.ioda = back.data(), p.action = "READ", p.base = lay.reserved + c * nbin;
        std::vector<double> g1, g2;
        gammso(p, counts, cb.data(), 2, ck.data(), 2, ld, false, mxst, g1, g2);
        g1.insert(g1.end(), g2.begin(), g2.end());
        // Exact equality is expected, as the same stored words are contracted with the same
        // vectors.
        EXPECT_EQ(g1, saved[size_t(c)]) << "component " << c;
        // Two densities of zeros would also compare equal, so the sum of the magnitudes must be
        // clearly above zero.
        double size = 0;
        for (double x : g1) size += std::fabs(x);
        EXPECT_GT(size, 1e-3) << "component " << c;
    }
    raclos(30, "DELETE");
}

// Labels of bra CSFs past 32767 fill the sign bit of the label word and still name their CSFs.
TEST(SoFfac, LabelsOfLargeCsfNumbers) {
    // 32768 * 65536 is 2^31, so bra numbers from 32768 up set the sign bit; 40000 still fits into
    // the 16 bits of the label.
    const int n = 4, nbin = n * n * (1 + n * n), nbra = 40000;
    // Alpha electrons in orbitals 1 and 2, a beta electron in orbital 1. Bra and ket are the same
    // determinant, so each of the 40000 pairs adds one entry to the bin looked at.
    const uint32_t o = (0b1100u << n) | 0b1000u;
    const std::vector<std::vector<SoFfDet>> bra(nbra, std::vector<SoFfDet>{{o, 1.0}}), ket{{{o, 1.0}}};
    std::vector<double> coef;
    const auto lb = so_ff_csf_list(n, bra, coef), lk = so_ff_csf_list(n, ket, coef);
    std::vector<int32_t> ioda(nbin + 8, -1), ibinp, known;
    SoFfPass p;
    // The record length of 80000 words has room for the 40000 entries that one bin receives.
    p.nact = n, p.nbuf = 4096, p.reclen = 2 * nbra, p.tau = 1e-6, p.ioda = ioda.data();
    {
        UnitCapture cap(6);
        soffac(p, lb, lk, coef.data(), ibinp, known, false, nbin);
    }
    // Bin (2, 2): +1/2 from the alpha electron in orbital 2 of every pair (orbital 1 is doubly
    // occupied and cancels).
    std::vector<int32_t> l;
    std::vector<double> v;
    // Bin 6 is the orbital pair (2, 2): (2 - 1) * 4 + 2. Its count sits at position 5 of ibinp.
    so_ff_read_bin(p, 6, ibinp[5], l, v);
    ASSERT_EQ(l.size(), size_t(nbra));
    // A step of 4999 reaches 34993 and 39992, both beyond the sign change; the last label is
    // checked separately.
    for (int i = 0; i < nbra; i += 4999) {
        // The shift has to be unsigned: number 34994 would come out of a signed shift as 34994 -
        // 65536 = -30542.
        EXPECT_EQ((uint32_t(l[i]) >> 16), uint32_t(i + 1));
        EXPECT_EQ(l[i] & 0xffff, 1);
        EXPECT_EQ(v[i], 0.5);
    }
    EXPECT_EQ(uint32_t(l.back()) >> 16, uint32_t(nbra));
    raclos(30, "DELETE");
}

TEST(SoFfac, RecordLengthReportsAndStops) {
    const auto bra = block(2), ket = block(2);
    // A first run with ample room measures the largest bin, from which the record lengths of the
    // following runs are derived.
    const FfRun first = run(bra, ket, 4096, 4096, true, false);
    int64_t mx = 0;
    for (int32_t v : first.ibinp) mx = std::max<int64_t>(mx, v);
    // RECLEN equal to the largest bin is optimum.
    const FfRun opt = run(bra, ket, mx, mx, true, false);
    // The blanks right-adjust the number in seven columns: a three-digit length is preceded by
    // four.
    EXPECT_NE(opt.out.find("PREDICTED SORTING BUFFER LENGTH" + std::string(7 - std::to_string(mx).size(), ' ') +
                           std::to_string(mx) + " IS OPTIMUM ON NODE  0"),
              std::string::npos)
        << opt.out;
    // Smaller: the flush finds the record too short.
    EXPECT_EXIT(run(bra, ket, mx - 2, 4, true, false), ::testing::ExitedWithCode(911 & 255), "");
    // Index lists shorter than one pair needs.
    EXPECT_EXIT(run(bra, ket, 2, 2, true, false), ::testing::ExitedWithCode(911 & 255), "");
}

// The report print: the words of every bin, then every stored entry of the bins in octal.
TEST(SoFfac, ReportPrintOfTheBins) {
    const int n = 4, nbin = n * n * (1 + n * n);
    const auto bra = block(2), ket = block(1);
    std::vector<double> coef;
    const auto lb = so_ff_csf_list(n, bra, coef), lk = so_ff_csf_list(n, ket, coef);
    std::vector<int32_t> ioda(nbin + 8, -1), ibinp, known;
    SoFfPass p;
    p.nact = n, p.nbuf = 4096, p.reclen = 4096, p.slowff = true, p.tau = 1e-6, p.ioda = ioda.data(), p.report = true;
    std::string out;
    {
        UnitCapture cap(6);
        soffac(p, lb, lk, coef.data(), ibinp, known, false, nbin);
        out = cap.text();
    }
    raclos(30, "DELETE");
    const Bins want = expected(n, bra, ket, 1e-6);
    ASSERT_FALSE(want.empty());
    EXPECT_NE(out.find(" IBINP ON NODE"), std::string::npos) << out;
    const size_t h1 = out.find("*** 1P  FORM FACTORS SORTED BY ORBITAL INDEX ***");
    const size_t h2 = out.find("*** 2P  FORM FACTORS SORTED BY ORBITAL INDEX ***");
    ASSERT_NE(h1, std::string::npos) << out;
    ASSERT_NE(h2, std::string::npos) << out;
    EXPECT_LT(h1, h2);
    // Every entry of the kernels appears under its bin, in order.
    int lines = 0;
    for (const auto& [k, entries] : want) {
        const bool two = k > n * n;
        // The two-particle section numbers its bins from 1 again, so bin 17 is printed as orbital
        // index 1.
        const int idx = two ? k - n * n : k;
        char head[64];
        std::snprintf(head, sizeof head, " *** ORBITAL INDEX = %5d ***\n", idx);
        // The same index can occur in both sections, hence the search starts at the heading of the
        // right one.
        size_t at = out.find(head, two ? h2 : h1);
        ASSERT_NE(at, std::string::npos) << head;
        for (const auto& [label, v] : entries) {
            char line[128];
            // The label is cast to unsigned, the type that %o takes; it is printed in octal, 22
            // columns wide.
            std::snprintf(line, sizeof line, " LABEL = %22o     FF = ", uint32_t(label));
            const size_t next = out.find(line, at);
            ASSERT_NE(next, std::string::npos) << line;
            // Moving past the match enforces the order of the entries and keeps one printed line
            // from satisfying two of them.
            at = next + 1;
            ++lines;
        }
    }
    // The search above tolerates extra lines in between; the equal totals rule them out.
    int printed = 0;
    for (size_t at = out.find(" LABEL = "); at != std::string::npos; at = out.find(" LABEL = ", at + 1)) ++printed;
    EXPECT_EQ(printed, lines);
}

// The debug print of the pass: the coefficient count, one NDT/KFIG pair of lines for every
// productive CSF pair (in pair order), and their number.
TEST(SoFfac, DebugLinesOfTheProductivePairs) {
    const int n = 4, nbin = n * n * (1 + n * n);
    const auto bra = block(2), ket = block(1);
    std::vector<double> coef;
    const auto lb = so_ff_csf_list(n, bra, coef), lk = so_ff_csf_list(n, ket, coef);
    std::vector<int32_t> ioda(nbin + 8, -1), ibinp, known;
    SoFfPass p;
    p.nact = n, p.nbuf = 4096, p.reclen = 4096, p.slowff = true, p.tau = 1e-6, p.ioda = ioda.data();
    p.debug = true, p.ncoef = int(coef.size());
    PAR.maswrk = 1;
    std::string out;
    {
        UnitCapture cap(6);
        soffac(p, lb, lk, coef.data(), ibinp, known, false, nbin);
        out = cap.text();
    }
    raclos(30, "DELETE");
    {
        const std::string head = " THE MAX # OF UNIQUE COEFS(CSFDET) IS";
        const size_t at = out.find(head);
        ASSERT_NE(at, std::string::npos) << out;
        // Reading through a stream skips the blanks, so the column width of the printed number
        // does not matter.
        std::istringstream is(out.substr(at + head.size()));
        size_t shown = 0;
        is >> shown;
        EXPECT_EQ(shown, coef.size());
    }
    // The productive pairs straight from the kernels: a pair with any counter above zero.
    const auto hb = so_ff_headers(lb), hk = so_ff_headers(lk);
    std::string want;
    int nmate = 0;
    for (size_t i = 0; i < hb.size(); ++i)
        for (size_t j = 0; j < hk.size(); ++j) {
            // compar is true for CSFs too far apart to interact, which the pass is expected to
            // skip without a debug line.
            if (compar(lb[hb[i]], lk[hk[j]], n)) continue;
            SoFfAcc acc;
            acc.init(n, 4096, 65536);
            // A CSF entry is a header word, a link word and then its determinant words, hence the
            // + 2; the low 12 bits of the header give the number of determinants.
            slater(lb.data() + hb[i] + 2, lb[hb[i]] & 0xfff, lk.data() + hk[j] + 2, lk[hk[j]] & 0xfff, coef.data(), acc);
            if (acc.n1 <= 0 && acc.n2 <= 0) continue;
            ++nmate;
            char l[160];
            // Positions and CSF numbers are printed from 1 while the loops and headers count from
            // 0. IC1 and IC2 are places in the packed list, KFIG1 and KFIG2 the running numbers of
            // the CSFs.
            std::snprintf(l, sizeof l, "   NDT1:%5d   NDT2:%5d   IC1:%5d   IC2:%5d\n KFIG1=%10d KFIG2=%10d\n",
                          lb[hb[i]] & 0xfff, lk[hk[j]] & 0xfff, int(hb[i] + 1), int(hk[j] + 1), int(i + 1), int(j + 1));
            want += l;
        }
    ASSERT_GT(nmate, 0);
    std::string got;
    // Keeps just the two kinds of lines under test, in printed order; rfind with position 0 tests
    // for a prefix.
    std::istringstream is(out);
    for (std::string ln; std::getline(is, ln);)
        if (ln.rfind("   NDT1:", 0) == 0 || ln.rfind(" KFIG1=", 0) == 0) got += ln + "\n";
    EXPECT_EQ(got, want);
    char count[64];
    std::snprintf(count, sizeof count, " THE NUMBER OF PRODUCTIVE CSF PAIRS NMATE= %10d", nmate);
    EXPECT_NE(out.find(count), std::string::npos) << out;
}

// A pair whose CSFs differ in more than two spin-orbitals has no form factors: with SAVDSK the
// counting pass finds every bin empty and the run goes on without a second pass of records of
// no length.
TEST(SoFfac, DiskSavingPassOfAPairWithoutFormFactors) {
    // Alpha in orbitals 1 to 3 against beta in orbitals 2 to 4: the fields differ in six bits, two
    // more than a two-particle operator can bridge.
    const uint32_t alpha3 = 0b1110u << 4, beta3 = 0b0111u;  // three alpha, three beta electrons
    const std::vector<std::vector<SoFfDet>> bra = {{{alpha3, 1.0}}}, ket = {{{beta3, 1.0}}};
    const FfRun r = run(bra, ket, 30, 30, true, true);
    // The record length becomes the largest bin count, here zero, and this must not lead to the
    // second pass.
    EXPECT_EQ(r.reclen, 0);
    EXPECT_EQ(r.out.find("DOING THE SECOND FF CALCULATION"), std::string::npos) << r.out;
    for (size_t k = 0; k < r.ibinp.size(); ++k) EXPECT_EQ(r.ibinp[k], 0) << k;
    EXPECT_EQ(r.known, r.ibinp);
    EXPECT_TRUE(r.bins.empty());
}

// Step vectors over four levels with nel electrons and twice the spin s2.
std::vector<std::vector<int32_t>> walks(int nel, int s2) {
    std::vector<std::vector<int32_t>> out;
    // 256 = 4^4 covers all step vectors, two bits per level from the lowest up. w = 37 decodes to
    // (2, 2, 3, 1), where b runs 1, 2, 1, 1 with three electrons: one of the walks for nel = 3, s2
    // = 1.
    for (int w = 0; w < 256; ++w) {
        std::vector<int32_t> st(4);
        int b = 0, e = 0;
        bool ok = true;
        for (int l = 0; l < 4; ++l) {
            st[l] = 1 + (w >> (2 * l) & 3);
            if (st[l] == 2) ++b, ++e;
            // b is tested before it is lowered, and ok once false stays false, so a walk that dips
            // below zero is rejected even if it ends at the right b.
            if (st[l] == 3) ok = ok && b > 0, --b, ++e;
            if (st[l] == 4) e += 2;
        }
        if (ok && e == nel && b == s2) out.push_back(st);
    }
    return out;
}

// S+ (up true) or S- on an expansion in the determinant layout of four orbitals.
std::map<uint32_t, double> raise(const std::vector<SoFfDet>& v, bool up) {
    const int n = 4;
    std::map<uint32_t, double> out;
    for (const auto& d : v)
        for (int p = 1; p <= n; ++p) {
            // S+ takes a beta electron out of orbital p and puts an alpha electron in, S- the
            // reverse. apply() returns false when the electron is missing or its place is taken,
            // and sg collects the signs of both steps.
            uint32_t o = d.occ;
            int sg = 1;
            if (!soff_test::apply(o, soff_test::sbit(n, p, up ? 1 : 0), false, sg) ||
                !soff_test::apply(o, soff_test::sbit(n, p, up ? 0 : 1), true, sg))
                continue;
            // Adds up, since different determinants of v can lead to the same one.
            out[o] += sg * d.c;
        }
    return out;
}

TEST(SoFfac, CsfExpansionsAreSpinEigenfunctions) {
    struct Case {
        int nel, s2;
    };
    const Case cases[] = {{3, 1}, {2, 2}, {4, 2}, {3, 3}, {2, 0}, {4, 0}, {4, 4}};
    const int32_t orbs[4] = {1, 2, 3, 4};
    for (const auto& c : cases) {
        const auto ws = walks(c.nel, c.s2);
        ASSERT_FALSE(ws.empty());
        for (int variant = 0; variant < 2; ++variant) {
            // Twice the spin projection: variant 0 has M = S and variant 1 has M = S - 1. A
            // singlet has no lower projection, so both variants give 0.
            const int m2 = c.s2 == 0 ? 0 : c.s2 - 2 * variant;
            std::vector<std::vector<SoFfDet>> all;
            for (const auto& st : ws) {
                const auto v = so_ff_csf_dets(4, st.data(), orbs, c.s2 + 1, variant);
                double norm = 0;
                for (const auto& d : v) {
                    norm += d.c * d.c;
                    EXPECT_EQ(std::popcount(d.occ >> 4) - std::popcount(d.occ & 0xfu), m2);
                }
                EXPECT_NEAR(norm, 1.0, 1e-13);
                // S^2 = S- S+ + Sz (Sz + 1) has the eigenvalue S (S + 1).
                std::map<uint32_t, double> sp = raise(v, true);
                std::vector<SoFfDet> spv;
                for (const auto& [o, x] : sp) spv.push_back({o, x});
                std::map<uint32_t, double> s2v = raise(spv, false);
                const double mz = 0.5 * m2;
                // Adds the Sz (Sz + 1) part to the S- S+ part already in s2v. For S = 1/2 and M =
                // -1/2 it is -0.25, S- S+ contributes 1, and the sum is S (S + 1) = 0.75.
                for (const auto& d : v) s2v[d.occ] += mz * (mz + 1) * d.c;
                const double ss = 0.5 * c.s2 * (0.5 * c.s2 + 1);
                for (const auto& d : v) EXPECT_NEAR(s2v[d.occ], ss * d.c, 1e-13);
                // Determinants reached by S- S+ that are not in the expansion must cancel to zero,
                // or v would not be an eigenfunction.
                for (const auto& [o, x] : s2v) {
                    bool in = false;
                    for (const auto& d : v) in = in || d.occ == o;
                    if (!in) {
                        EXPECT_NEAR(x, 0.0, 1e-13);
                    }
                }
                // Singlets are left out: S- annihilates them and the divisor sqrt(2S) would be
                // zero.
                if (variant == 1 && c.s2 > 0) {
                    // The second variant is S- of the first over sqrt(2S).
                    const auto v0 = so_ff_csf_dets(4, st.data(), orbs, c.s2 + 1, 0);
                    std::map<uint32_t, double> lo = raise(v0, false);
                    for (const auto& d : v) EXPECT_NEAR(lo[d.occ] / std::sqrt(double(c.s2)), d.c, 1e-13);
                }
                all.push_back(v);
            }
            // CSFs are orthonormal.
            for (size_t a = 0; a < all.size(); ++a)
                for (size_t b = a + 1; b < all.size(); ++b) {
                    // Just equal determinants overlap, so the sum runs over matching fields.
                    double ov = 0;
                    for (const auto& x : all[a])
                        for (const auto& y : all[b])
                            if (x.occ == y.occ) ov += x.c * y.c;
                    EXPECT_NEAR(ov, 0.0, 1e-13) << c.nel << " " << c.s2 << " " << a << " " << b;
                }
        }
    }
}

TEST(SoFfac, ListVariantsByComponent) {
    struct Case {
        bool sm;
        int comp, vbra, vket;
    };
    const Case cases[] = {{true, 1, 1, 0}, {true, -1, 0, 1}, {true, 0, 0, 0}, {false, 1, 0, 0}, {false, 0, 0, 1}};
    for (const auto& c : cases) {
        // -1 is not a variant number, so an output left unset is noticed.
        int vb = -1, vk = -1;
        so_ff_variants(c.sm, c.comp, vb, vk);
        EXPECT_EQ(vb, c.vbra) << c.sm << c.comp;
        EXPECT_EQ(vk, c.vket) << c.sm << c.comp;
    }
}

TEST(SoFfac, PredictedRecordLength) {
    struct Case {
        int nact, nproc, lb;
        int64_t reclen;
    };
    // Serial: the table; parallel: the share of one process plus the imbalance allowance, even,
    // never above the serial value.
    const Case cases[] = {
        {4, 1, 0, 30},
        {1, 1, 0, 999998},
        {6, 1, 1, 672},
        {11, 1, 0, 999998},
        {4, 2, 0, 30},  // min((29 div 2) + 1 * 64 + 1, 30) = 30
        {8, 4, 1, 2 * ((10289 / 4 + 2 * 64 + 1 + 1) / 2)},
        {8, 4, 0, 2 * ((10289 / 4 + 2 * 512 + 1 + 1) / 2)},
        {5, 9, 1, 2 * ((135 / 9 + 3 * 25 + 1 + 1) / 2)},
    };
    // In the parallel rows the allowance is the whole square root of nproc times nact^2 for lb = 1
    // and nact^3 for lb = 0. With 8 orbitals on 4 processes, lb = 1 gives 10289 / 4 = 2572, plus 2
    // * 64 + 1 = 2701, rounded up to the even 2702; lb = 0 gives 3598.
    for (const auto& c : cases) EXPECT_EQ(so_ff_reclen(c.nact, c.nproc, c.lb, false), c.reclen) << c.nact << " " << c.nproc;
}

TEST(SoFfac, CsfListLayoutAndScreening) {
    // The table starts with 0.5 in it, to tell a coefficient that is found from one that is
    // appended.
    std::vector<double> coef{0.5};
    const int n = 4;
    // Orbital 1 doubly occupied, orbital 2 singly (alpha), and a second CSF of two determinants.
    const uint32_t d1 = (0b1100u << n) | 0b1000u, d2 = (0b1010u << n) | 0b1000u, d3 = (0b1000u << n) | 0b1010u;
    const auto l = so_ff_csf_list(n, {{{d1, 0.5}}, {{d2, -0.25}, {d3, 0.5}}}, coef);
    // One word for the number of CSFs, then a header, a link and the determinants of each: 1 + (2
    // + 1) + (2 + 2) = 8 words.
    ASSERT_EQ(l.size(), size_t(1 + 3 + 4));
    EXPECT_EQ(l[0], 2);
    // The upper 20 bits hold the occupied mask over the doubly occupied mask. For d1 this happens
    // to equal the determinant field itself, as its beta electron sits in an orbital that alpha
    // also fills.
    EXPECT_EQ(uint32_t(l[1]) >> 12, (0b1100u << n) | 0b1000u);
    EXPECT_EQ(l[1] & 0xfff, 1);
    EXPECT_EQ(l[2], 4);  // the 1-based position before the next header
    EXPECT_EQ(l[3] & 0xfff, 1);  // 0.5 was already in the table
    EXPECT_EQ(l[6] & 0xfff, 2);  // -0.25 was added
    EXPECT_EQ(l[7] & 0xfff, 1);
    EXPECT_EQ(coef, (std::vector<double>{0.5, -0.25}));
    // Header positions count from 0 here, which is why the link value 4 of the first CSF is also
    // the position of the second header.
    EXPECT_EQ(so_ff_headers(l), (std::vector<int64_t>{1, 4}));
    // Signatures: six orbital occupations apart is far, four is not.
    const int32_t h0 = int32_t(((0b1100u << n) | 0b1100u) << 12), h6 = int32_t(((0b0011u << n) | 0b0010u) << 12),
                  h4 = int32_t(((0b1010u << n) | 0b1000u) << 12);
    EXPECT_TRUE(compar(h0, h6, n));
    EXPECT_FALSE(compar(h0, h4, n));
}

}  // namespace
}  // namespace korvid
