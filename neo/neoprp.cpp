// The property step of a NEO wave function: the heading of its density, the energy components
// with the nuclear terms, the electronic populations with the quantum nuclei counted in the
// charges, the populations of the nuclear density, the dipole moment with the quantum nuclei and
// the expectation values of the quantum-nucleus positions.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/fmoinf.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/prcalc.h"
#include "neo/neo_internal.h"
#include "properties/bonds.h"
#include "properties/driver.h"
#include "properties/points.h"
#include "properties/properties.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
// Element (i, j) of a packed triangle, 1-based with i >= j, sits at packed(i - 1) + j - 1 counted
// from zero: (3, 2) gives 3 + 1 = 4, the fifth number. The 64-bit product keeps large bases from
// overflowing int.
int64_t packed(int n) { return int64_t(n) * (n + 1) / 2; }
// Factor from atomic units of dipole moment to Debye, applied once in elmomc_neo: 0.73 a.u.
// becomes 1.8555 Debye.
constexpr double kDebye = 2.541766;

// The centre (1-based) of each nuclear basis function: the centre whose atom its shell sits on.
std::vector<int> nuclear_centre_of_functions() {
    const int n = NUCMOI.nnucbf, ncentre = NUCMOI.nqnuc + NUCMOI.ntauxb;
    std::vector<int> centre(size_t(n), 0);
    // The nuclear shells follow the electronic ones in the shared shell table, hence the start at
    // nshell + 1.
    for (int sh = NSHEL.nshell + 1; sh <= NEOSHL.nshtot; ++sh) {
        // The first centre on the shell's atom wins. A shell that matches none keeps 0, and the
        // population sums leave its functions out.
        int c = 0;
        for (int k = 1; k <= ncentre && c == 0; ++k)
            if (NUCMOI.iqnctr[k] == NSHEL.katom[sh]) c = k;
        // kloc is used here as a 1-based position within the nuclear basis alone, and f <= n keeps
        // the writes inside the vector.
        for (int f = NSHEL.kloc[sh]; f < NSHEL.kloc[sh] + NSHEL.kmax[sh] - NSHEL.kmin[sh] + 1 && f <= n; ++f)
            centre[size_t(f - 1)] = c;
    }
    return centre;
}

// The occupation of the nuclear orbitals, as the nuclear SCF fills them.
std::vector<double> nuclear_occupations() {
    // This must agree with the occupations that nwfdia and nwfopn use, or the orbital tables would
    // describe other orbitals than the stored density does.
    const int n = NUCMOI.nnucbf;
    std::vector<double> occ(size_t(n), 0.0);
    // DIAGZN puts one particle into the orbital chosen by nucst, which need not be the lowest. A
    // nucst outside 1..n leaves every occupation zero.
    if (NEOMTD.neoscf == "DIAGZN") {
        if (NUCMOI.nucst >= 1 && NUCMOI.nucst <= n) occ[size_t(NUCMOI.nucst - 1)] = 1.0;
    } else {
        // Otherwise the first nqnalp orbitals hold one particle each: n = 8 and nqnalp = 2 fill
        // orbitals 1 and 2.
        for (int k = 0; k < std::min(NUCMOI.nqnalp, n); ++k) occ[size_t(k)] = 1.0;
    }
    return occ;
}

// The orbitals counted as occupied, in order.
std::vector<int> occupied_nuclear_orbitals() {
    // The numbers returned are 1-based, so callers subtract one before they index a column of the
    // orbital matrix.
    const std::vector<double> occ = nuclear_occupations();
    std::vector<int> k;
    for (size_t i = 0; i < occ.size(); ++i)
        if (occ[i] > 0) k.push_back(int(i) + 1);
    return k;
}

// Expands a packed symmetric matrix into a full n x n one, writing each element to both triangles;
// sq must hold n * n numbers.
void unpack(const double* p, int n, double* sq) {
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) sq[(i - 1) + int64_t(j - 1) * n] = sq[(j - 1) + int64_t(i - 1) * n] = p[packed(i - 1) + j - 1];
}

