// The response terms of the force constants, the dipole derivatives and the static
// polarisability, and their completion over the point group.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "response/response_internal.h"

namespace korvid {

namespace {

// Position, counted from 1, in a packed lower triangle; the order of the arguments does not
// matter: tri(3,2) = tri(2,3) = 5.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

void rd(double* v, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }
void wr(const double* v, int64_t n, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }

// The p-function matrices of the operations (record 7): P(r,c,k), column-major.
std::vector<double> pmats() {
    // Room for 48 matrices of 9 elements; the whole record is read however many operations are in
    // use.
    std::vector<double> p(432);
    rd(p.data(), 432, 7);
    return p;
}
inline double P(const std::vector<double>& p, int r, int c, int k) { return p[size_t(k - 1) * 9 + size_t(c - 1) * 3 + r - 1]; }

// A representative atom: no operation maps it onto an atom of higher index.
bool representative(int i) {
    for (int k = 1; k <= SYMTRY.nt; ++k)
        if (SYMTRY.mapctr[size_t(i)][size_t(k)] > i) return false;
    return true;
}

// Index of the inverse of operation k (the one whose matrix is the transpose).
int inverse_op(const std::vector<double>& p, int k) {
    for (int q = 1; q <= SYMTRY.nt; ++q) {
        bool same = true;
        for (int r = 1; r <= 3 && same; ++r)
            for (int c = 1; c <= 3 && same; ++c) same = std::fabs(P(p, r, c, q) - P(p, c, r, k)) < 1e-8;
        if (same) return q;
    }
    // With no transpose found within 1e-8 the operation stands for its own inverse, as holds for
    // reflections and twofold rotations.
    return k;
}

}  // namespace

// Takes the AO dipole integrals of records 95 to 97 to the orbital basis and leaves them both in
// dip, l2 values per component, and in records 252 to 254, from which cpfield reads them. It
// therefore has to run before cpfield.
void cpdipmo(const double* c, int num, int nq, double* dip) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> ao(static_cast<size_t>(l2)), wrk(static_cast<size_t>(num));
    for (int x = 0; x < 3; ++x) {
        rd(ao.data(), l2, 95 + x);
        // The record is written with l2 values whatever nq is, so anything tftri leaves untouched
        // must already be zero.
        std::fill(dip + x * l2, dip + (x + 1) * l2, 0.0);
        tftri(dip + x * l2, ao.data(), c, wrk.data(), nq, num, num);
        wr(dip + x * l2, l2, 252 + x);
    }
}

// Appends three field columns to wax behind the ncoord nuclear ones, so wax needs room for ncoord
// + 3 columns of nrot values.
void cpfield(double* wax, int ncoord, int num, int nocc, int nvir) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nrot = int64_t(nocc) * nvir;
    std::vector<double> mu(static_cast<size_t>(l2));
    for (int x = 0; x < 3; ++x) {
        rd(mu.data(), l2, 252 + x);
        double* w = wax + size_t(ncoord + x) * nrot;
        // The occupied index runs fastest. With nocc = 5, a = 2 and i = 3 the target is element 7
        // of the column and the source is tri(7,3) = 24.
        for (int a = 1; a <= nvir; ++a)
            for (int i = 1; i <= nocc; ++i) w[size_t(a - 1) * nocc + i - 1] = 4.0 * mu[size_t(tri(nocc + a, i) - 1)];
    }
}

// Contracts the solved responses ya with the perturbations wax for the force constants and with
// the orbital dipoles for the other two properties. The force constants are added to fcm, while
// ddm is overwritten; the polarisability goes straight to record 251.
void cpwab3(double* fcm, const double* wax, const double* ya, const double* dip, double* ddm, int64_t nrot,
            int ncoord, int npert, int64_t l2, int nocc, int nvir, bool polar) {
    (void)npert;
    for (int b = 0; b < ncoord; ++b)
        for (int a = 0; a < ncoord; ++a) {
            double s = 0;
            const double* wa = wax + size_t(a) * nrot;
            const double* yb = ya + size_t(b) * nrot;
            for (int64_t r = 0; r < nrot; ++r) s += wa[r] * yb[r];
            fcm[size_t(b) * ncoord + a] += s;
        }
    // -4 sum_ai mu^c(a,i) y(a,i)
    auto contract = [&](int c, const double* y) {
        const double* mu = dip + size_t(c) * l2;
        double s = 0;
        for (int a = 1; a <= nvir; ++a)
            for (int i = 1; i <= nocc; ++i) s += mu[size_t(tri(nocc + a, i) - 1)] * y[size_t(a - 1) * nocc + i - 1];
        return -4.0 * s;
    };
    for (int k = 0; k < ncoord; ++k)
        for (int c = 0; c < 3; ++c) ddm[size_t(k) * 3 + c] = contract(c, ya + size_t(k) * nrot);
    if (!polar) return;
    std::array<double, 6> alpha{};
    int m = 0;
    // Packed lower triangle in the order xx, yx, yy, zx, zy, zz. The field solutions sit behind
    // the nuclear ones, so ya must hold ncoord + 3 columns when polar is set.
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d <= c; ++d) alpha[size_t(m++)] = contract(d, ya + size_t(ncoord + c) * nrot);
    wr(alpha.data(), 6, 251);
}

