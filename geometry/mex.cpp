// RUNTYP=MEX: the lowest point of the seam where two states of their own multiplicity and SCF
// kind have equal energy, by an effective gradient and a BFGS inverse-Hessian step.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/ecp.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/efp.h"
#include "core/records/mcscf.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "geometry/mex.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "geometry/irc.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "pxj/pxj.h"
#include "scf/guess.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Searches for the lowest-energy geometry at which two electronic states are degenerate. mexinp
// reads and checks the options and must run before mexngx, which stores any orbitals supplied and
// starts mexdrv. Each cycle there obtains the energy and gradient of both states, forms an
// effective gradient with effgrd, turns it into a step with updtx and tests convergence. One set
// of run-wide globals serves both states in turn, so the orbitals of each state are parked in its
// own file records while the other is worked on.
constexpr double kBohrToAng = 0.52917724924;

bool master() { return PAR.maswrk != 0; }

// NRDMOS names the states whose orbitals come from the input: 1 the first, 2 the second, 3 both; 0
// selects neither.
bool selects(int32_t nrdmos, int s) { return s == 1 ? (nrdmos == 1 || nrdmos == 3) : (nrdmos == 2 || nrdmos == 3); }

const Word8& scf_of(int s) { return s == 1 ? MEXPAR.scf1 : MEXPAR.scf2; }
int32_t mult_of(int s) { return s == 1 ? MEXPAR.mult1 : MEXPAR.mult2; }

// The excess of alpha over beta electrons is MULT - 1. Eight electrons as a triplet give NB = (8 -
// 2) / 2 = 3 and NA = 5. The division is exact when NE and MULT - 1 are both even or both odd.
void state_counts(int s, int32_t& na, int32_t& nb) {
    nb = (INFOA.ne - (mult_of(s) - 1)) / 2;
    na = nb + mult_of(s) - 1;
}

void atom_columns(int unit) {
    fwrite(unit, "(/,1X,'ATOM',5X,'CHARGE',7X,'X',14X,'Y',14X,'Z',/,1X,60(1H-))");
}

// V is zero-based with three values per atom. SCALE is 1.0 for gradients and the bohr-to-angstrom
// factor for geometries.
void atom_vectors(int unit, const double* v, double scale) {
    for (int i = 1; i <= INFOA.nat; ++i) {
        const double* p = v + 3 * (i - 1);
        fwrite(unit, "(1X,A8,A2,F5.1,3F15.10)", atom_name8(i), atom_name2(i), atom_charge(i), p[0] * scale,
               p[1] * scale, p[2] * scale);
    }
}

