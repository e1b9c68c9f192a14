// The process-based CCSD iterations of a parallel run. Every process holds the amplitudes and the
// [VO|VO], [VV|OO], [OO|OO] and [VO|OO] integrals; the work whose cost grows fastest is divided:
// the ladder term by AO shell pairs, the [VV|VO] terms by blocks of the occupied index of the
// integrals, the ring and Fock-like products of the doubles by even ranges of their result's
// columns (x,j), the W term by rows (ij) weighed so that the [VV|VO] terms and W come to the same
// time on every process before the first global sum. Each divided piece is a per-process
// partial sum: the small intermediates are completed by a global sum, the ring intermediates and
// the residual by sums over column ranges, each process receiving only the columns it works on;
// the master gathers the new doubles.
// Integrals and layouts that do not change are kept from one step to the next (the ladder's
// half-transformed integrals and the [VV|VO] cubes in the pool when it has room for them).
//
// Layouts (first index fastest): doubles and the residual H at (i,a,b,j) = t(ij,ab); J(i,a,b,j)
// = (ia|jb); K(i,a,b,j) = (ij|ab); S1(i,j,k,a) = (ij|ka); O4(i,j,k,l) = (ik|jl); the ring
// intermediates Z and Y at (c,k,a,j); Q(m,j,i,a); W(i,j,k,l) with (ij) as row.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccdiis.h"
#include "cc/ccio.h"
#include "cc/ccpxj.h"
#include "cc/ccrec.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

void div_even(int64_t n, int np, int me, int64_t& len, int64_t& start) {
    const int64_t q = n / np, rem = n % np;
    if (me < rem) {
        len = q + 1;
        start = me * (q + 1) + 1;
    } else {
        len = q;
        start = rem * (q + 1) + (me - rem) * q + 1;
    }
}

void ccsd_pxj_mm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                 const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < m; ++i) c[i + ldc * j] *= beta;
        return;
    }
    const int im = int(m), in = int(n), ik = int(k), ia = int(std::max<int64_t>(lda, 1)),
              ib = int(std::max<int64_t>(ldb, 1)), ic = int(std::max<int64_t>(ldc, 1));
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

namespace {
constexpr auto mm = ccsd_pxj_mm;
}  // namespace

void ccsd_pxj_columns(int no, int nu, int nproc, std::vector<int64_t>& first, std::vector<int64_t>& count) {
    first.assign(size_t(nproc), 0);
    count.assign(size_t(nproc), 0);
    for (int p = 0; p < nproc; ++p) {
        div_even(int64_t(no) * nu, nproc, p, count[size_t(p)], first[size_t(p)]);
        --first[size_t(p)];
    }
}

void ccsd_pxj_w_rows(int no, int nu, int nproc, std::vector<int64_t>& first, std::vector<int64_t>& count) {
    const int64_t o = no, u = nu, rows = o * o;
    first.assign(size_t(nproc), 0);
    count.assign(size_t(nproc), 0);
    // The time of the [VV|VO] terms of one k in rows of the W term: about NO^2 NU^3 + 4 NO NU^3
    // multiply-adds against 2 NO^2 NU^2 a row, the former at about two thirds of the speed (narrow
    // products, each reading the NU^3 block of k again).
    const double per_k = 1.5 * double(u) * double(o + 4) / (2.0 * double(std::max<int64_t>(o, 1)));
    // Filled up to one level: process p takes level - per_k nk(p) rows, or none where its k alone
    // lie above the level.
    std::vector<double> base(static_cast<size_t>(nproc));
    std::vector<bool> in(static_cast<size_t>(nproc), true);
    for (int p = 0; p < nproc; ++p) {
        int64_t nk = 0, k0 = 0;
        div_even(o, nproc, p, nk, k0);
        base[size_t(p)] = per_k * double(nk);
    }
    double level = 0;
    for (bool changed = true; changed;) {
        double sum = double(rows);
        int n = 0;
        for (int p = 0; p < nproc; ++p)
            if (in[size_t(p)]) sum += base[size_t(p)], ++n;
        level = sum / n;
        changed = false;
        for (int p = 0; p < nproc; ++p)
            if (in[size_t(p)] && base[size_t(p)] > level) in[size_t(p)] = false, changed = true;
    }
    double ideal = 0;
    int64_t end = 0;
    for (int p = 0; p < nproc; ++p) {
        if (in[size_t(p)]) ideal += level - base[size_t(p)];
        const int64_t next = p == nproc - 1 ? rows : std::clamp<int64_t>(std::llround(ideal), end, rows);
        first[size_t(p)] = end, count[size_t(p)] = next - end;
        end = next;
    }
}

namespace {
// A range of columns (x,j), column x + NU j, as runs: the j of a run share the range x0 <= x < x1,
// and neighbouring whole columns j (x0 = 0, x1 = NU) form one run.
struct ColumnRun {
    int64_t j0, nj, x0, x1;
};
std::vector<ColumnRun> column_runs(int64_t u, int64_t c0, int64_t nc) {
    std::vector<ColumnRun> runs;
    const int64_t c1 = c0 + nc;
    for (int64_t j = c0 / u; nc > 0 && u * j < c1; ++j) {
        const int64_t x0 = std::max<int64_t>(c0 - u * j, 0), x1 = std::min<int64_t>(c1 - u * j, u);
        ColumnRun* last = runs.empty() ? nullptr : &runs.back();
        if (last && x0 == 0 && x1 == u && last->x0 == 0 && last->x1 == u)
            ++last->nj;
        else
            runs.push_back({j, 1, x0, x1});
    }
    return runs;
}
// The j that the columns (or rows) x + n j = c0 .. c0 + nc - 1 touch: jt0 .. jt1 - 1.
void touched_j(int64_t n, int64_t c0, int64_t nc, int64_t& jt0, int64_t& jt1) {
    jt0 = c0 / n;
    jt1 = nc > 0 ? (c0 + nc - 1) / n + 1 : jt0;
}
}  // namespace

namespace {
// Work arrays of the CCSD step, kept from one step to the next (their pages are touched once) and
// given back after the iterations.
struct StepWork {
    std::vector<double> in, out, uu, a1, a2, part, h, ts, packed, w0v, gbuf, xj, g1, w, tau2, p, hs;
};
StepWork& step_work() {
    static StepWork w;
    return w;
}
}  // namespace

void ccsd_pxj_expand_vvvo(int nu, const double* packed, double* w0) {
    const int64_t u = nu, nutri = u * (u + 1) / 2;
    for (int64_t a = 0; a < u; ++a) cpytsq(packed + nutri * a, w0 + u * u * a, nu, 1);
}

namespace {
// dst(c, r) = src(r, c) for r < nr, c < nc, by tiles that stay in the cache.
void transpose(int64_t nr, int64_t nc, const double* src, int64_t lds, double* dst, int64_t ldd) {
    constexpr int64_t tile = 32;
    for (int64_t c0 = 0; c0 < nc; c0 += tile)
        for (int64_t r0 = 0; r0 < nr; r0 += tile) {
            const int64_t c1 = std::min(nc, c0 + tile), r1 = std::min(nr, r0 + tile);
            for (int64_t c = c0; c < c1; ++c)
                for (int64_t r = r0; r < r1; ++r) dst[c + ldd * r] = src[r + lds * c];
        }
}
}  // namespace

