// The JACOBI converger: the MO integrals over all NORB orbitals are transformed once and from
// then on rotated with the orbitals, two at a time, each pair to the exact energy minimum along
// its angle with the CI densities of the macro-iteration fixed. The integrals and the angle list
// travel from one macro-iteration to the next on JKFILE.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ci/det.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

namespace {

// Runs one macro-iteration of pairwise orbital rotations per call of rotmac. The first call
// transforms the integrals, lists the allowed pairs and writes both to JKFILE; each call then
// turns the CI densities into energy weights, reads the state back, sweeps until the gain is
// small, and writes the integrals and orbitals out again. JACOBI.eprev and JACOBI.nangle carry the
// last energy and the list length between calls, so a call with first set must come before the
// others. Symmetric arrays are packed triangles with indices from 1: the pair (3,2) sits at 3*2/2
// + 2 = 5, in either order.
inline int64_t tri2(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// The unit holds three items in fixed order: the one-electron integrals, the two-electron
// integrals, and the angle count with its list.
constexpr int JKFILE = 23;

// Orbitals count from 1, so the zero slots of the list never match.
bool listed(std::span<const int32_t> mofrz, int k) {
    return std::find(mofrz.begin(), mofrz.end(), int32_t(k)) != mofrz.end();
}

// The symmetry label of each of the first norb orbitals of record 15.
std::vector<int32_t> orbital_labels(int norb) {
    // An nqmt of 0 is taken as no reduction, that is, as num orbitals.
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> c(size_t(num) * num), s(static_cast<size_t>(l2)), q(size_t(num) * num, 0.0),
        w(size_t(8) * num * num + 64);
    rd(c.data(), int64_t(num) * num, 15);
    rd(s.data(), l2, 12);
    rd(q.data(), int64_t(num) * nqmt, 45);
    // trfsym takes the IJPAIR.ia table as an argument, so the table must be filled first.
    fill_ijpair();
    std::vector<Lab4> lab(static_cast<size_t>(num));
    std::vector<int32_t> irr(size_t(num) + 1, 1), dim(static_cast<size_t>(num), 0);
    trfsym(lab.data(), irr.data(), dim.data(), q.data(), s.data(), c.data(), w.data(), IJPAIR.ia.data(), nqmt, num,
           std::min(norb, nqmt), num);
    irr.resize(size_t(norb));
    return irr;
}

void write_state(const double* h1, const double* h2, int64_t n1, int64_t n2, const std::vector<int32_t>& angles) {
    seqrew(JKFILE);
    sqwrit(JKFILE, h1, n1);
    sqwrch(JKFILE, h2, n2);
    const int32_t n = int32_t(angles.size());
    // An empty list writes the count alone; read_state picks the matching record shape from
    // nangle.
    if (n > 0)
        sqwrit_parts(JKFILE, {{&n, 4}, {angles.data(), 4 * int64_t(n)}});
    else
        sqwrit_parts(JKFILE, {{&n, 4}});
}

// The caller must know nangle in advance, since it sizes the list and selects the record shape.
// The stored count is compared with it, and a short read or a mismatch ends the run.
void read_state(double* h1, double* h2, int64_t n1, int64_t n2, std::vector<int32_t>& angles, int32_t nangle) {
    seqrew(JKFILE);
    int64_t len = n1;
    sqread(JKFILE, h1, len);
    int64_t len2 = n2;
    sqrdch(JKFILE, h2, len2);
    int32_t n = 0;
    angles.assign(size_t(nangle), 0);
    const bool ok = nangle > 0 ? sqread_parts(JKFILE, {{&n, 4}, {angles.data(), 4 * int64_t(nangle)}})
                               : sqread_parts(JKFILE, {{&n, 4}});
    if (len != n1 || len2 != n2 || !ok || n != nangle) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", JKFILE, PAR.me, n2);
        abrt();
    }
}

}  // namespace

