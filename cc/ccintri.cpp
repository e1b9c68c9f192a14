// The T1-dressed integrals and the particle and hole intermediates of the triples corrections,
// read by the completely renormalised triples, the quadruples and the equation-of-motion programs.
//
// Inputs (CCINTS records of the sort): K(i,a,b,j) = (ia|jb) from records NO+j, L(i,a,b,j) =
// (ab|ij) from records 2 NO+j, C(a,b,c,i) = (ab|ci) records 3 NO+i, Q(j,k,l,a) = (jk|la) records
// 4 NO+a, (ik|jl) records 4 NO+NU+i, X_d(a,b,c) = (da|bc) records 5 NO+NU+d; T1 (record 1 of
// CCT1AMP), the dressed F(i,a) (record 3) and the doubles F(p,x,y,q) = t(pq,xy) (record 1 of
// CCT2AMP). The particle intermediate is made in an array of NO NU^3 words whose first three
// indices are turned in place between groups of its terms, so that every term is one matrix
// product (or one per occupied index) without another array of that size.
#include <algorithm>
#include <string>

#include "cc/cccube.h"
#include "cc/ccio.h"
#include "cc/ccladder.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "cc/cctriples.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"

namespace korvid {

namespace {

void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
          const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        if (beta != 1.0)
            for (int64_t j = 0; j < n; ++j)
                for (int64_t i = 0; i < m; ++i) c[i + ldc * j] *= beta;
        return;
    }
    const int im = int(m), in = int(n), ik = int(k), ia = int(lda), ib = int(ldb), ic = int(ldc);
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

struct Dims {
    int64_t o, u, u2, u3, o2, o3, ou;
    Dims(int no, int nu)
        : o(no),
          u(nu),
          u2(int64_t(nu) * nu),
          u3(int64_t(nu) * nu * nu),
          o2(int64_t(no) * no),
          o3(int64_t(no) * no * no),
          ou(int64_t(no) * nu) {}
};

void read_q(const Dims& d, double* q) {
    for (int64_t a = 0; a < d.u; ++a) rccfl(CCFILE.ints, 4 * d.o + a + 1, d.o3, q + d.o3 * a);
}
void read_c(const Dims& d, double* c) {
    for (int64_t i = 0; i < d.o; ++i) rccfl(CCFILE.ints, 3 * d.o + i + 1, d.u3, c + d.u3 * i);
}

bool check_run() { return RUNOPT.exetyp == "CHECK"; }

}  // namespace

void intqua(int no, int nu, double* t1, double* w1, double* w2, double* w3) {
    const Dims d(no, nu);
    const int64_t o = d.o, u = d.u, ou = d.ou;
    ro1(1, no, nu, t1);
    double* k = w2;  // K(i,a,b,j) = (ia|jb)
    ro2hpp(1, no, nu, w1, k);
    double* q = w1;  // (jk|la), then dressed in its first index
    read_q(d, q);
    for (int64_t a = 0; a < u; ++a)
        for (int64_t l = 0; l < o; ++l)
            gemm('N', 'T', o, o, u, 1.0, t1, o, k + ou * (a + u * l), o, 1.0, q + d.o2 * (l + o * a), o);
    wrvm(2, no, nu, q);
    // (a~b|ci) = (ab|ci) - sum over j of t(j,a) (jb|ci).
    double* c = w3;
    read_c(d, c);
    gemm('T', 'N', u, d.u2 * o, o, -1.0, t1, o, k, o, 1.0, c, u);
    for (int64_t i = 0; i < o; ++i) wccfl(CCFILE.ve, o + i + 1, d.u3, c + d.u3 * i);
    // (i~a~|jb) = (ia|jb) + sum over c of t(i,c) (a~c|bj) - sum over k of t(k,a) (ik|jb), built in K.
    read_q(d, q);
    double* x3 = k;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b) {
            double* blk = x3 + ou * (b + u * j);
            gemm('N', 'T', o, u, u, 1.0, t1, o, c + d.u2 * (b + u * j), u, 1.0, blk, o);
            gemm('N', 'N', o, u, o, -1.0, q + d.o2 * (j + o * b), o, t1, o, 1.0, blk, o);
        }
    wo2(3, no, nu, x3);
    // (a~b|ij) = (ab|ij) - sum over k of t(k,a) (kb|ij); (kb|ij) = Q(i,j,k,b).
    double* l = w2;
    ro2hpp(2, no, nu, w3, l);
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            gemm('N', 'N', o, u, o, -1.0, q + o * j + d.o3 * b, d.o2, t1, o, 1.0, l + ou * (b + u * j), o);
    wo2(4, no, nu, l);
    // (ab|i~j) = (ab|ij) + sum over c of t(i,c) (ab|cj).
    ro2hpp(2, no, nu, w1, l);
    read_c(d, c);
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            gemm('N', 'T', o, u, u, 1.0, t1, o, c + u * b + d.u3 * j, d.u2, 1.0, l + ou * (b + u * j), o);
    wo2(5, no, nu, l);
}