// Unpacks 3 by 3 blocks stored for atom pairs A >= B, with d fastest. For A = 2, B = 1, c = 1, d =
// 3 the source is element 11 and the target is row 4, column 3. It assigns rather than adds, so it
// must come before cpwab3, whose terms it would otherwise wipe out.
void cpwab0(double* fcm, const double* packed, int nat) {
    const int n = 3 * nat;
    for (int A = 1; A <= nat; ++A)
        for (int B = 1; B <= A; ++B) {
            const int64_t pr = int64_t(A) * (A - 1) / 2 + B;
            for (int c = 1; c <= 3; ++c)
                for (int d = 1; d <= 3; ++d) {
                    const double v = packed[size_t(9 * (pr - 1) + 3 * (c - 1) + d - 1)];
                    const int r = 3 * (A - 1) + c, q = 3 * (B - 1) + d;
                    fcm[size_t(q - 1) * n + r - 1] = v;
                    // In a diagonal block (A = B) the orders (c,d) and (d,c) hit the same two
                    // elements; the later one, with c > d, stays.
                    fcm[size_t(r - 1) * n + q - 1] = v;
                }
        }
}

void cpfcm(const double* fcm, int nat) {
    if (!PAR.maswrk) return;
    const int n = 3 * nat;
    const char* lab[3] = {"D/DX", "D/DY", "D/DZ"};
    fwrite(6, "(/,' --- HESSIAN --- ')");
    // Three atoms, nine columns, per panel: four atoms give a panel for atoms 1 to 3 and one for
    // atom 4 alone.
    for (int a0 = 1; a0 <= nat; a0 += 3) {
        const int a1 = std::min(nat, a0 + 2);
        std::string head = "     ATOM";
        for (int a = a0; a <= a1; ++a) {
            char b[16];
            std::snprintf(b, sizeof b, "%2d", a);
            head += std::string(19, ' ') + b + std::string(15, ' ');
        }
        fwrite(6, "(/,A,/)", head);
        std::string lh(9, ' ');
        for (int q = 3 * (a0 - 1); q < 3 * a1; ++q) lh += std::string(6, ' ') + lab[q % 3] + "  ";
        fwrite(6, "(A,/)", lh);
        for (int r = 0; r < n; ++r) {
            std::vector<double> row;
            for (int q = 3 * (a0 - 1); q < 3 * a1; ++q) row.push_back(fcm[size_t(q) * n + r]);
            std::string line = "     " + std::string(lab[r % 3]);
            for (double v : row) {
                char b[16];
                std::snprintf(b, sizeof b, "%12.7f", v);
                line += b;
            }
            fwrite(6, "(A)", line);
        }
    }
    fwrite(6, "(1X)");
}

