// The hybrid-orbital projector of cut bonds: for every cut bond that crosses the boundary of the
// current n-mer, the hybrid orbitals of the other side are placed on the bond and shifted up in
// the bare-nucleus Hamiltonian, P = sum_j B_j |h_j><h_j|, so that the fragment's electrons stay
// out of them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "ci/trans.h"
#include "dft/tddft.h"
#include "core/records/contrl.h"
#include "core/records/mp2par.h"
#include "mp2/mp2_internal.h"
#include "pxj/pxj.h"
#include "properties/properties.h"
#include "scf/guess.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Rows of the coefficients of one set, turned from the frame of the set (bond along z) onto the
// bond by the p, d, f, g matrices of the first symmetry operation; a count of the atom's
// functions other than the set's stops the run.
void rotcao(int first_shell, int atom, int nao, int nmo, const double* in, int ldin, double* out, int ldout) {
    int rows = 0;
    const int f0 = NSHEL.kloc[first_shell];
    for (int s = first_shell; s <= NSHEL.nshell && (atom == 0 || NSHEL.katom[s] == atom); ++s) {
        int a = NSHEL.kloc[s] - f0;  // row of the shell's first function within the set
        const int kmin = NSHEL.kmin[s], kmax = NSHEL.kmax[s];
        struct Block {
            int lo, hi;
            const double* t;
        };
        const Block blocks[] = {{2, 4, SYMSPD.ptr.data()},
                                {5, 10, SYMSPD.dtr.data()},
                                {11, 20, SYMSPD.ftr.data()},
                                {21, 35, SYMSPD.gtr.data()}};
        if (kmin == 1) {
            if (a < nao)
                for (int j = 0; j < nmo; ++j) out[a + size_t(j) * ldout] = in[a + size_t(j) * ldin];
            ++a;
            ++rows;
        }
        for (const Block& b : blocks) {
            if (kmax < b.lo || kmin > b.hi) continue;
            const int m = b.hi - b.lo + 1;
            if (a + m <= nao)
                for (int j = 0; j < nmo; ++j)
                    for (int k = 0; k < m; ++k) {
                        double v = 0;
                        for (int l = 0; l < m; ++l) v += b.t[k + size_t(m) * l] * in[a + l + size_t(j) * ldin];
                        out[a + k + size_t(j) * ldout] = v;
                    }
            a += m;
            rows += m;
        }
    }
    if (rows != nao) {
        if (PAR.maswrk) {
            fwrite(6, "(1X)");
            fwrite(6, "(1X,'Basis set size mismatch in ROTCAO:',2I5)", rows, nao);
            fwrite(6, "(1X,'This is caused either by inconsistent basis sets in','$DATA and $FMOHYB')");
            fwrite(6, "(1X,'(e.g. you use 6-31G* but defined STO-3G in $FMOHYB),')");
            fwrite(6, "(1X,'or FMOBND points to wrong atoms.')");
            fwrite(6, "(1X)");
        }
        abrt();
    }
}

// Where a cut bond touches the current molecule: the detached atom d and its partner a (whole
// system), the atom r of the molecule that carries the hybrid orbitals, its side (1 when it holds
// a unit charge), its first shell and function, and the set of the bond in the current layer.
struct BondSite {
    int d = 0, a = 0, r = 0, side = 0, first = 0, f = 0, set = 0;
};

// False when the bond lies inside the molecule or does not touch it.
bool bond_site(int b, BondSite& site) {
    const int32_t* lbda = fmo_i(FMO_LBDA);
    const int32_t* lbaa = fmo_i(FMO_LBAA);
    const int32_t* lbdtyp = fmo_i(FMO_LBDTYP);
    const int32_t* iatmol = fmo_i(FMO_IATMOL);
    const int e1 = lbda[b - 1], e2 = lbaa[b - 1];
    if ((e1 < 0) == (e2 < 0)) {
        fmo_say("Confusion in FMOHOP:", e1, e2);
        abrt();
    }
    const int d = std::abs(e1 < 0 ? e1 : e2), a = std::abs(e1 < 0 ? e2 : e1);
    site.d = d, site.a = a;
    site.set = lbdtyp[size_t(b - 1) + size_t(FMODIM.maxbnd) * size_t(FMORUN.ilayer - 1)];
    // The atom that carries the hybrid orbitals: the one at the detached atom's place whose
    // charge is not its element's (reduced on the detached side, a unit charge on the other).
    int k = 0, j = 0, x = 0;
    auto z = [](int at) { return int(INFOA.zan[at] + 0.01); };
    for (int at = 1; at <= INFOA.nat; ++at) {
        const int sys = iatmol[at - 1];
        const bool modified = z(at) != INFOA.ian[at];
        if (modified && sys == d) k = at;
        if (modified && sys == a && z(at) != 1) j = at;
        if (sys == d) x = at;
    }
    int r = 0;
    if (j != 0 && x != 0)
        r = z(x) == 1 ? (k != 0 ? k : j) : 0;
    else
        r = k != 0 ? k : j;
    if (r == 0) return false;
    site.r = r;
    site.side = z(r) == 1 ? 1 : 0;
    site.first = 0;
    for (int sh = 1; sh <= NSHEL.nshell && site.first == 0; ++sh)
        if (NSHEL.katom[sh] == r) site.first = sh;
    if (site.first == 0) {
        fmo_say("Bond atom not found", r, b);
        abrt();
    }
    site.f = NSHEL.kloc[site.first];
    return true;
}

// The frame of a set: z along the bond from the detached atom to its partner, as the first
// symmetry operation with its p, d, f, g matrices.
void turn_frame(const double* bond) {
    const double zaxis[3] = {0, 0, 1};
    double rot[9];
    vecrot(zaxis, bond, rot);
    for (int q = 0; q < 9; ++q) SYMTRY.t[size_t(1 + q)] = rot[q];
    trmat();
}

}  // namespace

