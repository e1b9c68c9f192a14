// The blocks of the similarity-transformed Hamiltonian that the EOM products need beyond those the
// CCSD iterations leave: the three-virtual and three-occupied blocks V1 and U1, the four-virtual
// block one virtual index at a time, the particle-hole blocks W6 and W7, and the update of U3.
//
// Integrals (Mulliken, real orbitals) as the sort stores them: v(i,a,b,j) = (ia|bj) (CCINTS records
// NO+i), L(i,a,b,j) = (ab|ij) (records 2 NO+i), G(a,b,c,i) = (ab|ci) (records 3 NO+i), J(i,j,k,a) =
// (ij|ka) (records 4 NO+a), the four-virtual record of e holding (eb|cd) at (b,c,d) (record
// 5 NO+NU+e). Every contraction is one matrix product after a copy into the order it needs.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccladder.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "core/blas.h"
#include "core/pool.h"

namespace korvid {

namespace {

void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
          const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    const int im = int(m), in = int(n), ik = int(k), ia = int(lda), ib = int(ldb), ic = int(ldc);
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

struct Dims {
    int64_t o, u, ou, o2, u2, o3, u3, n2;
    Dims(int no, int nu) : o(no), u(nu), ou(o * u), o2(o * o), u2(u * u), o3(o2 * o), u3(u2 * u), n2(ou * ou) {}
};

void read_v(const Dims& d, int code, std::vector<double>& buf, std::vector<double>& x) {
    x.resize(size_t(d.n2));
    buf.resize(size_t(d.u2 * d.o));
    ro2hpp(code, int(d.o), int(d.u), buf.data(), x.data());
}

void read_g(const Dims& d, LargeVector& g) {  // G(a,b,c,i)
    g.resize(size_t(d.u3 * d.o));
    for (int64_t i = 0; i < d.o; ++i) rccfl(CCFILE.ints, 3 * d.o + i + 1, d.u3, g.data() + d.u3 * i);
}

void read_j(const Dims& d, std::vector<double>& j) {  // J(i,j,k,a)
    j.resize(size_t(d.o3 * d.u));
    for (int64_t a = 0; a < d.u; ++a) rccfl(CCFILE.ints, 4 * d.o + a + 1, d.o3, j.data() + d.o3 * a);
}

// The four-virtual block of H-bar, one record per e, to sink(e, Pe):
// Pe(a,b,f) = (af|be) - sum_m t1(m,b) (af|em) - sum_m t1(m,a) (be|fm) + sum_mn tau(m,a,b,n) (ne|fm).
void four_virtual_records(const Dims& d, const std::vector<double>& t1, const std::vector<double>& t2,
                          const std::vector<double>& v, const LargeVector& g,
                          const std::function<void(int64_t, const double*)>& sink) {
    const int64_t o = d.o, u = d.u, o2 = d.o2, u2 = d.u2, u3 = d.u3;
    auto d2 = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return size_t(i + o * (a + u * (b + u * j))); };
    std::vector<double> tau(size_t(u2 * o2)), ce(size_t(o2 * u)), f(static_cast<size_t>(u3));
    for (int64_t n = 0; n < o; ++n)
        for (int64_t m = 0; m < o; ++m)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    tau[size_t(a + u * b + u2 * (m + o * n))] =
                        t2[d2(m, a, b, n)] + t1[size_t(m + o * a)] * t1[size_t(n + o * b)];
    for (int64_t e = 0; e < u; ++e) {
        rdvvvv_swapped(int(o), int(u), int(e), f.data());  // (af|be)
        for (int64_t fi = 0; fi < u; ++fi)
            for (int64_t n = 0; n < o; ++n)
                for (int64_t m = 0; m < o; ++m) ce[size_t(m + o * n + o2 * fi)] = v[d2(n, e, fi, m)];
        gemm('N', 'N', u2, u, o2, 1.0, tau.data(), u2, ce.data(), o2, 1.0, f.data(), u2);
        for (int64_t fi = 0; fi < u; ++fi) {
            double* fb = f.data() + u2 * fi;
            gemm('N', 'N', u, u, o, -1.0, g.data() + u * fi + u2 * e, u3, t1.data(), o, 1.0, fb, u);
            gemm('T', 'T', u, u, o, -1.0, t1.data(), o, g.data() + u * e + u2 * fi, u3, 1.0, fb, u);
        }
        sink(e, f.data());
    }
}

// The EOMPPPP records of the four-virtual block, made from the files as intquat2 makes them.
void write_four_virtual(int no, int nu) {
    const Dims d(no, nu);
    std::vector<double> t1(static_cast<size_t>(d.ou)), t2(static_cast<size_t>(d.n2)), buf, v;
    LargeVector g;
    ro1(1, no, nu, t1.data());
    ro2(1, no, nu, t2.data());
    read_v(d, 1, buf, v);
    read_g(d, g);
    four_virtual_records(d, t1, t2, v, g, [&](int64_t e, const double* f) { wccfl(EOMFIL.unit[6], e + 1, d.u3, f); });
}

}  // namespace

