// Schlegel's method: a Newton step whose Hessian is corrected from up to 20 earlier points at
// once, with its eigenvalues held within bounds and given the signs the search needs.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "geometry/schlegel.h"
#include "input/molecule.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
// Row count of records 98 and 99 and of the arrays that mirror them; it sets the file layout, so
// it stays 20 even when MXSAVE asks for fewer points.
constexpr int kPmax = 20;

// Decides more than the variables: schupd and schnr keep their Hessian in record 43 for an
// internal search and in record 4 for a Cartesian one.
bool internal() { return ZMAT.nzmat > 0; }

// The coordinates of the current point in the search variables.
std::vector<double> current_point(int n) {
    std::vector<double> x(n);
    // Internal values come from record 47, while the Cartesian ones sit in OPTGRD, whose arrays
    // count from 1.
    if (internal())
        daread(IOFILE.idaf, IOFILE.dir(), x.data(), n, 47, 0);
    else
        for (int k = 0; k < n; ++k) x[k] = OPTGRD.x[k + 1];
    return x;
}

// Both records are read whole whatever the number of stored points; point k fills elements k*n to
// k*n + n - 1, and only the first OPTGRD.npts rows mean anything.
void read_store(std::vector<double>& xs, std::vector<double>& fs, int n) {
    xs.assign(size_t(kPmax) * n, 0.0);
    fs.assign(size_t(kPmax) * n, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), xs.data(), int64_t(kPmax) * n, 98, 0);
    daread(IOFILE.idaf, IOFILE.dir(), fs.data(), int64_t(kPmax) * n, 99, 0);
}

void write_store(const std::vector<double>& xs, const std::vector<double>& fs, int n) {
    dawrit(IOFILE.idaf, IOFILE.dir(), xs.data(), int64_t(kPmax) * n, 98, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), fs.data(), int64_t(kPmax) * n, 99, 0);
}

// The count, energies and NSERCH values of the stored points live in OPTGRD, so they reach the
// file here and not through write_store.
void write_restart() {
    std::vector<double> r37(NREC37), r38(NREC38);
    optgrd_pack(OPTGRD, r37.data(), r38.data());
    dawrit(IOFILE.idaf, IOFILE.dir(), r37.data(), NREC37, 37, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), r38.data(), NREC38, 38, 0);
}

}  // namespace

// x and f of the store must already have room for pmax rows of n values; nothing is resized here.
void schlegel_push(SchlegelStore& s, int n, const double* x, const double* f, double e, int32_t nserch) {
    const int pmax = s.pmax;
    // Runs from the oldest row down so that each row is copied before it is overwritten. With p =
    // 20 = pmax it starts at k = 19 and row 19 is lost; with p = 3 it starts at k = 3 and nothing
    // is.
    for (int k = std::min(s.p, pmax - 1); k >= 1; --k) {
        std::copy(s.x.begin() + size_t(k - 1) * n, s.x.begin() + size_t(k) * n, s.x.begin() + size_t(k) * n);
        std::copy(s.f.begin() + size_t(k - 1) * n, s.f.begin() + size_t(k) * n, s.f.begin() + size_t(k) * n);
        s.e[k] = s.e[k - 1];
        s.nsave[k] = s.nsave[k - 1];
    }
    s.p = std::min(s.p + 1, pmax);
    std::copy(x, x + n, s.x.begin());
    std::copy(f, f + n, s.f.begin());
    s.e[0] = e;
    s.nsave[0] = nserch;
}

