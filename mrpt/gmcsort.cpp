// The integrals of a perturbation run regrouped for the reference CI and the second-order terms:
// the internal files GMCHCR, GMCGJK, GMCGAI and GMCGEO, the one- and two-external lists GMCTE1 and
// GMCTE2, and the readers that load them back. In a parallel run every process sorts the share
// of the integrals its own MO-integral file holds; global sums complete the internal arrays and
// the slices of the one-external list, so that every process writes the same files, and the
// two-external list goes to the owners of its external rows, each writing its own rows; when
// the lists would not fit,
// the integrals stay in the transformation's distributed arrays, the internal files are sorted
// from the columns each process owns, and the term driver fetches the external classes itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

struct Dims {
    int ndoc, nact, nint, ncor, next;
};

Dims dims() {
    const Osglobal& g = OSGLOBAL;
    return {g.ndoc, g.nmoact, g.ndoc + g.nmoact, g.ncor, g.ncor - g.ndoc - g.nmoact};
}

[[noreturn]] void stop(const char* who, const std::string& line) {
    if (PAR.maswrk) {
        fwrite(OSLUN.iw, std::string("(1X,'*** Error stop in sub.") + who + " ***')");
        fwrite(OSLUN.iw, "(1X,A)", line);
    }
    abrt();
}

// Every integral (ij|kl) of the MO-integral file, after its first record, handed to f.
template <typename F>
void each_integral(F f) {
    const int unit = IOFILE.ipk;
    const int64_t nintmx = INTFIL.nintmx;
    const int labsiz = PCKLAB.labsiz;
    std::vector<double> buf(size_t(std::max<int64_t>(nintmx, 1)));
    std::vector<int32_t> ix(size_t(std::max<int64_t>(label_count(labsiz, nintmx, MACHIN.nwdvar), 2)) + 2);
    const int ncor = OSGLOBAL.ncor;
    for (;;) {
        int32_t n = 0;
        pread(unit, buf.data(), ix.data(), n, nintmx);
        if (n == 0) break;
        const int64_t count = std::abs(int64_t(n));
        if (count > nintmx) stop("os_shuffle", "Integral buffer longer than NINTMX.");
        for (int64_t e = 0; e < count; ++e) {
            int i, j, k, l;
            unpack_label(ix.data(), e, labsiz, i, j, k, l);
            if (i < 1 || j < 1 || k < 1 || l < 1 || i > ncor || j > ncor || k > ncor || l > ncor) continue;
            f(i, j, k, l, buf[size_t(e)]);
        }
        if (n < 0) break;
    }
}

// The first record of the MO-integral file, over its first nfile orbitals, as the square matrix
// over the correlated orbitals (0 beyond nfile).
void read_one_electron(std::vector<double>& h, int nfile) {
    const int ncor = OSGLOBAL.ncor, unit = IOFILE.ipk;
    const int64_t np = int64_t(nfile) * (nfile + 1) / 2;
    std::vector<double> packed(size_t(std::max<int64_t>(np, 1)));
    seqrew(unit);
    // Every process keeps its share of the integrals in a file of its own; the master's begins
    // with the one-electron record.
    if (PAR.maswrk) {
        int64_t len = np;
        sqread(unit, packed.data(), len);
        if (len < np) stop("os_shuffle", "The one-electron record of the MO-integral file is short.");
    }
    if (PAR.goparr()) pxj_bcast(5000, 'F', packed.data(), np, 0);
    h.assign(size_t(ncor) * ncor, 0.0);
    int64_t at = 0;
    for (int i = 1; i <= nfile; ++i)
        for (int j = 1; j <= i; ++j, ++at)
            h[size_t(i - 1 + ncor * (j - 1))] = h[size_t(j - 1 + ncor * (i - 1))] = packed[size_t(at)];
}

// The eight index orders of (ij|kl).
inline void orders(int i, int j, int k, int l, int o[8][4]) {
    const int t[8][4] = {{i, j, k, l}, {i, j, l, k}, {j, i, k, l}, {j, i, l, k},
                         {k, l, i, j}, {k, l, j, i}, {l, k, i, j}, {l, k, j, i}};
    std::copy(&t[0][0], &t[0][0] + 32, &o[0][0]);
}

// A word of another process's block that this process's integrals give: its place in that block
// and its value.
struct OwnedWord {
    int64_t at;
    double v;
};

