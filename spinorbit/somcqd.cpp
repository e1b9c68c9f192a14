// The second-order spin-orbit couplings between MC-QDPT states: the orbital-range table, the
// MC-QDPT files they read and the perturbation sums.
#include "spinorbit/somcqd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/records/mq2par.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "core/records/symmetry.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {

// Fills the table of first and last orbital for each irrep and class. The classes follow one
// another: f = 2, d = 3, c = 4 and q = 20 give 1-2, 3-5, 6-9 and 10-20. A range spans from the
// lowest to the highest orbital of the irrep and may include orbitals of other irreps in between.
void mp2irl(int c, int d, int f, int q, int nosym) {
    // Position of the first orbital, with the last one right after it; class 4 and irrep 8 give 62
    // and 63, the end of the 64 entries.
    auto at = [](int s, int cls) { return size_t(16 * (cls - 1) + 2 * (s - 1)); };
    std::array<int32_t, 64>& w = MQSYLB.w;
    const int lo[4] = {1, f + 1, f + d + 1, f + d + c + 1}, hi[4] = {f, f + d, f + d + c, q};
    // Without symmetry every irrep gets the whole class, so range lookups cut nothing out.
    if (nosym >= 1) {
        for (int s = 1; s <= 8; ++s)
            for (int cls = 1; cls <= 4; ++cls) w[at(s, cls)] = lo[cls - 1], w[at(s, cls) + 1] = hi[cls - 1];
        return;
    }
    w.fill(0);
    for (int i = 1; i <= q; ++i) {
        const int s = SOSYM.irpmo[size_t(i)];
        if (s < 1 || s > 8) continue;
        int cls = 4;
        while (cls > 1 && i < lo[cls - 1]) --cls;
        int32_t& first = w[at(s, cls)];
        int32_t& last = w[at(s, cls) + 1];
        first = first == 0 ? i : std::min(first, int32_t(i));
        last = std::max(last, int32_t(i));
    }
    // An irrep missing from a class becomes first = 1, last = 0, a range over which a loop makes
    // no step.
    for (int s = 1; s <= 8; ++s)
        for (int cls = 1; cls <= 4; ++cls)
            if (w[at(s, cls)] == 0) w[at(s, cls)] = 1;
}

SoMqInputs so_mq_inputs(int f, int d, int c, int e, int ncsf1, bool check, int nosym) {
    SoMqInputs r;
    r.f = f, r.d = d, r.c = c, r.e = e, r.q = f + d + c + e;
    // Sizes of the integral matrix: d = 2, c = 3 and e = 10 give n = 5, nii = 15 pairs and ldv =
    // 15 + 10 * 5 = 65 rows, computed in 64 bits.
    const int64_t n = d + c, nii = n * (n + 1) / 2, qq = int64_t(r.q) * r.q;
    r.ldv = nii + int64_t(e) * n;
    auto reals = [](int rec, int64_t len) {
        // At least one element is allocated so that data() points at real storage even for length
        // 0; the extra one is cut off after the read.
        std::vector<double> v(size_t(std::max<int64_t>(len, 1)), 0.0);
        mqdare(MQIOFI.idaf50, MQIOFI.dir(), v.data(), len, rec, 0);
        v.resize(size_t(len));
        return v;
    };
    mqopda(1);
    r.eorb = reals(9, r.q);
    r.u = reals(20, qq);
    {
        // The integer matrix is stored in units of doubles, so it is read into a buffer of doubles
        // and its bytes are copied out.
        const int64_t words = mqdsiz(qq, 'I');
        std::vector<double> buf(size_t(std::max<int64_t>(words, 1)), 0.0);
        mqdare(MQIOFI.idaf50, MQIOFI.dir(), buf.data(), words, 19, 1);
        r.pm.resize(size_t(qq));
        std::memcpy(r.pm.data(), buf.data(), sizeof(int32_t) * size_t(qq));
    }
    // The last MC-QDPT block wrote its own CSF count, which may fall short of the first block's.
    r.econf = reals(21, std::min<int64_t>(ncsf1, MQDAIO.ifilen[21]));
    // CSFs beyond the stored count get energy 0: with 80 on file and 100 asked for, the last 20
    // are zeros.
    r.econf.resize(size_t(std::max(ncsf1, 0)), 0.0);
    mqclda("KEEP");
    r.v.assign(size_t(r.ldv * nii), 0.0);
    // In a check run the file is not opened and v stays zero at its full size.
    if (!check) {
        seqopn(60, "MCQD60", "UNKNOWN", false, "UNFORMATTED");
        seqrew(60);
        for (int64_t col = 0; col < nii; ++col) mqmatr(60, r.ldv, r.v.data() + size_t(col * r.ldv));
        seqclo(60, "KEEP");
    }
    // Value 3 is turned into -1 so that mp2irl, which drops symmetry from 1 up, still builds the
    // ranges by irrep.
    mp2irl(c, d, f, r.q, nosym == 3 ? -1 : nosym);
    return r;
}