void ccsd_pxj_layouts(CcsdPxjIn& in, CcsdPxjLayouts& keep, int nproc, int me) {
    const int64_t o = in.no, u = in.nu, ou = o * u, amps = ou * ou;
    const double* J = in.j;
    auto I4 = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return i + o * (a + u * (b + u * j)); };
    int64_t nb = 0, b0 = 0;
    div_even(o, nproc, me, nb, b0);
    --b0;
    for (auto* v : {&keep.jr1, &keep.jr2, &keep.jr3, &keep.jw}) v->resize(size_t(amps));
    keep.jx1.resize(size_t(std::max<int64_t>(u * u * o * nb, 1)));
    keep.jx2.resize(size_t(std::max<int64_t>(u * u * o * nb, 1)));
    // jr1(c,k,b,i) = J(k,b,c,i), jr3(c,k,b,i) = J(k,c,b,i), jr2 = jr3 - jr1/2.
    for (int64_t i = 0; i < o; ++i) {
        transpose(ou, u, J + I4(0, 0, 0, i), ou, keep.jr1.data() + ou * u * i, u);
        for (int64_t b = 0; b < u; ++b) transpose(o, u, J + I4(0, 0, b, i), o, keep.jr3.data() + ou * (b + u * i), u);
    }
    for (int64_t e = 0; e < amps; ++e) keep.jr2[size_t(e)] = keep.jr3[size_t(e)] - 0.5 * keep.jr1[size_t(e)];
    // jw(a,b,k,l) = J(k,a,b,l).
    for (int64_t l = 0; l < o; ++l) transpose(o, u * u, J + I4(0, 0, 0, l), o, keep.jw.data() + ou * u * l, u * u);
    // jx1(c,d,l,k) = J(l,d,c,k) for the l of my block.
    for (int64_t k = 0; k < o; ++k)
        for (int64_t d = 0; d < u; ++d)
            transpose(nb, u, J + I4(b0, d, 0, k), ou, keep.jx1.data() + u * d + u * u * nb * k, u * u);
    for (int64_t a = 0; a < u; ++a)
        for (int64_t k = b0; k < b0 + nb; ++k)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t l = 0; l < o; ++l)
                    keep.jx2[size_t(l + o * (b + u * ((k - b0) + nb * a)))] = J[I4(l, b, a, k)];
    in.jr1 = keep.jr1.data(), in.jr2 = keep.jr2.data(), in.jr3 = keep.jr3.data(), in.jw = keep.jw.data();
    std::vector<int64_t> cfirst, ccount;
    ccsd_pxj_columns(int(o), int(u), nproc, cfirst, ccount);
    const int64_t c0 = cfirst[size_t(me)], nc = ccount[size_t(me)];
    int64_t jt0 = 0, jt1 = 0;
    touched_j(u, c0, nc, jt0, jt1);
    keep.kz.resize(size_t(std::max<int64_t>(ou * nc, 1)));
    keep.s1z.resize(size_t(std::max<int64_t>(ou * o * (jt1 - jt0), 1)));
    keep.s1y.resize(size_t(std::max<int64_t>(ou * o * (jt1 - jt0), 1)));
    const double* K = in.k;
    auto S1 = [&](int64_t i, int64_t j, int64_t k, int64_t a) { return in.s1[i + o * (j + o * (k + o * a))]; };
    for (int64_t col = c0; col < c0 + nc; ++col)  // kz(c,k,a,j) = K(k,c,a,j)
        transpose(o, u, K + I4(0, 0, col % u, col / u), o, keep.kz.data() + ou * (col - c0), u);
    for (int64_t j = jt0; j < jt1; ++j)
        for (int64_t m = 0; m < o; ++m)
            for (int64_t k = 0; k < o; ++k)
                for (int64_t c = 0; c < u; ++c) {
                    const size_t at = size_t(c + u * (k + o * (m + o * (j - jt0))));
                    keep.s1z[at] = S1(j, k, m, c);
                    keep.s1y[at] = S1(m, j, k, c);
                }
    in.jx1 = keep.jx1.data(), in.jx2 = keep.jx2.data();
    std::vector<int64_t> wfirst, wcount;
    ccsd_pxj_w_rows(int(o), int(u), nproc, wfirst, wcount);
    int64_t jw0 = 0, jw1 = 0;
    touched_j(o, wfirst[size_t(me)], wcount[size_t(me)], jw0, jw1);
    keep.s1w.resize(size_t(std::max<int64_t>(u * o * o * (jw1 - jw0), 1)));
    for (int64_t j = jw0; j < jw1; ++j)
        for (int64_t l = 0; l < o; ++l)
            for (int64_t k = 0; k < o; ++k)
                for (int64_t a = 0; a < u; ++a)
                    keep.s1w[size_t(a + u * (k + o * (l + o * (j - jw0))))] = S1(l, j, k, a);
    in.kz = keep.kz.data(), in.s1z = keep.s1z.data(), in.s1y = keep.s1y.data(), in.s1w = keep.s1w.data();
}

int64_t ccsd_pxj_part_words(int no, int nu) {
    const int64_t o = no, u = nu, ou = o * u;
    return u * u + ou + o * o + 2 * ou * ou + o * o * ou;
}

void ccsd_pxj_sum_blocks(double* buf, const int64_t* off, const int64_t* len, int nproc, int me) {
    if (nproc <= 1) return;
    std::vector<double>& in = step_work().in;
    in.resize(size_t(std::max<int64_t>(len[me], 1)));
    double* mine = buf + off[me];
    // Round r: my part of the block of process me + r goes there while the part of my block held
    // by process me - r comes in.
    for (int r = 1; r < nproc; ++r) {
        const int to = (me + r) % nproc, from = (me - r + nproc) % nproc;
        int request = -1;
        if (len[to] > 0) pxj_isend(buf + off[to], 8 * len[to], to, request);
        if (len[me] > 0) {
            pxj_recv(in.data(), 8 * len[me], from);
            for (int64_t e = 0; e < len[me]; ++e) mine[e] += in[size_t(e)];
        }
        if (request >= 0) pxj_wait(request);
    }
}

void ccsd_pxj_sum_symmetric(double* h, int no, int nu, const int64_t* first, const int64_t* count, int nproc, int me,
                            double* hs) {
    const int64_t o = no, u = nu, ou = o * u;
    std::vector<int64_t> off(static_cast<size_t>(nproc)), len(static_cast<size_t>(nproc));
    for (int p = 0; p < nproc; ++p) off[size_t(p)] = ou * first[p], len[size_t(p)] = ou * count[p];
    ccsd_pxj_sum_blocks(h, off.data(), len.data(), nproc, me);
    const int64_t c0 = first[me], nc = count[me];
    if (nc <= 0) return;
    std::copy_n(h + ou * c0, ou * nc, hs);
    // H(j,b,a,i) is the element of row (j,b) in column (a,i): the row j + NO b of column b + NU j.
    std::vector<int64_t> row(static_cast<size_t>(ou));
    for (int64_t col = 0; col < ou; ++col) row[size_t(col)] = col / u + o * (col % u);
    // The summed columns (a,i) of process s hold, in the rows (j,b) of my columns (b,j), what my
    // columns need: s sends the block T(ct, cs) = H(row of my column ct, its column cs), and
    // hs(row of cs, ct) += T(ct, cs). Round 0 is my own block.
    std::vector<double>& in = step_work().in;
    std::vector<double>& out = step_work().out;
    int64_t most = 0;
    for (int p = 0; p < nproc; ++p) most = std::max(most, count[p]);
    in.resize(size_t(nc * most));
    out.resize(size_t(nc * most));
    auto pack = [&](int to, double* buf) {
        const int64_t t0 = first[to], nt = count[to];
        for (int64_t cs = 0; cs < nc; ++cs) {
            const double* col = h + ou * (c0 + cs);
            double* at = buf + nt * cs;
            for (int64_t ct = 0; ct < nt; ++ct) at[ct] = col[row[size_t(t0 + ct)]];
        }
    };
    auto add = [&](int from, const double* buf) {
        const int64_t s0 = first[from], ns = count[from];
        for (int64_t ct = 0; ct < nc; ++ct) {
            double* col = hs + ou * ct;
            const double* at = buf + ct;
            for (int64_t cs = 0; cs < ns; ++cs) col[row[size_t(s0 + cs)]] += at[nc * cs];
        }
    };
    pack(me, out.data());
    add(me, out.data());
    for (int r = 1; r < nproc; ++r) {
        const int to = (me + r) % nproc, from = (me - r + nproc) % nproc;
        int request = -1;
        if (count[to] > 0) {
            pack(to, out.data());
            pxj_isend(out.data(), 8 * nc * count[to], to, request);
        }
        if (count[from] > 0) {
            pxj_recv(in.data(), 8 * nc * count[from], from);
            add(from, in.data());
        }
        if (request >= 0) pxj_wait(request);
    }
}

