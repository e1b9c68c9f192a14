// Fock extrapolation and density damping of the SCF drivers, the density change, and the three
// consecutive dictionary records that hold orbitals, density and energies or a Fock history.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/matrix.h"
#include "scf/convergers.h"
#include "scf/scf.h"

namespace korvid {

namespace {
// Saved between calls; only the alpha call changes them.
bool dampre = false, extpre = false;
// Density change of the previous call of levels.
double levels_diffp = 0;

double dot(const double* a, const double* b, int n, int l2, int ityp) {
    if (ityp != 2) return tracep(a, b, n);
    double s = 0;
    for (int i = 0; i < l2; ++i) s += a[i] * b[i];
    return s;
}
}  // namespace

// levels_diffp needs no clearing here, because levels sets it itself at iteration 1.
void extrap_reset() { dampre = extpre = false; }

void rdisk(double* a, double* b, double* c, int irec, int len) {
    daread(IOFILE.idaf, IOFILE.dir(), a, len, irec, 0);
    daread(IOFILE.idaf, IOFILE.dir(), b, len, irec + 1, 0);
    daread(IOFILE.idaf, IOFILE.dir(), c, len, irec + 2, 0);
}

void wdisk(const double* a, const double* b, const double* c, int irec, int len) {
    dawrit(IOFILE.idaf, IOFILE.dir(), a, len, irec, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), b, len, irec + 1, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), c, len, irec + 2, 0);
}

// The lengths come in the reverse order of the arrays: a takes la, the last argument, and c takes
// lc.
void scfsav(const double* a, const double* b, const double* c, int irec, int lc, int lb, int la) {
    dawrit(IOFILE.idaf, IOFILE.dir(), a, la, irec, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), b, lb, irec + 1, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), c, lc, irec + 2, 0);
}

void ddiff(const double* a, const double* b, int n, double& d) {
    d = 0;
    for (int i = 0; i < n; ++i) d = std::max(d, std::abs(a[i] - b[i]));
}

// Chooses the next damping factor from the signs and sizes of e and p. dampf is both input and
// output. The branches that divide by p are reached with p nonzero, and dmin acts as a floor where
// p is negligible and e is positive.
void dampd(double e, double p, double dav, double& dampf, double acc, double diff, double diffp, double dmin) {
    const double dp = dampf;
    const double m = std::max(dp, dav);
    const bool grew = diff > diffp;
    if (std::abs(e) < acc * acc) {
        dampf = dp / 16;
        return;
    }
    if (std::abs(p) < acc * acc) {
        if (e > 0) dampf = std::max(dmin, 2 * dp);
        return;
    }
    if (!grew && std::abs(e) < acc && e <= 0) {
        dampf = dp / 16;
        return;
    }
    // With dav not negative, v = 4m is at least dav and the three cases join smoothly: the factor
    // runs from m/4 at e = p/4 to 64m at e = 4p. For m = 0.5 and e = 2p it is 4 * 2 = 8.
    if (e > 0 && p > 0) {
        const double v = 4 * m;
        if (e >= 4 * p)
            dampf = 16 * std::max(dav, v);
        else if (e <= p / 4)
            dampf = v / 16;
        else
            dampf = (e / p) * (e / p) * std::max(v, dav);
    } else if (e > 0) {
        double v = 4 * m;
        if (e > dav / 2) v *= 16;
        dampf = e - p >= 0.2 * dav ? v : v / 16;
    } else if (p > 0) {
        double v = 4 * m;
        if (-e > dav) v *= 16;
        dampf = p - e >= dav ? v : v / 16;
    } else if (p < e) {
        dampf = e > p / 4 ? dp / 16 : (e / p) * (e / p) * m;
    } else {
        if (std::abs(e) >= 2 * dav)
            dampf = 16 * m;
        else if (std::abs(e) <= dav / 2)
            dampf = dp / 16;
    }
    // A grown diff may not take the damping below its value on entry. The returns above for a
    // negligible e or p skip this rule.
    if (grew) dampf = std::max(dp, dampf);
}

