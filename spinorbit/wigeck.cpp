// Spin-orbit matrix elements by the Wigner-Eckart theorem.
#include "spinorbit/wigeck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/symmetry.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "core/tables.h"
#include "spinorbit/symscr.h"

namespace korvid {

namespace {

// Matrices are stored by columns and addressed from 1, so with n = 4 the element (2, 3) sits at
// 2*4 + 1 = 9. The conversion to size_t comes before the product, which keeps large dimensions
// from overflowing int.
size_t at(int i, int j, int n) { return size_t(j - 1) * size_t(n) + size_t(i - 1); }

// <1 -q; S2 M2 | S1 M1>, spins doubled.
double coef(int q, int twos1, int twom1, int twos2, int twom2) {
    // Vanishes unless M1 = M2 - q, so q = 0 joins equal projections and q = 1 a bra one unit below
    // its ket.
    return clebsch(2, twos2, -2 * q, twom2, twos1, twom1);
}

// Positions of the first computed element of a pair (Data model table).
void base_positions(const SoBasis& b, int m1, int s1, int m2, int s2, int q, bool samespin, int& rb, int& cb) {
    rb = so_position(b.mult, b.nstate, m1, s1, 1);
    cb = so_position(b.mult, b.nstate, m2, s2, 1);
    // One position further down means Ms lower by one. These shifts must agree with
    // computed_projections: for equal spins and q = 1 the bra starts at S - 1, and for unequal
    // spins and q = 0 the ket starts at S2 - 1.
    if (samespin && q == 1) rb += 1;
    if (!samespin) cb += 1 - q;
}

// Ms values of the computed element (Data model table).
void computed_projections(int twos1, int twos2, int q, bool samespin, int& twom1, int& twom2) {
    // Each choice keeps M1 = M2 - q, which for unequal spins requires the ket to have the larger
    // spin, S2 = S1 + 1. Doubled values: two triplets with q = 1 give 0 and 2, a singlet bra with
    // a triplet ket and q = 0 gives 0 and 0.
    if (samespin) {
        twom1 = q == 0 ? twos1 : twos1 - 2;
        twom2 = twos2;
    } else {
        twom1 = twos1;
        twom2 = q == 0 ? twos2 - 2 : twos2;
    }
}

// The six integers are printed in the order in which clebsch takes them, so format must have room
// for exactly six. The abort is outside the master test because every process has to stop.
void pole(const char* format, int q, int twos1, int twom1, int twos2, int twom2) {
    if (PAR.maswrk) fwrite(IOFILE.iw, format, 2, twos2, -2 * q, twom2, twos1, twom1);
    abrt();
}

void blank_line(int unit, int mode) {
    if (PAR.maswrk && mode >= 0) lwrite(unit);
}

}  // namespace

// Appends the component number k to a four-character label that has no terminating null. "E" with
// k = 2 becomes "E:2", while "E1G" becomes "E1G:" and the digit goes to extra, which the caller
// must print right after the label. One-dimensional representations keep their label unchanged.
void mimeit(char* label, char& extra, int k, int dim) {
    extra = ' ';
    if (dim <= 1) return;
    // p ends as the label's length without trailing blanks, but at least 1, so a blank label still
    // keeps its first place.
    int p = 4;
    while (p > 1 && label[p - 1] == ' ') --p;
    if (p == 4) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw,
                   "(/,1X,'THE LABEL ',A4,' OF A DEGENERATE REPRESENTATION HAS NO ROOM FOR ITS COMPONENT NUMBER.')",
                   std::string(label, 4));
        abrt();
    }
    label[p] = ':';
    // A single digit is all that fits, so component 10 would show as 0.
    const char digit = char('0' + k % 10);
    if (p <= 2)
        label[p + 1] = digit;
    else
        extra = digit;
}