std::vector<double> so_mq_core_densities(int num, const double* c1, const double* c2, int nfzc, int f, int d,
                                         int coresets, bool symmetrise, bool debug) {
    const size_t nn = size_t(num) * num;
    std::vector<double> out(nn * size_t(coresets == 2 ? 2 : 1), 0.0);
    // Adds up products of matching columns of c2 and c1, so row indices belong to c2 and column
    // indices to c1. A count of 0 leaves the zero matrix.
    auto one = [&](int first, int count, double* dm) {
        if (count > 0)
            dgemm('N', 'T', num, num, count, c2 + size_t(first) * num, num, c1 + size_t(first) * num, num, dm, num);
        if (symmetrise)
            for (int a = 0; a < num; ++a)
                for (int b = 0; b < a; ++b) {
                    // Each off-diagonal pair is replaced by its mean, 1.0 and 0.6 both becoming
                    // 0.8; the diagonal needs no change.
                    const double m = 0.5 * (dm[size_t(a) + size_t(num) * b] + dm[size_t(b) + size_t(num) * a]);
                    dm[size_t(a) + size_t(num) * b] = dm[size_t(b) + size_t(num) * a] = m;
                }
    };
    one(0, nfzc, out.data());
    // Starts at column f, counted from 0, so it covers the d orbitals after the first f.
    if (coresets == 2) one(f, d, out.data() + nn);
    if (debug && PAR.maswrk) {
        fwrite(IOFILE.iw, "(1X,'CORE DENSITY')");
        prsq(out.data(), num, num, num);
        if (coresets == 2) {
            fwrite(IOFILE.iw, "(1X,'MCQDPT CORE DENSITY')");
            prsq(out.data() + nn, num, num, num);
        }
    }
    return out;
}

SoIrrepProducts so_irrep_products() {
    SoIrrepProducts p{};
    // Index 0 is not an irrep, but its row and column are filled as well, so that a lookup there
    // gives 1.
    for (auto& row : p) row.fill(1);
    for (int a = 1; a <= 8; ++a)
        for (int b = 1; b <= 8; ++b) {
            const int32_t x = SYMMUL.mt[size_t(a)][size_t(b)][1][1];
            p[size_t(a)][size_t(b)] = int8_t(x >= 1 && x <= 8 ? x : 1);
        }
    return p;
}

