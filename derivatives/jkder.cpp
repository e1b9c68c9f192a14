// Two-electron gradient driver: memory of the derivative code, the SCF densities, the loop over
// symmetry-unique shell quartets with their density factors, and the end of the gradient.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/records/detwfn.h"
#include "core/records/efp.h"
#include "core/records/gugwfn.h"
#include "core/records/mcscf.h"
#include "core/records/mp2par.h"
#include "core/records/nlrc.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/dft_hook.h"
#include "derivatives/grad2e.h"
#include "derivatives/grad_internal.h"
#include "derivatives/grd80.h"
#include "derivatives/mcgrad.h"
#include "derivatives/skeleton.h"
#include "derivatives/vibrations.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "integrals/rys2e.h"
#include "integrals/schwarz.h"
#include "pxj/pxj.h"
#include "scf/off_forms.h"

namespace korvid {

namespace {

constexpr double kTwoPi25 = 34.98683665524973;  // 2 pi^(5/2)

inline int64_t tri0(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

// The density elements between the functions of two shells of the quartet, component a of the
// first at a nb + b: gathered once per quartet, they spare every listed component quartet its six
// (twelve when open) triangular look-ups.
void shell_block(const double* d, const DerQuartet& q, int s, int t, double* out) {
    const int ia = q.loc[s] + q.first[s], ib = q.loc[t] + q.first[t];
    const int na = q.last[s] - q.first[s] + 1, nb = q.last[t] - q.first[t] + 1;
    for (int a = 0; a < na; ++a)
        for (int b = 0; b < nb; ++b) out[a * nb + b] = d[tri0(ia + a, ib + b)];
}

}  // namespace

// Density factors of an RHF, UHF or ROHF function for every listed component quartet; returns
// the largest factor before the normalisation factors. xf is the exact-exchange fraction (1 but
// for hybrid functionals), xc that of the Coulomb term (0 in the exchange-only pass of a
// long-range corrected functional).
double dabclu(const DerQuartet& q, const double* da, const double* db, bool open, const double* norm, double xf,
              double xc, double* dab) {
    constexpr int kMax = 15 * 15;
    double ij[kMax], kl[kMax], ik[kMax], jl[kMax], il[kMax], jk[kMax];
    double oik[kMax], ojl[kMax], oil[kMax], ojk[kMax];
    shell_block(da, q, 0, 1, ij);
    shell_block(da, q, 2, 3, kl);
    shell_block(da, q, 0, 2, ik);
    shell_block(da, q, 1, 3, jl);
    shell_block(da, q, 0, 3, il);
    shell_block(da, q, 1, 2, jk);
    if (open) {
        shell_block(db, q, 0, 2, oik);
        shell_block(db, q, 1, 3, ojl);
        shell_block(db, q, 0, 3, oil);
        shell_block(db, q, 1, 2, ojk);
    }
    const int n1 = q.last[1] - q.first[1] + 1, n2 = q.last[2] - q.first[2] + 1, n3 = q.last[3] - q.first[3] + 1;
    const int f0 = q.loc[0] + q.first[0], f1 = q.loc[1] + q.first[1], f2 = q.loc[2] + q.first[2],
              f3 = q.loc[3] + q.first[3];
    double dmax = 0;
    const size_t n = q.list.size();
    for (size_t e = 0; e < n; ++e) {
        const CompQuartet& c = q.list[e];
        const int i = c.i, j = c.j, k = c.k, l = c.l;
        const int a = i - f0, b = j - f1, cc = k - f2, d = l - f3;
        double f = 4 * xc * ij[a * n1 + b] * kl[cc * n3 + d] -
                   xf * (ik[a * n2 + cc] * jl[b * n3 + d] + il[a * n3 + d] * jk[b * n2 + cc]);
        if (open) f -= xf * (oik[a * n2 + cc] * ojl[b * n3 + d] + oil[a * n3 + d] * ojk[b * n2 + cc]);
        if (i == j) f *= 0.5;
        if (k == l) f *= 0.5;
        if (std::max(i, j) == std::max(k, l) && std::min(i, j) == std::min(k, l)) f *= 0.5;
        dmax = std::max(dmax, std::fabs(f));
        dab[e] = f * norm[i - q.loc[0]] * norm[j - q.loc[1]] * norm[k - q.loc[2]] * norm[l - q.loc[3]];
    }
    return dmax;
}

namespace {

// The closed-shell factors with the exchange-repulsion response density Z of second-model
// fragments (record 79) beside the SCF density P: 4 [(P + Z)_ij P_kl + P_ij Z_kl] less the exchange
// products of P with P and of P with Z, halved and normalised as the plain factors.
struct PauliDensities {
    const double* p = nullptr;
    const double* z = nullptr;
};
PauliDensities PAULI_DENSITIES;
double dabpau_factors(const DerQuartet& q, const double* norm, double* dab) {
    const double* p = PAULI_DENSITIES.p;
    const double* z = PAULI_DENSITIES.z;
    double dmax = 0;
    const size_t n = q.list.size();
    for (size_t e = 0; e < n; ++e) {
        const CompQuartet& c = q.list[e];
        const int i = c.i, j = c.j, k = c.k, l = c.l;
        const int64_t ij = tri0(i, j), kl = tri0(k, l), ik = tri0(i, k), jl = tri0(j, l), il = tri0(i, l),
                      jk = tri0(j, k);
        double f = 4 * ((p[ij] + z[ij]) * p[kl] + p[ij] * z[kl]) -
                   (p[ik] * p[jl] + p[il] * p[jk] + p[ik] * z[jl] + z[ik] * p[jl] + p[il] * z[jk] + z[il] * p[jk]);
        if (i == j) f *= 0.5;
        if (k == l) f *= 0.5;
        if (std::max(i, j) == std::max(k, l) && std::min(i, j) == std::min(k, l)) f *= 0.5;
        dmax = std::max(dmax, std::fabs(f));
        dab[e] = f * norm[i - q.loc[0]] * norm[j - q.loc[1]] * norm[k - q.loc[2]] * norm[l - q.loc[3]];
    }
    return dmax;
}

// Batch capacity of the kernel in slots, as the memory set-up of the gradient gave it.
int JKDER_VCAP = 85;

namespace {
// Shell-pair bounds of a basis with no table on record 54 (the FMO pair bases), read in its place
// while set.
const double* JKD_BOUNDS = nullptr;
double JKD_BOUND_CUT = 0;
}  // namespace

int basis_lmax() {
    int lmax = 0;
    baschk(lmax);
    return lmax;
}

// The gradient with the translations and rotations projected out (a grid-free exchange-correlation
// term need not keep them out itself).
void project_gradient(double* g) {
    const int nat = INFOA.nat, n3 = 3 * nat;
    std::vector<double> c(n3), x(n3), wg(n3), w(n3), p(size_t(n3) * n3), m(nat);
    for (int i = 1; i <= nat; ++i) {
        for (int k = 0; k < 3; ++k) c[3 * (i - 1) + k] = INFOA.c[i][k];
        m[i - 1] = MASSES.zmass[i];
    }
    prjgrd(g, c.data(), x.data(), wg.data(), w.data(), p.data(), m.data(), nat, n3, n3);
}

}  // namespace

void jkd_set_bounds(const double* b, double cut) {
    JKD_BOUNDS = b;
    JKD_BOUND_CUT = cut;
}

const char* const DERMEM_LABELS[47] = {
    "IWFN",   "IXCH",   "INIJG",  "IGINT",  "IFINT",  "ISINT",  "IIJKLG", "IDAB",   "ICHRG",  "IXY",
    "IXZ",    "IYZ",    "IX",     "IY",     "IZ",     "ISJ",    "ISK",    "ISL",    "IGIJKL", "IGNKL",
    "IGNM",   "IDIJ",   "IDKL",   "IB00",   "IB01",   "IB10",   "IFI",    "IFJ",    "IFK",    "IFL",
    "ISII",   "ISJJ",   "ISKK",   "ISLL",   "ISIJ",   "ISIK",   "ISIL",   "ISJK",   "ISJL",   "ISKL",
    "IDIJSI", "IDIJSJ", "IDKLSK", "IDKLSL", "IABV",   "ICV",    "IRW"};

JkdLayout jkdmem_layout(int d, int lmax, int64_t npairs, int64_t npp, int64_t need, int64_t maxfm, bool print,
                        bool rotated, bool mp2) {
    JkdLayout lay;
    const int64_t smax = std::max<int64_t>(4, int64_t(lmax + 1) * (lmax + 2) / 2);
    const int64_t n4 = smax * smax * smax * smax;
    lay.n4 = n4;
    lay.nroots = (d + 4 * (lmax + 1) - 2) / 2;
    auto& sz = lay.size;
    sz[1] = need;
    sz[2] = npairs;
    if (rotated && lmax <= 1 && d == 1) {
        // Only the densities, the Schwarz values and one quartet's density factors.
        lay.special = true;
        sz[8] = n4;
        lay.words = 1 + need + npairs + n4;
        return lay;
    }
    // Plain integrals and derivatives per component quartet are kept only for the check print
    // (and the second derivatives of the Hessian code).
    const int64_t a = print ? 1 : 0;
    const int64_t b = (d == 2 || (print && d >= 1)) ? 12 : 0;
    const int64_t c = (print && d == 2) ? 78 : 0;
    const int64_t l1 = lmax + 1 + d;
    lay.l1 = l1;
    const int64_t l14 = l1 * l1 * l1 * l1;
    lay.fixed = need + 3 * npairs + (a + b + c + 5) * n4 + 15 * npp;
    lay.perslot = 45 * l14 + 6 * l1 * l1 * l1 + (6 * l1 - 3) * (2 * l1 - 1) + 24 * l1 + 47;
    lay.wmin = lay.nroots * lay.perslot + lay.fixed + 1;
    int64_t v = maxfm - lay.fixed - 1;
    v = v < 0 ? -1 : v / lay.perslot;
    if (v < lay.nroots) return lay;  // v = 0: below the minimum
    if (mp2) v = std::min(v, 2 * lay.nroots);
    v = std::min<int64_t>(v, 85);
    lay.v = v;
    // Integer arrays (INIJG, IIJKLG) take half a word per integer.
    sz[3] = npairs;
    sz[4] = a * n4;
    sz[5] = b * n4;
    sz[6] = c * n4;
    sz[7] = 2 * n4;
    sz[8] = n4;
    sz[9] = 15 * npp;
    for (int k = 10; k <= 18; ++k) sz[k] = v;
    sz[19] = 3 * l14 * v;
    sz[20] = l1 * l1 * (6 * l1 - 3) * v;
    sz[21] = (6 * l1 - 3) * (2 * l1 - 1) * v;
    sz[22] = 3 * l1 * l1 * v;
    for (int k = 23; k <= 26; ++k) sz[k] = (6 * l1 - 3) * v;
    for (int k = 27; k <= 33; ++k) sz[k] = 3 * v;
    for (int k = 34; k <= 47; ++k) sz[k] = 3 * l14 * v;
    const int64_t extra[7] = {1, 1, 1, 1, 5, 18, 2};
    for (int k = 0; k < 7; ++k) sz[48 + k] = extra[k] * v;
    int64_t total = 0;
    for (int k = 1; k <= 54; ++k) total += sz[k];
    lay.words = 1 + total;
    return lay;
}

JkdLayout jkdmem_layout(int d, int64_t need, int64_t maxfm, bool print, bool rotated, bool mp2) {
    const int64_t nsh = NSHEL.nshell;
    int64_t npp = 0;
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j) npp += int64_t(NSHEL.kng[i]) * NSHEL.kng[j];
    return jkdmem_layout(d, basis_lmax(), nsh * (nsh + 1) / 2, npp, need, maxfm, print, rotated, mp2);
}

void jkdmem_place(const JkdLayout& lay, int64_t base) {
    DERMEM = Dermem{};
    auto& w = DERMEM.w;
    w[1] = base + 1;
    w[2] = w[1] + lay.size[1];
    if (lay.special) {
        w[8] = w[2] + lay.size[2];
        return;
    }
    static constexpr int order[54] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                      19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 48, 49, 50, 51, 52, 53, 54,
                                      30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
    int64_t at = base + 1;
    for (int k : order) {
        w[k] = at;
        at += lay.size[k];
    }
}

void jkdmem_dump(int unit) {
    std::vector<std::string> labels;
    std::vector<int64_t> words;
    for (int k = 1; k <= 54; ++k) {
        labels.emplace_back(DERMEM_LABELS[k <= 47 ? k - 1 : k - 48]);
        words.push_back(DERMEM.w[k]);
    }
    for (int k = 0; k < 54; k += 4) {
        const int n = std::min(4, 54 - k);
        std::string fmt = "(" + std::to_string(n) + "(1X,A6,'=',I12))";
        switch (n) {
            case 4:
                fwrite(unit, fmt, labels[k], words[k], labels[k + 1], words[k + 1], labels[k + 2], words[k + 2],
                       labels[k + 3], words[k + 3]);
                break;
            default:
                fwrite(unit, fmt, labels[k], words[k], labels[k + 1], words[k + 1]);
        }
    }
}

void jkdmem_size(int64_t need, int64_t maxfm, int64_t& wmin, int64_t& v, int64_t& words) {
    const bool print = RUNOPT.exetyp == "GRD2" || OUTPUT.nprint == -4;
    const JkdLayout lay = jkdmem_layout(1, need, maxfm, print, false, false);
    wmin = lay.wmin;
    v = lay.v;
    words = lay.words;
}

bool jkder_quartets(const double* da, const double* db, bool open, double* g, JkCounts& counts, int ist, int jst,
                    int kst, int lst) {
    const int nsh = NSHEL.nshell;
    const int64_t npairs = int64_t(nsh) * (nsh + 1) / 2;
    const bool rysquad = CTLOPT.grdtyp == "RYSQUAD";
    // ICUT above 10 tightens the screen with it, as it does the Rys kernel's primitive cut-off:
    // at a fixed 1e-9 the quartets the fine test drops add up to 1.5e-7 hartree/bohr in n-butane
    // and 3e-7 in n-hexane (6-31G(d)), where ICUT=12 has made the rest good to 1e-9.
    const double schwarz =
        JKD_BOUNDS ? JKD_BOUND_CUT : std::min(rysquad ? 1.0e-10 : 1.0e-9, std::pow(10.0, -OUTPUT.icut));
    double emax = 0;
    for (int s = 1; s <= nsh; ++s)
        for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) emax = std::max(emax, NSHEL.ex[p]);
    const double ryscut = rys_primitive_cutoff(emax);
    const bool debug = RUNOPT.exetyp == "DEBUG";
    const bool dprint = PAR.maswrk && (RUNOPT.exetyp == "GRD2" || OUTPUT.nprint == -4);
    const double xf = SCFLINKS.dft != 0 ? SCFLINKS.hfscale : 1.0;
    // A long-range corrected functional: every quartet first takes the exchange alone over the
    // attenuated operator, then the Coulomb term alone over the plain one.
    const bool lc = NLRC.lc != 0 && !(WFNOPT.dfttyp == "NONE");
    // s, p and L quartets take the rotated-axis kernels, which read the Boys tables.
    const bool rotated = !rysquad;
    if (rotated && !fmt_loaded()) eripre();
    DSHLT = Dshlt{};
    DSHLT.print = dprint;

