// What an analytic RHF Hessian run inside RUNTYP=TDHFX hands to the extended-response store: the
// derivative Fock matrices and overlap derivatives of the coupled-perturbed step, the nuclear
// response set built from its solution, and the normal modes of the vibrational analysis. Every
// routine here runs only while the caller sees the flag bits of VEP set.
#include "response/tdxhand.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "input/masses.h"
#include "core/matrix.h"
#include "core/records/molecule.h"
#include "response/response_internal.h"
#include "response/tdxcycle.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using tdx::gemm;

namespace {

// Takes the intermediate results of a Hessian run and turns them into the stored sets that the
// response code reads. The order matters: svgga1 clears the group and stores Q, svgsa adds X, and
// svgga2 needs both to build the nuclear set from the CPHF solution. Second-derivative integrals
// go in through svg_second_integrals. svgfnm comes last, since it stores the normal modes and, if
// asked, replaces the Cartesian sets by their projections on the modes.
void line(const std::string& s) { fwrite(6, "(A)", " " + s); }

}  // namespace

// The buffer must hold one record of len words, and the file must have VEP.ncart records, one
// packed triangle each. It is rewound before and after, so its position on entry does not matter
// and it is left at the start.
void svgga1(double* buffer, int unit, int64_t len) {
    line("module TDHFX");
    line("svgGa1");
    const int nmo = VEP.nmo, nx = VEP.ncart;
    const int64_t mm = int64_t(nmo) * nmo;
    std::vector<double> q(static_cast<size_t>(mm * nx));
    seqrew(unit);
    for (int k = 0; k < nx; ++k) {
        // A fresh copy for each record, so that the length asked for never depends on the read
        // before.
        int64_t n = len;
        sqread(unit, buffer, n);
        expnd(buffer, q.data() + k * mm, nmo, 0);
    }
    seqrew(unit);
    // Drops the whole group, X included, which is why svgsa has to run after this routine and not
    // before it.
    freefqx();
    savefqx(nullptr, 0, q.data(), 1, nullptr, 0, nmo, nmo, nx);
}

// s holds one packed AO triangle per coordinate. Each is turned to a packed MO triangle and then
// expanded to a full square, the form in which inituaij and makeea index it.
void svgsa(const double* s, const double* v) {
    line("module TDHFX");
    line("svgSa");
    const int nmo = VEP.nmo, nao = VEP.nao, nx = VEP.ncart;
    const int64_t l2 = int64_t(nao) * (nao + 1) / 2, m2 = int64_t(nmo) * (nmo + 1) / 2, mm = int64_t(nmo) * nmo;
    std::vector<double> h(static_cast<size_t>(m2)), wrk(static_cast<size_t>(nao)), x(static_cast<size_t>(mm * nx));
    for (int k = 0; k < nx; ++k) {
        std::fill(h.begin(), h.end(), 0.0);
        tftri(h.data(), s + k * l2, v, wrk.data(), nmo, nao, nao);
        expnd(h.data(), x.data() + k * mm, nmo, 0);
    }
    savefqx(nullptr, 0, nullptr, 0, x.data(), 1, nmo, nmo, nx);
}

// Fills the full matrix U for each coordinate so that U + U^T = -S for a symmetric S, the
// condition that keeps the orbitals orthonormal to first order. Only the virtual-occupied block
// comes from the CPHF solution; the others follow from it and from S.
void inituaij(double* u, const double* ucphf, const double* s, int nocc, int nvir, int nmo, int nc) {
    const int64_t mm = int64_t(nmo) * nmo;
    for (int k = 0; k < nc; ++k) {
        double* uk = u + k * mm;
        const double* sk = s + k * mm;
        const double* yk = ucphf + int64_t(k) * nocc * nvir;
        auto at = [nmo](int p, int q) { return size_t(q) * nmo + p; };
        for (int p = 0; p < nmo; ++p)
            for (int q = 0; q < nmo; ++q) {
                const bool po = p < nocc, qo = q < nocc;
                if (po == qo) {
                    // Half of -S on each side of the diagonal adds up to -S, so the condition also
                    // holds within the occupied and within the virtual block.
                    uk[at(p, q)] = -0.5 * sk[at(p, q)];
                } else if (!po) {  // (a, i)
                    // With nocc = 2, the element p = 3, q = 1 reads yk[(3 - 2) * 2 + 1] = yk[3].
                    uk[at(p, q)] = yk[size_t(p - nocc) * nocc + q];
                } else {  // (i, a)
                    uk[at(p, q)] = -yk[size_t(q - nocc) * nocc + p] - sk[at(p, q)];
                }
            }
    }
}

