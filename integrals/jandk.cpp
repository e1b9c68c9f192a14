// Two-electron integral driver: work space, preparation and restart position, the loop over the
// symmetry-unique shell quadruples with Schwarz screening, and the in-memory integral store.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/elongation.h"
#include "core/records/nlrc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/boys.h"
#include "integrals/engine_counts.h"
#include "integrals/eric.h"
#include "integrals/genr03.h"
#include "integrals/genr70.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// True while the quartet loop feeds the P/K writer.
bool PK_LOOP = false;

// Pool words of the in-memory store while it is held.
int64_t STORE_WORDS = 0;

bool direct_scf() { return INTDIR.dirscf != 0 || dirscf_off(); }
bool direct_trf() { return INTDIR.dirtrf != 0 || dirtrf_off(); }

void banner(const char* title) {
    const std::string rule(std::string(title).size(), '-');
    fwrite(IOFILE.iw, "(/,10X,A,/,10X,A,/,10X,A,/)", rule, title, rule);
}

// Component count of the quartet blocks from the largest shell of the basis.
int component_count() {
    int lmax = 0;
    baschk(lmax);
    static const int ncomp[7] = {4, 4, 6, 10, 15, 21, 28};
    return ncomp[std::min(lmax, 6)];
}

// Reads the partly filled record of a resumed run into the buffers and leaves the file before it.
void resume_position(double* buf, double* buf2, int32_t* ix, int64_t nintmx) {
    const int unit = IOFILE.is;
    if (INT2IC.nintic != 0) abrt();
    int32_t count = 0;
    if (PAR.goparr()) {
        // Every process keeps its own file with its own record count: each finds its own partly
        // filled record (the first shorter than a full one) instead of the master's position.
        int32_t nrec = 1;
        for (;;) {
            if (PKFIL.pandk) pkread(unit, buf, buf2, ix, count, nintmx);
            else pread(unit, buf, ix, count, nintmx);
            if (count < nintmx) break;
            ++nrec;
        }
        RESTAR.nrec = nrec;
        RESTAR.intloc = count + 1;
        seqrew(unit);
        for (int r = 1; r < nrec; ++r) seqadv(unit);
        SHLT.icount = RESTAR.intloc;
        return;
    }
    SHLT.icount = RESTAR.intloc;
    for (int r = 1; r < RESTAR.nrec; ++r) seqadv(unit);
    if (PKFIL.pandk) pkread(unit, buf, buf2, ix, count, nintmx);
    else pread(unit, buf, ix, count, nintmx);
    seqrew(unit);
    for (int r = 1; r < RESTAR.nrec; ++r) seqadv(unit);
}

// step: the elongation step number (0 when unknown).
[[noreturn]] void elgint_stop(int step, const std::string& why) {
    if (PAR.maswrk)
        lwrite(IOFILE.iw,
               "THE INTEGRAL RESTART (I2EA=1) OF " +
                   (step > 0 ? "ELONGATION STEP " + std::to_string(step) : std::string("A LATER ELONGATION STEP")) +
                   ": " + why);
    abrt();
}

// The integral restart of a later elongation step: the pass takes up the previous step's file of
// this process where its kept part ends (ELGDAT record 2: shell count, restart shell, file piece,
// record, position), so that only the quartets of the shells added since are computed. True when
// the pass restarts.
bool elgint(double* buf, double* buf2, int32_t* ix, int64_t nintmx) {
    ELGTRM.w[1] = ELGPMT.ntmlb > 0 ? 1 : 0;
    if (ELGPMT.nelong <= 2 || ELGRST.w[2] != 1 || ELGIDX.cut != 0) return false;
    const int unit = IOFILE.is, dat = ELGFLS.w[2];
    std::vector<unsigned char> rec1, rec;
    seqrew(dat);
    const bool have = sqread_record(dat, rec1) && rec1.size() >= 36 && sqread_record(dat, rec) && rec.size() >= 40;
    seqrew(dat);
    if (!have) elgint_stop(0, "ELGDAT HOLDS NO RECORDS 1 AND 2 OF THE PREVIOUS STEP.");
    int32_t w[11] = {}, nhb = 0;
    std::memcpy(w + 1, rec.data(), 40);
    std::memcpy(&nhb, rec1.data() + 32, 4);
    const int step = w[5] + 1;
    // The kept part ends before the terminal atoms' first shell when the previous step had them
    // (its basis functions on terminal atoms, record 1 word 9; the next unit takes their place),
    // else after its last shell, whatever NTMLB this step has.
    const int ist = nhb > 0 ? w[7] : w[6] + 1;
    const int32_t nrec = w[9], intloc = w[10];
    if (w[8] != 1 || nrec < 1 || intloc < 1 || intloc > nintmx + 1)
        elgint_stop(step, "THE PREVIOUS STEP KEPT NO INTEGRAL FILE POSITION (A DIRECT SCF OR INTEGRALS IN MEMORY).");
    if (ist < 1 || ist > NSHEL.nshell + 1 || w[6] > NSHEL.nshell)
        elgint_stop(step, "THE PREVIOUS STEP HAD " + std::to_string(w[6]) + " SHELLS, THIS ONE " +
                              std::to_string(NSHEL.nshell) + ": NOT A CHAIN GROWN FROM IT.");
    // The kept integrals hold for the places the carried atoms had at the run's first pass: a
    // later geometry of a search that moves one of them gets the whole pass.
    {
        static std::vector<double> first;
        std::vector<double> now;
        for (int sh = 1; sh < ist; ++sh)
            for (int k = 0; k < 3; ++k) now.push_back(INFOA.c[size_t(NSHEL.katom[sh])][size_t(k)]);
        if (first.empty()) first = now;
        if (now != first) {
            if (PAR.maswrk)
                lwrite(IOFILE.iw, "THE CARRIED ATOMS HAVE MOVED: NO INTEGRAL RESTART (I2EA=1) AT THIS GEOMETRY.");
            return false;
        }
    }
    // The kept part must be there whole: a short file would lose integrals without a sign. The
    // records are counted through the pieces of the series.
    seqrew(unit);
    int64_t records = 0;
    while (records < nrec && seqskip(unit)) ++records;
    seqrew(unit);
    if (records < nrec)
        elgint_stop(step, "THE INTEGRAL FILE AOINTS OF THE PREVIOUS STEP HOLDS " + std::to_string(records) +
                              " WHOLE RECORDS WHERE " + std::to_string(nrec) + " ARE NEEDED.");
    for (int32_t r = 1; r < nrec; ++r) seqadv(unit);
    int32_t count = 0;
    if (PKFIL.pandk)
        pkread(unit, buf, buf2, ix, count, nintmx);
    else
        pread(unit, buf, ix, count, nintmx);
    if (std::abs(int64_t(count)) < int64_t(intloc) - 1)
        elgint_stop(step, "RECORD " + std::to_string(nrec) +
                              " OF THE INTEGRAL FILE AOINTS OF THE PREVIOUS STEP HOLDS " +
                              std::to_string(std::abs(count)) + " INTEGRALS WHERE " + std::to_string(intloc - 1) +
                              " ARE NEEDED.");
    seqrew(unit);
    for (int32_t r = 1; r < nrec; ++r) seqadv(unit);
    RESTAR.nrec = nrec;
    RESTAR.intloc = intloc;
    SHLT.icount = intloc;
    RESTAR.ist = ist, RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
    return true;
}