    std::vector<double> xch(npairs + 1, 1.0);
    if (JKD_BOUNDS)
        std::copy(JKD_BOUNDS, JKD_BOUNDS + npairs, xch.begin() + 1);
    else if (INTOPT.schwrz)
        daread(IOFILE.idaf, IOFILE.dir(), xch.data() + 1, npairs, 54, 0);

    PairTables pt;
    const double pcut = std::pow(10.0, -OUTPUT.itol);
    oedhnd(pt, OUTPUT.itol * 2.30258, pcut);
    const double cut2 = pcut * pcut;

    const int lmax = basis_lmax();
    RysWork work;
    work.size_for(lmax, JKDER_VCAP);
    work.check = dprint;
    // An L shell has four components although its highest l is 1.
    const int maxc = std::max(4, (lmax + 1) * (lmax + 2) / 2);
    std::vector<double> dab(size_t(maxc) * maxc * maxc * maxc + 16);
    double norm[36];
    for (int c = 1; c <= 35; ++c) norm[c] = component_norm(c);
    DerQuartet q;
    q.list.reserve(dab.size());

    const int ng = SYMTRY.nt;
    std::vector<int> pimg(ng + 1), qimg(ng + 1), kimg(ng + 1);

    const bool par = PAR.goparr();
    const bool dynamic = par && PAR.ibtyp == 1;
    const int nproc = PAR.nproc;
    int64_t qcount = PAR.me - 1;
    int64_t paircount = -1, fetched = -1;

