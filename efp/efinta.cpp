// The fixed multipoles of the fragments as a one-electron potential of the QM region: charges,
// dipoles, quadrupoles and octupoles (traceless), each optionally damped at short range by
// 1 - B exp(-alpha R^2), integrated over the Cartesian Gaussian basis through Hermite Coulomb
// integrals (McMurchie-Davidson).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tables.h"
#include "efp/efboys.h"
#include "efp/efherm.h"
#include "efp/efinta_lanes.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "input/contrl.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

using namespace efherm;

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxComp = 15;                // components of a g shell

// One expansion point of the order being integrated.
struct Point {
    double c[3];
    double q = 0, qe = 0;  // charge: whole, electronic part (screened)
    double mu[3] = {0, 0, 0};
    double th[6] = {0, 0, 0, 0, 0, 0};              // XX YY ZZ XY XZ YZ, traceless
    double om[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ, traceless
    // th and om with the weights of the potential folded in: th / 3 (twice that off the diagonal)
    // and om / 15 (three and six times that for two and three distinct indices).
    double ths[6] = {0, 0, 0, 0, 0, 0};
    double oms[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    double alpha = 0, b = 0;
    bool has[4] = {false, false, false, false};  // orders this point brings
    bool scr[4] = {false, false, false, false};  // orders damped at this point
    int top = 0;                                 // highest order it brings
    bool damped = false;                         // any order damped
    int g = 0;                                   // placed index (0: a fragment-MO centre)
};

// Traceless forms of the stored second and third moments.
void traceless2(const double* q, double* t) {
    const double tr = q[0] + q[1] + q[2];
    for (int a = 0; a < 3; ++a) t[a] = (3.0 * q[a] - tr) * 0.5;
    for (int a = 3; a < 6; ++a) t[a] = 1.5 * q[a];
}
void traceless3(const double* o, double* w) {
    // T_a = O_axx + O_ayy + O_azz.
    const double tx = o[0] + o[5] + o[7], ty = o[3] + o[1] + o[8], tz = o[4] + o[6] + o[2];
    w[0] = (5.0 * o[0] - 3.0 * tx) * 0.5;
    w[1] = (5.0 * o[1] - 3.0 * ty) * 0.5;
    w[2] = (5.0 * o[2] - 3.0 * tz) * 0.5;
    w[3] = (5.0 * o[3] - ty) * 0.5;  // xxy
    w[4] = (5.0 * o[4] - tz) * 0.5;  // xxz
    w[5] = (5.0 * o[5] - tx) * 0.5;  // xyy
    w[6] = (5.0 * o[6] - tz) * 0.5;  // yyz
    w[7] = (5.0 * o[7] - tx) * 0.5;  // xzz
    w[8] = (5.0 * o[8] - ty) * 0.5;  // yzz
    w[9] = 5.0 * o[9] * 0.5;         // xyz
}

// The points of the orders asked (want[n]): the fragment points that carry them, then the
// fragment-MO centres in use. npt is the count of fragment points taken (NMP where an order's
// presence flag is on, the charges always), nenv that of the centres.
std::vector<Point> order_points(const bool* want, const FmoCentres& env, int& npt, int& nenv) {
    const Frginf& f = FRGINF;
    const Efmult& m = EFMULT;
    const Domult& d = DOMULT;
    const int flags[4] = {1, f.has_dipoles, f.has_quadrupoles, f.has_octupoles};
    bool take[4];
    npt = 0;
    nenv = 0;
    for (int n = 0; n < 4; ++n) {
        take[n] = want[n] && flags[n] != 0;
        if (take[n]) npt = f.total_mult_pts;
        const int with_env = want[n] && n > 0 && env.nfrag != 0 && env.ivmul >= n + 1 ? env.nfc : 0;
        if (take[n] && f.total_mult_pts > 0 && with_env > 0) efp_stop_list("FMO/EFP+STONEV NOT IMPLEMENTED");
        nenv = std::max(nenv, with_env);
    }
    std::vector<Point> pts;
    pts.reserve(size_t(npt + nenv));
    for (int g = 1; g <= npt; ++g) {
        const int32_t has[4] = {d.mult_has_charge[g], d.mult_has_dipole[g], d.mult_has_quad[g], d.mult_has_oct[g]};
        Point p;
        for (int n = 0; n < 4; ++n) {
            p.has[n] = take[n] && has[n] != 0;
            if (p.has[n]) p.top = n;
        }
        if (!(p.has[0] || p.has[1] || p.has[2] || p.has[3])) continue;
        p.g = g;
        for (int c = 0; c < 3; ++c) p.c[c] = m.mult_xyz[g][c];
        p.qe = m.mult_charge[g][0];
        p.q = m.mult_charge[g][0] + m.mult_charge[g][1];
        for (int c = 0; c < 3; ++c) p.mu[c] = m.mult_dipole[g][c];
        if (p.has[2]) traceless2(m.mult_quad[g].data(), p.th);
        if (p.has[3]) traceless3(m.mult_oct[g].data(), p.om);
        const double alpha = m.screen_bmult[g];
        for (int n = 0; n < 4; ++n) p.scr[n] = p.has[n] && std::fabs(alpha) > (n == 0 ? 1.0e-8 : 1.0e-7);
        if (p.scr[0] || p.scr[1] || p.scr[2] || p.scr[3]) {
            p.damped = true;
            p.alpha = alpha;
            p.b = m.screen_amult[g];
        }
        pts.push_back(p);
    }
    for (int k = 0; k < nenv; ++k) {
        if (env.ff[k] < 1) continue;
        Point p;
        for (int n = 1; n < 4; ++n) {
            p.has[n] = want[n] && env.ivmul >= n + 1;
            if (p.has[n]) p.top = n;
        }
        for (int c = 0; c < 3; ++c) p.c[c] = env.fc[3 * k + c];
        const double* fm = env.fm + int64_t(env.ld) * k;
        for (int c = 0; c < 3; ++c) p.mu[c] = fm[c];
        if (p.has[2]) traceless2(fm + 3, p.th);
        if (p.has[3]) traceless3(fm + 9, p.om);
        pts.push_back(p);
    }
    for (Point& p : pts) {
        for (int c = 0; c < 3; ++c) p.ths[c] = p.th[c] / 3.0;
        for (int c = 3; c < 6; ++c) p.ths[c] = 2.0 * p.th[c] / 3.0;
        for (int c = 0; c < 3; ++c) p.oms[c] = p.om[c] / 15.0;
        for (int c = 3; c < 9; ++c) p.oms[c] = 3.0 * p.om[c] / 15.0;
        p.oms[9] = 6.0 * p.om[9] / 15.0;
    }
    return pts;
}

struct CompPair {
    int lx, ly, lz, mx, my, mz;
    int64_t pos;
};

constexpr int kMaxL = 9;  // highest Hermite order a pair with a point needs
constexpr int kDim = kMaxL + 1;

using RTable = double[kDim][kDim][kDim];


using namespace eflanes;

// The portable build of the lane kernels (efinta_plain.cpp) beside the AVX2 and fused multiply-add
// one, chosen once for the processor: the wider build takes about a third less time and differs
// from the portable one only in the rounding of the fused products (a few units of the last place).
const bool kUseAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
const BatchFn (&kBatchTerm)[9][4] = kUseAvx2 ? kBatchTermAvx2 : kBatchTermPlain;
const DampedFn (&kDampedLanes)[9][4] = kUseAvx2 ? kDampedLanesAvx2 : kDampedLanesPlain;

// n doubles from a 64-byte boundary on: each group of kLanes lanes is then one cache line, and no
// load of four lanes is split between two lines (a vector's own storage starts anywhere on 16).
class LaneBuffer {
  public:
    explicit LaneBuffer(size_t n) : raw_(n + 8) {
        const auto a = reinterpret_cast<uintptr_t>(raw_.data());
        p_ = raw_.data() + ((64 - a % 64) % 64) / sizeof(double);
    }
    double* data() { return p_; }

  private:
    std::vector<double> raw_;
    double* p_;
};

// Lanes from l0 on made idle (a full group has every lane written before it is flushed).
void idle_from(DampedGroup& g, int l0) {
    for (int l = l0; l < kLanes; ++l) {
        g.w[l] = 1.0;
        g.rx[l] = g.ry[l] = g.rz[l] = g.r2[l] = g.alpha[l] = g.b[l] = 0.0;
        g.bt.q[l] = 0.0;
        for (int c = 0; c < 3; ++c) g.bt.mu[c][l] = 0.0;
        for (int c = 0; c < 6; ++c) g.bt.th[c][l] = 0.0;
        for (int c = 0; c < 10; ++c) g.bt.om[c][l] = 0.0;
    }
}

std::vector<PointBatch> batch_points(const std::vector<Point>& all) {
    // Points at one place (a fragment's nuclear charge and its electronic moments at the atom)
    // are one lane: the undamped term is linear in the moments.
    std::vector<Point> pts;
    std::map<std::array<double, 3>, size_t> at;
    for (const Point& pt : all) {
        const auto [it, fresh] = at.try_emplace({pt.c[0], pt.c[1], pt.c[2]}, pts.size());
        if (fresh) {
            Point p = pt;
            if (!p.has[0]) p.q = 0;
            for (int c = 0; c < 3 && !p.has[1]; ++c) p.mu[c] = 0;
            for (int c = 0; c < 6 && !p.has[2]; ++c) p.ths[c] = 0;
            for (int c = 0; c < 10 && !p.has[3]; ++c) p.oms[c] = 0;
            pts.push_back(p);
            continue;
        }
        Point& p = pts[it->second];
        if (pt.has[0]) p.q += pt.q;
        if (pt.has[1])
            for (int c = 0; c < 3; ++c) p.mu[c] += pt.mu[c];
        if (pt.has[2])
            for (int c = 0; c < 6; ++c) p.ths[c] += pt.ths[c];
        if (pt.has[3])
            for (int c = 0; c < 10; ++c) p.oms[c] += pt.oms[c];
        for (int n = 0; n < 4; ++n) p.has[n] = p.has[n] || pt.has[n];
        p.top = std::max(p.top, pt.top);
    }
    std::vector<PointBatch> out;
    for (int top = 0; top < 4; ++top) {
        int lane = kLanes;
        for (const Point& pt : pts) {
            if (pt.top != top) continue;
            if (lane == kLanes) {
                out.emplace_back();
                PointBatch& b = out.back();
                b.top = top;
                for (int l = 0; l < kLanes; ++l) {
                    for (int c = 0; c < 3; ++c) b.c[c][l] = pt.c[c];
                    b.q[l] = 0;
                    for (int c = 0; c < 3; ++c) b.mu[c][l] = 0;
                    for (int c = 0; c < 6; ++c) b.th[c][l] = 0;
                    for (int c = 0; c < 10; ++c) b.om[c][l] = 0;
                }
                lane = 0;
            }
            PointBatch& b = out.back();
            for (int c = 0; c < 3; ++c) b.c[c][lane] = pt.c[c];
            if (pt.has[0]) b.q[lane] = pt.q;
            if (pt.has[1])
                for (int c = 0; c < 3; ++c) b.mu[c][lane] = pt.mu[c];
            if (pt.has[2])
                for (int c = 0; c < 6; ++c) b.th[c][lane] = pt.ths[c];
            if (pt.has[3])
                for (int c = 0; c < 10; ++c) b.om[c][lane] = pt.oms[c];
            ++lane;
        }
    }
    return out;
}


// acc[q] += dij[q] f sum_tuv E_t E_u E_v W[t][u][v] over the component pairs.
void contract_w(int np, const CompPair* pairs, const Herm1d& ex, const Herm1d& ey, const Herm1d& ez, const RTable& W,
                const double* dij, double f, double* acc) {
    for (int q = 0; q < np; ++q) {
        const CompPair& cp = pairs[q];
        const double* fx = ex.e[cp.lx][cp.mx];
        const double* fy = ey.e[cp.ly][cp.my];
        const double* fz = ez.e[cp.lz][cp.mz];
        double sum = 0;
        for (int t = 0; t <= cp.lx + cp.mx; ++t) {
            double st = 0;
            for (int u = 0; u <= cp.ly + cp.my; ++u) {
                double su = 0;
                for (int v = 0; v <= cp.lz + cp.mz; ++v) su += fz[v] * W[t][u][v];
                st += fy[u] * su;
            }
            sum += fx[t] * st;
        }
        acc[q] += dij[q] * f * sum;
    }
}

const char* const kOrderName[4] = {"EFCINT", "EFDINT", "EFQINT", "EFOINT"};

// Shells beyond the tables of the kernels are refused before anything is computed.
void check_shells(const bool* want) {
    int n = 0;
    for (int k = 0; k < 4; ++k)
        if (want[k]) n = k;
    const int top = n == 0 ? 5 : 4;
    static const char* const label[8] = {"", "S", "P", "D", "F", "G", "H", "I"};
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int t = NSHEL.ktype[s];
        if (t > top)
            efp_stop(fformat("(1X,'THE EFFECTIVE FRAGMENT ',A,' INTEGRALS TAKE SHELLS UP TO ',A,' ONLY: SHELL',I6,' IS "
                             "OF TYPE ',A,'.')",
                             {n == 0 ? "CHARGE" : n == 1 ? "DIPOLE" : n == 2 ? "QUADRUPOLE" : "OCTUPOLE",
                              label[top], s, t >= 1 && t <= 7 ? label[t] : "?"}));
    }
}

// Whether each damped point (centre c, exponent al) reaches the primitive pair (exponent p,
// centre P): the product of its Gaussian with the pair's above the integral tolerance.
[[gnu::target_clones("avx2", "default")]] void damped_reach(size_t nd, double p, const double* P, const double* cx,
                                                            const double* cy, const double* cz, const double* al,
                                                            double tol, unsigned char* reach) {
    for (size_t d = 0; d < nd; ++d) {
        const double dx = P[0] - cx[d], dy = P[1] - cy[d], dz = P[2] - cz[d];
        reach[d] = p * al[d] * (dx * dx + dy * dy + dz * dz) / (p + al[d]) <= tol;
    }
}

// Squared distance of every damped point from the segment AB, on which the centres of all
// primitive pairs of the two atoms lie.
[[gnu::target_clones("avx2", "default")]] void segment_dist2(size_t nd, const double* A, const double* B,
                                                             const double* cx, const double* cy, const double* cz,
                                                             double* d2) {
    const double ab[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double den = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    const double inv = den > 0 ? 1.0 / den : 0.0;
    for (size_t d = 0; d < nd; ++d) {
        const double ax = cx[d] - A[0], ay = cy[d] - A[1], az = cz[d] - A[2];
        double s = (ax * ab[0] + ay * ab[1] + az * ab[2]) * inv;
        s = s < 0 ? 0 : s > 1 ? 1 : s;
        const double x = ax - s * ab[0], y = ay - s * ab[1], z = az - s * ab[2];
        d2[d] = x * x + y * y + z * z;
    }
}

// The damped points that can reach some primitive pair of a shell pair: p alpha / (p + alpha)
// grows with p and the pair's centre lies on the segment of its atoms, so a point whose bound from
// the smallest p and its distance from the segment already passes the tolerance is out for every
// primitive pair (the margin keeps the per-pair test the judge of borderline points).
[[gnu::target_clones("avx2", "default")]] void shell_pair_reach(size_t nd, double pmin, const double* al,
                                                                const double* d2, double tol,
                                                                unsigned char* reach) {
    const double bound = tol * (1.0 + 1.0e-10);
    for (size_t d = 0; d < nd; ++d)
        reach[d] = !(al[d] > 0) || pmin * al[d] * d2[d] / (pmin + al[d]) <= bound;
}

// Packed index of (t, u, v), t + u + v <= 8, and the count of those with t + u + v <= l.
struct TuvIndex {
    int at[9][9][9];
    int count[9];
    constexpr TuvIndex() : at(), count() {
        int k = 0;
        for (int l = 0; l <= 8; ++l) {
            for (int t = 0; t <= l; ++t)
                for (int u = 0; u <= l - t; ++u) at[t][u][l - t - u] = k++;
            count[l] = k;
        }
    }
};
constexpr TuvIndex kTuv;

// Per atom, for the pairs of two of its shells (centre at the atom): the groups of each highest
// order by the squared distance of their nearest lane, and from each place in that order on the
// sum of the groups' closed-form potentials at exponent 1. The closed form scales as p^-1/2, so
// a pair takes every group whose lanes are all past its threshold from there, in one sum.
struct AtomFar {
    bool made = false;
    int lmax = 0;                 // highest t + u + v kept
    std::vector<int> order[4];    // batch indices, the nearest first
    std::vector<double> r2[4];    // their nearest lane's squared distance, ascending
    std::vector<double> tail[4];  // (groups + 1) rows of kTuv.count[lmax]
};

// A damped point as the damped part takes it: its moments (charge, dipole, weighted second and
// third moments) with the orders not damped at the point zero.
struct DampedPoint {
    double c[3];
    double alpha, b;
    int top;
    double m[20];
};

// The integrals of the points' orders over all shell pairs of this process into v (zeroed first).
// Per primitive pair the undamped parts of all points are summed as moment-weighted Hermite
// Coulomb integrals at the pair's centre, then expanded once over its component pairs; the damped
// part moves the centre with the point, so it is expanded point by point.
void multipole_matrix(double* v, int64_t l2, const std::vector<Point>& pts) {
    std::fill(v, v + l2, 0.0);
    if (pts.empty()) return;
    const double tol = OUTPUT.itol * 2.30258;
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    double pnrm[36];
    for (int c = 1; c <= 35; ++c) pnrm[c] = component_norm(c);
    const int nsh = NSHEL.nshell;
    int64_t counter = PAR.me - 1;
    CompPair pairs[kMaxComp * kMaxComp];
    double dij[kMaxComp * kMaxComp], acc[kMaxComp * kMaxComp];
    Herm1d ex, ey, ez;
    const std::vector<PointBatch> batches = batch_points(pts);
    LaneBuffer work(static_cast<size_t>(kBatchWork));
    RTable W;
    constexpr size_t kLaneTable = size_t(kDl) * kDl * kDl * kLanes;
    LaneBuffer wu(kLaneTable), wd(kLaneTable), wf(kLaneTable);
    // The damped points in columns, tested against each primitive pair in one sweep (most are
    // beyond their damping's reach for most pairs), after a first cut per shell pair.
    std::vector<DampedPoint> dpts;
    for (const Point& pt : pts) {
        if (!pt.damped) continue;
        DampedPoint dp;
        for (int c = 0; c < 3; ++c) dp.c[c] = pt.c[c];
        dp.alpha = pt.alpha, dp.b = pt.b, dp.top = pt.top;
        std::fill(dp.m, dp.m + 20, 0.0);
        if (pt.scr[0]) dp.m[0] = pt.qe;
        if (pt.scr[1])
            for (int c = 0; c < 3; ++c) dp.m[1 + c] = pt.mu[c];
        if (pt.scr[2])
            for (int c = 0; c < 6; ++c) dp.m[4 + c] = pt.ths[c];
        if (pt.scr[3])
            for (int c = 0; c < 10; ++c) dp.m[10 + c] = pt.oms[c];
        dpts.push_back(dp);
    }
    // By highest order, the points of one order in their own order: a primitive pair's damped
    // points then fill one group after another.
    std::stable_sort(dpts.begin(), dpts.end(), [](const DampedPoint& a, const DampedPoint& b) { return a.top < b.top; });
    const size_t nd = dpts.size();
    std::vector<double> dcx(nd), dcy(nd), dcz(nd), dal(nd);
    for (size_t d = 0; d < nd; ++d) dcx[d] = dpts[d].c[0], dcy[d] = dpts[d].c[1], dcz[d] = dpts[d].c[2], dal[d] = dpts[d].alpha;
    std::vector<unsigned char> reach(nd);
    // Per shell pair: the damped points left after the cut, in columns.
    std::vector<int> cand(nd);
    std::vector<double> ccx(nd), ccy(nd), ccz(nd), cal(nd), seg(nd), sal(nd);
    // Per pair of atoms (made on first use): the damped points within reach of the smallest
    // exponents of the two atoms, and their distances from the atoms' segment.
    const int nat = INFOA.nat;
    std::vector<double> amin(size_t(nat) + 1, 0.0);
    for (int sh = 1; sh <= nsh; ++sh) {
        double& a = amin[size_t(NSHEL.katom[sh])];
        for (int k = NSHEL.kstart[sh]; k < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++k)
            if (a == 0.0 || NSHEL.ex[k] < a) a = NSHEL.ex[k];
    }
    std::vector<std::vector<int>> atom_cand(size_t(nat + 1) * size_t(nat + 1));
    std::vector<std::vector<double>> atom_seg(atom_cand.size());
    std::vector<unsigned char> atom_done(atom_cand.size(), 0);
    std::vector<AtomFar> afar(size_t(nat) + 1);
    auto make_far = [&](int ia) {
        AtomFar& af = afar[size_t(ia)];
        af.made = true;
        int lt = 1;
        for (int sh = 1; sh <= nsh; ++sh)
            if (NSHEL.katom[sh] == ia) lt = std::max(lt, NSHEL.ktype[sh]);
        af.lmax = std::min(8, 2 * (lt - 1));
        const int nt = kTuv.count[af.lmax];
        const double* A = INFOA.c[ia].data();
        std::vector<std::pair<double, int>> by;
        for (int top = 0; top < 4; ++top) {
            by.clear();
            for (size_t k = 0; k < batches.size(); ++k) {
                const PointBatch& bt = batches[k];
                if (bt.top != top) continue;
                double r2 = -1;
                for (int l = 0; l < kLanes; ++l) {
                    const double x = A[0] - bt.c[0][l], y = A[1] - bt.c[1][l], z = A[2] - bt.c[2][l];
                    const double d = x * x + y * y + z * z;
                    if (r2 < 0 || d < r2) r2 = d;
                }
                by.emplace_back(r2, int(k));
            }
            std::sort(by.begin(), by.end());
            const size_t n = by.size();
            af.order[top].resize(n);
            af.r2[top].resize(n);
            af.tail[top].assign((n + 1) * size_t(nt), 0.0);
            for (size_t k = n; k-- > 0;) {
                af.r2[top][k] = by[k].first;
                af.order[top][k] = by[k].second;
                double* row = af.tail[top].data() + k * size_t(nt);
                const double* next = row + nt;
                for (int q = 0; q < nt; ++q) row[q] = next[q];
                if (!(by[k].first > 0)) continue;  // a lane on the atom: never past any threshold
                for (int t = 0; t <= af.lmax; ++t)
                    for (int u = 0; u <= af.lmax - t; ++u)
                        for (int w = 0; w <= af.lmax - t - u; ++w) std::fill_n(wf.data() + lane_at(t, u, w), kLanes, 0.0);
                kBatchTerm[af.lmax][top](1.0, A, batches[size_t(by[k].second)], work.data(), wf.data(), true);
                for (int t = 0; t <= af.lmax; ++t)
                    for (int u = 0; u <= af.lmax - t; ++u)
                        for (int w = 0; w <= af.lmax - t - u; ++w) {
                            const double* su = wf.data() + lane_at(t, u, w);
                            double a = 0;
                            for (int l = 0; l < kLanes; ++l) a += su[l];
                            row[kTuv.at[t][u][w]] += a;
                        }
            }
        }
    };
    double farsum[165];
    std::vector<DampedGroup> groups(4);
    for (DampedGroup& g : groups) idle_from(g, 0);
    LaneBuffer wl(kLaneTable);
    // By the pair's Hermite order: the highest order of the first point whose integrals would
    // need more than six polynomial roots (0 when none would).
    int too_many[9];
    for (int l = 0; l < 9; ++l) {
        too_many[l] = 0;
        for (const Point& pt : pts)
            if (pt.top > 0 && (l + pt.top) / 2 + 1 >= 7) {
                too_many[l] = pt.top;
                break;
            }
    }
    for (int ii = 1; ii <= nsh; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double* A = INFOA.c[ia].data();
        const int li = NSHEL.ktype[ii];
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        const int loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            ++counter;
            if (parallel && counter % PAR.nproc != 0) continue;
            const int ja = NSHEL.katom[jj];
            const double* B = INFOA.c[ja].data();
            const int lj = NSHEL.ktype[jj];
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int locj = NSHEL.kloc[jj] - minj;
            const bool same = ii == jj;
            int nc = 0;
            int tstart[5] = {0, 0, 0, 0, 0};
            if (nd > 0) {
                const size_t key = size_t(std::max(ia, ja)) * size_t(nat + 1) + size_t(std::min(ia, ja));
                std::vector<int>& ac = atom_cand[key];
                std::vector<double>& as = atom_seg[key];
                if (!atom_done[key]) {
                    atom_done[key] = 1;
                    segment_dist2(nd, A, B, dcx.data(), dcy.data(), dcz.data(), seg.data());
                    shell_pair_reach(nd, amin[size_t(ia)] + amin[size_t(ja)], dal.data(), seg.data(), tol, reach.data());
                    for (size_t d = 0; d < nd; ++d)
                        if (reach[d]) ac.push_back(int(d)), as.push_back(seg[d]);
                }
                double ami = NSHEL.ex[i1], amj = NSHEL.ex[j1];
                for (int pa = i1; pa <= i2; ++pa) ami = std::min(ami, NSHEL.ex[pa]);
                for (int pb = j1; pb <= j2; ++pb) amj = std::min(amj, NSHEL.ex[pb]);
                const size_t na = ac.size();
                for (size_t k = 0; k < na; ++k) sal[k] = dal[size_t(ac[k])];
                shell_pair_reach(na, ami + amj, sal.data(), as.data(), tol, reach.data());
                for (size_t k = 0; k < na; ++k)
                    if (reach[k]) {
                        const size_t d = size_t(ac[k]);
                        cand[size_t(nc)] = int(d);
                        ccx[size_t(nc)] = dcx[d], ccy[size_t(nc)] = dcy[d], ccz[size_t(nc)] = dcz[d];
                        cal[size_t(nc)] = dal[d];
                        ++nc;
                    }
                // The candidates ascend, so each highest order is one run of them.
                for (int k = 0, top = 0; top < 4; ++top) {
                    tstart[top] = k;
                    while (k < nc && dpts[size_t(cand[size_t(k)])].top == top) ++k;
                }
                tstart[4] = nc;
            }
            const double rr = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
            int np = 0;
            for (int i = mini; i <= maxi; ++i) {
                const int jmax = same ? i : maxj;
                for (int j = minj; j <= jmax; ++j) {
                    CompPair& cp = pairs[np++];
                    const CartPow& pi = cart_powers(i);
                    const CartPow& pj = cart_powers(j);
                    cp.lx = pi.lx, cp.ly = pi.ly, cp.lz = pi.lz;
                    cp.mx = pj.lx, cp.my = pj.ly, cp.mz = pj.lz;
                    int64_t r = loci + i, c = locj + j;
                    if (r < c) std::swap(r, c);
                    cp.pos = r * (r - 1) / 2 + c - 1;
                }
            }
            std::fill(acc, acc + np, 0.0);
            for (int pa = i1; pa <= i2; ++pa) {
                const double ai = NSHEL.ex[pa];
                const int jlast = same ? pa : j2;
                for (int pb = j1; pb <= jlast; ++pb) {
                    const double aj = NSHEL.ex[pb];
                    const double p = ai + aj, pinv = 1.0 / p;
                    const double xi = ai * aj * rr * pinv;
                    if (xi > tol) continue;
                    const double e = std::exp(-xi);
                    const double P[3] = {(ai * A[0] + aj * B[0]) * pinv, (ai * A[1] + aj * B[1]) * pinv,
                                         (ai * A[2] + aj * B[2]) * pinv};
                    const double twice = same && pa != pb ? 2.0 : 1.0;
                    int k = 0;
                    for (int i = mini; i <= maxi; ++i) {
                        const int jmax = same ? i : maxj;
                        for (int j = minj; j <= jmax; ++j, ++k) {
                            if (same && minj == 1 && j == 1 && i > 1 && i <= 4) {
                                // The p-s element of an L shell with itself: both primitive orders.
                                double d = component_coef(i, pa) * component_coef(1, pb);
                                if (pa != pb) d += component_coef(i, pb) * component_coef(1, pa);
                                dij[k] = e * d;
                            } else {
                                dij[k] = e * component_coef(i, pa) * pnrm[i] * component_coef(j, pb) * pnrm[j] * twice;
                            }
                        }
                    }
                    const int lij = li + lj - 2;
                    hermite_1d(li, lj, P[0] - A[0], P[0] - B[0], 0.5 * pinv, ex);
                    hermite_1d(li, lj, P[1] - A[1], P[1] - B[1], 0.5 * pinv, ey);
                    hermite_1d(li, lj, P[2] - A[2], P[2] - B[2], 0.5 * pinv, ez);
                    // The undamped potential of every order at once, by Hermite Coulomb
                    // integrals: sum over the points of their moments times derivatives of R at
                    // the pair's centre (in lanes, summed at the end), contracted with the pair's
                    // expansion below.
                    for (int t = 0; t <= lij; ++t)
                        for (int u = 0; u <= lij - t; ++u)
                            for (int w = 0; w <= lij - t - u; ++w) {
                                std::fill_n(wu.data() + lane_at(t, u, w), kLanes, 0.0);
                                std::fill_n(wd.data() + lane_at(t, u, w), kLanes, 0.0);
                            }
                    bool onefar = false;
                    if (ia == ja) {
                        // One centre: the groups past the threshold from the atom's sums.
                        AtomFar& af = afar[size_t(ia)];
                        if (!af.made) make_far(ia);
                        onefar = true;
                        std::fill_n(farsum, kTuv.count[lij], 0.0);
                        const int nt = kTuv.count[af.lmax];
                        for (int top = 0; top < 4; ++top) {
                            const std::vector<double>& r2 = af.r2[top];
                            const double thr = far_threshold(lij + top);
                            const size_t k0 = size_t(std::partition_point(r2.begin(), r2.end(),
                                                                          [&](double x) { return !(p * x >= thr); }) -
                                                     r2.begin());
                            for (size_t k = 0; k < k0; ++k)
                                kBatchTerm[lij][top](p, P, batches[size_t(af.order[top][k])], work.data(),
                                                          wu.data(), false);
                            const double* row = af.tail[top].data() + k0 * size_t(nt);
                            for (int q = 0; q < kTuv.count[lij]; ++q) farsum[q] += row[q];
                        }
                    } else {
                        for (const PointBatch& bt : batches)
                            kBatchTerm[lij][bt.top](p, P, bt, work.data(), wu.data(), false);
                    }
                    if (too_many[lij] > 0) {
                        if (PAR.maswrk) {
                            fwrite(6, "(1X)");
                            fwrite(6, "(1X,A,A,A,A)", "NUMBER OF POLYNOMIAL ROOTS NEEDED (NROOTS) IS GREATER",
                                   " THAN 6 IN ", kOrderName[too_many[lij]], ".  CALL A PROGRAMMER/QUANTUM CHEMIST.");
                        }
                        abrt();
                    }
                    // The damped part: the damping Gaussian joins the pair's (exponent w, centre
                    // Q), and like a primitive pair it is dropped below the integral tolerance, so
                    // far points take only the undamped part. Its terms come in the pair's own
                    // Hermite expansion (into wd), beside the undamped ones.
                    damped_reach(size_t(nc), p, P, ccx.data(), ccy.data(), ccz.data(), cal.data(), tol, reach.data());
                    auto flush = [&](DampedGroup& g, int top) {
                        if (g.n < kLanes) idle_from(g, g.n);
                        kDampedLanes[lij][top](g, work.data(), wl.data(), wd.data());
                        g.n = 0;
                    };
                    for (int top = 0; top < 4; ++top) {
                        DampedGroup& g = groups[size_t(top)];
                        g.p = p;
                        int n = 0;
                        for (int k = tstart[top]; k < tstart[top + 1]; ++k) {
                            if (!reach[size_t(k)]) continue;
                            const DampedPoint& pt = dpts[size_t(cand[size_t(k)])];
                            const int l = n++;
                            const double dx = P[0] - pt.c[0], dy = P[1] - pt.c[1], dz = P[2] - pt.c[2];
                            const double pc2 = dx * dx + dy * dy + dz * dz;
                            g.w[l] = p + pt.alpha;
                            g.rx[l] = dx, g.ry[l] = dy, g.rz[l] = dz, g.r2[l] = pc2;
                            g.alpha[l] = pt.alpha, g.b[l] = pt.b;
                            g.bt.q[l] = pt.m[0];
                            if (top >= 1)
                                for (int c = 0; c < 3; ++c) g.bt.mu[c][l] = pt.m[1 + c];
                            if (top >= 2)
                                for (int c = 0; c < 6; ++c) g.bt.th[c][l] = pt.m[4 + c];
                            if (top >= 3)
                                for (int c = 0; c < 10; ++c) g.bt.om[c][l] = pt.m[10 + c];
                            if (n == kLanes) {
                                g.n = n;
                                flush(g, top);
                                n = 0;
                            }
                        }
                        if (n > 0) {
                            g.n = n;
                            flush(g, top);
                        }
                    }
                    const double fu = -2.0 * kPi * pinv;
                    for (int t = 0; t <= lij; ++t)
                        for (int u = 0; u <= lij - t; ++u)
                            for (int w = 0; w <= lij - t - u; ++w) {
                                const double* su = wu.data() + lane_at(t, u, w);
                                const double* sd = wd.data() + lane_at(t, u, w);
                                double a = 0, b = 0;
                                for (int l = 0; l < kLanes; ++l) a += su[l], b += sd[l];
                                if (onefar) a += farsum[kTuv.at[t][u][w]] / std::sqrt(p);
                                W[t][u][w] = fu * a + b;
                            }
                    contract_w(np, pairs, ex, ey, ez, W, dij, 1.0, acc);
                }
            }
            for (int q = 0; q < np; ++q) v[pairs[q].pos] += acc[q];
        }
    }
}

// The matrix of the orders asked, summed over processes (with the tag of the highest), added
// to records 11 and 89, or, with fragment-MO centres only, to acc.
int64_t orders_matrix(const bool* want, double* v, double* w, const FmoCentres& env) {
    const int64_t num = INFOA.num, l2 = num * (num + 1) / 2;
    check_shells(want);
    int npt = 0, nenv = 0;
    const std::vector<Point> pts = order_points(want, env, npt, nenv);
    multipole_matrix(v, l2, pts);
    int top = 0;
    for (int n = 0; n < 4; ++n)
        if (want[n]) top = n;
    static const int tags[4] = {920, 921, 923, 922};
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(tags[top], v, l2);
    if (want[0] || npt > 0) {
        for (int rec : {11, 89}) {
            daread(IOFILE.idaf, IOFILE.dir(), w, l2, rec, 0);
            for (int64_t k = 0; k < l2; ++k) w[k] += v[k];
            dawrit(IOFILE.idaf, IOFILE.dir(), w, l2, rec, 0);
        }
    } else if (env.acc != nullptr) {
        for (int64_t k = 0; k < l2; ++k) env.acc[k] += v[k];
    }
    return num;
}

void one_order(int n, double* v, double* w, const FmoCentres& env) {
    bool want[4] = {false, false, false, false};
    want[n] = true;
    const int64_t num = orders_matrix(want, v, w, env);
    const bool dbg = PAR.maswrk && (OUTPUT.nprint == 3 || RUNOPT.exetyp == "INT1");
    if (!dbg) return;
    if (n == 0) {
        lwrite(6, "EFC INTEGRALS");
        prtril(v, int(num));
        fwrite(6, "(1X,A)", "...... END OF EFC INTEGRALS ......");
    } else {
        static const char* const title[4] = {"", " (CHARGE DIPOLE)", " (CHARGE QUARUPOLE)", " (CHARGE OCTUPOLE)"};
        static const char* const tail[4] = {"", "...... END OF CHARGE DIPOLE INTEGRALS....",
                                            "...... END OF CHARGE QUADRUPOLE INTEGRALS....",
                                            "...... END OF CHARGE OCTUPOLE INTEGRALS...."};
        fwrite(6, "(10X,A,/,10X,A,A,/,10X,A)", std::string(14, '-'), "   EFC  MATRIX", title[n], std::string(14, '-'));
        prtril(v, int(num));
        fwrite(6, "(1X)");
        fwrite(6, "(1X,A)", tail[n]);
    }
    timit(1);
}

}  // namespace

