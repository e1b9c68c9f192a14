// The distributed road of the Newton-Raphson step against the in-memory one, started by pxjkick
// from ahppxj_test. Random integrals go into the four distributed arrays and, on every process,
// into MOINTS and WORK15 files of its own, from which the serial builders form the Lagrangian,
// the energy and the packed augmented Hessian. Each process prints "FAIL ..." for a broken
// expectation and "DONE <rank>" at the end.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/records/contrl.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "core/tests/scratch_dir.h"
#include "mcscf/mcscf_internal.h"
#include "mcscf/ntnkern.h"
#include "mcscf/tests/labelled.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;
using korvid::test::tri;

namespace {

// One orbital space for run_case: orbitals 1 to ncore are core, ncore+1 to nocc active and nocc+1
// to norb virtual, so 0 <= ncore <= nocc <= norb must hold. {8, 2, 5} gives two core, three active
// and three virtual orbitals. From one Case, run_case builds both roads out of the same seeded
// numbers and compares them stage by stage.
struct Case {
    int norb, ncore, nocc;
    bool fors;
    // ntnpar_tables receives only the bare pointer, so the vector needs one label for each of the
    // norb orbitals.
    std::vector<int32_t> labels;
};

// The integral table over norb orbitals, packed over pairs of pairs, and the active two-particle
// density, symmetric the same way.
std::vector<double> random_table(int n, unsigned seed) {
    // Eight orbitals give p = 36 pairs and 36*37/2 = 666 values. The seed is fixed, so every
    // process draws the same table without any exchange of data.
    const int64_t p = int64_t(n) * (n + 1) / 2;
    std::vector<double> v(static_cast<size_t>(p * (p + 1) / 2));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : v) x = u(gen);
    return v;
}

// Returns the largest absolute difference and sets scale to the largest |b|, but never below 1, so
// a tolerance multiplied by scale is relative for large references and absolute for small ones.
// Each call overwrites scale, so a check has to use it before the next call.
double maxdiff(const double* a, const double* b, int64_t n, double& scale) {
    double d = 0;
    scale = 1.0;
    for (int64_t k = 0; k < n; ++k) {
        d = std::max(d, std::fabs(a[k] - b[k]));
        scale = std::max(scale, std::fabs(b[k]));
    }
    return d;
}

