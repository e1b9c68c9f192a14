// Nuclear derivatives of the dipole and quadrupole moment integrals <i|(r-C)_c (r-C)_d|j>:
// contracted with densities into the gradient (a uniform field on the electrons, the fragment
// Pauli term) or into the dipole-derivative tensor, or kept per basis-function pair for the
// response code. Every value is a product of one-dimensional Gauss-Hermite tables, one per
// direction, of the primitive pair.
#include "derivatives/dipder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/records/vep.h"
#include "core/records/zrfpar.h"
#include "core/run.h"
#include "core/tables.h"
#include "derivatives/anahess.h"
#include "derivatives/derivatives.h"
#include "derivatives/hessian.h"
#include "input/contrl.h"
#include "integrals/integrals.h"
#include "properties/points.h"
#include "pxj/pxj.h"

namespace korvid {

// Both ends of the range count: dir1 = 2 and dir2 = 3 give flags 0, 1, 1. A range with dir1 above
// dir2 leaves all three flags at 0.
void checkfields(int32_t& fx, int32_t& fy, int32_t& fz) {
    const int lo = VEP.dir1, hi = VEP.dir2;
    fx = (lo <= 1 && 1 <= hi) ? 1 : 0;
    fy = (lo <= 2 && 2 <= hi) ? 1 : 0;
    fz = (lo <= 3 && 3 <= hi) ? 1 : 0;
}

// NI and NJ are powers plus one, so the factor loops start at 1. The sums carry the bare
// quadrature weights: unlike tables() below, no 1/T factor is multiplied in here.
void fldxyz(double xc, double yc, double zc, double* f, int32_t m) {
    Stv& s = STV;
    // A zero first weight means the Hermite tables have not been filled yet; the nodes read below
    // depend on them.
    if (WERMIT.w[1] == 0) sethermite();
    const double c[3] = {xc, yc, zc};
    const double p[3] = {s.x0, s.y0, s.z0};
    const double a[3] = {s.xi, s.yi, s.zi};
    const double b[3] = {s.xj, s.yj, s.zj};
    double sum[3] = {0, 0, 0};
    std::fill(f, f + 3 * size_t(m), 0.0);
    // The integrand has degree (NI-1) + (NJ-1) + m, and n points are exact up to degree 2n-1. For
    // NI = NJ = 2 and m = 1 the degree is 3 and this gives 2 points.
    const int npts = (s.ni + s.nj - 2 + m) / 2 + 1;
    // The rules lie one after another in 1-based arrays, so the n-point rule starts after 1 + 2 +
    // ... + (n-1) entries: 3 points begin at entry 4.
    const int base = npts * (npts - 1) / 2 + 1;
    for (int h = 0; h < npts; ++h) {
        const double t = HERMIT.h[base + h] / s.t;
        for (int x = 0; x < 3; ++x) {
            const double xh = p[x] + t;
            double w = WERMIT.w[base + h];
            for (int k = 1; k < s.ni; ++k) w *= xh - a[x];
            for (int k = 1; k < s.nj; ++k) w *= xh - b[x];
            sum[x] += w;
            for (int k = 0; k < m; ++k) {
                // w keeps growing by one factor (x - C) per turn, so f's row k holds power k+1;
                // power 0 went into sum before this loop.
                w *= xh - c[x];
                f[3 * k + x] += w;
            }
        }
    }
    // The overlap sums go back into the shared STV record, which also supplied the input pair, so
    // the next call overwrites them.
    s.xint = sum[0];
    s.yint = sum[1];
    s.zint = sum[2];
}

void dnucz(double* de) {
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int k = 0; k < 3; ++k) de[3 * (a - 1) + k] += INFOA.zan[a] * ZRFPAR.rfield[k];
}

