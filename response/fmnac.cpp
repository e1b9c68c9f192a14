// Transition densities of the averaged states and the assembly of the state-specific gradients
// and non-adiabatic couplings of a state-averaged determinant MCSCF from the solved responses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ci/detci.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "response/cpmcscf.h"

namespace korvid {

namespace {

// The strings of nel electrons in norb orbitals in lexical order, as occupation masks.
std::vector<uint64_t> string_masks(int norb, int nel, int nstr) {
    // Bit k-1 stands for orbital k, so the 64-bit mask limits norb to 64. With nel zero a mask
    // stays empty.
    std::vector<uint64_t> m(static_cast<size_t>(nstr), 0);
    std::vector<int32_t> cur(static_cast<size_t>(nel));
    for (int k = 0; k < nel; ++k) cur[size_t(k)] = k + 1;
    for (int s = 0; s < nstr; ++s) {
        for (int k = 0; k < nel; ++k) m[size_t(s)] |= uint64_t(1) << (cur[size_t(k)] - 1);
        // Advances cur to the next string; after the last one there is no successor, so the call
        // is left out.
        if (nel > 0 && s + 1 < nstr) advncp(cur.data(), nel, norb);
    }
    return m;
}

// Every E(p,q) |string> of a string space: target address (from 1), phase and the ordered pair.
struct Replacement {
    // The target is a string address from 1, while entries of the start array count strings from
    // 0.
    int32_t target, p, q;
    double sign;
};
// Lists the replacements string by string: those of string s (from 0) occupy reps[start[s]] up to,
// but not including, reps[start[s+1]].
void replacements(int norb, int nel, int nstr, std::vector<int32_t>& start, std::vector<Replacement>& reps) {
    const std::vector<uint64_t> masks = string_masks(norb, nel, nstr);
    std::vector<int32_t> w(size_t(norb + 1) * (nel + 1), 0);
    for (int m = 0; m <= norb; ++m) {
        w[size_t(m)] = 1;
        // Pascal's rule makes w(m,j) the number of ways to place j electrons in m orbitals, for
        // example w(4,2) = w(3,1) + w(3,2) = 3 + 3 = 6. poscp receives this table for its
        // addressing.
        for (int j = 1; j <= nel && j <= m; ++j)
            w[size_t(m) + size_t(norb + 1) * j] = w[size_t(m - 1) + size_t(norb + 1) * (j - 1)] +
                                                  (j <= m - 1 ? w[size_t(m - 1) + size_t(norb + 1) * j] : 0);
    }
    start.assign(size_t(nstr) + 1, 0);
    reps.clear();
    std::vector<int32_t> occ(static_cast<size_t>(nel));
    for (int s = 0; s < nstr; ++s) {
        start[size_t(s)] = int32_t(reps.size());
        const uint64_t m = masks[size_t(s)];
        for (int q = 1; q <= norb; ++q) {
            if (!(m >> (q - 1) & 1)) continue;
            for (int p = 1; p <= norb; ++p) {
                // An occupied p is barred unless it equals q; that case returns the string itself
                // and supplies the diagonal occupation numbers.
                if (p != q && (m >> (p - 1) & 1)) continue;
                // Clearing q before setting p matters when p equals q, as the bit is then
                // restored.
                const uint64_t t = (m & ~(uint64_t(1) << (q - 1))) | (uint64_t(1) << (p - 1));
                // Electrons strictly between p and q fix the phase of a+_p a_q.
                const int lo = std::min(p, q), hi = std::max(p, q);
                // Selects orbitals lo+1 to hi-1. For p=2, q=5 this is 15 & ~3 = 12, the bits of
                // orbitals 3 and 4.
                const uint64_t between = hi - lo > 1 ? ((uint64_t(1) << (hi - 1)) - 1) & ~((uint64_t(1) << lo) - 1) : 0;
                const int passed = __builtin_popcountll(m & between);
                int k = 0;
                // One electron leaves and one enters, so occ is refilled with exactly nel orbitals
                // in ascending order.
                for (int o = 1; o <= norb; ++o)
                    if (t >> (o - 1) & 1) occ[size_t(k++)] = o;
                reps.push_back({poscp(norb, nel, occ.data(), w.data()), p, q, passed % 2 ? -1.0 : 1.0});
            }
        }
    }
    // The closing entry lets the last string use the same start[s] to start[s+1] range as the
    // others.
    start[size_t(nstr)] = int32_t(reps.size());
}

}  // namespace

// Computes gam(p,q,i,j) = <c_i| E(p,q) |c_j> for all nw by nw state pairs, with p running fastest.
// For i different from j the block need not be symmetric in p and q, so the index order matters to
// the routines that read it.
void mattd1(const DetSpace& sp, const double* c, int nw, double* gam) {
    const int n = sp.nact, nd = sp.ndet;
    const size_t nn = size_t(n) * n;
    std::fill(gam, gam + nn * nw * nw, 0.0);
    std::vector<int32_t> sa, sb;
    std::vector<Replacement> ra, rb;
    replacements(n, sp.na, sp.nstra, sa, ra);
    replacements(n, sp.nb, sp.nstrb, sb, rb);
    // gam(p, q, i, j) += c_i(target) sign c_j(source) over both spins.
    auto add = [&](int64_t to, int64_t from, const Replacement& r) {
        // A negative address marks a string pair that has no determinant in the space, so it
        // contributes nothing.
        if (to < 0 || from < 0) return;
        const size_t pq = size_t(r.p - 1) + size_t(n) * (r.q - 1);
        for (int j = 0; j < nw; ++j) {
            const double cj = r.sign * c[size_t(from) + size_t(nd) * j];
            if (cj == 0.0) continue;
            for (int i = 0; i < nw; ++i) gam[pq + nn * (size_t(i) + size_t(nw) * j)] += c[size_t(to) + size_t(nd) * i] * cj;
        }
    };
    // An alpha replacement leaves the beta string alone, so one target and phase serve every jb;
    // the next loop does the same with the spins exchanged.
    for (int ja = 1; ja <= sp.nstra; ++ja)
        for (int32_t e = sa[size_t(ja - 1)]; e < sa[size_t(ja)]; ++e)
            for (int jb = 1; jb <= sp.nstrb; ++jb) add(sp.at(ra[size_t(e)].target, jb), sp.at(ja, jb), ra[size_t(e)]);
    for (int jb = 1; jb <= sp.nstrb; ++jb)
        for (int32_t e = sb[size_t(jb - 1)]; e < sb[size_t(jb)]; ++e)
            for (int ja = 1; ja <= sp.nstra; ++ja) add(sp.at(ja, rb[size_t(e)].target), sp.at(ja, jb), rb[size_t(e)]);
}

// Fills nac(x,j,i): gradients where i equals j, couplings elsewhere. It clears nac first, so
// anything added by another routine, such as fmnac_overlap, must come afterwards.
void fmnac_terms(const NacTerms& t, double* nac) {
    const int nw = t.nw, nc = t.ncoord, num = t.num;
    const size_t nn = size_t(t.nact) * t.nact;
    std::fill(nac, nac + size_t(nc) * nw * nw, 0.0);
    auto at = [&](int x, int j, int i) -> double& { return nac[size_t(x) + size_t(nc) * (size_t(j) + size_t(nw) * i)]; };
    // Response row of every solved coordinate.
    std::vector<int> row(static_cast<size_t>(nc), -1);
    // Solved coordinates are numbered consecutively and the others keep -1: skip = 0,1,0 gives
    // rows 0,-1,1.
    for (int x = 0, r = 0; x < nc; ++x)
        if (t.skip[x] == 0) row[size_t(x)] = r++;
    for (int i = 0; i < nw; ++i)
        for (int j = 0; j < nw; ++j) {
            const int hi = std::max(i, j) + 1, lo = std::min(i, j) + 1;
            // Offset of the packed state pair, diagonal included: states 3 and 2 give 3 + 2 - 1 =
            // 4. hij is stored once for both orders.
            const size_t pair = size_t(hi) * (hi - 1) / 2 + lo - 1;
            // The energy difference changes sign when i and j are exchanged, which makes the hij
            // term of the couplings antisymmetric. Gradients use 1, so the orbital term below can
            // divide by m in both cases.
            const double m = i == j ? 1.0 : t.e[i] - t.e[j];
            // Determinant term, and the auxiliary gradient on the diagonal.
            for (int x = 0; x < nc; ++x) {
                double v = t.hij[size_t(x) + size_t(nc) * pair];
                if (i == j) v += t.aux[x];
                // This assigns, whereas the later terms add to or subtract from the element, so it
                // has to come first.
                at(x, j, i) = i == j ? v : v / m;
            }
            // Orbital term through the state-pair matrix of (i, j).
            const double* z = t.z + size_t(num) * num * (size_t(i) + size_t(nw) * j);
            for (int p = 1; p <= t.nqmt; ++p)
                for (int q = 1; q < p; ++q) {
                    const int32_t n = t.irot[size_t(p - 1) + size_t(num) * (q - 1)];
                    if (n <= 0) continue;
                    // Only the antisymmetric part of z acts on a rotation; a symmetric z would
                    // give nothing.
                    const double f = 2.0 / m * (z[size_t(p - 1) + size_t(num) * (q - 1)] - z[size_t(q - 1) + size_t(num) * (p - 1)]);
                    if (f == 0.0) continue;
                    // A coordinate without a response row gets no orbital term but keeps its
                    // determinant term.
                    for (int x = 0; x < nc; ++x)
                        if (row[size_t(x)] >= 0) at(x, j, i) += f * t.u[size_t(row[size_t(x)]) + size_t(t.nresp) * (n - 1)];
                }
            if (i == j) continue;
            // Orbital-overlap term over the active block of A.
            const double* g = t.gam + nn * (size_t(i) + size_t(nw) * j);
            for (int x = 0; x < nc; ++x) {
                double s = 0;
                for (int q = 0; q < t.nact; ++q)
                    for (int p = 0; p < t.nact; ++p)
                        s += t.a[size_t(x) + size_t(nc) * (size_t(t.ncore + p) + size_t(num) * (t.ncore + q))] *
                             g[size_t(p) + size_t(t.nact) * q];
                at(x, j, i) -= 0.5 * s;
            }
        }
}

// Collects gradients in rec491 and couplings in rec492 on every process; the headings and coupling
// tables are written by the master alone.
NacRecords fmnac_report(const double* nac, int nw, int nat, int nstate, const double* wstate, const double* spin,
                        double target_spin, int iroot_pos) {
    const int nc = 3 * nat;
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    NacRecords r;
    // The averaged states in selection order: label (among the roots of the target spin) and weight.
    std::vector<int> label;
    std::vector<double> weight;
    for (int root = 1, k = 0; root <= nstate; ++root) {
        // k counts only roots of the target spin, and wstate is indexed by k, not by root. With
        // spins 0,1,0 and target 0, the third root becomes k=2 and takes wstate[1].
        if (std::abs(spin[root - 1] - target_spin) > 0.03) continue;
        ++k;
        if (wstate[k - 1] == 0.0) continue;
        label.push_back(k);
        weight.push_back(wstate[k - 1]);
    }
    // nac has room for nw states, so extra labels must not be used as indices.
    const int taken = std::min<int>(int(label.size()), nw);
    auto at = [&](int j, int i) { return nac + size_t(nc) * (size_t(j) + size_t(nw) * i); };
    for (int n = 0; n < taken; ++n) {
        const double* g = at(n, n);
        r.rec491.insert(r.rec491.end(), g, g + nc);
        // iroot_pos counts from 1 among the averaged states, not among the labels; a position
        // outside the taken states leaves rec3 unfilled.
        if (n + 1 == iroot_pos) r.rec3.assign(g, g + nc);
        if (master)
            fwrite(iw, "(/,1X,'STATE-SPECIFIC GRADIENT OF STATE',I4,' WEIGHT=',F10.5)", label[size_t(n)],
                   weight[size_t(n)]);
        // Called on all processes, outside the master test.
        egout(g, nat);
    }
    if (master)
        fwrite(iw,
               "(/,1X,'NACME FOR STATE J->I HAVE OPPOSITE SIGN TO THE',' NACME CONNECTING STATE I->J,',/,1X,'SO ONLY "
               "NACME FOR I>J ARE PRINTED,',1X,'FOR STATES WITH SPIN QUANTUM NO. S=',F6.2)",
               target_spin);
    // Pairs are stored in the order (2,1), (3,1), (3,2), each with i the higher state, and the
    // record is extended before the master test so that it is the same length everywhere.
    for (int a = 0; a < taken; ++a)
        for (int b = 0; b < a; ++b) {
            const double* v = at(b, a);
            r.rec492.insert(r.rec492.end(), v, v + nc);
            if (!master) continue;
            fwrite(iw,
                   "(/,1X,'NONADIABATIC COUPLING MATRIX ELEMENT (NACME)',/,1X,'<STATE',I3,', WEIGHT=',F10.5,' | D/DQ | "
                   "STATE',I3,', WEIGHT=',F10.5,'>',/,3X,'ATOM',9X,'D/DX',8X,'D/DY',8X,'D/DZ')",
                   label[size_t(a)], weight[size_t(a)], label[size_t(b)], weight[size_t(b)]);
            for (int A = 1; A <= nat; ++A)
                fwrite(iw, "(1X,I5,4X,3F12.7)", A, v[3 * (A - 1)], v[3 * (A - 1) + 1], v[3 * (A - 1) + 2]);
        }
    return r;
}

}  // namespace korvid

