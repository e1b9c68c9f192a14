// The determinant MRPT driver and its stages: the reference CI over the active orbitals, the
// state choice and their densities, the Fock operator of the averaged density and the orbitals
// canonical within the core, active and external blocks, the CI again in those orbitals, the
// transformation over all correlated orbitals, the zeroth-order energies, and the second-order
// step (one state by class, several through their second-order Hamiltonian).
#include "mrpt/mrpt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/records/mp2par.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf.h"
#include "mcscf/mcscf_internal.h"
#include "mrpt/mrpt_internal.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Packed position, counted from 1, of an element of a symmetric matrix; the order of p and q does
// not matter. For (3,2) and (2,3) alike it gives 3*2/2 + 2 = 5. Storage is counted from 0, so an
// array access subtracts 1 from the result.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// Reports belong to the master process, and the print level -5 silences them. Some error and
// banner lines test PAR.maswrk alone and so still appear at -5.
bool print_on() { return PAR.maswrk && OUTPUT.nprint != -5; }
bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// The active one-particle densities of the reference states (packed over the active orbitals),
// in the order of IPTST.
std::vector<std::vector<double>> STATE_DENSITIES;

void mosypr2(const Lab4* label, int nfzc, int nval, int nact, int next) {
    if (!PAR.maswrk) return;
    // Each heading is nine characters long and follows one blank, so the continuation lines, which
    // begin with 10X, line up under the first label. The format's last parenthesised group is
    // reused for every further ten labels. An empty orbital group prints nothing.
    auto group = [&](const char* head, int first, int count) {
        if (count <= 0) return;
        std::vector<std::string> v;
        for (int i = 0; i < count; ++i) v.emplace_back(label[first + i].sv());
        fwrite(IOFILE.iw, std::string("(/,1X,'") + head + "',10(1X,A4,1X),/,(10X,10(1X,A4,1X)))", v);
    };
    group("    CORE=", 0, nfzc);
    group(" VALENCE=", nfzc, nval);
    group("  ACTIVE=", nfzc + nval, nact);
    group("EXTERNAL=", nfzc + nval + nact, next);
}

// The reference CI over the active orbitals in the current orbitals.
void reference_ci(bool aosetup) {
    const Detwfn& d = DETWFN;
    // In a parallel run the transformed integrals stay in distributed arrays and detfci is told to
    // take them from there; a serial run passes zeros and goes through files.
    const int distrib = PAR.goparr() ? 1 : 0;
    const int norb = d.ncore + d.nact;
    trfmcx(OUTPUT.nprint == -5 ? -5 : 0, d.ncore, norb, norb, 0, aosetup ? 1 : 0, distrib, 1, 0, 0, 0, 0, 0, 1);
    // The determinant CI writes its own vector file (header first), so the GUGA file is left alone.
    detfci(OUTPUT.nprint, distrib, distrib);
    // The distributed array serves this CI alone. Setting the handle to -1 after the release
    // matters because later code takes a handle of zero or more to mean a live array, and
    // reference_ci can run twice in one job.
    if (distrib && TRFDMS.handle[1] >= 0 && !check_run()) {
        pxj_destroy(TRFDMS.handle[1]);
        TRFDMS.handle[1] = -1;
    }
}

// Rewinds CIVECTR and checks its header against the present CI.
void civectr_header(int32_t& nvec, int32_t& ndet) {
    const int unit = CIFILS.nft12;
    civec_open(unit);
    nvec = 0, ndet = 0;
    // A header that cannot be read yields zero counts, so the comparisons in demrdm1 and davmrpt
    // stop the run instead of going on with stale numbers.
    if (!civec_header(unit, nvec, ndet)) nvec = ndet = 0;
}

}  // namespace

// ---- the state densities and their average ----

void demrdm1(int print, int nptst, const int32_t* iptst) {
    // Builds one packed active density per chosen root from the CI vectors on disk and leaves them
    // in STATE_DENSITIES, where reshap averages them and dpt0th takes their diagonals. It has to
    // run after each reference CI, because the vectors and energies it reads are those of the
    // latest one.
    const bool prt = PAR.maswrk && print != -5;
    const Detwfn& d = DETWFN;
    const int iw = IOFILE.iw, nact = d.nact, num = INFOA.num;
    const int64_t np = int64_t(nact) * (nact + 1) / 2;
    // The whole store is rebuilt on each call, so the call after a repeated CI leaves nothing of
    // the earlier densities. A root that is not reached in the loop below keeps a density of
    // zeros.
    STATE_DENSITIES.assign(size_t(nptst), std::vector<double>(size_t(np), 0.0));
    // A check run has no CI vectors to read. Zero-filled records are written in their place, and
    // the zero densities stay in STATE_DENSITIES because reshap still reads them in such a run.
    if (check_run()) {
        std::vector<double> z(size_t(num) * num, 0.0);
        wr(z.data(), int64_t(num) * (num + 1) / 2, 16);
        wr(z.data(), int64_t(num) * num, 19);
        wr(z.data(), num, 21);
        return;
    }
    // Root energies sit in ENRGYS.w at 14 plus the root number, counted from 1, so root 3 is at
    // 17. The first chosen root supplies the run's current energy here.
    FUNCT.e = ENRGYS.w[size_t(14 + iptst[0])];
    int32_t nvec = 0, ndet = 0;
    civectr_header(nvec, ndet);
    // Both counts must match the present CI: the loop below reads d.nstate vectors of d.ndetsy
    // coefficients, and a file of another shape would give densities of the wrong wavefunction.
    if (nvec != d.nstate || ndet != d.ndetsy) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/,1X,'***** ERROR IN -DETDM1- ROUTINE *****',/,1X,'CI EIGENVECTOR FILE HAS DATA FOR "
                   "NSTATE,NDETS=',I3,I10,/,1X,'BUT THE PRESENT CALCULATION HAS NSTATE,NDETS=',I3,I10)",
                   nvec, ndet, d.nstate, d.ndetsy);
        abrt();
    }
    std::vector<int32_t> ifa(size_t(nact + 1) * (nact + 1));
    binom6(ifa.data(), nact);
    std::vector<int32_t> orbsym = read_ints(num, 262);
    // Only the first nact entries survive the resize, one symmetry per active orbital, which is
    // the numbering matrd1 works in. The core count passed to cortra says how many leading
    // orbitals are to be dropped.
    cortra(orbsym.data(), d.ncore + nact, d.ncore);
    orbsym.resize(size_t(nact));
    const int nir = 1 << d.ngen;
    int64_t need = 0;
    // This call comes first because it yields in need the length of the integer workspace that
    // matrd1 is given below.
    matme1(nact, 0, d.nalact, d.nbeact, ifa.data(), nir, need);
    std::vector<int32_t> iwrk(size_t(need) + 1);
    std::vector<double> c(size_t(d.ndetsy));
    const int unit = CIFILS.nft12;
    int k = 0;
    // The vectors can only be read in file order, so unwanted roots are read and passed over. The
    // root numbers in iptst must therefore rise without repeats: with {1,3}, root 1 fills slot 0,
    // root 2 is skipped, root 3 fills slot 1 and the loop ends.
    for (int r = 1; r <= d.nstate && k < nptst; ++r) {
        civec_read(unit, c.data(), d.ndetsy);
        if (r != iptst[k]) continue;
        if (prt) {
            fwrite(iw,
                   "(/,5X,27(1H-),/,5X,'ONE PARTICLE DENSITY MATRIX',/,5X,27(1H-),/,/,1X,'DENSITY MATRIX WILL BE SAVED "
                   "FOR PROPERTIES OF STATE',I4)",
                   r);
            fwrite(iw, "(/,1X,'CI EIGENSTATE',I4,' TOTAL ENERGY =',F20.10)", r, ENRGYS.w[size_t(14 + r)]);
        }
        double* den = STATE_DENSITIES[size_t(k)].data();
        matrd1(iw, den, np, nact, 0, d.nalact, d.nbeact, c.data(), d.ndetsy, ifa.data(), iwrk.data(), need,
               orbsym.data(), d.ngen, d.istsym, nir);
        if (prt) {
            fwrite(iw, "(/,1X,'1-PARTICLE DENSITY MATRIX IN MO BASIS')");
            prtri(den, nact);
        }
        ++k;
    }
    seqrew(unit);
    if (prt) {
        fwrite(iw, "(1X,'..... DONE WITH ONE PARTICLE DENSITY MATRIX .....')");
        timit(1);
    }
}