// The words this process's integrals give the blocks of the other processes (given[r] for
// process r) stored in theirs, and theirs in this process's block mine (collective): in round k
// this process's words go to process me + k while those of process me - k come in, a count ahead
// of each list. A word is given by one integral, held by one process, so storing it is what a sum
// over the processes of blocks zero elsewhere makes of it.
void send_to_owners(double* mine, const std::vector<std::vector<OwnedWord>>& given) {
    const int np = PAR.nproc, me = PAR.me;
    std::vector<OwnedWord> in;
    for (int k = 1; k < np; ++k) {
        const int to = (me + k) % np, from = (me - k + np) % np;
        int64_t count = int64_t(given[size_t(to)].size()), got = 0;
        int request = -1;
        pxj_isend(&count, 8, to, request);
        pxj_recv(&got, 8, from);
        pxj_wait(request);
        request = -1;
        if (count > 0) pxj_isend(given[size_t(to)].data(), int64_t(sizeof(OwnedWord)) * count, to, request);
        if (got > 0) {
            in.resize(size_t(got));
            pxj_recv(in.data(), int64_t(sizeof(OwnedWord)) * got, from);
            for (const OwnedWord& x : in) mine[x.at] = x.v;
        }
        if (request >= 0) pxj_wait(request);
    }
}

// The list sort over orbitals t = tfirst..tlast, slices of nslice, p from pfirst: GMCTE1 or GMCTE2.
// owned: the list's readers keep the rows of their own external block only (the two-external
// list), so in a parallel run each process holds and writes the rows it owns, the words its
// integrals give the other rows going to their owners; otherwise every process sums and writes
// every row.
void list_sort(int unit, int pfirst, int tfirst, int tlast, int nslice, bool owned) {
    const Dims d = dims();
    const int np = d.ncor - pfirst + 1, ni = d.nint;
    const double thr = OSGLOBAL.threri;
    const bool split = owned && PAR.goparr() && PAR.nproc > 1;
    const int nproc = split ? PAR.nproc : 1, me = split ? PAR.me : 0;
    // The rows in blocks by owner, each block's columns contiguous: row p of the block that
    // starts at row first[b] is element (p - first[b]) + rows[b] col of that block.
    std::vector<int> first(static_cast<size_t>(nproc) + 1), rows(static_cast<size_t>(nproc));
    for (int b = 0; b < nproc; ++b) {
        const std::array<int32_t, 2> blk =
            split ? os_external_block(ni, d.next, nproc, b) : std::array<int32_t, 2>{pfirst, d.ncor};
        first[size_t(b)] = blk[0];
        rows[size_t(b)] = std::max(blk[1] - blk[0] + 1, 0);
    }
    first[size_t(nproc)] = d.ncor + 1;
    std::vector<int> owner(static_cast<size_t>(np));
    for (int b = 0; b < nproc; ++b)
        for (int x = 0; x < rows[size_t(b)]; ++x) owner[size_t(first[size_t(b)] + x - pfirst)] = b;
    const int plo = first[size_t(me)], phi = first[size_t(me)] + rows[size_t(me)] - 1;
    seqrew(unit);
    std::vector<double> w;
    std::vector<std::vector<OwnedWord>> given(static_cast<size_t>(nproc));
    std::vector<int64_t> off(static_cast<size_t>(nproc)), len(static_cast<size_t>(nproc));
    std::vector<int32_t> labels;
    std::vector<double> values;
    for (int t0 = tfirst; t0 <= tlast; t0 += nslice) {
        const int t1 = std::min(t0 + nslice - 1, tlast), nt = t1 - t0 + 1;
        const int64_t ncol = int64_t(ni) * nt * ni;
        for (int b = 0, at = 0; b < nproc; ++b) {
            off[size_t(b)] = int64_t(at) * ncol;
            len[size_t(b)] = int64_t(rows[size_t(b)]) * ncol;
            at += rows[size_t(b)];
        }
        // Split, w holds this process's block alone.
        w.assign(split ? size_t(len[size_t(me)]) : size_t(np) * ncol, 0.0);
        for (std::vector<OwnedWord>& g : given) g.clear();
        // The place of (pr|ts) in its owner's block.
        auto place = [&](int b, int p, int r, int t, int s) {
            return (p - first[size_t(b)]) +
                   int64_t(rows[size_t(b)]) * ((r - 1) + int64_t(ni) * ((t - t0) + int64_t(nt) * (s - 1)));
        };
        auto W = [&](int p, int r, int t, int s) -> double& {
            const int b = owner[size_t(p - pfirst)];
            return w[size_t((split ? 0 : off[size_t(b)]) + place(b, p, r, t, s))];
        };
        seqrew(IOFILE.ipk);
        if (PAR.maswrk) seqadv(IOFILE.ipk);
        each_integral([&](int i, int j, int k, int l, double v) {
            int o[8][4];
            orders(i, j, k, l, o);
            for (auto& x : o)
                if (x[0] >= pfirst && x[1] <= ni && x[2] >= t0 && x[2] <= t1 && x[3] <= ni) {
                    const int b = owner[size_t(x[0] - pfirst)];
                    if (split && b != me)
                        given[size_t(b)].push_back({place(b, x[0], x[1], x[2], x[3]), v});
                    else
                        W(x[0], x[1], x[2], x[3]) = v;
                }
        });
        // Every element comes from one integral of one process's file: the sums are exact.
        if (split)
            send_to_owners(w.data(), given);
        else if (PAR.goparr())
            pxj_gsumf(5000, w.data(), int64_t(w.size()));
        for (int t = t0; t <= t1; ++t) {
            labels.clear();
            values.clear();
            for (int s = 1; s <= ni; ++s)
                for (int r = 1; r <= ni; ++r)
                    for (int p = plo; p <= phi; ++p) {
                        const double v = W(p, r, t, s);
                        if (std::fabs(v) <= thr) continue;
                        labels.insert(labels.end(), {p, r, s});
                        values.push_back(v);
                    }
            const int32_t n = int32_t(values.size());
            os_lab_write(unit, 1, &n);
            os_labval_write(unit, 3 * int64_t(n), n, labels.data(), values.data());
        }
    }
    seqrew(IOFILE.ipk);
}