// W(f-1+i, j) += sum_l P(i, l) S(f-1+l, j) for the nao functions of one atom from f (1-based) and
// every column j of the n functions: the projector block of the atom times the overlap. Indices
// that do not fit the basis stop the run: a block left out would leave the orbitals unprojected.
void madtrap(int nao, const double* p, int n, int f, const double* s, double* w) {
    if (nao <= 0 || n <= 0 || f < 1 || f + nao - 1 > n) {
        fmo_say("bad indices", nao, n, f + nao);
        abrt();
    }
    auto sq = [&](int i, int j) {  // S(i, j), 1-based
        return i >= j ? s[size_t(int64_t(i) * (i - 1) / 2 + j - 1)] : s[size_t(int64_t(j) * (j - 1) / 2 + i - 1)];
    };
    for (int i = 0; i < nao; ++i)
        for (int j = 1; j <= n; ++j) {
            double v = 0;
            for (int l = 0; l < nao; ++l) v += p[size_t(i) + size_t(nao) * l] * sq(f + l, j);
            w[size_t(f - 1 + i) + size_t(n) * (j - 1)] += v;
        }
}

// Set t (1-based) of the hybrid-orbital table turned into the two sets of the hybrid-orbital
// basis, one per side of a cut bond, in slots t + MAXKND (side 0) and t + 2 MAXKND (side 1): the
// orthonormal combinations of the carbon's functions of the library, ordered by the weight of the
// side's flagged hybrid orbitals in them, the unflagged first. Each slot's orbital count becomes
// the number orthogonal to the flagged ones. The library molecule is the current molecule.
void convlmo(int t) {
    const Fmodim& dm = FMODIM;
    if (dm.nfmobs != 1 || FMOINF.nlayer != 1) {
        lwrite(6, "The hybrid-orbital basis needs one basis set and one layer:", dm.nfmobs, FMOINF.nlayer);
        abrt();
    }
    const int nao = fmo_i(FMO_NAOTYP)[t - 1], nmo = fmo_i(FMO_NMOTYP)[t - 1];
    const int32_t* flags[2] = {fmo_i(FMO_LMOFLG1), fmo_i(FMO_LMOFLG2)};
    double* coef = fmo_d(FMO_CLMO);
    int32_t* nmot = fmo_i(FMO_NMOTYP);
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> s(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), l2, scfrec::OVERLAP, 0);
    const int shell = fmo_i(FMO_LBSLIB)[libidx(6, 1, 1)];
    if (shell == 0) {
        lwrite(6, "Bonding atom not found");
        abrt();
    }
    const int f = NSHEL.kloc[shell];
    if (f + nao - 1 > n) {
        lwrite(6, "Basis set size mismatch in convlmo:", nao, n - f + 1);
        abrt();
    }
    const int64_t la = int64_t(nao) * (nao + 1) / 2;
    std::vector<double> sa(static_cast<size_t>(la)), q(size_t(nao) * nao, 0.0), e(static_cast<size_t>(nao)),
        wrk(8 * size_t(nao) * nao + 8 * size_t(nao));
    std::vector<int> iwrk(static_cast<size_t>(nao) + 1);
    for (int i = 0; i < nao; ++i)
        for (int j = 0; j <= i; ++j)
            sa[size_t(i) * (i + 1) / 2 + j] = s[size_t(int64_t(f + i) * (f + i - 1) / 2 + f + j - 1)];
    int m = 0;
    qmatrx(sa.data(), q.data(), e.data(), wrk.data(), iwrk.data(), m, nao, nao, false);
    // K = S_A Q.
    std::vector<double> k(size_t(nao) * nao, 0.0);
    for (int i = 0; i < nao; ++i)
        for (int c = 0; c < m; ++c) {
            double v = 0;
            for (int l = 0; l < nao; ++l) {
                const int a = std::max(i, l), b = std::min(i, l);
                v += sa[size_t(a) * (a + 1) / 2 + b] * q[size_t(l) + size_t(nao) * c];
            }
            k[size_t(i) + size_t(nao) * c] = v;
        }
    const size_t set = size_t(dm.maxnao) * dm.maxcao;
    for (int side = 0; side < 2; ++side) {
        std::vector<double> p(size_t(nao) * nao, 0.0);
        int count = 0;
        for (int o = 0; o < nmo; ++o) {
            if (flags[side][size_t(o) + size_t(dm.maxcao) * (t - 1)] == 0) continue;
            ++count;
            const double* c = coef + set * (t - 1) + size_t(dm.maxnao) * o;
            for (int a = 0; a < nao; ++a)
                for (int b = 0; b < nao; ++b) p[size_t(a) + size_t(nao) * b] += 1.0e6 * c[a] * c[b];
        }
        // P' = K^T P K over the m orthonormal combinations, packed.
        std::vector<double> pp(size_t(m) * (m + 1) / 2), y(size_t(nao) * nao, 0.0), ev(static_cast<size_t>(nao));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j <= i; ++j) {
                double v = 0;
                for (int a = 0; a < nao; ++a)
                    for (int b = 0; b < nao; ++b)
                        v += k[size_t(a) + size_t(nao) * i] * p[size_t(a) + size_t(nao) * b] * k[size_t(b) + size_t(nao) * j];
                pp[size_t(i) * (i + 1) / 2 + j] = v;
            }
        int ierr = 0;
        gldiag(nao, m, m, pp.data(), wrk.data(), ev.data(), y.data(), ierr, iwrk.data());
        if (ierr != 0) abrt();
        tfsqb(y.data(), q.data(), wrk.data(), m, nao, nao);
        for (int c = m - count; c < m; ++c)
            if (ev[size_t(c)] < 1.0e5) {
                lwrite(6, "P eigenvalue too small?", ev[size_t(c)], c + 1);
                abrt();
            }
        const int slot = t + dm.maxknd * (side + 1);
        double* out = coef + set * (slot - 1);
        for (int c = 0; c < nao; ++c)
            for (int a = 0; a < nao; ++a) out[size_t(a) + size_t(dm.maxnao) * c] = c < m ? y[size_t(a) + size_t(nao) * c] : 0.0;
        nmot[slot - 1] = m - count;
        lwrite(6, "Generated ", m - count, "orbitals for side", side);
    }
}