namespace {

// Where the particle kernel finds its pieces. buf holds one nu^3 record; vbuf receives the
// three-occupied array and gbuf its rearrangement; call (when not null) holds every (a~b|cm)
// record at once; fov is where the dressed F(i,a) goes.
struct Particle {
    double* buf;
    double* t1;
    double* t2;
    double* vbuf;
    double* gbuf;
    double* call;
    double* fov;
    double* p;
    bool dressed;  // T1 terms and dressed integrals; else terms 1 to 5 with bare integrals
    int64_t out;   // first CCVE record of the result, less one
};

// P(a,b,c,i) of the triples intermediates into CCVE records out+1 .. out+NO, arranged X(b,a,c).
void particle(int no, int nu, const Particle& w) {
    const Dims d(no, nu);
    const int64_t o = d.o, u = d.u, u2 = d.u2, u3 = d.u3, ou = d.ou;
    double* f = w.t2;
    double* p = w.p;
    std::fill(p, p + o * u3, 0.0);
    ro2(1, no, nu, f);  // F(m,a,c,i) = t(mi,ac)
    // The three-occupied array, (i~n|mb) or (in|mb), as G(m,b,i,n) = V(i,n,m,b).
    if (w.dressed)
        rdvm(2, no, nu, w.vbuf);
    else
        read_q(d, w.vbuf);
    for (int64_t n = 0; n < o; ++n)
        for (int64_t i = 0; i < o; ++i)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t m = 0; m < o; ++m)
                    w.gbuf[m + o * (b + u * (i + o * n))] = w.vbuf[i + o * (n + o * (m + o * b))];

    // In the order (a,c,b,i): the t(mn,ac) term, sum over n of F_n^T G_n.
    for (int64_t n = 0; n < o; ++n)
        gemm('T', 'N', u2, ou, o, 1.0, f + o * u2 * n, o, w.gbuf + o * ou * n, o, 1.0, p, u2);
    if (w.dressed) {
        // - sum over m of F(m,b) t(mi,ac), and - sum over m of t(m,a) (i~c~|mb).
        ro1(3, no, nu, w.fov);
        for (int64_t i = 0; i < o; ++i)
            gemm('T', 'N', u2, u, o, -1.0, f + o * u2 * i, o, w.fov, o, 1.0, p + u3 * i, u2);
        ro2(3, no, nu, f);
        tranmd(f, no, nu, nu, no, 14);  // (m,c,b,i) = X3(i,c,b,m)
        for (int64_t i = 0; i < o; ++i) gemm('T', 'N', u, u2, o, -1.0, w.t1, o, f + o * u2 * i, o, 1.0, p + u3 * i, u);
    }
    tranmd(p, nu, nu, nu, no, 23);

    // In the order (a,b,c,i): (ab|ci) itself, then the two (a~b|em) terms.
    for (int64_t i = 0; i < o; ++i) {
        rccfl(CCFILE.ints, 3 * o + i + 1, u3, w.buf);
        vecadd(p + u3 * i, w.buf, u3);
    }
    if (w.dressed) {
        // - sum over m of t(m,c) (ab|i~m): the record as (m,a,b,i).
        ro2(5, no, nu, f);
        tranmd(f, no, nu, nu, no, 14);
        for (int64_t i = 0; i < o; ++i) gemm('T', 'N', u2, u, o, -1.0, f + o * u2 * i, o, w.t1, o, 1.0, p + u3 * i, u2);
    }
    ro2(1, no, nu, f);
    insitu(no, nu, nu, no, w.buf, f, 12);  // T(e,m,c,i) = t(mi,ec)
    auto record = [&](int64_t m, bool turned) -> const double* {
        if (w.call) return w.call + u3 * m;
        rccfl(CCFILE.ve, o + m + 1, u3, w.buf);
        if (turned) trant3(w.buf, nu, 1);
        return w.buf;
    };
    if (w.call)
        for (int64_t m = 0; m < o; ++m) rccfl(CCFILE.ve, o + m + 1, u3, w.call + u3 * m);
    // + sum over e,m of (a~b|em) [2 t(mi,ec) - t(mi,ce)]
    symt21(f, nu, no, nu, no, 13);
    for (int64_t m = 0; m < o; ++m) gemm('N', 'N', u2, ou, u, 1.0, record(m, false), u2, f + u * m, ou, 1.0, p, u2);
    desm21(f, nu, no, nu, no, 13);
    // - sum over e,m of (a~e|bm) t(mi,ec), with the records turned to (a,b,e).
    if (w.call) tranmd(w.call, nu, nu, nu, no, 23);
    for (int64_t m = 0; m < o; ++m) gemm('N', 'N', u2, ou, u, -1.0, record(m, true), u2, f + u * m, ou, 1.0, p, u2);
    tranmd(p, nu, nu, nu, no, 13);

