// What the next elongation step needs, written at the end of this one: the frozen set (the
// orbitals frozen before and this step's region-A orbitals), the active region-B set less the
// orbitals of the terminal atoms, the step counts and history, and the density.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/elongation.h"
#include "core/run.h"
#include "elongation/elg_files.h"
#include "elongation/elg_internal.h"
#include "elongation/elongation.h"
#include "geometry/intcoord.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// S B over the first nrow rows (ncol columns of b, leading dimension ld): nrow x ncol, each
// element summed over the rows of B in order.
std::vector<double> s_times(const double* b, int ld, int nrow, int ncol, const double* s, int lds) {
    std::vector<double> sb(size_t(nrow) * std::max(ncol, 1), 0.0);
    for (int q = 0; q < ncol; ++q) {
        double* out = sb.data() + size_t(q) * nrow;
        const double* bq = b + size_t(q) * ld;
        for (int j = 0; j < nrow; ++j) {
            const double x = bq[j];
            const double* sj = s + size_t(j) * lds;
            for (int i = 0; i < nrow; ++i) out[i] += sj[i] * x;
        }
    }
    return sb;
}

double dot(const double* a, const double* b, int n) {
    double x = 0;
    for (int i = 0; i < n; ++i) x += a[i] * b[i];
    return x;
}

// The overlaps A^T S B over the first nrow rows (na x nb, column-major). S B is made once for
// all columns of A, where each pair took a product with S of its own (a quarter of a cut step
// at 12 units of 6-31G polyethylene); the sums keep their order, so the values are the same.
std::vector<double> overlaps(const double* a, int na, const double* b, int nb, int ld, int nrow, const double* s,
                             int lds) {
    const std::vector<double> sb = s_times(b, ld, nrow, nb, s, lds);
    std::vector<double> o(size_t(na) * std::max(nb, 1), 0.0);
    for (int q = 0; q < nb; ++q)
        for (int p = 0; p < na; ++p) o[size_t(q) * na + p] = dot(a + size_t(p) * ld, sb.data() + size_t(q) * nrow, nrow);
    return o;
}

// The columns' Gram matrix A^T S A over the first nrow rows; element (p, q), q <= p, and its
// mirror are a_p^T (S a_q).
std::vector<double> gram(const double* a, int ld, int nrow, int ncol, const double* s, int lds) {
    std::vector<double> o = overlaps(a, ncol, a, ncol, ld, nrow, s, lds);
    for (int p = 0; p < ncol; ++p)
        for (int q = 0; q < p; ++q) o[size_t(p) * ncol + q] = o[size_t(q) * ncol + p];
    return o;
}

// A := A X over the first nrow rows, X = O^-1/2 G^1/2 (O = A^T S A there), so that the columns'
// Gram matrix becomes G (the identity when g is empty). Returns X (ncol x ncol).
std::vector<double> orthonormalise_frozen(double* a, int ld, int nrow, int ncol, const double* s, int lds,
                                          const std::vector<double>& g = {}) {
    if (ncol == 0) return {};
    std::vector<double> x = sym_power(gram(a, ld, nrow, ncol, s, lds), ncol, -0.5,
                                      "THE FROZEN ORBITALS OF REGION A LIVE ON THE TERMINAL ATOMS (NTMLB): OVERLAP "
                                      "EIGENVALUE");
    if (!g.empty()) {
        const std::vector<double> h = sym_power(g, ncol, 0.5,
                                                "THE FROZEN ORBITALS OF REGION A ARE LINEARLY "
                                                "DEPENDENT: OVERLAP EIGENVALUE");
        std::vector<double> xh(size_t(ncol) * ncol, 0.0);
        for (int q = 0; q < ncol; ++q)
            for (int k = 0; k < ncol; ++k)
                for (int p = 0; p < ncol; ++p)
                    xh[size_t(q) * ncol + p] += x[size_t(k) * ncol + p] * h[size_t(q) * ncol + k];
        x.swap(xh);
    }
    std::vector<double> out(size_t(nrow) * ncol, 0.0);
    for (int q = 0; q < ncol; ++q)
        for (int p = 0; p < ncol; ++p)
            for (int i = 0; i < nrow; ++i) out[size_t(q) * nrow + i] += a[size_t(p) * ld + i] * x[size_t(q) * ncol + p];
    for (int q = 0; q < ncol; ++q) std::copy_n(out.data() + size_t(q) * nrow, nrow, a + size_t(q) * ld);
    return x;
}

// B := B - A G^-1 (A^T S B - T) over the first nrow rows, G = A^T S A there (the identity when
// ginv is empty: A orthonormal), so that A^T S B becomes T (na x nb; zero when t is empty).
void project_out(double* b, int nb, const double* a, int na, int ld, int nrow, const double* s, int lds,
                 const std::vector<double>& ginv = {}, const std::vector<double>& t = {}) {
    if (na == 0 || nb == 0) return;
    // Each column of B moves by a combination of A's alone, so all overlaps come first.
    const std::vector<double> o = overlaps(a, na, b, nb, ld, nrow, s, lds);
    for (int q = 0; q < nb; ++q) {
        double* bq = b + size_t(q) * ld;
        std::vector<double> c(size_t(na), 0.0), y;
        for (int p = 0; p < na; ++p) c[size_t(p)] = o[size_t(q) * na + p] - (t.empty() ? 0.0 : t[size_t(q) * na + p]);
        if (!ginv.empty()) {
            y.assign(size_t(na), 0.0);
            for (int p = 0; p < na; ++p)
                for (int r = 0; r < na; ++r) y[size_t(p)] += ginv[size_t(r) * na + p] * c[size_t(r)];
            c.swap(y);
        }
        for (int p = 0; p < na; ++p)
            for (int i = 0; i < nrow; ++i) bq[i] -= c[size_t(p)] * a[size_t(p) * ld + i];
    }
}

// ELGPAR, Cartesian form: m = nat - ntmlb - k, then x, y and z in Angstrom of atoms k+1 ..
// nat - ntmlb, a record each.
void elgcrt(int nat, int ntmlb, int k) {
    std::vector<double> c(size_t(3) * nat);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), 3 * nat, 1, 0);
    const int m = std::max(nat - ntmlb - k, 0);
    seqrew(ELGPAR_UNIT);
    elg_write_ints(ELGPAR_UNIT, {m});
    for (int x = 0; x < 3; ++x) {
        std::vector<double> v(static_cast<size_t>(m));
        for (int a = 0; a < m; ++a) v[size_t(a)] = c[size_t(3 * (k + a) + x)] * 0.52917724924;
        elg_write_reals(ELGPAR_UNIT, v.data(), m);
    }
    seqrew(ELGPAR_UNIT);
}