// Averages the state densities and embeds the result in a density over core and active orbitals,
// from which mcaoden makes the one in the atomic basis. It needs the densities of demrdm1 and must
// precede focke, which reads the averaged density from record 16.
void reshap(int nptst, const double* wptst) {
    const Detwfn& d = DETWFN;
    const int nact = d.nact, ncore = d.ncore, norb = ncore + nact, num = INFOA.num;
    const int64_t np = int64_t(nact) * (nact + 1) / 2;
    std::vector<double> avg(size_t(np), 0.0);
    // With one state its weight is ignored and the density is taken as it is. With several, the
    // weights are applied as given and are not normalised here, so their sum fixes the number of
    // active electrons in the average.
    if (nptst == 1) {
        avg = STATE_DENSITIES[0];
    } else {
        for (int k = 0; k < nptst; ++k)
            for (int64_t i = 0; i < np; ++i) avg[size_t(i)] += wptst[k] * STATE_DENSITIES[size_t(k)][size_t(i)];
    }
    // Core orbitals are doubly occupied, and the zeros between core and active stay. With two core
    // and two active orbitals, the active element (2,1) becomes (4,3) and goes from packed
    // position 2 to tri(4,3) = 9.
    std::vector<double> p(size_t(norb) * (norb + 1) / 2, 0.0);
    for (int i = 1; i <= ncore; ++i) p[size_t(tri(i, i) - 1)] = 2.0;
    for (int i = 1; i <= nact; ++i)
        for (int j = 1; j <= i; ++j) p[size_t(tri(ncore + i, ncore + j) - 1)] = avg[size_t(tri(i, j) - 1)];
    wr(p.data(), int64_t(p.size()), 68);
    std::vector<double> v(size_t(num) * num), dao(size_t(num) * (num + 1) / 2);
    mcaoden(v.data(), dao.data(), p.data(), num, norb);
}

// ---- canonicalisation ----

// The orbitals canonical within the core (1..ncore), active and external blocks of the Fock
// operator fm (packed over nqmt, in the orbitals vold); energies into e. Returns the largest
// change of a coefficient.
double dptcan(bool print, double* fm, const double* vold, double* e, int nqmt, int num, int ncore, int nact, int nfzc) {
    const int iw = IOFILE.iw, nocc = ncore + nact, next = nqmt - nocc;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, n2 = int64_t(num) * num;
    if (print)
        fwrite(iw,
               "(/,1X,'GENERATING DIAGONAL FOCK ENERGIES FOR EACH ORBITAL',/,1X,'THERE ARE',I5,' FILLED,',I5,' "
               "ACTIVE, AND',I5,' VIRTUAL ORBITALS')",
               ncore, nact, next);
    // Removing the elements that couple core, active and external orbitals keeps the
    // diagonalisation from mixing the spaces, so the reference wavefunction's active space is
    // preserved. This changes the caller's fm in place.
    for (int i = ncore + 1; i <= nocc; ++i)
        for (int j = 1; j <= ncore; ++j) fm[tri(i, j) - 1] = 0;
    for (int i = nocc + 1; i <= nqmt; ++i)
        for (int j = 1; j <= nocc; ++j) fm[tri(i, j) - 1] = 0;
    std::vector<double> s(static_cast<size_t>(l2)), q(static_cast<size_t>(n2), 0.0), w(size_t(8) * n2 + 64),
        fao(static_cast<size_t>(l2)), w1(static_cast<size_t>(n2)), fq(size_t(nqmt) * (nqmt + 1) / 2 + 1),
        v(static_cast<size_t>(n2), 0.0);
    // The blocked operator is taken from the old orbitals back to the atomic basis with the help
    // of s, then into the basis given by the columns of q, where symdia diagonalises it by
    // symmetry. tfsqb finally expresses the eigenvectors in atomic functions again.
    rd(s.data(), l2, 12);
    tftrib(fao.data(), fm, s.data(), vold, w1.data(), w.data(), nqmt, num);
    rd(q.data(), int64_t(num) * nqmt, 45);
    tftri(fq.data(), fao.data(), q.data(), w.data(), nqmt, num, num);
    std::vector<int> iwrk(size_t(8) * num + 8);
    std::fill(e, e + num, 0.0);
    symdia(fq.data(), v.data(), e, w.data(), iwrk.data(), nqmt, num, num);
    tfsqb(v.data(), q.data(), w.data(), nqmt, num, num);
    {
        // The diagonalisation knows nothing of the three spaces, so its vectors need not come out
        // in core, active, external order. ovlsel matches them to the old orbitals by overlap; the
        // block sorts below rely on each vector already standing within the range of its own
        // space.
        std::vector<double> ssq(static_cast<size_t>(n2)), wv(static_cast<size_t>(n2)), wvec(size_t(num) + 1);
        std::vector<int32_t> iord(size_t(num) + 1), iw2(size_t(num) + 1);
        expnd(s.data(), ssq.data(), num, 0);
        ovlsel(v.data(), e, vold, ssq.data(), wv.data(), wvec.data(), iord.data(), iw2.data(), nqmt, num);
    }
    // A selection sort into rising energy that moves each orbital column along with its energy.
    // Energies -0.2, -0.5, -0.3 become -0.5, -0.2, -0.3 and then -0.5, -0.3, -0.2. Equal energies
    // cause no swap, and an empty range (last below first) does nothing.
    auto sort_block = [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            int best = i;
            for (int j = i + 1; j <= last; ++j)
                if (e[j - 1] < e[best - 1]) best = j;
            if (best != i) {
                std::swap(e[i - 1], e[best - 1]);
                std::swap_ranges(v.begin() + int64_t(num) * (i - 1), v.begin() + int64_t(num) * i,
                                 v.begin() + int64_t(num) * (best - 1));
            }
        }
    };
    // Frozen core and valence orbitals are sorted as one block. The frozen ones are afterwards
    // simply the first ncore - nval, that is, the lowest in energy, and dpt0th and the second
    // transformation count on that.
    sort_block(1, ncore);
    sort_block(ncore + 1, nocc);
    sort_block(nocc + 1, nqmt);
    // Only nqmt orbitals come from the diagonalisation. The remaining columns are copied from the
    // old set so that the full square written to record 15 is defined.
    for (int64_t k = int64_t(num) * nqmt; k < n2; ++k) v[size_t(k)] = vold[k];
    // The comparison goes coefficient by coefficient, so an orbital that has merely changed sign
    // or place also counts as changed. That is the cautious choice for mrpt, which uses the value
    // to decide whether the CI must be repeated.
    double change = 0;
    for (int64_t k = 0; k < int64_t(num) * nqmt; ++k) change = std::max(change, std::fabs(v[size_t(k)] - vold[k]));
    wr(v.data(), n2, 15);
    if (print) {
        auto list = [&](const char* head, int first, int count) {
            fwrite(iw, head, nfzc);
            if (count > 0) fwrite(iw, "(1X,5F11.6)", std::vector<double>(e + first, e + first + count));
        };
        list("(1X,'ORBITAL ENERGIES FOR FILLED ORBITAL SPACE (',I5,' ARE FROZEN CORES)')", 0, ncore);
        fwrite(iw, "(1X,'ORBITAL ENERGIES FOR ACTIVE ORBITAL SPACE')");
        if (nact > 0) fwrite(iw, "(1X,5F11.6)", std::vector<double>(e + ncore, e + nocc));
        fwrite(iw, "(1X,'ORBITAL ENERGIES FOR EXTERNAL ORBITAL SPACE')");
        if (next > 0) fwrite(iw, "(1X,5F11.6)", std::vector<double>(e + nocc, e + nqmt));
    }
    return change;
}