// Exactly four characters are read from label, so shorter names come padded with blanks ("SCF ",
// "MP2 "). A label that matches no case prints nothing.
void heading(const char* label) {
    if (!master()) return;
    const std::string l(label, 4);
    const int iw = IOFILE.iw;
    if (l == "PROP" || l == "SCF ") {
        fwrite(iw, "(/,2X,68('-'),/,2X,'PROPERTY VALUES FOR THE NEO-',A5,' SELF-CONSISTENT FIELD WAVEFUNCTION',/,2X,68('-'))",
               WFNOPT.scftyp.str().substr(0, 5));
    } else if (l == "DFT ") {
        fwrite(iw, "(/,5X,69('-'),/,5X,'PROPERTIES FOR THE ',A8,' DFT FUNCTIONAL ','(',A4,' TYPE) DENSITY MATRIX',/,5X,69('-'))",
               WFNOPT.dfttyp.str(), WFNOPT.scftyp.str().substr(0, 4));
    } else if (l == "MP2 ") {
        fwrite(iw, "(/,5X,49('-'),/,5X,'NEO-MP2 PROPERTIES...FOR THE FIRST ORDER ','WAVEFUNCTION',/,10X,"
                   "'USING THE RESPONSE (OR RELAXED) DENSITY',/,5X,49('-'))");
    }
}

void line(const char* label, double v) { fwrite(IOFILE.iw, "(1X,A46,F19.10)", std::string(label), v); }

// The energy analysis: traces of the densities with the one-particle matrices of both kinds, the
// two-electron energy as what the total leaves, and the virial ratio.
void neo_enganl() {
    const int num = INFOA.num, n = NUCMOI.nnucbf;
    const int64_t l2 = packed(num), ln = packed(n);
    const Word8& scftyp = WFNOPT.scftyp;
    // With two spin densities each expectation value is the sum of both traces; in the other
    // cases, a CI run among them, pe alone is counted.
    const bool open = (scftyp == "UHF" || scftyp == "ROHF" || scftyp == "GVB") && WFNOPT.cityp == "NONE";
    std::vector<double> pe(l2), pb(l2), x(l2);
    wfnden(pe.data(), pb.data(), l2);
    auto trace = [&](int rec) {
        rd(x.data(), l2, rec);
        return tracep(pe.data(), x.data(), num) + (open ? tracep(pb.data(), x.data(), num) : 0.0);
    };
    // Loads the stored energies, of which w[1] (classical repulsion) and w[3] (total) are used
    // below. It has to come before the new components are put in, as the whole record is written
    // back at the end.
    daread(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);
    // The trace of the density with the overlap counts the electrons, so ne is 1 for a normalised
    // wave function; the max avoids a division by zero when there are none.
    const double e1e = trace(11), te = trace(13), ne = trace(12) / std::max(INFOA.ne, 1);
    std::vector<double> pn(ln), y(ln);
    rd(pn.data(), ln, neorec::DNUC);
    auto ntrace = [&](int rec) {
        rd(y.data(), ln, rec);
        return tracep(pn.data(), y.data(), n);
    };
    const double nn = ntrace(neorec::SNUC) / std::max(NUCMOI.nqnuc, 1);
    const double e1n = ntrace(neorec::HNUC), tn = ntrace(neorec::TNUC);
    // The nucleus-nucleus and mixed energies are those the last nuclear SCF step left in NUCENG;
    // they are not formed again here.
    const double e2n = NUCENG.enunu, emix = NUCENG.elnue, enuc = ENRGYS.w[1], etot = ENRGYS.w[3];
    // Taken as the remainder, so the components add up to the total by construction and any
    // inconsistency in another term shows up here. With etot = -1.0, e1e = -2.0, e1n = 0.5, e2n =
    // 0, emix = -0.3 and enuc = 0.2 it comes to 0.6.
    const double e2e = etot - e1e - e1n - e2n - emix - enuc;
    // The one-electron energy less its kinetic part is the attraction to the classical nuclei. v
    // holds no emix and no quantum-nucleus term, and so neither does the virial ratio.
    const double vne = e1e - te, v = e2e + vne + enuc;
    ENRGYS.w[9] = e1e;
    ENRGYS.w[10] = e2e;
    ENRGYS.w[11] = vne;
    ENRGYS.w[12] = e2e;
    ENRGYS.w[13] = v;
    ENRGYS.w[14] = te;
    // Each process fills the ENRGYS slots above; only the table is limited to the master and to
    // runs without virial scaling.
    if (master() && VIRIAL.vtscal == 0) {
        const int iw = IOFILE.iw;
        fwrite(iw, "(/,20X,17('-'),'ENERGY COMPONENTS',17('-'),/)");
        line("NEO WAVEFUNCTION NORMALIZATION =", ne * nn);
        fwrite(iw, "(1X)");
        line("ONE ELECTRON ENERGY =", e1e);
        line("TWO ELECTRON ENERGY =", e2e);
        line("ONE NUCLEUS ENERGY =", e1n);
        line("TWO NUCLEUS ENERGY =", e2n);
        line("MIXED ELECTRON-NUCLEUS ENERGY =", emix);
        line("CLASSICAL NUCLEAR REPULSION ENERGY =", enuc);
        fwrite(iw, "(38X,28('-'))");
        line("TOTAL ENERGY =", etot);
        fwrite(iw, "(1X)");
        line("ELECTRON-ELECTRON POTENTIAL ENERGY =", e2e);
        line("CLASSICAL NUCLEUS-ELECTRON POTENTIAL ENERGY =", vne);
        line("CLASSICAL NUCLEUS-NUCLEUS POTENTIAL ENERGY =", enuc);
        fwrite(iw, "(38X,28('-'))");
        line("TOTAL ELECTRONIC POTENTIAL ENERGY =", v);
        line("TOTAL ELECTRONIC KINETIC ENERGY =", te);
        line("TOTAL NUCLEAR KINETIC ENERGY =", tn);
        line("VIRIAL RATIO (V/T) =", -v / te);
    }
    // Saved whether or not the table was printed, so later readers of record 2 find the
    // components.
    wr(&ENRGYS.w[1], NREC2, 2);
}