// ELGPAR, Z-matrix form, from the internal coordinates of the search (record 47; bohr and
// radians, three values per atom from the fourth): n = nat - ntmlb - 1, then the bond lengths
// (Angstrom) of atoms 2 .. nat - ntmlb, their n - 1 bond angles and n - 2 dihedral angles
// (degrees), a record each.
void elgzmt(int nat, int ntmlb) {
    const int nz = CTLOPT.nzvar, n = std::max(nat - ntmlb - 1, 0);
    std::vector<double> w(size_t(std::max(nz, 1)), 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), w.data(), nz, 47, 0);
    // 1-based positions in w: atom 2 bond 1; atom 3 bond 2, angle 3; atom i >= 4 from 3i - 8.
    auto bond = [](int i) { return i == 2 ? 1 : i == 3 ? 2 : 3 * i - 8; };
    auto angle = [](int i) { return i == 3 ? 3 : 3 * i - 7; };
    std::vector<double> r, a, d;
    for (int i = 2; i <= n + 1; ++i) r.push_back(w[size_t(bond(i) - 1)] * 0.52917724924);
    for (int i = 3; i <= n + 1; ++i) a.push_back(w[size_t(angle(i) - 1)] * 180.0 / 3.14159265359);
    for (int i = 4; i <= n + 1; ++i) d.push_back(w[size_t(3 * i - 7)] * 180.0 / 3.14159265359);
    seqrew(ELGPAR_UNIT);
    elg_write_ints(ELGPAR_UNIT, {n});
    for (const std::vector<double>* v : {&r, &a, &d}) elg_write_reals(ELGPAR_UNIT, v->data(), int64_t(v->size()));
    seqrew(ELGPAR_UNIT);
}

}  // namespace

std::vector<double> sym_power(std::vector<double> m, int n, double e, const char* what) {
    std::vector<double> w(size_t(n), 0.0), x(size_t(n) * n, 0.0);
    sym_eigen_desc(n, m.data(), n, w.data());
    if (w[size_t(n - 1)] <= 1.0e-8) {
        if (master()) lwrite(6, what, w[size_t(n - 1)]);
        abrt();
    }
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
            double v = 0;
            for (int k = 0; k < n; ++k)
                v += m[size_t(k) * n + p] * m[size_t(k) * n + q] /
                     (e == -0.5 ? std::sqrt(w[size_t(k)]) : std::pow(w[size_t(k)], -e));
            x[size_t(q) * n + p] = v;
        }
    return x;
}

void keep_fragment_norms(double* b, const double* v0, int n, int ncol, const double* s) {
    if (ncol == 0) return;
    // X = G^-1 V0^T S B (G = V0^T S V0): B in terms of the SCF's orbitals; B'' = V0 X (X^T X)^-1/2.
    std::vector<double> sv(size_t(n) * ncol, 0.0), g(size_t(ncol) * ncol, 0.0), y(size_t(ncol) * ncol, 0.0);
    for (int c = 0; c < ncol; ++c)
        for (int i = 0; i < n; ++i) {
            double x = 0;
            for (int j = 0; j < n; ++j) x += s[size_t(j) * n + i] * v0[size_t(c) * n + j];
            sv[size_t(c) * n + i] = x;
        }
    for (int p = 0; p < ncol; ++p)
        for (int q = 0; q < ncol; ++q) {
            double gx = 0, yx = 0;
            for (int i = 0; i < n; ++i)
                gx += sv[size_t(p) * n + i] * v0[size_t(q) * n + i], yx += sv[size_t(p) * n + i] * b[size_t(q) * n + i];
            g[size_t(q) * ncol + p] = gx, y[size_t(q) * ncol + p] = yx;
        }
    const char* what = "THE ORBITALS OF THIS ELONGATION STEP ARE LINEARLY DEPENDENT: OVERLAP EIGENVALUE";
    const std::vector<double> gi = sym_power(g, ncol, -1.0, what);
    std::vector<double> x(size_t(ncol) * ncol, 0.0), xtx(size_t(ncol) * ncol, 0.0), r(size_t(ncol) * ncol, 0.0);
    for (int q = 0; q < ncol; ++q)
        for (int k = 0; k < ncol; ++k)
            for (int p = 0; p < ncol; ++p)
                x[size_t(q) * ncol + p] += gi[size_t(k) * ncol + p] * y[size_t(q) * ncol + k];
    for (int p = 0; p < ncol; ++p)
        for (int q = 0; q < ncol; ++q)
            for (int k = 0; k < ncol; ++k)
                xtx[size_t(q) * ncol + p] += x[size_t(p) * ncol + k] * x[size_t(q) * ncol + k];
    const std::vector<double> h = sym_power(xtx, ncol, -0.5, what);
    for (int q = 0; q < ncol; ++q)
        for (int k = 0; k < ncol; ++k)
            for (int p = 0; p < ncol; ++p) r[size_t(q) * ncol + p] += x[size_t(k) * ncol + p] * h[size_t(q) * ncol + k];
    for (int c = 0; c < ncol; ++c) {
        double* bc = b + size_t(c) * n;
        std::fill_n(bc, n, 0.0);
        for (int k = 0; k < ncol; ++k)
            for (int i = 0; i < n; ++i) bc[i] += v0[size_t(k) * n + i] * r[size_t(c) * ncol + k];
    }
}

int natcut(const std::vector<int32_t>& atom_of, int i, int j) {
    int count = 1;
    for (int k = i + 1; k <= j; ++k)
        if (atom_of[size_t(k)] != atom_of[size_t(k - 1)]) ++count;
    return count;
}

