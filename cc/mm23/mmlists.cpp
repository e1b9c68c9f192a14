// The three- and four-index lists of one state's triples step: the T1-dressed integrals, the
// three-virtual and three-occupied blocks of H-bar (VE3, VM3, built in the ground-state pass only)
// and the parts of all of them linear in the state's r1 and R2 (VE5, VM5 and their pieces).
//
// Integrals (Mulliken, real orbitals): K(i,a,b,j) = (ia|bj), L(i,a,b,j) = (ab|ij),
// G(a,b,c,i) = (ab|ci), J(i,j,k,a) = (ij|ka), (ij|kl) and (ea|bc) of the four-virtual record e.
#include <cstdint>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/mm23/mm23.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;

// Column-major index arithmetic for the lists of one (no, nu) pair, the first argument running
// fastest. The four functions take d(i,a,b,j), m(i,j,k,a), e(a,b,c,i) and s(i,a); none checks its
// range, and a swapped pair of arguments of the same kind still gives a valid offset to the wrong
// element. With o = 2 and u = 3, d(1,2,0,1) is 1 + 2 * (2 + 3 * (0 + 3 * 1)) = 23.
struct Ix {
    // The order of these members matters: C++ initialises them as declared, so ou, o2 and u2 must
    // stand before n2, o3 and u3, which are computed from them. They are 64-bit because the
    // products outgrow an int: u = 1300 gives u3 = 2197000000, above 2^31 - 1.
    int64_t o, u, ou, o2, u2, o3, u3, n2;
    Ix(int no, int nu) : o(no), u(nu), ou(o * u), o2(o * o), u2(u * u), o3(o2 * o), u3(u2 * u), n2(ou * ou) {}
    size_t d(int64_t i, int64_t a, int64_t b, int64_t j) const { return size_t(i + o * (a + u * (b + u * j))); }
    size_t m(int64_t i, int64_t j, int64_t k, int64_t a) const { return size_t(i + o * (j + o * (k + o * a))); }
    size_t e(int64_t a, int64_t b, int64_t c, int64_t i) const { return size_t(a + u * (b + u * (c + u * i))); }
    size_t s(int64_t i, int64_t a) const { return size_t(i + o * a); }
};

// The integrals every list is built from, read once per pass.
struct Ints {
    Vec k, l, g, j, oooo, fov;
    explicit Ints(const Ix& x) {
        const int no = int(x.o), nu = int(x.u);
        Vec buf(size_t(std::max(x.u2 * x.o, std::max(x.u3, x.o3))));
        k.assign(size_t(x.n2), 0.0);
        l.assign(size_t(x.n2), 0.0);
        ro2hpp(1, no, nu, buf.data(), k.data());
        ro2hpp(2, no, nu, buf.data(), l.data());
        g.assign(size_t(x.u3 * x.o), 0.0);
        // The record number is counted from one and the classes follow each other in the file: G
        // takes one record per i from 3o + 1, J one per a from 4o + 1, the four-occupied integrals
        // one per p from 4o + u + 1. For o = 5 and u = 10 these are records 16 to 20, 21 to 30 and
        // 31 to 35.
        for (int64_t i = 0; i < x.o; ++i) rccfl(CCFILE.ints, 3 * x.o + i + 1, x.u3, g.data() + x.u3 * i);
        j.assign(size_t(x.o3 * x.u), 0.0);
        for (int64_t a = 0; a < x.u; ++a) rccfl(CCFILE.ints, 4 * x.o + a + 1, x.o3, j.data() + x.o3 * a);
        // Record p of the four-occupied class holds (pk|jl) at (j,k,l).
        oooo.assign(size_t(x.o2 * x.o2), 0.0);
        for (int64_t p = 0; p < x.o; ++p) rccfl(CCFILE.ints, 4 * x.o + x.u + p + 1, x.o3, oooo.data() + x.o3 * p);
        fov.assign(size_t(x.ou), 0.0);
        xrf(no, nu, fov.data());
    }
    // (pq|rs) over occupied orbitals.
    double o4(const Ix& x, int64_t p, int64_t q, int64_t r, int64_t s) const {
        // With (pk|jl) stored at (j,k,l), the third index r goes in the fastest place and q in the
        // second, so the arguments are not in storage order. For o = 2, (01|10) is element 1 + 2 *
        // (1 + 2 * 0) + 8 * 0 = 3.
        return oooo[size_t(r + x.o * (q + x.o * s) + x.o3 * p)];
    }
};