CcPxjHostBlock::CcPxjHostBlock(int64_t words, int nproc, int me) {
    if (nproc <= 1 || words <= 0) return;
    // The master's host name against every process's own.
    char host[256] = {}, mine[256] = {};
    gethostname(mine, sizeof mine - 1);
    std::memcpy(host, mine, sizeof host);
    pxj_bcast(7091, 'I', host, int64_t(sizeof host / 4), 0);
    int32_t elsewhere = std::strncmp(host, mine, sizeof host) != 0 ? 1 : 0;
    pxj_gsumi(7092, &elsewhere, 1);
    if (elsewhere != 0) return;
    // A file of the master under /dev/shm, opened and mapped by every process and removed once all
    // have tried. Its pages are reserved at once, a share by each process (so that a full file
    // system shows here rather than as a fault on a later touch).
    static int serial = 0;
    int32_t id[3] = {int32_t(getpid()), ++serial, 0};
    bytes_ = 8 * words;
    const auto name = [&id] {
        return "/dev/shm/korvid-ccsd-" + std::to_string(id[0]) + "-" + std::to_string(id[1]);
    };
    int fd = -1;
    if (me == 0) {
        fd = ::open(name().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 && ::ftruncate(fd, off_t(bytes_)) != 0) {
            ::close(fd);
            ::unlink(name().c_str());
            fd = -1;
        }
        id[2] = fd >= 0 ? 1 : 0;
    }
    pxj_bcast(7093, 'I', id, 3, 0);
    if (id[2] == 0) return;
    if (me != 0) fd = ::open(name().c_str(), O_RDWR);
    void* m = MAP_FAILED;
    if (fd >= 0) {
        constexpr int64_t page = 4096;
        const int64_t pages = (bytes_ + page - 1) / page;
        const int64_t from = page * (pages * me / nproc), to = std::min(bytes_, page * (pages * (me + 1) / nproc));
        if (to <= from || posix_fallocate(fd, off_t(from), off_t(to - from)) == 0)
            m = ::mmap(nullptr, size_t(bytes_), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
    }
    int32_t failed = m == MAP_FAILED ? 1 : 0;
    pxj_gsumi(7094, &failed, 1);
    if (me == 0) ::unlink(name().c_str());
    if (failed != 0) {
        if (m != MAP_FAILED) ::munmap(m, size_t(bytes_));
        return;
    }
    base_ = static_cast<double*>(m);
}

CcPxjHostBlock::~CcPxjHostBlock() {
    if (base_) ::munmap(base_, size_t(bytes_));
}

void ccsd_pxj_sum_symmetric_shared(double* parts, int no, int nu, const int64_t* first, const int64_t* count,
                                   int nproc, int me, double* hs) {
    const int64_t o = no, u = nu, ou = o * u, amps = ou * ou;
    const int64_t c0 = first[me], nc = count[me];
    // My columns summed in my part once every part is complete, the others' parts added in the
    // order ccsd_pxj_sum_blocks receives them.
    pxj_sync(7095);
    double* mine = parts + amps * me + ou * c0;
    for (int r = 1; r < nproc; ++r) {
        const double* from = parts + amps * ((me - r + nproc) % nproc) + ou * c0;
        for (int64_t e = 0; e < ou * nc; ++e) mine[e] += from[e];
    }
    pxj_sync(7096);
    if (nc <= 0) return;
    std::copy_n(mine, ou * nc, hs);
    // H(j,b,a,i), the row j + NO b of the summed column b + NU j that its owner holds: each element
    // of hs receives one such term, so the order of these additions does not matter.
    std::vector<int64_t> row(static_cast<size_t>(ou));
    for (int64_t col = 0; col < ou; ++col) row[size_t(col)] = col / u + o * (col % u);
    for (int s = 0; s < nproc; ++s)
        for (int64_t cs = first[s]; cs < first[s] + count[s]; ++cs) {
            const double* col = parts + amps * s + ou * cs;
            const int64_t at = row[size_t(cs)];
            for (int64_t ct = 0; ct < nc; ++ct) hs[at + ou * ct] += col[row[size_t(c0 + ct)]];
        }
}

namespace {
// An occupied block or a column range of every process: process p has count[p] items from first[p].
struct Deal {
    std::vector<int64_t> first, count;
    int64_t most() const { return *std::max_element(count.begin(), count.end()); }
};

// What the [VV|VO] terms of the other processes' occupied blocks (ks) add to my columns (cols), in
// one message from each process: Q(m,j,i,a), which process p fills for the m of its block and every
// j, and of which each process needs every m for the j its columns touch (js): p sends q the slices
// m of p's block, j of q's, nothing summed; and the sums over the processes of the ring
// intermediates Z and Y at (c,k,a,j) for my columns (a,j): outside its own columns a process's part
// holds only the rows (c,k) of the k of its block, so only those rows travel, NU·ks(p) rows by
// cols(q) columns of Z and of Y (the additions of ccsd_pxj_sum_blocks without its zeros).
void exchange_rings(double* q, double* z, double* y, int64_t u, int64_t o, const Deal& ks, const Deal& js,
                    const Deal& cols, int nproc, int me) {
    if (nproc <= 1) return;
    const int64_t ou = o * u;
    std::vector<double>& in = step_work().in;
    std::vector<double>& out = step_work().out;
    const int64_t nm = ks.count[size_t(me)], m0 = ks.first[size_t(me)];
    const int64_t nj = js.count[size_t(me)], jm0 = js.first[size_t(me)];
    const int64_t rows = u * nm, row0 = u * m0;
    const int64_t mcols = cols.count[size_t(me)], mcol0 = cols.first[size_t(me)];
    in.resize(size_t(std::max<int64_t>(ks.most() * (nj * ou + 2 * u * mcols), 1)));
    out.resize(size_t(std::max<int64_t>(nm * (js.most() * ou + 2 * u * cols.most()), 1)));
    for (int r = 1; r < nproc; ++r) {
        const int to = (me + r) % nproc, from = (me - r + nproc) % nproc;
        int request = -1;
        const int64_t nt = js.count[size_t(to)], t0 = js.first[size_t(to)];
        const int64_t tcols = cols.count[size_t(to)], tcol0 = cols.first[size_t(to)];
        if (nm > 0 && tcols > 0) {
            double* at = out.data();
            for (int64_t ia = 0; ia < ou; ++ia)
                for (int64_t j = t0; j < t0 + nt; ++j, at += nm) std::copy_n(q + m0 + o * (j + o * ia), nm, at);
            for (const double* buf : {z, y})
                for (int64_t c = 0; c < tcols; ++c, at += rows) std::copy_n(buf + row0 + ou * (tcol0 + c), rows, at);
            pxj_isend(out.data(), 8 * (at - out.data()), to, request);
        }
        const int64_t nf = ks.count[size_t(from)], f0 = ks.first[size_t(from)];
        const int64_t frows = u * nf, frow0 = u * f0;
        if (nf > 0 && mcols > 0) {
            pxj_recv(in.data(), 8 * nf * (nj * ou + 2 * u * mcols), from);
            const double* at = in.data();
            for (int64_t ia = 0; ia < ou; ++ia)
                for (int64_t j = jm0; j < jm0 + nj; ++j, at += nf) std::copy_n(at, nf, q + f0 + o * (j + o * ia));
            for (double* buf : {z, y})
                for (int64_t c = 0; c < mcols; ++c, at += frows) {
                    double* col = buf + frow0 + ou * (mcol0 + c);
                    for (int64_t e = 0; e < frows; ++e) col[e] += at[e];
                }
        }
        if (request >= 0) pxj_wait(request);
    }
}
// exchange_rings where every process's partial sums lie at parts + ccsd_pxj_part_words p, Q at
// offset q0 of them, Z and Y after it: the same slices and sums, added in the same order, read from
// the others' parts. The global sum before it has every part complete; a barrier after it keeps
// the parts as they are until every process has read them.
void exchange_rings_shared(double* parts, int64_t q0, int64_t u, int64_t o, const Deal& ks, const Deal& js,
                           const Deal& cols, int nproc, int me) {
    const int64_t ou = o * u, amps = ou * ou, words = ccsd_pxj_part_words(int(o), int(u));
    double* q = parts + words * me + q0;
    double* z = q + o * o * ou;
    double* y = z + amps;
    const int64_t nj = js.count[size_t(me)], jm0 = js.first[size_t(me)];
    const int64_t mcols = cols.count[size_t(me)], mcol0 = cols.first[size_t(me)];
    for (int r = 1; r < nproc; ++r) {
        const int from = (me - r + nproc) % nproc;
        const int64_t nf = ks.count[size_t(from)], f0 = ks.first[size_t(from)];
        if (nf <= 0 || mcols <= 0) continue;
        const double* fq = parts + words * from + q0;
        const double* fz = fq + o * o * ou;
        const double* fy = fz + amps;
        for (int64_t ia = 0; ia < ou; ++ia)
            for (int64_t j = jm0; j < jm0 + nj; ++j) {
                const int64_t at = f0 + o * (j + o * ia);
                std::copy_n(fq + at, nf, q + at);
            }
        const int64_t frows = u * nf, frow0 = u * f0;
        for (const auto& [mine, theirs] : {std::pair{z, fz}, std::pair{y, fy}})
            for (int64_t c = 0; c < mcols; ++c) {
                const int64_t at = frow0 + ou * (mcol0 + c);
                for (int64_t e = 0; e < frows; ++e) mine[at + e] += theirs[at + e];
            }
    }
    pxj_sync(7098);
}
}  // namespace

void ccsd_pxj_gather_blocks(double* buf, const int64_t* off, const int64_t* len, int nproc, int me) {
    if (nproc <= 1) return;
    if (me == 0) {
        for (int p = 1; p < nproc; ++p)
            if (len[p] > 0) pxj_recv(buf + off[p], 8 * len[p], p);
    } else if (len[me] > 0) {
        pxj_send(buf + off[me], 8 * len[me], 0);
    }
}

void ccsd_pxj_allgather_blocks(double* buf, const int64_t* off, const int64_t* len, int nproc, int me) {
    // Round r: my block goes to process me + r while the block of process me - r comes in.
    for (int r = 1; r < nproc; ++r) {
        const int to = (me + r) % nproc, from = (me - r + nproc) % nproc;
        int request = -1;
        if (len[me] > 0) pxj_isend(buf + off[me], 8 * len[me], to, request);
        if (len[from] > 0) pxj_recv(buf + off[from], 8 * len[from], from);
        if (request >= 0) pxj_wait(request);
    }
}

void ccsd_pxj_residual(const CcsdPxjIn& in, const double* t1, const double* t, double* t1new, double* t2new, int nproc,
                       int me, double* ao_clock) {
    const int64_t o = in.no, u = in.nu, ou = o * u, o2 = o * o, u2 = u * u, amps = ou * ou;
    auto I4 = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return i + o * (a + u * (b + u * j)); };
    auto S1 = [&](int64_t i, int64_t j, int64_t k, int64_t a) { return in.s1[i + o * (j + o * (k + o * a))]; };
    const double* J = in.j;
    const double* K = in.k;
    // The occupied block of every process (the k of its [VV|VO] terms), its column range (x,j) and
    // the j those columns touch.
    Deal ks, cols, js;
    ks.first.resize(size_t(nproc)), ks.count.resize(size_t(nproc));
    js.first.resize(size_t(nproc)), js.count.resize(size_t(nproc));
    ccsd_pxj_columns(int(o), int(u), nproc, cols.first, cols.count);
    for (int p = 0; p < nproc; ++p) {
        div_even(o, nproc, p, ks.count[size_t(p)], ks.first[size_t(p)]);
        --ks.first[size_t(p)];
        int64_t jt0 = 0, jt1 = 0;
        touched_j(u, cols.first[size_t(p)], cols.count[size_t(p)], jt0, jt1);
        js.first[size_t(p)] = jt0, js.count[size_t(p)] = jt1 - jt0;
    }
    const int64_t nb = ks.count[size_t(me)], j0 = ks.first[size_t(me)], j1 = j0 + nb;  // my k: j0 .. j1 - 1
    const int64_t c0 = cols.first[size_t(me)], nc = cols.count[size_t(me)], c1 = c0 + nc;
    const int64_t jt0 = js.first[size_t(me)], jt1 = jt0 + js.count[size_t(me)];
    const std::vector<ColumnRun> runs = column_runs(u, c0, nc);
    // My rows (ij) of W, w0r .. w0r + nw - 1, and the j they touch.
    std::vector<int64_t> wfirst, wcount;
    ccsd_pxj_w_rows(int(o), int(u), nproc, wfirst, wcount);
    const int64_t w0r = wfirst[size_t(me)], nw = wcount[size_t(me)];
    int64_t jw0 = 0, jw1 = 0;
    touched_j(o, w0r, nw, jw0, jw1);

    StepWork& sw = step_work();
    auto &uu = sw.uu, &a1 = sw.a1, &a2 = sw.a2, &part = sw.part, &h = sw.h, &ts = sw.ts, &tau2 = sw.tau2;
    for (auto* v : {&uu, &a1, &a2, &ts, &tau2}) v->resize(size_t(amps));
    // ts(i,a,b,j) = t(i,b,a,j) and u = 2 t - ts.
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) {
                const int64_t e = I4(0, a, b, j);
                std::copy_n(t + I4(0, b, a, j), o, ts.data() + e);
                for (int64_t i = 0; i < o; ++i) uu[size_t(e + i)] = 2 * t[e + i] - ts[size_t(e + i)];
            }
    // tau(ij,ab) = t(ij,ab) + t(i,a) t(j,b) with (ij) as row, for Q, W and the ladder.
    for (int64_t b = 0; b < u; ++b)
        for (int64_t a = 0; a < u; ++a)
            for (int64_t j = 0; j < o; ++j)
                for (int64_t i = 0; i < o; ++i)
                    tau2[size_t(i + o * j + o2 * (a + u * b))] = t[I4(i, a, b, j)] + t1[i + o * a] * t1[j + o * b];

    // XOV(k,c) = FOV(k,c) + sum over b,j of [2 (kc|jb) - (kb|jc)] t(j,b).
    std::vector<double> xov(static_cast<size_t>(ou)), xoo1(static_cast<size_t>(o2)), xoo(static_cast<size_t>(o2)),
        xvv(static_cast<size_t>(u2));
    // The bracket is L(k,c,b,j); t(j,b) as the vector (b,j).
    std::vector<double> tv(static_cast<size_t>(ou));
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b) tv[size_t(b + u * j)] = t1[j + o * b];
    std::copy(in.fov, in.fov + ou, xov.begin());
    mm('N', 'N', ou, 1, ou, 1.0, in.l, ou, tv.data(), ou, 1.0, xov.data(), ou);
    // Partial sums of this process: the [VV|VO] terms of my occupied block and the products divided
    // by blocks of an occupied index or by columns.
    const int64_t o3u = o2 * o * u;
    double* pv = in.zparts ? in.zparts + ccsd_pxj_part_words(int(o), int(u)) * me : nullptr;
    if (!pv) {
        part.resize(size_t(ccsd_pxj_part_words(int(o), int(u))));
        pv = part.data();
    }
    // The first three are summed whole; of Q every process receives the slices (m,j) that the
    // others hold for the j of its columns, of Z and Y the sum of its own columns only.
    double* xvvp = pv;
    double* r1p = xvvp + u2;
    double* xoo1p = r1p + ou;
    double* q = xoo1p + o2;
    double* z = q + o3u;
    double* y = z + amps;
    const int64_t whole = u2 + ou + o2;
    // Zeros where the partial sums add up: the first three, and of Z and Y my columns and the rows
    // (c,k) of my k in the others. Q is written, not added to, by the [VV|VO] terms of my k and
    // by the exchange for the others.
    std::fill_n(pv, whole, 0.0);
    for (double* zy : {z, y})
        for (int64_t col = 0; col < ou; ++col) {
            if (col >= c0 && col < c1)
                std::fill_n(zy + ou * col, ou, 0.0);
            else
                std::fill_n(zy + u * j0 + ou * col, u * nb, 0.0);
        }
    // XOO1(i,k) = FOO(i,k) + sum over l,c of [2 (ik|lc) - (li|kc)] t(l,c) + sum over l,c,d of
    // u(il,cd) (ld|kc), the first for the columns k of my block, the second for the l.
    for (int64_t k = j0; k < j1; ++k)
        for (int64_t i = 0; i < o; ++i) {
            double sum = 0;
            for (int64_t c = 0; c < u; ++c)
                for (int64_t l = 0; l < o; ++l) sum += (2 * S1(i, k, l, c) - S1(l, i, k, c)) * t1[l + o * c];
            xoo1p[i + o * k] = sum;
        }
    mm('N', 'N', o, o, u2 * nb, 1.0, uu.data() + o * u2 * j0, o, in.jx1, u2 * nb, 1.0, xoo1p, o);
    // XVV(a,c) = FVV(a,c) - sum over k of XOV(k,a) t(k,c) - sum over k,l,b of (lb|ka) u(kl,cb), the
    // k of my block here, and the [VV|VO] part below.
    for (int64_t a = 0; a < u; ++a)
        for (int64_t k = j0; k < j1; ++k)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t l = 0; l < o; ++l)  // u(kl,ab) = u(lk,ba)
                    a2[size_t(l + o * (b + u * ((k - j0) + nb * a)))] = uu[size_t(I4(l, b, a, k))];
    mm('T', 'N', u, u, o * u * nb, -1.0, in.jx2, o * u * nb, a2.data(), o * u * nb, 1.0, xvvp, u);

    // My part of H, in the parts every process maps or in my own array.
    double* hv = in.hparts ? in.hparts + amps * me : nullptr;
    if (hv) {
        std::fill_n(hv, amps, 0.0);
    } else {
        h.assign(size_t(amps), 0.0);
        hv = h.data();
    }
    auto Zc = [&](int64_t c, int64_t k, int64_t a, int64_t j) -> double& {
        return z[size_t(c + u * (k + o * (a + u * j)))];
    };
    auto Yc = [&](int64_t c, int64_t k, int64_t a, int64_t l) -> double& {
        return y[size_t(c + u * (k + o * (a + u * l)))];
    };
    auto Qv = [&](int64_t m, int64_t j, int64_t i, int64_t a) -> double& {
        return q[size_t(m + o * (j + o * (i + o * a)))];
    };

    {
        const int64_t nutri = u * (u + 1) / 2;
        auto &packed = sw.packed, &w0v = sw.w0v, &gbuf = sw.gbuf, &xj = sw.xj, &g1 = sw.g1;
        if (!in.vvvo) packed.resize(size_t(nutri * u)), w0v.resize(size_t(u2 * u));
        gbuf.resize(size_t(std::max(o2 * u, o * u2)));
        xj.resize(size_t(o2 * u));
        g1.resize(size_t(o2));
        for (int64_t k = j0; k < j1; ++k) {
            // W0(b,c,a) = (bc|ak) for the occupied orbital k of my block, kept or read.
            const double* w0 = in.vvvo ? in.vvvo + u2 * u * (k - j0) : w0v.data();
            if (!in.vvvo) {
                pxj_get(TRFDMS.handle[5], 1, int(nutri), int(u * k + 1), int(u * (k + 1)), packed.data());
                ccsd_pxj_expand_vvvo(int(u), packed.data(), w0v.data());
            }
            // R1(i,a) += sum over c,d of (ad|ck) u(ki,cd).
            for (int64_t c = 0; c < u; ++c) transpose(o, u, uu.data() + I4(0, 0, c, k), o, a1.data() + u * c, u2);
            mm('N', 'N', u, o, u2, 1.0, w0, u, a1.data(), u2, 0.0, gbuf.data(), u);
            for (int64_t i = 0; i < o; ++i)
                for (int64_t a = 0; a < u; ++a) r1p[i + o * a] += gbuf[size_t(a + u * i)];
            // Z(c,k,a,j) += sum over e of t(j,e) (ca|ek), the product laid out as Z (c, a, j);
            // its column j = k gives XVV(a,c) += 2 sum over d of t(k,d) (ac|dk).
            mm('N', 'T', u2, o, u, 1.0, w0, u2, t1, o, 0.0, gbuf.data(), u2);  // g(c a, j)
            for (int64_t j = 0; j < o; ++j)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t c = 0; c < u; ++c) Zc(c, k, a, j) += gbuf[size_t(c + u * a + u2 * j)];
            for (int64_t e = 0; e < u2; ++e) xvvp[e] += 2 * gbuf[size_t(e + u2 * k)];
            // Y(c,k,a,l) += sum over e of t(l,e) (ea|ck); its column l = k gives XVV(a,c) -= sum
            // over d of t(k,d) (dc|ak).
            mm('T', 'T', u2, o, u, 1.0, w0, u, t1, o, 0.0, gbuf.data(), u2);  // g(a c, l)
            for (int64_t l = 0; l < o; ++l)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t c = 0; c < u; ++c) Yc(c, k, a, l) += gbuf[size_t(a + u * c + u2 * l)];
            for (int64_t c = 0; c < u; ++c)
                for (int64_t a = 0; a < u; ++a) xvvp[a + u * c] -= gbuf[size_t(c + u * a + u2 * k)];
            // Q(k,j,i,a) += sum over c,d of tau(ij,cd) (ac|dk): the doubles' term and, with
            // (ac|dk) = (ca|dk), the singles' sum over c,e of t(i,c) t(j,e) (ca|ek).
            mm('N', 'T', o2, u, u2, 1.0, tau2.data(), o2, w0, u, 0.0, gbuf.data(), o2);  // g(i j, a)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    for (int64_t j = 0; j < o; ++j) Qv(k, j, i, a) = gbuf[size_t(i + o * j + o2 * a)];
            // H(i,a,b,k) += sum over c of t(i,c) [(ac|bk) - sum over m of t(m,b) (mk|ca) - sum over
            // m of t(m,a) (mc|kb)]: the first from W0(a,c,b) per b; the others through v(i,a,m) =
            // sum over c of t(i,c) (mk|ca) ((mk|ca) is K at (m,c,a,k)) and w(i,m,b) = sum over c
            // of t(i,c) (mc|kb) (J at (m,c,b,k)).
            const double* kk = K + I4(0, 0, 0, k);
            const double* jk = J + I4(0, 0, 0, k);
            for (int64_t a = 0; a < u; ++a)
                mm('N', 'T', o, o, u, 1.0, t1, o, kk + ou * a, o, 0.0, xj.data() + o * a, ou);  // v(i a, m)
            mm('N', 'N', ou, u, o, -1.0, xj.data(), ou, t1, o, 1.0, hv + I4(0, 0, 0, k), ou);
            for (int64_t b = 0; b < u; ++b) {
                double* hb = hv + I4(0, 0, b, k);
                mm('N', 'T', o, u, u, 1.0, t1, o, w0 + u2 * b, u, 1.0, hb, o);
                mm('N', 'T', o, o, u, 1.0, t1, o, jk + ou * b, o, 0.0, g1.data(), o);  // w(i, m) of b
                mm('N', 'N', o, u, o, -1.0, g1.data(), o, t1, o, 1.0, hb, o);
            }
        }
    }
    // Z += (kj|ca) - sum over m of t(m,a) (jk|mc); Y += (kc|ja) - sum over m of t(m,a) (mj|kc),
    // for my columns (a,j).
    for (int64_t e = 0; e < ou * nc; ++e) z[ou * c0 + e] += in.kz[e], y[ou * c0 + e] += in.jr3[ou * c0 + e];
    for (const ColumnRun& run : runs)
        for (int64_t j = run.j0; j < run.j0 + run.nj; ++j) {
            const int64_t at = ou * (run.x0 + u * j), n = run.x1 - run.x0;
            mm('N', 'N', ou, n, o, -1.0, in.s1z + ou * o * (j - jt0), ou, t1 + o * run.x0, o, 1.0, z + at, ou);
            mm('N', 'N', ou, n, o, -1.0, in.s1y + ou * o * (j - jt0), ou, t1 + o * run.x0, o, 1.0, y + at, ou);
        }
    // Rings of my columns (a,j): Z(c,k,a,j) -= sum over b,i of (kb|ic) X(i,a,b,j).
    // X(i,a,b,j) = t(ij,ab)/2 + t(i,a) t(j,b), formed where it is read; here a2(b,i,a,j) = X(i,a,b,j).
    for (int64_t col = c0; col < c1; ++col) {
        const int64_t a = col % u, j = col / u;
        for (int64_t b = 0; b < u; ++b)
            for (int64_t i = 0; i < o; ++i)
                a2[size_t(b + u * i + ou * col)] = 0.5 * t[I4(i, a, b, j)] + t1[i + o * a] * t1[j + o * b];
    }
    mm('N', 'N', ou, nc, ou, -1.0, in.jr1, ou, a2.data() + ou * c0, ou, 1.0, z + ou * c0, ou);
    // Y(c,k,a,l) += sum over e,i of [(kc|ie) - (ke|ic)/2] t(li,ae) - sum over b,j of (kc|jb) X(l,b,a,j).
    for (int64_t col = c0; col < c1; ++col)  // a2(e,i,a,l) = t(i,e,a,l)
        transpose(o, u, t + I4(0, 0, col % u, col / u), o, a2.data() + ou * col, u);
    mm('N', 'N', ou, nc, ou, 1.0, in.jr2, ou, a2.data() + ou * c0, ou, 1.0, y + ou * c0, ou);
    // a2(b,j,a,l) = X(l,b,a,j), the l of my columns (a,l) innermost in the reads.
    for (int64_t a = 0; a < u; ++a) {
        // The l with c0 <= a + NU l < c1.
        const int64_t l0 = c0 > a ? (c0 - a + u - 1) / u : 0, l1 = c1 > a ? (c1 - a + u - 1) / u : 0;
        if (l1 <= l0) continue;
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t l = l0; l < l1; ++l)
                    a2[size_t(b + u * (j + o * (a + u * l)))] = 0.5 * t[I4(l, b, a, j)] + t1[l + o * b] * t1[j + o * a];
    }
    mm('N', 'N', ou, nc, ou, -1.0, in.jr3, ou, a2.data() + ou * c0, ou, 1.0, y + ou * c0, ou);

    // W(ij,kl) = (ik|jl) + sum over a,b of tau(ij,ab) (ka|lb) + sum over a of [t(i,a) (ka|lj) +
    // t(j,a) (ik|la)]; H(i,a,b,j) += 1/2 sum over k,l of W(ij,kl) tau(kl,ab), for my rows (ij) of
    // W: they need no sum, so they fill the time a process with a shorter occupied block would
    // wait at the first one.
    if (nw > 0) {
        auto& w = sw.w;
        w.assign(in.o4, in.o4 + o2 * o2);
        mm('N', 'N', nw, o2, u2, 1.0, tau2.data() + w0r, o2, in.jw, u2, 1.0, w.data() + w0r, o2);
        // + sum over a of t(i,a) (lj|ka): s1w(a,k,l,j) = S1(l,j,k,a); + sum over a of t(j,a)
        // (ik|la) through g(i k l, j).
        auto& g = sw.g1;
        g.resize(size_t(o2 * o * (jw1 - jw0)));
        mm('N', 'T', o2 * o, jw1 - jw0, u, 1.0, in.s1, o2 * o, t1 + jw0, o, 0.0, g.data(), o2 * o);
        for (int64_t j = jw0; j < jw1; ++j) {
            const int64_t i0 = std::max<int64_t>(w0r - o * j, 0), i1 = std::min<int64_t>(w0r + nw - o * j, o);
            mm('N', 'N', i1 - i0, o2, u, 1.0, t1 + i0, o, in.s1w + u * o2 * (j - jw0), u, 1.0, w.data() + i0 + o * j,
               o2);
            for (int64_t l = 0; l < o; ++l)
                for (int64_t k = 0; k < o; ++k)
                    for (int64_t i = i0; i < i1; ++i)
                        w[size_t(i + o * j + o2 * (k + o * l))] += g[size_t(i + o * (k + o * (l + o * (j - jw0))))];
        }
        auto& p = sw.p;
        p.resize(size_t(nw * u2));
        mm('N', 'N', nw, u2, o2, 0.5, w.data() + w0r, o2, tau2.data(), o2, 0.0, p.data(), nw);
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) {
                const double* pab = p.data() + nw * (a + u * b) - w0r;
                for (int64_t j = jw0; j < jw1; ++j) {
                    const int64_t i0 = std::max<int64_t>(w0r - o * j, 0), i1 = std::min<int64_t>(w0r + nw - o * j, o);
                    double* hj = hv + I4(0, a, b, j);
                    for (int64_t i = i0; i < i1; ++i) hj[i] += pab[i + o * j];
                }
            }
    }

    // Singles terms: sum over j,b of u(ij,ab) XOV(j,b) + t(j,b) [2 (jb|ia) - (ji|ba)], and - sum
    // over k,l,c of (ik|lc) u(kl,ac); the first and the last for the a of my share of the virtual
    // orbitals, the second for my columns (a,i).
    {
        int64_t na = 0, a0 = 0;
        div_even(u, nproc, me, na, a0);
        --a0;
        // g1(i, a of my share): u(ia, bj) XOV as the vector (b,j); g2(a,i) of my columns the J and
        // K terms; g3(i, a of my share) from u laid out as (k,l,c | a).
        std::vector<double> g1(static_cast<size_t>(std::max<int64_t>(o * na, 1))),
            g2(static_cast<size_t>(std::max<int64_t>(nc, 1))), g3(static_cast<size_t>(std::max<int64_t>(o * na, 1)));
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b) tv[size_t(b + u * j)] = xov[size_t(j + o * b)];
        mm('N', 'N', o * na, 1, ou, 1.0, uu.data() + o * a0, ou, tv.data(), ou, 0.0, g1.data(), o * na);
        mm('T', 'N', nc, 1, ou, 2.0, J + ou * c0, ou, t1, ou, 0.0, g2.data(), nc);
        mm('T', 'N', nc, 1, ou, -1.0, K + ou * c0, ou, t1, ou, 1.0, g2.data(), nc);
        for (int64_t l = 0; l < o; ++l)
            for (int64_t c = 0; c < u; ++c)
                for (int64_t a = a0; a < a0 + na; ++a)
                    for (int64_t k = 0; k < o; ++k)
                        a1[size_t(k + o * (l + o * (c + u * (a - a0))))] = uu[size_t(I4(k, a, c, l))];
        mm('N', 'N', o, na, o2 * u, 1.0, in.s1, o, a1.data(), o2 * u, 0.0, g3.data(), o);
        for (int64_t a = a0; a < a0 + na; ++a)
            for (int64_t i = 0; i < o; ++i)
                r1p[i + o * a] += g1[size_t(i + o * (a - a0))] - g3[size_t(i + o * (a - a0))];
        for (int64_t col = c0; col < c1; ++col) r1p[col / u + o * (col % u)] += g2[size_t(col - c0)];
    }
    pxj_gsumf(300, pv, whole);
    if (in.zparts)
        exchange_rings_shared(in.zparts, q - pv, u, o, ks, js, cols, nproc, me);
    else
        exchange_rings(q, z, y, u, o, ks, js, cols, nproc, me);
    // Q(m,j,i,a) += (mj|ia) for the j of my columns.
    for (int64_t ia = 0; ia < ou; ++ia)
        for (int64_t j = jt0; j < jt1; ++j) {
            const int64_t at = o * (j + o * ia);
            for (int64_t m = 0; m < o; ++m) q[at + m] += in.s1[at + m];
        }
    // The complete intermediates.
    for (int64_t e = 0; e < o2; ++e) xoo1[size_t(e)] = in.foo[e] + xoo1p[e];
    xoo = xoo1;
    mm('N', 'T', o, o, u, 1.0, t1, o, xov.data(), o, 1.0, xoo.data(), o);
    for (int64_t e = 0; e < u2; ++e) xvv[size_t(e)] = in.fvv[e] + xvvp[e];
    mm('T', 'N', u, u, o, -1.0, xov.data(), o, t1, o, 1.0, xvv.data(), u);

    // Singles residual.
    std::vector<double> r1(static_cast<size_t>(ou));
    for (int64_t e = 0; e < ou; ++e) r1[size_t(e)] = in.fov[e] + r1p[e];
    mm('N', 'N', o, u, u, 1.0, t1, o, xvv.data(), u, 1.0, r1.data(), o);
    mm('N', 'N', o, u, o, -1.0, xoo1.data(), o, t1, o, 1.0, r1.data(), o);
    for (int64_t a = 0; a < u; ++a)
        for (int64_t i = 0; i < o; ++i) t1new[i + o * a] = r1[size_t(i + o * a)] / (in.eo[i] - in.ev[a]);

    // Doubles terms of my columns (b,j).
    // H(i,a,b,j) -= sum over k of t(ik,ab) XOO(j,k).
    for (const ColumnRun& run : runs)
        mm('N', 'T', ou * (run.x1 - run.x0), run.nj, o, -1.0, t + ou * run.x0, o * u2, xoo.data() + run.j0, o, 1.0,
           hv + ou * run.x0 + o * u2 * run.j0, o * u2);
    // H(i,a,b,j) += sum over c of t(ij,cb) XVV(c,a).
    for (int64_t col = c0; col < c1; ++col)
        mm('N', 'N', o, u, u, 1.0, t + ou * col, o, xvv.data(), u, 1.0, hv + ou * col, o);
    // H(i,a,b,j) -= sum over c,k of [t(ki,bc) Z(j,c,a,k) + t(ki,ca) Z(j,c,b,k)] and += sum over c,k
    // of u(ki,ca) Y(c,k,b,j).
    {
        auto& p = sw.p;
        p.resize(size_t(std::max<int64_t>(ou * nc, 1)));
        // t(ki,bc) = t(ik,cb) = ts(i,b,c,k) as (i b, c k); t(ki,ca) = t(ik,ac) and u(ki,ca) =
        // u(ik,ac) as (i a, c k) are t and u themselves.
        mm('N', 'N', ou, nc, ou, 1.0, ts.data(), ou, z + ou * c0, ou, 0.0, p.data(), ou);
        for (int64_t col = c0; col < c1; ++col) {
            const int64_t a = col % u, j = col / u;
            for (int64_t b = 0; b < u; ++b)
                for (int64_t i = 0; i < o; ++i) hv[I4(i, a, b, j)] -= p[size_t(i + o * b + ou * (col - c0))];
        }
        mm('N', 'N', ou, nc, ou, -1.0, t, ou, z + ou * c0, ou, 1.0, hv + ou * c0, ou);
        mm('N', 'N', ou, nc, ou, 1.0, uu.data(), ou, y + ou * c0, ou, 1.0, hv + ou * c0, ou);
    }
    // H(i,a,b,j) -= sum over m of t(m,b) Q(m,j,i,a).
    for (const ColumnRun& run : runs)
        for (int64_t j = run.j0; j < run.j0 + run.nj; ++j)
            mm('T', 'N', ou, run.x1 - run.x0, o, -1.0, q + o * j, o2, t1 + o * run.x0, o, 1.0,
               hv + I4(0, 0, run.x0, j), ou);
    // The particle-particle ladder from the AO integrals.
    double c0c = 0, w0c = 0, c1c = 0, w1c = 0;
    tsecnd_wall(c0c, w0c);
    ccsd_vvvv(int(o), int(u), in.ncore, tau2.data(), hv, CCRLE.iter);
    tsecnd_wall(c1c, w1c);
    if (ao_clock) ao_clock[0] += c1c - c0c, ao_clock[1] += w1c - w0c;
    // H(i,a,b,j) + H(j,b,a,i) summed over the processes for my columns (b,j), and the new doubles
    // of those columns.
    {
        auto& hs = sw.hs;
        hs.resize(size_t(std::max<int64_t>(ou * nc, 1)));
        if (in.hparts)
            ccsd_pxj_sum_symmetric_shared(in.hparts, int(o), int(u), cols.first.data(), cols.count.data(), nproc, me,
                                          hs.data());
        else
            ccsd_pxj_sum_symmetric(hv, int(o), int(u), cols.first.data(), cols.count.data(), nproc, me, hs.data());
        for (int64_t col = c0; col < c1; ++col) {
            const int64_t b = col % u, j = col / u;
            const double* hc = hs.data() + ou * (col - c0);
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    const int64_t e = I4(i, a, b, j);
                    t2new[e] = (J[e] + hc[i + o * a]) / (in.eo[i] + in.eo[j] - in.ev[a] - in.ev[b]);
                }
        }
    }
}