int mormv(int ld, int nrow, int nw, int& nocc2, double* b, const double* s, int lds, int nhb, int nocc_removed,
          const std::vector<double>& lost) {
    // O = B^T S B over the kept rows: the truncated orbitals' overlap. Its eigenvalues at or
    // below 0.1 are the directions the terminal functions carried.
    std::vector<double> sb(size_t(nrow) * nw, 0.0), o(size_t(nw) * nw, 0.0), ev(size_t(nw), 0.0);
    for (int k = 0; k < nw; ++k)
        for (int i = 0; i < nrow; ++i) {
            double x = 0;
            for (int j = 0; j < nrow; ++j) x += s[size_t(j) * lds + i] * b[size_t(k) * ld + j];
            sb[size_t(k) * nrow + i] = x;
        }
    for (int k = 0; k < nw; ++k)
        for (int m = 0; m < nw; ++m) {
            double x = 0;
            for (int i = 0; i < nrow; ++i) x += b[size_t(m) * ld + i] * sb[size_t(k) * nrow + i];
            o[size_t(k) * nw + m] = x;
        }
    sym_eigen_desc(nw, o.data(), nw, ev.data());
    int kept = 0;
    while (kept < nw && ev[size_t(kept)] > 0.1) ++kept;
    const int removed = nw - kept;
    // The kept directions, orthonormal over the kept rows.
    std::vector<double> k(size_t(nrow) * std::max(kept, 1), 0.0);
    for (int m = 0; m < kept; ++m) {
        const double scale = 1 / std::sqrt(ev[size_t(m)]);
        for (int j = 0; j < nw; ++j) {
            const double y = o[size_t(m) * nw + j] * scale;
            for (int i = 0; i < nrow; ++i) k[size_t(m) * nrow + i] += b[size_t(j) * ld + i] * y;
        }
    }
    // Which of them are occupied: the orbitals of B are localised only against region A, so an
    // orbital-by-orbital reading of the removed directions is arbitrary. The kept space is split
    // instead by its overlap with the occupied orbitals of B, the most occupied directions first,
    // and the terminal atoms take their bonds' pairs with them.
    const int nocc_new = std::max(0, std::min(kept, nocc2 - nocc_removed));
    std::vector<double> g(size_t(kept) * kept, 0.0), ko(size_t(kept) * nocc2, 0.0);
    for (int m = 0; m < kept; ++m)
        for (int j = 0; j < nocc2; ++j) {
            double x = 0;
            for (int i = 0; i < nrow; ++i) x += k[size_t(m) * nrow + i] * sb[size_t(j) * nrow + i];
            ko[size_t(j) * kept + m] = x;
        }
    for (int p = 0; p < kept; ++p)
        for (int q = 0; q < kept; ++q) {
            double x = 0;
            for (int j = 0; j < nocc2; ++j) x += ko[size_t(j) * kept + p] * ko[size_t(j) * kept + q];
            g[size_t(q) * kept + p] = x;
        }
    std::vector<double> gv(size_t(std::max(kept, 1)), 0.0);
    sym_eigen_desc(kept, g.data(), kept, gv.data());
    for (int c = 0; c < nw; ++c) std::fill_n(b + size_t(c) * ld, ld, 0.0);
    for (int c = 0; c < kept; ++c)
        for (int m = 0; m < kept; ++m) {
            const double y = g[size_t(c) * kept + m];
            for (int i = 0; i < nrow; ++i) b[size_t(c) * ld + i] += k[size_t(m) * nrow + i] * y;
        }
    if (!lost.empty() && kept > 0) {
        // Each kept direction is sum_j b_j y(j); over the fragment it keeps the part y^T L y of
        // its norm (L: what B lacks there), so over the current functions it gets 1 - y^T L y.
        std::vector<double> y(size_t(nw) * kept, 0.0), t(size_t(kept) * kept, 0.0);
        for (int c = 0; c < kept; ++c)
            for (int m = 0; m < kept; ++m) {
                const double gm = g[size_t(c) * kept + m] / std::sqrt(ev[size_t(m)]);
                for (int j = 0; j < nw; ++j) y[size_t(c) * nw + j] += o[size_t(m) * nw + j] * gm;
            }
        for (int p = 0; p < kept; ++p)
            for (int q = 0; q < kept; ++q) {
                double x = p == q ? 1.0 : 0.0;
                for (int i = 0; i < nw; ++i)
                    for (int j = 0; j < nw; ++j)
                        x -= y[size_t(p) * nw + i] * lost[size_t(j) * nw + i] * y[size_t(q) * nw + j];
                t[size_t(q) * kept + p] = x;
            }
        const std::vector<double> h = sym_power(t, kept, 0.5,
                                                "THE ORBITALS OF REGION B LIVE ON THE CUT-OFF FRAGMENT: "
                                                "OVERLAP EIGENVALUE");
        std::vector<double> out(size_t(nrow) * kept, 0.0);
        for (int q = 0; q < kept; ++q)
            for (int p = 0; p < kept; ++p)
                for (int i = 0; i < nrow; ++i)
                    out[size_t(q) * nrow + i] += b[size_t(p) * ld + i] * h[size_t(q) * kept + p];
        for (int q = 0; q < kept; ++q) std::copy_n(out.data() + size_t(q) * nrow, nrow, b + size_t(q) * ld);
    }
    const int rem_occ = nocc2 - nocc_new, rem_vac = removed - rem_occ;
    nocc2 = nocc_new;
    if (master()) {
        fwrite(6, "('MOS REMOVED IN OCC:',I4, '  IN VIR:',I4)", rem_occ, rem_vac);
        fwrite(6, "('REMOVED TERMINAL, NOCC=',I4,'  NWM=',I4)", nocc2, kept);
    }
    if (removed != nhb) {
        // The next step would add its unit to a region-B set of the wrong size; ending with a
        // normal exit would report the broken step as done.
        if (master()) lwrite(6, "REMOVED ORBITALS", removed, " NOT EQUAL TO NHB", nhb);
        abrt();
    }
    return kept;
}

void writn4(int ncol, int nrow, const double* a, int ld) {
    if (!master()) return;
    for (int c0 = 0; c0 < ncol; c0 += 10) {
        const int c1 = std::min(ncol, c0 + 10);
        std::string head = "      ";
        char buf[64];
        for (int c = c0; c < c1; ++c) {
            std::snprintf(buf, sizeof buf, "  %3d     ", c + 1);
            head += buf;
        }
        fwrite(6, "(A)", head);
        fwrite(6, "(A)", std::string(" "));
        for (int r = 0; r < nrow; ++r) {
            std::snprintf(buf, sizeof buf, " %3d  ", r + 1);
            std::string line = buf;
            for (int c = c0; c < c1; ++c) {
                std::snprintf(buf, sizeof buf, "%10.5f", a[size_t(c) * ld + r]);
                line += buf;
            }
            fwrite(6, "(A)", line);
        }
    }
}

double aocut_weight(const double* c, int ldc, int jww, int nctao, const double* s, int lds) {
    double f = 0;
    for (int k = 0; k < jww; ++k) {
        const double* ck = c + size_t(k) * ldc;
        for (int j = 0; j < nctao; ++j)
            for (int i = 0; i < nctao; ++i) f += std::fabs(ck[i] * s[size_t(j) * lds + i] * ck[j]);
    }
    return f;
}

int aomocut_decide(const double* s, int lds, const double* breg, int naao, int jww, const std::vector<int32_t>& nfzoc,
                   const std::vector<int32_t>& nfzvt, int ncycle, int ncutx, int nct, const double* bregb,
                   int jwwb, const std::vector<int32_t>& nfzocb, const std::vector<int32_t>& nfzvtb) {
    const bool uhf = bregb != nullptr;
    if (master()) {
        fwrite(6, "('PREPARING FOR AO-CUT,NCUTX=',I4)", ncutx);
        if (uhf) {
            fwrite(6, "(' NSTEP   NFZOC  NFZVT   ','  NFZOCB   NFZVTB')");
            for (int k = 1; k <= ncycle; ++k)
                fwrite(6, "(I4,3X,4(I6,2X))", k, nfzoc[size_t(k - 1)], nfzvt[size_t(k - 1)], nfzocb[size_t(k - 1)],
                       nfzvtb[size_t(k - 1)]);
        } else {
            fwrite(6, "(' NSTEP   NFZOC  NFZVT  ')");
            for (int k = 1; k <= ncycle; ++k) fwrite(6, "(3I6,2X)", k, nfzoc[size_t(k - 1)], nfzvt[size_t(k - 1)]);
        }
    }
    if (ncycle <= 1 || ncutx >= ncycle) return 0;
    const int nctao = nfzoc[size_t(ncutx)] + nfzvt[size_t(ncutx)];
    // Both spins' frozen orbitals of a unit span its functions.
    if (uhf && nfzocb[size_t(ncutx)] + nfzvtb[size_t(ncutx)] != nctao) {
        if (master())
            lwrite(6, "THE ALPHA AND BETA FROZEN SETS OF ELONGATION STEP", ncutx + 1, " SPAN", nctao, " AND",
                   nfzocb[size_t(ncutx)] + nfzvtb[size_t(ncutx)], " FUNCTIONS.");
        abrt();
    }
    // The unit to cut must lie inside the rows the active orbitals carry.
    double fcut = nctao <= naao ? aocut_weight(breg, naao, jww, nctao, s, lds) : 1.0;
    // UHF: the unit stays while the active orbitals of either spin reach it.
    const double fcutb = !uhf ? 0.0 : nctao <= naao ? aocut_weight(bregb, naao, jwwb, nctao, s, lds) : 1.0;
    if (master() && uhf)
        fwrite(6, "('FCUTA,FCUTB,CTHRSH=',3(E10.3,2X))", fcut, fcutb, kCutThreshold);
    else if (master())
        fwrite(6, "('FCUT,CTHRSH=',2(E10.3,2X))", fcut, kCutThreshold);
    fcut = std::max(fcut, fcutb);
    if (fcut >= kCutThreshold || nct == 0) {
        if (master()) lwrite(6, "NO AO-CUT FOR NEXT ELONGATION STEP");
        return 0;
    }
    if (master()) lwrite(6, "AO-CUT CAN BE PERFORMED IN THE NEXT ELG STEP");
    return nctao;
}

