// The internal even-tempered minimal basis: element tables, shell layout and the shells of one atom.
#include "basis/etgto.h"

#include <cmath>
#include <string>
#include <vector>

#include "basis/basis.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

// One element's generators: as and bs are alpha and beta for the s exponents, ap and bp for the p
// exponents.
struct EvenTempered {
    double as, bs, ap, bp;
};
// Indexed directly by nuclear charge, so row 0 only keeps hydrogen at row 1. The p pair is 0 up to
// beryllium, where sizes asks for no p exponents.
const EvenTempered kParams[19] = {
    {0, 0, 0, 0},
    {0.0304322, 2.84371, 0, 0},
    {0.061317, 3.0693, 0, 0},
    {0.010167, 2.5787, 0, 0},
    {0.017502, 2.58803, 0, 0},
    {0.029291, 2.58041, 0.021928, 2.80107},
    {0.043391, 2.57899, 0.03229, 2.81511},
    {0.060829, 2.57309, 0.046701, 2.81544},
    {0.080317, 2.57088, 0.054772, 2.85531},
    {0.102117, 2.56967, 0.065739, 2.87614},
    {0.127936, 2.56563, 0.079539, 2.892},
    {0.009829283, 2.490586, 0.1115268, 2.526571},
    {0.01453475, 2.464371, 0.1644377, 2.483089},
    {0.02392865, 2.43476, 0.009540427, 2.555805},
    {0.03336845, 2.418537, 0.02246645, 2.443551},
    {0.04340876, 2.403573, 0.0307666, 2.410779},
    {0.05481334, 2.38822, 0.03572023, 2.400897},
    {0.06679696, 2.380215, 0.04122936, 2.394632},
    {0.08019604, 2.371994, 0.04900201, 2.385538},
};

// Counts distinct exponents, not shells. From aluminium on, 18 + 12 = 30 fills etab in etgto
// exactly, so raising a count means enlarging that array.
void sizes(int32_t z, int& ns, int& np) {
    ns = z <= 2 ? 8 : z <= 10 ? 14 : 18;
    np = z <= 4 ? 0 : z <= 10 ? 7 : z <= 12 ? 9 : 12;
}

// Exponents zeta_k = alpha * beta^k, k = 1..n, s set then p set; the other entries stay 0.
void fill_exponents(double* ex, int32_t z) {
    int ns = 0, np = 0;
    sizes(z, ns, np);
    const EvenTempered& p = kParams[z];
    // k starts at 1, so alpha itself is not an exponent and the smallest comes first: for hydrogen
    // 0.0304322 * 2.84371 = 0.08654.
    for (int k = 1; k <= ns; ++k) ex[k - 1] = p.as * std::pow(p.bs, k);
    for (int k = 1; k <= np; ++k) ex[ns + k - 1] = p.ap * std::pow(p.bp, k);
}

// Appends the extra shells' coefficients behind the tabulated ones. etshell finds them by its
// running offset, so t.n must equal the summed regular shell lengths: 14 + 14 + 7 = 35 for carbon,
// with the extra s at 35 and the extra p at 36.
void fill_generated(double* cf, int32_t z) {
    const EtgtoCoefficients& t = ETGTO_COEFFICIENTS[z];
    for (int k = 0; k < t.n; ++k) cf[k] = t.c[k];
    // The extra shells: one primitive each, coefficient 1.
    const int n = t.n;
    cf[n] = 1.0;
    if (z >= 5 && z <= 10) cf[n + 1] = 1.0;
    if (z >= 13) cf[n + 1] = 1.0;
}

}  // namespace

// Lays out the shells of element z as offsets into the exponent and coefficient tables. Shells of
// one type share a single exponent run and differ only in coefficients, so expoff repeats while
// coefoff advances. With the extra shells, aluminium to argon give 7 shells, the length of the
// arrays etgto passes in.
void etshell(int32_t z, int32_t extra, int32_t& nshell, int32_t* expoff, int32_t* coefoff, int32_t* type,
             int32_t* nprim) {
    if (z < 1 || z > 18) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "IMPOSSIBLE MISTAKE IN ETSHELL");
        abrt();
    }
    int ns = 0, np = 0;
    sizes(z, ns, np);
    nshell = 0;
    int32_t coef = 0;
    auto add = [&](int32_t t, int32_t n) {
        expoff[nshell] = t == 1 ? 0 : ns;
        coefoff[nshell] = coef;
        type[nshell] = t;
        nprim[nshell] = n;
        coef += n;
        ++nshell;
    };
    // 1s, 2s, 2p, 3s, 3p as far as the element goes.
    add(1, ns);
    if (z >= 3) add(1, ns);
    if (z >= 5) add(2, np);
    if (z >= 11) add(1, ns);
    if (z >= 13) add(2, np);
    if (extra != 0) {
        add(1, 1);
        // Covers the same elements as the second appended coefficient in fill_generated; change
        // both together. A one-primitive shell reads the first exponent of its type, which is the
        // most diffuse.
        if ((z >= 5 && z <= 10) || z >= 13) add(2, 1);
    }
}

void etone(double* ex, double* cf, int32_t z) {
    static const double h[8] = {0.278547941,   0.488609358,   0.254169291,   0.0876801213,
                                0.0250877638,  0.00759416815, 0.00149624961, 0.000892506013};
    static const double he[8] = {0.258538972,   0.468136547,   0.289598176,   0.112625711,
                                 0.0322554364,  0.00881759572, 0.00177431621, 0.000816037658};
    fill_exponents(ex, z);
    const double* row = z == 1 ? h : he;
    for (int k = 0; k < 8; ++k) cf[k] = row[k];
    cf[8] = 1.0;
}

