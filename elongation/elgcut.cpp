// A step on a cut chain: the fragment cut off the basis in an earlier step still acts on the
// current molecule through its nuclei and its frozen density. Its atoms, primitives and shells
// are appended behind the current tables (the live counts stay those of the current molecule);
// the one-electron terms that couple the two come from a pass over the extended tables, the
// two-electron ones from the integrals with a fragment shell, computed once per step into the
// EGINTA file (EGINTB for those among the fragment's shells), which the frozen part of the Fock
// matrix and the energy of the whole chain read; a direct SCF computes them straight into G.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/elongation.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "elongation/elg_files.h"
#include "elongation/elg_internal.h"
#include "input/efield.h"
#include "input/masses.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "integrals/quartet_walk.h"
#include "integrals/rys2e.h"
#include "integrals/schwarz.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

CutChain CUT_CHAIN;

ExtendedCounts::ExtendedCounts(const CutChain& c) : nat(INFOA.nat), num(INFOA.num), nsh(NSHEL.nshell) {
    INFOA.nat = c.natx, INFOA.num = c.nnew, NSHEL.nshell = c.nshx;
    for (int i = 1; i <= c.nnew; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
}

ExtendedCounts::~ExtendedCounts() { INFOA.nat = nat, INFOA.num = num, NSHEL.nshell = nsh; }

namespace {

bool master() { return PAR.maswrk != 0; }

// A finite-field run hands its field over in FLDCUT; the one-electron matrices of the step hold
// it already.
bool finite_field_run() { return RUNOPT.runtyp == "FFIELD"; }

int64_t tri(int64_t n) { return n * (n + 1) / 2; }

// Sum over i, j of a(i,j) b(i,j) for packed symmetric a and b of order n.
double trace_packed(const double* a, const double* b, int n) {
    double s = 0;
    for (int i = 1; i <= n; ++i) {
        const int64_t r = tri(i - 1);
        for (int j = 1; j < i; ++j) s += 2 * a[r + j - 1] * b[r + j - 1];
        s += a[r + i - 1] * b[r + i - 1];
    }
    return s;
}

// The images of the appended atoms and shells under every operation of the point group. The
// current molecule is carried into itself, so an operation that keeps the whole chain carries
// the fragment into itself: an atom of the fragment must land on one of the fragment's, with
// the same charge and the same shells. A group whose operations move the fragment elsewhere
// (a plane or axis across the chain) does not describe the whole chain.
void fragment_images(int nat, int natc, int nsh, int nshc) {
    std::vector<std::vector<int>> shells(size_t(natc) + 1);
    for (int s = nsh + 1; s <= nsh + nshc; ++s) shells[size_t(NSHEL.katom[s] - nat)].push_back(s);
    for (int a = 1; a <= natc; ++a)
        for (int t = 2; t <= SYMTRY.nt; ++t) {
            const int at = nat + a;
            local(INFOA.c[at][0], INFOA.c[at][1], INFOA.c[at][2], TRANSF.xsmal, TRANSF.ysmal, TRANSF.zsmal);
            trans(9 * (t - 1));
            rot();
            const double img[3] = {TRANSF.xp, TRANSF.yp, TRANSF.zp};
            int b = 0;
            for (int q = 1; q <= natc && b == 0; ++q) {
                double r2 = 0;
                for (int k = 0; k < 3; ++k) r2 += std::pow(img[k] - INFOA.c[nat + q][k], 2);
                if (r2 <= 1.0e-10) b = q;
            }
            const std::vector<int>& sa_list = shells[size_t(a)];
            bool same = b != 0 && INFOA.zan[nat + b] == INFOA.zan[at] && shells[size_t(b)].size() == sa_list.size();
            for (size_t n = 0; same && n < sa_list.size(); ++n) {
                const int sa = sa_list[n], sb = shells[size_t(b)][n];
                same = NSHEL.ktype[sa] == NSHEL.ktype[sb] && NSHEL.kmin[sa] == NSHEL.kmin[sb] &&
                       NSHEL.kmax[sa] == NSHEL.kmax[sb];
            }
            if (!same) {
                if (master())
                    fwrite(6, "(1X,'OPERATION',I3,' OF THE POINT GROUP DOES NOT CARRY ATOM',I5,' OF THE CUT-OFF "
                              "FRAGMENT ONTO AN ATOM OF THE FRAGMENT: THE GROUP OF A STEP ON A CUT CHAIN MUST KEEP THE "
                              "WHOLE CHAIN, CUT-OFF FRAGMENT INCLUDED (USE A GROUP THAT DOES, OR C1).')",
                           t, a);
                abrt();
            }
            SYMTRY.mapctr[at][t] = nat + b;
            for (size_t n = 0; n < sa_list.size(); ++n) SYMSHL.mapshl[sa_list[n]][t] = shells[size_t(b)][n];
        }
}

// With a point group the passes keep one quartet of each set the operations carry into one
// another, the largest in (I, J, K, L) order, weighted by the set's size; the matrices they
// build are skeletons, made whole by the symmetrisation over the operations. 0: not kept.
double skeleton_weight(int i, int j, int k, int l) {
    int fixed = 1;
    for (int t = 2; t <= SYMTRY.nt; ++t) {
        const auto& m = SYMSHL.mapshl;
        int a = m[i][t], b = m[j][t], p = m[k][t], q = m[l][t];
        if (a < b) std::swap(a, b);
        if (p < q) std::swap(p, q);
        if (a < p || (a == p && b < q)) std::swap(a, p), std::swap(b, q);
        const std::array<int, 4> img{a, b, p, q}, own{i, j, k, l};
        if (img > own) return 0;
        if (img == own) ++fixed;
    }
    return double(SYMTRY.nt) / fixed;
}

}  // namespace

void cutinf(CutChain& c, int nhb) {
    c = CutChain{};
    elg_read_ints(ELGCUT_UNIT, "ELGCUT", 1, 6, true);
    const std::vector<int32_t> cnt = elg_read_ints(ELGCUT_UNIT, "ELGCUT", 2, 6, false);
    const int natc = cnt[0], nbf = cnt[1], nshc = cnt[2], nprc = cnt[4], nstore = cnt[5];
    c.nec = cnt[3];
    const int nat = INFOA.nat, nsh = NSHEL.nshell, num = INFOA.num;
    if (nat + natc > MXATM || nsh + nshc > MXSH || num + nbf > 8192 || natc < 1 || nbf < 1 || nshc < 1 ||
        nstore < nbf) {
        if (master())
            fwrite(6, "(1X,'THE CUT-OFF FRAGMENT OF ELGCUT (',I0,' ATOMS,',I0,' FUNCTIONS,',I0,' SHELLS) DOES NOT FIT "
                      "BEHIND THIS MOLECULE.')",
                   natc, nbf, nshc);
        abrt();
    }
    c.mass = elg_read_reals(ELGCUT_UNIT, "ELGCUT", 3, natc, false);
    c.xyz = elg_read_reals(ELGCUT_UNIT, "ELGCUT", 4, 4 * int64_t(natc), false);
    c.prim = elg_read_reals(ELGCUT_UNIT, "ELGCUT", 5, 6 * int64_t(nprc), false);
    c.shells = elg_read_ints(ELGCUT_UNIT, "ELGCUT", 6, 5 * int64_t(nshc), false);
    c.mass.resize(size_t(natc)), c.xyz.resize(size_t(4 * natc)), c.prim.resize(size_t(6 * nprc));
    c.shells.resize(size_t(5 * nshc));
    c.natc = natc, c.nshc = nshc, c.nprc = nprc;
    const std::vector<double>& xyz = c.xyz;
    const std::vector<double>& prim = c.prim;
    const std::vector<int32_t>& shells = c.shells;
    // The kept functions that couple to the fragment: the rows of the cut step after the cut-off
    // ones, less that step's terminal functions, which left the chain since.
    c.nold = num, c.nadd = nbf, c.nnew = num + nbf;
    c.ncpl = std::clamp(nstore - nbf - nhb, 0, num);
    const int64_t lrec = tri(nbf) + int64_t(nstore - nbf) * nbf;
    const std::vector<double> cols = elg_read_reals(ELGCUT_UNIT, "ELGCUT", 7, lrec, false);
    c.dcut.assign(cols.begin(), cols.begin() + tri(nbf) + int64_t(c.ncpl) * nbf);
    // Both open-shell types keep a density per spin.
    c.uhf = WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF";
    if (c.uhf) {
        const std::vector<double> colb = elg_read_reals(ELGCUT_UNIT, "ELGCUT", 8, lrec, false);
        c.dcutb.assign(colb.begin(), colb.begin() + tri(nbf) + int64_t(c.ncpl) * nbf);
    }
    seqrew(ELGCUT_UNIT);
    // A deck that still holds the atoms cut off would put two nuclei on one point.
    for (int a = 1; a <= natc; ++a)
        for (int b = 1; b <= nat; ++b) {
            double r2 = 0;
            for (int k = 0; k < 3; ++k) r2 += std::pow(xyz[size_t(4 * (a - 1) + 1 + k)] - INFOA.c[b][k], 2);
            if (r2 < 1.0e-6) {
                if (master())
                    fwrite(6, "(1X,'ATOM',I5,' OF THIS MOLECULE LIES ON ATOM',I5,' OF THE CUT-OFF FRAGMENT: THE DECK OF "
                              "A STEP ON A CUT CHAIN LEAVES OUT THE ATOMS CUT OFF.')",
                           b, a);
                abrt();
            }
        }
    for (int a = 1; a <= natc; ++a) {
        const int at = nat + a;
        INFOA.zan[at] = xyz[size_t(4 * (a - 1))];
        for (int k = 0; k < 3; ++k) INFOA.c[at][k] = xyz[size_t(4 * (a - 1) + 1 + k)];
        INFOA.ian[at] = int32_t(std::lround(INFOA.zan[at]));
        SYMTRY.mapctr[at][1] = at;
    }
    const int p0 = NSHEL.kstart[nsh] + NSHEL.kng[nsh] - 1;
    if (p0 + nprc > MXGTOT) {
        if (master()) lwrite(6, "THE PRIMITIVES OF THE CUT-OFF FRAGMENT DO NOT FIT BEHIND THIS MOLECULE.");
        abrt();
    }
    for (int p = 1; p <= nprc; ++p) {
        const double* q = prim.data() + size_t(6 * (p - 1));
        NSHEL.ex[p0 + p] = q[0], NSHEL.cs[p0 + p] = q[1], NSHEL.cp[p0 + p] = q[2], NSHEL.cd[p0 + p] = q[3];
        NSHEL.cf[p0 + p] = q[4], NSHEL.cg[p0 + p] = q[5], NSHEL.ch[p0 + p] = 0, NSHEL.ci[p0 + p] = 0;
    }
    for (int s = 1; s <= nshc; ++s) {
        const int sh = nsh + s, prev = sh - 1;
        const int32_t* q = shells.data() + size_t(5 * (s - 1));
        NSHEL.katom[sh] = q[0] + nat, NSHEL.ktype[sh] = q[1], NSHEL.kng[sh] = q[2];
        NSHEL.kmin[sh] = q[3], NSHEL.kmax[sh] = q[4];
        NSHEL.kloc[sh] = NSHEL.kloc[prev] + NSHEL.kmax[prev] - NSHEL.kmin[prev] + 1;
        NSHEL.kstart[sh] = NSHEL.kstart[prev] + NSHEL.kng[prev];
        SYMSHL.mapshl[sh][1] = sh;
    }
    const int last = nsh + nshc;
    if (NSHEL.kloc[last] + NSHEL.kmax[last] - NSHEL.kmin[last] != c.nnew) {
        if (master()) lwrite(6, "THE SHELLS OF THE CUT-OFF FRAGMENT IN ELGCUT DO NOT SPAN ITS BASIS FUNCTIONS.");
        abrt();
    }
    fragment_images(nat, natc, nsh, nshc);
    c.natx = nat + natc, c.nshx = last;
    c.on = true;
}

void cut_attraction(const CutChain& c, double* h) {
    const int64_t l2 = tri(c.nold);
    std::vector<double> hc(l2), sc(l2), tc(l2), he(l2), se(l2), te(l2);
    one_electron_matrices(hc.data(), sc.data(), tc.data(), nullptr, l2);
    // The current shell pairs with every nucleus of the whole chain: the current block of the
    // whole chain's matrix, without its pairs with a fragment shell.
    const OneRange saved = ONE_RANGE;
    ONE_RANGE = OneRange{1, c.nshx - c.nshc, 1, 0, 1, c.natx};
    one_electron_matrices(he.data(), se.data(), te.data(), nullptr, l2);
    ONE_RANGE = saved;
    // Only the nuclei differ between the two current blocks.
    for (int64_t k = 0; k < l2; ++k) h[k] += he[k] - hc[k];
}

void cut_oneei() {
    CutChain c;
    cutinf(c, 0);
    const int64_t l2 = tri(INFOA.num);
    std::vector<double> h(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), l2, 11, 0);
    cut_attraction(c, h.data());
    dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), l2, 11, 0);
}

