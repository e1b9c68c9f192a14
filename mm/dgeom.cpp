// Distance geometry: bounds smoothing, trial distance matrices, the metric-matrix embedding,
// majorization and refinement against error functions of the bounds, chirality and torsions.
// Also the package's random numbers and the power-iteration eigensolver the embedding uses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/format.h"
#include "mm/fileio.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

// ---------------------------------------------------------------------------------------------
// Random numbers

namespace {
// Generator state, shared by all callers in the process. Entry 0 of itable is unused; slots 1 to
// 32 form the shuffle table. compute and store belong to normal(), which keeps the second value of
// each pair for its next call.
struct RandomState {
    bool first = true;
    int32_t seed = 0, seed2 = 0, iy = 0;
    int32_t itable[33] = {};
    bool compute = true;
    double store = 0;
};
RandomState RNG;

// Replaces s by a*s mod m without leaving 32 bits. This needs m = a*q + r with r below q:
// 40014*53668 + 12211 = 2147483563. A zero s would stay zero, which is why a seed from the keyword
// is raised to at least 1.
void step(int32_t& s, int32_t a, int32_t q, int32_t r, int32_t m) {
    const int32_t h = s / q;
    s = a * (s - h * q) - h * r;
    if (s < 0) s += m;
}
constexpr int32_t M1 = 2147483563, A1 = 40014, Q1 = 53668, R1 = 12211;
constexpr int32_t M2 = 2147483399, A2 = 40692, Q2 = 52774, R2 = 3791;
}  // namespace

// Puts back the initial state, so the next draw seeds itself again from the clock or the keyword,
// and a stored normal value is dropped.
void random_reset() { RNG = RandomState{}; }

// Returns a value strictly between 0 and 1 by combining two multiplicative generators with a
// shuffle table. The first call seeds both streams from the clock, unless a RANDOMSEED keyword
// makes the run repeatable.
double random() {
    if (RNG.first) {
        RNG.first = false;
        int year, month, day, hour, minute, second;
        calendar(year, month, day, hour, minute, second);
        // Months count as 31 days and years as 372 days (32140800 s), so different times within a
        // decade do not share a seed. The largest sum is about 4.6e8 and fits in 32 bits.
        const int64_t s = 141803398LL + 32140800LL * (year % 10) + 2678400LL * (month - 1) + 86400LL * (day - 1) +
                          3600LL * hour + 60LL * minute + second;
        RNG.seed = int32_t(uint32_t(uint64_t(s)));
        for (const std::string& line : KEYS.keyline) {
            int next = 1;
            std::string key = upcase(gettext(line, next));
            key.resize(size_t(trimtext(key)));
            if (key != "RANDOMSEED") continue;
            FreeList rest(std::string_view(line).substr(size_t(std::min<int>(next - 1, int(line.size())))));
            int32_t v;
            if (rest.integer(v)) RNG.seed = std::max(v, 1);
        }
        if (INFORM.verbose && mm_master())
            fwrite(IOUNIT.iout, "(/,' RANDOM  --  Initialized with SEED of',I12)", RNG.seed);
        RNG.seed2 = RNG.seed;
        // The first eight values are thrown away as warm-up, then the last 32 fill the table from
        // slot 32 down to slot 1.
        for (int j = 40; j >= 1; --j) {
            step(RNG.seed, A1, Q1, R1, M1);
            if (j <= 32) RNG.itable[j] = RNG.seed;
        }
        RNG.iy = RNG.itable[1];
    }
    step(RNG.seed, A1, Q1, R1, M1);
    step(RNG.seed2, A2, Q2, R2, M2);
    // iy lies in 1 to 2147483562, so the division gives 0 to 31 and j stays in 1 to 32. The slot
    // is read before it is refilled from the first stream.
    const int j = 1 + RNG.iy / 67108862;
    RNG.iy = RNG.itable[j] - RNG.seed2;
    RNG.itable[j] = RNG.seed;
    // The difference may be zero or negative; the shift brings it back to at least 1. The result
    // then reaches neither 0 nor 1, so int(random() * n) + 1 in dstmat() cannot pass n.
    if (RNG.iy < 1) RNG.iy += 2147483562;
    return RNG.iy * 4.656613057391769e-10;
}

// Polar method: a random point in the square from -1 to 1 is kept if it falls inside the unit
// circle, and yields two independent normal values. One is returned and the other stored, so
// alternate calls draw nothing from random(). The centre is rejected because of the logarithm.
double normal() {
    if (!RNG.compute) {
        RNG.compute = true;
        return RNG.store;
    }
    double a, b, r;
    do {
        a = 2 * random() - 1;
        b = 2 * random() - 1;
        r = a * a + b * b;
    } while (r >= 1 || r == 0);
    const double factor = std::sqrt(-2 * std::log(r) / r);
    RNG.store = a * factor;
    RNG.compute = false;
    return b * factor;
}

// Draws a normal fraction between the bounds, with the spread narrowed on a side where three
// widths would not fit. With mean 0.3 and width 0.15 the lower side uses 0.1, so three deviations
// just reach 0, while the upper side keeps 0.15. What still falls outside is clamped.
double fracdist(double mean, double width) {
    const double g = normal();
    double f;
    if (g < 0) f = mean >= 3 * width ? mean + g * width : mean + g * mean / 3;
    else f = 1 - mean >= 3 * width ? mean + g * width : mean + g * (1 - mean) / 3;
    return std::clamp(f, 0.0, 1.0);
}

// Finds the nv eigenpairs of largest magnitude, one after the other. Each comes from repeated
// multiplication and is then subtracted from the copy, so the next iteration turns to the next in
// size. Eigenvalues may be negative. vec has columns np apart, and work needs n entries.
void power(int n, int np, int nv, const double* a_in, double* ev, double* vec, double* work) {
    // The matrix is deflated in a copy; only its lower triangle with the diagonal is read.
    std::vector<double> a(a_in, a_in + size_t(np) * size_t(n));
    auto A = [&](int k, int m) -> double& { return a[size_t(k) + size_t(m) * size_t(np)]; };
    auto V = [&](int k, int i) -> double& { return vec[size_t(k) + size_t(i) * size_t(np)]; };
    auto product = [&](const double* v, double* out) {
        for (int k = 0; k < n; ++k) {
            double s = 0;
            for (int m = 0; m < n; ++m) s += (m <= k ? A(k, m) : A(m, k)) * v[m];
            out[k] = s;
        }
    };
    for (int i = 0; i < nv; ++i)
        for (int k = 0; k < n; ++k) V(k, i) = 1.0;
    std::vector<double> col(static_cast<size_t>(n));
    for (int i = 0; i < nv; ++i) {
        ev[i] = 0;
        for (int k = 0; k < n; ++k) col[size_t(k)] = V(k, i);
        product(col.data(), work);
        double ww = 0;
        for (int k = 0; k < n; ++k) ww += work[k] * work[k];
        // The start vector of ones may be mapped to almost nothing. That is so for a matrix built
        // by metric(), whose rows sum to zero, and a random start is taken instead; this uses up
        // draws from random().
        if (ww <= n * 1e-6 * 100)
            for (int k = 0; k < n; ++k) work[k] = random();
        bool converged = false;
        for (int pass = 0; pass < 500; ++pass) {
            product(work, col.data());
            double e = 0;
            for (int k = 0; k < n; ++k) e += col[size_t(k)] * work[k];
            const double previous = ev[i];
            ev[i] = e;
            double norm = 0;
            for (double v : col) norm += v * v;
            norm = std::sqrt(norm);
            for (int k = 0; k < n; ++k) V(k, i) = col[size_t(k)] / norm, work[k] = V(k, i);
            // ev[i] starts at 0, so the first pass shows a relative change of 1 and convergence
            // takes at least two passes.
            if (e != 0 && std::fabs((previous - e) / e) < 1e-6) {
                converged = true;
                break;
            }
        }
        if (!converged && mm_master()) fwrite(IOUNIT.iout, "(/,' POWER  --  Eigenvalue',I3,' not Fully Converged')", i + 1);
        for (int k = 0; k < n; ++k)
            for (int m = k; m < n; ++m) A(m, k) -= ev[i] * V(k, i) * V(m, i);
    }
}

// ---------------------------------------------------------------------------------------------
// Bounds