// One count record and its list from a list file.
void read_list(int unit, std::vector<int32_t>& labels, std::vector<double>& values) {
    int32_t n = 0;
    os_lab_read(unit, 1, &n);
    labels.resize(size_t(3 * int64_t(n)));
    values.resize(size_t(n));
    os_labval_read(unit, 3 * int64_t(n), n, labels.data(), values.data());
}

// The pool words of the internal sort.
int64_t internal_words(const Dims& d) {
    return int64_t(d.ncor) * (d.ncor + 1) / 2 + int64_t(d.ncor) * d.ncor * (2 * d.ndoc + 3) +
           2 * int64_t(d.ndoc) * d.ndoc + int64_t(d.nact) * d.nact * d.nact * d.nact +
           2 * int64_t(d.ncor) * d.nint * d.nint + 2 * int64_t(INTFIL.nintmx);
}

void screen(std::vector<double>& a) {
    const double thr = OSGLOBAL.threri;
    for (double& x : a)
        if (std::fabs(x) < thr) x = 0.0;
}

}  // namespace

namespace {

// The arrays of the internal sort: the Coulomb and exchange stacks (slab 0 of J receives G), the
// two doubly-occupied squares, the active block and A and B.
struct InternalSort {
    int nc, nd, na, ni;
    int64_t sq;
    std::vector<double> h, jst, kst, jd, kd, act, a, b;
    explicit InternalSort(const Dims& d)
        : nc(d.ncor),
          nd(d.ndoc),
          na(d.nact),
          ni(d.nint),
          sq(int64_t(d.ncor) * d.ncor),
          jst(size_t(sq * (nd + 1)), 0.0),
          kst(size_t(sq * (nd + 1)), 0.0),
          jd(size_t(nd) * nd, 0.0),
          kd(size_t(nd) * nd, 0.0),
          act(size_t(na) * na * na * na, 0.0),
          a(size_t(nc) * ni * ni, 0.0),
          b(size_t(nc) * ni * ni, 0.0) {}
    double& J(int k, int p, int q) { return jst[size_t((p - 1) + nc * (q - 1) + sq * k)]; }
    double& K(int k, int p, int q) { return kst[size_t((p - 1) + nc * (q - 1) + sq * k)]; }
    double& JD(int p, int q) { return jd[size_t((p - 1) + nd * (q - 1))]; }
    double& KD(int p, int q) { return kd[size_t((p - 1) + nd * (q - 1))]; }
    double& ACT(int p, int q, int r, int s) {
        return act[size_t((p - nd - 1) + na * ((q - nd - 1) + na * ((r - nd - 1) + int64_t(na) * (s - nd - 1))))];
    }
    double& A(int p, int r, int s) { return a[size_t((p - 1) + nc * ((r - 1) + int64_t(ni) * (s - 1)))]; }
    double& B(int p, int r, int s) { return b[size_t((p - 1) + nc * ((r - 1) + int64_t(ni) * (s - 1)))]; }
    bool isact(int p) const { return p > nd && p <= ni; }

    // Every place (ij|kl) = v belongs to, with the mirrored elements.
    void place(int i, int j, int k, int l, double v) {
        if (k == l && k <= nd) J(k, i, j) = J(k, j, i) = v;
        if (i == j && i <= nd) J(i, k, l) = J(i, l, k) = v;
        if (j == k && j <= nd) K(j, i, l) = K(j, l, i) = v;
        if (i == l && i <= nd) K(i, j, k) = K(i, k, j) = v;
        if (j == l && j <= nd) K(j, i, k) = K(j, k, i) = v;
        if (i == k && i <= nd) K(i, j, l) = K(i, l, j) = v;
        if (i == j && k == l && i <= nd && k <= nd) JD(i, k) = JD(k, i) = v;
        if (((i == l && j == k) || (i == k && j == l)) && i <= nd && j <= nd) KD(i, j) = KD(j, i) = v;
        if (isact(i) && isact(j) && isact(k) && isact(l)) {
            ACT(i, j, k, l) = ACT(j, i, l, k) = ACT(k, l, i, j) = ACT(l, k, j, i) = v;
            ACT(i, j, l, k) = ACT(j, i, k, l) = ACT(k, l, j, i) = ACT(l, k, i, j) = v;
        }
        if (i == j && k <= ni && l <= ni) A(i, k, l) = A(i, l, k) = v;
        if (k == l && i <= ni && j <= ni) A(k, i, j) = A(k, j, i) = v;
        if (i == l && j <= ni && k <= ni) B(i, j, k) = B(i, k, j) = v;
        if (j == k && i <= ni && l <= ni) B(j, i, l) = B(j, l, i) = v;
        if (i == k && j <= ni && l <= ni) B(i, j, l) = B(i, l, j) = v;
        if (j == l && i <= ni && k <= ni) B(j, i, k) = B(j, k, i) = v;
    }

