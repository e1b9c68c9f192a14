// The EOM-CCSD run flow: the stages in their fixed order, each reporting the words it needs
// against those free and skipped in a check run: the triples intermediates of the coupled-cluster
// code, the H-bar blocks, the zero first doubles vector, the initial guess, the diagonal, then the
// right solver.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccladder.h"
#include "cc/ccrec.h"
#include "cc/cctriples.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pagebank.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/prcalc.h"

namespace korvid {

namespace {

bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// The stage protocol: the memory line, the words reserved while the stage runs.
template <class Run>
void stage(const char* name, int64_t need, Run run) {
    const int iw = IOFILE.iw;
    const int64_t avail = gotfm();
    fwrite(iw, "(1X,'MEMORY USAGE BY ',A10,':',I10,' NEEDED,',I10,' AVAILABLE')", std::string(name), need, avail);
    flshbf(iw);
    getfm(need);
    if (!check_run()) run();
    retfm(need);
}

std::string right10(const char* s) {
    const std::string t(s);
    return std::string(t.size() < 10 ? 10 - t.size() : 0, ' ') + t;
}

}  // namespace

// The labels of the molecular orbitals as the integral transformation stored them (record 324,
// four characters each), frozen core included.
std::vector<Lab4> eom_mo_labels(int n) {
    std::vector<double> rec(size_t(n + 1) / 2 + 1, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), rec.data(), int64_t(size_t(n + 1) / 2), 324, 1);
    std::vector<Lab4> lab(static_cast<size_t>(n));
    const char* c = reinterpret_cast<const char*>(rec.data());
    for (int k = 0; k < n; ++k) std::memcpy(lab[size_t(k)].c, c + 4 * k, 4);
    return lab;
}