int64_t ccsd_pxj_kept_words(int no, int nu, int nproc) {
    const int64_t u3 = int64_t(nu) * nu * nu;
    int64_t most = 0;
    for (int p = 0; p < nproc; ++p) {
        int64_t nb = 0, b0 = 0;
        div_even(no, nproc, p, nb, b0);
        const int64_t ladder = CCIKCT.ikcut == 101 ? ccsd_ladder_store_words(nu, nproc, p) : 0;
        most = std::max(most, nb * u3 + ladder);
    }
    return most;
}

double ccsd_pxj_energy(int no, int nu, const double* fov, const double* l, const double* t1, const double* t2) {
    const int64_t ou = int64_t(no) * nu;
    double e = 0;
    for (int64_t k = 0; k < ou; ++k) e += 2 * fov[k] * t1[k];
    return e + ccsd_pxj_energy_cols(no, nu, l, t1, t2, 0, int64_t(no) * nu);
}

double ccsd_pxj_energy_cols(int no, int nu, const double* l, const double* t1, const double* t2, int64_t c0,
                            int64_t nc) {
    const int64_t o = no, u = nu;
    double e = 0;
    for (int64_t col = c0; col < c0 + nc; ++col) {
        const int64_t b = col % u, j = col / u;
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i) {
                const int64_t x = i + o * (a + u * col);
                e += (t2[x] + t1[i + o * a] * t1[j + o * b]) * l[x];
            }
    }
    return e;
}

