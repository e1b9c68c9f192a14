// The two-electron Lagrangian and Hessian terms of the Newton-Raphson converger: the four
// density-driven builders in sequence and the integral-driven one, each against the sums written
// out index by index over a random integral set and a random two-particle density, with
// symmetry-forbidden rotations that must receive nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "mcscf/tests/labelled.h"

using namespace korvid;
using korvid::test::Label;
using korvid::test::sorted_labels;
using korvid::test::tri;
using korvid::test::write_labelled;

namespace {

// Integrals and density elements per record in every file written here. It is kept small so that a
// table fills many records: 7 orbitals give 28 pairs and 28*29/2 = 406 distinct elements, so the
// readers have to carry on across record boundaries. The buffers handed to the readers are sized
// from it, so the files and buf/ix must agree on this number.
constexpr int64_t kNintmx = 11;

// Values of the distinct elements over n orbitals, by canonical pair-of-pairs index.
std::vector<double> random_table(int n, unsigned seed, double zero_fraction) {
    // First the pairs p >= q, then the pairs of pairs: n = 4 gives np = 10 and 55 values.
    const int64_t np = int64_t(n) * (n + 1) / 2;
    std::vector<double> v(size_t(np * (np + 1) / 2));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), z(0.0, 1.0);
    // The z draw is made for every element, the u draw only for those that stay nonzero, so
    // changing zero_fraction shifts the whole sequence for the same seed. With a fraction of 0.0
    // the test z < 0 cannot hold and no element is zeroed.
    for (double& x : v) x = z(gen) < zero_fraction ? 0.0 : u(gen);
    return v;
}

// nocc counts the core orbitals too, so the active ones number nocc - ncore. The labels give one
// symmetry per orbital, in orbital order, and need norb entries.
struct Space {
    int norb, nocc, ncore;
    std::vector<int32_t> labels;
};