// Prints one element, or one <R> vector when rform is not 0. In mode, a negative value silences
// everything, bit 2 drops lines whose values are all below 1e-4, and bit 1 names states by number
// instead of by representation. Spins and projections arrive doubled and are halved for print.
void mimeout(const SoBasis& b, int s1, int twos1, int twom1, int m1, int s2, int twos2, int twom2, int m2, double v1,
             double v2, double v3, char l1, char l2, char l3, int mode, int rform) {
    if (!PAR.maswrk || mode < 0) return;
    // v3 takes part in the test only for <R>; for a matrix element v1 and v2 are the real and
    // imaginary parts and v3 is not printed.
    if ((mode & 2) && std::abs(v1) < 1e-4 && std::abs(v2) < 1e-4 && (rform == 0 || std::abs(v3) < 1e-4)) return;
    const int iw = IOFILE.iw;
    const std::string c1(1, l1), c2(1, l2), c3(1, l3);
    if (mode & 1) {
        if (rform == 0)
            fwrite(iw,
                   "(1X,'<NST=',I2,',S=',F3.1,',MS=',F4.1,'|HSO|NST=',I2,',S=',F3.1,',MS=',F4.1,'> =',2F11.4,'I',4X,"
                   "'[',A1,']')",
                   s1, 0.5 * twos1, 0.5 * twom1, s2, 0.5 * twos2, 0.5 * twom2, v1, v2, c1);
        else
            fwrite(iw, "(3X,'<NST=',I2,',S=',F3.1,'|R|NST=',I2,',S=',F3.1,'>=',3F13.4,1X,'[',3A1,']')", s1, 0.5 * twos1,
                   s2, 0.5 * twos2, v1, v2, v3, c1, c2, c3);
        return;
    }
    // The representation of each state, its number within it and its completed label.
    struct Lab {
        int num;
        char label[4];
        char extra;
    };
    auto lab = [&](int m, int s) {
        Lab r{};
        const size_t k = size_t(s - 1) + size_t(b.mxst) * size_t(m - 1);
        const int ir = b.irrep[k], run = b.numin[k];
        if (ir < 1 || ir > SYMBLK.nirred) {
            r.num = run;
            std::copy_n("??  ", 4, r.label);
            r.extra = ' ';
            return r;
        }
        const int d = std::max(1, int(SYMREP.dim[size_t(ir)]));
        // The running number counts components, so it is split by the dimension: run = 5 with d =
        // 2 is the first component of the third set, since 4/2 + 1 = 3 and 4%2 + 1 = 1.
        r.num = (run - 1) / d + 1;
        std::copy_n(SYMREP.label[size_t(ir)].c, 4, r.label);
        mimeit(r.label, r.extra, (run - 1) % d + 1, d);
        return r;
    };
    const Lab a = lab(m1, s1), z = lab(m2, s2);
    const std::string la(a.label, 4), lz(z.label, 4), ea(1, a.extra), ez(1, z.extra);
    if (rform == 0)
        fwrite(iw,
               "(1X,'<',I2,'-',I1,A4,A1,'(MS=',F4.1,')|HSO|',I2,'-',I1,A4,A1,'(MS=',F4.1,')> =',2F11.4,'I',4X,'[',A1,"
               "']')",
               a.num, twos1 + 1, la, ea, 0.5 * twom1, z.num, twos2 + 1, lz, ez, 0.5 * twom2, v1, v2, c1);
    else
        fwrite(iw, "(3X,'<',I2,'-',I1,A4,A1,'|R|',I2,'-',I1,A4,A1,'> =',3F13.4,1X,'[',3A1,']')", a.num, twos1 + 1, la,
               ea, z.num, twos2 + 1, lz, ez, v1, v2, v3, c1, c2, c3);
}

