// The nuclear-electronic full CI (NEOCI=FCI): the $NEODET nuclear active space beside the
// electronic $CIDET space, the active-orbital integrals of the quantum nuclei, the product space
// of electronic and nuclear determinants with its Hamiltonian diagonalised in memory, the roots
// and their leading coefficients, the CI vector file, the one-particle densities and the
// electronic and nuclear natural orbitals.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/trans.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "input/symmetry.h"
#include "neo/neo_internal.h"
#include "neo/neoci_core.h"
#include "scf/scf.h"

namespace korvid {

namespace {

using neoci::tri;

bool master() { return PAR.maswrk != 0; }
// Spaces above this many NEO determinants are diagonalised iteratively.
constexpr int64_t kNeoDenseLimit = 1200;
// Reads len words of one record of the dictionary file; len must match what was stored there, so
// callers spell out the dimensions.
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Joins the ten title words, counted from 1, and pads or cuts the result to exactly 80 characters.
// The punch headings slice it up to substr(72, 8), which would throw on a shorter string.
std::string run_title() {
    std::string t;
    for (int i = 1; i <= 10; ++i) t += RUNLAB.title[i].str();
    t.resize(80, ' ');
    return t;
}

// Ct M C over the first m columns of c (leading dimension n) of the symmetric n x n matrix m_full,
// packed (tri) into out.
void congruence(const double* mfull, const double* c, int n, int first, int m, double* out) {
    // Works in two steps: t = M C for the chosen columns first, then Ct t, which costs about n*n*m
    // + n*m*m operations instead of the n*n*m*m of a direct double sum. The first step reads whole
    // rows of M, so both triangles of mfull must be filled; a packed matrix goes through unpack
    // before it comes here.
    std::vector<double> t(size_t(n) * m, 0.0);
    for (int q = 0; q < m; ++q) {
        const double* cq = c + size_t(first + q) * n;
        for (int a = 0; a < n; ++a) {
            double s = 0;
            for (int b = 0; b < n; ++b) s += mfull[size_t(a) + size_t(b) * n] * cq[b];
            t[size_t(a) + size_t(q) * n] = s;
        }
    }
    // The result is symmetric because M is, so p >= q is enough. tri counts from 1, hence the +1
    // on both indices and the -1 outside: p=1, q=0 gives tri(2,1) - 1 = 1, the second packed
    // element.
    for (int p = 0; p < m; ++p) {
        const double* cp = c + size_t(first + p) * n;
        for (int q = 0; q <= p; ++q) {
            double s = 0;
            for (int a = 0; a < n; ++a) s += cp[a] * t[size_t(a) + size_t(q) * n];
            out[tri(p + 1, q + 1) - 1] = s;
        }
    }
}

// Fills both triangles with leading dimension n. The buffer may be larger than n*n, which lets one
// buffer serve the electronic and the nuclear dimension in turn.
void unpack(const double* packed, int n, double* full) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) full[size_t(i) + size_t(j) * n] = full[size_t(j) + size_t(i) * n] =
                                         packed[tri(i + 1, j + 1) - 1];
}

// The active-orbital integrals of the quantum nuclei: the one-particle matrix (with the field of
// the electronic core), the nucleus-nucleus integrals (several nuclei) and the electron-nucleus
// integrals (ij|KL), electronic pair fastest.
struct NeoMoInts {
    // h1n is packed over pairs of active nuclear orbitals. h2n is packed again over pairs of those
    // pairs and stays empty when the nucleus-nucleus step is skipped. en is a dense matrix,
    // electronic pairs by nuclear pairs.
    std::vector<double> h1n, h2n, en;
};

// Transforms AO quantities to the active orbitals, one index pair at a time, with congruence as
// the single working step. The orbitals come from record 15 and the nuclear orbital record, so
// these must hold the current orbitals at the time of the call.
NeoMoInts neotrn(int necore, int ne, int nn, bool nunu) {
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num, j = NUCMOI.nnucbf;
    const int64_t tn = int64_t(num) * (num + 1) / 2, tj = int64_t(j) * (j + 1) / 2;
    const int64_t n1e = int64_t(ne) * (ne + 1) / 2, n1n = int64_t(nn) * (nn + 1) / 2;
    // ce has room for num columns but only nqmt are read, so the zero fill keeps the remaining
    // columns defined when linear dependence has reduced the orbital count.
    std::vector<double> ce(size_t(num) * num, 0.0), cn(size_t(j) * j);
    rd(ce.data(), int64_t(num) * nqmt, 15);
    rd(cn.data(), int64_t(j) * j, neorec::VNUC);
    NeoMoInts r;
    // One-particle: kinetic energy over the mass and the classical attraction, then the field of
    // the doubly occupied electronic core.
    std::vector<double> hn(static_cast<size_t>(tj)), full(size_t(std::max(num, j)) * std::max(num, j));
    rd(hn.data(), tj, neorec::HNUC);
    if (necore > 0) {
        // The closed-shell density, 2 * sum over core orbitals of C(a) C(b), kept as a lower
        // triangle with off-diagonal elements not doubled. Its field is added to the nuclear
        // one-particle matrix while still in the AO basis, so that a single transformation covers
        // both.
        std::vector<double> dcore(static_cast<size_t>(tn), 0.0), fn(static_cast<size_t>(tj));
        for (int c = 0; c < necore; ++c)
            for (int a = 0; a < num; ++a)
                for (int b = 0; b <= a; ++b)
                    dcore[tri(a + 1, b + 1) - 1] += 2.0 * ce[size_t(c) * num + a] * ce[size_t(c) * num + b];
        neo_elnu_field_on_nuclei(dcore.data(), fn.data());
        for (int64_t e = 0; e < tj; ++e) hn[size_t(e)] += fn[size_t(e)];
    }
    r.h1n.assign(size_t(n1n), 0.0);
    unpack(hn.data(), j, full.data());
    // Offset 0: the active nuclear orbitals are the first nn columns, as there is no nuclear core.
    // The electronic pair below uses the offset necore instead.
    congruence(full.data(), cn.data(), j, 0, nn, r.h1n.data());

    // Electron-nucleus: the AO list as a dense TN x TJ matrix, then the electronic pair, then the
    // nuclear pair transformed.
    std::vector<double> x(size_t(tn * tj), 0.0);
    // In this list i,jj is the nuclear pair and k,l the electronic one, so the electronic pair
    // becomes the fast index of x. Integrals that are not delivered keep the initial zero.
    neo_each_integral(false, [&](double v, int i, int jj, int k, int l) {
        x[size_t(tri(k, l) - 1 + tn * (tri(i, jj) - 1))] = v;
    });
    // y holds the half-transformed integrals: active electronic pairs by nuclear AO pairs, one
    // column for each nuclear pair.
    std::vector<double> y(size_t(n1e * tj)), col(static_cast<size_t>(n1e));
    for (int64_t rs = 0; rs < tj; ++rs) {
        unpack(x.data() + tn * rs, num, full.data());
        congruence(full.data(), ce.data(), num, necore, ne, y.data() + n1e * rs);
    }
    // The AO matrix has tn*tj elements and is the largest array of this step; it is given up here,
    // before the final one is allocated.
    x.clear();
    x.shrink_to_fit();
    r.en.assign(size_t(n1e * n1n), 0.0);
    std::vector<double> row(static_cast<size_t>(tj)), out(static_cast<size_t>(n1n));
    for (int64_t ij = 0; ij < n1e; ++ij) {
        // The electronic pair is the fast index, so the nuclear pairs belonging to one ij lie n1e
        // elements apart and are gathered into a contiguous row before unpacking.
        for (int64_t rs = 0; rs < tj; ++rs) row[size_t(rs)] = y[size_t(ij + n1e * rs)];
        unpack(row.data(), j, full.data());
        congruence(full.data(), cn.data(), j, 0, nn, out.data());
        for (int64_t kl = 0; kl < n1n; ++kl) r.en[size_t(ij + n1e * kl)] = out[size_t(kl)];
    }
    // With a single quantum nucleus there is no pair to interact, and h2n stays empty. The caller
    // makes the same test on nunu and passes a null pointer in its place.
    if (!nunu) return r;
    // Nucleus-nucleus: (PQ|RS) as a symmetric TJ x TJ matrix, transformed pair by pair.
    std::vector<double> g(size_t(tj * tj), 0.0);
    neo_each_integral(true, [&](double v, int i, int jj, int k, int l) {
        // Both (PQ|RS) and (RS|PQ) are set, because the loop below takes whole columns of g, while
        // an integral may be delivered in one of the two orders.
        const int64_t a = tri(i, jj) - 1, b = tri(k, l) - 1;
        g[size_t(a + tj * b)] = g[size_t(b + tj * a)] = v;
    });
    std::vector<double> h(size_t(n1n * tj));
    for (int64_t rs = 0; rs < tj; ++rs) {
        unpack(g.data() + tj * rs, j, full.data());
        congruence(full.data(), cn.data(), j, 0, nn, h.data() + n1n * rs);
    }
    // The second pair is transformed in the same way as the first, giving the full square over
    // active pairs. Both triangles agree up to rounding, so the lower one is packed into h2n.
    std::vector<double> m(static_cast<size_t>(n1n * n1n));
    for (int64_t kl = 0; kl < n1n; ++kl) {
        for (int64_t rs = 0; rs < tj; ++rs) row[size_t(rs)] = h[size_t(kl + n1n * rs)];
        unpack(row.data(), j, full.data());
        congruence(full.data(), cn.data(), j, 0, nn, out.data());
        for (int64_t mn = 0; mn < n1n; ++mn) m[size_t(kl + n1n * mn)] = out[size_t(mn)];
    }
    r.h2n.assign(size_t(n1n * (n1n + 1) / 2), 0.0);
    for (int64_t a = 0; a < n1n; ++a)
        for (int64_t b = 0; b <= a; ++b) r.h2n[tri(a + 1, b + 1) - 1] = m[size_t(a + n1n * b)];
    return r;
}

