// The effective-charge path's integrals over atomic orbitals.
#include "spinorbit/soints.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "spinorbit/mcp2e.h"
#include "spinorbit/so1e.h"
#include "spinorbit/so2e.h"
#include "spinorbit/symscr.h"

namespace korvid {

int64_t soints(const SointsArgs& a, int64_t* nsaved) {
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    setpnrm();
    const bool relmethod = RELWFN.method == "RESC" || RELWFN.method == "DK";
    const bool unc = !(RELWFN.method == "NONE") && RELWFN.modeqr % 2 == 1;
    const int nb = unc && RELWFN.nesoc <= 0 ? a.nbf : (RELWFN.nbfs > 0 ? RELWFN.nbfs : a.nbf);
    const int64_t nt = int64_t(nb) * (nb + 1) / 2;
    int ki = 1;
    int64_t buflen = 65504;
    if (a.repeat) {
        buflen = std::max({nsaved[0], nsaved[1], nsaved[2]});
    } else {
        ki = a.mcpflag == 1 ? 1 : a.kind == 3 ? 2 : a.kind;
        std::fill(nsaved, nsaved + 3, int64_t(0));
    }
    const bool reltrans = relmethod && RELWFN.nesoc > 0;
    const int karten[5] = {1, 4, 6, 10, 15};
    const int64_t kc = karten[std::clamp(a.lmax, 0, 4)];
    int64_t words =
        3 * std::max(nt, a.lpack) + (nb + 1) / 2 + 7 * int64_t(a.lmax + 1) * (a.lmax + 1) * (a.lmax + 2) * (a.lmax + 2);
    if (ki >= 2) words += 3 * kc * kc * kc * kc + 3 * buflen;
    if (reltrans) words += 3 * int64_t(nb) * nb;
    if (a.mcpflag > 0) words += 6 * int64_t(a.nbf) * a.nbf + 2000 + 20001;
    const int labsiz = so2e_label_size(a.nbf);
    if (mas) {
        fwrite(iw, "(/,9X,37(1H-),/,10X,A3,'-ELECTRON SPIN-ORBIT AO INTEGRALS')", ki == 1 ? "ONE" : "TWO");
        if (a.mcpflag == 1) fwrite(iw, "(20X,'MCP CORE-ACTIVE 2E')");
        if (a.mcpflag == 2) fwrite(iw, "(11X,'MCP CORE-ACTIVE 2E AND VALENCE 2E')");
        if (a.onecnt == 1) fwrite(iw, "(12X,'ONE-CENTER 1E AND ONE-CENTER 2E')");
        if (a.onecnt == 2) fwrite(iw, "(15X,'ALL 1E AND ONE-CENTER 2E')");
        fwrite(iw, "(9X,37(1H-),/,9X,'USING ',I10,' WORDS OF MEMORY')", words);
        if (PAR.goparr()) fwrite(iw, "(9X,'2E SOC INTEGRALS WILL BE ',A11)", a.distrib ? "DISTRIBUTED" : "DUPLICATED");
    }
    // A check run writes no header either: a later run would take the empty files for kept ones.
    if (RUNOPT.exetyp == "CHECK") return buflen;
    // Quartets that are mirror images of one another are computed and written once; the files
    // record the reflections, and the readers take the images.
    const std::vector<So2eReflection> refl = ki == 2 ? so2e_reflections() : std::vector<So2eReflection>{};
    if (ki == 2)
        for (int x = 0; x < 3; ++x)
            so2e_write_header(a.units[x],
                              So2eHeader{MACHIN.nwdvar, labsiz, int32_t(a.lpack), int32_t(buflen), a.onecnt, a.checkval},
                              so2e_image_maps(refl));
    // The core-valence terms of the model-core-potential cores, records mcpbase + 1..3.
    if (a.mcpflag > 0) mcp2e_records(a.nbf, a.mcpbase, a.allowed, a.onecnt, a.print);

    std::vector<double> l[3];
    for (auto& v : l) v.assign(size_t(std::max(nt, a.lpack)), 0.0);
    if (ki > 1 || !unc || RELWFN.nesoc == 0) {
        // The two-electron files first: their processes meet at the screening bounds' sum as they
        // come from the common start, before the one-electron work (the same on every process)
        // spreads them by their cores' speed.
        if (ki >= 2) {
            // One-centre integrals only when asked for: ONECNT 2 keeps every one-electron pair.
            so2e_integrals(a.units, a.allowed, a.distrib, a.onecnt, buflen, labsiz, nsaved, refl);
        }
        so1e_integrals(a.zeff, l[0].data(), l[1].data(), l[2].data(), a.onecnt);
    }
    if (unc && RELWFN.nesoc > 0) {
        flipbasis(17);
        for (auto& v : l) std::fill(v.begin(), v.end(), 0.0);
        so1e_integrals(a.zeff, l[0].data(), l[1].data(), l[2].data(), a.onecnt == 1 ? 1 : 0);
        flipbasis(15);
    }
    if (ki > 1 && mas)
        fwrite(iw, "(/,9X,'SAVING 2E INTEGRALS:',I10,'(LX),',I10,'(LY),',I10,'(LZ)')", nsaved[0], nsaved[1], nsaved[2]);

    double avg[3] = {0, 0, 0};
    const char* labels[3] = {"RELX", "RELY", "RELZ"};
    std::vector<double> r1, r2, sq;
    if (reltrans) {
        // The two kinematic factor matrices, scaled by 2c and transposed.
        r1.resize(size_t(nb) * nb);
        r2.resize(r1.size());
        daread(IOFILE.idaf, IOFILE.dir(), r1.data(), int64_t(nb) * nb, RELWFN.base, 0);
        daread(IOFILE.idaf, IOFILE.dir(), r2.data(), int64_t(nb) * nb, RELWFN.base + 1, 0);
        for (auto* r : {&r1, &r2}) {
            for (double& x : *r) x *= 2 * RELWFN.clight;
            trposq(r->data(), nb);
        }
        sq.resize(r1.size());
    }
    for (int k = 0; k < 3; ++k) {
        if (reltrans) {
            tmoint(sq.data(), r1.data(), r2.data(), l[size_t(k)].data(), 2, nb, nb);
            if (a.print && mas) {
                fwrite(iw, "(/,1X,'BEFORE SYMMETRISATION ',A4)", labels[k]);
                prsq(sq.data(), nb, nb, nb);
            }
            asymtrze(sq.data(), nb, nb, avg[k]);
            if (a.print && mas) {
                fwrite(iw, "(/,1X,'AFTER SYMMETRISATION ',A4)", labels[k]);
                prsq(sq.data(), nb, nb, nb);
            }
            // The antisymmetric matrix by its lower triangle, element (i, j) for i > j.
            for (int i = 0; i < nb; ++i)
                for (int j = 0; j <= i; ++j)
                    l[size_t(k)][size_t(i) * (i + 1) / 2 + j] = i == j ? 0.0 : sq[size_t(i) + size_t(nb) * j];
            if (unc) {
                std::vector<double> w(l[size_t(k)].size());
                contram(w.data(), l[size_t(k)].data(), nt, 0, -1);  // -1: antisymmetric
                if (a.print && mas) {
                    fwrite(iw, "(/,1X,'AFTER RECONTRACTION ',A4)", labels[k]);
                    prtri(l[size_t(k)].data(), a.nbf);
                }
            }
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), l[size_t(k)].data(), a.lpack, a.recbase + k + 1, 0);
    }
    if (RELWFN.method == "RESC" && RELWFN.nesoc > 0 && mas) {
        fwrite(iw,
               "(1X,'AVERAGE NON-ANTISYMMETRY INTRODUCED BY RESC TRANSFORM','ATION IS:',/,1X,1P,3E12.4,' CM-1 PER "
               "X,Y,Z ONE-ELECTRON INTEGRAL.',/)",
               avg[0], avg[1], avg[2]);
        if (RELWFN.nesoc > 1 && a.kind == 2 && a.numvec == 2)
            fwrite(iw, "(/,7X,'WARNING: ACTIVE-ACTIVE 2E AVERAGED SYMMETRISATION',' WILL NOT BE PERFORMED.',/)");
    }
    return buflen;
}

}  // namespace korvid