// Prints the parts of the element that mimeout has just shown. kind 1 gives the one- and
// two-electron parts, kind 2 the MP2 part alone, and other kinds print nothing.
void mime2(bool asis, bool samespin, cplx one, cplx two, int mode, int kind) {
    // A negative print mode silences the element lines, and so the parts that belong to them.
    if (!PAR.maswrk || mode < 0) return;
    if ((mode & 2) && std::abs(one + two) < 1e-4) return;
    // A partner element is the conjugate of the computed one, with a minus sign for equal spins.
    // The parts must go through the same change as the element or they would not add up to the
    // value printed above them.
    if (!asis) {
        one = samespin ? -std::conj(one) : std::conj(one);
        two = samespin ? -std::conj(two) : std::conj(two);
    }
    const int iw = IOFILE.iw;
    if (kind == 1)
        fwrite(iw, "(1X,'1-EL. CONTRIBUTION(CM-1)    ',2F11.4,'I',/,1X,'2-EL. CONTRIBUTION(CM-1)    ',2F11.4,'I')",
               one.real(), one.imag(), two.real(), two.imag());
    else if (kind == 2)
        fwrite(iw, "(1X,'1-EL. MP2 CONTRIB.(CM-1)    ',2F11.4,'I')", one.real(), one.imag());
}

// Divides the computed element by its Clebsch-Gordan coefficient to get a reduced element free of
// Ms, then multiplies by the coefficient of each other projection to fill the whole block of h.
// For two triplets and q = 0 the coefficients stand as 1 : 0 : -1, so an element E at Ms = 1 gives
// 0 at Ms = 0 and -E at Ms = -1.
void propagate(const SoBasis& b, int m1, int m2, int s1, int s2, int twos1, int twom1, int twos2, int twom2, cplx efull,
               cplx eone, int n, cplx* h, SoCounts& cnt, bool usefull, bool allowed, int nosym, int mode, double& sfull,
               double& sone, double hsotol, bool samespin) {
    const int q = SPINFO.icomp;
    int rb = 0, cb = 0;
    base_positions(b, m1, s1, m2, s2, q, samespin, rb, cb);
    double c0 = coef(q, twos1, twom1, twos2, twom2);
    // A vanishing coefficient leaves the reduced element undefined. The run stops unless NOSYM is
    // at least 2, in which case 1 replaces the divisor to avoid dividing by zero.
    if (std::abs(c0) < 1e-10) {
        if (nosym < 2)
            pole(
                "(/,1X,'YOU HAVE ENCOUNTERED A POLE IN THE ALGORITHM.',/,1X,"
                "'IT CANNOT OCCUR FOR MULTIPLICITIES LESS THAN AT LEAST 16:',6I3,/)",
                q, twos1, twom1, twos2, twom2);
        c0 = 1;
    }
    const cplx rf = efull / c0, r1 = eone / c0, r2 = rf - r1;
    // usefull decides whether h receives the full operator or the one-electron part; the printed
    // parts r1 and r2 do not depend on it.
    const cplx r = usefull ? rf : r1;
    char letter = allowed ? 'C' : 'Z';
    const int iw = IOFILE.iw;
    const int mult1 = b.mult[m1 - 1], mult2 = b.mult[m2 - 1];
    // Both projections go down together and the walk ends when either would pass -S. Two triplets
    // with q = 1 start at doubled values 0 and 2, continue with -2 and 0, and stop there.
    for (int i = 0; twom1 - 2 * i >= -twos1 && twom2 - 2 * i >= -twos2; ++i) {
        // The step i = 0 holds the computed element, so it is not counted as work saved by the
        // theorem.
        if (i >= 1) cnt.nwe += q == 1 ? 2 : 1;
        const double ci = coef(q, twos1, twom1 - 2 * i, twos2, twom2 - 2 * i);
        const cplx f = ci * r;
        // The printed letter tells where a value comes from: C or Z for the computed element by
        // symmetry, W for a zero coefficient, P for the elements propagated after it.
        if (std::abs(ci) <= 1e-10) letter = 'W';
        for (int part = 0; part < (q == 1 ? 2 : 1); ++part) {
            int row = rb + i, col = cb + i, pm1 = twom1 - 2 * i, pm2 = twom2 - 2 * i;
            cplx v = f;
            if (part == 1) {
                if (samespin) {
                    // For equal spins the q = 1 partner swaps the two projections: <0|H|1> at (rb,
                    // cb) leads to <1|H|0> at (rb - 1, cb + 1), with the value -conj(f).
                    row = rb + i - 1, col = cb + i + 1, pm1 = twom2 - 2 * i, pm2 = twom1 - 2 * i;
                    v = -std::conj(f);
                } else {
                    // For unequal spins the partner has both projections negated, so its position
                    // is counted from the bottom of each multiplet. Singlet with triplet: the
                    // element at ket Ms = 1 gives the one at ket Ms = -1, two columns further on.
                    row = rb + mult1 - 1 - i, col = cb + mult2 - 1 - i, pm1 = 2 * i - twom1, pm2 = 2 * i - twom2;
                    v = std::conj(f);
                }
            }
            blank_line(iw, mode);
            mimeout(b, s1, twos1, pm1, m1, s2, twos2, pm2, m2, v.real(), v.imag(), 0, letter, ' ', ' ', mode, 0);
            if (std::abs(v) > hsotol && !allowed) {
                if (PAR.maswrk)
                    fwrite(iw, "(1X,'THE ABOVE MATRIX ELEMENT OF ZERO BY SYMMETRY IS ',2F14.8,'I',/)", v.real(),
                           v.imag());
                ++cnt.nforb;
            }
            mime2(part == 0, samespin, ci * r1, ci * r2, mode, 1);
            // An element of a state with itself (NOSYM > 1) on the diagonal joins the energy there.
            if (row == col) {
                h[at(row, col, n)] += v;
            } else {
                // These cells are assigned, not accumulated, and both triangles are written
                // together so that h stays Hermitian.
                h[at(row, col, n)] = v;
                h[at(col, row, n)] = std::conj(v);
            }
            sfull += std::norm(v);
            // sone collects the one-electron strength even when v holds the full element, so the
            // two sums can be compared.
            sone += ci * ci * std::norm(r1);
            letter = 'P';
        }
    }
}

