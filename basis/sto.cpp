// STO-NG: minimal bases of Slater orbitals, each expanded in N Gaussians.
#include <cmath>
#include <span>

#include "basis/basis.h"
#include "basis/data/tables.h"
#include "basis/frame.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_frame;

namespace {

// Slater exponents by element: 1s 2sp 3sp 3d 4sp 4d 5sp (0 where the layout has no such shell).
constexpr double kSlater[54][7] = {
    {1.24, 0, 0, 0, 0, 0, 0},
    {1.69, 0, 0, 0, 0, 0, 0},
    {2.69, 0.80, 0, 0, 0, 0, 0},
    {3.68, 1.15, 0, 0, 0, 0, 0},
    {4.68, 1.50, 0, 0, 0, 0, 0},
    {5.67, 1.72, 0, 0, 0, 0, 0},
    {6.67, 1.95, 0, 0, 0, 0, 0},
    {7.66, 2.25, 0, 0, 0, 0, 0},
    {8.65, 2.55, 0, 0, 0, 0, 0},
    {9.64, 2.88, 0, 0, 0, 0, 0},
    {10.61, 3.48, 1.21, 0, 0, 0, 0},
    {11.59, 3.90, 1.28, 0, 0, 0, 0},
    {12.56, 4.36, 1.39, 0, 0, 0, 0},
    {13.53, 4.83, 1.55, 0, 0, 0, 0},
    {14.50, 5.31, 1.74, 0, 0, 0, 0},
    {15.47, 5.79, 1.93, 0, 0, 0, 0},
    {16.43, 6.26, 2.14, 0, 0, 0, 0},
    {17.40, 6.74, 2.33, 0, 0, 0, 0},
    {18.61, 7.26, 2.75, 0, 1.43, 0, 0},
    {19.58, 7.74, 3.01, 0, 1.36, 0, 0},
    {20.56, 8.22, 3.21, 2.33, 1.16, 0, 0},
    {21.54, 8.70, 3.44, 2.68, 1.21, 0, 0},
    {22.53, 9.18, 3.67, 2.70, 1.25, 0, 0},
    {23.52, 9.66, 3.89, 3.23, 1.29, 0, 0},
    {24.50, 10.13, 4.11, 3.49, 1.32, 0, 0},
    {25.49, 10.61, 4.33, 3.71, 1.36, 0, 0},
    {26.47, 11.09, 4.55, 3.94, 1.40, 0, 0},
    {27.46, 11.56, 4.76, 4.16, 1.43, 0, 0},
    {28.44, 12.04, 4.98, 4.38, 1.46, 0, 0},
    {29.43, 12.52, 5.19, 4.61, 1.50, 0, 0},
    {30.42, 12.99, 5.26, 5.26, 1.80, 0, 0},
    {31.40, 13.47, 5.58, 5.58, 2.00, 0, 0},
    {32.39, 13.94, 5.90, 5.90, 2.12, 0, 0},
    {33.37, 14.40, 6.22, 6.22, 2.22, 0, 0},
    {34.36, 14.87, 6.54, 6.54, 2.38, 0, 0},
    {35.34, 15.34, 6.86, 6.86, 2.54, 0, 0},
    {36.32, 15.81, 7.18, 7.18, 3.02, 0, 1.90},
    {37.31, 16.28, 7.49, 7.49, 3.16, 0, 1.80},
    {38.29, 16.72, 7.97, 7.97, 3.29, 3.46, 1.24},
    {39.27, 17.19, 8.21, 8.21, 3.48, 3.00, 1.29},
    {40.26, 17.66, 8.51, 8.51, 3.67, 2.92, 1.35},
    {41.24, 18.12, 8.82, 8.82, 3.87, 2.99, 1.40},
    {42.22, 18.59, 9.14, 9.14, 4.05, 3.12, 1.45},
    {43.21, 19.05, 9.45, 9.45, 4.24, 3.26, 1.49},
    {44.19, 19.51, 9.77, 9.77, 4.41, 3.42, 1.53},
    {45.17, 19.97, 10.09, 10.09, 4.59, 3.58, 1.57},
    {46.15, 20.43, 10.41, 10.41, 4.76, 3.74, 1.60},
    {47.14, 20.88, 10.74, 10.74, 4.93, 3.96, 1.63},
    {48.12, 21.33, 11.08, 11.08, 4.65, 4.65, 2.05},
    {49.10, 21.79, 11.39, 11.39, 4.89, 4.89, 2.15},
    {50.08, 22.25, 11.71, 11.71, 5.12, 5.12, 2.20},
    {51.07, 22.71, 12.03, 12.03, 5.36, 5.36, 2.28},
    {52.05, 23.17, 12.35, 12.35, 5.59, 5.59, 2.42},
    {53.03, 23.63, 12.66, 12.66, 5.82, 5.82, 2.57},
};

// The order is shared by three places: an enumerator serves as the column of kSlater and as the
// index into kWords. A new or moved shell must change all of them together.
enum Shell { S1, SP2, SP3, D3, SP4, D4, SP5 };
const char* const kWords[7] = {"1S", "2SP", "3SP", "3D", "4SP", "4D", "5SP"};

// Lists the occupied shells of element z in the order they are appended. Iron (26) gets 1S 2SP 3SP
// 3D 4SP; strontium (38) adds 5SP but has no 4D, which begins at yttrium (39).
int layout(int32_t z, Shell out[7]) {
    static const Shell l1[] = {S1}, l2[] = {S1, SP2}, l3[] = {S1, SP2, SP3}, l4[] = {S1, SP2, SP3, SP4},
                       l5[] = {S1, SP2, SP3, D3, SP4}, l6[] = {S1, SP2, SP3, D3, SP4, SP5},
                       l7[] = {S1, SP2, SP3, D3, SP4, D4, SP5};
    const Shell* l = nullptr;
    int n = 0;
    // Elements outside the table have no shells; the caller then simply has nothing to loop over.
    if (z < 1 || z > 54) return 0;
    if (z <= 2) l = l1, n = 1;
    else if (z <= 10) l = l2, n = 2;
    else if (z <= 18) l = l3, n = 3;
    else if (z <= 20) l = l4, n = 4;
    else if (z <= 36) l = l5, n = 5;
    else if (z <= 38) l = l6, n = 6;
    else l = l7, n = 7;
    for (int i = 0; i < n; ++i) out[i] = l[i];
    return n;
}

// Copies expansion `name` with n Gaussians (every routine checks n before asking).
void expansion(const char* name, int32_t n, double* ex, double* cs, double* cp, double* cd) {
    // The lookup needs both name and length to match. If no row does, the master prints and all
    // processes stop.
    const basis_data::StoRow* r = basis_data::find_sto(name, n);
    if (!r) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'*** ERROR, NO BUILT-IN ',A,' EXPANSION OF',I3,' GAUSSIANS')", name, n);
        abrt();
    }
    for (int i = 0; i < n; ++i) {
        ex[i] = r->ex[i];
        // A null pointer marks a kind the caller does not want. Its array stays untouched, so
        // callers that read it must have cleared it beforehand.
        if (cs) cs[i] = r->cs[i];
        if (cp) cp[i] = r->cp[i];
        if (cd) cd[i] = r->cd[i];
    }
}

