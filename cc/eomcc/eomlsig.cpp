// sigma = L H-bar over singles and doubles for the left solvers and the ground-state lambda
// equations: the left-hand counterparts of chc1/chc2 on the same stored H-bar pieces (the roles of
// V1/V3 and U1/U3 exchanged, the one-body blocks and W6/W7 transposed), each term one matrix product
// after a copy of its factors into the order the product needs.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eom_internal.h"

namespace korvid {

namespace {

using namespace eomk;

// Singles part without the terms through Goo and Gvv, into s1 (no x nu).
void left_singles(const Sizes& z, const double* eo, const double* ev, const double* l1, const double* l2, double* s1) {
    const Scratch scratch;
    const int no = int(z.o), nu = int(z.u);
    const int64_t o = z.o, u = z.u, ou = z.ou, o2 = z.o2, u2 = z.u2;
    Vec foo, fvv;
    // s1 is cleared only here and every later term adds to it, so this function must run before
    // left_doubles, which adds its own singles terms.
    std::fill(s1, s1 + ou, 0.0);
    one_body(z, eo, ev, foo, fvv);
    // + l1(i,e) Fvv(a,e) - Foo(i,m) l1(m,a).
    gemm('N', 'T', o, u, u, 1.0, l1, o, fvv.data(), u, 1.0, s1, o);
    gemm('N', 'N', o, u, o, -1.0, foo.data(), o, l1, o, 1.0, s1, o);
    // + l1(m,e) [2 W6(m,e,a,i) - W7(m,e,a,i)], a vector over (a,i).
    {
        Vec &w = make(z.n2), &w7 = make(z.n2), &t = make(ou);
        ro2(6, no, nu, w.data());
        ro2(7, no, nu, w7.data());
        // W7 is folded into W6 first, so one matrix-vector product does for both. Its result is
        // ordered (a,i) with a fastest, while s1 has i fastest, hence the transposed addition that
        // follows.
        for (size_t k = 0; k < w.size(); ++k) w[k] = 2.0 * w[k] - w7[k];
        gemm('T', 'N', ou, 1, ou, 1.0, w.data(), ou, l1, ou, 0.0, t.data(), ou);
        for (int64_t i = 0; i < o; ++i)
            for (int64_t a = 0; a < u; ++a) s1[size_t(i + o * a)] += t[size_t(a + u * i)];
    }
    // + [2 V3(a,e,f,m) - V3(a,f,e,m)] l2(m,f,e,i), summed over (e,f,m).
    {
        Vec &v3 = make(z.u3 * o), &r6 = make(u2 * o * o), &t = make(ou);
        rdve(3, no, nu, v3.data());
        for (int64_t m = 0; m < o; ++m)
            for (int64_t f = 0; f < u; ++f)
                for (int64_t e = 0; e < f; ++e)
                    for (int64_t a = 0; a < u; ++a) {
                        double& p = v3[size_t(a + u * (e + u * (f + u * m)))];
                        double& q = v3[size_t(a + u * (f + u * (e + u * m)))];
                        // The combination is made in place, so both partners are read before
                        // either is overwritten: 3 and 1 become 5 and -1. Visiting only e < f
                        // handles each pair once, and e = f needs no work because 2V - V = V.
                        const double pe = p, qe = q;
                        p = 2.0 * pe - qe;
                        q = 2.0 * qe - pe;
                    }
        for (int64_t i = 0; i < o; ++i)
            for (int64_t m = 0; m < o; ++m)
                for (int64_t f = 0; f < u; ++f)
                    for (int64_t e = 0; e < u; ++e) r6[size_t(e + u * (f + u * (m + o * i)))] = l2[z.d(m, f, e, i)];
        // The three summed indices (e,f,m) form the columns of v3 and the rows of r6, so the whole
        // sum is one product with a result in (a,i) order.
        gemm('N', 'N', u, o, u2 * o, 1.0, v3.data(), u, r6.data(), u2 * o, 0.0, t.data(), u);
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i) s1[size_t(i + o * a)] += t[size_t(a + u * i)];
    }
    // - [2 U3(i,m,n,e) - U3(i,n,m,e)] l2(m,a,e,n), summed over (m,n,e).
    {
        Vec &u3 = make(z.o3 * u), &uc = make(z.o3 * u), &r7 = make(o2 * u * u);
        rdvm(3, no, nu, u3.data());
        for (int64_t e = 0; e < u; ++e)
            for (int64_t n = 0; n < o; ++n)
                for (int64_t m = 0; m < o; ++m)
                    for (int64_t i = 0; i < o; ++i)
                        uc[size_t(i + o * (m + o * (n + o * e)))] =
                            2.0 * u3[size_t(i + o * (m + o * (n + o * e)))] - u3[size_t(i + o * (n + o * (m + o * e)))];
        for (int64_t a = 0; a < u; ++a)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t n = 0; n < o; ++n)
                    for (int64_t m = 0; m < o; ++m) r7[size_t(m + o * (n + o * (e + u * a)))] = l2[z.d(m, a, e, n)];
        // Here rows i and columns a already match the layout of s1, so the product is subtracted
        // directly, with no buffer to transpose.
        gemm('N', 'N', o, u, o2 * u, -1.0, uc.data(), o, r7.data(), o2 * u, 1.0, s1, o);
    }
}

