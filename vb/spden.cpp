/*
 * Computes the spin density of the valence-bond groups and its share on each atom. For each group
 * with unpaired electrons, vb_spin_density forms the overlap of the group's orbitals, and spden
 * expands the structures into determinants and sums their alpha and beta densities. The result is
 * carried back to the basis functions and added up over the groups, and spdatm then stores it and
 * prints the atom values. Square matrices are held column after column; packed triangles start at
 * index 1 in spden and at index 0 in spdatm.
 */
#include "vb/spden.h"

#include <cmath>
#include <utility>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "vb/kernels.h"
#include "vb/package.h"

namespace korvid {

namespace {

// Gaussian elimination with row pivoting, on a copy because the matrix is destroyed. For n = 0 the
// result is 1, which spden needs: with no beta electrons detb must be 1, or the alpha part would
// vanish.
double det(std::vector<double> a, int n) {
    double d = 1.0;
    for (int c = 0; c < n; ++c) {
        int piv = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r + size_t(c) * n]) > std::fabs(a[piv + size_t(c) * n])) piv = r;
        if (a[piv + size_t(c) * n] == 0.0) return 0.0;
        if (piv != c) {
            for (int k = 0; k < n; ++k) std::swap(a[c + size_t(k) * n], a[piv + size_t(k) * n]);
            // Each row exchange changes the sign of a determinant: the matrix with rows (0,1) and
            // (1,0) is swapped once and gives -1.
            d = -d;
        }
        const double p = a[c + size_t(c) * n];
        d *= p;
        for (int r = c + 1; r < n; ++r) {
            const double l = a[r + size_t(c) * n] / p;
            // Column c below the pivot is not cleared, since no later step reads it.
            if (l != 0.0)
                for (int k = c + 1; k < n; ++k) a[r + size_t(k) * n] -= l * a[c + size_t(k) * n];
        }
    }
    return d;
}

// Cofactors of the k x k matrix a (by columns): cof(i,j) = (-1)^(i+j) det(a without row i, col j).
std::vector<double> cofactors(const std::vector<double>& a, int k) {
    std::vector<double> cof(size_t(k) * k, 0.0);
    // The minor of a 1 x 1 matrix is empty and its determinant is 1.
    if (k == 1) {
        cof[0] = 1.0;
        return cof;
    }
    // One buffer serves all minors; every element is written anew for each (i,j). Working from
    // minors avoids an inverse, so the cofactors also exist when the matrix is singular.
    std::vector<double> minor(size_t(k - 1) * (k - 1));
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            int cc = 0;
            for (int c = 0; c < k; ++c) {
                if (c == j) continue;
                int rr = 0;
                for (int r = 0; r < k; ++r) {
                    if (r == i) continue;
                    minor[rr + size_t(cc) * (k - 1)] = a[r + size_t(c) * k];
                    ++rr;
                }
                ++cc;
            }
            cof[i + size_t(j) * k] = ((i + j) % 2 ? -1.0 : 1.0) * det(minor, k - 1);
        }
    return cof;
}

// A determinant of the expansion: orbitals of the alpha and beta electrons in position order and
// the sign that carries the structure's position order to alpha-then-beta order.
struct Det {
    std::vector<int> a, b;
    double sign;
};