// The shell at which the pass notes its file position for the next elongation step: the first
// shell of the terminal atoms (NSHELL + 1 when they have none), or with no terminal atoms the
// end of the pass (noted by final).
void elg_restart_shell() {
    int r = NSHEL.nshell;
    if (ELGTRM.w[1] != 0) {
        const int first = INFOA.nat - ELGPMT.ntmlb + 1;
        r = NSHEL.nshell + 1;
        for (int s = 1; s <= NSHEL.nshell; ++s)
            if (NSHEL.katom[s] >= first) {
                r = s;
                break;
            }
    }
    ELGTRM.w[5] = r;
    ELGTRM.w[2] = 1;
    ELGTRM.w[3] = ELGTRM.w[4] = 0;
}

// Symmetry test of a shell tuple: true when an operation maps the sorted tuple to a later one.
bool later_image(const int* sh, int m, int nt, int* stab, int& nstab) {
    nstab = 0;
    for (int it = 1; it <= nt; ++it) {
        int img[4];
        for (int x = 0; x < m; ++x) img[x] = SYMSHL.mapshl[sh[x]][it];
        if (m == 2) {
            if (img[0] < img[1]) std::swap(img[0], img[1]);
        } else {
            std::sort(img, img + m, [](int a, int b) { return a > b; });
        }
        int cmp = 0;
        for (int x = 0; x < m && cmp == 0; ++x) cmp = img[x] > sh[x] ? 1 : (img[x] < sh[x] ? -1 : 0);
        if (cmp > 0) return true;
        if (cmp == 0 && stab) stab[nstab++] = it;
    }
    return false;
}

bool same_pair(int a, int b, int c, int d) { return (a == c && b == d) || (a == d && b == c); }

}  // namespace

void zqout(double* ghondo) {
    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
    const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
    const bool same = A == C && B == D, iandj = A == B, kandl = C == D;
    double* g = ghondo + SHLEXC.norgsh[SHLEXC.iexch - 1];
    // Counts in locals: the stores through g would otherwise make the compiler re-read the shell
    // table at every element.
    const int na = NSHEL.kmax[A] - NSHEL.kmin[A] + 1, nb = NSHEL.kmax[B] - NSHEL.kmin[B] + 1;
    const int nc = NSHEL.kmax[C] - NSHEL.kmin[C] + 1, nd = NSHEL.kmax[D] - NSHEL.kmin[D] + 1;
    int ab = 0;
    for (int a = 0; a < na; ++a)
        for (int b = 0; b < (iandj ? a + 1 : nb); ++b) {
            ++ab;
            // With both pairs the same pair only the first ab ket pairs belong to the quartet.
            int left = same ? ab : nc * nd;
            double* gab = g + a * s1 + b * s2;
            for (int c = 0; c < nc && left > 0; ++c) {
                const int n = std::min(kandl ? c + 1 : nd, left);
                left -= n;
                double* gc = gab + c * s3;
                for (int d = 0; d < n; ++d) gc[d * s4] = 0.0;
            }
        }
}