    for (int ii = ist; ii <= nsh; ++ii) {
        if (!shell_not_unique(ii, ng)) {
            const int j0 = ii == ist ? jst : 1;
            for (int jj = j0; jj <= ii; ++jj) {
                if (!pair_images(ii, jj, ng, pimg.data(), qimg.data())) continue;
                const int64_t ij = pair_index(ii, jj);
                // A pair whose given bound is 0 fails the coarse test with every partner: it is left
                // out before it costs a fetch or a turn (every process leaves out the same pairs;
                // the callers that give bounds print no counts).
                if (JKD_BOUNDS && xch[ij] == 0) continue;
                if (dynamic) {
                    ++paircount;
                    if (paircount > fetched) pxj_dlbnext(fetched);
                    if (paircount != fetched) continue;
                }
                if (pt.count[ij] == 0) continue;
                const int k0 = (ii == ist && jj == j0) ? kst : 1;
                for (int kk = k0; kk <= ii; ++kk) {
                    if (!third_shell_images(kk, ii, ng, kimg.data())) continue;
                    const int lmaxl = kk == ii ? jj : kk;
                    const int l0 = (ii == ist && jj == j0 && kk == k0) ? lst : 1;
                    for (int ll = l0; ll <= lmaxl; ++ll) {
                        const int m = quartet_stabiliser(ii, jj, kk, ll, ng, pimg.data(), qimg.data(), kimg.data());
                        if (m == 0) continue;
                        if (par && !dynamic) {
                            ++qcount;
                            if (qcount % nproc != 0) continue;
                        }
                        const int64_t kl = pair_index(kk, ll);
                        const double x = xch[ij] * xch[kl];
                        if (x < schwarz) {
                            ++counts.coarse;
                            continue;
                        }
                        if (pt.count[kl] == 0) continue;
                        q.sh[0] = ii, q.sh[1] = jj, q.sh[2] = kk, q.sh[3] = ll;
                        jkdatm(q, debug);
                        if (dprint)
                            fwrite(6, "(/,' -- II,JJ,KK,LL =',4I3,' SKIPI,J,K,L =',4L3)", ii, jj, kk, ll,
                                   q.skip[0] != 0, q.skip[1] != 0, q.skip[2] != 0, q.skip[3] != 0);
                        if (q.dcase == 1) continue;
                        jkdshl_ndx(q);
                        const double weight = double(ng) / m;
                        const bool r80 = rotated && jkdg80_fits(q);
                        auto kernel = [&](double dmax) {
                            if (r80)
                                jkdg80_quartet(q, dab.data(), weight, dmax, g);
                            else
                                jkdspd(q, pt.rec.data() + pt.start[ij], pt.count[ij], pt.rec.data() + pt.start[kl],
                                       pt.count[kl], dab.data(), kTwoPi25 * weight, cut2, ryscut, dmax, work, g);
                        };
                        if (lc) {
                            NLRC.lrcop = 1;
                            const double dmax = JKD_FACTORS ? JKD_FACTORS(q, norm, dab.data())
                                                            : dabclu(q, da, db, open, norm, 1.0, 0.0, dab.data());
                            ++counts.computed;
                            kernel(dmax);
                            NLRC.lrcop = 0;
                        }
                        const double dmax = JKD_FACTORS ? JKD_FACTORS(q, norm, dab.data())
                                                        : dabclu(q, da, db, open, norm, lc ? 0.0 : xf, 1.0, dab.data());
                        if (0.5 * schwarz > x * dmax) {
                            ++counts.fine;
                            continue;
                        }
                        if (!lc) ++counts.computed;
                        kernel(dmax);
                    }
                }
            }
        }
        double cpu = 0;
        tsecnd(cpu);
        if (cpu >= RESTAR.timlim && ii < nsh) {
            counts.ist = ii + 1;
            if (dynamic) pxj_dlbreset();
            return false;
        }
    }
    if (dynamic) pxj_dlbreset();
    return true;
}

