// Explicit shells, STO expansions and the normalisation of contracted shells.
#include <cmath>
#include <string>

#include "basis/basis.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/mol_internal.h"
#include "input/molecule.h"

namespace korvid {

namespace {

// Fills the shell tables in NSHEL one shell at a time. create_shell claims the next shell number
// with its primitives and basis functions; shell_primitives then works on that newest shell,
// reading cards, taking a stored exponent or expanding an STO, and ends by normalising the
// contraction. NSHEL holds the working coefficients, while MOLW.cinp keeps them free of the
// primitive norms. atomss gives a second atom the shells of a finished one, both sharing the same
// primitives. Numbers are 1-based, and the counters NSHEL.nshell, NEOSHL.nprim and MOLW.loc hold
// the last one used.
bool master() { return PAR.maswrk != 0; }
const double kPi32 = std::pow(std::acos(-1.0), 1.5);
// (2l-1)!!/2^l for l = 0..6: the norm of x^l exp(-a r^2) along one axis over that of s.
constexpr double kLFac[7] = {1.0, 0.5, 0.75, 1.875, 6.5625, 29.53125, 162.421875};

// Hands back an address, so callers can read, set or scale the coefficient of momentum l at
// primitive p through one expression. l must lie in 0 to 6.
double* coef(int l, int p) {
    Nshel& s = NSHEL;
    double* c[7] = {&s.cs[p], &s.cp[p], &s.cd[p], &s.cf[p], &s.cg[p], &s.ch[p], &s.ci[p]};
    return c[l];
}

}  // namespace

// Self-overlap of x^l exp(-a r^2). The product of the Gaussian with itself has exponent e = 2a,
// which gives (pi/e)^1.5 times kLFac[l]/e^l. For a = 0.5 and l = 0, e is 1 and the result is
// pi^1.5 = 5.568. The exponent must be positive.
double primitive_norm_factor(int l, double a) {
    const double e = 2.0 * a;
    const double fs = kPi32 / (e * std::sqrt(e));
    return kLFac[l] * fs / std::pow(e, l);
}

// Factor that brings a contraction to unit self-overlap. The coefficients must refer to bare
// Gaussians, since no primitive norm is applied here.
double contraction_norm(int l, int n, const double* ex, const double* c) {
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            // The pair sum is symmetric, so the loop covers j <= i and counts the off-diagonal
            // terms twice.
            const double e = ex[i] + ex[j];
            const double term = kLFac[l] * c[i] * c[j] / (std::pow(e, l) * e * std::sqrt(e));
            sum += i == j ? term : 2.0 * term;
        }
    // Zero is a signal, not a factor: it marks a momentum with no coefficients and avoids dividing
    // by a vanishing sum. The limit applies before pi^1.5 is multiplied in.
    if (sum < 1e-10) return 0.0;
    return 1.0 / std::sqrt(sum * kPi32);
}

// Callers go straight on to index the shell arrays after this call, so they count on abrt() not
// returning.
void stop_total_shells() {
    if (master()) {
        fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL SHELLS')", MXSH);
        if (MOLW.loc > MXAO) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL BASIS FUNCTIONS')", MXAO);
    }
    abrt();
}

void stop_total_gaussians() {
    if (master()) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL GAUSSIANS')", MXGTOT);
    abrt();
}

// Appends an empty shell of type ityp to the current atom INFOA.nat and returns its number.
// Exponents and coefficients are left for shell_primitives to fill.
int create_shell(int ityp, int ngauss) {
    Nshel& s = NSHEL;
    // Tested before the counter moves, so the writes below stay within MXSH shells.
    if (s.nshell + 1 > MXSH) stop_total_shells();
    const int sh = ++s.nshell;
    s.kmin[sh] = MINF_TAB[ityp];
    s.kmax[sh] = MAXF_TAB[ityp];
    s.ktype[sh] = NANGM_TAB[ityp];
    s.katom[sh] = INFOA.nat;
    // Start positions are taken before the counters advance below. With 6 primitives in use and
    // ngauss = 3, kstart is 7, nprim becomes 9 and the next shell starts at 10.
    s.kstart[sh] = NEOSHL.nprim + 1;
    s.kng[sh] = ngauss;
    s.kloc[sh] = MOLW.loc + 1;
    MOLW.ityp[sh] = ityp;
    if (NEOSHL.nprim + ngauss > MXGTOT) stop_total_gaussians();
    NEOSHL.nprim += ngauss;
    MOLW.loc += NBFS_TAB[ityp];
    // atomss reads this count to know how many shells to copy.
    MOLW.ns[INFOA.nat] += 1;
    return sh;
}