// The first n - f positions are singlet pairs and the last f are alpha, giving 2^pairs
// determinants. For n = 3, f = 1 the spins are alpha beta alpha (one inversion, sign -1) and beta
// alpha alpha (flipped, two inversions, sign -1). The factor 1/sqrt(2) of each pair is left out;
// it is the same for all structures of a call and cancels when spden divides by the norm.
std::vector<Det> expand(int n, int f, const int32_t* orb) {
    const int pairs = (n - f) / 2;
    std::vector<Det> out;
    for (int mask = 0; mask < (1 << pairs); ++mask) {
        std::vector<int> spin(n, 0);  // 0 alpha, 1 beta
        double sign = 1.0;
        for (int p = 0; p < pairs; ++p) {
            // (alpha beta - beta alpha) on positions 2p, 2p+1.
            const bool flip = (mask >> p) & 1;
            spin[2 * p] = flip ? 1 : 0;
            spin[2 * p + 1] = flip ? 0 : 1;
            if (flip) sign = -sign;
        }
        Det d;
        // Inversions of the stable sort by spin: each alpha after a beta.
        int betas = 0, inv = 0;
        for (int k = 0; k < n; ++k) {
            if (spin[k] == 1) {
                ++betas;
                // The structure counts orbitals from 1, the determinants from 0.
                d.b.push_back(orb[k] - 1);
            } else {
                inv += betas;
                d.a.push_back(orb[k] - 1);
            }
        }
        d.sign = inv % 2 ? -sign : sign;
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

// Sums over all pairs of determinants, as the orbitals are not orthogonal and any two may overlap.
// str holds n orbital numbers per structure, one structure after another. The densities are
// divided by the norm at the end, so coef need not be normalised. Summed over the full square with
// the overlap, the spin density gives the number of alpha minus beta electrons, which is f.
std::vector<double> spden(int n, int f, int nstr, const int32_t* str, const double* coef, const std::vector<double>& s,
                          int m, std::vector<double>* charge) {
    // With at most 20 electrons there are at most 10 pairs, hence 1024 determinants per structure;
    // the work grows with the square of that number.
    if (n > 20) abort0("PERINI0001");
    const size_t t = size_t(m) * (m + 1) / 2 + 1;
    std::vector<double> da(size_t(m) * m, 0.0), db(size_t(m) * m, 0.0);
    std::vector<std::vector<Det>> dets(nstr);
    for (int I = 0; I < nstr; ++I) dets[I] = expand(n, f, str + size_t(I) * n);
    // Asked for pairs in either order, so it counts on ij00 giving one place for both.
    auto ov = [&](int p, int q) { return s[ij00(p + 1, q + 1)]; };
    double norm = 0.0;
    std::vector<double> sa, sb;
    for (int I = 0; I < nstr; ++I)
        for (int J = 0; J < nstr; ++J) {
            const double cij = coef[I] * coef[J];
            if (cij == 0.0) continue;
            for (const Det& A : dets[I])
                for (const Det& B : dets[J]) {
                    // The counts of A fit B as well: each pair gives one alpha and one beta
                    // whatever its flip, so both overlap blocks are square.
                    const int na = int(A.a.size()), nb = int(A.b.size());
                    sa.assign(size_t(na) * na, 0.0);
                    sb.assign(size_t(nb) * nb, 0.0);
                    for (int i = 0; i < na; ++i)
                        for (int j = 0; j < na; ++j) sa[i + size_t(j) * na] = ov(A.a[i], B.a[j]);
                    for (int i = 0; i < nb; ++i)
                        for (int j = 0; j < nb; ++j) sb[i + size_t(j) * nb] = ov(A.b[i], B.b[j]);
                    const double w = cij * A.sign * B.sign;
                    const double deta = det(sa, na), detb = det(sb, nb);
                    norm += w * deta * detb;
                    // An alpha electron is taken out through the cofactor of its row and column
                    // while the beta block stays whole, hence the factor detb. When detb is 0 the
                    // term is 0 and the costly cofactors are skipped; the beta part below does the
                    // same with deta.
                    if (detb != 0.0 && na > 0) {
                        const std::vector<double> c = cofactors(sa, na);
                        for (int i = 0; i < na; ++i)
                            for (int j = 0; j < na; ++j) da[A.a[i] + size_t(B.a[j]) * m] += w * detb * c[i + size_t(j) * na];
                    }
                    if (deta != 0.0 && nb > 0) {
                        const std::vector<double> c = cofactors(sb, nb);
                        for (int i = 0; i < nb; ++i)
                            for (int j = 0; j < nb; ++j) db[A.b[i] + size_t(B.b[j]) * m] += w * deta * c[i + size_t(j) * nb];
                    }
                }
        }
    std::vector<double> out(t, 0.0);
    if (charge) charge->assign(t, 0.0);
    // Must come before the division by norm below; it catches, for one, coefficients that are all
    // zero.
    if (norm <= 0.0) {
        lwrite(6, "THE VB GROUP FUNCTION HAS NO NORM: NO SPIN DENSITY");
        abort0("SPDEN00001");
    }
    for (int p = 0; p < m; ++p)
        for (int q = 0; q <= p; ++q) {
            // Each pair of determinants is met in both orders, so da is symmetric up to rounding;
            // the mean of both halves gives the one value that the packed triangle holds.
            const double a = 0.5 * (da[p + size_t(q) * m] + da[q + size_t(p) * m]) / norm;
            const double b = 0.5 * (db[p + size_t(q) * m] + db[q + size_t(p) * m]) / norm;
            out[ij00(p + 1, q + 1)] = a - b;
            if (charge) (*charge)[ij00(p + 1, q + 1)] = a + b;
        }
    return out;
}

// Each product of density and overlap is shared between the atoms of its two functions. atom_of
// holds atom numbers counted from 1.
std::vector<double> spdatm(int nbasis, int nat, const std::vector<int>& atom_of, const std::vector<double>& d_ao,
                           const std::vector<double>& s_ao) {
    std::vector<double> pop(nat, 0.0);
    for (int p = 0; p < nbasis; ++p)
        for (int q = 0; q <= p; ++q) {
            const size_t k = size_t(p) * (p + 1) / 2 + q;
            // An off-diagonal pair stands for two equal terms of the full matrix, so each atom
            // gets the whole product once. A diagonal one is added twice to the same atom and is
            // halved first.
            const double x = d_ao[k] * s_ao[k] * (p == q ? 0.5 : 1.0);
            pop[atom_of[p] - 1] += x;
            pop[atom_of[q] - 1] += x;
        }
    dawrit(IOFILE.idaf, IOFILE.dir(), d_ao.data(), int64_t(d_ao.size()), 20, 0);
    lwrite(6, "");
    fwrite(6, "(1X,A)", std::string_view("SPIN DENSITY ON ATOMS"));
    fwrite(6, "(1X,A)", std::string(21, '-'));
    fwrite(6, "(1X,A)", std::string_view("ATOM      DENSITY"));
    lwrite(6, "");
    for (int a = 0; a < nat; ++a) fwrite(6, "(1X,I4,1X,F12.5)", a + 1, pop[a]);
    lwrite(6, "");
    fwrite(6, "(1X,A)", std::string(21, '-'));
    lwrite(6, "");
    return pop;
}

}  // namespace korvid

#include "vb/algebrant.h"

namespace korvid {

// Unless a group is skipped, it adds its f to the total over the atoms, which makes a quick check
// of the printed table.
void vb_spin_density(const VbRun& run, const std::vector<int>& atom_of) {
    const int n = run.n;
    std::vector<double> sf(size_t(n) * n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) sf[a + size_t(b) * n] = run.s[ij00(a + 1, b + 1)];
    std::vector<double> dao(size_t(n) * (n + 1) / 2, 0.0);
    for (int g = 1; g <= run.ng; ++g) {
        const int m = run.count[g], f = run.twos[g], nel = GENCTL.mele[g];
        // These groups add nothing to the density. The test also comes before the address of the
        // group's first orbital is taken, which for a group without orbitals could lie past the
        // end of run.c.
        if (GENCTL.method[g] == 1 || f <= 0 || m == 0 || run.coef[g].empty()) continue;
        const double* c = &run.c[size_t(run.first[g]) * n];
        // Orbital overlap C^T S C.
        std::vector<double> sc(size_t(n) * m, 0.0), s(size_t(m) * (m + 1) / 2 + 1, 0.0);
        for (int p = 0; p < m; ++p)
            for (int b = 0; b < n; ++b) {
                const double cb = c[b + size_t(p) * n];
                if (cb == 0.0) continue;
                for (int a = 0; a < n; ++a) sc[a + size_t(p) * n] += sf[a + size_t(b) * n] * cb;
            }
        for (int p = 0; p < m; ++p)
            for (int q = 0; q <= p; ++q) {
                double x = 0;
                for (int a = 0; a < n; ++a) x += c[a + size_t(p) * n] * sc[a + size_t(q) * n];
                s[ij00(p + 1, q + 1)] = x;
            }
        const int nstr = int(run.coef[g].size());
        // spden wants s packed from index 1, which is why s was given one element more than the
        // triangle needs.
        const std::vector<double> d = spden(nel, f, nstr, run.str[g].data(), run.coef[g].data(), s, m);
        for (int a = 0; a < n; ++a)
            for (int b = 0; b <= a; ++b) {
                double x = 0;
                // q runs over all m orbitals and not just up to p, because for a different from b
                // the terms (p,q) and (q,p) differ.
                for (int p = 0; p < m; ++p)
                    for (int q = 0; q < m; ++q) x += c[a + size_t(p) * n] * d[ij00(p + 1, q + 1)] * c[b + size_t(q) * n];
                dao[size_t(a) * (a + 1) / 2 + b] += x;
            }
    }
    // Drops the unused element 0, so that overlap and dao have the same index in spdatm.
    const std::vector<double> s0(run.s.begin() + 1, run.s.end());
    spdatm(n, GENINF.nat, atom_of, dao, s0);
}

}  // namespace korvid