// The Fock operator of the averaged density (record 16) over the orbitals, the orbitals made
// canonical by block (or kept), and the orbital energies as record 284. Returns the largest
// change of an orbital coefficient.
double focke(bool print) {
    // Builds the Fock matrix in the atomic basis, carries it into the current orbitals and then
    // lets dptcan redefine them or just reads off the diagonal. Record 15 changes only on the
    // dptcan path; the energies are written on each path, for dpt0th and mrptdet.
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, n2 = int64_t(num) * num;
    if (check_run()) {
        std::vector<double> z(size_t(num), 0.0);
        wr(z.data(), num, 284);
        return 0;
    }
    // The direct-integral flag is shared by the whole program. A parallel run raises it for the
    // Fock build, so the old value is kept and put back before the return.
    const int32_t dirscf = OPTSCF.dirscf;
    if (PAR.goparr()) OPTSCF.dirscf = 1;
    std::vector<double> d(static_cast<size_t>(l2)), f(static_cast<size_t>(l2), 0.0), h(static_cast<size_t>(l2));
    rd(d.data(), l2, 16);
    ao_fock(d.data(), f.data(), num, TRFOPT.dirtrf != 0 || OPTSCF.dirscf != 0);
    rd(h.data(), l2, 11);
    // ao_fock supplies only the two-electron part, so the one-electron matrix of record 11 is
    // added before the transformation to orbitals.
    for (int64_t k = 0; k < l2; ++k) f[size_t(k)] += h[size_t(k)];
    std::vector<double> v(static_cast<size_t>(n2)), fm(size_t(nqmt) * (nqmt + 1) / 2 + 1), w(size_t(num) + 1);
    rd(v.data(), n2, 15);
    tftri(fm.data(), f.data(), v.data(), w.data(), nqmt, num, num);
    std::vector<double> e(size_t(num), 0.0);
    double change = 0;
    // Without canonicalisation the orbitals stay as they are and the diagonal Fock elements serve
    // as their energies. The reported change is then 0, since no coefficient was touched.
    if (DETMRP.nos) {
        if (print) lwrite(IOFILE.iw, "USING NO-S, SKIPPING CANONICALIZATION");
        for (int i = 1; i <= nqmt; ++i) e[size_t(i - 1)] = fm[size_t(tri(i, i) - 1)];
    } else if (DETMRP.mode != 0) {
        change = dptcan(print, fm.data(), v.data(), e.data(), nqmt, num, DETWFN.ncore, DETWFN.nact,
                        DETWFN.ncore - DETMRP.nval);
    } else {
        if (print) lwrite(IOFILE.iw, "BY REQUEST, SKIPPING CANONICALIZATION");
        for (int i = 1; i <= nqmt; ++i) e[size_t(i - 1)] = fm[size_t(tri(i, i) - 1)];
    }
    wr(e.data(), num, 284);
    OPTSCF.dirscf = dirscf;
    return change;
}

// ---- zeroth order ----

void dpt0th(bool print, int ncore, int nact) {
    // Forms the zeroth- and first-order energies from the orbital energies of record 284 and the
    // diagonals of the state densities. davmrpt passes p.e0 on to the second-order routines, so
    // this must run before mrptdet and after the last demrdm1.
    Detmrp& p = DETMRP;
    const int nval = p.nval, nfzc = ncore - nval, num = INFOA.num;
    const int iw = IOFILE.iw;
    double ecore = 0, eval = 0;
    const bool check = check_run();
    if (!check) {
        std::vector<double> eps(static_cast<size_t>(num));
        rd(eps.data(), num, 284);
        // The frozen core enters the totals but not p.e0. With energies -20 (frozen), -1
        // (valence), -0.5 and 0.2 (active) and active occupations 1.9 and 0.1, ecore is -40, eval
        // is -2, the active part is -0.95 + 0.02 = -0.93, p.e0 is -2.93 and the total -42.93.
        for (int i = 1; i <= nfzc; ++i) ecore += 2 * eps[size_t(i - 1)];
        for (int i = nfzc + 1; i <= ncore; ++i) eval += 2 * eps[size_t(i - 1)];
        if (print) fwrite(iw, "(/A,F15.9)", std::string(" CORE    ELECTRONIC BARYCENTRIC 0TH ORDER ENERGY  = "), ecore);
        for (int k = 0; k < p.nptst; ++k) {
            double e0 = eval;
            for (int t = 1; t <= nact; ++t)
                e0 += eps[size_t(ncore + t - 1)] * STATE_DENSITIES[size_t(k)][size_t(tri(t, t) - 1)];
            p.e0[size_t(k)] = e0;
            // This is a single value, overwritten for each state, so after the loop it belongs to
            // the last one.
            p.e0tot = ecore + e0;
            // ENRGYS.w[1] is taken off to leave the electronic part of the CI energy. The
            // first-order term is then what remains after the zeroth-order total, so the two
            // orders together reproduce the CI energy.
            p.e1[size_t(k)] = (ENRGYS.w[size_t(14 + p.iptst[size_t(k)])] - ENRGYS.w[1]) - (ecore + e0);
        }
    } else {
        for (int k = 0; k < p.nptst; ++k) p.e0[size_t(k)] = p.e1[size_t(k)] = 0;
    }
    if (!print) return;
    for (int k = 0; k < p.nptst; ++k) {
        const double eci = ENRGYS.w[size_t(14 + p.iptst[size_t(k)])];
        fwrite(iw, "(/A,I4,A)", std::string(" *** CI STATE"), p.iptst[size_t(k)], std::string(" ***"));
        fwrite(iw, "(/A,F15.9)", std::string(" VAL/ACT ELECTRONIC BARYCENTRIC 0TH ORDER ENERGY  = "), p.e0[size_t(k)]);
        fwrite(iw, "(A,F15.9)", std::string(" TOTAL   ELECTRONIC BARYCENTRIC 0TH ORDER ENERGY  = "),
               check ? 0.0 : ecore + p.e0[size_t(k)]);
        fwrite(iw, "(/A,F15.9)", std::string(" TOTAL   ELECTRONIC       0TH + 1ST ORDER ENERGY  = "),
               eci - ENRGYS.w[1]);
        fwrite(iw, "(A,F15.9)", std::string(" TOTAL   (MCSCF)          0TH + 1ST ORDER ENERGY  = "), eci);
    }
}