// The columns of one kind in the coefficient printout: a blank, one digit per orbital, a blank.
std::string column(uint64_t s, int n) {
    // Orbital 0 is the leftmost digit, the reverse of the usual way to write a binary number: s =
    // 5 with n = 4 gives " 1010 ".
    std::string c(size_t(n) + 2, ' ');
    for (int o = 0; o < n; ++o) c[size_t(o) + 1] = (s >> o) & 1 ? '1' : '0';
    return c;
}
std::string heading(const char* text, int n) {
    std::string c(size_t(n) + 2, ' ');
    // Centres a five-letter word over a column of n + 2 characters: n = 10 gives at = 3. A narrow
    // column cuts the text instead of widening the table: n = 2 gives at = 0 and leaves "ALPH".
    const int at = std::max(1, (n + 2) / 2 - 2) - 1;
    for (int k = 0; text[k] && at + k < n + 2; ++k) c[size_t(at + k)] = text[k];
    return c;
}

void pridtn(const neoci::Kind& e, const neoci::Kind& n, const double* vec, const double* energy, int nst) {
    const int iw = IOFILE.iw;
    // Each root is a vector of length d in which the electronic determinant runs fastest, the same
    // layout as the Hamiltonian and the CI vector file.
    const int64_t de = e.ndet(), d = de * n.ndet();
    fwrite(iw, "(/1X,'PRINTING CI COEFFICIENTS LARGER THAN',F10.6)", DETNEO.prttol);
    lwrite(iw, "FORMAT:FIRST NUCLEAR ALPHA,BETA, THEN ELECTRONIC", " ALPHA,BETA");
    const std::string dn(size_t(n.n) + 2, '-'), dl(size_t(e.n) + 2, '-');
    for (int k = 0; k < nst; ++k) {
        fwrite(iw, "(/1X,'STATE=',I3,' ENERGY = ',F20.10/)", k + 1, energy[k]);
        fwrite(iw, "(8A)", heading("ALPHA", n.n), "|", heading("BETA ", n.n), "||", heading("ALPHA", e.n), "|",
               heading("BETA ", e.n), "| COEFFICIENT");
        fwrite(iw, "(8A)", dn, "|", dn, "||", dl, "|", dl, "|------------");
        const double* c = vec + size_t(k) * d;
        for (int64_t i = 0; i < d; ++i) {
            // Written as a negated >= so that a coefficient that is not a number is skipped as
            // well.
            if (!(std::abs(c[i]) >= DETNEO.prttol)) continue;
            // Splits the product index. With de = 6, i = 15 is nuclear determinant 2 and
            // electronic determinant 3, both counted from 0.
            const int64_t in = i / de, ie = i % de;
            fwrite(iw, "(8A,F10.7)", column(n.a_of(in), n.n), "|", column(n.b_of(in), n.n), "||",
                   column(e.a_of(ie), e.n), "|", column(e.b_of(ie), e.n), "|  ", c[i]);
        }
    }
}

// Natural orbitals of one kind from the packed active density: the orbitals c (n x ncol, leading
// dimension n) with the active block rotated to the eigenvectors, occupations descending; core
// orbitals keep occ_core, the rest 0.
void natural_orbitals(const double* den, int nact, int ncore, double occ_core, double* c, int n, int ncol,
                      double* occ) {
    const int64_t np = int64_t(nact) * (nact + 1) / 2;
    std::vector<double> a(static_cast<size_t>(np)), eig(static_cast<size_t>(nact)), u(size_t(nact) * nact);
    // The sign is turned so that eigenvalues in ascending order mean occupations in descending
    // order: 1.9 and 0.1 become -1.9 and -0.1. The assignment to occ at the end turns it back.
    for (int64_t e = 0; e < np; ++e) a[size_t(e)] = -den[e];
    if (evdsyd(nact, a.data(), eig.data(), u.data(), nact) != 0) {
        if (master()) fwrite(IOFILE.iw, "(/1X,'DIAG FAILED IN DETNO')");
        abrt();
    }
    // The rotated orbitals are collected in a separate array, since each new orbital needs every
    // old active one; writing into c directly would overwrite columns that are still to be read.
    std::vector<double> no(size_t(n) * nact, 0.0);
    for (int q = 0; q < nact; ++q)
        for (int p = 0; p < nact; ++p) {
            const double w = u[size_t(p) + size_t(q) * nact];
            const double* cp = c + size_t(ncore + p) * n;
            for (int a2 = 0; a2 < n; ++a2) no[size_t(a2) + size_t(q) * n] += w * cp[a2];
        }
    std::copy(no.begin(), no.end(), c + size_t(ncore) * n);
    // Active positions are first set to 0 here and then overwritten, so ncore + nact must not
    // exceed the length of occ.
    for (int k = 0; k < ncol; ++k) occ[k] = k < ncore ? occ_core : 0.0;
    for (int q = 0; q < nact; ++q) occ[ncore + q] = -eig[size_t(q)];
}

// Writes the comment card that precedes a punched orbital group. The text what becomes part of a
// quoted format string, so it must not contain a single quote.
void punch_head(const char* what, int state, double e) {
    const std::string date = tmdate(), title = run_title();
    fwrite(IOFILE.ip, std::string("('") + what + " --- GENERATED AT ',3A8/10A8/'STATE ',I2,' E=',F20.10)",
           date.substr(0, 8), date.substr(8, 8), date.substr(16, 8), title.substr(0, 8), title.substr(8, 8),
           title.substr(16, 8), title.substr(24, 8), title.substr(32, 8), title.substr(40, 8), title.substr(48, 8),
           title.substr(56, 8), title.substr(64, 8), title.substr(72, 8), state, e);
}