CutArrays aomocut_reorganise(const double* areg, const double* breg, int naao, int jxx, int jww, int natoc, int nctao,
                             int nocut, int nvcut, int nrow, double occ) {
    CutArrays out;
    out.naao = naao - nctao;
    out.jxx = jxx - nocut - nvcut;
    const int n = out.naao, nocrst = natoc - nocut;
    out.breg.assign(size_t(n) * std::max(jww, 1), 0.0);
    for (int k = 0; k < jww; ++k) std::copy_n(breg + size_t(k) * naao + nctao, n, out.breg.data() + size_t(k) * n);
    out.areg.assign(size_t(n) * std::max(out.jxx, 1), 0.0);
    for (int c = 0; c < out.jxx; ++c) {
        const int old = c < nocrst ? nocut + c : nocut + nvcut + c;
        std::copy_n(areg + size_t(old) * naao + nctao, n, out.areg.data() + size_t(c) * n);
    }
    out.p2 = cut_orbital_density(areg, naao, nocut, nctao, nrow, occ);
    return out;
}

std::vector<double> cut_orbital_density(const double* areg, int naao, int ncol, int nctao, int nrow, double occ) {
    const int m = nrow - nctao;
    std::vector<double> p(size_t(m) * (m + 1) / 2, 0.0);
    size_t ij = 0;
    for (int i = nctao; i < nrow; ++i)
        for (int j = nctao; j <= i; ++j, ++ij) {
            double x = 0;
            if (i < naao && j < naao)
                for (int c = 0; c < ncol; ++c) x += areg[size_t(c) * naao + i] * areg[size_t(c) * naao + j];
            p[ij] = occ * x;
        }
    return p;
}

CutArrays aomocut_reorganise_rohf(const double* areg, const double* breg, int naao, int jxx, int jww, int ndoubly,
                                  int natoc, int nctao, int nocut, int nocutb, int nvcut, int nrow) {
    // The doubly occupied frozen orbitals come in the order of their steps, the singly occupied
    // ones after them newest first: the cut step's are the first nocutb and the last nocut -
    // nocutb occupied columns. Put them first, the rest in their order behind them.
    const int nsingly_cut = nocut - nocutb;
    std::vector<int> order;
    for (int c = 0; c < nocutb; ++c) order.push_back(c);
    for (int c = natoc - nsingly_cut; c < natoc; ++c) order.push_back(c);
    for (int c = nocutb; c < ndoubly; ++c) order.push_back(c);
    for (int c = ndoubly; c < natoc - nsingly_cut; ++c) order.push_back(c);
    for (int c = natoc; c < jxx; ++c) order.push_back(c);
    std::vector<double> sorted(size_t(naao) * std::max(jxx, 1), 0.0);
    for (int c = 0; c < jxx; ++c)
        std::copy_n(areg + size_t(order[size_t(c)]) * naao, naao, sorted.data() + size_t(c) * naao);
    // Each spin's density of its cut orbitals: alpha all of them, beta the doubly occupied ones.
    CutArrays out = aomocut_reorganise(sorted.data(), breg, naao, jxx, jww, natoc, nctao, nocut, nvcut, nrow, 1.0);
    out.p2b = cut_orbital_density(sorted.data(), naao, nocutb, nctao, nrow, 1.0);
    return out;
}

std::vector<double> cutsht(const double* p, int n, int ncut) {
    const int m = std::max(n - ncut, 0);
    std::vector<double> out(size_t(m) * (m + 1) / 2, 0.0);
    size_t k = 0;
    for (int i = ncut; i < n; ++i)
        for (int j = ncut; j <= i; ++j) out[k++] = p[size_t(i) * (i + 1) / 2 + j];
    return out;
}

std::vector<double> cut_primitives(int nshc) {
    std::vector<double> prim;
    for (int sh = 1; sh <= nshc; ++sh)
        for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++p)
            prim.insert(prim.end(), {NSHEL.ex[p], NSHEL.cs[p], NSHEL.cp[p], NSHEL.cd[p], NSHEL.cf[p], NSHEL.cg[p]});
    return prim;
}

int cut_electrons(int znuc, int charge) {
    // The cut electrons are pairs: an odd count (a charge on the molecule) rounds toward zero.
    return (znuc - charge) / 2 * 2;
}

void aocut(int nctao, const double* d, const double* db) {
    const int num = INFOA.num;
    const std::vector<int32_t> atom = function_atoms();
    const int natc = atom[size_t(nctao)];
    int nshc = 0;
    for (int sh = 1; sh <= NSHEL.nshell; ++sh)
        if (NSHEL.katom[sh] == natc) nshc = sh;
    const std::vector<double> prim = cut_primitives(nshc);
    const int nprc = int(prim.size() / 6);
    int ze = 0;
    for (int a = 1; a <= natc; ++a) ze += int(std::lround(INFOA.zan[size_t(a)]));
    const int nec = cut_electrons(ze, INFOA.ich);
    ACUT.w[1] = natc, ACUT.w[2] = nctao, ACUT.w[3] = nshc, ACUT.w[4] = nec, ACUT.w[5] = nprc;
    if (master()) {
        const std::string eq(60, '='), dash(60, '-');
        fwrite(6, "(A)", eq);
        fwrite(6, "(8X,'INFORMATION ABOUT CURRENTLY CUT-OFF FRAGMENT')");
        fwrite(6, "(A)", dash);
        fwrite(6, "(5X,'ATOMS',9X,'SHELLS',7X,'ELECTRONS',6X,'GAUSSIANS')");
        fwrite(6, "(A)", dash);
        fwrite(6, "(4(3X,I8,4X))", natc, nshc, nec, nprc);
        fwrite(6, "(A)", eq);
    }
    std::vector<double> mass(size_t(std::max(INFOA.nat, 1)), 0.0);
    rams(mass.data(), 0);
    std::vector<double> xyz;
    std::vector<int32_t> shells;
    for (int a = 1; a <= natc; ++a)
        xyz.insert(xyz.end(),
                   {INFOA.zan[size_t(a)], INFOA.c[size_t(a)][0], INFOA.c[size_t(a)][1], INFOA.c[size_t(a)][2]});
    for (int sh = 1; sh <= nshc; ++sh)
        shells.insert(shells.end(), {NSHEL.katom[sh], NSHEL.ktype[sh], NSHEL.kng[sh], NSHEL.kmin[sh], NSHEL.kmax[sh]});
    auto columns = [&](const double* p) {
        std::vector<double> cols;
        cols.reserve(size_t(nctao) * (nctao + 1) / 2 + size_t(num - nctao) * nctao);
        for (int i = 0; i < num; ++i)
            for (int j = 0; j <= std::min(i, nctao - 1); ++j) cols.push_back(p[size_t(i) * (i + 1) / 2 + j]);
        return cols;
    };
    const std::vector<double> cols = columns(d);
    seqrew(ELGCUT_UNIT);
    const std::vector<int32_t> counts{natc, nctao, nshc, nec, nprc, num};
    elg_write_ints(ELGCUT_UNIT, counts);
    elg_write_ints(ELGCUT_UNIT, counts);
    elg_write_reals(ELGCUT_UNIT, mass.data(), natc);
    elg_write_reals(ELGCUT_UNIT, xyz.data(), int64_t(xyz.size()));
    elg_write_reals(ELGCUT_UNIT, prim.data(), int64_t(prim.size()));
    elg_write_ints(ELGCUT_UNIT, shells);
    elg_write_reals(ELGCUT_UNIT, cols.data(), int64_t(cols.size()));
    if (db) {
        const std::vector<double> colb = columns(db);
        elg_write_reals(ELGCUT_UNIT, colb.data(), int64_t(colb.size()));
    }
    seqrew(ELGCUT_UNIT);
}