// An empty vector gives 0 instead of a division by zero.
double rms(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x * x;
    return v.empty() ? 0 : std::sqrt(s / double(v.size()));
}
double absmax(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Default open-shell coupling of the current state.
void setcan() {
    // Works from the globals of the current state, so SCFTYP, MUL, NA and NB have to be set first.
    // The coupling arrays are indexed from 1. Types other than ROHF and GVB are left untouched.
    const Word8 scftyp = WFNOPT.scftyp;
    auto& g = GVBWFN;
    if (scftyp == "ROHF") {
        const double a[3] = {-0.5, 0.5, 1.5}, b[3] = {1.5, 0.5, -0.5};
        // ROCOEF keeps both triples, alpha in 1 to 3 and beta in 4 to 6. The ALPHA and BETA
        // entries are starting values that the shell cases below partly or wholly replace.
        for (int k = 1; k <= 3; ++k) {
            g.alpha[k] = a[k - 1];
            g.beta[k] = b[k - 1];
            SCFWFN.rocoef[k] = a[k - 1];
            SCFWFN.rocoef[k + 3] = b[k - 1];
        }
        if (g.nco < 1) {
            g.f[1] = 0.5;
            g.alpha[1] = 0.5;
            g.beta[1] = -0.5;
        } else if (INFOA.na != INFOA.nb) {
            g.f[1] = 1.0;
            g.f[2] = 0.5;
            // The coefficients are packed by shell pair: 11, 21, 22. ALPHA is twice the product of
            // the occupations, so F = 1.0 and 0.5 give 2.0, 1.0 and 0.5. BETA is minus that
            // product for pairs with the closed shell, and -0.5 for the open shell with itself.
            const double al[3] = {2.0, 1.0, 0.5}, be[3] = {-1.0, -0.5, -0.5};
            for (int k = 1; k <= 3; ++k) {
                g.alpha[k] = al[k - 1];
                g.beta[k] = be[k - 1];
            }
        } else {
            g.f[1] = 1.0;
            g.alpha[1] = 2.0;
            g.beta[1] = -1.0;
        }
        return;
    }
    if (!(scftyp == "GVB")) return;
    const int32_t mul = INFOA.mul;
    // Fills each array from element 1 and leaves elements beyond the given list as they were.
    auto set = [&](std::initializer_list<double> f, std::initializer_list<double> al, std::initializer_list<double> be) {
        int k = 1;
        for (double x : f) g.f[k++] = x;
        k = 1;
        for (double x : al) g.alpha[k++] = x;
        k = 1;
        for (double x : be) g.beta[k++] = x;
    };
    if (g.nseto == 1 && g.no[1] == 1 && mul == 2) {
        if (g.nco < 1)
            set({0.5}, {0.5}, {-0.5});
        else
            set({1.0, 0.5}, {2.0, 1.0, 0.5}, {-1.0, -0.5, -0.5});
        return;
    }
    // Two singly occupied shells as a triplet. With a closed core there are three shells and
    // therefore six packed pairs; without one, two shells and three pairs.
    if (g.nseto == 2 && g.no[1] == 1 && g.no[2] == 1 && mul == 3) {
        if (g.nco < 1)
            set({0.5, 0.5}, {0.5, 0.5, 0.5}, {-0.5, -0.5, -0.5});
        else
            set({1.0, 0.5, 0.5}, {2.0, 1.0, 0.5, 1.0, 0.5, 0.5}, {-1.0, -0.5, -0.5, -0.5, -0.5, -0.5});
        return;
    }
    if (master())
        fwrite(6,
               "(/,1X,'**** ERROR ****',/,1X,'SCFTYP=',A8,' MULT=',I4,' NSETO=',I4,' HAS NO DEFAULT COUPLING "
               "PARAMETERS',/,1X,'READ THE ROHF-GVB SECTION IN THE REFS.DOC CHAPTER!')",
               scftyp, mul, g.nseto);
    abrt();
}

// Reads one orbital group into the records rec (alpha) and rec + 1 (beta of a UHF state).
void gusmx(int norbs, int32_t na, int32_t nb, const Word8& scf, const char* group, int rec) {
    const int num = INFOA.num, l2 = num * (num + 1) / 2;
    std::vector<double> s(l2), q(size_t(num) * num), v(size_t(num) * num), wrk(8 * size_t(num) * num + 8 * num + 8);
    // The overlap is read again after this call because guess_make_q is given the same buffer, and
    // ortho needs the stored matrix.
    guess_make_q(s.data(), q.data());
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), l2, scfrec::OVERLAP, 0);
    const int nqmt = INFOA.nqmt;
    int32_t ieof = 0;
    if (master()) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(group), ieof);
    if (ieof != 0) {
        if (master()) fwrite(6, "(' NO ',A8,' INPUT FOUND - STOP')", Word8(group));
        abrt();
    }
    // The second pass reads the beta set directly after the alpha set of the same group, with NB
    // orbitals instead of NORBS. It runs for a UHF state that has beta electrons.
    for (int pass = 1; pass <= 2; ++pass) {
        int n = norbs;
        if (pass == 2) {
            if (!(scf == "UHF") || nb <= 0) break;
            n = nb;
        }
        n = std::min(n, num);
        std::fill(v.begin(), v.end(), 0.0);
        // The master alone reads cards. Its status is broadcast before the orbitals, so that a
        // read error stops all ranks together and none is left waiting for the second broadcast.
        int32_t status = master() && n > 0 ? read_vec_cards(v.data(), n, num, num) : 0;
        if (PAR.nproc > 1) pxj_bcast(410, 'I', &status, 1, 0);
        if (status != 0) abrt();
        if (PAR.nproc > 1) pxj_bcast(411, 'F', v.data(), int64_t(num) * num, 0);
        if (n > 0) {
            clenmo(v.data(), num, n, 1.0e-8, 1.0e-5, IOFILE.iw, 0);
            // The orbitals are orthonormalised with Q and S, transformed with Q by tfsqb,
            // phase-fixed and cleaned again, in that order. From tfsqb onward the calls are given
            // NQMT orbitals and not just the N that were read.
            ortho(q.data(), s.data(), v.data(), wrk.data(), std::min(n, nqmt), nqmt, num, 0, num);
            tfsqb(v.data(), q.data(), wrk.data(), nqmt, num, num);
            stfase(v.data(), num, num, nqmt);
            clenmo(v.data(), num, nqmt, 1.0e-8, 1.0e-5, IOFILE.iw, 0);
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, rec + pass - 1, 0);
    }
    (void)na;
}

