// The partition of the dipole polarisability over the localized orbitals: a core tensor, one
// tensor per bond or lone pair, their sum, and each localized tensor again in a frame whose z axis
// runs along its bond or lone pair.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/local.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/molecule.h"
#include "properties/local.h"
#include "scf/guess.h"
#include "scf/scf.h"
#include "response/lpol_internal.h"

namespace korvid::lpol {

namespace {

void rd(double* v, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }

// Rows UX, UY, UZ (the response to a field along x, y, z) and the mean of one tensor.
void print_tensor(const double* a) {
    // The tensor is laid out with the field direction i as the slow index, so a[3 * i] to a[3 * i
    // + 2] are the three dipole components induced by a field along axis i, and they form one
    // printed row.
    const int iw = IOFILE.iw;
    // Scales only what is printed. The array stays in atomic units whichever unit is chosen, so
    // stored and summed tensors are never converted.
    const double f = EDCMP.polang != 0 ? kAngstrom3 : 1.0;
    static const char* rows[3] = {"(10X,' UX ',3F15.9)", "(10X,' UY ',3F15.9)", "(10X,' UZ ',3F15.9)"};
    for (int i = 0; i < 3; ++i) fwrite(iw, rows[i], f * a[3 * i], f * a[3 * i + 1], f * a[3 * i + 2]);
    fwrite(iw, "(/,10X,' MEAN ALPHA POLARIZABILITY = ',3F15.9)", f * (a[0] + a[4] + a[8]) / 3.0);
}

void print_heads() { fwrite(IOFILE.iw, "(22X,'UX',13X,'UY',13X,'UZ')"); }

// The unit heading of the partition and the core tensor under it.
void print_core(const double* core) {
    const int iw = IOFILE.iw;
    if (EDCMP.polang != 0)
        fwrite(iw,
               "(/,10X,35(1H-),/,10X,' LOCALIZED ALPHA POLARIZABILITIES ',/,10X,'       IN ANGSTROMS**3            '"
               ",/,10X,35(1H-),/)");
    else
        fwrite(iw,
               "(/,/,10X,35(1H-),/,10X,' LOCALIZED ALPHA POLARIZABILITIES ',/,10X,'       IN ATOMIC UNITS          "
               "  ',/,10X,35(1H-),/)");
    fwrite(iw, "(10X,' CORE ALPHA POLARIZABILITY TENSOR ',/,22X,'UX',13X,'UY',13X,'UZ')");
    print_tensor(core);
}

// The header of localized orbital n (1-based) by the atom count of its identification.
void print_lmo_header(int n) {
    // The index n counts the core orbitals too, so callers pass mcore + k + 1 for the k-th
    // localized tensor (k from 0). An orbital identified with neither one nor two atoms gets no
    // header, though its tensor is still printed.
    const int iw = IOFILE.iw;
    const int type = EDCMP.natm[size_t(n)];
    if (type == 1)
        fwrite(iw, "(/,/,1X,' LMO ALPHA POLARIZABILITY TENSOR ','FOR CORE OR LONE PAIR ON ATOM',I3)",
               EDCMP.iatm[size_t(n)][1]);
    else if (type == 2)
        fwrite(iw, "(/,/,1X,' LMO ALPHA POLARIZABILITY TENSOR ','FOR BOND BETWEEN ATOM',I3,' AND ATOM',I3)",
               EDCMP.iatm[size_t(n)][1], EDCMP.iatm[size_t(n)][2]);
}

}  // namespace

// Builds three orthonormal axes, stored one after another in r, the third being d / len. The first
// is perpendicular to both d and the old z axis, and the second completes a right-handed set. For
// d = (1,0,0) they are (0,-1,0), (0,0,-1) and (1,0,0).
void local_frame(const double d[3], double r[9]) {
    const double rho = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    const double len = std::sqrt(rho * rho + d[2] * d[2]);
    std::fill(r, r + 9, 0.0);
    // When d has almost no x or y part, the divisions by rho would be ill-defined, so the old axes
    // are kept. This covers a zero d, and also d along -z, where keeping +z leaves the zz element
    // the same.
    if (rho / 2 > 1.0e-6) {
        r[0] = d[1] / rho, r[1] = -d[0] / rho, r[2] = 0;
        r[3] = d[0] * d[2] / (len * rho), r[4] = d[1] * d[2] / (len * rho), r[5] = -rho / len;
        r[6] = d[0] / len, r[7] = d[1] / len, r[8] = d[2] / len;
    } else {
        r[0] = r[4] = r[8] = 1.0;
    }
}

// Forms r^T a r in two products, with a and r both taken column by column, so element (i,j)
// becomes axis i times a times axis j. With the axes of local_frame for d along x, the new zz
// element is the old xx one. The trace, and so the printed mean, does not change.
void rotate_tensor(double a[9], const double r[9]) {
    double ar[9], out[9];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            double s = 0;
            for (int m = 0; m < 3; ++m) s += a[i + 3 * m] * r[m + 3 * j];
            ar[i + 3 * j] = s;
        }
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            double s = 0;
            for (int m = 0; m < 3; ++m) s += r[m + 3 * i] * ar[m + 3 * j];
            out[i + 3 * j] = s;
        }
    // The result is copied back only at the end because the work is in place on the caller's
    // tensor.
    std::copy(out, out + 9, a);
}