namespace {

// The orthonormal orbital space of the current n-mer without its nh hybrid orbitals (IXESP bit
// value 256): the bare Hamiltonian with the level-shifted projectors, h, diagonalised in the space
// of the overlap; the nh highest eigenvectors (the hybrid orbitals, shifted by about 1e6) are left
// out. The SCF that follows works in what is left (record 45, NQMT).
void fmoqmt(const std::vector<double>& h, const std::vector<double>& s, int nh) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> q(size_t(n) * n, 0.0), w(static_cast<size_t>(l2)), e(static_cast<size_t>(n)), wrk(8 * size_t(n) * n + 8 * size_t(n));
    std::vector<int> iwrk(size_t(n) + 1);
    int m = 0;
    qmtsym(s.data(), w.data(), q.data(), e.data(), wrk.data(), iwrk.data(), m, n, int(l2), n * n, 0);
    GIVEN_Q = GivenQ{};
    if (nh == 0) return;
    std::vector<double> hq(size_t(m) * (m + 1) / 2), u(size_t(n) * n, 0.0);
    tftri(hq.data(), h.data(), q.data(), wrk.data(), m, n, n);
    int ierr = 0;
    gldiag(n, m, m, hq.data(), wrk.data(), e.data(), u.data(), ierr, iwrk.data());
    if (ierr != 0) abrt();
    tfsqb(u.data(), q.data(), wrk.data(), m, n, n);
    const int nqmt = m - nh;
    if (nqmt <= 0) {
        lwrite(6, "No orbitals left after removing the hybrid orbitals:", m, nh);
        abrt();
    }
    lwrite(6, "wwwQ", nqmt, m, n);
    std::fill(u.begin() + int64_t(nqmt) * n, u.end(), 0.0);
    if (PAR.maswrk) fwrite(6, "(1X,'NUMBER OF FMO redundant MOS DROPPED=     ',I6)", nh);
    GIVEN_Q.on = true;
    GIVEN_Q.nqmt = nqmt;
    GIVEN_Q.q = u;
    lwrite(6, "wwwadjusted IPA", n, n, nqmt);
}