void gesfmx() {
    for (int s = 1; s <= 2; ++s) {
        if (!selects(MEXPAR.nrdmos, s)) continue;
        int32_t na = 0, nb = 0;
        state_counts(s, na, nb);
        // A count that is not positive falls back to the alpha electron count of the state, the
        // least that fills its occupied orbitals.
        const int32_t nmos = (s == 1 ? MEXPAR.nmos1 : MEXPAR.nmos2) > 0 ? (s == 1 ? MEXPAR.nmos1 : MEXPAR.nmos2) : na;
        const Word8& scf = scf_of(s);
        // State 1 owns records 406 and 407, state 2 owns 408 and 409; the second of each pair is
        // for UHF beta orbitals. orbman and mexdrv rely on the same numbers.
        const int rec = s == 1 ? 406 : 408;
        if (master()) {
            fwrite(6, "(/,1X,'READING AND STORING',I4,' ORBITALS FROM ','$VEC',I1,' FOR STATE ',I1,/,1X,57(1H-))",
                   nmos, s, s);
            if (scf == "UHF")
                fwrite(6, "(1X,'RECORD WRITTEN TO',I4,' AND ',I4,' FOR ',A8)", rec, rec + 1, scf);
            else
                fwrite(6, "(1X,'RECORD WRITTEN TO',I4,' FOR ',A8)", rec, scf);
            if (nmos == 0) fwrite(6, "(1X,'YOU FORGOT TO GIVE NORB IN $GUESS')");
        }
        gusmx(nmos, na, nb, scf, s == 1 ? " $VEC1  " : " $VEC2  ", rec);
    }
}

void copy_record(int from, int to) {
    const int64_t n = int64_t(INFOA.num) * INFOA.num;
    std::vector<double> v(n);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), n, from, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), n, to, 0);
}

// Brings the parked orbitals of state S into the working records. mexdrv does the reverse copy
// after each computed gradient, so the two have to agree on the record numbers and on the UHF
// test.
void orbman(int s, const Word8& scf) {
    const int rec = s == 1 ? 406 : 408;
    copy_record(rec, scfrec::VECA);
    const bool uhf = scf == "UHF" && INFOA.nb > 0;
    if (uhf) copy_record(rec + 1, scfrec::VECB);
    if (!master()) return;
    if (uhf)
        fwrite(6, "(1X,'COPIED ORBITALS FOR STATE #',I1,' TO RECORDS ',I4,' AND ',I4)", s, scfrec::VECA, scfrec::VECB);
    else
        fwrite(6, "(1X,'COPIED ORBITALS FOR STATE #',I1,' TO RECORD ',I4)", s, scfrec::VECA);
}

// The convergence report of one cycle; returns the converged flag.
bool tstcnv(int32_t nserch, double e1, double e2, const std::vector<double>& x, const std::vector<double>& xnext,
            const std::vector<double>& dg, const std::vector<double>& pg, const std::vector<double>& geff) {
    const int n = int(x.size());
    std::vector<double> dx(n);
    // This is the step about to be taken, not the last one, so convergence means that the current
    // gradient is small and the next move would be small too.
    for (int i = 0; i < n; ++i) dx[i] = xnext[i] - x[i];
    const double de = std::fabs(e1 - e2);
    const double dxmax = absmax(dx), dxrms = rms(dx), gmax = absmax(geff), grms = rms(geff);
    const bool conv = mex_converged(de, gmax, grms, dxmax, dxrms);
    if (master()) {
        atom_columns(6);
        fwrite(6, "(1X,'OVERALL EFFECTIVE GRADIENT:')");
        atom_vectors(6, geff.data(), 1.0);
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'DIFFERENCE GRADIENT: (RMS * DE:',F11.6,')')", rms(dg));
        atom_vectors(6, dg.data(), 1.0);
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'PARALLEL GRADIENT: (RMS:',F11.6,')')", rms(pg));
        atom_vectors(6, pg.data(), 1.0);
        fwrite(6, "(/,1X,'NSERCH=',I3,20X,'ACTUAL',3X,'THRESHOLD  ',/,1X,36(1H-),1X,10(1H-))", nserch);
        fwrite(6, "(1X,'ENERGY OF FIRST STATE  =',F12.6)", e1);
        fwrite(6, "(1X,'ENERGY OF SECOND STATE =',F12.6)", e2);
        fwrite(6, "(1X,'ENERGY DIFFERENCE =     ',F12.6,F10.6)", de, MEXPAR.tde);
        fwrite(6, "(1X,'MAX EFFECTIVE GRADIENT =',F12.6,F10.6)", gmax, MEXPAR.tgmax);
        fwrite(6, "(1X,'RMS EFFECTIVE GRADIENT =',F12.6,F10.6)", grms, MEXPAR.tgrms);
        fwrite(6, "(1X,'MAX CHANGE OF X =       ',F12.6,F10.6)", dxmax, MEXPAR.tdxmax);
        fwrite(6, "(1X,'RMS CHANGE OF X =       ',F12.6,F10.6)", dxrms, MEXPAR.tdxrms);
        fwrite(6, "(1X)");
        if (conv) {
            fwrite(6, "(1X,'MEX OPTIMIZATION HAS CONVERGED.')");
            fwrite(6, "(1X,'BYE, BYE, BUH-BYE.  THANK YOU, AND FLY WITH US AGAIN.')");
        } else {
            fwrite(6, "(1X,'CONVERGENCE NOT ACHIEVED YET',/,1X,28(1H=))");
        }
    }
    return conv;
}

