// Extrapolation of the closed-shell amplitudes and the restart file.
#include "cc/ccdiis.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/orthog.h"
#include "core/run.h"

namespace korvid {

namespace {

bool singles() { return CCINFO.method > 1; }

// Amplitude vector of records rec: T1 first when singles are present, then T2.
void read_vector(int no, int nu, int64_t rec, double* x) {
    const int64_t ov = int64_t(no) * nu;
    if (singles()) {
        ro1(rec, no, nu, x);
        x += ov;
    }
    ro2(rec, no, nu, x);
}

// Below this reciprocal condition the extrapolation equations are taken as singular.
constexpr double kSingular = 1.0e-14;

// out(k) = v_k . y for m <= kDotsAtOnce vectors in one pass over y: each sum runs in element
// order, as a dot of its own would, but the m chains of additions overlap.
constexpr int kDotsAtOnce = 8;
template <int M>
void dots_of(const double* const* v, const double* y, int64_t len, double* out) {
    double acc[M] = {};
    for (int64_t e = 0; e < len; ++e) {
        const double ye = y[e];
        for (int k = 0; k < M; ++k) acc[k] += v[k][e] * ye;
    }
    for (int k = 0; k < M; ++k) out[k] = acc[k];
}
void dots(const double* const* v, int m, const double* y, int64_t len, double* out) {
    switch (m) {
        case 1: return dots_of<1>(v, y, len, out);
        case 2: return dots_of<2>(v, y, len, out);
        case 3: return dots_of<3>(v, y, len, out);
        case 4: return dots_of<4>(v, y, len, out);
        case 5: return dots_of<5>(v, y, len, out);
        case 6: return dots_of<6>(v, y, len, out);
        case 7: return dots_of<7>(v, y, len, out);
        default: return dots_of<8>(v, y, len, out);
    }
}

// x = sum over k of c(k) v_k, the terms of each element added in the order of k from zero.
void combine(const double* const* v, const double* c, int m, int64_t len, double* x) {
    for (int64_t e = 0; e < len; ++e) {
        double s = 0.0;
        for (int k = 0; k < m; ++k) s += c[k] * v[k][e];
        x[e] = s;
    }
}

}  // namespace

RleLayout rle_layout(int no, int nu, int mxdiis) {
    const int64_t o = no, u = nu;
    const int64_t lp = o * o * u * u + o * u;
    RleLayout r;
    r.x = o * u * u;
    r.y = r.x + lp;
    r.coef = r.y + lp;
    r.last = mxdiis + o * u * u + 1 + 2 * lp;
    return r;
}

void drrlen(int no, int nu, double* w) {
    CCRLE.ld = CCRLE.mxdiis;
    const RleLayout r = rle_layout(no, nu, CCRLE.mxdiis);
    newrle(no, nu, w + r.x, w + r.y, w + r.coef);
}

void minv(double* a, int n, int lda, int* ipvt, double& rcond, int job) {
    if (job > 1) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "MINV: ONLY ONE SYSTEM CAN BE SOLVED AT A TIME.");
        abrt();
    }
    std::vector<double> z(static_cast<size_t>(std::max(n, 1)));
    dgeco(a, lda, n, ipvt, rcond, z.data());
    if (job == 1) {
        dgesl(a, lda, n, ipvt, a + int64_t(lda) * n, 0);
    } else {
        double det[2];
        dgedi(a, lda, n, ipvt, det, z.data(), 11);
    }
}