namespace {

// Powers kept per index (0..5: a g shell with one derivative) and derivative kinds of a table:
// none, bra, ket, bra twice, ket of the bra derivative.
constexpr int kPow = 6;
// These values are the first subscript of Tab and must stay within its five slots.
enum { kNone = 0, kBra = 1, kKet = 2, kBraBra = 3, kKetBra = 4 };
using Tab = double[5][3][kPow][kPow];  // [kind][moment power][bra power][ket power]

enum class Kind { field, pauli, dipdm, percomp };

struct Mode {
    // The defaults describe the uniform-field contraction: dipole only, one nuclear derivative.
    // The Pauli and dipole-tensor modes change only the kind and rely on order staying 1.
    Kind kind = Kind::field;
    bool quad = false;
    int order = 1;
};

// A word that matches nothing keeps the defaults and so ends up as a field contraction into GRAD;
// there is no error for an unknown word.
Mode mode_of(const Word8& w) {
    Mode m;
    if (w == "DPAULI") m.kind = Kind::pauli;
    if (w == "DIPDM") m.kind = Kind::dipdm;
    struct Pc {
        const char* word;
        bool quad;
        int order;
    };
    static const Pc pcs[] = {{"DIPINT", false, 0}, {"DIPDINT", false, 1}, {"DIPD2INT", false, 2},
                             {"QUAINT", true, 0},  {"QUADINT", true, 1},  {"QUAD2INT", true, 2}};
    for (const Pc& p : pcs)
        if (w == p.word) {
            m.kind = Kind::percomp;
            m.quad = p.quad;
            m.order = p.order;
        }
    return m;
}

// Only the master process prints, but each process that gets here aborts.
[[noreturn]] void dead_end(const char* what) {
    if (PAR.maswrk) lwrite(IOFILE.iw, what);
    abrt();
}

// The tables of one direction of a primitive pair (exponents ea, eb, centres a, b, moment centre
// c): moment powers 0..mom, bra powers to lb, ket powers to kb, then the derivative tables that the
// order asks for.
void tables(Tab& t, int order, int mom, int li, int lj, double ea, double eb, double pc, double a, double b, double c,
            double rt) {
    // Each derivative needs the power one higher, so the bra table reaches li + order. The ket is
    // differentiated at most once, and only for second derivatives: a d bra and p ket at order 2
    // need bra powers to 4 and ket powers to 2.
    const int lb = li + order, kb = lj + (order == 2 ? 1 : 0);
    // Same exactness rule as in fldxyz: li = lj = 1 with order 1 and mom 1 gives degree 2 + 1 + 1
    // = 4, hence 3 points.
    const int npts = (lb + kb + mom) / 2 + 1;
    const int base = npts * (npts - 1) / 2 + 1;
    // Only the range used by this pair is cleared. The caller reuses the tables, so entries beyond
    // lb, kb or mom may still hold values of an earlier pair and must not be read.
    for (int o = 0; o <= mom; ++o)
        for (int l = 0; l <= lb; ++l)
            for (int m = 0; m <= kb; ++m) t[kNone][o][l][m] = 0;
    for (int h = 0; h < npts; ++h) {
        const double x = pc + HERMIT.h[base + h] * rt;
        const double xa = x - a, xb = x - b, xc = x - c;
        // The extra rt comes from the change of variable x = pc + h * rt, with rt = 1/sqrt(ea +
        // eb).
        double pa = WERMIT.w[base + h] * rt;
        // Three running products avoid calls to a power function: pa carries (x-a)^l, v adds
        // (x-b)^m and w adds (x-c)^o.
        for (int l = 0; l <= lb; ++l) {
            double v = pa;
            for (int m = 0; m <= kb; ++m) {
                double w = v;
                for (int o = 0; o <= mom; ++o) {
                    t[kNone][o][l][m] += w;
                    w *= xc;
                }
                v *= xb;
            }
            pa *= xa;
        }
    }
    if (order == 0) return;
    for (int o = 0; o <= mom; ++o) {
        const auto& s = t[kNone][o];
        auto& da = t[kBra][o];
        // This is the derivative with respect to the centre, hence the opposite sign to one in x:
        // for l = 1 it is 2 ea s[2] - s[0]. The loops go past li and lj at order 2 because the
        // second-derivative tables read da at l+1 and m+1. The moment centre c is held fixed.
        for (int l = 0; l <= lb - 1; ++l)
            for (int m = 0; m <= kb; ++m) da[l][m] = 2 * ea * s[l + 1][m] - (l > 0 ? l * s[l - 1][m] : 0.0);
        if (order < 2) continue;
        auto& db = t[kKet][o];
        auto& daa = t[kBraBra][o];
        auto& dba = t[kKetBra][o];
        for (int l = 0; l <= li; ++l)
            for (int m = 0; m <= lj; ++m) {
                // The factor in eb raises the ket power by one, which is why kb is lj + 1 at this
                // order.
                db[l][m] = 2 * eb * s[l][m + 1] - (m > 0 ? m * s[l][m - 1] : 0.0);
                daa[l][m] = 2 * ea * da[l + 1][m] - (l > 0 ? l * da[l - 1][m] : 0.0);
                dba[l][m] = 2 * eb * da[l][m + 1] - (m > 0 ? m * da[l][m - 1] : 0.0);
            }
    }
}

// Who does the shell pair: with dynamic balancing the process that drew the bra shell from the
// shared counter, else every process-count-th pair counted from the own rank.
struct Share {
    // next = -1 stands for "nothing drawn yet", so the first bra shell triggers a draw.
    bool par = false, dynamic = false;
    int64_t next = -1, k = 0;
    Share() {
        par = PAR.goparr();
        dynamic = par && PAR.ibtyp == 1;
        // pair() increments before testing, so rank 0 takes the first pair. With 4 processes rank
        // 3 counts 3, 4 and takes the second pair, and rank 1 counts 1, 2, 3, 4 and takes the
        // fourth.
        k = PAR.me - 1;
    }
    // Must be called with ii rising from 1. If the draw returns 3, shells 1 to 3 are refused,
    // shell 4 is accepted, and shell 5 causes the next draw.
    bool bra(int ii) {
        if (!dynamic) return true;
        if (next < ii - 1) pxj_dlbnext(next);
        return next == ii - 1;
    }
    // In static mode each process must call this once for each shell pair, skipped ones included;
    // otherwise the counters drift apart and pairs are lost or done twice. In dynamic mode bra()
    // has already decided, so the answer is true.
    bool pair() {
        if (!par || dynamic) return true;
        ++k;
        return k % PAR.nproc == 0;
    }
};

}  // namespace

