// The one-body property pass after the ground-state lambda and the excited-state left and right
// vectors: every state's density and the transition densities between pairs of states, their
// dipole moments, transition moments, dipole and oscillator strengths, the densities as $CCDENS
// groups on the punch file with their eigenvalues (natural occupations), the density of the state
// IROOT selects in the atomic-orbital basis for the property step, and the final rescaling of the
// right vectors.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/ccsym.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/prcalc.h"

namespace korvid {

namespace {

// Turns energies in hartree into eV for the printed lines: 0.1 becomes 2.721. Strengths further
// down use the unconverted energy differences.
constexpr double kEv = 27.2113957;

// State 0 is the ground state and the zero of the energy scale. Excited states count from 1, so
// state k is read at index k - 1, and k = 0 must be caught before the lookup.
double state_ev(int k) { return k == 0 ? 0.0 : kEv * EOMWFE.resb[size_t(k - 1)]; }

// Packed element (p,q) of a symmetric matrix, 1-based.
double packed(const std::vector<double>& x, int64_t p, int64_t q) {
    // Only the lower triangle is stored, so the larger index has to come first. Element (2,3) is
    // read as (3,2), at offset 3*2/2 + 2 - 1 = 4.
    if (p < q) std::swap(p, q);
    return x[size_t(p * (p - 1) / 2 + q - 1)];
}

}  // namespace

// Punches the full square density as one group, three elements to a line, each with its 1-based
// row and column. Both (p,q) and (q,p) are written because the density need not be symmetric.
void dens1sto(int no, int nu, int iket, int ibra, const double* d) {
    const int ip = IOFILE.ip;
    const int nc = no + nu;
    fwrite(ip, "(/,/,1X,'LEFT  STATE NR.',I3,' (ENERGY=',F8.3,' EV)','  RIGHT STATE NR.',I3,' (ENERGY=',F8.3,' EV)')",
           ibra, state_ev(ibra), iket, state_ev(iket));
    fwrite(ip, "(1X,'$CCDENS')");
    std::vector<std::array<double, 3>> line;
    // Writes the one to three buffered elements with a format of matching length and empties the
    // buffer. An empty buffer writes nothing, so the closing call is harmless when the element
    // count divides by three.
    auto flush = [&] {
        if (line.size() == 3)
            fwrite(ip, "(3(2I5,1X,D17.10,1X))", int(line[0][0]), int(line[0][1]), line[0][2], int(line[1][0]),
                   int(line[1][1]), line[1][2], int(line[2][0]), int(line[2][1]), line[2][2]);
        else if (line.size() == 2)
            fwrite(ip, "(2(2I5,1X,D17.10,1X))", int(line[0][0]), int(line[0][1]), line[0][2], int(line[1][0]),
                   int(line[1][1]), line[1][2]);
        else if (line.size() == 1)
            fwrite(ip, "(2I5,1X,D17.10,1X)", int(line[0][0]), int(line[0][1]), line[0][2]);
        line.clear();
    };
    for (int p = 0; p < nc; ++p)
        for (int q = 0; q < nc; ++q) {
            // The matrix is stored by columns while the column index q runs fastest here, so the
            // punched order is row by row. The indices travel as doubles beside the value and are
            // cast back to int when printed.
            line.push_back({double(p + 1), double(q + 1), d[p + int64_t(nc) * q]});
            if (line.size() == 3) flush();
        }
    // Writes the remainder before the group is closed: with nc = 4 the 16 elements fill five lines
    // and leave one element for this call.
    flush();
    fwrite(ip, "(1X,'$END')");
}

// Pairs each correlated orbital with one eigenvector, so that the eigenvalues, which dgeev returns
// in no useful order, can be listed as occupations in orbital order. The columns of v are
// normalized in place, so the caller's eigenvectors change. Returns false, without the summary on
// the output file, when an orbital gets no partner.
bool enaoprnt(int no, int nu, int ncore, const double* wr, const double* wi, double* v) {
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    const int nc = no + nu;
    fwrite(ip, "(1X,'DENSITY MATRIX EIGENVALUES')");
    fwrite(ip, "(A)", std::string("      REAL PART     IMAGINARY PART   "));
    std::vector<int> assigned(size_t(nc), 0), order(size_t(nc), -1);
    for (int m = 0; m < nc; ++m) {
        // The choice below compares coefficients across columns, so the columns need a common
        // length first. A zero column is left alone to avoid dividing by zero.
        double s = 0;
        for (int k = 0; k < nc; ++k) s += v[k + int64_t(nc) * m] * v[k + int64_t(nc) * m];
        if (s > 0)
            for (int k = 0; k < nc; ++k) v[k + int64_t(nc) * m] /= std::sqrt(s);
    }
    bool all = true;
    // The choice is greedy: orbital k takes the column with the largest absolute coefficient in
    // row k among those not yet taken. Earlier orbitals choose first, so the result depends on
    // orbital order.
    for (int k = 0; k < nc; ++k) {
        int best = -1;
        double big = 0;
        for (int m = 0; m < nc; ++m)
            if (!assigned[size_t(m)] && std::fabs(v[k + int64_t(nc) * m]) > big) {
                big = std::fabs(v[k + int64_t(nc) * m]);
                best = m;
            }
        // Happens when every column still free has a zero in row k. For columns (1,0) and (1,0),
        // orbital 0 takes the first and orbital 1 finds nothing in the second. The loop goes on so
        // that the other orbitals are still listed.
        if (best < 0) {
            lwrite(iw, "PROBLEM WITH ASSIGNMENT OF THIS ENTRY");
            lwrite(ip, "PROBLEM WITH ASSIGNMENT OF THIS ENTRY");
            all = false;
            continue;
        }
        assigned[size_t(best)] = 1;
        order[size_t(k)] = best;
        fwrite(ip, "(3X,F12.5,3X,F12.5)", wr[best], wi[best]);
    }
    // From here on order[] is used as an index, so a remaining -1 must not get past this point.
    if (!all) {
        lwrite(iw, "PROBLEMS WITH ASSIGNMENT OF OCC. NUM.");
        lwrite(ip, "PROBLEMS WITH ASSIGNMENT OF OCC. NUM.");
        return false;
    }
    std::vector<double> occ(static_cast<size_t>(nc));
    double pr = 0, pi = 0, sr = 0, si = 0;
    // The first no orbitals feed the principal sums and the rest the secondary ones. Imaginary
    // parts are summed too, since a non-symmetric real matrix may have complex eigenvalues.
    for (int k = 0; k < nc; ++k) {
        occ[size_t(k)] = wr[order[size_t(k)]];
        (k < no ? pr : sr) += wr[order[size_t(k)]];
        (k < no ? pi : si) += wi[order[size_t(k)]];
    }
    fwrite(iw, "(1X,'THE LEFT/RIGHT NATURAL ORBITALS HAVE OCCUPATION',' NUMBERS')");
    fwrite(iw, "(10F7.4)", std::span<const double>(occ));
    fwrite(iw, "(1X,'THERE ARE',F9.2,' UNCORRELATED E- IN FILLED ORBITALS')", 2.0 * ncore);
    fwrite(iw, "(1X,'THERE ARE',F9.2,' REAL E- IN PRINCIPAL NATURAL',' ORBITALS (',F5.1,' IMAG. E-)')", pr, pi);
    fwrite(iw, "(1X,'THERE ARE',F9.2,' REAL E- IN SECONDARY NATURAL',' ORBITALS (',F5.1,' IMAG. E-)')", sr, si);
    return true;
}

// Expands a correlated-orbital density to all molecular orbitals, transforms it as C D C^T to the
// atomic-orbital basis and stores it as packed record 16. It needs ncore + ncorr <= nmo; orbitals
// above that range keep zero occupation.
void ccbtdens(int ncore, int ncorr, int nmo, int nbf, const std::array<int32_t, 2>& iroot, const double* d) {
    fwrite(IOFILE.iw, "(1X,'SAVING DENSITY MATRIX FOR STATE IROOT=',2I3,' FOR PROPERTIES.')", iroot[0], iroot[1]);
    std::vector<double> dmo(size_t(nmo) * nmo, 0.0), c(size_t(nbf) * nbf), w(size_t(nbf) * nmo), p(size_t(nbf) * nbf);
    // Core orbitals are absent from d and enter as doubly occupied; the correlated block then
    // starts at row and column ncore.
    for (int k = 0; k < ncore; ++k) dmo[size_t(k + int64_t(nmo) * k)] = 2.0;
    for (int q = 0; q < ncorr; ++q)
        for (int pp = 0; pp < ncorr; ++pp)
            dmo[size_t(ncore + pp + int64_t(nmo) * (ncore + q))] = d[pp + int64_t(ncorr) * q];
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(nbf) * nbf, 15, 0);
    dgemm('N', 'N', nbf, nmo, nmo, c.data(), nbf, dmo.data(), nmo, w.data(), nbf);
    dgemm('N', 'T', nbf, nbf, nmo, w.data(), nbf, c.data(), nbf, p.data(), nbf);
    // Averaging P with its transpose makes the matrix fit triangular storage. Expectation values
    // of symmetric operators stay the same, because the antisymmetric part contributes nothing to
    // their trace.
    std::vector<double> dao(size_t(nbf) * (nbf + 1) / 2);
    for (int i = 0; i < nbf; ++i)
        for (int j = 0; j <= i; ++j)
            dao[size_t(int64_t(i) * (i + 1) / 2 + j)] =
                0.5 * (p[size_t(i + int64_t(nbf) * j)] + p[size_t(j + int64_t(nbf) * i)]);
    dawrit(IOFILE.idaf, IOFILE.dir(), dao.data(), int64_t(dao.size()), 16, 0);
}

