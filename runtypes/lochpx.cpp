// The localized (hyper)polarisability analysis of a finite-field run. After every wave function
// the occupied orbitals are localized and their centroids kept; at the end each LMO is followed
// from field to field by the nearest centroid, its bond dipole 2 (core centre - centroid) is
// fitted by a cubic in the field along three axis and six diagonal lines, and the fit
// coefficients give a dipole, alpha, beta and gamma per bond and, summed, for the cluster.
//
// The work files LHYPWRK, LHYPWK2 and BONDDPF are written as the analysis goes; the analysis
// itself works on the same data held in memory on every process.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/local.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "properties/edcomp.h"
#include "properties/local.h"
#include "runtypes/lochpx.h"
#include "runtypes/runtypes.h"

namespace korvid {

namespace {

// Collects localized orbital centroids field by field and turns them into bond and cluster
// response properties. The caller drives it through lochpx: mode 0 announces the run, mode 1
// resets the store S and records the field-free case, mode 2 appends one field, and mode 3 runs
// final_analysis on all that S holds. There the centroids are put in a common LMO order by
// lochyp_match, turned into bond dipoles, fitted line by line by fitdpx, and converted to tensors
// by bond_results. A field is known only by its position in S, so the mode 2 calls must come in
// the numbering that LOCREF and IFREF assume.
constexpr int kWrk = 44, kWk2 = 45, kBond = 46;

bool master() { return PAR.maswrk != 0; }

// Reference field of each field (1..37): always an earlier field one step nearer to zero.
constexpr int LOCREF[38] = {0,  1,  1,  1,  2,  3,  1,  1,  6,  7,  1,  1,  10, 11, 1,  1,  1,  1,  17,
                            14, 15, 16, 1,  1,  1,  1,  25, 22, 23, 24, 1,  1,  1,  1,  33, 30, 31, 32};

// Fields of the fitting lines X, Y, Z, XY+, XY-, YZ+, YZ-, ZX+, ZX- and the axis of each abscissa.
constexpr int IFREF[9][5] = {{1, 2, 3, 4, 5},     {1, 6, 7, 8, 9},     {1, 10, 11, 12, 13},
                             {1, 15, 17, 18, 20}, {1, 14, 16, 19, 21}, {1, 31, 33, 34, 36},
                             {1, 30, 32, 35, 37}, {1, 23, 25, 26, 28}, {1, 22, 24, 27, 29}};
// On a diagonal line the first-named axis gives the abscissa t (x for XY, y for YZ, z for ZX).
// bond_results relies on this choice for its sum and difference rules.
constexpr int kAbscissa[9] = {0, 1, 2, 0, 0, 1, 1, 2, 2};

using Vec3 = std::array<double, 3>;

// What the run has stored: the assignment of the field-free LMOs and, per field, the field and
// the centroids as localized there (field 1 is the field-free one).
struct Store {
    int nlmo = 0;
    std::vector<int32_t> natm, iatm;  // iatm: 5 per LMO
    std::vector<Vec3> field;
    std::vector<std::vector<Vec3>> cent;
};
// Lives between the calls of lochpx. Field number n sits at index n - 1 of both field and cent, so
// the two lists must grow together.
Store S;

std::vector<double> flat(const std::vector<Vec3>& v) {
    std::vector<double> f;
    f.reserve(v.size() * 3);
    for (const auto& p : v) f.insert(f.end(), p.begin(), p.end());
    return f;
}

// Three records: the LMO count, the atom counts and the atom lists. Each of the three work files
// begins with them, and S.nlmo, natm and iatm must be filled before the call.
void write_header(int unit) {
    const int32_t n = S.nlmo;
    sqwrit_parts(unit, {{&n, 4}});
    sqwrit_parts(unit, {{S.natm.data(), int64_t(4 * S.natm.size())}});
    sqwrit_parts(unit, {{S.iatm.data(), int64_t(4 * S.iatm.size())}});
}

void write_vec3s(int unit, const std::vector<Vec3>& v) {
    const std::vector<double> f = flat(v);
    sqwrit_parts(unit, {{f.data(), int64_t(8 * f.size())}});
}

void write_field(int unit, const Vec3& f) { sqwrit_parts(unit, {{f.data(), 24}}); }

// LOCHYP.cent counts LMOs from 1 and holds a single set, so each field's centroids are copied out
// here into a list counted from 0.
std::vector<Vec3> current_centroids() {
    std::vector<Vec3> c(static_cast<size_t>(S.nlmo));
    for (int i = 0; i < S.nlmo; ++i)
        for (int k = 0; k < 3; ++k) c[size_t(i)][size_t(k)] = LOCHYP.cent[size_t(i + 1)][size_t(k)];
    return c;
}

void localize() {
    const int method = CTLOPT.loccod;
    if (method == 1 || method == 3) {
        lmoloc(method);
    } else if (method == 2) {
        loceng();
    }
}

void print_row(const char* label, const double* v) {
    fwrite(IOFILE.iw, "(1X,A5,1X,3(F15.6,1X))", label, v[0], v[1], v[2]);
}
void print_one(const char* label, double v) { fwrite(IOFILE.iw, "(1X,A5,1X,3(F15.6,1X))", label, v); }

// The label arrays follow the row order that bond_results fills, so a change of order there must
// be made here too. With iso set, the scalar values are printed as well, and bond_isotropic must
// have been called on b before.
void print_tables(const BondResults& b, bool iso) {
    const int iw = IOFILE.iw;
    fwrite(iw, "(1X,53(1H=),/,1X,' MU  ',1X,7X,'DX',14X,'DY',14X,'DZ',/,1X,53(1H-))");
    print_row("     ", b.mu.data());
    if (iso) {
        fwrite(iw, "(1X,53(1H-))");
        print_one("/DIP/", b.dip);
    }
    fwrite(iw, "(1X,53(1H-),/,1X,'ALPHA',1X,7X,'X*',14X,'Y*',14X,'Z*',/,1X,53(1H-))");
    static const char* const alab[3] = {" *X ", " *Y ", " *Z "};
    for (int r = 0; r < 3; ++r) print_row(alab[r], b.alpha[r]);
    if (iso) {
        fwrite(iw, "(1X,53(1H-))");
        print_one("ISO-A", b.iso_a);
    }
    fwrite(iw, "(1X,53(1H-),/,1X,'BETA ',1X,6X,'X**',13X,'Y**',13X,'Z**',/,1X,53(1H-))");
    static const char* const blab[6] = {"*XX ", "*YY ", "*ZZ ", "*YZ ", "*ZX ", "*XY "};
    for (int r = 0; r < 6; ++r) print_row(blab[r], b.beta[r]);
    if (iso) {
        fwrite(iw, "(1X,53(1H-))");
        print_row("B_XYZ", b.bxyz.data());
        print_one("B_VEC", b.bvec);
    }
    fwrite(iw, "(1X,53(1H-),/,1X,'GAMMA',1X,6X,'X***',12X,'Y***',12X,'Z***',/,1X,53(1H-))");
    static const char* const glab[9] = {"*XXX", "*YYY", "*ZZZ", "*XXY", "*XYY", "*YYZ", "*YZZ", "*XXZ", "*XZZ"};
    for (int r = 0; r < 9; ++r) print_row(glab[r], b.gamma[r]);
    if (iso) {
        fwrite(iw, "(1X,53(1H-))");
        print_one("ISO-G", b.iso_g);
    }
    fwrite(iw, "(1X,53(1H-))");
}

void final_analysis() {
    const int iw = IOFILE.iw;
    const int nlmo = S.nlmo;
    const int nfield = int(S.cent.size());
    // The unit was opened by the mode 1 call and has stayed open through the mode 2 calls.
    seqclo(kWrk, "KEEP");
    seqopn(kWk2, "LHYPWK2", "NEW", false, "UNFORMATTED");
    write_header(kWk2);
    write_vec3s(kWk2, S.cent.empty() ? std::vector<Vec3>() : S.cent[0]);
    // Core centres: the mean of the assigned atoms.
    std::vector<Vec3> core(static_cast<size_t>(nlmo));
    for (int i = 0; i < nlmo; ++i) {
        const int na = S.natm[size_t(i)];
        Vec3 c{};
        // The inner loop reads natm entries of a block of five, so natm must not exceed 5 or it
        // would run into the next LMO's atoms.
        for (int q = 0; q < na; ++q) {
            const int a = S.iatm[size_t(5 * i + q)];
            for (int k = 0; k < 3; ++k) c[size_t(k)] += INFOA.c[size_t(a)][size_t(k)];
        }
        // An LMO without assigned atoms skips the division by zero and keeps its core centre at
        // the origin.
        if (na > 0)
            for (double& x : c) x /= na;
        core[size_t(i)] = c;
    }
    // Matched centroids and bond dipoles of every field.
    std::vector<std::vector<Vec3>> matched(static_cast<size_t>(nfield)), bond(static_cast<size_t>(nfield));
    if (nfield > 0) matched[0] = S.cent[0];
    // Fields are matched in ascending order because the reference must itself be in the field-free
    // LMO order already. Field 8, for example, is matched to field 6, which was matched to field 1
    // before it. LOCREF covers fields up to 37.
    for (int n = 1; n <= nfield; ++n) {
        if (n > 1) {
            // The matching works on a copy, so S.cent keeps the order found by the localization
            // for the print at level 4.
            matched[size_t(n - 1)] = S.cent[size_t(n - 1)];
            lochyp_match(matched[size_t(LOCREF[n] - 1)], matched[size_t(n - 1)]);
        }
        std::vector<Vec3>& d = bond[size_t(n - 1)];
        d.resize(size_t(nlmo));
        // In atomic units this is a charge of +2 at the core centre and two electrons at the
        // centroid. Atoms at z = 0 and 2 give a core centre at 1, and a centroid at 0.7 then gives
        // a dipole of 0.6 along z.
        for (int i = 0; i < nlmo; ++i)
            for (int k = 0; k < 3; ++k)
                d[size_t(i)][size_t(k)] = 2 * (core[size_t(i)][size_t(k)] - matched[size_t(n - 1)][size_t(i)][size_t(k)]);
    }
    seqopn(kBond, "BONDDPF", "NEW", false, "UNFORMATTED");
    write_header(kBond);
    for (int n = 1; n <= nfield; ++n) {
        // The field-free centroids already follow the header in LHYPWK2, without a field vector,
        // so only later fields are written to it here. BONDDPF gets a field vector for field 1
        // too, then one record per LMO.
        if (n > 1) {
            write_field(kWk2, S.field[size_t(n - 1)]);
            write_vec3s(kWk2, matched[size_t(n - 1)]);
        }
        write_field(kBond, n == 1 ? Vec3{0, 0, 0} : S.field[size_t(n - 1)]);
        for (int i = 0; i < nlmo; ++i) sqwrit_parts(kBond, {{bond[size_t(n - 1)][size_t(i)].data(), 24}});
    }
    seqclo(kWk2, "KEEP");
    seqclo(kBond, "KEEP");
    if (master())
        fwrite(iw, "(/,3X,50(1H=),/,3X,'LOCALIZED (HYPER)POLARIZABILITY CALCULATION (A.U.)',/,3X,50(1H=))");
    // Print levels build on each other: 1 gives the core centres and the bond tables, 2 adds the
    // isotropic values per bond, 3 the matched centroids and dipoles, 4 the centroids before
    // matching. The cluster tables are printed at any level.
    const int nprdtl = LOCHYP.nprdtl;
    // A check run ends here, after the work files are written and closed but before any fit.
    if (RUNOPT.exetyp == "CHECK") return;
    if (master() && nprdtl >= 1) {
        lwrite(iw);
        fwrite(iw,
               "(1X,'CENTER POSITIONS OF CORE(S)',1X,'ASSIGNED TO LMOS (A.U.)',/,1X,53(1H=),/,1X,'LMO',1X,10X,'X',10X,"
               "'Y',10X,'Z',9X,'CORE(S)',/,1X,53(1H-))");
        for (int i = 0; i < nlmo; ++i) {
            const auto& c = core[size_t(i)];
            const int32_t* a = &S.iatm[size_t(5 * i)];
            fwrite(iw, "(1X,'LMO',I4,1X,3(F10.5,1X),3X,5I3)", i + 1, c[0], c[1], c[2], a[0], a[1], a[2], a[3], a[4]);
        }
        fwrite(iw, "(1X,53(1H-))");
    }
    if (master() && nprdtl >= 4) {
        fwrite(iw, "(/,1X,'LMO CENTERS BEFORE REASSIGNMENT UNDER FIELDS')");
        for (int n = 1; n <= nfield; ++n) {
            const Vec3 f = n == 1 ? Vec3{0, 0, 0} : S.field[size_t(n - 1)];
            fwrite(iw, "(1X,40(1H-),/,1X,'FLD',I4,1X,3(F10.5,1X),/,1X,40(1H-))", n, f[0], f[1], f[2]);
            for (int i = 0; i < nlmo; ++i) {
                const auto& c = S.cent[size_t(n - 1)][size_t(i)];
                fwrite(iw, "(1X,'LMO',I4,1X,3(F10.5,1X))", i + 1, c[0], c[1], c[2]);
            }
        }
    }
    if (master() && nprdtl >= 3) {
        lwrite(iw);
        fwrite(iw, "(1X,'LMO CENTERS, BOND AND CLUSTER',1X,'DIPOLE MOMENTS UNDER FIELDS (IN A.U.)')");
        for (int n = 1; n <= nfield; ++n) {
            const Vec3 f = n == 1 ? Vec3{0, 0, 0} : S.field[size_t(n - 1)];
            Vec3 sum{};
            for (int i = 0; i < nlmo; ++i)
                for (int k = 0; k < 3; ++k) sum[size_t(k)] += bond[size_t(n - 1)][size_t(i)][size_t(k)];
            fwrite(iw,
                   "(1X,40(1H-),3X,33(1H-),/,1X,'FLD',I4,1X,3(F10.5,1X),3X,3(F10.5,1X),/,1X,40(1H-),3X,33(1H-))", n,
                   f[0], f[1], f[2], sum[0], sum[1], sum[2]);
            for (int i = 0; i < nlmo; ++i) {
                const auto& c = matched[size_t(n - 1)][size_t(i)];
                const auto& d = bond[size_t(n - 1)][size_t(i)];
                fwrite(iw, "(1X,'LMO',I4,1X,3(F10.5,1X),3X,3(F10.5,1X))", i + 1, c[0], c[1], c[2], d[0], d[1], d[2]);
            }
        }
    }

    BondResults cluster;
    for (int i = 0; i < nlmo; ++i) {
        // k[line][component][power]
        double k[9][3][4]{};
        // The diagonal lines draw on fields 14 to 37, so a run of at most 13 fields fits the three
        // axis lines alone and leaves the other coefficients zero. The axis lines need fields 1 to
        // 13 to be stored.
        const int lines = nfield > 13 ? 9 : 3;
        for (int L = 0; L < lines; ++L) {
            double t[5], y[5];
            for (int c = 0; c < 3; ++c) {
                for (int p = 0; p < 5; ++p) {
                    const int n = IFREF[L][p];
                    t[p] = n == 1 ? 0.0 : S.field[size_t(n - 1)][size_t(kAbscissa[L])];
                    y[p] = bond[size_t(n - 1)][size_t(i)][size_t(c)];
                }
                // Four coefficients, powers 0 to 3, from five points: a least-squares fit with one
                // point to spare, not an interpolation.
                fitdpx(4, 5, t, y, k[L][c]);
            }
        }
        BondResults b = bond_results(k);
        // The tensors are summed before the scalars are formed, since add_bond leaves the scalars
        // alone.
        add_bond(cluster, b);
        bond_isotropic(b);
        if (master() && nprdtl >= 1) {
            const int32_t* a = &S.iatm[size_t(5 * i)];
            fwrite(iw, "(/,1X,'BOND DIPOLE',I4,1X,'FROM LMO',I4,1X,'AND',1X,'CORE(S)',5I3,')')", i + 1, i + 1, a[0], a[1],
                   a[2], a[3], a[4]);
            print_tables(b, nprdtl >= 2);
        }
    }
    // Norms do not add up over bonds: dipoles (1,0,0) and (-1,0,0) each have length 1 but sum to
    // 0. The cluster's scalars therefore come from its summed tensors.
    bond_isotropic(cluster);
    if (master()) {
        fwrite(iw, "(/,5X,'BOND DIPOLE BASED RESULTS FOR CLUSTER (A.U.)')");
        print_tables(cluster, true);
    }
}

}  // namespace

// Position i is settled once its pass is over, because later passes start at j = i + 1 or beyond.
// ref must hold at least as many entries as cent.
void lochyp_match(const std::vector<std::array<double, 3>>& ref, std::vector<std::array<double, 3>>& cent) {
    const size_t n = cent.size();
    for (size_t i = 0; i < n; ++i) {
        // Serves both as the cutoff and as the first distance to beat, so a centroid at a squared
        // distance of 3 or more is not taken.
        double best = 3.0;
        for (size_t j = i; j < n; ++j) {
            double d = 0;
            for (int k = 0; k < 3; ++k) d += (cent[j][size_t(k)] - ref[i][size_t(k)]) * (cent[j][size_t(k)] - ref[i][size_t(k)]);
            if (d < best) {
                best = d;
                // Swapping at each improvement loses nothing, as the displaced centroid moves to
                // place j and stays available to later positions. With ref[0] at the origin and
                // centroids at x = 1.5 and 0.1, j = 0 sets best to 2.25 and j = 1 gives 0.01,
                // which leaves the order 0.1, 1.5.
                std::swap(cent[i], cent[j]);
            }
        }
    }
}

// Reads the fit as the Taylor series mu + alpha t + beta t^2 / 2 + gamma t^3 / 6, which is where
// the factors 2 and 6 come from. Mixed derivatives come from pairs of diagonal lines, on which the
// second axis carries +t or -t.
BondResults bond_results(const double k[9][3][4]) {
    enum { X, Y, Z, XYP, XYM, YZP, YZM, ZXP, ZXM };
    BondResults b;
    for (int c = 0; c < 3; ++c) b.mu[size_t(c)] = k[c][c][0];
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) {
            b.alpha[a][c] = k[a][c][1];
            b.beta[a][c] = 2 * k[a][c][2];
            b.gamma[a][c] = 6 * k[a][c][3];
        }
    // The quadratic coefficient on a diagonal is XX/2 + YY/2 plus or minus XY, so half the
    // difference isolates XY. With XX = 4, YY = 2 and XY = 1 the two lines give 4 and 2, and (4 -
    // 2) / 2 = 1.
    for (int c = 0; c < 3; ++c) {
        b.beta[3][c] = (k[YZP][c][2] - k[YZM][c][2]) / 2;
        b.beta[4][c] = (k[ZXP][c][2] - k[ZXM][c][2]) / 2;
        b.beta[5][c] = (k[XYP][c][2] - k[XYM][c][2]) / 2;
    }
    // The cubic coefficient on XY+ and XY- is XXX/6 + XYY/2 plus or minus (XXY/2 + YYY/6). The
    // difference less twice the Y line's coefficient leaves XXY; the sum less twice the X line's
    // leaves XYY. With XXX = 6, YYY = 12, XXY = 4 and XYY = 2 the lines give 6 and -2, hence 8 - 4
    // = 4 and 4 - 2 = 2.
    const auto k3 = [&](int L, int c) { return k[L][c][3]; };
    // Rows XXY, XYY, YYZ, YZZ, XXZ, XZZ (3..8); the remaining entries stay 0.
    b.gamma[3][1] = k3(XYP, 1) - k3(XYM, 1) - 2 * k3(Y, 1);
    b.gamma[3][2] = k3(XYP, 2) - k3(XYM, 2) - 2 * k3(Y, 2);
    b.gamma[4][0] = k3(XYP, 0) + k3(XYM, 0) - 2 * k3(X, 0);
    b.gamma[4][2] = k3(XYP, 2) + k3(XYM, 2) - 2 * k3(X, 2);
    b.gamma[5][0] = k3(YZP, 0) - k3(YZM, 0) - 2 * k3(Z, 0);
    b.gamma[5][2] = k3(YZP, 2) - k3(YZM, 2) - 2 * k3(Z, 2);
    b.gamma[6][0] = k3(YZP, 0) + k3(YZM, 0) - 2 * k3(Y, 0);
    b.gamma[6][1] = k3(YZP, 1) + k3(YZM, 1) - 2 * k3(Y, 1);
    // On the ZX lines z is the abscissa and x changes sign, so XXZ, even in x, takes the sum and
    // XZZ the difference, the reverse of the XY and YZ rows.
    b.gamma[7][1] = k3(ZXP, 1) + k3(ZXM, 1) - 2 * k3(Z, 1);
    b.gamma[7][2] = k3(ZXP, 2) + k3(ZXM, 2) - 2 * k3(Z, 2);
    b.gamma[8][0] = k3(ZXP, 0) - k3(ZXM, 0) - 2 * k3(X, 0);
    b.gamma[8][1] = k3(ZXP, 1) - k3(ZXM, 1) - 2 * k3(X, 1);
    return b;
}