namespace {

// Both bounds share one square matrix: upper bounds above the diagonal, lower bounds below it. The
// four accessors that follow take the atoms in either order. B itself does not, so code that uses
// it directly has to keep i < j.
double& B(int i, int j) { return DISGEO.b(i, j); }
double upper(int i, int j) { return i == j ? 0.0 : i < j ? B(i, j) : B(j, i); }
double lower(int i, int j) { return i == j ? 0.0 : i < j ? B(j, i) : B(i, j); }
void set_upper(int i, int j, double v) { (i < j ? B(i, j) : B(j, i)) = v; }
void set_lower(int i, int j, double v) { (i < j ? B(j, i) : B(i, j)) = v; }

double dist2(int i, int j) {
    const double dx = ATOMST.x[size_t(i)] - ATOMST.x[size_t(j)], dy = ATOMST.y[size_t(i)] - ATOMST.y[size_t(j)],
                 dz = ATOMST.z[size_t(i)] - ATOMST.z[size_t(j)];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// Guards the MAXGEO by MAXGEO matrices. There is no false result: an oversized system ends in
// fatal(), so callers may ignore the return value.
bool dg_size_ok(const char* routine) {
    if (ATOMST.n <= MAXGEO) return true;
    if (mm_master())
        fwrite(IOUNIT.iout, "(/,1X,A,'  --  The Maximum of',I6,' Atoms',' for Distance Geometry has been Exceeded')",
               std::string(routine), MAXGEO);
    fatal();
}

// Tightens the pair bounds by the triangle inequality through each third atom k. k must be the
// outer loop, because pass k relies on bounds already improved through the atoms before it. If
// lower(i, k) is 5 and upper(j, k) is 2, then i and j are at least 3 apart.
void triangle() {
    dg_size_ok("TRIANGLE");
    const int n = ATOMST.n, iw = IOUNIT.iout;
    const bool master = mm_master();
    constexpr double eps = 1.0e-10;
    for (int k = 1; k <= n; ++k)
        for (int i = 1; i <= n - 1; ++i)
            for (int j = i + 1; j <= n; ++j) {
                // When k equals i or j, the zero returned for the diagonal makes the update leave
                // the pair as it is, so no special case is needed.
                const double lik = lower(i, k), uik = upper(i, k), ljk = lower(j, k), ujk = upper(j, k);
                const double lij = B(j, i), uij = B(i, j);
                const double l = std::max({lij, lik - ujk, ljk - uik});
                const double u = std::min(uij, uik + ujk);
                // The tolerance keeps rounding from being taken for a conflict. A lower bound that
                // really passes the upper one ends the run.
                if (l - u > eps) {
                    if (master) {
                        fwrite(iw, "(/,' TRIANGLE  --  Inconsistent Bounds;',' Geometrically Impossible')");
                        fwrite(iw, "(/,' Error at :',6X,2I6,3X,2F9.4)", i, j, l, u);
                        fwrite(iw, "(/,' Traced to :',5X,2I6,3X,2F9.4,/,17X,2I6,3X,2F9.4)", i, k, lik, uik, j, k, ljk,
                               ujk);
                    }
                    fatal();
                }
                if (l - lij > eps && master)
                    fwrite(iw, "(' TRIANGLE  --  Altered Lower Bound at',2X,2I6,3X,F9.4,' -->',F9.4)", i, j, lij, l);
                if (uij - u > eps && master)
                    fwrite(iw, "(' TRIANGLE  --  Altered Upper Bound at',2X,2I6,3X,F9.4,' -->',F9.4)", i, j, uij, u);
                B(j, i) = l;
                B(i, j) = u;
            }
}

// Shortest paths from root over bonds, 1-3 and 1-4 neighbours and restraints. up[j] is the
// smallest sum of upper bounds, and low[j] the best lower bound implied along the way. start, stop
// and list give the restraint partners of each atom. Atoms out of reach keep 1.0e6 and 0.
void minpath(int root, std::vector<double>& up, std::vector<double>& low, const std::vector<int32_t>& start,
             const std::vector<int32_t>& stop, const std::vector<int32_t>& list) {
    const int n = ATOMST.n;
    up.assign(size_t(n + 1), 1.0e6);
    low.assign(size_t(n + 1), 0.0);
    std::vector<bool> queued(size_t(n + 1), false);
    std::vector<int> queue;
    size_t head = 0;
    up[size_t(root)] = 0;
    queue.push_back(root);
    queued[size_t(root)] = true;
    std::vector<int> nb;
    while (head < queue.size()) {
        const int i = queue[head++];
        queued[size_t(i)] = false;
        nb.clear();
        for (int b = 1; b <= COUPLE.n12[size_t(i)]; ++b) nb.push_back(COUPLE.i12[size_t(i)][size_t(b)]);
        for (int a : COUPLE.i13[size_t(i)]) nb.push_back(a);
        for (int a : COUPLE.i14[size_t(i)]) nb.push_back(a);
        for (int p = start[size_t(i)]; p <= stop[size_t(i)]; ++p) nb.push_back(list[size_t(p)]);
        for (int j : nb) {
            if (j == root) continue;
            const double u = upper(i, j), l = lower(i, j);
            // j can be no farther from root than i plus the edge, and no nearer than the larger of
            // two differences. With l = 8, u = 9, up[i] = 3 and low[i] = 2, cu is 12 and cl is
            // max(5, -7) = 5.
            const double cu = up[size_t(i)] + u, cl = std::max(l - up[size_t(i)], low[size_t(i)] - u);
            bool changed = false;
            if (up[size_t(j)] > cu) up[size_t(j)] = cu, changed = true;
            if (low[size_t(j)] < cl) low[size_t(j)] = cl, changed = true;
            // An atom whose limits improve goes back into the queue, even if it was handled
            // before, so changes spread until nothing improves. The flag keeps it from waiting
            // there twice.
            if (changed && !queued[size_t(j)]) {
                queue.push_back(j);
                queued[size_t(j)] = true;
            }
        }
    }
}

// Sharpens the bounds with minpath() from each atom in turn, after indexing the restraints by
// atom. For restraints (3, 7) and (3, 9) the sorted list is 3, 3, 7, 9 and atom 3 gets the range 0
// to 1. The list then becomes partners: 7 and 9 for atom 3, and 3 for each of the others.
void geodesic() {
    dg_size_ok("GEODESIC");
    const int n = ATOMST.n;
    const int m = int(RESTRN.idfix.size());
    std::vector<int32_t> start(size_t(n + 1), 0), stop(size_t(n + 1), -1), list(size_t(2 * m)), key(size_t(2 * m));
    for (int r = 0; r < m; ++r) list[size_t(r)] = RESTRN.idfix[size_t(r)][0], list[size_t(m + r)] = RESTRN.idfix[size_t(r)][1];
    if (m > 0) sort3(2 * m, list.data(), key.data());
    // Running backwards leaves the first position of an atom in start, and running forwards leaves
    // the last in stop. Both must be done before list is overwritten with the partners.
    for (int p = 2 * m - 1; p >= 0; --p) start[size_t(list[size_t(p)])] = p;
    for (int p = 0; p < 2 * m; ++p) stop[size_t(list[size_t(p)])] = p;
    for (int p = 0; p < 2 * m; ++p) {
        const int from = key[size_t(p)] - 1;  // place before sorting
        list[size_t(p)] = from < m ? RESTRN.idfix[size_t(from)][1] : RESTRN.idfix[size_t(from - m)][0];
    }
    // Atoms without restraints keep the empty range start 0, stop -1.
    std::vector<double> up, low;
    for (int i = 1; i <= n; ++i) {
        minpath(i, up, low, start, stop, list);
        for (int j = i + 1; j <= n; ++j) {
            // The upper bound is replaced by the path length, not merged with the old value, while
            // the lower bound can only grow. Pairs that the network does not connect therefore end
            // with 1.0e6.
            B(i, j) = up[size_t(j)];
            B(j, i) = std::max(B(j, i), low[size_t(j)]);
        }
    }
}

// Restores consistency after the distance p-q has been fixed, without a full triangle() pass. It
// updates the bounds from p and q in local rows, notes in P and Q which atoms changed, and then
// checks just the pairs between the two lists. If the bounds were consistent before, other pairs
// have nothing to gain.
void trifix(int p, int q) {
    const int n = ATOMST.n;
    constexpr double eps = 1.0e-10;
    std::vector<double> up(size_t(n + 1)), lp(size_t(n + 1)), uq(size_t(n + 1)), lq(size_t(n + 1));
    for (int k = 1; k <= n; ++k) up[size_t(k)] = upper(p, k), lp[size_t(k)] = lower(p, k), uq[size_t(k)] = upper(q, k),
                                   lq[size_t(k)] = lower(q, k);
    std::vector<int> P, Q;
    std::vector<bool> inp(size_t(n + 1), false), inq(size_t(n + 1), false);
    for (int k = 1; k <= n; ++k) {
        if (up[size_t(k)] > uq[size_t(p)] + uq[size_t(k)] + eps) {
            up[size_t(k)] = uq[size_t(p)] + uq[size_t(k)];
            P.push_back(k), inp[size_t(k)] = true;
        }
        if (uq[size_t(k)] > up[size_t(k)] + up[size_t(q)] + eps) {
            uq[size_t(k)] = up[size_t(k)] + up[size_t(q)];
            Q.push_back(k), inq[size_t(k)] = true;
        }
    }
    // For a in P the shortest way to p runs through q, so up[a] + up[b] is the length of the path
    // a-q-p-b.
    for (int a : P)
        for (int b : Q)
            if (a != b) set_upper(a, b, std::min(upper(a, b), up[size_t(a)] + up[size_t(b)]));
    // Lower bounds depend on the upper bounds just tightened, so they come second. P and Q keep
    // their members and gain the atoms whose lower bound rose, because either kind of change can
    // raise the lower bound of a pair.
    for (int k = 1; k <= n; ++k) {
        double c = std::max(lq[size_t(k)] - uq[size_t(p)], lq[size_t(p)] - uq[size_t(k)]);
        if (c - eps > lp[size_t(k)]) {
            lp[size_t(k)] = c;
            if (!inp[size_t(k)]) P.push_back(k), inp[size_t(k)] = true;
        }
        c = std::max(lp[size_t(k)] - up[size_t(q)], lp[size_t(q)] - up[size_t(k)]);
        if (c - eps > lq[size_t(k)]) {
            lq[size_t(k)] = c;
            if (!inq[size_t(k)]) Q.push_back(k), inq[size_t(k)] = true;
        }
    }
    for (int a : P)
        for (int b : Q)
            if (a != b) set_lower(a, b, std::max({lower(a, b), lp[size_t(a)] - up[size_t(b)], lp[size_t(b)] - up[size_t(a)]}));
    // The local rows are written back last. Skipping k == p leaves the diagonal of the shared
    // matrix untouched.
    for (int k = 1; k <= n; ++k)
        if (k != p) set_upper(p, k, up[size_t(k)]), set_lower(p, k, lp[size_t(k)]);
    for (int k = 1; k <= n; ++k)
        if (k != q) set_upper(q, k, uq[size_t(k)]), set_lower(q, k, lq[size_t(k)]);
    if (INFORM.debug && mm_master())
        fwrite(IOUNIT.iout, "(' TRIFIX  --  Bounds Update for Atoms',2I6,' with',I8,' Searches')", p, q,
               int(P.size() * Q.size()));
}

// ---------------------------------------------------------------------------------------------
// Trial distances

namespace {
// Options for dstmat(), read from the keywords once and kept across calls until dstmat_reset().
// The meaning of count depends on the method: a number of atoms for havel and partial, a
// percentage of pairs for pairwise. mean also carries the corrections that dstmat() makes from
// call to call.
struct TrialSettings {
    bool read = false;
    std::string method = "pairwise";
    int32_t count = 0;
    double mean = 0, width = 0.15;
};
TrialSettings TRIAL;
}  // namespace

void dstmat_reset() { TRIAL = TrialSettings{}; }

// Fills dmx with one random distance per pair, chosen between its bounds. The metrizing methods
// fix one pair at a time in the bounds matrix and spread the choice with trifix(), so that later
// draws take account of it; the others leave the bounds alone. The original bounds are back in
// place on return.
void dstmat(std::vector<double>& dmx) {
    dg_size_ok("DSTMAT");
    const int n = ATOMST.n, iw = IOUNIT.iout;
    const bool master = mm_master(), verbose = INFORM.verbose && master;
    auto D = [&](int i, int j) -> double& { return dmx[size_t(i - 1) + size_t(j - 1) * MAXGEO]; };
    if (dmx.size() < size_t(MAXGEO) * MAXGEO) dmx.assign(size_t(MAXGEO) * MAXGEO, 0.0);
    TrialSettings& t = TRIAL;
    if (!t.read) {
        t.read = true;
        for (const std::string& line : KEYS.keyline) {
            int next = 1;
            std::string key = upcase(gettext(line, next));
            key.resize(size_t(trimtext(key)));
            if (key == "TRIAL-DISTANCE") {
                std::string w = lowcase(gettext(line, next));
                w.resize(size_t(trimtext(w)));
                t.method = w.substr(0, 8);
                t.count = getnumb(line, next);
            } else if (key == "TRIAL-DISTRIBUTION") {
                FreeList rest(std::string_view(line).substr(size_t(std::min<int>(next - 1, int(line.size())))));
                double v;
                if (rest.real(v)) t.mean = v;
            }
        }
        // A count that is missing or out of range turns into the default: all atoms for havel, 4
        // atoms for partial and 100 percent for pairwise.
        if (t.method == "havel" && (t.count <= 0 || t.count >= n - 1)) t.count = n;
        if (t.method == "partial" && (t.count <= 0 || t.count >= n - 1)) t.count = 4;
        if (t.method == "pairwise" && (t.count < 1 || t.count > 99)) t.count = 100;
        if (t.method == "random" || t.method == "partial" || t.method == "pairwise") {
            DISGEO.compact = 0;
            // The default mean falls as pathmax grows: a pathmax of 16 gives 1.65 / 2 = 0.825.
            if (t.mean == 0) t.mean = 1.65 / std::pow(DISGEO.pathmax, 0.25);
        }
    }
    const std::string& method = t.method;
    if (verbose) {
        setime();
        if (method == "classic") fwrite(iw, "(/,' Distance Matrix via Uniform Random',' Fractions without Metrization :')");
        else if (method == "random")
            fwrite(iw, "(/,' Distance Matrix Generated via Normal',' Fractions without Metrization :')");
        else if (method == "tricor") fwrite(iw, "(/,' Distance Matrix Generated via Triangle',' Correlated Fractions :')");
        else if ((method == "havel" && t.count < n) || method == "partial")
            fwrite(iw, "(/,' Distance Matrix Generated via',I4,'-Atom',' Partial Metrization :')", t.count);
        else if (method == "havel")
            fwrite(iw, "(/,' Distance Matrix Generated via Randomized',' Atom-Based Metrization :')");
        else if (method == "pairwise" && t.count <= 99)
            fwrite(iw, "(/,' Distance Matrix Generated via',I3,'%',' Random Pairwise Metrization :')", t.count);
        else fwrite(iw, "(/,' Distance Matrix Generated via Randomized',' Pairwise Metrization :')");
    }
    double mean = t.mean;
    const double width = 0.15;
    if (method == "random" || method == "partial" || method == "pairwise") {
        const double c = DISGEO.compact;
        // A positive compact from chksize() means that the last structure came out too large, so
        // the mean is lowered; a negative one raises it. A value of 25 lowers it by 0.02 * 5 =
        // 0.1. The result is stored in t.mean, so corrections add up over successive calls.
        mean = c >= 0 ? mean - 0.02 * std::sqrt(std::fabs(c)) : mean + 0.02 * std::sqrt(std::fabs(c));
        t.mean = mean;
        if (verbose) fwrite(iw, "(/,' Trial Distance Normal Distribution :',10X,F5.2,' +/-',F5.2)", mean, width);
    } else if (master) {
        fwrite(iw, "(/,' Trial Distances selected at Random from',' Uniform Distribution')");
    }
    // Metrization destroys the bounds, so copy_bounds() first saves them in D. exchange() then
    // puts the chosen distances into D and the saved bounds back into the shared matrix; a
    // metrizing branch must call both.
    auto exchange = [&]() {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) std::swap(D(i, j), B(i, j));
    };
    auto copy_bounds = [&]() {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) D(i, j) = B(i, j);
    };
    auto fix = [&](int i, int j, double d) {
        set_upper(i, j, d);
        set_lower(i, j, d);
    };
    if (method == "classic" || method == "random") {
        for (int i = 1; i <= n; ++i) D(i, i) = 0;
        for (int i = 1; i <= n - 1; ++i)
            for (int j = i + 1; j <= n; ++j) {
                const double f = method == "classic" ? random() : fracdist(mean, width);
                D(i, j) = D(j, i) = lower(i, j) + f * (upper(i, j) - lower(i, j));
            }
    } else if (method == "tricor") {
        for (int i = 1; i <= n; ++i) D(i, i) = 0;
        for (int i = 1; i <= n - 1; ++i)
            for (int j = i + 1; j <= n; ++j) D(i, j) = D(j, i) = random();
        // The raw fractions stay in the lower triangle while the averaged ones go into the upper,
        // so results already written do not feed later averages.
        auto r = [&](int a, int b) { return a > b ? D(a, b) : D(b, a); };  // the lower triangle
        for (int i = 1; i <= n - 1; ++i)
            for (int j = i + 1; j <= n; ++j) {
                double sum = 0, weight = 0;
                for (int k = 1; k <= n; ++k) {
                    if (k == i) continue;
                    // The pair's own fraction has weight 1, so the sum of weights cannot be zero.
                    if (k == j) {
                        sum += r(i, j), weight += 1.0;
                        continue;
                    }
                    const double uik = upper(i, k), ujk = upper(j, k), lik = lower(i, k), ljk = lower(j, k);
                    // If k lies much closer to j than to i, say with upper bounds 1.5 and 10, the
                    // distance i-j resembles i-k and that fraction counts with 0.9. In the last
                    // two cases a long distance on one side goes with a short one on the other, so
                    // the complement is used with weight 0.5.
                    if (0.2 * uik >= ujk) sum += 0.9 * r(i, k), weight += 0.9;
                    else if (0.2 * ujk >= uik) sum += 0.9 * r(j, k), weight += 0.9;
                    else if (lik >= 0.9 * ujk) sum += 0.5 * (1 - r(j, k)), weight += 0.5;
                    else if (ljk >= 0.9 * uik) sum += 0.5 * (1 - r(i, k)), weight += 0.5;
                }
                D(i, j) = sum / weight;
            }
        for (int i = 1; i <= n - 1; ++i)
            for (int j = i + 1; j <= n; ++j) D(i, j) = D(j, i) = lower(i, j) + D(i, j) * (upper(i, j) - lower(i, j));
    } else if (method == "havel" || method == "partial") {
        copy_bounds();
        std::vector<double> v(static_cast<size_t>(n));
        std::vector<int32_t> order(static_cast<size_t>(n));
        for (auto& x : v) x = random();
        sort2(n, v.data(), order.data());
        double sum = 0;
        for (int i = 1; i <= n - 1; ++i)
            for (int j = i + 1; j <= n; ++j) {
                const int a = order[size_t(i - 1)], b = order[size_t(j - 1)];
                const double gap = std::fabs(upper(a, b) - lower(a, b));
                const double f = method == "havel" ? random() : fracdist(mean, width);
                fix(a, b, lower(a, b) + f * gap);
                // Pairs led by the first count atoms of the random order update the other bounds.
                // The rest are drawn inside whatever bounds remain, and their gaps are summed for
                // the report.
                if (i <= t.count) trifix(a, b);
                else sum += gap;
            }
        exchange();
        if (verbose && t.count < n - 1)
            fwrite(iw, "(/,' Average Bound Gap after Partial Metrization :',3X,F12.4)",
                   sum / (double(n - t.count) * double(n - t.count - 1) / 2));
    } else if (method == "pairwise") {
        copy_bounds();
        const long npair = long(n) * (n - 1) / 2;
        const long m = std::lround(double(t.count) * double(npair) / 100.0);
        double sum = 0;
        // At 10 percent or less, pairs are picked one by one and those already fixed are passed
        // over. The scan for a pair that is still open is what stops the do loop below from
        // running forever.
        if (t.count <= 10) {
            for (long k = 0; k < m; ++k) {
                // No pair with a gap left: nothing more to metrize.
                bool any = false;
                for (int i = 1; i < n && !any; ++i)
                    for (int j = i + 1; j <= n && !any; ++j) any = lower(i, j) != upper(i, j);
                if (!any) break;
                int i, j;
                do {
                    i = int(random() * n) + 1;
                    j = int(random() * n) + 1;
                } while (i == j || lower(i, j) == upper(i, j));
                if (i > j) std::swap(i, j);
                fix(i, j, lower(i, j) + fracdist(mean, width) * (upper(i, j) - lower(i, j)));
                trifix(i, j);
            }
            for (int i = 1; i <= n - 1; ++i)
                for (int j = i + 1; j <= n; ++j) {
                    const double gap = upper(i, j) - lower(i, j);
                    if (gap == 0) continue;
                    sum += gap;
                    // The pairs left over are drawn without trifix(), so these distances need not
                    // agree with each other.
                    const double g = std::clamp(mean + width * normal(), 0.0, 1.0);
                    fix(i, j, lower(i, j) + g * gap);
                }
        } else {
            std::vector<double> v(static_cast<size_t>(npair));
            std::vector<int32_t> order(static_cast<size_t>(npair));
            for (auto& x : v) x = random();
            sort2(int(npair), v.data(), order.data());
            for (long k = 1; k <= npair; ++k) {
                const long number = order[size_t(k - 1)];
                // Turns a pair number into two atoms, counting (1,2), (1,3) and so on. For n = 4
                // and number 4 the root is sqrt(25) = 5, so i = (9 - 5) / 2 = 2 and j = 4 - 4 + 3
                // = 3. The 1.0e-10 keeps an exact integer from being cut down by rounding.
                const int i = int(((2.0 * n + 1) - std::sqrt(4.0 * n * (n - 1) - 8.0 * number + 9)) / 2 + 1.0e-10);
                const int j = int(number + long(n) * (1 - i) + long(i) * (i + 1) / 2);
                const double gap = upper(i, j) - lower(i, j);
                fix(i, j, lower(i, j) + fracdist(mean, width) * gap);
                if (k <= m) trifix(i, j);
                else sum += gap;
            }
        }
        exchange();
        if (verbose && m < npair)
            fwrite(iw, "(/,' Average Bound Gap after Partial Metrization :',3X,F12.4)", sum / double(npair - m));
    }
    if (verbose) {
        double e = 0;
        getime(e);
        fwrite(iw, "(/,' Time Required for Distance Matrix :',5X,F12.2,' seconds')", e);
    }
}