// One pass over the cut bonds of the current n-mer. Mode 1: the level-shift projector into the
// bare-nucleus Hamiltonian (record 11, and record 312), or with IXESP bit value 256 (not in the
// initial densities) the hybrid orbitals left out of the orbital space. Mode 0: the orbitals c
// (n x nmo) become (1 - sum_j |h_j><h_j| S) c.
void hop(int mode, double* c, int nmo) {
    FMORUN.nhop = 0;
    if (mode == 1) GIVEN_Q = GivenQ{};
    const int nb = FMOINF.nbdfmo;
    if (nb == 0) return;
    const bool hb = mode == 1 && (FMOOPT.ixesp & 128) != 0;
    const bool rm = mode == 1 && !hb && (FMOOPT.ixesp & 256) != 0;
    // The initial densities come from the plain guess in these modes.
    if ((rm || hb) && FMORUN.istepf == 1) return;
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const Fmodim& dm = FMODIM;
    const int32_t* naotyp = fmo_i(FMO_NAOTYP);
    const int32_t* nmotyp = fmo_i(FMO_NMOTYP);
    const int32_t* flags[2] = {fmo_i(FMO_LMOFLG1), fmo_i(FMO_LMOFLG2)};
    const double* clmo = fmo_d(FMO_CLMO);
    const double* shift = fmo_d(FMO_SHIFT);
    const double* cfmo = fmo_d(FMO_CFMO);
    std::vector<double> s(static_cast<size_t>(l2)), h(static_cast<size_t>(l2), 0.0);
    std::vector<double> u(mode == 0 ? size_t(n) * n : 0, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), l2, scfrec::OVERLAP, 0);
    auto sq = [&](int i, int j) {  // S(i, j), 1-based
        return i >= j ? s[size_t(int64_t(i) * (i - 1) / 2 + j - 1)] : s[size_t(int64_t(j) * (j - 1) / 2 + i - 1)];
    };
    const std::array<double, 9 * MXSYM + 1> t0 = SYMTRY.t;
    bool turned = false;
    // The hybrid-orbital basis: the functions of the molecule, one column each, with its leading
    // function; the columns of an atom that carries hybrid orbitals become those orbitals.
    std::vector<double> basis(hb ? size_t(n) * n : 0, 0.0);
    std::vector<int> lead(hb ? size_t(n) : 0);
    for (int col = 0; hb && col < n; ++col) basis[size_t(col) * (n + 1)] = 1.0, lead[size_t(col)] = col + 1;
    std::vector<std::vector<double>> removed;  // the hybrid orbitals left out, over all n functions
    for (int b = 1; b <= nb; ++b) {
        BondSite site;
        if (!bond_site(b, site)) continue;
        const int set = site.set, r = site.r, side = site.side, first = site.first, f = site.f;
        const double bond[3] = {cfmo[3 * (site.a - 1)] - cfmo[3 * (site.d - 1)],
                                cfmo[3 * (site.a - 1) + 1] - cfmo[3 * (site.d - 1) + 1],
                                cfmo[3 * (site.a - 1) + 2] - cfmo[3 * (site.d - 1) + 2]};
        turn_frame(bond);
        turned = true;
        const int slot = hb ? set + dm.maxknd * (side + 1) : set;
        const int nao = naotyp[set - 1], nho = nmotyp[slot - 1];
        const size_t base = size_t(dm.maxnao) * dm.maxcao * (slot - 1);
        // In the hybrid-orbital basis the slot holds all NAO orbitals of the atom: the nho kept
        // first, then the removed ones, which are turned onto the bond as well.
        const int nrot = hb ? nao : nho;
        std::vector<double> ch(size_t(nao) * std::max(1, nrot), 0.0);
        rotcao(first, r, nao, nrot, clmo + base, dm.maxnao, ch.data(), nao);
        if (hb) {
            for (int o = nho; o < nao; ++o) {
                removed.emplace_back(size_t(n), 0.0);
                for (int a = 0; a < nao; ++a) removed.back()[size_t(f - 1 + a)] = ch[size_t(a) + size_t(nao) * o];
            }
            int i = 0;
            for (int col = 0; col < n; ++col) {
                if (lead[size_t(col)] < f || lead[size_t(col)] > f + nao - 1) continue;
                double* v = &basis[size_t(col) * n];
                std::fill(v, v + n, 0.0);
                if (i < nho) {
                    for (int a = 0; a < nao; ++a) v[f - 1 + a] = ch[size_t(a) + size_t(nao) * i];
                } else {
                    lead[size_t(col)] = 0;
                    FMORUN.nhop += 1;
                }
                ++i;
            }
            continue;
        }
        // P over the atom's functions: the level shifts as weights in the Hamiltonian, -1 for the
        // orbitals.
        std::vector<double> p(size_t(nao) * nao, 0.0);
        int count = 0;
        for (int o = 0; o < nho; ++o) {
            const size_t fi = size_t(o) + size_t(dm.maxcao) * (set - 1);
            if (flags[side][fi] == 0) continue;
            ++count;
            const double w = mode == 1 ? shift[fi] : -1.0;
            for (int uu = 0; uu < nao; ++uu)
                for (int v = 0; v < nao; ++v)
                    p[size_t(uu) + size_t(nao) * v] += w * ch[size_t(uu) + size_t(nao) * o] * ch[size_t(v) + size_t(nao) * o];
        }
        FMORUN.nhop += count;
        if (count == 0) continue;
        if (mode == 0) {
            madtrap(nao, p.data(), n, f, s.data(), u.data());
            continue;
        }
        // S_F^T P S_F over the whole basis.
        std::vector<double> ps(size_t(nao) * n, 0.0);  // P S_F(:, nu)
        for (int uu = 0; uu < nao; ++uu)
            for (int nu = 1; nu <= n; ++nu) {
                double v = 0;
                for (int l = 0; l < nao; ++l) v += p[size_t(uu) + size_t(nao) * l] * sq(f + l, nu);
                ps[size_t(uu) + size_t(nao) * (nu - 1)] = v;
            }
        for (int mu = 1; mu <= n; ++mu)
            for (int nu = 1; nu <= mu; ++nu) {
                double v = 0;
                for (int uu = 0; uu < nao; ++uu) v += sq(f + uu, mu) * ps[size_t(uu) + size_t(nao) * (nu - 1)];
                h[size_t(int64_t(mu) * (mu - 1) / 2 + nu - 1)] += v;
            }
    }
    if (hb) {
        // The kept columns, made orthogonal in the overlap to every hybrid orbital left out. The
        // kept orbitals of a bond's own atom already are; the functions of the other atoms are
        // not, and left as they are they rebuild much of what was left out: in ethane cut at its
        // C-C bond the attached side then puts about one electron into the detached carbon's
        // core and C-H hybrids, which the other fragment fills, and E(1) falls 0.74 Eh below that
        // of the level-shifted hybrids. Made orthogonal, the space is that of the removed hybrid
        // orbitals (IXESP bit value 256) without its level shift.
        std::vector<int> keep;
        for (int col = 0; col < n; ++col)
            if (lead[size_t(col)] != 0) keep.push_back(col);
        const int nk = int(keep.size());
        // The removed orbitals made orthonormal in the overlap (one already spanned by the others
        // is dropped), then taken out of each kept column: u := u - sum_k q_k (q_k^T S u).
        auto smul = [&](const std::vector<double>& v) {
            std::vector<double> out(size_t(n), 0.0);
            for (int mu = 1; mu <= n; ++mu)
                for (int nu = 1; nu <= n; ++nu) out[size_t(mu - 1)] += sq(mu, nu) * v[size_t(nu - 1)];
            return out;
        };
        auto dot = [&](const std::vector<double>& x, const double* y) {
            double v = 0;
            for (int mu = 0; mu < n; ++mu) v += x[size_t(mu)] * y[mu];
            return v;
        };
        std::vector<std::vector<double>> sq_removed;  // S q_k
        std::vector<std::vector<double>> q_removed;
        for (std::vector<double>& r : removed) {
            for (size_t k = 0; k < q_removed.size(); ++k) {
                const double c = dot(sq_removed[k], r.data());
                for (int mu = 0; mu < n; ++mu) r[size_t(mu)] -= c * q_removed[k][size_t(mu)];
            }
            std::vector<double> sr = smul(r);
            const double norm = std::sqrt(std::max(0.0, dot(sr, r.data())));
            if (norm < 1.0e-6) continue;
            for (int mu = 0; mu < n; ++mu) r[size_t(mu)] /= norm, sr[size_t(mu)] /= norm;
            q_removed.push_back(r);
            sq_removed.push_back(sr);
        }
        for (int c : keep) {
            double* u = &basis[size_t(c) * n];
            for (size_t k = 0; k < q_removed.size(); ++k) {
                const double x = dot(sq_removed[k], u);
                for (int mu = 0; mu < n; ++mu) u[mu] -= x * q_removed[k][size_t(mu)];
            }
        }
        std::vector<double> w(size_t(nk) * (nk + 1) / 2), x(size_t(nk) * nk, 0.0), e(static_cast<size_t>(nk)),
            wrk(8 * size_t(nk) * nk + 8 * size_t(nk)), sb(size_t(n) * nk, 0.0);
        std::vector<int> iwrk(static_cast<size_t>(nk) + 1);
        for (int c = 0; c < nk; ++c)
            for (int mu = 1; mu <= n; ++mu) {
                double v = 0;
                for (int nu = 1; nu <= n; ++nu) v += sq(mu, nu) * basis[size_t(keep[size_t(c)]) * n + nu - 1];
                sb[size_t(mu - 1) + size_t(n) * c] = v;
            }
        for (int a = 0; a < nk; ++a)
            for (int b = 0; b <= a; ++b) {
                double v = 0;
                for (int mu = 0; mu < n; ++mu) v += basis[size_t(keep[size_t(a)]) * n + mu] * sb[size_t(mu) + size_t(n) * b];
                w[size_t(a) * (a + 1) / 2 + b] = v;
            }
        int nq = 0;
        qmatrx(w.data(), x.data(), e.data(), wrk.data(), iwrk.data(), nq, nk, nk, false);
        GIVEN_Q.on = true;
        GIVEN_Q.nqmt = nq;
        GIVEN_Q.q.assign(size_t(n) * n, 0.0);
        for (int c = 0; c < nq; ++c)
            for (int a = 0; a < nk; ++a) {
                const double xa = x[size_t(a) + size_t(nk) * c];
                for (int mu = 0; mu < n; ++mu) GIVEN_Q.q[size_t(mu) + size_t(n) * c] += basis[size_t(keep[size_t(a)]) * n + mu] * xa;
            }
        lwrite(6, "wwwadjusted IPA", nk, n, nq);
    } else if (rm) {
        std::vector<double> h0(static_cast<size_t>(l2));
        daread(IOFILE.idaf, IOFILE.dir(), h0.data(), l2, scfrec::HCORE, 0);
        for (int64_t q = 0; q < l2; ++q) h0[size_t(q)] += h[size_t(q)];
        fmoqmt(h0, s, FMORUN.nhop);
    } else if (mode == 1) {
        dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), l2, 312, 0);
        if (FMORUN.nhop != 0) {
            std::vector<double> h0(static_cast<size_t>(l2));
            daread(IOFILE.idaf, IOFILE.dir(), h0.data(), l2, scfrec::HCORE, 0);
            for (int64_t q = 0; q < l2; ++q) h0[size_t(q)] += h[size_t(q)];
            dawrit(IOFILE.idaf, IOFILE.dir(), h0.data(), l2, scfrec::HCORE, 0);
        }
    } else {
        // c := (1 + U) c.
        std::vector<double> out(size_t(n) * nmo, 0.0);
        for (int col = 0; col < nmo; ++col)
            for (int row = 0; row < n; ++row) {
                double v = c[size_t(row) + size_t(n) * col];
                for (int l = 0; l < n; ++l) v += u[size_t(row) + size_t(n) * l] * c[size_t(l) + size_t(n) * col];
                out[size_t(row) + size_t(n) * col] = v;
            }
        std::copy(out.begin(), out.end(), c);
    }
    if (turned) {
        SYMTRY.t = t0;
        trmat();
    }
}

}  // namespace