// ---- the second-order step ----

namespace {

// Here o runs over valence and active orbitals and v over external ones. h1 and oooo are packed
// triangles, the latter over pairs of pairs. In vooo the external index runs fastest, then the
// occupied pair, then the lone occupied orbital. vovo is a packed triangle over the compound index
// i + no*(e-1). Both readers must fill exactly this layout.
struct Integrals {
    std::vector<double> h1, oooo, vooo, vovo;
};

// The correlated-orbital integrals from MOINTS (labels from the first correlated orbital); every
// process reads its own share and the shares are summed.
void read_integrals(Integrals& g, int no, int next) {
    const int n = no + next;
    const int64_t nop = int64_t(no) * (no + 1) / 2, nvo = int64_t(no) * next;
    g.h1.assign(size_t(n) * (n + 1) / 2, 0.0);
    g.oooo.assign(size_t(nop * (nop + 1) / 2), 0.0);
    // At least one element is allocated even when there are no external orbitals, so the array
    // handed on is not empty. All classes start at zero, which skipped integrals and the global
    // sums depend on.
    g.vooo.assign(size_t(std::max<int64_t>(1, next * nop * no)), 0.0);
    g.vovo.assign(size_t(std::max<int64_t>(1, nvo * (nvo + 1) / 2)), 0.0);
    if (check_run()) return;
    const int unit = IOFILE.ipk;
    seqrew(unit);
    int64_t len = int64_t(g.h1.size());
    sqread(unit, g.h1.data(), len);
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(2 * nintmx));
    const int32_t dsk = PAR.dskwrk;
    // With this flag raised, each process reads its own integral file rather than one file on
    // behalf of all. It is restored after the loop because the setting is global.
    if (PAR.goparr()) PAR.dskwrk = 1;
    seqrew(unit);
    // After the rewind, only the master has the one-electron record in front of its two-electron
    // buffers and must step over it.
    if (PAR.maswrk) seqadv(unit);
    for (;;) {
        int32_t cnt = 0;
        pread(unit, buf.data(), ix.data(), cnt, nintmx);
        if (cnt == 0) break;
        // The sign of the count marks the end: a negative one belongs to the last buffer, whose
        // integrals still count. With cnt = -120, 120 integrals are stored and the loop then
        // stops; a count of zero stops it at once.
        for (int32_t k = 0; k < std::abs(cnt); ++k) {
            int p, q, r, s;
            unpack_label(ix.data(), k, p, q, r, s);
            if (p > n || q > n || r > n || s > n || p < 1 || q < 1 || r < 1 || s < 1) continue;
            const double x = buf[size_t(k)];
            // The number of external labels decides the class. Integrals with three or four of
            // them fall through unstored.
            const int ne = (p > no) + (q > no) + (r > no) + (s > no);
            if (ne == 0) {
                g.oooo[size_t(tri(tri(p, q), tri(r, s)) - 1)] = x;
            } else if (ne == 1) {
                // The two swaps bring the external label to the front. With no = 3 and next = 2,
                // (2 1|4 3) becomes (4 3|2 1): the external offset is 0, the lone orbital is 3,
                // the pair is 2, and the slot is 0 + 2*((3-1)*6 + 2 - 1) = 26.
                if (r > no || s > no) std::swap(p, r), std::swap(q, s);
                if (q > no) std::swap(p, q);
                g.vooo[size_t(p - no - 1 + next * ((int64_t(q) - 1) * nop + tri(r, s) - 1))] = x;
            } else if (ne == 2) {
                // Of the integrals with two external labels, only those with one in each pair are
                // kept. With no = 3, (4 1|5 2) has compound indices 1 and 2 + 3*1 = 5 and lands at
                // tri(1,5) = 11, slot 10.
                if ((p > no) == (q > no)) continue;  // (ee|oo)
                const int e = std::max(p, q) - no, i = std::min(p, q), f = std::max(r, s) - no, j = std::min(r, s);
                g.vovo[size_t(tri(i + int64_t(no) * (e - 1), j + int64_t(no) * (f - 1)) - 1)] = x;
            }
        }
        if (cnt < 0) break;
    }
    seqrew(unit);
    PAR.dskwrk = dsk;
    // An integral is held by one process and is zero elsewhere, so adding the arrays gives each
    // process the complete set. h1 is left out because every process has already read it whole.
    if (PAR.goparr()) {
        pxj_gsumf(3301, g.oooo.data(), int64_t(g.oooo.size()));
        pxj_gsumf(3302, g.vooo.data(), int64_t(g.vooo.size()));
        pxj_gsumf(3303, g.vovo.data(), int64_t(g.vovo.size()));
    }
}