void efcint(double* v, double* w) { one_order(0, v, w, FmoCentres{}); }

void efp_multipoles(double* v, double* w) {
    const Frginf& f = FRGINF;
    const bool want[4] = {f.has_charges == 1, f.has_dipoles == 1, f.has_quadrupoles == 1, f.has_octupoles == 1};
    if (!(want[0] || want[1] || want[2] || want[3])) return;
    // The pool words of the tensor tables, as the routines of one order take them.
    const int64_t need = (want[2] ? 72000 : 0) + (want[3] ? 120000 : 0);
    getfm(need);
    orders_matrix(want, v, w, FmoCentres{});
    retfm(need);
}
void efdint(double* v, double* w, const FmoCentres& env) { one_order(1, v, w, env); }

void efqint(double* v, double* w, const FmoCentres& env) {
    // The table of traceless tensors takes its pool words as the program always has.
    const int64_t need = 72000 + (env.nfrag != 0 ? 6 * int64_t(env.nfc) : 0);
    getfm(need);
    one_order(2, v, w, env);
    retfm(need);
}

void efoint(double* v, double* w, const FmoCentres& env) {
    const int64_t need = 120000 + (env.nfrag != 0 ? 10 * int64_t(env.nfc) : 0);
    getfm(need);
    one_order(3, v, w, env);
    retfm(need);
}