// Contracts the response u with the dipole integrals over occupied-virtual pairs. In u the
// occupied index runs fastest within a block of nocc * nvir per field direction, and dmo holds one
// packed triangle per component, nx apart. wu and wd are scratch of 3 * nvir values, overwritten
// for each localized orbital.
void partition_closed(const double* u, const double* dmo, const double* t, double* wu, double* wd, double* alphak,
                      double* core, double* total, int64_t nx, int nocc, int nvir, int mcore, int nlmo, double weight,
                      bool with_core) {
    const int64_t nrot = int64_t(nocc) * nvir;
    auto mu = [&](int c, int p, int q) { return dmo[c * nx + tri(p, q)]; };
    std::fill(core, core + 9, 0.0);
    if (with_core)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int m = 0; m < mcore; ++m)
                    for (int a = 0; a < nvir; ++a) s += mu(j, nocc + a, m) * u[i * nrot + m + int64_t(a) * nocc];
                // Index i is the field and j the dipole component, the layout print_tensor
                // expects.
                core[j + 3 * i] = -weight * s;
            }
    // The total starts from the core tensor, which is zero when with_core is false, so the total
    // then covers the localized orbitals alone.
    std::copy(core, core + 9, total);
    for (int k = 0; k < nlmo; ++k) {
        // Column k of t expands localized orbital k in the orbitals after the core, hence the
        // shift by mcore: with mcore = 1, orbital m = 1 uses tk[0].
        const double* tk = t + int64_t(k) * nlmo;
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < nvir; ++a) {
                // The dipole and the response are turned by the same column. For an orthogonal t
                // the cross terms cancel in the sum over k, so the total does not depend on the
                // localization; only its division among the orbitals does.
                double sd = 0, su = 0;
                for (int m = mcore; m < nocc; ++m) {
                    const double tm = tk[m - mcore];
                    sd += tm * mu(c, nocc + a, m);
                    su += tm * u[c * nrot + m + int64_t(a) * nocc];
                }
                wd[c * nvir + a] = sd;
                wu[c * nvir + a] = su;
            }
        double* ak = alphak + 9 * int64_t(k);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int a = 0; a < nvir; ++a) s += wd[j * nvir + a] * wu[i * nvir + a];
                ak[j + 3 * i] = -weight * s;
                total[j + 3 * i] += ak[j + 3 * i];
            }
    }
}