// For each root flagged in nflgdm this forms both one-particle densities, diagonalises them, and
// prints and punches the natural orbitals when q is set. After a NEO-MCSCF it also stores the
// property state and ends with the optimised orbitals. The energies printed in the final headings
// are taken from ENRGYS, which the caller must have set already.
void density_step(const neoci::Kind& e, const neoci::Kind& n, const double* vec, const double* energy, int nst,
                  bool q, bool final_mcscf) {
    const int iw = IOFILE.iw;
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num, j = NUCMOI.nnucbf;
    const int necore = DETWFN.ncore;
    const int64_t d = e.ndet() * n.ndet();
    if (q) fwrite(iw, "(/1X,31('-')/1X,'FORM NEO ONE-PARTICLE DENSITIES'/1X,31('-'))");
    std::vector<double> de(size_t(e.n) * (e.n + 1) / 2), dn(size_t(n.n) * (n.n + 1) / 2);
    for (int i = 1; i <= nst; ++i) {
        // nflgdm counts from 1, whereas the vectors and energies count from 0. Flag 0 skips the
        // root, 2 prints the density matrices as well, and other values just give the natural
        // orbitals.
        if (DETNEO.nflgdm[size_t(i)] == 0) continue;
        neoci::densities(e, n, vec + size_t(i - 1) * d, de.data(), dn.data());
        if (q && DETNEO.nflgdm[size_t(i)] == 2) {
            fwrite(iw, "(/1X,'ONE-ELECTRON DENSITY (MO BASIS) FOR NEO STATE',I4)", i);
            prtril(de.data(), e.n);
            fwrite(iw, "(/1X,'ONE-NUCLEUS DENSITY (MO BASIS) FOR NEO STATE',I4)", i);
            prtril(dn.data(), n.n);
        }
        // The orbitals are read afresh for every root, because natural_orbitals overwrites the
        // active block; reusing c would rotate the next root's density against the wrong orbitals.
        std::vector<double> c(size_t(num) * num, 0.0), occ(size_t(num), 0.0);
        rd(c.data(), int64_t(num) * nqmt, 15);
        natural_orbitals(de.data(), e.n, necore, 2.0, c.data(), num, nqmt, occ.data());
        // The state of the properties after a NEO-MCSCF: its density over the basis functions,
        // natural orbitals and occupations.
        if (final_mcscf && i == DETNEO.iroot && master()) {
            const int64_t l2 = int64_t(num) * (num + 1) / 2;
            std::vector<double> dao(static_cast<size_t>(l2), 0.0);
            // Orbitals above core plus active have occupation 0 and add nothing, so the sum stops
            // there. The lower triangle is stored with off-diagonal elements not doubled.
            for (int k = 0; k < necore + e.n; ++k)
                for (int a = 0; a < num; ++a)
                    for (int b = 0; b <= a; ++b)
                        dao[size_t(tri(a + 1, b + 1) - 1)] +=
                            occ[size_t(k)] * c[size_t(k) * num + a] * c[size_t(k) * num + b];
            dawrit(IOFILE.idaf, IOFILE.dir(), dao.data(), l2, 16, 0);
            // All num columns are written although only nqmt were read; the others are the zeros
            // from the allocation.
            dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, 19, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), occ.data(), num, 21, 0);
        }
        if (q) {
            fwrite(iw, "(/1X,'ELECTRONIC NATURAL ORBITALS FOR NEO STATE',I4)", i);
            prev(c.data(), occ.data(), nqmt, num, num);
            punch_head("--- ELECTRONIC NEO-CI NATURAL ORBITALS", i, energy[i - 1]);
            fwrite(IOFILE.ip, "(' $VEC   ')");
            pusql(c.data(), nqmt, num, num);
            fwrite(IOFILE.ip, "(' $END')");
        }
        std::vector<double> cn(size_t(j) * j), on(size_t(j), 0.0);
        rd(cn.data(), int64_t(j) * j, neorec::VNUC);
        // There is no nuclear core, so the core occupation passed here is never assigned; the
        // occupations come from the nuclear density alone.
        natural_orbitals(dn.data(), n.n, 0, 1.0, cn.data(), j, j, on.data());
        if (q) {
            fwrite(iw, "(/1X,'NUCLEAR NATURAL ORBITALS FOR NEO STATE',I4)", i);
            // The nuclear functions are numbered after the num electronic ones, from num + 1 to
            // num + j.
            prevnu(cn.data(), on.data(), j, j, num + 1, num + j);
            punch_head("--- NUC NEO-CI NATURAL ORBITALS", i, energy[i - 1]);
            fwrite(IOFILE.ip, "(' $VECPRO')");
            pusql(cn.data(), j, j, j);
            fwrite(IOFILE.ip, "(' $END')");
        }
    }
    if (q) fwrite(iw, "(/1X,'..... DONE WITH NEO ONE-PARTICLE DENSITIES ..... ')");
    if (!(final_mcscf && master())) return;
    // The optimised orbitals of a NEO-MCSCF, printed and punched.
    const std::string date = tmdate(), title = run_title();
    // The same heading goes in front of both the electronic and the nuclear group. It reports
    // ENRGYS.w[3], which at this point is the energy of the property root.
    auto heads = [&] {
        fwrite(IOFILE.ip,
               "('--- OPTIMIZED MCSCF MO-S --- GENERATED AT ',3A8/10A8/'E(MCSCF)=',F20.10,', E(NUC)=',F20.10)",
               date.substr(0, 8), date.substr(8, 8), date.substr(16, 8), title.substr(0, 8), title.substr(8, 8),
               title.substr(16, 8), title.substr(24, 8), title.substr(32, 8), title.substr(40, 8),
               title.substr(48, 8), title.substr(56, 8), title.substr(64, 8), title.substr(72, 8), ENRGYS.w[3],
               ENRGYS.w[1]);
    };
    // The orbitals are read again, as the copies in the loop above have become natural orbitals.
    // The optimised orbitals have no orbital energies here, so a zero array stands in that place
    // in the printout.
    std::vector<double> c(size_t(num) * num, 0.0), zero(size_t(std::max(num, j)), 0.0);
    rd(c.data(), int64_t(num) * nqmt, 15);
    fwrite(iw, "(/1X,39('-')/1X,'NEO-MCSCF OPTIMIZED ELECTRONIC ORBITALS'/1X,39('-')/1X,'THESE ORBITALS ARE NOT "
               "CANONICALIZED ...')");
    const std::vector<std::string> sym(static_cast<size_t>(num), std::string("A   "));
    prevs(c.data(), zero.data(), sym.data(), nqmt, num, num, 1);
    heads();
    fwrite(IOFILE.ip, "(' $VEC   ')");
    pusql(c.data(), nqmt, num, num);
    fwrite(IOFILE.ip, "(' $END')");
    std::vector<double> cn(size_t(j) * j);
    rd(cn.data(), int64_t(j) * j, neorec::VNUC);
    fwrite(iw, "(/1X,36('-')/1X,'NEO-MCSCF OPTIMIZED NUCLEAR ORBITALS'/1X,36('-')/1X,'THESE ORBITALS ARE NOT "
               "CANONICALIZED ...'/1X,'AS ALL NMOS ARE ACTIVE THEY ARE THE SAME AS THOSE READ IN ...')");
    prevnu(cn.data(), zero.data(), j, j, num + 1, num + j);
    heads();
    fwrite(IOFILE.ip, "(' $VECPRO')");
    pusql(cn.data(), j, j, j);
    fwrite(IOFILE.ip, "(' $END')");
}

void print_counts(const char* kind, const Word8& label, double sz, int64_t count, int nel, int norb) {
    const int iw = IOFILE.iw;
    fwrite(iw, std::string("(/1X,'THE NUMBER OF ") + kind +
                   " DETERMINANTS HAVING SPACE SYMMETRY ',A2/1X,'IN POINT GROUP ',A4,' WITH SZ=',F5.1,' IS',I15)",
           label.str().substr(0, 2), std::string("C1  "), sz, count);
    // Starts at S = Sz, since a lower spin cannot have this projection, and goes up by 1 until no
    // CSF is left. Two particles in two orbitals with Sz = 0 have 4 determinants, which split into
    // 3 CSFs with S = 0 and 1 with S = 1.
    for (double s = sz;; s += 1.0) {
        const int32_t m = numcsf(nel, norb, s);
        if (m <= 0) break;
        fwrite(iw, "(1X,'WHICH INCLUDES',I15,' CSFS WITH S=',F5.1)", m, s);
    }
}

// The state-averaged densities of a NEO-MCSCF CI step: the active electronic gamma, the nuclear
// density over the active nuclear orbitals (record 456) and the electron-nucleus density
// Gamma(tu, KL), electronic pair fastest (record 458).
struct NeoMcDensities {
    std::vector<double> g1, dn, gen;
};
// neo_mcscf_densities writes these two records; neo_casnei reads both and neo_factnd the first.
// The lengths must agree between the writer and the readers.
constexpr int kRecNucDensity = 456, kRecElNuDensity = 458;