void fmohop() { hop(1, nullptr, 0); }

void fmohop_orbitals(double* c, int nmo) { hop(0, c, nmo); }


namespace {

// A packed symmetric matrix of order n as a full square.
std::vector<double> square_of(const double* p, int n) {
    const size_t nn = size_t(n);
    std::vector<double> sq(nn * nn);
    for (size_t i = 0; i < nn; ++i)
        for (size_t j = 0; j <= i; ++j) sq[i * nn + j] = sq[j * nn + i] = p[i * (i + 1) / 2 + j];
    return sq;
}

// The overlap matrix of the current basis as a full square.
std::vector<double> overlap_square(int n) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> sp(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), sp.data(), l2, scfrec::OVERLAP, 0);
    return square_of(sp.data(), n);
}


// The SCF n-mer's part for the orthogonality constraint: F D (n x n, column-major) at its last
// Fock matrix and the packed density d.
std::vector<double> scf_orbital_derivative(const double* d, int n) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> f(static_cast<size_t>(l2)), fd(size_t(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), f.data(), l2, scfrec::FOCKA, 0);
    const std::vector<double> ff = square_of(f.data(), n), df = square_of(d, n);
    dgemm('N', 'N', n, n, n, ff.data(), n, df.data(), n, fd.data(), n);
    return fd;
}

