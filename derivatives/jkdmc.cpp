// The two-particle density factors of GVB and MCSCF functions in the two-electron gradient: the
// GVB core density with the open and pair orbitals and the coupling coefficients, and the MCSCF
// core and active densities with the active two-particle density carried to the quartet's
// components in four quarter steps.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/mcscf.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/grad_internal.h"
#include "derivatives/mcgrad.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Zero-based place of a one-based pair in a packed lower triangle, in either order of the
// arguments. Both (3,2) and (2,3) give 3 + 2 - 1 = 4.
inline int64_t tri0(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

// The Rys-block factor of one component quartet from its rotated-axis value v: 4 v, halved once
// for each coincidence of functions.
inline double rys_factor(double v, int i, int j, int k, int l) {
    double f = 4 * v;
    if (i == j) f *= 0.5;
    if (k == l) f *= 0.5;
    // Compares the two pairs regardless of the order within each. When all four functions are
    // equal the three halvings leave 4 v / 8 = 0.5 v.
    if (std::max(i, j) == std::max(k, l) && std::min(i, j) == std::min(k, l)) f *= 0.5;
    return f;
}

// norm is indexed by the one-based component number, which is the function number less the shell's
// loc.
inline double norm4(const DerQuartet& q, const double* norm, const CompQuartet& c) {
    return norm[c.i - q.loc[0]] * norm[c.j - q.loc[1]] * norm[c.k - q.loc[2]] * norm[c.l - q.loc[3]];
}

// The hook receives only the quartet, the norms and the output, so the density it works on is kept
// here. jkder_gvb fills it before installing the hook.
GvbDensity GD;
// Besides the density pointers this holds the quarter-step tables reused from one quartet to the
// next, so it is state that changes during the run.
McscfDensity MD;

double dabgvb_hook(const DerQuartet& q, const double* norm, double* dab) { return dabgvb(q, GD, norm, dab); }
double dabmc_hook(const DerQuartet& q, const double* norm, double* dab) { return dabmc(q, MD, norm, dab); }

}  // namespace

// ------------------------------------------------------------------ GVB
double dabgvb(const DerQuartet& q, const GvbDensity& g, const double* norm, double* dab) {
    const double* da = g.da;
    const int n = g.nbf;
    auto C = [&](int mu, int k) { return g.c[size_t(mu - 1) + size_t(n) * (k - 1)]; };
    // Coupling coefficients sit in a packed triangle counted from 1: (1,1) is element 1, and (3,2)
    // or (2,3) is element 5.
    auto cpl = [](const double* v, int s, int t) { return s >= t ? v[s * (s - 1) / 2 + t] : v[t * (t - 1) / 2 + s]; };
    const bool core = !g.nocore, open = !g.coreonly;
    // The open and pair orbitals follow the core in the orbital numbering, and shell[o] gives the
    // coupling index of each.
    const int k0 = g.nco + 1, k1 = g.norb;
    double dmax = 0;
    const size_t cnt = q.list.size();
    for (size_t e = 0; e < cnt; ++e) {
        const CompQuartet& cq = q.list[e];
        const int i = cq.i, j = cq.j, k = cq.k, l = cq.l;
        double a = 0, b = 0;
        // The whole core acts as shell 1 through its summed density, so no loop over core orbitals
        // is needed here.
        if (core) {
            const double ij = da[tri0(i, j)], kl = da[tri0(k, l)], ik = da[tri0(i, k)], jl = da[tri0(j, l)],
                         il = da[tri0(i, l)], jk = da[tri0(j, k)];
            a += cpl(g.alpha, 1, 1) * ij * kl;
            b += cpl(g.beta, 1, 1) * (ik * jl + il * jk);
            if (open)
                for (int o = k0; o <= k1; ++o) {
                    const int s = g.shell[o];
                    const double ci = C(i, o), cj = C(j, o), ck = C(k, o), cl = C(l, o);
                    // The core density stands once on the ij side and once on the kl side, which
                    // keeps the factor symmetric under exchange of the two pairs.
                    a += cpl(g.alpha, 1, s) * (ij * ck * cl + kl * ci * cj);
                    b += cpl(g.beta, 1, s) * (cj * (ck * il + cl * ik) + ci * (ck * jl + cl * jk));
                }
        }
        if (open)
            for (int o = k0; o <= k1; ++o) {
                const int s = g.shell[o];
                const double ci = C(i, o), cj = C(j, o), ck = C(k, o), cl = C(l, o);
                // p runs over the full range, not just up to o, so both orders of two different
                // orbitals contribute.
                for (int p = k0; p <= k1; ++p) {
                    const int t = g.shell[p];
                    const double ck2 = C(k, p), cl2 = C(l, p);
                    a += cpl(g.alpha, s, t) * ci * cj * ck2 * cl2;
                    b += cpl(g.beta, s, t) * ci * C(j, p) * (ck * cl2 + cl * ck2);
                }
            }
        // The exchange sum is added as it stands, so its sign has to come from the beta
        // coefficients.
        const double f = rys_factor(2 * a + b, i, j, k, l);
        // The maximum is taken before the normalization factors are applied, so dmax bounds the
        // bare factors and not the values in dab.
        dmax = std::max(dmax, std::fabs(f));
        dab[e] = f * norm4(q, norm, cq);
    }
    return dmax;
}