void dfinal(int mode) {
    const int nat = INFOA.nat;
    if (mode == 1) {
        for (int k = 0; k < 3 * nat; ++k) FUNCT.de[k + 1] = GRAD.de[k];
        dawrit(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], 3 * nat, 3, 0);
        RESTAR.irest = 5;
        RESTAR.ist = RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
        return;
    }
    RESTAR.irest = 4;
    dawrit(IOFILE.idaf, IOFILE.dir(), GRAD.de.data(), 3 * nat, 3, 0);
    double cpu = 0;
    tsecnd(cpu);
    if (cpu >= RESTAR.timlim && PAR.maswrk)
        fwrite(6,
               "(1X,'WARNING.......THIS JOB MUST BE RESTARTED .....',/,1X,'ENTER IREST=',I5,' IN $CONTRL',/,1X,"
               "'ENTER IST,JST,KST,LST=',4I5,' IN $INTGRL')",
               RESTAR.irest, RESTAR.ist, RESTAR.jst, RESTAR.kst, RESTAR.lst);
}

void jkder() {
    const bool report = PAR.maswrk && OUTPUT.nprint != -5;
    if (report) fwrite(6, "(/,10X,22(1H-),/,10X,'GRADIENT OF THE ENERGY',/,10X,22(1H-))");
    const int nat = INFOA.nat, num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    daread(IOFILE.idaf, IOFILE.dir(), GRAD.de.data(), 3 * nat, 3, 0);
    const bool par = PAR.goparr();
    if (par)
        for (int k = 0; k < 3 * nat; ++k) GRAD.de[k] /= PAR.nproc;

    // The grid terms of a Kohn-Sham function, this process's share; a grid-free functional has its
    // own term after the quartets.
    const int64_t ngf = !(WFNOPT.dfttyp == "NONE") && DFTGRAD_HOOK.gridfree ? DFTGRAD_HOOK.gridfree() : 0;
    const bool gridfree = ngf > 0;
    if (!(WFNOPT.dfttyp == "NONE") && !gridfree) {
        if (!(WFNOPT.tddft == "NONE") && DFTGRAD_HOOK.tdder)
            DFTGRAD_HOOK.tdder();
        else if (DFTGRAD_HOOK.dftder)
            DFTGRAD_HOOK.dftder();
    }

    const int lmax = basis_lmax();
    if (lmax > 4) {
        if (PAR.maswrk) fwrite(6, "(1X,'ALAS, GRADIENT INTEGRALS PROGRAMMED FOR SPDFG ONLY')");
        abrt();
    }

    const Word8& scftyp = WFNOPT.scftyp;
    const bool open = scftyp == "UHF" || scftyp == "ROHF";
    const bool scf = (scftyp == "RHF" || open) && WFNOPT.mplevl == 0 && !(WFNOPT.cityp == "CIS") &&
                     WFNOPT.tddft == "NONE";
    const bool td = scftyp == "RHF" && WFNOPT.mplevl == 0 && !(WFNOPT.tddft == "NONE");
    const bool mp2d = (scftyp == "RHF" || scftyp == "UHF") && WFNOPT.mplevl == 2;
    const bool ump2 = mp2d && scftyp == "UHF";
    const bool gvb = scftyp == "GVB";
    const bool mcscf = scftyp == "MCSCF";
    // The active and core counts of the MCSCF function, from its CI step.
    int ncore = 0, nact = 0;
    if (mcscf) {
        if (MCINP.cistep == "GUGA") {
            nact = GUGWFN.ndoc + GUGWFN.naos + GUGWFN.nbos + GUGWFN.nalp + GUGWFN.nval + GUGWFN.next;
            ncore = GUGWFN.nmcc;
        } else {
            nact = DETWFN.nact;
            ncore = DETWFN.ncore;
        }
    }
    const bool cis = scftyp == "RHF" && WFNOPT.cityp == "CIS";
    // The ZAPT2 gradient forms its two-particle terms in the distributed MP2 code, not here.
    if (WFNOPT.mplevl == 2 && !mp2d) grad_off::mp2_gradient_refused();
    if (!scf && !mp2d && !cis && !td && !gvb && !mcscf) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'JKDER: NO TWO-PARTICLE DENSITY FOR SCFTYP=',A8,' MPLEVL=',I3)", scftyp.str(),
                   WFNOPT.mplevl);
        abrt();
    }

    const int64_t l3 = int64_t(num) * num;
    int64_t mcneed = 0;
    if (mcscf) {
        const int64_t smax = std::max<int64_t>(4, int64_t(lmax + 1) * (lmax + 2) / 2), a = nact;
        mcneed = l3 + 2 * l2 + a * a * a * a +
                 std::max(a * (a + 1) / 2 + 2 * int64_t(INTFIL.nintmx),
                          smax * smax * smax * smax + a * smax * smax * smax + a * a * smax * smax + a * a * a * smax);
    }
    const int64_t need = ump2            ? 4 * l2 + 2 * l3
                         : (mp2d || cis) ? 2 * l2 + l3
                         : td            ? 2 * l2 + 3 * l3
                         : mcscf         ? mcneed
                         : gvb           ? l3 + l2
                         : open          ? 2 * l2
                                         : l2;
    const int64_t base = valfm();
    const bool dprint = RUNOPT.exetyp == "GRD2" || OUTPUT.nprint == -4;
    const bool rotated = !(CTLOPT.grdtyp == "RYSQUAD");
    int64_t room = gotfm();
    if (mp2d) {
        // Leave the partial two-particle density of every active orbital room when the derivative
        // code's minimum still fits beside it, else that of one orbital.
        const int64_t per = l2 * num * (ump2 ? 2 : 1);
        const int64_t nact = ump2 ? std::max(MP2PAR.noa - MP2PAR.nacore, MP2PAR.nob - MP2PAR.nbcore)
                                  : MP2PAR.noa - MP2PAR.nacore;
        const int64_t wmin = jkdmem_layout(1, need, room, dprint, false, false).wmin;
        room -= (room - per * nact >= wmin) ? per * nact : per;
    }
    // The MP2 passes always take the whole Rys layout, and keep the full batch: their pass counts
    // are planned on it.
    const JkdLayout lay = jkdmem_layout(1, need, room, dprint, rotated && !mp2d, false);
    // An s, p, L basis on the rotated-axis path needs no Rys work space (a shell of more than 30
    // primitives still takes the Rys kernel, with work space outside the pool).
    const bool special = lay.special;
    int64_t v = lay.v;
    if (special) {
        if (PAR.maswrk && dprint)
            fwrite(6, "(' SPECIAL -SP- ROUTINES USED.',/,' IWFN,IXCH,INEED,MAXFM = ',4I8)", base + 1, base + 1 + need,
                   lay.words, room);
        v = 85;
    } else if (v == 0) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'NOT ENOUGH MEMORY FOR THE TWO-ELECTRON GRADIENT',/,1X,'YOU WILL NEED AT LEAST ',I10,"
                      "' WORDS.')",
                   lay.wmin);
        abrt();
    }
    if (report && !special && !mp2d)
        fwrite(6, "(/,' THE MINIMUM MEMORY REQUIRED FOR THIS RUN IS ',I10,' WORDS.')", lay.wmin);
    jkdmem_place(lay, base);
    // The grid-free term reuses the block: five square matrices and a vector of the combined basis.
    const int64_t last =
        gridfree && !mp2d && !cis && !td && !mcscf ? std::max(lay.words, 5 * ngf * ngf + ngf + 6000) : lay.words;
    if (report && !special && !mp2d)
        fwrite(6, "(1X,'USING ',I10,' WORDS FOR 2E- DERIVATIVE',' INTEGRAL CONTRIBUTIONS.')", last);
    if (PAR.maswrk && dprint && !special) jkdmem_dump(6);
    getfm(last);
    JKDER_VCAP = int(v);

    JkCounts counts;
    bool complete = true;
    if (!(RUNOPT.exetyp == "CHECK")) {
        double* da = FMCOM.x(base + 1);
        double* db = da + l2;
        if (!mp2d && !cis && !td && !gvb && !mcscf) daread(IOFILE.idaf, IOFILE.dir(), da, l2, 16, 0);
        if (open && !mp2d) {
            daread(IOFILE.idaf, IOFILE.dir(), db, l2, 20, 0);
            for (int64_t k = 0; k < l2; ++k) {
                const double a = da[k], b = db[k];
                da[k] = a + b;
                db[k] = a - b;
            }
        }
        const int ist = std::max(1, int(RESTAR.ist)), jst = std::max(1, int(RESTAR.jst));
        const int kst = std::max(1, int(RESTAR.kst)), lst = std::max(1, int(RESTAR.lst));
        if (mp2d)
            complete = jkder_mp2(base, last, counts);
        else if (cis)
            complete = jkder_cis(base, counts);
        else if (td)
            complete = jkder_td(base, counts);
        else if (gvb)
            complete = jkder_gvb(base, counts, ist, jst, kst, lst);
        else if (mcscf)
            complete = jkder_mcscf(base, ncore, nact, counts, ist, jst, kst, lst);
        else {
            // The exchange-repulsion response is that of Hartree-Fock orbitals.
            const bool pauli = scftyp == "RHF" && WFNOPT.dfttyp == "NONE" && INFOA.nat > 0 &&
                               efp_fragment_count() != 0 && PAULMO.total_lmo > 0;
            std::vector<double> z;
            if (pauli) {
                z.resize(size_t(l2));
                daread(IOFILE.idaf, IOFILE.dir(), z.data(), l2, 79, 0);
                PAULI_DENSITIES = {da, z.data()};
                JKD_FACTORS = dabpau_factors;
            }
            complete = jkder_quartets(da, db, open, GRAD.de.data(), counts, ist, jst, kst, lst);
            if (pauli) JKD_FACTORS = nullptr;
        }
        if (complete) {
            if (par) {
                pxj_gsumf(1600, GRAD.de.data(), 3 * nat);
                double c[3] = {double(counts.coarse), double(counts.fine), double(counts.computed)};
                pxj_gsumf(1601, c, 2);
                pxj_gsumf(1602, c + 2, 1);
                counts.coarse = int64_t(c[0]);
                counts.fine = int64_t(c[1]);
                counts.computed = int64_t(c[2]);
            }
            if (gridfree) {
                std::vector<double> term(3 * size_t(nat));
                DFTGRAD_HOOK.dftgrd(term.data());
                for (int k = 0; k < 3 * nat; ++k) GRAD.de[k] += term[k];
            }
            symeg(GRAD.de.data());
            if (gridfree && fmo_fragment_count() == 0) project_gradient(GRAD.de.data());
            dfinal(1);
        }
    }
    retfm(last);
    // A silenced step of a global optimisation prints only the closing line.
    if (report && simdat_word9() != 2) {
        fwrite(6, "(1X,'THE COARSE/FINE SCHWARZ SCREENINGS SKIPPED ',I10,'/',I10,' BLOCKS.')", counts.coarse,
               counts.fine);
        fwrite(6, "(1X,'THE NUMBER OF GRADIENT INTEGRAL BLOCKS COMPUTED WAS',I10)", counts.computed);
    }
    if (PAR.maswrk) fwrite(6, "(1X,'...... END OF 2-ELECTRON GRADIENT ......')");
    texit(1, 4);
}

}  // namespace korvid