std::vector<double> dencut(const CutChain& c, const double* d) { return dencut(c, d, c.dcut); }

std::vector<double> dencut(const CutChain& c, const double* d, const std::vector<double>& cols) {
    const int n0 = c.nold, k = c.nadd;
    std::vector<double> dx(size_t(tri(c.nnew)), 0.0);
    std::copy_n(d, tri(n0), dx.data());
    for (int i = 1; i <= k; ++i)
        for (int j = 1; j <= i; ++j) dx[size_t(tri(n0 + i - 1) + n0 + j - 1)] = cols[size_t(tri(i - 1) + j - 1)];
    for (int r = 1; r <= c.ncpl; ++r)
        for (int j = 1; j <= k; ++j)
            dx[size_t(tri(n0 + j - 1) + r - 1)] = cols[size_t(tri(k) + int64_t(r - 1) * k + j - 1)];
    return dx;
}

int64_t addint(const CutChain& c, bool fragment, const IntegralSink& sink, const double* dx) {
    int64_t skipped = 0;
    ExtendedCounts ext(c);
    // The engines' coefficient maxima of the appended primitives.
    eripre();
    set_quartet_layout();
    const int nsh = c.nshx - c.nshc, nshx = c.nshx;
    const int64_t nang = SHLEXC.nangm;
    std::vector<double> block(static_cast<size_t>(nang * nang * nang * nang)), ddij(static_cast<size_t>(RYS_PAIR_WORK));
    const int64_t nsh2 = int64_t(nshx) * (nshx + 1) / 2;
    // Screened only with the Schwarz switch of $INTGRL on, as the ordinary pass.
    const bool schwrz = INTOPT.schwrz != 0;
    std::vector<double> xints;
    if (schwrz) {
        xints.assign(size_t(nsh2), 0.0);
        schwarz_bounds(xints.data(), block.data(), ddij.data(), nsh2, INTFIL.inttyp, false);
    }
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    const double cutoff = std::min(SHLT.cutoff, 1.0e-10);
    auto pk = [](int a, int b) { return size_t(a) * (a - 1) / 2 + size_t(b) - 1; };
    // Direct passes weigh the bound by the largest density element the quartet's updates take
    // (dsh: the largest |dx| of each shell pair).
    std::vector<double> dsh;
    std::vector<int32_t> iash;
    if (dx && schwrz) {
        dsh.assign(size_t(nsh2), 0.0);
        iash.assign(size_t(nshx) + 1, 0);
        for (int s = 1; s <= nshx; ++s) iash[size_t(s)] = s * (s - 1) / 2;
        for (int a = 1; a <= nshx; ++a)
            for (int b = 1; b <= a; ++b) {
                double m = 0;
                for (int mu = NSHEL.kloc[a]; mu <= NSHEL.kloc[a] + NSHEL.kmax[a] - NSHEL.kmin[a]; ++mu)
                    for (int nu = NSHEL.kloc[b]; nu <= NSHEL.kloc[b] + NSHEL.kmax[b] - NSHEL.kmin[b]; ++nu) {
                        const int p = std::max(mu, nu), q = std::min(mu, nu);
                        m = std::max(m, std::abs(dx[tri(p - 1) + q - 1]));
                    }
                dsh[pk(a, b)] = m;
            }
    }
    const bool par = PAR.goparr();
    const int nt = SYMTRY.nt;
    // The largest bound of the pairs (k, l'), l' <= l: a row of quartets (fixed I, J, K) whose
    // largest bound already fails the test is passed over whole and counted as the test counts
    // it, so that the integrals, their order and the printed count stay the same. (With a point
    // group some quartets of a row are not kept at all and each is looked at.)
    std::vector<double> rowmax;
    double dwmax = 1.0;
    const bool rows = schwrz && nt == 1;
    if (rows) {
        rowmax.assign(size_t(nsh2), 0.0);
        for (int k = 1; k <= nshx; ++k) {
            double m = 0;
            for (int l = 1; l <= k; ++l) rowmax[pk(k, l)] = m = std::max(m, xints[pk(k, l)]);
        }
        if (dx) dwmax = 4 * *std::max_element(dsh.begin(), dsh.end());
    }
    int64_t task = -1;
    // Quartets (IJ|KL), I >= J, K >= L, pair IJ >= pair KL: the fragment shells are numbered
    // last, so I is a fragment shell whenever any is.
    for (int i = nsh + 1; i <= nshx; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k) {
                if (par && ++task % PAR.nproc != PAR.me) continue;
                const int lmax = k == i ? j : k, nlow = std::min(lmax, nsh);
                const int base = 1 + int(j > nsh) + int(k > nsh);
                const bool low = (base >= 3) == fragment, high = (base + 1 >= 3) == fragment;
                if (!low && (!high || lmax <= nsh)) continue;
                if (rows && xints[pk(i, j)] * rowmax[pk(k, lmax)] * dwmax < cutoff) {
                    skipped += (low ? nlow : 0) + (high ? lmax - nlow : 0);
                    continue;
                }
                for (int l = 1; l <= lmax; ++l) {
                    const int ncut = 1 + int(j > nsh) + int(k > nsh) + int(l > nsh);
                    if ((ncut >= 3) != fragment) continue;
                    const double weight = nt > 1 ? skeleton_weight(i, j, k, l) : 1.0;
                    if (weight == 0) continue;
                    if (schwrz) {
                        const double dw = dx ? schwdn(dsh.data(), i, j, k, l, iash.data()) : 1.0;
                        if (xints[pk(i, j)] * xints[pk(k, l)] * dw < cutoff) {
                            ++skipped;
                            continue;
                        }
                    }
                    shellquart(i, j, k, l, block.data());
                    for_unique_integrals(block.data(), cutoff, [&](double v, int a, int b, int p, int q) {
                        if (a < b) std::swap(a, b);
                        if (p < q) std::swap(p, q);
                        if (a < p || (a == p && b < q)) std::swap(a, p), std::swap(b, q);
                        if (a == b) v *= 0.5;
                        if (p == q) v *= 0.5;
                        if (a == p && b == q) v *= 0.5;
                        sink(v * weight, a, b, p, q);
                    });
                }
            }
    return skipped;
}