// Adds up the weighted densities of the roots, then hands them to the orbital step in two ways:
// the electronic two-particle density as a label-and-value list on a sequential file, everything
// else as dictionary records.
void neo_mcscf_densities(const neoci::Kind& e, const neoci::Kind& n, const double* vec, int nst, bool p) {
    const int iw = IOFILE.iw;
    const int64_t d = e.ndet() * n.ndet();
    const int64_t n1e = int64_t(e.n) * (e.n + 1) / 2, n1n = int64_t(n.n) * (n.n + 1) / 2;
    NeoMcDensities m;
    m.g1.assign(size_t(n1e), 0.0);
    m.dn.assign(size_t(n1n), 0.0);
    m.gen.assign(size_t(n1e * n1n), 0.0);
    // The electronic two-particle density, packed over pairs of pairs. It goes into the sequential
    // file and is not kept in a dictionary record.
    std::vector<double> g2(size_t(n1e * (n1e + 1) / 2), 0.0);
    for (int k = 1; k <= nst; ++k) {
        // The weights count from 1 and were normalised by ndetin. The call adds into the arrays,
        // which is why they start at zero, and roots without weight are passed over.
        const double w = DETNEO.wstate[size_t(k)];
        if (w > 0)
            neoci::mcscf_densities(e, n, vec + size_t(k - 1) * d, w, m.g1.data(), g2.data(), m.dn.data(),
                                   m.gen.data());
    }
    if (p) fwrite(iw, "(/1X,'SIEVING THE ',A4,' SYMMETRY NONZERO DENSITY ELEMENTS IN GROUP ',A8)", std::string("A   "),
                  std::string("C1      "));
    // The electronic two-particle density for the orbital step (WORK15) and the one-particle
    // densities of the active (record 320) and of all occupied orbitals (record 68).
    const int u15 = CIFILS.nft15, ne = e.n, ncore = DETWFN.ncore;
    // The flag is cleared while the file is opened, written and rewound, because here only the
    // master process writes. It must be put back afterwards, as the setting is shared by the whole
    // program.
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqopn(u15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    seqrew(u15);
    const int64_t nintmx = INTFIL.nintmx;
    const int labsiz = PCKLAB.labsiz;
    std::vector<double> vbuf(static_cast<size_t>(nintmx));
    std::vector<int32_t> lbuf(size_t(2 * nintmx));
    // The threshold follows the integral cutoff but never drops below 1e-11: icut = 9 gives 1e-9,
    // while icut = 12 still gives 1e-11.
    const double cutoff = std::max(std::pow(10.0, -OUTPUT.icut), 1.0e-11);
    int32_t count = 0;
    int nbuf = 0;
    int64_t nelem = 0;
    // Visits each distinct element once, with the pair ij not below the pair kl; for k == i the
    // last index therefore stops at j. Two active orbitals have 3 pairs and hence 6 elements.
    for (int i = 1; i <= ne; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    const double g = g2[tri(tri(i, j), tri(k, l)) - 1];
                    if (std::abs(g) < cutoff) continue;
                    vbuf[size_t(count)] = g;
                    pack_label(lbuf.data(), count, labsiz, i, j, k, l);
                    ++nelem;
                    // A full buffer is written with a positive count and then reused from the
                    // start.
                    if (++count == nintmx) {
                        if (master()) pwrit(u15, vbuf.data(), lbuf.data(), count, nintmx);
                        ++nbuf;
                        count = 0;
                    }
                }
    // The last record carries a negated count, which tells a reader that the list ends here. It is
    // written even if nothing is pending, in which case the count is 0, so that the file has an
    // end mark even when every element fell below the cutoff.
    if (master()) pwrit(u15, vbuf.data(), lbuf.data(), -count, nintmx);
    ++nbuf;
    seqrew(u15);
    PAR.dskwrk = dsk;
    const int nocc = ncore + ne;
    // Core orbitals have occupation 2 on the diagonal and no coupling to the active ones. The
    // active block is shifted by ncore: with ncore = 2 the active element (1,1) lands at tri(3,3)
    // - 1 = 5.
    std::vector<double> full(size_t(nocc) * (nocc + 1) / 2, 0.0);
    for (int i = 1; i <= ncore; ++i) full[size_t(tri(i, i) - 1)] = 2.0;
    for (int i = 1; i <= ne; ++i)
        for (int j = 1; j <= i; ++j) full[size_t(tri(ncore + i, ncore + j) - 1)] = m.g1[size_t(tri(i, j) - 1)];
    // These records are the link to the orbital step: neo_casnei takes the active density, the
    // nuclear density and the mixed density from here, so they must be rewritten after each CI
    // step.
    dawrit(IOFILE.idaf, IOFILE.dir(), m.g1.data(), n1e, 320, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), m.dn.data(), n1n, kRecNucDensity, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), m.gen.data(), n1e * n1n, kRecElNuDensity, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), full.data(), int64_t(full.size()), 68, 0);
    if (p) {
        fwrite(iw, "(1X,I10,' NONZERO DM2 ELEMENTS WRITTEN IN',I8,' RECORDS TO FILE',I3)", nelem, nbuf, u15);
        fwrite(iw, "(/1X,'..... DONE WITH 1 AND 2 PARTICLE DENSITY MATRIX .....')");
    }
}

}  // namespace