// Numbers the pairs of orbitals in different shells from 1, with p outermost and q < p, and stores
// each number on both sides of the diagonal. Zero marks a pair in one shell, which has no
// rotation. Shells 1, 1, 2 give (3,1) number 1 and (3,2) number 2, and the function returns 2. The
// order must match that of the response vectors.
int64_t open_rotations(const int* shell, int nq, int32_t* irot) {
    std::fill(irot, irot + int64_t(nq) * nq, 0);
    int64_t n = 0;
    for (int p = 1; p <= nq; ++p)
        for (int q = 1; q < p; ++q)
            if (shell[p] != shell[q]) {
                ++n;
                irot[(p - 1) + int64_t(q - 1) * nq] = irot[(q - 1) + int64_t(p - 1) * nq] = int32_t(n);
            }
    return n;
}

// The open-shell counterpart of partition_closed: orbital indices, shell and occ count from 1, and
// the response is looked up through the rotation numbers of open_rotations. wu and wd need 3 * nvx
// values.
void partition_open(const double* u, const double* dmo, const double* t, const int* shell, const double* occ,
                    const int32_t* irot, double* wu, double* wd, double* alphak, double* core, double* total, int64_t nx,
                    int nq, int na, int mcore, int nlmo, int nvx, bool with_core) {
    int64_t nrot = 0;
    // The numbers are consecutive, so the largest is the length of one response vector and thus
    // the stride between field directions in u.
    for (int64_t k = 0; k < int64_t(nq) * nq; ++k) nrot = std::max<int64_t>(nrot, irot[k]);
    auto rot = [&](int p, int q) { return irot[(p - 1) + int64_t(q - 1) * nq]; };
    auto mu = [&](int c, int p, int q) { return dmo[c * nx + tri(p - 1, q - 1)]; };
    auto uu = [&](int c, int r) { return u[c * nrot + r - 1]; };
    std::fill(core, core + 9, 0.0);
    if (with_core)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double x = 0;
                for (int q = 1; q <= mcore; ++q)
                    for (int p = q; p <= nq; ++p)
                        if (shell[p] != shell[q]) x += (occ[p] - occ[q]) * uu(i, rot(p, q)) * mu(j, p, q);
                core[j + 3 * i] = 4.0 * x;
            }
    std::copy(core, core + 9, total);
    std::fill(alphak, alphak + 9 * int64_t(nlmo), 0.0);
    for (int k = 1; k <= nlmo; ++k) {
        const double* tk = t + int64_t(k - 1) * nlmo;
        const int sk = shell[mcore + k];
        for (int j = 1; j <= nvx; ++j) {
            const int p = mcore + j;
            for (int c = 0; c < 3; ++c) {
                double sd = 0, su = 0;
                // Rows beyond the last orbital nq are left at zero, and q stops at p so that each
                // pair enters from its lower-numbered orbital only.
                if (p <= nq)
                    for (int q = mcore + 1; q <= std::min(na, p); ++q) {
                        const int r = rot(p, q);
                        if (r == 0) continue;
                        sd += tk[q - mcore - 1] * mu(c, p, q);
                        su += tk[q - mcore - 1] * uu(c, r);
                    }
                wd[c * nvx + j - 1] = sd;
                wu[c * nvx + j - 1] = su;
            }
        }
        double* ak = alphak + 9 * int64_t(k - 1);
        // Partners numbered below k are passed over, so a rotation between two occupied shells is
        // not counted from both ends.
        for (int l = k; l <= nvx; ++l) {
            const int p = mcore + l;
            if (p > nq || shell[p] == sk) continue;
            // An occupation of 1 for orbital k and 0 for p gives -4, the closed-shell factor at
            // weight 4; an occupation of 0.5 for p gives -2.
            const double w = 4.0 * (occ[p] - occ[mcore + k]);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) ak[j + 3 * i] += w * wu[i * nvx + l - 1] * wd[j * nvx + l - 1];
        }
        for (int m = 0; m < 9; ++m) total[m] += ak[m];
    }
}