// The T1-dressed lists (linear in t1 where a t1 enters, or in r1 for the state parts).
struct Dressed {
    // Built in both passes from the integrals and t1; r1 does not enter. The state pass needs them
    // too, as partners of r1 and R2.
    Vec vm2, ve2, q3, q4, q5, q6;
    // The r1-linear partners: vm4 of vm2, ve4 of ve2, s7 of the t1 sum in S2, and q10 to q14 of
    // pieces of q3 to q6. In the ground-state pass they keep their full size and hold zeros.
    Vec vm4, ve4, s7, q10, q11, q12, q13, q14;
};

// Fills q from the integrals in two stages, first the t1 lists, then, when state is true, the r1
// lists. The second stage reuses xk from the first. An occupied index i is dressed by adding
// t1(i,e) times the integral with e in its place, a virtual index a by subtracting t1(m,a) times
// the integral with m in its place; the signs below all follow from this.
void dressed(const Ix& x, const Ints& in, const Vec& t1, const Vec& r1, bool state, Dressed& q) {
    const int64_t o = x.o, u = x.u;
    const Vec &K = in.k, &L = in.l, &G = in.g, &J = in.j;
    q.vm2 = J;
    q.ve2 = G;
    // Dresses the first occupied index: (ij|ka) gains sum_e t1(i,e) (ej|ka), where (ej|ka) is read
    // as K(k,a,e,j). The other indices stay bare, so VM2 is not symmetric in i and j although J
    // is.
    for (int64_t a = 0; a < u; ++a)
        for (int64_t k = 0; k < o; ++k)
            for (int64_t j = 0; j < o; ++j)
                for (int64_t i = 0; i < o; ++i) {
                    double s = 0.0;
                    for (int64_t e = 0; e < u; ++e) s += t1[x.s(i, e)] * K[x.d(k, a, e, j)];
                    q.vm2[x.m(i, j, k, a)] += s;
                }
    // Dresses the first virtual index: (ab|ci) loses sum_m t1(m,a) (mb|ci). VE2 is therefore not
    // symmetric in a and b, and the order of its first two arguments matters wherever it is used.
    for (int64_t i = 0; i < o; ++i)
        for (int64_t c = 0; c < u; ++c)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) {
                    double s = 0.0;
                    for (int64_t m = 0; m < o; ++m) s += t1[x.s(m, a)] * K[x.d(m, b, c, i)];
                    q.ve2[x.e(a, b, c, i)] -= s;
                }
    // X(m,i,b,j) = sum_e t1(i,e) K(m,e,b,j), the doubly dressed piece of Q3.
    Vec xk(size_t(x.n2), 0.0);
    // Summing over e here, before the virtual index a enters, keeps the doubly dressed part at o^3
    // u^3 work for this step and less for the next, instead of nesting e inside the five loops
    // that use it.
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t m = 0; m < o; ++m) {
                    double s = 0.0;
                    for (int64_t e = 0; e < u; ++e) s += t1[x.s(i, e)] * K[x.d(m, e, b, j)];
                    xk[size_t(m + o * (i + o * (b + u * j)))] = s;
                }
    // Z(m,i,b,j) = sum_e t1(i,e) K(j,e,b,m), the doubly dressed piece of Q6.
    Vec zk(size_t(x.n2), 0.0);
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t m = 0; m < o; ++m) {
                    double s = 0.0;
                    for (int64_t e = 0; e < u; ++e) s += t1[x.s(i, e)] * K[x.d(j, e, b, m)];
                    zk[size_t(m + o * (i + o * (b + u * j)))] = s;
                }
    q.q3.assign(size_t(x.n2), 0.0);
    q.q4.assign(size_t(x.n2), 0.0);
    q.q5.assign(size_t(x.n2), 0.0);
    q.q6.assign(size_t(x.n2), 0.0);
    // Q3 is (ia|bj) with both i and a dressed. The other three start from the same kind of
    // integral, (ab|ij): Q4 dresses a alone, Q5 dresses i alone, Q6 dresses both and so also takes
    // the product piece zk. Mixing up Q5 and Q6 changes the result at first order in t1.
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    double s3 = K[x.d(i, a, b, j)], s4 = L[x.d(j, b, a, i)], s5 = L[x.d(i, a, b, j)],
                           s6 = L[x.d(i, b, a, j)];
                    for (int64_t e = 0; e < u; ++e) {
                        const double te = t1[x.s(i, e)];
                        s3 += te * G[x.e(a, e, b, j)];
                        s5 += te * G[x.e(b, a, e, j)];
                        s6 += te * G[x.e(a, b, e, j)];
                    }
                    for (int64_t m = 0; m < o; ++m) {
                        const double tm = t1[x.s(m, a)];
                        s3 -= tm * (J[x.m(m, i, j, b)] + xk[size_t(m + o * (i + o * (b + u * j)))]);
                        s4 -= tm * J[x.m(j, i, m, b)];
                        s6 -= tm * (J[x.m(i, j, m, b)] + zk[size_t(m + o * (i + o * (b + u * j)))]);
                    }
                    q.q3[x.d(i, a, b, j)] = s3;
                    q.q4[x.d(i, a, b, j)] = s4;
                    q.q5[x.d(i, a, b, j)] = s5;
                    q.q6[x.d(i, a, b, j)] = s6;
                }

    // The parts linear in r1.
    q.vm4.assign(size_t(x.o3 * u), 0.0);
    q.ve4.assign(size_t(x.u3 * o), 0.0);
    q.s7.assign(size_t(x.ou), 0.0);
    for (Vec* p : {&q.q10, &q.q11, &q.q12, &q.q13, &q.q14}) p->assign(size_t(x.n2), 0.0);
    // The return comes after the assignments above, so the caller can write full-length zero lists
    // in the ground-state pass.
    if (!state) return;
    for (int64_t a = 0; a < u; ++a)
        for (int64_t k = 0; k < o; ++k)
            for (int64_t j = 0; j < o; ++j)
                for (int64_t i = 0; i < o; ++i) {
                    double s = 0.0;
                    for (int64_t e = 0; e < u; ++e) s += r1[x.s(i, e)] * K[x.d(k, a, e, j)];
                    q.vm4[x.m(i, j, k, a)] = s;
                }
    for (int64_t i = 0; i < o; ++i)
        for (int64_t c = 0; c < u; ++c)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) {
                    double s = 0.0;
                    for (int64_t m = 0; m < o; ++m) s += r1[x.s(m, a)] * K[x.d(m, b, c, i)];
                    q.ve4[x.e(a, b, c, i)] = -s;
                }
    // The same contraction that mm_lists uses for S2, with r1 for t1 and without Fov, which has no
    // part linear in r1.
    for (int64_t a = 0; a < u; ++a)
        for (int64_t i = 0; i < o; ++i) {
            double s = 0.0;
            for (int64_t e = 0; e < u; ++e)
                for (int64_t m = 0; m < o; ++m) s += (2.0 * K[x.d(i, a, e, m)] - K[x.d(i, e, a, m)]) * r1[x.s(m, e)];
            q.s7[x.s(i, a)] = s;
        }
    // Q10 and Q14 + Q12 are Q3 with r1 in place of the t1 on i and on a respectively; Q11 is the
    // same replacement in Q4. Q13 equals sum_e r1(i,e) VE2(b,a,e,j): the G term plus the t1(m,b)
    // term subtracted below, so its b is already dressed.
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    double s10 = 0.0, s11 = 0.0, s12 = 0.0, s13 = 0.0, s14 = 0.0;
                    for (int64_t e = 0; e < u; ++e) {
                        const double re = r1[x.s(i, e)];
                        s10 += re * G[x.e(e, a, b, j)];
                        s13 += re * G[x.e(b, a, e, j)];
                    }
                    for (int64_t m = 0; m < o; ++m) {
                        const double rm = r1[x.s(m, a)];
                        s11 -= rm * J[x.m(i, j, m, b)];
                        s12 -= rm * xk[size_t(m + o * (i + o * (b + u * j)))];
                        s14 -= rm * J[x.m(m, i, j, b)];
                        // sum_e r1(i,e) t1(m,b) K(m,a,e,j)
                        double w = 0.0;
                        for (int64_t e = 0; e < u; ++e) w += r1[x.s(i, e)] * K[x.d(m, a, e, j)];
                        s13 -= t1[x.s(m, b)] * w;
                    }
                    q.q10[x.d(i, a, b, j)] = s10;
                    q.q11[x.d(i, a, b, j)] = s11;
                    q.q12[x.d(i, a, b, j)] = s12;
                    q.q13[x.d(i, a, b, j)] = s13;
                    q.q14[x.d(i, a, b, j)] = s14;
                }
}

