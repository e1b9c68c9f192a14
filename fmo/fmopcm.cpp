// FMO in a continuum: the one-electron matrix of the tessera charges in the current n-mer's basis
// (pcmpot) and the nuclear potential of the current n-mer on the tesserae (pcmnup).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/pool.h"
#include "core/records/molecule.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "core/tables.h"
#include "fmo/fmo_internal.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"
#include "solvation/pcm.h"
#include "solvation/solvation.h"

namespace korvid {

namespace {

constexpr int kMaxType = 5;                // g shells: at most five Rys roots per shell pair
constexpr int kMaxPair = 15 * 15;          // component pairs of two g shells
constexpr double kTwoOverSqrtPi = 1.1283791670955;

// The cavity and the charges belong to the whole run, so with groups their work switches to the
// world scope; a zero-body fragment call is one group's alone (the other groups compute other
// free monomers meanwhile) and stays in its group.
bool world_scope() { return GPXJ.grprun != 0 && FMOKEY.frag0 == 0; }

}  // namespace

// Guards the fixed sizes in pcmpot, whose 1D tables have five rows and whose root finders end at
// root5. A shell type above 5 stops the run with the shell number in the message; type 6 is
// reported as H, and types past 7 as "higher".
void pcm_potential_shells() {
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int t = NSHEL.ktype[ii];
        if (t <= kMaxType) continue;
        static const char* kName[] = {"", "S", "P", "D", "F", "G", "H", "I"};
        fmo_say(std::string("The continuum potential integrals of FMO/PCM go up to G shells, not ") +
                    (t <= 7 ? kName[t] : "higher") + " shells (shell",
                ii, ").");
        abrt();
    }
}