void dreomcc(int no, int nu, const double* eo, const double* ev, int minit, double ecc, double& eout,
             const Word8& cctyp) {
    const int iw = IOFILE.iw;
    const int64_t o = no, u = nu, n1 = o * u, n2 = n1 * n1, o3 = o * o * o, u3 = u * u * u;
    // CCVE's three groups of records (o of u^3 words each) have no reader beyond this run's
    // steps when only EOM-CCSD energies follow: the second is read by the intermediates' own
    // steps alone, the first (V1, from wdex) and the third (V3, from the intermediates) by
    // intquat2 and the right solver, which keeps them in memory. They stay in memory (the bank's
    // free pages when they are large; two groups at a time) and each is dropped after its last
    // reader, not written to the file and read back; with pages for one group only, the second.
    const bool ve_local = cctyp == "EOM-CCSD" && EOMPAR.ccprp == 0;
    bool ve_all_local = false;
    if (ve_local) {
        const BankState bs = bank_state();
        const int64_t words = o * u3, spare = int64_t(bs.mapped - bs.used) / 8;
        ve_all_local = 8 * words < int64_t(kBankMinBytes) || 2 * words <= spare;
        if (ve_all_local)
            cc_hold_records(CCFILE.ve, 1, 3 * o);
        else if (words <= spare)
            cc_hold_records(CCFILE.ve, o + 1, 2 * o);
    }
    drintri(no, nu, 1);
    if (ve_all_local && cc_held(CCFILE.ve)) {
        // Should the second group not be all in memory, the unit goes to its file as it is.
        if (!cc_held_drop_records(CCFILE.ve, o + 1, 2 * o)) cc_unhold(CCFILE.ve);
    } else if (ve_local) {
        cc_held_drop(CCFILE.ve);
    }
    stage(right10("WDEX").c_str(), n1 + std::max({n1, o * u * u, o3, u3}) + n2 + std::max(o * u3, o3 * u),
          [&] { wdex(no, nu); });
    stage(right10("INTQUAT2").c_str(),
          n1 + std::max({o3, u3, o * u * u}) + 2 * n2 + std::max({o3 * u, o * u3, n2}) + std::max(n2, u3),
          [&] { intquat2(no, nu); });
    {
        getfm(n2);
        if (!check_run()) {
            std::vector<double> z(static_cast<size_t>(n2), 0.0);
            wccfl(EOMFIL.unit[2], 1, n2, z.data());
        }
        retfm(n2);
    }

    const bool crccl = cctyp == "CR-CCL";
    int64_t noact = EOMINF.noact, nuact = EOMINF.nuact;
    if (!crccl) {
        fwrite(iw,
               "(/,1X,'THE ORBITAL RANGES USED BY THE INITIAL AMPLITUDE',' GUESS ARE',/,1X,'THE NUMBER OF CORRELATED "
               "OCCUPIED ORBITALS=',I6,/,1X,'THE NUMBER OF CORRELATED  VIRTUAL ORBITALS=',I6,/,1X,'THE NUMBER OF "
               "ACTIVE     OCCUPIED ORBITALS=',I6,/,1X,'THE NUMBER OF ACTIVE      VIRTUAL ORBITALS=',I6)",
               no, nu, noact, nuact);
    }
    const int num = INFOA.num;
    int64_t g2 = noact * nuact * noact * nuact, dd = n1 + g2;
    auto guess_need = [&](int64_t d, int64_t g) {
        return o * o + u * u + n1 + o3 * o + o3 * u + n2 + o * u3 + u3 + (n1 + n2) + 2 * d * d + 6 * d + 2 * n1 +
               4 * g + n1 + n2 + num + 2 * (o + u);
    };
    const char* label = minit == 2 ? "CIS     " : "EOMCCSd ";
    int reduced = 0;
    int64_t need = guess_need(dd, g2);
    const int64_t avail = gotfm();
    if (!crccl && need > avail) {
        fwrite(iw, "(1X,A8,' GUESS WOULD REQUIRE',I10,' WORDS, AVAILABLE=',I10)", std::string(label), need, avail);
        reduced = 1;
        label = minit == 2 ? "CIs     " : "EOMCCsd ";
        EOMINF.noact = EOMINF.nuact = 1;
        dd = 2;
        const int64_t nw = MACHIN.nwdvar;
        need = o * o + u * u + n1 + o3 * o + o3 * u + n2 + o * u3 + u3 + (n1 + n2) + 2 * dd * dd + 6 * dd +
               2 * n1 / nw + 4 / nw + (n1 / nw + 1) + (n2 / nw + 1) + num + (o + u);
    }
    if (crccl) {
        repfix(abelpt() ? EOMPAR.group.str().substr(0, 3) : "C1 ");
    } else {
        fwrite(iw,
               "(/,1X,'USING ',A8,' AMPLITUDE INITIAL GUESS, REQUIRING',I10,' WORDS.',/,1X,'OF THIS,',I10,' WORDS "
               "ARE FOR MATRICES HM AND VR.')",
               std::string(label), need, 2 * dd * dd);
        stage(right10("EOMINIT").c_str(), need, [&] {
            const bool c1 = !abelpt() || EOMPAR.group.str().substr(0, 3) == "C1 ";
            const std::vector<Lab4> lab = c1 ? std::vector<Lab4>() : eom_mo_labels(CCPAR.ncore + no + nu);
            eominit(no, nu, eo, ev, minit, reduced, c1 ? nullptr : lab.data());
        });
    }
    if (!(cctyp == "EOM-CCSD")) {
        stage(right10("BAR3").c_str(), 2 * n2 + 3 * o * u * u + 2 * o * o * u, [&] { bar3(no, nu); });
        stage(right10("DENR3").c_str(), 3 * u * u + 3 * o * o + 2 * n1 + u3 + o3 * o + n2 + o + u,
              [&] { denr3(no, nu, eo, ev); });
        stage(right10("DENCI3").c_str(), 2 * u * u + 2 * o * o + 2 * n1 + u3 + o3 * o + n2, [&] { denci3(no, nu); });
    }
    stage(right10("EXTIB").c_str(), n1 + n2 + n2 + std::max(n2, u3), [&] { extib(no, nu, eo, ev); });
    const int meom = EOMINF.meom;
    const bool ccprp = EOMPAR.ccprp != 0, ccprpe = EOMPAR.ccprpe != 0;
    // EOM-CCSD energies alone: the right solver takes the four-virtual block from memory and
    // nothing after it reads EOMPPPP or the (ab|cd) records; the others may, so records left for a
    // reader are written now, while the integrals they are made from are still held.
    const bool readers_follow = !(cctyp == "EOM-CCSD") || ccprp;
    if (readers_follow)
        cc_deferred_write(EOMFIL.unit[6]);
    else
        cc_deferred_drop(EOMFIL.unit[6]);
    // The right solver alone follows: the matrix's pages stay for its held blocks.
    cc_vvvv_release(readers_follow, !ccprp);
    auto meom_error = [&] {
        lwrite(iw);
        lwrite(iw, "MEOM CAN ONLY HAVE VALUES 0-4, MEOM=3,4 REQUIRES CHOOSING CCPRPE=.TRUE.");
        lwrite(iw);
        abrt();
    };
    const int64_t v = n1 + n2, s = int64_t(EOMINF.nstot) * EOMINF.maxeom;
    const int64_t q = 4 * n2 + n1 + u * u + u3 + std::max({o3 * o, o3 * u, n2, o * u3, u3});
    const int64_t sb = std::max<int64_t>(EOMINF.maxeom, EOMINF.nstot), sp = EOMINF.nstot * sb;
    const int64_t need_dav = s + 2 * s * s + 1 + std::max(2 * std::max(v, s * s) + 2 * v, q);
    const int64_t need_mr = 1 + sp + 2 * sp * sp + 5 * sb +
                            std::max(2 * std::max(v * EOMINF.nstot, sp * sp) + 2 * v * EOMINF.nstot + 2 * v, q);
    if (!ccprp) {
        if (meom >= 3) meom_error();
        eom_sigma_last_ve_reader(ve_all_local && cc_held(CCFILE.ve));
        if (meom <= 1)
            stage(right10("DAVIDSON").c_str(), need_dav, [&] { davidson(ecc, eout, no, nu, eo, ev); });
        else
            stage(right10("DAVIDSONMR").c_str(), need_mr, [&] { davidsonmr(ecc, eout, no, nu, eo, ev); });
        eom_sigma_last_ve_reader(false);
        bank_release_free();
        return;
    }

    // Properties: the ground-state lambda, the right (and left) vectors, the property pass.
    if (!check_run()) dipint(0.0, 0.0, 0.0, 0);
    const int64_t x = CCRLE.mxdiis;
    stage(right10("LAMBDIIS").c_str(), 2 + 2 * x * x + 3 * x + 3 * v + std::max(v, u3) + q,
          [&] { lambdiis(no, nu, eo, ev); });
    if (meom <= 1)
        stage(right10("DAVPR").c_str(), need_dav, [&] { davidson(ecc, eout, no, nu, eo, ev, true); });
    else if (meom == 2)
        stage(right10("DAVPRMR").c_str(), need_mr, [&] { davidsonmr(ecc, eout, no, nu, eo, ev, true); });
    if ((meom >= 3 && !ccprpe) || (meom >= 5 && ccprpe)) meom_error();
    const int64_t need_rl = 1 + 6 * s + 4 * s * s + std::max(2 * std::max(v, s * s) + 3 * v, q);
    if (meom == 3) stage(right10("DAVIDSONRL").c_str(), need_rl, [&] { davidsonrl(ecc, eout, no, nu, eo, ev, false); });
    if (meom == 4) stage(right10("DAVIDSNRLN").c_str(), need_rl, [&] { davidsonrl(ecc, eout, no, nu, eo, ev, true); });
    if (meom <= 2 && ccprpe) {
        const int64_t m = EOMINF.maxeom;
        stage(right10("LEFTDIISH").c_str(), 1 + 4 * m * m + 8 * m + std::max(3 * v + std::max(v, u3), q),
              [&] { leftdiish(no, nu, eo, ev); });
    }
    const int64_t nc = o + u, nq = int64_t(INFOA.nqmt) * (INFOA.nqmt + 1) / 2, np = int64_t(num) * (num + 1) / 2;
    const int64_t nb = num;
    stage(right10("D.M. CALC.").c_str(),
          o * o + u * u + n1 + 3 * nc * nc + 4 * (n1 + n2) + u3 + 3 * nq + nb + 2 * np + 3 * nb * nb + 6 * nc + nb * nc,
          [&] { EOMDENS.saved = eom_property_pass(no, nu); });
    fwrite(IOFILE.ip, "(1X,'DONE WITH ONE-BODY CCSD/EOMCCSD DENSITY MATRICES')");
    if (!check_run()) backndr(no, nu);
}

}  // namespace korvid