// The three-virtual block: with (t1, T2) and the ground-state lists for VE3; the state part VE5
// adds every term once with one factor replaced by its r1- or R2-linear partner.
void three_virtual(const Ix& x, const Vec& t1, const Vec& t2, const Vec& s2, const Vec& q5, const Vec& q3,
                   const Vec& vm2, const Vec& ve2, Vec& out) {
    // Adds to out and never clears it, so the caller seeds the block first. The result is linear
    // in the pair (t1, s2, vm2, ve2 against t2, q5, q3) taken factor by factor, which lets the
    // state pass call it with one factor exchanged and others zero. The e sum under m makes this
    // o^2 u^4 work.
    const int64_t o = x.o, u = x.u;
    for (int64_t i = 0; i < o; ++i)
        for (int64_t c = 0; c < u; ++c)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) {
                    double s = 0.0;
                    for (int64_t m = 0; m < o; ++m) {
                        s -= t1[x.s(m, c)] * q5[x.d(i, a, b, m)] + t1[x.s(m, b)] * q3[x.d(i, c, a, m)];
                        s -= s2[x.s(m, a)] * t2[x.d(m, b, c, i)];
                        for (int64_t n = 0; n < o; ++n) s += t2[x.d(m, b, c, n)] * vm2[x.m(i, n, m, a)];
                        for (int64_t e = 0; e < u; ++e)
                            s += ve2[x.e(b, a, e, m)] * (2.0 * t2[x.d(m, e, c, i)] - t2[x.d(m, c, e, i)]) -
                                 ve2[x.e(c, e, a, m)] * t2[x.d(m, b, e, i)] -
                                 ve2[x.e(b, e, a, m)] * t2[x.d(m, e, c, i)];
                    }
                    out[x.e(a, b, c, i)] += s;
                }
}

