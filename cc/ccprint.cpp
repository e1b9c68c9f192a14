// The printed report of the closed-shell coupled-cluster calculation.
#include <cmath>
#include <span>
#include <string>

#include "cc/cc_internal.h"
#include "cc/ccrec.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"

namespace korvid {

namespace {

// Entry 0 is a blank filler, so method m = 0, 1, 2 sits at m + 1. From entry 4 on, [T] and (T)
// alternate. Each real label is padded to ten characters to fit the A10 fields and keep the energy
// columns aligned.
const char* const kLabel[12] = {"",           "      LCCD", "       CCD", "   CCSD   ", "   CCSD[T]", "   CCSD(T)",
                                " R-CCSD[T]", " R-CCSD(T)", "CR-CCSD[T]", "CR-CCSD(T)", "  CCSD(TQ)", "  CR-CC(Q)"};
// Indexed by m itself, without the offset of kLabel, and four characters wide for the A4 field.
// Valid only for m = 0 to 2.
const char* const kShort[3] = {"LCCD", " CCD", "CCSD"};

// Methods 3 and above add corrections on top of CCSD, so they all iterate as entry 3.
int iterated_entry(int m) { return m <= 2 ? m + 1 : 3; }
// The quadruples flags win over the method, and crq is tested first because it outranks quad.
// Without them 2m - 1 picks the (T) label of each triples level: m = 3 gives 5, m = 4 gives 7, m =
// 5 gives 9.
int highest_entry(int m) {
    if (QUADRUPLE.crq) return 11;
    if (QUADRUPLE.quad) return 10;
    return m <= 2 ? m + 1 : 2 * m - 1;
}

// Takes the correlation part alone and adds the reference energy for the total. It does not test
// for the master process; the caller must.
void energy_line(int iw, const char* label, double corr) {
    fwrite(iw, "(5X,A,' ENERGY:',F20.10,'   CORR.E=',F15.10)", std::string(label), CCENGY.eref + corr, corr);
}

// A check run accumulates no triples or quadruples sums: their energies and denominators are not
// results.
bool triples_not_computed() { return RUNOPT.exetyp == "CHECK"; }
// For the triples sums only: the MBPT(2) and iterated energies go straight to energy_line and are
// printed as numbers in a check run too.
void triples_line(int iw, const char* label, double corr) {
    if (triples_not_computed())
        fwrite(iw, "(5X,A,' ENERGY:',6X,'NOT COMPUTED IN A CHECK RUN')", std::string(label));
    else
        energy_line(iw, label, corr);
}

}  // namespace

// Mode 2 prints one iteration, mode 3 the end of the iterations, mode 4 the final summary, and any
// other value the header. Only mode 4 changes shared state: it saves ecorr in eiter, then may
// replace ecorr by the highest-level correction. A second mode 4 call would therefore save the
// corrected value as the iterated one.
void drprint(int mode) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const int m = CCINFO.method;
    const char* iterated = kLabel[iterated_entry(m)];
    if (mode == 2) {
        if (master)
            fwrite(iw, "(1X,'ITER:',I3,A10,' CORR. ENERGY:',F15.10,'   CONV.:',1P,E12.4)", CCENGY.iter,
                   std::string(iterated), CCENGY.ecorr, CCENGY.conv);
        // Outside the master test, so every process makes this call.
        flshbf(iw);
        return;
    }
    if (mode == 3) {
        if (!master) return;
        if (CCENGY.converged)
            fwrite(iw, "(/,5X,'THE ',A10,'  ITERATIONS HAVE CONVERGED')", std::string(iterated));
        else
            fwrite(iw, "(/,15X,A10,'  ITERATIONS DID NOT CONVERGE',/)", std::string(iterated));
        fwrite(iw, "(/,1X,'   MBPT(2) CORRELATION ENERGY:',F15.10)", CCENGY.embpt2);
        fwrite(iw, "(1X,A10,' CORRELATION ENERGY:',F15.10)", std::string(iterated), CCENGY.ecorr);
        // LCCD and CCD (m = 0 and 1) stop here, which skips the T2 list as well as the singles
        // diagnostics.
        if (m < 2) return;
        fwrite(iw,
               "(/,1X,'T1 DIAGNOSTIC        =',F15.8,/,1X,'NORM OF THE T1 VECTOR=',F15.8,/,1X,"
               "'NORM OF THE T2 VECTOR=',F15.8)",
               CCENGY.t1diag, CCENGY.t1norm, CCENGY.t2norm);
        fwrite(iw, "(/,1X,'THE FIVE LARGEST T1 AMPLITUDES ARE:')");
        // Entries of magnitude 1e-6 or less are skipped, so fewer than five lines may appear. it1
        // holds the five occupied indices first and then the five virtual ones.
        for (int n = 0; n < 5; ++n)
            if (std::fabs(CCENGY.t1big[size_t(n)]) > 1.0e-6)
                fwrite(iw, "(1X,'T1 AMPLITUDE IS',F10.6,' FOR I=',I4,' -> A=',I4)", CCENGY.t1big[size_t(n)],
                       CCENGY.it1[size_t(n)], CCENGY.it1[size_t(5 + n)]);
        fwrite(iw, "(/,1X,'THE FIVE LARGEST SPIN-UNIQUE T2 AMPLITUDES ARE:')");
        // it2 is four runs of five: I, J, A, B. Amplitude n = 2 has its indices at 2, 7, 12 and
        // 17.
        for (int n = 0; n < 5; ++n)
            if (std::fabs(CCENGY.t2big[size_t(n)]) > 1.0e-6)
                fwrite(iw, "(1X,'T2 AMPLITUDE IS',F10.6,' FOR I,J=',2I4,' -> A,B=',2I4)", CCENGY.t2big[size_t(n)],
                       CCENGY.it2[size_t(n)], CCENGY.it2[size_t(5 + n)], CCENGY.it2[size_t(10 + n)],
                       CCENGY.it2[size_t(15 + n)]);
        fwrite(iw,
               "(1X,'PRINTED T2(I-ALPHA,J-BETA -> A-ALPHA,B-BETA) VALUES',/,1X,"
               "'EQUAL   T2(J-ALPHA,I-BETA -> B-ALPHA,A-BETA)',' AMPLITUDES.',/)");
        return;
    }
    if (mode == 4) {
        // Must come before ecorr is overwritten below, and is done on all processes, not just the
        // one that prints.
        CCENGY.eiter = CCENGY.ecorr;
        if (master) {
            fwrite(iw, "(/,22X,'SUMMARY OF RESULTS')");
            fwrite(iw, "(/,5X,' REFERENCE ENERGY:',F20.10)", CCENGY.eref);
            energy_line(iw, "   MBPT(2)", CCENGY.embpt2);
            energy_line(iw, iterated, CCENGY.ecorr);
            if (m >= 3) {
                triples_line(iw, "   CCSD[T]", CCENGY.ecor3[0]);
                triples_line(iw, "   CCSD(T)", CCENGY.ecor3[1]);
            }
            if (m >= 4) {
                triples_line(iw, " R-CCSD[T]", CCENGY.ecor3[2]);
                triples_line(iw, " R-CCSD(T)", CCENGY.ecor3[3]);
            }
            // With quad set but crq not, the completely renormalized triples lines are left out
            // even for m = 5.
            if (m == 5 && (QUADRUPLE.quad == 0 || QUADRUPLE.crq != 0)) {
                triples_line(iw, "CR-CCSD[T]", CCENGY.ecor3[4]);
                triples_line(iw, "CR-CCSD(T)", CCENGY.ecor3[5]);
            }
            if (m >= 4 && triples_not_computed()) {
                fwrite(iw, "(/,10X,'R-CCSD[T] DENOMINATOR',5X,'NOT COMPUTED IN A CHECK RUN')");
                fwrite(iw, "(10X,'R-CCSD(T) DENOMINATOR',5X,'NOT COMPUTED IN A CHECK RUN')");
            } else if (m >= 4) {
                fwrite(iw, "(/,10X,'R-CCSD[T] DENOMINATOR',F17.10)", CCENGY.denom_t);
                fwrite(iw, "(10X,'R-CCSD(T) DENOMINATOR',F17.10)", CCENGY.denom_pt);
            }
            if (QUADRUPLE.quad) {
                const auto& t4 = T4TOT.t4;
                static const char* const q[7] = {"   CCSD(TQ),B", "R1-CCSD(TQ),A", "R1-CCSD(TQ),B", "R2-CCSD(TQ),A",
                                                 "R2-CCSD(TQ),B", "CR-CCSD(TQ),A", "CR-CCSD(TQ),B"};
                // The last two labels are the CR ones, printed only with crq.
                const int nq = QUADRUPLE.crq ? 7 : 5;
                fwrite(iw, "(1X)");
                if (triples_not_computed()) {
                    for (int k = 0; k < nq; ++k)
                        fwrite(iw, "(1X,A,'  ENERGY:',6X,'NOT COMPUTED IN A CHECK RUN')", std::string(q[k]));
                    fwrite(iw, "(/,10X,'CCSD(TQ),A DENOMINATOR',5X,'NOT COMPUTED IN A CHECK RUN')");
                    fwrite(iw, "(10X,'CCSD(TQ),B DENOMINATOR',5X,'NOT COMPUTED IN A CHECK RUN')");
                } else {
                    // Totals start at t4[22] and correlation parts at t4[14], in the order of q: k
                    // = 6 reads t4[28] and t4[20].
                    for (int k = 0; k < nq; ++k)
                        fwrite(iw, "(1X,A,'  ENERGY:',F20.10,'   CORR.E=',F15.10)", std::string(q[k]),
                               t4[size_t(22 + k)], t4[size_t(14 + k)]);
                    // The t4 entries hold only the addition to the (T) denominator, so denom_pt is
                    // added to each.
                    fwrite(iw, "(/,10X,'CCSD(TQ),A DENOMINATOR',F17.10)", t4[11] + CCENGY.denom_pt);
                    fwrite(iw, "(10X,'CCSD(TQ),B DENOMINATOR',F17.10)", t4[12] + CCENGY.denom_pt);
                }
            }
        }
        // Leaves ecorr at its iterated value on every process, since the replacement comes after
        // this return.
        if (CCNEWL.left) return;
        if (master)
            fwrite(iw, "(/,1X,'THE FOLLOWING METHOD AND ENERGY WILL BE CONSIDERED',' THE HIGHEST LEVEL RESULT:')");
        // Runs on all processes so that they agree on ecorr; only the printing is limited to the
        // master. The t4 entries chosen are the correlation parts printed above: 20 is
        // CR-CCSD(TQ),B and 14 is CCSD(TQ),B. Otherwise ecor3[1], [3] or [5] is the (T) value for
        // m = 3, 4 or 5, matching highest_entry. For m up to 2 ecorr stays as iterated.
        if (m >= 3) {
            if (QUADRUPLE.crq)
                CCENGY.ecorr = T4TOT.t4[20];
            else if (QUADRUPLE.quad)
                CCENGY.ecorr = T4TOT.t4[14];
            else
                CCENGY.ecorr = CCENGY.ecor3[size_t(m == 3 ? 1 : m == 4 ? 3 : 5)];
            if (master && triples_not_computed())
                fwrite(iw, "(1X,'COUPLED-CLUSTER ENERGY E(',A10,') =',6X,'NOT COMPUTED IN A CHECK RUN',/)",
                       std::string(kLabel[highest_entry(m)]));
            else if (master)
                fwrite(iw, "(1X,'COUPLED-CLUSTER ENERGY E(',A10,') =',F20.10,/)", std::string(kLabel[highest_entry(m)]),
                       CCENGY.eref + CCENGY.ecorr);
        } else if (master) {
            fwrite(iw, "(1X,'COUPLED-CLUSTER ENERGY E(',A4,') =',F20.10,/)", std::string(kShort[m]),
                   CCENGY.eref + CCENGY.ecorr);
        }
        return;
    }
    // The header of the run.
    if (!master) return;
    fwrite(iw, "(/,1X,'THE FOLLOWING CALCULATIONS WILL BE PERFORMED:')");
    if (m <= 2) {
        fwrite(iw, "(50X,A10)", std::string(iterated));
    } else {
        // The levels are cumulative: m = 3 lists entries 3 to 5, m = 4 adds 6 and 7, and m = 5
        // adds 8 and 9.
        for (int e = 3; e <= 5; ++e) fwrite(iw, "(50X,A10)", std::string(kLabel[e]));
        if (m >= 4)
            for (int e = 6; e <= 7; ++e) fwrite(iw, "(50X,A10)", std::string(kLabel[e]));
        if (m == 5)
            for (int e = 8; e <= 9; ++e) fwrite(iw, "(50X,A10)", std::string(kLabel[e]));
    }
    fwrite(iw, "(/,1X,'THE FOLLOWING ENERGY WILL BE CONSIDERED',' THE HIGHEST LEVEL: ',A10)",
           std::string(kLabel[highest_entry(m)]));
    fwrite(iw, "(1X,'THE AVAILABLE REPLICATED MEMORY IS',I12,' WORDS.')", CCINFO.nword);
    // iconv is the negated power of ten: 7 prints as a threshold of 1.0E-07.
    fwrite(iw, "(1X,'CONVERGENCE THRESHOLD:',1P,E10.1)", std::pow(10.0, -double(CCINFO.iconv)));
    fwrite(iw, "(1X,'MAXIMUM NUMBER OF ITERATIONS:',I5)", CCINFO.maxcc);
    if (CCINFO.irest > 0) fwrite(iw, "(1X,'CALCULATIONS RESTARTED FROM ITERATION:',I5)", CCINFO.irest);
}

}  // namespace korvid