namespace {

// The orbitals of class cls (2 doubly occupied, 4 external) that can carry irrep s.
struct Range {
    int first, last;
};
// Both ends are included. An irrep outside 1 to 8 is treated as irrep 1.
Range range_of(int cls, int s) {
    if (s < 1 || s > 8) s = 1;
    return {MQSYLB.first(cls, s), MQSYLB.last(cls, s)};
}

// Shared lookups for the sums, with orbitals numbered from 1. It holds references to the component
// and its inputs, so it must not outlive them.
struct Sums {
    const SoMqComponent& k;
    const SoMqInputs& in;
    explicit Sums(const SoMqComponent& c) : k(c), in(*c.in) {}
    // The shift keeps a small denominator from blowing up a term: with delta = 0.02, y = 0.01
    // becomes 2.01, while y = 1 only becomes 1.02. With delta 0, y is used unchanged.
    double den(double y) const { return k.delta == 0 ? y : y + k.delta / y; }
    double e(int i) const { return in.eorb[size_t(i - 1)]; }
    double w(int a, int b) const { return k.w[size_t(a - 1) + size_t(in.q) * size_t(b - 1)]; }
    int sym(int i) const { return k.irrep[size_t(i)]; }
    // The irrep an orbital needs to couple with orbital i through the component.
    int partner(int i) const {
        const int a = k.ksym, b = sym(i);
        return (a < 1 || a > 8 || b < 1 || b > 8) ? 1 : (*k.prod)[size_t(a)][size_t(b)];
    }
    int core_lo() const { return in.f + 1; }
    int core_hi() const { return in.f + in.d; }
    int ext_lo() const { return in.f + in.d + in.c + 1; }
    int ext_hi() const { return in.q; }
};

}  // namespace

// Adds the second-order sums for the one-electron coupling (p, q), times h, to piece, one value
// per state; the caller clears piece. The denominators contain the state energy, so the sums are
// taken anew for each state.
void so1mrmp2(double* piece, int p, int q, double h, const SoMqSide& s, double thr, const SoMqComponent& k) {
    if (std::abs(h * s.cmax_a * s.cmax_b) < thr) return;
    const Sums z(k);
    const SoMqInputs& in = z.in;
    const double ep = z.e(p), eq = z.e(q);
    for (int n = 0; n < s.nst; ++n) {
        if (std::abs(h * s.cmax_a * s.c[n]) < thr) continue;
        const double dl = s.e0 - s.e[n];
        double sum = 0;
        for (int c = z.core_lo(); c <= z.core_hi(); ++c)
            sum += (in.one(p, c) * z.w(c, q) + z.w(p, c) * in.one(c, q)) / z.den(dl + ep - z.e(c));
        for (int x = z.ext_lo(); x <= z.ext_hi(); ++x)
            sum -= (in.one(x, q) * z.w(p, x) + z.w(x, q) * in.one(p, x)) / z.den(dl + z.e(x) - eq);
        // Here v runs over the active and the external orbitals, and x over doubly occupied ones
        // in the irrep that couples with v.
        for (int v = in.f + in.d + 1; v <= in.q; ++v) {
            const Range r = range_of(2, z.partner(v));
            for (int x = std::max(r.first, z.core_lo()); x <= std::min(r.last, z.core_hi()); ++x) {
                const double wx = z.w(x, v);
                // Skips two integral lookups for each element that is zero, such as those of other
                // irreps inside the range.
                if (wx == 0) continue;
                const double dv = z.e(v) - z.e(x);
                sum -= wx * (in.eri(p, v, x, q) / z.den(dl + dv) - in.eri(v, q, p, x) / z.den(dl + ep - eq + dv));
            }
        }
        piece[n] += h * sum;
    }
}