EgintWriter::EgintWriter(int unit) : unit_(unit), nintmx_(INTFIL.nintmx > 0 ? INTFIL.nintmx : 15000) {
    buf_.assign(size_t(nintmx_), 0.0);
    lab_.assign(size_t(2 * nintmx_), 0);
    seqrew(unit_);
}

void EgintWriter::put(double v, int i, int j, int k, int l) {
    if (n_ == nintmx_) flush(nintmx_);
    buf_[size_t(n_)] = v;
    lab_[size_t(2 * n_)] = int32_t(uint32_t(i) << 16 | uint32_t(j));
    lab_[size_t(2 * n_ + 1)] = int32_t(uint32_t(k) << 16 | uint32_t(l));
    ++n_, ++count_;
}

void EgintWriter::flush(int32_t count) {
    pwrt(unit_, buf_.data(), lab_.data(), count, nintmx_, 2 * nintmx_);
    n_ = 0;
}

void EgintWriter::finish() {
    flush(-n_);
    piece_series_trim(unit_);
    seqrew(unit_);
}

void egint_read(int unit, const IntegralSink& sink) {
    const int64_t nintmx = INTFIL.nintmx > 0 ? INTFIL.nintmx : 15000;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> lab(static_cast<size_t>(2 * nintmx));
    seqrew(unit);
    for (;;) {
        int32_t n = 0;
        prd(unit, buf.data(), lab.data(), n, nintmx, 2 * nintmx);
        if (std::abs(int64_t(n)) > nintmx) {
            if (master())
                lwrite(6, "THE ELONGATION INTEGRAL FILE ON UNIT", unit, " HOLDS A RECORD OF", n, " INTEGRALS.");
            abrt();
        }
        for (int m = 0; m < std::abs(n); ++m) {
            const uint32_t w1 = uint32_t(lab[size_t(2 * m)]), w2 = uint32_t(lab[size_t(2 * m + 1)]);
            sink(buf[size_t(m)], int(w1 >> 16), int(w1 & 0xffffu), int(w2 >> 16), int(w2 & 0xffffu));
        }
        if (n <= 0) break;
    }
    seqrew(unit);
}