// Fills v with the basis integrals over q[t]/r for the points sx, sy, sz, as a lower triangle
// packed by rows from element 0. Shell pairs are shared among the processes and the closing global
// sum completes the matrix everywhere. q enters with the sign the caller gave it. Both v and work
// need l2 elements, though work is used in mode 0 alone.
void pcmpot(double* work, double* v, const double* q, const double* sx, const double* sy, const double* sz, int64_t l2,
            int mode) {
    timit(0);
    pcm_potential_shells();
    if (WERMIT.w[1] == 0) sethermite();
    const int nts = PCMDIM.nts;
    // ITOL counts decimal digits and 2.30258 is ln 10. With itol = 20 the cutoff is 36.84, so a
    // primitive pair is dropped once exp(-arg) falls below about 1e-16.
    const double tol = (OUTPUT.itol - 4) * 2.30258;
    // Elements of pairs that other processes compute must stay zero here, because the global sum
    // adds the arrays of all processes.
    std::fill(v, v + l2, 0.0);
    const bool par = PAR.goparr() && PAR.nproc > 1;
    const bool dlb = par && PAR.ibtyp == 1;
    int64_t next = 0, count = -1;
    if (dlb) pxj_dlbnext(next);
    double pnrm[36];
    for (int c = 1; c <= 35; ++c) pnrm[c] = component_norm(c);
    struct Comp {
        int i, j, lxi, lyi, lzi, lxj, lyj, lzj;
        int64_t pos;
    };
    // These buffers outlive the call and keep old contents, so the first np entries have to be set
    // afresh for each shell pair.
    static thread_local std::vector<Comp> comps(kMaxPair);
    static thread_local std::vector<double> acc(kMaxPair), dfac(kMaxPair);
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double ax = INFOA.c[ia][0], ay = INFOA.c[ia][1], az = INFOA.c[ia][2];
        const int lit = NSHEL.ktype[ii], mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        // Taking kmin off here lets loci + i give the 1-based basis function of component i. With
        // kloc = 6 and kmin = 5, loci is 1 and component 5 is function 6.
        const int loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            // Counted before the sharing tests, so that every process gives a pair the same
            // number, starting from 0.
            ++count;
            if (dlb) {
                // next is the number this process drew last. It passes over pairs until that
                // number comes up, then draws another before doing the work.
                if (next != count) continue;
                pxj_dlbnext(next);
            } else if (par && count % PAR.nproc != PAR.me) {
                continue;
            }
            const int ja = NSHEL.katom[jj];
            const double bx = INFOA.c[ja][0], by = INFOA.c[ja][1], bz = INFOA.c[ja][2];
            const int ljt = NSHEL.ktype[jj], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int locj = NSHEL.kloc[jj] - minj;
            const bool iandj = ii == jj;
            const double rr = (ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz);
            // Angular types count from 1, so (l_i + l_j)/2 + 1 roots.
            const int nroots = (lit + ljt - 2) / 2 + 1;
            // A shell paired with itself lists just the components with j not above i, so no
            // element of the triangle appears twice: a p shell gives 6 entries instead of 9.
            int np = 0;
            for (int i = mini; i <= maxi; ++i)
                for (int j = minj; j <= (iandj ? i : maxj); ++j) {
                    Comp& cp = comps[np++];
                    const CartPow &pi = cart_powers(i), &pj = cart_powers(j);
                    cp = {i, j, pi.lx, pi.ly, pi.lz, pj.lx, pj.ly, pj.lz, 0};
                    int64_t n = loci + i, m = locj + j;
                    // The packed triangle needs the larger index as the row. Functions 3 and 2 go
                    // to 3*2/2 + 2 - 1 = 4, in either order.
                    if (n < m) std::swap(n, m);
                    cp.pos = n * (n - 1) / 2 + m - 1;
                }
            std::fill(acc.begin(), acc.begin() + np, 0.0);
            for (int pa = i1; pa <= i2; ++pa) {
                const double alpha = NSHEL.ex[pa];
                for (int pb = j1; pb <= (iandj ? pa : j2); ++pb) {
                    const double beta = NSHEL.ex[pb];
                    const double p = alpha + beta, pinv = 1.0 / p;
                    // Exponent of the Gaussian product prefactor. It is 0 when both shells sit on
                    // the same centre, and grows with the squared distance rr otherwise.
                    const double arg = alpha * beta * rr * pinv;
                    if (arg > tol) continue;
                    const double e = kTwoOverSqrtPi * std::exp(-arg) * pinv;
                    const double px = (alpha * ax + beta * bx) * pinv;
                    const double py = (alpha * ay + beta * by) * pinv;
                    const double pz = (alpha * az + beta * bz) * pinv;
                    // Within one shell the loop visits primitive pairs with pb <= pa only, so an
                    // unequal pair counts twice. The L shell p-s branch below does not use f, as
                    // it adds the two orders itself.
                    const double f = (iandj && pa != pb) ? 2.0 : 1.0;
                    for (int k = 0; k < np; ++k) {
                        const Comp& cp = comps[k];
                        // Both functions share a centre, so the primitive integral depends on
                        // alpha + beta alone and the two orders differ only in their coefficients:
                        // c_p(a)c_s(b) + c_p(b)c_s(a). Doubling one order by f would be wrong
                        // here, because the s and p coefficients of an L shell differ.
                        if (iandj && minj == 1 && cp.j == 1 && cp.i > 1 && cp.i <= 4) {
                            // L shell p-s element: the two primitive orders carry different coefficients.
                            double d = component_coef(cp.i, pa) * component_coef(1, pb);
                            if (pa != pb) d += component_coef(cp.i, pb) * component_coef(1, pa);
                            dfac[k] = d * e;
                        } else {
                            dfac[k] = component_coef(cp.i, pa) * pnrm[cp.i] * component_coef(cp.j, pb) * pnrm[cp.j] *
                                      e * f;
                        }
                    }
                    for (int t = 0; t < nts; ++t) {
                        const double qt = q[t];
                        // A zero charge adds nothing, so its roots are not computed.
                        if (qt == 0) continue;
                        const double cx = sx[t], cy = sy[t], cz = sz[t];
                        // Argument of the Rys quadrature: the total exponent times the squared
                        // distance from the product centre to the tessera. The root routines take
                        // it, and the number of roots, from ROOT and leave the roots and weights
                        // there from index 1.
                        ROOT.xx = p * ((px - cx) * (px - cx) + (py - cy) * (py - cy) + (pz - cz) * (pz - cz));
                        ROOT.nroots = nroots;
                        if (nroots <= 3) rt123();
                        else if (nroots == 4) root4();
                        else root5();
                        for (int r = 1; r <= nroots; ++r) {
                            const double uu = ROOT.u[r], ww = ROOT.w[r];
                            // The root adds a Gaussian of exponent p*uu centred on the tessera.
                            // The combined exponent is p + sr, tt is its inverse square root, and
                            // the new centre is the weighted mean of the product centre and the
                            // tessera. For uu = 1 that is the midpoint.
                            const double sr = p * uu, ps = 1.0 / (p + sr), tt = std::sqrt(ps);
                            double vx[kMaxType][kMaxType + 2], vy[kMaxType][kMaxType + 2], vz[kMaxType][kMaxType + 2];
                            hermite_1d(lit, ljt, nroots, tt, (p * px + sr * cx) * ps, ax, bx, 1.0, vx);
                            hermite_1d(lit, ljt, nroots, tt, (p * py + sr * cy) * ps, ay, by, 1.0, vy);
                            // The charge and the root's weight go into the z factor alone, so that
                            // the product of the three directions carries them once.
                            hermite_1d(lit, ljt, nroots, tt, (p * pz + sr * cz) * ps, az, bz, qt * ww, vz);
                            for (int k = 0; k < np; ++k) {
                                const Comp& cp = comps[k];
                                // The integral separates into x, y and z factors, each looked up
                                // by the powers of the two components. Summing over the roots,
                                // tesserae and primitives happens in acc.
                                acc[k] += dfac[k] * vx[cp.lxi][cp.lxj] * vy[cp.lyi][cp.lyj] * vz[cp.lzi][cp.lzj];
                            }
                        }
                    }
                }
            }
            // Plain assignment is enough: a matrix element belongs to one shell pair, and acc
            // already holds its whole sum.
            for (int k = 0; k < np; ++k) v[comps[k].pos] = acc[k];
        }
    }
    // The shared counter has to be reset before another dynamically shared loop draws from it.
    if (dlb) pxj_dlbreset();
    if (par) pxj_gsumf(2417, v, l2);
    // The dictionary routines are called by every process (the file layer decides who writes).
    if (mode == 0) {
        // Record 311 keeps the bare continuum matrix, which fmo_pcm_energy reads later, while
        // HCORE is read, increased and written back. HCORE must therefore hold the matrix without
        // this potential on entry; a second call on the same record would add it twice.
        dawrit(IOFILE.idaf, IOFILE.dir(), v, l2, 311, 0);
        daread(IOFILE.idaf, IOFILE.dir(), work, l2, scfrec::HCORE, 0);
        for (int64_t k = 0; k < l2; ++k) work[k] += v[k];
        dawrit(IOFILE.idaf, IOFILE.dir(), work, l2, scfrec::HCORE, 0);
    }
    if (PAR.maswrk) lwrite(6, "Done VPCM.");
    timit(1);
}