// The doubles part (pair-symmetric) into s2; the singles terms through Goo and Gvv are added to s1.
void left_doubles(const Sizes& z, const double* eo, const double* ev, const double* l1, const double* l2, double* s1,
                  double* s2) {
    // Y collects one half of the result, and the last loop adds its partner Y(j,b,a,i) to make
    // sigma2 pair-symmetric. That sum goes to the separate array s2, because writing it into Y
    // would change partners still to be read. s1 must already hold the result of left_singles.
    const Scratch scratch;
    const int no = int(z.o), nu = int(z.u);
    const int64_t o = z.o, u = z.u, ou = z.ou, o2 = z.o2, u2 = z.u2, u3 = z.u3, n2 = z.n2;
    // Y is added to from the first product on, so it has to start as zeros. tmp is shared by
    // several terms, and each product that fills it discards the old contents, so no term leaks
    // into the next.
    Vec &y = make(n2), foo, fvv, &tmp = make(n2);
    one_body(z, eo, ev, foo, fvv);

    // + l1(i,e) V1(e,a,b,j); - l1(m,b) U1(m,j,i,a); + l1(i,a) F1(j,b).
    {
        Vec &v1 = make(u3 * o), &u1 = make(z.o3 * u), &f1 = make(ou), &f1t = make(ou);
        rdve(1, no, nu, v1.data());
        gemm('N', 'N', o, u2 * o, u, 1.0, l1, o, v1.data(), u, 1.0, y.data(), o);
        rdvm(1, no, nu, u1.data());
        gemm('T', 'N', o2 * u, u, o, 1.0, u1.data(), o, l1, o, 0.0, tmp.data(), o2 * u);
        // The product left tmp ordered (j,i,a,b), since U1 was transposed to sum over its first
        // index m; the loop puts each element in its (i,a,b,j) place.
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] -= tmp[size_t(j + o * (i + o * (a + u * b)))];
        ro1(3, no, nu, f1.data());
        // F1 is stored with j fastest but the columns of Y run over (b,j) with b fastest: for no =
        // 2, nu = 3, j = 1, b = 0, element 1 moves to 3. The product below then has inner
        // dimension 1, a plain outer product.
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b) f1t[size_t(b + u * j)] = f1[size_t(j + o * b)];
        gemm('N', 'T', ou, ou, 1, 1.0, l1, ou, f1t.data(), ou, 1.0, y.data(), ou);
    }
    // + l2(i,e,b,j) Fvv(a,e).
    for (int64_t bj = 0; bj < ou; ++bj)
        gemm('N', 'T', o, u, u, 1.0, l2 + ou * bj, o, fvv.data(), u, 1.0, y.data() + ou * bj, o);
    // + 1/2 l2(i,e,f,j) Pa(f,e,b), one EOMPPPP record a at a time: ((i,j),(f,e)) times ((f,e),b).
    {
        // Taking one a at a time keeps only nu^3 elements of the four-virtual quantity in memory.
        // lf does not depend on a and is built once; the records count from 1, hence a + 1.
        Vec &pa = make(u3), &lf = make(o2 * u2), &t = make(o2 * u);
        for (int64_t e = 0; e < u; ++e)
            for (int64_t f = 0; f < u; ++f)
                for (int64_t j = 0; j < o; ++j)
                    for (int64_t i = 0; i < o; ++i) lf[size_t(i + o * j + o2 * (f + u * e))] = l2[z.d(i, e, f, j)];
        for (int64_t a = 0; a < u; ++a) {
            rdvppi(a + 1, nu, pa.data());
            // The closing loop adds the partner of every element, so a term that is already
            // pair-symmetric arrives twice, and the factor 0.5 restores its weight. The H4 term
            // below has the same factor.
            gemm('N', 'N', o2, u, u2, 0.5, lf.data(), o2, pa.data(), u2, 0.0, t.data(), o2);
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] += t[size_t(i + o * j + o2 * b)];
        }
    }
    // + 1/2 l2(m,a,b,n) H4(m,n,i,j), as ((a,b),(m,n)) times ((m,n),(i,j)).
    {
        Vec &h4 = make(o2 * o2), &r = make(u2 * o2);
        rccfl(EOMFIL.unit[5], 3, o2 * o2, h4.data());
        for (int64_t n = 0; n < o; ++n)
            for (int64_t m = 0; m < o; ++m)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a) r[size_t(a + u * b + u2 * (m + o * n))] = l2[z.d(m, a, b, n)];
        gemm('N', 'N', u2, o2, o2, 0.5, r.data(), u2, h4.data(), o2, 0.0, tmp.data(), u2);
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] += tmp[size_t(a + u * b + u2 * (i + o * j))];
    }
    // - l2(j,b,a,m) Foo(i,m): the product lands on the partner position.
    gemm('N', 'T', ou * u, o, o, 1.0, l2, ou * u, foo.data(), o, 0.0, tmp.data(), ou * u);
    // For a pair-symmetric l2 this equals -Foo(i,m) l2(m,a,b,j). Working on the last index of l2
    // lets the product use l2 as stored, and only the result has to be reordered.
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] -= tmp[z.d(j, b, a, i)];
    // + [2 l2(i,a,e,m) - l2(i,e,a,m)] W6(m,e,b,j) - l2(i,a,e,m) W7(m,e,b,j) - l2(i,e,b,m) W7(m,e,a,j),
    // W6 and W7 with their first two indices exchanged: ((e,m),(b,j)).
    {
        Vec &w6 = make(n2), &w7 = make(n2), &x = make(n2), &w = make(n2);
        ro2(6, no, nu, w.data());
        // In l2(i,a,e,m) the column pair (e,m) has e fastest, whereas the stored W6 and W7 have m
        // fastest. Without the exchange the products would pair the wrong elements.
        for (int64_t bj = 0; bj < ou; ++bj)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t m = 0; m < o; ++m) w6[size_t(e + u * m + ou * bj)] = w[size_t(m + o * e + ou * bj)];
        ro2(7, no, nu, w.data());
        for (int64_t bj = 0; bj < ou; ++bj)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t m = 0; m < o; ++m) w7[size_t(e + u * m + ou * bj)] = w[size_t(m + o * e + ou * bj)];
        for (int64_t m = 0; m < o; ++m)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i)
                        x[z.d(i, a, e, m)] = 2.0 * l2[z.d(i, a, e, m)] - l2[z.d(i, e, a, m)];
        gemm('N', 'N', ou, ou, ou, 1.0, x.data(), ou, w6.data(), ou, 1.0, y.data(), ou);
        gemm('N', 'N', ou, ou, ou, -1.0, l2, ou, w7.data(), ou, 1.0, y.data(), ou);
        // x is reused, which is possible only because its product with W6 is finished. It now
        // holds l2 with rows (i,b), so the product with W7 comes out ordered (i,b,a,j) and is
        // sorted back below.
        for (int64_t m = 0; m < o; ++m)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t i = 0; i < o; ++i) x[size_t(i + o * b + ou * (e + u * m))] = l2[z.d(i, e, b, m)];
        gemm('N', 'N', ou, ou, ou, 1.0, x.data(), ou, w7.data(), ou, 0.0, tmp.data(), ou);
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] -= tmp[size_t(i + o * b + ou * (a + u * j))];
    }
    // The terms through Goo(j,k) = Lc(i,a,b,j) t2(i,a,b,k) and Gvv(c,a) = - t2(j,b,c,i) Lc(i,a,b,j),
    // Lc(i,a,b,j) = 2 l2(i,a,b,j) - l2(j,a,b,i).
    {
        Vec &t2 = make(n2), &v = make(n2), &buf = make(u2 * o), &lc = make(n2);
        ro2(1, no, nu, t2.data());
        ro2hpp(1, no, nu, buf.data(), v.data());
        // Lc exchanges the occupied indices i and j while a and b stay in place; for i = j it
        // reduces to l2 itself.
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i)
                        lc[z.d(i, a, b, j)] = 2.0 * l2[z.d(i, a, b, j)] - l2[z.d(j, a, b, i)];
        Vec& goo = make(o2);
        // With (i,a,b) as one row index, the sum over three indices is a single product of size no
        // by no.
        gemm('T', 'N', o, o, ou * u, 1.0, lc.data(), ou * u, t2.data(), ou * u, 0.0, goo.data(), o);
        // Y(i,a,b,j) -= Goo(i,m) v(j,b,a,m): ((j,b,a),m) times Goo-transposed lands on (j,b,a,i).
        gemm('N', 'T', ou * u, o, o, 1.0, v.data(), ou * u, goo.data(), o, 0.0, tmp.data(), ou * u);
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] -= tmp[z.d(j, b, a, i)];
        // s1(i,a) -= Goo(j,k) [2 U1(j,k,i,a) - U1(j,i,k,a)].
        {
            Vec &u1 = make(z.o3 * u), &uc = make(z.o3 * u);
            rdvm(1, no, nu, u1.data());
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    for (int64_t k = 0; k < o; ++k)
                        for (int64_t j = 0; j < o; ++j)
                            uc[size_t(j + o * (k + o * (i + o * a)))] =
                                2.0 * u1[size_t(j + o * (k + o * (i + o * a)))] -
                                u1[size_t(j + o * (i + o * (k + o * a)))];
            // uc has (j,k) as its row index, the storage order of Goo, so Goo acts as one vector
            // of length no*no. The result is already in s1's (i,a) order.
            gemm('T', 'N', ou, 1, o2, -1.0, uc.data(), o2, goo.data(), o2, 1.0, s1, ou);
        }
        // Gvv as (c,(j,b,i)) times ((j,b,i),a).
        Vec &tc = make(n2), &la = make(n2), &gvv = make(u2);
        for (int64_t i = 0; i < o; ++i)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t j = 0; j < o; ++j) {
                    // col packs the summed triple (j,b,i) identically for both factors. With no =
                    // 2 and nu = 3, j=1, b=2, i=1 gives 1 + 2*(2 + 3*1) = 11, the last of 12.
                    const int64_t col = j + o * (b + u * i);
                    for (int64_t c = 0; c < u; ++c) tc[size_t(c + u * col)] = t2[z.d(j, b, c, i)];
                    for (int64_t a = 0; a < u; ++a) la[size_t(col + ou * o * a)] = lc[z.d(i, a, b, j)];
                }
        // The minus sign of the definition is stored in gvv, so the uses below apply it with the
        // signs of their formulas and must not negate it again.
        gemm('N', 'N', u, u, ou * o, -1.0, tc.data(), u, la.data(), ou * o, 0.0, gvv.data(), u);
        // s1(i,a) -= Gvv(f,e) [2 V1(e,f,a,i) - V1(e,a,f,i)].
        {
            Vec &v1 = make(u3 * o), &vc = make(u3 * o), &g = make(u2), &t = make(ou);
            rdve(1, no, nu, v1.data());
            for (int64_t i = 0; i < o; ++i)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t f = 0; f < u; ++f)
                        for (int64_t e = 0; e < u; ++e)
                            vc[size_t(e + u * (f + u * (a + u * i)))] =
                                2.0 * v1[size_t(e + u * (f + u * (a + u * i)))] -
                                v1[size_t(e + u * (a + u * (f + u * i)))];
            // vc is indexed with e fastest but the formula needs Gvv(f,e), so Gvv is transposed
            // before it is used as a vector over (e,f).
            for (int64_t f = 0; f < u; ++f)
                for (int64_t e = 0; e < u; ++e) g[size_t(e + u * f)] = gvv[size_t(f + u * e)];
            gemm('T', 'N', ou, 1, u2, 1.0, vc.data(), u2, g.data(), u2, 0.0, t.data(), ou);
            for (int64_t i = 0; i < o; ++i)
                for (int64_t a = 0; a < u; ++a) s1[size_t(i + o * a)] -= t[size_t(a + u * i)];
        }
        // Y(i,a,b,j) += v(j,e,a,i) Gvv(e,b): per (a,i) block (j,e) times (e,b) lands on (j,b,a,i).
        for (int64_t ai = 0; ai < ou; ++ai)
            gemm('N', 'N', o, u, u, 1.0, v.data() + ou * ai, o, gvv.data(), u, 0.0, tmp.data() + ou * ai, o);
        // The product sits at the partner position (j,b,a,i), as in the Goo term, and is moved
        // while being added.
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) y[z.d(i, a, b, j)] += tmp[z.d(j, b, a, i)];
    }
    // sigma2(i,a,b,j) = Y(i,a,b,j) + Y(j,b,a,i).
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) s2[z.d(i, a, b, j)] = y[z.d(i, a, b, j)] + y[z.d(j, b, a, i)];
}

}  // namespace

