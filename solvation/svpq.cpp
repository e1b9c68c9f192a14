// The surface-charge drivers: from the solute's potential and normal field on the cavity points,
// new point charges (IQORP 0) or normal dipoles (IQORP 1) by SS(V)PE, COSMO, SPE or IEF, in the
// memory layout that fits, in one stage or as two solves of the factors of T or D.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/molecule.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt4Pi = 3.5449077018110318;
constexpr double kFourPi2 = 39.47841760435743;

// Selects the builder that fills the system matrix. T and D are products of two of the others with
// the weights between them, which the two-stage solve exploits.
enum class Mat { S, T, F, G, M, D };

// Borrowed arrays of one cavity, with coordinates and normals packed as xyz triples. nrm is null
// for SVPQ1, which rules out k and c_term there; fgam is null for SVPP0 and SVPP1, which rules out
// h_term.
struct Pts {
    int32_t n;
    const double* c;
    const double* w;
    const double* nrm;
    const double* fgam;
    double dist(int i, int j) const {
        const double x = c[3 * i] - c[3 * j], y = c[3 * i + 1] - c[3 * j + 1], z = c[3 * i + 2] - c[3 * j + 2];
        return std::sqrt(x * x + y * y + z * z);
    }
    // The normal at j dotted with the vector from j to i, over the cubed distance, so swapping the
    // arguments changes the result. With j at the origin, normal (0,0,1) and i at (0,0,2) it is
    // 2/8 = 0.25. j = i would divide zero by zero.
    double k(int j, int i) const {
        const double x = c[3 * i] - c[3 * j], y = c[3 * i + 1] - c[3 * j + 1], z = c[3 * i + 2] - c[3 * j + 2];
        const double r = std::sqrt(x * x + y * y + z * z);
        return (nrm[3 * j] * x + nrm[3 * j + 1] * y + nrm[3 * j + 2] * z) / (r * r * r);
    }
};

// C = K^T W V.
double c_term(const Pts& p, const double* v, int i) {
    double s = 0, sig = 0;
    for (int j = 0; j < p.n; ++j) {
        if (j == i) continue;
        const double wk = p.w[j] * p.k(j, i);
        s += wk * v[j];
        sig += wk;
    }
    // The diagonal element comes from a sum rule instead of the kernel: for a constant v, s equals
    // sig*v and cancels, leaving exactly -2*pi*v.
    return s - (kTwoPi + sig) * v[i];
}

// H = S W E.
double h_term(const Pts& p, const double* e, int i) {
    double s = 0;
    for (int j = 0; j < p.n; ++j)
        if (j != i) s += p.w[j] * e[j] / p.dist(i, j);
    // 1/r diverges at the point itself, so its self term is built from its own weight, scaled by
    // fgam.
    return s + p.fgam[i] * kSqrt4Pi * std::sqrt(p.w[i]) * e[i];
}

// One call of a driver: its layout, flags and pool areas.
struct Driver {
    const char* name;
    double eps;
    Pts p;
    int32_t iopprd;
    // A reference, so forcing LINEQ=2 in layout changes the setting in the caller as well.
    int32_t& lineq;
    double cvglin;
    bool& first;
    int64_t ilast;
    // incora means that A holds the whole matrix, otherwise n words; incort means the same for B.
    // layout settles both and has to run before build or solve.
    bool incora = true, incort = true;
    double *r = nullptr, *a = nullptr, *b = nullptr, *y = nullptr;
    int64_t work = 0;  // first word of the solver's area