void so2mrmp2(double* piece, int i1, int i2, int i3, int i4, double coef, const SoMqSide& s, double thr,
              double etol, int64_t& groups, const SoMqComponent& k) {
    if (std::abs(coef * s.cmax_a * s.cmax_b) < thr) return;
    const Sums z(k);
    const SoMqInputs& in = z.in;
    const double e1 = z.e(i1), e2 = z.e(i2), e3 = z.e(i3), e4 = z.e(i4);
    const Range c2 = range_of(2, z.partner(i2)), c1 = range_of(2, z.partner(i1));
    const Range x1 = range_of(4, z.partner(i1)), x2 = range_of(4, z.partner(i2));
    // Neighbouring states closer than etol share one evaluation at their mean energy. Each is
    // compared with the one before it, so energies 0, 0.9 and 1.8 etol form a single group
    // although its ends lie further apart than etol.
    for (int n = 0; n < s.nst;) {
        int m = n;
        while (m + 1 < s.nst && std::abs(s.e[m + 1] - s.e[m]) < etol) ++m;
        bool pass = false;
        double mean = 0;
        for (int j = n; j <= m; ++j) {
            // One state above the threshold is enough to evaluate the whole group, and all its
            // members then receive the sum.
            pass = pass || std::abs(coef * s.cmax_a * s.c[j]) >= thr;
            mean += s.e[j];
        }
        if (pass) {
            // Counts the evaluations saved: a group of three adds 2, a single state nothing.
            groups += m - n;
            const double dl = s.e0 - mean / double(m - n + 1);
            double t = 0;
            for (int x = std::max(c2.first, z.core_lo()); x <= std::min(c2.last, z.core_hi()); ++x)
                t += in.eri(i1, x, i3, i4) * z.w(x, i2) / z.den(dl + e1 + e3 - e4 - z.e(x));
            for (int x = std::max(c1.first, z.core_lo()); x <= std::min(c1.last, z.core_hi()); ++x)
                t += z.w(i1, x) * in.eri(x, i2, i3, i4) / z.den(dl + e1 - z.e(x));
            for (int x = std::max(x1.first, z.ext_lo()); x <= std::min(x1.last, z.ext_hi()); ++x)
                t -= in.eri(x, i2, i3, i4) * z.w(i1, x) / z.den(dl + z.e(x) - e4 - e2 + e3);
            for (int x = std::max(x2.first, z.ext_lo()); x <= std::min(x2.last, z.ext_hi()); ++x)
                t -= z.w(x, i2) * in.eri(i1, x, i3, i4) / z.den(dl + z.e(x) - e2);
            for (int j = n; j <= m; ++j) piece[j] += coef * t;
        }
        n = m + 1;
    }
}

void so2emrmp2(double* p1piece, double* p2piece, int p1, int p2, int q1, int q2, double cc, const double* f, int nfzc,
               const SoMqSide& bra, const SoMqSide& ket, double thr, double etol, int64_t& groups,
               const SoMqComponent& k) {
    auto bit = [](int label) { return label > 0 ? 0 : 1; };
    // The 16 factors are indexed by the signs of four labels, the first running fastest: (3, -2,
    // 5, -1) gives 0 + 2 + 0 + 8 = 10.
    auto ff = [&](int a, int b, int c, int d) { return f[bit(a) + 2 * bit(b) + 4 * bit(c) + 8 * bit(d)]; };
    auto orb = [&](int label) { return nfzc + std::abs(label); };
    // The four terms (a b | c d) of one side: a, c from the other side, b, d from this one.
    auto side = [&](double* piece, int a1, int a2, int b1, int b2, const SoMqSide& s) {
        const int o1 = orb(a1), o2 = orb(a2), r1 = orb(b1), r2 = orb(b2);
        // With r1 equal to r2 the direct and exchange terms have the same orbitals, so their
        // factors are subtracted first and two calls do the work of four.
        if (r1 == r2) {
            so2mrmp2(piece, o1, r1, o2, r2, cc * (ff(a1, b1, a2, b2) - ff(a1, b2, a2, b1)), s, thr, etol, groups, k);
            so2mrmp2(piece, o2, r2, o1, r1, cc * (ff(a2, b2, a1, b1) - ff(a2, b1, a1, b2)), s, thr, etol, groups, k);
            return;
        }
        so2mrmp2(piece, o1, r1, o2, r2, cc * ff(a1, b1, a2, b2), s, thr, etol, groups, k);
        so2mrmp2(piece, o2, r2, o1, r1, cc * ff(a2, b2, a1, b1), s, thr, etol, groups, k);
        so2mrmp2(piece, o1, r2, o2, r1, -cc * ff(a1, b2, a2, b1), s, thr, etol, groups, k);
        so2mrmp2(piece, o2, r1, o1, r2, -cc * ff(a2, b1, a1, b2), s, thr, etol, groups, k);
    };
    // The ket sums take the ket labels in the second place of each pair; the bra sums below swap
    // the roles of p and q.
    side(p2piece, p1, p2, q1, q2, ket);
    side(p1piece, q1, q2, p1, p2, bra);
}

}  // namespace korvid