// The internal coordinates of the current geometry, when $ZMAT defines them.
void print_internal() {
    if (ZMAT.nzmat <= 0) return;
    bandbi();
    pzandg(nullptr, 0);
}

void set_coordinates(const std::vector<double>& x) {
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) INFOA.c[i][k] = x[3 * (i - 1) + k];
    // The geometry lives both in INFOA and in record 1 of the direct-access file; updating one
    // alone would leave readers of the other at the old point.
    dawrit(IOFILE.idaf, IOFILE.dir(), x.data(), int64_t(x.size()), 1, 0);
}

void mexdrv() {
    const int nat = INFOA.nat, n = 3 * nat;
    const bool check = RUNOPT.exetyp == "CHECK";
    // Each state reads its own CI space ($DET1/$DET2 or $DRT1/$DRT2).
    if (MEXPAR.scf1 == "MCSCF" && !(MCINP.cistep == "GUGA" || MCINP.cistep == "ZEDET")) {
        if (master())
            fwrite(6, "(/,1X,'*** YOUR RUNTYP=MEX WITH SCFTYP OF MCSCF REQUESTS CISTEP=',A8,/,1X,"
                      "'ONLY CISTEP=GUGA OR CISTEP=ZEDET IS PERMITTED NOW')",
                   MCINP.cistep);
        abrt();
    }
    MEXOPT.reuse = 0;
    std::vector<double> x(n), xold(n, 0.0), xnext(n, 0.0), g1(n), g2(n), dg(n, 0.0), pg(n, 0.0), geff(n, 0.0),
        gold(n, 0.0), step(n), h(size_t(n) * n, 0.0), hnew(size_t(n) * n, 0.0);
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) x[3 * (i - 1) + k] = INFOA.c[i][k];
    MP2PAR.nmo = INFOA.num;
    MP2PAR.nbf = INFOA.num;
    const int32_t nprint0 = OUTPUT.nprint;
    const int32_t parall = PAR.parall;  // a gradient may switch it; each state starts as the run did
    // Indexed by state number, so element 0 is unused.
    bool from_input[3] = {false, false, false};
    // The bound is inclusive: NSTEP = 20 allows 21 cycles, and NSTEP = 0 still evaluates the
    // starting geometry once.
    for (int32_t nserch = 0; nserch <= MEXPAR.nstep; ++nserch) {
        if (MEXPAR.nprt == 0)
            OUTPUT.nprint = nserch == 0 ? 7 : -5;
        else if (MEXPAR.nprt == 1)
            OUTPUT.nprint = 7;
        else
            OUTPUT.nprint = nprint0;
        double e[3] = {0, 0, 0};
        bool computed1 = false;
        for (int s = 1; s <= 2; ++s) {
            const Word8& scf = scf_of(s);
            // The globals are switched before setcan, orbman and the energy, which depend on the
            // type, multiplicity and electron counts of the current state.
            MEXOPT.state = s;
            WFNOPT.scftyp = scf;
            INFOA.mul = mult_of(s);
            state_counts(s, INFOA.na, INFOA.nb);
            if (WFNOPT.mplevl == 2) {
                MP2PAR.ospt = Word8(scf == "UHF" ? "UMP" : scf == "ROHF" ? "ZAPT" : "NONE");
                MP2PAR.noa = INFOA.na;
                MP2PAR.nob = INFOA.nb;
            }
            if (master()) {
                fwrite(6, "(/,1X,9(1H-),/,1X,'STATE # ',I1,/,1X,'MULTIPLICITY OF STATE ',I1,' IS:',I2,/,1X,9(1H-))",
                       s, s, mult_of(s));
            }
            const char* which = s == 1 ? " FIRST" : "SECOND";
            if (s == 1) {
                if (master()) pratm(6, 2);
                print_internal();
                if (master()) {
                    fwrite(IOFILE.ip, "('--------------- MEX SEARCH NSERCH=',I4,' ---',A6,' STATE ---------------')",
                           nserch, std::string(which));
                    pratm(IOFILE.ip, 2);
                }
            } else if (master()) {
                fwrite(IOFILE.ip, "('--------------- MEX SEARCH NSERCH=',I4,' ---',A6,' STATE ---------------')",
                       nserch, std::string(which));
            }
            if (mult_of(s) != 1) setcan();
            // The starting orbitals of the state.
            const bool sel = selects(MEXPAR.nrdmos, s);
            // A state whose gradient was read in cycle 0 ran no SCF there, so its records hold at
            // most orbitals from the input. Cycle 1 therefore treats it as a first evaluation. In
            // all other later cycles the records hold its orbitals from the cycle before.
            if (nserch == 0 || (nserch == 1 && from_input[s])) {
                if (sel) orbman(s, scf);
                MEXOPT.reuse = sel ? 1 : 0;
                RUNOPT.nevals = 0;
            } else {
                orbman(s, scf);
                MEXOPT.reuse = 1;
                RUNOPT.nevals = 1;
            }
            std::vector<double>& g = s == 1 ? g1 : g2;
            int32_t found = 0;
            if (nserch == 0) {
                // An input gradient can replace the calculation in cycle 0 alone, because it
                // belongs to the starting geometry. FROM_INPUT remembers this for the choice of
                // orbitals in cycle 1.
                egin(g.data(), n, found, s == 1 ? " $GRAD1 " : " $GRAD2 ");
                from_input[s] = found != 0;
                MCINP.npflg.fill(0);
            }
            if (found != 0) {
                e[s] = FUNCT.e;
                if (master()) fwrite(6, "(1X,'TAKING NUCLEAR GRADIENT FOR STATE #',I1,' FROM THE INPUT FILE...')", s);
            } else {
                // The second state reuses the integrals of the first, unless the first was read.
                MEXOPT.integrals = (s == 1 || !computed1) ? 1 : 0;
                double energy = 0;
                if (!path_energy(energy)) {
                    if (master()) fwrite(6, "(1X,'SCF FOR STATE #',I1,' DID NOT CONVERGE.  ABORTING RUN.')", s);
                    abrt();
                }
                e[s] = FUNCT.e;
                // FUNCT.de starts at element 1 while G starts at 0, hence the shift in the copy
                // below. It is cleared so that nothing of the other state's gradient remains.
                for (int k = 1; k <= n; ++k) FUNCT.de[k] = 0;
                DRIVER_STEPS.hfgrad();
                PAR.parall = parall;
                // Puts back the energy saved before the gradient step, so a change made there to
                // FUNCT.e cannot replace the energy of the state.
                FUNCT.e = e[s];
                for (int k = 0; k < n; ++k) g[k] = FUNCT.de[k + 1];
                const int rec = s == 1 ? 406 : 408;
                // Has to come before the other state's turn, which overwrites the working records
                // with its own orbitals.
                copy_record(scfrec::VECA, rec);
                if (scf == "UHF" && INFOA.nb > 0) copy_record(scfrec::VECB, rec + 1);
                // The other state builds its own CI files.
                if (scf == "MCSCF")
                    for (int u : {CIFILS.nft11, CIFILS.nft12, CIFILS.nft14}) seqclo(u, "DELETE");
                if (s == 1) computed1 = true;
            }
            if (master()) {
                fwrite(6, "(/,1X,39(1H-),/,1X,'GRADIENT OF ',A6,' STATE (HARTREE/BOHR)',/,1X,39(1H-))",
                       std::string(which));
                fwrite(6, "(1X,'ATOM     ZNUC',7X,'DE/DX',9X,'DE/DY',9X,'DE/DZ',/,1X,62(1H-))");
                for (int i = 1; i <= nat; ++i)
                    fwrite(6, "(I3,2X,A8,A2,F6.1,3F14.7)", i, atom_name8(i), atom_name2(i), atom_charge(i),
                           g[3 * (i - 1)], g[3 * (i - 1) + 1], g[3 * (i - 1) + 2]);
            }
            // After the found branch or the computed one, FUNCT.e must match the state whose group
            // is written next; egin takes its energy through the same variable.
            FUNCT.e = e[s];
            DRIVER_STEPS.egpun(g.data(), nat, s == 1 ? " $GRAD1 " : " $GRAD2 ");
        }
        MEXOPT.state = 0;
        if (nserch == 0) {
            std::fill(xold.begin(), xold.end(), 0.0);
            std::fill(gold.begin(), gold.end(), 0.0);
            std::fill(h.begin(), h.end(), 0.0);
            // A unit inverse Hessian makes the first step the negative effective gradient, subject
            // to the STPSZ limit.
            for (int i = 0; i < n; ++i) h[size_t(i) * n + i] = 1.0;
        }
        if (master()) fwrite(6, "(/,1X,19(1H-),/,1X,'EFFECTIVE GRADIENTS',/,1X,19(1H-),/,1X,'NSERCH = ',I3)", nserch);
        // A check run has no usable gradients, so zeros go through the rest of the cycle. In the
        // other branch effgrd stands to the left of master(), so each rank computes GEFF; with the
        // operands exchanged the other ranks would step along an unset gradient.
        if (check) {
            std::fill(dg.begin(), dg.end(), 0.0);
            std::fill(pg.begin(), pg.end(), 0.0);
            std::fill(geff.begin(), geff.end(), 0.0);
        } else if (!effgrd(n, e[1], e[2], g1.data(), g2.data(), dg.data(), pg.data(), geff.data()) && master()) {
            fwrite(6, "(1X,'THE TWO STATES HAVE THE SAME GRADIENT: THE PARALLEL GRADIENT IS THAT OF STATE 1.')");
        }
        updtx(n, nserch, MEXPAR.stpsz, xold.data(), x.data(), gold.data(), geff.data(), h.data(), hnew.data(),
              step.data());
        for (int i = 0; i < n; ++i) xnext[i] = x[i] + step[i];
        const bool conv = tstcnv(nserch, e[1], e[2], x, xnext, dg, pg, geff);
        // The step is applied even when the cycle has converged, so the geometry reported at the
        // end is the one after the last evaluated point.
        set_coordinates(xnext);
        // XOLD takes X before X takes XNEXT. The next updtx call needs this pair, with GOLD and
        // the gradient to come, to form its differences.
        xold = x;
        x = xnext;
        gold = geff;
        h = hnew;
        if (conv) {
            if (master()) {
                fwrite(6, "(/,1X,34(1H=),/,1X,'CONVERGENCE ACHIEVED IN',I5,' STEPS',/,1X,'CONVERGED GEOMETRY IN ANGS.',"
                          "/,1X,34(1H=))",
                       nserch);
                atom_columns(6);
                atom_vectors(6, x.data(), kBohrToAng);
            }
            print_internal();
            intr();
            if (master()) {
                fwrite(6, "(/,1X,'THE ORBITALS $VEC1 AND $VEC2 AT THE LAST GEOMETRY WERE PUNCHED.',/)");
                fwrite(6, "(1X,'IT IS A GOOD IDEA TO USE THEM IN RUNTYP=ENERGY JOBS, AT THE MEX POINT,')");
                fwrite(6, "(1X,'TO BE SURE THE ELECTRONIC STATES REMAIN AS YOU WANTED THEM TO BE,')");
                fwrite(6, "(1X,'TO DOUBLE CHECK ENERGIES, AND TO SEE THE PROPERTIES OF EACH SURFACE.')");
            }
            return;
        }
        // A check run ends after one cycle, once both states have passed through the set-up.
        if (check) return;
    }
    // Reached when the cycles are used up. X already holds the next untried geometry, which is the
    // one offered for a restart.
    if (master()) {
        fwrite(6, "(/,1X,'MINIMUM ENERGY CROSSING POINT SEARCH DID NOT CONVERGE IN ',I3,' STEPS.')",
               std::max(MEXPAR.nstep, 0));
        fwrite(6, "(1X,'  RESTART FROM THE FOLLOWING GEOMETRY (IN ANGSTROM).')");
        atom_columns(6);
        atom_vectors(6, x.data(), kBohrToAng);
        fwrite(6, "(1X)");
    }
}

}  // namespace