    // kind 0: two-stage (with Y), 1: one-stage, 2: COSMO (no B).
    void layout(int64_t iaddr, int kind) {
        const int64_t n = p.n, nn = n * n;
        // Each count is the vectors and matrices carved below plus 4*n words for the solver. With
        // one matrix, kind 0 takes n + nn + n + n for R, A, B and Y, and so nn + 7*n in all. For n
        // = 1000 its three layouts need 2006000, 1007000 and 8000 words. A change to the carving
        // has to be matched here.
        const int64_t two = kind == 0 ? 2 * nn + 6 * n : 2 * nn + 5 * n;
        const int64_t one = kind == 0 ? nn + 7 * n : kind == 1 ? nn + 6 * n : nn + 5 * n;
        const int64_t out = kind == 0 ? 8 * n : kind == 1 ? 7 * n : 6 * n;
        const int iw = IOFILE.iw;
        if (kind == 2) {
            incort = false;
            if (iaddr + one - 1 > ilast) {
                incora = false;
                if (first && (lineq == 0 || lineq == 1)) {
                    lineq = 2;
                    fwrite(iw,
                           "('NOT ENOUGH MEMORY IN SVPQ1 TO HOLD SYSTEM MATRIX. ',/,'ADDITIONAL WORDS NEEDED =',I12,'. "
                           "FORCE OUT OF CORE ','SOLUTION WITH LINEQ=2')",
                           iaddr + one - 1 - ilast);
                }
            }
        } else {
            if (iaddr + two - 1 > ilast) {
                incort = false;
                if (first && (kind == 0 ? stage_one_hint : lineq == 1))
                    fwrite(iw,
                           "(' HINT: " + std::string(name) +
                               " EFFICIENCY WOULD IMPROVE BY PROVIDING ',I10,/,' MORE WORDS OF MEMORY TO HOLD A SECOND "
                               "NCAV*NCAV MATRIX',' IN CORE')",
                           iaddr + two - 1 - ilast);
            }
            if (incora && !incort && iaddr + one - 1 > ilast) {
                incora = false;
                if (first && (lineq == 0 || lineq == 1)) {
                    lineq = 2;
                    fwrite(
                        iw,
                        "(' HINT: " + std::string(name) +
                            " EFFICIENCY WOULD IMPROVE BY PROVIDING ',I10,/,' MORE WORDS OF MEMORY TO HOLD NCAV*NCAV "
                            "SYSTEM MATRIX',' IN CORE')",
                        iaddr + one - 1 - ilast);
                    lwrite(iw, "FORCE OUT OF CORE SOLUTION WITH LINEQ=2");
                }
            }
        }
        if (!incora && iaddr + out - 1 > ilast) {
            lwrite(iw, "NOT ENOUGH MEMORY TO DO SVP CALCULATION.");
            lwrite(iw, "ADDITIONAL WORDS NEEDED =", iaddr + out - 1 - ilast);
            abrt();
        }
        int64_t at = iaddr;
        r = FMCOM.x(at);
        at += n;
        a = FMCOM.x(at);
        at += incora ? nn : n;
        if (kind != 2) {
            b = FMCOM.x(at);
            at += incort ? nn : n;
        }
        if (kind == 0) {
            y = FMCOM.x(at);
            at += n;
        }
        work = at;
    }
    bool stage_one_hint = false;

    // Scratch vectors of a build in the caller's order: B, Y, the first words of the solver area.
    double* scratch(int k) const {
        // Null vectors are skipped, and a k past the list takes a further n-word slice of the
        // solver area: with B but no Y, scratch(2) is work + n. With both present scratch(1) is Y,
        // so a build that asks for it overwrites Y.
        double* list[3];
        int m = 0;
        if (b) list[m++] = b;
        if (y) list[m++] = y;
        list[m++] = FMCOM.x(work);
        return k < m ? list[k] : FMCOM.x(work + int64_t(p.n) * (k - m + 1));
    }

    bool symmetric(Mat m) const { return m == Mat::S || (m == Mat::T && iopprd == 0); }