void three_occupied(const Ix& x, const Vec& t1, const Vec& t2, const Vec& q4k, const Vec& q3k, const Vec& vm2,
                    const Vec& ve2, Vec& out) {
    // The counterpart for three occupied indices, also accumulating into out. The q4k and q3k
    // terms carry t1 on k and on j, the rest carry T2; a zero t1 therefore leaves just the T2
    // terms, whatever the two Q lists hold.
    const int64_t o = x.o, u = x.u;
    for (int64_t a = 0; a < u; ++a)
        for (int64_t k = 0; k < o; ++k)
            for (int64_t j = 0; j < o; ++j)
                for (int64_t i = 0; i < o; ++i) {
                    double s = 0.0;
                    for (int64_t e = 0; e < u; ++e) {
                        s += t1[x.s(k, e)] * q4k[x.d(i, a, e, j)] + t1[x.s(j, e)] * q3k[x.d(k, a, e, i)];
                        for (int64_t f = 0; f < u; ++f) s += t2[x.d(k, e, f, j)] * ve2[x.e(a, e, f, i)];
                        for (int64_t m = 0; m < o; ++m)
                            s += vm2[x.m(j, i, m, e)] * (2.0 * t2[x.d(k, a, e, m)] - t2[x.d(m, a, e, k)]) -
                                 vm2[x.m(k, m, i, e)] * t2[x.d(m, a, e, j)] -
                                 vm2[x.m(j, m, i, e)] * t2[x.d(k, a, e, m)];
                    }
                    out[x.m(i, j, k, a)] += s;
                }
}

}  // namespace