namespace {

// The extrapolation of the amplitudes spread over the processes: each keeps, for the pairs of the
// serial code's CCDIIS file, the part of the change vectors and of the amplitudes they led to
// (the newest of their step) that it owns (the singles on the master, then the doubles of its
// columns) in memory. The overlaps, the
// coefficients and the convergence value are those of the whole vectors; the slot order, the
// pairs a singular system drops and the plain update of the first step are the serial code's.
class PxjExtrapolation {
  public:
    void start(int mx, int64_t n1, int64_t n2) {
        mx_ = mx, n1_ = n1, n2_ = n2;
        const size_t words = size_t(mx) * size_t(n1 + n2);
        x_.assign(words, 0.0);
        d_.assign(words, 0.0);
        overlap_.assign(size_t(mx) * size_t(mx), 0.0);
    }
    // t1, t2: the amplitudes the step started from (t2 my columns), replaced by those of the next
    // step; t1new, t2new the newest. Collective; sets CCENGY.conv and CCRLE.
    void step(double* t1, double* t2, const double* t1new, const double* t2new, int nproc, int me) {
        const int mx = mx_;
        const int64_t len = n1_ + n2_;
        CCRLE.ld = mx;
        if (CCRLE.iter == 1) {
            CCRLE.n = 1;
            CCRLE.p = 1;
            std::fill(overlap_.begin(), overlap_.end(), 0.0);
        }
        int& n = CCRLE.n;
        int& p = CCRLE.p;
        double* xp = x_.data() + size_t(p - 1) * size_t(len);
        double* dp = d_.data() + size_t(p - 1) * size_t(len);
        // The newest amplitudes and the change vector into the slot, the change of largest size
        // (the first of equals in the order of the whole vector: the processes' parts follow each
        // other in process order), and the overlaps of the new change vector with those of the
        // slots from the oldest to the newest (the newest is the slot just written), in one pass.
        std::vector<int> slot(static_cast<size_t>(n));
        for (int r = 0; r < n; ++r) slot[size_t(r)] = ((p - n + r) % mx + mx) % mx + 1;
        std::vector<double> sums(static_cast<size_t>(nproc + n), 0.0);
        std::vector<const double*> dk(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) dk[size_t(k)] = d_.data() + size_t(slot[size_t(k)] - 1) * size_t(len);
        double best = 0;
        double* dots = sums.data() + nproc;
        auto pass = [&](int64_t e0, const double* tnew, const double* told, int64_t count) {
            for (int64_t e = 0; e < count; ++e) {
                const double de = tnew[e] - told[e];
                xp[e0 + e] = tnew[e];
                dp[e0 + e] = de;
                if (std::fabs(de) > std::fabs(best)) best = de;
                for (int k = 0; k < n; ++k) dots[k] += dk[size_t(k)][e0 + e] * de;
            }
        };
        pass(0, t1new, t1, n1_);
        pass(n1_, t2new, t2, n2_);
        sums[size_t(me)] = best;
        pxj_gsumf(7090, sums.data(), int64_t(nproc + n));
        double conv = 0;
        for (int q = 0; q < nproc; ++q)
            if (std::fabs(sums[size_t(q)]) > std::fabs(conv)) conv = sums[size_t(q)];
        CCENGY.conv = conv;
        auto ovl = [&](int s1, int s2) -> double& { return overlap_[size_t(s1 - 1) + size_t(mx) * size_t(s2 - 1)]; };
        for (int k = 0; k < n; ++k) ovl(slot[size_t(k)], p) = ovl(p, slot[size_t(k)]) = sums[size_t(nproc + k)];
        std::vector<double> b(static_cast<size_t>(n) * n), q(static_cast<size_t>(n + 1) * (n + 2)),
            c(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j) b[size_t(j) + size_t(n) * k] = ovl(slot[size_t(j)], slot[size_t(k)]);
        const int used = dodiis(b.data(), q.data(), c.data(), n, n);
        if (CCRLE.iter == 1) {
            // The first step starts the next one from the newest amplitudes.
            std::copy(t1new, t1new + n1_, t1);
            std::copy(t2new, t2new + n2_, t2);
        } else {
            // sum of c(k) (t_k + d_k) over the pairs the equations kept, element by element, with
            // t_k + d_k the newest amplitudes of pair k.
            std::vector<const double*> xs;
            std::vector<double> cs;
            for (int k = n - used; k < n; ++k) {
                xs.push_back(x_.data() + size_t(slot[size_t(k)] - 1) * size_t(len));
                cs.push_back(c[size_t(k)]);
            }
            for (int64_t e = 0; e < len; ++e) {
                double sum = 0;
                for (size_t k = 0; k < cs.size(); ++k) sum += cs[k] * xs[k][e];
                (e < n1_ ? t1[e] : t2[e - n1_]) = sum;
            }
        }
        const int m = std::min(mx, n + 1);
        p = p + 1 <= m ? p + 1 : 1;
        n = m;
    }

