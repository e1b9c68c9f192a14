/*
 * Contracts the spin-orbit integrals with the transition densities of one bra-ket pair and returns
 * a complex element with its one-electron share. The one-particle density becomes the
 * antisymmetric AO matrix at and the core density the full matrix pc; the one-electron sum reads
 * at, and the shell-quartet loop reads both for the core mean field. Inside that loop the
 * two-particle density is transformed in stages, Z for the first shell pair, then W1 and W2 for
 * the third shell, with the fourth index summed last. Signs, phase and the unit factor are applied
 * at the very end.
 */
#include "spinorbit/brthso.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "spinorbit/so2e.h"
#include "spinorbit/so1e.h"

namespace korvid {

namespace {

// Both ends of kmin..kmax count, so a combined s and p shell running from 1 to 4 has 4 functions.
inline int ncomp(int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; }
// An L shell carries s and p functions under the p type code, so ktype - 1 does not describe all
// of it.
inline bool is_l_shell(int s) { return NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1; }

}  // namespace

// Overwrites elem and one, two doubles each, rather than adding to them. Of the pointers only
// allowed is tested for null; veca and vecb are read just when debug is set. The allowed flags
// gate the two-electron sums, not the one-electron sum.
void brthso_element(const BrthsoArgs& a, double* elem, double* one) {
    const int n = a.nbf, na = a.nact, c = a.comp;
    const size_t npair = size_t(na) * na;
    // Active index 0 is the first orbital after the core: with ncore = 3 it reads the fourth
    // column.
    auto cb = [&](int mu, int p) { return a.cbra[size_t(mu) + size_t(n) * (a.ncore + p)]; };
    auto ck = [&](int mu, int p) { return a.cket[size_t(mu) + size_t(n) * (a.ncore + p)]; };
    auto flag = [&](int x) { return a.allowed == nullptr || a.allowed[x] != 0; };
    if (a.debug && PAR.maswrk) {
        fwrite(IOFILE.iw, "(1X,'CI COEFFICIENTS OF CI N ',I2)", a.cia);
        fwrite(IOFILE.iw, "(T5,6(2X,E15.8))", std::span<const double>(a.veca, size_t(a.ncsfa)));
        fwrite(IOFILE.iw, "(1X,'CI COEFFICIENTS OF CI N ',I2)", a.cib);
        fwrite(IOFILE.iw, "(T5,6(2X,E15.8))", std::span<const double>(a.vecb, size_t(a.ncsfb)));
        fwrite(IOFILE.iw, "(1X,'ONE PARTICLE FORM FACTORS MO BASIS')");
        fwrite(IOFILE.iw, "(8(2X,E14.7))", std::span<const double>(a.g1, npair));
        fwrite(IOFILE.iw, "(1X,'TWO PARTICLE FORM FACTORS MO BASIS ')");
        fwrite(IOFILE.iw, "(8(2X,E14.7))", std::span<const double>(a.g2, npair * npair));
    }

    // Antisymmetric AO transition density At(mu, nu) = M(nu, mu) - M(mu, nu),
    // M(mu, nu) = sum_pq Ck(mu, q) G1(p, q) Cb(nu, p).
    std::vector<double> t(size_t(n) * na, 0.0), m(size_t(n) * n, 0.0), at(size_t(n) * n);
    // First half of the transformation, t(mu, p) = sum_q Ck(mu, q) G1(p, q). Going through t
    // replaces one four-index loop by two three-index loops.
    for (int p = 0; p < na; ++p)
        for (int q = 0; q < na; ++q) {
            const double g = a.g1[size_t(p) * na + q];
            if (g == 0.0) continue;
            for (int mu = 0; mu < n; ++mu) t[size_t(mu) + size_t(n) * p] += ck(mu, q) * g;
        }
    for (int p = 0; p < na; ++p)
        for (int nu = 0; nu < n; ++nu) {
            const double b = cb(nu, p);
            if (b == 0.0) continue;
            for (int mu = 0; mu < n; ++mu) m[size_t(mu) + size_t(n) * nu] += t[size_t(mu) + size_t(n) * p] * b;
        }
    // The diagonal comes out zero and at(nu, mu) = -at(mu, nu). With M(1, 0) = 0.1 and M(0, 1) =
    // 0.3, at(0, 1) is -0.2 and at(1, 0) is 0.2.
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu < n; ++nu)
            at[size_t(mu) + size_t(n) * nu] = m[size_t(nu) + size_t(n) * mu] - m[size_t(mu) + size_t(n) * nu];
    std::vector<double> pc(size_t(n) * n);
    // Mirrored to a full square so that the mean-field terms can read P(x, y) in either index
    // order. The packed place of (2, 1) is 2 * 3 / 2 + 1 = 4.
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu)
            pc[size_t(mu) + size_t(n) * nu] = pc[size_t(nu) + size_t(n) * mu] =
                a.pcore[size_t(mu) * (mu + 1) / 2 + nu];

    // The suffixes do not match the final parts: the closing step puts the re sums into elem[1]
    // and the im sums, which take the y integrals, into elem[0].
    double s1re = 0, s1im = 0, s2re = 0, s2im = 0;
    // One-electron part over the packed antisymmetric integrals.
    {
        const size_t ntri = size_t(n) * (n + 1) / 2;
        std::vector<double> l[3];
        for (auto& v : l) v.assign(ntri, 0.0);
        // Only onecnt = 1 restricts the one-electron integrals; with 2 the flag is 0 here, while
        // the quartet loop still keeps to one centre.
        so1e_integrals(a.zeff, l[0].data(), l[1].data(), l[2].data(), a.onecnt == 1 ? 1 : 0);
        // Density and integrals are both antisymmetric, so (mu, nu) and (nu, mu) give the same
        // product and the strict lower triangle is enough.
        for (int mu = 1; mu < n; ++mu)
            for (int nu = 0; nu < mu; ++nu) {
                const size_t k = size_t(mu) * (mu + 1) / 2 + nu;
                const double w = at[size_t(mu) + size_t(n) * nu];
                if (c == 0) {
                    s1re += w * l[2][k];
                } else {
                    s1re += w * l[0][k];
                    s1im += (c == 1 ? -w : w) * l[1][k];
                }
            }
    }

    // Two-electron part: the density of each quartet from the active densities, staged by shells.
    const bool dox = c != 0 && flag(0), doy = c != 0 && flag(1), doz = c == 0 && flag(2);
    const int nsh = NSHEL.nshell;
    int lmax = 0;
    for (int s = 1; s <= nsh; ++s) lmax = std::max(lmax, NSHEL.ktype[s] - 1);
    // Functions of the widest shell, used as the stride of every shell buffer. For lmax = 1 it is
    // 3 + 1 = 4 to leave room for an L shell; for lmax = 2 the 6 already covers one.
    const int nc = (lmax + 1) * (lmax + 2) / 2 + (lmax == 1 ? 1 : 0);
    const size_t nc2 = size_t(nc) * nc;
    std::vector<double> block(3 * nc2 * nc2), z(nc2 * npair), w1(nc2 * nc * na), w2(nc2 * nc * na), cpy(npair);
    auto atom = [](int s) { return NSHEL.katom[s]; };
    int64_t quartet = 0;
    const bool split = a.distribute && PAR.goparr() && PAR.nproc > 1;
    if (dox || doy || doz) {
        setpnrm();
        for (int ii = 1; ii <= nsh; ++ii)
            for (int jj = 1; jj <= ii; ++jj) {
                // This test and the two like it for kk and ll chain the atoms together, so a
                // quartet that passes has its four shells on one atom.
                if (a.onecnt >= 1 && atom(ii) != atom(jj)) continue;
                // kloc counts AOs from 1, the matrices here from 0.
                const int n0 = ncomp(ii), n1 = ncomp(jj), l0 = NSHEL.kloc[ii] - 1;
                const int l1 = NSHEL.kloc[jj] - 1;
                // Z(mu nu; q s) = sum_pr [Cb(mu p) Ck(nu r) - Cb(nu p) Ck(mu r)] G(p q r s).
                std::fill(z.begin(), z.end(), 0.0);
                for (int q = 0; q < na; ++q)
                    for (int s = 0; s < na; ++s) {
                        // Gathers the (p, r) slice for fixed q and s, which is scattered in g2, so
                        // that the innermost sum runs over adjacent values.
                        for (int p = 0; p < na; ++p)
                            for (int r = 0; r < na; ++r)
                                cpy[size_t(p) * na + r] =
                                    a.g2[((size_t(p) * na + q) * na + r) * na + s];
                        for (int i = 0; i < n0; ++i)
                            for (int j = 0; j < n1; ++j) {
                                const int mu = l0 + i, nu = l1 + j;
                                double sum = 0;
                                for (int p = 0; p < na; ++p) {
                                    const double bm = cb(mu, p), bn = cb(nu, p);
                                    for (int r = 0; r < na; ++r)
                                        sum += cpy[size_t(p) * na + r] * (bm * ck(nu, r) - bn * ck(mu, r));
                                }
                                z[(size_t(i) + size_t(nc) * j) * npair + size_t(q) * na + s] = sum;
                            }
                    }
                // Runs over all shells, not up to ii: the density is antisymmetric in the first
                // pair and symmetric in the second, so the pairs cannot be exchanged.
                for (int kk = 1; kk <= nsh; ++kk) {
                    if (a.onecnt >= 1 && atom(kk) != atom(jj)) continue;
                    const int n2 = ncomp(kk), l2 = NSHEL.kloc[kk] - 1;
                    // W1(mu nu, kappa, s) = sum_q Z Cb(kappa q); W2(mu nu, kappa, q) = sum_s Z Ck(kappa s).
                    for (int i = 0; i < n0; ++i)
                        for (int j = 0; j < n1; ++j) {
                            const double* zz = &z[(size_t(i) + size_t(nc) * j) * npair];
                            for (int k = 0; k < n2; ++k) {
                                const size_t o = ((size_t(i) + size_t(nc) * j) * nc + k) * na;
                                // One pass contracts both active indices of Z: for na = 2 and e =
                                // 0, u1 reads entries 0 and 2, u2 entries 0 and 1.
                                for (int e = 0; e < na; ++e) {
                                    double u1 = 0, u2 = 0;
                                    for (int f = 0; f < na; ++f) {
                                        u1 += zz[size_t(f) * na + e] * cb(l2 + k, f);
                                        u2 += zz[size_t(e) * na + f] * ck(l2 + k, f);
                                    }
                                    w1[o + e] = u1, w2[o + e] = u2;
                                }
                            }
                        }
                    for (int ll = 1; ll <= kk; ++ll) {
                        // Numbered before the ownership test, so that the processes agree on the
                        // number of a quartet whatever they skip.
                        const int64_t mine = quartet++;
                        if (split && so2e_quartet_owner(mine, PAR.nproc) != PAR.me) continue;
                        if (a.onecnt >= 1 && atom(ll) != atom(kk)) continue;
                        const int sh[4] = {ii, jj, kk, ll};
                        if (atom(ii) == atom(jj) && atom(jj) == atom(kk) && atom(kk) == atom(ll) &&
                            !is_l_shell(ii) && !is_l_shell(jj) && !is_l_shell(kk) && !is_l_shell(ll)) {
                            // One-centre quartets vanish by parity, or with more than two s shells.
                            int lsum = 0, ns = 0;
                            // An s, s, s, d quartet has the even sum 2 but three s shells and is
                            // dropped; p, p, s, s is kept.
                            for (int s : sh) lsum += NSHEL.ktype[s] - 1, ns += NSHEL.ktype[s] == 1;
                            if (lsum % 2 == 1 || ns > 2) continue;
                        }
                        std::fill(block.begin(), block.end(), 0.0);
                        // The stride nc passed here must be the one in the block index below,
                        // where the three components run fastest, then i, j, k and l.
                        if (!so2e_quartet(ii, jj, kk, ll, block.data(), nc)) continue;
                        const int n3 = ncomp(ll), l3 = NSHEL.kloc[ll] - 1;
                        // The density changes sign when mu and nu are exchanged, so a shell paired
                        // with itself needs only j < i. It is symmetric in ka and la, so there the
                        // diagonal stays, at half weight.
                        for (int i = 0; i < n0; ++i)
                            for (int j = 0; j < (ii == jj ? i : n1); ++j) {
                                const int mu = l0 + i, nu = l1 + j;
                                for (int k = 0; k < n2; ++k)
                                    for (int l = 0; l < (kk == ll ? k + 1 : n3); ++l) {
                                        const int ka = l2 + k, la = l3 + l;
                                        const size_t o = ((size_t(i) + size_t(nc) * j) * nc + k) * na;
                                        double g = 0;
                                        for (int e = 0; e < na; ++e) g += w1[o + e] * ck(la, e) + w2[o + e] * cb(la, e);
                                        auto A = [&](int x, int y) { return at[size_t(x) + size_t(n) * y]; };
                                        auto P = [&](int x, int y) { return pc[size_t(x) + size_t(n) * y]; };
                                        // Adds the core mean field to the active part g: the
                                        // factor 4 term keeps the index pairs together, the four
                                        // terms with 3 exchange an index between them.
                                        double d = g + 4 * A(mu, nu) * P(ka, la) - 3 * A(la, nu) * P(ka, mu) +
                                                   3 * A(la, mu) * P(ka, nu) + 3 * A(ka, mu) * P(la, nu) -
                                                   3 * A(ka, nu) * P(la, mu);
                                        if (ka == la) d *= 0.5;
                                        // The block holds minus the normalised integrals.
                                        const double* b =
                                            &block[3 * (size_t(i) + nc * (size_t(j) + nc * (size_t(k) + nc * size_t(l))))];
                                        if (doz) s2re -= d * b[2];
                                        if (dox) s2re -= d * b[0];
                                        // Together with the minus sign held in the block, this is
                                        // the same y sign rule as in the one-electron sum.
                                        if (doy) s2im += (c == 1 ? d : -d) * b[1];
                                    }
                            }
                    }
                }
            }
    }
    if (PAR.goparr() && PAR.nproc > 1) {
        double s2[2] = {s2re, s2im};
        pxj_gsumf(0, s2, 2);
        s2re = s2[0], s2im = s2[1];
    }
    const double F = kBrthsoFs;
    // Component 0 has the opposite overall sign to 1 and -1. Its im sums stay zero, so its element
    // is purely imaginary: s1re = 0.5 and s2re = 0.2 give elem[1] = -0.3 F and one[1] = -0.5 F.
    if (c != 0) {
        elem[0] = F * (s1im - s2im), elem[1] = F * (s1re - s2re);
        one[0] = F * s1im, one[1] = F * s1re;
    } else {
        elem[0] = F * (s2im - s1im), elem[1] = F * (s2re - s1re);
        one[0] = -F * s1im, one[1] = -F * s1re;
    }
}

}  // namespace korvid