// Here p counts the accepted vectors plus the candidates still to be judged, and s is the number
// the next accepted vector would have. Candidates are taken in the order given, so recent points
// get first claim on a direction. A non-empty d yields at least one vector, because no test can
// reject the last candidate while none is accepted.
int schvec(const std::vector<std::vector<double>>& d, const std::vector<int32_t>& nsave, double rmin, double rmax,
           double rlim, std::vector<std::vector<double>>& u, std::vector<int>& kept) {
    const int n = d.empty() ? 0 : int(d[0].size());
    int p = int(d.size());
    u.clear();
    kept.clear();
    int s = 1;
    for (int cand = 0; cand < int(d.size());) {
        std::vector<double> v = d[cand];
        double rho = 0;
        for (double x : v) rho += x * x;
        // RMS displacement per variable: a length of 0.3 over n = 9 gives 0.1.
        rho = std::sqrt(rho) / std::sqrt(double(n));
        std::string why, tail;
        double value = 0, limit = 0;
        // p falls to 1 only when a single candidate is left and none is accepted; that one is
        // taken however close it lies.
        if (p >= 2 && rho < rmin) {
            why = ", TOO CLOSE TO CURRENT POINT (RMS=", tail = " .LT. RMIN=", value = rho, limit = rmin;
        } else if (s > 1 && rho > rmax) {
            why = ", TOO FAR FROM CURRENT POINT (RMS=", tail = " .GT. RMAX=", value = rho, limit = rmax;
        } else {
            double r = 0;
            for (double x : v) r += x * x;
            r = std::sqrt(r);
            // Scaling to unit length first makes rr below the fraction of the direction that is
            // new, independent of how far away the point is.
            for (double& x : v) x /= r;
            // The first vector has nothing to be projected against, so dividing by 1 leaves it as
            // it is.
            double rr = 1;
            if (s > 1) {
                // One classical pass against the accepted vectors.
                const std::vector<double> v0 = v;
                for (const auto& w : u) {
                    double dd = 0;
                    for (int i = 0; i < n; ++i) dd += v0[i] * w[i];
                    for (int i = 0; i < n; ++i) v[i] -= dd * w[i];
                }
                rr = 0;
                for (double x : v) rr += x * x;
                rr = std::sqrt(rr);
                // For v = (0.6, 0.8) and an accepted (1, 0), the remainder is (0, 0.8) and rr =
                // 0.8. A small rr means the point adds almost no new direction, and dividing by it
                // would magnify rounding noise.
                if (rr < rlim)
                    why = ", CANNOT FIND LINEARLY INDEPENDENT VECTOR (RR=", tail = " .LT. RLIM=", value = rr,
                    limit = rlim;
            }
            if (why.empty()) {
                for (double& x : v) x /= rr;
                u.push_back(v);
                kept.push_back(cand);
                ++cand;
                // Tested before s moves on: p equal to s means that every candidate left in the
                // count has been accepted.
                if (p <= s) break;
                ++s;
                continue;
            }
        }
        if (master()) {
            fwrite(6, "(10X,'DISCARDING POINT',I3,A,1P,E9.2,A,1P,E9.2,')')", nsave[cand], why, value, tail, limit);
        }
        --p;
        ++cand;
        if (p < s) break;
    }
    return int(u.size());
}

// The sign is assigned by position and not by the incoming value, so the order of e matters. With
// nneg = 1 and emin = 0.03, a first eigenvalue of 0.002 is raised to 0.03 and then becomes -0.03.
bool schlegel_bound(double* e, int n, int nneg, bool cartesian, double emin, double emax) {
    bool any = false;
    for (int i = 1; i <= n; ++i) {
        // With nneg = 1 this passes over eigenvalues 2 to 7, picked by position and not by size;
        // they may stay near zero, which schnr allows for when it inverts.
        if (cartesian && i > nneg && i <= nneg + 6) continue;
        const double old = e[i - 1];
        double v = old;
        const double sign = v < 0 ? -1.0 : 1.0;
        if (std::fabs(v) < emin) v = sign * emin;
        if (std::fabs(v) > emax) v = sign * emax;
        v = i <= nneg ? -std::fabs(v) : std::fabs(v);
        if (v != old) {
            any = true;
            if (master())
                fwrite(6, "(1X,'EIGENVALUE',I3,'=',F11.5,' IS OUT OF BOUNDS.',' RESET TO',F11.5)", i, old, v);
        }
        e[i - 1] = v;
    }
    return any;
}