// Completes the matrix in three steps: the block columns of the representative atoms are carried
// to their images, the result is made symmetric, and the blocks are averaged over the group. On
// entry just the columns of representative atoms need to be filled.
void cpsym(double* fcm, int n) {
    const int nat = n / 3, nt = SYMTRY.nt;
    const std::vector<double> p = pmats();
    auto block = [&](int A, int B, double* b) {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) b[c * 3 + r] = fcm[size_t(3 * (B - 1) + c) * n + 3 * (A - 1) + r];
    };
    auto store = [&](int A, int B, const double* b) {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) fcm[size_t(3 * (B - 1) + c) * n + 3 * (A - 1) + r] = b[c * 3 + r];
    };
    // Q^T B Q with Q = P(k): out(r,c) = sum_st P(s,r) B(s,t) P(t,c)
    auto rotate = [&](const double* b, int k, double* out) {
        for (int c = 1; c <= 3; ++c)
            for (int r = 1; r <= 3; ++r) {
                double s = 0;
                for (int u = 1; u <= 3; ++u)
                    for (int t = 1; t <= 3; ++t) s += P(p, u, r, k) * b[(t - 1) * 3 + u - 1] * P(p, t, c, k);
                out[(c - 1) * 3 + r - 1] = s;
            }
    };
    double b[9], o[9];
    for (int I = 1; I <= nat; ++I) {
        if (!representative(I)) continue;
        for (int J = 1; J <= nat; ++J) {
            block(J, I, b);
            for (int k = 1; k <= nt; ++k) {
                // rotate forms Q^T B Q, so the matrix of the inverse operation, P(k)^T, is needed
                // to get the forward image P(k) B P(k)^T that belongs to the mapped atoms.
                rotate(b, inverse_op(p, k), o);
                store(SYMTRY.mapctr[size_t(J)][size_t(k)], SYMTRY.mapctr[size_t(I)][size_t(k)], o);
            }
        }
    }
    // The first step fills whole columns independently, so the two triangles need not agree until
    // they are averaged here.
    for (int r = 0; r < n; ++r)
        for (int c = r; c < n; ++c) {
            const double v = 0.5 * (fcm[size_t(c) * n + r] + fcm[size_t(r) * n + c]);
            fcm[size_t(c) * n + r] = fcm[size_t(r) * n + c] = v;
        }
    if (nt <= 1) return;
    for (int X = 1; X <= nat; ++X)
        for (int Y = 1; Y <= nat; ++Y) {
            // Here the images are brought back: rotate with k itself undoes the forward rotation,
            // so all nt blocks are in the frame of (X,Y) when they are averaged. All are read
            // before the mean is stored over them.
            double a[9] = {0};
            for (int k = 1; k <= nt; ++k) {
                block(SYMTRY.mapctr[size_t(X)][size_t(k)], SYMTRY.mapctr[size_t(Y)][size_t(k)], b);
                rotate(b, k, o);
                for (int q = 0; q < 9; ++q) a[q] += o[q] / nt;
            }
            for (int k = 1; k <= nt; ++k) {
                rotate(a, inverse_op(p, k), o);
                store(SYMTRY.mapctr[size_t(X)][size_t(k)], SYMTRY.mapctr[size_t(Y)][size_t(k)], o);
            }
        }
}

// Works on record 34 in place: reads it, fills the atoms that are images of a representative,
// scales, and writes it back. A second call would apply the scale factor again.
void cpsddm(int ncoord) {
    const int nat = ncoord / 3;
    std::vector<double> d(size_t(9) * nat);
    rd(d.data(), 9 * nat, 34);
    if (OUTPUT.nprint == 1 && PAR.maswrk) {
        fwrite(6, "(/,' RAW DIPOLE DERIVATIVE MATRIX')");
        for (int q = 0; q < ncoord; ++q) fwrite(6, "(3E15.6)", d[size_t(3 * q)], d[size_t(3 * q + 1)], d[size_t(3 * q + 2)]);
    }
    if (SYMTRY.nt > 1) {
        const std::vector<double> p = pmats();
        std::vector<int> done(size_t(nat + 1), 0);
        // Representatives keep their values as read. Any other atom is taken from the first
        // operation that reaches it, and the mark stops later operations from computing it again.
        for (int i = 1; i <= nat; ++i) done[size_t(i)] = representative(i) ? 1 : 0;
        for (int i = 1; i <= nat; ++i) {
            if (!representative(i)) continue;
            for (int k = 1; k <= SYMTRY.nt; ++k) {
                const int j = SYMTRY.mapctr[size_t(i)][size_t(k)];
                if (done[size_t(j)]) continue;
                // D_j = P(k) D_i P(k)^T, D(c, e) at (3(A-1)+e-1)*3 + c-1
                const double* di = d.data() + size_t(9) * (i - 1);
                double* dj = d.data() + size_t(9) * (j - 1);
                for (int e = 1; e <= 3; ++e)
                    for (int c = 1; c <= 3; ++c) {
                        double s = 0;
                        for (int u = 1; u <= 3; ++u)
                            for (int t = 1; t <= 3; ++t) s += P(p, c, u, k) * di[(t - 1) * 3 + u - 1] * P(p, e, t, k);
                        dj[(e - 1) * 3 + c - 1] = s;
                    }
                done[size_t(j)] = 1;
            }
        }
    }
    for (double& v : d) {
        v *= 4.803242;
        // The cutoff applies to the scaled values, after the multiplication.
        if (std::fabs(v) < 1.0e-9) v = 0.0;
    }
    wr(d.data(), 9 * nat, 34);
}

}  // namespace korvid