// Runs one CI: sizes the space, checks memory, builds or applies the Hamiltonian, finds the roots,
// writes the vector file and sets the energies. iter is 0 for a first or stand-alone CI and -1 for
// the last one on optimised orbitals; other values are the steps between, which print no results.
// Both determinant inputs and the electronic integral transformation must have been done before.
void nuelci(int iter) {
    const int iw = IOFILE.iw;
    // p covers the detailed output of the first pass and respects nprint; q covers the density
    // output of the first and the last pass and does not look at nprint.
    const bool p = master() && iter == 0 && OUTPUT.nprint != -5;
    const bool q = master() && (iter == 0 || iter == -1);
    Detwfn& dw = DETWFN;
    Detneo& dn = DETNEO;
    // A root chosen by IEROOT in the nuclear input is copied to the electronic record too, so that
    // both refer to the same state.
    if (NEOCIR.ieroot >= 1) dw.iroot = NEOCIR.ieroot;
    const int necore = dw.ncore, ne = dw.nact, nn = dn.nact;
    dw.norbst = ne;
    dn.norb = nn;
    const int nuclei = dn.na + dn.nb;
    const bool nunu = nuclei > 1;
    const bool mcscf = NEOMTD.neoscf == "MCSCF";

    if (p) fwrite(iw, "(/1X,45('-')/1X,'NUMBER OF ELECTRONIC AND NUCLEAR DETERMINANTS'/1X,45('-'))");
    const neoci::Kind el = neoci::make_kind(ne, dw.nalact, dw.nbeact);
    const neoci::Kind nu = neoci::make_kind(nn, dn.na, dn.nb);
    const int64_t de = el.ndet(), dnuc = nu.ndet(), d = de * dnuc;
    // The records hold 32-bit counts, so large values are capped there. The calculation itself
    // goes on with the 64-bit de, dnuc and d.
    dw.ndetsy = int32_t(std::min<int64_t>(de, INT32_MAX));
    dn.ndet = int32_t(std::min<int64_t>(dnuc, INT32_MAX));
    if (p) {
        print_counts("ELECTRONIC", dw.stlabl, dw.sz, de, dw.nalact + dw.nbeact, ne);
        print_counts("NUCLEAR", dn.stlabl, dn.sz, dnuc, nuclei, nn);
        fwrite(iw, "(/1X,62('-')/1X,'TOTAL NUMBER OF NUCLEAR-ELECTRONIC  DETERMINANTS IS',I10)", d);
    }
    // The space is the product of two determinant lists, so it can be smaller than the request
    // when both active spaces are tiny. Both solvers below need nst <= d.
    const int nst = dn.nstate;
    // The space has only D roots.
    if (nst > d) {
        if (master())
            fwrite(iw,
                   "(/1X,'***** ERROR, REQUESTED NUMBER OF NEO-CI ROOTS=',I5/1X,'EXCEEDS THE NUMBER OF "
                   "NUCLEAR-ELECTRONIC DETERMINANTS',I10)",
                   nst, d);
        abrt();
    }

    // Memory: the whole Hamiltonian, the vectors and energies of the roots, the one-kind
    // Hamiltonians and the eigensolver work.
    const bool direct = d > kNeoDenseLimit;
    // The assumed size of the iteration subspace, used for the memory estimate. One root gives 6 *
    // max(2, 9) = 54, ten roots give 6 * max(20, 18) = 120, and it is never more than d.
    const int64_t nsub = std::min<int64_t>(d, std::max(6 * std::max(2 * nst, nst + 8), 40));
    // The dense path counts the matrix plus the minimum dsyevr workspace: 26 d reals and 10 d
    // integers, two integers to a word. For d = 1000 this is 1000000 + 26000 + 5001 words. The
    // terms after the bracket are common to both paths: vectors, energies and the two one-kind
    // Hamiltonians.
    const int64_t words = (direct ? 2 * nsub * d + 3 * d * nst : d * d + 26 * d + (10 * d + 1) / 2 + 1) + d * nst +
                          d + de * de + dnuc * dnuc;
    const int64_t avail = gotfm();
    if (p) {
        fwrite(iw, "(/1X,'IN MEMORY NEO DETERMINANT FULL CI REQUIRES',I14,' WORDS')", words);
        fwrite(iw, "(1X,'TOTAL MEMORY AVAILABLE IS',17X,I14,' WORDS'/1X,62('-'))", avail);
    }
    if (words > avail) {
        if (master()) fwrite(iw, "(/1X,'NEO-FCI REQUIRES MORE MEMORY - ABORTING')");
        abrt();
    }
    if (p) fwrite(iw, "(1X,'NEO-FCI HAMILTONIAN WILL BE FORMED IN MEMORY ...')");
    // Everything taken from this frame, vec and energy included, is valid until the release at the
    // end.
    PoolFrame frame;
    double* vec = frame.take(d * nst);
    // d long although nst values are wanted, because dsyevr requires room for all n eigenvalues
    // even when a range is requested.
    double* energy = frame.take(d);
    const bool check = RUNOPT.exetyp == "CHECK";
    // The matrix describes the active particles alone. This constant is added to each eigenvalue
    // after the diagonalisation to obtain total energies; it shifts all roots equally and leaves
    // the vectors unchanged.
    const double econst = ENRGYS.w[1] + ENRGYS.w[6];
    // A check run gets zero vectors and energies and skips integrals and diagonalisation, yet
    // still goes through the vector file and the energy bookkeeping below.
    if (check) {
        std::fill(vec, vec + d * nst, 0.0);
        std::fill(energy, energy + d, 0.0);
    } else {
        // The integrals: electronic ones from the transformation's file, the nuclear ones here.
        const int pe = ne * (ne + 1) / 2;
        const int64_t pe2 = int64_t(pe) * (pe + 1) / 2;
        const int64_t nintmx = INTFIL.nintmx;
        // buf is sized for the larger of an integral record and the one-electron matrix, since the
        // same scratch array is handed over for both.
        std::vector<double> h1e(static_cast<size_t>(pe)), h2e(static_cast<size_t>(pe2)),
            buf(size_t(std::max<int64_t>(nintmx, pe)));
        std::vector<int32_t> ia(static_cast<size_t>(pe)), labels(size_t(2 * nintmx));
        rdci12(0, IOFILE.ipk, h1e.data(), h2e.data(), mcscf ? necore : 0, ne, pe, pe2, ia.data(), buf.data(), labels.data(),
               nintmx);
        const NeoMoInts ints = neotrn(necore, ne, nn, nunu);
        const std::vector<double> he = neoci::kind_hamiltonian(el, h1e.data(), h2e.data());
        // A null pointer in place of two-particle integrals stands for a single nucleus, matching
        // the empty h2n from neotrn.
        const std::vector<double> hn = neoci::kind_hamiltonian(nu, ints.h1n.data(), nunu ? ints.h2n.data() : nullptr);
        // A large space: the lowest roots by a Davidson iteration on products with the pieces of
        // the Hamiltonian (a complete diagonalisation grows with D^3). A small one, or an
        // iteration that does not converge: the whole matrix, diagonalised by LAPACK.
        bool iterated = false;
        if (direct) {
            // Keeps the two one-kind Hamiltonians and the coupling integrals and multiplies
            // vectors by them, so the d x d matrix is never stored on this path.
            const neoci::ProductOperator op(el, nu, he, hn, ints.en.data());
            if (p) fwrite(iw, "(1X,'DONE WITH NEO DETERMINANT CI HAMILTONIAN COMPUTATION .....')");
            if (p) timit(1);
            iterated = neoci::lowest_roots(
                d, nst, op.diagonal().data(), [&](const double* x, double* y, int nv) { op.apply(x, y, nv); },
                1.0e-8, 300, energy, vec);
        }
        // Reached for a small space, or when the iteration reported no convergence; in the second
        // case energy and vec are simply overwritten.
        if (!iterated) {
        // The first memory check counted only the iterative method for a large space, so the full
        // matrix has to be checked again here. With d = 20000 it alone takes 400 million words.
        if (direct && avail - frame.words() < d * d) {
            if (master()) fwrite(iw, "(/1X,'NEO-FCI REQUIRES MORE MEMORY - ABORTING')");
            abrt();
        }
        double* h = frame.take(d * d);
        neoci::product_hamiltonian(el, nu, he, hn, ints.en.data(), h);
        if (p && !direct) fwrite(iw, "(1X,'DONE WITH NEO DETERMINANT CI HAMILTONIAN COMPUTATION .....')");
        if (p && !direct) timit(1);
        // Roots il to iu, counted from 1 in ascending order, are the nst lowest ones.
        const int n = int(d), il = 1, iu = nst;
        // lwork = liwork = -1 makes the first dsyevr call a workspace query: it returns the best
        // sizes in wq and iwq and leaves the matrix alone. The second call does the work and
        // destroys the lower triangle of h, so h cannot be used afterwards.
        int m = 0, info = 0, lwork = -1, liwork = -1, iwq = 0;
        double wq = 0, vl = 0, vu = 0, abstol = 0;
        std::vector<int> isuppz(size_t(2 * nst));
        dsyevr_("V", "I", "L", &n, h, &n, &vl, &vu, &il, &iu, &abstol, &m, energy, vec, &n, isuppz.data(), &wq,
                &lwork, &iwq, &liwork, &info);
        lwork = int(wq);
        liwork = iwq;
        std::vector<double> work(size_t(std::max(lwork, 1)));
        std::vector<int> iwork(size_t(std::max(liwork, 1)));
        dsyevr_("V", "I", "L", &n, h, &n, &vl, &vu, &il, &iu, &abstol, &m, energy, vec, &n, isuppz.data(),
                work.data(), &lwork, iwork.data(), &liwork, &info);
        // Fewer roots than requested counts as a failure too, since the missing columns of vec
        // would hold no eigenvectors.
        if (info != 0 || m != nst) {
            if (master()) fwrite(iw, "(/1X,'NEO-FCI DIAGONALIZATION FAILED, INFO=',I6)", info);
            abrt();
        }
        }
        for (int k = 0; k < nst; ++k) energy[k] += econst;
    }
    // The root energies occupy ENRGYS.w from index 15 on, root 1 first.
    for (int k = 1; k <= nst; ++k) ENRGYS.w[size_t(14 + k)] = energy[k - 1];
    for (int k = 0; k < nst; ++k) stfase(vec + size_t(k) * d, int(d), int(d), 1);

    if (iter == 0 && master() && !check) {
        fwrite(iw, "(/1X,'NEO-FCI EIGENVECTORS AND EIGENVALUES'/1X,36('-'))");
        pridtn(el, nu, vec, energy, nst);
        fwrite(iw, "(/1X,'.... DONE WITH NEO-FCI ....')");
    } else if (iter == -1 && master() && !check) {
        fwrite(iw, "(/1X,'NEO-FCI BASED ON OPTIMIZED ORBITALS'/1X,35('-'))");
        pridtn(el, nu, vec, energy, nst);
        fwrite(iw, "(/1X,'.... DONE WITH NEO-FCI ....')");
    }

    // The CI vector file: the header, then every root.
    const int unit = CIFILS.nft12;
    civec_open(unit);
    // The header takes a count capped to 32 bits, while the records below are written with the
    // full length d.
    civec_write_header(unit, nst, int32_t(std::min<int64_t>(d, INT32_MAX)));
    {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        for (int k = 0; k < nst; ++k)
            if (master()) sqwrit(unit, vec + size_t(k) * d, d);
        seqrew(unit);
        PAR.dskwrk = dsk;
    }
    // The reported energy is that of IROOT (its own line of a state average comes below).
    {
        // This must come before density_step, which prints ENRGYS.w[3] in the headings of the
        // optimised orbitals.
        const int ir = std::clamp(dn.iroot, 1, nst);
        ENRGYS.w[3] = energy[ir - 1];
    }
    // Done on the first and the last pass; the steps of the orbital optimisation use
    // neo_mcscf_densities instead.
    if ((iter == 0 || iter == -1) && !check) density_step(el, nu, vec, energy, nst, q, mcscf && iter == -1);
    const int ir = std::clamp(dn.iroot, 1, nst);
    FUNCT.e = ENRGYS.w[3] = energy[ir - 1];
    // Index 1 holds the classical nuclear repulsion, so index 2 becomes the total energy without
    // it.
    ENRGYS.w[2] = ENRGYS.w[3] - ENRGYS.w[1];
    // The last pass is left out on purpose: its reported energy stays that of the property root,
    // whereas the optimisation itself follows the weighted average.
    if (mcscf && iter != -1) {
        // State averaging over the weighted roots.
        int navg = 0, maxw = 0;
        for (int k = 1; k <= MXDETST; ++k)
            if (dn.wstate[size_t(k)] > 0) ++navg, maxw = k;
        if (nst < maxw) {
            if (master())
                fwrite(iw,
                       "(/1X,'***** ERROR *****'/1X,'THIS RUN FOUND',I5,' CI EIGENVECTORS,'/1X,'BUT YOU REQUESTED STATE "
                       "AVERAGING OF',I5,' ROOTS.'/1X,'PLEASE EXAMINE YOUR CHOICE OF -NSTATE- IN $NEODET.')",
                       nst, maxw);
            abrt();
        }
        if (p) fwrite(iw, "(/1X,'STATE AVERAGING WILL OCCUR OVER',I4,' ROOT(S)')", navg);
        // The weights sum to 1, so this sum is already the average: weights 0.5 and 0.5 on -1.0
        // and -0.8 give -0.9.
        double sum = 0;
        for (int k = 1; k <= nst; ++k) {
            const double w = dn.wstate[size_t(k)];
            if (!(w > 0)) continue;
            sum += w * energy[k - 1];
            if (p) fwrite(iw, "(1X,'STATE=',I4,'   ENERGY=',F20.10,'   WEIGHT=',F8.5)", k, energy[k - 1], w);
        }
        FUNCT.e = ENRGYS.w[3] = sum;
        ENRGYS.w[2] = sum - ENRGYS.w[1];
        if (!check) neo_mcscf_densities(el, nu, vec, nst, p);
    }
    frame.release();
}