// Does the work of propagate for up to two operator matrices at once and also stores the Lz and
// <R> values of the pair. It adds to hmat, sfull and sone, so the caller has to set them before
// the first pair. red is scratch space for nmat values.
void propzeff(const SoBasis& b, const ZeffPair& p, cplx* red, SoCounts& cnt, int nosym, int mode, int n, int lds,
              int nmat, cplx* hmat, double* d, double* lz, double* sfull, double* sone, double hsotol) {
    const int q = p.q;
    const int twos1 = b.mult[p.m1 - 1] - 1, twos2 = b.mult[p.m2 - 1] - 1;
    int twom1 = 0, twom2 = 0, rb = 0, cb = 0;
    computed_projections(twos1, twos2, q, p.samespin, twom1, twom2);
    base_positions(b, p.m1, p.s1, p.m2, p.s2, q, p.samespin, rb, cb);
    const int twosmin = std::min(twos1, twos2);
    const bool singlets = twos1 == 0 && twos2 == 0;
    double c0 = 1;
    if (!singlets) {
        // The divisor is the q = 0 coefficient at Ms = min(S1, S2) for both values of q, so the q
        // = 1 input must be given on that same scale. Two singlets have no such coefficient (1 and
        // 0 cannot couple to 0), hence they skip the division.
        c0 = clebsch(2, twos2, 0, twosmin, twos1, twosmin);
        if (std::abs(c0) < 1e-10) {
            if (nosym == 0)
                pole(
                    "(/,1X,'YOU HAVE ENCOUNTERED A POLE IN THE ALGORITHM.',/,1X,'CLEBSCH',6I3,'IS ZERO. "
                    "CONTRAFUSED.',/)",
                    0, twos1, twosmin, twos2, twosmin);
            c0 = 1;
        }
    }
    const cplx rt = p.etot / c0;
    for (int k = 0; k < nmat; ++k) red[k] = p.emat[k] / c0;
    // What remains of the total after the one-electron matrices are taken out is the two-electron
    // part, used for printing.
    cplx r2 = rt - red[0];
    if (nmat > 1) r2 -= red[1];

    if (p.allowed || nosym > 0) {
        ++cnt.ncalc;
        if (std::abs(p.etot) < hsotol) ++cnt.nzero;
    }
    // Spin-free running numbers of the bra and the ket.
    int k1 = p.s1, k2 = p.s2;
    // The number runs through the blocks in order: with 3 states in block 1, state 1 of block 2 is
    // number 4. Multiplicity plays no part, so these indices belong to the lds-sized arrays and
    // not to hmat.
    for (int m = 1; m < p.m1; ++m) k1 += b.nstate[m - 1];
    for (int m = 1; m < p.m2; ++m) k2 += b.nstate[m - 1];
    // Lz and <R> do not depend on q, so they are stored on the q = 0 pass alone. Lz is kept
    // antisymmetric, which is why the mirrored element changes sign.
    if (p.lzflag && q == 0) {
        lz[at(k1, k2, lds)] = p.lzv;
        if (k1 != k2) lz[at(k2, k1, lds)] = -p.lzv;
    }
    const int iw = IOFILE.iw;
    if (q == 0 && !p.nor) {
        for (int x = 0; x < 3; ++x) d[size_t(x) + 3 * at(k1, k2, lds)] = p.r[x];
        const double rn = std::sqrt(p.r[0] * p.r[0] + p.r[1] * p.r[1] + p.r[2] * p.r[2]);
        if (PAR.maswrk && !p.rallowed[0] && !p.rallowed[1] && !p.rallowed[2] && rn > hsotol)
            fwrite(iw, "(/,1X,'<R> BELOW OF ZERO BY SYMMETRY IS ',3F14.8)", p.r[0], p.r[1], p.r[2]);
        char l[3];
        // S marks a component that vanishes because the spins differ; C and Z give the verdict of
        // space symmetry.
        for (int x = 0; x < 3; ++x) l[x] = !p.samespin ? 'S' : p.rallowed[x] ? 'C' : 'Z';
        mimeout(b, p.s1, twos1, twos1, p.m1, p.s2, twos2, twos2, p.m2, p.r[0], p.r[1], p.r[2], l[0], l[1], l[2], mode,
                1);
    }

    const bool self = p.m1 == p.m2 && p.s1 == p.s2;
    char letter = p.allowed ? 'C' : 'Z';
    const int mult1 = b.mult[p.m1 - 1], mult2 = b.mult[p.m2 - 1];
    // The last matrix takes the complete element. With nmat = 2 the first takes it without the
    // second one-electron part; with nmat = 1 both pointers name the same matrix.
    cplx* hlast = hmat + size_t(nmat - 1) * size_t(n) * size_t(n);
    for (int i = 0; twom1 - 2 * i >= -twos1 && twom2 - 2 * i >= -twos2; ++i) {
        // For a state with itself and q = 1, the two parts below fall on the same two cells with
        // opposite signs and cancel, so nothing is counted.
        if (i >= 1 && !(self && q == 1)) cnt.nwe += q == 1 ? 2 : 1;
        const double ci = coef(q, twos1, twom1 - 2 * i, twos2, twom2 - 2 * i);
        if (std::abs(ci) <= 1e-10) letter = 'W';
        // With direct set, the total including the two-electron part is propagated; otherwise just
        // the sum of the one-electron matrices.
        const cplx f = p.direct ? ci * rt : nmat > 1 ? ci * (red[0] + red[1]) : ci * red[0];
        const cplx f2 = nmat > 1 ? ci * red[1] : cplx(0, 0);
        for (int part = 0; part < (q == 1 ? 2 : 1); ++part) {
            int row = rb + i, col = cb + i, pm1 = twom1 - 2 * i, pm2 = twom2 - 2 * i;
            cplx v = f, v2 = f2;
            if (part == 1) {
                if (p.samespin) {
                    row = rb + i - 1, col = cb + i + 1, pm1 = twom2 - 2 * i, pm2 = twom1 - 2 * i;
                    v = -std::conj(f), v2 = -std::conj(f2);
                } else {
                    row = rb + mult1 - 1 - i, col = cb + mult2 - 1 - i, pm1 = 2 * i - twom1, pm2 = 2 * i - twom2;
                    v = std::conj(f), v2 = std::conj(f2);
                }
            }
            blank_line(iw, mode);
            mimeout(b, p.s1, twos1, pm1, p.m1, p.s2, twos2, pm2, p.m2, v.real(), v.imag(), 0, letter, ' ', ' ', mode,
                    0);
            if (std::abs(v) > hsotol && !p.allowed) ++cnt.nforb;
            for (int k = 1; k <= nmat; ++k)
                if (p.twopart > 1 || k == 2) mime2(part == 0, p.samespin, ci * red[k - 1], ci * r2, mode, k);
            if (p.twopart > 1) sone[0] += std::pow(ci * std::abs(red[0]), 2);
            if (nmat > 1) sone[1] += std::pow(ci * std::abs(red[0] + red[1]), 2);
            sfull[nmat - 1] += std::norm(v);
            if (nmat > 1) sfull[0] += std::norm(v - v2);
            hlast[at(row, col, n)] += v;
            // A diagonal cell is its own mirror image and would be doubled without this test.
            if (row != col) hlast[at(col, row, n)] += std::conj(v);
            if (nmat > 1) {
                hmat[at(row, col, n)] += v - v2;
                if (row != col) hmat[at(col, row, n)] += std::conj(v - v2);
            }
            letter = 'P';
        }
    }
}