  private:
    int mx_ = 0;
    int64_t n1_ = 0, n2_ = 0;
    std::vector<double> x_, d_, overlap_;
};

}  // namespace

void ccsd_pxj_take_pool(int64_t need) {
    const int64_t free = gotfm();
    if (free < need) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw,
                   "(1X,'INSUFFICIENT MEMORY FOR CCSD ITERATIONS',/,1X,'REQUIRED:',I13,'     AVAILABLE:',I13)", need,
                   free);
        abrt();
    }
    getfm(need);
}

void ccsd_pxj_restart_amplitudes(int no, int nu, double* buf, int32_t* ibuf) {
    if (CCINFO.irest <= 0 || !PAR.maswrk) return;
    fwrite(IOFILE.iw, "(1X,'RESTARTING USING PREVIOUS AMPLITUDES READ FROM A',' DISK FILE.')");
    drrest(0, no, nu, buf, ibuf);
}

void ccsd_pxj_first_records(int no, int nu, double* t1, const double* s2, bool records) {
    const bool master = PAR.maswrk;
    if (CCINFO.irest == 0 || CCINFO.method < 2) {
        std::fill(t1, t1 + int64_t(no) * nu, 0.0);
        if (master && records) {
            wo1(1, no, nu, t1);
            wo1(2, no, nu, t1);
        }
    }
    if (CCINFO.irest == 0) {
        if (master && records) wo2(1, no, nu, s2);
        CCENGY.iter = 0;
    }
}