// Removes from G1 its part along the gradient difference and adds a term that closes the energy
// gap. G1 = (1,1) and G2 = (0,1) give DG = (1,0) and PG = (0,1); with E1 - E2 = 0.01, GEFF is
// (0.3,1). A step against GEFF then lowers E1 relative to E2. Returns false when the gradients are
// equal.
bool effgrd(int32_t n, double e1, double e2, const double* g1, const double* g2, double* dg, double* pg,
            double* geff) {
    double dd = 0, gd = 0;
    for (int i = 0; i < n; ++i) {
        dg[i] = g1[i] - g2[i];
        dd += dg[i] * dg[i];
        gd += g1[i] * dg[i];
    }
    const double len = std::sqrt(dd);
    const bool ok = len > 0;
    for (int i = 0; i < n; ++i) {
        // With equal gradients there is no direction to project out, so G1 is taken whole; DG is
        // zero and the gap term vanishes as well.
        pg[i] = ok ? g1[i] - (gd / len) * dg[i] / len : g1[i];
        geff[i] = pg[i] + 30.0 * (e1 - e2) * dg[i];
    }
    return ok;
}

// BFGS update of the inverse Hessian, then a limited quasi-Newton step. H is left alone and the
// result goes to HNEW, so the two must be separate arrays. In cycle 0 there is no earlier point,
// and H is used as given.
void updtx(int32_t n, int32_t cycle, double stpsz, const double* xold, const double* x, const double* gold,
           const double* g, const double* h, double* hnew, double* step) {
    std::copy(h, h + size_t(n) * n, hnew);
    if (cycle > 0) {
        std::vector<double> y(n), s(n), hy(n, 0.0), w(n);
        for (int i = 0; i < n; ++i) {
            y[i] = g[i] - gold[i];
            s[i] = x[i] - xold[i];
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) hy[i] += h[size_t(j) * n + i] * y[j];
        double a = 0, b = 0;
        for (int i = 0; i < n; ++i) {
            a += y[i] * s[i];
            b += y[i] * hy[i];
        }
        // A zero curvature along the step leaves the inverse Hessian as it was.
        if (a != 0 && b != 0) {
            // The update makes HNEW times Y equal S. In one dimension H = 1, Y = 4 and S = 2 give
            // A = 8, B = 16, HY = 4 and W = 0, so HNEW = 1 + 4/8 - 16/16 = 0.5, which is S / Y.
            for (int i = 0; i < n; ++i) w[i] = s[i] / a - hy[i] / b;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    hnew[size_t(j) * n + i] += s[i] * s[j] / a - hy[i] * hy[j] / b + b * w[i] * w[j];
        }
    }
    for (int i = 0; i < n; ++i) {
        double v = 0;
        for (int j = 0; j < n; ++j) v -= hnew[size_t(j) * n + i] * g[j];
        step[i] = v;
    }
    double big = 0;
    for (int i = 0; i < n; ++i) big = std::max(big, std::fabs(step[i]));
    if (big > stpsz) {
        // The whole vector is scaled, which keeps its direction: with STPSZ = 0.1 and a largest
        // component of 0.4, each component is multiplied by 0.25.
        const double f = stpsz / big;
        for (int i = 0; i < n; ++i) step[i] *= f;
    }
    // Applied last, so the displacement that leaves here is the one symdr has treated; scaling
    // comes before it.
    symdr(step);
}