    void build(Mat m) {
        const int32_t n = p.n;
        if (incora) {
            if (m == Mat::S) svpsi(n, p.c, p.w, p.fgam, a);
            if (m == Mat::T) {
                // The solver's area is free while the matrix is built.
                if (incort)
                    svptii(eps, n, iopprd, p.c, p.w, p.nrm, p.fgam, a, scratch(0), FMCOM.x(work), ilast - work + 1);
                else
                    svptio(eps, n, iopprd, p.c, p.w, p.nrm, p.fgam, a, FMCOM.x(work), ilast - work + 1);
            }
            if (m == Mat::F) svpfi(eps, n, p.c, p.w, p.nrm, a);
            if (m == Mat::G) svpgi(eps, n, p.c, p.w, p.nrm, a);
            if (m == Mat::M) svpmi(n, p.c, p.w, p.nrm, a);
            if (m == Mat::D) {
                if (incort)
                    svpdii(eps, n, p.c, p.w, p.nrm, a, scratch(0), scratch(1));
                else
                    svpdio(eps, n, p.c, p.w, p.nrm, a, scratch(0), scratch(1));
            }
            // The transpose is written after the build because B may have been scratch during it.
            // With n = 3, b[2] comes from a[6]. The 64-bit index matters from n = 46341 on, where
            // n*n passes the int range.
            if (incort && lineq == 1 && !symmetric(m))
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < n; ++k) b[int64_t(i) * n + k] = a[int64_t(k) * n + i];
            return;
        }
        // Out of core, A has room for n words and must not be read as a full matrix.
        if (m == Mat::S) svpso(n, p.c, p.w, p.fgam, a);
        if (m == Mat::T) svptoo(eps, n, iopprd, p.c, p.w, p.nrm, p.fgam, a, scratch(0), scratch(1), scratch(2));
        if (m == Mat::F) svpfo(eps, n, p.c, p.w, p.nrm, a, scratch(0));
        if (m == Mat::G) svpgo(eps, n, p.c, p.w, p.nrm, a, scratch(0));
        if (m == Mat::M) svpmo(n, p.c, p.w, p.nrm, a, scratch(0));
        if (m == Mat::D) svpdoo(eps, n, p.c, p.w, p.nrm, a, scratch(0), scratch(1), scratch(2));
    }

    // The matrix is built anew on each call because A is shared by successive solves. rhs must not
    // lie in a vector that the build takes as scratch.
    void solve(Mat m, const double* rhs, double* x) {
        build(m);
        svpequ(work, ilast, lineq, cvglin, p.n, symmetric(m), incora, incort, rhs, a, b, x);
    }

    // One stage, or the two factors of T = S W F or D = M W G = G W M.
    void solve_t_or_d(Mat whole, int32_t nstage, double* q) {
        // With iopprd 0 the matrix is solved whole even if nstage is 2, since the factor pairs
        // below are defined for 1 and 2.
        if (nstage != 2 || (iopprd != 1 && iopprd != 2)) {
            solve(whole, r, q);
            return;
        }
        Mat first_m, second_m;
        if (whole == Mat::T) {
            first_m = iopprd == 1 ? Mat::S : Mat::G;
            second_m = iopprd == 1 ? Mat::F : Mat::S;
        } else {
            first_m = iopprd == 1 ? Mat::M : Mat::G;
            second_m = iopprd == 1 ? Mat::G : Mat::M;
        }
        // Y survives the second build because S, F, G and M take at most scratch(0), which is B. T
        // and D can overwrite Y, but they are solved in one stage, where it holds nothing.
        solve(first_m, r, y);
        // Takes out the W between the factors. With single numbers S = 2, w = 0.5, F = 4 and r =
        // 8, y is 4, then 8 after the division, and q = 2, the same as 8 / (2*0.5*4).
        for (int i = 0; i < p.n; ++i) y[i] /= p.w[i];
        solve(second_m, y, q);
    }
};

// The automatic stage choice of the two-stage drivers.
void choose_stage(int32_t& nstage, int32_t iopprd, bool first, const char* name) {
    if (nstage != 0) return;
    // The choice is written through the reference, so a later call with the same variable returns
    // at the test above.
    if (iopprd == 1 || iopprd == 2) {
        nstage = 2;
        if (first) lwrite(IOFILE.iw, std::string("USE NSTAGE=2 STRATEGY IN ") + name);
    } else {
        nstage = 1;
    }
}

// Layout of a two-stage driver with the stage choice made where the memory check places it.
void two_stage_layout(Driver& dv, int64_t& iaddr, int32_t& nstage) {
    const int64_t n = dv.p.n;
    // Repeats the two-matrix count of layout for kind 0 and has to change with it. The stage is
    // settled before layout runs because the hint about a second matrix depends on it.
    const bool fits = iaddr + 2 * n * n + 6 * n - 1 <= dv.ilast;
    choose_stage(nstage, dv.iopprd, dv.first, dv.name);
    dv.stage_one_hint = !fits && nstage == 1;
    dv.layout(iaddr, 0);
    iaddr = dv.work;
}

}  // namespace