void elgprep(const double* s, double* ca, double* cb, StepCounts& k) {
    const int num = INFOA.num, nat = INFOA.nat;
    const bool rhf = !k.uhf && !k.rohf;
    // On a cut chain: the energy of the whole chain, the cut-off fragment included.
    // (The open-shell energy is always reported: SKPCUT acts on the closed shell only.)
    if (ELGIDX.cut != 0 && CUT_CHAIN.on && (ECTSKP.skpcut == 0 || !rhf)) {
        const int64_t l2c = int64_t(num) * (num + 1) / 2;
        std::vector<double> dc(static_cast<size_t>(l2c));
        daread(IOFILE.idaf, IOFILE.dir(), dc.data(), l2c, scfrec::DENA, 0);
        if (!rhf) {
            std::vector<double> dcb(static_cast<size_t>(l2c));
            daread(IOFILE.idaf, IOFILE.dir(), dcb.data(), l2c, scfrec::DENB, 0);
            encut2(CUT_CHAIN, dc.data(), dcb.data());
        } else {
            encut1(CUT_CHAIN, dc.data());
        }
    }
    if (master()) {
        lwrite(6, "");
        fwrite(6, "('IFIRST,IEND,JFIRST,JEND,NAAO,NAMO=',6(I4,2X))", 1, k.iend, k.iend + 1, num, k.naao, k.namo);
        lwrite(6, "     -------ALPHA ELECTRONS-------");
        fwrite(6, "('       NOCC1,NOCC2,NVAC1,NVAC2=',4(I4,2X))", k.nocc1, k.nocc2, k.nvac1, k.nvac2);
        if (k.kelg > 1) {
            lwrite(6, "");
            lwrite(6, "     -------ALPHA ELECTRONS (ON TAPE)-------");
            fwrite(6, "('       NOC1X,NOC2X,NVC1X,NVC2X=',4(I4,2X))", k.noc1x, k.noc2x, k.nvc1x, k.jwwx - k.noc2x);
        }
    }
    const bool uhf = k.uhf && cb != nullptr;
    const int naao = k.naao, kelg = k.kelg, kelgx = kelg - 1;
    std::vector<double> olda, oldb, areg(size_t(naao) * naao, 0.0), breg(size_t(naao) * naao, 0.0);
    std::vector<int32_t> hocc(size_t(kelg), 0), hvac(size_t(kelg), 0), hoccb(size_t(kelg), 0), hvacb(size_t(kelg), 0),
        natct(size_t(kelg), 0);
    if (kelg > 1) {
        seqrew(ELGDAT_UNIT);
        elg_skip(ELGDAT_UNIT, "ELGDAT", 1, 2);
        const std::vector<int32_t> r3 = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 3, 2 * int64_t(kelgx), false);
        const std::vector<int32_t> r4 = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 4, 2 * int64_t(kelgx), false);
        const std::vector<int32_t> r5 = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 5, kelgx, false);
        seqrew(ELGDAT_UNIT);
        for (int i = 0; i < kelgx; ++i) {
            hocc[size_t(i)] = r3[size_t(i)], hvac[size_t(i)] = r3[size_t(kelgx + i)];
            hoccb[size_t(i)] = r4[size_t(i)], hvacb[size_t(i)] = r4[size_t(kelgx + i)];
            natct[size_t(i)] = r5[size_t(i)];
        }
        olda = elg_read_reals(ELGVEC_UNIT, "ELGVEC", 1, int64_t(k.jxxx) * k.naaox, true);
        if (uhf) oldb = elg_read_reals(ELGVEC_UNIT, "ELGVEC", 2, int64_t(k.jxxx) * k.naaox, false);
        seqrew(ELGVEC_UNIT);
    }
    k.nvc1x = k.jxxx - k.noc1x;
    k.nvc1xb = k.jxxx - k.noc1xb;
    hocc[size_t(kelg - 1)] = k.nocc1, hvac[size_t(kelg - 1)] = k.nvac1;
    hoccb[size_t(kelg - 1)] = k.nocc1b, hvacb[size_t(kelg - 1)] = k.nvac1b;
    const std::vector<int32_t> atom = function_atoms();
    natct[size_t(kelg - 1)] = kelg == 1 ? natcut(atom, 1, k.nocc1 + k.nvac1)
                                        : natcut(atom, k.noc1x + k.nvc1x + 1, k.noc1x + k.nocc1 + k.nvac1 + k.nvc1x);
    if (master()) {
        lwrite(6, "---- COMPUTING A1, A2, ... ----");
        if (kelg == 1) {
            fwrite(6, "(' KELG = ',I4)", kelg);
            fwrite(6, "('NOCC1 = ',I4,' NVAC1 = ',I4)", k.nocc1, k.nvac1);
        } else {
            fwrite(6, "(' KELG = ',I4,'     KELGX = ',I4)", kelg, kelgx);
            fwrite(6, "('NOCC1 = ',I4,'     NVAC1 = ',I4)", k.nocc1, k.nvac1);
            fwrite(6, "('NOC1X = ',I4,'     NVC1X = ',I4)", k.noc1x, k.nvc1x);
        }
        fwrite(6, "('NATCT = ',I4)", natct[size_t(kelg - 1)]);
    }
    // The frozen set: old frozen occupied, this step's occupied A, old frozen vacant, this
    // step's vacant A. Old columns keep their first naaox rows.
    int pos = 0;
    auto put_old = [&](int col) {
        std::copy_n(olda.data() + size_t(col) * k.naaox, k.naaox, areg.data() + size_t(pos) * naao);
        ++pos;
    };
    // UHF: the beta sets the same way with the beta counts.
    std::vector<double> aregb, bregb;
    int jwwb = 0, natocb = 0;
    if (uhf) {
        aregb.assign(size_t(naao) * naao, 0.0);
        bregb.assign(size_t(naao) * naao, 0.0);
        int p = 0;
        auto old_b = [&](int col) {
            std::copy_n(oldb.data() + size_t(col) * k.naaox, k.naaox, aregb.data() + size_t(p++) * naao);
        };
        auto new_b = [&](double* out, int& q, int col) {
            std::copy_n(cb + size_t(col) * naao, naao, out + size_t(q++) * naao);
        };
        for (int c = 0; c < k.noc1xb; ++c) old_b(c);
        for (int c = 0; c < k.nocc1b; ++c) new_b(aregb.data(), p, c);
        natocb = p;
        for (int c = k.noc1xb; c < k.jxxx; ++c) old_b(c);
        const int vac0b = k.noccb - k.noc1xb;
        for (int c = 0; c < k.nvac1b; ++c) new_b(aregb.data(), p, vac0b + c);
        for (int c = k.nocc1b; c < vac0b; ++c) new_b(bregb.data(), jwwb, c);
        for (int c = vac0b + k.nvac1b; c < k.namo; ++c) new_b(bregb.data(), jwwb, c);
    }
    auto put_new = [&](double* out, int& p, int col) {
        std::copy_n(ca + size_t(col) * naao, naao, out + size_t(p) * naao);
        ++p;
    };
    // ROHF: the old doubly occupied frozen orbitals, this step's occupied A (its doubly, then its
    // singly occupied ones), then the old singly occupied frozen ones, so that the doubly
    // occupied frozen orbitals come first.
    const int nold_first = k.rohf ? k.noc1xb : k.noc1x;
    for (int c = 0; c < nold_first; ++c) put_old(c);
    for (int c = 0; c < k.nocc1; ++c) put_new(areg.data(), pos, c);
    for (int c = nold_first; c < k.noc1x; ++c) put_old(c);
    const int natoc = pos;
    for (int c = k.noc1x; c < k.jxxx; ++c) put_old(c);
    const int vac0 = k.nocc - k.noc1x;
    for (int c = 0; c < k.nvac1; ++c) put_new(areg.data(), pos, vac0 + c);
    const int jxx = pos;
    if (master()) {
        lwrite(6, "");
        fwrite(6, "('FROZEN PART OF A: ',I4,'  OCC ALPHA ELEC')", k.noc1x);
        fwrite(6, "('ACTIVE PART OF A: ',I4,'  OCC ALPHA ELEC')", k.nocc1);
        fwrite(6, "('FROZEN PART OF A: ',I4,'  OCC  BETA ELEC')", k.noc1xb);
        fwrite(6, "('ACTIVE PART OF A: ',I4,'  OCC  BETA ELEC')", k.nocc1b);
        lwrite(6, "");
        fwrite(6, "('FROZEN PART OF A: ',I4,' VIRT ALPHA ELEC')", k.nvc1x);
        fwrite(6, "('ACTIVE PART OF A: ',I4,' VIRT ALPHA ELEC')", k.nvac1);
        fwrite(6, "('FROZEN PART OF A: ',I4,' VIRT  BETA ELEC')", k.nvc1xb);
        fwrite(6, "('ACTIVE PART OF A: ',I4,' VIRT  BETA ELEC')", k.nvac1b);
        lwrite(6, "");
        fwrite(6, "(' DIMENSION NBF1 = ',I4)", k.iend);
        lwrite(6, "");
        fwrite(6, "('NOCC1, NOCC,NVAC1,NAMO=',4I4)", k.nocc1, k.nocc, k.nvac1, k.namo);
        fwrite(6, "('NOCC1B,NOCCB,NVAC1B   =',3I4)", k.nocc1b, k.noccb, k.nvac1b);
    }
    // The region-B set.
    int jww = 0;
    for (int c = k.nocc1; c < k.nocc - k.noc1x; ++c) put_new(breg.data(), jww, c);
    for (int c = vac0 + k.nvac1; c < k.namo; ++c) put_new(breg.data(), jww, c);
    if (uhf && jwwb != jww && master()) {
        lwrite(6, "STH WRONG: JWW NOT EQUAL TO JWW_B IN B REGION");
        lwrite(6, "JWW, JWW_B = ", jww, jwwb);
    }
    const bool show = ELGPMT.ipri == 1 || (ELGPMT.ipri == 3 && master());
    if (show) {
        if (master()) lwrite(6, "A-REGION LMO, JXX,NOCC1,NAAO=", jxx, k.nocc1, naao);
        writn4(jxx, naao, areg.data(), naao);
        if (master()) lwrite(6, "BEFORE MO REMOVED,B-REGION LMO");
        writn4(jww, naao, breg.data(), naao);
    }
    if (k.nhb > 0) {
        // The next step expands both sets over the functions that stay, so both lose the terminal
        // rows. The frozen set keeps its span as nearly as it can (symmetric orthonormalisation
        // over the kept rows) and region B is made orthogonal to it: the next step's orbitals are
        // then orthonormal, which the frozen set with its terminal tails would not leave them.
        // On a cut chain the frozen orbitals have lost their rows on the cut-off fragment, whose
        // part of each stays in the fragment's frozen density: normalised over the current
        // functions alone they would count that part twice (in the step after a later cut, 0.017
        // electrons too many on polyethylene). There they keep the Gram matrix they had over all
        // current functions.
        // For the same reason the two sets are not orthogonal over the current functions there,
        // and region B is not orthonormal: the overlaps of their parts on the fragment are held
        // in its frozen density. Region B keeps its overlap with the frozen set, losing only the
        // part the terminal rows carried, and its kept directions keep what B lacks of a unit
        // Gram matrix. Projected orthogonal, the orbitals of B next to the fragment took in
        // frozen orbitals and no longer matched their frozen tails; normalised, they counted
        // their own tails twice (together 4e-8 electrons lost per later cut on polyethylene).
        const int nrow = naao - k.nhb;
        const bool on_cut_chain = ELGIDX.cut != 0 && CUT_CHAIN.on;
        // The terminal atoms' electrons with the partner electron of the bond that held them: so
        // many electron pairs leave region B with them.
        int zterm = 0;
        for (int a = nat - ELGPMT.ntmlb + 1; a <= nat; ++a) zterm += elg_atom_electrons(a);
        // One spin's frozen set a (jxx columns) and region-B set b (nw columns, nocc2 occupied).
        auto trim = [&](double* a, double* b, int& nw, int& nocc2) {
            std::vector<double> g0, g0inv, ab0, target, lostb;
            if (on_cut_chain && jxx > 0) {
                g0 = gram(a, naao, naao, jxx, s, num);
                g0inv = sym_power(g0, jxx, -1.0,
                                  "THE FROZEN ORBITALS OF REGION A ARE LINEARLY DEPENDENT: OVERLAP EIGENVALUE");
                ab0 = overlaps(a, jxx, b, nw, naao, naao, s, num);
            }
            if (on_cut_chain && nw > 0) {
                lostb = gram(b, naao, naao, nw, s, num);
                for (int p = 0; p < nw; ++p)
                    for (int q = 0; q < nw; ++q)
                        lostb[size_t(q) * nw + p] = (p == q ? 1.0 : 0.0) - lostb[size_t(q) * nw + p];
            }
            for (int c = 0; c < jxx; ++c) std::fill_n(a + size_t(c) * naao + nrow, k.nhb, 0.0);
            for (int c = 0; c < nw; ++c) std::fill_n(b + size_t(c) * naao + nrow, k.nhb, 0.0);
            const std::vector<double> x = orthonormalise_frozen(a, naao, nrow, jxx, s, num, g0);
            // The frozen set is now A X: its overlap with B is X^T times the old one.
            if (!ab0.empty()) {
                target.assign(ab0.size(), 0.0);
                for (int q = 0; q < nw; ++q)
                    for (int p = 0; p < jxx; ++p) {
                        double y = 0;
                        for (int r = 0; r < jxx; ++r) y += x[size_t(p) * jxx + r] * ab0[size_t(q) * jxx + r];
                        target[size_t(q) * jxx + p] = y;
                    }
            }
            project_out(b, nw, a, jxx, naao, nrow, s, num, g0inv, target);
            nw = mormv(naao, nrow, nw, nocc2, b, s, num, k.nhb, (zterm + 1) / 2, lostb);
        };
        trim(areg.data(), breg.data(), jww, k.nocc2);
        if (uhf)
            trim(aregb.data(), bregb.data(), jwwb, k.nocc2b);
        else
            k.nocc2b = k.nocc2;
        if (show) {
            if (master()) {
                lwrite(6, "AFTER MO REMOVED FOR TERMINAL ATOMS");
                lwrite(6, "B-REGION LMO, JWW,NOCC2,NAAO=", jww, k.nocc2, naao);
            }
            writn4(jww, naao, breg.data(), naao);
        }
    }
    // The oldest uncut unit leaves the basis once the active orbitals no longer reach it.
    // (ROHF: one orbital set, decided as both spins.)
    const int nctao = aomocut_decide(s, num, breg.data(), naao, jww, hocc, hvac, kelg, ELGINF.w[3], ELGPMT.nct,
                                     uhf ? bregb.data() : k.rohf ? breg.data() : nullptr, uhf ? jwwb : jww, hoccb,
                                     hvacb);
    // The cut-off fragment acts on the kept functions through the ab-initio integral hooks alone;
    // a semi-empirical Fock build has no term for it.
    if (nctao > 0 && elg_semi()) {
        if (master()) {
            lwrite(6, "THE AO CUT (NCT) IS NOT MADE IN A SEMI-EMPIRICAL ELONGATION CHAIN: THE CUT-OFF FRAGMENT WOULD ACT");
            lwrite(6, "THROUGH AB INITIO INTEGRALS, WHICH A SEMI-EMPIRICAL FOCK MATRIX DOES NOT HAVE. GROW THE CHAIN WITH "
                      "NCT=0.");
        }
        abrt();
    }
    // A later cut adds to the fragment cut before, which the SCF of this step must have read.
    if (nctao > 0 && (ELGIDX.cut != 0 || k.prev_nctmo != 0) && !CUT_CHAIN.on) {
        if (master()) lwrite(6, "THE CUT-OFF FRAGMENT WAS NOT READ IN THIS STEP: THE LATER AO CUT CANNOT BE WRITTEN.");
        abrt();
    }
    int nocut = 0, nocutb = 0, naao_out = naao;
    CutArrays cut, cutb;
    if (nctao > 0) {
        const int ncut = ELGINF.w[3] + 1;
        nocut = hocc[size_t(ncut - 1)];
        const int nvcut = hvac[size_t(ncut - 1)];
        // ROHF: the doubly occupied frozen orbitals, old ones and this step's.
        const int ndoubly = k.noc1xb + k.nocc1b;
        if (k.rohf) {
            nocutb = hoccb[size_t(ncut - 1)];
            cut = aomocut_reorganise_rohf(areg.data(), breg.data(), naao, jxx, jww, ndoubly, natoc, nctao, nocut,
                                          nocutb, nvcut, num);
        } else {
            // One spin of UHF: its cut orbitals' density without the factor 2.
            cut = aomocut_reorganise(areg.data(), breg.data(), naao, jxx, jww, natoc, nctao, nocut, nvcut, num,
                                     uhf ? 1.0 : 2.0);
        }
        if (uhf) {
            nocutb = hoccb[size_t(ncut - 1)];
            const int nvcutb = hvacb[size_t(ncut - 1)];
            cutb = aomocut_reorganise(aregb.data(), bregb.data(), naao, jxx, jwwb, natocb, nctao, nocutb, nvcutb, num,
                                      1.0);
        }
        if (!rhf) {
            const int nvcutb = hvacb[size_t(ncut - 1)];
            if (master()) {
                lwrite(6, "");
                fwrite(6, "('     NOCUT,  NVCUT = ',I4,2X,I4)", nocut, nvcut);
                fwrite(6, "('    NOCUTB, NVCUTB = ',I4,2X,I4)", nocutb, nvcutb);
                fwrite(6, "('    NOCRST,NOCRSTB = ',I4,2X,I4)", natoc - nocut, (uhf ? natocb : ndoubly) - nocutb);
                lwrite(6, "");
                fwrite(6, "('  NCTAO,NCUT,NCUTX =',3(I4,2X))", nctao, ncut, ELGINF.w[3]);
                fwrite(6, "('  NOCA,NOCXA,NOCUT =',3(I4,2X))", k.nocc1, k.noc1x, nocut);
                fwrite(6, "(' NOCB,NOCXB,NOCUTB =',3(I4,2X))", k.nocc1b, k.noc1xb, nocutb);
                fwrite(6, "(' NAAO,JWW,JXX,NCYCLE,NCT,NHB =',6(I4,2X))", cut.naao, jww, jxx, kelg, ELGPMT.nct, k.nhb);
            }
        }
        ELGINF.w[3] = ncut;
        naao_out = cut.naao;
    }
    const int ncutx = nctao;
    const int nctmo = ncutx + k.prev_nctmo;
    k.nocc1 += k.noc1x - nocut;
    k.nocc1b += k.noc1xb - nocutb;
    if (rhf) k.nocc1b = k.nocc1, k.noc1xb = k.noc1x;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> da(size_t(l2), 0.0), db;
    daread(IOFILE.idaf, IOFILE.dir(), da.data(), l2, scfrec::DENA, 0);
    if (!rhf) {
        db.assign(size_t(l2), 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), db.data(), l2, scfrec::DENB, 0);
    }

    if (nctao > 0 && ELGIDX.cut != 0)
        aocut_append(CUT_CHAIN, nctao, da.data(), rhf ? nullptr : db.data());
    else if (nctao > 0)
        aocut(nctao, da.data(), rhf ? nullptr : db.data());

    const int jxx_out = nctao > 0 ? cut.jxx : jxx;
    seqrew(ELGDAT_UNIT);
    seqrew(ELGVEC_UNIT);
    elg_write_ints(ELGDAT_UNIT, {jxx_out, jww, naao_out, k.nocc1, k.nocc2, k.nocc1b, k.nocc2b, INFOA.mul, k.nhb, nat});
    elg_write_ints(ELGDAT_UNIT, {natoc, nctmo, ELGINF.w[3], ncutx, kelg, NSHEL.nshell, ELGTRM.w[5], ELGTRM.w[2],
                                 ELGTRM.w[3], ELGTRM.w[4]});
    std::vector<int32_t> r3(hocc), r4(hoccb);
    r3.insert(r3.end(), hvac.begin(), hvac.end());
    r4.insert(r4.end(), hvacb.begin(), hvacb.end());
    elg_write_ints(ELGDAT_UNIT, r3);
    elg_write_ints(ELGDAT_UNIT, r4);
    elg_write_ints(ELGDAT_UNIT, natct);
    seqrew(ELGDAT_UNIT);
    // The optimised geometry of the atoms the next step keeps: Cartesian, or the Z-matrix values
    // of a search in internal coordinates.
    if (RUNOPT.runtyp == "OPTIMIZE" && CTLOPT.nzvar == 0) {
        const int c = ELGINF.w[3];
        elgcrt(nat, ELGPMT.ntmlb, c >= 1 && c <= int(natct.size()) ? natct[size_t(c - 1)] : 0);
    } else if (RUNOPT.runtyp == "OPTIMIZE") {
        // Record 47 holds the Z-matrix values only when the search ran in the $DATA Z-matrix's own
        // coordinates; other internal coordinates leave the next step its $DATA geometry.
        if (ZMTRUN.from_data != 0 && ZMTCTL.dlc == 0 && ZMAT.nsymc == 0 && SYMINT.isymint == 0 &&
            CTLOPT.nzvar >= 3 * (nat - ELGPMT.ntmlb) - 6)
            elgzmt(nat, ELGPMT.ntmlb);
        else if (master())
            lwrite(6, "THE SEARCH DID NOT RUN IN THE Z-MATRIX OF $DATA: NO GEOMETRY IS CARRIED TO THE NEXT STEP.");
    }

    // Orbitals cut earlier keep their density over the functions still kept.
    auto add_old_cut = [&](CutArrays& ct, const std::vector<double>& old_da) {
        if (ELGIDX.cut != 0 && CUT_CHAIN.ncpl > nctao) {
            const std::vector<double> old = cutsht(old_da.data(), CUT_CHAIN.ncpl, nctao);
            for (size_t e = 0; e < std::min(old.size(), ct.p2.size()); ++e) ct.p2[e] += old[e];
        }
    };
    if (nctao > 0 && uhf) {
        // Both spins' cut frozen sets and region-B sets, the kept densities of both, then each
        // spin's density of its cut occupied orbitals.
        elg_write_reals(ELGVEC_UNIT, cut.areg.data(), int64_t(cut.jxx) * cut.naao);
        elg_write_reals(ELGVEC_UNIT, cutb.areg.data(), int64_t(cut.jxx) * cut.naao);
        elg_write_reals(ELGVEC_UNIT, cut.breg.data(), int64_t(jww) * cut.naao);
        elg_write_reals(ELGVEC_UNIT, cutb.breg.data(), int64_t(jww) * cut.naao);
        const std::vector<double> kept = cutsht(da.data(), num - k.nhb, nctao);
        const std::vector<double> keptb = cutsht(db.data(), num - k.nhb, nctao);
        elg_write_reals(ELGVEC_UNIT, kept.data(), int64_t(kept.size()));
        elg_write_reals(ELGVEC_UNIT, keptb.data(), int64_t(keptb.size()));
        add_old_cut(cut, CUT_CHAIN.da);
        add_old_cut(cutb, CUT_CHAIN.dab);
        elg_write_reals(ELGVEC_UNIT, cut.p2.data(), int64_t(cut.p2.size()));
        elg_write_reals(ELGVEC_UNIT, cutb.p2.data(), int64_t(cutb.p2.size()));
    } else if (nctao > 0 && k.rohf) {
        // ROHF: one frozen and one region-B set, the kept densities of both spins, then each
        // spin's density of the cut occupied orbitals.
        elg_write_reals(ELGVEC_UNIT, cut.areg.data(), int64_t(cut.jxx) * cut.naao);
        elg_write_reals(ELGVEC_UNIT, cut.breg.data(), int64_t(jww) * cut.naao);
        const std::vector<double> kept = cutsht(da.data(), num - k.nhb, nctao);
        const std::vector<double> keptb = cutsht(db.data(), num - k.nhb, nctao);
        elg_write_reals(ELGVEC_UNIT, kept.data(), int64_t(kept.size()));
        elg_write_reals(ELGVEC_UNIT, keptb.data(), int64_t(keptb.size()));
        CutArrays beta;
        beta.p2 = cut.p2b;
        add_old_cut(cut, CUT_CHAIN.da);
        add_old_cut(beta, CUT_CHAIN.dab);
        elg_write_reals(ELGVEC_UNIT, cut.p2.data(), int64_t(cut.p2.size()));
        elg_write_reals(ELGVEC_UNIT, beta.p2.data(), int64_t(beta.p2.size()));
    } else if (nctao > 0) {
        elg_write_reals(ELGVEC_UNIT, cut.areg.data(), int64_t(cut.jxx) * cut.naao);
        elg_write_reals(ELGVEC_UNIT, cut.breg.data(), int64_t(jww) * cut.naao);
        // The density over the kept functions less the terminal ones, then that of the cut
        // occupied orbitals over all kept functions.
        const std::vector<double> kept = cutsht(da.data(), num - k.nhb, nctao);
        elg_write_reals(ELGVEC_UNIT, kept.data(), int64_t(kept.size()));
        add_old_cut(cut, CUT_CHAIN.da);
        elg_write_reals(ELGVEC_UNIT, cut.p2.data(), int64_t(cut.p2.size()));
    } else if (uhf) {
        // Frozen sets of both spins, region-B sets of both, then both densities' leading blocks.
        const int m = num - k.nhb;
        elg_write_reals(ELGVEC_UNIT, areg.data(), int64_t(jxx) * naao);
        elg_write_reals(ELGVEC_UNIT, aregb.data(), int64_t(jxx) * naao);
        elg_write_reals(ELGVEC_UNIT, breg.data(), int64_t(jww) * naao);
        elg_write_reals(ELGVEC_UNIT, bregb.data(), int64_t(jww) * naao);
        elg_write_reals(ELGVEC_UNIT, da.data(), int64_t(m) * (m + 1) / 2);
        elg_write_reals(ELGVEC_UNIT, db.data(), int64_t(m) * (m + 1) / 2);
        // On a cut chain the cut occupied orbitals of both spins stay frozen.
        if (ELGIDX.cut != 0) {
            elg_write_reals(ELGVEC_UNIT, CUT_CHAIN.da.data(), int64_t(CUT_CHAIN.da.size()));
            elg_write_reals(ELGVEC_UNIT, CUT_CHAIN.dab.data(), int64_t(CUT_CHAIN.dab.size()));
        }
    } else {
        elg_write_reals(ELGVEC_UNIT, areg.data(), int64_t(jxx) * naao);
        elg_write_reals(ELGVEC_UNIT, breg.data(), int64_t(jww) * naao);
        // The leading (num - nhb) block of the density, which the next step keeps; ROHF: the
        // beta density's block after the alpha one.
        const int m = num - k.nhb;
        elg_write_reals(ELGVEC_UNIT, da.data(), int64_t(m) * (m + 1) / 2);
        if (k.rohf) elg_write_reals(ELGVEC_UNIT, db.data(), int64_t(m) * (m + 1) / 2);
        // The cut occupied orbitals stay frozen: the next step adds their density again (ROHF:
        // each spin's).
        if (ELGIDX.cut != 0) elg_write_reals(ELGVEC_UNIT, CUT_CHAIN.da.data(), int64_t(CUT_CHAIN.da.size()));
        if (ELGIDX.cut != 0 && k.rohf)
            elg_write_reals(ELGVEC_UNIT, CUT_CHAIN.dab.data(), int64_t(CUT_CHAIN.dab.size()));
    }
    seqrew(ELGVEC_UNIT);
}

}  // namespace korvid