    // The processes' partial arrays summed, G formed, the four files written.
    void finish() {
        if (PAR.goparr()) {
            // One sum of all the processes placed: slot 0 of J is formed below from the others,
            // that of K is not used.
            const size_t core = size_t(sq) * nd;
            std::vector<double> all;
            all.reserve(2 * core + jd.size() + kd.size() + act.size() + a.size() + b.size());
            auto pack = [&](const double* x, size_t n) { all.insert(all.end(), x, x + n); };
            auto unpack = [&](double* x, size_t n, size_t& at) {
                std::copy_n(all.data() + at, n, x);
                at += n;
            };
            pack(jst.data() + sq, core);
            pack(kst.data() + sq, core);
            for (std::vector<double>* x : {&jd, &kd, &act, &a, &b}) pack(x->data(), x->size());
            if (!all.empty()) pxj_gsumf(5000, all.data(), int64_t(all.size()));
            size_t at = 0;
            unpack(jst.data() + sq, core, at);
            unpack(kst.data() + sq, core, at);
            for (std::vector<double>* x : {&jd, &kd, &act, &a, &b}) unpack(x->data(), x->size(), at);
        }
        for (int q = 1; q <= nc; ++q)
            for (int p = 1; p <= nc; ++p) {
                double g = 0;
                for (int k = 1; k <= nd; ++k) g += 2.0 * J(k, p, q) - K(k, p, q);
                J(0, p, q) = g;
            }
        seqrew(OSLUN.hcr);
        os_val_write(OSLUN.hcr, sq, h.data());
        os_val_write(OSLUN.hcr, sq, jst.data());
        for (size_t x = 0; x < jd.size(); ++x) jd[x] = 2.0 * jd[x] - kd[x];
        seqrew(OSLUN.gjk);
        os_val_write(OSLUN.gjk, int64_t(jd.size()), jd.data());
        seqrew(OSLUN.gai);
        os_val_write(OSLUN.gai, int64_t(act.size()), act.data());
        seqrew(OSLUN.geo);
        os_val_write(OSLUN.geo, int64_t(a.size()), a.data());
        os_val_write(OSLUN.geo, int64_t(b.size()), b.data());
    }
};

// The distributed arrays count the occupied orbitals from the first one, frozen core included.
struct Occupied {
    int nfzc, nocc;
    std::vector<int> pi, pj;  // the pair (R, S), R >= S, of pair number RS
    Occupied(int nfzc_, int nint) : nfzc(nfzc_), nocc(nfzc_ + nint) {
        const int64_t npair = int64_t(nocc) * (nocc + 1) / 2;
        pi.assign(size_t(npair) + 1, 0);
        pj.assign(size_t(npair) + 1, 0);
        for (int r = 1; r <= nocc; ++r)
            for (int q = 1; q <= r; ++q) pi[size_t(pair(r, q))] = r, pj[size_t(pair(r, q))] = q;
    }
    int64_t npair() const { return int64_t(nocc) * (nocc + 1) / 2; }
    static int64_t pair(int r, int s) { return r >= s ? int64_t(r) * (r - 1) / 2 + s : int64_t(s) * (s - 1) / 2 + r; }
    // The internal orbitals of pair column c (0 for a frozen one).
    int r_of(int64_t c) const { return std::max(pi[size_t(c)] - nfzc, 0); }
    int s_of(int64_t c) const { return std::max(pj[size_t(c)] - nfzc, 0); }
};

// The columns of a distributed array this process owns (empty when it owns none).
std::pair<int64_t, int64_t> owned(int handle) {
    int ilo = 0, ihi = 0, jlo = 0, jhi = 0;
    pxj_distrib(handle, PAR.me, ilo, ihi, jlo, jhi);
    if (jlo < 1 || jhi < jlo) return {1, 0};
    return {jlo, jhi};
}

}  // namespace