// Once the current point is in the store, its displacement from itself is zero, so a schupd at the
// same point has to come before this call.
void schsam(int32_t n) {
    SchlegelStore s;
    s.pmax = OPTGRD.mxsave > 0 ? OPTGRD.mxsave : kPmax;
    s.p = OPTGRD.npts;
    s.x.assign(size_t(kPmax) * n, 0.0);
    s.f.assign(size_t(kPmax) * n, 0.0);
    // With no points stored yet, the records are not read and the zero-filled arrays serve.
    if (s.p > 0) read_store(s.x, s.f, n);
    for (int k = 0; k < s.p; ++k) {
        s.e[k] = OPTGRD.ensave[k + 1];
        s.nsave[k] = OPTGRD.nsave[k + 1];
    }
    const std::vector<double> x = current_point(n);
    schlegel_push(s, n, x.data(), &FUNCT.de[1], FUNCT.e, OPTGRD.nserch);
    OPTGRD.npts = s.p;
    for (int k = 0; k < s.p; ++k) {
        OPTGRD.ensave[k + 1] = s.e[k];
        OPTGRD.nsave[k + 1] = s.nsave[k];
    }
    // Rows and count are written together, so a restart finds as many valid rows as OPTGRD.npts
    // says.
    write_store(s.x, s.f, n);
    write_restart();
}