void shellquart(int ish, int jsh, int ksh, int lsh, double* ghondo) {
    const int sh[4] = {ish, jsh, ksh, lsh};
    int ltot = 0, tmax = 0, nprim1 = 1;
    bool hasl = false;
    for (int x = 0; x < 4; ++x) {
        const int s = sh[x];
        const int t = NSHEL.ktype[s];
        ltot += t - 1;
        tmax = std::max(tmax, t);
        if (NSHEL.kmax[s] - NSHEL.kmin[s] == 3) hasl = true;
        if (NSHEL.kng[s] != 1) nprim1 = 0;
    }
    const bool spl = tmax <= 2, spd = tmax <= 3 && !spl;
    const bool ericable = !hasl && ltot <= 5 && tmax <= 5;
    const int inttyp = INTFIL.inttyp;
    bool rot = inttyp == 0 || inttyp == 1, use_eric = inttyp == 0 || inttyp == 2;
    if (inttyp == 0 && nprim1 && !spl) rot = use_eric = false;
    // The engines need the start-up of the integral run (tables, coefficient maxima), which every
    // run makes before its first quartet; only a caller outside a run (a unit test building its
    // own shells) may come here without it, and gets Rys quadrature rather than quartets
    // screened against zeros.
    if (!fmt_loaded()) rot = use_eric = false;
    // First allowed of: s,p,L -> genr70; s,p,d,L -> genr03; no L, l-sum <= 5 -> eric; Rys.
    if (rot && spl) {
        ++ENGINE_COUNTS.genr70;
        rotated_axis_quartet(ish, jsh, ksh, lsh, ghondo);
        return;
    }
    if (rot && spd) {
        ++ENGINE_COUNTS.genr03;
        rotated_axis_d_quartet(ish, jsh, ksh, lsh, ghondo);
        return;
    }
    if (use_eric && ericable) {
        ++ENGINE_COUNTS.eric;
        eric(ish, jsh, ksh, lsh, ghondo + SHLEXC.norgsh[SHLEXC.iexch - 1]);
        return;
    }
    ++ENGINE_COUNTS.rys;
    shells(1, ish, jsh, ksh, lsh, true);
    shells(2, ish, jsh, ksh, lsh, true);
    static double* work = nullptr;
    static std::vector<double> pair_work;
    if (pair_work.empty()) pair_work.resize(RYS_PAIR_WORK);
    work = pair_work.data();
    ijprim(work);
    // A P/K quadruple has its three blocks cleared once by zpkout.
    if (!PK_LOOP) zqout(ghondo);
    if (SHLNOS.nij == 0) return;
    double* g = ghondo + SHLEXC.norgsh[SHLEXC.iexch - 1];
    if (ltot == 0 && !hasl) s0000(g, work);
    else genral(g, work);
}

double schwdn(const double* dsh, int i, int j, int k, int l, const int32_t* ia) {
    auto d = [dsh, ia](int p, int q) { return p >= q ? dsh[ia[p] + q - 1] : dsh[ia[q] + p - 1]; };
    return std::max({4.0 * d(i, j), 4.0 * d(k, l), d(i, k), d(i, l), d(j, k), d(j, l)});
}