// Each test gets the same random h, (pq|rs), D and Gamma, both in memory and on units 9 and 15,
// and the expected L, H and energy are summed from the copies in memory. The code under test reads
// the files, so a reading error shows up as a wrong sum.
class Terms : public ::testing::TestWithParam<Space> {
  protected:
    // The file names go into the environment before openda and the writers open anything. PAR and
    // IOFILE are globals shared by all tests in the process, so they are put back to their
    // defaults first.
    void SetUp() override {
        dir_ = scratch_.path();
        PAR = Par{};
        setenv("MOINTS", (dir_ + "/moints").c_str(), 1);
        setenv("WORK15", (dir_ + "/work15").c_str(), 1);
        setenv("WORK16", (dir_ + "/work16").c_str(), 1);
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        IOFILE = Iofile{};
        openda(0);
        // The memory pool outlives a single test; it is set up by the first one that finds it not
        // ready and then reused.
        if (FMPARM.ready != 99) {
            int64_t words = 400000;
            setfm(words);
        }
        const Space& s = GetParam();
        norb_ = s.norb, nocc_ = s.nocc;
        eri_ = random_table(norb_, 11, 0.0);
        // About a fifth of the density elements are exactly zero, so the builders also meet
        // vanishing elements.
        gam_ = random_table(nocc_, 12, 0.2);
        {
            std::mt19937 gen(13);
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            hmo_.resize(size_t(norb_) * (norb_ + 1) / 2);
            for (double& x : hmo_) x = u(gen);
            dmo_.resize(size_t(nocc_) * (nocc_ + 1) / 2);
            for (double& x : dmo_) x = u(gen);
        }
        // Every orbital pair a rotation where the labels agree, the active-active ones included.
        RotSpace rs;
        rs.norb = norb_, rs.nocc = nocc_, rs.ncore = s.ncore, rs.fors = false;
        // An entry of 0 means the pair is no rotation; numbered rotations start at 1.
        irot_.assign(size_t(norb_) * nocc_, 0);
        ioff_.assign(size_t(norb_), 0);
        nrot_ = ntnpar_tables(rs, s.labels.data(), ioff_.data(), irot_.data());
        t_.norb = norb_, t_.nocc = nocc_, t_.ncore = s.ncore, t_.nvir = norb_ - nocc_;
        t_.irot = irot_.data();
        // H is the packed lower triangle over the rotations. In the space with virtuals the labels
        // pair up 10 times, which makes 55 elements; without virtuals there are 3 rotations and 6
        // elements.
        t_.nhess = nrot_ * (nrot_ + 1) / 2;
        t_.nintmx = kNintmx;
        // t_ keeps bare pointers into irot_, buf_ and ix_, so these vectors must not be resized
        // once they are set here.
        t_.buf = buf_.data(), t_.ix = ix_.data();
        // This needs irot_ and nhess from the lines above, since it sizes and addresses H with
        // them. It does not touch the files, so it may come before they are written.
        reference();
        // The integrals and the density on their files.
        std::vector<Label> li = sorted_labels(norb_), ld = sorted_labels(nocc_);
        std::vector<double> vi, vd;
        for (const Label& l : li) vi.push_back(I(l.p, l.q, l.r, l.s));
        for (const Label& l : ld) vd.push_back(G(l.p, l.q, l.r, l.s));
        write_labelled(9, "MOINTS", li, vi, kNintmx, 2, {}, hmo_);
        write_labelled(15, "WORK15", ld, vd, kNintmx, 2, dmo_);
        seqopn(16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
    }
    // The units that are still open are deleted, so the next test starts without its predecessor's
    // records. The open flag is checked because a test can end with one of them not open.
    void TearDown() override {
        for (int u : {9, 15, 16})
            if (OPNNFT.iopen[u]) seqclo(u, "DELETE");
    }
    // Orbitals count from 1. The nested tri makes all eight index orders land on one element:
    // (21|33) and (33|12) both give pairs 2 and 6, then tri(6,2) = 17, hence slot 16.
    double I(int p, int q, int r, int s) const { return eri_[size_t(tri(tri(p, q), tri(r, s)) - 1)]; }
    double G(int p, int q, int r, int s) const { return gam_[size_t(tri(tri(p, q), tri(r, s)) - 1)]; }
    // Here the first index i, over all orbitals, runs fastest and j must be occupied. L and the
    // imrot table are laid out the other way round, with the occupied index fastest.
    int32_t rot(int i, int j) const { return irot_[size_t((i - 1) + (j - 1) * norb_)]; }
    double h1(int p, int q) const { return hmo_[size_t(tri(p, q) - 1)]; }
    double D(int p, int q) const { return dmo_[size_t(tri(p, q) - 1)]; }

    // L(j,i) = Σ_mnl Γ(jmnl)(im|nl); H from Y(i,j,k,l) = Σ_mn [(ik|mn)Γ(jlmn) + 2(im|kn)Γ(jmln)]
    // over every ordered pair of rotations, the element (max, min) receiving each order.
    // The one-electron parts: L(j,i) += Σ_k D(j,k) h(i,k), Y1(i,j,k,l) = D(j,l) h(i,k), and the
    // energy Σ D h + (1/2) Σ Γ(pqrs)(pq|rs).
    void reference() {
        const int no = nocc_, nb = norb_;
        lref_.assign(size_t(no) * nb, 0.0);
        l1ref_.assign(size_t(no) * nb, 0.0);
        for (int j = 1; j <= no; ++j)
            for (int i = 1; i <= nb; ++i)
                for (int k = 1; k <= no; ++k) l1ref_[size_t((j - 1) + (i - 1) * no)] += D(j, k) * h1(i, k);
        eref_ = 0;
        for (int p = 1; p <= no; ++p)
            for (int q = 1; q <= no; ++q) {
                // The sums run over both orders of every pair, so an off-diagonal D(p,q) counts
                // twice without any factor.
                eref_ += D(p, q) * h1(p, q);
                for (int r = 1; r <= no; ++r)
                    for (int s = 1; s <= no; ++s) eref_ += 0.5 * G(p, q, r, s) * I(p, q, r, s);
            }
        for (int j = 1; j <= no; ++j)
            for (int i = 1; i <= nb; ++i) {
                double v = 0;
                for (int m = 1; m <= no; ++m)
                    for (int n = 1; n <= no; ++n)
                        for (int l = 1; l <= no; ++l) v += G(j, m, n, l) * I(i, m, n, l);
                lref_[size_t((j - 1) + (i - 1) * no)] = v;
            }
        auto Y = [&](int i, int j, int k, int l) {
            // The densities exist for occupied orbitals only, so a virtual in the second or fourth
            // place gives zero. For the rotations (5,1) and (6,4) with 4 occupied orbitals, only
            // Y(i,j,k,l) of the four terms below survives.
            if (j > no || l > no) return 0.0;
            double v = 0;
            for (int m = 1; m <= no; ++m)
                for (int n = 1; n <= no; ++n) v += I(i, k, m, n) * G(j, l, m, n) + 2 * I(i, m, k, n) * G(j, m, l, n);
            return v;
        };
        auto Y1 = [&](int i, int j, int k, int l) { return j > no || l > no ? 0.0 : D(j, l) * h1(i, k); };
        href_.assign(size_t(t_.nhess), 0.0);
        h1ref_.assign(size_t(t_.nhess), 0.0);
        for (int i = 1; i <= nb; ++i)
            for (int j = 1; j < i && j <= no; ++j)
                for (int k = 1; k <= nb; ++k)
                    for (int l = 1; l < k && l <= no; ++l) {
                        const int32_t m = rot(i, j), n = rot(k, l);
                        // Pairs of different symmetry have number 0 and are skipped here, although
                        // the random integrals between them are not zero. A builder that let them
                        // in would therefore miss the reference.
                        if (m == 0 || n == 0) continue;
                        const double t2 = Y(i, j, k, l) - Y(j, i, k, l) - Y(i, j, l, k) + Y(j, i, l, k);
                        // Two different rotations are met as (m,n) and as (n,m), so their element
                        // gathers two terms, while a diagonal element gets just one. Any
                        // comparison with a true second derivative has to allow for this.
                        href_[size_t(tri(m, n) - 1)] += t2;
                        h1ref_[size_t(tri(m, n) - 1)] +=
                            Y1(i, j, k, l) - Y1(j, i, k, l) - Y1(i, j, l, k) + Y1(j, i, l, k);
                    }
    }
    void expect_reference(const double* l, const double* h) const {
        // L is compared in full, including the elements whose pair is no rotation; H has elements
        // for numbered rotations only.
        for (size_t k = 0; k < lref_.size(); ++k) EXPECT_NEAR(l[k], lref_[k], 1e-11) << "L " << k;
        for (size_t k = 0; k < href_.size(); ++k) EXPECT_NEAR(h[k], href_[k], 1e-11) << "H " << k;
    }
    // After the one-electron terms: L, H and the energy in full, D on record 68, and WORK16 with
    // exactly NROT records, record m holding row m of H.
    void finish_and_expect(double* l, double* h) {
        // SetUp leaves nrot out of t_, so it has to be filled in before ntnone, which writes one
        // record of H per rotation.
        t_.nrot = nrot_;
        // ntnone adds to l and h in place, so it may run only once on a set of two-electron terms,
        // and only after these are complete.
        const double e = ntnone(l, h, t_, 9, 16);
        EXPECT_NEAR(e, eref_, 1e-11);
        for (size_t k = 0; k < lref_.size(); ++k) EXPECT_NEAR(l[k], lref_[k] + l1ref_[k], 1e-11) << "L " << k;
        for (size_t k = 0; k < href_.size(); ++k) EXPECT_NEAR(h[k], href_[k] + h1ref_[k], 1e-11) << "H " << k;
        std::vector<double> d68(dmo_.size());
        rd(d68.data(), int64_t(d68.size()), 68);
        // D is only passed through to the record, so it must come back bit for bit; no tolerance
        // is allowed.
        EXPECT_EQ(d68, dmo_);
        seqrew(16);
        std::vector<double> row(size_t(nrot_) + 1);
        for (int64_t m = 1; m <= nrot_; ++m) {
            // sqread takes the wanted length in len and hands back the length it found, so len is
            // set anew for each row. Row m has m elements, up to and including the diagonal.
            int64_t len = m;
            sqread(16, row.data(), len);
            ASSERT_EQ(len, m);
            for (int64_t n = 1; n <= m; ++n) EXPECT_EQ(row[size_t(n - 1)], h[size_t(m * (m - 1) / 2 + n - 1)]);
        }
        int64_t len = 1;
        sqread(16, row.data(), len);
        // One more read must find nothing, which rules out an extra record after row nrot_.
        EXPECT_EQ(len, 0);
    }
    // Rewinds the integral file and steps over its first record, so that the next reader starts at
    // the two-electron records. It is needed before each further pass, because the previous reader
    // has moved the file on.
    void reposition_moints() {
        seqrew(9);
        seqadv(9);
    }

    testing_util::ScratchDir scratch_{"korvid-ntnterm-"};
    std::string dir_;
    int norb_ = 0, nocc_ = 0;
    int64_t nrot_ = 0;
    std::vector<double> eri_, gam_, hmo_, dmo_, lref_, href_, l1ref_, h1ref_;
    double eref_ = 0;
    std::vector<int32_t> irot_, ioff_;
    std::vector<double> buf_ = std::vector<double>(kNintmx);
    std::vector<int32_t> ix_ = std::vector<int32_t>(2 * kNintmx);
    NtnTerms t_;
};

TEST_P(Terms, DensityDrivenBuildersMatchTheSums) {
    const int n1 = nocc_, nvir = norb_ - nocc_;
    // Counts of occupied pairs, virtual pairs and occupied-virtual products: 10, 6 and 12 for 7
    // orbitals with 4 occupied. They set the sizes of the integral classes below.
    const int64_t po = int64_t(n1) * (n1 + 1) / 2, nab = int64_t(nvir) * (nvir + 1) / 2, naj = int64_t(n1) * nvir;
    // The arrays start full of 7.0, so the first builder must overwrite them. If it added to what
    // it found, or left an element untouched, the comparison would be off by 7.
    std::vector<double> l(size_t(n1) * norb_, 7.0), h(size_t(t_.nhess), 7.0);
    // One index array serves all the readers, so it takes the largest size that any of them is
    // given here.
    std::vector<int32_t> ia(size_t(std::max<int64_t>({po, naj, norb_})));
    std::vector<double> cls(size_t(po * (po + 1) / 2));
    m1eghr(9, cls.data(), buf_.data(), ix_.data(), ia.data(), kNintmx, n1, 1);
    // This builder has to come first: it starts L and H afresh, and the three after it add to
    // them.
    m1egh(l.data(), h.data(), cls.data(), t_);
    if (nvir > 0) {
        // cls is reused for each class with a new size and zeroed, so nothing of the previous
        // class remains. With 3 virtual and 4 occupied orbitals the sizes are 120 here, then 6*10
        // = 60 and 12*13/2 = 78.
        cls.assign(size_t(nvir * n1 * po), 0.0);
        reposition_moints();
        m1lgrr(9, cls.data(), buf_.data(), ix_.data(), ia.data(), kNintmx, n1, nvir, po, 1);
        m1lgr(l.data(), h.data(), cls.data(), t_);
        cls.assign(size_t(nab * po), 0.0);
        reposition_moints();
        m1cour(9, cls.data(), buf_.data(), ix_.data(), ia.data(), kNintmx, n1, nvir, po, nab, 1);
        // Integrals with two virtual indices add nothing to L, because three of the four indices
        // in its sum are occupied. So m1cou and m1exc are handed H alone.
        m1cou(h.data(), cls.data(), t_);
        cls.assign(size_t(naj * (naj + 1) / 2), 0.0);
        reposition_moints();
        m1excr(9, cls.data(), buf_.data(), ix_.data(), ia.data(), kNintmx, n1, naj, 1);
        m1exc(h.data(), cls.data(), t_);
    }
    expect_reference(l.data(), h.data());
    finish_and_expect(l.data(), h.data());
}

TEST_P(Terms, IntegralDrivenBuilderMatchesTheSums) {
    const int64_t po = int64_t(nocc_) * (nocc_ + 1) / 2;
    std::vector<double> dm2(size_t(po * (po + 1) / 2));
    std::vector<int32_t> ia(static_cast<size_t>(po));
    m2dm2r(15, nocc_, dm2.data(), buf_.data(), ix_.data(), kNintmx, ia.data());
    const int64_t nl = int64_t(nocc_) * norb_;
    // L and H lie in one block, with H starting right after the nocc*norb elements of L, because
    // m2tei takes a single pointer for both. The 7.0 again checks that it clears the block itself.
    std::vector<double> lh(size_t(nl + t_.nhess), 7.0);
    m2tei(lh.data(), dm2.data(), 9, t_);
    expect_reference(lh.data(), lh.data() + nl);
    finish_and_expect(lh.data(), lh.data() + nl);
}

// E = sum D h + (1/2) sum Gamma (pq|rs) in the orbitals rotated by U = exp(K), K(i,j) = x_m and
// K(j,i) = -x_m for the selected rotation m = (i,j): the augmented Hessian must hold its gradient
// in row 1 and its curvature below, by central differences.
TEST_P(Terms, AugmentedHessianIsTheEnergyCurvature) {
    const int64_t po = int64_t(nocc_) * (nocc_ + 1) / 2, nl = int64_t(nocc_) * norb_;
    std::vector<double> dm2(size_t(po * (po + 1) / 2));
    std::vector<int32_t> ia(static_cast<size_t>(po));
    m2dm2r(15, nocc_, dm2.data(), buf_.data(), ix_.data(), kNintmx, ia.data());
    std::vector<double> lh(size_t(nl + t_.nhess));
    m2tei(lh.data(), dm2.data(), 9, t_);
    t_.nrot = nrot_;
    // This must come before ntnaug, which is not given H in memory and is handed unit 16, where
    // ntnone puts the rows.
    ntnone(lh.data(), lh.data() + nl, t_, 9, 16);
    std::vector<int32_t> imrot(static_cast<size_t>(nl));
    double demax = 0;
    int imax = 0, jmax = 0;
    int32_t mrot = 0;
    ntnrot(demax, imax, jmax, lh.data(), imrot.data(), irot_.data(), mrot, norb_, nocc_, 0, 1e-9, false, false);
    // The differences below vary one parameter per rotation, so every rotation must have been
    // selected; a smaller mrot would leave parts of H unchecked.
    ASSERT_EQ(mrot, nrot_);
    // One row more than there are rotations: row 0 is the gradient border, so rotation m stands in
    // row m, counting from 1.
    const int64_t n = mrot + 1;
    std::vector<double> a(size_t(n * (n + 1) / 2));
    ntnaug(imrot.data(), irot_.data(), lh.data(), a.data(), mrot, norb_, nocc_, 16);
    // Symmetric lookup in a packed triangle that counts from 0, unlike tri: A(2,1) and A(1,2) both
    // read slot 3 + 1 = 4.
    auto A = [&](int64_t r, int64_t c) {
        return r >= c ? a[size_t(r * (r + 1) / 2 + c)] : a[size_t(c * (c + 1) / 2 + r)];
    };

    const int nb = norb_, no = nocc_;
    auto energy = [&](const std::vector<double>& x) {
        std::vector<double> k(size_t(nb) * nb, 0.0), u(size_t(nb) * nb, 0.0), term(size_t(nb) * nb),
            nxt(size_t(nb) * nb);
        for (int i = 1; i <= nb; ++i)
            for (int j = 1; j <= no && j < i; ++j) {
                const int32_t m = imrot[size_t((j - 1) + (i - 1) * no)];
                if (m == 0) continue;
                // K is antisymmetric, which makes exp(K) orthogonal, so the rotated orbitals stay
                // orthonormal for any x. Pairs without a number keep a zero and do not mix
                // directly.
                k[size_t((i - 1) + (j - 1) * nb)] = x[size_t(m - 1)];
                k[size_t((j - 1) + (i - 1) * nb)] = -x[size_t(m - 1)];
            }
        for (int i = 0; i < nb; ++i) u[size_t(i * nb + i)] = term[size_t(i * nb + i)] = 1.0;
        for (int i = 0; i < nb; ++i)
            for (int j = 0; j < nb; ++j) term[size_t(i + j * nb)] = i == j ? 1.0 : 0.0;
        // Power series for exp(K): each pass turns K^(n-1)/(n-1)! into K^n/n! by one more product
        // with K and a division by n. With elements near 1e-4 the terms fall below rounding long
        // before order 25.
        for (int order = 1; order <= 25; ++order) {
            // The product is accumulated with +=, so the target must be cleared at every order.
            std::fill(nxt.begin(), nxt.end(), 0.0);
            for (int i = 0; i < nb; ++i)
                for (int j = 0; j < nb; ++j)
                    for (int q = 0; q < nb; ++q)
                        nxt[size_t(i + j * nb)] += k[size_t(i + q * nb)] * term[size_t(q + j * nb)] / order;
            term = nxt;
            for (size_t e = 0; e < u.size(); ++e) u[e] += term[e];
        }
        auto U = [&](int p, int q) { return u[size_t((p - 1) + (q - 1) * nb)]; };
        double e = 0;
        for (int p = 1; p <= no; ++p)
            for (int q = 1; q <= no; ++q) {
                double hpq = 0;
                // Column p of U holds the new orbital p in terms of the old ones, so old virtuals
                // enter here although p and q are occupied.
                for (int r = 1; r <= nb; ++r)
                    for (int s = 1; s <= nb; ++s) hpq += U(r, p) * U(s, q) * h1(r, s);
                e += D(p, q) * hpq;
            }
        // (pq|rs) over the new occupied orbitals, one index at a time.
        std::vector<double> t1(size_t(no) * nb * nb * nb, 0.0), t2(size_t(no) * no * nb * nb, 0.0),
            t3(size_t(no) * no * no * nb, 0.0);
        // The first index runs fastest, and n1 to n3 are the lengths of the first three. They
        // shrink from nb to no as indices are transformed, so each call must pass the lengths of
        // the array it addresses.
        auto i4 = [&](int p, int q, int r, int s, int n1, int n2, int n3) {
            return size_t(p + n1 * (q + n2 * (r + n3 * s)));
        };
        // Four separate steps take about 20 thousand products for 7 orbitals with 4 occupied,
        // where the direct eightfold sum takes about 615 thousand. That matters because energy
        // runs some 200 times in that space. A half-transformed table has lost the symmetry
        // between its indices, so it is held in full.
        for (int p = 0; p < no; ++p)
            for (int aa = 0; aa < nb; ++aa)
                for (int q = 0; q < nb; ++q)
                    for (int r = 0; r < nb; ++r)
                        for (int s = 0; s < nb; ++s)
                            t1[i4(p, q, r, s, no, nb, nb)] += U(aa + 1, p + 1) * I(aa + 1, q + 1, r + 1, s + 1);
        for (int p = 0; p < no; ++p)
            for (int q = 0; q < no; ++q)
                for (int bq = 0; bq < nb; ++bq)
                    for (int r = 0; r < nb; ++r)
                        for (int s = 0; s < nb; ++s)
                            t2[i4(p, q, r, s, no, no, nb)] += U(bq + 1, q + 1) * t1[i4(p, bq, r, s, no, nb, nb)];
        for (int p = 0; p < no; ++p)
            for (int q = 0; q < no; ++q)
                for (int r = 0; r < no; ++r)
                    for (int cr = 0; cr < nb; ++cr)
                        for (int s = 0; s < nb; ++s)
                            t3[i4(p, q, r, s, no, no, no)] += U(cr + 1, r + 1) * t2[i4(p, q, cr, s, no, no, nb)];
        for (int p = 0; p < no; ++p)
            for (int q = 0; q < no; ++q)
                for (int r = 0; r < no; ++r)
                    for (int s = 0; s < no; ++s) {
                        // The last index is transformed on the fly and contracted with the density
                        // at once, so no fourth table is needed.
                        double v = 0;
                        for (int ds = 0; ds < nb; ++ds) v += U(ds + 1, s + 1) * t3[i4(p, q, r, ds, no, no, no)];
                        e += 0.5 * G(p + 1, q + 1, r + 1, s + 1) * v;
                    }
        return e;
    };
    // The second differences divide by step squared, 1e-8, so a rounding error of 1e-15 in the
    // energy grows to 1e-7. That is why the curvature is held to 1e-4 and the gradient to 1e-6.
    const double step = 1e-4;
    std::vector<double> x(size_t(mrot), 0.0);
    const double e0 = energy(x);
    EXPECT_NEAR(e0, eref_, 1e-11);
    for (int m = 0; m < mrot; ++m) {
        x[size_t(m)] = step;
        const double ep = energy(x);
        x[size_t(m)] = -step;
        const double em = energy(x);
        // x must return to zero before the next rotation, or the later differences would be taken
        // around a displaced point.
        x[size_t(m)] = 0;
        EXPECT_NEAR(A(m + 1, 0), (ep - em) / (2 * step), 1e-6) << "gradient " << m + 1;
        EXPECT_NEAR(A(m + 1, m + 1), (ep - 2 * e0 + em) / (step * step), 1e-4) << "diagonal " << m + 1;
        for (int q = 0; q < m; ++q) {
            double f[4];
            int c = 0;
            for (double sm : {1.0, -1.0})
                for (double sq : {1.0, -1.0}) {
                    x[size_t(m)] = sm * step, x[size_t(q)] = sq * step;
                    f[c++] = energy(x);
                }
            x[size_t(m)] = x[size_t(q)] = 0;
            // The loops fill f in the order ++, +-, -+, --, so the mixed derivative takes signs +,
            // -, -, +. Only q < m is visited, as the matrix is symmetric and the diagonal was
            // checked above.
            EXPECT_NEAR(A(m + 1, q + 1), (f[0] - f[1] - f[2] + f[3]) / (4 * step * step), 1e-4)
                << m + 1 << "," << q + 1;
        }
    }
}

// One whole orbital step: energy, records 403 and 322, the step, and the rotated orbitals; under
// EXETYP=CHECK nothing is read and nothing moves; DEMAX below ACURCY solves the step but keeps the
// orbitals.
TEST_P(Terms, OrbitalStep) {
    ORDOPT.nsquar = 1;
    NTNOPT.iter = 2;
    // A known constant that the step must add to the electronic energy; it returns below as eref_
    // + 9.
    ENRGYS.w[1] = 9.0;
    INTFIL.nintmx = kNintmx;  // the record size the files were written with
    const int64_t nl = int64_t(nocc_) * norb_;
    {
        // The 32-bit labels are packed two to a word: 7 labels take (7+1)/2 = 4 words. The zero
        // fill gives the unpaired half word a definite value.
        std::vector<double> rec(size_t(norb_ + 1) / 2 + 1, 0.0);
        std::memcpy(rec.data(), GetParam().labels.data(), sizeof(int32_t) * size_t(norb_));
        wr(rec.data(), (norb_ + 1) / 2, 324);
    }
    // With unit starting orbitals the result on record 15 is the rotation itself, so plain dot
    // products of its columns can test that it is orthonormal.
    std::vector<double> eye(size_t(norb_) * norb_, 0.0);
    for (int i = 0; i < norb_; ++i) eye[size_t(i * norb_ + i)] = 1.0;
    NtnStep o;
    o.method = Word8("TEI");
    o.norb = norb_, o.nocc = nocc_, o.ncore = GetParam().ncore, o.nao = norb_;
    o.fors = false, o.acurcy = 1e-9, o.npflg8 = -5;
    auto run = [&](double acurcy) {
        // The orbitals are put back before every run, so the runs start from the same point and c
        // can be compared with eye to see whether they moved.
        wr(eye.data(), int64_t(eye.size()), 15);
        o.acurcy = acurcy;
        int imax = 0, jmax = 0;
        ntnstp(o, imax, jmax);
        std::vector<double> c(eye.size()), l403(size_t(norb_) * norb_);
        rd(c.data(), int64_t(c.size()), 15);
        rd(l403.data(), int64_t(l403.size()), 403);
        return std::make_pair(c, l403);
    };
    auto [c, l403] = run(1e-9);
    EXPECT_NEAR(NTNOPT.e_step, eref_ + 9.0, 1e-11);
    for (int64_t k = 0; k < nl; ++k) EXPECT_NEAR(l403[size_t(k)], lref_[size_t(k)] + l1ref_[size_t(k)], 1e-11);
    EXPECT_GT(NTNOPT.sqcdf, 0.0);
    EXPECT_LE(NTNOPT.sqcdf, 0.5 + 1e-12);
    double moved = 0;
    for (size_t k = 0; k < c.size(); ++k) moved = std::max(moved, std::fabs(c[k] - eye[k]));
    EXPECT_GT(moved, 1e-3);
    for (int p = 0; p < norb_; ++p)
        for (int q = 0; q < norb_; ++q) {
            double s = 0;
            for (int x = 0; x < norb_; ++x) s += c[size_t(x + p * norb_)] * c[size_t(x + q * norb_)];
            EXPECT_NEAR(s, p == q ? 1.0 : 0.0, 1e-12);
        }
    {
        // Same packing as the labels: 28 entries take 14 words. The highest number being nrot_
        // shows that the table numbers the rotations up to the full count.
        std::vector<double> rec(size_t(nl + 1) / 2);
        rd(rec.data(), int64_t(rec.size()), 322);
        std::vector<int32_t> imrot(static_cast<size_t>(nl));
        std::memcpy(imrot.data(), rec.data(), sizeof(int32_t) * size_t(nl));
        EXPECT_EQ(*std::max_element(imrot.begin(), imrot.end()), nrot_);
    }
    // DEMAX just below ACURCY: solved, not applied; DEMAX equal to it: applied.
    const double demax = NTNOPT.demax;
    // The next double above demax is the closest threshold that still exceeds it, so together with
    // the later run at demax itself this pins the comparison down as strict. It works only because
    // demax repeats exactly from run to run, which is checked below.
    auto [c2, l2] = run(std::nextafter(demax, 1.0e9));
    EXPECT_EQ(c2, eye);
    EXPECT_GT(NTNOPT.sqcdf, 0.0);
    EXPECT_EQ(NTNOPT.demax, demax);
    auto [c4, l4] = run(demax);
    EXPECT_NE(c4, eye);
    RUNOPT.exetyp = Word8("CHECK");
    auto [c3, l3] = run(1e-9);
    // The run type is global, so it is restored straight away for the tests that follow.
    RUNOPT.exetyp = Word8("RUN");
    EXPECT_EQ(c3, eye);
    // The earlier runs left nonzero values in these fields and in record 403, so the zeros show
    // that a check run resets its results and does not just leave them alone.
    EXPECT_EQ(NTNOPT.e_step, 0.0);
    EXPECT_EQ(NTNOPT.demax, 0.0);
    EXPECT_EQ(NTNOPT.sqcdf, 0.0);
    for (int64_t k = 0; k < nl; ++k) EXPECT_EQ(l3[size_t(k)], 0.0);
}

// Derives the sizes for the memory estimate from the same t the builders use, so the two cannot
// drift apart. mrot and nao keep their defaults.
NtnDims dims_of(const NtnTerms& t, int64_t nrot) {
    NtnDims d;
    d.norb = t.norb, d.nocc = t.nocc, d.nact = t.nocc - t.ncore, d.nrot = nrot, d.nintmx = kNintmx, d.lab = 2;
    return d;
}

// The phase driver with either METHOD gives the same terms; without virtual orbitals only the
// occupied class is visited.
TEST_P(Terms, PhaseDriverRunsEitherMethod) {
    ORDOPT.nsquar = 1;
    NTNOPT.iter = 3;
    // Both methods run on the files from a single SetUp and nothing here moves unit 9 between
    // them, so the driver has to position the file itself.
    for (const char* method : {"DM2", "TEI"}) {
        SCOPED_TRACE(method);
        const int64_t nl = int64_t(nocc_) * norb_;
        std::vector<double> lh(size_t(nl + t_.nhess), 7.0);
        std::string out;
        {
            // The text is fetched while the capture is alive; the inner block then ends it before
            // any check can print a message.
            korvid::test::Capture cap;
            ntn2el(lh.data(), lh.data() + nl, t_, 9, Word8(method), dims_of(t_, nrot_), 1 << 30, true);
            out = cap.text();
        }
        expect_reference(lh.data(), lh.data() + nl);
        const bool dm2 = std::string(method) == "DM2";
        EXPECT_EQ(out.find("CHOOSING DM2 DRIVEN METHOD...") != std::string::npos, dm2) << out;
        EXPECT_EQ(out.find("CHOOSING INTEGRAL DRIVEN METHOD...") != std::string::npos, !dm2) << out;
        EXPECT_EQ(out.find("FORMING -LGR- + -COU- + -EXC- FROM (IJ//KL) INTEGRALS") != std::string::npos, dm2);
        // The class with two virtual indices may be announced only when there are virtuals, and
        // never by the integral-driven method.
        EXPECT_EQ(out.find("(AJ//BL) INTEGRALS") != std::string::npos, dm2 && norb_ > nocc_) << out;
        EXPECT_EQ(out.find("MEMORY DEMAND"), std::string::npos);  // not the first step
    }
}

// On the first step the survey shows both needs; DM2 beyond the available memory is announced and
// then stops at its own check, while TEI in the same memory runs. An unknown METHOD stops.
TEST_P(Terms, SurveyAndShortfall) {
    ORDOPT.nsquar = 1;
    // The survey of both needs belongs to the first step, so iter and nevals are set to its start;
    // the previous test uses a later step and expects no survey.
    NTNOPT.iter = 1;
    RUNOPT.nevals = 0;
    const NtnDims d = dims_of(t_, nrot_);
    const int64_t dm2 = ntn_need(NtnPhase::dm2, d), tei = ntn_need(NtnPhase::tei, d);
    // The available memory below is exactly the need of TEI. The test makes sense only if DM2
    // needs more, so that one falls short while the other just fits.
    ASSERT_GT(dm2, tei);
    const int64_t nl = int64_t(nocc_) * norb_;
    std::vector<double> lh(size_t(nl + t_.nhess));
    // A death test matches only what the child process writes to stderr, so unit 6 is pointed
    // there for the two exits and back to stdout before the capture.
    set_unit_stream(6, stderr);
    // The expected text is a regular expression: the plus after a blank accepts any run of blanks,
    // so the width of the number fields does not matter.
    const std::string survey = " MEMORY DEMAND FOR 2 ELECTRON NTN-RPH CONTRIBUTIONS\n      METHOD=DM2     NEEDS +" +
                               std::to_string(dm2) + " WORDS\n      METHOD=TEI     NEEDS +" + std::to_string(tei) +
                               " WORDS\n TOTAL AVAILABLE MEMORY IS +" + std::to_string(tei) + " WORDS\n";
    EXPECT_EXIT(ntn2el(lh.data(), lh.data() + nl, t_, 9, Word8("DM2"), d, tei, false),
                ::testing::ExitedWithCode(911 & 255),
                survey + " *INSUFFICIENT MEMORY, 2E- TERMS NEED= +" + std::to_string(dm2) +
                    "\n NOT ENOUGH CORE FOR METHOD=DM2 NTN-RPH MATRICES.\n NEED,NGOT = +" + std::to_string(dm2) + " +" +
                    std::to_string(tei) + " WORDS.");
    EXPECT_EXIT(ntn2el(lh.data(), lh.data() + nl, t_, 9, Word8("FOO"), d, tei, false),
                ::testing::ExitedWithCode(911 & 255), "UNKNOWN HESSIAN METHOD");
    set_unit_stream(6, stdout);
    korvid::test::Capture cap;
    ntn2el(lh.data(), lh.data() + nl, t_, 9, Word8("TEI"), d, tei, false);
    EXPECT_EQ(cap.text().find("INSUFFICIENT"), std::string::npos);
    expect_reference(lh.data(), lh.data() + nl);
}

// The needs of the phases for one set of sizes, summed by hand from their blocks.
TEST(NtnNeed, PhasesSumTheirBlocks) {
    NtnDims d;
    // The sizes all differ from each other, mrot from nrot included, so a block sized with the
    // wrong one changes the sum.
    d.norb = 7, d.nocc = 4, d.nact = 3, d.nrot = 10, d.mrot = 6, d.nao = 9, d.nintmx = 11, d.lab = 2;
    const std::vector<std::pair<NtnPhase, int64_t>> cases{
        {NtnPhase::core_fock, 505}, {NtnPhase::dm2, 326},  {NtnPhase::tei, 255},      {NtnPhase::one_electron, 194},
        {NtnPhase::step, 6449},     {NtnPhase::quad, 127}, {NtnPhase::rotation, 221}, {NtnPhase::parallel, 6872}};
    for (auto [phase, need] : cases) EXPECT_EQ(ntn_need(phase, d), need) << int(phase);
    // Set only after the loop, which has to see the plain case; the core Fock need must then be
    // the same 505 plus the extra blocks.
    d.dirtrf = true, d.nshell = 5, d.kmax = 6;
    EXPECT_EQ(ntn_need(NtnPhase::core_fock, d), 505 + 30 + 1296 + 44100);
}

// The messages of the checked phases put the need and the available memory in their own order.
TEST(NtnNeed, ShortfallMessages) {
    set_unit_stream(6, stderr);
    // The need comes first and the available memory second in the call, while these messages print
    // the available amount first. The DM2 message of the previous suite has the need first.
    EXPECT_EXIT(ntn_check(NtnPhase::step, 900, 800), ::testing::ExitedWithCode(911 & 255),
                "NOT ENOUGH CORE TO SET UP NEWTON-RAPHSON MATRICES.\n NGOT,LAST = +800 +900 WORDS.");
    EXPECT_EXIT(ntn_check(NtnPhase::one_electron, 900, 800), ::testing::ExitedWithCode(911 & 255),
                "NOT ENOUGH CORE TO BUILD 1E-LAGRANGIAN MATRIX.\n NGOT,NEED = +800 +900 WORDS.");
    EXPECT_EXIT(ntn_check(NtnPhase::rotation, 900, 800), ::testing::ExitedWithCode(911 & 255),
                "NOT ENOUGH CORE TO BUILD ORBITAL ROTATION MATRIX.\n NGOT,NEED = +800 +900 WORDS.");
    set_unit_stream(6, stdout);
    ntn_check(NtnPhase::core_fock, 900, 800);  // only warns elsewhere: no stop here
    // A need equal to the available memory is enough, so this must return.
    ntn_check(NtnPhase::step, 800, 800);
}

// Core orbitals outside the CI: the core and active Fock terms, the builders' core terms over the
// active density and the energy must give what the full road gives over the density of the same
// state written out over all occupied orbitals (a doubly occupied core).
TEST(FrozenCoreTerms, MatchTheFullDensity) {
    constexpr int norb = 7, nc = 2, nocc = 5, na = nocc - nc;
    const testing_util::ScratchDir scratch("korvid-ntncore-");
    const std::string dir = scratch.path();
    PAR = Par{};
    for (const char* f : {"MOINTS", "WORK15", "WORK16"}) setenv(f, (dir + "/" + f).c_str(), 1);
    setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
    IOFILE = Iofile{};
    openda(0);
    const std::vector<double> eri = random_table(norb, 21, 0.0), gact = random_table(na, 22, 0.0);
    std::mt19937 gen(23);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> hmo(size_t(norb * (norb + 1) / 2)), d1(size_t(na * (na + 1) / 2));
    for (double& x : hmo) x = u(gen);
    for (double& x : d1) x = u(gen);
    auto I = [&](int p, int q, int r, int s) { return eri[size_t(tri(tri(p, q), tri(r, s)) - 1)]; };
    auto D1 = [&](int t, int w) { return d1[size_t(tri(t - nc, w - nc) - 1)]; };
    auto core = [&](int p) { return p <= nc; };
    // The full density: closed-shell core-core and core-active parts, the active part as given.
    auto gfull = [&](int p, int q, int r, int s) {
        // Number of core indices among the four. With a closed core only 0, 2 or 4 can give a
        // nonzero element; an odd count falls through to zero.
        const int ncore_idx = core(p) + core(q) + core(r) + core(s);
        if (ncore_idx == 0) return gact[size_t(tri(tri(p - nc, q - nc), tri(r - nc, s - nc)) - 1)];
        if (ncore_idx == 4) {
            // With occupation 2 the Coulomb part is 2*2 = 4. The exchange part is -2, split as -1
            // over each of the two index orders, and when all four indices agree both apply: 4 - 2
            // = 2.
            if (p == q && r == s) return p == r ? 2.0 : 4.0;
            if ((p == r && q == s) || (p == s && q == r)) return -1.0;
            return 0.0;
        }
        if (ncore_idx != 2) return 0.0;
        if (p == q && core(p)) return 2.0 * D1(r, s);
        if (r == s && core(r)) return 2.0 * D1(p, q);
        // one core orbital in each pair, the same one
        const int c1 = core(p) ? p : q, a1 = core(p) ? q : p, c2 = core(r) ? r : s, a2 = core(r) ? s : r;
        // This also removes a pair of two different core orbitals, as in (12|44): there a1 is
        // orbital 2, a core orbital, and the element is zero.
        if (core(a1) || core(a2) || c1 != c2) return 0.0;
        return -0.5 * D1(a1, a2);
    };
    std::vector<double> dfull(size_t(nocc * (nocc + 1) / 2), 0.0);
    for (int p = 1; p <= nocc; ++p)
        for (int q = 1; q <= p; ++q)
            dfull[size_t(tri(p, q) - 1)] = core(p) ? (p == q ? 2.0 : 0.0) : core(q) ? 0.0 : D1(p, q);

    RotSpace rs;
    rs.norb = norb, rs.nocc = nocc, rs.ncore = nc, rs.fors = false;
    // Orbital 6, a virtual, is alone in its symmetry and so takes part in no rotation, whereas its
    // integrals are as large as the others.
    const std::vector<int32_t> labels{1, 1, 1, 1, 1, 2, 1};
    std::vector<int32_t> irot(static_cast<size_t>(norb * nocc)), ioff(static_cast<size_t>(norb));
    const int64_t nrot = ntnpar_tables(rs, labels.data(), ioff.data(), irot.data());
    std::vector<double> buf(kNintmx);
    std::vector<int32_t> ix(2 * kNintmx);
    NtnTerms t;
    t.norb = norb, t.nocc = nocc, t.ncore = nc, t.nvir = norb - nocc;
    t.irot = irot.data(), t.nrot = nrot, t.nhess = nrot * (nrot + 1) / 2;
    t.nintmx = kNintmx, t.buf = buf.data(), t.ix = ix.data();
    std::vector<Label> li = sorted_labels(norb), lf = sorted_labels(nocc), la = sorted_labels(na);
    std::vector<double> vi, vf, va;
    for (const Label& l : li) vi.push_back(I(l.p, l.q, l.r, l.s));
    for (const Label& l : lf) vf.push_back(gfull(l.p, l.q, l.r, l.s));
    for (const Label& l : la) va.push_back(gact[size_t(tri(tri(l.p, l.q), tri(l.r, l.s)) - 1)]);
    write_labelled(9, "MOINTS", li, vi, kNintmx, 1, {}, hmo);
    seqopn(16, "WORK16", "UNKNOWN", false, "UNFORMATTED");

    // The full road, integral-driven.
    write_labelled(15, "WORK15", lf, vf, kNintmx, 1, dfull);
    const int64_t po = nocc * (nocc + 1) / 2, nl = int64_t(nocc) * norb;
    std::vector<double> dm2(size_t(po * (po + 1) / 2));
    std::vector<int32_t> ia(size_t(std::max<int64_t>(po, norb * nocc)));
    m2dm2r(15, nocc, dm2.data(), buf.data(), ix.data(), kNintmx, ia.data());
    std::vector<double> lh(size_t(nl + t.nhess));
    seqrew(9);
    seqadv(9);
    m2tei(lh.data(), dm2.data(), 9, t);
    const double efull = ntnone(lh.data(), lh.data() + nl, t, 9, 16);

    // The frozen-core road: the core Fock operator and the active Fock term over the orbitals.
    std::vector<double> fc(hmo), ga(hmo.size(), 0.0);
    // fc starts from h and gains 2J - K for each doubly occupied core orbital; ga is J - K/2
    // weighted with D1 over both orders of the active pair. Both are packed triangles over all
    // orbitals, virtuals included.
    for (int i = 1; i <= norb; ++i)
        for (int k = 1; k <= i; ++k) {
            double f = 0, g = 0;
            for (int c = 1; c <= nc; ++c) f += 2 * I(i, k, c, c) - I(i, c, k, c);
            for (int a = nc + 1; a <= nocc; ++a)
                for (int b = nc + 1; b <= nocc; ++b) g += D1(a, b) * (I(i, k, a, b) - 0.5 * I(i, a, k, b));
            fc[size_t(tri(i, k) - 1)] += f;
            ga[size_t(tri(i, k) - 1)] = g;
        }
    // One-electron energy of core and active electrons with the bare h, not with fc; the energy
    // formula below needs it in this form.
    double e1 = 0;
    for (int c = 1; c <= nc; ++c) e1 += 2 * hmo[size_t(tri(c, c) - 1)];
    for (int a = nc + 1; a <= nocc; ++a)
        for (int b = nc + 1; b <= nocc; ++b) e1 += D1(a, b) * hmo[size_t(tri(a, b) - 1)];
    write_labelled(15, "WORK15", la, va, kNintmx, 1, d1);
    // dropc and d1 are set only now, because the full road above had to run without them. From
    // here on the builders supply the core terms from D1.
    t.dropc = true, t.d1 = d1.data();
    // These start at zero, not at 7.0 as in the other tests: ntnlag and ntnhes put the Fock terms
    // in first, and m1egh must then add to them instead of clearing.
    std::vector<double> l(size_t(nl), 0.0), h(size_t(t.nhess), 0.0);
    ntnlag(fc.data(), ga.data(), d1.data(), l.data(), t);
    ntnhes(fc.data(), ga.data(), d1.data(), h.data(), t);
    const int nvir = norb - nocc;
    const int64_t nab = nvir * (nvir + 1) / 2, naj = int64_t(nocc) * nvir;
    std::vector<double> cls(size_t(po * (po + 1) / 2));
    seqrew(9);
    seqadv(9);
    // The integral classes still span all 5 occupied orbitals, core included, since the core terms
    // need integrals with core indices even though the density on file has only active ones.
    m1eghr(9, cls.data(), buf.data(), ix.data(), ia.data(), kNintmx, nocc, 1);
    m1egh(l.data(), h.data(), cls.data(), t);
    cls.assign(size_t(nvir * nocc * po), 0.0);
    seqrew(9);
    seqadv(9);
    m1lgrr(9, cls.data(), buf.data(), ix.data(), ia.data(), kNintmx, nocc, nvir, po, 1);
    m1lgr(l.data(), h.data(), cls.data(), t);
    cls.assign(size_t(nab * po), 0.0);
    seqrew(9);
    seqadv(9);
    m1cour(9, cls.data(), buf.data(), ix.data(), ia.data(), kNintmx, nocc, nvir, po, nab, 1);
    m1cou(h.data(), cls.data(), t);
    cls.assign(size_t(naj * (naj + 1) / 2), 0.0);
    seqrew(9);
    seqadv(9);
    m1excr(9, cls.data(), buf.data(), ix.data(), ia.data(), kNintmx, nocc, naj, 1);
    m1exc(h.data(), cls.data(), t);
    // The diagonal of L sums to the one-electron energy plus twice the two-electron energy, so
    // half of it plus half of e1 is the total. L has to be complete, so this call comes after all
    // the builders.
    const double edropc = 0.5 * e1 + ntnrgy(l.data(), h.data(), t, 16);

    EXPECT_NEAR(edropc, efull, 1e-11);
    for (int64_t k = 0; k < nl; ++k) EXPECT_NEAR(l[size_t(k)], lh[size_t(k)], 1e-11) << "L " << k;
    for (int64_t k = 0; k < t.nhess; ++k) EXPECT_NEAR(h[size_t(k)], lh[size_t(nl + k)], 1e-11) << "H " << k;
    for (int un : {9, 15, 16}) seqclo(un, "DELETE");
}

// The AO densities of the core-outside-the-CI road against their definitions element by element,
// and their one-electron energy against the same energy over the orbitals (2 sum_c h_cc +
// sum_tu D1_tu h_tu, h = C^T h_AO C); also with no core orbital and with no active orbital.
TEST(FrozenCoreTerms, AoDensitiesAndTheirEnergy) {
    const testing_util::ScratchDir scratch("korvid-ntnde1-");
    const std::string dir = scratch.path();
    PAR = Par{};
    setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
    IOFILE = Iofile{};
    openda(0);
    struct Case {
        int nao, ncore, nocc;
    };
    // One basis size throughout: record 11 keeps its length.
    for (const Case& k : {Case{6, 2, 4}, Case{6, 0, 3}, Case{6, 2, 2}}) {
        SCOPED_TRACE(std::to_string(k.ncore) + " core, " + std::to_string(k.nocc - k.ncore) + " active");
        const int n = k.nao, nc = k.ncore, na = k.nocc - k.ncore;
        std::mt19937 gen(31 + n + nc);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // At least one element is kept, so that d1 has storage to point to when there is no active
        // orbital.
        std::vector<double> c(size_t(n) * n), hao(size_t(n) * (n + 1) / 2), d1(size_t(std::max(na * (na + 1) / 2, 1)));
        // The orbitals are random and not orthonormal. Both the densities and their energy are
        // plain sums over C, so the relations tested hold for any coefficients.
        for (double& x : c) x = u(gen);
        for (double& x : hao) x = u(gen);
        for (double& x : d1) x = u(gen);
        // ntnde1 is not handed the one-electron matrix, so the matrix is placed on record 11
        // before the call.
        wr(hao.data(), int64_t(hao.size()), 11);
        std::vector<double> dc(hao.size()), da(hao.size());
        const double e1 = ntnde1(c.data(), dc.data(), da.data(), d1.data(), n, k.nocc, nc);
        auto C = [&](int mu, int p) { return c[size_t((mu - 1) + (p - 1) * n)]; };
        auto D1 = [&](int t, int w) { return d1[size_t(tri(t - nc, w - nc) - 1)]; };
        auto H = [&](int mu, int nu) { return hao[size_t(tri(mu, nu) - 1)]; };
        for (int mu = 1; mu <= n; ++mu)
            for (int nu = 1; nu <= mu; ++nu) {
                // The expected off-diagonal elements are the plain ones, not doubled: the sum for
                // ra already covers D1(t,w) and D1(w,t). With no core or no active orbital the
                // loop is empty and that density must come out as zero.
                double rc = 0, ra = 0;
                for (int p = 1; p <= nc; ++p) rc += 2 * C(mu, p) * C(nu, p);
                for (int t = nc + 1; t <= k.nocc; ++t)
                    for (int w = nc + 1; w <= k.nocc; ++w) ra += D1(t, w) * C(mu, t) * C(nu, w);
                EXPECT_NEAR(dc[size_t(tri(mu, nu) - 1)], rc, 1e-13) << mu << " " << nu;
                EXPECT_NEAR(da[size_t(tri(mu, nu) - 1)], ra, 1e-13) << mu << " " << nu;
            }
        auto hmo = [&](int p, int q) {
            double v = 0;
            for (int mu = 1; mu <= n; ++mu)
                for (int nu = 1; nu <= n; ++nu) v += C(mu, p) * H(mu, nu) * C(nu, q);
            return v;
        };
        double ref = 0;
        for (int p = 1; p <= nc; ++p) ref += 2 * hmo(p, p);
        for (int t = nc + 1; t <= k.nocc; ++t)
            for (int w = nc + 1; w <= k.nocc; ++w) ref += D1(t, w) * hmo(t, w);
        // Checks the contraction over basis functions against the same energy over orbitals, so a
        // missing factor 2 on the off-diagonal part of the packed triangles would show here.
        EXPECT_NEAR(e1, ref, 1e-12);
    }
}

// One core, three active and three virtual orbitals in two symmetries; and no virtual orbital.
INSTANTIATE_TEST_SUITE_P(Spaces, Terms,
                         ::testing::Values(Space{7, 4, 1, {1, 1, 1, 2, 1, 2, 1}}, Space{4, 4, 1, {1, 2, 1, 1}}),
                         [](const ::testing::TestParamInfo<Space>& i) {
                             // Test names must be unique within a suite and this tells spaces
                             // apart only by whether they have virtuals, so a third space needs a
                             // further distinction here.
                             return i.param.norb > i.param.nocc ? std::string("WithVirtuals")
                                                                : std::string("NoVirtuals");
                         });

}  // namespace