void add_bond(BondResults& sum, const BondResults& b) {
    for (int c = 0; c < 3; ++c) sum.mu[size_t(c)] += b.mu[size_t(c)];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum.alpha[r][c] += b.alpha[r][c];
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 3; ++c) sum.beta[r][c] += b.beta[r][c];
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 3; ++c) sum.gamma[r][c] += b.gamma[r][c];
}

// Overwrites the scalars from the tensors now in b, so it must be called again after any add_bond.
void bond_isotropic(BondResults& b) {
    const auto& mu = b.mu;
    b.dip = std::sqrt(mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]);
    b.iso_a = (b.alpha[0][0] + b.alpha[1][1] + b.alpha[2][2]) / 3;
    const auto be = [&](int row, int c) { return b.beta[row][c]; };
    enum { XX, YY, ZZ, YZ, ZX, XY };
    b.bxyz[0] = 3 * be(XX, 0) + be(YY, 0) + be(ZZ, 0) + 2 * be(XY, 1) + 2 * be(ZX, 2);
    b.bxyz[1] = 3 * be(YY, 1) + be(XX, 1) + be(ZZ, 1) + 2 * be(XY, 0) + 2 * be(YZ, 2);
    b.bxyz[2] = 3 * be(ZZ, 2) + be(XX, 2) + be(YY, 2) + 2 * be(YZ, 1) + 2 * be(ZX, 0);
    b.bvec = std::sqrt(b.bxyz[0] * b.bxyz[0] + b.bxyz[1] * b.bxyz[1] + b.bxyz[2] * b.bxyz[2]);
    const auto g = [&](int row, int c) { return b.gamma[row][c]; };
    // Each mixed pair enters twice, as two separate fit results: XYY of the x component and XXY of
    // the y component, for instance, stand in for twice the xxyy term.
    b.iso_g = 0.2 * (g(0, 0) + g(1, 1) + g(2, 2) + g(4, 0) + g(3, 1) + g(6, 1) + g(5, 2) + g(8, 0) + g(7, 2));
}