// Adds mode times the nuclear potential of the current n-mer to vn, so mode serves as a signed
// weight, and leaves the energy of the charges q in that potential in PCMCHG.pc. The energy is
// summed over the processes here but vn is not: each process holds its own tesserae's part until a
// later sum, which fmo_pcm_solve does for the run's own array.
void pcmnup(int mode, double* vn, const double* q, const double* sx, const double* sy, const double* sz) {
    const int nts = PCMDIM.nts;
    const bool par = PAR.goparr() && PAR.nproc > 1;
    const int nproc = par ? std::max(1, int(PAR.nproc)) : 1, me = par ? int(PAR.me) : 0;
    double e = 0;
    // Tesserae are dealt out in turn: with 3 processes, rank 1 takes 1, 4, 7 and so on.
    for (int t = me; t < nts; t += nproc) {
        const double x = sx[t], y = sy[t], z = sz[t];
        double vt = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double dx = x - INFOA.c[a][0], dy = y - INFOA.c[a][1], dz = z - INFOA.c[a][2];
            vt += INFOA.zan[a] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        vn[t] += mode * vt;
        // The energy uses the unweighted potential, so mode does not scale it.
        e += q[t] * vt;
    }
    if (par) pxj_gsumf(2416, &e, 1);
    PCMCHG.pc = e;
}

// Counts the words the charge solver is charged for and allocates nothing. borrowed comes back
// true when the integral buffer is in use and large enough for the iteration history of 2*k*nshare
// words, which is then left out of the total. With mxdiis = 9 and nshare = 100 that history takes
// 2000 words.
int64_t calcasc_need(int32_t nshare, int64_t nsolv, bool& borrowed) {
    const int64_t nts = PCMDIM.nts, k = int64_t(PCMITR.mxdiis) + 1;
    int64_t need = nts + nts + 7 * nts + k * k + 3 * nts + k + k * k + k + 10 * int64_t(PCMDIM.mxsp) + nsolv + nts + nts;
    const int64_t store = 2 * k * nshare;
    const int64_t held = INT2IC.nintic + INTFIL.nintmx;
    // The buffer holds integrals plus their labels, with 2/labsiz labels to a word. For held =
    // 1000 and labsiz = 1 this gives 1000 + 499 + 1 = 1500 words.
    const int64_t words = held + (held - 1) / (2 / std::max(1, int(PCKLAB.labsiz))) + 1;
    borrowed = INT2IC.nintic != 0 && words >= store;
    if (!borrowed) need += store;
    return need;
}