// Reads the three packed dipole integral matrices, records 95 to 97, and transforms each with the
// orbitals of record 15. The results are packed triangles over all nmo orbitals, core included,
// which is the layout packed() expects.
std::array<std::vector<double>, 3> modips(int nbf, int nmo) {
    std::vector<double> c(size_t(nbf) * nbf), a(size_t(nbf) * (nbf + 1) / 2), wrk(size_t(nbf) * nmo);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(nbf) * nbf, 15, 0);
    std::array<std::vector<double>, 3> mo;
    for (int k = 0; k < 3; ++k) {
        mo[size_t(k)].assign(size_t(nmo) * (nmo + 1) / 2, 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), a.data(), int64_t(a.size()), 95 + k, 0);
        tftri(mo[size_t(k)].data(), a.data(), c.data(), wrk.data(), nmo, nbf, nbf);
    }
    return mo;
}

// Contracts a density with one dipole component as the trace of their product. The result has
// neither the electron's negative sign nor the nuclear part; the caller adds both.
double ccmomdp(int iket, int ibra, int no, int nu, int ncore, const double* d, const std::vector<double>& x) {
    const int nc = no + nu;
    double s = 0;
    // The doubly occupied core contributes only when both states are the same; between different
    // states it adds nothing.
    if (iket == ibra)
        for (int c = 1; c <= ncore; ++c) s += 2.0 * packed(x, c, c);
    for (int p = 0; p < nc; ++p) s += d[p + int64_t(nc) * p] * packed(x, ncore + p + 1, ncore + p + 1);
    // The integrals are symmetric but the density is not, so both density elements of a pair
    // multiply the one stored integral. Indices shift by ncore because d starts at the first
    // correlated orbital.
    for (int q = 0; q < nc; ++q)
        for (int p = 0; p < q; ++p)
            s += (d[p + int64_t(nc) * q] + d[q + int64_t(nc) * p]) * packed(x, ncore + q + 1, ncore + p + 1);
    return s;
}