// ---------------------------------------------------------------------------------------------
// Error functions (the bounds matrix holds squared bounds while they run)

double bnderr(std::vector<double>& derivs) {
    // Penalty for the distance restraints. derivs must already hold 3n entries, and the gradient
    // is added to them. The limits in dfix are plain distances, unlike the matrix at this stage,
    // and are squared here for comparison with dist2().
    double e = 0;
    for (size_t r = 0; r < RESTRN.idfix.size(); ++r) {
        const int a = RESTRN.idfix[r][0], b = RESTRN.idfix[r][1];
        const double l = RESTRN.dfix[r][0], u = RESTRN.dfix[r][1], c = RESTRN.dfix[r][2];
        // Both limits are pulled inwards by 5 percent of their gap, at most 0.05, so limits 2 and
        // 5 act as 2.05 and 4.95. A restraint thus starts to pull a little before it is violated.
        const double w = 0.05 * std::min(u - l, 1.0);
        const double up = u - w, lo = l + w, u2 = up * up, l2 = lo * lo;
        const double s = dist2(a, b);
        double f = 0;
        if (s > u2) {
            const double v = (s - u2) / u2;
            e += 10 * c * v * v;
            // f is twice the derivative of the energy by the squared distance, so f times the
            // coordinate difference is the gradient. The other two branches follow the same
            // pattern.
            f = 40 * c * v / u2;
        } else if (s < l2 && l2 > 40.0) {
            // This form grows without limit as the two atoms approach, while the one in the next
            // branch does not go above 10 * c.
            const double v = (l2 - s) / s;
            e += 10 * c * v * v;
            f = -40 * c * v * l2 / (s * s);
        } else if (s < l2) {
            const double v = (l2 - s) / (l2 + s);
            e += 10 * c * v * v;
            f = -80 * c * v * l2 / ((l2 + s) * (l2 + s));
        } else {
            continue;
        }
        const double d[3] = {ATOMST.x[size_t(a)] - ATOMST.x[size_t(b)], ATOMST.y[size_t(a)] - ATOMST.y[size_t(b)],
                             ATOMST.z[size_t(a)] - ATOMST.z[size_t(b)]};
        for (int m = 0; m < 3; ++m) derivs[size_t(3 * (a - 1) + m)] += f * d[m], derivs[size_t(3 * (b - 1) + m)] -= f * d[m];
    }
    return e;
}