// Solves for the surface charges from the potentials ve and vn, which must already be complete
// sums. With icomp = 0 one solution answers both together; otherwise the nuclear charges are
// solved in mode 1 and kept in qn, the electronic ones in each call that goes on to solve, and the
// two are corrected to their theoretical sums. q holds the total charges on return. A later mode
// with icomp set relies on the qn of an earlier mode 1 call.
void calcasc(int mode, int32_t nshare, double net, double nel, int64_t nsolv, const double* ve, const double* vn,
             double* q, double* qn) {
    bool borrowed = false;
    const int64_t need = calcasc_need(nshare, nsolv, borrowed);
    // Mode 0 ends after the count, leaving q and qn as they were.
    if (mode == 0) return;
    const int n = PCMDIM.nts;
    const double eps = PCMOPT.eps;
    const int icomp = PCMOPT.icomp;
    const bool cpcm = PCMPAR.ief == 10;
    const bool say = PAR.maswrk != 0;
    if (say) {
        fwrite(6, "(/,1X,'Calculating apparent surface charges...')");
        fwrite(6, "(5X,'Using',I12,' words of memory.')", need);
        if (borrowed)
            fwrite(6, "(5X,I12,' words are borrowed from the integral buffer.')",
                   2 * (int64_t(PCMITR.mxdiis) + 1) * nshare);
    }
    std::vector<double> p(size_t(std::max(n, 1)));
    if (icomp != 0 && mode == 1) {
        // The nuclear charges, once a run, solved to the end.
        for (int t = 0; t < n; ++t) p[t] = -vn[t];
        // The nuclear charges are not solved again in later modes, so both iteration limits are
        // raised to at least 2000 for this one solution and put back at once, leaving the
        // electronic solution with the user's limits.
        const int32_t m1 = PCMITR.mxitr1, m2 = PCMITR.mxitr2;
        PCMITR.mxitr1 = std::max(m1, 2000);
        PCMITR.mxitr2 = std::max(m2, 2000);
        ascit(mode, p.data(), q);
        PCMITR.mxitr1 = m1;
        PCMITR.mxitr2 = m2;
        if (cpcm)
            for (int t = 0; t < n; ++t) q[t] *= (eps - 1) / eps;
        // Copied before the electronic solution overwrites q, and after the dielectric scaling, so
        // that qn and the later q are on the same footing.
        std::copy(q, q + n, qn);
        timit(0);
        if (say) lwrite(6, "Calculated nuclear charges, now doing electronic...");
    }
    // The right-hand side is the negative of the solute potential; the nuclear part is left out
    // when it has its own solution.
    for (int t = 0; t < n; ++t) p[t] = icomp != 0 ? -ve[t] : -(ve[t] + vn[t]);
    ascit(mode, p.data(), q);
    if (cpcm)
        for (int t = 0; t < n; ++t) q[t] *= (eps - 1) / eps;
    if (icomp == 0) {
        double sum = 0;
        for (int t = 0; t < n; ++t) sum += q[t];
        // By Gauss's law the charges should add up to -net*(eps - 1)/eps. For net = 1 and eps = 80
        // that is -0.9875. This branch reports the difference but does not correct it.
        if (say) fwrite(6, "(1X,'PCM ASC=',F18.10,' theoretical=  ',F18.10,/)", sum, net * (1 - eps) / eps + 0.0);  // + 0: a neutral system prints 0, not -0
    } else {
        // net + nel is the total nuclear charge. For a neutral system with 10 electrons and eps =
        // 80, the nuclear target is -9.875 and the electronic one 9.875, which cancel as they
        // should.
        const double qn0 = (net + nel) * (1 - eps) / eps, qe0 = nel * (eps - 1) / eps;
        double se = 0, sn = 0;
        for (int t = 0; t < n; ++t) {
            se += q[t];
            sn += qn[t];
        }
        double fn = 0, fe = 0;
        // This choice spreads the missing charge over the surface in proportion to tessera area,
        // so fn and fe are charges per unit area; the other branch scales each set, so there they
        // are plain factors. PCMCHG receives them in either meaning, depending on icomp.
        if (icomp == 1) {
            const double area = PCMPLY.area * 3.5710643086713887;
            fn = (qn0 - sn) / area;
            fe = (qe0 - se) / area;
            for (int t = 0; t < n; ++t) q[t] += qn[t] + (fn + fe) * PCMCAV.at[t];
        } else {
            // Scaling needs nonzero raw sums se and sn. A raw sum of 9.8 against a target of 9.875
            // gives a factor of about 1.00765.
            fe = qe0 / se;
            fn = qn0 / sn;
            for (int t = 0; t < n; ++t) q[t] = fe * q[t] + fn * qn[t];
        }
        PCMCHG.fn = fn;
        PCMCHG.fe = fe;
        double sum = 0;
        for (int t = 0; t < n; ++t) sum += q[t];
        if (say) {
            fwrite(6, "(1X,'PCM ASC=',F18.10,' normalised to=',F18.10)", se + sn, sum);
            fwrite(6, "(1X,'Nuclear factor=',F15.10,', electronic factor=',F15.10,/)", fn, fe);
        }
    }
    timit(0);
}


// ---------------------------------------------------------------- The run

