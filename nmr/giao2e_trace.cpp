// The GIAO two-electron moment integrals of one shell quartet term by term: every primitive
// quartet, no screening, the ket Hermite sums into V and then the bra ones into the quartet
// block, each term written on the output file when traced. It is the engine of the debug trace
// and gives the same integrals as giao_quartet.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/files.h"
#include "core/run.h"
#include "input/molecule.h"
#include "nmr/mcmd.h"
#include "nmr/nmr_internal.h"

namespace korvid {

namespace {

// One function of a shell as the engine loops it: its Cartesian exponents (after any raising),
// the component whose coefficient it takes, whether that coefficient carries the component
// factor, and the basis function it is printed as.
struct Comp {
    // Powers of x, y and z; added to those of the partner function they bound the Hermite loops on
    // each axis.
    int e[3];
    // Component whose contraction coefficient is used, which may differ from the one e describes:
    // a p shell raised to xx has e = (2, 0, 0), yet num is 2, because raising changes the
    // polynomial and leaves the contraction alone.
    int num;
    bool factor;
    int label;
};

// The components looped for shell s. raise 0: its own; 1..3: its own with that exponent raised
// by one; -1: the shell raised by one unit of angular momentum (an s shell to p, p to d, L to p
// and d, d to f; raised components take the coefficient of the shell's block below them, no
// component factor, and are printed by their component number). An f or g shell has no raised
// shell in the table, so it is given its own components raised along x, y and z in turn (own
// coefficients and labels), which are the moments themselves.
std::vector<Comp> components(int s, int raise, bool norm) {
    std::vector<Comp> out;
    const int kmin = NSHEL.kmin[s], kmax = NSHEL.kmax[s], type = NSHEL.ktype[s];
    auto own = [&](int c) {
        Comp x{};
        getklm(c, x.e[0], x.e[1], x.e[2]);
        x.num = c;
        x.factor = norm;
        x.label = NSHEL.kloc[s] + c - kmin;
        return x;
    };
    if (raise >= 0) {
        for (int c = kmin; c <= kmax; ++c) {
            Comp x = own(c);
            // Only the exponent changes; num, factor and label still name the unraised component,
            // so the list keeps one entry per component in the shell's order.
            if (raise > 0) ++x.e[raise - 1];
            out.push_back(x);
        }
        return out;
    }
    if (type >= 4) {
        // The component runs slowest, so component m raised along direction d lands at index 3m +
        // d. giao_quartet_plain relies on this order.
        for (int c = kmin; c <= kmax; ++c)
            for (int d = 0; d < 3; ++d) {
                Comp x = own(c);
                ++x.e[d];
                out.push_back(x);
            }
        return out;
    }
    // Preset for an s shell. An L shell takes 2 to 10 in one list, since its s part raises to p
    // and its p part to d; a plain p shell takes 5 to 10.
    int lo = 2, hi = 4;
    if (type == 2) lo = kmin == 1 ? 2 : 5, hi = 10;
    if (type == 3) lo = 11, hi = 20;
    for (int c = lo; c <= hi; ++c) {
        Comp x{};
        getklm(c, x.e[0], x.e[1], x.e[2]);
        // Components 2 to 4 use the coefficient of component 1, 5 to 10 that of 2, and 11 to 20
        // that of 5. In an L shell the raised p functions thus get the s coefficients and the
        // raised d functions the p coefficients.
        x.num = c <= 4 ? 1 : (c <= 10 ? 2 : 5);
        x.factor = false;
        x.label = c;
        out.push_back(x);
    }
    return out;
}

double coef(const Comp& x, int prim) { return md_coef(x.num, prim, x.factor); }

// One primitive pair: exponent sum p, product centre pc, and the table e of Hermite expansion
// coefficients addressed through md_e. The loops reuse one object per side, so pair must refill it
// for each new pair.
struct Prim {
    double p, pc[3];
    std::vector<double> e;
};
// Fills pr for primitives pa and pb, given as absolute indices into the exponent table. The centre
// is the exponent-weighted mean: exponents 1 and 3 with atoms at 0 and 2 give p = 4 and pc = (0 +
// 6) / 4 = 1.5.
void pair(int sa, int sb, int pa, int pb, Prim& pr) {
    const auto& A = INFOA.c[size_t(NSHEL.katom[sa])];
    const auto& B = INFOA.c[size_t(NSHEL.katom[sb])];
    const double a = NSHEL.ex[pa], b = NSHEL.ex[pb];
    const double ab[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
    pr.p = a + b;
    for (int c = 0; c < 3; ++c) pr.pc[c] = (a * A[size_t(c)] + b * B[size_t(c)]) / pr.p;
    double k[3];
    eab(k, a, b, ab[0] * ab[0], ab[1] * ab[1], ab[2] * ab[2]);
    pr.e.assign(MD_EDIM, 0.0);
    // ktype is one more than the shell's highest angular momentum, so the table reaches one power
    // above the shell's own and a function raised by one unit still finds its coefficients.
    recurs(k, a, b, ab[0], ab[1], ab[2], NSHEL.ktype[sa], NSHEL.ktype[sb], pr.e.data());
}

// Number of Hermite triples of a pair, each index running from 0 to the summed exponent on its
// axis. For xx with x the sums are (3, 0, 0), giving 4 * 1 * 1 = 4. It must match the t, u, w
// loops below, as V is sized by it.
int hcount(const Comp& a, const Comp& b) {
    return (a.e[0] + b.e[0] + 1) * (a.e[1] + b.e[1] + 1) * (a.e[2] + b.e[2] + 1);
}

}  // namespace

void giao_trace_header() {
    if (PAR.maswrk) fwrite(IOFILE.iw, "(/,3X,'*****DEBUG OUTPUT FOR MCM-DAV 2E INTEGRALS*****')");
}

// Lists the functions of each shell, sums the primitives into qb and copies that into block, whose
// old contents are lost. Modes 1 to 3 raise ii along one axis and 4 to 6 raise kk, each giving one
// set; -1 and -2 raise ii or kk as a whole shell and give three sets from one pass.
void giao_quartet_plain(int ii, int jj, int kk, int ll, std::vector<double>& block, int mode, bool trace) {
    const bool norm = md_normalised();
    // Only the master process prints; the others run the same sums silently.
    trace = trace && PAR.maswrk;
    const int iw = IOFILE.iw;
    const int sh[4] = {ii, jj, kk, ll};
    int nc[4];
    for (int x = 0; x < 4; ++x) nc[x] = NSHEL.kmax[sh[x]] - NSHEL.kmin[sh[x]] + 1;
    const int64_t nq = int64_t(nc[0]) * nc[1] * nc[2] * nc[3];
    // Seven sets of nq values, zeroed because a mode writes just its own: mode 5 fills set 5 and
    // mode -1 sets 1 to 3. Set 0 stays zero.
    block.assign(size_t(7 * nq), 0.0);
    const int raiseI = mode >= 1 && mode <= 3 ? mode : (mode == -1 ? -1 : 0);
    const int raiseK = mode >= 4 && mode <= 6 ? mode - 3 : (mode == -2 ? -1 : 0);
    const std::vector<Comp> A = components(ii, raiseI, norm), B = components(jj, 0, norm),
                            C = components(kk, raiseK, norm), D = components(ll, 0, norm);
    const int nij = int(A.size() * B.size()), nkl = int(C.size() * D.size());
    // Hermite triples of each bra pair: V(h, ij, kl) at base[ij] + h - 1, then by kl.
    std::vector<int> hbase(size_t(nij) + 1, 0);
    // Running offsets, the last one being the full row length. An s shell raised to p beside an s
    // partner has three pairs of 2 triples, so hbase is 0, 2, 4, 6 and vrow is 6.
    for (size_t a = 0; a < A.size(); ++a)
        for (size_t b = 0; b < B.size(); ++b) {
            const size_t ij = a * B.size() + b;
            hbase[ij + 1] = hbase[ij] + hcount(A[a], B[b]);
        }
    const size_t vrow = size_t(hbase[size_t(nij)]);
    // V has one row of vrow values per ket pair and is rebuilt for each bra primitive pair, while
    // qb is zeroed once and gathers the contributions of all of them.
    std::vector<double> v(vrow * size_t(nkl)), qb(size_t(nij) * nkl, 0.0);
    // Scratch that each thread keeps between calls. Old contents do not matter, since foftj and
    // rnlm rewrite the entries read below for each primitive quartet. f takes orders 0 to ltot, so
    // ltot must stay below 32.
    static thread_local std::vector<double> r(static_cast<size_t>(MD_RSIZE)), f(32);
    // Highest Hermite order: the angular momenta of the four shells plus one for a raised
    // function. Four p shells give 1 + 4 = 5.
    int ltot = 1;
    for (int x = 0; x < 4; ++x) ltot += NSHEL.ktype[sh[x]] - 1;
    Prim bra, ket;
    const int I0 = NSHEL.kstart[ii], J0 = NSHEL.kstart[jj], K0 = NSHEL.kstart[kk], L0 = NSHEL.kstart[ll];
    for (int pa = I0; pa < I0 + NSHEL.kng[ii]; ++pa)
        for (int pb = J0; pb < J0 + NSHEL.kng[jj]; ++pb) {
            pair(ii, jj, pa, pb, bra);
            const double* eij = bra.e.data();
            // Without this reset the ket sums of earlier bra pairs would be added again, with the
            // wrong bra coefficients.
            std::fill(v.begin(), v.end(), 0.0);
            for (int pc = K0; pc < K0 + NSHEL.kng[kk]; ++pc)
                for (int pd = L0; pd < L0 + NSHEL.kng[ll]; ++pd) {
                    pair(kk, ll, pc, pd, ket);
                    const double* ekl = ket.e.data();
                    const double p = bra.p, q = ket.p;
                    const double lambda = 34.9868366552497 / (p * q * std::sqrt(p + q));
                    // Reduced exponent of the two pair Gaussians; times the squared distance of
                    // their centres it is the argument of foftj. With p = 2 and q = 6 it is 12 / 8
                    // = 1.5.
                    const double alpha = p * q / (p + q);
                    const double pq[3] = {bra.pc[0] - ket.pc[0], bra.pc[1] - ket.pc[1], bra.pc[2] - ket.pc[2]};
                    foftj(ltot, alpha * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]), f.data());
                    // One table serves all function pairs of this primitive quartet, so it is
                    // built outside the component loops, once foftj has filled f.
                    rnlm(ltot, pq[0], pq[1], pq[2], alpha, f.data(), r.data());
                    int kl = 0;
                    for (const Comp& k : C)
                        for (const Comp& l : D) {
                            // kl, ij and h count from 1 because the trace prints them; the array
                            // offsets subtract 1.
                            ++kl;
                            // The ket contraction enters here and the bra one only in the second
                            // stage, so V stays free of bra coefficients.
                            const double dkl = coef(k, pc) * coef(l, pd);
                            int ij = 0;
                            for (const Comp& i : A)
                                for (const Comp& j : B) {
                                    ++ij;
                                    double* vh = v.data() + size_t(kl - 1) * vrow + size_t(hbase[size_t(ij - 1)]);
                                    if (trace)
                                        fwrite(iw,
                                               "(/,5X,'PRIMITIVE TERM:',1X,'(',I2,I2,'|',I2,I2,')',5X,'S "
                                               "COEFFICIENTS:',1X,4F10.5,/,6X,'(',I2,I2,I2,1X,I2,I2,I2,'|',I2,I2,I2,"
                                               "1X,I2,I2,I2,')',2X,'P COEFFICIENTS:',1X,4F10.5)",
                                               pa, pb, pc, pd, NSHEL.cs[size_t(pa)], NSHEL.cs[size_t(pb)],
                                               NSHEL.cs[size_t(pc)], NSHEL.cs[size_t(pd)], i.e[0], i.e[1], i.e[2],
                                               j.e[0], j.e[1], j.e[2], k.e[0], k.e[1], k.e[2], l.e[0], l.e[1], l.e[2],
                                               NSHEL.cp[size_t(pa)], NSHEL.cp[size_t(pb)], NSHEL.cp[size_t(pc)],
                                               NSHEL.cp[size_t(pd)]);
                                    for (int tau = 0; tau <= k.e[0] + l.e[0]; ++tau)
                                        for (int nu = 0; nu <= k.e[1] + l.e[1]; ++nu)
                                            for (int phi = 0; phi <= k.e[2] + l.e[2]; ++phi) {
                                                // The integral depends on the difference of the two
                                                // centres, so each derivative on the ket centre
                                                // brings a minus sign: (1, 0, 0) gives -1 and (1, 1,
                                                // 0) gives +1.
                                                const double sign = (tau + nu + phi) % 2 == 0 ? 1.0 : -1.0;
                                                const double ex = ekl[md_e(0, tau, k.e[0], l.e[0])];
                                                const double ey = ekl[md_e(1, nu, k.e[1], l.e[1])];
                                                const double ez = ekl[md_e(2, phi, k.e[2], l.e[2])];
                                                int h = 0;
                                                for (int t = 0; t <= i.e[0] + j.e[0]; ++t)
                                                    for (int u = 0; u <= i.e[1] + j.e[1]; ++u)
                                                        for (int w = 0; w <= i.e[2] + j.e[2]; ++w) {
                                                            ++h;
                                                            // Bra and ket orders add on each axis, and the last
                                                            // index 0 picks the finished integrals; higher
                                                            // values there are steps of the recursion in rnlm.
                                                            // The total stays within ltot, as at most one of the
                                                            // four functions is raised.
                                                            const double rv = r[size_t(md_r(t + tau, u + nu, w + phi, 0))];
                                                            const double term = lambda * sign * dkl * ex * ey * ez * rv;
                                                            double& vv = vh[h - 1];
                                                            // Printed before the addition, so INCOMING shows the
                                                            // running sum without this term and OUTGOING shows
                                                            // it with the term.
                                                            if (trace)
                                                                fwrite(iw,
                                                                       "(10X,'INCOMING I(',I2,',',I2,',',I2,')=',F10.5,"
                                                                       "11X,'SIGN=',F10.5,9X,'LAMBDA=',F10.5,8X,'DKL(',I2,"
                                                                       "')=',F10.5,/,16X,'R(',I2,',',I2,',',I2,',',' 0)=',"
                                                                       "F10.5,3X,'EX(',I2,',',I2,',',I2,')=',F10.5,3X,'EY(',"
                                                                       "I2,',',I2,',',I2,')=',F10.5,3X,'EZ(',I2,',',I2,',',"
                                                                       "I2,')=',F10.5)",
                                                                       h, ij, kl, vv, sign, lambda, kl, dkl, t + tau, u + nu,
                                                                       w + phi, rv, tau, k.e[0], l.e[0], ex, nu, k.e[1],
                                                                       l.e[1], ey, phi, k.e[2], l.e[2], ez);
                                                            vv += term;
                                                            if (trace)
                                                                fwrite(iw,
                                                                       "(10X,'OUTGOING I(',I2,',',I2,',',I2,')=',F10.5,6X,"
                                                                       "'THIS TERM=',F10.5,/)",
                                                                       h, ij, kl, vv, term);
                                                        }
                                            }
                                }
                        }
                }
            // The bra Hermite sums of this bra primitive pair.
            int kl = 0;
            // Runs after the loops over ket primitives, so V is already contracted over the ket
            // and one pass per bra primitive pair is enough.
            for (const Comp& k : C)
                for (const Comp& l : D) {
                    ++kl;
                    int ij = 0;
                    for (const Comp& i : A)
                        for (const Comp& j : B) {
                            ++ij;
                            const double dij = coef(i, pa) * coef(j, pb);
                            const double* vh = v.data() + size_t(kl - 1) * vrow + size_t(hbase[size_t(ij - 1)]);
                            // qb has the bra pair as row and the ket pair as column, the reverse
                            // of V.
                            double& x = qb[size_t(ij - 1) * nkl + size_t(kl - 1)];
                            if (trace)
                                fwrite(iw,
                                       "(4X,'***AFTER TERMS INVOLVING (',I2,I2,'|:',5X,'AO INTEGRAL: (',I2,I2,'|',I2,"
                                       "I2,')')",
                                       pa, pb, i.label, j.label, k.label, l.label);
                            // h must follow the order in which the first stage filled V; changing
                            // the nesting in one place only would pair coefficients with the wrong
                            // triples.
                            int h = 0;
                            for (int t = 0; t <= i.e[0] + j.e[0]; ++t)
                                for (int u = 0; u <= i.e[1] + j.e[1]; ++u)
                                    for (int w = 0; w <= i.e[2] + j.e[2]; ++w) {
                                        ++h;
                                        const double ex = eij[md_e(0, t, i.e[0], j.e[0])];
                                        const double ey = eij[md_e(1, u, i.e[1], j.e[1])];
                                        const double ez = eij[md_e(2, w, i.e[2], j.e[2])];
                                        const double term = dij * ex * ey * ez * vh[h - 1];
                                        if (trace)
                                            fwrite(iw,
                                                   "(7X,'INCOMING X(',I2,',',I2,')=',F10.5,11X,'I(',I2,',',I2,',',I2,"
                                                   "')=',F10.5,5X,'DIJ(',I2,')=',F10.5,/,12X,'EX(',I2,',',I2,',',I2,"
                                                   "')=',F10.5,3X,'EY(',I2,',',I2,',',I2,')=',F10.5,3X,'EZ(',I2,',',"
                                                   "I2,',',I2,')=',F10.5)",
                                                   ij, kl, x, h, ij, kl, vh[h - 1], ij, dij, t, i.e[0], j.e[0], ex, u,
                                                   i.e[1], j.e[1], ey, w, i.e[2], j.e[2], ez);
                                        x += term;
                                        if (trace)
                                            fwrite(iw, "(7X,'OUTGOING X(',I2,',',I2,')=',F10.5,5X,'THIS TERM:',F15.10,/)",
                                                   ij, kl, x, term);
                                    }
                        }
                }
        }
    // Onto giao_quartet's layout: set s of element (a, b, c, d) at s nq + ((a n2 + b) n3 + c) n4 + d.
    auto at = [&](int s, int a, int b, int c, int d) -> double& {
        // With nc = (1, 3, 1, 1), nq is 3 and element b = 1 of set 2 sits at 2 * 3 + 1 = 7.
        return block[size_t(s * nq + ((int64_t(a) * nc[1] + b) * nc[2] + c) * nc[3] + d)];
    };
    // Raising one exponent keeps one function per component, so the lists have the sizes in nc and
    // qb copies straight across into set number mode.
    if (mode >= 1) {
        for (int a = 0; a < nc[0]; ++a)
            for (int b = 0; b < nc[1]; ++b)
                for (int c = 0; c < nc[2]; ++c)
                    for (int d = 0; d < nc[3]; ++d) at(mode, a, b, c, d) = qb[size_t(a * nc[1] + b) * nkl + size_t(c * nc[3] + d)];
        return;
    }
    // The raised shell: the moment along x, y, z of its component m is the raised component with
    // the exponents of m plus one along that coordinate, times m's component factor.
    const int raised = mode == -1 ? ii : kk;
    const std::vector<Comp>& R = mode == -1 ? A : C;
    const int kmin = NSHEL.kmin[raised], nown = nc[mode == -1 ? 0 : 2];
    std::vector<int> where(static_cast<size_t>(3 * nown));
    std::vector<double> fac(static_cast<size_t>(nown));
    for (int m = 0; m < nown; ++m) {
        int e[3];
        getklm(kmin + m, e[0], e[1], e[2]);
        // Raised functions of shells below type 4 were summed without a component factor, so that
        // of the original component enters here; with normalisation on, xy gets 1.732. Type 4 and
        // up already took it through coef and would otherwise have it twice.
        fac[size_t(m)] = NSHEL.ktype[raised] >= 4 || !norm ? 1.0 : md_component_factor(kmin + m);
        for (int dir = 0; dir < 3; ++dir) {
            // Searching by exponents would be ambiguous here: xxx raised along y and xxy raised
            // along x are both (3, 1, 0) but can carry different factors. Position identifies them
            // instead.
            if (NSHEL.ktype[raised] >= 4) {
                where[size_t(3 * m + dir)] = 3 * m + dir;
                continue;
            }
            // Several moments can share one raised function: xx raised along y and xy raised along
            // x both ask for (2, 1, 0), component 14, which is entry 3 of the raised d shell.
            int want[3] = {e[0], e[1], e[2]};
            ++want[dir];
            for (size_t x = 0; x < R.size(); ++x)
                if (R[x].e[0] == want[0] && R[x].e[1] == want[1] && R[x].e[2] == want[2]) where[size_t(3 * m + dir)] = int(x);
        }
    }
    // Moments on ii go to sets 1 to 3 and those on kk to sets 4 to 6, in the order x, y, z.
    const int first = mode == -1 ? 1 : 4;
    const int nb = int(B.size()), nd = int(D.size());
    for (int a = 0; a < nc[0]; ++a)
        for (int b = 0; b < nc[1]; ++b)
            for (int c = 0; c < nc[2]; ++c)
                for (int d = 0; d < nc[3]; ++d)
                    for (int dir = 0; dir < 3; ++dir) {
                        if (mode == -1) {
                            // Only the raised index is mapped. It can exceed nc[0], because the
                            // raised shell has more functions than the original, so rows are
                            // counted by nb and not by the layout of block.
                            const int ra = where[size_t(3 * a + dir)];
                            at(first + dir, a, b, c, d) = fac[size_t(a)] * qb[size_t(ra * nb + b) * nkl + size_t(c * nd + d)];
                        } else {
                            // Here the mapped index belongs to the ket, so it selects the column
                            // of qb and leaves the row alone.
                            const int rc = where[size_t(3 * c + dir)];
                            at(first + dir, a, b, c, d) = fac[size_t(c)] * qb[size_t(a * nb + b) * nkl + size_t(rc * nd + d)];
                        }
                    }
}

}  // namespace korvid