// Decides between damping, extrapolating and just storing f0 by means of step codes: 6 damps, 7
// asks for extrapolation, 8 stores f0 with damping off, 9 extrapolates. The blocks that test them
// must keep their order, because 6 can turn into 9 and 7 into 8 or 9.
void extrap(double de, double& dampf, double* f0, double* f1, double* f2, double* f3, int n, int l2, int lrec,
            int irec, int& k, int ispin, int ityp) {
    const bool alpha = ispin == 1;
    const bool damp = ACCFLG.damp, shift = ACCFLG.shift, ext = ACCFLG.extrap;
    int32_t& ns = alpha ? CONV.nextra : CONV.nextrb;
    const int iter = CONV.iter;
    const double e = de;
    auto damp_f = [&] {
        for (int i = 0; i < l2; ++i) f0[i] = (f0[i] + dampf * f1[i]) / (1 + dampf);
    };
    // Storing f0, f1, f2 moves the history on by one, so the next call reads them back as f1, f2,
    // f3. Iteration 1 stores three copies of one matrix, so four matrices from different
    // iterations are on hand from iteration 4 on.
    auto history = [&] { wdisk(f0, f1, f2, irec, lrec); };
    auto tighten = [] {
        ACONV.t1 *= 0.01;
        ACONV.t2 *= 0.01;
    };

    if (iter <= 1) {
        std::copy_n(f0, l2, f1);
        std::copy_n(f0, l2, f2);
        history();
        return;
    }
    rdisk(f1, f2, f3, irec, lrec);

    int step = 0;
    if (iter == 2) {
        if (damp || shift) {
            if (!damp) dampf = 1;
            damp_f();
            if (alpha) dampre = true, extpre = false;
            history();
            return;
        }
        step = 7;
    } else if (shift && extpre) {
        if (std::abs(e) > ACONV.t1 || (e > 0 && ns > ACONV.minit)) {
            tighten();
            ACONV.shift = 0.8;
            k = 0;
            step = damp ? 6 : 8;
        } else {
            step = 7;
        }
    } else if (shift) {
        // k is 0 when levels has just changed the shift, and extrapolation then waits. It also
        // needs a small energy drop, a shift below s0 and hardly any damping.
        if (std::abs(e) <= ACONV.t2 && e <= 0 && (!damp || dampf <= 0.01) && ext && ACONV.shift < ACONV.s0 && k != 0)
            step = 7;
        else if (damp)
            step = 6;
        else if (k <= 1 || !ext)
            step = 8;
        else {
            dampf = 0;
            step = 9;
        }
    } else if (dampre) {
        step = (std::abs(e) > ACONV.t2 || e > 0 || dampf > 0.01) ? 6 : 7;
    } else {
        if (!damp) {
            step = 7;
        } else if (std::abs(e) > ACONV.t1) {
            tighten();
            step = 6;
        } else if (e <= 0 || ns <= ACONV.minit) {
            step = 7;
        } else {
            tighten();
            step = 6;
        }
    }

    if (step == 6) {
        damp_f();
        if (ns < ACONV.minit || (shift && k <= 1) || !ext) {
            if (alpha) dampre = true, extpre = false;
            history();
            return;
        }
        if (alpha) dampre = true, extpre = true;
        step = 9;
    }
    if (step == 7) {
        if (!ext) {
            step = 8;
        } else {
            if (alpha) {
                dampre = false;
                extpre = true;
                dampf = 0;
            }
            step = 9;
        }
    }
    if (step == 8) {
        if (alpha) dampre = extpre = false;
        dampf = 0;
        history();
        return;
    }

    // Extrapolation from the last four Fock matrices.
    history();
    // The history is already stored, so the returns from here on leave f0 as it is, plain or
    // damped. At iteration 3 the oldest difference would still be zero, taken between two copies
    // from iteration 1.
    if (ns < ACONV.minit || iter <= 3) return;
    std::vector<double> d1(l2), d2(l2), d3(l2);
    for (int i = 0; i < l2; ++i) {
        d1[i] = f0[i] - f1[i];
        d2[i] = f1[i] - f2[i];
        d3[i] = f2[i] - f3[i];
    }
    const double d11 = dot(d1.data(), d1.data(), n, l2, ityp), d12 = dot(d1.data(), d2.data(), n, l2, ityp),
                 d13 = dot(d1.data(), d3.data(), n, l2, ityp), d22 = dot(d2.data(), d2.data(), n, l2, ityp),
                 d23 = dot(d2.data(), d3.data(), n, l2, ityp), d33 = dot(d3.data(), d3.data(), n, l2, ityp);
    const double s1 = std::sqrt(std::max(d11, 0.0)), s2 = std::sqrt(std::max(d22, 0.0)),
                 s3 = std::sqrt(std::max(d33, 0.0));
    if (s1 < 1.0e-10 || s2 < 1.0e-10 || s3 < 1.0e-10) return;
    const double cosa = d12 / (s1 * s2);
    const double det = d11 * d22 - d12 * d12;
    if (std::abs(det) < 1.0e-17) return;
    // Least-squares fit of d3 by x*d1 + y*d2, from the two normal equations.
    const double x = (d13 * d22 - d12 * d23) / det, y = (d11 * d23 - d12 * d13) / det;
    const double fit = x * x * d11 + y * y * d22 + 2 * x * y * d12;
    if (std::sqrt(std::max(fit, 0.0)) <= 1.0e-7 * s3 || dampf > 0.01) return;
    // Solved for the newest step the fit reads d1 = a*d3 + b*d2, which is then taken as the rule
    // for the coming steps. Its growth factors are the roots of t*t = b*t + a; complex roots are
    // refused.
    const double a = 1 / x, b = -y * a;
    if (b * b + 4 * a < 0) return;
    // The larger root is half this sum, so it may not exceed 0.95. With a = 0.06 and b = 0.5 the
    // roots are 0.6 and -0.1, the sum is 1.2, and the steps still to come add up to (a*d2 +
    // (a+b)*d1) / 0.44.
    if (std::abs(b) + std::sqrt(b * b + 4 * a) <= 1.9) {
        const double c = 1 / (1 - a - b);
        for (int i = 0; i < l2; ++i) f0[i] += (a * d2[i] + (a + b) * d1[i]) * c;
    } else if (std::abs(cosa) > 0.99) {
        // Nearly parallel steps are summed as a geometric series: s1 = 0.5, s2 = 1 and cosa = 1
        // give c = 1, since 1/4 + 1/8 + ... equals the last step of 1/2.
        const double c = s1 / (s2 * cosa - s1);
        for (int i = 0; i < l2; ++i) f0[i] += d1[i] * c;
    } else {
        return;
    }
    // Clearing ns holds off the next extrapolation until the count reaches minit again. Record
    // irec is rewritten so that the next call reads the extrapolated matrix as f1.
    ns = 0;
    dawrit(IOFILE.idaf, IOFILE.dir(), f0, lrec, irec, 0);
}

