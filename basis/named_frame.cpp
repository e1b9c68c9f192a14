/*
 * Turns one atom's primitives into normalised shells in the NSHEL tables, and serves several basis
 * families. A family first fills a Work buffer, usually through take, then hands it with a
 * parallel list of shell codes and counts to append_all. That routine books each shell through
 * append_shell_at, copies its primitives and scales them as the Rules ask. Buffer and shell list
 * are matched by position only, so both must follow the same order.
 */
#include "basis/named_frame.h"

#include <cmath>

#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid::basis_named {

using basis_frame::Books;

// May be called repeatedly: a second set lands behind the first because every index starts from
// the old fill, which moves only at the end. The total must stay within MXPRIM.
void take(Work& w, const basis_data::NamedSet& s) {
    int p = 0;
    for (int k = 0; k < s.nshell; ++k) {
        const int code = s.code[k];
        for (int j = 0; j < s.count[k]; ++j, ++p) {
            const int q = w.fill + p;
            w.ex[q] = s.ex[p];
            if (code == KL) {
                w.c[0][q] = s.c[p];
                w.c[1][q] = s.cl[p];
            } else {
                // Codes 1 to 5 map to the kinds 0 to 4, s to g.
                w.c[code - 1][q] = s.c[p];
            }
        }
    }
    w.fill += s.nprim;
}

namespace {

// Normalisation volume of a primitive of angular part l: coefficient / sqrt(v).
double vol(double a, int l, double pi32) {
    static constexpr double w[5] = {1.0, 0.5, 0.75, 1.875, 6.5625};
    return pi32 / std::pow(2 * a, 1.5) * w[l] / std::pow(2 * a, l);
}

// Uses the symmetry of the overlap: pairs with j < i count twice, the diagonal once. A lone
// primitive of coefficient 1, already divided by sqrt(vol), gives pi32 * sum = 1 and so the factor
// 1.
double contraction_sum(const double* ex, const double* c, int32_t k0, int32_t n, int l) {
    static constexpr double w[5] = {1.0, 0.5, 0.75, 1.875, 6.5625};
    double sum = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j)
            sum += (i == j ? 1.0 : 2.0) * w[l] * c[k0 + i] * c[k0 + j] / std::pow(ex[k0 + i] + ex[k0 + j], 1.5 + l);
    return sum;
}

// One shell's records; the frame's append with the receiving atom given.
int32_t append_shell_at(Books& b, int32_t code, int32_t n, int32_t iat) {
    Nshel& sh = NSHEL;
    // The shell count rises before the limit test, so after a shell overflow nshell stands at MXSH
    // + 1 with no record written for it.
    sh.nshell += 1;
    if (sh.nshell > MXSH) {
        b.ovfsh = 1;
        return 0;
    }
    b.ns[iat - 1] += 1;
    const int32_t k = sh.nshell;
    sh.kmin[k] = b.t.minf[code - 1];
    sh.kmax[k] = b.t.maxf[code - 1];
    sh.kstart[k] = b.nprim + 1;
    sh.katom[k] = iat;
    sh.ktype[k] = b.t.nangm[code - 1];
    b.ityp[k - 1] = code;
    sh.kng[k] = n;
    sh.kloc[k] = b.loc + 1;
    // Taken before nprim grows: with nprim = 10 and n = 3 the shell starts at 11 and nprim becomes
    // 13.
    const int32_t first = b.nprim + 1;
    b.nprim += n;
    if (b.nprim > MXGTOT) {
        b.ovfpr = 1;
        return 0;
    }
    b.loc += b.t.nbfs[code - 1];
    return first;
}

}  // namespace

bool append_all(const Work& w, int32_t nshell, const int32_t* code, const int32_t* count, double* const inp[5],
                Books& b, int32_t iat, const Rules& r) {
    Nshel& sh = NSHEL;
    double* nsh[5] = {&sh.cs[1], &sh.cp[1], &sh.cd[1], &sh.cf[1], &sh.cg[1]};
    int pos = 0;
    for (int32_t k = 0; k < nshell; ++k) {
        const int32_t n = count[k];
        const int32_t k1 = append_shell_at(b, code[k], n, iat);
        if (k1 == 0) return false;
        const int32_t k0 = k1 - 1;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t q = pos + j;
            sh.ex[k1 + j] = w.ex[q];
            sh.ch[k1 + j] = sh.ci[k1 + j] = 0;
            for (int l = 0; l < 5; ++l) {
                const double c = l < r.nkind ? w.c[l][q] : 0.0;
                nsh[l][k0 + j] = c;
                // The input arrays get the bare coefficient, without the volume division that the
                // shell table gets.
                if (!r.final_input && l < r.nkind) inp[l][k0 + j] = c;
                if (l < r.nkind) nsh[l][k0 + j] /= std::sqrt(vol(w.ex[q], l, r.pi32));
            }
        }
        if (!r.honour_normf || OUTPUT.normf != 1) {
            for (int l = 0; l < r.nkind; ++l) {
                const double sum = contraction_sum(&sh.ex[1], nsh[l], k0, n, l);
                const double fac = sum > 1e-10 ? 1.0 / std::sqrt(r.pi32 * sum) : r.small_is_zero ? 0.0 : sum;
                for (int32_t j = 0; j < n; ++j) {
                    nsh[l][k0 + j] *= fac;
                    if (!r.final_input) inp[l][k0 + j] *= fac;
                }
            }
        }
        // Runs after the scaling, since the input arrays must receive the finished values here.
        if (r.final_input)
            for (int l = 0; l < r.nkind; ++l)
                for (int32_t j = 0; j < n; ++j) inp[l][k0 + j] = nsh[l][k0 + j];
        pos += n;
    }
    return true;
}

void not_available_for(const char* word, int32_t z) {
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'GBASIS=',A,' IS NOT AVAILABLE FOR Z=',I0,' IN THIS VERSION.')", word, z);
    abrt();
}

}  // namespace korvid::basis_named