// The same product as lhl1 followed by lhl2, but from memory to memory and without any energy
// shift. l and s each hold singles followed by doubles, no*nu + (no*nu)^2 elements, and must not
// overlap, since s is cleared and filled while l is still being read.
void eom_left_sigma(int no, int nu, const double* eo, const double* ev, const double* l, double* s) {
    const Sizes z(no, nu);
    left_singles(z, eo, ev, l, l + z.ou, s);
    left_doubles(z, eo, ev, l, l + z.ou, s, s + z.ou);
}

// Reads direction nv, singles and doubles, and writes a singles record that is not complete until
// lhl2 has added the Goo and Gvv terms.
void lhl1(int nv, int no, int nu, const double* eo, const double* ev) {
    const Scratch scratch;
    const Sizes z(no, nu);
    Vec &l1 = make(z.ou), &l2 = make(z.n2), &s1 = make(z.ou);
    rccfl(EOMMAR.unit[0], nv, z.ou, l1.data());
    rccfl(EOMMAR.unit[1], nv, z.n2, l2.data());
    left_singles(z, eo, ev, l1.data(), l2.data(), s1.data());
    wccfl(EOMMAR.unit[2], nv, z.ou, s1.data());
}

// Has to run once after each lhl1 for the same nv: a second run would add the Goo and Gvv terms to
// the singles record again.
void lhl2(int nv, int no, int nu, const double* eo, const double* ev) {
    const Scratch scratch;
    const Sizes z(no, nu);
    Vec &l1 = make(z.ou), &l2 = make(z.n2), &s1 = make(z.ou), &s2 = make(z.n2);
    rccfl(EOMMAR.unit[0], nv, z.ou, l1.data());
    rccfl(EOMMAR.unit[1], nv, z.n2, l2.data());
    // The singles record lhl1 wrote for this vector gains the terms through Goo and Gvv.
    rccfl(EOMMAR.unit[2], nv, z.ou, s1.data());
    // s1 is both input and output here, while s2 is written in full, so only the singles record
    // had to be read beforehand.
    left_doubles(z, eo, ev, l1.data(), l2.data(), s1.data(), s2.data());
    wccfl(EOMMAR.unit[2], nv, z.ou, s1.data());
    wccfl(EOMMAR.unit[3], nv, z.n2, s2.data());
}

}  // namespace korvid
