// The small pieces the completely renormalised triples corrections take from the ground state:
// diagonal elements of H-bar (MMPP records 1 to 5) and of the bare Hamiltonian (records 6 to 8) in
// the index patterns of the triples denominators, and two t2-integral contractions (MMHPP records
// 1 and 2).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"

namespace korvid {

namespace {

// Cuts small slices out of four-index arrays and writes them as records that other code can read
// back without the full arrays. The three entry points share no memory: bar3 writes to
// EOMFIL.unit[11], while denr3 and denci3 fill separate record numbers of EOMFIL.unit[10]. denr3
// first reads one-body and NO^4 records from EOMFIL.unit[5], so those must exist before it runs.
// Arrays are zero-based with the first index fastest, and records holding two variants store them
// back to back, the second starting at half the record length.
struct Dims {
    int64_t o, u, ou, o2, u2, o3, u3, n2;
    Dims(int no, int nu) : o(no), u(nu), ou(o * u), o2(o * o), u2(u * u), o3(o2 * o), u3(u2 * u), n2(ou * ou) {}
    // Offset of (i,a,b,j), i fastest. With o=2 and u=3, d(1,2,0,1) = 1 + 2*(2 + 3*(0 + 3*1)) = 23,
    // inside n2 = 36.
    size_t d(int64_t i, int64_t a, int64_t b, int64_t j) const { return size_t(i + o * (a + u * (b + u * j))); }
};

void read_doubles(const Dims& z, int code, std::vector<double>& x) {
    // Sized here, so callers may pass an empty vector.
    x.assign(size_t(z.n2), 0.0);
    std::vector<double> buf(size_t(z.u2 * z.o));
    ro2hpp(code, int(z.o), int(z.u), buf.data(), x.data());
}

// The pair pieces of one NO^4 array: (i,j,i,j), then (i,j,j,i).
std::vector<double> pair_pieces(const Dims& z, const std::vector<double>& h4) {
    std::vector<double> p(size_t(2 * z.o2));
    for (int64_t j = 0; j < z.o; ++j)
        for (int64_t i = 0; i < z.o; ++i) {
            // With o=3, i=1, j=2 this takes h4[70] into p[7], and the exchanged piece takes h4[52]
            // into p[16]. For i=j both pieces hold the same element.
            p[size_t(i + z.o * j)] = h4[size_t(i + z.o * (j + z.o * (i + z.o * j)))];
            p[size_t(z.o2 + i + z.o * j)] = h4[size_t(i + z.o * (j + z.o * (j + z.o * i)))];
        }
    return p;
}

// Column c of the two virtual pair pieces from the NU^3 record of c: (b,c,b), then (c,b,b).
void pair_column(const Dims& z, int64_t c, const std::vector<double>& rec, std::vector<double>& p) {
    // Needs p already sized to 2*NU^2. One call fills a single column in each half, so p is
    // complete after c has run over all virtuals.
    for (int64_t b = 0; b < z.u; ++b) {
        p[size_t(b + z.u * c)] = rec[size_t(b + z.u * (c + z.u * b))];
        p[size_t(z.u2 + b + z.u * c)] = rec[size_t(c + z.u * (b + z.u * b))];
    }
}

// The particle-hole pieces (i,a,a,i) of two doubles arrays, one after the other.
std::vector<double> ph_pieces(const Dims& z, const std::vector<double>& x1, const std::vector<double>& x2) {
    // The argument order fixes the record layout: x1 lands in the first half, x2 from offset NO*NU
    // on.
    std::vector<double> p(size_t(2 * z.ou));
    for (int64_t a = 0; a < z.u; ++a)
        for (int64_t i = 0; i < z.o; ++i) {
            p[size_t(i + z.o * a)] = x1[z.d(i, a, a, i)];
            p[size_t(z.ou + i + z.o * a)] = x2[z.d(i, a, a, i)];
        }
    return p;
}

}  // namespace

void bar3(int no, int nu) {
    const Dims z(no, nu);
    std::vector<double> t2(static_cast<size_t>(z.n2)), v;
    ro2(1, no, nu, t2.data());
    read_doubles(z, 1, v);
    std::vector<double> x(size_t(2 * z.o * z.u2), 0.0), y(size_t(2 * z.o2 * z.u), 0.0);
    // Half lengths of the two records, and so the offsets of their second variants: 18 and 12 for
    // no=2, nu=3.
    const int64_t hx = z.o * z.u2, hy = z.o2 * z.u;
    for (int64_t a = 0; a < z.u; ++a)
        for (int64_t c = 0; c < z.u; ++c)
            for (int64_t k = 0; k < z.o; ++k) {
                double s1 = 0.0, s2 = 0.0;
                for (int64_t m = 0; m < z.o; ++m) {
                    // One integral serves both sums, which differ in whether t2 has its virtual
                    // indices a and c exchanged.
                    const double w = v[z.d(m, c, a, k)];
                    s1 += w * t2[z.d(m, a, c, k)];
                    s2 += w * t2[z.d(m, c, a, k)];
                }
                x[size_t(a + z.u * (c + z.u * k))] = s1;
                x[size_t(hx + a + z.u * (c + z.u * k))] = s2;
            }
    for (int64_t a = 0; a < z.u; ++a)
        for (int64_t i = 0; i < z.o; ++i)
            for (int64_t j = 0; j < z.o; ++j) {
                double s1 = 0.0, s2 = 0.0;
                for (int64_t e = 0; e < z.u; ++e) {
                    // Same scheme with a virtual summed: the result is indexed (a,i,j), and the
                    // two t2 factors differ by exchanging e and a.
                    const double w = v[z.d(j, a, e, i)];
                    s1 += w * t2[z.d(i, e, a, j)];
                    s2 += w * t2[z.d(i, a, e, j)];
                }
                y[size_t(a + z.u * (i + z.o * j))] = s1;
                y[size_t(hy + a + z.u * (i + z.o * j))] = s2;
            }
    wccfl(EOMFIL.unit[11], 1, 2 * hx, x.data());
    wccfl(EOMFIL.unit[11], 2, 2 * hy, y.data());
}

void denr3(int no, int nu, const double* eo, const double* ev) {
    const Dims z(no, nu);
    std::vector<double> foo(static_cast<size_t>(z.o2)), fvv(static_cast<size_t>(z.u2)), h4(size_t(z.o2 * z.o2));
    rccfl(EOMFIL.unit[5], 1, z.o2, foo.data());
    rccfl(EOMFIL.unit[5], 2, z.u2, fvv.data());
    rccfl(EOMFIL.unit[5], 3, z.o2 * z.o2, h4.data());
    std::vector<double> d_o(static_cast<size_t>(z.o)), d_v(static_cast<size_t>(z.u));
    // The stored matrices lack the orbital energies, so they are added to the diagonal, whose
    // elements lie NO+1 apart.
    for (int64_t i = 0; i < z.o; ++i) d_o[size_t(i)] = eo[i] + foo[size_t(i + z.o * i)];
    for (int64_t a = 0; a < z.u; ++a) d_v[size_t(a)] = ev[a] + fvv[size_t(a + z.u * a)];
    const std::vector<double> ho = pair_pieces(z, h4);
    std::vector<double> w6(static_cast<size_t>(z.n2)), w7(static_cast<size_t>(z.n2));
    ro2(6, no, nu, w6.data());
    ro2(7, no, nu, w7.data());
    // The array read with code 7 goes first, ahead of code 6; swapping them would exchange the
    // halves of record 5.
    const std::vector<double> dd = ph_pieces(z, w7, w6);
    std::vector<double> pv(size_t(2 * z.u2)), rec(static_cast<size_t>(z.u3));
    // One NU^3 record is held at a time, so the full NU^4 array is never in memory. Record numbers
    // count from 1, columns from 0.
    for (int64_t c = 0; c < z.u; ++c) {
        rdvppi(c + 1, nu, rec.data());
        pair_column(z, c, rec, pv);
    }
    const int mmpp = EOMFIL.unit[10];
    // Virtual pairs come before occupied pairs here, and denci3 keeps that order in records 6 and
    // 7.
    wccfl(mmpp, 1, z.o, d_o.data());
    wccfl(mmpp, 2, z.u, d_v.data());
    wccfl(mmpp, 3, 2 * z.u2, pv.data());
    wccfl(mmpp, 4, 2 * z.o2, ho.data());
    wccfl(mmpp, 5, 2 * z.ou, dd.data());
}

void denci3(int no, int nu) {
    const Dims z(no, nu);
    // The scratch takes the larger cube, so either orbital count may be the bigger one.
    std::vector<double> o4(size_t(z.o2 * z.o2)), buf(size_t(std::max(z.u3, z.o3)));
    rdov4(1, nu, no, buf.data(), o4.data());
    const std::vector<double> oo = pair_pieces(z, o4);
    std::vector<double> k, v;
    read_doubles(z, 2, k);
    read_doubles(z, 1, v);
    // Code 2 fills the first half of record 8 and code 1 the second.
    const std::vector<double> kv = ph_pieces(z, k, v);
    std::vector<double> qv(size_t(2 * z.u2)), rec(static_cast<size_t>(z.u3));
    for (int64_t c = 0; c < z.u; ++c) {
        rdvpp(int(c + 1), no, nu, rec.data());
        pair_column(z, c, rec, qv);
    }
    const int mmpp = EOMFIL.unit[10];
    // Numbering continues after the five records of denr3, so neither routine overwrites the
    // other's.
    wccfl(mmpp, 6, 2 * z.u2, qv.data());
    wccfl(mmpp, 7, 2 * z.o2, oo.data());
    wccfl(mmpp, 8, 2 * z.ou, kv.data());
}

}  // namespace korvid