namespace {

// Packed position (0-based) of the pair (p, q), either order.
inline int64_t at(int p, int q) { return p >= q ? tri(p - 1) + q - 1 : tri(q - 1) + p - 1; }

}  // namespace

void finish_g(std::vector<double>& g, int n) {
    for (double& x : g) x *= 0.5;
    for (int i = 1; i <= n; ++i) g[size_t(tri(i)) - 1] *= 2.0;
}

void current_block_update(double* g, int n0, const double* dj, const double* dk, double v, int i, int j, int k,
                          int l) {
    if (j > n0) {
        g[at(k, l)] += 4 * v * dj[at(i, j)];
    } else if (k > n0) {
        g[at(j, l)] -= v * dk[at(i, k)];
    } else {
        g[at(k, l)] += 4 * v * dj[at(i, j)];
        g[at(j, k)] -= v * dk[at(i, l)];
        g[at(j, l)] -= v * dk[at(i, k)];
    }
}

void fragment_update(double* g, int n0, const double* dj, const double* dk, double v, int i, int j, int k, int l,
                     bool all) {
    const int64_t ij = at(i, j), kl = at(k, l), ik = at(i, k), il = at(i, l), jk = at(j, k), jl = at(j, l);
    // Every update lands on an element with a fragment index: i always is one.
    g[ij] += 4 * v * dj[kl];
    g[ik] -= v * dk[jl];
    g[il] -= v * dk[jk];
    if (all || j > n0 || k > n0) {
        g[jk] -= v * dk[il];
        if (all || k > n0) g[kl] += 4 * v * dj[ij];
        if (all || j > n0) g[jl] -= v * dk[ik];
    }
}

