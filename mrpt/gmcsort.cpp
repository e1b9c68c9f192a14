// The integrals of a perturbation run regrouped for the reference CI and the second-order terms:
// the internal files GMCHCR, GMCGJK, GMCGAI and GMCGEO, the one- and two-external lists GMCTE1 and
// GMCTE2, and the readers that load them back. In a parallel run every process sorts the share
// of the integrals its own MO-integral file holds, and global sums complete every array and every
// slice of the lists, so that every process writes the same files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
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

// The list sort over orbitals t = tfirst..tlast, slices of nslice, p from pfirst: GMCTE1 or GMCTE2.
void list_sort(int unit, int pfirst, int tfirst, int tlast, int nslice) {
    const Dims d = dims();
    const int np = d.ncor - pfirst + 1, ni = d.nint;
    const double thr = OSGLOBAL.threri;
    seqrew(unit);
    std::vector<double> w;
    std::vector<int32_t> labels;
    std::vector<double> values;
    for (int t0 = tfirst; t0 <= tlast; t0 += nslice) {
        const int t1 = std::min(t0 + nslice - 1, tlast), nt = t1 - t0 + 1;
        w.assign(size_t(np) * ni * nt * ni, 0.0);
        auto W = [&](int p, int r, int t, int s) -> double& {
            return w[size_t((p - pfirst) + int64_t(np) * ((r - 1) + int64_t(ni) * ((t - t0) + int64_t(nt) * (s - 1))))];
        };
        seqrew(IOFILE.ipk);
        if (PAR.maswrk) seqadv(IOFILE.ipk);
        each_integral([&](int i, int j, int k, int l, double v) {
            int o[8][4];
            orders(i, j, k, l, o);
            for (auto& x : o)
                if (x[0] >= pfirst && x[1] <= ni && x[2] >= t0 && x[2] <= t1 && x[3] <= ni)
                    W(x[0], x[1], x[2], x[3]) = v;
        });
        if (PAR.goparr()) pxj_gsumf(5000, w.data(), int64_t(w.size()));
        for (int t = t0; t <= t1; ++t) {
            labels.clear();
            values.clear();
            for (int s = 1; s <= ni; ++s)
                for (int r = 1; r <= ni; ++r)
                    for (int p = pfirst; p <= d.ncor; ++p) {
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

void os_shuffle_2e_int(int nfile) {
    const Dims d = dims();
    if (nfile <= 0) nfile = d.ncor;
    const int nc = d.ncor, nd = d.ndoc, na = d.nact, ni = d.nint;
    const int64_t sq = int64_t(nc) * nc;
    std::vector<double> h, jst(size_t(sq * (nd + 1)), 0.0), kst(size_t(sq * (nd + 1)), 0.0), jd(size_t(nd) * nd, 0.0),
        kd(size_t(nd) * nd, 0.0), act(size_t(na) * na * na * na, 0.0), a(size_t(nc) * ni * ni, 0.0),
        b(size_t(nc) * ni * ni, 0.0);
    auto J = [&](int k, int p, int q) -> double& { return jst[size_t((p - 1) + nc * (q - 1) + sq * k)]; };
    auto K = [&](int k, int p, int q) -> double& { return kst[size_t((p - 1) + nc * (q - 1) + sq * k)]; };
    auto JD = [&](int p, int q) -> double& { return jd[size_t((p - 1) + nd * (q - 1))]; };
    auto KD = [&](int p, int q) -> double& { return kd[size_t((p - 1) + nd * (q - 1))]; };
    auto ACT = [&](int p, int q, int r, int s) -> double& {
        return act[size_t((p - nd - 1) + na * ((q - nd - 1) + na * ((r - nd - 1) + int64_t(na) * (s - nd - 1))))];
    };
    auto A = [&](int p, int r, int s) -> double& {
        return a[size_t((p - 1) + nc * ((r - 1) + int64_t(ni) * (s - 1)))];
    };
    auto B = [&](int p, int r, int s) -> double& {
        return b[size_t((p - 1) + nc * ((r - 1) + int64_t(ni) * (s - 1)))];
    };
    read_one_electron(h, nfile);
    auto isact = [&](int p) { return p > nd && p <= ni; };
    each_integral([&](int i, int j, int k, int l, double v) {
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
    });
    seqrew(IOFILE.ipk);
    if (PAR.goparr())
        for (std::vector<double>* x : {&jst, &kst, &jd, &kd, &act, &a, &b})
            if (!x->empty()) pxj_gsumf(5000, x->data(), int64_t(x->size()));
    // G in slab 0 of the Coulomb stack.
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
    list_sort(OSLUN.te1, d.ndoc + 1, d.ndoc + 1, d.nint, nslice);
}

void os_shuffle_2e_2ext(int nslice) {
    const Dims d = dims();
    list_sort(OSLUN.te2, d.nint + 1, d.nint + 1, d.ncor, nslice);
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

void os_mcqdpt_read_intx(std::vector<double>& f, std::vector<double>& vaa, std::vector<double>& vea) {
    const Dims d = dims();
    const int nc = d.ncor, nd = d.ndoc, na = d.nact, ni = d.nint;
    const int elo = OSGLOBAL.rloc[0], ehi = OSGLOBAL.rloc[1], nloc = std::max(ehi - elo + 1, 0);
    f.assign(size_t(nc) * nc, 0.0);
    std::vector<double> gc(size_t(nc) * nc);
    seqrew(OSLUN.hcr);
    os_val_read(OSLUN.hcr, int64_t(f.size()), f.data());
    os_val_read(OSLUN.hcr, int64_t(gc.size()), gc.data());
    for (size_t x = 0; x < f.size(); ++x) f[x] += gc[x];
    for (int q = 1; q <= nc; ++q)
        for (int p = 1; p <= nc; ++p)
            if ((p <= nd && q <= nd) || (p > ni && q > ni)) f[size_t((p - 1) + nc * (q - 1))] = 0.0;
    vaa.assign(size_t(na) * ni * na * ni, 0.0);
    vea.assign(size_t(nloc) * ni * na * ni, 0.0);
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
            else if (p >= elo && p <= ehi)
                vea[size_t((p - elo) + nloc * ((r - 1) + int64_t(ni) * ((t - nd - 1) + int64_t(na) * (s - 1))))] =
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

}  // namespace korvid