void wdex(int no, int nu) {
    const Dims d(no, nu);
    const int64_t o = d.o, u = d.u, ou = d.ou;
    std::vector<double> t1(static_cast<size_t>(ou)), buf, v;
    LargeVector g;  // from the bank: the CC iterations' pages
    ro1(1, no, nu, t1.data());
    read_v(d, 1, buf, v);

    // V1(a,b,c,i) = (ab|ci) - sum over m of t1(m,a) (mb|ci).
    read_g(d, g);
    gemm('T', 'N', u, d.u2 * o, o, -1.0, t1.data(), o, v.data(), o, 1.0, g.data(), u);
    wrve(1, no, nu, g.data());

    // U1(i,j,k,a) = (ij|ka) + sum over e of t1(i,e) (ka|ej), with v(k,a,e,j) brought to (e,j,k,a).
    LargeVector& vt = g;
    vt.resize(size_t(d.n2));
    for (int64_t ka = 0; ka < ou; ++ka)
        for (int64_t ej = 0; ej < ou; ++ej) vt[size_t(ej + ou * ka)] = v[size_t(ka + ou * ej)];
    std::vector<double> jj;
    read_j(d, jj);
    gemm('N', 'N', o, d.o2 * u, u, 1.0, t1.data(), o, vt.data(), u, 1.0, jj.data(), o);
    wrvm(1, no, nu, jj.data());
}

