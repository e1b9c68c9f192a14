// The one-electron terms of the Newton-Raphson Lagrangian and Hessian with the electronic energy,
// and the Hessian file WORK16 (one record per rotation m holding H(m,1..m)) that the step reads.
#include <algorithm>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "mcscf/mcscf_internal.h"
#include "mcscf/ntnkern.h"

namespace korvid {

namespace {

// Completes the Lagrangian L and the packed Hessian H, writes H to its file and returns an energy.
// ntnone adds the one-electron terms to arrays that already hold the two-electron ones, whereas
// ntnrgy works from L and H as given. ntnlag and ntnhes instead build terms from the core and
// active Fock matrices and the active density. Symmetric matrices are packed and numbered from 1,
// in either index order: (2,3) and (3,2) both give 5.
inline int64_t tri(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

}  // namespace

void ntnwrh(const double* h, int64_t nrot, int u16) {
    seqrew(u16);
    // Row m starts m(m-1)/2 words in, so record 3 takes the words at offsets 3 to 5.
    for (int64_t m = 1; m <= nrot; ++m) sqwrit(u16, h + m * (m - 1) / 2, m);
}

double ntnone(double* l, double* h, const NtnTerms& t, int u9, int u16) {
    const int norb = t.norb, nocc = t.nocc;
    const int64_t nh = int64_t(norb) * (norb + 1) / 2, nd = int64_t(nocc) * (nocc + 1) / 2;
    std::vector<double> hmo(static_cast<size_t>(nh)), d(static_cast<size_t>(nd));
    // h from the head of MOINTS; D from the record behind the two-particle density on WORK15.
    seqrew(u9);
    int64_t len = nh;
    sqread(u9, hmo.data(), len);
    len = nd;
    // WORK15 is not rewound, so it must still stand just behind the two-particle density when this
    // is called.
    sqread(t.u15, d.data(), len);
    if (len != nd) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "NTNONE: NO ONE-PARTICLE DENSITY AFTER THE TWO-PARTICLE DENSITY ON WORK15");
        abrt();
    }
    wr(d.data(), nd, 68);
    auto H1 = [&](int p, int q) { return hmo[size_t(tri(p, q) - 1)]; };
    auto D = [&](int p, int q) { return d[size_t(tri(p, q) - 1)]; };
    for (int i = 1; i <= norb; ++i)
        for (int j = 1; j <= nocc; ++j) {
            double v = 0;
            for (int k = 1; k <= nocc; ++k) v += D(j, k) * H1(i, k);
            l[(j - 1) + int64_t(i - 1) * nocc] += v;
        }
    double e = 0;
    for (int j = 1; j <= nocc; ++j) {
        e += l[(j - 1) + int64_t(j - 1) * nocc];
        for (int k = 1; k <= nocc; ++k) e += D(j, k) * H1(j, k);
    }
    // With one- and two-electron energies E1 and E2, the trace of the finished L is E1 + 2 E2.
    // Adding E1 again and halving gives the sum: for -10 and 3, (-4 - 10) / 2 = -7.
    e *= 0.5;
    const auto sink = [h](int32_t m, int32_t n, double v) { h[tri(m, n) - 1] += v; };
    for (int i = 1; i <= norb; ++i) ntnkern::one_electron_row(i, d.data(), hmo.data(), nocc, norb, t.irot, sink);
    ntnwrh(h, t.nrot, u16);
    return e;
}

// Gives half the trace of L alone, without the D times h sum that ntnone adds.
double ntnrgy(const double* l, const double* h, const NtnTerms& t, int u16) {
    double e = 0;
    for (int j = 1; j <= t.nocc; ++j) e += l[(j - 1) + int64_t(j - 1) * t.nocc];
    ntnwrh(h, t.nrot, u16);
    return 0.5 * e;
}

// Entries are assigned, not added, so anything summed into L beforehand is lost.
void ntnlag(const double* fc, const double* ga, const double* d1, double* l, const NtnTerms& t) {
    const int norb = t.norb, nocc = t.nocc, nc = t.ncore;
    auto P = [](const double* a, int p, int q) { return a[tri(p, q) - 1]; };
    for (int i = 1; i <= norb; ++i) {
        double* li = l + int64_t(i - 1) * nocc;
        for (int c = 1; c <= nc; ++c) li[c - 1] = 2.0 * (P(fc, i, c) + P(ga, i, c));
        for (int tt = nc + 1; tt <= nocc; ++tt) {
            double v = 0;
            for (int u = nc + 1; u <= nocc; ++u) v += P(fc, i, u) * P(d1, tt - nc, u - nc);
            li[tt - 1] = v;
        }
    }
}

void ntnhes(const double* fc, const double* ga, const double* d1, double* h, const NtnTerms& t) {
    const int norb = t.norb, nocc = t.nocc, nc = t.ncore;
    auto P = [](const double* a, int p, int q) { return a[tri(p, q) - 1]; };
    auto rot = [&](int i, int j) { return t.irot[(i - 1) + int64_t(j - 1) * norb]; };
    // A pair and its reverse share one rotation number, and the reversed order flips the sign.
    auto sgn = [](int p, int q) { return q <= p ? 1.0 : -1.0; };
    auto add = [&](int32_t m, int32_t n, double v) {
        if (m != 0 && n != 0) h[tri(m, n) - 1] += v;
    };
    // A core orbital rotating into two others.
    for (int i = nc + 1; i <= norb; ++i)
        for (int k = nc + 1; k <= i; ++k) {
            // For k = i both rotations coincide and the diagonal element gets half the factor, 2
            // instead of 4.
            const double f = P(fc, i, k) + P(ga, i, k);
            for (int c = 1; c <= nc; ++c) add(rot(i, c), rot(k, c), k == i ? 2.0 * f : 4.0 * f);
        }
    // The active density times the core Fock operator.
    for (int i = 1; i <= norb; ++i)
        for (int k = 1; k <= i; ++k)
            for (int tt = nc + 1; tt <= nocc; ++tt)
                for (int u = nc + 1; u <= tt; ++u) {
                    // When k = i or u = tt alone, both add calls below hit the same element, so
                    // each carries half. With density times Fock equal to 1 that is 1 + 1 = 2;
                    // when both hold, 0.5 + 0.5 = 1, the halved diagonal again.
                    double w = 2.0 * P(d1, tt - nc, u - nc) * P(fc, i, k);
                    if (k == i) w *= 0.5;
                    if (u == tt) w *= 0.5;
                    add(rot(i, tt), rot(k, u), sgn(i, tt) * sgn(k, u) * w);
                    add(rot(k, tt), rot(i, u), sgn(k, tt) * sgn(i, u) * w);
                }
}

}  // namespace korvid