namespace korvid {

bool jkder_quartets_many(int nd, const double* const* da, double* const* g, JkCounts& counts,
                         const double* const* za) {
    const int nsh = NSHEL.nshell;
    const int64_t npairs = int64_t(nsh) * (nsh + 1) / 2;
    constexpr double kSchwarz = 1.0e-10, kDensity = 1.0e-10;
    double emax = 0;
    for (int s = 1; s <= nsh; ++s)
        for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) emax = std::max(emax, NSHEL.ex[p]);
    const double ryscut = rys_primitive_cutoff(emax);
    const bool debug = RUNOPT.exetyp == "DEBUG";
    const bool dprint = PAR.maswrk && (RUNOPT.exetyp == "GRD2" || OUTPUT.nprint == -4);
    DSHLT = Dshlt{};
    DSHLT.print = dprint;

    std::vector<double> xch(npairs + 1, 1.0);
    if (INTOPT.schwrz) daread(IOFILE.idaf, IOFILE.dir(), xch.data() + 1, npairs, 54, 0);

    PairTables pt;
    const double pcut = std::pow(10.0, -OUTPUT.itol);
    oedhnd(pt, OUTPUT.itol * 2.30258, pcut);
    const double cut2 = pcut * pcut;

    const int lmax = basis_lmax();
    RysWork work;
    work.size_for(lmax, JKDER_VCAP);
    work.check = dprint;
    const int maxc = std::max(4, (lmax + 1) * (lmax + 2) / 2);
    const size_t block = size_t(maxc) * maxc * maxc * maxc + 16;
    // One block of density factors per density: the quartet's integrals serve them all.
    std::vector<double> dab(block * size_t(std::max(nd, 1)));
    std::vector<double> dmaxes(std::max(nd, 1));
    double norm[36];
    for (int c = 1; c <= 35; ++c) norm[c] = component_norm(c);
    DerQuartet q;
    q.list.reserve(block);