void svpq0(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, int32_t iopprd, const double* cavc,
           const double* cavw, const double* cavn, int32_t& nstage, const double* fgam, int32_t& lineq, double cvglin,
           const double* elp, double* q) {
    // Kept across calls and separate for each driver; it limits the hints and the switch to
    // LINEQ=2 to the calls before one has finished.
    static bool first = true;
    Driver dv{"SVPQ0", eps, {ncav, cavc, cavw, cavn, fgam}, iopprd, lineq, cvglin, first, ilast};
    two_stage_layout(dv, iaddr, nstage);
    const double f = (eps - 1) / (eps + 1);
    // For a constant potential c_term gives -2*pi times it, so r is -2*f times the potential: eps
    // = 3 and elp = 1 give f = 0.5 and r = -1.
    for (int i = 0; i < ncav; ++i) dv.r[i] = f * (c_term(dv.p, elp, i) / kTwoPi - elp[i]);
    dv.solve_t_or_d(Mat::T, nstage, q);
    first = false;
}

void svpq1(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, const double* cavc, const double* cavw,
           const double* fgam, int32_t& lineq, double cvglin, const double* elp, double* q) {
    static bool first = true;
    // S is built without normals, hence the null, and without eps: the dielectric enters through
    // the factor in r, -0.9875 for eps = 80.
    Driver dv{"SVPQ1", eps, {ncav, cavc, cavw, nullptr, fgam}, 0, lineq, cvglin, first, ilast};
    dv.layout(iaddr, 2);
    iaddr = dv.work;
    for (int i = 0; i < ncav; ++i) dv.r[i] = -((eps - 1) / eps) * elp[i];
    dv.solve(Mat::S, dv.r, q);
    first = false;
}

void svpq2(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, const double* cavc, const double* cavw,
           const double* cavn, int32_t irenrm, const double* fgam, int32_t& lineq, double cvglin, const double* elf,
           double* q) {
    static bool first = true;
    Driver dv{"SVPQ2", eps, {ncav, cavc, cavw, cavn, fgam}, 0, lineq, cvglin, first, ilast};
    dv.layout(iaddr, 1);
    iaddr = dv.work;
    const double g = (eps - 1) / (eps + 1) / kTwoPi;
    double bw = 0, ws = 0;
    for (int i = 0; i < ncav; ++i) {
        dv.r[i] = -g * elf[i];
        bw += dv.r[i] * cavw[i];
        ws += cavw[i];
    }
    dv.solve(Mat::F, dv.r, q);
    // Brings the total charge to z*(1-eps)/eps by adding a multiple of the solution for a constant
    // right-hand side. With z = 1, eps = 80, sumq = -0.97 and sumy = 0.5, lambda is (-0.9875 +
    // 0.97)/0.5 = -0.035 and the total becomes -0.9875.
    if (irenrm == 1) {
        double sumq = 0;
        for (int i = 0; i < ncav; ++i) sumq += q[i];
        // Any constant right-hand side gives the same correction (lambda rescales y); a zero
        // mean would give y = 0 and a division by zero, so it is replaced by 1.
        const double c = bw / ws != 0 ? bw / ws : 1.0;
        for (int i = 0; i < ncav; ++i) dv.r[i] = c;
        // B is free to take this solution: the solve with F is finished, and building S neither
        // uses scratch nor writes a transpose.
        double* yv = dv.b;
        for (int i = 0; i < ncav; ++i) yv[i] = 0;
        dv.solve(Mat::S, dv.r, yv);
        double sumy = 0;
        for (int i = 0; i < ncav; ++i) sumy += yv[i];
        const double z = INFOA.ich;
        const double lambda = (z * (1 - eps) / eps - sumq) / sumy;
        for (int i = 0; i < ncav; ++i) q[i] += lambda * yv[i];
    }
    first = false;
}