// Least squares through the normal equations: entry (k, l) of the matrix is the sum of x^(k+l) and
// the right-hand side is the sum of x^k y. At least n distinct abscissae are needed, or the matrix
// is singular. For x = 0, 1, -1, 2, -2 and y = 1 + 2x, the power 1 row reads 10 c1 + 34 c3 = 20,
// which c1 = 2, c3 = 0 satisfies.
void fitdpx(int n, int npts, const double* x, const double* y, double* coef) {
    std::vector<double> s(size_t(2 * n + 1), 0.0);
    for (int p = 0; p < npts; ++p) {
        double v = 1;
        for (int m = 0; m <= 2 * n; ++m) {
            s[size_t(m)] += v;
            v *= x[p];
        }
    }
    std::vector<double> a(size_t(n) * size_t(n));
    for (int kk = 0; kk < n; ++kk) {
        for (int l = 0; l < n; ++l) a[size_t(kk + n * l)] = s[size_t(kk + l)];
        double b = 0;
        // pow(0, 0) is 1, so the field-free point counts in the constant term's sum, in step with
        // the moment s[0].
        for (int p = 0; p < npts; ++p) b += std::pow(x[p], kk) * y[p];
        coef[kk] = b;
    }
    // 2n is the least workspace dgels accepts for a square system of order n with one right-hand
    // side.
    const int nrhs = 1, lwork = 2 * n;
    std::vector<double> work(static_cast<size_t>(lwork));
    int info = 0;
    // coef goes in as the right-hand side and comes back as the solution, lowest power first.
    dgels_("N", &n, &n, &nrhs, a.data(), &n, coef, &n, work.data(), &lwork, &info);
}