// The MP2 n-mer's counterpart: M = sum_p Y_p C_p^T over the orbitals p kept, Y_p half the
// derivative of the MP2 Lagrangian by the orbital's coefficients at fixed amplitudes, Z-vector and
// multipliers. Its separable part is F (D + P2) + G(P2) D (D the SCF density, P2 the relaxed
// second-order one, F the SCF Fock matrix); the amplitudes add 2 sum (mu a|jb) T_ij^ab C_i^T and
// 2 sum (i mu|jb) T_ij^ab C_a^T, T_ij^ab = [2 (ia|jb) - (ib|ja)] / D_ijab over the correlated
// occupied orbitals. The part along the hybrid orbitals is what the orbitals kept cannot take; the
// Z-vector equations of the MP2 step already work in the orbitals kept. Every process of the
// n-mer calls this (the integrals are shared out and summed).
std::vector<double> mp2_orbital_derivative(int n) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const size_t nn = size_t(n);
    const int nocc = MP2PAR.noa, nc = MP2PAR.nacore, nact = nocc - nc, nvir = MP2PAR.nmo - nocc;
    auto rd = [&](double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); };
    std::vector<double> fp(static_cast<size_t>(l2)), dp(static_cast<size_t>(l2)), p2p(static_cast<size_t>(l2)),
        c(nn * nn), e(nn);
    rd(fp.data(), l2, scfrec::FOCKA);
    rd(dp.data(), l2, 308);
    rd(p2p.data(), l2, 307);
    rd(c.data(), int64_t(n) * n, scfrec::VECA);
    rd(e.data(), n, scfrec::EIGA);
    const std::vector<double> ff = square_of(fp.data(), n), df = square_of(dp.data(), n), pf = square_of(p2p.data(), n);
    std::vector<double> m(nn * nn), rel(nn * nn), gsq(nn * nn), gp(static_cast<size_t>(l2));
    for (size_t q = 0; q < nn * nn; ++q) rel[q] = df[q] + pf[q];
    dgemm('N', 'N', n, n, n, ff.data(), n, rel.data(), n, m.data(), n);
    flmat(p2p.data(), gsq.data(), gp.data(), n);
    dgemm('N', 'N', n, n, n, gsq.data(), n, df.data(), n, m.data(), n, 1.0);
    if (nact <= 0 || nvir <= 0) return m;
    const double* co = c.data() + nn * size_t(nc);   // correlated occupied columns
    const double* cv = c.data() + nn * size_t(nocc);  // virtual columns
    const size_t na = size_t(nact), nv = size_t(nvir);
    // For every correlated j and virtual b: (ia|jb), (mu a|jb) and (mu i|jb), in passes over j.
    std::vector<double> iajb(na * nv * na * nv), zv(nn * nv * na * nv), zo(nn * na * na * nv);
    const int64_t per = l2 * n;
    const int npo = int(std::max<int64_t>(1, std::min<int64_t>(nact, (int64_t(1) << 25) / per)));
    std::vector<double> h, hi(size_t(l2) * nn), y(size_t(l2) * nv), z(nn * nn), t(nn * std::max(nv, na));
    for (int first = 0; first < nact; first += npo) {
        const int nt = std::min(npo, nact - first);
        h.assign(size_t(nt) * size_t(l2) * nn, 0.0);
        DIRMEM.nao = n;
        ao_integrals([&](const double* b, const int32_t* ix, int64_t cnt) {
            onetrf(h.data(), co + nn * size_t(first), l2, n, nt, b, ix, cnt, 0);
        }, OPTSCF.dirscf != 0);
        if (PAR.goparr()) pxj_gsumf(2331, h.data(), int64_t(h.size()));
        for (int jj = 0; jj < nt; ++jj) {
            const size_t j = size_t(first + jj);
            for (size_t nu = 0; nu < nn; ++nu)
                for (int64_t pq = 0; pq < l2; ++pq) hi[nu * size_t(l2) + size_t(pq)] = h[size_t(jj) + size_t(nt) * (size_t(pq) + size_t(l2) * nu)];
            // (pq|j b) packed for every virtual b.
            dgemm('N', 'N', int(l2), nvir, n, hi.data(), int(l2), cv, n, y.data(), int(l2));
            for (size_t b = 0; b < nv; ++b) {
                const double* yb = y.data() + b * size_t(l2);
                for (size_t p = 0; p < nn; ++p)
                    for (size_t q = 0; q <= p; ++q) z[p * nn + q] = z[q * nn + p] = yb[p * (p + 1) / 2 + q];
                const size_t jb = j + na * b;
                double* v = &zv[nn * nv * jb];
                double* o = &zo[nn * na * jb];
                dgemm('N', 'N', n, nvir, n, z.data(), n, cv, n, v, n);
                dgemm('N', 'N', n, nact, n, z.data(), n, co, n, o, n);
                // (ia|jb) = C_i^T (Z C_a), stored at i + na (a + nv jb).
                dgemm('T', 'N', nact, nvir, n, co, n, v, n, &iajb[na * nv * jb], nact);
            }
        }
    }
    // T(i, a, jb) and the two sums over j, b.
    std::vector<double> yo(nn * na, 0.0), yv(nn * nv, 0.0), tt(na * nv);
    for (size_t j = 0; j < na; ++j)
        for (size_t b = 0; b < nv; ++b) {
            const size_t jb = j + na * b;
            for (size_t a = 0; a < nv; ++a)
                for (size_t i = 0; i < na; ++i) {
                    const double x = iajb[i + na * (a + nv * jb)], xs = iajb[i + na * (b + nv * (j + na * a))];
                    const double den = e[size_t(nc) + i] + e[size_t(nc) + j] - e[size_t(nocc) + a] - e[size_t(nocc) + b];
                    tt[i + na * a] = (2 * x - xs) / den;
                }
            // Y_o(mu, i) += sum_a (mu a|jb) T(i, a); Y_v(mu, a) += sum_i (mu i|jb) T(i, a).
            dgemm('N', 'T', n, nact, nvir, &zv[nn * nv * jb], n, tt.data(), nact, yo.data(), n, 1.0);
            dgemm('N', 'N', n, nvir, nact, &zo[nn * na * jb], n, tt.data(), nact, yv.data(), n, 1.0);
        }
    // M += 2 Y_o C_o^T + 2 Y_v C_v^T.
    for (double& x : yo) x *= 2;
    for (double& x : yv) x *= 2;
    dgemm('N', 'T', n, n, nact, yo.data(), n, co, n, m.data(), n, 1.0);
    dgemm('N', 'T', n, n, nvir, yv.data(), n, cv, n, m.data(), n, 1.0);
    return m;
}

}  // namespace

void fmohop_lagrangian(double* w, int num, std::vector<double>& g) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> d(static_cast<size_t>(l2)), scratch(static_cast<size_t>(l2));
    dendd1(d.data(), scratch.data(), l2);
    g.assign(size_t(3 * FMOINF.natfmo), 0.0);
    // The hybrid-orbital basis (IXESP bit value 128) spans what is left of the functions once the
    // flagged hybrid orbitals are taken out, the space of the removal form without its shift.
    if (FMOOPT.ixesp & (128 | 256)) {
        std::vector<double> m =
            WFNOPT.mplevl == 2 ? mp2_orbital_derivative(num) : scf_orbital_derivative(d.data(), num);
        // An excited state: F times its relaxed density (d here) and the response terms its
        // gradient preparation left.
        if (!(WFNOPT.tddft == "NONE")) {
            std::vector<double>& td = TD_ORBITAL_DERIVATIVE.m;
            if (td.size() != m.size()) {
                lwrite(6, "The excited-state gradient left no orbital derivative for the removed hybrid orbitals");
                abrt();
            }
            for (size_t q = 0; q < m.size(); ++q) m[q] += td[q];
            td.clear();
        }
        fmohop_removed_gradient(m.data(), w, g);
        return;
    }
    fmohop_gradient(d.data(), w, g);
}