void svpq3(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, int32_t iopprd, const double* cavc,
           const double* cavw, const double* cavn, int32_t& nstage, const double* fgam, int32_t& lineq, double cvglin,
           const double* elp, const double* elf, double* q) {
    static bool first = true;
    Driver dv{"SVPQ3", eps, {ncav, cavc, cavw, cavn, fgam}, iopprd, lineq, cvglin, first, ilast};
    two_stage_layout(dv, iaddr, nstage);
    // The potential part is weighted by eps/(eps+1) and the field part by 1/(2*pi*(eps+1)), so the
    // field counts less as eps grows. At eps = 3 the weights are 0.75 and 0.0398.
    for (int i = 0; i < ncav; ++i)
        dv.r[i] =
            eps / (eps + 1) * (c_term(dv.p, elp, i) / kTwoPi - elp[i]) + h_term(dv.p, elf, i) / (kTwoPi * (eps + 1));
    dv.solve_t_or_d(Mat::T, nstage, q);
    first = false;
}

void svpp0(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, const double* cavc, const double* cavw,
           const double* cavn, int32_t& lineq, double cvglin, const double* elp, double* q) {
    static bool first = true;
    Driver dv{"SVPP0", eps, {ncav, cavc, cavw, cavn, nullptr}, 0, lineq, cvglin, first, ilast};
    dv.layout(iaddr, 1);
    iaddr = dv.work;
    const double g = (eps - 1) / (eps + 1) / kTwoPi;
    // The potential enters with a plus sign, where svpq2 applies the same factor g to the field
    // with a minus sign.
    for (int i = 0; i < ncav; ++i) dv.r[i] = g * elp[i];
    dv.solve(Mat::G, dv.r, q);
    first = false;
}

void svpp1(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, const double* cavc, const double* cavw,
           const double* cavn, int32_t& lineq, double cvglin, const double* elp, double* q) {
    static bool first = true;
    Driver dv{"SVPP1", eps, {ncav, cavc, cavw, cavn, nullptr}, 0, lineq, cvglin, first, ilast};
    dv.layout(iaddr, 1);
    iaddr = dv.work;
    // The builders for M take no eps, so the dielectric enters through r alone; at eps = 80 the
    // factor on elp is 0.9875/6.2832 = 0.1572.
    for (int i = 0; i < ncav; ++i) dv.r[i] = (eps - 1) / eps * elp[i] / kTwoPi;
    dv.solve(Mat::M, dv.r, q);
    first = false;
}

void svpp2(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, int32_t iopprd, const double* cavc,
           const double* cavw, const double* cavn, int32_t& nstage, const double* fgam, int32_t& lineq, double cvglin,
           const double* elf, double* q) {
    static bool first = true;
    Driver dv{"SVPP2", eps, {ncav, cavc, cavw, cavn, fgam}, iopprd, lineq, cvglin, first, ilast};
    two_stage_layout(dv, iaddr, nstage);
    const double f = (eps - 1) / (eps + 1);
    // The field is the sole input, through h_term, so fgam has to be given. At eps = 3 the factor
    // is 0.5/39.478 = 0.0127.
    for (int i = 0; i < ncav; ++i) dv.r[i] = f / kFourPi2 * h_term(dv.p, elf, i);
    dv.solve_t_or_d(Mat::D, nstage, q);
    first = false;
}

void svpp3(int64_t& iaddr, int64_t ilast, double eps, int32_t ncav, int32_t iopprd, const double* cavc,
           const double* cavw, const double* cavn, int32_t& nstage, const double* fgam, int32_t& lineq, double cvglin,
           const double* elp, const double* elf, double* q) {
    static bool first = true;
    Driver dv{"SVPP3", eps, {ncav, cavc, cavw, cavn, fgam}, iopprd, lineq, cvglin, first, ilast};
    two_stage_layout(dv, iaddr, nstage);
    // This is the right-hand side of svpq3 times -1/(2*pi), so the two have to stay in step. With
    // eps = 3, a constant elp of 1 and zero elf, svpq3 gets 0.75*(-2) = -1.5 and this loop
    // 0.1194*2 = 0.2387.
    for (int i = 0; i < ncav; ++i)
        dv.r[i] = eps / (kTwoPi * (eps + 1)) * (elp[i] - c_term(dv.p, elp, i) / kTwoPi) -
                  h_term(dv.p, elf, i) / (kFourPi2 * (eps + 1));
    dv.solve_t_or_d(Mat::D, nstage, q);
    first = false;
}

}  // namespace korvid