// Routines that fall back to the one-Gaussian expansion for an N outside 1 to 6.
void single(const char* name, double* ex, double* cs, double* cp, double* cd, int32_t n) {
    // So 0 or 7 quietly gives the one-Gaussian expansion. stong checks its range first and never
    // depends on this.
    if (n < 1 || n > 6) n = 1;
    expansion(name, n, ex, cs, cp, cd);
}

// Routines with no one-Gaussian form: refuse with their own line, on every process.
void refusing(const char* name, const char* word, double* ex, double* cs, double* cp, double* cd, int32_t n) {
    // stong does let n = 1 through, so STO-1G for an element with a 4SP shell, potassium onwards,
    // stops here.
    if (n < 2 || n > 6) {
        lwrite(IOFILE.iw, std::string("STO-1G FOR -") + word + "- SHELL DOES NOT EXIST");
        abrt();
    }
    expansion(name, n, ex, cs, cp, cd);
}

}  // namespace

// These wrappers bind an orbital name to the coefficient kinds it has and to the way it treats an
// unusual n: single falls back, refusing stops.
void s1s(double* ex, double* cs, int32_t n) { single("s1s", ex, cs, nullptr, nullptr, n); }
void s2s(double* ex, double* cs, int32_t n) { single("s2s", ex, cs, nullptr, nullptr, n); }
void s2p(double* ex, double* cp, int32_t n) { single("s2p", ex, nullptr, cp, nullptr, n); }
void s2sp(double* ex, double* cs, double* cp, int32_t n) {
    // With n = 1 this test catches every element that has a 2SP shell, that is from lithium on.
    if (n < 2 || n > 6) berror(1);
    expansion("s2sp", n, ex, cs, cp, nullptr);
}
void s3s(double* ex, double* cs, int32_t n) { single("s3s", ex, cs, nullptr, nullptr, n); }
void s3p(double* ex, double* cp, int32_t n) { single("s3p", ex, nullptr, cp, nullptr, n); }
void s3d(double* ex, double* cd, int32_t n) { single("s3d", ex, nullptr, nullptr, cd, n); }
void s3sp(double* ex, double* cs, double* cp, int32_t n) { single("s3sp", ex, cs, cp, nullptr, n); }
void s3spd(double* ex, double* cs, double* cp, double* cd, int32_t n) { refusing("s3spd", "3M", ex, cs, cp, cd, n); }
void s4s(double* ex, double* cs, int32_t n) { single("s4s", ex, cs, nullptr, nullptr, n); }
void s4p(double* ex, double* cp, int32_t n) { single("s4p", ex, nullptr, cp, nullptr, n); }
void s4d(double* ex, double* cd, int32_t n) { single("s4d", ex, nullptr, nullptr, cd, n); }
void s4sp(double* ex, double* cs, double* cp, int32_t n) { refusing("s4sp", "4L", ex, cs, cp, nullptr, n); }
void s4spd(double* ex, double* cs, double* cp, double* cd, int32_t n) { refusing("s4spd", "4M", ex, cs, cp, cd, n); }
void s5s(double* ex, double* cs, int32_t n) { single("s5s", ex, cs, nullptr, nullptr, n); }
void s5p(double* ex, double* cp, int32_t n) { single("s5p", ex, nullptr, cp, nullptr, n); }
void s5d(double* ex, double* cd, int32_t n) { single("s5d", ex, nullptr, nullptr, cd, n); }
void s5sp(double* ex, double* cs, double* cp, int32_t n) { refusing("s5sp", "5L", ex, cs, cp, nullptr, n); }

