// N-31G: 4-31G, 5-31G and 6-31G split-valence sets, hydrogen to krypton.
#include <cmath>

#include "basis/basis.h"
#include "basis/data/tables.h"
#include "basis/frame.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_frame;

namespace {

// Never returns null, because not_built_in does not return; callers use the result unchecked.
const basis_data::ShellSet* set_of(int32_t z, int32_t ng) {
    const basis_data::ShellSet* s = basis_data::find_set(basis_data::n31_sets, basis_data::n31_set_count, z, ng);
    // The published 5-31G sets are not carried.
    if (!s) not_built_in(ng == 5 ? "5-31G" : "N-31G", z);
    return s;
}

// Length 5 is accepted only for carbon to fluorine; 4 and 6 pass for the whole row.
const basis_data::ShellSet* n31two(int32_t z, int32_t ng) {
    const bool cnof = z >= 6 && z <= 9;
    if (!(ng == 4 || ng == 6 || (cnof && ng == 5))) berror(2);
    return set_of(z, ng);
}
// Length 4 is accepted only for phosphorus to chlorine; otherwise it must be 6.
const basis_data::ShellSet* n31thr(int32_t z, int32_t ng) {
    const bool pscl = z >= 15 && z <= 17;
    if (!(ng == 6 || (pscl && ng == 4))) berror(2);
    return set_of(z, ng);
}
const basis_data::ShellSet* n31fou(int32_t z, int32_t ng) {
    if (ng != 6) berror(2);
    return set_of(z, ng);
}

}  // namespace

void n31one(double* ex, double* cs, int32_t nucz) {
    const basis_data::ShellSet* s = set_of(nucz == 2 ? 2 : 1, 6);
    for (int i = 0; i < s->nprim; ++i) ex[i] = s->ex[i], cs[i] = s->cs[i];
}

// Default scale of a split valence shell, with k = 1 for the inner part and any other k for the
// outer. The 4-31G cases come first because phosphorus to chlorine use 1.0 with other lengths.
double sfn31(int32_t nucz, int32_t k, int32_t ngauss) {
    if (nucz < 1 || nucz > 36) abrt();
    if (ngauss == 4) {
        if (nucz == 15) return k == 1 ? 0.98 : 1.02;
        if (nucz == 16) return k == 1 ? 0.98 : 1.01;
        if (nucz == 17) return k == 1 ? 1.0 : 1.01;
    }
    if (nucz == 1) return k == 1 ? 1.2 : 1.15;
    if (nucz >= 3 && nucz <= 5) return k == 1 ? 1.03 : 1.12;
    if (nucz == 6) return k == 1 ? 1.0 : 1.04;
    if (nucz == 7 || nucz == 8) return k == 1 ? 0.99 : 0.98;
    return 1.0;
}

// Appends one element's N-31G shells to NSHEL for the current atom. Hydrogen and helium ignore the
// incoming ngauss, which is overwritten with each shell's length.
void n31g(const int32_t& nucz, int32_t& ngauss, double* csinp, double* cpinp, double* cdinp, const double* scfac,
          int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs,
          const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns) {
    const basis_data::ShellSet* s = nullptr;
    if (nucz <= 2) s = set_of(nucz == 2 ? 2 : 1, 6);
    else if (nucz <= 10) s = n31two(nucz, ngauss);
    else if (nucz <= 18) s = n31thr(nucz, ngauss);
    else if (nucz <= 36) s = n31fou(nucz, ngauss);
    else berror(2);

    // Scale factor of each shell: SCFAC value k where given, else the default of its place.
    double f[16];
    for (int k = 0; k < s->nshell; ++k) f[k] = 1.0;
    int inner = -1, outer = -1, scalable = 0;
    if (nucz <= 2) inner = 0, outer = 1, scalable = 2;
    else if (nucz <= 10) inner = 1, outer = 2, scalable = 3;
    else if (nucz <= 18) inner = 2, outer = 3, scalable = 4;
    else scalable = 3;
    // Must run before the shell loop, since sfn31 needs the requested ngauss. Carbon gets f = 1.0,
    // 1.0, 1.04, so its outer exponents grow by 1.0816 unless SCFAC replaces the factor.
    if (inner >= 0) f[inner] = sfn31(nucz, 1, ngauss), f[outer] = sfn31(nucz, 2, ngauss);
    for (int k = 0; k < scalable; ++k)
        if (scfac[k] != 0) f[k] = scfac[k];

    const Dest d = nshel_dest();
    Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    Nshel& sh = NSHEL;
    int pos = 0;
    for (int ish = 0; ish < s->nshell; ++ish) {
        const int32_t code = s->code[ish];
        ngauss = s->count[ish];
        const int32_t n = ngauss;
        const int32_t k1 = append_shell(d, b, code, n);
        if (k1 == 0) return;
        const int32_t k0 = k1 - 1;
        // d shells stay unscaled even when a SCFAC value falls on their position.
        const double fk = code == KD ? 1.0 : f[ish];
        for (int32_t j = 0; j < n; ++j) {
            const int32_t k = k1 + j, p = pos + j;
            sh.ex[k] = fk * fk * s->ex[p];
            csinp[k0 + j] = s->cs[p], cpinp[k0 + j] = s->cp[p], cdinp[k0 + j] = s->cd[p];
            sh.cs[k] = s->cs[p], sh.cp[k] = s->cp[p], sh.cd[k] = s->cd[p];
            sh.cf[k] = sh.cg[k] = sh.ch[k] = sh.ci[k] = 0;
            if (code == KD) {
                sh.cd[k] /= std::sqrt(vd(sh.ex[k]));
            } else {
                sh.cs[k] /= std::sqrt(vs(sh.ex[k]));
                sh.cp[k] /= std::sqrt(vp(sh.ex[k]));
            }
        }
        if (OUTPUT.normf != 1) {
            double* nsh[3] = {&sh.cs[1], &sh.cp[1], &sh.cd[1]};
            double* inp[3] = {csinp, cpinp, cdinp};
            for (int l = 0; l < 3; ++l) {
                // A d shell handles only l = 2, other shells only s and p.
                if ((code == KD) != (l == 2)) continue;
                const double sum = csum(&sh.ex[1], nsh[l], k0, n, l);
                // If a shell's p coefficients are all zero, the sum is 0 and so is the factor,
                // which leaves them zero without dividing by zero. Unlike n21g, a factor far from
                // 1 is applied without a message.
                const double fac = sum > 1e-10 ? 1.0 / std::sqrt(sum * PI32) : sum;
                for (int32_t j = 0; j < n; ++j) nsh[l][k0 + j] *= fac, inp[l][k0 + j] *= fac;
            }
        }
        // Moves to the next shell's primitives, which the stored set keeps back to back.
        pos += n;
    }
}

}  // namespace korvid