void mm_lists(int istate, int no, int nu) {
    const Ix x(no, nu);
    const int64_t o = x.o, u = x.u;
    const bool ground = istate == 0;
    Vec t1(static_cast<size_t>(x.ou)), r1(static_cast<size_t>(x.ou)), t2(static_cast<size_t>(x.n2)),
        r2(static_cast<size_t>(x.n2));
    ro1(1, no, nu, t1.data());
    ro2(1, no, nu, t2.data());
    rr1(no, nu, r1.data());
    rr2(no, nu, r2.data());
    const Ints in(x);
    Dressed q;
    dressed(x, in, t1, r1, !ground, q);
    wrvm(2, no, nu, q.vm2.data());
    wrvm(4, no, nu, q.vm4.data());
    wrve(2, no, nu, q.ve2.data());
    wrve(4, no, nu, q.ve4.data());
    wo2(3, no, nu, q.q3.data());
    wo2(4, no, nu, q.q4.data());
    wo2(5, no, nu, q.q5.data());
    woo1(no, nu, q.s7.data());
    // Q6 goes to file in the ground-state pass alone, but the state pass still needs it in memory
    // for VE5 and VM5 below.
    if (ground) wo2(6, no, nu, q.q6.data());
    wo2(10, no, nu, q.q10.data());
    wo2(11, no, nu, q.q11.data());
    wo2(12, no, nu, q.q12.data());
    wo2(13, no, nu, q.q13.data());
    wo2(14, no, nu, q.q14.data());

    // S2(i,a) = Fov(i,a) + sum_me [2 K(i,a,e,m) - K(i,e,a,m)] t1(m,e).
    Vec s2(in.fov);
    for (int64_t a = 0; a < u; ++a)
        for (int64_t i = 0; i < o; ++i)
            for (int64_t e = 0; e < u; ++e)
                for (int64_t m = 0; m < o; ++m)
                    s2[x.s(i, a)] += (2.0 * in.k[x.d(i, a, e, m)] - in.k[x.d(i, e, a, m)]) * t1[x.s(m, e)];
    wo1(2, no, nu, s2.data());

    // The four-virtual term sum_e (ec|ba) z(i,e) of the three-virtual blocks, one record per e.
    auto four_virtual = [&](const Vec& z, Vec& out) {
        Vec rec(static_cast<size_t>(x.u3));
        // Reading one record at a time holds u^3 words instead of u^4: a million rather than a
        // hundred million for u = 100. The results add to out, so the order of e does not affect
        // which terms are summed.
        for (int64_t e = 0; e < u; ++e) {
            rdvppt(int(e + 1), no, nu, rec.data());
            for (int64_t i = 0; i < o; ++i) {
                const double w = z[x.s(i, e)];
                if (w == 0.0) continue;
                for (int64_t c = 0; c < u; ++c)
                    for (int64_t b = 0; b < u; ++b)
                        for (int64_t a = 0; a < u; ++a) out[x.e(a, b, c, i)] += rec[size_t(c + u * (b + u * a))] * w;
            }
        }
    };

    if (ground) {
        // VE3(a,b,c,i) = G(b,a,c,i) + the dressed and T2 terms.
        Vec ve3(static_cast<size_t>(x.u3 * o));
        for (int64_t i = 0; i < o; ++i)
            for (int64_t c = 0; c < u; ++c)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a) ve3[x.e(a, b, c, i)] = in.g[x.e(b, a, c, i)];
        four_virtual(t1, ve3);
        three_virtual(x, t1, t2, s2, q.q5, q.q3, q.vm2, q.ve2, ve3);
        wrve(3, no, nu, ve3.data());

        // VM3(i,j,k,a) = J(j,i,k,a) - sum_m (ij|km) t1(m,a) + the dressed and T2 terms.
        Vec vm3(static_cast<size_t>(x.o3 * u));
        for (int64_t a = 0; a < u; ++a)
            for (int64_t k = 0; k < o; ++k)
                for (int64_t j = 0; j < o; ++j)
                    for (int64_t i = 0; i < o; ++i) {
                        double s = in.j[x.m(j, i, k, a)];
                        for (int64_t m = 0; m < o; ++m) s -= in.o4(x, i, j, k, m) * t1[x.s(m, a)];
                        vm3[x.m(i, j, k, a)] = s;
                    }
        three_occupied(x, t1, t2, q.q4, q.q3, q.vm2, q.ve2, vm3);
        wrvm(3, no, nu, vm3.data());
    }

    // The state parts: every term of VE3 and VM3 with one factor replaced by its r-linear partner.
    Vec ve5(size_t(x.u3 * o), 0.0), vm5(size_t(x.o3 * u), 0.0);
    if (!ground) {
        // Zero arrays stand in for the arguments whose terms must drop out of the shared routines,
        // since the dressing terms are summed separately here.
        const Vec zero1(size_t(x.ou), 0.0);
        four_virtual(r1, ve5);
        // The dressing terms: r1 with the ground-state Q6 and Q3, t1 with the r-linear Q13 and Q10,
        // and the r-linear one-body block S7 with T2.
        for (int64_t i = 0; i < o; ++i)
            for (int64_t c = 0; c < u; ++c)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a) {
                        double s = 0.0;
                        for (int64_t m = 0; m < o; ++m) {
                            // r1(m,c) meets Q6, not the Q5 of VE3, because the ground-state term
                            // t1(m,b) Q3(i,c,a,m) hides a second t1 on c inside Q3. Replacing that
                            // one by r1 leaves t1 on b, which is exactly the dressing Q6 has
                            // beyond Q5. Using Q5 here would lose these products.
                            s -= t1[x.s(m, c)] * q.q13[x.d(i, a, b, m)] + r1[x.s(m, c)] * q.q6[x.d(i, b, a, m)];
                            s -= t1[x.s(m, b)] * q.q10[x.d(i, c, a, m)] + r1[x.s(m, b)] * q.q3[x.d(i, c, a, m)];
                            s -= q.s7[x.s(m, a)] * t2[x.d(m, b, c, i)];
                        }
                        ve5[x.e(a, b, c, i)] += s;
                    }
        const Vec zq(size_t(x.n2), 0.0);
        // R2 with the ground lists, then T2 with the r-linear lists.
        three_virtual(x, zero1, r2, s2, zq, zq, q.vm2, q.ve2, ve5);
        // The s2 argument is zero because the S7 term with T2 was already added in the loop above;
        // passing S7 here too would count it twice.
        three_virtual(x, zero1, t2, zero1, zq, zq, q.vm4, q.ve4, ve5);

        for (int64_t a = 0; a < u; ++a)
            for (int64_t k = 0; k < o; ++k)
                for (int64_t j = 0; j < o; ++j)
                    for (int64_t i = 0; i < o; ++i) {
                        double s = 0.0;
                        for (int64_t m = 0; m < o; ++m) s -= in.o4(x, i, j, k, m) * r1[x.s(m, a)];
                        // The same bookkeeping as for VE5: r1(k,e) takes Q6 rather than Q4, since
                        // the t1(j,e) Q3(k,a,e,i) term holds a t1 on k whose replacement leaves t1
                        // on j. Q12 and Q14 together cover r1 on a inside Q3.
                        for (int64_t e = 0; e < u; ++e)
                            s += t1[x.s(k, e)] * q.q11[x.d(i, a, e, j)] + r1[x.s(k, e)] * q.q6[x.d(j, a, e, i)] +
                                 t1[x.s(j, e)] * (q.q12[x.d(k, a, e, i)] + q.q14[x.d(k, a, e, i)]) +
                                 r1[x.s(j, e)] * q.q3[x.d(k, a, e, i)];
                        vm5[x.m(i, j, k, a)] += s;
                    }
        three_occupied(x, zero1, r2, zq, zq, q.vm2, q.ve2, vm5);
        three_occupied(x, zero1, t2, zq, zq, q.vm4, q.ve4, vm5);
    }
    // Written in both passes; after the ground-state pass these lists are all zeros.
    wrve(5, no, nu, ve5.data());
    wrvm(5, no, nu, vm5.data());
}