    const int ng = SYMTRY.nt;
    std::vector<int> pimg(ng + 1), qimg(ng + 1), kimg(ng + 1);
    const bool par = PAR.goparr();
    const bool dynamic = par && PAR.ibtyp == 1;
    const int nproc = PAR.nproc;
    int64_t qcount = PAR.me - 1;
    int64_t paircount = -1, fetched = -1;

    for (int ii = 1; ii <= nsh; ++ii) {
        if (!shell_not_unique(ii, ng)) {
            for (int jj = 1; jj <= ii; ++jj) {
                if (!pair_images(ii, jj, ng, pimg.data(), qimg.data())) continue;
                if (dynamic) {
                    ++paircount;
                    if (paircount > fetched) pxj_dlbnext(fetched);
                    if (paircount != fetched) continue;
                }
                const int64_t ij = pair_index(ii, jj);
                if (pt.count[ij] == 0) continue;
                for (int kk = 1; kk <= ii; ++kk) {
                    if (!third_shell_images(kk, ii, ng, kimg.data())) continue;
                    const int lmaxl = kk == ii ? jj : kk;
                    for (int ll = 1; ll <= lmaxl; ++ll) {
                        const int m = quartet_stabiliser(ii, jj, kk, ll, ng, pimg.data(), qimg.data(), kimg.data());
                        if (m == 0) continue;
                        if (par && !dynamic) {
                            ++qcount;
                            if (qcount % nproc != 0) continue;
                        }
                        const int64_t kl = pair_index(kk, ll);
                        if (kSchwarz > xch[ij] * xch[kl]) {
                            ++counts.coarse;
                            continue;
                        }
                        if (pt.count[kl] == 0) continue;
                        q.sh[0] = ii, q.sh[1] = jj, q.sh[2] = kk, q.sh[3] = ll;
                        jkdatm(q, debug);
                        if (q.dcase == 1) continue;  // four shells on one atom
                        jkdshl_ndx(q);
                        const double weight = double(ng) / m;
                        double dmax = 0;
                        for (int p = 0; p < nd; ++p) {
                            if (za && za[p]) {
                                PAULI_DENSITIES = {da[p], za[p]};
                                dmaxes[p] = dabpau_factors(q, norm, dab.data() + block * p);
                            } else {
                                dmaxes[p] = dabclu(q, da[p], nullptr, false, norm, 1.0, 1.0, dab.data() + block * p);
                            }
                            dmax = std::max(dmax, dmaxes[p]);
                        }
                        if (dmax < kDensity) {
                            ++counts.fine;
                            continue;
                        }
                        ++counts.computed;
                        for (int p = 0; p < nd; ++p) {
                            if (dmaxes[p] == 0) continue;
                            jkdspd(q, pt.rec.data() + pt.start[ij], pt.count[ij], pt.rec.data() + pt.start[kl],
                                   pt.count[kl], dab.data() + block * p, kTwoPi25 * weight, cut2, ryscut, dmax, work,
                                   g[p]);
                        }
                    }
                }
            }
        }
        double cpu = 0;
        tsecnd(cpu);
        if (cpu >= RESTAR.timlim && ii < nsh) {
            counts.ist = ii + 1;
            if (dynamic) pxj_dlbreset();
            return false;
        }
    }
    if (dynamic) pxj_dlbreset();
    return true;
}