namespace {
void pair_force(std::vector<double>& derivs, int a, int b, double f) {
    const double d[3] = {ATOMST.x[size_t(a)] - ATOMST.x[size_t(b)], ATOMST.y[size_t(a)] - ATOMST.y[size_t(b)],
                         ATOMST.z[size_t(a)] - ATOMST.z[size_t(b)]};
    for (int m = 0; m < 3; ++m) derivs[size_t(3 * (a - 1) + m)] += f * d[m], derivs[size_t(3 * (b - 1) + m)] -= f * d[m];
}
}  // namespace

// Soft repulsion between atoms that are not 1-2, 1-3 or 1-4 neighbours. The bounds matrix must
// hold squared bounds. SHUNT.off and SHUNT.off2 are shared settings and keep the values written
// here after the return.
double vdwerr(std::vector<double>& derivs) {
    const int n = ATOMST.n;
    // The method of lights with a 3.6 Angstrom cutoff: candidate pairs lie within the cutoff
    // along each axis.
    SHUNT.off = 3.6;
    SHUNT.off2 = 3.6 * 3.6;
    const double cut = 3.6;
    std::vector<int> mark(size_t(n + 1), 0);
    double e = 0;
    for (int i = 1; i <= n; ++i) {
        // Neighbours are stamped with the number i, so mark needs no clearing between atoms: older
        // stamps simply do not match.
        for (int b = 1; b <= COUPLE.n12[size_t(i)]; ++b) mark[size_t(COUPLE.i12[size_t(i)][size_t(b)])] = i;
        for (int a : COUPLE.i13[size_t(i)]) mark[size_t(a)] = i;
        for (int a : COUPLE.i14[size_t(i)]) mark[size_t(a)] = i;
        for (int k = i + 1; k <= n; ++k) {
            if (mark[size_t(k)] == i) continue;
            const double dx = ATOMST.x[size_t(i)] - ATOMST.x[size_t(k)], dy = ATOMST.y[size_t(i)] - ATOMST.y[size_t(k)],
                         dz = ATOMST.z[size_t(i)] - ATOMST.z[size_t(k)];
            if (std::fabs(dx) > cut || std::fabs(dy) > cut || std::fabs(dz) > cut) continue;
            const double r = DISGEO.georad[size_t(i)] + DISGEO.georad[size_t(k)];
            // The contact limit is the smallest of the two squared bounds and the squared sum of
            // radii, so a pair whose bounds allow closer contact is not pushed beyond them.
            const double c = std::min(std::min(B(i, k), B(k, i)), r * r);
            const double s = dx * dx + dy * dy + dz * dz;
            if (s < c) {
                const double v = (c - s) / (c + s);
                e += v * v;
                pair_force(derivs, i, k, -8 * v * c / ((c + s) * (c + s)));
            }
        }
    }
    return e;
}

// Penalises bonds, angle ends and torsion ends that leave their bounds. Squared distances are
// compared directly with the matrix, so this works only while it holds squared bounds, as embed()
// arranges.
double locerr(std::vector<double>& derivs) {
    double e = 0;
    auto term = [&](int a, int b) {
        const double u2 = upper(a, b), l2 = lower(a, b), s = dist2(a, b);
        if (s > u2) {
            const double v = (s - u2) / u2;
            e += 10 * v * v;
            pair_force(derivs, a, b, 40 * v / u2);
        } else if (s < l2) {
            const double v = (l2 - s) / (l2 + s);
            e += 10 * v * v;
            pair_force(derivs, a, b, -80 * v * l2 / ((l2 + s) * (l2 + s)));
        }
    };
    for (int i = 1; i <= BOND.nbond; ++i) term(BOND.ibnd[size_t(i)][0], BOND.ibnd[size_t(i)][1]);
    for (int i = 1; i <= ANGLE.nangle; ++i) term(ANGLE.iang[size_t(i)][0], ANGLE.iang[size_t(i)][2]);
    for (int i = 1; i <= TORST.ntors; ++i) term(TORST.itors[size_t(i)][0], TORST.itors[size_t(i)][3]);
    return e;
}

namespace {
struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 at(int i) { return {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]}; }
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
void add(std::vector<double>& d, int i, V3 v, double f) {
    d[size_t(3 * (i - 1))] += f * v.x, d[size_t(3 * (i - 1) + 1)] += f * v.y, d[size_t(3 * (i - 1) + 2)] += f * v.z;
}
// Triple product of the vectors from d to a, b and c. Its sign flips in the mirror image, which is
// what tells the two hands of a centre apart.
double signed_volume(int a, int b, int c, int d) {
    const V3 rd = at(d);
    return dot(sub(at(a), rd), cross(sub(at(b), rd), sub(at(c), rd)));
}
constexpr double RADIAN = 57.29577951308232;
}  // namespace