void twoei(const Word8& scftyp, bool dirscf, bool dirnst, bool dirtrf, bool dircis, int inttyp, bool schwrz,
           int64_t& nint, int64_t& nschwz, int32_t, int64_t l2, double* buf, double* buf2, int32_t* ix,
           int64_t nintmx, double* xints, int64_t, double* ghondo, int64_t, double*, const int32_t* ia,
           const double* da, double* fa, const double* db, double* fb, const double* dshell, double*, double*,
           int32_t nflmat, DirectFockConsumer dirfck) {
    const bool direct = dirscf || dirnst || dirtrf || dircis;
    // The screened-integral mode of $INTGRL computes, stores and counts no two-electron integral;
    // a stored run still closes its empty integral list, so that its readers find the end.
    if (SCINP.screen) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'#########',/,1X,'SCREEN TWO-ELECTRON INTEGRAL',/)");
        if (!direct) {
            const int nsh = NSHEL.nshell;
            final(1, nsh, nsh, nsh, nsh, PKFIL.pandk, buf, buf2, ix, nintmx);
        }
        return;
    }
    // Every direct caller is a Fock-type build that passes its consumer.
    if (direct && !(dirscf && dirfck)) direct_consumer_off();
    INTFIL.inttyp = inttyp;
    const bool par = PAR.goparr();
    const bool dynamic = par && PAR.ibtyp == 1;
    const bool pk = !direct && PKFIL.pk;
    const int nt = SYMTRY.nt;
    const int n = component_count();
    SHLEXC.nangm = n;
    SHLEXC.ngth[0] = n * n * n, SHLEXC.ngth[1] = n * n, SHLEXC.ngth[2] = n, SHLEXC.ngth[3] = 1;
    // The P/K writer needs the three quartet types of a quadruple side by side.
    const int32_t n4 = n * n * n * n;
    for (int t = 0; t < 3; ++t) SHLEXC.norgsh[t] = pk ? t * n4 : 0;
    PK_LOOP = pk;
    nschwz = 0;
    if (direct) nint = 0;
    const int nshell = NSHEL.nshell;
    const double cutoff = SHLT.cutoff;
    auto pair_index = [](int p, int q) {
        return p >= q ? int64_t(p) * (p - 1) / 2 + q - 1 : int64_t(q) * (q - 1) / 2 + p - 1;
    };
    // The density factor of a direct build is at most four times the largest shell-block density:
    // a quartet that fails the test with that bound fails it with its own factor too.
    const bool dens = schwrz && dirscf && dshell;
    double dmax4 = 0.0;
    if (dens)
        for (int64_t k = 0; k < int64_t(nshell) * (nshell + 1) / 2; ++k) dmax4 = std::max(dmax4, dshell[k]);
    dmax4 *= 4.0;
    // Without symmetry every quartet type has the factor 1, so the largest integral estimate over
    // a whole row of ll follows from row maxima of the Schwarz table: a row whose bound is below
    // the cutoff is counted as skipped without visiting its quartets (the bound rounds as the
    // estimates do, never below them). The P/K writer keeps visiting every quartet, since it
    // clears its blocks there.
    const bool rowskip = schwrz && nt == 1 && !pk;
    thread_local std::vector<double> rowmax;
    if (rowskip) {
        // rowmax(s, k) = largest Schwarz value (s l) over l <= k, stored like the table itself.
        rowmax.resize(size_t(nshell) * (nshell + 1) / 2);
        for (int sh = 1; sh <= nshell; ++sh) {
            double m = 0.0;
            for (int k = 1; k <= sh; ++k) {
                const int64_t at = pair_index(sh, k);
                m = std::max(m, xints[at]);
                rowmax[at] = m;
            }
        }
    }
    // The static split counts from the own rank - 1; the dynamic split of stored integrals counts
    // tasks from -1 on every process, so that the task numbers of the shared counter mean the same
    // pair everywhere.
    int64_t counter = dynamic ? -1 : PAR.me - 1, next = -1;
    // For stored integrals the shared counter hands out blocks of consecutive shell pairs: one
    // round trip to the counter per block instead of per pair (direct builds size their own tasks).
    constexpr int64_t kPairsPerTask = 4;
    int64_t first = -1, last = -1;
    int stab[49], nstab = 0;
    // Without symmetry the Schwarz values of every shell are also kept sorted from the largest
    // down, so that the shells ll of a row that can pass one quartet type's test form the head of
    // one list: a row visits only the ll in the union of its three heads (in ascending order, so
    // the quartets come in the order of the full loop), tests of each ll only the types whose
    // head holds it, and counts the others as skipped. The heads are cut with the row's bound of
    // the type's density factor and a threshold a little below the exact one, so they hold every
    // ll that the type's test would compute.
    const bool listed = rowskip && cutoff > 0.0;
    struct Ranked {
        double x;
        int l;
    };
    // The list of shell s: ranked[rank_at[s - 1]] to ranked[rank_at[s] - 1].
    thread_local std::vector<Ranked> ranked;
    thread_local std::vector<int64_t> rank_at;
    thread_local std::vector<int64_t> seen;
    thread_local std::vector<unsigned char> heads;
    thread_local std::vector<int> picked;
    int64_t stamp = 0;
    if (listed) {
        seen.assign(size_t(nshell) + 1, -1);
        heads.assign(size_t(nshell) + 1, 0);
        // No threshold of a row lies below this floor (its Schwarz value and density bound are at
        // most the largest ones), so the lists keep only the values that reach it.
        double xmax = 0.0;
        for (int64_t k = 0; k < int64_t(nshell) * (nshell + 1) / 2; ++k) xmax = std::max(xmax, xints[k]);
        const double xfloor = cutoff * (1.0 - 1.0e-12) / (xmax * (dens ? dmax4 : 1.0));
        ranked.clear();
        rank_at.assign(size_t(nshell) + 1, 0);
        for (int sh = 1; sh <= nshell; ++sh) {
            for (int l = 1; l <= nshell; ++l) {
                const double x = xints[pair_index(sh, l)];
                if (x >= xfloor) ranked.push_back({x, l});
            }
            rank_at[size_t(sh)] = int64_t(ranked.size());
            std::sort(ranked.begin() + rank_at[size_t(sh) - 1], ranked.end(),
                      [](const Ranked& a, const Ranked& b) { return a.x > b.x || (a.x == b.x && a.l < b.l); });
        }
    }
    // drow(s) = largest shell-block density of shell s with any shell: with it the density factor
    // of every quartet of a row has a bound of its own for each type.
    thread_local std::vector<double> drow;
    if (dens && rowskip) {
        drow.assign(size_t(nshell) + 1, 0.0);
        for (int sh = 1; sh <= nshell; ++sh)
            for (int k = 1; k <= sh; ++k) {
                const double v = dshell[pair_index(sh, k)];
                drow[size_t(sh)] = std::max(drow[size_t(sh)], v);
                drow[size_t(k)] = std::max(drow[size_t(k)], v);
            }
    }
    // The quartet (ii jj|kk ll): its three types tested and computed; a type whose bit is not in
    // types is known to fail its test.
    auto quartet = [&](int ii, int jj, int kk, int ll, unsigned types) {
        int tup[4] = {ii, jj, kk, ll};
        double q4 = 1.0;
        if (nt > 1) {
            if (later_image(tup, 4, nt, stab, nstab)) return;
            q4 = double(nt) / double(nstab);
        }
        bool f1 = jj == kk, f2 = ii == kk || jj == ll, f3 = ii == jj || kk == ll;
        const bool distinct = !f1 && !f2 && !f3;
        if (distinct && nt > 1) {
            for (int s = 0; s < nstab && !(f1 && f2 && f3); ++s) {
                const int it = stab[s];
                const int mi = SYMSHL.mapshl[ii][it], mj = SYMSHL.mapshl[jj][it], mk = SYMSHL.mapshl[kk][it];
                if (same_pair(mi, mj, ii, kk) || same_pair(mi, mj, jj, ll)) f1 = true;
                if (same_pair(mi, mj, ii, ll) || same_pair(mi, mj, jj, kk)) f2 = true;
                if (same_pair(mi, mk, ii, ll) || same_pair(mi, mk, jj, kk)) f3 = true;
                if (int(f1) + int(f2) + int(f3) >= 2) f1 = f2 = f3 = true;
            }
        }
        bool computed = false;
        for (int type = 1; type <= 3; ++type) {
            double factor = q4;
            int q[4];
            if (type == 1) {
                factor = q4 * (1 + int(distinct && f1) + int(distinct && f2));
                q[0] = ii, q[1] = jj, q[2] = kk, q[3] = ll;
            } else if (type == 2) {
                if (f1) continue;
                factor = q4 * (1 + int(distinct && f3));
                q[0] = ii, q[1] = kk, q[2] = jj, q[3] = ll;
            } else {
                if (f2 || f3) continue;
                q[0] = ii, q[1] = ll, q[2] = jj, q[3] = kk;
            }
            if (!(types >> (type - 1) & 1u)) {
                ++nschwz;
                continue;
            }
            SHLEXC.iexch = type;
            SHLNOS.qq4 = factor;
            if (pk && type == 1) zpkout(ii, jj, kk, ll, ghondo, f1, f2, f3, distinct);
            if (schwrz) {
                double est = xints[pair_index(q[0], q[1])] * factor * xints[pair_index(q[2], q[3])];
                if (dens) {
                    if (cutoff > est * dmax4) {
                        ++nschwz;
                        continue;
                    }
                    est *= schwdn(dshell, q[0], q[1], q[2], q[3], IJPAIR.ia.data());
                }
                if (cutoff > est) {
                    ++nschwz;
                    continue;
                }
            }
            shellquart(q[0], q[1], q[2], q[3], ghondo);
            computed = true;
            if (dirscf)
                dirfck(scftyp, ia, da, fa, db, fb, ghondo + SHLEXC.norgsh[0], l2, nint, nflmat);
            else if (!pk)
                qout(buf, ix, nintmx, ghondo);
        }
        if (pk && computed) pkfile(ii, jj, kk, ll, f1, f2, f3, distinct, buf, buf2, ix, nintmx, ghondo);
    };
    // The quartets (ii jj|kk ll) with kk from k0 on, ll from lst on in the first kk.
    auto pair_quartets = [&](int ii, int jj, int k0, int& lst) {
        int tup[4] = {ii, jj, 0, 0};
        for (int kk = k0; kk <= jj; ++kk) {
            tup[2] = kk;
            if (nt > 1 && later_image(tup, 3, nt, nullptr, nstab)) {
                lst = 1;
                continue;
            }
            if (par && !dynamic) {
                ++counter;
                if (counter % PAR.nproc != 0) {
                    lst = 1;
                    continue;
                }
            }
            const int l0 = lst;
            lst = 1;
            if (rowskip) {
                // Bounds of the density factor of the three types over the row: every density
                // block that depends on ll replaced by the largest of its shell's.
                double dt1 = 1.0, dt2 = 1.0, dt3 = 1.0;
                if (dens) {
                    const double dij = dshell[pair_index(ii, jj)], dik = dshell[pair_index(ii, kk)],
                                 djk = dshell[pair_index(jj, kk)];
                    const double ri = drow[size_t(ii)], rj = drow[size_t(jj)], rk = drow[size_t(kk)];
                    dt1 = std::max({4.0 * dij, 4.0 * rk, dik, ri, djk, rj});
                    dt2 = std::max({4.0 * dik, 4.0 * rj, dij, ri, djk, rk});
                    dt3 = std::max({4.0 * ri, 4.0 * djk, dij, dik, rj, rk});
                }
                const double b1 = xints[pair_index(ii, jj)] * rowmax[pair_index(kk, kk)] * dt1;
                const double b2 = xints[pair_index(ii, kk)] * rowmax[pair_index(jj, kk)] * dt2;
                const double b3 = rowmax[pair_index(ii, kk)] * xints[pair_index(jj, kk)] * dt3;
                const double bound = std::max({b1, b2, b3});
                // The blocks the quartet loop tests: type 1 always, type 2 unless jj = kk, type 3
                // unless ii = kk, ii = jj or ll = kk.
                const int nl = kk - l0 + 1;
                if (cutoff > bound) {
                    if (nl > 0) nschwz += nl + (jj == kk ? 0 : nl) + (ii == kk || ii == jj ? 0 : nl - 1);
                    continue;
                }
                if (listed && nl > 0) {
                    // An ll can pass type t only where its Schwarz value reaches thr[t].
                    constexpr double kNever = std::numeric_limits<double>::infinity();
                    const double slack = cutoff * (1.0 - 1.0e-12);
                    const double thr[3] = {
                        slack / (xints[pair_index(ii, jj)] * dt1),
                        jj == kk ? kNever : slack / (xints[pair_index(ii, kk)] * dt2),
                        ii == kk || ii == jj ? kNever : slack / (xints[pair_index(jj, kk)] * dt3)};
                    const int owner[3] = {kk, jj, ii};
                    // Heads from the sorted lists when they are short against the row; otherwise
                    // the row's three stretches of the Schwarz table are read straight.
                    int64_t head_total = 0;
                    int head_len[3];
                    for (int t = 0; t < 3; ++t) {
                        const Ranked* r = ranked.data() + rank_at[size_t(owner[t]) - 1];
                        const Ranked* end = ranked.data() + rank_at[size_t(owner[t])];
                        head_len[t] = int(std::partition_point(r, end, [&](const Ranked& e) {
                                              return e.x >= thr[t];
                                          }) -
                                          r);
                        head_total += head_len[t];
                    }
                    picked.clear();
                    if (4 * head_total < nl) {
                        ++stamp;
                        for (int t = 0; t < 3; ++t) {
                            const Ranked* r = ranked.data() + rank_at[size_t(owner[t]) - 1];
                            const unsigned char bit = (unsigned char)(1u << t);
                            for (int m = 0; m < head_len[t]; ++m) {
                                const int l = r[m].l;
                                if (l < l0 || l > kk) continue;
                                if (seen[size_t(l)] == stamp) {
                                    heads[size_t(l)] |= bit;
                                    continue;
                                }
                                seen[size_t(l)] = stamp;
                                heads[size_t(l)] = bit;
                                picked.push_back(l);
                            }
                        }
                        std::sort(picked.begin(), picked.end());
                    } else {
                        // X(s, l) for l <= s lies at s(s-1)/2 + l - 1.
                        const double* x1 = xints + pair_index(kk, 1) - 1;
                        const double* x2 = xints + pair_index(jj, 1) - 1;
                        const double* x3 = xints + pair_index(ii, 1) - 1;
                        for (int ll = l0; ll <= kk; ++ll) {
                            const unsigned m = unsigned(x1[ll] >= thr[0]) | unsigned(x2[ll] >= thr[1]) << 1 |
                                               unsigned(x3[ll] >= thr[2]) << 2;
                            if (m == 0) continue;
                            heads[size_t(ll)] = (unsigned char)m;
                            picked.push_back(ll);
                        }
                    }
                    int64_t tested = nl + (jj == kk ? 0 : nl) + (ii == kk || ii == jj ? 0 : nl - 1);
                    for (const int ll : picked) {
                        tested -= 1 + (jj == kk ? 0 : 1) + (ii == kk || ii == jj || ll == kk ? 0 : 1);
                        quartet(ii, jj, kk, ll, heads[size_t(ll)]);
                    }
                    nschwz += tested;
                    continue;
                }
            }
            for (int ll = l0; ll <= kk; ++ll) quartet(ii, jj, kk, ll, 7u);
        }
    };
    auto time_check = [&](int ii) {
        double cpu = 0;
        tsecnd(cpu);
        if (cpu < RESTAR.timlim) return;
        if (!direct) final(0, ii - 1, ii - 1, ii - 1, ii - 1, PKFIL.pandk, buf, buf2, ix, nintmx);
        if (PAR.maswrk)
            fwrite(IOFILE.iw,
                   "(//,1X,'*** THIS JOB HAS EXHAUSTED ITS CPU TIME ***',/,1X,'     (WHILE COMPUTING 2E- "
                   "INTEGRALS)',///)");
        abrt();
    };
    if (dynamic && direct) {
        // A direct build needs no stored order, so the shared counter hands out the pairs of the
        // highest shells (those with the most quartets) first, in tasks that shrink as the work
        // left shrinks: a few dozen round trips to the counter instead of thousands, and the last
        // tasks are small and cheap, so the processes finish together.
        thread_local std::vector<std::pair<int, int>> pairs;
        pairs.clear();
        for (int ii = nshell; ii >= 1; --ii) {
            int tup[4] = {ii, 0, 0, 0};
            if (nt > 1 && later_image(tup, 1, nt, nullptr, nstab)) continue;
            for (int jj = ii; jj >= 1; --jj) {
                tup[1] = jj;
                if (nt > 1 && later_image(tup, 2, nt, nullptr, nstab)) continue;
                pairs.emplace_back(ii, jj);
            }
        }
        thread_local std::vector<int64_t> start;
        start.assign(1, 0);
        const int64_t npair = int64_t(pairs.size());
        for (int64_t done = 0; done < npair;) {
            const int64_t size = std::max<int64_t>(1, (npair - done) / (2 * PAR.nproc));
            for (int t = 0; t < PAR.nproc && done < npair; ++t) {
                done = std::min(npair, done + size);
                start.push_back(done);
            }
        }
        const int64_t ntask = int64_t(start.size()) - 1;
        for (;;) {
            pxj_dlbnext(next);
            if (next >= ntask) break;
            time_check(pairs[size_t(start[next])].first);
            for (int64_t p = start[next]; p < start[next + 1]; ++p) {
                int lst = 1;
                pair_quartets(pairs[size_t(p)].first, pairs[size_t(p)].second, 1, lst);
            }
        }
    } else {
        // A direct build always covers every quartet; the restart position belongs to the stored file.
        int ist = direct ? 1 : std::max(RESTAR.ist, 1), jst = direct ? 1 : std::max(RESTAR.jst, 1),
            kst = direct ? 1 : std::max(RESTAR.kst, 1), lst = direct ? 1 : std::max(RESTAR.lst, 1);
        for (int ii = ist; ii <= nshell; ++ii) {
            time_check(ii);
            // The next elongation step takes up the file here, before this shell's quartets.
            if (!direct && ELGPMT.nelong > 1 && ELGTRM.w[1] != 0 && ii == ELGTRM.w[5])
                ELGTRM.w[3] = RESTAR.nrec, ELGTRM.w[4] = SHLT.icount;
            if (!direct && OUTPUT.nprint != -5 && PAR.maswrk) {
                if (SHLT.icount <= INT2IC.nintic)
                    fwrite(IOFILE.iw, "(1X,'II,JST,KST,LST =',4I3,' IN CORE, INTLOC =',I12)", ii, jst, kst, lst,
                           SHLT.icount);
                else
                    fwrite(IOFILE.iw, "(1X,'II,JST,KST,LST =',4I3,' NREC =',I10,' INTLOC =',I5)", ii, jst, kst,
                           lst, RESTAR.nrec, SHLT.icount - INT2IC.nintic);
            }
            int tup[4] = {ii, 0, 0, 0};
            if (nt > 1 && later_image(tup, 1, nt, nullptr, nstab)) {
                jst = kst = lst = 1;
                continue;
            }
            const int j0 = jst;
            jst = 1;
            for (int jj = j0; jj <= ii; ++jj) {
                tup[1] = jj;
                if (nt > 1 && later_image(tup, 2, nt, nullptr, nstab)) {
                    kst = lst = 1;
                    continue;
                }
                if (dynamic) {
                    ++counter;
                    if (counter > last) {
                        pxj_dlbnext(next);
                        first = next * kPairsPerTask;
                        last = first + kPairsPerTask - 1;
                    }
                    if (counter < first) {
                        kst = lst = 1;
                        continue;
                    }
                }
                pair_quartets(ii, jj, kst, lst);
                kst = 1;
            }
        }
    }
    if (dynamic) pxj_dlbreset();
    PK_LOOP = false;
    for (int t = 0; t < 3; ++t) SHLEXC.norgsh[t] = 0;
    if (direct) return;
    if (schwrz) {
        if (par) {
            // Summed as a double: exact far beyond the counts of a 32-bit integer.
            double total = double(nschwz);
            pxj_gsumf(1055, &total, 1);
            nschwz = int64_t(total);
        }
        if (OUTPUT.nprint != -5 && PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'SCHWARZ INEQUALITY TEST SKIPPED',I10,' INTEGRAL BLOCKS.')", nschwz);
    }
    final(1, nshell, nshell, nshell, nshell, PKFIL.pandk, buf, buf2, ix, nintmx);
}