// Integer-labelled printers: a packed symmetric matrix, and columns under their values.
void prtri_nu(const double* a, const int* lab, int n) {
    // The lower triangle goes out in blocks of columns, each starting at its own diagonal: 7 rows
    // at width 5 give columns 1-5 over rows 1-7, then columns 6-7 over rows 6-7. lab supplies the
    // printed numbers in place of the plain indices.
    if (!master()) return;
    const int iw = IOFILE.iw, width = OUTPUT.nprint == 6 ? 10 : 5;
    for (int c0 = 1; c0 <= n; c0 += width) {
        const int c1 = std::min(n, c0 + width - 1);
        std::string head(6, ' ');
        for (int j = c0; j <= c1; ++j) head += fformat("(4X,I4,4X)", {lab[j - 1]});
        fwrite(iw, "(/,A,/)", head);
        for (int i = c0; i <= n; ++i) {
            std::string row = fformat("(I5,1X)", {lab[i - 1]});
            for (int j = c0; j <= std::min(i, c1); ++j) row += fformat("(F12.7)", {a[packed(i - 1) + j - 1]});
            fwrite(iw, "(A)", row);
        }
    }
}
// Prints m columns of n rows from v (leading dimension ldv) with e above the columns. Rows carry
// the numbers in lab, columns their own position; with m = 0 nothing is printed.
void prevnl_nu(const double* v, const double* e, const int* lab, int m, int n, int ldv) {
    if (!master()) return;
    const int iw = IOFILE.iw, width = OUTPUT.nprint == 6 ? 10 : 5;
    for (int c0 = 1; c0 <= m; c0 += width) {
        const int c1 = std::min(m, c0 + width - 1);
        std::string nums(15, ' '), vals(15, ' ');
        for (int j = c0; j <= c1; ++j) {
            nums += fformat("(4X,I4,3X)", {j});
            vals += fformat("(F11.6)", {e[j - 1]});
        }
        fwrite(iw, "(/,A,/,A,/)", nums, vals);
        for (int r = 1; r <= n; ++r) {
            std::string row = fformat("(I5,10X)", {lab[r - 1]});
            for (int j = c0; j <= c1; ++j) row += fformat("(F11.6)", {v[(r - 1) + int64_t(j - 1) * ldv]});
            fwrite(iw, "(A)", row);
        }
    }
}

}  // namespace