int dodiis(const double* b, double* q, double* coef, int mx, int n) {
    std::fill(coef, coef + n, 0.0);
    // The overlaps of nearly converged amplitudes are tiny beside the constraint's ones: scaled
    // by the largest, the condition estimate speaks of the vectors, not of their size.
    double big = 0;
    for (int k = 0; k < n; ++k) big = std::max(big, std::fabs(b[k + int64_t(mx) * k]));
    const double scale = big > 0 ? 1.0 / big : 1.0;
    std::vector<int> ipvt(static_cast<size_t>(mx + 1));
    const int ld = mx + 1;
    // Pairs that make the equations singular (identical change vectors) are dropped, the oldest
    // first; a single pair is the plain update.
    for (int first = 0; first < n; ++first) {
        const int m = n - first;
        if (m == 1) {
            coef[n - 1] = 1.0;
            return 1;
        }
        std::fill(q, q + int64_t(ld) * (mx + 2), 0.0);
        for (int k = 0; k < m; ++k)
            for (int j = 0; j < m; ++j)
                q[(j + 1) + int64_t(ld) * (k + 1)] = b[(first + j) + int64_t(mx) * (first + k)] * scale;
        for (int k = 1; k <= m; ++k) q[k] = q[int64_t(ld) * k] = -1.0;
        q[int64_t(ld) * (m + 1)] = -1.0;
        double rcond = 0;
        minv(q, m + 1, ld, ipvt.data(), rcond, 1);
        if (!(rcond > kSingular)) continue;
        bool finite = true;
        for (int k = 0; k < m; ++k) finite = finite && std::isfinite(q[(k + 1) + int64_t(ld) * (m + 1)]);
        if (!finite) continue;
        for (int k = 0; k < m; ++k) coef[first + k] = q[(k + 1) + int64_t(ld) * (m + 1)];
        return m;
    }
    return 0;
}

void newrle(int no, int nu, double* x, double* y, double* /*coef: the coefficients live in local arrays*/) {
    const int mx = CCRLE.mxdiis;
    const int unit = CCFILE.diis;
    const int64_t ov = int64_t(no) * nu;
    const int64_t len = int64_t(no) * no * nu * nu + (singles() ? ov : 0);
    // The overlaps of the change vectors by slot: each call adds those of its new vector only.
    static std::vector<double> overlap;
    if (CCRLE.iter == 1) {
        CCRLE.n = 1;
        CCRLE.p = 1;
        overlap.assign(static_cast<size_t>(mx) * mx, 0.0);
    }
    int& n = CCRLE.n;
    int& p = CCRLE.p;
    // The pair is the updated amplitudes t_k + d_k and the change d_k: the extrapolation then
    // reads one vector of each pair, not two.
    read_vector(no, nu, 1, x);
    read_vector(no, nu, 2, y);
    wrrle(unit, 2 * int64_t(p) - 1, len, y);
    vecsub(y, x, len);
    {
        const int ilen = int(std::min<int64_t>(len, INT32_MAX));
        // idamax takes 32-bit lengths: the largest of each piece, the first on ties.
        double best = 0;
        for (int64_t at = 0; at < len; at += ilen) {
            const int m = int(std::min<int64_t>(ilen, len - at)), one = 1;
            const int k = idamax_(&m, y + at, &one);
            if (k > 0 && std::fabs(y[at + k - 1]) > std::fabs(best)) best = y[at + k - 1];
        }
        CCENGY.conv = best;
    }
    wrrle(unit, 2 * int64_t(p), len, y);

    // The stored slots from the oldest to the newest.
    std::vector<int> slot(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) slot[size_t(r)] = ((p - n + r) % mx + mx) % mx + 1;
    auto ovl = [&](int s1, int s2) -> double& { return overlap[size_t(s1 - 1) + size_t(mx) * size_t(s2 - 1)]; };
    // The change vectors where the held file has them in memory; the others are read into x.
    std::vector<const double*> held(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const int s = slot[size_t(k)];
        held[size_t(k)] = s == p ? y : cc_held_words(unit, 2 * int64_t(s), len);
    }
    {
        std::vector<double> d(static_cast<size_t>(n));
        for (int k = 0; k < n;) {
            if (held[size_t(k)] == nullptr) {
                rdrle(unit, 2 * int64_t(slot[size_t(k)]), len, x);
                const double* v = x;
                dots(&v, 1, y, len, &d[size_t(k)]);
                ++k;
                continue;
            }
            int m = 1;
            while (k + m < n && m < kDotsAtOnce && held[size_t(k + m)] != nullptr) ++m;
            dots(&held[size_t(k)], m, y, len, &d[size_t(k)]);
            k += m;
        }
        for (int k = 0; k < n; ++k) {
            const int s = slot[size_t(k)];
            ovl(s, p) = ovl(p, s) = d[size_t(k)];
        }
    }
    std::vector<double> b(static_cast<size_t>(n) * n), q(static_cast<size_t>(n + 1) * (n + 2)),
        c(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) b[size_t(j) + size_t(n) * k] = ovl(slot[size_t(j)], slot[size_t(k)]);
    const int used = dodiis(b.data(), q.data(), c.data(), n, n);

    // A single kept pair after the first iteration (MXDIIS 1) is the plain update: without it
    // the next iteration would start again from the same amplitudes.
    if (n > 1 || CCRLE.iter > 1) {
        // X = sum of c(k) (t_k + d_k) over the pairs the equations kept, from the held file in
        // one pass when it has them all.
        std::vector<const double*> kept;
        for (int k = n - used; k < n; ++k) {
            const double* v = cc_held_words(unit, 2 * int64_t(slot[size_t(k)]) - 1, len);
            if (v == nullptr) break;
            kept.push_back(v);
        }
        if (int(kept.size()) == used) {
            combine(kept.data(), c.data() + (n - used), used, len, x);
        } else {
            std::fill(x, x + len, 0.0);
            for (int k = n - used; k < n; ++k) {
                rdrle(unit, 2 * int64_t(slot[size_t(k)]) - 1, len, y);
                for (int64_t e = 0; e < len; ++e) x[e] += c[size_t(k)] * y[e];
            }
        }
        double* t2 = x;
        if (singles()) {
            wo1(1, no, nu, x);
            t2 += ov;
        }
        wo2(1, no, nu, t2);
    }

    const int m = std::min(mx, n + 1);
    p = p + 1 <= m ? p + 1 : 1;
    n = m;
}