// g must already hold the complete derivative Fock matrix, two-electron part included. Elements
// between occupied and virtual orbitals are set to zero, not left as they were.
void makeea(double* e, const double* g, const double* s, const double* eps, int nocc, int nmo, int nc) {
    const int64_t mm = int64_t(nmo) * nmo;
    for (int k = 0; k < nc; ++k)
        for (int q = 0; q < nmo; ++q)
            for (int p = 0; p < nmo; ++p) {
                const int64_t at = k * mm + int64_t(q) * nmo + p;
                e[at] = (p < nocc) == (q < nocc) ? g[at] - s[at] * (eps[p] + eps[q]) / 2 : 0.0;
            }
}

// Gathers a symmetric MO matrix per coordinate and lets compddterm form 2 C M C^T from it. The
// virtual-virtual block stays zero.
void makeda(double* d, const double* u, const double* c, int nocc, int nmo, int nao, int nc) {
    const int64_t mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao;
    std::vector<double> m(static_cast<size_t>(mm));
    for (int k = 0; k < nc; ++k) {
        const double* uk = u + k * mm;
        for (int q = 0; q < nmo; ++q)
            for (int p = 0; p < nmo; ++p) {
                const bool po = p < nocc, qo = q < nocc;
                double v = 0;
                // The occupied block of U is symmetric here, so U + U^T is simply twice U.
                if (po && qo) v = 2 * uk[size_t(q) * nmo + p];
                if (!po && qo) v = uk[size_t(q) * nmo + p];
                // Reads the element (q, p), the transposed place in the virtual-occupied block,
                // and not the (i, a) element of U, which also carries the overlap term.
                if (po && !qo) v = uk[size_t(p) * nmo + q];
                m[size_t(q) * nmo + p] = v;
            }
        double* dk = d + k * nn;
        // The nmo by nmo matrix goes to the front of an nao by nao block, which compddterm then
        // overwrites; nmo must not exceed nao.
        std::copy(m.begin(), m.end(), dk);
        compddterm(dk, c, nmo, nao, 1);
    }
}

void svgga2(const double* eps, const double* c, const double* ucphf, int tag) {
    const int nocc = VEP.nocc, nvir = VEP.nvir, nmo = VEP.nmo, nao = VEP.nao, nx = VEP.ncart;
    const int64_t lp = int64_t(nao) * (nao + 1) / 2, mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao;
    line("module TDHFX");
    line(lformat({"svgGa2:begin", tag, nocc, nvir, int(lp), nmo, nao, nx}));
    int hasf = 0, hasq = 0, hasx = 0;
    checkfqx(hasf, hasq, hasx);
    std::vector<double> g(static_cast<size_t>(mm * nx)), x(static_cast<size_t>(mm * nx)), u(static_cast<size_t>(mm * nx)), d(static_cast<size_t>(nn * nx)),
        e(static_cast<size_t>(mm * nx));
    // Q from svgga1 and X from svgsa are both required. The copy of Q in g is only the start of
    // the Fock derivative, completed further down.
    if (hasq == 0 || hasx == 0 || loadfqx(nullptr, 0, g.data(), 1, x.data(), 1) == 0) abrtx("SVGGA2:1");
    inituaij(u.data(), ucphf, x.data(), nocc, nvir, nmo, nx);
    // The packed density derivatives, coordinate fastest, and their two-electron matrices.
    std::vector<double> w(static_cast<size_t>(nao) * nmo), p(static_cast<size_t>(nn)), dp(static_cast<size_t>(lp * nx)), fp(static_cast<size_t>(lp * nx));
    for (int k = 0; k < nx; ++k) {
        // Half of the density derivative: C U for all orbitals, then the product of the occupied
        // columns of C with those of C U. The packed loop adds the transpose and the factor 2 for
        // double occupation.
        gemm('N', 'N', nao, nmo, nmo, 1.0, c, nao, u.data() + k * mm, nmo, 0.0, w.data(), nao);
        gemm('N', 'T', nao, nao, nocc, 1.0, c, nao, w.data(), nao, 0.0, p.data(), nao);
        int64_t el = 0;
        for (int mu = 0; mu < nao; ++mu)
            for (int nu = 0; nu <= mu; ++nu, ++el)
                dp[size_t(el * nx + k)] = 2 * (p[size_t(nu) * nao + mu] + p[size_t(mu) * nao + nu]);
    }
    int64_t nint = 0, nskip = 0;
    aoflm2(dp.data(), fp.data(), nao, nx, nint, nskip);
    std::vector<double> tri(static_cast<size_t>(lp)), f(static_cast<size_t>(nn));
    for (int k = 0; k < nx; ++k) {
        for (int64_t el = 0; el < lp; ++el) tri[size_t(el)] = fp[size_t(el * nx + k)];
        expnd(tri.data(), f.data(), nao, 0);
        // Input and output share f, which has AO size and so has room for the smaller MO matrix.
        makegij(f.data(), c, f.data(), nmo, nao, 1);
        for (int64_t q = 0; q < mm; ++q) g[size_t(k * mm + q)] += f[size_t(q)];
    }
    makeda(d.data(), u.data(), c, nocc, nmo, nao, nx);
    // Has to follow the loop above, because E is taken from g with the two-electron part added.
    makeea(e.data(), g.data(), x.data(), eps, nocc, nmo, nx);
    setguidea(g.data(), u.data(), x.data(), d.data(), e.data(), nmo, nao, nx);
    line("svgGa2:end");
}