// Partitions first, then saves, reorders and prints the tensors, and finally rotates them in
// place. On return alphak holds the reordered tensors in their local frames.
void loapol(const double* u, double* wu, double* dmo, double* wd, double* t, double* alphak, double* cent, int ncomp,
            int64_t nx, int mcore, int nlmo, int nvx, int64_t nrot) {
    (void)ncomp;
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int num = INFOA.num, nq = INFOA.nqmt, na = INFOA.na, norb = GVBWFN.norb, nham = GVBWFN.nham;
    // Orbitals past norb fall in shell nham + 1, which serves as the virtual shell and has
    // occupation zero.
    std::vector<int> shell(static_cast<size_t>(num + 1), nham + 1);
    std::vector<double> occ(static_cast<size_t>(num + 1), 0.0);
    for (int p = 1; p <= num; ++p) {
        if (p <= norb) shell[size_t(p)] = GVBWFN.nconf[size_t(p)];
        occ[size_t(p)] = shell[size_t(p)] <= nham ? GVBWFN.f[size_t(shell[size_t(p)])] : 0.0;
    }
    std::vector<int32_t> irot(static_cast<size_t>(nq) * nq);
    // A different count means that u was built on another set of rotations and every lookup in it
    // would be wrong, so the run stops.
    if (open_rotations(shell.data(), nq, irot.data()) != nrot) abrt();
    for (int c = 0; c < 3; ++c) rd(dmo + c * nx, nx, kDipoleRecord + c);
    rd(t, int64_t(nlmo) * nlmo, locrec::ROTA);
    const bool with_core = OPTLOC.fcore != 0;
    double core[9], total[9];
    partition_open(u, dmo, t, shell.data(), occ.data(), irot.data(), wu, wd, alphak, core, total, nx, nq, na, mcore,
                   nlmo, nvx, with_core);
    if (with_core && master) print_core(core);
    // Saved before the reordering and the rotations, so the record keeps the original orbital
    // order and axes.
    dawrit(IOFILE.idaf, IOFILE.dir(), alphak, 9 * int64_t(nlmo), kAlphaRecord, 0);
    // The identification of the localized orbitals, and their tensors in its order.
    moidm();
    diplmm();
    Gssord& g = GSSORD;
    std::copy(g.iorder.begin() + 1, g.iorder.begin() + 1 + num, g.jorder.begin() + 1);
    int nj = 0;
    // Drops the core entries and renumbers the others from 1: with mcore = 2, an order 1, 3, 2, 4
    // becomes 1, 2. Reading iorder while writing jorder keeps the source intact.
    for (int i = 1; i <= na; ++i)
        if (g.iorder[size_t(i)] - mcore > 0) g.jorder[size_t(++nj)] = g.iorder[size_t(i)] - mcore;
    std::vector<int32_t> order(g.jorder.begin() + 1, g.jorder.begin() + 1 + nlmo);
    reordr(alphak, order.data(), nlmo, 9);
    auto header = [&](int n) {
        const int type = EDCMP.natm[size_t(n)];
        if (type == 1)
            fwrite(iw, "(/,/,14X,' LMO ALPHA POLARIZABILITY TENSOR ',/,10X,'FOR CORE/LONE PAIR/UNPAIRED ELECTRON ON ATOM',"
                       "I3)",
                   EDCMP.iatm[size_t(n)][1]);
        else if (type == 2)
            fwrite(iw, "(/,/,1X,' LMO ALPHA POLARIZABILITY TENSOR ','FOR BOND BETWEEN ATOM',I3,' AND ATOM',I3)",
                   EDCMP.iatm[size_t(n)][1], EDCMP.iatm[size_t(n)][2]);
    };
    if (master) {
        for (int k = 0; k < nlmo; ++k) {
            header(mcore + k + 1);
            print_heads();
            print_tensor(alphak + 9 * int64_t(k));
        }
        fwrite(iw, "(/,/,15X,35(1H-),/,15X,' TOTAL ALPHA POLARIZABILITY TENSOR ',/,15X,35(1H-),/,22X,'UX',13X,'UY',13X,"
                   "'UZ')");
        print_tensor(total);
        fwrite(iw, "(/,/,10X,47(1H-),/,10X,' LOCALIZED ALPHA POLARIZABILITY TENSORS FOR ',/,10X,' LONE PAIRS AND BONDS "
                   "PROJECTED ONTO THE Z-AXIS ',/,10X,47(1H-))");
    }
    // The rotation is outside the master test, so alphak changes on every process and only the
    // printing is restricted.
    for (int k = 0; k < nlmo; ++k) {
        rotpol(alphak, cent, nlmo, k, mcore);
        if (master) {
            header(mcore + k + 1);
            print_heads();
            print_tensor(alphak + 9 * int64_t(k));
        }
    }
}