void ccsd_pxj_compare_records(int no, int nu, double* t1buf, double* t2buf, double* w1, double* w2, int32_t* ibuf,
                              double tol, double* state) {
    cmpamp(no, nu, w1, w2);
    CCENGY.converged = std::fabs(CCENGY.conv) < tol ? 1 : 0;
    if (CCINFO.method >= 2) {
        ro1(2, no, nu, t1buf);
        wo1(1, no, nu, t1buf);
    }
    ro2(2, no, nu, t2buf);
    wo2(1, no, nu, t2buf);
    drprint(2);
    drrest(1, no, nu, w1, ibuf);
    state[0] = CCENGY.conv;
    state[1] = CCENGY.converged;
    state[2] = CCENGY.iter >= CCINFO.maxcc || CCENGY.converged != 0 ? 1 : 0;
}

bool ccsd_pxj_converged(double tol, double* state) {
    if (CCRLE.iter == 1 && CCINFO.irest > 0) CCENGY.conv = 1.0;
    // The value of the previous extrapolation, so a first iteration never ends the loop.
    if (std::fabs(CCENGY.conv) < tol && CCENGY.iter > 1) {
        CCENGY.converged = 1;
        if (PAR.maswrk) drprint(2);
        state[2] = 1;
        return true;
    }
    CCENGY.converged = 0;
    return false;
}

bool ccsd_pxj_share_state(double* state) {
    pxj_bcast(123, 'F', state, 3, 0);
    CCENGY.conv = state[0];
    CCENGY.converged = int32_t(state[1]);
    if (CCENGY.iter == 1) pxj_output(0);
    return state[2] != 0;
}

void ccsd_pxj_read_s1(int no, int nu, double* s1, double* scratch) {
    const int notri = no * (no + 1) / 2;
    pxj_get(TRFDMS.handle[2], 1, nu, 1, no * notri, scratch);
    ccsd_unpack_vm(no, nu, scratch, s1);
}