// The same classes from the distributed arrays of the transformation (occupied orbitals counted
// from the first orbital, frozen core included): every process fetches the columns it holds and
// one global sum per class completes them.
void read_distributed(Integrals& g, int nfzc, int no, int next) {
    const int n = no + next, nocc = nfzc + no;
    const int64_t nop = int64_t(no) * (no + 1) / 2, noo = int64_t(nocc) * (nocc + 1) / 2;
    g.h1.assign(size_t(n) * (n + 1) / 2, 0.0);
    g.oooo.assign(size_t(nop * (nop + 1) / 2), 0.0);
    g.vooo.assign(size_t(std::max<int64_t>(1, next * nop * no)), 0.0);
    const int64_t nvo = int64_t(no) * next;
    g.vovo.assign(size_t(std::max<int64_t>(1, nvo * (nvo + 1) / 2)), 0.0);
    {
        const int unit = IOFILE.ipk;
        seqrew(unit);
        int64_t len = int64_t(g.h1.size());
        sqread(unit, g.h1.data(), len);
        seqrew(unit);
    }
    const int me = PAR.me;
    int ilo = 0, ihi = 0, jlo = 0, jhi = 0;
    // The pair (i, j), i >= j, of column number ij.
    std::vector<int> pi(size_t(noo) + 1), pj(size_t(noo) + 1);
    // Inverts the packed numbering, since the distributed columns are known only by their pair
    // number: column 5 is the pair (3,2). Both tables are indexed from 1 and include the frozen
    // orbitals.
    for (int i = 1; i <= nocc; ++i)
        for (int j = 1; j <= i; ++j) pi[size_t(tri(i, j))] = i, pj[size_t(tri(i, j))] = j;
    if (TRFDMS.handle[1] >= 0) {
        std::vector<double> col(static_cast<size_t>(noo));
        pxj_distrib(TRFDMS.handle[1], me, ilo, ihi, jlo, jhi);
        // The test c >= 1 covers a process that holds no columns and is given a lower bound of
        // zero. Columns that involve a frozen orbital are passed over, because such orbitals give
        // i or j below 1.
        for (int c = jlo; c <= jhi && c >= 1; ++c) {
            const int i = pi[size_t(c)] - nfzc, j = pj[size_t(c)] - nfzc;
            if (i < 1 || j < 1) continue;
            pxj_get(TRFDMS.handle[1], 1, int(noo), c, c, col.data());
            const int64_t ij = tri(i, j);
            for (int k = 1; k <= no; ++k)
                for (int l = 1; l <= k; ++l) {
                    const int64_t kl = tri(k, l);
                    // The integral (ij|kl) occurs in column ij and again in column kl, which may
                    // lie on another process. Storing it only for kl <= ij writes it once;
                    // otherwise the global sum would count it twice.
                    if (kl <= ij) g.oooo[size_t(tri(ij, kl) - 1)] = col[size_t(tri(k + nfzc, l + nfzc) - 1)];
                }
        }
    }
    if (TRFDMS.handle[2] >= 0 && next > 0) {
        std::vector<double> col(static_cast<size_t>(next));
        pxj_distrib(TRFDMS.handle[2], me, ilo, ihi, jlo, jhi);
        for (int c = jlo; c <= jhi && c >= 1; ++c) {
            // Within one occupied pair the lone orbital runs fastest. With nocc = 4 and one frozen
            // orbital, column 10 gives pair (10-1)/4 + 1 = 3, which is (2,2), and lone orbital 9%4
            // + 1 - 1 = 1 among the correlated ones.
            const int64_t ij = (c - 1) / nocc + 1;
            const int m = (c - 1) % nocc + 1 - nfzc;
            const int i = pi[size_t(ij)] - nfzc, j = pj[size_t(ij)] - nfzc;
            if (m < 1 || i < 1 || j < 1) continue;
            pxj_get(TRFDMS.handle[2], 1, next, c, c, col.data());
            const int64_t at = int64_t(next) * ((int64_t(m) - 1) * nop + tri(i, j) - 1);
            for (int e = 0; e < next; ++e) g.vooo[size_t(at + e)] = col[size_t(e)];
        }
    }
    if (TRFDMS.handle[4] >= 0 && next > 0) {
        std::vector<double> col(size_t(next) * next);
        pxj_distrib(TRFDMS.handle[4], me, ilo, ihi, jlo, jhi);
        for (int c = jlo; c <= jhi && c >= 1; ++c) {
            const int i = pi[size_t(c)] - nfzc, j = pj[size_t(c)] - nfzc;
            if (i < 1 || j < 1) continue;
            pxj_get(TRFDMS.handle[4], 1, next * next, c, c, col.data());
            for (int b = 1; b <= next; ++b)
                for (int a = 1; a <= next; ++a) {
                    // (ai|bj), and (bj|ai) is the same element.
                    const double x = col[size_t((b - 1) * next + a - 1)];
                    // When i equals j, the entries (a,b) and (b,a) of one column reach the same
                    // slot. Plain assignment is needed here, because adding would double them.
                    // Both come from the same column, so no second process contributes to the
                    // slot.
                    g.vovo[size_t(tri(i + int64_t(no) * (a - 1), j + int64_t(no) * (b - 1)) - 1)] = x;
                }
        }
    }
    pxj_gsumf(3301, g.oooo.data(), int64_t(g.oooo.size()));
    pxj_gsumf(3302, g.vooo.data(), int64_t(g.vooo.size()));
    pxj_gsumf(3303, g.vovo.data(), int64_t(g.vovo.size()));
}

// Takes ten values: the nine classes in the printed order and their total. That order is not the
// order of the sums array.
const char* const kBreakdown =
    "(/,45X,'V -> A ',F15.9,/,45X,'V -> E ',F15.9,/,45X,'A -> E ',F15.9,/,44X,'VV -> AA',F15.9,/,44X,'VV -> "
    "AE',F15.9,/,11X,'(2 ELECTRONS ARE DIFFERENT SPIN) VA -> AE',F15.9,/,44X,'VV -> EE',F15.9,/,44X,'VA -> "
    "EE',F15.9,/,44X,'AA -> EE',F15.9,/,44X,'------------------------',/,46X,'TOTAL ',F15.9,/,/)";

}  // namespace

