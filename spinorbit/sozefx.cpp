// The effective-charge spin-orbit driver's preparation steps.
#include "spinorbit/sozefx.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "spinorbit/so2e.h"

namespace korvid {

// An UPPREN of 100 or more counts as not set, so the window is measured from the lowest state of
// all blocks together. With energies -1.0 and -0.9 in one block, -0.7 in another and ETOL 0.2, the
// cut-off is -0.8. If every block is empty, emin keeps its huge start value and the cut-off
// excludes nothing.
double so_energy_cutoff(const double* e, int mxst, const std::vector<int32_t>& iroots, double etol, double uppren) {
    double emin = 1.0e99;
    for (size_t b = 0; b < iroots.size(); ++b)
        for (int k = 0; k < iroots[b]; ++k) emin = std::min(emin, e[size_t(k) + size_t(mxst) * b]);
    return uppren >= 100 ? emin + etol : uppren;
}

void so_trim_states(const double* e, int mxst, std::vector<int32_t>& iroots, double etol, double uppren) {
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const double cut = so_energy_cutoff(e, mxst, iroots, etol, uppren);
    if (mas && (uppren < 100 || etol < 100)) fwrite(iw, "(/,1X,'ENERGY TOLERANCE FOR SOC MATRIX =',F20.10)", cut);
    for (size_t b = 0; b < iroots.size(); ++b) {
        // The count stops at the first state above the cut-off, so energies must ascend within a
        // block: a lower state after that point would be dropped too. A block can end with 0
        // states.
        int n = 0;
        while (n < iroots[b] && e[size_t(n) + size_t(mxst) * b] <= cut) ++n;
        if (n != iroots[b]) {
            if (mas)
                fwrite(iw, "(1X,'ETOL/UPPREN CAUSES IROOTS(',I2,') TO BE CHANGED FROM ',I2,' TO ',I2)", int(b + 1),
                       iroots[b], n);
            iroots[b] = n;
        }
    }
    if (!mas) return;
    fwrite(iw, "(/,1X,'  CI# RTS#     LOWEST ENERGY      HIGHEST ENERGY','     NEXT ENERGY')");
    for (size_t b = 0; b < iroots.size(); ++b) {
        const int n = iroots[b];
        const double* eb = e + size_t(mxst) * b;
        // An emptied block has no lowest or highest kept state, so its first energy goes under
        // NEXT ENERGY.
        if (n <= 0)
            fwrite(iw, "(1X,2I5,40X,F20.10)", int(b + 1), n, eb[0]);
        else if (n < mxst)
            fwrite(iw, "(1X,2I5,3F20.10)", int(b + 1), n, eb[0], eb[n - 1], eb[n]);
        else
            fwrite(iw, "(1X,2I5,3F20.10)", int(b + 1), n, eb[0], eb[n - 1]);
    }
}

int so_passes(int oplevel, const int32_t* flags) {
    if (oplevel != 2) return 1;
    const int allowed = (flags[0] != 0) + (flags[1] != 0) + (flags[2] != 0);
    // This test must precede the Lz one: Lz alone gives 3 passes, Lz with Lx gives 1, Lx with Ly
    // gives 2.
    if (allowed <= 1) return 3;
    return flags[2] ? 1 : 2;
}

// Only 0 is raised; a negative NOSYM passes through unchanged.
int so_effective_nosym(int nosym, int nops) { return nosym == 0 && nops == 1 ? 1 : nosym; }

bool so_forbidden(const int32_t* flags, int nosym, const Word8& exetyp) {
    if (flags[0] || flags[1] || flags[2] || nosym != 0 || exetyp == "CHECK") return false;
    if (PAR.maswrk)
        fwrite(IOFILE.iw,
               "(/,1X,'SPIN-ORBIT COUPLING IS FORBIDDEN BY SYMMETRY.',/,1X,'IF YOU PERSIST, SET NOSYM=1 OR 2.')");
    return true;
}

int so_reuse(const int32_t* allowed, int onecnt, double enuc, int nbf, int64_t* counts) {
    int reusable = 0, tested = 0;
    for (int x = 0; x < 3; ++x) {
        if (!allowed[x]) continue;
        ++tested;
        const int unit = 31 + x;
        So2eHeader h;
        if (so2e_read_header(unit, h)) {
            // Stored even when the file fails the test below; the caller also uses these lengths
            // to bound its buffer.
            counts[x] = h.buflen;
            // Files of another one-centre option hold other integrals: they are computed again.
            const bool same = h.intsperword == MACHIN.nwdvar && h.labsiz == so2e_label_size(nbf) &&
                              h.lpack == nbf * (nbf + 1) / 2 && h.onecnt == onecnt &&
                              (std::abs(enuc - h.check) < 1e-10 || onecnt > 0);
            if (h.onecnt != onecnt && PAR.maswrk)
                lwrite(IOFILE.iw, "DIFFERENT ONE-CENTRE APPROXIMATION:", onecnt, h.onecnt);
            if (same) ++reusable;
        }
        seqrew(unit);
    }
    // Every process takes the same way (the processes compute the screening bounds together),
    // so the files are read again only when every process has its own.
    int32_t missing = tested > 0 && reusable == tested ? 0 : 1;
    // After the sum, missing is the number of processes lacking a full set, so a single one sends
    // all of them to recomputation.
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumi(2398, &missing, 1);
    if (missing == 0) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'2E INTEGRALS WILL BE READ FROM THE DISK',/)");
        return reusable;
    }
    return 0;
}

}  // namespace korvid