// Returns flat (i, j) pairs with i < j and equal symmetry labels: core with active and virtual,
// active with higher active and virtual. Core-core and virtual-virtual turns are left out because
// they cannot change the energy. With ncore = 1, nocc = 3, norb = 5 and one symmetry, orbital 1
// pairs with 5, 4, 3, 2, orbital 2 with 5, 4, 3 and orbital 3 with 5, 4: 9 pairs, 18 entries.
std::vector<int32_t> jacobi_angles(const RotSpace& s, const int32_t* labels) {
    std::vector<int32_t> out;
    auto excluded = [&](int hi, int lo) {
        for (const auto& p : s.norot)
            if (p[0] == hi && p[1] == lo) return true;
        return false;
    };
    auto partners = [&](int i, int jlow) {
        if (listed(s.mofrz, i)) return;
        for (int j = s.norb; j >= jlow; --j)
            if (labels[j - 1] == labels[i - 1] && !excluded(j, i) && !listed(s.mofrz, j)) {
                out.push_back(i);
                out.push_back(j);
            }
    };
    // A frozen core drops the core orbitals as first members; they never occur as second members,
    // because j starts above ncore.
    if (!s.fcore)
        for (int i = 1; i <= s.ncore; ++i) partners(i, s.ncore + 1);
    for (int i = s.ncore + 1; i <= s.nocc; ++i) partners(i, i + 1);
    return out;
}

// Scales the active densities in place so that the energy is a plain dot product over the packed
// unique integrals. It must run exactly once per density, because a second pass would scale again.
void modden(double* d1, double* d2, int nact) {
    for (int t = 1; t <= nact; ++t)
        for (int u = 1; u < t; ++u) d1[tri2(t, u) - 1] *= 2;
    for (int t = 1; t <= nact; ++t)
        for (int u = 1; u <= t; ++u)
            for (int v = 1; v <= nact; ++v)
                for (int w = 1; w <= v; ++w) {
                    const int64_t tu = tri2(t, u), vw = tri2(v, w);
                    if (vw > tu) continue;
                    // The factor is half the number of equivalent index orders: (21|11) keeps 4/2
                    // = 2, (22|11) gets 4/4 = 1 and (11|11) gets 4/8 = 0.5.
                    double f = 4;
                    if (t == u) f /= 2;
                    if (v == w) f /= 2;
                    if (tu == vw) f /= 2;
                    d2[tri2(tu, vw) - 1] *= f;
                }
}

// Extends the active weights to all occupied orbitals, core first. a1 and a2 must already have
// passed through modden, since their values are copied without further factors.
void denpad(const double* a1, const double* a2, double* d1, double* d2, int nact, int ncore) {
    const int nocc = ncore + nact;
    const int64_t n1 = tri2(nocc, nocc), n2 = tri2(n1, n1);
    std::fill(d1, d1 + n1, 0.0);
    std::fill(d2, d2 + n2, 0.0);
    auto at2 = [](int p, int q, int r, int s) { return tri2(tri2(p, q), tri2(r, s)) - 1; };
    for (int k = 1; k <= ncore; ++k) {
        // These are the closed-shell weights, 2J - K summed over core pairs: 2 - 1 = 1 for one
        // orbital with itself, and 4 and -2 for two different orbitals, whose pair counts twice.
        d1[tri2(k, k) - 1] = 2;
        d2[at2(k, k, k, k)] = 1;
        for (int l = 1; l < k; ++l) {
            d2[at2(k, k, l, l)] = 4;
            d2[at2(k, l, k, l)] = -2;
        }
    }
    for (int t = 1; t <= nact; ++t)
        for (int u = 1; u <= t; ++u) {
            const double x = a1[tri2(t, u) - 1];
            const int T = ncore + t, U = ncore + u;
            d1[tri2(T, U) - 1] = x;
            for (int k = 1; k <= ncore; ++k) {
                // x already holds the doubling for t != u, so the Coulomb term needs only the 2
                // for the core pair and the exchange term -1.
                d2[at2(T, U, k, k)] = 2 * x;
                d2[at2(T, k, U, k)] = -x;
            }
        }
    for (int t = 1; t <= nact; ++t)
        for (int u = 1; u <= t; ++u)
            for (int v = 1; v <= nact; ++v)
                for (int w = 1; w <= v; ++w) {
                    if (tri2(v, w) > tri2(t, u)) continue;
                    d2[at2(ncore + t, ncore + u, ncore + v, ncore + w)] = a2[at2(t, u, v, w)];
                }
}