namespace {

// Angular momenta present in a shell type: bit l set for each l.
int lmask(int ityp) {
    // Only the STO branch of shell_primitives uses the mask, to pick which coefficient arrays to
    // store. A value of 3 means s and p sharing exponents, 4 means d alone.
    switch (ityp) {
        case 1:
        case 9:
        case 10:
        case 13:
        case 18:
        case 23:
            return 1;
        case 2:
        case 11:
        case 14:
        case 19:
        case 24:
            return 2;
        case 3:
        case 15:
        case 20:
        case 25:
            return 4;
        case 4:
            return 8;
        case 5:
            return 16;
        case 6:
            return 32;
        case 7:
            return 64;
        case 8:
        case 12:
        case 16:
        case 21:
        case 26:
            return 3;
        default:
            return 7;
    }
}

// Two steps in fixed order: primitive norms go into the coefficients first, then the contraction
// as a whole is measured, because contraction_norm expects coefficients of bare Gaussians.
void normalise_shell(int sh, int ityp) {
    const int k1 = NSHEL.kstart[sh], n = NSHEL.kng[sh];
    // Turns coefficients of normalised primitives into coefficients of bare ones. An s primitive
    // with exponent 0.5 and coefficient 1 becomes 1/sqrt(5.568) = 0.4238. Momenta the shell lacks
    // hold zeros and stay zero.
    if (OUTPUT.normp != 1)
        for (int p = k1; p < k1 + n; ++p)
            for (int l = 0; l < 7; ++l) *coef(l, p) /= std::sqrt(primitive_norm_factor(l, NSHEL.ex[p]));
    // Leaves before the check as well, so with normf = 1 no warning about the norm is printed.
    if (OUTPUT.normf == 1) return;
    static const char kLetter[] = "SPDFGHI";
    for (int l = 0; l < 7; ++l) {
        // The local copy holds MXGSH values, so the shell may not have more primitives than that.
        double c[MXGSH];
        for (int i = 0; i < n; ++i) c[i] = *coef(l, k1 + i);
        // Continuing the s example, 0.4238 gives f = 1 and no warning. An input coefficient of 2
        // would give f = 0.5, which is reported and, when normflag is set, scales the coefficient
        // back.
        const double f = contraction_norm(l, n, &NSHEL.ex[k1], c);
        if (f != 0.0 && std::fabs(f - 1.0) > 1e-6 && master())
            fwrite(6, "(1X,'*** WARNING! ATOM',I4,' SHELL',I5,' TYPE ',A1,' HAS NORMALIZATION',F13.8)", INFOA.nat, sh,
                   std::string(1, kLetter[l]), f);
        // With normflag at 0 the shell is only reported on and its coefficients stay as given.
        if (MOLW.normflag == 0) continue;
        for (int p = k1; p < k1 + n; ++p) {
            *coef(l, p) *= f;
            // The input copy takes the contraction factor too, but not the primitive norms applied
            // above.
            MOLW.cinp[l][p] *= f;
        }
    }
    (void)ityp;
}

}  // namespace