// Averages the elements across the diagonal of the 3 by 3 blocks that pair an atom with itself.
// Blocks between different atoms are not touched, since there xy and yx are separate derivatives.
void symfdd(double* a, int nat, int64_t npair) {
    const int64_t npair9 = 9 * (int64_t(nat) * (nat + 1) / 2);
    for (int64_t p = 0; p < npair; ++p)
        for (int at = 1; at <= nat; ++at) {
            // Blocks are ordered (1,1), (2,1), (2,2) and so on, nine words each: atom 2 gives 1 +
            // 2 - 1 = 2, so its own block starts at word 18.
            double* b = a + p * npair9 + 9 * (int64_t(at) * (at - 1) / 2 + at - 1);
            for (int r = 0; r < 3; ++r)
                for (int q = r + 1; q < 3; ++q) {
                    const double m = 0.5 * (b[3 * r + q] + b[3 * q + r]);
                    b[3 * r + q] = b[3 * q + r] = m;
                }
        }
}

namespace {

// The atom-pair blocks of a packed function-pair array as square AO matrices, one per Cartesian
// coordinate pair (x >= y, packed row order).
std::vector<double> pair_matrices(const double* a, int npair9, int nat, int nao2) {
    const int nao = VEP.nao, nx = 3 * nat;
    const int64_t np = int64_t(nx) * (nx + 1) / 2, nn = int64_t(nao) * nao;
    std::vector<double> t(static_cast<size_t>(np * nao2)), sq(static_cast<size_t>(np * nn));
    (void)npair9;
    dxytodab(nullptr, 0, a, t.data(), nao2, nat, nx, 1);
    for (int64_t p = 0; p < np; ++p) expnd(t.data() + p * nao2, sq.data() + p * nn, nao, 0);
    return sq;
}

}  // namespace

// nao2 is the length of one packed AO triangle. The matrices are stored in the AO basis, unlike
// those of svgsdd.
void svgfdd(double* a, int npair9, int nat, int nao2) {
    line(lformat({"TDHFX:svgFDD:begin", nao2, npair9}));
    const int nx = 3 * nat;
    const std::vector<double> sq = pair_matrices(a, npair9, nat, nao2);
    sethab(sq.data(), VEP.nao, nx * (nx + 1) / 2);
    line("TDHFX:svgFDD:end");
}

// Same route as svgfdd, but each matrix is turned to the MO basis with the stored orbitals before
// it is kept, so the orbitals must be in the store by now.
void svgsdd(double* a, int npair9, int nat, int nao2) {
    line(lformat({"TDHFX:svgSDD:begin", nao2, npair9}));
    const int nx = 3 * nat, nmo = VEP.nmo, nao = VEP.nao;
    const int np = nx * (nx + 1) / 2;
    std::vector<double> sq = pair_matrices(a, npair9, nat, nao2);
    std::vector<double> c(static_cast<size_t>(nao) * nmo), mo(static_cast<size_t>(int64_t(nmo) * nmo * np));
    getlcao(c.data(), nmo, nao);
    for (int p = 0; p < np; ++p)
        makegij(mo.data() + int64_t(p) * nmo * nmo, c.data(), sq.data() + int64_t(p) * nao * nao, nmo, nao, 1);
    setiab(mo.data(), nmo, np);
    line("TDHFX:svgSDD:end");
}

// Symmetrising comes first because the packed coordinate pairs have one place for xy and yx of the
// same atom; both must hold the same value before the arrays are rearranged. hdd and sdd are
// changed in the caller.
void svg_second_integrals(double* hdd, double* sdd, int npair9, int nat, int nao2) {
    symfdd(hdd, nat, nao2);
    symfdd(sdd, nat, nao2);
    svgfdd(hdd, npair9, nat, nao2);
    svgsdd(sdd, npair9, nat, nao2);
}