void fmo_pcm_setup() {
    FmoPcmRun& r = FMOPCM;
    r = FmoPcmRun{};
    r.on = PCMPAR.ifmo != 0;
    if (!r.on) return;
    const int natf = FMOINF.natfmo, nf = FMOINF.nfg;
    const bool grp = world_scope();
    // The cavity is made with all processes in one scope, so the tessera data agree between
    // groups; the group scope is restored below.
    if (grp) gpxj_scope(0);
    // The cavity of the whole system: its atoms stand in the molecule record while the spheres
    // and tesserae are made.
    const Infoa keep = INFOA;
    const double* zan = fmo_d(FMO_ZANFMO);
    const double* c = fmo_d(FMO_CFMO);
    INFOA.nat = natf;
    for (int a = 1; a <= natf; ++a) {
        INFOA.zan[a] = zan[a - 1];
        // The FMO arrays are flat and start at 0, while the molecule record starts at 1, so atom 2
        // takes c[3], c[4] and c[5].
        for (int x = 0; x < 3; ++x) INFOA.c[a][x] = c[3 * (a - 1) + x];
    }
    // Room for the spheres the tessellation adds between the atoms, as a plain run has.
    inppcm(0, std::max(2000, natf), natf);
    if (PCMOPT.icav == 1) cavitm();
    if (PCMOPT.idisp == 1) disrpm();
    tesin(natf);
    makcvm();
    pedram();
    pcm_iter_reset();
    // Restored once the cavity is finished, so that the rest of the run sees the molecule it had
    // before.
    INFOA = keep;
    const int nproc = std::max(1, int(PAR.nproc));
    // Tesserae per process, rounded up: 1000 over 16 processes gives 999/16 + 1 = 63. It is worked
    // out before the return to group scope because fmo_pcm_solve uses it in the world scope.
    r.nshare = (PCMDIM.nts - 1) / nproc + 1;
    if (grp) gpxj_scope(1);
    PCMCHG.unz = 0;
    const size_t n = size_t(std::max(1, int(PCMDIM.nts)));
    r.q.assign(n, 0.0);
    r.qn.assign(n, 0.0);
    r.ve.assign(n, 0.0);
    r.vn.assign(n, 0.0);
    const int npair = FMOINF.nbody > 1 ? nf * (nf - 1) / 2 : 0;
    const int ntri = FMOINF.nbody > 2 ? nf * (nf - 1) * (nf - 2) / 6 : 0;
    // One table holds the monomers first, then pairs, then trimers. Four fragments at NBODY=3 need
    // 4 + 6 + 4 = 14 entries, with the first pair at index 4 and the first trimer at 10.
    r.ges.assign(size_t(nf + npair + ntri), 0.0);
    r.solv3.assign(size_t(3 * nf), 0.0);
    fmo_pcm_counts();
    bool borrowed = false;
    calcasc_need(r.nshare, 0, borrowed);
    // With additional spheres the spheres no longer match the atoms one to one, and the monomer
    // analysis depends on that match.
    if (PCMPLY.nsph != natf && PCMPLY.nesfp == 0) fmo_say("!!!Warning: PCM monomer analysis is invalid!!!");
}

// Sets the net charge from the fragment charges and the electron count from the nuclear charges: a
// nuclear sum of 20 with net charge 1 leaves 19 electrons. calcasc normalises the charges with
// both numbers, so they must follow any change of the fragment charges.
void fmo_pcm_counts() {
    FmoPcmRun& r = FMOPCM;
    if (!r.on) return;
    const int32_t* ich = fmo_i(FMO_ICHARG);
    const double* zan = fmo_d(FMO_ZANFMO);
    r.net = 0;
    double zsum = 0;
    for (int i = 0; i < FMOINF.nfg; ++i) r.net += ich[i];
    for (int a = 0; a < FMOINF.natfmo; ++a) zsum += zan[a];
    r.nel = zsum - r.net;
}

// Gives back the two cavity blocks and clears the on flag, which makes a second call harmless and
// turns the functions that test the flag into no-ops.
void fmo_pcm_release() {
    FmoPcmRun& r = FMOPCM;
    if (!r.on) return;
    retfm(PCMDIM.lentes);
    retfm(PCMDIM.lensph);
    r.on = false;
}

bool fmo_pcm_acts() {
    if (!FMOPCM.on) return false;
    const int step = FMORUN.istepf;
    // The free-monomer counterpoise correction (NBSSE=3) measures the basis in vacuum, as its
    // free monomers are computed.
    if (step == 5 && FMOOPT.nbsse == 3) return false;
    return step == 2 || step == 4 || step == 5 || step == 9;
}

// Adds the present charges' potential to the Hamiltonian of the current n-mer, in the steps
// fmo_pcm_acts allows. HCORE of that n-mer must be on file already, and record 311 is left for
// fmo_pcm_energy.
void fmo_pcm_potential() {
    const FmoPcmRun& r = FMOPCM;
    if (!fmo_pcm_acts()) return;
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    // The charges act on electrons: the matrix of -Q is added to the Hamiltonian.
    std::vector<double> mq(r.q.size());
    for (size_t t = 0; t < mq.size(); ++t) mq[t] = -r.q[t];
    std::vector<double> v(static_cast<size_t>(l2)), work(static_cast<size_t>(l2));
    pcm_potential_shells();
    pcmpot(work.data(), v.data(), mq.data(), PCMCAV.xt.data(), PCMCAV.yt.data(), PCMCAV.zt.data(), l2, 0);
}

// Contracts the packed density d with the matrix in record 311 and combines the result with
// PCMCHG.pc. Both must come from the same n-mer: pcmpot in mode 0 writes the record in this basis
// of n functions, and pcmnup sets pc.
double fmo_pcm_energy(const double* d, int n) {
    if (!FMOPCM.on) return 0.0;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> v(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), l2, 311, 0);
    double tr = 0;
    // The triangle stores an off-diagonal element once although it occurs twice in the full trace.
    // For n = 2 this is d0*v0 + 2*d1*v1 + d2*v2.
    for (int i = 1, k = 0; i <= n; ++i)
        for (int j = 1; j <= i; ++j, ++k) tr += (i == j ? 1.0 : 2.0) * d[k] * v[size_t(k)];
    PCMCHG.px = -tr;
    return 0.5 * (PCMCHG.px + PCMCHG.pc);
}