// Forms f1 times C C^T over the first nco orbitals as a packed triangle. With nco = 0 the result
// is a zero density.
void dencor(double* da, const double* c, int nbf, int nco, double f1) {
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    std::fill(da, da + l2, 0.0);
    for (int i = 1; i <= nbf; ++i)
        for (int j = 1; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < nco; ++k) s += c[size_t(i - 1) + size_t(nbf) * k] * c[size_t(j - 1) + size_t(nbf) * k];
            da[tri0(i, j)] = f1 * s;
        }
}

// Work space starts at base + 1 in FMCOM: the packed core density comes first, then the n by n
// orbitals, so the caller must have n(n+1)/2 + n*n words available there.
bool jkder_gvb(int64_t base, JkCounts& counts, int ist, int jst, int kst, int lst) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    double* da = FMCOM.x(base + 1);
    double* c = da + l2;
    daread(IOFILE.idaf, IOFILE.dir(), c, int64_t(n) * n, 15, 0);
    // The density already includes the factor f[1], whereas the open and pair orbitals enter
    // dabgvb as bare coefficients.
    dencor(da, c, n, GVBWFN.nco, GVBWFN.f[1]);
    GD = GvbDensity{};
    GD.da = da, GD.c = c, GD.nbf = n;
    GD.nco = GVBWFN.nco, GD.norb = GVBWFN.norb;
    GD.alpha = GVBWFN.alpha.data(), GD.beta = GVBWFN.beta.data();
    GD.shell = GVBWFN.nconf.data();
    GD.nocore = GVBWFN.nco == 0;
    // With neither open shells nor pairs, the orbital loops of dabgvb are skipped and only the
    // core term is left.
    GD.coreonly = GVBWFN.nseto == 0 && GVBWFN.npair == 0;
    // The hook must be in place only while the quartets run, since GD points into work space owned
    // by the caller. It is cleared right afterwards.
    JKD_FACTORS = dabgvb_hook;
    const bool complete = jkder_quartets(da, nullptr, false, GRAD.de.data(), counts, ist, jst, kst, lst);
    JKD_FACTORS = nullptr;
    return complete;
}