// Runs over the state pairs of two CI blocks, turns the Cartesian integrals into q = 0 and q = 1
// elements and passes each to propzeff.
void sobook(const SoBasis& b, const SobookArgs& a, SoCounts& cnt, int n, int lds, cplx* hmat, double* d, double* lz,
            double* full, double* one, double& emax) {
    const int m1 = a.m1, m2 = a.m2, l = b.mxst, nblk = b.nblk, nmat = a.nmat;
    const bool singlets = b.mult[m1 - 1] == 1 && b.mult[m2 - 1] == 1;
    const double rt2 = std::sqrt(2.0);
    cplx emat[2], red[2];
    for (int s1 = 1; s1 <= b.nstate[m1 - 1]; ++s1) {
        // Within one block s2 starts at s1, so each pair is met once; propzeff supplies the
        // mirrored element.
        for (int s2 = m1 == m2 ? s1 : 1; s2 <= b.nstate[m2 - 1]; ++s2) {
            const size_t pair = size_t(s1 - 1) + size_t(l) * size_t(s2 - 1);
            const uint32_t w1 = b.stsym[size_t(s1 - 1) + size_t(l) * size_t(m1 - 1)];
            const uint32_t w2 = b.stsym[size_t(s2 - 1) + size_t(l) * size_t(m2 - 1)];
            int32_t rallowed[3];
            const int codes[3] = {-1, 1, 0};
            for (int x = 0; x < 3; ++x) rallowed[x] = cisol(w1, codes[x], w2, a.dsym, 0);
            // Each pair of states in each pair of blocks owns nmat consecutive entries of full and
            // one, and both q passes add to the same entries.
            const size_t sums =
                size_t(nmat) * (pair + size_t(l) * size_t(l) * (size_t(m1 - 1) + size_t(nblk) * size_t(m2 - 1)));
            // Two singlets have a single Ms component each, so there is no q = 1 element to form.
            for (int q = 0; q <= (singlets ? 0 : 1); ++q) {
                const bool allowed = cisol(w1, q, w2, a.lsym, q == 1 ? 1 : 0) != 0;
                // Elements that symmetry forbids are not calculated (unless NOSYM asks for them).
                if (!allowed && a.nosym <= 0) ++cnt.nspace;
                // The spherical components of the operator: q = 0 is -i*z and q = 1 is (-y +
                // i*x)/sqrt(2). A vector (1, 0, 0) gives 0 for q = 0 and about 0.707i for q = 1.
                auto element = [&](const double* v) { return q == 0 ? cplx(0, -v[2]) : cplx(-v[1] / rt2, v[0] / rt2); };
                for (int k = 0; k < nmat; ++k)
                    emat[k] = element(a.vso + 3 * (pair + size_t(l) * size_t(l) * size_t(k)));
                cplx etot = element(a.vtwo + 3 * pair) + emat[0];
                if (nmat >= 2) etot += emat[1];
                ZeffPair p;
                p.m1 = m1, p.m2 = m2, p.s1 = s1, p.s2 = s2, p.q = q, p.twopart = a.twopart;
                p.etot = etot, p.emat = emat, p.r = a.vr + 3 * pair;
                p.lzv = a.lzflag ? a.lzarr[pair] : 0.0;
                p.direct = a.direct, p.allowed = allowed, p.nor = a.nor, p.lzflag = a.lzflag, p.samespin = a.samespin;
                p.rallowed = rallowed;
                propzeff(b, p, red, cnt, a.nosym, a.mode, n, lds, nmat, hmat, d, lz, full + sums, one + sums, a.hsotol);
                // Taken from the elements before propagation; sostats scales this maximum into its
                // error estimate.
                emax = std::max(emax, std::abs(etot));
            }
            if (PAR.maswrk && a.mode >= 0 && !(a.mode & 2)) lwrite(a.unit);
        }
    }
}