    // In the order (c,b,a,i): - sum over e,m of (c~e|bm) t(mi,ae), and the (ab|cd) term.
    tranmd(f, nu, no, nu, no, 13);  // T(e,m,a,i) = t(mi,ae)
    for (int64_t m = 0; m < o; ++m) gemm('N', 'N', u2, ou, u, -1.0, record(m, true), u2, f + u * m, ou, 1.0, p, u2);
    if (w.dressed && w.call) {
        // The (ab|cd) records X_d(c,b,a) = (ab|cd), NO of them at a time in the words of the dressed
        // records, each batch one product with the singles.
        for (int64_t d0 = 0; d0 < u; d0 += o) {
            const int64_t nb = std::min(o, u - d0);
            for (int64_t e = 0; e < nb; ++e) rdvvvv(no, nu, int(d0 + e), w.call + u3 * e);
            gemm('N', 'T', u3, o, nb, 1.0, w.call, u3, w.t1 + o * d0, o, 1.0, p, u3);
        }
    } else if (w.dressed) {
        const int one = 1, iu3 = int(u3), io = int(o);
        const double alpha = 1.0;
        for (int64_t dv = 0; dv < u; ++dv) {
            rdvvvv(no, nu, int(dv), w.buf);
            dger_(&iu3, &io, &alpha, w.buf, &one, w.t1 + o * dv, &one, p, &iu3);
        }
    }
    // X(b,a,c) = P(a,b,c,i) from the order (c,b,a).
    for (int64_t i = 0; i < o; ++i) {
        trant3(p + u3 * i, nu, 5);
        wccfl(CCFILE.ve, w.out + i + 1, u3, p + u3 * i);
    }
}