namespace korvid {

// Adds the products that couple orbital, CI and state rotations through g. All three results
// accumulate, so the caller sets their starting values. Each coupling block is applied in both
// directions, which keeps the whole operator symmetric.
void hsmltc_states(const McStateTerms& t, const double* kappa, const double* x, const double* s, double* orb,
                   double* sigma, double* st) {
    const int nw = t.nw, nr = t.nresp, num = t.num;
    // An empty determinant range gives zero instead of a negative count. The stride ld is separate
    // from the number of local determinants.
    const int ndloc = std::max(t.last - t.first + 1, 0), ld = t.ldloc;
    const size_t n2 = size_t(num) * num;
    auto G = [&](int q, int p, int k, int l) { return t.g[size_t(q) + size_t(num) * p + n2 * (size_t(k) + size_t(nw) * l)]; };
    // g of the rotation (q, p) between states k and l, symmetric in the two states.
    auto gkl = [&](int q, int p, int k, int l) { return G(q, p, k, l) + G(q, p, l, k) - G(p, q, l, k) - G(p, q, k, l); };
    std::vector<double> first(static_cast<size_t>(nr)), second(static_cast<size_t>(nr));
    for (int k = 0; k < nw; ++k)
        for (int l = 0; l < nw; ++l) {
            const double wl = t.w[l];
            std::fill(first.begin(), first.end(), 0.0);
            // Projects the CI trial vector of state l on state k, times -w(l). c0 spans all
            // determinants and x only the local ones, hence the shift by first - 1 in c0 alone.
            for (int d = 0; d < ndloc; ++d) {
                const double c = t.c0[size_t(t.first - 1 + d) + size_t(t.ndets) * k];
                if (c == 0.0) continue;
                const double* xv = x + size_t(nr) * (size_t(d) + size_t(ld) * l);
                for (int r = 0; r < nr; ++r) first[size_t(r)] -= wl * c * xv[r];
            }
            // Each pair applies its own rotation terms only.
            std::fill(second.begin(), second.end(), 0.0);
            // One pass serves both directions: first feeds orb, while kappa is gathered in second.
            // As first covers local determinants only, orb gets this process's share, but second
            // is complete.
            for (int q = 0; q < num; ++q)
                for (int p = 0; p <= q; ++p) {
                    const int32_t n = t.irot[size_t(q) + size_t(num) * p];
                    if (n == 0) continue;
                    const int col = std::abs(n) - 1;
                    const double g = gkl(q, p, k, l);
                    if (g == 0.0) continue;
                    double* o = orb + size_t(nr) * col;
                    const double* kv = kappa + size_t(nr) * col;
                    for (int r = 0; r < nr; ++r) o[r] += g * first[size_t(r)], second[size_t(r)] += g * kv[r];
                }
            // The reverse coupling, orbital trial to CI result, with the same factor -w(l) as in
            // first; it must wait until second has summed all rotations of this pair.
            for (int d = 0; d < ndloc; ++d) {
                const double c = t.c0[size_t(t.first - 1 + d) + size_t(t.ndets) * k];
                if (c == 0.0) continue;
                double* sv = sigma + size_t(nr) * (size_t(d) + size_t(ld) * l);
                for (int r = 0; r < nr; ++r) sv[r] += -wl * second[size_t(r)] * c;
            }
        }
    // Orbital rotations against the state rotations, pairs (2,1), (3,1), (3,2), ...
    for (int q = 0; q < num; ++q)
        for (int p = 0; p <= q; ++p) {
            const int32_t n = t.irot[size_t(q) + size_t(num) * p];
            if (n == 0) continue;
            const int col = std::abs(n) - 1;
            for (int k = 1; k < nw; ++k)
                for (int l = 0; l < k; ++l) {
                    const size_t pair = size_t(k) * (k - 1) / 2 + l;
                    // Rotating two equally weighted states into each other leaves the average
                    // unchanged, so weights 0.5 and 0.5 give zero and the pair is skipped.
                    const double v = gkl(q, p, k, l) * (t.w[l] - t.w[k]);
                    if (v == 0.0) continue;
                    double* sp = st + size_t(nr) * pair;
                    const double* kv = kappa + size_t(nr) * col;
                    for (int r = 0; r < nr; ++r) sp[r] += v * kv[r];
                    // This part of orb is complete on any process, unlike the determinant part;
                    // adding it on the master alone counts it once when the shares are summed.
                    if (!t.master) continue;
                    double* o = orb + size_t(nr) * col;
                    const double* sv = s + size_t(nr) * pair;
                    for (int r = 0; r < nr; ++r) o[r] += v * sv[r];
                }
        }
    for (int k = 1; k < nw; ++k)
        for (int l = 0; l < k; ++l) {
            // Same packing as above, without a diagonal: k=2, l=1 gives 1 + 1 = 2, the third pair.
            const size_t pair = size_t(k) * (k - 1) / 2 + l;
            for (int r = 0; r < nr; ++r) st[size_t(nr) * pair + r] += 0.5 * t.sdiag[pair] * s[size_t(nr) * pair + r];
        }
}

}  // namespace korvid