void ccsd_pxj_proc(int no, int nu, double* t1, double* t1new, const double* foo, const double* fvv, const double* fov,
                   const double* o4, const double* s1, double* s2, double* s3, const double* eo, const double* ev,
                   int ncore, const double* jint, const double* kint, const double* lint) {
    const int iw = IOFILE.iw;
    int nproc = 1, me = 0;
    pxj_nproc(nproc, me);
    const bool master = me == 0;
    if (master) lwrite(iw, "RUNNING PROCESS-BASED CCSD ITERATIONS");
    const int64_t o = no, u = nu, ou = o * u, amps = ou * ou, u3 = u * u * u;
    const double tol = std::pow(10.0, -double(CCINFO.iconv));
    CCENGY.converged = 0;
    const int level = CCINFO.method;
    const bool singles = level >= 2;
    const int64_t wwords = std::max(u3 + 2 * o * u * u, 3 * o * u * u + 10 + 2 * amps);
    const int64_t need = o * o + u * u + ou + wwords;
    ccsd_pxj_take_pool(need);
    if (RUNOPT.exetyp == "CHECK") {
        CCENGY.converged = 1;
        retfm(need);
        return;
    }
    double* work = FMCOM.x(valfm() - need + 1) + o * o + u * u + ou;

    CcsdPxjIn in{no, nu, ncore, foo, fvv, fov, o4, s1, jint, kint, eo, ev};
    in.l = lint;
    CcsdPxjLayouts layouts;
    ccsd_pxj_layouts(in, layouts, nproc, me);
    // The [VV|VO] blocks of my occupied orbitals, expanded once, when the pool has room for them.
    int64_t nb = 0, b0 = 0;
    div_even(o, nproc, me, nb, b0);
    const int64_t vvvo_words = nb * u3;
    int64_t vvvo_kept = 0;
    if (vvvo_words > 0 && gotfm() >= vvvo_words) {
        getfm(vvvo_words);
        vvvo_kept = vvvo_words;
        double* w0 = FMCOM.x(valfm() - vvvo_words + 1);
        const int64_t nutri = u * (u + 1) / 2;
        std::vector<double> packed(size_t(nutri * u));
        for (int64_t k = b0 - 1; k < b0 - 1 + nb; ++k) {
            pxj_get(TRFDMS.handle[5], 1, int(nutri), int(u * k + 1), int(u * (k + 1)), packed.data());
            ccsd_pxj_expand_vvvo(int(u), packed.data(), w0 + u3 * (k - b0 + 1));
        }
        in.vvvo = w0;
    }

    // WORK holds the two amplitude buffers of the convergence measure and the restart file (the
    // second also as the restart file's index words) and the extrapolation's vectors.
    double* buf = work;
    int32_t* ibuf = reinterpret_cast<int32_t*>(work + amps + ou);
    ccsd_pxj_restart_amplitudes(no, nu, buf, ibuf);
    // With extrapolation every process keeps the vectors of its own columns (and the master the
    // singles) in memory and the amplitudes stay in memory from one step to the next: the master
    // reads records 1 only before the first step of a restart and writes the records after the
    // last. Without it the master's records carry the amplitudes as in the serial code.
    const bool spread = CCRLE.mxdiis > 0;
    // A fresh start begins from zero singles and the first-order doubles; only the records path
    // needs them in records 1 now.
    const bool records = !spread || CCINFO.irest > 0;
    ccsd_pxj_first_records(no, nu, t1, s2, records);
    CCRLE.iter = 0;
    // The column ranges of the doubles, one for each process.
    std::vector<int64_t> off, len;
    ccsd_pxj_columns(no, nu, nproc, off, len);
    for (int p = 0; p < nproc; ++p) off[size_t(p)] *= ou, len[size_t(p)] *= ou;
    PxjExtrapolation rle_mine;
    if (spread) rle_mine.start(CCRLE.mxdiis, master && singles ? ou : 0, len[size_t(me)]);
    // When every process runs on this host, the doubles the steps start from, the residual parts
    // and the partial sums of the intermediates live in memory they all map: each process writes
    // its columns of the new doubles in place, the residual parts are summed and the ring slices
    // read from memory, a barrier in place of each exchange. t2 holds the doubles (s2, or the
    // mapped copy that goes back to s2 after the iterations).
    CcPxjHostBlock host(nproc > 1 ? (1 + nproc) * amps + nproc * ccsd_pxj_part_words(no, nu) : 0, nproc, me);
    double* t2 = s2;
    if (host.data()) {
        t2 = host.data();
        in.hparts = t2 + amps;
        in.zparts = in.hparts + nproc * amps;
        if (master) std::copy_n(s2, amps, t2);
    }
    // The master writes the restart file of each step while the next one runs; the write reads t1,
    // t2 and the work array, so it is waited for before they change (the other processes write
    // their columns of a mapped t2 only after the master has joined the extrapolation's sum).
    std::thread restart_writer;
    auto restart_written = [&restart_writer] {
        if (restart_writer.joinable()) restart_writer.join();
    };
    for (;;) {
        ++CCENGY.iter;
        ++CCRLE.iter;
        double clock[6] = {};  // CPU and wall at the start, after the distribution, and at the end
        tsecnd_wall(clock[0], clock[1]);
        // A fresh start begins from the first-order doubles every process already holds and zero
        // singles, the contents of records 1.
        if ((CCRLE.iter == 1 && CCINFO.irest > 0) || !spread) {
            if (master) {
                ro2(1, no, nu, t2);
                ro1(1, no, nu, t1);
            }
            if (!host.data()) pxj_bcast(102, 'F', t2, amps, 0);
            pxj_bcast(101, 'F', t1, ou, 0);
        }
        if (!singles) {
            restart_written();
            std::fill(t1, t1 + ou, 0.0);
        }
        pxj_sync(1234);
        tsecnd_wall(clock[2], clock[3]);
        double ao[2] = {0, 0};
        ccsd_pxj_residual(in, t1, t2, t1new, s3, nproc, me, ao);
        if (!singles || CCENGY.iter <= 3) std::fill(t1new, t1new + ou, 0.0);
        if (CCRLE.iter == 1) {
            // Where the integrals of the later steps come from.
            int32_t kept[2] = {vvvo_kept > 0 ? 1 : 0, ccsd_ladder_kept() ? 1 : 0};
            pxj_gsumi(7089, kept, 2);
            if (master)
                fwrite(iw,
                       "(1X,'INTEGRALS KEPT IN MEMORY BETWEEN ITERATIONS: [VV|VO] ON',I5,' OF',I5,"
                       "' PROCESSES,',/,1X,'HALF-TRANSFORMED LADDER INTEGRALS ON',I5,' OF',I5,' PROCESSES.')",
                       kept[0], nproc, kept[1], nproc);
        }
        // The energy of the new amplitudes from every process's columns.
        double e = ccsd_pxj_energy_cols(no, nu, lint, t1new, s3, off[size_t(me)] / ou, len[size_t(me)] / ou);
        if (master)
            for (int64_t k = 0; k < ou; ++k) e += 2 * fov[k] * t1new[k];
        pxj_gsumf(125, &e, 1);
        CCENGY.ecorr = e;

        double state[3] = {0, 0, 0};  // convergence value, converged flag, end of the loop
        if (!spread) {
            ccsd_pxj_gather_blocks(s3, off.data(), len.data(), nproc, me);
            if (master) {
                wo1(2, no, nu, t1new);
                wo2(2, no, nu, s3);
                ccsd_pxj_compare_records(no, nu, t1new, s3, buf, buf + ou + amps, ibuf, tol, state);
            }
        } else {
            if (!ccsd_pxj_converged(tol, state)) {
                // The extrapolated amplitudes of my columns (and on the master the singles) in
                // t1 and t2, then on every process.
                restart_written();
                rle_mine.step(t1, t2 + off[size_t(me)], t1new, s3 + off[size_t(me)], nproc, me);
                if (master) drprint(2);
                if (host.data())
                    pxj_sync(7097);
                else
                    ccsd_pxj_allgather_blocks(t2, off.data(), len.data(), nproc, me);
                if (singles) pxj_bcast(101, 'F', t1, ou, 0);
                if (master) restart_writer = std::thread([=] { wrires_amps(no, nu, t1, t2, buf, ibuf); });
                state[2] = CCENGY.iter >= CCINFO.maxcc ? 1 : 0;
            }
            state[0] = CCENGY.conv;
            state[1] = CCENGY.converged;
        }
        tsecnd_wall(clock[4], clock[5]);
        if (CCENGY.iter == 1 && master) {
            // Distribution, AO and MO parts: the AO part is the one more processes make faster.
            const double cpu_ao = ao[0], wall_ao = ao[1];
            const double cpu_mo = (clock[4] - clock[2]) - cpu_ao + (clock[2] - clock[0]);
            const double wall_mo = (clock[5] - clock[3]) - wall_ao + (clock[3] - clock[1]);
            fwrite(iw,
                   "(/,1X,'ITER  CPU TIME: TOTAL=',F8.1,'  FORMULAE IN AO,MO BASIS=',2F8.1,/,1X,'ITER WALL TIME: "
                   "TOTAL=',F8.1,'  FORMULAE IN AO,MO BASIS=',2F8.1,/,1X,'IT IS BENEFICIAL TO ADD MORE PROCESSORS IF "
                   "THE',' SCALABLE AO CONTRIBUTION''S TIME',/,1X,'IS CONSIDERABLY LARGER THAN THE LESS SCALABLE',' MO "
                   "CONTRIBUTION''S TIME.',/)",
                   clock[4] - clock[0], cpu_ao, cpu_mo, clock[5] - clock[1], wall_ao, wall_mo);
        }
        if (ccsd_pxj_share_state(state)) break;
    }
    restart_written();
    if (spread) {
        // The records as the serial code leaves them: 1 the amplitudes the last step started from
        // (or, stopped without convergence, the extrapolated ones), 2 the newest.
        ccsd_pxj_gather_blocks(s3, off.data(), len.data(), nproc, me);
        if (master) {
            wo1(1, no, nu, t1);
            wo2(1, no, nu, t2);
            wo1(2, no, nu, t1new);
            wo2(2, no, nu, s3);
        }
    }
    if (t2 != s2) std::copy_n(t2, amps, s2);

    ccsd_vvvv_close();
    step_work() = StepWork{};
    if (vvvo_kept > 0) retfm(vvvo_kept);
    if (master && singles) amplitude_statistics(no, nu, ncore, t1new, s3);
    CCRENO.reno[14] = CCENGY.ecorr;
    retfm(need);
}

}  // namespace korvid