// The hole kernel: H(j,k,l,a) into CCVM record rec, arranged X(k,j,l,a). Arrays: buf (the larger
// of nu^3 and nu no^3), t1, f (no^2 nu^2), h and s (nu no^3 each), g (no nu^3).
void hole(int no, int nu, double* buf, double* t1, double* f, double* h, double* s, double* g, bool dressed,
          int64_t rec) {
    const Dims d(no, nu);
    const int64_t o = d.o, u = d.u, o2 = d.o2, o3 = d.o3, ou = d.ou, u2 = d.u2;
    auto F = [&](int64_t p, int64_t x, int64_t y, int64_t q) { return f[p + o * (x + u * (y + u * q))]; };
    read_q(d, h);  // (jk|la)
    if (dressed)
        rdvm(2, no, nu, s);
    else
        read_q(d, s);
    ro2(1, no, nu, f);
    // + sum over m,e of V(j,k,m,e) [2 t(lm,ae) - t(ml,ae)], G(m,e,l,a).
    for (int64_t a = 0; a < u; ++a)
        for (int64_t l = 0; l < o; ++l)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t m = 0; m < o; ++m) g[m + o * (e + u * (l + o * a))] = 2 * F(l, a, e, m) - F(m, a, e, l);
    gemm('N', 'N', o2, ou, ou, 1.0, s, o2, g, ou, 1.0, h, o2);
    // - sum over m,e of V(j,m,k,e) t(lm,ae), with V turned to (j,k,m,e).
    tranmd(s, no, no, no, nu, 23);
    for (int64_t a = 0; a < u; ++a)
        for (int64_t l = 0; l < o; ++l)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t m = 0; m < o; ++m) g[m + o * (e + u * (l + o * a))] = F(l, a, e, m);
    gemm('N', 'N', o2, ou, ou, -1.0, s, o2, g, ou, 1.0, h, o2);
    // - sum over m,e of V(l,m,k,e) t(mj,ae): R(l,k,j,a) in buf.
    for (int64_t a = 0; a < u; ++a)
        for (int64_t j = 0; j < o; ++j)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t m = 0; m < o; ++m) g[m + o * (e + u * (j + o * a))] = F(m, a, e, j);
    gemm('N', 'N', o2, ou, ou, -1.0, s, o2, g, ou, 0.0, buf, o2);
    for (int64_t a = 0; a < u; ++a)
        for (int64_t l = 0; l < o; ++l)
            for (int64_t k = 0; k < o; ++k)
                for (int64_t j = 0; j < o; ++j) h[j + o * (k + o * (l + o * a))] += buf[l + o * (k + o * (j + o * a))];
    // + sum over e,f of t(lj,fe) (a~f|ek): T(l,j,f,e) in g, R(l,j,a,k) in s.
    for (int64_t e = 0; e < u; ++e)
        for (int64_t fv = 0; fv < u; ++fv)
            for (int64_t j = 0; j < o; ++j)
                for (int64_t l = 0; l < o; ++l) g[l + o * (j + o * (fv + u * e))] = F(l, fv, e, j);
    for (int64_t k = 0; k < o; ++k) {
        // (a~f|ek), or (af|ek), as (a,f,e)
        if (dressed)
            rccfl(CCFILE.ve, o + k + 1, d.u3, buf);
        else
            rccfl(CCFILE.ints, 3 * o + k + 1, d.u3, buf);
        gemm('N', 'T', o2, u, u2, 1.0, g, o2, buf, u, 0.0, s + o2 * u * k, o2);
    }
    auto add = [&](auto src) {
        for (int64_t a = 0; a < u; ++a)
            for (int64_t l = 0; l < o; ++l)
                for (int64_t k = 0; k < o; ++k)
                    for (int64_t j = 0; j < o; ++j) h[j + o * (k + o * (l + o * a))] += src(j, k, l, a);
    };
    add([&](int64_t j, int64_t k, int64_t l, int64_t a) { return s[l + o * (j + o * (a + u * k))]; });
    if (dressed) {
        // + sum over e of t(j,e) (l~a~|ke): R(l,a,j,k).
        ro2(3, no, nu, f);
        for (int64_t k = 0; k < o; ++k)
            gemm('N', 'T', ou, o, u, 1.0, f + ou * u * k, ou, t1, o, 0.0, s + ou * o * k, ou);
        add([&](int64_t j, int64_t k, int64_t l, int64_t a) { return s[l + o * (a + u * (j + o * k))]; });
        // + sum over e of t(l,e) (a~e|kj): R(k,a,l,j).
        ro2(4, no, nu, f);
        for (int64_t j = 0; j < o; ++j)
            gemm('N', 'T', ou, o, u, 1.0, f + ou * u * j, ou, t1, o, 0.0, s + ou * o * j, ou);
        add([&](int64_t j, int64_t k, int64_t l, int64_t a) { return s[k + o * (a + u * (l + o * j))]; });
        // - sum over m of t(m,a) (jk|ml): the records of (ik|jl) as V(m,k,l,j) = (jk|ml); R(k,l,a,j).
        for (int64_t j = 0; j < o; ++j) rccfl(CCFILE.ints, 4 * o + u + j + 1, o3, buf + o3 * j);
        for (int64_t j = 0; j < o; ++j) gemm('T', 'N', o2, u, o, -1.0, buf + o3 * j, o, t1, o, 0.0, s + o2 * u * j, o2);
        add([&](int64_t j, int64_t k, int64_t l, int64_t a) { return s[k + o * (l + o * (a + u * j))]; });
    }
    tranmd(h, no, no, no, nu, 12);  // X(k,j,l,a) = H(j,k,l,a)
    wrvm(rec, no, nu, h);
}

}  // namespace

void intripl(int no, int nu, double* w1, double* t1, double* w2, double* w3, double* w4) {
    ro1(1, no, nu, t1);
    particle(no, nu, Particle{w1, t1, w2, w1, w3, w3, w1, w4, true, 2 * int64_t(no)});
}

void intrip(int no, int nu, double* w1, double* t1, double* w2, double* w3, double* w4) {
    ro1(1, no, nu, t1);
    particle(no, nu, Particle{w1, t1, w2, w3, w1, nullptr, w3, w4, true, 2 * int64_t(no)});
}

void intrih(int no, int nu, double* w1, double* t1, double* w2, double* w3, double* w4, double* w5) {
    ro1(1, no, nu, t1);
    hole(no, nu, w1, t1, w2, w3, w4, w5, true, 3);
}

void intrip2(int no, int nu, double* w1, double* w2, double* w3, double* w4) {
    const int64_t o = no, u3 = int64_t(nu) * nu * nu;
    // The bare (ab|ci) take the place of the dressed ones.
    for (int64_t i = 0; i < o; ++i) {
        rccfl(CCFILE.ints, 3 * o + i + 1, u3, w2);
        wccfl(CCFILE.ve, o + i + 1, u3, w2);
    }
    particle(no, nu, Particle{w2, nullptr, w3, w1, w2, nullptr, nullptr, w4, false, 3 * o});
}