namespace korvid {

// Adds the overlap-derivative term to the couplings already in nac, which is not cleared here.
// Diagonal blocks are left alone.
void fmnac_overlap(double* nac, int nw, int nat, int num, int ncore, int nact, const double* cmo, const double* gam,
                   const double* half, const int32_t* atom) {
    const int nc = 3 * nat;
    const size_t nn = size_t(nact) * nact, n2 = size_t(num) * num;
    // t holds the half-transformed C_act Gamma, so D is built in two cheaper steps instead of one
    // fourfold loop.
    std::vector<double> d(n2), t(size_t(num) * nact);
    for (int i = 0; i < nw; ++i)
        for (int j = 0; j < nw; ++j) {
            if (i == j) continue;
            const double* g = gam + nn * (size_t(i) + size_t(nw) * j);
            // D = C_act Gamma C_act^T over the AO basis.
            std::fill(t.begin(), t.end(), 0.0);
            for (int q = 0; q < nact; ++q)
                for (int p = 0; p < nact; ++p) {
                    const double gpq = g[size_t(p) + size_t(nact) * q];
                    if (gpq == 0.0) continue;
                    const double* cp = cmo + size_t(num) * (ncore + p);
                    for (int mu = 0; mu < num; ++mu) t[size_t(mu) + size_t(num) * q] += cp[mu] * gpq;
                }
            std::fill(d.begin(), d.end(), 0.0);
            for (int q = 0; q < nact; ++q) {
                const double* cq = cmo + size_t(num) * (ncore + q);
                // D is not symmetric in general: mu comes from p and nu from q, matching the
                // derivative on mu in the contraction below.
                for (int nu = 0; nu < num; ++nu)
                    for (int mu = 0; mu < num; ++mu) d[size_t(mu) + size_t(num) * nu] += t[size_t(mu) + size_t(num) * q] * cq[nu];
            }
            // <c_j| d/dx |c_i> moves the orbitals of the ket: sum over p, q of Gamma(i,j)_pq
            // <d phi_p / dx | phi_q>, the derivative on the functions mu (rows of the records).
            double* out = nac + size_t(nc) * (size_t(j) + size_t(nw) * i);
            for (int k = 0; k < 3; ++k) {
                // The three num by num matrices follow one another, one per Cartesian direction.
                const double* s = half + n2 * k;
                for (int mu = 0; mu < num; ++mu) {
                    double v = 0;
                    for (int nu = 0; nu < num; ++nu) v += s[size_t(mu) + size_t(num) * nu] * d[size_t(mu) + size_t(num) * nu];
                    // Each function's term goes to the atom that carries it, atoms counting from
                    // 1: atom 2 with k=1 lands in element 3 + 1 = 4.
                    out[3 * (atom[mu] - 1) + k] += v;
                }
            }
        }
}

}  // namespace korvid
