// Closing steps of the open-shell SCF: final canonicalisation, final energy and spin, the stored
// records, orbital print and punch, the follow-ups and the clean-up.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/semi_hooks.h"
#include "scf/off_forms.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "scf/dft_hook.h"
#include "core/records/efp.h"
#include "core/records/mp2par.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "scf/mofrz.h"
#include "scf/scf.h"
#include "scf/uhf.h"
#include "scf/uhf_run.h"

namespace korvid::uhf_detail {

namespace {

bool ospt_is_rmp() { return MP2PAR.ospt == "RMP"; }

// Labels of the orbitals c: record `labrec` for the labels, `irprec` (and `irprec2` when not 0)
// for the representation numbers; returns the labels as text for the printout.
std::vector<std::string> label_set(UhfRun& r, double* c, int labrec, int irprec, int irprec2) {
    const int num = r.num;
    std::vector<Lab4> lab(num, Lab4("    "));
    std::vector<double> t(r.q), wrk(8 * size_t(num) * num + num);
    symmos(lab.data(), t.data(), r.s.data(), c, wrk.data(), r.nqmt, num, r.nqmt, num);
    std::vector<double> rec(num, 0.0), irp(num, 0.0);
    std::vector<std::string> text(num);
    for (int i = 0; i < num; ++i) {
        std::memcpy(&rec[i], lab[i].c, 4);
        const int32_t k = SOSYM.irpmo[i + 1];
        std::memcpy(&irp[i], &k, sizeof k);
        text[i] = std::string(lab[i].sv());
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), rec.data(), num, labrec, 1);
    dawrit(IOFILE.idaf, IOFILE.dir(), irp.data(), num, irprec, 1);
    if (irprec2 != 0) dawrit(IOFILE.idaf, IOFILE.dir(), irp.data(), num, irprec2, 1);
    return text;
}

void print_set(UhfRun& r, const double* c, const double* e, const double* p, const std::vector<std::string>& labels) {
    const int iw = IOFILE.iw;
    if (r.normal) {
        fwrite(iw, "(/,10X,12(1H-),/,10X,12HEIGENVECTORS,/,10X,12(1H-))");
        prevs(c, e, labels.data(), r.nqmt, r.num, r.num, 1);
    }
    if (r.extra) {
        fwrite(iw, "(/,10X,14(1H-),/,10X,14HDENSITY MATRIX,/,10X,14(1H-))");
        prtril(p, r.num);
    }
}

}  // namespace

void final_canonical(UhfRun& r) {
    // Record 14 holds the alpha Fock matrix between iterations and record 18 the beta one. After a
    // first-order ROHF iteration FB holds what rofock left (the beta matrix in the orbital basis),
    // so both are taken from the records, over the basis functions as rofock expects them.
    rd(r.fa.data(), r.l2, scfrec::FOCKA);
    rd(r.fb.data(), r.l2, scfrec::FOCKB);
    if (r.rohf) {
        rofock(r.fa.data(), r.fb.data(), r.w1.data(), r.ca.data(), r.v1.data(), r.s.data(), r.w2.data(), r.na, r.nb, 0,
               r.nqmt, r.num, r.l2, r.l3, 0);
        diagonalise(r, r.fa.data(), r.ca.data(), r.ea.data());
        if (r.follow && r.follow_set) follow_start(r);
        // FA and FB over the basis functions again, as the later steps read them.
        rd(r.fa.data(), r.l2, scfrec::FOCKA);
        rd(r.fb.data(), r.l2, scfrec::FOCKB);
    } else {
        if (SCFLINKS.frz != 0 && !r.elg) {
            frzfck(r.fa.data(), r.ca.data(), r.s.data(), r.nqmt, r.num);
            if (r.nb > 0) frzfck(r.fb.data(), r.cb.data(), r.s.data(), r.nqmt, r.num);
        }
        diagonalise(r, r.fa.data(), r.ca.data(), r.ea.data());
        if (r.nb > 0) diagonalise(r, r.fb.data(), r.cb.data(), r.eb.data());
        if (r.follow && r.follow_set) follow_start(r);
        // FA and FB as the records hold them: the later steps read the full matrices.
        if (SCFLINKS.frz != 0 && !r.elg) {
            rd(r.fa.data(), r.l2, scfrec::FOCKA);
            rd(r.fb.data(), r.l2, scfrec::FOCKB);
        }
    }
}

void follow_start(UhfRun& r) {
    std::vector<double> wvec(size_t(r.num));
    std::vector<int32_t> iord(size_t(r.num));
    auto one = [&](double* c, double* e, const std::vector<double>& old) {
        ovlsel(c, e, old.data(), r.ssq.data(), r.w3.data(), wvec.data(), iord.data(), r.iv.data(), r.nqmt, r.num);
    };
    one(r.ca.data(), r.ea.data(), r.olda);
    if (!r.rohf && r.nb > 0) one(r.cb.data(), r.eb.data(), r.oldb);
}