namespace {

[[noreturn]] void root_error(int iroot, const char* second, int value) {
    if (master())
        fwrite(IOFILE.iw, std::string("(/1X,'**** ERROR, YOUR STATE SELECTED FOR PROPERTIES=',I5/1X,'") + second +
                              "',I5)",
               iroot, value);
    abrt();
}

}  // namespace

// Reads the nuclear determinant group, derives the spin occupation and fills DETNEO, stopping the
// run on inconsistent input. With print = -23 it refreshes the record quietly: most space checks
// are skipped and it returns once the weights are stored. The root and weight checks still apply
// in that mode.
void ndetin(int print, const Word8& gname) {
    const int iw = IOFILE.iw;
    const bool quick = print == -23;
    const bool banner = master() && print != -5 && !quick;
    if (banner) fwrite(iw, "(/1X,20('-')/1X,'NUCLEAR ACTIVE SPACE'/1X,20('-'))");
    Word8 group = det_default_group();
    // NACT and NUCLEI start at 0, which the check further down rejects, so in a normal run the
    // user has to supply both.
    int32_t istsym = 1, ncore = 0, nact = 0, nuclei = 0, nstate = 1, nstgss = 1, nhgss = 300, mxxpan = 10,
            itermx = 100, iroot = 1, pures = 1, david = 0, ieroot = 0;
    // By default Sz is the highest projection for the given multiplicity: NUMULT = 3 gives 1.0.
    double sz = (NUCMOI.numult - 1) / 2.0, cvgtol = 1.0e-5, prttol = 0.05;
    // These input arrays count from 0; they are shifted to the 1-based arrays of DETNEO at the
    // end, when the weights are normalised.
    std::array<int32_t, MXDETST> nflgdm{};
    std::array<double, MXDETST> wstate{};
    nflgdm[0] = 1;
    wstate[0] = 1.0;
    // names, types and vars are matched by position, so a new keyword needs an entry at the same
    // place in all three tables and a higher count in each, including the 19 in the nameio call.
    static const Word8 names[19] = {"GROUP",  "ISTSYM", "NCORE",  "NACT",   "NUCLEI", "SZ",    "NSTATE",
                                    "NSTGSS", "NHGSS",  "MXXPAN", "ITERMX", "CVGTOL", "PRTTOL", "IROOT",
                                    "NFLGDM", "PURES",  "WSTATE", "DAVID",  "IEROOT"};
    const int32_t types[19] = {NAMEIO_TEXT8,   NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                               NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                               NAMEIO_INTEGER, NAMEIO_REAL8,   NAMEIO_REAL8,   NAMEIO_INTEGER, 1001,
                               NAMEIO_LOGICAL, 1003,           NAMEIO_LOGICAL, NAMEIO_INTEGER};
    void* const vars[19] = {&group,  &istsym, &ncore,  &nact,   &nuclei,       &sz,    &nstate,
                            &nstgss, &nhgss,  &mxxpan, &itermx, &cvgtol,       &prttol, &iroot,
                            nflgdm.data(), &pures, wstate.data(), &david, &ieroot};
    const int status = nameio(IOFILE.ir, gname, 19, names, types, vars);
    if (status == 2) {
        if (master()) fwrite(iw, "(1X,'**** ERROR, THIS RUN REQUIRES INPUT OF A $',A8,'GROUP')", gname.str());
        abrt();
    }
    // The nuclear space is always treated without symmetry.
    Detneo& d = DETNEO;
    // GROUP and ISTSYM are accepted on input, but these fixed C1 settings are what the CI uses.
    d.group = Word8("C1");
    d.istsym = 1;
    d.stlabl = Word8("A");
    d.ngen = 1;
    const int j = NUCMOI.nnucbf;
    if (!quick) write_ints(std::vector<int32_t>(size_t(std::max(j, 1)), 1), j, 453);
    // k is the excess of alpha over beta nuclei, 2 Sz; the small addition keeps a value such as
    // 0.99999 from being cut to 0. Three nuclei with Sz = 0.5 give k = 1, nb = 1, na = 2. Two
    // nuclei with Sz = 0.5 give nb = 0 and na = 1 by integer division, and the check that na + nb
    // equals NUCLEI catches this.
    const int k = int(2.0 * sz + 0.0001);
    const int32_t nb = (nuclei - k) / 2, na = nb + k;
    // na > nact is refused because a spin orbital holds one nucleus, so the alpha nuclei need at
    // least as many active orbitals.
    if (!quick && (ncore < 0 || nact <= 0 || nuclei <= 0 || nact > j || na > nact)) {
        if (master())
            fwrite(iw,
                   "(/1X,'**** ERROR, THIS RUN DOES NOT CORRECTLY SPECIFY THE FULL NUCLEAR CI SPACE'/1X,'CHECK $',A8,"
                   "' INPUT: NCORE=',I4,' NACT=',I4,' NUCLEI=',I4)",
                   gname.str(), ncore, nact, nuclei);
        abrt();
    }
    // Core nuclei would need their own energy and field on the electrons and on the active nuclei;
    // the CI makes every quantum nucleus active.
    if (!quick && ncore > 0) {
        if (master())
            fwrite(iw,
                   "(/1X,'**** ERROR, $',A,' NCORE=',I4,': CORE NUCLEAR ORBITALS ARE NOT HANDLED BY THE NEO CI'/1X,"
                   "'MAKE EVERY QUANTUM NUCLEUS ACTIVE: NCORE=0 AND NUCLEI=',I4)",
                   gname.trimmed(), ncore, NUCMOI.nqnuc);
        abrt();
    }
    d.ncore = d.ncstr = ncore;
    d.nact = nact;
    d.norb = ncore + nact;
    d.na = na;
    d.nb = nb;
    d.sz = sz;
    // Ties the group to the molecule: the number of quantum nuclei must match, and Sz must fit
    // both the parity and the number of nuclei.
    if (!quick && (NUCMOI.nqnuc != 2 * ncore + na + nb || na + nb != nuclei || na < nb || na <= 0 || nb < 0)) {
        if (master())
            fwrite(iw,
                   "(/1X,'**** ERROR, $NUCDET INPUT NCORE=',I4,' NUCLEI=',I4,' SZ=',F6.3/' IS INCONSISTENT WITH $NEO "
                   "INPUT NUMULT=',I4)",
                   ncore, nuclei, sz, NUCMOI.numult);
        abrt();
    }
    // The spin always comes from the multiplicity, whereas Sz may have been set separately in the
    // input.
    d.spin = (NUCMOI.numult - 1) / 2.0;
    d.nstate = nstate;
    // At least as many starting vectors as roots, and an expansion of at least twice that. NSTATE
    // = 4, NSTGSS = 6 and MXXPAN = 10 give 6 and 12. The product is formed in 64 bits and then
    // capped, so large input cannot overflow.
    d.nstart = std::max(nstate, nstgss);
    d.maxexp = int32_t(std::min<int64_t>(std::max<int64_t>(2 * int64_t(d.nstart), mxxpan), INT32_MAX));
    d.nhgss = nhgss;
    d.itermx = itermx;
    d.cvgtol = cvgtol;
    d.prttol = prttol;
    DAVSON.david = david;
    if (!quick && (nstate > MXDETST || nstate < 1)) {
        if (master())
            fwrite(iw,
                   "(/1X,'***** ERROR, REQUESTED NUMBER OF CI ROOTS=',I5/1X,'EXCEEDS THE DIMENSION LIMIT FOR NUMBER OF "
                   "STATES',I5)",
                   nstate, MXDETST);
        abrt();
    }
    const bool mcscf = NEOMTD.neoscf == "MCSCF";
    // IEROOT has a meaning in a NEO-MCSCF only, where it replaces IROOT. In other runs it is reset
    // to 0, which nuelci reads as not set.
    if (ieroot > 0 && mcscf)
        iroot = ieroot;
    else
        ieroot = 0;
    NEOCIR.ieroot = ieroot;
    // These tests have to come before nflgdm is indexed with iroot - 1 below.
    if (iroot > nstate) root_error(iroot, "EXCEEDS THE NUMBER OF ROOTS YOU REQUESTED=", nstate);
    if (iroot > MXDETST) root_error(iroot, "EXCEEDS THE DIMENSION LIMIT FOR NUMBER OF STATES", MXDETST);
    if (iroot < 1) root_error(iroot, "IS NOT A ROOT OF THIS CI, THE FIRST ROOT IS", 1);
    // The density of the property root is needed in any case: density_step skips roots with flag
    // 0, and would then not store the density and natural orbitals that the properties use.
    if (nflgdm[size_t(iroot - 1)] == 0) nflgdm[size_t(iroot - 1)] = 1;
    d.iroot = iroot;
    d.pures = pures ? 1 : 0;
    double sum = 0;
    int navg = 0;
    // avglst lists the numbers of the weighted states from index 1 on: weights on states 1 and 3
    // give the entries 1 and 3 with navg = 2.
    d.avglst.fill(0);
    for (int i = 1; i <= MXDETST; ++i) {
        const double w = wstate[size_t(i - 1)];
        // A weight on a root that will not be computed is refused here, before any integral work
        // is done.
        if (w > 0 && i > nstate) {
            if (master())
                fwrite(iw, "(/1X,'**** ERROR, WEIGHTS ASSIGNED TO STATES HIGHER THAN NSTNEO=',I5)", nstate);
            abrt();
        }
        if (w > 0) {
            sum += w;
            d.avglst[size_t(++navg)] = i;
        }
        if (w < 0) {
            if (master()) fwrite(iw, "(/1X,'**** ERROR, NEGATIVE VALUE FOR -WSTNUC- \?\?\?')");
            abrt();
        }
    }
    // Weights that are all zero cannot be normalised.
    if (!(sum > 0)) {
        if (master()) fwrite(iw, "(/1X,'**** ERROR, EVERY -WSTNUC- WEIGHT IS ZERO, NO STATE TO AVERAGE OVER')");
        abrt();
    }
    // Scales the weights to a sum of 1, so the user can give plain ratios: 2, 1, 1 becomes 0.5,
    // 0.25, 0.25.
    for (int i = 1; i <= MXDETST; ++i) {
        d.wstate[size_t(i)] = wstate[size_t(i - 1)] / sum;
        d.nflgdm[size_t(i)] = nflgdm[size_t(i - 1)];
    }
    d.navg = navg;
    // The quick mode ends here, with all fields that the CI reads already stored.
    if (quick) return;
    if (PAR.nproc > 1) {
        if (master())
            fwrite(iw,
                   "(/1X,'**** ERROR, DETERMINANT CODE DOES NOT IN PARALLEL.'/1X,'PLEASE RUN USING $MCSCF "
                   "CISTEP=GUGA, AND A $DRT.')");
        abrt();
    }
    // A state-averaged energy is not stationary for a single state, so run types that need a
    // gradient are refused as soon as more than one state has a weight.
    int nder = 0;
    derchk(nder);
    if (nder > 0 && navg > 1) {
        if (banner)
            fwrite(iw,
                   "(/1X,'**** ERROR, RUNTYP=',A8,' REQUIRES ENERGY GRADIENT.'/1X,'THIS IS IMPOSSIBLE WHILE STATE "
                   "AVERAGING. NAVG=',I5)",
                   RUNOPT.runtyp.str(), navg);
        abrt();
    }
    if (banner) {
        fwrite(iw, "(/1X,'THE POINT GROUP                     =',3X,A8)", d.group.str());
        fwrite(iw, "(1X,'THE STATE SYMMETRY                  =',3X,A8)", d.stlabl.str());
        fwrite(iw, "(1X,'NUMBER OF CORE NUCLEAR ORBITALS     =',I5)", ncore);
        fwrite(iw, "(1X,'NUMBER OF ACTIVE NUCLEAR ORBITALS   =',I5)", nact);
        fwrite(iw, "(1X,'NUMBER OF ALPHA NUCLEI              =',I5,' (',I4,' ACTIVE)')", ncore + na, na);
        fwrite(iw, "(1X,'NUMBER OF BETA NUCLEI               =',I5,' (',I4,' ACTIVE)')", ncore + nb, nb);
        fwrite(iw, "(1X,'NUMBER OF OCCUPIED NUCLEAR ORBITALS =',I5)", ncore + nact);
        fwrite(iw, "(/1X,'SYMMETRIES FOR THE',I4,' CORE,',I4,' ACTIVE ARE')", ncore, nact);
        std::vector<Lab4> lab(size_t(ncore + nact), Lab4("A"));
        mosypr(lab.data(), ncore, nact);
        fwrite(iw, "(/1X,38('-')/1X,'NEO-FCI DIAGONALIZATION AND PROPERTIES'/1X,38('-'))");
        fwrite(iw, "(1X,'NUMBER OF NEO-CI STATES REQUESTED       =',I5)", nstate);
        fwrite(iw, "(1X,'NEO-CI PROPERTIES WILL BE FOUND FOR ROOT NUMBER',I4)", iroot);
        // Slot 0 of the array is unused, so the copy starts at 1 and covers the requested states.
        std::vector<int32_t> f(d.nflgdm.begin() + 1, d.nflgdm.begin() + 1 + nstate);
        fwrite(iw, "(1X,'1-PARTICLE DENSITY MATRIX OPTIONS ARE'/(1X,20I2))", f);
        if (mcscf && ieroot > 0) {
            for (int i = 1; i <= navg; ++i) {
                const int r = d.avglst[size_t(i)];
                // Prints two states to a line: the $ in the odd format holds the line open for the
                // next entry. With an odd number of states the last line is still open, and the
                // statement after the loop closes it.
                fwrite(iw, i % 2 ? "(1X,'STATE=',I4,' DM2 WEIGHT=',F10.5,$)" : "(1X,'STATE=',I4,' DM2 WEIGHT=',F10.5)",
                       r, d.wstate[size_t(r)]);
            }
            if (navg % 2) fwrite(iw, "(1X)");
            if (navg > 1)
                fwrite(iw, "(1X,'STATE-AVERAGED NEO-MCSCF USING IEROOT=',I3,' AS ITS STATE-SPECIFIC E')", ieroot);
        }
    }
    // When every nuclear orbital is active, rotating them among themselves does not change the
    // full CI energy, so the optimisation can leave the nuclear orbitals as they were read.
    if (mcscf && nact != j) {
        if (master())
            fwrite(iw,
                   "(/1X,'THE CURRENT IMPLEMENTAION OF NEO-MCSCF REQUIES THAT'/1X,'THE ACTIVE NUCLEAR ORBITALS SPAN "
                   "THE FULL SPACE'/1X,'I.E., NACT MUST EQUAL THE TOTAL NUMBER OF NUC MOS')");
        abrt();
    }
}