// ------------------------------------------------------------------ MCSCF
void jkdmc(double* da, double* db, double* c, double* gam, double* gam1, double* vbuf, int32_t* lbuf, int nbf,
           int ncore, int nact, int64_t nintmx, int unit) {
    const int m = ncore + nact;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    const int64_t n4 = int64_t(nact) * nact * nact * nact;
    // The MO one-particle density over the core and active orbitals, its active block packed.
    std::vector<double> d1(size_t(m) * (m + 1) / 2);
    daread(IOFILE.idaf, IOFILE.dir(), d1.data(), int64_t(d1.size()), 68, 0);
    // Active orbitals follow the core in the full density. With ncore = 2, active pair (1,1) is
    // read from (3,3), packed position 5.
    for (int a = 1; a <= nact; ++a)
        for (int b = 1; b <= a; ++b) gam1[tri0(a, b)] = d1[size_t(tri0(ncore + a, ncore + b))];
    // The file counts active orbitals only when the core is left out of the CI.
    const int shift = CASOPT.dropc != 0 ? 0 : ncore;
    // Elements that the file does not list must count as zero.
    std::fill(gam, gam + n4, 0.0);
    if (PAR.maswrk) {
        // Disk mode is switched off while the master alone reads, and the saved value is put back
        // once the file is rewound.
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqrew(unit);
        const int labsiz = PCKLAB.labsiz;
        auto at = [&](int a, int b, int cc, int d) -> double& {
            return gam[(a - 1) + int64_t(nact) * ((b - 1) + int64_t(nact) * ((cc - 1) + int64_t(nact) * (d - 1)))];
        };
        for (;;) {
            int32_t cnt = 0;
            pread(unit, vbuf, lbuf, cnt, nintmx);
            if (cnt == 0) break;
            // Stops before any label is unpacked from a record that exceeds the buffers. The count
            // is widened to 64 bits so that its absolute value cannot overflow.
            if (std::abs(int64_t(cnt)) > nintmx) {
                fwrite(IOFILE.iw,
                       "(/,1X,'JKDMC: A RECORD OF THE DENSITY FILE ON UNIT',I4,' HOLDS',I12,' VALUES, MORE THAN "
                       "NINTMX =',I10)",
                       unit, std::abs(int64_t(cnt)), nintmx);
                abrt();
            }
            const int32_t nv = std::abs(cnt);
            for (int32_t e = 0; e < nv; ++e) {
                int i, j, k, l;
                unpack_label(lbuf, e, labsiz, i, j, k, l);
                const int a = i - shift, b = j - shift, cc = k - shift, d = l - shift;
                // After the shift, core orbitals have numbers of zero or below. Elements touching
                // them are skipped, because the core enters through its density instead.
                if (a <= 0 || b <= 0 || cc <= 0 || d <= 0) continue;
                if (a > nact || b > nact || cc > nact || d > nact) continue;
                const double v = vbuf[e];
                // One listed value fills all eight equivalent places. Plain assignment matters:
                // with equal indices some places coincide, and adding would count the value more
                // than once.
                at(a, b, cc, d) = v, at(b, a, cc, d) = v, at(a, b, d, cc) = v, at(b, a, d, cc) = v;
                at(cc, d, a, b) = v, at(d, cc, a, b) = v, at(cc, d, b, a) = v, at(d, cc, b, a) = v;
            }
            // A negative count marks the last record, which still holds data: -120 means 120
            // values and then the end. A zero count ends the loop without data.
            if (cnt < 0) break;
        }
        seqrew(unit);
        PAR.dskwrk = dsk;
    }
    // Only the master has filled gam, so the other processes need this copy before any quartet is
    // treated.
    if (PAR.goparr()) pxj_bcast(2009, 'F', gam, n4, PAR.master);
    daread(IOFILE.idaf, IOFILE.dir(), c, int64_t(nbf) * nbf, 15, 0);
    // Core density 2 C_core C_core^T; active density C_act gamma C_act^T.
    std::vector<double> cg(size_t(nbf) * std::max(nact, 1), 0.0);
    // Contracts the active orbitals with gamma once, so that each element of the active density
    // below costs a sum over nact and not over nact squared.
    for (int a = 1; a <= nact; ++a)
        for (int b = 1; b <= nact; ++b) {
            const double g = gam1[tri0(a, b)];
            if (g == 0) continue;
            const double* cb = c + size_t(nbf) * (ncore + b - 1);
            double* out = cg.data() + size_t(nbf) * (a - 1);
            for (int mu = 0; mu < nbf; ++mu) out[mu] += cb[mu] * g;
        }
    for (int mu = 1; mu <= nbf; ++mu)
        for (int nu = 1; nu <= mu; ++nu) {
            double s = 0, t = 0;
            for (int k = 0; k < ncore; ++k)
                s += c[size_t(mu - 1) + size_t(nbf) * k] * c[size_t(nu - 1) + size_t(nbf) * k];
            for (int a = 0; a < nact; ++a)
                t += c[size_t(mu - 1) + size_t(nbf) * (ncore + a)] * cg[size_t(nu - 1) + size_t(nbf) * a];
            // The factor 2 is the double occupation of the core orbitals. The active occupations
            // are already contained in gamma.
            da[tri0(mu, nu)] = 2 * s;
            db[tri0(mu, nu)] = t;
        }
    (void)l2;
}