namespace {

bool direct_scf() { return OPTSCF.dirscf != 0; }

// With a separate exchange density the direct passes screen by the larger of the two elements
// (empty when both are one density).
std::vector<double> screening_density(const double* dj, const double* dk, int64_t l2) {
    if (dj == dk) return {};
    std::vector<double> w(static_cast<size_t>(l2));
    for (int64_t e = 0; e < l2; ++e) w[size_t(e)] = std::max(std::abs(dj[e]), std::abs(dk[e]));
    return w;
}

// The coupling integrals into EGINTA, once a step; each also goes to also when given, in the
// order the file keeps them.
void write_eginta(CutChain& c, const IntegralSink& also = nullptr) {
    if (c.coupling_made) return;
    EgintWriter w(EGINTA_UNIT);
    const int64_t skipped = addint(c, false, [&](double v, int i, int j, int k, int l) {
        w.put(v, i, j, k, l);
        if (also) also(v, i, j, k, l);
    });
    w.finish();
    report_skipped(skipped);
    c.coupling_made = true;
}

}  // namespace

std::vector<double> hstelg(CutChain& c, const double* dx, const double* dk) {
    const int n0 = c.nold;
    if (!dk) dk = dx;
    const std::vector<double> ws = screening_density(dx, dk, tri(c.nnew));
    std::vector<double> g(size_t(tri(n0)), 0.0);
    const IntegralSink add = [&](double v, int i, int j, int k, int l) {
        current_block_update(g.data(), n0, dx, dk, v, i, j, k, l);
    };
    // Direct SCF keeps no integral file: the coupling integrals go straight into G.
    if (direct_scf()) {
        addint(c, false, add, ws.empty() ? dx : ws.data());
    } else if (!c.coupling_made) {
        // The pass that writes the file builds G on the way: the same integrals in the same order
        // as a read of it.
        write_eginta(c, add);
    } else {
        egint_read(EGINTA_UNIT, add);
    }
    finish_g(g, n0);
    return g;
}

std::vector<double> addtwo(CutChain& c, const double* dx, const double* dk) {
    return std::move(addtwo_pairs(c, {{dx, dk ? dk : dx}})[0]);
}

std::vector<std::vector<double>> addtwo_pairs(CutChain& c,
                                              const std::vector<std::pair<const double*, const double*>>& dens) {
    const int n0 = c.nold;
    const int64_t l2e = tri(c.nnew);
    // The direct passes screen by the largest element any of the densities takes.
    std::vector<double> ws;
    for (const auto& [dj, dk] : dens) {
        const std::vector<double> w = screening_density(dj, dk, l2e);
        const double* src = w.empty() ? dj : w.data();
        if (ws.empty()) ws.assign(size_t(l2e), 0.0);
        for (int64_t e = 0; e < l2e; ++e) ws[size_t(e)] = std::max(ws[size_t(e)], std::abs(src[e]));
    }
    std::vector<std::vector<double>> g(dens.size(), std::vector<double>(size_t(l2e), 0.0));
    auto update = [&](double v, int i, int j, int k, int l, bool all) {
        for (size_t m = 0; m < dens.size(); ++m)
            fragment_update(g[m].data(), n0, dens[m].first, dens[m].second, v, i, j, k, l, all);
    };
    if (direct_scf()) {
        if (master()) lwrite(6, "DIRECT SCF CALCULATION, SCHWRZ=", INTOPT.schwrz != 0);
        int64_t nint = 0, skipped = 0;
        for (bool frag : {false, true})
            skipped += addint(
                c, frag,
                [&](double v, int i, int j, int k, int l) {
                    ++nint;
                    update(v, i, j, k, l, frag);
                },
                ws.data());
        if (PAR.goparr()) {
            std::vector<double> cnt{double(nint), double(skipped)};
            pxj_gsumf(2174, cnt.data(), 2);
            nint = int64_t(cnt[0]), skipped = int64_t(cnt[1]);
        }
        if (master()) lwrite(6, nint, " NON-ZERO INTEGRALS", skipped, " SKIPPED BLOCKS");
    } else {
        // The coupling integrals of the SCF, then those among three or four fragment shells,
        // written here.
        write_eginta(c);
        egint_read(EGINTA_UNIT, [&](double v, int i, int j, int k, int l) { update(v, i, j, k, l, false); });
        EgintWriter w(EGINTB_UNIT);
        report_skipped(addint(c, true, [&](double v, int i, int j, int k, int l) { w.put(v, i, j, k, l); }));
        w.finish();
        egint_read(EGINTB_UNIT, [&](double v, int i, int j, int k, int l) { update(v, i, j, k, l, true); });
    }
    for (std::vector<double>& gm : g) {
        finish_g(gm, c.nnew);
        if (PAR.goparr()) pxj_gsumf(2172, gm.data(), int64_t(gm.size()));
    }
    // With a point group these are skeletons: their traces with the densities, which the
    // operations keep, are the whole matrices' (the energy of the whole chain takes nothing else).
    return g;
}

void report_skipped(int64_t skipped) {
    std::vector<double> x{double(skipped)};
    if (PAR.goparr()) pxj_gsumf(2175, x.data(), 1);
    if (master() && OUTPUT.nprint != -5)
        fwrite(6, "(1X,'SCHWARZ INEQUALITY TEST SKIPPED',I10,' INTEGRAL BLOCKS.')", int64_t(x[0]));
}