// Rescales each converged right vector by 1/sqrt(|q|), q being its eom_metric with itself, and
// writes it back to the same record. Left vectors are not touched, so a product of a left with a
// right vector changes by the same factor.
void backndr(int no, int nu) {
    // A record holds the singles followed by the full square of doubles: no = 2 and nu = 3 give 6
    // + 36 = 42 words.
    const int64_t n1 = int64_t(no) * nu, n = n1 + n1 * n1;
    std::vector<double> r(static_cast<size_t>(n)), w;
    for (int k = 1; k <= EOMINF.nstot; ++k) {
        const size_t s = size_t(k - 1);
        if (EOMWFE.iconv[s] == 0) continue;
        const int64_t rec = EOMINF.meom == 2 ? k : k + 2;
        rccfl(EOMFIL.unit[7], rec, n, r.data());
        const double q = std::fabs(eom_metric(no, nu, r, r, w));
        // Written as a negated test so that a NaN is skipped along with zero; such a vector stays
        // as it was on file.
        if (!(q > 0)) continue;
        const double c = 1.0 / std::sqrt(q);
        for (double& e : r) e *= c;
        wccfl(EOMFIL.unit[7], rec, n, r.data());
        // These stored amplitudes belong to the vector and must follow its scale; q = 4, for
        // example, halves them together with the vector.
        EOMWFE.resa[s] *= c;
        EOMWFE.r0gs[s] *= c;
    }
}