void debut(bool dirscf, double* buf, double* buf2, int32_t* ix, int64_t nintmx, int64_t words, bool dirtrf) {
    SHLT.tol = OUTPUT.itol * 2.30258;
    // 10^-ICUT by repeated squaring.
    double p = 1.0, base = 10.0;
    for (int e = OUTPUT.icut; e > 0; e >>= 1) {
        if (e & 1) p *= base;
        base *= base;
    }
    SHLT.cutoff = 1.0 / p;
    for (int i = 1; i <= std::min<int>(INFOA.num, int(IJPAIR.ia.size()) - 1); ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    eripre();
    if (OUTPUT.nprint != -5 && PAR.maswrk) {
        if (dirscf || dirtrf) {
            if (dirscf) {
                banner(NLRC.lrcop ? "2 ELECTRON LC EXCHANGE INTEGRALS" : "2 ELECTRON INTEGRALS");
                fwrite(IOFILE.iw, "(1X,'DIRECT SCF METHOD SKIPS INTEGRAL STORAGE ON DISK.')");
            } else {
                fwrite(IOFILE.iw, "(1X,'DIRECT TRANSFORMATION SKIPS AO INTEGRAL STORAGE',' ON DISK.')");
            }
        } else {
            banner("2 ELECTRON INTEGRALS");
            if (PKFIL.pk && PKFIL.pandk)
                fwrite(IOFILE.iw, "(1X,'THE -PK- OPTION IS ON, CREATING -P- AND -K-',' SUPERMATRICES.')");
            else if (PKFIL.pk)
                fwrite(IOFILE.iw, "(1X,'THE -PK- OPTION IS ON, CREATING A -P- SUPERMATRIX.')");
            else
                fwrite(IOFILE.iw, "(1X,'THE -PK- OPTION IS OFF, THE INTEGRALS ARE NOT IN',' SUPERMATRIX FORM.')");
            if (INT2IC.nintic != 0)
                fwrite(IOFILE.iw, "(1X,'STORING',I9,' INTEGRALS IN MEMORY,')", INT2IC.nintic);
            const int bytes = 4 * PCKLAB.labsiz + (PKFIL.pandk ? 16 : 8);
            fwrite(IOFILE.iw, "(1X,'STORING',I8,' INTEGRALS/RECORD ON DISK, USING',I3,' BYTES/INTEGRAL.')", nintmx,
                   bytes);
            fwrite(IOFILE.iw, "(1X,'TWO ELECTRON INTEGRAL EVALUATION REQUIRES',I8,' WORDS OF MEMORY.')", words);
        }
    }
    SHLT.out = (OUTPUT.nprint == 4 && PAR.maswrk) ? 1 : 0;
    reset_intout();
    // An elongation step restarts only a stored ab-initio pass kept whole on disk.
    const bool elg = ELGPMT.nelong > 1;
    if (elg) {
        ELGTRM.w = {};
        if (std::string(WFNOPT.semi, 4) != "NONE" || dirscf || INT2IC.nintic != 0) ELGRST.w[2] = 0;
    }
    if (dirscf || dirtrf || RUNOPT.exetyp == "CHECK") return;
    seqrew(IOFILE.is);
    if (elg && INT2IC.nintic == 0) {
        const bool restarted = elgint(buf, buf2, ix, nintmx);
        elg_restart_shell();
        if (restarted) return;
    }
    if (RESTAR.irest > 0 && RESTAR.nrec > 1 && RESTAR.intloc > 1) {
        resume_position(buf, buf2, ix, nintmx);
        return;
    }
    RESTAR.ist = std::max(RESTAR.ist, 1), RESTAR.jst = std::max(RESTAR.jst, 1);
    RESTAR.kst = std::max(RESTAR.kst, 1), RESTAR.lst = std::max(RESTAR.lst, 1);
    if (RESTAR.ist > NSHEL.nshell) return;
    if (RESTAR.ist == 1 && RESTAR.jst == 1 && RESTAR.kst == 1 && RESTAR.lst == 1) {
        RESTAR.nrec = 1;
        RESTAR.intloc = 1;
        SHLT.icount = 1;
        return;
    }
    resume_position(buf, buf2, ix, nintmx);
}

namespace {

void jandk_pass() {
    const bool dirscf = direct_scf(), dirtrf = direct_trf();
    const bool check = RUNOPT.exetyp == "CHECK";
    const bool schwrz = INTOPT.schwrz != 0;
    const int n = component_count();
    const int64_t nshell = NSHEL.nshell;
    const int64_t nsh2 = nshell * (nshell + 1) / 2;
    const int64_t nintmx = INTFIL.nintmx;
    const bool store = INT2IC.nintic != 0;
    const int64_t nbuf = store ? 0 : nintmx;
    const int64_t maxg = dirscf ? 1 : int64_t(n) * n * n * n * (PKFIL.pk ? 3 : 1);
    // Pool layout: values, K values, labels (2 per word), Schwarz table, quartet buffer, pair data.
    const int64_t base = valfm();
    const int64_t lbuf = base + 1, lbuf2 = lbuf + nbuf, lix = lbuf2 + nbuf, lxints = lix + nbuf;
    const int64_t lghond = lxints + nsh2, lddij = lghond + maxg, last = lddij + RYS_PAIR_WORK;
    const int64_t words = last - base - 1;
    getfm(words);
    double* buf = store ? INT2IC.values : FMCOM.x(lbuf);
    int32_t* ix = store ? INT2IC.labels : FMCOM.ix(lix);
    double* buf2 = FMCOM.x(lbuf2);
    double* xints = FMCOM.x(lxints);
    double* ghondo = FMCOM.x(lghond);
    double* ddij = FMCOM.x(lddij);
    if (check && schwrz) {
        std::fill(xints, xints + nsh2, 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), xints, nsh2, 54, 0);
    }
    const int32_t dskwrk = PAR.dskwrk;
    PAR.dskwrk = 1;
    debut(dirscf, buf, buf2, ix, nintmx, words, dirtrf);
    if (!check && !dirscf && !dirtrf) {
        if (schwrz) exchng(xints, ghondo, ddij, nsh2, maxg, INTFIL.inttyp);
        int64_t nschwz = 0;
        int64_t nint = 0;
        twoei(WFNOPT.scftyp, false, false, false, false, INTFIL.inttyp, schwrz, nint, nschwz, 1, 1, buf, buf2, ix,
              nintmx, xints, nsh2, ghondo, maxg, ddij, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, 0);
    }
    PAR.dskwrk = dskwrk;
    retfm(words);
    if (PAR.maswrk) {
        // Not while a global optimisation runs quietly (SIMDAT word 9 = 2).
        if (simdat_word9_off() != 2) lwrite(IOFILE.iw, " ...... END OF TWO-ELECTRON INTEGRALS .....");
        texit(1, 1);
    }
    if (ORDOPT.norder == 1 && !dirscf && !dirtrf && !NLRC.lrcop) ordrjk();
}

}  // namespace