// Subtracts h times the density's potential from the run's ve, the minus sign being the electrons'
// charge. Contributions pile up over n-mers with their weights h, so ve must be cleared before a
// new round. The processes' shares are left unsummed, since fmo_pcm_solve sums them once for
// everything.
void fmo_pcm_electronic(const double* d, double h) {
    FmoPcmRun& r = FMOPCM;
    if (!r.on || h == 0) return;
    const int n = PCMDIM.nts;
    std::vector<double> phi(size_t(std::max(n, 1)), 0.0);
    const bool par = PAR.goparr() && PAR.nproc > 1;
    pcm_density_potential(d, phi.data(), PCMCAV.xt.data(), PCMCAV.yt.data(), PCMCAV.zt.data(), n, par ? PAR.me : 0,
                          par ? PAR.nproc : 1);
    for (int t = 0; t < n; ++t) r.ve[size_t(t)] -= h * phi[size_t(t)];
}

// Completes the potentials and solves for new charges, passing iter on as the mode of calcasc. The
// sums leave full arrays on every process, so ve and vn must be rebuilt before the next call;
// summing them again would multiply them by the number of processes.
void fmo_pcm_solve(int iter) {
    FmoPcmRun& r = FMOPCM;
    const bool grp = world_scope();
    if (grp) gpxj_scope(0);
    const int n = PCMDIM.nts;
    if (PAR.goparr() && PAR.nproc > 1 && n > 0) {
        pxj_gsumf(2418, r.ve.data(), n);
        pxj_gsumf(2418, r.vn.data(), n);
    }
    calcasc(iter, r.nshare, r.net, r.nel, 0, r.ve.data(), r.vn.data(), r.q.data(), r.qn.data());
    if (grp) gpxj_scope(1);
}

// Repeats the whole layer calculation in updated charges until the energy settles or NPCMIT passes
// are done, then adds the final stage at full NBODY if one is due. In an FMO3 run with IFMO=2,
// stage starts at 1 with NBODY set to 2; when those passes end it drops to 0, NBODY returns to 3
// and one more pass runs in fixed charges.
void fmo_pcm_passes() {
    FmoPcmRun& r = FMOPCM;
    FmoKeys& k = FMOKEY;
    // NPCMIT=2: a first pass without correlation gives the charges, the second computes the
    // correlated energies in them.
    const bool two_pass = k.npcmit == 2;
    // Copies of the user's correlation settings, since the uncorrelated first pass overwrites the
    // originals and the later pass needs them back.
    const std::vector<int32_t> mplevl = k.mplevl;
    const std::vector<Word8> cityp = k.cityp, cctyp = k.cctyp, tddft = k.tddft;
    bool corr = false;
    for (size_t l = 0; l < mplevl.size(); ++l)
        corr = corr || mplevl[l] != 0 || !(cityp[l] == "NONE") || !(cctyp[l] == "NONE") || !(tddft[l] == "NONE");
    // Starting from zero makes the first change equal to the whole energy, so a single pass does
    // not normally count as converged.
    double eprev = 0;
    // IFMO below NBODY (PCM[2] of an FMO3 run): the charges answer the monomers and pairs only, so
    // the passes run without trimers and one last stage at the full NBODY adds them in the
    // converged charges.
    const int32_t nbody = FMOINF.nbody;
    int stage = PCMPAR.ifmo < nbody ? 1 : 0;
    const int first_stage = stage;
    if (stage) FMOINF.nbody = PCMPAR.ifmo;
    bool unconverged = false;
    for (r.pass = 1;; ++r.pass) {
        const bool plain_pass = two_pass && corr && r.pass == 1;
        if (plain_pass) {
            fmo_say("Turning off correlation...");
            std::fill(k.mplevl.begin(), k.mplevl.end(), 0);
            for (auto* v : {&k.cityp, &k.cctyp, &k.tddft}) std::fill(v->begin(), v->end(), Word8("NONE"));
        }
        // The first pass solves the charges between its monomer sweeps, as PCM[1] does; the last
        // stage keeps them.
        r.fixed = stage != first_stage;
        FMO_STEPS.layers();
        if (plain_pass) {
            // Put back straight after the layers have run, so the second pass computes
            // correlation.
            k.mplevl = mplevl;
            k.cityp = cityp, k.cctyp = cctyp, k.tddft = tddft;
        }
        const double e = ENRGYS.w[3], de = e - eprev;
        eprev = e;
        if (stage == first_stage) fmo_fsay("(/,1X,'PCM iteration',I4,', convergence=',F15.9)", r.pass, de);
        // The two-pass scheme has no convergence test: it always counts as moved, which secures
        // its second pass.
        const bool moved = two_pass || std::fabs(de) >= k.cnvpcm;
        const bool more = stage == first_stage && r.pass < k.npcmit && moved;
        if (stage == first_stage) unconverged = moved;
        if (more || stage > 0) {
            // The charges of the monomers' and pairs' densities for the next pass.
            if (stage == first_stage && r.pass < k.npcmit) fmo_pcm_solve(2);
            // Leaves the charge passes when they have ended, or after the first pass of the
            // two-pass scheme, whose second pass is then the full NBODY stage itself.
            if (!more || (two_pass && stage > 0)) {
                --stage;
                FMOINF.nbody = nbody;
            }
            continue;
        }
        if (unconverged) {
            if (two_pass)
                fmo_fsay("(/,1X,'The FMO',I1,'/PCM[',I1,'(',I1,')] finished.')", int32_t(FMOINF.nbody), 1,
                         int32_t(PCMPAR.ifmo));
            else
                fmo_say("PCM[2] did not converge!");
        }
        break;
    }
    // The last pass ran at the full NBODY (less what its steps could not reach). A next driver
    // pass starts again from the guess.
    r.fixed = false;
    r.pass = 0;
}

