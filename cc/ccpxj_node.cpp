// The node-based CCSD iterations of a parallel run: the equations of the process-based form with
// a private work area of about one NO NU^2 block. The amplitudes, the residual and the large
// intermediates live in the node-shared blocks S1 to S6, where the processes of a node work on
// them together between node barriers (the kernels of ccpxj_smp.h); the integrals are read column
// by column from the distributed arrays of CCPXJ and from the transformation's [VV|VO] array, the
// blocks a node shares fetched once by its first process. Node-shared accumulators are completed
// by sums over the nodes' first processes; the replicated intermediates by global sums. Every term
// of an accumulator is divided among all processes (or among the nodes), so that no node does the
// whole of a product, and an accumulator is summed only where its whole is read: the residual H
// once, at the end of the step; Z and Y once each, before their products.
//
// Layouts (first index fastest) are named as in the comments of each step: t at (i,a,b,j) holds
// t(ij,ab); S1 at (i,j,k,a) holds (ij|ka); the CCPXJ words hold 1 (i,a,b,j) (ia|jb), 2 (a,i,b,j)
// (ib|ja), 3 (i,a,b,j) 2(ia|jb) - (ib|ja), 4 (a,b,i,j) (ib|ja), 5 (a,b,i,j) (ia|jb), 6 (i,a,b,j)
// (ij|ab), 7 (a,i,b,j) (ij|ab); the [VV|VO] array has the packed pair (b,c) as row and (a,i) as
// column.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccdiis.h"
#include "cc/ccio.h"
#include "cc/ccpxj.h"
#include "cc/ccpxj_smp.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

void ddcc_drrlen_big(int no, int nu, double* a, double* b, double* c) {
    CCRLE.ld = CCRLE.mxdiis;
    const int64_t nou = int64_t(no) * nu;
    // The length of the serial code's single work array, in the 32 bits the record counts use.
    const int64_t last = CCRLE.mxdiis + (int64_t(nu) * nou + 1) + 2 * nou * (nou + 1);
    const auto last32 = int32_t(uint32_t(uint64_t(last)));
    if (last32 < 0 && PAR.maswrk) lwrite(IOFILE.iw, "LAST=", last32);
    newrle(no, nu, a, b, c);
}

namespace {

struct Layout {
    int nproc = 1, me = 0, nnodes = 1, mynode = 0, np = 1, sme = 0;
};

// Columns jlo..jhi (from 1) of a distributed array held by process rank, or by node node.
void my_columns(int handle, int rank, int& jlo, int& jhi) {
    int ilo = 0, ihi = 0;
    pxj_distrib(handle, rank, ilo, ihi, jlo, jhi);
}
void node_columns(int handle, int node, int& jlo, int& jhi) {
    int ilo = 0, ihi = 0;
    pxj_ndistrib(handle, node, ilo, ihi, jlo, jhi);
}

}  // namespace