namespace {

// Runs over all ordered shell pairs and differentiates the bra; the ket's derivative comes from
// the reversed pair, through a factor 2 in the contracted modes and through the final
// symmetrisation in the per-pair ones. d2 and d3 are read only for DPAULI, tdip only for DIPDM,
// and xout, n, nfld and nxyz only in the per-pair modes. own_caller skips the run-type check and
// the debug output.
void dipder_engine(const double* d1, const double* d2, const double* d3, double* tdip, double* xout, int32_t n,
                   int32_t nfld, int32_t nxyz, const Word8& caltyp, const double* centre, bool own_caller) {
    const Mode md = mode_of(caltyp);
    const int nat = INFOA.nat, nsh = NSHEL.nshell;
    const int iw = IOFILE.iw;
    // All directions stay on unless a per-pair mode narrows them; the contraction loop further
    // down indexes comps 0 to 2 as x, y, z and depends on that.
    int32_t flags[3] = {1, 1, 1};
    if (md.kind == Kind::percomp) {
        checkfields(flags[0], flags[1], flags[2]);
        // Formed in 64 bits, since 3 components, 300 derivatives and 2000 functions already give
        // 3.6e9 values.
        const int64_t size = int64_t(nfld) * nxyz * n * n;
        std::fill(xout, xout + std::max<int64_t>(size, 0), 0.0);
        int kept = flags[0] + flags[1] + flags[2];
        // Quadrupole components are ordered pairs of directions, so xy and yx both count: three
        // directions give 9, two give 4.
        if (md.quad) kept *= kept;
        if (kept != nfld) {
            if (PAR.maswrk)
                fwrite(iw, "(1X,'ERROR IN DIPDER : VALUE OF NFLD ARG (',I4,') DIFFERS FROM COMPUTED ONE (',I4,')')",
                       nfld, kept);
            abrt();
        }
        // Second derivatives are stored for the lower triangle of atom pairs, nine directions
        // each: 3 atoms need 9 * 6 = 54, against 9 for first derivatives.
        const int want = md.order == 0 ? 1 : md.order == 1 ? 3 * nat : 9 * (nat * (nat + 1) / 2);
        if (nxyz != want) {
            if (PAR.maswrk)
                fwrite(iw, "(1X,'ERROR IN DIPDER : VALUE OF NXYZ ARG (',I4,') DIFFERS FROM COMPUTED ONE (',I4,')')",
                       nxyz, want);
            abrt();
        }
    } else if (!own_caller) {
        int nder = 0;
        derchk(nder);
        // Leaving here happens before GRAD or tdip has been touched, so a run without derivatives
        // keeps their contents, and tdip is not even zeroed.
        if (nder == 0) return;
    }
    const Word8& e = RUNOPT.exetyp;
    // Kept apart from debug, which is true on the master only: the branch it guards at the end
    // contains a global sum, which all processes must enter together.
    const bool debug_word = !own_caller && (e == "DEBUG" || e == "DIPDER" || e == "GRD1" || OUTPUT.nprint == -3);
    const bool debug = PAR.maswrk && debug_word;
    if (debug) fwrite(iw, "(1X,'--- ENTERED DIPDER, CALTYP=',A8)", caltyp.str());
    if (md.kind == Kind::percomp && md.quad && md.order == 2) dead_end("DIPDER: DEAD END NO.5");
    // The tables hold powers 0..5 per index: shells above g, or g shells with second derivatives,
    // would need more.
    for (int s = 1; s <= nsh; ++s)
        if (NSHEL.ktype[s] > 5 || (NSHEL.ktype[s] == 5 && md.order == 2))
            dead_end(md.order == 2 ? "DIPDER: SECOND DERIVATIVES OF G SHELLS AND SHELLS ABOVE G ARE NOT PROGRAMMED"
                                   : "DIPDER: SHELLS ABOVE G ARE NOT PROGRAMMED");

    if (WERMIT.w[1] == 0) sethermite();
    // 2.30258 is ln 10, so a primitive pair is dropped when its prefactor exp(-dum) falls below
    // 10^-itol; itol = 20 gives a limit of about 46.05.
    const double tol = OUTPUT.itol * 2.30258;
    // The field contraction without a given centre keeps this zero vector, so its moments are
    // about the coordinate origin.
    double cm[3] = {0, 0, 0};
    if (centre)
        std::copy(centre, centre + 3, cm);
    else if (md.kind != Kind::field)
        calcom(cm[0], cm[1], cm[2]);
    if (md.kind == Kind::dipdm) {
        std::fill(tdip, tdip + 9 * size_t(nat), 0.0);
        // The nuclear charges go in on the master alone, because tdip is summed over the processes
        // later and would otherwise count them once per process.
        if (PAR.maswrk)
            for (int a = 1; a <= nat; ++a)
                for (int k = 0; k < 3; ++k) tdip[9 * (a - 1) + 3 * k + k] += INFOA.zan[a];
    }
    const double v[3] = {ZRFPAR.rfield[0], ZRFPAR.rfield[1], ZRFPAR.rfield[2]};
    const double gnucf = ZRFPAR.gnucf;
    double* grad = GRAD.de.data();

    // The kept moment components, as powers of x, y, z.
    struct Comp {
        int pw[3];
    };
    std::vector<Comp> comps;
    if (md.quad) {
        for (int c = 0; c < 3; ++c)
            for (int d = 0; d < 3; ++d)
                if (flags[c] && flags[d]) {
                    // Starting from zero powers lets c == d give a square: x with x becomes
                    // (2,0,0), x with y becomes (1,1,0).
                    Comp q{{0, 0, 0}};
                    ++q.pw[c];
                    ++q.pw[d];
                    comps.push_back(q);
                }
    } else {
        for (int c = 0; c < 3; ++c)
            if (flags[c]) {
                Comp q{{0, 0, 0}};
                q.pw[c] = 1;
                comps.push_back(q);
            }
    }
    const int mom = md.quad ? 2 : 1;
    const int ncomp = int(comps.size());

    Tab tab[3];
    Share share;
    for (int ii = 1; ii <= nsh; ++ii) {
        const bool mine = share.bra(ii);
        // The ket loop cannot stop at ii: only the bra is differentiated, so (ii,jj) and (jj,ii)
        // supply different terms.
        for (int jj = 1; jj <= nsh; ++jj) {
            if (!share.pair() || !mine) continue;
            const int at = NSHEL.katom[ii], bt = NSHEL.katom[jj];
            const double* A = INFOA.c[at].data();
            const double* B = INFOA.c[bt].data();
            const int la = NSHEL.ktype[ii] - 1, lb = NSHEL.ktype[jj] - 1;
            // Component numbers start at kmin rather than 1; the offset makes iloc + i the 1-based
            // basis function number.
            const int iloc = NSHEL.kloc[ii] - NSHEL.kmin[ii], jloc = NSHEL.kloc[jj] - NSHEL.kmin[jj];
            double rr = 0;
            for (int x = 0; x < 3; ++x) rr += (A[x] - B[x]) * (A[x] - B[x]);
            for (int ig = NSHEL.kstart[ii]; ig < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++ig)
                for (int jg = NSHEL.kstart[jj]; jg < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++jg) {
                    const double ea = NSHEL.ex[ig], eb = NSHEL.ex[jg], p = ea + eb;
                    const double dum = ea * eb * rr / p;
                    if (dum > tol) continue;
                    const double fac = std::exp(-dum), rt = 1 / std::sqrt(p);
                    for (int x = 0; x < 3; ++x)
                        tables(tab[x], md.order, mom, la, lb, ea, eb, (ea * A[x] + eb * B[x]) / p, A[x], B[x], cm[x],
                               rt);
                    for (int i = NSHEL.kmin[ii]; i <= NSHEL.kmax[ii]; ++i) {
                        const CartPow& pi = cart_powers(i);
                        const int li[3] = {pi.lx, pi.ly, pi.lz};
                        const double ci = component_coef(i, ig) * component_norm(i);
                        const int mu = iloc + i;
                        for (int j = NSHEL.kmin[jj]; j <= NSHEL.kmax[jj]; ++j) {
                            const CartPow& pj = cart_powers(j);
                            const int lj[3] = {pj.lx, pj.ly, pj.lz};
                            const int nu = jloc + j;
                            double dij = ci * component_coef(j, jg) * component_norm(j) * fac;
                            // One value: the product over directions of the table of each one's kind
                            // and moment power.
                            auto val = [&](const int kind[3], const int pw[3]) {
                                return tab[0][kind[0]][pw[0]][li[0]][lj[0]] * tab[1][kind[1]][pw[1]][li[1]][lj[1]] *
                                       tab[2][kind[2]][pw[2]][li[2]][lj[2]];
                            };
                            if (md.kind != Kind::percomp) {
                                // Zero-based position in the packed lower triangle, with the
                                // larger index as row: (3,2) and (2,3) both give 3 + 2 - 1 = 4.
                                const int64_t pk = mu >= nu ? int64_t(mu) * (mu - 1) / 2 + nu - 1
                                                            : int64_t(nu) * (nu - 1) / 2 + mu - 1;
                                double w[3];
                                if (md.kind == Kind::pauli) {
                                    // The factor 2 stands for the ket derivative: with a symmetric
                                    // density, the sum over all ordered pairs of the ket terms
                                    // equals that of the bra terms.
                                    w[0] = 2 * d1[pk] * dij;
                                    w[1] = 2 * d2[pk] * dij;
                                    w[2] = 2 * d3[pk] * dij;
                                } else {
                                    dij *= 2 * d1[pk];
                                }
                                for (int k = 0; k < 3; ++k) {
                                    int kind[3] = {kNone, kNone, kNone};
                                    kind[k] = kBra;
                                    double s = 0;
                                    for (int c = 0; c < 3; ++c) {
                                        const double dm = val(kind, comps[c].pw);
                                        if (md.kind == Kind::field)
                                            s += v[c] * dm;
                                        else if (md.kind == Kind::pauli)
                                            s += w[c] * dm;
                                        else
                                            tdip[9 * (at - 1) + 3 * k + c] -= dij * dm;
                                    }
                                    // GRAD receives only the share of this process here; outside
                                    // the debug branch the engine does not sum it.
                                    if (md.kind == Kind::field) grad[3 * (at - 1) + k] -= gnucf * dij * s;
                                    if (md.kind == Kind::pauli) grad[3 * (at - 1) + k] += s;
                                }
                                continue;
                            }
                            // The component runs fastest, then the derivative, then mu, then nu,
                            // so one function pair owns a contiguous block of nfld * nxyz values.
                            double* out = xout + int64_t(nfld) * nxyz * ((mu - 1) + int64_t(n) * (nu - 1));
                            if (md.order == 0) {
                                const int none[3] = {kNone, kNone, kNone};
                                for (int f = 0; f < ncomp; ++f) out[f] += dij * val(none, comps[f].pw);
                            } else if (md.order == 1) {
                                for (int k = 0; k < 3; ++k) {
                                    int kind[3] = {kNone, kNone, kNone};
                                    kind[k] = kBra;
                                    // Only the bra atom's slot is filled; the ket atom's slot for
                                    // this function pair comes from the transposed element at the
                                    // end.
                                    double* q = out + nfld * (3 * (at - 1) + k);
                                    for (int f = 0; f < ncomp; ++f) q[f] += dij * val(kind, comps[f].pw);
                                }
                            } else {
                                const int64_t baa = 9 * (int64_t(at) * (at - 1) / 2 + at - 1);
                                const int hi = std::max(at, bt), lo = std::min(at, bt);
                                const int64_t bab = 9 * (int64_t(hi) * (hi - 1) / 2 + lo - 1);
                                // On two atoms, (mu,nu) and (nu,mu) each hold the same mixed
                                // derivative, and the final symmetrisation adds them, so each gets
                                // half. On one atom the two orders are distinct terms (k on mu
                                // with l on nu, and the reverse) and both count in full.
                                const double wab = at == bt ? dij : 0.5 * dij;
                                for (int k = 0; k < 3; ++k)
                                    for (int l = 0; l < 3; ++l) {
                                        int kaa[3] = {kNone, kNone, kNone}, kab[3] = {kNone, kNone, kNone};
                                        // Two derivatives along one direction need that
                                        // direction's second-derivative table; along different
                                        // directions the value factors into two first-derivative
                                        // tables.
                                        if (k == l) {
                                            kaa[k] = kBraBra;
                                            kab[k] = kKetBra;
                                        } else {
                                            kaa[k] = kaa[l] = kBra;
                                            kab[k] = kBra;
                                            kab[l] = kKet;
                                        }
                                        // The faster index is the direction of the lower-numbered
                                        // atom; on one atom the bra direction.
                                        const int pab = at > bt ? 3 * k + l : 3 * l + k;
                                        double* qa = out + nfld * (baa + 3 * k + l);
                                        double* qb = out + nfld * (bab + pab);
                                        for (int f = 0; f < ncomp; ++f) {
                                            qa[f] += dij * val(kaa, comps[f].pw);
                                            qb[f] += wab * val(kab, comps[f].pw);
                                        }
                                    }
                            }
                        }
                    }
                }
        }
    }
    // Puts the shared counter back for the next loop that draws from it.
    if (share.dynamic) pxj_dlbreset();
    if (md.kind == Kind::dipdm && PAR.goparr()) pxj_gsumf(1620, tdip, 9 * int64_t(nat));
    // Each process holds the integrals of its own shell pairs; the callers need them whole.
    if (md.kind == Kind::percomp && PAR.goparr()) pxj_gsumf(1621, xout, int64_t(nfld) * nxyz * n * n);
    if (debug_word) {
        if (md.kind == Kind::field && (caltyp == "ZRF" || caltyp == "EFIELD")) {
            if (PAR.goparr()) pxj_gsumf(1505, grad, 3 * int64_t(nat));
            if (PAR.maswrk)
                fwrite(iw, "(/,10X,38(1H-),/,10X,A8,' CONTRIBUTIONS',' TO THE GRADIENT',/,10X,38(1H-))", caltyp.str());
            egout(grad, nat);
            // GRAD was summed in place for printing, so each process now holds the total. Dividing
            // by the process count lets a later sum give that total again, not nproc times it.
            if (PAR.goparr()) {
                const double s = 1.0 / PAR.nproc;
                for (int k = 0; k < 3 * nat; ++k) grad[k] *= s;
            }
        }
        if (md.kind == Kind::dipdm) {
            if (PAR.maswrk)
                fwrite(iw,
                       "(1X,'NUCLEAR AND AO DERIVATIVE INTEGRAL CONTRIBUTIONS',' TO THE DIPOLE DERIVATIVE TENSOR')");
            ddmout(tdip, nat);
        }
    }
    // Adds the transposed element, which supplies the ket derivative. On the diagonal a and b are
    // the same element and the value doubles, as it should, since bra and ket derivatives are
    // equal there. Order 0 is left out because its integrals are already complete in both orders.
    if (md.kind == Kind::percomp && md.order > 0) {
        const int64_t blk = int64_t(nfld) * nxyz;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                double* a = xout + blk * (i + int64_t(n) * j);
                double* b = xout + blk * (j + int64_t(n) * i);
                for (int64_t q = 0; q < blk; ++q) {
                    const double s = a[q] + b[q];
                    a[q] = b[q] = s;
                }
            }
    }
}

}  // namespace

void dipder(const double* d1, const double* d2, const double* d3, double* tdip, int64_t, double* xout, int32_t n,
            int32_t nfld, int32_t nxyz, const Word8& caltyp) {
    // Without a centre the engine chooses the moment origin by mode, and the run-type check and
    // debug output stay in force.
    dipder_engine(d1, d2, d3, tdip, xout, n, nfld, nxyz, caltyp, nullptr, false);
}

void dipder_pauli(const double* w1, const double* w2, const double* w3, const double* origin) {
    // The null arrays and zero sizes are never reached, because DPAULI writes to GRAD alone.
    dipder_engine(w1, w2, w3, nullptr, nullptr, 0, 0, 0, Word8("DPAULI"), origin, true);
}

void dipder_dipdm(const double* d, double* dd, const double* origin) {
    // The callers (the Hessian's tensor, the applied-field gradient) want the tensor whatever the
    // run type says, and print it themselves.
    dipder_engine(d, nullptr, nullptr, dd, nullptr, 0, 0, 0, Word8("DIPDM"), origin, true);
}

}  // namespace korvid