void os_shuffle_2e_int(int nfile) {
    const Dims d = dims();
    if (nfile <= 0) nfile = d.ncor;
    InternalSort w(d);
    read_one_electron(w.h, nfile);
    each_integral([&](int i, int j, int k, int l, double v) { w.place(i, j, k, l, v); });
    seqrew(IOFILE.ipk);
    w.finish();
}

void os_shuffle_2e_int_par() {
    const Dims d = dims();
    const int ni = d.nint, next = d.next;
    InternalSort w(d);
    read_one_electron(w.h, d.ncor);
    seqrew(IOFILE.ipk);
    const Occupied oc(OSGLOBAL.nmofzc, ni);
    const int nfzc = oc.nfzc, nocc = oc.nocc;
    const int64_t npair = oc.npair();
    std::vector<double> col(size_t(std::max<int64_t>({int64_t(next) * next, npair, 1})));
    // OOOO: (pq|rs) for the internal pairs pq <= rs of the owned columns rs.
    if (TRFDMS.handle[1] >= 0) {
        const auto [c0, c1] = owned(TRFDMS.handle[1]);
        for (int64_t c = c0; c <= c1; ++c) {
            const int r = oc.r_of(c), s = oc.s_of(c);
            if (r < 1 || s < 1) continue;
            pxj_get(TRFDMS.handle[1], 1, int(npair), int(c), int(c), col.data());
            for (int p = 1; p <= r; ++p)
                for (int q = 1; q <= p; ++q) {
                    if (Occupied::pair(p, q) > Occupied::pair(r, s)) break;
                    w.place(r, s, p, q, col[size_t(Occupied::pair(p + nfzc, q + nfzc) - 1)]);
                }
        }
    }
    if (next > 0 && TRFDMS.handle[2] >= 0) {
        // VOOO: (au|rs), column (RS - 1) Nocc + U.
        const auto [c0, c1] = owned(TRFDMS.handle[2]);
        for (int64_t c = c0; c <= c1; ++c) {
            const int64_t rs = (c - 1) / nocc + 1;
            const int u = int((c - 1) % nocc) + 1 - nfzc, r = oc.r_of(rs), s = oc.s_of(rs);
            if (u < 1 || r < 1 || s < 1) continue;
            pxj_get(TRFDMS.handle[2], 1, next, int(c), int(c), col.data());
            for (int a = 1; a <= next; ++a) w.place(ni + a, u, r, s, col[size_t(a - 1)]);
        }
    }
    if (next > 0 && TRFDMS.handle[4] >= 0) {
        // VOVO: (ar|bs), row a + (b - 1) Next.
        const auto [c0, c1] = owned(TRFDMS.handle[4]);
        for (int64_t c = c0; c <= c1; ++c) {
            const int r = oc.r_of(c), s = oc.s_of(c);
            if (r < 1 || s < 1) continue;
            pxj_get(TRFDMS.handle[4], 1, next * next, int(c), int(c), col.data());
            for (int b = 1; b <= next; ++b)
                for (int a = 1; a <= next; ++a) w.place(ni + a, r, ni + b, s, col[size_t(a - 1 + next * (b - 1))]);
        }
    }
    if (next > 0 && TRFDMS.handle[3] >= 0) {
        // VVOO: (ab|rs), row a(a - 1)/2 + b, a >= b.
        const int nvv = next * (next + 1) / 2;
        const auto [c0, c1] = owned(TRFDMS.handle[3]);
        for (int64_t c = c0; c <= c1; ++c) {
            const int r = oc.r_of(c), s = oc.s_of(c);
            if (r < 1 || s < 1) continue;
            pxj_get(TRFDMS.handle[3], 1, nvv, int(c), int(c), col.data());
            for (int a = 1; a <= next; ++a)
                for (int b = 1; b <= a; ++b) w.place(ni + a, ni + b, r, s, col[size_t(Occupied::pair(a, b) - 1)]);
        }
    }
    w.finish();
}

void os_shuffle_internal() {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_shuffle ", 49);
        ut_init_time();
    }
    const Dims d = dims();
    if (d.nact == 0) stop("os_shuffle", "The perturbation step needs at least one active orbital.");
    const int64_t internal = internal_words(d);
    getfm(internal);
    os_shuffle_2e_int(d.nint);
    retfm(internal);
    if (timed) ut_report_time();
}

void os_shuffle_2e_1ext(int nslice) {
    const Dims d = dims();
    list_sort(OSLUN.te1, d.ndoc + 1, d.ndoc + 1, d.nint, nslice, false);
}

void os_shuffle_2e_2ext(int nslice) {
    const Dims d = dims();
    list_sort(OSLUN.te2, d.nint + 1, d.nint + 1, d.ncor, nslice, true);
}

std::array<int32_t, 2> os_external_block(int ni, int next, int np, int rank) {
    const int share = next / np, extra = next % np;
    const int32_t lo = ni + 1 + rank * share + std::min(rank, extra);
    return {lo, lo + share + (rank < extra ? 1 : 0) - 1};
}