// Makes the Hessian reproduce the force changes to the stored points. FUNCT.de must hold forces,
// as the stored rows do: H times (stored minus current) should then equal the current force minus
// the stored one.
void schupd(int32_t n, int32_t npun, bool debug) {
    const int rec = internal() ? 43 : 4;
    const int p = OPTGRD.npts;
    // The first point has no history: the Hessian stays as it is, and nothing is punched.
    if (p <= 0) return;
    const std::vector<double> x = current_point(n);
    std::vector<double> xs, fs;
    read_store(xs, fs, n);
    std::vector<std::vector<double>> d(p, std::vector<double>(n));
    std::vector<int32_t> nsave(p);
    for (int k = 0; k < p; ++k) {
        for (int i = 0; i < n; ++i) d[k][i] = xs[size_t(k) * n + i] - x[i];
        nsave[k] = OPTGRD.nsave[k + 1];
    }
    std::vector<std::vector<double>> u;
    std::vector<int> kept;
    const int m = schvec(d, nsave, OPTGRD.rmin, OPTGRD.rmax, OPTGRD.rlim, u, kept);
    std::vector<double> h(size_t(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, rec, 0);
    const double* f = &FUNCT.de[1];
    if (debug && master()) {
        fwrite(6, "(1X,'IN SCHUPD, FC AND FF ARE')");
        prsq(h.data(), n, n, n);
    }
    // Acceptance order matters: displacement k lies in the span of u[0] to u[k], so later
    // corrections, built from later vectors, leave the conditions already met by earlier points
    // intact.
    for (int k = 0; k < m; ++k) {
        const int pt = kept[k];
        // The raw displacement, since schvec normalised only its own copy; a is its component
        // along u[k].
        const std::vector<double>& dx = d[pt];
        double a = 0, len = 0;
        for (int i = 0; i < n; ++i) {
            a += dx[i] * u[k][i];
            len += dx[i] * dx[i];
        }
        len = std::sqrt(len);
        std::vector<double> df(n), w(n, 0.0);
        for (int i = 0; i < n; ++i) df[i] = f[i] - fs[size_t(pt) * n + i];
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) w[i] += h[i + size_t(n) * j] * dx[j];
        // Starts at k because the components along earlier vectors were settled by earlier points.
        // In one dimension, H = 1, dx = 0.1 and df = 0.15 give t = 0.05 / 0.1 = 0.5, so H becomes
        // 1.5 and H dx matches df.
        for (int l = k; l < m; ++l) {
            double t = 0;
            for (int i = 0; i < n; ++i) t += (df[i] - w[i]) * u[l][i];
            t /= a;
            // Equivalent to skipping a force mismatch along u[l] below 1.0e-6 times the
            // displacement length.
            if (std::fabs(t) < 1.0e-6 * len / std::fabs(a)) continue;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    double add = u[k][i] * u[l][j];
                    // The mirrored term keeps H symmetric; for l = k it would count the diagonal
                    // term twice.
                    if (l > k) add += u[l][i] * u[k][j];
                    h[i + size_t(n) * j] += t * add;
                }
        }
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, rec, 0);
    if (npun == 1 || npun == 3) {
        if (master()) lwrite(IOFILE.ip, "THE APPROXIMATE HESSIAN IS");
        if (internal()) {
            const int ncoord = 3 * INFOA.nat;
            std::vector<double> hc(size_t(ncoord) * ncoord);
            // The punched Hessian is Cartesian, so an internal one is transformed into a separate
            // array and h keeps its own variables.
            tfhb(h.data(), hc.data(), n, ncoord, n, ncoord, 49);
            fcmpun(hc.data(), ncoord);
        } else {
            fcmpun(h.data(), n);
        }
    }
    if (debug && master()) {
        fwrite(6, "(1H0,'IN SCHUPD, THE UPDATED FC=')");
        prsq(h.data(), n, n, n);
    }
    // Keep only the accepted points, in acceptance order.
    std::vector<double> nx(size_t(kPmax) * n, 0.0), nf(size_t(kPmax) * n, 0.0);
    // Sized 21 to match OPTGRD's arrays, which count from 1; slots after the last accepted point
    // become zero.
    std::array<double, 21> en{};
    std::array<int32_t, 21> ns{};
    for (int k = 0; k < m; ++k) {
        const int pt = kept[k];
        std::copy(xs.begin() + size_t(pt) * n, xs.begin() + size_t(pt + 1) * n, nx.begin() + size_t(k) * n);
        std::copy(fs.begin() + size_t(pt) * n, fs.begin() + size_t(pt + 1) * n, nf.begin() + size_t(k) * n);
        en[k + 1] = OPTGRD.ensave[pt + 1];
        ns[k + 1] = OPTGRD.nsave[pt + 1];
    }
    OPTGRD.ensave = en;
    OPTGRD.nsave = ns;
    OPTGRD.npts = m;
    write_store(nx, nf, n);
    if (master()) {
        fwrite(6, "(1X,'FORCE CONSTANT MATRIX UPDATED USING INFORMATION FROM POINTS')");
        std::vector<int32_t> list;
        // Oldest first, the current point last: stored points 4 and 3 at NSERCH 5 print as 3, 4,
        // 5.
        for (int k = m; k >= 1; --k) list.push_back(OPTGRD.nsave[k]);
        list.push_back(OPTGRD.nserch);
        for (size_t k = 0; k < list.size(); k += 20) {
            std::string line(10, ' ');
            for (size_t j = k; j < std::min(list.size(), k + 20); ++j) line += fformat("(I4)", {list[j]});
            fwrite(6, "(A)", line);
        }
    }
}