// Makes count entries of ges, from first on, known to all processes. Flags in mine are counted
// from first, not from the table's start, and must agree between processes: where a flag is off, a
// process gets its own old value back instead of the sum. A null mine sums the whole range.
void fmo_pcm_gather(int first, int count, const std::vector<char>* mine) {
    FmoPcmRun& r = FMOPCM;
    if (!r.on || count <= 0) return;
    const bool grp = world_scope();
    if (grp) gpxj_scope(0);
    // Each value is held by the master of the process group that computed its n-mer; the values
    // gathered before are held by every process and would be multiplied by the sum.
    if (PAR.goparr() && PAR.nproc > 1) {
        double* g = r.ges.data() + first;
        std::vector<double> kept;
        if (mine != nullptr) {
            kept.assign(g, g + count);
            for (int q = 0; q < count; ++q)
                if (!(*mine)[size_t(q)]) g[q] = 0;
        }
        pxj_gsumf(2416, g, count);
        if (mine != nullptr)
            for (int q = 0; q < count; ++q)
                if (!(*mine)[size_t(q)]) g[q] = kept[size_t(q)];
    }
    if (grp) gpxj_scope(1);
}

// Sums a whole table across the run, so a value must be nonzero on one process only; one already
// shared would come back multiplied.
void fmo_pcm_gather_all(std::vector<double>& v) {
    if (!FMOPCM.on || v.empty()) return;
    const bool grp = world_scope();
    if (grp) gpxj_scope(0);
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(2416, v.data(), int64_t(v.size()));
    if (grp) gpxj_scope(1);
}