// The hybrid orbitals taken out of the orbital space (IXESP bit value 256): the orbitals stay
// orthogonal in the overlap to the hybrid set H of the n-mer's cut bonds, a constraint whose
// multipliers are L = (H^T S H)^-1 H^T Y, Y half the energy's derivative by the orbitals (2 F C
// for the occupied SCF orbitals). With M = Y C^T (F D for SCF; n x n, column-major) its
// derivative is -(Pi M + M^T Pi) in the Lagrangian w (Pi = H (H^T S H)^-1 H^T; the hybrid
// orbitals move with their atom), and -2 dH^T S M^T H (H^T S H)^-1 for their turn with the bond,
// into g as in fmohop_gradient. For SCF this is the limit of the level-shifted projector's
// derivative for an infinite shift.
void fmohop_removed_gradient(const double* fd, double* w, std::vector<double>& g) {
    const int nb = FMOINF.nbdfmo;
    if (nb == 0) return;
    const int n = INFOA.num;
    const Fmodim& dm = FMODIM;
    const int32_t* naotyp = fmo_i(FMO_NAOTYP);
    const int32_t* nmotyp = fmo_i(FMO_NMOTYP);
    const int32_t* flags[2] = {fmo_i(FMO_LMOFLG1), fmo_i(FMO_LMOFLG2)};
    const double* clmo = fmo_d(FMO_CLMO);
    const double* cfmo = fmo_d(FMO_CFMO);
    const size_t nn = size_t(n);
    const std::vector<double> sf = overlap_square(n);
    const std::array<double, 9 * MXSYM + 1> t0 = SYMTRY.t;
    bool turned = false;
    // The hybrid orbitals (columns over all n functions) and, per bond, what its turn needs.
    struct Turn {
        BondSite site;
        int nao, nho, first_col;
        size_t base;
        std::vector<int> on;
        double bond[3];
    };
    std::vector<Turn> turns;
    std::vector<double> hc;  // n x nh, column-major
    int nh = 0;
    for (int b = 1; b <= nb; ++b) {
        Turn t;
        if (!bond_site(b, t.site)) continue;
        const int set = t.site.set, side = t.site.side;
        t.nao = naotyp[set - 1], t.nho = nmotyp[set - 1];
        t.base = size_t(dm.maxnao) * dm.maxcao * (set - 1);
        for (int o = 0; o < t.nho; ++o)
            if (flags[side][size_t(o) + size_t(dm.maxcao) * (set - 1)] != 0) t.on.push_back(o);
        if (t.on.empty()) continue;
        for (int x = 0; x < 3; ++x) t.bond[x] = cfmo[3 * (t.site.a - 1) + x] - cfmo[3 * (t.site.d - 1) + x];
        turn_frame(t.bond);
        turned = true;
        std::vector<double> ch(size_t(t.nao) * std::max(1, t.nho), 0.0);
        rotcao(t.site.first, t.site.r, t.nao, t.nho, clmo + t.base, dm.maxnao, ch.data(), t.nao);
        t.first_col = nh;
        for (int o : t.on) {
            hc.resize(hc.size() + nn, 0.0);
            double* col = &hc[size_t(nh) * nn];
            for (int a = 0; a < t.nao; ++a) col[size_t(t.site.f - 1 + a)] = ch[size_t(a) + size_t(t.nao) * o];
            ++nh;
        }
        turns.push_back(std::move(t));
    }
    if (nh > 0) {
        // SH = S H; G = H^T S H and its inverse (a few hybrid orbitals, so by elimination).
        std::vector<double> sh(nn * size_t(nh)), gm(size_t(nh) * nh), gi(size_t(nh) * nh, 0.0);
        dgemm('N', 'N', n, nh, n, sf.data(), n, hc.data(), n, sh.data(), n);
        dgemm('T', 'N', nh, nh, n, hc.data(), n, sh.data(), n, gm.data(), nh);
        for (int i = 0; i < nh; ++i) gi[size_t(i) * (nh + 1)] = 1.0;
        for (int c = 0; c < nh; ++c) {
            int p = c;
            for (int r = c + 1; r < nh; ++r)
                if (std::fabs(gm[size_t(r) + size_t(nh) * c]) > std::fabs(gm[size_t(p) + size_t(nh) * c])) p = r;
            if (std::fabs(gm[size_t(p) + size_t(nh) * c]) < 1.0e-10) {
                lwrite(6, "The hybrid orbitals removed are linearly dependent:", nh);
                abrt();
            }
            for (int k = 0; k < nh; ++k) {
                std::swap(gm[size_t(c) + size_t(nh) * k], gm[size_t(p) + size_t(nh) * k]);
                std::swap(gi[size_t(c) + size_t(nh) * k], gi[size_t(p) + size_t(nh) * k]);
            }
            const double piv = gm[size_t(c) + size_t(nh) * c];
            for (int k = 0; k < nh; ++k) gm[size_t(c) + size_t(nh) * k] /= piv, gi[size_t(c) + size_t(nh) * k] /= piv;
            for (int r = 0; r < nh; ++r) {
                if (r == c) continue;
                const double x = gm[size_t(r) + size_t(nh) * c];
                if (x == 0) continue;
                for (int k = 0; k < nh; ++k) {
                    gm[size_t(r) + size_t(nh) * k] -= x * gm[size_t(c) + size_t(nh) * k];
                    gi[size_t(r) + size_t(nh) * k] -= x * gi[size_t(c) + size_t(nh) * k];
                }
            }
        }
        // K = H G^-1 (n x nh); A = K^T M = G^-1 H^T M (nh x n).
        std::vector<double> k(nn * size_t(nh)), a(size_t(nh) * nn);
        dgemm('N', 'N', n, nh, nh, hc.data(), n, gi.data(), nh, k.data(), n);
        dgemm('T', 'N', nh, n, n, k.data(), n, fd, n, a.data(), nh);
        // Pi M = H A; w -= (H A) + (H A)^T.
        std::vector<double> pfd(nn * nn);
        dgemm('N', 'N', n, n, nh, hc.data(), n, a.data(), nh, pfd.data(), n);
        for (size_t mu = 0; mu < nn; ++mu)
            for (size_t nu = 0; nu <= mu; ++nu) w[mu * (mu + 1) / 2 + nu] -= pfd[mu + nn * nu] + pfd[nu + nn * mu];
        // dE/dH = -2 S M^T K = -2 S A^T (n x nh).
        std::vector<double> m(nn * size_t(nh));
        dgemm('N', 'T', n, nh, n, sf.data(), n, a.data(), nh, m.data(), n);
        for (Turn& t : turns) {
            const size_t na = size_t(t.nao), f0 = size_t(t.site.f - 1);
            auto coefficients = [&](const double* v, std::vector<double>& ch) {
                turn_frame(v);
                ch.assign(na * std::max(1, t.nho), 0.0);
                rotcao(t.site.first, t.site.r, t.nao, t.nho, clmo + t.base, dm.maxnao, ch.data(), t.nao);
            };
            const double len = std::sqrt(t.bond[0] * t.bond[0] + t.bond[1] * t.bond[1] + t.bond[2] * t.bond[2]);
            const double h = 1.0e-5 * len;
            for (int x = 0; x < 3; ++x) {
                double bp[3] = {t.bond[0], t.bond[1], t.bond[2]}, bm[3] = {t.bond[0], t.bond[1], t.bond[2]};
                bp[x] += h, bm[x] -= h;
                std::vector<double> cp, cm;
                coefficients(bp, cp);
                coefficients(bm, cm);
                double ge = 0;
                for (size_t j = 0; j < t.on.size(); ++j) {
                    const size_t o = size_t(t.on[j]), col = size_t(t.first_col) + j;
                    for (size_t l = 0; l < na; ++l)
                        ge += -2.0 * m[(f0 + l) + nn * col] * (cp[l + na * o] - cm[l + na * o]) / (2.0 * h);
                }
                g[size_t(3 * (t.site.a - 1) + x)] += ge;
                g[size_t(3 * (t.site.d - 1) + x)] -= ge;
            }
        }
    }
    if (turned) {
        SYMTRY.t = t0;
        trmat();
    }
}