void os_shuffle() {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_shuffle ", 49);
        ut_init_time();
    }
    const Dims d = dims();
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t internal = internal_words(d);
    if (OSGLOBAL.distrib != 0) {
        // The term driver reads the external classes from the distributed arrays themselves.
        const int64_t words =
            internal - 2 * nintmx +
            std::max<int64_t>(int64_t(d.next) * d.next, int64_t(OSGLOBAL.nmofzc + d.nint) * (OSGLOBAL.nmofzc + d.nint));
        getfm(words);
        os_shuffle_2e_int_par();
        retfm(words);
        if (timed) ut_report_time();
        return;
    }
    getfm(internal);
    os_shuffle_2e_int();
    retfm(internal);
    // The list sorts take as many orbitals per pass over the integral file as the pool holds.
    auto slices = [&](int64_t slice, int most) -> int {
        if (most == 0 || slice <= 0) return 0;
        int64_t n = std::min<int64_t>((gotfm() - 4 * slice - 2 * nintmx) / slice, most);
        // Every process takes the same slices: the slices are summed over the processes.
        if (PAR.goparr()) {
            std::vector<double> all(size_t(std::max<int>(PAR.nproc, 1)), 0.0);
            all[size_t(PAR.me)] = double(n);
            pxj_gsumf(5000, all.data(), int64_t(all.size()));
            n = int64_t(*std::min_element(all.begin(), all.end()));
        }
        return int(n);
    };
    const int64_t s1 = int64_t(d.nact + d.next) * d.nint * d.nint, s2 = int64_t(d.next) * d.nint * d.nint;
    const int n1 = slices(s1, d.nact);
    if (n1 <= 0)
        stop("os_shuffle", d.nact == 0 ? "The perturbation step needs at least one active orbital."
                                       : "Too little memory for one slice of the one-external sort.");
    getfm(4 * s1 + 2 * nintmx + n1 * s1);
    os_shuffle_2e_1ext(n1);
    retfm(4 * s1 + 2 * nintmx + n1 * s1);
    const int n2 = slices(s2, d.next);
    if (n2 <= 0)
        stop("os_shuffle", d.next == 0 ? "The perturbation step needs at least one external orbital."
                                       : "Too little memory for one slice of the two-external sort.");
    getfm(4 * s2 + 2 * nintmx + n2 * s2);
    os_shuffle_2e_2ext(n2);
    retfm(4 * s2 + 2 * nintmx + n2 * s2);
    if (timed) ut_report_time();
}

void os_read_int(std::vector<double>& hp, std::vector<double>& g, double& ecore) {
    const Dims d = dims();
    const int nc = d.ncor, nd = d.ndoc, na = d.nact, ni = d.nint;
    std::vector<double> h(size_t(nc) * nc), gd(size_t(nd) * nd), a(size_t(nc) * ni * ni), b(size_t(nc) * ni * ni);
    g.assign(size_t(na) * na * na * na, 0.0);
    seqrew(OSLUN.hcr);
    os_val_read(OSLUN.hcr, int64_t(h.size()), h.data());
    seqrew(OSLUN.gjk);
    os_val_read(OSLUN.gjk, int64_t(gd.size()), gd.data());
    seqrew(OSLUN.gai);
    os_val_read(OSLUN.gai, int64_t(g.size()), g.data());
    seqrew(OSLUN.geo);
    os_val_read(OSLUN.geo, int64_t(a.size()), a.data());
    os_val_read(OSLUN.geo, int64_t(b.size()), b.data());
    auto A = [&](int p, int r, int s) { return a[size_t((p - 1) + nc * ((r - 1) + int64_t(ni) * (s - 1)))]; };
    auto B = [&](int p, int r, int s) { return b[size_t((p - 1) + nc * ((r - 1) + int64_t(ni) * (s - 1)))]; };
    auto G = [&](int p, int q, int r, int s) {
        return g[size_t((p - 1) + na * ((q - 1) + na * ((r - 1) + int64_t(na) * (s - 1))))];
    };
    ecore = 0;
    for (int k = 1; k <= nd; ++k) {
        ecore += 2.0 * h[size_t((k - 1) * (nc + 1))];
        for (int l = 1; l <= nd; ++l) ecore += gd[size_t((l - 1) + nd * (k - 1))];
    }
    hp.assign(size_t(na) * na, 0.0);
    for (int q = 1; q <= na; ++q)
        for (int p = 1; p <= na; ++p) {
            const int pc = nd + p, qc = nd + q;
            double v = h[size_t((pc - 1) + nc * (qc - 1))];
            for (int k = 1; k <= nd; ++k) v += 2.0 * A(k, pc, qc) - B(k, pc, qc);
            for (int r = 1; r <= na; ++r) v -= 0.5 * G(p, r, r, q);
            hp[size_t((p - 1) + na * (q - 1))] = v;
        }
    for (double& x : g) x *= 0.5;
    screen(g);
    screen(hp);
}