// Pulls each signed volume towards the target recorded by chirin(), with an energy of 0.1 times
// the squared deviation. The gradient for a, b and c is the cross product of the other two edges,
// and d takes minus their sum, so shifting the whole group costs nothing.
double chirer(std::vector<double>& derivs) {
    double e = 0;
    for (int k = 1; k <= DISGEO.nchir; ++k) {
        const auto& q = DISGEO.ichir[size_t(k)];
        const int a = q[0], b = q[1], c = q[2], d = q[3];
        const V3 ad = sub(at(a), at(d)), bd = sub(at(b), at(d)), cd = sub(at(c), at(d));
        const double v = dot(ad, cross(bd, cd));
        const double dev = v - DISGEO.vchir[size_t(k)];
        e += 0.1 * dev * dev;
        const double f = 0.2 * dev;
        const V3 ga = cross(bd, cd), gb = cross(cd, ad), gc = cross(ad, bd);
        add(derivs, a, ga, f), add(derivs, b, gb, f), add(derivs, c, gc, f);
        add(derivs, d, {-(ga.x + gb.x + gc.x), -(ga.y + gb.y + gc.y), -(ga.z + gb.z + gc.z)}, f);
    }
    return e;
}

namespace {
// Angle at b of a-b-c (radians) and its derivatives with respect to a, b and c.
double angle_and_derivs(int a, int b, int c, V3& da, V3& db, V3& dc) {
    const V3 u = sub(at(a), at(b)), v = sub(at(c), at(b));
    const double lu = std::sqrt(dot(u, u)), lv = std::sqrt(dot(v, v));
    const double cosine = std::clamp(dot(u, v) / (lu * lv), -1.0, 1.0);
    const double theta = std::acos(cosine);
    // The floor avoids a division by zero when the three atoms lie in a line.
    const double sine = std::max(std::sin(theta), 1e-12);
    // d theta / d u = -(v/(lu lv) - cos u/lu^2) / sin
    da = {-(v.x / (lu * lv) - cosine * u.x / (lu * lu)) / sine, -(v.y / (lu * lv) - cosine * u.y / (lu * lu)) / sine,
          -(v.z / (lu * lv) - cosine * u.z / (lu * lu)) / sine};
    dc = {-(u.x / (lu * lv) - cosine * v.x / (lv * lv)) / sine, -(u.y / (lu * lv) - cosine * v.y / (lv * lv)) / sine,
          -(u.z / (lu * lv) - cosine * v.z / (lv * lv)) / sine};
    db = {-(da.x + dc.x), -(da.y + dc.y), -(da.z + dc.z)};
    return theta;
}
// Angle in degrees between the sides ab and bc: lengths 3, 4 and 5 give 90. Lengths that cannot
// form a triangle are clamped to 0 or 180.
double law_of_cosines(double ab, double bc, double ac) {
    return RADIAN * std::acos(std::clamp((ab * ab + bc * bc - ac * ac) / (2 * ab * bc), -1.0, 1.0));
}
// One correction is enough for the difference of two angles that lie within -180 to 180; 190
// becomes -170.
double wrap180(double d) {
    if (d > 180) d -= 360;
    else if (d < -180) d += 360;
    return d;
}
}  // namespace

// Penalty for the torsion restraints and for the two bond angles along each of them. The angles
// come first, so they count even when the torsion itself is skipped as undefined or already in
// range. The bounds matrix must hold squared bounds.
double torser(std::vector<double>& derivs) {
    double e = 0;
    // The energy is 0.01 times the square of a deviation in degrees, but the gradient vectors are
    // in radians; the factor is therefore 2 * 0.01 * 57.2958.
    const double scale = 0.01 * 114.59155902616465;
    for (size_t r = 0; r < RESTRN.itfix.size(); ++r) {
        const auto& q = RESTRN.itfix[r];
        const int a = q[0], b = q[1], c = q[2], d = q[3];
        const double lo = RESTRN.tfix[r][0], hi = RESTRN.tfix[r][1];
        auto bend = [&](int p, int m, int s) {
            const V3 cr = cross(sub(at(m), at(p)), sub(at(s), at(m)));
            if (dot(cr, cr) == 0) return;
            V3 dp, dm, ds;
            const double theta = RADIAN * angle_and_derivs(p, m, s, dp, dm, ds);
            // The largest allowed angle is worked out from the three upper bounds and the smallest
            // from the three lower ones. The roots undo the squaring of the matrix.
            const double tmax = law_of_cosines(std::sqrt(upper(p, m)), std::sqrt(upper(m, s)), std::sqrt(upper(p, s)));
            const double tmin = law_of_cosines(std::sqrt(lower(p, m)), std::sqrt(lower(m, s)), std::sqrt(lower(p, s)));
            double delta = 0;
            if (theta > tmax) delta = theta - tmax;
            else if (theta < tmin) delta = theta - tmin;
            e += 0.01 * delta * delta;
            add(derivs, p, dp, scale * delta), add(derivs, m, dm, scale * delta), add(derivs, s, ds, scale * delta);
        };
        bend(a, b, c);
        bend(b, c, d);
        const V3 ba = sub(at(b), at(a)), cb = sub(at(c), at(b)), dc = sub(at(d), at(c));
        const V3 t = cross(ba, cb), u = cross(cb, dc);
        const double tt = dot(t, t), uu = dot(u, u);
        // Three atoms in a line define no plane, so the torsion has no value and is passed over.
        if (tt * uu == 0) continue;
        double phi = RADIAN * std::acos(std::clamp(dot(t, u) / std::sqrt(tt * uu), -1.0, 1.0));
        if (dot(cb, cross(t, u)) < 0) phi = -phi;
        // When lo exceeds hi the range runs through 180: for 170 to -170, both 175 and -175 are
        // inside. An angle of -160 lies 10 from hi and 30 from lo, so hi becomes the target and
        // delta is 10.
        const bool inside = lo <= hi ? (phi > lo && phi < hi) : (phi > lo || phi < hi);
        if (inside) continue;
        const double dhi = std::fabs(wrap180(phi - hi)), dlo = std::fabs(wrap180(phi - lo));
        const double target = dhi <= dlo ? hi : lo;
        const double delta = wrap180(phi - target);
        e += 0.01 * delta * delta;
        // Derivatives of the dihedral (radians) with respect to the four atoms.
        const double rcb = std::sqrt(dot(cb, cb));
        const V3 dt = cross(t, cb), du = cross(u, cb);
        const V3 dedt = {dt.x / (tt * rcb), dt.y / (tt * rcb), dt.z / (tt * rcb)};
        const V3 dedu = {-du.x / (uu * rcb), -du.y / (uu * rcb), -du.z / (uu * rcb)};
        const V3 ca = sub(at(c), at(a)), db = sub(at(d), at(b));
        const V3 ga = cross(dedt, cb);
        const V3 gb = {cross(ca, dedt).x + cross(dedu, dc).x, cross(ca, dedt).y + cross(dedu, dc).y,
                       cross(ca, dedt).z + cross(dedu, dc).z};
        const V3 gc = {cross(dedt, ba).x + cross(db, dedu).x, cross(dedt, ba).y + cross(db, dedu).y,
                       cross(dedt, ba).z + cross(db, dedu).z};
        const V3 gd = cross(dedu, cb);
        const double f = scale * delta;
        add(derivs, a, ga, f), add(derivs, b, gb, f), add(derivs, c, gc, f), add(derivs, d, gd, f);
    }
    return e;
}

namespace {
void unpack(const std::vector<double>& v) {
    for (int i = 1; i <= ATOMST.n; ++i)
        ATOMST.x[size_t(i)] = v[size_t(3 * i - 3)], ATOMST.y[size_t(i)] = v[size_t(3 * i - 2)],
        ATOMST.z[size_t(i)] = v[size_t(3 * i - 1)];
}
void pack(std::vector<double>& v) {
    v.assign(size_t(3 * ATOMST.n), 0.0);
    for (int i = 1; i <= ATOMST.n; ++i)
        v[size_t(3 * i - 3)] = ATOMST.x[size_t(i)], v[size_t(3 * i - 2)] = ATOMST.y[size_t(i)],
        v[size_t(3 * i - 1)] = ATOMST.z[size_t(i)];
}
// Common core of the three objectives. It copies v into the shared coordinates, because the error
// terms read them there, clears the gradient and sums the terms. Stage 0 has local geometry and
// torsions, stage 1 adds restraints and chirality, and stage 2 adds contacts.
double error_sum(std::vector<double>& v, std::vector<double>& g, int stage) {
    unpack(v);
    g.assign(size_t(3 * ATOMST.n), 0.0);
    double e = 0;
    if (stage >= 1) e += bnderr(g);
    if (stage >= 2) e += vdwerr(g);
    e += locerr(g);
    if (stage >= 1) e += chirer(g);
    e += torser(g);
    return e;
}
}  // namespace

double initer(std::vector<double>& v, std::vector<double>& g) { return error_sum(v, g, 0); }
double miderr(std::vector<double>& v, std::vector<double>& g) { return error_sum(v, g, 1); }
double toterr(std::vector<double>& v, std::vector<double>& g) { return error_sum(v, g, 2); }

// Minimises the objective chosen by mode, starting from the shared coordinates. The output and
// iteration settings it changes stay changed. A mode that matches none of the three leaves value
// as it was.
void refine(const std::string& mode, double& value, double criterion) {
    std::vector<double> v;
    pack(v);
    OUTPUTT.coordtype = "none";
    OUTPUTT.savecycle = true;
    const int nvar = 3 * ATOMST.n;
    MINIMA.maxiter = 2 * nvar;
    MINIMA.iwrite = 0;
    const std::string m = fitted(mode, 7);
    if (m == "initial") lmqn(nvar, v, value, criterion, initer, Saver(writeout));
    else if (m == "middle ") lmqn(nvar, v, value, criterion, miderr, Saver(writeout));
    else if (m == "final  ") lmqn(nvar, v, value, criterion, toterr, Saver(writeout));
    // Evaluations overwrite the shared coordinates with trial points, so the final v has to be
    // copied back.
    unpack(v);
}