// Walks over pairs of positions j <= i, builds the density of each pair in the shared buffer d,
// and punches and evaluates it before the next pair overwrites it. Returns true only if the state
// selected by IROOT was reached and its density stored, so a selected state that did not converge
// gives false.
bool eom_property_pass(int no, int nu) {
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    const int ncore = CCPAR.ncore, nc = no + nu, nbf = INFOA.num, nmo = INFOA.nqmt;
    const int nstot = EOMINF.nstot;
    // Nuclear dipole relative to the property origin, the same for every state. Atoms are numbered
    // from 1.
    std::array<double, 3> dnuc{};
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int c = 0; c < 3; ++c)
            dnuc[size_t(c)] += INFOA.zan[size_t(a)] * (INFOA.c[size_t(a)][size_t(c)] - XYZPRP.c[size_t(c)]);
    fwrite(ip, "(/,/,1X,'ONE-BODY CCSD/EOMCCSD DENSITY MATRICES')");
    // State number k of position i in IORDER (0 for the ground state); a position beyond the
    // states the right solver delivered holds no state.
    auto takes_part = [](int i, int k) {
        // An unconverged lambda removes the ground state's density and all transitions to it,
        // while pairs of excited states are still processed.
        if (i == 0) return EOMWFE.lamcnv == 1;
        // The range test on k has to precede the lookups at k - 1 in the next line.
        if (i > EOMWFE.nrdone || k < 1 || k > MXEOMST) return false;
        return EOMWFE.irpcnv[size_t(k - 1)] == 1 && EOMWFE.ilconv[size_t(k - 1)] == 1;
    };
    const auto& want = EOMPAR.iroot;
    int count = 0;
    bool saved = false;
    std::array<std::vector<double>, 3> dip;
    bool have_dip = false;
    std::vector<double> d(size_t(nc) * nc), dcopy, wr(static_cast<size_t>(nc)), wi(static_cast<size_t>(nc)),
        vr(size_t(nc) * nc), work(size_t(8 * nc + 16));
    for (int i = 0; i <= nstot; ++i) {
        const int k = i == 0 ? 0 : EOMWFE.iorder[size_t(i - 1)];
        int passes = 1;
        if (i > 0) {
            if (!takes_part(i, k)) continue;
            fwrite(iw, "(/,/,20X,'EXCITED STATE EOMCCSD PROPERTIES',/,20X,32('-'))");
            fwrite(iw, "(2X,'EXCIT. ENERGY.= ',F8.3,1X,'EV',3X,'EOMCCSD     CONVERGED')", state_ev(k));
            fwrite(iw, "(2X,'SYMMETRY OF THE STATE ',A3,/)", std::string(EOMWFE.symlab[size_t(k - 1)].data(), 3));
            passes = 2;
        } else {
            fwrite(iw, "(/,/,20X,'GROUND STATE CCSD PROPERTIES',/,20X,28('-'),/)");
        }
        fwrite(iw,
               "(26X,' X-COMPONENT',4X,' Y-COMPONENT',4X,' Z-COMPONENT',/,26X,' -----------',4X,' -----------',4X,"
               "' -----------')");
        // Carries the first pass's moments to the second, where the strengths need both.
        std::array<double, 3> right{};
        for (int j = 0; j <= i; ++j) {
            const int q = j == 0 ? 0 : EOMWFE.iorder[size_t(j - 1)];
            if (!takes_part(j, q)) continue;
            const int p = k;
            for (int pass = 1; pass <= passes; ++pass) {
                // With j == i both directions are the same density, so one pass is enough.
                if (pass == 2 && j == i) continue;
                const int left = pass == 1 ? q : p, rightst = pass == 1 ? p : q;
                ccdens1(0, left, rightst, no, nu, d.data());
                dens1sto(no, nu, rightst, left, d.data());
                if (j == i) {
                    bool sel = false;
                    if (i == 0) {
                        // A zero second entry selects the ground state, whatever the first entry
                        // is.
                        sel = want[1] == 0;
                    } else if (want[0] >= 1 && want[0] <= 8 &&
                               EOMWFE.symlab[size_t(k - 1)] == EOMSYM.names[size_t(want[0] - 1)]) {
                        // Counts only states that take part and carry the requested label, in
                        // IORDER sequence. IROOT = 1,2 therefore picks the second such state of
                        // the first representation.
                        sel = ++count == want[1];
                    }
                    if (sel) {
                        ccbtdens(ncore, nc, nmo, nbf, want, d.data());
                        saved = true;
                    }
                }
                // The integrals do not depend on the state, so they are read and transformed once,
                // at the first pair that needs them.
                if (!have_dip) {
                    dip = modips(nbf, nmo);
                    have_dip = true;
                }
                std::array<double, 3> m{};
                for (int c = 0; c < 3; ++c) {
                    // The minus sign is the electron's charge. Nuclei are added only for a state
                    // with itself, since a constant has no matrix element between orthogonal
                    // states.
                    m[size_t(c)] = -ccmomdp(rightst, left, no, nu, ncore, d.data(), dip[size_t(c)]);
                    if (j == i) m[size_t(c)] += dnuc[size_t(c)];
                }
                if (i > 0 && j == i) {
                    fwrite(iw, "(1X,69('-'),/,1X,'EOMCCSD  DIPOLE  MOM.  ',F14.9,2X,F14.9,2X,F14.9,/,1X,69('-'))", m[0],
                           m[1], m[2]);
                } else if (i > 0 && pass == 1) {
                    fwrite(iw, "(1X,'TRANSITION: ',F8.3,' EV  ==> ',F8.3,' EV',/)", state_ev(q), state_ev(k));
                    fwrite(iw, "(1X,'RIGHT  TRANSITION MOM. ',F13.8,2X,F13.8,2X,F13.8)", m[0], m[1], m[2]);
                    right = m;
                } else if (i > 0) {
                    // Negative when position i holds a state lower in energy than position j, and
                    // the oscillator strengths then change sign with it.
                    const double de = EOMWFE.resb[size_t(k - 1)] - (q == 0 ? 0.0 : EOMWFE.resb[size_t(q - 1)]);
                    std::array<double, 3> ds{}, os{};
                    for (int c = 0; c < 3; ++c) {
                        // Left and right moments differ individually and depend on how the vectors
                        // are scaled, so the strength is their product and not a square. A product
                        // of 0.6 with de = 0.1 gives an oscillator strength of 2/3 * 0.1 * 0.6 =
                        // 0.04.
                        ds[size_t(c)] = right[size_t(c)] * m[size_t(c)];
                        os[size_t(c)] = 2.0 / 3.0 * de * ds[size_t(c)];
                    }
                    fwrite(iw, "(1X,'LEFT   TRANSITION MOM. ',F13.8,2X,F13.8,2X,F13.8)", m[0], m[1], m[2]);
                    fwrite(iw, "(1X,'DIPOLE       STRENGTH  ',F13.8,2X,F13.8,2X,F13.8)", ds[0], ds[1], ds[2]);
                    fwrite(iw, "(1X,'OSCILLATOR   STRENGTH  ',F13.8,2X,F13.8,2X,F13.8,/)", os[0], os[1], os[2]);
                } else {
                    fwrite(iw, "(1X,69('-'),/,1X,'CCSD     DIPOLE  MOM.  ',F14.9,2X,F14.9,2X,F14.9,/,1X,69('-'))", m[0],
                           m[1], m[2]);
                }
                if (left == rightst) {
                    // Natural occupations: the eigenvalues of the (non-symmetric) density.
                    dcopy = d;
                    // dgeev overwrites its input, hence the copy. Left eigenvectors are not
                    // requested, so vl is a dummy with leading dimension 1.
                    const int nn = nc, one = 1, lw = int(work.size());
                    int info = 0;
                    double vl = 0;
                    dgeev_("N", "V", &nn, dcopy.data(), &nn, wr.data(), wi.data(), &vl, &one, vr.data(), &nn,
                           work.data(), &lw, &info);
                    if (info != 0)
                        lwrite(iw, "DREOMCC: DGEEV DIED", info);
                    else
                        enaoprnt(no, nu, ncore, wr.data(), wi.data(), vr.data());
                }
            }
        }
    }
    // Flushes both files so that the results are written out before the run goes on.
    flshbf(iw);
    flshbf(ip);
    return saved;
}

}  // namespace korvid
