// The distributed transformation: the classes of MO integrals its caller asks for go into
// distributed arrays instead of MOINTS. The AO integrals are computed shell pair by shell pair,
// the pairs shared over the processes; each AO pair's integrals are half-transformed at once
// and the last quarters are done per occupied pair by the process that holds its column.
//
// Arrays (rows x columns), occupied indices i, j, k, l, m relative to the first one transformed,
// virtual a, b, c relative to the first virtual, pairs packed with the larger index first:
//   [VIR VIR|VIR OCC]  T x NOV      (ab|ci): row ab (a >= b), column (i-1) NVIR + c
//   [VIR OCC|VIR OCC]  NAO^2 x NOO  (ai|bj): row (b-1) NVIR + a, column ij (i >= j)
//   [VIR OCC|OCC OCC]  NVIR x NO NOO (am|ij): row a, column (ij-1) NO + m
//   [OCC OCC|OCC OCC]  NOO x NOO    (kl|ij): row kl, column ij
//   [VIR VIR|OCC OCC]  T x NOO      (ab|ij): row ab, column ij
// The T-row arrays hold the AO-pair values (mu nu|..) until the last quarter: [VIR VIR|VIR OCC] in row
// mu(mu-1)/2 + nu, [VIR VIR|OCC OCC] in the order of the AO pass's shell-pair tasks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/mp2xtr.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/system.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The core operator 2J - K of the core density, accumulated while the AO pairs pass by.
std::vector<double> GCORE;
int NMO_F = 0;

inline int64_t tri(int p, int q) { return p >= q ? int64_t(p) * (p - 1) / 2 + q : int64_t(q) * (q - 1) / 2 + p; }

void gemm(char ta, char tb, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc,
          double beta = 0.0) {
    const double one = 1.0;
    dgemm_(&ta, &tb, &m, &n, &k, &one, a, &lda, b, &ldb, &beta, c, &ldc);
}

// Symmetric n x n matrix from a packed column.
void unpack(const double* p, int n, double* s) {
    int64_t k = 0;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b <= a; ++b, ++k) s[a + size_t(n) * b] = s[b + size_t(n) * a] = p[k];
}

}  // namespace