// Runs one Case through both roads. The later stages lean on the earlier ones: the Lagrangian
// comes before the Hessian, and the diagonal before the products that take it as an argument.
void run_case(const Case& c, const std::string& dir) {
    const int norb = c.norb, nc = c.ncore, nocc = c.nocc, na = nocc - nc, nvir = norb - nocc;
    const int64_t po = int64_t(nocc) * (nocc + 1) / 2, nl = int64_t(norb) * nocc, pa = int64_t(na) * (na + 1) / 2;
    // With no active orbitals na is 0; the table is then drawn for one orbital so that it is not
    // empty. The extra element of d1 serves the same end.
    const std::vector<double> eri = random_table(norb, 31), gact = random_table(std::max(na, 1), 32);
    std::mt19937 gen(33);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> hmo(static_cast<size_t>(norb * (norb + 1) / 2)), d1(size_t(pa) + 1, 0.0);
    for (double& x : hmo) x = u(gen);
    for (int64_t k = 0; k < pa; ++k) d1[size_t(k)] = u(gen);
    // tri counts from 1, hence the -1. Both lookups accept their indices in either order.
    auto I = [&](int p, int q, int r, int s) { return eri[size_t(tri(tri(p, q), tri(r, s)) - 1)]; };
    auto D1 = [&](int t, int w) { return d1[size_t(tri(t - nc, w - nc) - 1)]; };

    // The distributed arrays, filled by the master.
    const int64_t nab = int64_t(nvir) * (nvir + 1) / 2;
    TRFDMS = Trfdms{};
    // Created in the transformation's order; the newest goes first.
    pxj_create(nvir * nvir, int(po), TRFDMS.handle[4]);
    // One column for every occupied k with every pair (m,n), where k runs over all nocc orbitals
    // because (ak|mn) has no symmetry between k and the pair.
    pxj_create(nvir, int(po * nocc), TRFDMS.handle[2]);
    pxj_create(int(po), int(po), TRFDMS.handle[1]);
    pxj_create(int(nab), int(po), TRFDMS.handle[3]);
    if (me == 0) {
        // One column buffer serves all four arrays, so it takes the longest of their column
        // lengths.
        std::vector<double> col(size_t(std::max<int64_t>({po, nvir, nab, int64_t(nvir) * nvir})));
        for (int m = 1; m <= nocc; ++m)
            for (int n = 1; n <= m; ++n) {
                const int cmn = int(tri(m, n));
                for (int k = 1; k <= nocc; ++k)
                    for (int l = 1; l <= k; ++l) col[size_t(tri(k, l) - 1)] = I(k, l, m, n);
                pxj_put(TRFDMS.handle[1], 1, int(po), cmn, cmn, col.data());
                for (int k = 1; k <= nocc; ++k) {
                    // k runs fastest within a pair. With nocc = 5, the pair (3,2) has cmn = 5, and
                    // k = 4 lands in column 5*4 + 4 = 24.
                    const int cc = nocc * (cmn - 1) + k;
                    for (int a = 1; a <= nvir; ++a) col[size_t(a - 1)] = I(nocc + a, k, m, n);
                    pxj_put(TRFDMS.handle[2], 1, nvir, cc, cc, col.data());
                }
                if (nvir == 0) continue;
                for (int a = 1; a <= nvir; ++a)
                    for (int b = 1; b <= a; ++b) col[size_t(tri(a, b) - 1)] = I(nocc + a, nocc + b, m, n);
                pxj_put(TRFDMS.handle[3], 1, int(nab), cmn, cmn, col.data());
                // (am|bn) changes when a and b are swapped unless m = n, so the whole nvir by nvir
                // square is stored, a fastest, where (ab|mn) above needs only a triangle.
                for (int b = 1; b <= nvir; ++b)
                    for (int a = 1; a <= nvir; ++a) col[size_t(a - 1 + nvir * (b - 1))] = I(nocc + a, m, nocc + b, n);
                pxj_put(TRFDMS.handle[4], 1, nvir * nvir, cmn, cmn, col.data());
            }
    }
    // Only rank 0 has put data, so the processes meet here before any of them reads the arrays.
    pxj_sync(1);

    // The rotations: all independent ones, of which every third is left out of the selection.
    RotSpace rs;
    rs.norb = norb, rs.nocc = nocc, rs.ncore = nc, rs.fors = c.fors;
    std::vector<int32_t> irot(static_cast<size_t>(nl)), ioff(static_cast<size_t>(norb)),
        imrot(static_cast<size_t>(nl), 0);
    const int64_t nrot = ntnpar_tables(rs, c.labels.data(), ioff.data(), irot.data());
    int32_t mrot = 0;
    for (int i = 1; i <= norb; ++i)
        for (int j = 1; j <= std::min(i - 1, nocc); ++j) {
            // The two tables are laid out differently: irot is norb by nocc with i fastest, imrot
            // is nocc by norb with j fastest. A zero in irot marks a pair that is no rotation, and
            // a zero in imrot one that is not selected.
            const int32_t m = irot[size_t((i - 1) + (j - 1) * norb)];
            if (m == 0 || m % 3 == 0) continue;
            imrot[size_t((j - 1) + (i - 1) * nocc)] = ++mrot;
            // A rotation between two occupied orbitals is entered under both orders of its
            // indices. For i above nocc the mirrored place does not exist, since the rows of imrot
            // end at nocc.
            if (i <= nocc) imrot[size_t((i - 1) + (j - 1) * nocc)] = mrot;
        }
    check(nrot > 0 && mrot > 0, "the fixture has rotations to select");

    // The in-memory road over the full density of the occupied orbitals, written out element by
    // element: the closed-shell core with itself and with the active density.
    auto core = [&](int p) { return p <= nc; };
    // k counts the core indices. Four of them give the closed-shell values: with two core orbitals
    // (11|11) has 4 - 1 - 1 = 2, (11|22) has 4 and (12|12) has -1. Two give a Coulomb term 2 D1
    // or, when one core index sits in each pair and both are the same orbital, an exchange term
    // -D1/2. One or three give zero.
    auto gfull = [&](int p, int q, int r, int s) {
        const int k = core(p) + core(q) + core(r) + core(s);
        if (k == 0) return gact[size_t(tri(tri(p - nc, q - nc), tri(r - nc, s - nc)) - 1)];
        if (k == 4) {
            if (p == q && r == s) return p == r ? 2.0 : 4.0;
            if ((p == r && q == s) || (p == s && q == r)) return -1.0;
            return 0.0;
        }
        if (k != 2) return 0.0;
        if (p == q && core(p)) return 2.0 * D1(r, s);
        if (r == s && core(r)) return 2.0 * D1(p, q);
        const int c1 = core(p) ? p : q, a1 = core(p) ? q : p, c2 = core(r) ? r : s, a2 = core(r) ? s : r;
        if (core(a1) || core(a2) || c1 != c2) return 0.0;
        return -0.5 * D1(a1, a2);
    };
    std::vector<double> dfull(static_cast<size_t>(po), 0.0);
    // As q <= p, a core p implies a core q, so the mixed case is only an active p with a core q,
    // and its density is zero.
    for (int p = 1; p <= nocc; ++p)
        for (int q = 1; q <= p; ++q)
            dfull[size_t(tri(p, q) - 1)] = core(p) ? (p == q ? 2.0 : 0.0) : core(q) ? 0.0 : D1(p, q);
    for (const char* f : {"MOINTS", "WORK15", "WORK16"}) setenv(f, (dir + "/" + f).c_str(), 1);
    // Short buffers make the lists run over several of them: even three occupied orbitals have 6
    // pairs and 21 unique quartets, more than 13.
    const int64_t nintmx = 13;
    const auto li = test::sorted_labels(norb), lo = test::sorted_labels(nocc);
    std::vector<double> vi, vo;
    for (const auto& l : li) vi.push_back(I(l.p, l.q, l.r, l.s));
    for (const auto& l : lo) vo.push_back(gfull(l.p, l.q, l.r, l.s));
    test::write_labelled(9, "MOINTS", li, vi, nintmx, 1, {}, hmo);
    test::write_labelled(15, "WORK15", lo, vo, nintmx, 1, dfull);
    // The previous case may have left unit 16 open with a Hessian of another size, so it is
    // deleted before a new one is opened.
    if (OPNNFT.iopen[16]) seqclo(16, "DELETE");
    seqopn(16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(static_cast<size_t>(2 * nintmx)), ia(static_cast<size_t>(std::max<int64_t>(po, nl)));
    std::vector<double> dm2ref(static_cast<size_t>(po * (po + 1) / 2));
    m2dm2r(15, nocc, dm2ref.data(), buf.data(), ix.data(), nintmx, ia.data());
    NtnTerms t;
    t.norb = norb, t.nocc = nocc, t.ncore = nc, t.nvir = nvir, t.irot = irot.data(), t.nrot = nrot;
    t.nhess = nrot * (nrot + 1) / 2, t.nintmx = nintmx, t.buf = buf.data(), t.ix = ix.data(), t.u15 = 15;
    // One block holds the Lagrangian in its first nl elements and the packed Hessian behind it;
    // ntnone gets the second part as its own pointer, and ntnaug reads the block as a whole.
    std::vector<double> lh(static_cast<size_t>(nl + t.nhess));
    seqrew(9);
    seqadv(9);
    m2tei(lh.data(), dm2ref.data(), 9, t);
    const double eref = ntnone(lh.data(), lh.data() + nl, t, 9, 16);
    const int64_t n = int64_t(mrot) + 1;
    // Component 0 is the augmented one and 1 to mrot are the selected rotations. In the packed
    // triangle row m starts at m(m+1)/2, so row 2 has its gradient element at 3 and its diagonal
    // at 5.
    std::vector<double> a(static_cast<size_t>(n * (n + 1) / 2));
    ntnaug(imrot.data(), irot.data(), lh.data(), a.data(), mrot, norb, nocc, 16);

    // The distributed road from the active densities.
    std::vector<double> g2(size_t(pa * (pa + 1) / 2) + 1, 0.0);
    // g2 carries one spare element so that it is never empty; the copy leaves that out and moves
    // nothing when there are no active orbitals.
    std::copy(gact.begin(), gact.begin() + int64_t(g2.size()) - 1, g2.begin());
    std::vector<double> d(static_cast<size_t>(po)), dm2(static_cast<size_t>(po * (po + 1) / 2));
    // The occupied densities come from the active ones here, not from gfull and dfull, so a
    // mistake in either construction shows up as a difference in L or the energy.
    ntn_occ_density(d1.data(), g2.data(), nocc, nc, d.data(), dm2.data());
    std::vector<double> tbuf(static_cast<size_t>(ntn_pxj_buffer(nocc, nvir))), l(static_cast<size_t>(nl));
    PxjTerms p;
    p.norb = norb, p.nocc = nocc, p.irot = irot.data(), p.nrot = nrot, p.imrot = imrot.data(), p.mrot = mrot;
    const ntnkern::Dm2Lists lists(dm2.data(), nocc);
    p.lists = &lists;
    // PxjTerms holds bare pointers, so these vectors and lists must outlive every call below. p.l
    // is the very vector lagpxj fills, which is why lagpxj has to run before the calls that
    // follow.
    p.d = d.data(), p.dm2 = dm2.data(), p.h = hmo.data(), p.l = l.data(), p.buf = tbuf.data();
    const double e = lagpxj(p, l.data());
    double scale = 1;
    double dl = maxdiff(l.data(), lh.data(), nl, scale);
    check(dl <= 1e-12 * scale, "lagpxj: L differs by " + std::to_string(dl));
    check(std::fabs(e - eref) <= 1e-12 * std::max(1.0, std::fabs(eref)), "lagpxj: the energy differs");
    std::vector<double> diag(static_cast<size_t>(n)), adiag(static_cast<size_t>(n));
    diapxj(p, diag.data());
    for (int64_t m = 0; m < n; ++m) adiag[size_t(m)] = a[size_t(m * (m + 1) / 2 + m)];
    const double dd = maxdiff(diag.data(), adiag.data(), n, scale);
    check(dd <= 1e-12 * scale, "diapxj: the diagonal differs by " + std::to_string(dd));
    check(diag[0] == 0.0, "diapxj: the augmented component's diagonal is 0");
    std::vector<double> aug(a.size());
    augpxj(p, aug.data());
    const double da = maxdiff(aug.data(), a.data(), int64_t(a.size()), scale);
    check(da <= 1e-12 * scale, "augpxj: the augmented Hessian differs by " + std::to_string(da));
    std::vector<double> b(static_cast<size_t>(n)), s(static_cast<size_t>(n)), sref(static_cast<size_t>(n));
    for (int trial = 0; trial < 3; ++trial) {
        // Trial 0 is the first unit vector, the other two are random. Every process has made the
        // same draws from the same seed, so all of them multiply the same vector.
        for (int64_t k = 0; k < n; ++k) b[size_t(k)] = trial == 0 ? (k == 0 ? 1.0 : 0.0) : u(gen);
        ahppxj(p, diag.data(), b.data(), s.data());
        std::fill(sref.begin(), sref.end(), 0.0);
        dghntn(int(n), b.data(), sref.data(), a.data());
        const double ds = maxdiff(s.data(), sref.data(), n, scale);
        check(ds <= 1e-12 * scale, "ahppxj: trial " + std::to_string(trial) + " differs by " + std::to_string(ds));
        if (trial == 0) {
            // From e1 only the gradient row answers: (0, gradient).
            check(s[0] == 0.0, "ahppxj: e1 gives a nonzero first component");
            for (int64_t m = 1; m < n; ++m)
                check(std::fabs(s[size_t(m)] - a[size_t(m * (m + 1) / 2)]) <= 1e-12 * scale, "ahppxj: e1 gradient");
        }
        // ahppxj_test counts these lines and expects three cases times three trials from each
        // process, so a change to the prefix, the cases or the trials must be made there too.
        std::printf("CASE rank %d trial %d mrot %d maxdiff %.3e scale %.3e\n", me, trial, mrot, ds, scale);
    }
    // The Davidson step over either product finds the same lowest eigenvector.
    {
        const int mx = 50;
        // v1 has room for mx + 1 vectors of length n and p1 for mx; the second run gets buffers of
        // its own so that nothing carries over from the first.
        std::vector<double> v1(static_cast<size_t>(n * (mx + 1))), p1(static_cast<size_t>(n * mx)),
            w1(static_cast<size_t>(n)), v2(v1.size()), p2(p1.size()), w2(w1.size());
        const std::vector<double> pre = ntn_preconditioner(diag);
        const double e1 = ntndvd([&](const double* x, double* y) { ahppxj(p, diag.data(), x, y); }, pre.data(),
                                 v1.data(), p1.data(), w1.data(), int(n), mx, 1e-10, 200, false);
        const double e2 = ntndvd([&](const double* x, double* y) { dghntn(int(n), x, y, a.data()); }, pre.data(),
                                 v2.data(), p2.data(), w2.data(), int(n), mx, 1e-10, 200, false);
        check(std::fabs(e1 - e2) <= 1e-10 * std::max(1.0, std::fabs(e2)), "ntndvd: the eigenvalues differ");
        // An eigenvector is fixed only up to its sign. If the first components are 0.8 and -0.8,
        // sg is -1 and the second vector is flipped before the comparison.
        const double sg = v1[0] * v2[0] >= 0 ? 1.0 : -1.0;
        double dv = 0;
        for (int64_t k = 0; k < n; ++k) dv = std::max(dv, std::fabs(v1[size_t(k)] - sg * v2[size_t(k)]));
        // The eigenvalue's error is of second order in the vector's, so the vectors are held to a
        // looser bound than the eigenvalues.
        check(dv <= 1e-8, "ntndvd: the eigenvectors differ by " + std::to_string(dv));
    }
    // The arrays were created in the order 4, 2, 1, 3, and this list is its exact reverse; a
    // change to one needs the same change to the other.
    for (int k : {3, 1, 2, 4}) pxj_destroy(TRFDMS.handle[size_t(k)]);
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    pxj_memory(4.0);
    const testing_util::ScratchDir scratch("korvid-ahppxj-");
    const std::string dir = scratch.path();
    PAR = Par{};
    IOFILE = Iofile{};
    const std::vector<Case> cases{
        {8, 2, 5, false, {1, 1, 1, 1, 2, 1, 1, 2}},  // core, active and virtual, symmetry-forbidden pairs
        {6, 0, 3, true, {1, 1, 1, 1, 1, 1}},         // no core, FORS
        {6, 3, 3, true, {1, 2, 1, 1, 2, 1}},         // no active orbitals
    };
    // A fresh dictionary file for every case: its records keep their first length.
    int k = 0;
    for (const Case& c : cases) {
        // The name must be set before openda opens the file, and the counter gives each case its
        // own: job1.F10, job2.F10, job3.F10.
        setenv("DICTNRY", (dir + "/job" + std::to_string(++k) + ".F10").c_str(), 1);
        openda(0);
        run_case(c, dir);
        closda("DELETE");
    }
    return pxj_prog::done();
}