// The occupied orbitals come first and a packed position does not depend on the array's dimension,
// so the occupied integrals are the leading n1 and n2 elements of the full lists.
void geteny(const double* h1, const double* h2, const double* d1, const double* d2, int64_t n1, int64_t n2, double& e1,
            double& e2) {
    e1 = 0, e2 = 0;
    for (int64_t k = 0; k < n1; ++k) e1 += d1[k] * h1[k];
    for (int64_t k = 0; k < n2; ++k) e2 += d2[k] * h2[k];
}

void rotmac(bool first, int& norots, bool& converged) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool print = master && OUTPUT.nprint != -5;
    converged = false;
    norots = 0;
    int ncore = 0, nact = 0;
    mc_ci_counts(ncore, nact);
    const int nocc = ncore + nact;
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const int norb = std::min(MCINP.norb, nqmt);
    // t1 and t2 size the integrals over norb, o1 and o2 the weights over nocc. t2 grows as the
    // fourth power: norb = 100 gives t1 = 5050 and t2 = 12753775.
    const int64_t t1 = tri2(norb, norb), t2 = tri2(t1, t1);
    const int64_t o1 = tri2(nocc, nocc), o2 = tri2(o1, o1);
    const int64_t a1n = tri2(nact, nact);
    const int64_t nintmx = INTFIL.nintmx;
    const bool check = RUNOPT.exetyp == "CHECK";
    const std::vector<int32_t> labels = orbital_labels(norb);

    if (first) {
        // The one transformation of the run, over every orbital of the optimisation. Record 35
        // and the frozen-core energy of the CI step's transformation are kept as found.
        const int64_t l2 = int64_t(num) * (num + 1) / 2;
        std::vector<double> hc(static_cast<size_t>(l2));
        if (!check) rd(hc.data(), l2, 35);
        const double ecore = ENRGYS.w[6];
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        trfmcx(0, 0, norb, norb, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        PAR.dskwrk = dsk;
        if (!check) wr(hc.data(), l2, 35);
        ENRGYS.w[6] = ecore;
        // With eprev at 0, the first DEL(E)CI printed is the whole energy, and a negative total
        // energy cannot pass the convergence test in this call.
        JACOBI.eprev = 0;
        McFrame f;
        double* h1 = f.take(t1);
        double* h2 = f.take(t2);
        int32_t* ia = f.take_ints(t1);
        double* buf = f.take(nintmx);
        int32_t* lab = f.take_ints(2 * nintmx);
        if (!check) rdci12(0, IOFILE.ipk, h1, h2, 0, norb, int(t1), t2, ia, buf, lab, nintmx);
        RotSpace s;
        s.norb = norb, s.nocc = nocc, s.ncore = ncore, s.fcore = MCINP.fcore != 0;
        s.norot = std::span<const std::array<int32_t, 2>>(MCINP.norot.data(), MCINP.norot.size());
        s.mofrz = std::span<const int32_t>(MCINP.mofrz.data(), MCINP.mofrz.size());
        const std::vector<int32_t> angles = jacobi_angles(s, labels.data());
        // Counts integers, two per pair; nang below halves it.
        JACOBI.nangle = int32_t(angles.size());
        write_state(h1, h2, t1, t2, angles);
        if (print) {
            fwrite(iw, "(/,5X,50(1H-),/,5X,'JACOBI MCSCF',/,5X,50(1H-))");
            fwrite(iw, "(/,1X,'NUMBER OF ANGLES IN A SINGLE SWEEP = ',I6)", int(angles.size() / 2));
            fwrite(iw, "(/,1X,'ITER',4X,'TOTAL ENERGY',7X,'DEL(E)CI',8X,'DEL(E)ORB',4X,'SWEEPS',4X,'NOROTS')");
        }
    }
    const int nang = JACOBI.nangle / 2;

    McFrame f;
    double* h1 = f.take(t1);
    double* h2 = f.take(t2);
    double* buf = f.take(nintmx);
    int32_t* lab = f.take_ints(2 * nintmx);
    double* d1 = f.take(o1);
    double* d2 = f.take(o2);
    double* cmo = f.take(int64_t(num) * num);
    rd(cmo, int64_t(num) * num, 15);

    // The densities of the CI step, as energy weights over the occupied orbitals.
    if (!check) {
        std::vector<int32_t> ia(static_cast<size_t>(a1n) + 1);
        // h1 and h2 serve here as scratch for the active densities, so read_state may load the
        // integrals into them only after denpad has copied the weights out.
        m2dm2r(CIFILS.nft15, nact, h2, buf, lab, nintmx, ia.data());
        rd(h1, a1n, 320);
        modden(h1, h2, nact);
        denpad(h1, h2, d1, d2, nact, ncore);
    } else {
        // Zero weights give a flat energy curve, in which jacobi_bracket finds no minimum, so a
        // CHECK run makes one sweep without a rotation.
        std::fill(d1, d1 + o1, 0.0);
        std::fill(d2, d2 + o2, 0.0);
    }
    std::vector<int32_t> angles;
    read_state(h1, h2, t1, t2, angles, JACOBI.nangle);

    const double enuc = ENRGYS.w[1];
    double e1 = 0, e2 = 0;
    geteny(h1, h2, d1, d2, o1, o2, e1, e2);
    const double e0 = e1 + e2 + enuc;
    const double dci = JACOBI.eprev - e0;
    // An ENGTOL of 0 works as the smallest positive tolerance: a rotation must lower the energy.
    const double engtol = MCINP.engtol > 0 ? MCINP.engtol : std::numeric_limits<double>::min();
    // Later iterations work only to a tenth of what the last CI step gained. With ENGTOL 1.0e-8,
    // the first call uses 1.0e-4; a CI gain of 1.0e-3 also gives 1.0e-4, and a gain of 5.0e-8
    // gives 5.0e-9, which falls back to ENGTOL with floor left true.
    const double cand = first ? std::sqrt(engtol) : 0.1 * dci;
    double tol = engtol;
    bool floor = true;
    if (cand > engtol) tol = cand, floor = false;
    const double nn = std::max(nang, 1);
    // Both limits are negative energy changes. With 100 pairs and tol = 1.0e-4 a single rotation
    // must gain 1.0e-6 and a sweep 1.0e-5 to go on; nn is at least 1, so an empty list divides by
    // 1.
    const double thresh = -tol / nn, sweeptol = -tol / std::sqrt(nn);
    int sweeps = 0;
    double total = 0;
    for (;;) {
        const JacSweep r = jacobi_sweep(h1, h2, d1, d2, nact, nocc, norb, thresh, angles, cmo, num);
        norots += r.nrot;
        ++sweeps;
        total += r.de;
        // A sweep without a rotation returns 0, which is above the negative limit, so the loop
        // ends.
        if (r.de > sweeptol) break;
    }
    // The energy is computed afresh from the rotated integrals instead of adding up the predicted
    // gains.
    geteny(h1, h2, d1, d2, o1, o2, e1, e2);
    const double e = e1 + e2 + enuc;
    ENRGYS.w[3] = e;
    if (master)
        fwrite(iw, "(1X,I3,3X,F15.9,2X,F15.9,2X,F13.9,4X,I3,6X,I5)", NTNOPT.iter, e, e0 - JACOBI.eprev, e - e0, sweeps,
               norots);
    // All four must hold: the tolerance was at its floor, the sweeps gained too little, the total
    // fell by less than ENGTOL since the last call, and the CI itself had converged. eprev may be
    // overwritten only after this test.
    converged = floor && total > sweeptol && JACOBI.eprev - e < engtol && JACOBI.cinotc == 0;
    JACOBI.eprev = e;
    // The stored integrals and the orbitals of record 15 must describe the same rotation, so they
    // are written together.
    write_state(h1, h2, t1, t2, angles);
    wr(cmo, int64_t(num) * num, 15);
}

}  // namespace korvid