// All five tests have to pass, and they are strict, so a threshold of zero cannot be met. DE must
// be an absolute difference; a signed negative one would pass at any size.
bool mex_converged(double de, double gmax, double grms, double dxmax, double dxrms) {
    return gmax < MEXPAR.tgmax && grms < MEXPAR.tgrms && dxmax < MEXPAR.tdxmax && dxrms < MEXPAR.tdxrms &&
           de < MEXPAR.tde;
}

void mexinp() {
    Mexpar& p = MEXPAR;
    // Starts from the defaults, so values of an earlier call do not carry over into keywords
    // absent from the input.
    p = Mexpar{};
    static const Word8 names[15] = {"MULT1", "MULT2", "SCF1",   "SCF2",   "NSTEP", "TDE",   "TDXMAX", "TDXRMS",
                                    "TGMAX", "TGRMS", "NRDMOS", "NMOS1",  "NMOS2", "STPSZ", "NPRT"};
    // NAMES, TYPES and VARS are matched by position. A new keyword needs an entry at the same
    // place in all three and a larger count here and in the nameio call; 1 goes with the integers,
    // 3 with the thresholds and step size, 5 with the SCF names.
    static const int32_t types[15] = {1, 1, 5, 5, 1, 3, 3, 3, 3, 3, 1, 1, 1, 3, 1};
    void* const vars[15] = {&p.mult1, &p.mult2, &p.scf1,   &p.scf2,  &p.nstep, &p.tde,   &p.tdxmax, &p.tdxrms,
                            &p.tgmax, &p.tgrms, &p.nrdmos, &p.nmos1, &p.nmos2, &p.stpsz, &p.nprt};
    if (nameio(IOFILE.ir, Word8("MEX"), 15, names, types, vars) == 2) {
        if (master()) lwrite(6, "ERROR READING $MEX GROUP");
        abrt();
    }
    int nerr = 0;
    // Counts instead of stopping, so one run reports all conflicts before the abort at the end.
    auto err = [&](const std::string& fmt, auto... a) {
        if (master()) fwrite(6, fmt, a...);
        ++nerr;
    };
    if (RUNOPT.numgrd != 0) err("(/,1X,'*** RUNTYP=MEX REQUIRES ANALYTIC GRADIENTS ***')");
    if (FRGINF.nfrag > 0) err("(/,1X,'*** RUNTYP=MEX LACKS ANY CODING FOR -EFP- RUNS ***')");
    const bool mc1 = p.scf1 == "MCSCF", mc2 = p.scf2 == "MCSCF";
    if (WFNOPT.mplevl == 2) {
        if (!(WFNOPT.dfttyp == "NONE")) err("(/,1X,'CAN NOT MIX DFT WITH MP2!  QUITTING... ')");
        if (p.scf1 == "GVB" || p.scf2 == "GVB") err("(/,1X,'*** THERE IS NO MP2 THEORY FOR GVB ***')");
        if (mc1 || mc2) err("(/,1X,'*** MULTI-REFERENCE PERTURBATION THEORY LACKS ANALYTIC GRADIENTS ***')");
    }
    if (mc1 != mc2) err("(/,1X,'*** FOR CONSISTENCY, BOTH STATES SHOULD BE DESCRIBED BY MCSCF ***')");
    if ((mc1 || mc2) && p.nrdmos == 0) err("(/,1X,'*** YOU SHOULD READ IN ORBITALS FOR MCSCF ***')");
    // Two MCSCF states may share type and multiplicity, because each has its own CI space to tell
    // it apart.
    if (p.scf1 == p.scf2 && p.mult1 == p.mult2 && !mc1)
        err("(/,1X,'*** EQUIVALENT WAVEFUNCTIONS WERE CHOSEN,',' SCF1=',A8,' SCF2=',A8,/,1X,"
            "'THESE CANNOT BE DISTINCT ELECTRONIC STATES.')",
            p.scf1, p.scf2);
    if ((p.scf1 == "ROHF" && p.scf2 == "UHF") || (p.scf1 == "UHF" && p.scf2 == "ROHF"))
        err("(/,1X,'*** SCF1=',A8,' SCF2=',A8,' IS NOT PERMISSIBLE.',/,1X,'USE BOTH AS ROHF, OR BOTH AS UHF.')",
            p.scf1, p.scf2);
    if (!(WFNOPT.cityp == "NONE") || !(WFNOPT.cctyp == "NONE"))
        err("(/,1X,'*** CITYP=',A8,' AND/OR CCTYP=',A8,' CANNOT BE USED HERE.')", WFNOPT.cityp, WFNOPT.cctyp);

    // The run takes the first type in this order that either state uses: RHF with ROHF becomes
    // ROHF, GVB with UHF becomes GVB. RHF ends the list and matches unconditionally, so SCFTYP is
    // set in every case.
    for (const char* kind : {"MCSCF", "GVB", "UHF", "ROHF", "RHF"}) {
        if (p.scf1 == kind || p.scf2 == kind || std::string(kind) == "RHF") {
            WFNOPT.scftyp = Word8(kind);
            break;
        }
    }
    // The multiplicity of a GVB state takes precedence, the second state's first; otherwise the
    // larger one is used, so a singlet and a triplet give 3.
    INFOA.mul = p.scf2 == "GVB" ? p.mult2 : p.scf1 == "GVB" ? p.mult1 : std::max(p.mult1, p.mult2);
    // The counts of the run follow its multiplicity, so the readers after this one see them.
    INFOA.nb = (INFOA.ne - (INFOA.mul - 1)) / 2;
    INFOA.na = INFOA.nb + INFOA.mul - 1;

    if (master()) {
        fwrite(6, "(/,5X,12(1H-),/,5X,'$MEX OPTIONS',/,5X,12(1H-))");
        fwrite(6, "(5X,'SCF1    =',A8,5X,'SCF2   =',A8)", p.scf1, p.scf2);
        fwrite(6, "(5X,'MULT1   =',I8,5X,'MULT2  =',I8)", p.mult1, p.mult2);
        fwrite(6, "(5X,'MPLEVL  =',I8,5X,'MPLEVL =',I8)", WFNOPT.mplevl, WFNOPT.mplevl);
        fwrite(6, "(5X,'DFTTYP  =',A8,5X,'DFTTYP =',A8)", WFNOPT.dfttyp, WFNOPT.dfttyp);
        fwrite(6, "(5X,'NMOS1   =',I8,5X,'NMOS2  =',I8,5X,'NRDMOS=',I8)", p.nmos1, p.nmos2, p.nrdmos);
        fwrite(6, "(5X,'NPRT    =',I8)", p.nprt);
        fwrite(6, "(5X,'NSTEP   =',I8,5X,'STPSZ   =',1P,E9.2)", p.nstep, p.stpsz);
        fwrite(6, "(5X,'ENERGY DIFFERENCE THRESHOLD,    TDE =',1P,E9.2)", p.tde);
        fwrite(6, "(5X,'MAX. CHANGE IN DISPLACEMENT, TDXMAX =',1P,E9.2)", p.tdxmax);
        fwrite(6, "(5X,'RMS CHANGE IN DISPLACEMENT,  TDXRMS =',1P,E9.2)", p.tdxrms);
        fwrite(6, "(5X,'MAX. CHANGE IN GRADIENT,      TGMAX =',1P,E9.2)", p.tgmax);
        fwrite(6, "(5X,'RMS CHANGE IN GRADIENT,       TGRMS =',1P,E9.2)", p.tgrms);
    }
    if (nerr > 0) {
        if (master()) fwrite(6, "(/,1X,'*** PLEASE FIX THE ERROR QUOTED ABOVE THE INPUT, AND RESUBMIT YOUR MEX RUN')");
        abrt();
    }
    // Clears the working flags before the search; mexdrv sets them again for each state.
    MEXOPT = Mexopt{};
}

void mexngx() {
    if (master()) fwrite(6, "(/,1X,36(1H-),/,1X,'MINIMUM ENERGY CROSSING POINT SEARCH',/,1X,36(1H-))");
    if (MEXPAR.nrdmos > 0) {
        // The one-electron step comes first because gesfmx reads the overlap record while
        // orthonormalising the orbitals.
        DRIVER_STEPS.oneei();
        gesfmx();
    }
    const int64_t n = 3 * int64_t(INFOA.nat), num = INFOA.num;
    // A printed estimate; nothing is allocated from it. The 2 N * N covers H and HNEW, and the 14
    // N covers ten vectors of mexdrv and four of updtx. Three atoms and NUM = 10 give 162 + 126 +
    // 200 = 488 words.
    const int64_t words = 2 * n * n + 14 * n + 2 * num * num;
    if (master()) fwrite(6, "(/,1X,'MEMORY NEEDED FOR MEX POINT SEARCH =',I10,' WORDS')", words);
    mexdrv();
    if (master()) fwrite(6, "(/,1X,'.... DONE WITH MINIMUM ENERGY CROSSING POINT SEARCH ....')");
    timit(1);
}

}  // namespace korvid