void vripakres(int64_t& r, int64_t m, const double* v, const int32_t* iv) {
    const int64_t c = CCFILE.chunk, q = m / c;
    if (q == 0) {
        wwres(r, m, v, iv);
        r += 1;
        return;
    }
    for (int64_t k = 0; k < q; ++k) wwres(r + k, c, v + c * k, iv + c * k);
    wwres(r + q, m - q * c, v + c * q, iv + c * q);
    r += q + 1;
}

void reapakres(int64_t& r, int64_t m, double* v, int32_t* iv) {
    const int64_t c = CCFILE.chunk, q = m / c;
    if (q == 0) {
        rrres(r, m, v, iv);
        r += 1;
        return;
    }
    for (int64_t k = 0; k < q; ++k) rrres(r + k, c, v + c * k, iv + c * k);
    rrres(r + q, m - q * c, v + c * q, iv + c * q);
    r += q + 1;
}

void thrshsel(int64_t m, double* v) {
    const double t = CCINFO.amptsh;
    for (int64_t k = 0; k < m; ++k)
        if (std::fabs(v[k]) < t) v[k] = 0.0;
}

namespace {

// Record 1 of CCREST: the two counts and a zero.
void write_counts(int32_t c1, int32_t c2) {
    const int32_t head[4] = {c1, c2, 0, 0};
    wccfl(CCFILE.rest, 1, 2, reinterpret_cast<const double*>(head));
}
void read_counts(int32_t& c1, int32_t& c2) {
    int32_t head[4] = {0, 0, 0, 0};
    rccfl(CCFILE.rest, 1, 2, reinterpret_cast<double*>(head));
    c1 = head[0];
    c2 = head[1];
}

// A restart file written for other orbital counts would scatter its amplitudes outside the
// arrays: its counts and positions are checked before they are used.
[[noreturn]] void foreign_restart() {
    if (PAR.maswrk)
        fwrite(IOFILE.iw,
               "(/,1X,'*** ERROR *** THE RESTART FILE CCREST DOES NOT HOLD THE AMPLITUDES',/,1X,"
               "'OF THIS CALCULATION (ITS AMPLITUDE COUNTS OR POSITIONS DO NOT FIT).')");
    abrt();
}
void check_positions(int64_t m, int64_t n, const int32_t* iv) {
    int64_t last = 0;
    for (int64_t k = 0; k < m; ++k) {
        if (iv[k] <= last || iv[k] > n) foreign_restart();
        last = iv[k];
    }
}

}  // namespace