void neo_mcscf_input(int32_t print) { ndetin(print, Word8("NEODET")); }

// Prints the banner on the first pass and passes iter on: 0 is the first CI, -1 the last one on
// the optimised orbitals.
void neo_mcscf_ci(int32_t iter) {
    if (iter == 0 && master() && OUTPUT.nprint != -5)
        fwrite(IOFILE.iw, "(/1X,54('-')/1X,'NUCLEAR ELECTRONIC ORBITAL (NEO) DETERMINANTAL FULL CI'/1X,54('-'))");
    nuelci(iter);
}

namespace {

// The active nuclear orbitals (the first nact of record 444) over the nuclear basis.
std::vector<double> nuclear_orbitals() {
    const int j = NUCMOI.nnucbf;
    std::vector<double> cn(size_t(j) * j);
    rd(cn.data(), int64_t(j) * j, neorec::VNUC);
    return cn;
}

}  // namespace

// Subtracts the correlated electron-nucleus part from x, which is laid out with the active
// electronic pair tu fastest and the AO pair PQ as columns. It adds to what x already holds, so
// the caller must have set x beforehand. nact2 has to be the number of active electronic pairs
// used when the densities were written.
void neo_casnei(double* x, int64_t l2, int32_t nact2) {
    const int j = NUCMOI.nnucbf, nn = DETNEO.nact;
    const int64_t tj = int64_t(j) * (j + 1) / 2, n1n = int64_t(nn) * (nn + 1) / 2;
    // The densities of the latest CI step, from the dictionary file.
    NeoMcDensities m;
    m.g1.resize(size_t(nact2));
    m.dn.resize(size_t(n1n));
    m.gen.resize(size_t(nact2 * n1n));
    rd(m.g1.data(), nact2, 320);
    rd(m.dn.data(), n1n, kRecNucDensity);
    rd(m.gen.data(), nact2 * n1n, kRecElNuDensity);
    // Y(PQ, kl): the electron-nucleus AO integrals with the nuclear pair over the active orbitals.
    std::vector<double> xa(size_t(l2 * tj), 0.0);
    neo_each_integral(false, [&](double v, int i, int jj, int k, int l) {
        xa[size_t(tri(k, l) - 1 + l2 * (tri(i, jj) - 1))] = v;
    });
    const std::vector<double> cn = nuclear_orbitals();
    std::vector<double> row(static_cast<size_t>(tj)), full(size_t(j) * j), y(static_cast<size_t>(n1n));
    // The part of Gamma(tu, kl) beyond gamma(tu) D(kl): the mean field of the nuclear density is
    // in the core Fock matrix, which the active rows of the Lagrangian contract with gamma.
    std::vector<double> a(size_t(nact2 * n1n));
    for (int64_t kl = 0; kl < n1n; ++kl) {
        // Recovers the pair k >= l from the 0-based packed index. For kl = 4 the root gives
        // (sqrt(33) - 1) / 2 = 2.37, so k = 3 and l = 5 - 3 = 2.
        const int64_t k = int64_t(std::floor((std::sqrt(8.0 * double(kl) + 1.0) - 1.0) / 2.0)) + 1;
        const int64_t l = kl + 1 - k * (k - 1) / 2;
        // Only k >= l is stored, so an off-diagonal pair stands for both kl and lk and counts
        // twice.
        const double w = k == l ? 1.0 : 2.0;
        for (int64_t tu = 0; tu < nact2; ++tu)
            a[size_t(tu + nact2 * kl)] = w * (m.gen[size_t(tu + nact2 * kl)] - m.g1[size_t(tu)] * m.dn[size_t(kl)]);
    }
    // For each electronic AO pair the nuclear pair is transformed to active orbitals and
    // contracted at once, so the half-transformed integrals need just one short vector.
    for (int64_t pq = 0; pq < l2; ++pq) {
        for (int64_t rs = 0; rs < tj; ++rs) row[size_t(rs)] = xa[size_t(pq + l2 * rs)];
        unpack(row.data(), j, full.data());
        congruence(full.data(), cn.data(), j, 0, nn, y.data());
        double* xr = x + pq * nact2;
        for (int64_t kl = 0; kl < n1n; ++kl) {
            const double v = y[size_t(kl)];
            if (v == 0) continue;
            const double* ak = a.data() + nact2 * kl;
            for (int64_t tu = 0; tu < nact2; ++tu) xr[tu] -= ak[tu] * v;
        }
    }
}