void lochpx(int mode) {
    const int iw = IOFILE.iw;
    if (mode == 0) {
        fwrite(iw,
               "(/,1X,'LOCALIZED HYPERPOLARIZABILITY CALCULATION (LOCHYP)   IS SELECTED.',/,1X,'MOIDON IS INTERNALLY "
               "SWITCHED ON FOR FIELD-FREE CASE.',/)");
        lwrite(iw, "NPRDTL LEVEL", LOCHYP.nprdtl);
        return;
    }
    if (mode == 1 || mode == 2) {
        if (CTLOPT.loccod == 0) return;
        localize();
        // Atom assignments are taken in the field-free call alone and reused for every field,
        // which is why later centroids must be brought into the field-free LMO order.
        if (mode == 1) moidm();
        diplmm();
        if (mode == 1) {
            // Drops whatever an earlier analysis left, so that field numbering starts again at 1.
            // nlmo has to be set next, as the sizes and loops below depend on it.
            S = Store{};
            S.nlmo = LOCHYP.nlmo;
            S.natm.assign(size_t(S.nlmo), 0);
            S.iatm.assign(size_t(5 * S.nlmo), 0);
            for (int i = 0; i < S.nlmo; ++i) {
                // EDCMP counts both LMOs and their atoms from 1, the store from 0; the atom
                // numbers themselves are kept unchanged.
                S.natm[size_t(i)] = EDCMP.natm[size_t(i + 1)];
                for (int q = 0; q < 5; ++q) S.iatm[size_t(5 * i + q)] = EDCMP.iatm[size_t(i + 1)][size_t(q + 1)];
            }
            S.field.push_back({0, 0, 0});
            S.cent.push_back(current_centroids());
            seqopn(kWrk, "LHYPWRK", "NEW", false, "UNFORMATTED");
            write_header(kWrk);
            write_vec3s(kWrk, S.cent.back());
        } else {
            S.field.push_back(LOCHYP.field);
            S.cent.push_back(current_centroids());
            // Needs the unit opened by the mode 1 call. Each later field adds two records, the
            // field vector and then its centroids.
            write_field(kWrk, LOCHYP.field);
            write_vec3s(kWrk, S.cent.back());
        }
        DRIVER_STEPS.jandk();
        // The count includes the field-free case, so it is 1 after the mode 1 call.
        LOCHYP.nfield = int32_t(S.cent.size());
        return;
    }
    if (mode != 3) return;
    final_analysis();
    if (master()) fwrite(iw, "(/,1X,'.... DONE WITH LOCALIZED HYPERPOLARIZABILITY CALC ....',/)");
    // With the method cleared, any later mode 1 or 2 call returns at once instead of localizing
    // and storing again.
    CTLOPT.loccod = 0;
}

}  // namespace korvid