// Raises the virtual orbitals by the shift and the open ones by half of it, through a diagonal
// matrix h that tftrib carries into the basis of f. With adapt 1 the shift is first chosen anew;
// iteration 1 adds none.
void levels(double* f, const double* a, const double* b, double* h, double* hao, double* w1, double* w2, int nmo,
            int n, int l2, int /*x*/, int iter, int nocc, int nopen, double de, double dep, double diff, int& k,
            int adapt, int safe, int zero) {
    if (iter == 1) {
        k = 1;
        levels_diffp = diff;
        return;
    }
    if (adapt == 1) {
        const double s = ACONV.shift;
        k += 1;
        // Integer division makes the floor 2*fac a staircase: 2 for iterations 2 to 5, 0.8 for 6
        // to 9, 0.32 for 10 to 13.
        const double fac = std::pow(0.4, double((iter - 2) / 4));
        double t = std::min(5 * std::abs(de), 2.0);
        if (de > 0) t = std::max({t, 2 * s, 0.8});
        if (dep > 0 && dep + de > 0) t = std::max(t, 2 * s);
        if (diff > 2 * levels_diffp) t = std::max({t, 0.2, 2 * s});
        t = std::max(t, 2 * fac);
        // Every fourth unchanged iteration the old shift counts for a quarter, so it can relax.
        t = std::max(t, k % 4 == 0 ? s / 4 : s);
        t = std::clamp(t, 0.1, 10.0);
        // The zeroing has to follow the clamp, whose lower bound of 0.1 would otherwise bring the
        // shift back.
        if (zero != 0) t = 0;
        if (safe != 0) {
            if (s == 0 && std::abs(de) < ACONV.t1) t = 0;
            if (t < ACONV.s0 && std::abs(de) < ACONV.t2) t = 0;
        }
        ACONV.shift = t;
        if (t != s) k = 0;
        levels_diffp = diff;
    }
    const double s = ACONV.shift;
    if (s == 0) return;
    const int m2 = nmo * (nmo + 1) / 2;
    std::fill(h, h + std::max(l2, m2), 0.0);
    for (int i = nocc + 1; i <= nmo; ++i) h[size_t(i) * (i + 1) / 2 - 1] = i <= nocc + nopen ? s / 2 : s;
    tftrib(hao, h, a, b, w1, w2, nmo, n);
    for (int i = 0; i < l2; ++i) f[i] += hao[i];
}

}  // namespace korvid