// Prints without testing for the master process, so the caller has to do that.
void sostats(const SoCounts& c, int nosym, int n, double hsotol, double emax) {
    const int iw = IOFILE.iw;
    // Hermiticity supplies one triangle: n = 4 has 16 elements, 6 of them obtained this way.
    const int64_t n2 = int64_t(n) * n, herm = int64_t(n) * (n - 1) / 2;
    const float pcalc = float(100.0 * double(c.ncalc) / double(n2));
    // With nothing calculated the ratio would be 0/0, so the count itself is used.
    const float pzero = c.ncalc == 0 ? float(100 * c.nzero) : float(100.0 * double(c.nzero) / double(c.ncalc));
    // The remainder makes the table add up to n*n: 16 elements with 3 calculated, 6 by
    // hermiticity, 4 by Wigner-Eckart and 2 zero by space symmetry leave 1.
    const int64_t rest = n2 - c.ncalc - herm - c.nwe - c.nherm - c.nwezero - c.nspace;
    fwrite(iw,
           "(/,1X,'SYMMETRY STATISTICS:',/,1X,I5,' ELEMENTS ACTUALLY CALCULATED (',F3.0,'%)',/,1X,I5,' OF THEM ARE "
           "ZERO (',F4.0,'%) EXTRA WORK)',/,1X,I5,' ELEMENTS OBTAINED BY HERMITICITY OF HSO',/,1X,I5,' ELEMENTS "
           "OBTAINED WITH THE WIGNER-ECKART THEOREM',/,1X,I5,' ELEMENTS ARE ZERO BY HERMITICITY OF HSO',/,1X,I5,' "
           "ELEMENTS ARE ZERO BY THE WIGNER-ECKART THEOREM (*)',/,1X,I5,' ELEMENTS ARE ZERO BY SPACE SYMMETRY "
           "(*)',/,1X,I5,' ELEMENTS ARE ZERO BY (*) NOT INCLUDED IN THE ABOVE',/,1X,'------------------------------"
           "------------------------',/,1X,I5,' TOTAL NUMBER OF ELEMENTS',/)",
           c.ncalc, double(pcalc), c.nzero, double(pzero), herm, c.nwe, c.nherm, c.nwezero, c.nspace, rest, n2);
    if (nosym > 0) fwrite(iw, "(1X,I5,' ELEMENTS FORBIDDEN BY SYMMETRY ARE NONZERO',/)", c.nforb);
    // With fewer than two representations no element is dropped by symmetry, so the estimate is
    // set to zero. Otherwise it is the largest element times SYMTOL: 500 with 1e-4 gives 0.05.
    if (SYMBLK.nirred < 2) emax = 0;
    fwrite(iw,
           "(/,5X,'THE MAX HSO MATRIX ELEMENT ABSOLUTE ERROR IS ',1P,E8.2,' CM-1.',/,19X,'THE EXPECTED ERROR (SET IN "
           "HSOTOL) IS ',1P,E8.2,/)",
           emax * TRNMOM.symtol, hsotol);
}

}  // namespace korvid