// Diagonalises the Hessian, corrects its eigenvalues, and rebuilds both it and its inverse from
// the same vectors. The corrected matrix replaces the stored one, so the next schupd starts from
// it.
void schnr(double* step, int32_t n, bool debug) {
    const int rec = internal() ? 43 : 4;
    std::vector<double> h(size_t(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, rec, 0);
    if (internal())
        for (int k = 1; k <= MXOPTC; ++k) {
            const int j = FROZNC.ifreez[k];
            if (j < 1 || j > n) continue;
            // Clearing the row and column uncouples the frozen coordinate from the rest. Its large
            // diagonal, 24.06 for j = 3, differs for each j, so frozen coordinates do not mix in
            // the eigenvectors.
            for (int m = 0; m < n; ++m) h[(j - 1) + size_t(n) * m] = h[m + size_t(n) * (j - 1)] = 0;
            h[(j - 1) + size_t(n) * (j - 1)] = 24 + 0.02 * j;
        }
    std::vector<double> packed(size_t(n) * (n + 1) / 2), e(n), v(size_t(n) * n), wrk(8 * size_t(n));
    std::vector<int> iwrk(n);
    // Packs the lower triangle by rows, averaging the two halves because the diagonaliser sees
    // only one of them.
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) packed[k++] = (h[i + size_t(n) * j] + h[j + size_t(n) * i]) / 2;
    if (debug && master()) {
        fwrite(6, "(1X,'IN SCHNR, FC=')");
        prsq(h.data(), n, n, n);
    }
    int ierr = 0;
    gldiag(n, n, n, packed.data(), wrk.data(), e.data(), v.data(), ierr, iwrk.data());
    if (ierr != 0) {
        if (master()) lwrite(6, "GLDIAG FAILURE IN -SCHNR-");
        abrt();
    }
    const int t = std::abs(OPTGRD.ifolow);
    // Only before the first step: the followed mode trades places with mode 1, where
    // schlegel_bound makes it negative if nneg is at least 1. The Hessian saved below carries that
    // sign to later points.
    if (OPTGRD.nserch < 1 && t > 1 && t <= n) {
        std::swap(e[0], e[t - 1]);
        std::swap_ranges(v.begin(), v.begin() + n, v.begin() + size_t(n) * (t - 1));
    }
    if (debug && master()) {
        fwrite(6, "(1X,'FORCE CONSTANT EIGENVALUES AND VECTORS')");
        prev(v.data(), e.data(), n, n, n);
    }
    const int nneg = OPTGRD.nneg;
    // Has to precede the inversion, since it keeps the bounded eigenvalues away from zero.
    schlegel_bound(e.data(), n, nneg, !internal(), OPTGRD.eigmin, OPTGRD.eigmax);
    if (master())
        for (int i = 1; i <= nneg; ++i) {
            fwrite(6, "(1X,'THE IMAGINARY MODE HAS EIGENVALUE',F11.5,' AND COMPONENTS')", e[i - 1]);
            for (int k = 0; k < n; k += 10) {
                std::string line(12, ' ');
                for (int m = k; m < std::min(n, k + 10); ++m)
                    line += fformat("(I3,F7.3)", {m + 1, v[m + size_t(n) * (i - 1)]});
                fwrite(6, "(A)", line);
            }
        }
    std::vector<double> hinv(size_t(n) * n, 0.0);
    std::fill(h.begin(), h.end(), 0.0);
    for (int k = 0; k < n; ++k) {
        const double* vk = &v[size_t(n) * k];
        // Modes left unbounded in a Cartesian search (translations, rotations) carry no step.
        const double r = std::fabs(e[k]) < 1.0e-8 ? 0.0 : 1.0 / e[k];
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                h[i + size_t(n) * j] += e[k] * vk[i] * vk[j];
                hinv[i + size_t(n) * j] += r * vk[i] * vk[j];
            }
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, rec, 0);
    const double* f = &FUNCT.de[1];
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += hinv[i + size_t(n) * j] * f[j];
        // No minus sign, because f is a force. Along a mode with force 0.1, an eigenvalue of 0.5
        // gives a step of 0.2 downhill, and -0.5 gives -0.2, uphill as a saddle search needs.
        step[i] = s;
    }
    if (debug && master()) {
        fwrite(6, "(1X,'IN SCHNR,  FC**-1/ F/ XQUAD ARE')");
        prsq(hinv.data(), n, n, n);
        for (const double* a : {f, static_cast<const double*>(step)})
            for (int k = 0; k < n; k += 10) {
                std::vector<double> row(a + k, a + std::min(n, k + 10));
                fwrite(6, "(1X,10F12.7)", std::span<const double>(row));
            }
    }
}

}  // namespace korvid