// The derivative of the projectors' energy sum_b Tr(D S_F^T P_b S_F) at fixed density d (packed,
// total), for the gradient of the current n-mer. The hybrid orbitals move with the atom that carries
// them, so the overlap's derivative enters through the Lagrangian w (packed, with the sign of the
// gradient code): w += P~ S D + D S P~. They also turn with the bond: that part is the derivative
// of the rotated coefficients with respect to the bond vector, by central differences of the turn
// (a smooth function of three numbers, so the difference is good to about 1e-10), and goes on the
// detached atom and its partner of the whole system in g (3 per system atom). Every process
// computes the same.
void fmohop_gradient(const double* d, double* w, std::vector<double>& g) {
    const int nb = FMOINF.nbdfmo;
    if (nb == 0) return;
    const int n = INFOA.num;
    const Fmodim& dm = FMODIM;
    const int32_t* naotyp = fmo_i(FMO_NAOTYP);
    const int32_t* nmotyp = fmo_i(FMO_NMOTYP);
    const int32_t* flags[2] = {fmo_i(FMO_LMOFLG1), fmo_i(FMO_LMOFLG2)};
    const double* clmo = fmo_d(FMO_CLMO);
    const double* shift = fmo_d(FMO_SHIFT);
    const double* cfmo = fmo_d(FMO_CFMO);
    const size_t nn = size_t(n);
    const std::vector<double> sf = overlap_square(n), df = square_of(d, n);
    std::vector<double> sd(nn * nn);
    dgemm('N', 'N', n, n, n, sf.data(), n, df.data(), n, sd.data(), n);  // S D, column-major
    const std::array<double, 9 * MXSYM + 1> t0 = SYMTRY.t;
    bool turned = false;
    for (int b = 1; b <= nb; ++b) {
        BondSite site;
        if (!bond_site(b, site)) continue;
        const int set = site.set, side = site.side, f = site.f;
        const int nao = naotyp[set - 1], nho = nmotyp[set - 1];
        const size_t base = size_t(dm.maxnao) * dm.maxcao * (set - 1);
        std::vector<int> on;
        for (int o = 0; o < nho; ++o)
            if (flags[side][size_t(o) + size_t(dm.maxcao) * (set - 1)] != 0) on.push_back(o);
        if (on.empty()) continue;
        double bond[3];
        for (int x = 0; x < 3; ++x) bond[x] = cfmo[3 * (site.a - 1) + x] - cfmo[3 * (site.d - 1) + x];
        auto coefficients = [&](const double* v, std::vector<double>& ch) {
            turn_frame(v);
            turned = true;
            ch.assign(size_t(nao) * std::max(1, nho), 0.0);
            rotcao(site.first, site.r, nao, nho, clmo + base, dm.maxnao, ch.data(), nao);
        };
        std::vector<double> ch;
        coefficients(bond, ch);
        const size_t na = size_t(nao), f0 = size_t(f - 1);
        std::vector<double> p(na * na, 0.0);
        for (int o : on) {
            const double bj = shift[size_t(o) + size_t(dm.maxcao) * (set - 1)];
            for (size_t u = 0; u < na; ++u)
                for (size_t v = 0; v < na; ++v) p[u + na * v] += bj * ch[u + na * size_t(o)] * ch[v + na * size_t(o)];
        }
        // Y = P (S D)(F rows, :); w(mu, nu) += Y(mu, nu) + Y(nu, mu) on the rows and columns of
        // the atom's block.
        std::vector<double> y(na * nn, 0.0);
        for (size_t u = 0; u < na; ++u)
            for (size_t nu = 0; nu < nn; ++nu) {
                double v = 0;
                for (size_t l = 0; l < na; ++l) v += p[u + na * l] * sd[(f0 + l) + nn * nu];
                y[u + na * nu] = v;
            }
        auto yat = [&](size_t mu, size_t nu) { return mu >= f0 && mu < f0 + na ? y[(mu - f0) + na * nu] : 0.0; };
        for (size_t mu = 0; mu < nn; ++mu)
            for (size_t nu = 0; nu <= mu; ++nu) w[mu * (mu + 1) / 2 + nu] += yat(mu, nu) + yat(nu, mu);
        // M = (S D S) on the block; dE/d(bond) = sum_j B_j 2 c_j^T M dc_j.
        std::vector<double> m(na * na, 0.0);
        for (size_t k = 0; k < na; ++k)
            for (size_t l = 0; l < na; ++l) {
                double v = 0;
                for (size_t nu = 0; nu < nn; ++nu) v += sd[(f0 + k) + nn * nu] * sf[nu * nn + f0 + l];
                m[k + na * l] = v;
            }
        const double len = std::sqrt(bond[0] * bond[0] + bond[1] * bond[1] + bond[2] * bond[2]);
        const double h = 1.0e-5 * len;
        for (int x = 0; x < 3; ++x) {
            double bp[3] = {bond[0], bond[1], bond[2]}, bm[3] = {bond[0], bond[1], bond[2]};
            bp[x] += h, bm[x] -= h;
            std::vector<double> cp, cm;
            coefficients(bp, cp);
            coefficients(bm, cm);
            double ge = 0;
            for (int o : on) {
                const double bj = shift[size_t(o) + size_t(dm.maxcao) * (set - 1)];
                for (size_t k = 0; k < na; ++k) {
                    double mc = 0;
                    for (size_t l = 0; l < na; ++l) mc += m[k + na * l] * ch[l + na * size_t(o)];
                    const size_t q = k + na * size_t(o);
                    ge += 2.0 * bj * mc * (cp[q] - cm[q]) / (2.0 * h);
                }
            }
            g[size_t(3 * (site.a - 1) + x)] += ge;
            g[size_t(3 * (site.d - 1) + x)] -= ge;
        }
    }
    if (turned) {
        SYMTRY.t = t0;
        trmat();
    }
}

}  // namespace korvid