// n must equal VEP.ncart, or the run stops. Modes are the columns of an n by n array, in the same
// order as the frequencies.
void svgfnm(const double* freqs, const double* modes, int n, int linear) {
    const int nx = VEP.ncart, nat = nx / 3;
    if (n != nx) {
        line(lformat({"nc1(", n, ") != nxyz(", nx, ")"}));
        abrtx("SVGFNM:1");
    }
    line(lformat({"TDHFX : svgFNM", n, nx}));
    // Drops the leading translations and rotations, so these must come first in the input. Three
    // atoms give 9 - 6 = 3 modes, or 9 - 5 = 4 when linear.
    const int skip = linear != 0 ? 5 : 6, nq = nx - skip;
    VEP.nmodes = nq;
    std::vector<double> f(static_cast<size_t>(std::max(nq, 1))), q(static_cast<size_t>(nx) * std::max(nq, 1));
    // An input of 1000 cm-1 is stored as about 0.004556.
    for (int t = 0; t < nq; ++t) f[size_t(t)] = freqs[skip + t] * 4.556335267e-06;
    std::vector<double> mass(static_cast<size_t>(std::max(nat, 1)));
    rams(mass.data(), 0);
    for (int t = 0; t < nq; ++t) {
        const double* src = modes + size_t(skip + t) * n;
        double s = 0;
        for (int i = 0; i < nx; ++i) s += src[i] * src[i] * mass[size_t(i / 3)];
        // Scales the mode so that 1822.888 times its mass-weighted sum of squares is 1. A mode of
        // zero length becomes a zero column instead of causing a division by zero.
        const double scale = s > 0 ? 1.0 / std::sqrt(1822.888 * s) : 0.0;
        for (int i = 0; i < nx; ++i) q[size_t(t) * nx + i] = src[i] * scale;
    }
    setfnm(f.data(), q.data(), nx, nq);
    // Without this flag only the frequencies and modes are stored, and the nuclear set stays
    // Cartesian.
    if (igetvep(4) == 0) return;
    // Along the normal coordinates from here on: the nuclear response set follows the modes.
    VEP.ncoord = nq;
    const int nmo = VEP.nmo, nao = VEP.nao;
    const int64_t mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao;
    std::vector<double> g(static_cast<size_t>(mm * nx)), u(static_cast<size_t>(mm * nx)), x(static_cast<size_t>(mm * nx)),
        d(static_cast<size_t>(nn * nx)), e(static_cast<size_t>(mm * nx));
    if (getguidea(g.data(), 1, u.data(), 1, x.data(), 1, d.data(), 1, e.data(), 1, nmo, nao, nx) == 0)
        abrtx("SVGFNM:2");
    std::vector<double> gq(static_cast<size_t>(mm * nq)), uq(static_cast<size_t>(mm * nq)),
        xq(static_cast<size_t>(mm * nq)), dq(static_cast<size_t>(nn * nq)), eq(static_cast<size_t>(mm * nq));
    project2q(q.data(), g.data(), gq.data(), nx, nq, int(mm), 1);
    project2q(q.data(), u.data(), uq.data(), nx, nq, int(mm), 1);
    project2q(q.data(), x.data(), xq.data(), nx, nq, int(mm), 1);
    project2q(q.data(), d.data(), dq.data(), nx, nq, int(nn), 1);
    project2q(q.data(), e.data(), eq.data(), nx, nq, int(mm), 1);
    // The Cartesian set is removed only after all five of its arrays have been projected. The new
    // one has nq blocks per array instead of nx.
    freeguidea();
    setguidea(gq.data(), uq.data(), xq.data(), dq.data(), eq.data(), nmo, nao, nq);
    if (igetvep(2) != 0) {
        // the second-derivative integrals of a FREQ2 Hessian, over the pairs of modes
        const int64_t px = int64_t(nx) * (nx + 1) / 2, pq = int64_t(nq) * (nq + 1) / 2;
        std::vector<double> iab(static_cast<size_t>(mm * px)), hab(static_cast<size_t>(nn * px));
        // The Cartesian pairs must have been stored by svg_second_integrals before; they are then
        // replaced by the mode pairs. For nx = 9 and nq = 3 that is 45 matrices down to 6.
        if (getiab(iab.data(), 1) == 0) abrtx("SVGFNM:3");
        if (gethab(hab.data(), 1) == 0) abrtx("SVGFNM:4");
        std::vector<double> iq(static_cast<size_t>(mm * pq)), hq(static_cast<size_t>(nn * pq));
        project2qq(q.data(), iab.data(), iq.data(), nx, nq, int(mm), 1);
        project2qq(q.data(), hab.data(), hq.data(), nx, nq, int(nn), 1);
        setiab(iq.data(), nmo, int(pq));
        sethab(hq.data(), nao, int(pq));
    }
    // Field operators differentiated along the Cartesian coordinates by an earlier request would
    // be read as the modes' ones (and overrun their buffers): they are made again along the modes.
    if (gethfa(nullptr, 0) != 0) makehfa();
}

}  // namespace korvid