void intrih2(int no, int nu, double* w1, double* w2, double* w3, double* w4, double* w5) {
    hole(no, nu, w1, nullptr, w2, w3, w4, w5, false, 4);
}

namespace {

void need_line(const std::string& label, const char* name, int64_t need) {
    fwrite(IOFILE.iw, "(1X,'MEMORY REQUIRED FOR ',A,A,' IS ',I12,' WORDS.')", label, std::string(name), need);
}

// Reserves need words, runs the kernel on them unless this is a check run, and releases them.
template <class Run>
void reserve_and_run(int64_t need, Run run) {
    const int64_t at = valfm() + 1;
    getfm(need);
    if (!check_run()) run(FMCOM.x(at));
    retfm(need);
}

}  // namespace

void drintri(int no, int nu, int label) {
    const int iw = IOFILE.iw;
    const std::string name = label == 1 ? "EOMCCSD INTERMEDIATES" : "NONITERATIVE TRIPLES ";
    const int64_t memav = std::min<int64_t>(CCINFO.nword, gotfm());
    const Dims d(no, nu);
    const int64_t o = d.o, u = d.u, ou = d.ou, t2 = d.o2 * d.u2, ou3 = o * d.u3, uo3 = u * d.o3;
    const int64_t m1 = std::max(d.u3, uo3);

    const int64_t nq = ou + m1 + t2 + ou3;
    need_line(name, " (INTQUA )", nq);
    flshbf(iw);
    reserve_and_run(nq, [&](double* p) { intqua(no, nu, p, p + ou, p + ou + m1, p + ou + m1 + t2); });

    const int64_t nl = m1 + ou + t2 + 2 * ou3, np = m1 + ou + t2 + ou3 + uo3;
    need_line(name, " (INTRIPL)", nl);
    need_line(name, " (INTRIP )", np);
    if (nl <= memav) {
        fwrite(iw, "(1X,'THERE IS ENOUGH MEMORY TO RUN THE MORE EFFICIENT',' INTRIPL INSTEAD OF INTRIP.')");
        reserve_and_run(nl, [&](double* p) {
            double* t1 = p + m1;
            intripl(no, nu, p, t1, t1 + ou, t1 + ou + t2, t1 + ou + t2 + ou3);
        });
    } else if (np <= memav) {
        fwrite(iw, "(1X,'THERE IS NOT ENOUGH MEMORY TO RUN INTRIPL, CHOOSING',' INTRIP INSTEAD.')");
        reserve_and_run(np, [&](double* p) {
            double* t1 = p + m1;
            intrip(no, nu, p, t1, t1 + ou, t1 + ou + t2, t1 + ou + t2 + uo3);
        });
    } else {
        fwrite(iw, "(1X,'INSUFFICIENT MEMORY FOR ',A,/,1X,'REQUIRED:',I12,'     AVAILABLE:',I12)", name, np, memav);
        abrt();
    }

    const int64_t nh = m1 + ou + t2 + ou3 + 2 * uo3;
    need_line(name, " (INTRIH )", nh);
    flshbf(iw);
    reserve_and_run(nh, [&](double* p) {
        double* t1 = p + m1;
        double* w2 = t1 + ou;
        double* w3 = w2 + t2;
        double* w4 = w3 + uo3;
        intrih(no, nu, p, t1, w2, w3, w4, w4 + uo3);
    });
}

void drintri2(int no, int nu, int label) {
    const int iw = IOFILE.iw;
    const std::string name = label == 1 ? "EOMCCSD INTERMEDIATES" : "NONITERATIVE TRIPLES ";
    const Dims d(no, nu);
    const int64_t t2 = d.o2 * d.u2, ou3 = d.o * d.u3, o3u = d.o3 * d.u;
    const int64_t m1 = std::max(d.u3, o3u);
    const int64_t np = o3u + m1 + t2 + ou3;
    need_line(name, " (INTRIP)", np);
    reserve_and_run(np, [&](double* p) { intrip2(no, nu, p, p + o3u, p + o3u + m1, p + o3u + m1 + t2); });
    const int64_t nh = m1 + t2 + 2 * o3u + ou3;
    need_line(name, " (INTRIH )", nh);
    flshbf(iw);
    reserve_and_run(nh, [&](double* p) {
        double* w2 = p + m1;
        double* w3 = w2 + t2;
        double* w4 = w3 + o3u;
        intrih2(no, nu, p, w2, w3, w4, w4 + o3u);
    });
}

}  // namespace korvid