// Prints the solvent energies as a many-body expansion and adds the nonelectrostatic terms to
// etot, and to euncorr for a correlated run. gsum grows from the monomer sum by the pair and then
// the trimer corrections. The n-mer energies must have been gathered beforehand.
void fmo_pcm_summary(const Word8* frgnam, const std::vector<char>& separated, double& etot, double& euncorr,
                     bool correlated) {
    FmoPcmRun& r = FMOPCM;
    if (!r.on) return;
    const int nf = FMOINF.nfg;
    const double kcal = 627.51;
    fwrite(6, "(/,8X,'FMO-PCM properties.',/,8X,38('='))");
    fwrite(6, "(1X,'Ges is the energy of electrostatic interaction,')");
    fwrite(6, "(1X,'included in the individual n-mer and total FMO energies.')");
    fwrite(6, "(1X,'Internal energies are for solute only excluding all ','interactions with solvent.')");
    double gsum = 0;
    fwrite(6, "(/,4X,'I',17X,'Ges',5X,'Gcav',5X,'Gdisp',4X,'Grep',' (all in kcal/mol)')");
    for (int i = 1; i <= nf; ++i) {
        const double* s3 = &r.solv3[size_t(3 * (i - 1))];
        fwrite(6, "(I5,' (',A8,') ',4F9.3)", i, frgnam[i - 1], r.ges[size_t(i - 1)] * kcal, s3[0], s3[1], s3[2]);
        gsum += r.ges[size_t(i - 1)];
    }
    fwrite(6, "(/,1X,'Total Ges(',I1,')=',F10.3,' kcal/mol.')", 1, gsum * kcal);
    if (FMOINF.nbody >= 2) {
        fwrite(6, "(/,4X,'I    J',5X,'Ges,    dGes (kcal/mol)',/,1X,38('-'))");
        for (int i = 2, p = 0; i <= nf; ++i)
            for (int j = 1; j < i; ++j, ++p) {
                // Taken by reference, so that the sum put in for a separated pair is stored in the
                // table, where the trimer section reads it again.
                double& g = r.ges[size_t(nf + p)];
                // The pair's monomers as its own layer computed them.
                const int32_t* layer = fmo_i(FMO_LAYER);
                const size_t lp = size_t(std::min(layer[i - 1], layer[j - 1]) - 1);
                const std::vector<double>& gm = lp < r.gesl.size() ? r.gesl[lp] : r.ges;
                const double gi = gm[size_t(i - 1)], gj = gm[size_t(j - 1)];
                // A separated pair has no solvent energy of its own: that of its two monomers.
                if (separated[size_t(p)]) g = gi + gj;
                // Only what the pair adds beyond its monomers enters the total: g = -0.030 with
                // monomers -0.010 and -0.012 adds -0.008.
                const double dg = g - gi - gj;
                gsum += dg;
                fwrite(6, "(2I5,2F9.3)", i, j, g * kcal, dg * kcal);
            }
        fwrite(6, "(/,1X,'Total Ges(',I1,')=',F10.3,' kcal/mol.')", 2, gsum * kcal);
    }
    if (FMOINF.nbody >= 3) {
        const int npair = nf * (nf - 1) / 2;
        // Index of pair (a, b) with a > b, in the order of the pair loop above: (2,1), (3,1) and
        // (3,2) are pairs 0, 1 and 2.
        auto pair = [&](int a, int b) { return r.ges[size_t(nf + (a - 1) * (a - 2) / 2 + b - 1)]; };
        fwrite(6, "(/,4X,'I    J    K',5X,'Ges,    dGes (kcal/mol)',/,1X,38('-'))");
        for (int i = 3, t = 0; i <= nf; ++i)
            for (int j = 2; j < i; ++j)
                for (int k = 1; k < j; ++k, ++t) {
                    const double g = r.ges[size_t(nf + npair + t)];
                    // A trimer left out has no entry and is neither printed nor summed.
                    if (g == 0) continue;
                    // Its monomers and pairs as its own layer computed them (a pair of two
                    // fragments above it for the trimers only; every trimer is layer 1's in the
                    // two-layer FMO3-RHF/FMO2-MP2 mode).
                    const int32_t* layer = fmo_i(FMO_LAYER);
                    const size_t lt = (FMOOPT.ixesp & 64) ? 0 : size_t(std::min({layer[i - 1], layer[j - 1], layer[k - 1]}) - 1);
                    const std::vector<double>& gm = lt < r.gesl.size() ? r.gesl[lt] : r.ges;
                    auto pairl = [&](int a, int b) {
                        // The common table serves when the pair's own layer is the trimer's, or
                        // when no separate table exists for that layer. Otherwise the pair energy
                        // must be taken at the trimer's layer, or the correction would mix two
                        // levels of calculation.
                        if (lt >= r.gesx.size() || size_t(std::min(layer[a - 1], layer[b - 1]) - 1) == lt) return pair(a, b);
                        const size_t pr = size_t((a - 1) * (a - 2) / 2 + b - 1);
                        return separated[pr] ? gm[size_t(a - 1)] + gm[size_t(b - 1)] : r.gesx[lt][pr];
                    };
                    // Inclusion and exclusion: the pairs taken off contain each monomer twice, so
                    // the monomers are added back once. What remains is the pure three-body part.
                    const double dg = g + gm[size_t(i - 1)] + gm[size_t(j - 1)] + gm[size_t(k - 1)] - pairl(i, j) -
                                      pairl(i, k) - pairl(j, k);
                    gsum += dg;
                    fwrite(6, "(3I5,2F9.3)", i, j, k, g * kcal, dg * kcal);
                }
        fwrite(6, "(/,1X,'Total Ges(',I1,')=',F10.3,' kcal/mol.')", 3, gsum * kcal);
    }
    const double gcav = PCMPRT.gcavp;
    const double gcavp = PCMOPT.icav == 1 ? gcav : 0.0;
    double grep = 0;
    if (PCMOPT.idisp == 0)
        PCMPRT.gdisp = 0.0;
    else
        grep = PCMPRT.grep;
    // The nonelectrostatic terms are in kcal/mol and gsum in hartree, so the former are divided
    // before the addition.
    const double gtot = (gcav + PCMPRT.gdisp + grep) / kcal + gsum;
    // The n-mer energies already include the electrostatic part, so gsum is taken off again to
    // avoid counting it twice.
    etot += gtot - gsum;
    if (correlated) euncorr += gtot - gsum;
    fwrite(6, "(/,1X,'ELECTROSTATIC INTERACTION  =',F12.3,' KCAL/MOL')", gsum * kcal);
    fwrite(6, "(1X,'PIEROTTI CAVITATION ENERGY =',F12.3,' KCAL/MOL')", gcavp);
    fwrite(6, "(1X,'DISPERSION FREE ENERGY     =',F12.3,' KCAL/MOL')", PCMPRT.gdisp);
    fwrite(6, "(1X,'REPULSION FREE ENERGY      =',F12.3,' KCAL/MOL')", grep);
    fwrite(6, "(1X,'TOTAL INTERACTION          =',F12.3,' KCAL/MOL')", gtot * kcal);
    const char* label = correlated ? "   " : " un";
    fwrite(6, "(/,1X,'    Free ',A3,'correlated energy in solvent=',F19.9)", label, etot);
    // The internal energy removes the full interaction, electrostatic part included, from the free
    // energy.
    fwrite(6, "(1X,'Internal ',A3,'correlated energy in solvent=',F19.9)", label, etot - gtot);
    if (correlated) {
        fwrite(6, "(1X,'    Free ',A3,'correlated energy in solvent=',F19.9)", " un", euncorr);
        fwrite(6, "(1X,'Internal ',A3,'correlated energy in solvent=',F19.9)", " un", euncorr - gtot);
    }
}

}  // namespace korvid