namespace {


// R_tuv, t + u + v <= L, of exponent p at P - C = (x, y, z), into the cube out. The auxiliary
// orders R^(n) are made from n = L down to 0, each level from the one above it, in two cubes
// taken in turn (the last level straight into out); only the entries t + u + v <= L - n are set.
thread_local double r_levels[2][kC * kC * kC];
void hermite_r(double p, double x, double y, double z, int L, double* out) {
    double (&levels)[2][kC * kC * kC] = r_levels;
    double f[kC + 2];
    efboys(efboys_table(), p * (x * x + y * y + z * z), L, f);
    double m[kC + 2];
    m[0] = 1.0;
    for (int n = 0; n < L; ++n) m[n + 1] = m[n] * (-2.0 * p);
    for (int n = L; n >= 0; --n) {
        double* cur = n == 0 ? out : levels[n & 1];
        const double* up = levels[(n + 1) & 1];
        cur[0] = m[n] * f[n];
        const int top = L - n;
        for (int N = 1; N <= top; ++N) {
            for (int t = 1; t <= N; ++t)
                for (int u = 0; u <= N - t; ++u) {
                    const int v = N - t - u;
                    cur[hx(t, u, v)] = x * up[hx(t - 1, u, v)] + (t > 1 ? (t - 1) * up[hx(t - 2, u, v)] : 0.0);
                }
            for (int u = 1; u <= N; ++u) {
                const int v = N - u;
                cur[hx(0, u, v)] = y * up[hx(0, u - 1, v)] + (u > 1 ? (u - 1) * up[hx(0, u - 2, v)] : 0.0);
            }
            cur[hx(0, 0, N)] = z * up[hx(0, 0, N - 1)] + (N > 1 ? (N - 1) * up[hx(0, 0, N - 2)] : 0.0);
        }
    }
}

// A Hermite density (order ld) against R and its derivatives: s0 = sum D R, s1_a = sum D R_+a,
// s2 (xx yy zz xy xz yz) and s3 (xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz) likewise, to order top.
struct Sums {
    double s0 = 0, s1[3] = {0, 0, 0}, s2[6] = {0, 0, 0, 0, 0, 0}, s3[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};
Sums moment_sums(const double* dh, int ld, const double* R, int top) {
    Sums s;
    for (int t = 0; t <= ld; ++t)
        for (int u = 0; u <= ld - t; ++u)
            for (int v = 0; v <= ld - t - u; ++v) {
                const double d = dh[hx(t, u, v)];
                if (d == 0) continue;
                s.s0 += d * R[hx(t, u, v)];
                if (top < 1) continue;
                s.s1[0] += d * R[hx(t + 1, u, v)];
                s.s1[1] += d * R[hx(t, u + 1, v)];
                s.s1[2] += d * R[hx(t, u, v + 1)];
                if (top < 2) continue;
                s.s2[0] += d * R[hx(t + 2, u, v)];
                s.s2[1] += d * R[hx(t, u + 2, v)];
                s.s2[2] += d * R[hx(t, u, v + 2)];
                s.s2[3] += d * R[hx(t + 1, u + 1, v)];
                s.s2[4] += d * R[hx(t + 1, u, v + 1)];
                s.s2[5] += d * R[hx(t, u + 1, v + 1)];
                if (top < 3) continue;
                s.s3[0] += d * R[hx(t + 3, u, v)];
                s.s3[1] += d * R[hx(t, u + 3, v)];
                s.s3[2] += d * R[hx(t, u, v + 3)];
                s.s3[3] += d * R[hx(t + 2, u + 1, v)];
                s.s3[4] += d * R[hx(t + 2, u, v + 1)];
                s.s3[5] += d * R[hx(t + 1, u + 2, v)];
                s.s3[6] += d * R[hx(t, u + 2, v + 1)];
                s.s3[7] += d * R[hx(t + 1, u, v + 2)];
                s.s3[8] += d * R[hx(t, u + 1, v + 2)];
                s.s3[9] += d * R[hx(t + 1, u + 1, v + 1)];
            }
    return s;
}

// The point's moments on R into W (t + u + v <= lw): the Hermite potential of the point, which
// the pair's densities then contract.
void point_potential(const double* R, int lw, const Point& pt, const bool* on, double q, double* W) {
    const double* m = pt.mu;
    const double* th = pt.th;
    const double* o = pt.om;
    for (int t = 0; t <= lw; ++t)
        for (int u = 0; u <= lw - t; ++u)
            for (int v = 0; v <= lw - t - u; ++v) {
                double w = on[0] ? q * R[hx(t, u, v)] : 0.0;
                if (on[1]) w -= m[0] * R[hx(t + 1, u, v)] + m[1] * R[hx(t, u + 1, v)] + m[2] * R[hx(t, u, v + 1)];
                if (on[2])
                    w += (th[0] * R[hx(t + 2, u, v)] + th[1] * R[hx(t, u + 2, v)] + th[2] * R[hx(t, u, v + 2)] +
                          2.0 * (th[3] * R[hx(t + 1, u + 1, v)] + th[4] * R[hx(t + 1, u, v + 1)] +
                                 th[5] * R[hx(t, u + 1, v + 1)])) /
                         3.0;
                if (on[3])
                    w -= (o[0] * R[hx(t + 3, u, v)] + o[1] * R[hx(t, u + 3, v)] + o[2] * R[hx(t, u, v + 3)] +
                          3.0 * (o[3] * R[hx(t + 2, u + 1, v)] + o[4] * R[hx(t + 2, u, v + 1)] +
                                 o[5] * R[hx(t + 1, u + 2, v)] + o[6] * R[hx(t, u + 2, v + 1)] +
                                 o[7] * R[hx(t + 1, u, v + 2)] + o[8] * R[hx(t, u + 1, v + 2)]) +
                          6.0 * o[9] * R[hx(t + 1, u + 1, v + 1)]) /
                         15.0;
                W[hx(t, u, v)] = w;
            }
}

double hermite_dot(const double* d, int ld, const double* W) {
    double s = 0;
    for (int t = 0; t <= ld; ++t)
        for (int u = 0; u <= ld - t; ++u)
            for (int v = 0; v <= ld - t - u; ++v) s += d[hx(t, u, v)] * W[hx(t, u, v)];
    return s;
}

const int kQ[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
const int kO[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 2},
                       {0, 1, 1}, {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {0, 1, 2}};

// The derivative of f times the point's moments on the sums (q s0 - mu.s1 + theta:s2 / 3 -
// omega:s3 / 15) with respect to turning the moments about the laboratory axes
// (v -> v + theta x v on every index), added to tq.
void turning(const Sums& s, const Point& pt, const bool* on, double f, double* tq) {
    double g1[3], g2[3][3], g3[3][3][3], m2[3][3], m3[3][3][3];
    for (int a = 0; a < 3; ++a) g1[a] = -f * s.s1[a];
    for (int c = 0; c < 6; ++c) {
        g2[kQ[c][0]][kQ[c][1]] = g2[kQ[c][1]][kQ[c][0]] = f * s.s2[c] / 3.0;
        m2[kQ[c][0]][kQ[c][1]] = m2[kQ[c][1]][kQ[c][0]] = pt.th[c];
    }
    for (int c = 0; c < 10; ++c) {
        const int i = kO[c][0], j = kO[c][1], k = kO[c][2];
        const double gv = -f * s.s3[c] / 15.0;
        g3[i][j][k] = g3[i][k][j] = g3[j][i][k] = g3[j][k][i] = g3[k][i][j] = g3[k][j][i] = gv;
        m3[i][j][k] = m3[i][k][j] = m3[j][i][k] = m3[j][k][i] = m3[k][i][j] = m3[k][j][i] = pt.om[c];
    }
    for (int a = 0; a < 3; ++a) {
        // (e_a x v)_b = W[b][e] v_e.
        double W[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        const int b1 = (a + 1) % 3, b2 = (a + 2) % 3;
        W[b1][b2] = -1.0;
        W[b2][b1] = 1.0;
        double d = 0;
        if (on[1])
            for (int b = 0; b < 3; ++b)
                for (int e = 0; e < 3; ++e) d += g1[b] * W[b][e] * pt.mu[e];
        if (on[2])
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c)
                    for (int e = 0; e < 3; ++e) d += g2[b][c] * (W[b][e] * m2[e][c] + W[c][e] * m2[b][e]);
        if (on[3])
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 3; ++k)
                        for (int e = 0; e < 3; ++e)
                            d += g3[b][c][k] * (W[b][e] * m3[e][c][k] + W[c][e] * m3[b][e][k] + W[k][e] * m3[b][c][e]);
        tq[a] += d;
    }
}

// The Hermite densities of one primitive pair: d0 of the pair, dd[k] of its bra differentiated
// along axis k (2a on the raised, l on the lowered component), from the expansion (ex, ey, ez) of
// the bra raised by one.
// With d0 null only dd is made.
void pair_densities(int np, const CompPair* pairs, const double* w, double ai, const Herm1d& ex, const Herm1d& ey,
                    const Herm1d& ez, int lij, double* d0, double* dd) {
    for (int t = 0; t <= lij + 1; ++t)
        for (int u = 0; u <= lij + 1 - t; ++u)
            for (int v = 0; v <= lij + 1 - t - u; ++v) {
                if (d0) d0[hx(t, u, v)] = 0;
                for (int k = 0; k < 3; ++k) dd[k * kC * kC * kC + hx(t, u, v)] = 0;
            }
    double rx[9], ry[9], rz[9];
    for (int q = 0; q < np; ++q) {
        const double c = w[q];
        if (c == 0) continue;
        const CompPair& cp = pairs[q];
        const double* fx = ex.e[cp.lx][cp.mx];
        const double* fy = ey.e[cp.ly][cp.my];
        const double* fz = ez.e[cp.lz][cp.mz];
        const int nx = cp.lx + cp.mx, ny = cp.ly + cp.my, nz = cp.lz + cp.mz;
        // The differentiated factor of each axis, one order higher.
        const double* ux = ex.e[cp.lx + 1][cp.mx];
        const double* uy = ey.e[cp.ly + 1][cp.my];
        const double* uz = ez.e[cp.lz + 1][cp.mz];
        for (int t = 0; t <= nx + 1; ++t)
            rx[t] = 2.0 * ai * ux[t] - (cp.lx > 0 && t <= nx - 1 ? cp.lx * ex.e[cp.lx - 1][cp.mx][t] : 0.0);
        for (int t = 0; t <= ny + 1; ++t)
            ry[t] = 2.0 * ai * uy[t] - (cp.ly > 0 && t <= ny - 1 ? cp.ly * ey.e[cp.ly - 1][cp.my][t] : 0.0);
        for (int t = 0; t <= nz + 1; ++t)
            rz[t] = 2.0 * ai * uz[t] - (cp.lz > 0 && t <= nz - 1 ? cp.lz * ez.e[cp.lz - 1][cp.mz][t] : 0.0);
        for (int t = 0; t <= nx + 1; ++t)
            for (int u = 0; u <= ny + 1; ++u)
                for (int v = 0; v <= nz + 1; ++v) {
                    const bool in_x = t <= nx, in_y = u <= ny, in_z = v <= nz;
                    const double ex0 = in_x ? fx[t] : 0.0, ey0 = in_y ? fy[u] : 0.0, ez0 = in_z ? fz[v] : 0.0;
                    const int at = hx(t, u, v);
                    if (d0 && in_x && in_y && in_z) d0[at] += c * ex0 * ey0 * ez0;
                    if (in_y && in_z) dd[at] += c * rx[t] * ey0 * ez0;
                    if (in_x && in_z) dd[kC * kC * kC + at] += c * ex0 * ry[u] * ez0;
                    if (in_x && in_y) dd[2 * kC * kC * kC + at] += c * ex0 * ey0 * rz[v];
                }
    }
}

// R_tuv of a pair far from the point, where F_n(T) has reached its asymptote (2n-1)!! / (2T)^n
// sqrt(pi / T) / 2 to the last bit: then R(p) = R(1) / sqrt(p), and R(1) is the table of
// sqrt(pi) / 2 times the derivatives of 1/r, made here by the same recursion.
void far_r(double x, double y, double z, int L, double* out) {
    double f[kC + 2];
    const double t = x * x + y * y + z * z;
    f[0] = 0.886226925452758 / std::sqrt(t);
    const double h = 0.5 / t;
    for (int n = 0; n < L; ++n) f[n + 1] = (2 * n + 1) * f[n] * h;
    // hermite_r's recursion with p = 1 on these values.
    double m[kC + 2];
    m[0] = 1.0;
    for (int n = 0; n < L; ++n) m[n + 1] = m[n] * -2.0;
    for (int n = L; n >= 0; --n) {
        double* cur = n == 0 ? out : r_levels[n & 1];
        const double* up = r_levels[(n + 1) & 1];
        cur[0] = m[n] * f[n];
        for (int N = 1; N <= L - n; ++N) {
            for (int tt = 1; tt <= N; ++tt)
                for (int u = 0; u <= N - tt; ++u) {
                    const int v = N - tt - u;
                    cur[hx(tt, u, v)] = x * up[hx(tt - 1, u, v)] + (tt > 1 ? (tt - 1) * up[hx(tt - 2, u, v)] : 0.0);
                }
            for (int u = 1; u <= N; ++u) {
                const int v = N - u;
                cur[hx(0, u, v)] = y * up[hx(0, u - 1, v)] + (u > 1 ? (u - 1) * up[hx(0, u - 2, v)] : 0.0);
            }
            cur[hx(0, 0, N)] = z * up[hx(0, 0, N - 1)] + (N > 1 ? (N - 1) * up[hx(0, 0, N - 2)] : 0.0);
        }
    }
}

// Whether F_0 .. F_L at T equal their asymptotes to double precision: erf(sqrt T) is 1 and
// exp(-T) is below 1e-17 of the smallest of them, F_L.
bool boys_far(double t, int L) {
    if (t < 36.0) return false;
    double fl = 0.886226925452758 / std::sqrt(t);
    for (int n = 0; n < L; ++n) fl *= (2 * n + 1) * 0.5 / t;
    return std::exp(-t) <= 1e-17 * fl;
}

}  // namespace

double efp_multipole_gradient(const double* da, bool move, double* grad) {
    const Frginf& f = FRGINF;
    const bool want[4] = {f.has_charges == 1, f.has_dipoles == 1, f.has_quadrupoles == 1, f.has_octupoles == 1};
    if (!(want[0] || want[1] || want[2] || want[3])) return 0.0;
    static const char* const names[4] = {"EFCDER", "EFDDER", "EFQDER", "EFODER"};
    static const char* const label[8] = {"", "S", "P", "D", "F", "G", "H", "I"};
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int t = NSHEL.ktype[s];
        if (t <= 4) continue;
        int n = 0;
        for (int k = 0; k < 4; ++k)
            if (want[k]) n = k;
        efp_stop(fformat("(1X,'*** ERROR *** ',A,' TAKES SHELLS UP TO F ONLY: SHELL',I6,' OF THE AB INITIO BASIS IS "
                         "OF TYPE ',A,'.')",
                         {names[n], s, t <= 7 ? label[t] : "?"}));
    }
    int npt = 0, nenv = 0;
    const std::vector<Point> pts = order_points(want, FmoCentres{}, npt, nenv);
    if (pts.empty()) return 0.0;
    std::vector<int> frag_of(size_t(f.total_mult_pts) + 1, 0);
    for (int i = 1, g = 0; i <= f.nfrag; ++i)
        for (int k = 0; k < f.n_mult_pts[i]; ++k) frag_of[size_t(++g)] = i;
    // The derivative of the pair's integrals with its bra centre, point by point; the point's own
    // is minus the sum of them over every ordered pair.
    std::vector<double> pf(3 * pts.size(), 0.0);
    // The turning of the moments is linear in the sums: they are gathered per point (undamped,
    // damped) and turned once at the end.
    std::vector<Sums> turn(2 * pts.size());
    const double tol = OUTPUT.itol * 2.30258;
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    double pnrm[36];
    for (int c = 1; c <= 35; ++c) pnrm[c] = component_norm(c);
    const int nsh = NSHEL.nshell;
    const int64_t num = INFOA.num;
    auto dens = [&](int64_t r, int64_t c) {
        if (r < c) std::swap(r, c);
        return da[r * (r - 1) / 2 + c - 1];
    };
    int64_t counter = PAR.me - 1;
    CompPair pairs[kMaxComp * kMaxComp];
    double dv[kMaxComp * kMaxComp], wq[kMaxComp * kMaxComp];
    constexpr int kCube = kC * kC * kC;
    std::vector<double> d0(kCube), dd(3 * kCube), R(kCube), W(kCube), d0s(kCube);
    std::vector<double> Rq(kCube), Wu(kCube), Wq(kCube), Wd(kCube), Ws(kCube);
    DampShift shift;
    Herm1d ex, ey, ez, sx, sy, sz;
    std::vector<double> dds(3 * kCube);
    double energy = 0;
    (void)num;
    // Each shell pair once: the bra's derivative is made directly and the ket's from translational
    // invariance with the point's (the potential's one order up), for the damped part too where its
    // potential is moved to the pair's own expansion. A damping tighter than the pair expands the
    // pair about the joined centre instead (the move loses digits there) and takes the ket raised
    // as its own bra.
    CompPair pairs2[kMaxComp * kMaxComp];
    double wq2[kMaxComp * kMaxComp];
    std::vector<double> dds2(3 * kCube);
    Herm1d tx, ty, tz;
    // The undamped terms of a pair on one atom whose Boys functions are at their asymptote for
    // every point depend on the exponents only through a factor: such pairs are summed into one
    // Hermite density per atom (centred on the atom, as all of them are), which meets each point
    // once at the end.
    int top_max = 0;
    for (const Point& pt : pts) top_max = std::max(top_max, pt.top);
    const int nat = INFOA.nat;
    std::vector<double> rmin2(size_t(nat) + 1, 0.0);
    for (int a = 1; a <= nat; ++a) {
        double r2 = -1;
        for (const Point& pt : pts) {
            double d2 = 0;
            for (int c = 0; c < 3; ++c) d2 += (INFOA.c[a][c] - pt.c[c]) * (INFOA.c[a][c] - pt.c[c]);
            if (r2 < 0 || d2 < r2) r2 = d2;
        }
        rmin2[size_t(a)] = r2;
    }
    auto gather = [](const Sums& s0, double f, Sums& acc) {
        acc.s0 += f * s0.s0;
        for (int c = 0; c < 3; ++c) acc.s1[c] += f * s0.s1[c];
        for (int c = 0; c < 6; ++c) acc.s2[c] += f * s0.s2[c];
        for (int c = 0; c < 10; ++c) acc.s3[c] += f * s0.s3[c];
    };
    std::vector<std::vector<double>> agg(size_t(nat) + 1);
    std::vector<int> agg_l(size_t(nat) + 1, -1);
    for (int ii = 1; ii <= nsh; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double* A = INFOA.c[ia].data();
        const int li = NSHEL.ktype[ii];
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        const int loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            ++counter;
            if (parallel && counter % PAR.nproc != 0) continue;
            const bool offd = jj != ii;
            const double wgt = offd ? 2.0 : 1.0;
            const int ja = NSHEL.katom[jj];
            const double* B = INFOA.c[ja].data();
            const int lj = NSHEL.ktype[jj];
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int locj = NSHEL.kloc[jj] - minj;
            const double rr = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
            int np = 0;
            for (int i = mini; i <= maxi; ++i)
                for (int j = minj; j <= maxj; ++j) {
                    CompPair& cp = pairs[np];
                    const CartPow& pi = cart_powers(i);
                    const CartPow& pj = cart_powers(j);
                    cp.lx = pi.lx, cp.ly = pi.ly, cp.lz = pi.lz;
                    cp.mx = pj.lx, cp.my = pj.ly, cp.mz = pj.lz;
                    cp.pos = 0;
                    CompPair& cq = pairs2[np];
                    cq.lx = pj.lx, cq.ly = pj.ly, cq.lz = pj.lz;
                    cq.mx = pi.lx, cq.my = pi.ly, cq.mz = pi.lz;
                    cq.pos = 0;
                    dv[np] = dens(loci + i, locj + j) * pnrm[i] * pnrm[j];
                    ++np;
                }
            const int lij = li + lj - 2;
            for (int pa = i1; pa <= i2; ++pa) {
                const double ai = NSHEL.ex[pa];
                for (int pb = j1; pb <= j2; ++pb) {
                    const double aj = NSHEL.ex[pb];
                    const double p = ai + aj, pinv = 1.0 / p;
                    const double xi = ai * aj * rr * pinv;
                    if (xi > tol) continue;
                    const double e = std::exp(-xi);
                    const double P[3] = {(ai * A[0] + aj * B[0]) * pinv, (ai * A[1] + aj * B[1]) * pinv,
                                         (ai * A[2] + aj * B[2]) * pinv};
                    {
                        int k = 0;
                        for (int i = mini; i <= maxi; ++i)
                            for (int j = minj; j <= maxj; ++j, ++k)
                                wq[k] = wq2[k] = dv[k] * e * component_coef(i, pa) * component_coef(j, pb);
                    }
                    hermite_1d(li + 1, lj, P[0] - A[0], P[0] - B[0], 0.5 * pinv, ex);
                    hermite_1d(li + 1, lj, P[1] - A[1], P[1] - B[1], 0.5 * pinv, ey);
                    hermite_1d(li + 1, lj, P[2] - A[2], P[2] - B[2], 0.5 * pinv, ez);
                    pair_densities(np, pairs, wq, ai, ex, ey, ez, lij, d0.data(), dd.data());
                    const bool far = ia == ja && boys_far(p * rmin2[size_t(ia)], lij + 1 + top_max);
                    if (far) {
                        std::vector<double>& D = agg[size_t(ia)];
                        if (D.empty()) D.assign(kCube, 0.0);
                        agg_l[size_t(ia)] = std::max(agg_l[size_t(ia)], lij);
                        const double f = wgt * -2.0 * kPi * pinv / std::sqrt(p);
                        for (int t = 0; t <= lij; ++t)
                            for (int u = 0; u <= lij - t; ++u)
                                for (int v = 0; v <= lij - t - u; ++v) D[hx(t, u, v)] += f * d0[hx(t, u, v)];
                    }
                    // The damped part of point k expanded about the joined centre Q.
                    auto joined_damped = [&](size_t k, const Point& pt, double dx, double dy, double dz, double pc2) {
                        const double w = p + pt.alpha;
                        const double winv = 1.0 / w;
                        double Q[3];
                        for (int c = 0; c < 3; ++c) Q[c] = (p * P[c] + pt.alpha * pt.c[c]) * winv;
                        hermite_1d(li + 1, lj, Q[0] - A[0], Q[0] - B[0], 0.5 * winv, sx);
                        hermite_1d(li + 1, lj, Q[1] - A[1], Q[1] - B[1], 0.5 * winv, sy);
                        hermite_1d(li + 1, lj, Q[2] - A[2], Q[2] - B[2], 0.5 * winv, sz);
                        pair_densities(np, pairs, wq, ai, sx, sy, sz, lij, d0s.data(), dds.data());
                        if (offd) {
                            hermite_1d(lj + 1, li, Q[0] - B[0], Q[0] - A[0], 0.5 * winv, tx);
                            hermite_1d(lj + 1, li, Q[1] - B[1], Q[1] - A[1], 0.5 * winv, ty);
                            hermite_1d(lj + 1, li, Q[2] - B[2], Q[2] - A[2], 0.5 * winv, tz);
                            pair_densities(np, pairs2, wq2, aj, tx, ty, tz, lij, nullptr, dds2.data());
                        }
                        const double fac = pt.b * std::exp(-p * pt.alpha * pc2 * winv) * 2.0 * kPi * winv;
                        hermite_r(w, p * dx * winv, p * dy * winv, p * dz * winv, lij + 1 + pt.top, Rq.data());
                        point_potential(Rq.data(), lij + 1, pt, pt.scr, pt.qe, Wq.data());
                        energy += wgt * fac * hermite_dot(d0s.data(), lij, Wq.data());
                        for (int c = 0; c < 3; ++c) {
                            const double ga = 2.0 * fac * hermite_dot(dds.data() + c * kCube, lij + 1, Wq.data());
                            grad[3 * (ia - 1) + c] += ga;
                            pf[3 * k + c] += ga;
                            if (!offd) continue;
                            const double gb = 2.0 * fac * hermite_dot(dds2.data() + c * kCube, lij + 1, Wq.data());
                            grad[3 * (ja - 1) + c] += gb;
                            pf[3 * k + c] += gb;
                        }
                        if (move && pt.top > 0)
                            gather(moment_sums(d0s.data(), lij, Rq.data(), pt.top), wgt * fac, turn[2 * k + 1]);
                    };
                    // The potentials of all points that meet the pair's own expansion, summed: the
                    // energy and the bra's derivative take the sum once.
                    for (int t = 0; t <= lij + 1; ++t)
                        for (int u = 0; u <= lij + 1 - t; ++u)
                            for (int v = 0; v <= lij + 1 - t - u; ++v) Ws[hx(t, u, v)] = 0.0;
                    double both[3] = {0, 0, 0};
                    for (size_t k = 0; k < pts.size(); ++k) {
                        const Point& pt = pts[k];
                        const double dx = P[0] - pt.c[0], dy = P[1] - pt.c[1], dz = P[2] - pt.c[2];
                        const double pc2 = dx * dx + dy * dy + dz * dz;
                        // The damped part, with the damping Gaussian joined to the pair as the
                        // integrals take it; like a primitive pair it is dropped below the
                        // integral tolerance.
                        const bool damp = pt.damped && p * pt.alpha * pc2 / (p + pt.alpha) <= tol;
                        const bool moved = damp && damp_moves_exactly(p, pt.alpha);
                        if (damp && !moved) joined_damped(k, pt, dx, dy, dz, pc2);
                        // The undamped part of a far pair on one atom comes at the end.
                        if (far && !moved) continue;
                        const int lw = lij + 1;
                        double fu = 0, fd = 0;
                        if (!far) {
                            fu = -2.0 * kPi * pinv;
                            hermite_r(p, dx, dy, dz, lw + pt.top, R.data());
                            point_potential(R.data(), lw, pt, pt.has, pt.q, Wu.data());
                        }
                        if (moved) {
                            // The point's potential at the joined centre, moved back to the pair's
                            // own expansion (see efherm.h), so both parts meet the same densities.
                            const double w = p + pt.alpha;
                            const double winv = 1.0 / w;
                            const double s = p * winv, mu = p * pt.alpha * winv;
                            fd = pt.b * std::exp(-mu * pc2) * 2.0 * kPi * winv;
                            hermite_r(w, s * dx, s * dy, s * dz, lw + pt.top, Rq.data());
                            point_potential(Rq.data(), lw, pt, pt.scr, pt.qe, Wq.data());
                            const double x[3] = {dx, dy, dz};
                            damp_shift(mu, s, x, lw, shift);
                            damped_to_pair(shift, lw, Wq.data(), Wd.data());
                        }
                        for (int t = 0; t <= lw; ++t)
                            for (int u = 0; u <= lw - t; ++u)
                                for (int v = 0; v <= lw - t - u; ++v) {
                                    const int at = hx(t, u, v);
                                    W[at] = far ? fd * Wd[at] : moved ? fu * Wu[at] + fd * Wd[at] : fu * Wu[at];
                                    Ws[at] += W[at];
                                }
                        // Minus the point's derivative of both orders of the pair (for a shell
                        // with itself that of its bra, summed over the primitive pairs both ways).
                        double sh[3] = {0, 0, 0};
                        for (int t = 0; t <= lij; ++t)
                            for (int u = 0; u <= lij - t; ++u)
                                for (int v = 0; v <= lij - t - u; ++v) {
                                    const double d = d0[hx(t, u, v)];
                                    sh[0] += d * W[hx(t + 1, u, v)];
                                    sh[1] += d * W[hx(t, u + 1, v)];
                                    sh[2] += d * W[hx(t, u, v + 1)];
                                }
                        for (int c = 0; c < 3; ++c) {
                            pf[3 * k + c] += wgt * sh[c];
                            both[c] += wgt * sh[c];
                        }
                        if (!(move && pt.top > 0)) continue;
                        if (!far) gather(moment_sums(d0.data(), lij, R.data(), pt.top), wgt * fu, turn[2 * k]);
                        if (moved) {
                            pair_to_damped(shift, lij, d0.data(), d0s.data());
                            gather(moment_sums(d0s.data(), lij, Rq.data(), pt.top), wgt * fd, turn[2 * k + 1]);
                        }
                    }
                    energy += wgt * hermite_dot(d0.data(), lij, Ws.data());
                    for (int c = 0; c < 3; ++c) {
                        const double ga = 2.0 * hermite_dot(dd.data() + c * kCube, lij + 1, Ws.data());
                        grad[3 * (ia - 1) + c] += ga;
                        if (offd) grad[3 * (ja - 1) + c] += both[c] - ga;
                    }
                }
            }
        }
    }
    // The far one-atom pairs, summed: the point's derivative is minus the atom's.
    for (int a = 1; a <= nat; ++a) {
        const std::vector<double>& D = agg[size_t(a)];
        if (D.empty()) continue;
        const int la = agg_l[size_t(a)];
        const double* A = INFOA.c[a].data();
        for (size_t k = 0; k < pts.size(); ++k) {
            const Point& pt = pts[k];
            far_r(A[0] - pt.c[0], A[1] - pt.c[1], A[2] - pt.c[2], la + 1 + pt.top, R.data());
            point_potential(R.data(), la + 1, pt, pt.has, pt.q, W.data());
            energy += hermite_dot(D.data(), la, W.data());
            for (int c = 0; c < 3; ++c) {
                double sh = 0;
                for (int t = 0; t <= la; ++t)
                    for (int u = 0; u <= la - t; ++u)
                        for (int v = 0; v <= la - t - u; ++v)
                            sh += D[hx(t, u, v)] * W[hx(t + (c == 0), u + (c == 1), v + (c == 2))];
                grad[3 * (a - 1) + c] += sh;
                pf[3 * k + c] += sh;
            }
            if (move && pt.top > 0) {
                const Sums s0 = moment_sums(D.data(), la, R.data(), pt.top);
                Sums& acc = turn[2 * k];
                acc.s0 += s0.s0;
                for (int c = 0; c < 3; ++c) acc.s1[c] += s0.s1[c];
                for (int c = 0; c < 6; ++c) acc.s2[c] += s0.s2[c];
                for (int c = 0; c < 10; ++c) acc.s3[c] += s0.s3[c];
            }
        }
    }
    if (move)
        for (size_t k = 0; k < pts.size(); ++k) {
            const Point& pt = pts[k];
            for (int c = 0; c < 3; ++c) FGRAD.ptforc[pt.g][c] -= pf[3 * k + c];
            if (pt.top == 0) continue;
            double* tq = FGRAD.torqac[frag_of[size_t(pt.g)]].data();
            turning(turn[2 * k], pt, pt.has, 1.0, tq);
            turning(turn[2 * k + 1], pt, pt.scr, 1.0, tq);
        }
    return energy;
}

}  // namespace korvid