// The quarter steps: G1 once per first shell, G2 per first pair, G3 per first three shells, G4
// per quartet, each over the shells' own components (first index fastest).
void McscfDensity::quarter(const DerQuartet& q) {
    const int na = nact;
    const int64_t n2 = int64_t(na) * na, n3 = n2 * na;
    int nc[4], f[4];
    for (int s = 0; s < 4; ++s) {
        // first and last are one-based component numbers within the shell, so an s shell whose
        // range is 1 to 1 gives one function.
        nc[s] = q.last[s] - q.first[s] + 1;
        f[s] = q.loc[s] + q.first[s];  // first basis function of the shell
    }
    // Rows of the active orbitals for the shell's functions: cs[s][x + nc a].
    auto rows = [&](int s, std::vector<double>& out) {
        // Copies the shell's rows of the active orbitals into a compact block that dgemm can use
        // with leading dimension nc[s].
        out.resize(size_t(nc[s]) * na);
        for (int a = 0; a < na; ++a)
            for (int x = 0; x < nc[s]; ++x)
                out[size_t(x) + size_t(nc[s]) * a] = c[size_t(f[s] + x - 1) + size_t(nbf) * (ncore + a)];
    };
    if (q.sh[0] != s1) {
        s1 = q.sh[0];
        // G2 and G3 are built from G1, so a new first shell makes both stale even if the second
        // and third shells are unchanged. The same holds for s3 after a new second shell.
        s2 = s3 = -1;
        rows(0, ci);
        // G1(i, bcd) = sum_a C'(i, a) Gamma(a, bcd).
        g1.resize(size_t(nc[0]) * n3);
        dgemm('N', 'N', nc[0], int(n3), na, ci.data(), nc[0], gam, na, g1.data(), nc[0]);
    }
    if (q.sh[1] != s2) {
        s2 = q.sh[1];
        s3 = -1;
        rows(1, cj);
        // G2(i, j, cd) = sum_b G1(i, b, cd) C'(j, b), one product per cd.
        g2.resize(size_t(nc[0]) * nc[1] * n2);
        // The last two active indices are passed through as one combined index, and each value
        // selects a contiguous nc[0] by na block of G1.
        for (int64_t cd = 0; cd < n2; ++cd)
            dgemm('N', 'T', nc[0], nc[1], na, g1.data() + size_t(cd) * nc[0] * na, nc[0], cj.data(), nc[1],
                  g2.data() + size_t(cd) * nc[0] * nc[1], nc[0]);
    }
    if (q.sh[2] != s3) {
        s3 = q.sh[2];
        rows(2, ck);
        // G3(ij, k, d) = sum_c G2(ij, c, d) C'(k, c), one product per d.
        const int nij = nc[0] * nc[1];
        g3.resize(size_t(nij) * nc[2] * na);
        for (int d = 0; d < na; ++d)
            dgemm('N', 'T', nij, nc[2], na, g2.data() + size_t(d) * nij * na, nij, ck.data(), nc[2],
                  g3.data() + size_t(d) * nij * nc[2], nij);
    }
    // The last step is done for every quartet. The reuse above pays off when the fourth shell
    // changes fastest and the first one slowest.
    rows(3, cl);
    // G4(ijk, l) = sum_d G3(ijk, d) C'(l, d).
    const int nijk = nc[0] * nc[1] * nc[2];
    g4.resize(size_t(nijk) * nc[3]);
    dgemm('N', 'T', nijk, nc[3], na, g3.data(), nijk, cl.data(), nc[3], g4.data(), nijk);
}