void tranpxj(int nmo, int nocc, int ncore, int print, int d1, int d2, int d3, int d4, int d5, int d6, int d7,
             bool& check_done) {
    const int iw = IOFILE.iw;
    const bool pr = print != 0 && PAR.maswrk != 0;
    const bool check = RUNOPT.exetyp == "CHECK";
    const bool par = PAR.goparr();
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    check_done = false;
    if (pr) fwrite(iw, "(/1X,31('-')/1X,'DISTRIBUTED DATA TRANSFORMATION'/1X,31('-')/)");
    TRFDMS = Trfdms{};
    const int flags[8] = {0, d1, d2, d3, d4, d5, d6, d7};
    for (int k = 1; k <= 7; ++k) TRFDMS.flag[k] = flags[k];
    if (d6) {
        if (PAR.maswrk) fwrite(iw, "(1X,' TRANPXJ: [VV|VV] ARE NOT AVAILABLE')");
        abrt();
    }
    const int n = INFOA.num;
    const int64_t t = int64_t(n) * (n + 1) / 2, n2 = int64_t(n) * n;
    const int nvir = nmo - nocc, i0 = d7 ? 1 : ncore + 1, no = nocc - i0 + 1;
    const int64_t noo = int64_t(no) * (no + 1) / 2, nov = int64_t(no) * nvir;
    int lmax = 0;
    baschk(lmax);
    static const int fnl[7] = {4, 4, 6, 10, 15, 21, 28};
    const int64_t maxfn = fnl[std::clamp(lmax, 0, 6)], a = maxfn * maxfn;
    const int64_t nsh = NSHEL.nshell;
    // The shared sizes of the distributed passes, over the occupied range chosen by d7; closed
    // shell, not energy-only.
    {
        auto& x = MP2XTR.m;
        const int nact = nocc - ncore;
        x.fill(0);
        x[1] = n, x[2] = ncore, x[3] = int32_t(n2), x[4] = int32_t(t), x[5] = int32_t(nsh * (nsh + 1) / 2);
        x[6] = int32_t(maxfn), x[7] = nact, x[8] = nocc, x[9] = nvir, x[10] = int32_t(nov), x[11] = no * no;
        x[12] = nvir * nvir, x[13] = int32_t(noo), x[14] = nvir * (nvir + 1) / 2, x[15] = ncore + 1;
        x[16] = nocc + 1, x[17] = nact * (nact + 1) / 2, x[18] = iw, x[19] = pr ? 1 : 0, x[20] = 0, x[21] = i0;
        x[22] = nmo, x[23] = 0;
    }
    const int32_t nt_saved = SYMTRY.nt;
    if (!abelpt()) SYMTRY.nt = 1;

    // Orbitals: cleaned, labelled.
    std::vector<double> v(static_cast<size_t>(n2), 0.0);
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : n;
    if (!check || WFNOPT.scftyp == "MCSCF") {
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), n2, 15, 0);
        TRFABL.abelian = abelpt();
        clean_mos(v, n, nqmt);
        std::vector<int32_t> num;
        mo_labels(v, n, nqmt, nmo, num);
    }

    // Distributed memory of the arrays asked for.
    const bool work = (d1 || d2) && !d3;
    const bool want_oo = d1 || d2 || d3;
    const bool dynamic = par && PAR.ibtyp == 1;
    // The [OCC OCC] rows of the T-row array leave in blocks of at most this many rows.
    const int64_t block_rows = std::max<int64_t>(maxfn * maxfn, (int64_t(1) << 18) / std::max<int64_t>(noo, 1));
    const double fwords = (d5 ? double(t) * nov : 0) + (d4 ? double(noo) * n2 : 0) +
                          (d2 ? double(nocc) * nvir * noo : 0) + (d3 ? double(noo) * t : 0) +
                          (d1 ? double(noo) * noo : 0) + (work ? double(noo) * t : 0);
    const int32_t need = int32_t(1.0e-6 * fwords) + 1;
    if (pr) fwrite(iw, "(1X,'THE DISTRIBUTED MEMORY REQUIRED FOR THIS STEP IS',' MEMPXJ=',I6,' MWORDS')", need);

    auto create = [&](bool on, int slot, int rows, int64_t cols, const char* what) {
        if (!on) return;
        if (pr) fwrite(iw, "(1X,A)", what);
        int h = -1;
        pxj_create(rows, int(cols), h);
        TRFDMS.handle[slot] = h;
    };
    if (!check) {
        create(d5, 5, int(t), nov, "CREATING DISTRIBUTED STORAGE FOR [VIR VIR|VIR OCC] INTEGRALS");
        create(d4, 4, int(n2), noo, "CREATING DISTRIBUTED STORAGE FOR [VIR OCC|VIR OCC] INTEGRALS");
        create(d2, 2, nvir, int64_t(no) * noo, "CREATING DISTRIBUTED STORAGE FOR [VIR OCC|OCC OCC] INTEGRALS");
        create(d1, 1, int(noo), noo, "CREATING DISTRIBUTED STORAGE FOR [OCC OCC|OCC OCC] INTEGRALS");
        if (d3)
            create(true, 3, int(t), noo, "CREATING DISTRIBUTED STORAGE FOR [VIR VIR|OCC OCC] INTEGRALS");
        else
            create(work, 3, int(t), noo, "CREATING WORKSPACE OF SIZE VVOO");
    }

    // Replicated memory per process: the arrays of the AO pass and the quarters after it. Every
    // process holds the whole Y(j ai, mu) and its last quarter, so the figure does not fall with the
    // number of processes.
    auto replicated = [&](int k) {
        (void)k;
        const bool vo = nvir > 0 && (d4 || d5);
        const int64_t base = nsh * (nsh + 1) / 2 + maxfn * maxfn * maxfn * maxfn + 44100 + 3 * n2;
        int64_t pass = a * n2;  // the rows of one shell pair
        if (no > 0) {
            pass += int64_t(n) * no + std::max<int64_t>(int64_t(no) * no, vo ? int64_t(nvir) * no : 0);
            if (want_oo) pass += t + std::min(t, block_rows) * noo;
            if (d4 && nvir > 0) pass += a * nov + nov * no * n;
        }
        int64_t after = 0;
        if (d4 && nvir > 0) {
            const int64_t w4 = nov * no * nvir, col = int64_t(nvir) * nvir * noo;
            after = std::max(nov * no * n + w4, w4 + col);
        }
        const int64_t tv = int64_t(nvir) * (nvir + 1) / 2;
        const int64_t last = n2 + int64_t(n) * std::max(nmo, 1) + int64_t(nmo) * nmo + t +
                             std::max({noo, int64_t(nvir) * no, tv, int64_t(nvir) * nvir});
        return base + std::max({pass, after, last});
    };
    if (check) {
        for (int k : {1, 2, 4, 8, 16, 32})
            if (pr)
                fwrite(iw, "(1X,'FOR',I5,' PROCESSORS, THE REPLICATED MEMORY',' NEEDED IS',I10,' WORDS.')", k,
                       replicated(k));
        int64_t memory = 0;
        int32_t mempxj = 0;
        sysinp(memory, mempxj);
        if (mempxj < need) {
            if (pr)
                fwrite(iw,
                       "(/1X,'* INSUFFICIENT DISTRIBUTED MEMORY REQUESTED *'/1X,'  MEMPXJ = ',I10,' NEED = ',I10//)",
                       mempxj, need);
            abrt();
        }
        if (pr) fwrite(iw, "(1X,'CHECK RUN SHOWS THE DISTRIBUTED MEMORY REQUEST',' IS SUFFICIENT.')");
        SYMTRY.nt = nt_saved;
        check_done = true;
        return;
    }
    if (pr)
        fwrite(iw, "(1X,'FOR',I5,' PROCESSORS, THE REPLICATED MEMORY',' NEEDED IS',I10,' WORDS.')", nproc,
               replicated(nproc));

    // The integral code's constants.
    PICON.pi252 = 2.0 * std::pow(std::acos(-1.0), 2.5);
    PICON.pi4 = 0.25 * std::acos(-1.0);

    // The AO pass: every process takes its shell pairs (M >= N) and all their quartets.
    std::vector<double> xints;
    schwarz_table_kept(xints);
    set_quartet_layout();
    const int nc = SHLEXC.nangm;
    std::vector<double> block(size_t(nc) * nc * nc * nc);
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    const double* co = v.data() + size_t(n) * (i0 - 1);  // occupied columns of the range
    const double* cv = v.data() + size_t(n) * nocc;      // virtual columns
    // Core density and the core operator (for fcopxj).
    std::vector<double> dcore(static_cast<size_t>(n2), 0.0);
    for (int c = 0; c < ncore; ++c)
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q) dcore[p + size_t(n) * q] += v[p + size_t(n) * c] * v[q + size_t(n) * c];
    GCORE.assign(static_cast<size_t>(n2), 0.0);
    NMO_F = nmo;
    // Third quarter of [VIR OCC|VIR OCC], one AO index still open: Y(j ai, mu) = sum_nu C(nu,j) (mu nu|a i)
    // over both orders of each AO pair, column mu of NO NOV values. The last quarter (mu -> b) is one
    // product after the pass.
    std::vector<double> y3;
    if (d4 && nvir > 0) y3.assign(size_t(nov) * no * n, 0.0);
    // The [OCC OCC] rows of the T-row array go in the order of the shell-pair tasks (slot: AO pair ->
    // row, from 0), with static shares each process's tasks together: the rows of consecutive tasks
    // of a process are one run of the array and leave in one put, a block of rows at a time.
    const bool blocked = want_oo && no > 0;
    std::vector<int64_t> slot;
    std::vector<double> blk;
    int64_t b0 = 0, filled = 0;
    const int64_t cap = std::min(t, block_rows);
    if (blocked) {
        slot.assign(static_cast<size_t>(t), 0);
        int64_t r = 0;
        for (int p = 0; p < (dynamic ? 1 : nproc); ++p) {
            int64_t k = -1;
            for (int m = 1; m <= nsh; ++m)
                for (int nn = 1; nn <= m; ++nn) {
                    if (++k % nproc != p && !dynamic) continue;
                    const int m0 = NSHEL.kloc[m], n0 = NSHEL.kloc[nn];
                    for (int mu = m0; mu <= m0 + NSHEL.kmax[m] - NSHEL.kmin[m]; ++mu)
                        for (int nu = n0; nu <= std::min(n0 + NSHEL.kmax[nn] - NSHEL.kmin[nn], mu); ++nu)
                            slot[size_t(tri(mu, nu) - 1)] = r++;
                }
        }
        blk.resize(size_t(cap) * noo);
    }
    // The rows gathered so far into their run of the array (column ij at stride filled).
    auto flush = [&] {
        if (filled == 0) return;
        if (filled < cap)
            for (int64_t c = 1; c < noo; ++c)
                std::memmove(blk.data() + filled * c, blk.data() + cap * c, sizeof(double) * size_t(filled));
        pxj_put(TRFDMS.handle[3], int(b0 + 1), int(b0 + filled), 1, int(noo), blk.data());
        filled = 0;
    };
    int64_t task = -1, next = -1;
    // With the shared counter each value is a run of consecutive shell pairs, about eight runs a
    // process: fewer trips to the counter, and the rows of a run leave together.
    const int64_t chunk = dynamic ? std::max<int64_t>(1, nsh * (nsh + 1) / 2 / (8 * int64_t(nproc))) : 1;
    if (dynamic) pxj_dlbnext(next);
    int64_t skipped = 0;
    const double cutoff = SHLT.cutoff;
    auto xs = [&](int p, int q) { return xints[size_t(tri(p, q) - 1)]; };
    std::vector<double> x(static_cast<size_t>(a * n2)), xc, z, zb;
    for (int m = 1; m <= nsh; ++m)
        for (int nn = 1; nn <= m; ++nn) {
            ++task;
            if (dynamic) {
                if (task / chunk != next) continue;
                if (task % chunk == chunk - 1) pxj_dlbnext(next);
            } else if (task % nproc != me) {
                continue;
            }
            const int m0 = NSHEL.kloc[m], m1 = m0 + NSHEL.kmax[m] - NSHEL.kmin[m];
            const int n0 = NSHEL.kloc[nn], n1 = n0 + NSHEL.kmax[nn] - NSHEL.kmin[nn];
            const int nm = m1 - m0 + 1, nnf = n1 - n0 + 1;
            // The quartets fill every row of the pair; only screened-out ones leave holes to clear.
            bool holes = false;
            for (int k = 1; k <= nsh && !holes; ++k)
                for (int l = 1; l <= k && !holes; ++l) holes = xs(m, nn) * xs(k, l) < cutoff;
            if (holes) std::fill(x.begin(), x.begin() + int64_t(nm) * nnf * n2, 0.0);
            // (pq|rs) into the row of the pair (p, q) of this shell pair, both orders of r and s.
            auto put = [&](int p, int q, int r, int s, double val) {
                double* xm = x.data() + (size_t(p - m0) * nnf + (q - n0)) * n2;
                xm[(r - 1) + size_t(n) * (s - 1)] = val;
                xm[(s - 1) + size_t(n) * (r - 1)] = val;
            };
            for (int k = 1; k <= nsh; ++k)
                for (int l = 1; l <= k; ++l) {
                    if (xs(m, nn) * xs(k, l) < cutoff) {
                        ++skipped;
                        continue;
                    }
                    shellquart(m, nn, k, l, block.data());
                    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
                    const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
                    const int a0 = NSHEL.kmin[A], b0 = NSHEL.kmin[B], c0 = NSHEL.kmin[C], e0 = NSHEL.kmin[D];
                    const int la = NSHEL.kloc[A] - a0, lb = NSHEL.kloc[B] - b0, lc = NSHEL.kloc[C] - c0,
                              ld = NSHEL.kloc[D] - e0;
                    const bool same = A == C && B == D;
                    // Which index pairs of the block belong to this shell pair (the shells' functions
                    // are disjoint ranges, so the shells decide it for every element).
                    const bool in_ij = A == m && B == nn, in_ji = B == m && A == nn;
                    const bool in_kl = C == m && D == nn, in_lk = D == m && C == nn;
                    int ab = 0;
                    for (int aa = a0; aa <= NSHEL.kmax[A]; ++aa)
                        for (int bb = b0; bb <= (A == B ? aa : NSHEL.kmax[B]); ++bb) {
                            ++ab;
                            int cd = 0;
                            for (int cc = c0; cc <= NSHEL.kmax[C]; ++cc) {
                                bool done = false;
                                for (int dd = e0; dd <= (C == D ? cc : NSHEL.kmax[D]); ++dd) {
                                    if (same && ++cd > ab) {
                                        done = true;
                                        break;
                                    }
                                    const double val =
                                        block[(aa - a0) * s1 + (bb - b0) * s2 + (cc - c0) * s3 + (dd - e0) * s4];
                                    const int i = la + aa, j = lb + bb, kk = lc + cc, ll = ld + dd;
                                    if (in_ij) put(i, j, kk, ll, val);
                                    if (in_ji) put(j, i, kk, ll, val);
                                    if (in_kl) put(kk, ll, i, j, val);
                                    if (in_lk) put(ll, kk, i, j, val);
                                }
                                if (done) break;
                            }
                        }
                }
            zb.clear();
            // Every AO pair (mu, nu) of the shell pair, mu >= nu.
            for (int mu = m0; mu <= m1; ++mu) {
                for (int nu = n0; nu <= std::min(n1, mu); ++nu) {
                    const double* xm = x.data() + (size_t(mu - m0) * nnf + (nu - n0)) * n2;
                    // Core operator: J(mu nu) and the two exchange rows.
                    if (ncore > 0) {
                        double jv = 0;
                        for (int64_t e = 0; e < n2; ++e) jv += xm[e] * dcore[e];
                        GCORE[(mu - 1) + size_t(n) * (nu - 1)] += 2 * jv;
                        if (mu != nu) GCORE[(nu - 1) + size_t(n) * (mu - 1)] += 2 * jv;
                        // K(mu, la) += sum_sg (mu nu|la sg) D(sg, nu); and with mu, nu exchanged.
                        const int one = 1;
                        const double minus = -1.0, keep = 1.0;
                        const char nt = 'N';
                        dgemv_(&nt, &n, &n, &minus, xm, &n, dcore.data() + size_t(n) * (nu - 1), &one, &keep,
                               GCORE.data() + (mu - 1), &n);
                        if (mu != nu)
                            dgemv_(&nt, &n, &n, &minus, xm, &n, dcore.data() + size_t(n) * (mu - 1), &one, &keep,
                                   GCORE.data() + (nu - 1), &n);
                    }
                    if (no == 0) continue;
                    xc.resize(size_t(n) * no);
                    gemm('N', 'N', n, no, n, xm, n, co, n, xc.data(), n);
                    const int64_t row_mn = tri(mu, nu);
                    if (want_oo) {
                        z.resize(size_t(no) * no);
                        gemm('T', 'N', no, no, n, co, n, xc.data(), n, z.data(), no);
                        const int64_t sl = slot[size_t(row_mn - 1)];
                        if (filled > 0 && (filled == cap || sl != b0 + filled)) flush();
                        if (filled == 0) b0 = sl;
                        double* rw = blk.data() + filled++;
                        for (int i = 1; i <= no; ++i)
                            for (int j = 1; j <= i; ++j) rw[cap * (tri(i, j) - 1)] = z[(i - 1) + size_t(no) * (j - 1)];
                    }
                    if ((d4 || d5) && nvir > 0) {
                        // Z(c, i) = (mu nu|c i).
                        z.resize(size_t(nvir) * no);
                        gemm('T', 'N', nvir, no, n, cv, n, xc.data(), n, z.data(), nvir);
                        if (d5) pxj_put(TRFDMS.handle[5], int(row_mn), int(row_mn), 1, int(nov), z.data());
                        if (d4) zb.insert(zb.end(), z.begin(), z.end());
                    }
                }
            }
            if (!zb.empty()) {
                // Y(j ai, mu) += sum_nu C(nu,j) (mu nu|a i) over the pairs of the shell pair, and
                // Y(j ai, nu) += C(mu,j) (mu nu|a i) for mu != nu. The pairs run mu-major, nu within
                // N up to mu when M = N.
                const int lny = no * int(nov);
                const bool diag = m == nn;
                int64_t p0 = 0;
                for (int mu = m0; mu <= m1; ++mu) {
                    const int knu = std::min(n1, mu) - n0 + 1;
                    gemm('T', 'T', no, int(nov), knu, co + (n0 - 1), n, zb.data() + size_t(nov) * p0, int(nov),
                         y3.data() + size_t(lny) * (mu - 1), no, 1.0);
                    p0 += knu;
                }
                if (!diag) {
                    // For a fixed nu the pairs of the shell pair are NNF apart.
                    for (int nu = n0; nu <= n1; ++nu)
                        gemm('T', 'T', no, int(nov), nm, co + (m0 - 1), n, zb.data() + size_t(nov) * (nu - n0),
                             int(nov) * nnf, y3.data() + size_t(lny) * (nu - 1), no, 1.0);
                } else {
                    const int one = 1, nv = int(nov);
                    const double plus = 1.0;
                    p0 = 0;
                    for (int mu = m0; mu <= m1; ++mu)
                        for (int nu = n0; nu <= mu; ++nu, ++p0)
                            if (mu != nu)
                                dger_(&no, &nv, &plus, co + (mu - 1), &n, zb.data() + size_t(nov) * p0, &one,
                                      y3.data() + size_t(lny) * (nu - 1), &no);
                }
            }
        }
    if (blocked) flush();
    if (dynamic) {
        pxj_sync(2501);
        pxj_dlbreset();
    }
    pxj_sync(2502);
    if (d4 && nvir > 0) {
        // Last quarter: W(j ai, b) = sum_mu Y(j ai, mu) C(mu,b), this process's share of (ai|bj).
        const int lny = no * int(nov);
        std::vector<double> w4(size_t(lny) * nvir);
        gemm('N', 'N', lny, nvir, n, y3.data(), lny, cv, n, w4.data(), lny);
        y3.clear(), y3.shrink_to_fit();
        // Column ij of the array: rows (b-1) NVIR + a for (ai|bj), i >= j.
        std::vector<double> col(size_t(nvir) * nvir * noo);
        for (int i = 1; i <= no; ++i)
            for (int j = 1; j <= i; ++j) {
                double* cij = col.data() + size_t(nvir) * nvir * (tri(i, j) - 1);
                for (int b = 1; b <= nvir; ++b)
                    for (int a2 = 1; a2 <= nvir; ++a2)
                        cij[(a2 - 1) + size_t(nvir) * (b - 1)] =
                            w4[((j - 1) + size_t(no) * ((a2 - 1) + size_t(nvir) * (i - 1))) + size_t(lny) * (b - 1)];
            }
        pxj_acc(TRFDMS.handle[4], 1, nvir * nvir, 1, int(noo), col.data());
    }
    pxj_sync(2503);

    // Last quarters of the columns each process holds.
    std::vector<double> s(static_cast<size_t>(n2)), vv(size_t(n) * std::max(nmo, 1)), r(size_t(nmo) * nmo);
    if (want_oo) {
        int ilo, ihi, jlo, jhi;
        pxj_distrib(TRFDMS.handle[3], me, ilo, ihi, jlo, jhi);
        std::vector<double> colv(static_cast<size_t>(t)), colp(blocked ? size_t(t) : 0);
        for (int col = jlo; col <= jhi && col >= 1; ++col) {
            pxj_get(TRFDMS.handle[3], 1, int(t), col, col, colv.data());
            if (blocked) {
                for (int64_t k = 0; k < t; ++k) colp[size_t(k)] = colv[size_t(slot[size_t(k)])];
                colv.swap(colp);
            }
            unpack(colv.data(), n, s.data());
            gemm('N', 'N', n, nmo, n, s.data(), n, v.data(), n, vv.data(), n);
            gemm('T', 'N', nmo, nmo, n, v.data(), n, vv.data(), n, r.data(), nmo);
            auto R = [&](int p, int q) { return r[(p - 1) + size_t(nmo) * (q - 1)]; };
            if (d1) {
                std::vector<double> o(static_cast<size_t>(noo));
                for (int k = 1; k <= no; ++k)
                    for (int l = 1; l <= k; ++l) o[tri(k, l) - 1] = R(i0 - 1 + k, i0 - 1 + l);
                pxj_put(TRFDMS.handle[1], 1, int(noo), col, col, o.data());
            }
            if (d2 && nvir > 0) {
                std::vector<double> o(size_t(nvir) * no);
                for (int mm = 1; mm <= no; ++mm)
                    for (int a2 = 1; a2 <= nvir; ++a2)
                        o[(a2 - 1) + size_t(nvir) * (mm - 1)] = R(nocc + a2, i0 - 1 + mm);
                pxj_put(TRFDMS.handle[2], 1, nvir, (col - 1) * no + 1, col * no, o.data());
            }
            if (d3 && nvir > 0) {
                std::vector<double> o(size_t(nvir) * (nvir + 1) / 2);
                for (int a2 = 1; a2 <= nvir; ++a2)
                    for (int b = 1; b <= a2; ++b) o[tri(a2, b) - 1] = R(nocc + a2, nocc + b);
                pxj_put(TRFDMS.handle[3], 1, int(o.size()), col, col, o.data());
            }
        }
    }
    if (d5 && nvir > 0) {
        int ilo, ihi, jlo, jhi;
        pxj_distrib(TRFDMS.handle[5], me, ilo, ihi, jlo, jhi);
        std::vector<double> colv(static_cast<size_t>(t)), o(size_t(nvir) * (nvir + 1) / 2);
        std::vector<double> rv(size_t(nvir) * nvir);
        for (int col = jlo; col <= jhi && col >= 1; ++col) {
            pxj_get(TRFDMS.handle[5], 1, int(t), col, col, colv.data());
            unpack(colv.data(), n, s.data());
            gemm('N', 'N', n, nvir, n, s.data(), n, cv, n, vv.data(), n);
            gemm('T', 'N', nvir, nvir, n, cv, n, vv.data(), n, rv.data(), nvir);
            for (int a2 = 1; a2 <= nvir; ++a2)
                for (int b = 1; b <= a2; ++b) o[tri(a2, b) - 1] = rv[(a2 - 1) + size_t(nvir) * (b - 1)];
            pxj_put(TRFDMS.handle[5], 1, int(o.size()), col, col, o.data());
        }
    }
    pxj_sync(2504);
    if (par) {
        int32_t sk[2] = {int32_t(skipped), 0};
        pxj_gsumi(2505, sk, 1);
        skipped = sk[0];
    }
    if (pr) {
        fwrite(iw, "(1X,'DIRECT 4-INDEX TRANSFORMATION ')");
        fwrite(iw, "(1X,'SCHWARZ INEQUALITY TEST SKIPPED ',I10,' INTEGRAL BLOCKS')", skipped);
    }
    SYMTRY.nt = nt_saved;
}

void fcopxj(int nmo, int nocc, int ncore, double* f, double* w) {
    (void)nocc, (void)ncore, (void)w;
    const int n = INFOA.num;
    const int64_t n2 = int64_t(n) * n;
    if (PAR.goparr()) pxj_gsumf(2506, GCORE.data(), n2);
    std::vector<double> v(static_cast<size_t>(n2)), g(GCORE), vg(size_t(n) * nmo), r(size_t(nmo) * nmo);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), n2, 15, 0);
    // G is built from both halves of each AO pair: symmetrise what the pair loop left.
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < p; ++q) {
            const double a = 0.5 * (g[p + size_t(n) * q] + g[q + size_t(n) * p]);
            g[p + size_t(n) * q] = g[q + size_t(n) * p] = a;
        }
    gemm('N', 'N', n, nmo, n, g.data(), n, v.data(), n, vg.data(), n);
    gemm('T', 'N', nmo, nmo, n, v.data(), n, vg.data(), n, r.data(), nmo);
    for (int p = 1; p <= nmo; ++p)
        for (int q = 1; q <= p; ++q) f[tri(p, q) - 1] = r[(p - 1) + size_t(nmo) * (q - 1)];
    (void)NMO_F;
}

}  // namespace korvid