// Adds the mean field of the nuclear density to the core Fock matrix fc, a packed AO triangle of
// length l2. neo_casnei leaves exactly this product part out of its own contribution, so the two
// belong together; without that split the interaction would be counted twice. A CI step must have
// written the nuclear density before.
void neo_factnd(double* fc, int64_t l2) {
    const int j = NUCMOI.nnucbf, nn = DETNEO.nact;
    const int64_t tj = int64_t(j) * (j + 1) / 2;
    NeoMcDensities m;
    m.dn.resize(size_t(nn) * (nn + 1) / 2);
    rd(m.dn.data(), int64_t(m.dn.size()), kRecNucDensity);
    const std::vector<double> cn = nuclear_orbitals();
    // The nuclear density over the nuclear basis, and its field on the electrons.
    std::vector<double> dao(static_cast<size_t>(tj), 0.0), v(static_cast<size_t>(l2));
    for (int r = 0; r < j; ++r)
        for (int s2 = 0; s2 <= r; ++s2) {
            double sum = 0;
            // The sums run over all k and l, not over k >= l, so no factor of 2 is needed. This
            // relies on tri accepting its arguments in either order.
            for (int k = 0; k < nn; ++k)
                for (int l = 0; l < nn; ++l)
                    sum += cn[size_t(k) * j + r] * m.dn[size_t(tri(k + 1, l + 1) - 1)] * cn[size_t(l) * j + s2];
            dao[size_t(tri(r + 1, s2 + 1) - 1)] = sum;
        }
    neo_elnu_field_on_electrons(dao.data(), v.data());
    for (int64_t e = 0; e < l2; ++e) fc[e] += v[size_t(e)];
}

// The stand-alone CI after a NEO Hartree-Fock. The order is fixed: both determinant groups are
// read, then the electronic integrals are transformed over the orbitals they define, and nuelci
// takes up the resulting file. The energy record is written last, once the CI has set the
// energies.
void neofci() {
    const int iw = IOFILE.iw;
    if (!(NEOMTD.neoci == "FCI")) {
        if (master()) fwrite(iw, "(/1X,'A CI AFTER NEO HARTREE-FOCK NEEDS NEOCI=FCI IN $NEO')");
        abrt();
    }
    const int npflg = OUTPUT.nprint == -5 ? -5 : 0;
    // The CI works in C1, while an integral list made with symmetry lacks the elements that
    // symmetry generates. The symmetry settings are therefore reset first and the two-electron
    // integrals computed again after that; a direct SCF keeps no such list and skips this step.
    if (SYMTRY.nt != 1) {
        if (master())
            fwrite(iw,
                   "(/1X,'**** SWITCHING OFF ALL SYMMETRY FOR NEO-CI ****'/1X,'... MAY NEED TO RECALCULATE "
                   "2-PARTICLE AO INTEGRALS')");
        SYMMOL.group = Word8("C1");
        SYMMOL.igroup = 1;
        SYMMOL.naxis = 1;
        SYMTRY.nt = 1;
        if (!OPTSCF.dirscf) DRIVER_STEPS.jandk();
        // Run after the reset so that the NEO setup also sees the C1 settings.
        neoset(0, 0);
    }
    if (master() && npflg != -5)
        fwrite(iw, "(/1X,54('-')/1X,'NUCLEAR ELECTRONIC ORBITAL (NEO) DETERMINANTAL FULL CI'/1X,54('-'))");
    detinp(npflg, Word8("CIDET"));
    ndetin(npflg, Word8("NEODET"));
    const Detwfn& d = DETWFN;
    // The transformation covers core plus active orbitals; virtual orbitals above them do not
    // enter the CI.
    const int norb = d.ncore + d.nact;
    trfmcx(npflg, d.ncore, norb, norb, 0, WFNOPT.scftyp == "NONE" ? 1 : 0, 0, 1, 0, 0, 0, 0, 0, 1);
    nuelci(0);
    put_energy_record();
}

}  // namespace korvid