namespace {

// The two densities of coulomb_pair_der: P on functions 1..n0, Q on the others.
struct CoulombPair {
    const double* p = nullptr;
    const double* q = nullptr;
    int n0 = 0;
};
CoulombPair COULOMB_PAIR;

// E = sum P(ij) Q(kl) (ij|kl) over all indices, i, j of P's functions and k, l of Q's: each listed
// (ij|kl) stands for the swaps within its two pairs.
double coulomb_pair_factors(const DerQuartet& q, const double* norm, double* dab) {
    const CoulombPair& c = COULOMB_PAIR;
    double dmax = 0;
    const size_t n = q.list.size();
    for (size_t e = 0; e < n; ++e) {
        const CompQuartet& x = q.list[e];
        const int i = x.i, j = x.j, k = x.k, l = x.l;
        const bool ijp = i <= c.n0 && j <= c.n0, ijq = i > c.n0 && j > c.n0;
        const bool klp = k <= c.n0 && l <= c.n0, klq = k > c.n0 && l > c.n0;
        double f = 0;
        if (ijp && klq) f = 4 * c.p[tri0(i, j)] * c.q[tri0(k, l)];
        if (ijq && klp) f = 4 * c.q[tri0(i, j)] * c.p[tri0(k, l)];
        if (i == j) f *= 0.5;
        if (k == l) f *= 0.5;
        dmax = std::max(dmax, std::fabs(f));
        dab[e] = f * norm[i - q.loc[0]] * norm[j - q.loc[1]] * norm[k - q.loc[2]] * norm[l - q.loc[3]];
    }
    return dmax;
}

// The set-up of a Rys-quadrature gradient pass of one density over part of the quartets: the
// gradient type switched to RYSQUAD (returned, to be restored), the shell limit checked and the
// work space reserved (returned in lay, to be given back with retfm).
Word8 begin_rys_pass(JkdLayout& lay) {
    const Word8 grdtyp = CTLOPT.grdtyp;
    CTLOPT.grdtyp = Word8("RYSQUAD");
    const int lmax = basis_lmax();
    if (lmax > 4) {
        if (PAR.maswrk) fwrite(6, "(1X,'ALAS, GRADIENT INTEGRALS PROGRAMMED FOR SPDFG ONLY')");
        abrt();
    }
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const int64_t base = valfm();
    lay = jkdmem_layout(1, l2, gotfm(), false, false, false);
    if (lay.v == 0) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'NOT ENOUGH MEMORY FOR THE TWO-ELECTRON GRADIENT',/,1X,'YOU WILL NEED AT LEAST',I10,"
                      "' WORDS.')",
                   lay.wmin);
        abrt();
    }
    jkdmem_place(lay, base);
    getfm(lay.words);
    JKDER_VCAP = int(lay.v);
    return grdtyp;
}

}  // namespace

void coulomb_pair_der(const double* p, const double* q, int n0, double* g) {
    const int nat = INFOA.nat;
    JkdLayout lay;
    const Word8 grdtyp = begin_rys_pass(lay);
    // Q's shells follow P's: every quartet with a pair of Q's shells first is met.
    int ist = NSHEL.nshell + 1;
    for (int sh = 1; sh <= NSHEL.nshell; ++sh)
        if (NSHEL.kloc[sh] > n0) {
            ist = sh;
            break;
        }
    // Record 54 holds the table of the last SCF's basis, not of this one: the bounds are formed
    // here, and the quartet loop screens with them and the density factors as any gradient does.
    // A pair with one shell on each side has no density factor, so its quartets are never opened.
    // The cut is far below the ordinary gradient's: these terms go into the printed n-mer
    // gradients one fragment at a time, and at 1e-10 or 1e-12 their dropped parts still reach the
    // ninth decimal.
    const int64_t nsh2 = int64_t(NSHEL.nshell) * (NSHEL.nshell + 1) / 2;
    std::vector<double> bounds;
    const int32_t schwrz = INTOPT.schwrz;
    if (schwrz && ist <= NSHEL.nshell) {
        set_quartet_layout();
        const size_t nangm = size_t(SHLEXC.nangm);
        std::vector<double> ghondo(nangm * nangm * nangm * nangm), ddij(static_cast<size_t>(RYS_PAIR_WORK));
        bounds.assign(size_t(nsh2), 0.0);
        schwarz_bounds(bounds.data(), ghondo.data(), ddij.data(), nsh2, INTFIL.inttyp, false);
        for (int a = 1; a <= NSHEL.nshell; ++a)
            for (int b = 1; b <= a; ++b)
                if ((NSHEL.kloc[a] > n0) != (NSHEL.kloc[b] > n0)) bounds[size_t(pair_index(a, b) - 1)] = 0;
        JKD_BOUNDS = bounds.data();
        JKD_BOUND_CUT = 1.0e-14;
    }
    INTOPT.schwrz = 0;
    const DensityFactors saved = JKD_FACTORS;
    COULOMB_PAIR = CoulombPair{p, q, n0};
    JKD_FACTORS = coulomb_pair_factors;
    std::vector<double> part(3 * size_t(nat), 0.0);
    JkCounts counts;
    if (ist <= NSHEL.nshell) jkder_quartets(nullptr, nullptr, false, part.data(), counts, ist, 1, 1, 1);
    JKD_FACTORS = saved;
    JKD_BOUNDS = nullptr;
    INTOPT.schwrz = schwrz;
    if (PAR.goparr()) pxj_gsumf(1612, part.data(), 3 * nat);
    for (int k = 0; k < 3 * nat; ++k) g[k] += part[size_t(k)];
    retfm(lay.words);
    CTLOPT.grdtyp = grdtyp;
}