namespace {

// The Fock operator over the correlated orbitals (one-electron part plus the core's two-electron
// part, from the internal file), without its doubly occupied and its external blocks.
void read_core_fock(const Dims& d, std::vector<double>& f) {
    const int nc = d.ncor, nd = d.ndoc, ni = d.nint;
    f.assign(size_t(nc) * nc, 0.0);
    std::vector<double> gc(size_t(nc) * nc);
    seqrew(OSLUN.hcr);
    os_val_read(OSLUN.hcr, int64_t(f.size()), f.data());
    os_val_read(OSLUN.hcr, int64_t(gc.size()), gc.data());
    for (size_t x = 0; x < f.size(); ++x) f[x] += gc[x];
    for (int q = 1; q <= nc; ++q)
        for (int p = 1; p <= nc; ++p)
            if ((p <= nd && q <= nd) || (p > ni && q > ni)) f[size_t((p - 1) + nc * (q - 1))] = 0.0;
}

}  // namespace

void os_mcqdpt_read_intx(std::vector<double>& f, std::vector<double>& vaa, std::vector<double>& vea) {
    const Dims d = dims();
    const int nd = d.ndoc, na = d.nact, ni = d.nint, next = d.next;
    read_core_fock(d, f);
    vaa.assign(size_t(na) * ni * na * ni, 0.0);
    vea.assign(size_t(next) * ni * na * ni, 0.0);
    std::vector<int32_t> labels;
    std::vector<double> values;
    seqrew(OSLUN.te1);
    for (int t = nd + 1; t <= ni; ++t) {
        read_list(OSLUN.te1, labels, values);
        for (size_t e = 0; e < values.size(); ++e) {
            const int p = labels[3 * e], r = labels[3 * e + 1], s = labels[3 * e + 2];
            if (p <= ni)
                vaa[size_t((p - nd - 1) + na * ((r - 1) + int64_t(ni) * ((t - nd - 1) + int64_t(na) * (s - 1))))] =
                    values[e];
            else
                vea[size_t((p - ni - 1) + next * ((r - 1) + int64_t(ni) * ((t - nd - 1) + int64_t(na) * (s - 1))))] =
                    values[e];
        }
    }
    screen(f);
    screen(vaa);
    screen(vea);
}

void os_mcqdpt_read_intrx(int tfirst, int tlast, std::vector<double>& v) {
    const Dims d = dims();
    const int ni = d.nint, elo = OSGLOBAL.rloc[0], ehi = OSGLOBAL.rloc[1], nloc = std::max(ehi - elo + 1, 0);
    const int nt = std::max(tlast - tfirst + 1, 0);
    v.assign(size_t(ni) * ni * nloc * nt, 0.0);
    std::vector<int32_t> labels;
    std::vector<double> values;
    for (int t = tfirst; t <= tlast; ++t) {
        read_list(OSLUN.te2, labels, values);
        for (size_t e = 0; e < values.size(); ++e) {
            const int p = labels[3 * e], r = labels[3 * e + 1], s = labels[3 * e + 2];
            if (p < elo || p > ehi) continue;
            v[size_t((r - 1) + ni * ((s - 1) + int64_t(ni) * ((p - elo) + int64_t(nloc) * (t - tfirst))))] = values[e];
        }
    }
    screen(v);
}

bool os_lists_too_large() {
    const Osglobal& g = OSGLOBAL;
    const int nint = g.nmodoc + g.nmoact;
    const int64_t s1 = int64_t(g.ncor - g.nmodoc) * nint * nint;
    int64_t free = gotfm();
    // KORVID_GMC_LISTMEM caps the words the lists may take (tests of the distributed path).
    if (const char* cap = std::getenv("KORVID_GMC_LISTMEM"))
        free = std::min<int64_t>(free, std::max(0LL, std::atoll(cap)));
    double lack = free < 5 * s1 + 2 * int64_t(INTFIL.nintmx) ? 1.0 : 0.0;
    if (PAR.goparr()) pxj_gsumf(5000, &lack, 1);
    return lack > 0.5;
}