double dabmc(const DerQuartet& q, McscfDensity& m, const double* norm, double* dab) {
    const bool core = m.ncore > 0, act = m.nact > 0;
    // Must run before the loop, which reads this quartet's values from g4.
    if (act) m.quarter(q);
    const double* da = m.da;
    const double* db = m.db;
    int nc[4], f[4];
    for (int s = 0; s < 4; ++s) {
        // These ranges have to match those in quarter, because they supply the strides and offsets
        // used to index g4.
        nc[s] = q.last[s] - q.first[s] + 1;
        f[s] = q.loc[s] + q.first[s];
    }
    double dmax = 0;
    const size_t cnt = q.list.size();
    for (size_t e = 0; e < cnt; ++e) {
        const CompQuartet& cq = q.list[e];
        const int i = cq.i, j = cq.j, k = cq.k, l = cq.l;
        const int64_t ij = tri0(i, j), kl = tri0(k, l), ik = tri0(i, k), jl = tri0(j, l), il = tri0(i, l),
                      jk = tri0(j, k);
        double mm = 0, x = 0;
        if (core) {
            // mm collects the Coulomb-like products and x the two exchange pairings, so the
            // quarter used below is half of their mean.
            mm += da[ij] * da[kl];
            x += da[ik] * da[jl] + da[il] * da[jk];
        }
        if (act) {
            // The active-active part comes entirely from the transformed two-particle density, so
            // no product of db with db is added.
            mm += m.g4[size_t(i - f[0]) +
                       size_t(nc[0]) * ((j - f[1]) + size_t(nc[1]) * ((k - f[2]) + size_t(nc[2]) * (l - f[3])))];
            if (core) {
                // The mixed core-active terms appear in both orders, once with the core density on
                // each side.
                mm += da[ij] * db[kl] + db[ij] * da[kl];
                x += da[ik] * db[jl] + db[ik] * da[jl] + da[il] * db[jk] + db[il] * da[jk];
            }
        }
        // Core only, with all four functions equal and da = 2: mm = 4 and x = 8 give 4 - 2 = 2,
        // and rys_factor turns that into 4 x 2 / 8 = 1.
        const double fct = rys_factor(mm - 0.25 * x, i, j, k, l);
        dmax = std::max(dmax, std::fabs(fct));
        dab[e] = fct * norm4(q, norm, cq);
    }
    return dmax;
}

// The work space from base + 1 holds, in order, both packed densities, the orbitals, the full
// active two-particle density and the packed active one-particle density.
bool jkder_mcscf(int64_t base, int ncore, int nact, JkCounts& counts, int ist, int jst, int kst, int lst) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, l3 = int64_t(n) * n;
    const int64_t n4 = int64_t(nact) * nact * nact * nact;
    const int64_t nintmx = INTFIL.nintmx;
    double* da = FMCOM.x(base + 1);
    double* db = da + l2;
    double* c = db + l2;
    double* gam = c + l3;
    double* gam1 = gam + n4;
    std::vector<double> vbuf(static_cast<size_t>(nintmx));
    // Two label integers are reserved for each value in a record.
    std::vector<int32_t> lbuf(static_cast<size_t>(2 * nintmx));
    jkdmc(da, db, c, gam, gam1, vbuf.data(), lbuf.data(), n, ncore, nact, nintmx, CIFILS.nft15);
    // Starting from a fresh object discards quarter-step tables from an earlier call, which would
    // otherwise be reused if a shell number happened to match.
    MD = McscfDensity{};
    MD.da = da, MD.db = db, MD.c = c, MD.gam = gam, MD.nbf = n, MD.ncore = ncore, MD.nact = nact;
    JKD_FACTORS = dabmc_hook;
    const bool complete = jkder_quartets(da, nullptr, false, GRAD.de.data(), counts, ist, jst, kst, lst);
    JKD_FACTORS = nullptr;
    // Drops the pointers into the work space together with the quarter-step tables.
    MD = McscfDensity{};
    return complete;
}

}  // namespace korvid