void intquat2(int no, int nu) {
    const Dims d(no, nu);
    const int64_t o = d.o, u = d.u, ou = d.ou, o2 = d.o2, u2 = d.u2, u3 = d.u3, n2 = d.n2;
    auto d2 = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return size_t(i + o * (a + u * (b + u * j))); };
    std::vector<double> t1(static_cast<size_t>(ou)), f1(static_cast<size_t>(ou)), t2(static_cast<size_t>(n2)), buf, v,
        jj;
    // The arrays of nu^3 o words from the bank, where the CC iterations left their pages.
    LargeVector g;
    ro1(1, no, nu, t1.data());
    ro1(3, no, nu, f1.data());
    ro2(1, no, nu, t2.data());
    read_v(d, 1, buf, v);
    read_g(d, g);
    read_j(d, jj);

    // The four-virtual block. When the right products take it from memory, its EOMPPPP records
    // are written only once something reads them: made again then, from the same amplitudes and
    // integrals, they are the records written here otherwise.
    {
        // What the records take beside the arrays here: the blocks the solvers will hold.
        const bool taken = eom_pe_begin(no, nu, gotfm() - 2 * o * u3);
        four_virtual_records(d, t1, t2, v, g, [&](int64_t e, const double* f) {
            if (taken)
                wrvpp_made();
            else
                wrvpp(e + 1, nu, f);
            eom_pe_add(int(e), f);
        });
        if (eom_pe_finish())
            cc_defer(EOMFIL.unit[6], 1, u, [no, nu] { write_four_virtual(no, nu); });
        else if (taken)
            write_four_virtual(no, nu);
    }

    // X(i,a,b,j) = (ia|bj) + sum_e t1(i,e) V1(a,e,b,j) - sum_m t1(m,a) (mi|jb). V1 a record per j,
    // read where wdex's records are held in memory rather than copied.
    std::vector<const double*> v1r(static_cast<size_t>(o));
    LargeVector v1;
    for (int64_t j = 0; j < o; ++j) v1r[size_t(j)] = cc_held_words(CCFILE.ve, j + 1, u3);
    if (std::find(v1r.begin(), v1r.end(), nullptr) != v1r.end()) {
        v1.resize(size_t(u3 * o));
        rdve(1, no, nu, v1.data());
        for (int64_t j = 0; j < o; ++j) v1r[size_t(j)] = v1.data() + u3 * j;
    }
    std::vector<double> x(v);
    LargeVector p(static_cast<size_t>(u3 * o));
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t e = 0; e < u; ++e)
                    p[size_t(e + u * (a + u * (b + u * j)))] = v1r[size_t(j)][size_t(a + u * e + u2 * b)];
    gemm('N', 'N', o, u2 * o, u, 1.0, t1.data(), o, p.data(), u, 1.0, x.data(), o);
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            gemm('T', 'N', o, u, o, -1.0, jj.data() + o2 * j + d.o3 * b, o, t1.data(), o, 1.0,
                 x.data() + ou * (b + u * j), o);

    // t2p((m,e),(i,a)) = t2(i,e,a,m) and vp((m,e),(b,j)) = v(m,b,e,j).
    std::vector<double> t2p(static_cast<size_t>(n2)), vp(static_cast<size_t>(n2)), tmp(static_cast<size_t>(n2));
    for (int64_t m = 0; m < o; ++m)
        for (int64_t a = 0; a < u; ++a)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t i = 0; i < o; ++i) {
                    t2p[size_t(m + o * e + ou * (i + o * a))] = t2[d2(i, e, a, m)];
                    vp[size_t(i + o * e + ou * (a + u * m))] = v[d2(i, a, e, m)];
                }

    // W6 = X + 2 A1 - A2 - A3 with A1(i,a,b,j) = sum_me t2(m,e,a,i) (me|bj), A2 = sum_me t2(i,e,a,m)
    // (me|bj), A3 = sum_me t2(m,e,a,i) (mb|ej).
    std::vector<double> w6(x);
    gemm('T', 'N', ou, ou, ou, -1.0, t2p.data(), ou, v.data(), ou, 1.0, w6.data(), ou);
    gemm('T', 'N', ou, ou, ou, 2.0, t2.data(), ou, v.data(), ou, 0.0, tmp.data(), ou);
    gemm('T', 'N', ou, ou, ou, -1.0, t2.data(), ou, vp.data(), ou, 1.0, tmp.data(), ou);
    for (int64_t bj = 0; bj < ou; ++bj)
        for (int64_t i = 0; i < o; ++i)
            for (int64_t a = 0; a < u; ++a) w6[size_t(i + o * a + ou * bj)] += tmp[size_t(a + u * i + ou * bj)];
    wo2(6, no, nu, w6.data());

    // W7(i,a,b,j) = (ab|ij) - sum_m t1(m,a) (ij|mb) + sum_e t1(i,e) V1(a,b,e,j) - sum_me t2(i,e,a,m) (mb|ej).
    std::vector<double>& w7 = w6;
    read_v(d, 2, buf, w7);
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            gemm('N', 'N', o, u, o, -1.0, jj.data() + o * j + d.o3 * b, o2, t1.data(), o, 1.0,
                 w7.data() + ou * (b + u * j), o);
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t e = 0; e < u; ++e)
                    p[size_t(e + u * (a + u * (b + u * j)))] = v1r[size_t(j)][size_t(a + u * b + u2 * e)];
    gemm('N', 'N', o, u2 * o, u, 1.0, t1.data(), o, p.data(), u, 1.0, w7.data(), o);
    gemm('T', 'N', ou, ou, ou, -1.0, t2p.data(), ou, vp.data(), ou, 1.0, w7.data(), ou);
    wo2(7, no, nu, w7.data());

    // U3(m,n,i,a) += sum_e F1(m,e) t2(i,a,e,n), t2 brought to (e,n,i,a).
    std::vector<double> u3m(size_t(d.o3 * u));
    rdvm(3, no, nu, u3m.data());
    for (int64_t n = 0; n < o; ++n)
        for (int64_t e = 0; e < u; ++e)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) tmp[size_t(e + u * (n + o * (i + o * a)))] = t2[d2(i, a, e, n)];
    gemm('N', 'N', o, o2 * u, u, 1.0, f1.data(), o, tmp.data(), u, 1.0, u3m.data(), o);
    wrvm(3, no, nu, u3m.data());
}

}  // namespace korvid