void finish(UhfRun& r, double& sz, double& s2) {
    const int iw = IOFILE.iw;
    const int num = r.num, l2 = r.l2, l3 = r.l3, na = r.na, nb = r.nb, nqmt = r.nqmt;
    const bool converged = r.end == UhfEnd::converged;
    if (r.end != UhfEnd::check) {
        // ZAPT wants the orbitals canonical for the operator with every coupling coefficient 1/2.
        const bool zapt = r.rohf && WFNOPT.mplevl == 2 && MP2PAR.ospt == "ZAPT";
        if (zapt) {
            if (r.normal)
                fwrite(iw, "(/,1X,'THE CONVERGED ORBITALS WILL UNDERGO GUEST/SAUNDERS',/,1X,"
                           "'CANONICALIZATION FOR ZAPT PERTURBATION THEORY.')");
            const std::array<double, 7> saved = SCFWFN.rocoef;
            for (int k = 1; k <= 6; ++k) SCFWFN.rocoef[size_t(k)] = 0.5;
            final_canonical(r);
            SCFWFN.rocoef = saved;
        } else if (r.soscf) {
            final_canonical(r);
        }
        // A failed SCF has no energy: a zero printed as the final one would be read as a result.
        const bool final_lines = r.iter_print && r.end != UhfEnd::failed;
        if (final_lines)
            fwrite(iw, "(/,1X,'FINAL ',A,' ENERGY IS',F20.10,' AFTER',I4,' ITERATIONS')", r.label, CONV.etot, r.iter);
        if (final_lines && !(SCFLINKS.mpctyp == "NONE"))
            fwrite(iw, "(1X,'HEAT OF FORMATION IS',F15.5,' KCAL/MOL')",
                   CONV.etot * SEMI_HARTREE_KCAL + SEMI_HOOKS.atheat());
        if (final_lines && r.grid && DFT_HOOKS.gridfree && DFT_HOOKS.gridfree()) {
            DFT_HOOKS.gridfree_lines();
        } else if (final_lines && r.grid) {
            fwrite(iw, "(1X,'DFT EXCHANGE + CORRELATION ENERGY = ',F20.10)", r.exc);
            fwrite(iw, "(1X,'TOTAL ELECTRON NUMBER             = ',F20.10)", r.nelec);
        }

        spin(sz, s2, r.pa.data(), r.pb.data(), r.s.data(), r.w1.data(), r.v1.data(), IJPAIR.ia.data(), na, nb, num,
             l2);
        if (r.iter_print)
            fwrite(iw,
                   "(/,10X,20(1H-),/,10X,12HSPIN SZ   = ,F8.3,/,10X,12HS-SQUARED = ,F8.3,/,10X,20(1H-))", sz, s2);

        scfsav(r.ca.data(), r.pa.data(), r.ea.data(), scfrec::VECA, num, l2, l3);
        scfsav(r.cbeta(), r.pb.data(), r.ebeta(), scfrec::VECB, num, l2, l3);
        if (r.pcm && r.iter_print) pcm_scf_summary(r.pcmt, false);
        if (r.svp && PAR.maswrk && converged) SVP_HOOKS.report(CONV.etot, "UHFOP ");
        if (converged) r.zrf.report();
        if (converged) r.efpol.report();

        // ROHF virtual orbitals other than the canonical ones.
        if (r.rohf && SCFWFN.mvoq != 0) mvos(r.ca.data(), r.ea.data(), nqmt, num, na, SCFWFN.mvoq, INFOA.ne);
        if (r.rohf && SCFWFN.acavo == 1) {
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 1;
            acavo(SCFWFN.pacavo.data(), r.ca.data(), r.ea.data(), nqmt, num, na);
            PAR.dskwrk = dsk;
        }

        // Alpha (ROHF: the only) set.
        rd(r.ca.data(), l3, scfrec::VECA);
        rd(r.pa.data(), l2, scfrec::DENA);
        rd(r.ea.data(), num, scfrec::EIGA);
        const auto laba = label_set(r, r.ca.data(), scfrec::LABELA, 356, r.rohf ? 357 : 0);
        if (!r.rohf && r.normal) fwrite(iw, "(/,1X,' ----- ALPHA SET ----- ')");
        print_set(r, r.ca.data(), r.ea.data(), r.pa.data(), laba);
        if (!r.rohf && nb > 0) {
            rd(r.cb.data(), l3, scfrec::VECB);
            rd(r.pb.data(), l2, scfrec::DENB);
            rd(r.eb.data(), num, scfrec::EIGB);
            const auto labb = label_set(r, r.cb.data(), scfrec::LABELB, 357, 0);
            if (r.normal) fwrite(iw, "(/,1X,' ----- BETA SET ----- ')");
            print_set(r, r.cb.data(), r.eb.data(), r.pb.data(), labb);
        }

        const int npunch = SCFOPT.npunch;
        if (npunch != 0 && r.iter_print) {
            const std::string date = tmdate();
            std::string t80;
            for (auto it = RUNLAB.title.begin() + 1; it != RUNLAB.title.end(); ++it) t80 += it->str();
            const int ip = IOFILE.ip;
            fwrite(ip,
                   "('--- OPEN SHELL ORBITALS --- GENERATED AT ',A24,/,A80,/,'E(',A,')=',F20.10,', E(NUC)=',F16.10,"
                   "',',I5,' ITERS')",
                   date, t80, r.label, CONV.etot, CONV.enucr, r.iter);
            fwrite(ip, "(A8)", Word8(vec_group_name()));
            pusql(r.ca.data(), npunch == 2 ? nqmt : na, num, num);
            if (!r.rohf && nb > 0) pusql(r.cb.data(), npunch == 2 ? nqmt : nb, num, num);
            fwrite(ip, "(A8)", Word8(" $END"));
        }

        // Follow-ups.
        if (r.rohf && WFNOPT.mplevl == 2 && ospt_is_rmp()) {
            rd(r.fa.data(), l2, scfrec::FOCKA);
            rd(r.fb.data(), l2, scfrec::FOCKB);
            std::vector<double> w(l3), e(num), x(std::max(l2, l3));
            rmpfck(r.fa.data(), r.fb.data(), r.ca.data(), na, nb, nqmt, num, l2, l3, w.data(), e.data(), x.data(),
                   r.v1.data(), r.iv.data(), r.iter_print);
        }
        rolag(r.fa.data(), r.pa.data(), r.w1.data(), r.v1.data(), num, l2, l3, r.debug);
        // Frozen buffer orbitals of a covalent boundary: their block of the Lagrangian loses the
        // fragment operator, as their energy does.
        if (SCFLINKS.frz != 0 && EFPBUF.nbuffmo > 0) {
            std::vector<double> w(l2);
            daread(IOFILE.idaf, IOFILE.dir(), w.data(), l2, 36, 0);
            r.efpol.buffer_lagrangian(w.data(), r.h.data());
            dawrit(IOFILE.idaf, IOFILE.dir(), w.data(), l2, 36, 0);
        }
        if (!r.rohf && nb > 0 && SCFWFN.uhfnos && converged && (r.normal || npunch > 0)) {
            std::vector<double> occ(num, 0.0), pt(l2), pw(l2), vec(l3, 0.0), w(l3);
            uhfnos(occ.data(), r.iv.data(), r.v1.data(), pt.data(), pw.data(), vec.data(), r.q.data(), w.data(), nqmt,
                   num, l2, 1);
            std::vector<Lab4> lab(num, Lab4("    "));
            std::vector<double> t(r.q), wrk(8 * size_t(num) * num + num);
            symmos(lab.data(), t.data(), r.s.data(), vec.data(), wrk.data(), nqmt, num, nqmt, num);
            if (r.normal) {
                std::vector<std::string> text(num);
                for (int i = 0; i < num; ++i) text[i] = std::string(lab[i].sv());
                fwrite(iw, "(/,10X,43(1H-),/,10X,'UHF NATURAL ORBITALS AND OCCUPATION',' NUMBERS',/,10X,43(1H-))");
                prevs(vec.data(), occ.data(), text.data(), nqmt, num, num, 1);
            }
            if (npunch > 0 && r.iter_print) {
                const int ip = IOFILE.ip;
                fwrite(ip, "('UHF OCCUPATION NUMBERS')");
                std::vector<double> o(occ.begin(), occ.begin() + nqmt);
                fwrite(ip, "(8F10.6)", o);
                fwrite(ip, "('UHF NATURAL ORBITALS'/' $VEC')");
                pusql(vec.data(), nqmt, num, num);
                fwrite(ip, "(5H $END)");
            }
        }
        if (converged) RESTAR.irest = 0;
    }

    // Clean-up.
    DIISSO.sogtol = r.sogtol_in;
    DIISSO.ethrsh = r.ethrsh_in;
    if (r.svp) SVP_HOOKS.end();
    if (r.work15_open) {
        seqclo(15, "DELETE");
        if (!r.rohf) seqclo(16, "DELETE");
        r.work15_open = false;
    }
    if (r.iter_print)
        fwrite(iw, r.rohf ? "(' ...... END OF ROHF CALCULATION ......')" : "(' ...... END OF UHF CALCULATION ......')");
    // The wave-function driver takes the total energy from FUNCT, and a zero as a failed SCF.
    // A run stopped for time before its last test is not a result to build on.
    FUNCT.e = r.end == UhfEnd::almost_converged ? 0.0 : CONV.etot;
    SCFSTATE.converged = converged;
    timit(1);
}

}  // namespace korvid::uhf_detail