// Mulliken populations are the diagonal of P S, Löwdin ones the diagonal of S^1/2 P S^1/2; gm and
// gl take them per function, mulq and lowq summed per centre. Both sets add up to the trace of P
// S. For two functions with overlap 0.5 and P holding only a 1 at (1, 1), Mulliken gives 1 and 0,
// Löwdin 0.933 and 0.067.
void neo_nuclear_populations(const double* sn, const double* pn, int n, const int* centre, int ncentre, double* gm,
                             double* gl, double* mulq, double* lowq) {
    std::vector<double> s(size_t(n) * n), p(size_t(n) * n);
    unpack(sn, n, s.data());
    unpack(pn, n, p.data());
    for (int mu = 0; mu < n; ++mu) {
        double g = 0;
        // Both matrices are symmetric, so the product of two matching rows is the diagonal element
        // of P S.
        for (int nu = 0; nu < n; ++nu) g += p[mu + size_t(nu) * n] * s[mu + size_t(nu) * n];
        gm[mu] = g;
    }
    // S^1/2 from the eigenpairs of S.
    std::vector<double> v = s, lam(static_cast<size_t>(n));
    // The first dsyev call, with lwork = -1, only returns the best workspace size in q; the second
    // one replaces the copy of S in v by its eigenvectors.
    int info = 0, lwork = -1;
    double q = 0;
    dsyev_("V", "U", &n, v.data(), &n, lam.data(), &q, &lwork, &info);
    lwork = std::max(1, int(q));
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("V", "U", &n, v.data(), &n, lam.data(), work.data(), &lwork, &info);
    if (info != 0) abrt();
    std::vector<double> half(size_t(n) * n, 0.0), t(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) {
        // Rounding can turn the smallest eigenvalue of a nearly dependent basis slightly negative;
        // clamping it to zero keeps NaN out of the square root.
        const double r = std::sqrt(std::max(lam[size_t(k)], 0.0));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) half[i + size_t(j) * n] += v[i + size_t(k) * n] * r * v[j + size_t(k) * n];
    }
    mrarbr(p.data(), n, n, n, half.data(), n, n, t.data(), n);  // P S^1/2
    for (int mu = 0; mu < n; ++mu) {
        double g = 0;
        // Only the diagonal of S^1/2 (P S^1/2) is needed, so the second product is never formed in
        // full.
        for (int nu = 0; nu < n; ++nu) g += half[mu + size_t(nu) * n] * t[nu + size_t(mu) * n];
        gl[mu] = g;
    }
    for (int c = 0; c < ncentre; ++c) mulq[c] = lowq[c] = 0;
    // Functions marked with centre 0 keep their own gm and gl but enter no centre's total.
    for (int mu = 0; mu < n; ++mu)
        if (centre[mu] >= 1 && centre[mu] <= ncentre) {
            mulq[centre[mu] - 1] += gm[mu];
            lowq[centre[mu] - 1] += gl[mu];
        }
}