void drxintri(int iw, bool check, int istate, int no, int nu) {
    // The 64-bit copies make the products below 64-bit too. For no = 2 and nu = 3: d = 6, f = 36,
    // g = 54, t = 24 and xx = max(27, 24) = 27, so need is 243, 225 and 237 words.
    const int64_t o = no, u = nu, d = o * u, f = d * d, g = o * u * u * u, t = o * o * o * u;
    const int64_t xx = std::max(u * u * u, o * o * o * u);
    const char* names[3] = {" XINTQUA", "XINTRIPL", " XINTRIH"};
    const int64_t need[3] = {2 * d + xx + 2 * f + 2 * g + t, xx + 3 * d + 2 * f + 2 * g,
                             xx + 2 * d + 2 * f + 3 * t + g};
    // The three workers share one pass here; each reports and reserves its words in turn.
    for (int w = 0; w < 3; ++w) {
        fwrite(iw, "(1X,'MEMORY REQUIRED FOR ',A9,'=',I12)", std::string(names[w]), need[w]);
        getfm(need[w]);
        if (!check && w < 2) flshbf(iw);
        // The lists are built once, on the third turn, while its reservation is held. A check run
        // goes through the same three reports and reservations but computes nothing. mm_lists
        // receives no pool address; its arrays are its own vectors.
        if (!check && w == 2) mm_lists(istate, no, nu);
        retfm(need[w]);
    }
}

}  // namespace korvid