void davmrpt(bool print, const MrptArgs& base, const DetSpace& sp, int nptst, const int32_t* iptst) {
    const int iw = IOFILE.iw;
    const Detmrp& p = DETMRP;
    const int64_t nci = sp.ndet;
    int32_t nvec = 0, ndet = 0;
    civectr_header(nvec, ndet);
    // All processes adopt the counts of process 0, so they agree in the test below and in the
    // length of the reading loop.
    if (PAR.goparr()) {
        int32_t hdr[2] = {nvec, ndet};
        pxj_bcast(3304, 'I', hdr, 2, 0);
        nvec = hdr[0], ndet = hdr[1];
    }
    if (ndet != nci) {
        if (print)
            fwrite(iw,
                   "(/,1X,'ERROR, NUMBER OF VECTORS STORED=',I5,' NOT EQUAL TO NCI=',I5,/,1X,'(THIS MAY BE DUE TO A "
                   "GARBAGE -CIVECTR- FILE',' LEFT OVER FROM AN EARLIER RUN.)')",
                   ndet, int32_t(nci));
        abrt();
    }
    if (print) {
        fwrite(iw, "(1X)");
        fwrite(iw, "(1X,'INITIAL CI VECTORS READ FROM DISK, STATES =',10I4)",
               std::vector<int32_t>(iptst, iptst + nptst));
    }
    // The chosen vectors stand one after another, nci coefficients each, in the order of iptst. As
    // in demrdm1, the file is read forwards, so the root numbers have to rise.
    std::vector<double> ci(size_t(nci) * nptst, 0.0);
    {
        const int unit = CIFILS.nft12;
        std::vector<double> c(static_cast<size_t>(nci));
        int k = 0;
        for (int r = 1; r <= nvec && k < nptst; ++r) {
            civec_read(unit, c.data(), nci);
            if (r != iptst[k]) continue;
            std::copy(c.begin(), c.end(), ci.begin() + nci * k);
            ++k;
        }
        seqrew(unit);
    }
    MrptArgs a = base;
    a.ci = ci.data();
    a.nci = nci;
    std::vector<double> e0(p.e0.begin(), p.e0.begin() + nptst);
    a.e0 = e0.data();
    // Equal numbers of alpha and beta electrons select the separate routines hmrpt0 and mmrpt0;
    // all other cases go to the general ones.
    const bool same = a.na == a.nb;
    double t0 = 0, t1 = 0;
    if (nptst == 1) {
        double sums[9] = {};
        tsecnd(t0);
        if (same)
            hmrpt0(a, sums);
        else
            hmrpt(a, sums);
        tsecnd(t1);
        if (print) fwrite(iw, "(/,1X,'TIME FOR 2ND ORDER ENERGY E(2) CALCULATION :',F11.1)", t1 - t0);
        // Each process has worked out only part of every class, so the nine sums are added up over
        // the processes before the total is formed.
        if (PAR.goparr())
            for (int c = 0; c < 9; ++c) pxj_gsumf(3310 + c, &sums[c], 1);
        double e2 = 0;
        for (double x : sums) e2 += x;
        const double e = e2 + ENRGYS.w[size_t(14 + iptst[0])];
        if (PAR.maswrk)
            fwrite(iw,
                   "(/,1X,'                    2ND ORDER ENERGY CORRECTION  = ',F20.10,/,1X,'TOTAL MRPT2, E(MP2) 0TH + "
                   "1ST + 2ND ORDER ENERGY = ',F20.10)",
                   e2, e);
        if (print) {
            fwrite(
                iw,
                "(/,1X,'BREAKDOWN OF E(2) ACCORDING TO CLASS OF EXCITED DETERMINANT',/,/,1X,' **** NOTE **** THIS "
                "MEANS THAT THE E(2) ENERGY IS SORTED',' ACCORDING TO',/,1X,'CONTRIBUTIONS FROM EXCITED DETERMINANTS, "
                "NOT ACCORDING TO',' EXCITATION TYPES:',/,5X,'V = VALENCE, A = ACTIVE, E = EXTERNAL',/,/,18X,' "
                "EXTERNAL DETERMINANT CREATED BY:',8X,'E(2)')");
            // The arguments follow the printed classes, not the storage order: sums[1] holds VV ->
            // AA and is printed fourth, after sums[2] (V -> E) and sums[3] (A -> E).
            fwrite(iw, kBreakdown, sums[0], sums[2], sums[3], sums[1], sums[4], sums[5], sums[6], sums[7], sums[8], e2);
        }
        FUNCT.e = e;
        ENRGMP.empt2 = e;
        return;
    }
    std::vector<double> h(size_t(nptst) * nptst, 0.0);
    tsecnd(t0);
    if (same)
        mmrpt0(a, nptst, h.data());
    else
        mmrpt(a, nptst, h.data());
    tsecnd(t1);
    if (print) fwrite(iw, "(/,1X,'TIME FOR 2ND ORDER HAMILTONIAN CALCULATION :',F11.1)", t1 - t0);
    if (PAR.goparr()) pxj_gsumf(3320, h.data(), int64_t(h.size()));
    auto H = [&](int r, int c) -> double& { return h[size_t(r - 1 + nptst * (c - 1))]; };
    if (print) fwrite(iw, "(/,1X,'*** 2ND ORDER HAMILTONIAN BETWEEN STATES       ***',/)");
    for (int c = 1; c <= nptst; ++c) {
        // The computed matrix need not be symmetric, so each pair is averaged into the lower
        // triangle: -0.010 and -0.012 give -0.011. The upper triangle keeps its raw values, and
        // everything from here on must read only elements with row >= column.
        for (int r = 1; r < c; ++r) H(c, r) = 0.5 * (H(r, c) + H(c, r));
        if (print) {
            std::vector<double> row;
            for (int j = 1; j <= c; ++j) row.push_back(H(c, j));
            fwrite(iw, "(1X,10F16.9)", row);
        }
    }
    if (print)
        fwrite(iw,
               "(/,1X,'*** HAMILTONIAN BETWEEN STATES UP TO 2ND ORDER ***',/,1X,'*** DIAGONAL ELEMENTS EQUAL MRPT2 "
               "ENERGIES     ***',/)");
    for (int k = 1; k <= nptst; ++k) {
        // Only the diagonal receives the CI energies. The reference states are roots of the same
        // CI, so the Hamiltonian does not couple them before second order. The addition comes
        // after the first printout, which shows the second-order part alone.
        H(k, k) += ENRGYS.w[size_t(14 + iptst[k - 1])];
        if (print) {
            std::vector<double> row;
            for (int j = 1; j <= k; ++j) row.push_back(H(k, j));
            fwrite(iw, "(1X,10F16.9)", row);
        }
    }
    std::vector<double> pk(size_t(nptst) * (nptst + 1) / 2), wrk(size_t(8) * nptst), eig(static_cast<size_t>(nptst)),
        vec(size_t(nptst) * nptst);
    std::vector<int> iwrk(size_t(nptst) + 1);
    for (int i = 1; i <= nptst; ++i)
        for (int j = 1; j <= i; ++j) pk[size_t(tri(i, j) - 1)] = H(i, j);
    int ierr = 0;
    evvrsp(-1, nptst, nptst, int(pk.size()), nptst, pk.data(), wrk.data(), iwrk.data(), eig.data(), vec.data(), 0,
           ierr);
    if (ierr != 0) {
        if (PAR.maswrk) fwrite(iw, "(/,1X,'*** ERROR, THE 2ND ORDER HAMILTONIAN COULD NOT BE DIAGONALIZED ***')");
        abrt();
    }
    if (print) {
        fwrite(iw, "(/,1X,'*** AFTER DIAGONALIZATION, MCQDPT ENERGIES ARE ***',/)");
        for (int k = 0; k < nptst; ++k)
            fwrite(iw, "(1X,'    CI STATE ',I4,'                MCQDPT E(MP2) = ',F20.10)", iptst[k], eig[size_t(k)]);
        fwrite(iw, "(1X)");
    }
    // With several states no single one is singled out as the second-order energy, so zero is
    // stored. The eigenvalues go to the printout and are not kept.
    ENRGMP.empt2 = 0;
}