// Fills the shell numbered NSHEL.nshell, so create_shell must have run just before with the same
// ityp and ngauss. Types up to 8 are explicit shells; higher types are STO expansions.
void shell_primitives(int ityp, int ngauss, double scale, int iz, int card) {
    const int sh = NSHEL.nshell;
    const int k1 = NSHEL.kstart[sh];
    const int mask = lmask(ityp);
    if (ityp <= 8) {
        // A scale of zero or less counts as not given and leaves the exponents unchanged.
        const double s = scale > 0 ? scale : 1.0;
        const int l = NANGM_TAB[ityp] - 1;
        for (int i = 1; i <= ngauss; ++i) {
            const int p = k1 + i - 1;
            // num serves only the echo on unit 7. The storage slot p follows the loop count,
            // whatever number the card carries.
            int32_t num = i;
            double zeta = 0, c1 = 0, c2 = 0;
            if (BASISC.state == 0) {
                zeta = BASISC.exps[iz][card];
                if (zeta <= 0) {
                    if (master())
                        fwrite(
                            6,
                            "(1X,'ATOM ',A10,' CHARGE ',F5.1,' POLARIZATION TYPE ',A4,' HAS NO EXPONENT DEFINITION.')",
                            MOLW.label, MOLW.znuc, std::string(SHELL_LABEL[ityp]));
                    abrt();
                }
            } else {
                int32_t ieof = 0;
                rdcard(Word8("$DATA 7U"), ieof);
                if (ieof != 0) abrt();
                int32_t e1 = 0, e2 = 0, e3 = 0, e4 = 0;
                // A field left off reads as 0: count those there are.
                int given = card_field_left();
                num = ifind(Word8("IGAUSS"), e1);
                // The field count must be taken before each read, since the read consumes the
                // field it counts.
                given += card_field_left();
                zeta = rfind(Word8("ZETA"), e2);
                given += card_field_left();
                c1 = rfind(Word8("C1"), e3);
                given += card_field_left();
                c2 = rfind(Word8("C2"), e4);
                if (e1 || e2 || e3 || e4) abrt();
                if (zeta == 0.0) {
                    if (master())
                        fwrite(6, "(1X,'*** ERROR, INPUT ATOM',I4,' HAS ZERO EXPONENT FOR ','BASIS FUNCTION TYPE',A4)",
                               INFOA.nat, std::string(SHELL_LABEL[ityp]));
                    abrt();
                }
                // A Gaussian of negative exponent grows without bound: its integrals are no numbers.
                if (zeta < 0.0) {
                    if (master())
                        fwrite(6, "(1X,'*** ERROR, INPUT ATOM',I4,' HAS THE NEGATIVE EXPONENT',1P,E12.4,' FOR BASIS',"
                                  "' FUNCTION TYPE ',A)",
                               INFOA.nat, zeta, Word8(SHELL_LABEL[ityp]).trimmed());
                    atom_context();
                    abrt();
                }
                // Without its leading integer a card shifts one place left: '5 1.0' reads as
                // number 5, exponent 1.0 and no coefficient. The test precedes the default of 1.0
                // for a lone primitive, so exponent 1.0 with a zero first coefficient stops there
                // too.
                if (c1 == 0.0 && zeta == 1.0) {
                    if (master()) {
                        lwrite(6, "DID YOU FORGET THE LEADING INTEGER?");
                        lwrite(6, "CONTRACTION COEFFICIENT NOT FOUND!");
                    }
                    atom_context();
                    abrt();
                }
                // The number, the exponent and one coefficient (two for L); a lone primitive of a
                // normalised shell takes 1.0 whatever its card gives.
                const int needed = ityp == 8 ? 4 : 3;
                if (given < needed && !(MOLW.normflag && ngauss == 1)) {
                    if (master()) {
                        std::string text(FREFM2.card, 80);
                        // On a blank card the search returns npos, and adding 1 wraps to 0, so the
                        // text becomes empty.
                        text.erase(text.find_last_not_of(' ') + 1);
                        fwrite(6,
                               "(1X,'*** ERROR, INPUT ATOM',I4,' SHELL',I5,' TYPE ',A,': PRIMITIVE CARD',I3,' HOLDS',I2,"
                               "' NUMBERS, THE CARD OF A ',A,' SHELL NEEDS',I2,/,1X,'(ITS NUMBER, THE EXPONENT AND ',A,"
                               "'): ',A)",
                               INFOA.nat, sh, Word8(SHELL_LABEL[ityp]).trimmed(), i, given,
                               Word8(SHELL_LABEL[ityp]).trimmed(), needed,
                               ityp == 8 ? "THE S AND P COEFFICIENTS" : "ITS COEFFICIENT", text);
                    }
                    atom_context();
                    abrt();
                }
            }
            // Must follow the card checks and precede the echo, so that the echoed card shows the
            // coefficient in use.
            if (MOLW.normflag && ngauss == 1) c1 = c2 = 1.0;
            if (master()) {
                if (ityp == 8)
                    fwrite(7, "(3X,I3,1X,F25.10,2F12.8)", num, zeta, c1, c2);
                else
                    fwrite(7, "(3X,I3,1X,F25.10,2F12.8)", num, zeta, c1);
            }
            // The scale acts on length, so the exponent takes its square: a scale of 2 turns 0.5
            // into 2.0. The echo above shows the unscaled value.
            NSHEL.ex[p] = s * s * zeta;
            // Clears the seven momenta because normalise_shell runs over them regardless of shell
            // type.
            for (int m = 0; m < 7; ++m) MOLW.cinp[m][p] = 0;
            if (ityp == 8) {
                MOLW.cinp[0][p] = c1;
                MOLW.cinp[1][p] = c2;
            } else {
                MOLW.cinp[l][p] = c1;
            }
            for (int m = 0; m < 7; ++m) *coef(m, p) = MOLW.cinp[m][p];
        }
    } else {
        if (iz > 54 || ityp == 27) berror(1);
        double ex[MXGSH] = {}, cs[MXGSH] = {}, cp[MXGSH] = {}, cd[MXGSH] = {};
        int n1 = 0, n2 = 0;
        switch (ityp) {
            case 9:
                s1s(ex, cs, ngauss), n1 = 1;
                break;
            case 10:
                s2s(ex, cs, ngauss), n1 = 2;
                break;
            case 11:
                s2p(ex, cp, ngauss), n1 = 2;
                break;
            case 12:
                s2sp(ex, cs, cp, ngauss), n1 = 2;
                break;
            case 13:
                s3s(ex, cs, ngauss), n1 = 3;
                break;
            case 14:
                s3p(ex, cp, ngauss), n1 = 3;
                break;
            case 15:
                s3d(ex, cd, ngauss), n1 = 3, n2 = 1;
                break;
            case 16:
                s3sp(ex, cs, cp, ngauss), n1 = 3;
                break;
            case 17:
                s3spd(ex, cs, cp, cd, ngauss), n1 = 3;
                break;
            case 18:
                s4s(ex, cs, ngauss), n1 = 4;
                break;
            case 19:
                s4p(ex, cp, ngauss), n1 = 4;
                break;
            case 20:
                s4d(ex, cd, ngauss), n1 = 4, n2 = 1;
                break;
            case 21:
                s4sp(ex, cs, cp, ngauss), n1 = 4;
                break;
            case 22:
                s4spd(ex, cs, cp, cd, ngauss), n1 = 4;
                break;
            case 23:
                s5s(ex, cs, ngauss), n1 = 5;
                break;
            case 24:
                s5p(ex, cp, ngauss), n1 = 5;
                break;
            case 25:
                s5d(ex, cd, ngauss), n1 = 5;
                break;
            case 26:
                s5sp(ex, cs, cp, ngauss), n1 = 4;
                break;
            default:
                break;
        }
        if (ityp == 17 || ityp == 22) {
            if (master()) lwrite(6, ityp == 17 ? "STO -3M- SHELLS DO NOT EXIST" : "STO -4M- SHELLS DO NOT EXIST");
            abrt();
        }
        // A positive scale from the caller wins; otherwise stosf supplies one from iz and the two
        // numbers set in the switch.
        const double sc = scale > 0 ? scale : stosf(iz, n1, n2);
        for (int i = 0; i < ngauss; ++i) {
            const int p = k1 + i;
            // Same square law as for explicit shells; the coefficients are left alone.
            NSHEL.ex[p] = ex[i] * sc * sc;
            for (int m = 0; m < 7; ++m) MOLW.cinp[m][p] = 0;
            MOLW.cinp[0][p] = (mask & 1) ? cs[i] : 0;
            MOLW.cinp[1][p] = (mask & 2) ? cp[i] : 0;
            MOLW.cinp[2][p] = (mask & 4) ? cd[i] : 0;
            for (int m = 0; m < 7; ++m) *coef(m, p) = MOLW.cinp[m][p];
        }
    }
    // Has to come last: the norms depend on the scaled exponents stored above.
    normalise_shell(sh, ityp);
}