void jandk() {
    if (std::string(WFNOPT.semi, 4) != "NONE") return;
    if (!NLRC.lrcop) {
        jandk_pass();
        return;
    }
    // The long-range pass: the same writers put the attenuated integrals, never in supermatrix
    // form, on the long-range file of each process.
    const int32_t is = IOFILE.is;
    const bool pk = PKFIL.pk, pandk = PKFIL.pandk;
    IOFILE.is = NLRC.lrcunt;
    PKFIL.pk = PKFIL.pandk = false;
    if (!direct_scf() && !direct_trf() && !(RUNOPT.exetyp == "CHECK") && !OPNNFT.iopen[NLRC.lrcunt]) {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        seqopn(NLRC.lrcunt, "DFTINTS", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = dsk;
    }
    jandk_pass();
    IOFILE.is = is;
    PKFIL.pk = pk;
    PKFIL.pandk = pandk;
}

void int2eic(int mode) {
    if (INT2IC.nintic == 0) return;
    const int labsiz = PCKLAB.labsiz;
    if (labsiz != 1 && labsiz != 2) abrt();
    const int64_t c = 2 / labsiz;
    if (INT2IC.nintic < 0) INT2IC.nintic = -INT2IC.nintic * c / (c + 1);
    const int64_t nintic = INT2IC.nintic, nintmx = INTFIL.nintmx;
    INT2IC.labofs = labsiz == 1 ? nintic : 2 * nintic;
    if (mode == 0) {
        const int64_t base = valfm();
        STORE_WORDS = nintmx + nintic + 1 + (nintmx + nintic - 1) / c;
        getfm(STORE_WORDS);
        INT2IC.values = FMCOM.x(base + 1);
        INT2IC.labels = FMCOM.ix(base + 1 + nintmx + nintic);
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(/,1X,'ALLOCATED ',I12,' WORDS FOR IN CORE 2E INTEGRALS.',/)", STORE_WORDS);
    } else {
        retfm(STORE_WORDS);
        STORE_WORDS = 0;
        INT2IC.values = nullptr;
        INT2IC.labels = nullptr;
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'RETURNED IN CORE 2E INTEGRAL BUFFER.',/)");
    }
}

}  // namespace korvid