void mrptdet(int nprint) {
    const bool print = PAR.maswrk && nprint != -5;
    const int iw = IOFILE.iw;
    Detwfn& d = DETWFN;
    const Detmrp& p = DETMRP;
    // These counts, like d.ndetsy below, are written to the shared record, not to a local copy, so
    // they remain set after the return.
    d.ncstr = 0;
    d.norbst = d.nact;
    const int nval = p.nval, nact = d.nact, next = p.next, ncore = d.ncore, nfzc = ncore - nval;
    const int no = nval + nact, nt = ncore + nact + next, num = INFOA.num;
    const int na = d.nalact, nb = d.nbeact, nptst = p.nptst;
    const int nir = 1 << d.ngen;
    std::vector<int32_t> orbsym = read_ints(num, 262);
    std::vector<int32_t> actsym(orbsym.begin() + ncore, orbsym.begin() + ncore + nact);
    DetSpaceStore st;
    make_detspace(st, actsym.data(), nact, na, nb, d.ngen, d.istsym);
    const DetSpace& sp = st.sp;
    d.ndetsy = int32_t(sp.ndet);
    // The work of the second-order step.
    const int64_t nop = int64_t(no) * (no + 1) / 2, nvo = int64_t(no) * next;
    // Sets the size of a work block per state. With two valence and ten external orbitals it is
    // max(2*2*10, 2*10*10) = 200. The products vanish when either space is empty, so those cases
    // fall back to the square of the other one.
    int64_t m = std::max<int64_t>(int64_t(nval) * nval * next, int64_t(nval) * next * next);
    if (nval == 0) m = int64_t(next) * next;
    if (next == 0) m = int64_t(nval) * nval;
    const int64_t k = d.nhgss, e = d.maxexp;
    const int64_t rwords = sp.ndet * nptst + k * (k + 8) + k * (k + 1) / 2 + e * e + d.nstate;
    const int64_t iwords = 3 * int64_t(sp.nstra) + 3 * int64_t(sp.nstrb) + int64_t(nir) * nir + 5 * int64_t(na) + k +
                           5 * int64_t(nir) + d.nstate + 10;
    const int64_t nintmx = INTFIL.nintmx;
    // The estimate is in double-precision words, so the integer tables count at two to a word. It
    // covers the integral classes as well as the work areas, and must be kept in step with the
    // arrays allocated here and in the readers.
    const int64_t need =
        rwords + iwords / 2 + 1 + int64_t(no + next) * (no + next + 1) / 2 + nop * (nop + 1) / 2 + next * nop * no +
        nvo * (nvo + 1) / 2 + std::max(nvo, nop) +
        (PAR.goparr() ? std::max<int64_t>(int64_t(nt) * (nt + 1) / 2, int64_t(next) * next) : 2 * nintmx) + k +
        2 * int64_t(nt) + int64_t(no + next) * (no + next + 1) / 2 + 4 * nptst * m +
        (int64_t(nact + 1) * (nact + 1)) / 2 + 1;
    if (print) fwrite(iw, "(/,1X,'THE DETERMINANT MRPT REQUIRES',I12,' WORDS')", need);
    // What the state loop lays out in the two areas: the reference vectors and the eigensolver
    // blocks; the string symmetry, offset and list tables.
    const int64_t rneed = sp.ndet * nptst + 1 + k * k + 8 * k + k * (k + 1) / 2 + e * e;
    const int64_t ineed = 3 * int64_t(sp.nstra) + 3 * int64_t(sp.nstrb) + int64_t(nir) * nir + 5 * int64_t(nir) +
                          2 * int64_t(std::max(na, nb)) + 4;
    // From the formulas above, the real area falls short only if d.nstate is below 1, and the
    // integer area only if 2*max(na,nb) exceeds 5*na + k + d.nstate + 6.
    if (rneed > rwords || ineed > iwords) {
        if (PAR.maswrk) {
            lwrite(iw, "NOT ENOUGH MEMORY SPECIFIED FOR MRPT");
            lwrite(iw, "ASKED FOR ", rwords, " AND ", iwords, " DOUBLE ");
            lwrite(iw, "PRECISION AND INTEGER, ACTUALLY NEED");
            lwrite(iw, rneed, " AND ", ineed);
        }
        abrt();
    }
    PoolFrame frame;
    // The demand is registered with the pool before the check-run exit, so a check run accounts
    // for the same memory as a real one. The arrays themselves are ordinary vectors.
    frame.take(need);
    if (check_run()) {
        if (PAR.maswrk) lwrite(iw, "CHECK RUN SETS E(MP2)=0.0");
        // Later steps still look at root energies and spins, so a check run fills them with zero
        // and the requested spin, up to the fixed table size.
        for (int i = 1; i <= std::min(d.nstate, MXDETST); ++i) {
            d.stspin[size_t(i)] = d.spinmu;
            ENRGYS.w[size_t(14 + i)] = 0;
        }
        ENRGMP.empt2 = 0;
        return;
    }
    Integrals g;
    if (PAR.goparr())
        read_distributed(g, nfzc, no, next);
    else
        read_integrals(g, no, next);
    if (PAR.goparr() && PAR.maswrk) lwrite(iw, "PARALLEL EXECUTION IN PROGRESS");
    std::vector<double> eps(static_cast<size_t>(num));
    rd(eps.data(), num, 284);
    std::vector<int32_t> corsym(orbsym.begin() + nfzc, orbsym.begin() + nt);
    const int64_t npt = int64_t(no + next) * (no + next + 1) / 2 + 2;
    std::vector<int32_t> it(static_cast<size_t>(npt));
    // Row offsets for packed indices: it[3] = 3, so element (3,2) is 3 + 2 = 5, as tri gives. The
    // table reaches past the number of orbital pairs, so it also serves triangles whose indices
    // are themselves pair numbers.
    for (int64_t i = 0; i < npt; ++i) it[size_t(i)] = int32_t(i * (i - 1) / 2);
    MrptArgs a;
    a.h1 = g.h1.data(), a.oooo = g.oooo.data(), a.vooo = g.vooo.data(), a.vovo = g.vovo.data();
    // The energies start after the frozen core, in step with corsym and with the integral labels,
    // which count from the first correlated orbital. MrptArgs holds bare pointers, so g, eps,
    // corsym, it and st must live until davmrpt returns.
    a.eps = eps.data() + nfzc;
    a.nval = nval, a.nact = nact, a.next = next, a.na = na, a.nb = nb, a.nirr = sp.nir;
    a.isyma = sp.isyma, a.isymb = sp.isymb, a.offa = sp.offa, a.posb = sp.posb, a.prod = sp.prod;
    a.partner = sp.partner, a.orbsym = corsym.data(), a.it = it.data(), a.ifa = sp.ifa;
    davmrpt(print, a, sp, nptst, p.iptst.data());
}

// ---- the driver ----