void jkder_from_shell(const double* d, const double* ds, int first, double* g) {
    const int nat = INFOA.nat, nsh = NSHEL.nshell;
    if (first > nsh) return;
    JkdLayout lay;
    const Word8 grdtyp = begin_rys_pass(lay);
    // Record 54 holds the bounds of the SCF's own shell table, not of this one.
    const int64_t nsh2 = int64_t(nsh) * (nsh + 1) / 2;
    std::vector<double> bounds;
    const int32_t schwrz = INTOPT.schwrz;
    if (schwrz) {
        set_quartet_layout();
        const size_t nangm = size_t(SHLEXC.nangm);
        std::vector<double> ghondo(nangm * nangm * nangm * nangm), ddij(static_cast<size_t>(RYS_PAIR_WORK));
        bounds.assign(size_t(nsh2), 0.0);
        schwarz_bounds(bounds.data(), ghondo.data(), ddij.data(), nsh2, INTFIL.inttyp, false);
        JKD_BOUNDS = bounds.data();
        JKD_BOUND_CUT = 1.0e-10;
    }
    INTOPT.schwrz = 0;
    std::vector<double> part(3 * size_t(nat), 0.0);
    JkCounts counts;
    jkder_quartets(d, ds, ds != nullptr, part.data(), counts, first, 1, 1, 1);
    JKD_BOUNDS = nullptr;
    INTOPT.schwrz = schwrz;
    if (PAR.goparr()) pxj_gsumf(1613, part.data(), 3 * nat);
    for (int k = 0; k < 3 * nat; ++k) g[k] += part[size_t(k)];
    retfm(lay.words);
    CTLOPT.grdtyp = grdtyp;
}

void efjkd(int nd, const double* const* da, double* const* cols, int ncol, const double* const* za) {
    const bool master = PAR.maswrk;
    if (master && OUTPUT.nprint != -5) fwrite(6, "(/,10X,22(1H-),/,10X,'GRADIENT OF THE ENERGY',/,10X,22(1H-))");
    const int nat = INFOA.nat;
    const Word8 grdtyp = CTLOPT.grdtyp;
    CTLOPT.grdtyp = Word8("RYSQUAD");
    const bool par = PAR.goparr() && PAR.nproc > 1;
    // Every column already holds its complete other terms on every process: the global sum at the
    // end must return them unchanged beside the processes' shares of the quartets.
    if (par)
        for (int p = 0; p < nd; ++p)
            for (int k = 0; k < ncol; ++k) cols[p][k] /= PAR.nproc;
    const int lmax = basis_lmax();
    if (lmax > 3) {
        if (master) lwrite(6, "EFP INTEGRALS ARE SPDF FUNCTIONS ONLY");
        abrt();
    }
    const bool dprint = RUNOPT.exetyp == "GRD2" || OUTPUT.nprint == -4;
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const int64_t base = valfm();
    const JkdLayout lay = jkdmem_layout(1, l2, gotfm(), dprint, false, false);
    if (lay.v == 0) {
        if (master)
            fwrite(6, "(/,1X,'NOT ENOUGH MEMORY FOR THE TWO-ELECTRON GRADIENT',/,1X,'YOU WILL NEED AT LEAST',I10,"
                      "' WORDS.')",
                   lay.wmin);
        abrt();
    }
    if (master) fwrite(6, "(/,' THE MINIMUM MEMORY REQUIRED FOR THIS RUN IS',I10,' WORDS.')", lay.wmin);
    jkdmem_place(lay, base);
    getfm(lay.words);
    JKDER_VCAP = int(lay.v);
    JkCounts counts;
    if (!(RUNOPT.exetyp == "CHECK")) {
        std::vector<std::vector<double>> part(nd, std::vector<double>(3 * size_t(nat), 0.0));
        std::vector<double*> gp(nd);
        for (int p = 0; p < nd; ++p) gp[p] = part[p].data();
        jkder_quartets_many(nd, da, gp.data(), counts, za);
        for (int p = 0; p < nd; ++p)
            for (int k = 0; k < 3 * nat; ++k) cols[p][k] += part[p][k];
        if (par) {
            for (int p = 0; p < nd; ++p) pxj_gsumf(1610, cols[p], ncol);
            double c[2] = {double(counts.coarse + counts.fine), double(counts.computed)};
            pxj_gsumf(1611, c, 2);
            counts.coarse = int64_t(c[0]);
            counts.fine = 0;
            counts.computed = int64_t(c[1]);
        }
    }
    retfm(lay.words);
    if (master && simdat_word9() != 2) {
        fwrite(6, "(1X,'SCHWARZ SCREENING SKIPPED ',I10,' BLOCKS, COMPUTED ',I10,' BLOCKS')",
               counts.coarse + counts.fine, counts.computed);
        fwrite(6, "(/,1X,'...... END OF 2-ELECTRON GRADIENT ......')");
    }
    CTLOPT.grdtyp = grdtyp;
    texit(1, 4);
}

}  // namespace korvid