// Turns tensor k (from 0) in place, so it must be called once per tensor; a second call would
// rotate it again.
void rotpol(double* alphak, double* cent, int nlmo, int k, int mcore) {
    (void)nlmo;
    rd(cent, 3 * int64_t(INFOA.na), locrec::CENTROIDS);
    const int n = mcore + k + 1;
    const int type = EDCMP.natm[size_t(n)];
    const int a1 = EDCMP.iatm[size_t(n)][1], a2 = EDCMP.iatm[size_t(n)][2];
    double d[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        // A one-atom orbital points from its atom to its centroid, and a bond from its second atom
        // to its first. Without valid atoms for a bond, d stays zero and local_frame returns the
        // unrotated axes.
        if (type == 1)
            d[c] = cent[3 * (n - 1) + c] - (a1 > 0 ? INFOA.c[size_t(a1)][c] : 0.0);
        else if (a1 > 0 && a2 > 0)
            d[c] = INFOA.c[size_t(a1)][c] - INFOA.c[size_t(a2)][c];
    }
    double r[9];
    local_frame(d, r);
    rotate_tensor(alphak + 9 * int64_t(k), r);
}

void lapol(const double* u, double* wu, double* dmo, double* wd, double* t, double* alphak, double* cent, int ncomp,
           int64_t nx, int nocc, int nvir, int mcore, int nlmo, int marker) {
    (void)ncomp;
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    for (int c = 0; c < 3; ++c) rd(dmo + c * nx, nx, kDipoleRecord + c);
    rd(t, int64_t(nlmo) * nlmo, locrec::ROTA);
    const bool with_core = OPTLOC.fcore != 0;
    // The marker selects the prefactor and also the extent of the work: a nonzero value halves the
    // weight, writes no record and returns after the total, leaving alphak in the original axes.
    const double weight = marker == 0 ? 4.0 : 2.0;
    double core[9], total[9];
    partition_closed(u, dmo, t, wu, wd, alphak, core, total, nx, nocc, nvir, mcore, nlmo, weight, with_core);
    if (with_core && master) print_core(core);
    // Must precede the rotpol loop, which overwrites alphak with the local-frame tensors.
    if (marker == 0) dawrit(IOFILE.idaf, IOFILE.dir(), alphak, 9 * int64_t(nlmo), kAlphaRecord, 0);
    if (master) {
        for (int k = 0; k < nlmo; ++k) {
            print_lmo_header(mcore + k + 1);
            print_heads();
            print_tensor(alphak + 9 * int64_t(k));
        }
        fwrite(iw, "(/,/,15X,35(1H-),/,15X,' TOTAL ALPHA POLARIZABILITY TENSOR ',/,15X,35(1H-),/,22X,'UX',13X,'UY',13X,"
                   "'UZ')");
        print_tensor(total);
    }
    if (marker != 0) return;
    if (master)
        fwrite(iw, "(/,/,10X,47(1H-),/,10X,' LOCALIZED ALPHA POLARIZABILITY TENSORS FOR ',/,10X,' LONE PAIRS AND BONDS "
                   "PROJECTED ONTO THE Z-AXIS ',/,10X,47(1H-))");
    for (int k = 0; k < nlmo; ++k) {
        rotpol(alphak, cent, nlmo, k, mcore);
        if (master) {
            print_lmo_header(mcore + k + 1);
            print_heads();
            print_tensor(alphak + 9 * int64_t(k));
        }
    }
}

}  // namespace korvid::lpol