int mrpt() {
    const int iw = IOFILE.iw;
    const int nprint = OUTPUT.nprint;
    const bool print = print_on();
    const int num = INFOA.num;
    const int64_t n2 = int64_t(num) * num;
    detinp(nprint, Word8("DET"));
    dmrinp(nprint, Word8("DETPT"));
    Detmrp& p = DETMRP;
    const Detwfn& d = DETWFN;
    const int ncore = d.ncore, nact = d.nact, nval = p.nval, next = p.next;
    // Records 15 and 19 change places, so the set stored in 19 serves as the orbitals from here
    // on. Both are read before either is written; otherwise one set would be lost.
    if (p.nos) {
        std::vector<double> a(static_cast<size_t>(n2)), b(static_cast<size_t>(n2));
        rd(a.data(), n2, 15);
        rd(b.data(), n2, 19);
        wr(b.data(), n2, 15);
        wr(a.data(), n2, 19);
    }
    {
        std::vector<int32_t> irr;
        std::vector<Lab4> lab;
        det_orbital_irreps(d.group, irr, lab, false);
        if (print) {
            fwrite(iw, "(/,1X,'SYMMETRIES FOR THE',I4,' CORE,',I4,' VALENCE,',I4,' ACTIVE,',I4,' EXTERNAL ARE')",
                   ncore - nval, nval, nact, next);
            mosypr2(lab.data(), ncore - nval, nval, nact, next);
        }
    }
    if (PAR.maswrk) fwrite(iw, "(/,5X,41(1H=),/,5X,'EXECUTING INITIAL CI FOR REFERENCE STATES',/,5X,41(1H=))");
    if (print) fwrite(iw, "(/,1X,'TRANSFORMING INTEGRALS (OVER THE ACTIVE SPACE ONLY)',' FOR THE CI...')");
    reference_ci(MRPTIN.rdvecs != 0);
    // A positive count means the states were already chosen. Otherwise they are picked by spin and
    // weight, which is possible only now that the CI has set the spin of each root. The origin is
    // recorded because the test for skipping the second CI needs it.
    if (p.nptst <= 0) {
        p.nptst = choose_states(d.nstate, d.stspin.data(), d.spinmu, d.wstate.data(), p.iptst.data(), p.wptst.data());
        p.from_mcscf = true;
        if (p.nptst <= 0) {
            if (PAR.maswrk)
                fwrite(iw, "(/,1X,'**** ERROR, NO CI ROOT OF SPIN',F5.1,' HAS A STATE WEIGHT FOR THE MRPT')", d.spinmu);
            abrt();
        }
    }
    demrdm1(nprint, p.nptst, p.iptst.data());
    reshap(p.nptst, p.wptst.data());
    const double change = focke(print);
    if (PAR.maswrk) fwrite(iw, "(1X,'.... DONE CANONICALIZING MOLECULAR ORBITALS ....')");
    timit(PAR.maswrk ? 1 : 0);
    // The CI is repeated in the canonical orbitals whenever they differ from the ones it ran in.
    const bool skip = MCINP.canonc != 0 && MRPTIN.rdvecs == 0 && p.from_mcscf && change < 1.0e-10;
    // The repeat is left out only if all four conditions hold. A largest change of 3e-12 then
    // allows it, while 2e-8 forces a new CI. Modes other than 1 go on with the first CI.
    if (p.mode == 1 && !skip) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/,5X,64(1H=),/,5X,'EXECUTING CI FOR REFERENCE STATES IN THE CANONICAL',' ORBITAL BASIS',/,5X,"
                   "64(1H=))");
        if (print) fwrite(iw, "(/,1X,'TRANSFORMING INTEGRALS (OVER THE ACTIVE SPACE ONLY)',' FOR THE CI...')");
        // The vectors, energies and densities on hand belong to the old orbitals, so all are made
        // anew. focke is not called again: the orbitals and the energies in record 284 stay those
        // just determined.
        reference_ci(false);
        demrdm1(nprint, p.nptst, p.iptst.data());
        reshap(p.nptst, p.wptst.data());
        if (PAR.maswrk) fwrite(iw, "(1X,'.... DONE REGENERATING REFERENCE STATE(S) ....')");
        timit(PAR.maswrk ? 1 : 0);
    }
    if (PAR.maswrk) {
        if (p.nptst == 1) {
            fwrite(iw,
                   "(/,5X,31(1H=),/,5X,'EXECUTING SINGLE STATE DET-MRPT',/,5X,31(1H=),/,5X,'DETERMINING PT CORRECTION "
                   "FOR CI STATE',I5)",
                   p.iptst[0]);
        } else {
            fwrite(iw,
                   "(/,5X,29(1H=),/,5X,'EXECUTING MULTISTATE DET-MRPT',/,5X,29(1H=),5X,/,5X,'DETERMINING PT CORRECTION "
                   "FOR CI STATES/WEIGHTS:')");
            // States are listed five to a line, with a format built to match: seven states give
            // one line of five and one of two. The switch is needed because the number of
            // arguments to fwrite is fixed at each call.
            for (int k = 0; k < p.nptst; k += 5) {
                std::string f = "(5X";
                for (int j = k; j < std::min(p.nptst, k + 5); ++j) f += ",I5,'=',F7.4";
                f += ")";
                switch (std::min(p.nptst, k + 5) - k) {
                    case 1:
                        fwrite(iw, f, p.iptst[k], p.wptst[k]);
                        break;
                    case 2:
                        fwrite(iw, f, p.iptst[k], p.wptst[k], p.iptst[k + 1], p.wptst[k + 1]);
                        break;
                    case 3:
                        fwrite(iw, f, p.iptst[k], p.wptst[k], p.iptst[k + 1], p.wptst[k + 1], p.iptst[k + 2],
                               p.wptst[k + 2]);
                        break;
                    case 4:
                        fwrite(iw, f, p.iptst[k], p.wptst[k], p.iptst[k + 1], p.wptst[k + 1], p.iptst[k + 2],
                               p.wptst[k + 2], p.iptst[k + 3], p.wptst[k + 3]);
                        break;
                    default:
                        fwrite(iw, f, p.iptst[k], p.wptst[k], p.iptst[k + 1], p.wptst[k + 1], p.iptst[k + 2],
                               p.wptst[k + 2], p.iptst[k + 3], p.wptst[k + 3], p.iptst[k + 4], p.wptst[k + 4]);
                }
            }
        }
    }
    if (print) fwrite(iw, "(/,1X,'TRANSFORMING INTEGRALS OVER ALL ORBITALS (EXCEPT',' FROZEN CORE) FOR THE PT...')");
    // The perturbation step reads the correlated-orbital integrals from MOINTS, or in a parallel
    // run from the transformation's distributed arrays.
    const int distrib = PAR.goparr() ? 1 : 0;
    // This transformation comes after any repeated CI, so its integrals are in the final orbitals.
    // Its range starts after the frozen core and also takes in the external orbitals.
    trfmcx(nprint == -5 ? -5 : 0, ncore - nval, ncore + nact, ncore + nact + next, 0, 0, distrib, 1, 1, 1, 1, 0, 0, 1);
    dpt0th(print, ncore, nact);
    mrptdet(nprint);
    // The four arrays were filled by the transformation just above and are no longer needed once
    // mrptdet has copied their contents. Handles below zero were not created and are passed over.
    if (distrib && !check_run())
        for (int h : {3, 1, 2, 4})
            if (TRFDMS.handle[size_t(h)] >= 0) {
                pxj_destroy(TRFDMS.handle[size_t(h)]);
                TRFDMS.handle[size_t(h)] = -1;
            }
    return p.nptst;
}

}  // namespace korvid