void cut_fock2e(const double* /*d*/, double* f) {
    CutChain& c = CUT_CHAIN;
    // The fragment's density and its couplings stay frozen through the SCF, and G is linear in
    // the density: their part of the current block is built once, from the coupling integrals
    // (kept in EGINTA for the energy of the whole chain, or computed directly); the ordinary
    // build of the current density over the current functions gives the rest.
    if (c.gfrozen.empty()) {
        std::vector<double> dx = dencut(c, std::vector<double>(size_t(tri(c.nold)), 0.0).data());
        c.gfrozen = hstelg(c, dx.data());
        if (PAR.goparr()) pxj_gsumf(2173, c.gfrozen.data(), int64_t(c.gfrozen.size()));
    }
    for (size_t k = 0; k < c.gfrozen.size(); ++k) f[k] += c.gfrozen[k];
}

void cut_add_frozen(double* d) {
    const CutChain& c = CUT_CHAIN;
    for (size_t k = 0; k < c.da.size(); ++k) d[k] += c.da[k];
}

void cut_ufock2e(double* fa, double* fb) {
    CutChain& c = CUT_CHAIN;
    // Spin s sees the Coulomb field of both frozen densities and the exchange of its own:
    // G(s) = J[Da + Db] - K[Ds], built once as for the closed shell.
    if (c.gfrozen.empty()) {
        const std::vector<double> zero(size_t(tri(c.nold)), 0.0);
        const std::vector<double> xa = dencut(c, zero.data(), c.dcut), xb = dencut(c, zero.data(), c.dcutb);
        std::vector<double> xt(xa.size()), ka(xa.size()), kb(xa.size());
        for (size_t e = 0; e < xa.size(); ++e) xt[e] = xa[e] + xb[e], ka[e] = 2 * xa[e], kb[e] = 2 * xb[e];
        c.gfrozen = hstelg(c, xt.data(), ka.data());
        c.gfrozenb = hstelg(c, xt.data(), kb.data());
        if (PAR.goparr()) {
            pxj_gsumf(2173, c.gfrozen.data(), int64_t(c.gfrozen.size()));
            pxj_gsumf(2176, c.gfrozenb.data(), int64_t(c.gfrozenb.size()));
        }
    }
    for (size_t k = 0; k < c.gfrozen.size(); ++k) fa[k] += c.gfrozen[k], fb[k] += c.gfrozenb[k];
}

void cut_uadd_frozen(double* d, int spin) {
    const CutChain& c = CUT_CHAIN;
    const std::vector<double>& add = spin == 2 ? c.dab : c.da;
    for (size_t k = 0; k < add.size(); ++k) d[k] += add[k];
}

void aocut_append(const CutChain& c, int nctao, const double* d, const double* db) {
    const int num = INFOA.num, k0 = c.nadd;
    const std::vector<int32_t> atom = function_atoms();
    const int natn = atom[size_t(nctao)];
    int nshn = 0;
    for (int sh = 1; sh <= NSHEL.nshell; ++sh)
        if (NSHEL.katom[sh] == natn) nshn = sh;
    const std::vector<double> primn = cut_primitives(nshn);
    const int nprn = int(primn.size() / 6);
    int ze = 0;
    for (int a = 1; a <= natn; ++a) ze += int(std::lround(INFOA.zan[size_t(a)]));
    const int necn = cut_electrons(ze, INFOA.ich);
    ACUT.w[1] = natn, ACUT.w[2] = nctao, ACUT.w[3] = nshn, ACUT.w[4] = necn, ACUT.w[5] = nprn;
    const int nat_t = c.natc + natn, k = k0 + nctao, nsh_t = c.nshc + nshn, nec_t = c.nec + necn,
              npr_t = c.nprc + nprn, n = k0 + num;
    if (master()) {
        const std::string eq(60, '='), dash(60, '-');
        auto table = [&](const char* title, int a, int s, int e, int p) {
            fwrite(6, "(A)", eq);
            fwrite(6, title);
            fwrite(6, "(A)", dash);
            fwrite(6, "(5X,'ATOMS',9X,'SHELLS',7X,'ELECTRONS',6X,'GAUSSIANS')");
            fwrite(6, "(A)", dash);
            fwrite(6, "(4(3X,I8,4X))", a, s, e, p);
            fwrite(6, "(A)", eq);
        };
        table("(8X,'INFORMATION ABOUT CURRENTLY CUT-OFF FRAGMENT')", natn, nshn, necn, nprn);
        table("(8X,'          TOTAL CUT-OFF INFORMATION')", nat_t, nsh_t, nec_t, npr_t);
    }
    std::vector<double> mass(c.mass), xyz(c.xyz), prim(c.prim);
    std::vector<int32_t> shells(c.shells);
    std::vector<double> m(size_t(std::max(INFOA.nat, 1)), 0.0);
    rams(m.data(), 0);
    for (int a = 1; a <= natn; ++a) {
        mass.push_back(m[size_t(a - 1)]);
        xyz.insert(xyz.end(), {INFOA.zan[size_t(a)], INFOA.c[size_t(a)][0], INFOA.c[size_t(a)][1], INFOA.c[size_t(a)][2]});
    }
    prim.insert(prim.end(), primn.begin(), primn.end());
    for (int sh = 1; sh <= nshn; ++sh)
        shells.insert(shells.end(),
                      {NSHEL.katom[sh] + c.natc, NSHEL.ktype[sh], NSHEL.kng[sh], NSHEL.kmin[sh], NSHEL.kmax[sh]});
    // The chain-order density: fragment functions first, then the current ones. Couplings of the
    // fragment to functions added since the earlier cut are not kept and stay zero.
    auto chain_cols = [&](const std::vector<double>& dcut, const double* dcur) {
        auto dchain = [&](int i, int j) -> double {  // i >= j, 1-based chain order
            if (i <= k0) return dcut[size_t(tri(i - 1) + j - 1)];
            if (j <= k0) {
                const int r = i - k0;
                return r <= c.ncpl ? dcut[size_t(tri(k0) + int64_t(r - 1) * k0 + j - 1)] : 0.0;
            }
            return dcur[size_t(tri(i - k0 - 1) + j - k0 - 1)];
        };
        std::vector<double> cols;
        cols.reserve(size_t(tri(k) + int64_t(n - k) * k));
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= std::min(i, k); ++j) cols.push_back(dchain(i, j));
        return cols;
    };
    const std::vector<double> cols = chain_cols(c.dcut, d);
    seqrew(ELGCUT_UNIT);
    elg_write_ints(ELGCUT_UNIT, {natn, nctao, nshn, necn, nprn, num});
    elg_write_ints(ELGCUT_UNIT, {nat_t, k, nsh_t, nec_t, npr_t, n});
    elg_write_reals(ELGCUT_UNIT, mass.data(), int64_t(mass.size()));
    elg_write_reals(ELGCUT_UNIT, xyz.data(), int64_t(xyz.size()));
    elg_write_reals(ELGCUT_UNIT, prim.data(), int64_t(prim.size()));
    elg_write_ints(ELGCUT_UNIT, shells);
    elg_write_reals(ELGCUT_UNIT, cols.data(), int64_t(cols.size()));
    if (db) {
        const std::vector<double> colb = chain_cols(c.dcutb, db);
        elg_write_reals(ELGCUT_UNIT, colb.data(), int64_t(colb.size()));
    }
    seqrew(ELGCUT_UNIT);
}