namespace {

struct NuclearPops {
    std::vector<double> gm, gl, mulq, lowq;  // per function, per centre
    // 1-based centre of each function, 0 where none matched.
    std::vector<int> centre;
};

NuclearPops nuclear_pops() {
    const int n = NUCMOI.nnucbf, ncentre = NUCMOI.nqnuc + NUCMOI.ntauxb;
    NuclearPops r;
    r.centre = nuclear_centre_of_functions();
    r.gm.resize(static_cast<size_t>(n));
    r.gl.resize(static_cast<size_t>(n));
    r.mulq.resize(static_cast<size_t>(ncentre));
    r.lowq.resize(static_cast<size_t>(ncentre));
    // Overlap and density are read from their records at each call, so the result follows whatever
    // nuclear density was stored last.
    std::vector<double> sn(size_t(packed(n))), pn(size_t(packed(n)));
    rd(sn.data(), packed(n), neorec::SNUC);
    rd(pn.data(), packed(n), neorec::DNUC);
    neo_nuclear_populations(sn.data(), pn.data(), n, r.centre.data(), ncentre, r.gm.data(), r.gl.data(),
                            r.mulq.data(), r.lowq.data());
    return r;
}

// The electronic Mulliken and Loewdin analysis, each atom's charge taking the nuclear density on
// it; the electronic populations are kept for the nuclear table.
void mulken_neo(std::vector<double>& mulpop, std::vector<double>& lowpop) {
    const int nat = INFOA.nat;
    std::vector<double> qm(size_t(nat), 0.0), ql(size_t(nat), 0.0);
    mulpop.assign(size_t(nat), 0.0);
    lowpop.assign(size_t(nat), 0.0);
    // A check run leaves the nuclear charges at zero and reads no nuclear matrices.
    if (!(RUNOPT.exetyp == "CHECK")) {
        const NuclearPops np = nuclear_pops();
        // Centres are mapped to atoms through iqnctr and added, so two centres on one atom both
        // count in its charge.
        for (size_t c = 0; c < np.mulq.size(); ++c) {
            const int a = NUCMOI.iqnctr[int(c) + 1];
            qm[size_t(a - 1)] += np.mulq[c];
            ql[size_t(a - 1)] += np.lowq[c];
        }
    }
    // nuc holds bare pointers into these four vectors, so they must already have their final size
    // and must not be resized until mulken returns.
    MulkenNuclei nuc{qm.data(), ql.data(), mulpop.data(), lowpop.data()};
    mulken(&nuc);
}

// Prints the nuclear population tables: per orbital, per function, between centres and per centre.
// The arguments are electronic populations indexed by atom, as mulken_neo leaves them.
void nucprop(const std::vector<double>& mulpop, const std::vector<double>& lowpop) {
    const Word8& scf = NEOMTD.neoscf;
    const int iw = IOFILE.iw;
    if (!(scf == "RONHF") && !(scf == "DIAGZN") && !(scf == "MCSCF")) {
        fwrite(iw, "(1X,A)", std::string("NUCLEAR PROP DOES NOT SUPPORT THE NEOSCF DECLARED"));
        abrt();
    }
    // Placed after the NEOSCF test, so that a check run still reports an unsupported choice.
    if (RUNOPT.exetyp == "CHECK") return;
    const int n = NUCMOI.nnucbf, ncentre = NUCMOI.nqnuc + NUCMOI.ntauxb, num = INFOA.num;
    const bool detail = OUTPUT.nprint > 7 && master();
    std::vector<double> sn(size_t(packed(n))), c(size_t(n) * n), s(size_t(n) * n);
    rd(sn.data(), packed(n), neorec::SNUC);
    rd(c.data(), int64_t(n) * n, neorec::VNUC);
    unpack(sn.data(), n, s.data());
    const std::vector<int> occk = occupied_nuclear_orbitals();
    const int nocn = int(occk.size());
    // Populations of each function in each occupied orbital, then of each centre.
    std::vector<double> pop(size_t(n) * std::max(nocn, 1), 0.0), occ(size_t(std::max(nocn, 1)), 1.0);
    for (int k = 0; k < nocn; ++k) {
        const double* ck = c.data() + size_t(occk[size_t(k)] - 1) * n;
        for (int mu = 0; mu < n; ++mu) {
            double sc = 0;
            for (int nu = 0; nu < n; ++nu) sc += s[mu + size_t(nu) * n] * ck[nu];
            // The orbital coefficient times the same element of S c. Over all functions the values
            // of one orbital add up to its norm, 1 for a normalised orbital.
            pop[mu + size_t(k) * n] = ck[mu] * sc;
        }
    }
    const bool out = master();
    if (out) fwrite(iw, "(/,/,1X,'..... NUCLEAR POPULATION ANALYSES .....')");
    if (detail) {
        fwrite(iw, "(5X,'AO MULLIKEN POPULATIONS IN EACH MOLECULAR ORBITAL')");
        prevnl(pop.data(), occ.data(), nocn, n, n);
    }
    const NuclearPops np = nuclear_pops();
    std::vector<double> cpop(size_t(ncentre) * std::max(nocn, 1), 0.0);
    for (int k = 0; k < nocn; ++k)
        for (int mu = 0; mu < n; ++mu)
            if (np.centre[size_t(mu)] >= 1) cpop[size_t(np.centre[size_t(mu)] - 1) + size_t(k) * ncentre] += pop[mu + size_t(k) * n];
    std::vector<int> lab(static_cast<size_t>(ncentre));
    // Rows are labelled with atom numbers, not with the running number of the centre.
    for (int k = 0; k < ncentre; ++k) lab[size_t(k)] = NUCMOI.iqnctr[k + 1];
    if (out) fwrite(iw, "(/,5X,'MULLIKEN ATOMIC POPULATION IN EACH NUC MOLECULAR',' ORBITAL')");
    prevnl_nu(cpop.data(), occ.data(), lab.data(), nocn, ncentre, ncentre);
    // Overlap populations between centres.
    std::vector<double> pn(size_t(packed(n))), op(size_t(packed(ncentre)), 0.0);
    rd(pn.data(), packed(n), neorec::DNUC);
    for (int mu = 1; mu <= n; ++mu)
        for (int nu = 1; nu <= n; ++nu) {
            const int a = np.centre[size_t(mu - 1)], b = np.centre[size_t(nu - 1)];
            // Only b <= a is stored, so a pair of different centres is counted from one side while
            // a diagonal element takes both orders. Hence the factor 2 in the heading: 0.9 and 0.9
            // on the diagonal with 0.1 between them make 0.9 + 0.9 + 2 * 0.1 = 2 particles.
            if (a < 1 || b < 1 || b > a) continue;
            const int hi = std::max(mu, nu), lo = std::min(mu, nu);
            op[size_t(packed(a - 1) + b - 1)] += pn[size_t(packed(hi - 1) + lo - 1)] * sn[size_t(packed(hi - 1) + lo - 1)];
        }
    // Rounding residue is set to exact zero for the print.
    for (double& x : op)
        if (std::fabs(x) < 1.0e-10) x = 0;
    if (out) fwrite(iw, "(/,15X,'----- POPULATIONS IN EACH NUC AO -----',/,25X,'      MULLIKEN      LOWDIN')");
    // Labels of the nuclear functions are stored behind those of the num electronic ones; past
    // MXNUCBF ten blanks keep the columns in line.
    for (int mu = 1; mu <= n && out; ++mu)
        fwrite(iw, "(10X,I5,2X,A10,2F12.5)", mu, num + mu <= MXNUCBF ? NUCMON.nbflab[size_t(num + mu)] : std::string(10, ' '),
               np.gm[size_t(mu - 1)], np.gl[size_t(mu - 1)]);
    if (out) fwrite(iw, "(/,10X,'----- MULLIKEN NUCLEI OVERLAP POPULATIONS -----',/,10X,'(OFF-DIAGONAL ELEMENTS NEED TO BE MULTIPLIED BY 2)')");
    prtri_nu(op.data(), lab.data(), ncentre);
    if (out) fwrite(iw, "(/,10X,'TOTAL MULLIKEN AND LOWDIN NUC ATOMIC POPULATIONS',/,7X,'NUC ',9X,'MULL.POP.    CHARGE',10X,"
               "'LOW.POP.     CHARGE')");
    for (int k = 1; k <= ncentre && out; ++k) {
        const int a = NUCMOI.iqnctr[k];
        // The charge is the nuclear population of the centre minus the electrons on its atom:
        // 0.998 against 0.650 gives 0.348.
        const double mn = np.mulq[size_t(k - 1)], ln = np.lowq[size_t(k - 1)];
        fwrite(iw, "(1X,I4,1X,A8,A2,2F12.6,5X,2F12.6)", a, NUCMON.ctrnam[k].str(), RUNLAB.bnam[a].str().substr(0, 2), mn,
               mn - mulpop[size_t(a - 1)], ln, ln - lowpop[size_t(a - 1)]);
    }
    if (out) fwrite(iw, "(/,1X,'..... END OF NUCLEAR POPULATION ANALYSES .....',/)");
}

// The moment integrals x, y, z over the nuclear basis about the point of XYZPRP, summed over the
// processes.
void nuclear_dipole_integrals(double* m) {
    // m receives three packed triangles of ln numbers one after another, x, y and z. XYZPRP.c must
    // be set before the call, and in a parallel run every process has to make it because of the
    // closing global sum.
    const int n = NUCMOI.nnucbf;
    const int64_t ln = packed(n);
    std::vector<double> work(size_t(784) * 3);
    const bool par = PAR.goparr();
    // The integral code works on the current shell table, so the nuclear shells are put in place
    // for the duration of this call.
    with_nuclear_shells([&] { prcalc_order(Word8("ELMOM"), 1, m, work.data(), 3, ln, par ? 1 : 0); });
    if (par) pxj_gsumf(3471, m, 3 * ln);
}

// Adds up charge and dipole at each requested point from three sources: the electrons, the quantum
// nuclei and the classical charges. Both are taken relative to the point, so the dipole of a
// charged system changes with the point chosen.
void elmomc_neo() {
    const Elprop& e = ELPROP;
    const int iemom = e.iemom, iw = IOFILE.iw, ip = IOFILE.ip;
    const Word8& exetyp = RUNOPT.exetyp;
    // imout 0 prints, -1 punches and 1 does both; a DEBUG or ELMOMC run prints in any case, and a
    // non-zero nfg holds back the punch.
    const bool print = master() && (e.imout == 0 || e.imout == 1 || exetyp == "DEBUG" || exetyp == "ELMOMC");
    const bool punch = master() && (e.imout == -1 || e.imout == 1) && FMOINF.nfg == 0;
    if (print) fwrite(iw, "(/,10X,21('-'),/,10X,'ELECTROSTATIC MOMENTS',/,10X,21('-'),/)");
    if (iemom < 1 || iemom > 3) {
        if (master()) fwrite(iw, "(1X,A)", std::string("ELMOMC: IMPOSSIBLE -IEMOM- VALUE"));
        abrt();
    }
    if (exetyp == "CHECK") return;
    const int num = INFOA.num, n = NUCMOI.nnucbf;
    const int64_t l2 = packed(num), ln = packed(n);
    std::vector<double> d(l2), scratch(l2), s(l2), m(3 * l2), work(784 * 3);
    dendd1(d.data(), scratch.data(), l2);
    rd(s.data(), l2, 12);
    std::vector<double> pn(ln), sn(ln), mn(3 * ln);
    rd(pn.data(), ln, neorec::DNUC);
    rd(sn.data(), ln, neorec::SNUC);
    // point hands out the points one by one: a positive done ends the loop, a negative one aborts.
    for (int i = 1;; ++i) {
        double x = 0, y = 0, z = 0;
        int32_t done = 0;
        point(e.wemom, i, x, y, z, done);
        if (done < 0) abrt();
        if (done) break;
        // The electronic and the nuclear integrals below both take their origin from here. The
        // last point stays in place after the loop.
        XYZPRP.c = {x, y, z};
        const bool par = PAR.goparr();
        prcalc_order(Word8("ELMOM"), 1, m.data(), work.data(), 3, l2, par ? 1 : 0);
        if (par) pxj_gsumf(3472, m.data(), 3 * l2);
        // Kept as records 95 to 97 for x, y and z; the nuclear counterparts go to 464 to 466.
        for (int k = 0; k < 3; ++k) wr(m.data() + k * l2, l2, 95 + k);
        if (e.iemint != 0 && print)
            for (int k = 0; k < 3; ++k) {
                static const char* names[3] = {"   X", "   Y", "   Z"};
                fwrite(iw, "(/10X,A,' INTEGRALS'/11X,13('-'))", std::string(names[k]));
                prtril(m.data() + k * l2, num);
            }
        // Electrons carry charge -1, hence the minus sign here and in the dipole.
        double q = -tracep(d.data(), s.data(), num);
        double dip[3];
        for (int k = 0; k < 3; ++k) dip[k] = -tracep(d.data(), m.data() + k * l2, num);
        if (iemom > 1 && master())
            fwrite(iw, "(/,1X,'*****','QUADRUPOLE AND OCTUPOLE MOMENTS ARE NOT ','AVAILABLE FOR NEO RUNS','*****',/)");
        // The quantum nuclei, charge +1 each.
        q += tracep(pn.data(), sn.data(), n);
        nuclear_dipole_integrals(mn.data());
        for (int k = 0; k < 3; ++k) wr(mn.data() + k * ln, ln, 464 + k);
        for (int k = 0; k < 3; ++k) dip[k] += tracep(pn.data(), mn.data() + k * ln, n);
        for (int a = 1; a <= INFOA.nat; ++a) {
            // A centre treated as a quantum nucleus has classical charge zero, the case neoiz
            // tests for, so its charge is not counted twice.
            const double za = INFOA.zan[a];
            q += za;
            dip[0] += za * (INFOA.c[a][0] - x);
            dip[1] += za * (INFOA.c[a][1] - y);
            dip[2] += za * (INFOA.c[a][2] - z);
        }
        for (int k = 0; k < 3; ++k) XYZPRP.dm[k] = dip[k] * kDebye;
        const auto& dm = XYZPRP.dm;
        const double mag = std::sqrt(dm[0] * dm[0] + dm[1] * dm[1] + dm[2] * dm[2]);
        if (print) {
            fwrite(iw, "(1X,'POINT',I4,11X,'X',11X,'Y',11X,'Z (BOHR)',4X,'CHARGE')", i);
            fwrite(iw, "(1X,13X,3F12.6,6X,F6.2,' (A.U.)')", x, y, z, q);
            fwrite(iw, "(1X,9X,'DX',10X,'DY',10X,'DZ',9X,'/D/  (DEBYE)')");
            fwrite(iw, "(1X,4F12.6)", dm[0], dm[1], dm[2], mag);
        }
        if (punch) {
            fwrite(ip, "(1X,'MOMENTS AT POINT',I5,' X,Y,Z=',3F10.6)", i, x, y, z);
            fwrite(ip, "(1X,'DIPOLE     ',3F10.6)", dm[0], dm[1], dm[2]);
        }
    }
}

// <k|r|k> of every occupied nuclear orbital, the moment integrals taken about the origin.
void nucexpct() {
    const Elprop& e = ELPROP;
    const Word8& exetyp = RUNOPT.exetyp;
    const int iw = IOFILE.iw;
    const bool print = master() && (((e.imout == 0 || e.imout == 1) && OUTPUT.nprint != -5) || exetyp == "DEBUG" ||
                                    exetyp == "ELMOMC");
    if (exetyp == "CHECK") return;
    if (std::abs(e.iemint) > 3) abrt();
    const int n = NUCMOI.nnucbf;
    const int64_t ln = packed(n);
    if (print)
        fwrite(iw, "(/,10X,47('-'),/,10X,'EXPECTATION VALUE OF THE QM NUCLEAR COORDINATES',/,10X,47('-'))");
    // The origin is changed for this routine only and put back on both ways out.
    const std::array<double, 3> keep = XYZPRP.c;
    XYZPRP.c = {0.0, 0.0, 0.0};
    std::vector<double> m(3 * ln), c(size_t(n) * n);
    nuclear_dipole_integrals(m.data());
    if (e.iemint != 0 && print)
        for (int k = 0; k < 3; ++k) {
            static const char* names[3] = {"   X", "   Y", "   Z"};
            fwrite(iw, "(/10X,A,' INTEGRALS'/11X,13('-'))", std::string(names[k]));
            prtri(m.data() + k * ln, n);
        }
    rd(c.data(), int64_t(n) * n, neorec::VNUC);
    const std::vector<int> occk = occupied_nuclear_orbitals();
    // The other processes leave only here, after the integrals, since they take part in the global
    // sum there.
    if (!master()) {
        XYZPRP.c = keep;
        return;
    }
    fwrite(iw, "(/,6X,'NUC ',27X,'COORDINATES (BOHR)',/,24X,'X',19X,'Y',19X,'Z')");
    for (size_t k = 0; k < occk.size(); ++k) {
        const double* ck = c.data() + size_t(occk[k] - 1) * n;
        double r[3];
        for (int x = 0; x < 3; ++x) {
            const double* mx = m.data() + x * ln;
            double v = 0;
            for (int i = 1; i <= n; ++i) {
                // Each off-diagonal element of the triangle stands for two equal terms, the
                // diagonal for one. With c = (0.6, 0.8) and elements 1, 0.5, 2 the value is 0.36 +
                // 0.48 + 1.28 = 2.12.
                for (int j = 1; j < i; ++j) v += 2 * mx[packed(i - 1) + j - 1] * ck[j - 1] * ck[i - 1];
                v += mx[packed(i - 1) + i - 1] * ck[i - 1] * ck[i - 1];
            }
            r[x] = v;
        }
        // Names are given by the order of the occupied orbitals, capped at the last centre, and
        // not by where the orbital lies; the notice below warns of this when there are several
        // nuclei.
        const int centre = std::min<int>(int(k) + 1, NUCMOI.nqnuc + NUCMOI.ntauxb);
        fwrite(iw, "(6X,A8,F17.10,F20.10,F20.10)", NUCMON.ctrnam[centre].str(), r[0], r[1], r[2]);
    }
    fwrite(iw, "(1X)");
    if (NUCMOI.nqnuc > 1) {
        fwrite(iw, "(10X,55('*'))");
        for (const char* t : {"EXPECTATION VALUE OF EACH PROTON POSITION IS CALCULATED",
                              "FROM ITS CORRESPONDING MO AND NOT THE TOTAL NUCLEAR WFN",
                              "THE PROTONS MAY NOT BE IN THE SAME ORDER AS LISTED IN  ",
                              "THE INPUT PROTON COORDINATE LIST AND MAY INSTEAD BE IN ",
                              "ORDER OF LOCALIZED NUCLEAR MOS                         ",
                              "IF THE NUCLEAR MOS ARE DELOCALIZED THESE VALUES WILL ",
                              "NOT CORRESPOND TO THE AVERAGE POSITION OF EACH PROTON  "})
            fwrite(iw, "(10X,A)", std::string(t));
        fwrite(iw, "(10X,55('*'),/)");
    }
    XYZPRP.c = keep;
}

}  // namespace

// Property entry for a finished wave function, also installed as the NEO_STEPS hook; label selects
// the heading. An MCSCF function is left without any output.
void prpneo(const char* label) {
    if (WFNOPT.scftyp == "MCSCF") return;
    heading(label);
    aolim();
    // Skipped for PROP and check runs, where the energy analysis is not wanted; the remaining
    // properties still follow.
    if (!(RUNOPT.runtyp == "PROP") && !(RUNOPT.exetyp == "CHECK")) neo_enganl();
    // While the virial scaling is at work only the energy components are needed, so the rest is
    // left out.
    if (VIRIAL.vtscal != 0) return;
    lowdin();
    std::vector<double> mulpop, lowpop;
    mulken_neo(mulpop, lowpop);
    nucprop(mulpop, lowpop);
    // One switch is passed first to bndorm and then to spind, so their order matters if bndorm
    // changes it.
    int32_t detsw = 0;
    bndorm(detsw);
    spind(detsw);
    if (ELPROP.iemom != 0) elmomc_neo();
    if (ELPROP.ieden != 0) eldenc();
    nucexpct();
    if (master()) fwrite(IOFILE.iw, "(1X,'...... END OF PROPERTY EVALUATION ......')");
    timit(1);
}

}  // namespace korvid