// S-shaped curve from 0 at x = 0 to 1 at x = 1, passing 0.5 in the middle. At beta 0 emax and emin
// coincide and the rescaling would divide by zero, so x itself is returned.
double sigmoid(double beta, double x) {
    if (beta == 0) return x;
    const double emax = 1 / (1 + std::exp(-beta)), emin = 1 / (1 + std::exp(beta));
    const double e = 1 / (1 + std::exp(beta * (2 * x - 1)));
    return (emax - e) / (emax - emin);
}

// Molecular dynamics with velocity Verlet steps, on the same objectives as refine(). v and a go in
// and out, so a second call can carry on the motion. Starting from zero v and a, the first step
// moves nothing and just sets the accelerations.
void explore(const std::string& mode, int nstep, double dt, double mass, double temp_start, double temp_stop,
             std::vector<double>& v, std::vector<double>& a) {
    const int n = ATOMST.n, nvar = 3 * n, iw = IOUNIT.iout;
    const bool master = mm_master(), verbose = INFORM.verbose && master;
    const std::string m = fitted(mode, 7);
    const Objective f = m == "initial" ? Objective(initer) : m == "middle " ? Objective(miderr) : Objective(toterr);
    std::vector<double> x, g, move(static_cast<size_t>(nvar));
    pack(x);
    v.resize(size_t(nvar), 0.0);
    a.resize(size_t(nvar), 0.0);
    if (master) {
        fwrite(iw, "(/,' Molecular Dynamics Simulated Annealing Refinement :')");
        fwrite(iw, "(/,' Steps:',I6,3X,'Time/Step:',F6.3,' ps',3X,'LogMass:',F5.2,3X,'Temp:',F6.1,' to',F6.1)", nstep,
               dt * 1.0e12, std::log10(mass), temp_start, temp_stop);
    }
    auto kinetic = [&]() {
        double s = 0;
        for (double u : v) s += u * u;
        return 1.1950286806883364e-27 * mass * s;
    };
    double e = f(x, g);
    double k = kinetic(), temp = 2 * k / (nvar * 0.00198717623);
    const double e0 = k + e;
    if (verbose) {
        fwrite(iw, "(/,' MD Step    E Total   E Potential   E Kinetic','     Temp    MaxMove   RMS Move',/)");
        fwrite(iw, "(I6,2F13.4,F12.4,F11.2)", 0, e0, e, k, temp);
    }
    for (int s = 1; s <= nstep; ++s) {
        double big = 0, rms = 0;
        for (int i = 0; i < nvar; ++i) {
            // The move is kept so that the last step can be taken back if the run becomes
            // unstable.
            move[size_t(i)] = v[size_t(i)] * dt + a[size_t(i)] * dt * dt / 2;
            x[size_t(i)] += move[size_t(i)];
            v[size_t(i)] += a[size_t(i)] * dt / 2;
            big = std::max(big, std::fabs(move[size_t(i)]));
            rms += move[size_t(i)] * move[size_t(i)];
        }
        rms = std::sqrt(rms / nvar);
        e = f(x, g);
        for (int i = 0; i < nvar; ++i) {
            a[size_t(i)] = -4.184e26 * g[size_t(i)] / mass;
            v[size_t(i)] += a[size_t(i)] * dt / 2;
        }
        k = kinetic();
        temp = 2 * k / (nvar * 0.00198717623);
        if (temp == 0) temp = 0.1;
        const double sg = sigmoid(3.5, double(s) / nstep);
        // Over the run the coupling time shortens towards 10 dt and the target slides from the
        // start to the stop temperature. With dt / tau = 0.1, target 200 and temp 100, velocities
        // are scaled by sqrt(1.1) = 1.049. dt / tau does not exceed 0.1, so the argument of the
        // root stays positive.
        const double tau = sg * (10 * dt) + (1 - sg) * (100 * dt);
        const double target = sg * temp_stop + (1 - sg) * temp_start;
        const double scale = std::sqrt(1 + (dt / tau) * (target / temp - 1));
        for (double& u : v) u *= scale;
        const double total = k + e;
        if (verbose && s % 100 == 0) fwrite(iw, "(I6,2F13.4,F12.4,F11.2,2F10.4)", s, total, e, k, temp, big, rms);
        // A rise in total energy of more than one unit per atom since the start counts as
        // unstable. The last move is undone and the loop ends early; v and a are not rolled back.
        if (total - e0 > n) {
            for (int i = 0; i < nvar; ++i) x[size_t(i)] -= move[size_t(i)];
            if (verbose && s % 100 != 0) fwrite(iw, "(I6,2F13.4,F12.4,F11.2,2F10.4)", s, total, e, k, temp, big, rms);
            if (master)
                fwrite(iw, "(/,' EXPLORE  --  Simulated Annealing Unstable;',' Switching to Minimization')");
            break;
        }
    }
    unpack(x);
}

// Compares the coordinates with the bounds and then with the restraints. The matrix must hold
// plain distances, so this must not be called while embed() has it squared. The RMS divides by the
// number of all pairs, satisfied ones included.
void rmserror(const std::string& label) {
    const int n = ATOMST.n, iw = IOUNIT.iout;
    const bool master = mm_master();
    const long npair = long(n) * (n - 1) / 2;
    int nup = 0, nlo = 0, iup = 0, jup = 0, ilo = 0, jlo = 0;
    double sum = 0, mup = 0, mlo = 0;
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            const double d = std::sqrt(dist2(i, j));
            const double hi = d - B(i, j), lo = B(j, i) - d;
            if (hi > 0) {
                ++nup, sum += hi * hi;
                if (hi > mup) mup = hi, iup = i, jup = j;
            }
            if (lo > 0) {
                ++nlo, sum += lo * lo;
                if (lo > mlo) mlo = lo, ilo = i, jlo = j;
            }
        }
    const double rms = npair > 0 ? std::sqrt(sum / double(npair)) : 0.0;
    if (master) {
        fwrite(iw, "(/,' Fit to Bounds ',A)", label.substr(0, size_t(trimtext(label))));
        fwrite(iw, "(/,' Num Upper Bound Violations :',4X,I11,'  of ',I12,/,' Num Lower Bound Violations :',4X,I11,"
                   "'  of ',I12,/,' Max Upper Bound Violation :',4X,F12.4,'  at ',2I6,/,' Max Lower Bound Violation :',"
                   "4X,F12.4,'  at ',2I6,/,' RMS Deviation from Bounds :',4X,F12.4)",
               nup, int32_t(npair), nlo, int32_t(npair), mup, iup, jup, mlo, ilo, jlo, rms);
    }
    const size_t nr = RESTRN.idfix.size();
    if (nr == 0) return;
    nup = nlo = iup = jup = ilo = jlo = 0;
    sum = mup = mlo = 0;
    for (size_t r = 0; r < nr; ++r) {
        const int a = RESTRN.idfix[r][0], b = RESTRN.idfix[r][1];
        const double d = std::sqrt(dist2(a, b));
        if (d < RESTRN.dfix[r][0]) {
            const double v = RESTRN.dfix[r][0] - d;
            ++nlo, sum += v * v;
            if (v > mlo) mlo = v, ilo = a, jlo = b;
        } else if (d > RESTRN.dfix[r][1]) {
            const double v = d - RESTRN.dfix[r][1];
            ++nup, sum += v * v;
            if (v > mup) mup = v, iup = a, jup = b;
        }
    }
    if (master)
        fwrite(iw, "(/,' Num Upper Restraint Violations :',I11,'  of ',I12,/,' Num Lower Restraint Violations :',I11,"
                   "'  of ',I12,/,' Max Upper Restraint Violation :',F12.4,'  at ',2I6,/,' Max Lower Restraint "
                   "Violation :',F12.4,'  at ',2I6,/,' RMS Restraint Dist Violation : ',F12.4)",
               nup, int32_t(nr), nlo, int32_t(nr), mup, iup, jup, mlo, ilo, jlo, std::sqrt(sum / double(nr)));
}

// Moves the atoms towards the trial distances with 20 passes of constant-weight majorization,
// which also centres them on the origin. dmx must hold each distance in both triangles, because
// every atom sums over all the others.
void majorize(const std::vector<double>& dmx) {
    const int n = ATOMST.n, iw = IOUNIT.iout;
    const bool verbose = INFORM.verbose && mm_master();
    auto T = [&](int i, int j) { return dmx[size_t(i - 1) + size_t(j - 1) * MAXGEO]; };
    const double npair = double(n) * (n - 1) / 2;
    auto errors = [&](double& rms, double& ave) {
        double s2 = 0, sp = 0;
        for (int i = 1; i < n; ++i)
            for (int j = i + 1; j <= n; ++j) {
                const double e = std::sqrt(dist2(i, j)) - T(i, j);
                s2 += e * e;
                sp += e / T(i, j);
            }
        rms = std::sqrt(s2 / npair);
        ave = 100 * sp / npair;
    };
    double rms, ave;
    if (verbose) {
        setime();
        errors(rms, ave);
        fwrite(iw, "(/,' Majorization to Trial Distances using',' Constant Weights :',/,/,4X,'Iteration',6X,"
                   "'RMS Error',5X,'Ave % Error',/)");
        fwrite(iw, "(5X,I5,2F16.4)", 0, rms, ave);
    }
    std::vector<double> nx(size_t(n + 1)), ny(size_t(n + 1)), nz(size_t(n + 1));
    for (int pass = 1; pass <= 20; ++pass) {
        for (int i = 1; i <= n; ++i) {
            double bii = 0, sx = 0, sy = 0, sz = 0;
            for (int k = 1; k <= n; ++k) {
                if (k == i) continue;
                const double d = std::sqrt(dist2(i, k));
                // A neighbour counts by the ratio of trial to actual distance. If the ratio is 1
                // everywhere, the pass just gives back the current coordinates, centred.
                const double bik = -T(i, k) / d;
                bii -= bik;
                sx += bik * ATOMST.x[size_t(k)], sy += bik * ATOMST.y[size_t(k)], sz += bik * ATOMST.z[size_t(k)];
            }
            // New positions are held apart until the pass is done, so that each atom works from
            // the old ones.
            nx[size_t(i)] = sx + bii * ATOMST.x[size_t(i)];
            ny[size_t(i)] = sy + bii * ATOMST.y[size_t(i)];
            nz[size_t(i)] = sz + bii * ATOMST.z[size_t(i)];
        }
        double cx = 0, cy = 0, cz = 0;
        for (int i = 1; i <= n; ++i) cx += nx[size_t(i)], cy += ny[size_t(i)], cz += nz[size_t(i)];
        for (int i = 1; i <= n; ++i) {
            ATOMST.x[size_t(i)] = (n * nx[size_t(i)] - cx) / (double(n) * n);
            ATOMST.y[size_t(i)] = (n * ny[size_t(i)] - cy) / (double(n) * n);
            ATOMST.z[size_t(i)] = (n * nz[size_t(i)] - cz) / (double(n) * n);
        }
        if (verbose && pass % 5 == 0) {
            errors(rms, ave);
            fwrite(iw, "(5X,I5,2F16.4)", pass, rms, ave);
        }
    }
    if (verbose) {
        rmserror("after Majorization :");
        double rg;
        gyrate(rg);
        fwrite(iw, "(/,' Radius of Gyration of the System :',10X,F16.4)", rg);
        double e;
        getime(e);
        fwrite(iw, "(/,' Time Required for Majorization :',8X,F12.2,' seconds')", e);
    }
}