// Gives atom 'to' the shells of atom 'from', which must be stored consecutively from ifirst[from].
void atomss(int from, int to) {
    // Set before nshell grows. With 3 shells stored, copies of shells 1 to 3 become 4 to 6 and
    // ifirst[to] is 4.
    MOLW.ifirst[to] = NSHEL.nshell + 1;
    MOLW.ns[to] = MOLW.ns[from];
    for (int n = 0; n < MOLW.ns[from]; ++n) {
        const int a = MOLW.ifirst[from] + n;
        if (NSHEL.nshell + 1 > MXSH) stop_total_shells();
        const int b = ++NSHEL.nshell;
        // The copy points at the original's primitives and nprim does not move, so a later change
        // to those exponents or coefficients reaches both atoms.
        NSHEL.kstart[b] = NSHEL.kstart[a];
        NSHEL.kng[b] = NSHEL.kng[a];
        NSHEL.ktype[b] = NSHEL.ktype[a];
        NSHEL.kmin[b] = NSHEL.kmin[a];
        NSHEL.kmax[b] = NSHEL.kmax[a];
        NSHEL.katom[b] = to;
        // Basis functions, unlike primitives, are not shared: each copy gets its own range,
        // counted from kmin and kmax.
        NSHEL.kloc[b] = MOLW.loc + 1;
        MOLW.ityp[b] = MOLW.ityp[a];
        MOLW.loc += NSHEL.kmax[a] - NSHEL.kmin[a] + 1;
    }
}

}  // namespace korvid