void os_mcqdpt_read_intx_par(int64_t nbuf, std::vector<double>& f, std::vector<double>& vaa, std::vector<double>& vea) {
    const Dims d = dims();
    const int nd = d.ndoc, na = d.nact, ni = d.nint, next = d.next;
    read_core_fock(d, f);
    vaa.assign(size_t(na) * ni * na * ni, 0.0);
    vea.assign(size_t(next) * ni * na * ni, 0.0);
    const Occupied oc(OSGLOBAL.nmofzc, ni);
    const int nfzc = oc.nfzc, nocc = oc.nocc;
    const int64_t npair = oc.npair();
    auto isact = [&](int p) { return p > nd && p <= ni; };
    auto VAA = [&](int p, int r, int t, int s) -> double& {
        return vaa[size_t((p - nd - 1) + na * ((r - 1) + int64_t(ni) * ((t - nd - 1) + int64_t(na) * (s - 1))))];
    };
    // Vaa from the owned OOOO columns: every element comes from one column alone, so the sum
    // over the processes completes it.
    if (TRFDMS.handle[1] >= 0) {
        std::vector<double> col(static_cast<size_t>(npair));
        const auto [c0, c1] = owned(TRFDMS.handle[1]);
        for (int64_t c = c0; c <= c1; ++c) {
            const int r = oc.r_of(c), s = oc.s_of(c);
            if (r < 1 || s < 1) continue;
            pxj_get(TRFDMS.handle[1], 1, int(npair), int(c), int(c), col.data());
            for (int p = 1; p <= r; ++p)
                for (int q = 1; q <= p; ++q) {
                    if (Occupied::pair(p, q) > Occupied::pair(r, s)) break;
                    const double v = col[size_t(Occupied::pair(p + nfzc, q + nfzc) - 1)];
                    const int o[8][4] = {{p, q, r, s}, {q, p, r, s}, {p, q, s, r}, {q, p, s, r},
                                         {r, s, p, q}, {s, r, p, q}, {r, s, q, p}, {s, r, q, p}};
                    for (const auto& x : o)
                        if (isact(x[0]) && isact(x[2])) VAA(x[0], x[1], x[2], x[3]) = v;
                }
        }
    }
    if (PAR.goparr() && !vaa.empty()) pxj_gsumf(5000, vaa.data(), int64_t(vaa.size()));
    // Vea: every VOOO column, whole columns per batch.
    if (next > 0 && TRFDMS.handle[2] >= 0) {
        const int64_t ncol = int64_t(nocc) * npair;
        const int64_t per = std::max<int64_t>(nbuf / next, 1);
        std::vector<double> buf(size_t(std::min(per, ncol) * next));
        for (int64_t c0 = 1; c0 <= ncol; c0 += per) {
            const int64_t c1 = std::min(c0 + per - 1, ncol);
            pxj_get(TRFDMS.handle[2], 1, next, int(c0), int(c1), buf.data());
            for (int64_t c = c0; c <= c1; ++c) {
                const int64_t rs = (c - 1) / nocc + 1;
                const int u = int((c - 1) % nocc) + 1 - nfzc, r = oc.r_of(rs), s = oc.s_of(rs);
                if (u < 1 || r < 1 || s < 1 || (!isact(r) && !isact(s))) continue;
                const double* x = buf.data() + (c - c0) * next;
                for (int e = 0; e < next; ++e) {
                    if (isact(r))
                        vea[size_t(e + next * ((u - 1) + int64_t(ni) * ((r - nd - 1) + int64_t(na) * (s - 1))))] = x[e];
                    if (isact(s))
                        vea[size_t(e + next * ((u - 1) + int64_t(ni) * ((s - nd - 1) + int64_t(na) * (r - 1))))] = x[e];
                }
            }
        }
    }
    screen(f);
    screen(vaa);
    screen(vea);
}

void os_mcqdpt_read_intrx_par(int tfirst, int tlast, std::vector<double>& v) {
    const Dims d = dims();
    const int ni = d.nint, next = d.next, elo = OSGLOBAL.rloc[0], ehi = OSGLOBAL.rloc[1];
    const int nloc = std::max(ehi - elo + 1, 0), nt = std::max(tlast - tfirst + 1, 0);
    v.assign(size_t(ni) * ni * nloc * nt, 0.0);
    if (nloc == 0 || nt == 0 || TRFDMS.handle[4] < 0) return;
    auto V = [&](int r, int s, int e, int t) -> double& {
        return v[size_t((r - 1) + ni * ((s - 1) + int64_t(ni) * ((e - elo) + int64_t(nloc) * (t - tfirst))))];
    };
    const int nfzc = OSGLOBAL.nmofzc;
    std::vector<double> col(size_t(next) * next);
    for (int r = 1; r <= ni; ++r)
        for (int s = 1; s <= r; ++s) {
            pxj_get(TRFDMS.handle[4], 1, next * next, int(Occupied::pair(r + nfzc, s + nfzc)),
                    int(Occupied::pair(r + nfzc, s + nfzc)), col.data());
            for (int b = ni + 1; b <= ni + next; ++b)
                for (int a = ni + 1; a <= ni + next; ++a) {
                    const double x = col[size_t((a - ni - 1) + int64_t(next) * (b - ni - 1))];
                    if (a >= elo && a <= ehi && b >= tfirst && b <= tlast) V(r, s, a, b) = x;
                    if (b >= elo && b <= ehi && a >= tfirst && a <= tlast) V(s, r, b, a) = x;
                }
        }
    screen(v);
}

}  // namespace korvid