void ccsd_pxj_node(int no, int nu, double* t1, double* t1new, const double* foo, const double* fvv, const double* fov,
                   const double* s4, double* s1, double* s2, double* s3, double* s5, const double* eo, const double* ev,
                   int ncore, double* s6) {
    const int iw = IOFILE.iw;
    Layout p;
    pxj_nproc(p.nproc, p.me);
    pxj_nnode(p.nnodes, p.mynode);
    pxj_smp_nproc(p.np, p.sme);
    const bool master = p.me == 0, first_of_node = p.sme == 0;
    if (master) lwrite(iw, "RUNNING NODE-BASED CCSD ITERATIONS");
    const int64_t o = no, u = nu, ou = o * u, o2 = o * o, u2 = u * u, u3 = u2 * u, amps = ou * ou;
    const int64_t nutri = u * (u + 1) / 2;
    const double tol = std::pow(10.0, -double(CCINFO.iconv));
    CCENGY.converged = 0;
    const bool singles = CCINFO.method >= 2;
    // XOO, XVV, XOV and a work area of one three-index block: what a process holds privately.
    const int64_t wwords = std::max({o2 * u, ou + o * u2, 3 * ou, o * u2 + nutri});
    const int64_t fixed = o2 + u2 + ou;
    ccsd_pxj_take_pool(fixed + wwords);
    if (RUNOPT.exetyp == "CHECK") {
        CCENGY.converged = 1;
        retfm(fixed + wwords);
        return;
    }
    double* xoo = FMCOM.x(valfm() - (fixed + wwords) + 1);
    double* xvv = xoo + o2;
    double* xov = xvv + u2;
    double* work = xov + ou;  // taken again after the ladder term, which uses its words
    const int handle[8] = {-1, CCPXJ.handle[1], CCPXJ.handle[2], CCPXJ.handle[3], CCPXJ.handle[4],
                           CCPXJ.handle[5], CCPXJ.handle[6], CCPXJ.handle[7]};
    const int vvvo = TRFDMS.handle[5];
    // Fetched columns come in chunks that fit in the head of S6, before the accumulator.
    const int64_t chunk = std::min<int64_t>(u, 20);
    double* wx = s6 + ou * chunk;
    double* acc = s6 + o * u2;

    ccsd_pxj_restart_amplitudes(no, nu, s3, reinterpret_cast<int32_t*>(s5));
    ccsd_pxj_first_records(no, nu, t1, s2, true);
    CCRLE.iter = 0;

    // The occupied block of this node; the share of this process within its node; the block of n
    // items of this process among all.
    int64_t nob = 0, ob0 = 0;
    div_even(o, p.nnodes, p.mynode, nob, ob0);
    --ob0;
    auto share = [&](int64_t n, int64_t& len, int64_t& s0) {
        div_even(n, p.np, p.sme, len, s0);
        --s0;
    };
    auto mine = [&](int64_t n, int64_t& len, int64_t& s0) {
        div_even(n, p.nproc, p.me, len, s0);
        --s0;
    };
    // The NU columns (a,i) of [VV|VO], each expanded to a square: cube(b,c,a) = (bc|ai).
    // The packed columns come in blocks into the words of S6 after the cube.
    const int64_t s6words = std::max(u3 + 2 * o * u2, o * u2 + amps);
    const int64_t packed_cols = std::max<int64_t>(1, std::min(u, (s6words - u3) / std::max<int64_t>(nutri, 1)));
    auto getve = [&](int64_t i, double* cube) {
        double* packed = packed_cols * nutri <= s6words - u3 ? cube + u3 : work;
        const int64_t per = packed == work ? 1 : packed_cols;
        for (int64_t a0 = 0; a0 < u; a0 += per) {
            const int64_t n = std::min(per, u - a0);
            const int col = int(u * i + a0 + 1);
            pxj_get(vvvo, 1, int(nutri), col, col + int(n) - 1, packed);
            for (int64_t a = 0; a < n; ++a) cpytsq(packed + nutri * a, cube + u2 * (a0 + a), nu, 1);
        }
    };
    // My columns jlo..jhi of a distributed array of m rows, fetched into WORK (from word off) in
    // blocks of at most cap columns; body(first column, column count, block).
    auto my_blocks = [&](int h, int64_t m, int64_t cap, int64_t off, auto&& body) {
        int jlo = 0, jhi = -1;
        my_columns(h, p.me, jlo, jhi);
        const int per = int(std::max<int64_t>(1, cap));
        for (int c0 = jlo; c0 <= jhi; c0 += per) {
            const int c1 = std::min(jhi, c0 + per - 1);
            pxj_get(h, 1, int(m), c0, c1, work + off);
            body(c0, c1 - c0 + 1, work + off);
        }
    };
    // For each occupied i of this node: the node's first process fetches the cube of i into S6,
    // then the node's processes work on it.
    auto each_cube = [&](auto&& body) {
        for (int64_t i = ob0; i < ob0 + nob; ++i) {
            pxj_smp_sync();
            if (first_of_node) getve(i, s6);
            pxj_smp_sync();
            body(i);
        }
        pxj_smp_sync();
    };
    // The sum of a node-shared accumulator over the nodes, complete on every node afterwards.
    auto node_sum = [&](int tag, double* a, int64_t n) {
        pxj_smp_sync();
        if (first_of_node) pxj_masters_gsumf(tag, a, n);
        pxj_smp_sync();
    };
    // With one process on every node (node k's process being rank k), the large sums go by blocks:
    // each process adds up one block, the other processes' parts of it coming in through WORK;
    // then, where needed, the blocks go to the master or to everyone.
    int32_t odd_layout = p.np != 1 || p.mynode != p.me ? 1 : 0;
    pxj_gsumi(1234, &odd_layout, 1);
    const bool by_blocks = p.nproc > 1 && odd_layout == 0;
    std::vector<int64_t> boff(size_t(p.nproc)), blen(size_t(p.nproc));
    // Blocks of n units of unit words, dealt as mine() deals them.
    auto set_blocks = [&](int64_t n, int64_t unit) {
        for (int q = 0; q < p.nproc; ++q) {
            int64_t len = 0, s0 = 0;
            div_even(n, p.nproc, q, len, s0);
            boff[size_t(q)] = unit * (s0 - 1), blen[size_t(q)] = unit * len;
        }
    };
    // Round r: my part of the block of process me + r goes there while the part of my block held by
    // process me - r comes in, in pieces of the size of WORK.
    auto sum_blocks = [&](double* a) {
        const int n = p.nproc, me = p.me;
        for (int r = 1; r < n; ++r) {
            const int to = (me + r) % n, from = (me - r + n) % n;
            const int64_t out = blen[size_t(to)], in = blen[size_t(me)];
            for (int64_t e0 = 0; e0 < std::max(out, in); e0 += wwords) {
                const int64_t ns = std::min(wwords, out - e0), nr = std::min(wwords, in - e0);
                int request = -1;
                if (ns > 0) pxj_isend(a + boff[size_t(to)] + e0, 8 * ns, to, request);
                if (nr > 0) {
                    pxj_recv(work, 8 * nr, from);
                    double* m = a + boff[size_t(me)] + e0;
                    for (int64_t e = 0; e < nr; ++e) m[e] += work[e];
                }
                if (request >= 0) pxj_wait(request);
            }
        }
    };
    // The sum of an accumulator complete in the columns of mine(ncols) of each process.
    auto sum_my_columns = [&](int tag, double* a, int64_t ncols, int64_t rows) {
        if (!by_blocks) return node_sum(tag, a, ncols * rows);
        set_blocks(ncols, rows);
        sum_blocks(a);
    };
    // The sum complete on node 0 only.
    auto sum_to_node0 = [&](int tag, double* a, int64_t n) {
        if (!by_blocks) return node_sum(tag, a, n);
        set_blocks(n, 1);
        sum_blocks(a);
        ccsd_pxj_gather_blocks(a, boff.data(), blen.data(), p.nproc, p.me);
    };
    // The sum complete everywhere.
    auto sum_all = [&](int tag, double* a, int64_t n) {
        if (!by_blocks) return node_sum(tag, a, n);
        set_blocks(n, 1);
        sum_blocks(a);
        ccsd_pxj_allgather_blocks(a, boff.data(), blen.data(), p.nproc, p.me);
    };
    // Only node 0 keeps a running total.
    auto keep_on_node0 = [&](double* a, int64_t n) {
        if (p.mynode != 0) zeroma_smp(a, 1, n);
    };
    auto mm = ccsd_pxj_mm;

    for (;;) {
        double clock[8] = {};  // CPU and wall: start, after the distribution, after the ladder, end
        tsecnd_wall(clock[0], clock[1]);
        ++CCENGY.iter;
        ++CCRLE.iter;
        const bool first = CCENGY.iter == 1;
        zeroma_smp(s3, 1, amps);
        // The amplitudes the step starts from; a fresh start has them everywhere already.
        if (master && !first) {
            ro2(1, no, nu, s2);
            ro1(1, no, nu, t1);
        }
        if (first_of_node) ccsd_pxj_read_s1(no, nu, s1, s5);
        if (!first && first_of_node) pxj_masters_bcast(102, 'F', s2, amps, 0);
        pxj_smp_sync();
        pxj_bcast(101, 'F', t1, ou, 0);
        if (!singles) std::fill(t1, t1 + ou, 0.0);
        pxj_sync(1234);
        tsecnd_wall(clock[2], clock[3]);

        // The ladder term into S3 from tau(ij,ab) = t(ij,ab) + t(i,a) t(j,b), (ij) as row, in S5;
        // it takes the work area's words while it runs.
        {
            int64_t len = 0, c0 = 0;
            share(u2, len, c0);
            for (int64_t col = c0; col < c0 + len; ++col) {
                const int64_t a = col % u, b = col / u;
                for (int64_t j = 0; j < o; ++j)
                    for (int64_t i = 0; i < o; ++i)
                        s5[i + o * j + o2 * col] = s2[i + o * (a + u * (b + u * j))] + t1[i + o * a] * t1[j + o * b];
            }
            pxj_smp_sync();
        }
        retfm(wwords);
        pxj_timer_reset();
        ccsd_vvvv(no, nu, ncore, s5, s3, CCRLE.iter);
        pxj_timer_reset();
        getfm(wwords);
        work = FMCOM.x(valfm() - wwords + 1);
        pxj_sync(2345);
        tsecnd_wall(clock[4], clock[5]);

        // Fock blocks on the master, zero elsewhere: the intermediates are partial sums.
        if (master) {
            std::copy(foo, foo + o2, xoo), std::copy(fvv, fvv + u2, xvv), std::copy(fov, fov + ou, xov);
            std::copy(fov, fov + ou, t1new);
        } else {
            std::fill(xoo, xoo + o2, 0.0), std::fill(xvv, xvv + u2, 0.0), std::fill(xov, xov + ou, 0.0);
            std::fill(t1new, t1new + ou, 0.0);
        }

        // XOV(k,c) += sum over b,j of [2 (kc|jb) - (kb|jc)] t(j,b), my columns (b,j) of word 3 (laid
        // out as word 1); T1 at (a,i).
        trt1(no, nu, work, t1);
        my_blocks(handle[3], ou, wwords / ou, 0, [&](int c0, int n, const double* w) {
            mm('N', 'N', ou, 1, n, 1.0, w, ou, t1 + (c0 - 1), n, 1.0, xov, ou);
        });
        trt1(no, nu, work, xov);  // XOV at (c,k)
        // XVV(b,c) += sum over a of [2 (bc|ai) - (ac|bi)] t(i,a), the i of this node.
        each_cube([&](int64_t i) {
            symt21_smp(s6, nu, nu, nu, 1, 13);
            int64_t len = 0, r0 = 0;
            share(u2, len, r0);
            mm('N', 'N', len, 1, u, 1.0, s6 + r0, u2, t1 + u * i, u, 1.0, xvv + r0, u2);
        });
        // XVV(b,c) -= sum over k of XOV(k,b) t(k,c).
        mm('N', 'T', u, u, o, -1.0, xov, u, t1, u, 1.0, xvv, u);
        // XVV(a,c) -= sum over my columns (b,k) of word 2 and all l of (lb|ka) u(kl,cb), u at (j,b,i,a).
        transq_smp(s2, int(ou));
        insitu_smp(nu, no, no, nu, work, s2, 12);
        symt21_smp(s2, no, nu, no, nu, 13);
        my_blocks(handle[2], ou, wwords / ou, 0, [&](int c0, int n, const double* w) {
            for (int q = 0; q < n; ++q)
                mm('N', 'N', u, u, o, -1.0, w + ou * q, u, s2 + int64_t(c0 - 1 + q) * o, o2 * u, 1.0, xvv, u);
        });
        desm21_smp(s2, no, nu, no, nu, 13);
        insitu_smp(no, nu, no, nu, work, s2, 12);
        transq_smp(s2, int(ou));
        trt1(nu, no, work, t1);  // T1 at (i,a)
        // XOO(i,j) += sum over k of [2 (ij|ka) - (kj|ia)] t(k,a), a dealt round robin; then the
        // transpose: XOO(i,k) = FOO(i,k) + sum over l,c of [2 (ik|lc) - (li|kc)] t(l,c).
        symt21_smp(s1, no, no, no, nu, 13);
        for (int64_t a = 0; a < u; ++a)
            if ((a + 1) % p.nproc == p.me) mm('N', 'N', o2, 1, o, 1.0, s1 + o2 * o * a, o2, t1 + o * a, o, 1.0, xoo, o2);
        desm21_smp(s1, no, no, no, nu, 13);
        transq(xoo, no);
        // XOO(m,j) += sum over a,b of u(mi,ab) (ib|ja), my columns (i,j) of word 4.
        symt21_smp(s2, no, nu, nu, no, 23);
        my_blocks(handle[4], u2, wwords / u2, 0, [&](int c0, int n, const double* w) {
            for (int q = 0; q < n; ++q) {
                const int64_t i = (c0 - 1 + q) % o, j = (c0 - 1 + q) / o;
                mm('N', 'N', o, 1, u2, 1.0, s2 + o * u2 * i, o, w + u2 * q, u2, 1.0, xoo + o * j, o);
            }
        });
        desm21_smp(s2, no, nu, nu, no, 23);

        // Singles residual R1 (partial on each process, FOV on the master).
        mm('N', 'N', o, u, u, 1.0, t1, o, xvv, u, 1.0, t1new, o);
        mm('N', 'N', o, u, o, -1.0, xoo, o, t1, o, 1.0, t1new, o);
        symt21_smp(s2, no, nu, nu, no, 14);
        mm('N', 'N', ou, 1, ou, 1.0, s2, ou, xov, ou, 1.0, t1new, ou);
        desm21_smp(s2, no, nu, nu, no, 14);
        // R1(j,b) += sum over a,i of t(i,a) [2 (ia|jb) - (ij|ab)], my columns (b,j); R1, T1 at (a,i).
        trt1(no, nu, work, t1new);
        trt1(no, nu, work, t1);
        {
            // Blocks of n columns of word 1 and of word 6 side by side, the scratch of insitu after.
            int jlo = 0, jhi = -1;
            my_columns(handle[1], p.me, jlo, jhi);
            const int per = int(std::max<int64_t>(1, (wwords - ou) / (2 * ou)));
            for (int c0 = jlo; c0 <= jhi; c0 += per) {
                const int c1 = std::min(jhi, c0 + per - 1), n = c1 - c0 + 1;
                double* w1 = work;
                double* w6 = work + ou * n;
                pxj_get(handle[1], 1, int(ou), c0, c1, w1);
                pxj_get(handle[6], 1, int(ou), c0, c1, w6);
                for (int q = 0; q < n; ++q) {
                    insitu(no, nu, 1, 1, w6 + ou * n, w1 + ou * q, 12);
                    insitu(no, nu, 1, 1, w6 + ou * n, w6 + ou * q, 12);
                    double d = 0;
                    for (int64_t e = 0; e < ou; ++e) d += (2 * w1[ou * q + e] - w6[ou * q + e]) * t1[e];
                    t1new[c0 - 1 + q] += d;
                }
            }
        }
        // R1(m,y) += sum over x of (yx|ai) u(im,ax), my columns (a,i) of [VV|VO]; u at (b,a,i,j).
        insitu_smp(no, nu, nu, no, work, s2, 13);
        symt21_smp(s2, nu, nu, no, no, 12);
        my_blocks(vvvo, nutri, (wwords - u2) / nutri, u2, [&](int c0, int n, const double* w) {
            for (int q = 0; q < n; ++q) {
                cpytsq(w + nutri * q, work, nu, 1);
                mm('N', 'N', u, o, u, 1.0, work, u, s2 + int64_t(c0 - 1 + q) * u, o * u2, 1.0, t1new, u);
            }
        });
        trt1(nu, no, work, t1new);
        // R1(m,a) -= sum over i,j,b of (mi|jb) u(ij,ab), a round robin; u at (i,j,b,a), then t
        // back at (i,a,b,j).
        insitu_smp(nu, nu, no, no, work, s2, 13);
        transq_smp(s2, int(ou));
        insitu_smp(nu, no, no, nu, work, s2, 13);
        for (int64_t a = 0; a < u; ++a)
            if ((a + 1) % p.nproc == p.me)
                mm('N', 'N', o, 1, o2 * u, -1.0, s1, o, s2 + o2 * u * a, o2 * u, 1.0, t1new + o * a, o);
        desm21_smp(s2, no, no, nu, nu, 12);
        insitu_smp(no, no, nu, nu, work, s2, 13);
        transq_smp(s2, int(ou));
        trt1(nu, no, work, t1);
        // The new singles on the master (zero in the first three iterations).
        pxj_gsumf(202, t1new, ou);
        if (master) addden1(no, nu, t1new, eo, ev);
        if (!singles || CCENGY.iter <= 3) std::fill(t1new, t1new + ou, 0.0);
        if (master) wo1(2, no, nu, t1new);
        // XOO(i,k) += sum over c of t(i,c) XOV(k,c), complete on every process.
        trt1(nu, no, work, xov);
        mm('N', 'T', o, o, u, 1.0, t1, o, xov, o, 1.0, xoo, o);
        if (!master) std::fill(t1new, t1new + ou, 0.0);
        pxj_gsumf(1234, xoo, o2);
        pxj_smp_sync();

        // Doubles residual H in S3, a partial sum on each node (the ladder's pairs of the node, the
        // rows or columns of each process) until the sum after the Q term.
        // H(ij,ab) -= sum over k of t(ik,ab) XOO(j,k).
        {
            int64_t len = 0, r0 = 0;
            mine(o * u2, len, r0);
            mm('N', 'T', len, o, o, -1.0, s2 + r0, o * u2, xoo, o, 1.0, s3 + r0, o * u2);
        }
        pxj_timer_reset();
        // H(ij,ab) += sum over c of t(ij,cb) XVV(c,a); S2 and S3 at (j,b,i,a).
        transq_smp(s3, int(ou));
        insitu_smp(nu, no, no, nu, work, s3, 12);
        transq_smp(s2, int(ou));
        insitu_smp(nu, no, no, nu, work, s2, 12);
        pxj_gsumf(1234, xvv, u2);
        pxj_smp_sync();
        {
            int64_t len = 0, r0 = 0;
            mine(o2 * u, len, r0);
            mm('N', 'N', len, u, u, 1.0, s2 + r0, o2 * u, xvv, u, 1.0, s3 + r0, o2 * u);
        }
        // tau with (ij) as row and (ab) as column.
        zeroma_smp(s5, 1, amps);
        insitu_smp(no, nu, no, nu, work, s2, 23);
        adt12_3_smp(1, no, nu, t1, s2);
        // chi(ij,kl) = (ik|jl) + sum over a,b of tau(ij,ab) (ka|lb), the columns (k,l) of this node.
        {
            int jlo = 0, jhi = -1;
            node_columns(handle[5], p.mynode, jlo, jhi);
            const int64_t n = std::max(jhi - jlo + 1, 0);
            if (first_of_node && n > 0) {
                std::copy(s4 + o2 * (jlo - 1), s4 + o2 * jhi, s5 + o2 * (jlo - 1));
                pxj_get(handle[5], 1, int(u2), jlo, jhi, s6);
            }
            pxj_smp_sync();
            int64_t len = 0, r0 = 0;
            share(o2, len, r0);
            mm('N', 'N', len, n, u2, 1.0, s2 + r0, o2, s6, u2, 1.0, s5 + r0 + o2 * (jlo - 1), o2);
        }
        node_sum(500, s5, o2 * o2);
        // W(ij,kl) = chi(ij,kl) + sum over a of [t(i,a) (ka|lj) + t(j,a) (ik|la)].
        mtrans_smp(s5, no, 11);
        dscal_smp(o2 * o2, 0.5, s5, 1);
        {
            int64_t len = 0, r0 = 0;
            share(o2 * o, len, r0);
            mm('N', 'T', len, o, u, 1.0, s1 + r0, o2 * o, t1, o, 1.0, s5 + r0, o2 * o);
        }
        pxj_smp_sync();
        if (first_of_node) symv1(s5, int(o2));
        mtrans_smp(s5, no, 23);
        // H(ij,ab) += 1/2 sum over k,l of W(ij,kl) tau(kl,ab); S2 and S3 at (i,j,b,a).
        tranmd_smp(s2, no, no, nu, nu, 12);
        insitu_smp(no, nu, no, nu, work, s3, 12);
        insitu_smp(nu, no, no, nu, work, s3, 13);
        dscal_smp(amps, 0.5, s2, 1);
        {
            int64_t len = 0, r0 = 0;
            mine(o2, len, r0);
            mm('N', 'N', len, u2, o2, 1.0, s5 + r0, o2, s2, o2, 1.0, s3 + r0, o2);
        }
        pxj_sync(1234);

        // Z(j,c,a,k) = (kj|ca) - sum over m of t(m,a) (jk|mc) + sum over e of t(j,e) (ac|ek)
        //   - sum over b,i of (kb|ic) X(i,a,b,j), X = t(ij,ab)/2 + t(i,a) t(j,b) in S2 at (b,i,a,j).
        pxj_smp_sync();
        dscal_smp(amps, 2.0, s2, 1);
        if (singles) adt12_2_smp(2, no, nu, t1, s2);
        insitu_smp(no, no, nu, nu, work, s2, 13);
        transq_smp(s2, int(ou));
        insitu_smp(no, nu, nu, no, work, s2, 12);
        tranmd_smp(s2, nu, no, nu, no, 24);
        dscal_smp(amps, 0.5, s2, 1);
        if (singles) adt12_4_smp(1, no, nu, t1, s2);
        zeroma_smp(s5, 1, amps);
        zeroma_smp(wx, 1, amps);
        {
            int jlo = 0, jhi = -1;
            node_columns(handle[7], p.mynode, jlo, jhi);
            if (first_of_node && jhi >= jlo) pxj_get(handle[7], 1, int(ou), jlo, jhi, wx + ou * (jlo - 1));
            node_columns(handle[2], p.mynode, jlo, jhi);
            for (int c0 = jlo; c0 <= jhi; c0 += int(chunk)) {
                const int c1 = std::min(jhi, c0 + int(chunk) - 1), nc = c1 - c0 + 1;
                pxj_smp_sync();
                if (first_of_node) pxj_get(handle[2], 1, int(ou), c0, c1, s6);
                pxj_smp_sync();
                int64_t len = 0, s0 = 0;
                share(ou, len, s0);
                mm('N', 'N', ou, len, nc, -1.0, s6, ou, s2 + (c0 - 1) + ou * s0, ou, 1.0, wx + ou * s0, ou);
            }
        }
        veccop_smp(amps, s5, wx);
        if (singles) adt12_4_smp(2, no, nu, t1, s2);
        dscal_smp(amps, 2.0, s2, 1);
        // - sum over m of t(m,a) (jk|mc): S1 at (k,j,i,a), S5 at (a,k,j,c).
        tranmd_smp(s1, no, no, no, nu, 13);
        insitu_smp(nu, no, nu, no, work, s5, 12);
        tranmd_smp(s5, no, nu, nu, no, 14);
        transq_smp(s5, int(ou));
        {
            int64_t len = 0, s0 = 0;
            mine(o2 * u, len, s0);
            mm('T', 'N', u, len, o, -1.0, t1, o, s1 + o * s0, o, 1.0, s5 + u * s0, u);
        }
        tranmd_smp(s1, no, no, no, nu, 13);
        transq_smp(s5, int(ou));
        // + sum over e of t(j,e) (ac|ek) at (j,c,a,k), the k of this node.
        each_cube([&](int64_t i) {
            tranmd_smp(s6, nu, nu, nu, 1, 13);
            int64_t len = 0, s0 = 0;
            share(u2, len, s0);
            mm('N', 'N', o, len, u, 1.0, t1, o, s6 + u * s0, u, 1.0, s5 + o * u2 * i + o * s0, o);
        });
        // H(ij,ab) -= sum over c,k of [t(ki,bc) Z(j,c,a,k) + t(ki,ca) Z(j,c,b,k)]: Z at (c,k,a,j),
        // complete in the columns (a,j) of this process, t and H first at (i,b,a,j), then at
        // (i,a,b,j).
        insitu_smp(no, nu, nu, no, work, s5, 12);
        tranmd_smp(s5, nu, no, nu, no, 24);
        sum_my_columns(300, s5, ou, ou);
        tranmd_smp(s2, nu, no, nu, no, 24);
        insitu_smp(nu, no, nu, no, work, s2, 12);
        tranmd_smp(s2, no, nu, nu, no, 23);
        insitu_smp(no, no, nu, nu, work, s3, 13);
        transq_smp(s3, int(ou));
        tranmd_smp(s3, no, nu, nu, no, 23);
        {
            int64_t len = 0, s0 = 0;
            mine(ou, len, s0);
            mm('N', 'N', ou, len, ou, -1.0, s2, ou, s5 + ou * s0, ou, 1.0, s3 + ou * s0, ou);
            tranmd_smp(s2, no, nu, nu, no, 23);
            tranmd_smp(s3, no, nu, nu, no, 23);
            mm('N', 'N', ou, len, ou, -1.0, s2, ou, s5 + ou * s0, ou, 1.0, s3 + ou * s0, ou);
        }

        // Y(c,k,a,l) = (kc|la) + sum over e of t(l,e) (ea|ck) - sum over m of t(m,a) (ml|kc)
        //   + sum over i,e of [(kc|ie) - (ke|ic)/2] t(li,ae) - sum over b,j of (kc|jb) X(l,b,a,j).
        zeroma_smp(s5, 1, amps);
        insitu_smp(no, nu, nu, no, work, s2, 12);
        dscal_smp(amps, 0.5, s2, 1);
        zeroma_smp(acc, 1, amps);
        for (int64_t i = ob0; i < ob0 + nob; ++i) {
            pxj_smp_sync();
            if (first_of_node) pxj_get(handle[1], 1, int(ou), int(u * i + 1), int(u * (i + 1)), s6);
            insitu_smp(no, nu, nu, 1, work, s6, 12);
            symt21_smp(s6, nu, no, nu, 1, 13);
            int64_t len = 0, s0 = 0;
            share(ou, len, s0);
            mm('N', 'N', ou, len, u, 1.0, s6, ou, s2 + u * i + ou * s0, ou, 1.0, acc + ou * s0, ou);
        }
        tranmd_smp(s2, nu, no, nu, no, 13);
        if (singles) adt12_5_smp(1, no, nu, t1, s2);
        {
            int jlo = 0, jhi = -1;
            node_columns(handle[1], p.mynode, jlo, jhi);
            for (int c0 = jlo; c0 <= jhi; c0 += int(chunk)) {
                const int c1 = std::min(jhi, c0 + int(chunk) - 1), nc = c1 - c0 + 1;
                pxj_smp_sync();
                if (first_of_node) {
                    pxj_get(handle[1], 1, int(ou), c0, c1, s6);
                    for (int q = 0; q < nc; ++q) insitu(no, nu, 1, 1, work, s6 + ou * q, 12);
                }
                pxj_smp_sync();
                int64_t len = 0, s0 = 0;
                share(ou, len, s0);
                mm('N', 'N', ou, len, nc, -1.0, s6, ou, s2 + (c0 - 1) + ou * s0, ou, 1.0, acc + ou * s0, ou);
            }
        }
        veccop_smp(amps, s5, acc);
        if (singles) adt12_5_smp(2, no, nu, t1, s2);
        dscal_smp(amps, 2.0, s2, 1);
        transq_smp(s5, int(ou));
        insitu_smp(nu, no, nu, no, work, s5, 12);  // (l,a,c,k)
        my_blocks(vvvo, nutri, (wwords - u2) / nutri, u2, [&](int c0, int n, const double* w) {
            for (int q = 0; q < n; ++q) {
                cpytsq(w + nutri * q, work, nu, 1);
                mm('N', 'N', o, u, u, 1.0, t1, o, work, u, 1.0, s5 + ou * (c0 - 1 + q), o);
            }
        });
        tranmd_smp(s5, no, nu, nu, no, 14);
        transq_smp(s5, int(ou));
        tranmd_smp(s5, nu, no, no, nu, 14);  // (a,l,k,c)
        {
            int64_t len = 0, s0 = 0;
            mine(o2 * u, len, s0);
            mm('T', 'N', u, len, o, -1.0, t1, o, s1 + o * s0, o, 1.0, s5 + u * s0, u);
        }
        transq_smp(s5, int(ou));
        insitu_smp(no, nu, nu, no, work, s5, 12);  // (c,k,a,l)
        my_blocks(handle[1], ou, (wwords - ou) / ou, ou, [&](int c0, int n, double* w) {
            for (int q = 0; q < n; ++q) {
                insitu(no, nu, 1, 1, work, w + ou * q, 12);
                vecadd(s5 + ou * (c0 - 1 + q), w + ou * q, ou);
            }
        });
        sum_my_columns(505, s5, ou, ou);
        // H(ij,ab) += sum over c,k of u(ki,ca) Y(c,k,b,j), the columns (b,j) of this process.
        tranmd_smp(s2, nu, no, nu, no, 13);
        insitu_smp(nu, no, nu, no, work, s2, 12);
        symt21_smp(s2, no, nu, nu, no, 23);
        {
            int64_t len = 0, s0 = 0;
            mine(ou, len, s0);
            mm('N', 'N', ou, len, ou, 1.0, s2, ou, s5 + ou * s0, ou, 1.0, s3 + ou * s0, ou);
        }
        desm21_smp(s2, no, nu, nu, no, 23);

        // H(ij,ab) += sum over c of t(i,c) [(ac|bj) - sum over k of t(k,b) (kj|ca) - sum over k of
        // t(k,a) (kc|jb)], the j of this node; the words after the cube in S6 hold the columns of
        // words 6 and 2.
        each_cube([&](int64_t j) {
            double* w1 = s6 + u3;
            tranmd_smp(s6, nu, nu, nu, 1, 13);
            if (first_of_node) pxj_get(handle[6], 1, int(ou), int(u * j + 1), int(u * (j + 1)), w1);
            pxj_smp_sync();
            int64_t len = 0, s0 = 0;
            share(u2, len, s0);
            mm('T', 'N', u, len, o, -1.0, t1, o, w1 + o * s0, o, 1.0, s6 + u * s0, u);
            tranmd_smp(s6, nu, nu, nu, 1, 13);
            if (first_of_node) pxj_get(handle[2], 1, int(ou), int(u * j + 1), int(u * (j + 1)), w1);
            insitu_smp(nu, no, nu, 1, work, w1, 13);
            insitu_smp(nu, no, nu, 1, work, w1, 12);
            mm('T', 'N', u, len, o, -1.0, t1, o, w1 + o * s0, o, 1.0, s6 + u * s0, u);
            tranmd_smp(s6, nu, nu, nu, 1, 12);
            mm('N', 'N', o, len, u, 1.0, t1, o, s6 + u * s0, u, 1.0, s3 + o * u2 * j + o * s0, o);
        });

        // Q(i,j,k,a) = (ij|ka) + sum over c,d of t(kj,cd) (ac|di) + sum over c,e of t(k,c) t(j,e)
        // (ca|ei), built in S1; H(ij,ab) -= sum over m of t(m,b) Q(m,j,i,a).
        zeroma_smp(s5, 1, amps);
        transq_smp(s3, int(ou));                  // (b,j,i,a)
        insitu_smp(no, nu, nu, no, work, s2, 12);
        insitu_smp(nu, no, nu, no, work, s2, 23);  // t at (a,b,i,j)
        tranmd_smp(s1, no, no, no, nu, 312);       // (j,k,i,a)
        keep_on_node0(s1, o2 * o * u);
        each_cube([&](int64_t i) {
            int64_t len = 0, s0 = 0;
            share(u2, len, s0);
            // S5(m,c,a,i) = sum over b of t(m,b) (bc|ai).
            mm('N', 'N', o, len, u, 1.0, t1, o, s6 + u * s0, u, 0.0, s5 + o * u2 * i + o * s0, o);
            tranmd_smp(s6, nu, nu, nu, 1, 13);
            std::fill(work, work + o2 * u, 0.0);
            share(u, len, s0);
            mm('T', 'N', o2, len, u2, 1.0, s2, u2, s6 + u2 * s0, u2, 0.0, work + o2 * s0, o2);
            if (p.np > 1) pxj_smp_gsumf(191, work, o2 * u);
            for (int64_t a = 0; a < u; ++a)
                if ((a + 1) % p.np == p.sme) vecadd(s1 + o2 * (i + o * a), work + o2 * a, o2);
        });
        // The slices i of S5 are written by the node of i alone.
        if (by_blocks) {
            set_blocks(o, o * u2);
            ccsd_pxj_allgather_blocks(s5, boff.data(), blen.data(), p.nproc, p.me);
        } else {
            node_sum(305, s5, amps);
        }
        sum_all(306, s1, o2 * o * u);
        pxj_timer_reset();
        transq_smp(s5, int(ou));             // (a,i,m,c)
        tranmd_smp(s1, no, no, no, nu, 23);  // (j,i,k,a)
        {
            int64_t len = 0, s0 = 0;
            share(o2 * u, len, s0);
            mm('N', 'N', o, len, u, 1.0, t1, o, s5 + u * s0, u, 1.0, s1 + o * s0, o);
            tranmd_smp(s1, no, no, no, nu, 12);
            mine(o2 * u, len, s0);
            mm('T', 'N', u, len, o, -1.0, t1, o, s1 + o * s0, o, 1.0, s3 + u * s0, u);
        }
        sum_to_node0(304, s3, amps);
        transq_smp(s3, int(ou));  // (i,a,b,j): node 0 holds the whole of H

        // The new doubles [(ia|jb) + H(ij,ab) + H(ji,ba)] / D on node 0, tau' in S3 and t' in S2.
        pxj_smp_sync();
        if (first_of_node) symetr(s3, no, nu);
        pxj_smp_sync();
        double e = 0;
        if (p.mynode == 0) {
            if (first_of_node) {
                pxj_get(handle[1], 1, int(ou), 1, int(ou), s2);
                if (master) std::copy(s2, s2 + amps, s5);  // for the energy below
                vecadd(s3, s2, amps);
                addden(no, nu, s3, eo, ev);
            }
            if (master) wo2(2, no, nu, s3);
            pxj_smp_sync();
            veccop_smp(amps, s2, s3);
            pxj_smp_bcast(1234, 'F', t1new, ou, 0);
            if (singles) adt12_6_smp(1, no, nu, t1new, s3);
            for (int64_t k = 0; k < ou; ++k) e += 2 * fov[k] * t1new[k];
        }
        if (master) {
            e += ovlap_energy(no, nu, s3, s5);
        }
        pxj_bcast(126, 'F', &e, 1, 0);
        CCENGY.ecorr = e;

        double state[3] = {0, 0, 0};  // convergence value, converged flag, end of the loop
        if (CCRLE.mxdiis == 0) {
            // No extrapolation: the change of the amplitudes is the convergence value, and the
            // newest amplitudes are those the next iteration starts from.
            if (master) ccsd_pxj_compare_records(no, nu, t1new, s3, s2, s3, reinterpret_cast<int32_t*>(s5), tol, state);
        } else {
            if (!ccsd_pxj_converged(tol, state)) {
                if (master) {
                    ddcc_drrlen_big(no, nu, s2, s3, s6);
                    drprint(2);
                    if (CCRLE.iter == 1) {
                        if (singles) {
                            ro1(2, no, nu, work);
                            wo1(1, no, nu, work);
                        }
                        ro2(2, no, nu, s5);
                        wo2(1, no, nu, s5);
                    }
                    drrest(1, no, nu, s2, reinterpret_cast<int32_t*>(s3));
                }
                state[2] = CCENGY.iter >= CCINFO.maxcc ? 1 : 0;
            }
            state[0] = CCENGY.conv;
            state[1] = CCENGY.converged;
        }
        tsecnd_wall(clock[6], clock[7]);
        if (CCENGY.iter == 1 && master) {
            // Distribution, AO and MO parts: the AO part is the one more processes make faster.
            const double cpu_ao = clock[4] - clock[2], wall_ao = clock[5] - clock[3];
            const double cpu_mo = (clock[6] - clock[0]) - cpu_ao, wall_mo = (clock[7] - clock[1]) - wall_ao;
            fwrite(iw,
                   "(/,1X,'ITER  CPU TIME: TOTAL=',F8.1,'  TERMS IN AO BASIS=',F8.1,', MO BASIS=',F8.1,/,1X,'ITER "
                   "WALL TIME: TOTAL=',F8.1,'  TERMS IN AO BASIS=',F8.1,', MO BASIS=',F8.1,/,1X,'IT IS USEFUL TO ADD "
                   "MORE PROCESSORS IF THE',' SCALABLE AO TERM''S TIME',/,1X,'IS CONSIDERABLY LARGER THAN THE LESS "
                   "SCALABLE',' MO TERM''S TIME.',/)",
                   clock[6] - clock[0], cpu_ao, cpu_mo, clock[7] - clock[1], wall_ao, wall_mo);
        }
        if (ccsd_pxj_share_state(state)) break;
    }

    // Statistics of the last amplitudes, and (ij|ka) back in S1 for the triples.
    if (master && singles) amplitude_statistics(no, nu, ncore, t1new, s5);
    CCRENO.reno[14] = CCENGY.ecorr;
    if (first_of_node) ccsd_pxj_read_s1(no, nu, s1, s5);
    pxj_smp_sync();
    retfm(wwords);
    ccsd_vvvv_close();
    retfm(fixed);
    if (master) {
        lwrite(iw, "LEAVING CCSD ITERATIONS");
        flshbf(6);
    }
}

}  // namespace korvid