double dipcut(const CutChain& c, const double* dx) {
    const int nat = INFOA.nat;
    double ef = 0;
    std::vector<double> m(size_t(std::max(nat, 1)), 0.0);
    rams(m.data(), 0);
    std::array<double, 3> o{};
    {
        ExtendedCounts ext(c);
        // Origin: the centre of mass of the whole chain.
        double mt = 0;
        for (int a = 1; a <= c.natx; ++a) {
            const double ma = a <= nat ? m[size_t(a - 1)] : c.mass[size_t(a - nat - 1)];
            mt += ma;
            for (int k = 0; k < 3; ++k) o[size_t(k)] += ma * INFOA.c[a][k];
        }
        for (double& x : o) x /= mt;
        const std::array<double, 3> saved = XYZPRP.c;
        XYZPRP.c = o;
        const int64_t l2e = tri(c.nnew);
        std::vector<double> mats(static_cast<size_t>(3 * l2e)), work(784 * 3 + 8);
        prcalc_order(Word8("ELMOM"), 1, mats.data(), work.data(), 3, l2e, 0);
        XYZPRP.c = saved;
        std::array<double, 3> el{}, tot{};
        for (int k = 0; k < 3; ++k) el[size_t(k)] = -trace_packed(dx, mats.data() + k * l2e, c.nnew);
        tot = el;
        for (int a = 1; a <= c.natx; ++a)
            for (int k = 0; k < 3; ++k) tot[size_t(k)] += INFOA.zan[a] * (INFOA.c[a][k] - o[size_t(k)]);
        if (master()) {
            constexpr double debye = 2.541766;
            fwrite(6, "(44(1H-))");
            lwrite(6, "  ELECTRONIC CONTRIBUTION TO DIPOLE MOMENT");
            fwrite(6, "(44(1H-))");
            fwrite(6, "(1X,3F20.10,' A.U.')", el[0], el[1], el[2]);
            fwrite(6, "(1X,3F20.10,' DB')", el[0] * debye, el[1] * debye, el[2] * debye);
            lwrite(6, "");
            lwrite(6, "");
            fwrite(6, "(44(1H-))");
            lwrite(6, "            TOTAL DIPOLE MOMENT");
            fwrite(6, "(44(1H-))");
            fwrite(6, "(1X,3F20.10,' A.U.')", tot[0], tot[1], tot[2]);
            fwrite(6, "(1X,3F20.10,' DB')", tot[0] * debye, tot[1] * debye, tot[2] * debye);
            fwrite(6, "(44(1H-))");
            lwrite(6, "");
        }
        if (finite_field_run()) {
            // Minus the whole chain's dipole about its centre of mass times the field.
            const std::array<double, 3>& f = FLDCUT.f;
            if (master()) {
                lwrite(6, "APPLIED FIELD:");
                fwrite(6, "(1X,3F18.10)", f[0], f[1], f[2]);
            }
            for (int k = 0; k < 3; ++k) ef -= tot[size_t(k)] * f[size_t(k)];
        }
    }
    return ef;
}

namespace {

// Adds the applied field to h (packed, l2e elements, the live extended counts) and its energy on
// the nat nuclei to enuc.
void field_terms(double* h, double& enuc, int64_t l2e, int nat) {
    const std::array<double, 3> saved = XYZPRP.c;
    XYZPRP.c = {0.0, 0.0, 0.0};
    std::vector<double> mats(static_cast<size_t>(3 * l2e)), work(784 * 3 + 8);
    prcalc_order(Word8("ELMOM"), 1, mats.data(), work.data(), 3, l2e, 0);
    XYZPRP.c = saved;
    const std::array<double, 3>& f = EFLDC.evec;
    for (int k = 0; k < 3; ++k)
        for (int64_t e = 0; e < l2e; ++e) h[e] += f[size_t(k)] * mats[size_t(k * l2e + e)];
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) enuc -= INFOA.zan[a] * INFOA.c[a][k] * f[size_t(k)];
}

}  // namespace