void ccphas_set(const double* v, int ldc, int n, int first, int count) {
    CCPHAS.sign.assign(size_t(std::max(count, 0)), 1);
    for (int p = 0; p < count; ++p) CCPHAS.sign[size_t(p)] = int8_t(orbital_phase(v + int64_t(ldc) * (first + p), n));
}

void ccphas_apply(int no, int nu, double* t1, double* t2) {
    const std::vector<int8_t>& s = CCPHAS.sign;
    if (s.size() != size_t(no) + size_t(nu)) return;
    const int8_t* so = s.data();
    const int8_t* sv = s.data() + no;
    const int64_t o = no, u = nu;
    if (t1)
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i)
                if (so[i] * sv[a] < 0) t1[i + o * a] = -t1[i + o * a];
    if (t2)
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) {
                    double* x = t2 + o * (a + u * (b + u * j));
                    const int sab = so[j] * sv[a] * sv[b];
                    for (int64_t i = 0; i < o; ++i)
                        if (sab * so[i] < 0) x[i] = -x[i];
                }
}

void wrires(int no, int nu, double* w, int32_t* iw) { wrires_amps(no, nu, nullptr, nullptr, w, iw); }

void wrires_amps(int no, int nu, const double* t1, const double* t2, double* w, int32_t* iw) {
    const int64_t ov = int64_t(no) * nu, o2v2 = ov * ov;
    int64_t r = 2, c1 = 0, c2 = 0;
    if (t1)
        std::copy(t1, t1 + ov, w);
    else
        ro1(1, no, nu, w);
    ccphas_apply(no, nu, w, nullptr);
    store(ov, c1, w, iw);
    if (c1 < 1)
        r = 3;
    else
        vripakres(r, c1, w, iw);
    if (t2)
        std::copy(t2, t2 + o2v2, w);
    else
        ro2(1, no, nu, w);
    ccphas_apply(no, nu, nullptr, w);
    store(o2v2, c2, w, iw);
    vripakres(r, c2, w, iw);
    write_counts(int32_t(c1), int32_t(c2));
}

void reares(int no, int nu, double* w, int32_t* iw) {
    const int64_t ov = int64_t(no) * nu, o2v2 = ov * ov;
    int32_t c1 = 0, c2 = 0;
    if (cc_file_words(CCFILE.rest) < 2) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(/,1X,'*** ERROR *** THE RESTART FILE CCREST HOLDS NO AMPLITUDES TO RESTART FROM.')");
        abrt();
    }
    read_counts(c1, c2);
    if (c1 < 0 || c1 > ov || c2 < 0 || c2 > o2v2) foreign_restart();
    int64_t r = 2;
    if (CCINFO.method > 1 && c1 > 0) {
        reapakres(r, c1, w, iw);
        check_positions(c1, ov, iw);
        if (CCINFO.amptsh > 0) thrshsel(c1, w);
        scattr(ov, c1, w, iw);
        ccphas_apply(no, nu, w, nullptr);
    } else {
        // Singles of a CCSD file that an LCCD or CCD run does not use: the doubles start after
        // their chunks, however many records they take.
        r = c1 > 0 ? 2 + c1 / CCFILE.chunk + 1 : 3;
        std::fill(w, w + ov, 0.0);
    }
    wo1(1, no, nu, w);
    // An all-zero T2 has no chunk to read: it is restored as zeros.
    reapakres(r, c2, w, iw);
    check_positions(c2, o2v2, iw);
    if (CCINFO.amptsh > 0) thrshsel(c2, w);
    scattr(o2v2, c2, w, iw);
    ccphas_apply(no, nu, nullptr, w);
    wo2(1, no, nu, w);
}

void drrest(int iflag, int no, int nu, double* w, int32_t* iw) {
    if (iflag != 0)
        wrires(no, nu, w, iw);
    else
        reares(no, nu, w, iw);
}

}  // namespace korvid