// ---------------------------------------------------------------------------------------------
// Embedding

void chirin() {
    const bool say = INFORM.verbose && mm_master() && DISGEO.nchir > 0;
    if (say) {
        fwrite(IOUNIT.iout, "(/,' Chirality and Planarity Constraints :')");
        fwrite(IOUNIT.iout, "(/,18X,'Atom Numbers',12X,'Signed Volume',/)");
    }
    for (int k = 1; k <= DISGEO.nchir; ++k) {
        const auto& q = DISGEO.ichir[size_t(k)];
        const double v = signed_volume(q[0], q[1], q[2], q[3]);
        // The coordinates present at the call supply the target volumes, so they must have the
        // wanted handedness when this runs. A volume below 1.0 in magnitude is taken as planar and
        // gets the target 0.
        DISGEO.vchir[size_t(k)] = std::fabs(v) >= 1.0 ? v : 0.0;
        if (say) fwrite(IOUNIT.iout, "(I6,5X,4I6,5X,F12.4)", k, q[0], q[1], q[2], q[3], DISGEO.vchir[size_t(k)]);
    }
}

// Turns the trial distances into the metric matrix, in place and in the lower triangle; the part
// above the diagonal keeps the distances, which embed() needs later. Two atoms 2 apart give r = 1,
// squared centre distances of 1, diagonal entries of 1 and an off-diagonal entry of -1.
void metric(std::vector<double>& gmx, int& nneg) {
    const int n = ATOMST.n, iw = IOUNIT.iout;
    auto G = [&](int i, int j) -> double& { return gmx[size_t(i - 1) + size_t(j - 1) * MAXGEO]; };
    double total = 0;
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) {
            G(i, j) = G(i, j) * G(i, j);
            if (i != j) total += G(i, j);
        }
    const double r = total / (double(n) * n);
    std::vector<double> dc(size_t(n + 1)), signed_dc(size_t(n + 1));
    nneg = 0;
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int j = 1; j <= n; ++j) s += i >= j ? G(i, j) : G(j, i);
        // Squared distance to the centroid, found from the distances alone. It comes out negative
        // when the trial distances fit no real arrangement; nneg counts these cases so that
        // embed() can draw again.
        dc[size_t(i)] = s / n - r;
        if (dc[size_t(i)] < 0) ++nneg;
        signed_dc[size_t(i)] = std::copysign(std::sqrt(std::fabs(dc[size_t(i)])), dc[size_t(i)]);
    }
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) G(i, j) = 0.5 * (dc[size_t(i)] + dc[size_t(j)] - G(i, j));
    if (INFORM.verbose && mm_master()) {
        fwrite(iw, "(/,' Radius of Gyration of the System :',10X,F16.4)", std::sqrt(r));
        if (INFORM.debug || n <= 129) {
            fwrite(iw, "(/,' Atomic Distances to the Center of Mass :',/)");
            fwrite(iw, "(6F13.4)", std::span<const double>(signed_dc.data() + 1, size_t(n)));
        }
    }
}

// Gets the three eigenpairs of largest magnitude from the lower triangle. valid means that none is
// negative, since coords() needs their square roots.
void eigen(double evl[3], std::vector<double>& evc, const std::vector<double>& dmx, bool& valid) {
    const int n = ATOMST.n, iw = IOUNIT.iout;
    const bool verbose = INFORM.verbose && mm_master();
    if (verbose) setime();
    evc.assign(size_t(MAXGEO) * 3, 0.0);
    std::vector<double> work(static_cast<size_t>(n));
    power(n, MAXGEO, 3, dmx.data(), evl, evc.data(), work.data());
    valid = evl[0] >= 0 && evl[1] >= 0 && evl[2] >= 0;
    if (verbose) {
        fwrite(iw, "(/,' Eigenvalues from Metric Matrix :',/)");
        fwrite(iw, "(5F15.4)", evl[0], evl[1], evl[2]);
    }
    if (INFORM.debug && mm_master()) {
        fwrite(iw, "(/,' Eigenvectors from Metric Matrix :',/)");
        for (int i = 0; i < n; ++i)
            fwrite(iw, "(5F15.4)", evc[size_t(i)], evc[size_t(i + MAXGEO)], evc[size_t(i + 2 * MAXGEO)]);
    }
    if (verbose) {
        double e;
        getime(e);
        fwrite(iw, "(/,' Time Required for Eigenvalues :',9X,F12.2,' seconds')", e);
    }
}

void coords(double evl[3], std::vector<double>& evc) {
    const int n = ATOMST.n;
    for (int k = 0; k < 3; ++k) {
        // Scaling an eigenvector by the root of its eigenvalue gives one Cartesian axis. The
        // absolute value yields coordinates even from an invalid set, which embed() accepts on its
        // third try. evl is left holding the roots.
        evl[k] = std::sqrt(std::fabs(evl[k]));
        for (int i = 0; i < n; ++i) evc[size_t(i + k * MAXGEO)] *= evl[k];
    }
    for (int i = 1; i <= n; ++i) {
        ATOMST.x[size_t(i)] = evc[size_t(i - 1)];
        ATOMST.y[size_t(i)] = evc[size_t(i - 1 + MAXGEO)];
        ATOMST.z[size_t(i)] = evc[size_t(i - 1 + 2 * MAXGEO)];
    }
    if (INFORM.verbose && mm_master()) {
        rmserror("after Projection to 3-Dimensions :");
        double rg;
        gyrate(rg);
        fwrite(IOUNIT.iout, "(/,' Radius of Gyration of the System :',10X,F16.4)", rg);
    }
}

// Measures whether the structure is too large or too small, leaving out 1-2, 1-3 and 1-4 pairs.
// With 1000 pairs, 300 above and 50 below their bounds, compact is 25. dstmat() uses it to shift
// the mean fraction. The bounds must be plain distances here.
void chksize() {
    const int n = ATOMST.n;
    int longer = 0, shorter = 0, skipped = 0;
    std::vector<int> mark(size_t(n + 1), 0);
    for (int i = 1; i < n; ++i) {
        for (int b = 1; b <= COUPLE.n12[size_t(i)]; ++b) mark[size_t(COUPLE.i12[size_t(i)][size_t(b)])] = i;
        for (int a : COUPLE.i13[size_t(i)]) mark[size_t(a)] = i;
        for (int a : COUPLE.i14[size_t(i)]) mark[size_t(a)] = i;
        for (int j = i + 1; j <= n; ++j) {
            if (mark[size_t(j)] == i) {
                ++skipped;
                continue;
            }
            const double s = dist2(i, j);
            if (s > B(i, j) * B(i, j)) ++longer;
            else if (s < B(j, i) * B(j, i)) ++shorter;
        }
    }
    const double pairs = double(n) * (n - 1) / 2 - skipped;
    DISGEO.compact = pairs > 0 ? 100.0 * (longer - shorter) / pairs : 0.0;
    if (INFORM.verbose && mm_master())
        fwrite(IOUNIT.iout, "(/,' Index of Structure Expansion/Compaction :',7X,F12.4)", DISGEO.compact);
}