void ettwo(double* ex, double* cf, int32_t z) {
    fill_exponents(ex, z);
    fill_generated(cf, z);
}

void etthree(double* ex, double* cf, int32_t z) {
    fill_exponents(ex, z);
    fill_generated(cf, z);
}

// Builds the tables for one element, then appends its shells to the current atom, INFOA.nat.
// kstart, katom and kloc hold 1-based values, although the arrays here are indexed from 0.
void etgto(int32_t z, int32_t extra, double* csinp, double* cpinp, int32_t& ovfsh, int32_t& ovfpr, int32_t& loc,
           int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf, const int32_t* maxf,
           int32_t* ns, double* ex, double* cs, double* cp, int32_t* kstart, int32_t* katom, int32_t* ktype,
           int32_t* kng, int32_t* kloc, int32_t* kmin, int32_t* kmax, int32_t& nprim, int32_t& nshell, int32_t mxprim,
           int32_t mxshell) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    // The largest layout needs 3 * 18 + 2 * 12 + 2 = 80 coefficients.
    double etab[30] = {}, ctab[80] = {};
    if (z < 3)
        etone(etab, ctab, z);
    else if (z <= 10)
        ettwo(etab, ctab, z);
    else if (z <= 18)
        etthree(etab, ctab, z);
    else
        berror(3);

    int32_t nsh = 0, eoff[7], coff[7], typ[7], npr[7];
    etshell(z, extra, nsh, eoff, coff, typ, npr);
    const int atom = INFOA.nat;
    const double pi32 = 5.5683279968317;
    int nerr = 0;
    for (int n = 0; n < nsh; ++n) {
        ++nshell;
        // The counter is raised before the test, so after an overflow it stands one past mxshell
        // and ovfsh tells the caller.
        if (nshell > mxshell) {
            ovfsh = 1;
            return;
        }
        ns[atom - 1] += 1;
        const int t = typ[n], sh = nshell - 1;
        kmin[sh] = minf[t - 1];
        kmax[sh] = maxf[t - 1];
        kstart[sh] = nprim + 1;
        katom[sh] = atom;
        ktype[sh] = nangm[t - 1];
        ityp[sh] = t;
        kng[sh] = npr[n];
        kloc[sh] = loc + 1;
        const int g0 = nprim;  // index of the shell's first primitive, from 0
        nprim += npr[n];
        if (nprim > mxprim) {
            ovfpr = 1;
            return;
        }
        loc += nbfs[t - 1];
        for (int k = 0; k < npr[n]; ++k) {
            const int g = g0 + k;
            const double zeta = etab[eoff[n] + k], c = ctab[coff[n] + k];
            ex[g] = zeta;
            cs[g] = cp[g] = 0.0;
            if (t == 1) {
                cs[g] = c;
                csinp[g] = c;
                // Divides by the root of the primitive's self-overlap, (pi / (2 zeta))^1.5, while
                // csinp keeps the plain coefficient. At zeta = 0.5 the divisor is sqrt(5.5683) =
                // 2.3597.
                cs[g] = c / std::sqrt(pi32 / std::pow(2 * zeta, 1.5));
            } else if (t == 2) {
                cp[g] = c;
                cpinp[g] = c;
                cp[g] = c / std::sqrt(0.5 * pi32 / std::pow(2 * zeta, 2.5));
            }
        }
        if (OUTPUT.normf == 1) continue;
        double s = 0;
        for (int a = 0; a < npr[n]; ++a)
            for (int b = 0; b < npr[n]; ++b) {
                const int ga = g0 + a, gb = g0 + b;
                const double zz = ex[ga] + ex[gb];
                if (t == 1) s += cs[ga] * cs[gb] / std::pow(zz, 1.5);
                if (t == 2) s += 0.5 * cp[ga] * cp[gb] / std::pow(zz, 2.5);
            }
        // A vanishing overlap sum gives 0 instead of a division by zero, and 0 then fails the test
        // below. A single primitive with coefficient 1 gives fac = 1, so the extra shells pass.
        const double fac = (t <= 2 && s > 1.0e-10) ? 1.0 / std::sqrt(s * pi32) : 0.0;
        if (std::abs(1.0 - fac) >= 1.0e-6) {
            if (master) {
                static const char kLetter[4] = {'S', 'P', 'D', 'F'};
                fwrite(iw,
                       "(/,1X,'ERROR!!! NORMALIZATION FACTOR=',E16.8,/,1X,'FOR ATOM Z=',I3,' SHELL NO.',I3,' TYPE=',"
                       "A1,/,1X,'CHECK BUILT IN ET-GTO EXPONENTS AND CONT. COEFS')",
                       fac, z, n + 1, std::string(1, kLetter[t - 1]));
                std::vector<double> e(etab + eoff[n], etab + eoff[n] + npr[n]),
                    c(ctab + coff[n], ctab + coff[n] + npr[n]);
                fwrite(iw, "(5F15.5)", e);
                fwrite(iw, "(5F15.8)", c);
            }
            ++nerr;
        }
        for (int k = 0; k < npr[n]; ++k) {
            const int g = g0 + k;
            cs[g] *= fac;
            cp[g] *= fac;
            if (t == 1) csinp[g] *= fac;
            if (t == 2) cpinp[g] *= fac;
        }
    }
    // Stopping only after the loop lets every bad shell be reported first.
    if (nerr > 0) abrt();
}

}  // namespace korvid