namespace {

// The one-electron matrix of the whole chain (packed, extended functions) and the nuclear
// repulsion of all its atoms.
std::vector<double> chain_hamiltonian(const CutChain& c, double& enuc) {
    const int64_t l2e = tri(c.nnew);
    std::vector<double> h(l2e), s(l2e), t(l2e);
    enuc = 0;
    {
        ExtendedCounts ext(c);
        one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2e);
        for (int a = 2; a <= c.natx; ++a)
            for (int b = 1; b < a; ++b) {
                double r2 = 0;
                for (int k = 0; k < 3; ++k) r2 += (INFOA.c[a][k] - INFOA.c[b][k]) * (INFOA.c[a][k] - INFOA.c[b][k]);
                enuc += INFOA.zan[a] * INFOA.zan[b] / std::sqrt(r2);
            }
        // An applied field ($EFIELD) acts on the fragment's density and nuclei as on the current
        // ones: the field term of the whole chain's one-electron matrix (dipole integrals about
        // the coordinate origin, as the ordinary Hamiltonian takes them) and of its nuclei.
        // A finite-field run adds the field's energy about the chain's centre of mass instead
        // (dipcut).
        if (EFLDC.ifield != 0 && !finite_field_run()) field_terms(h.data(), enuc, l2e, c.natx);
    }
    return h;
}

// The current block of g: the Fock matrix of record rec less H0 of the SCF, so that it holds the
// same integrals as the step's own energy.
void current_block_from_fock(std::vector<double>& g, int n0, int rec) {
    const int64_t l2 = tri(n0);
    std::vector<double> f(static_cast<size_t>(l2)), h0(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), f.data(), l2, rec, 0);
    daread(IOFILE.idaf, IOFILE.dir(), h0.data(), l2, scfrec::HCORE, 0);
    for (int64_t k = 0; k < l2; ++k) g[size_t(k)] = f[size_t(k)] - h0[size_t(k)];
}

void print_chain_energy(double e1, double e2, double enuc, double ef, const char* total_fmt, const char* elec_fmt) {
    if (!master()) return;
    if (finite_field_run()) {
        fwrite(6, "(54(1H-))");
        lwrite(6, "    TOTAL ENERGY FOR CUT OFF FINITE FIELD RUN");
        fwrite(6, "(54(1H-))");
        fwrite(6, total_fmt, e1 + e2 + enuc + ef);
        fwrite(6, "(54(1H-))");
        lwrite(6, "");
        return;
    }
    fwrite(6, "(54(1H-))");
    lwrite(6, "      TOTAL ENERGY INCLUDING CUT OFF FRAGMENT");
    fwrite(6, "(54(1H-))");
    fwrite(6, "('    ELONGATION 1-ELECTRON ENERGY: ',F20.12)", e1);
    fwrite(6, "('    ELONGATION 2-ELECTRON ENERGY: ',F20.12)", e2);
    fwrite(6, "('  TOTAL NUCLEAR REPULSION ENERGY: ',F20.12)", enuc);
    fwrite(6, "(34X,20(1H-))");
    fwrite(6, total_fmt, e1 + e2 + enuc);
    lwrite(6, "");
    fwrite(6, elec_fmt, e1 + e2);
    fwrite(6, "(54(1H-))");
    lwrite(6, "");
}

}  // namespace

double encut1(CutChain& c, const double* d) {
    const std::vector<double> dx = dencut(c, d);
    double enuc = 0;
    const std::vector<double> h = chain_hamiltonian(c, enuc);
    // The elements with a fragment index from the coupling integrals and those among three or
    // four fragment shells; the current block is F - H0 of the SCF, so that it holds the same
    // integrals as the step's own energy.
    std::vector<double> g = addtwo(c, dx.data());
    current_block_from_fock(g, c.nold, scfrec::FOCKA);
    const double ef = dipcut(c, dx.data());
    const double e1 = trace_packed(dx.data(), h.data(), c.nnew), e2 = 0.5 * trace_packed(dx.data(), g.data(), c.nnew);
    print_chain_energy(e1, e2, enuc, ef, "('     ELONGATION RHF TOTAL ENERGY: ',F20.12)",
                       "('ELONGATION RHF ELECTRONIC ENERGY: ',F20.12)");
    return e1 + e2 + enuc + ef;
}

double encut2(CutChain& c, const double* da, const double* db) {
    const std::vector<double> xa = dencut(c, da, c.dcut), xb = dencut(c, db, c.dcutb);
    double enuc = 0;
    const std::vector<double> h = chain_hamiltonian(c, enuc);
    std::vector<double> xt(xa.size()), ka(xa.size()), kb(xa.size());
    for (size_t e = 0; e < xa.size(); ++e) xt[e] = xa[e] + xb[e], ka[e] = 2 * xa[e], kb[e] = 2 * xb[e];
    std::vector<std::vector<double>> g = addtwo_pairs(c, {{xt.data(), ka.data()}, {xt.data(), kb.data()}});
    current_block_from_fock(g[0], c.nold, scfrec::FOCKA);
    current_block_from_fock(g[1], c.nold, scfrec::FOCKB);
    const double ef = dipcut(c, xt.data());
    const double e1 = trace_packed(xt.data(), h.data(), c.nnew);
    const double e2 =
        0.5 * (trace_packed(xa.data(), g[0].data(), c.nnew) + trace_packed(xb.data(), g[1].data(), c.nnew));
    print_chain_energy(e1, e2, enuc, ef, "('ELONGATION ROHF/UHF TOTAL ENERGY: ',F20.12)",
                       "('  ELG ROHF/UHF ELECTRONIC ENERGY: ',F20.12)");
    return e1 + e2 + enuc + ef;
}

}  // namespace korvid