// Prints a matrix as a character map, with symbols off the diagonal and digits 0 to 9 on it. The
// two triangles have separate scales because they may hold different quantities, as in dmdump().
void grafic(int n, int ld, const std::vector<double>& a, const std::string& title) {
    const int iw = IOUNIT.iout;
    auto A = [&](int i, int j) { return a[size_t(i - 1) + size_t(j - 1) * size_t(ld)]; };
    const int width = n < 54 ? 54 : std::min(n, 130);
    const std::string rule(size_t(width), '-');
    fwrite(iw, "(/,1X,A)", rule);
    fwrite(iw, "(/,1X,A60)", fitted(title, 60));
    double amin = 1.0e6, amax = -1.0e6, dmin = 1.0e6, dmax = -1.0e6, bmin = 1.0e6, bmax = -1.0e6;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            const double v = A(i, j);
            if (j > i) amin = std::min(amin, v), amax = std::max(amax, v);
            else if (j == i) dmin = std::min(dmin, v), dmax = std::max(dmax, v);
            else bmin = std::min(bmin, v), bmax = std::max(bmax, v);
        }
    fwrite(iw, "(/,' Range of Above Diag Elements : ',F13.4,' to',F13.4,/,' Range of Diagonal Elements :   ',F13.4,"
               "' to',F13.4,/,' Range of Below Diag Elements : ',F13.4,' to',F13.4)",
           amin, amax, dmin, dmax, bmin, bmax);
    fwrite(iw, "(/,A)", std::string(" Symbol Magnitude Ordering :") + std::string(14, ' ') + "# > X > + > . > ' '");
    // A flat or empty triangle has no usable range, so the step becomes 1.0.
    const double astep = amax > amin ? 0.2 * (amax - amin) : 1.0, bstep = bmax > bmin ? 0.2 * (bmax - bmin) : 1.0;
    const double dstep = dmax > dmin ? (dmax - dmin) / 9 : 1.0;
    auto symbol = [](double m, double lo, double step) {
        if (m <= lo + step) return ' ';
        if (m <= lo + 2 * step) return '.';
        if (m <= lo + 3 * step) return '+';
        if (m <= lo + 4 * step) return 'X';
        return '#';
    };
    for (int first = 1; first <= n; first += 130) {
        if (first > 1) fwrite(iw, "()");
        const int last = std::min(n, first + 129);
        for (int i = 1; i <= n; ++i) {
            std::string row;
            for (int j = first; j <= last; ++j) {
                const double v = A(i, j);
                if (j > i) row.push_back(symbol(std::fabs(v), amin, astep));
                else if (j < i) row.push_back(symbol(std::fabs(v), bmin, bstep));
                else row.push_back(char('0' + std::clamp(int(std::lround((v - dmin) / dstep)), 0, 9)));
            }
            fwrite(iw, "(1X,A)", row);
        }
        fwrite(iw, "(/,1X,A)", rule);
    }
}

// Overwrites dmx with a summary of the result: distances above the diagonal, bound violations
// below it and the distance to the centroid on it. The bounds must be plain distances again by
// now.
void dmdump(std::vector<double>& dmx) {
    const int n = ATOMST.n;
    auto D = [&](int i, int j) -> double& { return dmx[size_t(i - 1) + size_t(j - 1) * MAXGEO]; };
    for (int i = 1; i <= n; ++i) D(i, i) = 0;
    double sum = 0;
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            const double d = std::sqrt(dist2(i, j));
            D(i, i) += d * d, D(j, j) += d * d, sum += d * d;
            D(i, j) = d;
            D(j, i) = d > B(i, j) ? d - B(i, j) : d < B(j, i) ? B(j, i) - d : 0.0;
        }
    // Same relation as in metric(). The max keeps a slightly negative rounding result away from
    // the root.
    for (int i = 1; i <= n; ++i) D(i, i) = std::sqrt(std::max(0.0, D(i, i) / n - sum / (double(n) * n)));
    if (mm_master()) grafic(n, MAXGEO, dmx, "Final Dist Matrix Above; DCM on Diag; Error Below :");
}

namespace {
std::vector<double> TRIAL_MATRIX;
}

// Builds one structure from the bounds: trial distances, metric matrix, projection to three
// dimensions, majorization, choice of hand and refinement. The result is left in the shared
// coordinates. The bounds come back as plain distances, apart from rounding in the square and
// root.
void embed() {
    dg_size_ok("EMBED");
    const int n = ATOMST.n, iw = IOUNIT.iout;
    const bool master = mm_master();
    std::vector<double>& dmx = TRIAL_MATRIX;
    dmx.assign(size_t(MAXGEO) * MAXGEO, 0.0);
    auto D = [&](int i, int j) -> double& { return dmx[size_t(i - 1) + size_t(j - 1) * MAXGEO]; };
    double evl[3];
    std::vector<double> evc;
    bool valid = false;
    int pass = 0;
    while (!valid) {
        int nneg = 0;
        for (int t = 0; t < 3; ++t) {
            dstmat(dmx);
            metric(dmx, nneg);
            // The correction from the previous structure has already been worked into the stored
            // mean, so clearing it keeps a redraw from applying it twice.
            DISGEO.compact = 0;
            if (nneg <= 2) break;
        }
        if (INFORM.verbose && master && nneg > 2)
            fwrite(iw, "(/,' EMBED  --  Warning, Using Metric Matrix',' with',I4,' Negative Distances')", nneg);
        ++pass;
        eigen(evl, evc, dmx, valid);
        // Coordinates are made even from an invalid set, because the third pass accepts whatever
        // it has.
        coords(evl, evc);
        if (pass == 3 && !valid) {
            valid = true;
            if (INFORM.verbose && master) fwrite(iw, "(/,' EMBED  --  Warning, Using Poor Initial',' Coordinates')");
        }
    }
    // Must run before majorization changes the coordinates. Its result steers the trial distances
    // of the next embed() call.
    chksize();
    for (int i = 1; i <= n; ++i) {
        D(i, i) = 0;
        // The lower triangle still holds the metric matrix, so it is refilled with distances
        // before majorize() reads it.
        for (int j = i + 1; j <= n; ++j) D(j, i) = D(i, j);
    }
    majorize(dmx);
    const bool verbose = INFORM.verbose;
    INFORM.verbose = false;
    double rms1 = 0, rms2 = 0;
    impose(REFERT.nref, REFERT.xref.data(), REFERT.yref.data(), REFERT.zref.data(), n, ATOMST.x.data(), ATOMST.y.data(),
           ATOMST.z.data(), rms1);
    // Negating x gives the mirror image, and the hand with the lower deviation from the reference
    // is kept. If the mirror image fits worse, x is negated again and the fit repeated for the
    // first hand.
    if (DISGEO.use_invert) {
        for (int i = 1; i <= n; ++i) ATOMST.x[size_t(i)] = -ATOMST.x[size_t(i)];
        impose(REFERT.nref, REFERT.xref.data(), REFERT.yref.data(), REFERT.zref.data(), n, ATOMST.x.data(),
               ATOMST.y.data(), ATOMST.z.data(), rms2);
        if (rms2 > rms1) {
            for (int i = 1; i <= n; ++i) ATOMST.x[size_t(i)] = -ATOMST.x[size_t(i)];
            impose(REFERT.nref, REFERT.xref.data(), REFERT.yref.data(), REFERT.zref.data(), n, ATOMST.x.data(),
                   ATOMST.y.data(), ATOMST.z.data(), rms1);
        }
        if (master) fwrite(iw, "(/,' RMS Superposition for Original and',' Enantiomer : ',2F12.4)", rms1, rms2);
    }
    INFORM.verbose = verbose;
    if (INFORM.debug && master) {
        // Tries version numbers upwards from 1 until a name is free, so existing files are not
        // overwritten. The loop then ends after one attempt, whether or not the file could be
        // opened.
        for (int version = 1;; ++version) {
            std::string digits;
            int32_t v = version;
            int size = 3;
            numeral(v, digits, size);
            const std::string name = mmio::base_name() + "-embed." + digits.substr(0, size_t(size));
            if (mmio::file_present(name)) continue;
            const int unit = freeunit();
            if (std::FILE* f = std::fopen(name.c_str(), "w")) {
                set_unit_stream(unit, f);
                prtxyz(unit);
                set_unit_stream(unit, nullptr);
                std::fclose(f);
            }
            break;
        }
    }
    // The error functions work with squared distances, so the bounds are squared here and rooted
    // again after the last of them. rmserror() and dmdump() need the plain values.
    for (double& b : DISGEO.bnd) b = b * b;
    if (verbose && master) setime();
    double value = 0;
    MINIMA.iprint = verbose ? 10 : 0;
    if (DISGEO.use_anneal) {
        std::vector<double> vel(size_t(3 * n), 0.0), acc(size_t(3 * n), 0.0);
        // A loose minimisation removes the worst strain first. Then 1000 steps at a constant 200
        // are followed by 10000 longer steps cooling to 0, with vel and acc passed on between
        // them, and a tight minimisation finishes.
        refine("final", value, 1.0);
        explore("final", 1000, 4.0e-14, 10000.0, 200.0, 200.0, vel, acc);
        explore("final", 10000, 2.0e-13, 10000.0, 200.0, 0.0, vel, acc);
        refine("final", value, 0.01);
    } else {
        // The terms come in by stages: local geometry and torsions first, then restraints and
        // chirality, and contacts last.
        refine("initial", value, 0.01);
        refine("middle", value, 0.01);
        refine("final", value, 0.01);
    }
    if (verbose && master) {
        double e;
        getime(e);
        fwrite(iw, "(/,' Time Required for Refinement :',10X,F12.2,' seconds')", e);
    }
    std::vector<double> scratch(size_t(3 * n), 0.0);
    // These calls are made for their return values; the gradients pile up in scratch and are not
    // used.
    const double e1 = bnderr(scratch), e2 = vdwerr(scratch), e3 = locerr(scratch), e4 = chirer(scratch),
                 e5 = torser(scratch);
    if (master)
        fwrite(iw, "(/,' Results of Distance Geometry Embedding :',/,/,' Final Error Function Value :',10X,F16.4,/,/,"
                   "' Distance Restraint Error :',12X,F16.4,/,' Hard Sphere Contact Error :',11X,F16.4,/,"
                   "' Local Geometry Error :',16X,F16.4,/,' Chirality-Planarity Error :',11X,F16.4,/,"
                   "' Torsional Restraint Error :',11X,F16.4)",
               value, e1, e2, e3, e4, e5);
    for (double& b : DISGEO.bnd) b = std::sqrt(b);
    rmserror("after Refinement Protocol :");
    double rg;
    gyrate(rg);
    if (master) fwrite(iw, "(/,' Radius of Gyration of the System :',10X,F16.4)", rg);
    if (INFORM.debug || (INFORM.verbose && n <= 130)) dmdump(dmx);
}

}  // namespace korvid