// Gives the shell names of an element without building anything; words needs room for seven. nshl
// is 0 outside 1 to 54.
void stoshl(int32_t nucz, int32_t& nshl, std::string words[7]) {
    Shell l[7];
    nshl = layout(nucz, l);
    for (int i = 0; i < nshl; ++i) words[i] = Word8(kWords[l[i]]).str();
}

// Looks up a Slater exponent by principal number n. dflag = 1 selects the d columns, anything else
// the s or sp ones: for iron, n = 3 gives 3.71 with dflag 1 and 4.33 with 0. Combinations without
// a column return 0.
double stosf(int32_t nucz, int32_t n, int32_t dflag) {
    if (nucz < 1 || nucz > 54) return 0.0;
    const double* row = kSlater[nucz - 1];
    int col = -1;
    if (dflag == 1) {
        if (n == 3) col = D3;
        else if (n == 4) col = D4;
    } else {
        if (n == 1) col = S1;
        else if (n >= 2 && n <= 5) col = (n == 2) ? SP2 : (n == 3) ? SP3 : (n == 4) ? SP4 : SP5;
    }
    return col < 0 ? 0.0 : row[col];
}

// For each shell of the layout: fetch the unit expansion, scale it by the Slater exponent, book
// the shell, store it in NSHEL and the input arrays, then check and apply the contraction factors.
// The shells appended before an early return stay in the tables.
void stong(const int32_t& nucz, const int32_t& ngauss, double* csinp, double* cpinp, double* cdinp, int32_t& ovfsh,
           int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
           const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns) {
    if (ngauss < 1 || ngauss > 6) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "STO-NG EXISTS ONLY FOR N=1,2,3,4,5,6.");
        abrt();
    }
    if (nucz > 54) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "THERE ARE CANNED STO-NG BASES ONLY FOR Z.LE.54");
        abrt();
    }
    Shell l[7];
    // A centre with nucz below 1 yields no shells and the routine ends normally.
    const int nl = layout(nucz, l);
    const Dest d = nshel_dest();
    Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    const int32_t n = ngauss;
    for (int ish = 0; ish < nl; ++ish) {
        // Cleared for every shell, since the expansion fills only the kinds that belong to it and
        // all three coefficient arrays are copied below.
        double ex[6] = {}, cs[6] = {}, cp[6] = {}, cd[6] = {};
        // code starts as KL, so the SP cases need only set pq; S1 and the D cases override it. pq
        // and dflag are the arguments for stosf.
        int32_t code = KL, pq = 0, dflag = 0;
        switch (l[ish]) {
            case S1: s1s(ex, cs, n), code = KS, pq = 1; break;
            case SP2: s2sp(ex, cs, cp, n), pq = 2; break;
            case SP3: s3sp(ex, cs, cp, n), pq = 3; break;
            case D3: s3d(ex, cd, n), code = KD, pq = 3, dflag = 1; break;
            case SP4: s4sp(ex, cs, cp, n), pq = 4; break;
            case D4: s4d(ex, cd, n), code = KD, pq = 4, dflag = 1; break;
            case SP5: s5sp(ex, cs, cp, n), pq = 5; break;
        }
        // layout and kSlater must agree: a listed shell with a zero entry would turn all its
        // exponents into 0 and ruin the volume divisions below.
        const double zeta = stosf(nucz, pq, dflag);
        const int32_t k1 = append_shell(d, b, code, n);
        if (k1 == 0) return;
        const int32_t k0 = k1 - 1;
        Nshel& sh = NSHEL;
        for (int i = 0; i < n; ++i) {
            const int32_t k = k1 + i;
            // Stretching an orbital by zeta multiplies its Gaussian exponents by zeta squared and
            // leaves the coefficients of normalised primitives alone. Carbon 1S has zeta 5.67, so
            // its exponents grow by 32.1489.
            sh.ex[k] = zeta * zeta * ex[i];
            // The input arrays keep the coefficients for normalised primitives; only the shell
            // table copies are divided by the volumes below.
            csinp[k0 + i] = cs[i], cpinp[k0 + i] = cp[i], cdinp[k0 + i] = cd[i];
            sh.cs[k] = cs[i], sh.cp[k] = cp[i], sh.cd[k] = cd[i];
            sh.cf[k] = sh.cg[k] = sh.ch[k] = sh.ci[k] = 0;
            // Must come after the exponent is stored, because the volumes depend on the scaled
            // value.
            sh.cs[k] /= std::sqrt(vs(sh.ex[k]));
            sh.cp[k] /= std::sqrt(vp(sh.ex[k]));
            sh.cd[k] /= std::sqrt(vd(sh.ex[k]));
        }
        // NORMF=1 leaves the coefficients as they are and skips the check along with the scaling.
        if (OUTPUT.normf == 1) continue;
        double fac[3];
        const double* parts[3] = {&sh.cs[1], &sh.cp[1], &sh.cd[1]};
        for (int l3 = 0; l3 < 3; ++l3) {
            // A kind that the shell lacks sums to 0, so its factor is 0 and its zeros stay zeros.
            const double sum = csum(&sh.ex[1], parts[l3], k0, n, l3);
            fac[l3] = sum > 1e-10 ? 1.0 / std::sqrt(sum * PI32) : sum;
        }
        // Only the kinds the shell really has are tested. An absent kind has the factor 0 and
        // would otherwise show a deviation of 1.
        double dev = 0;
        if (code == KS) dev = std::fabs(1 - fac[0]);
        else if (code == KD) dev = std::fabs(1 - fac[2]);
        else if (code == KL) dev = std::max(std::fabs(1 - fac[0]), std::fabs(1 - fac[1]));
        // The 5SP expansions get twice the tolerance: a factor of 1.000007 passes there but fails
        // for other shells.
        const double tol = l[ish] == SP5 ? 1e-5 : 5e-6;
        // Tested before the scaling, which would otherwise hide a bad table entry by renormalising
        // it.
        if (dev > tol) {
            if (PAR.maswrk) {
                fwrite(IOFILE.iw,
                       "(1X,'**** ERROR, ATOM Z=',I3,' SHELL TYPE=',A4,' ITYP=',I4,/,1X,'HAS S,P,D NORMALIZATION=',"
                       "1P,3E16.8,/,1X,'CHECK THESE BUILT IN EXPONENTS AND CONT.COEFS.')",
                       nucz, Word8(kWords[l[ish]]).str().substr(0, 4), code, fac[0], fac[1], fac[2]);
                // Three values per line; six Gaussians wrap into two lines, and the six-column
                // indent lines the second up under the first.
                const char* fmt = "(1X,A5,3F16.10,(/,6X,3F16.10))";
                fwrite(IOFILE.iw, fmt, "ZETA=", std::span<const double>(ex, n));
                fwrite(IOFILE.iw, fmt, "C(S)=", std::span<const double>(cs, n));
                fwrite(IOFILE.iw, fmt, "C(P)=", std::span<const double>(cp, n));
                fwrite(IOFILE.iw, fmt, "C(D)=", std::span<const double>(cd, n));
            }
            // Outside the master test, so every process stops.
            abrt();
        }
        // Removes the small deviation the check let through, in the shell table and the input
        // arrays alike, so the two stay consistent.
        for (int i = 0; i < n; ++i) {
            const int32_t k = k1 + i;
            sh.cs[k] *= fac[0], sh.cp[k] *= fac[1], sh.cd[k] *= fac[2];
            csinp[k0 + i] *= fac[0], cpinp[k0 + i] *= fac[1], cdinp[k0 + i] *= fac[2];
        }
    }
}

}  // namespace korvid
