// The $CISVEC group: CIS vectors punched after a run and read back as starting vectors, and the
// vectors one geometry hands to the next.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/cispar.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "pxj/pxj.h"
#include "response/cis_internal.h"

namespace korvid {

// One buffer per process, created at the first call and handed out by reference, so every caller
// sees and changes the same vectors. cisvrd resizes and overwrites it; pointers taken into the old
// data may not survive that.
std::vector<double>& cis_saved_vectors() {
    static std::vector<double> saved;
    return saved;
}

// State k starts at b + k * ncfg. The header, one title line per state and rows of five 14-column
// numbers are the layout cisvrd reads back, so the formats of the two must change together.
void cisvpu(int unit, bool dets, int nstate, int64_t ncfg, const double* energies, const double* b) {
    fwrite(unit, "(8H $CISVEC)");
    fwrite(unit, "(I10,1X,A4,',',I4,' STATES')", int32_t(ncfg), dets ? "DETS" : "SAPS", nstate);
    for (int k = 0; k < nstate; ++k) {
        fwrite(unit, "('STATE',I4,' ENERGY=',F20.10)", k + 1, energies[k]);
        fwrite(unit, "(1P,5E14.6)", std::span<const double>(b + size_t(k) * ncfg, size_t(ncfg)));
    }
    fwrite(unit, "(5H $END)");
    flshbf(unit);
}

void cisvrd(bool dets, int64_t ncfg, int nstate) {
    const bool master = PAR.maswrk != 0;
    const int ir = IOFILE.ir, iw = IOFILE.iw;
    // found, configurations, states
    int32_t head[3] = {0, 0, 0};
    std::string kind = "    ";
    // The group search is collective: the master reads, every process learns the outcome.
    if (master) card_rewind(ir);
    int32_t ieof = 0;
    fndgrp(ir, Word8(" $CISVEC"), ieof);
    if (master) {
        std::string line;
        if (ieof == 0 && card_read_line(ir, line)) {
            head[0] = 1;
            // Code 2 keeps an unreadable header apart from a missing group (0), so that it ends in
            // the mismatch report. The 1X after A4 steps over the comma that cisvpu punches.
            if (!fread_record(card_image(line), "(I10,1X,A4,1X,I4)", {&head[1], &kind, &head[2]})) head[0] = 2;
        }
    }
    if (PAR.nproc > 1) pxj_bcast(2361, 'I', head, 3, 0);
    if (head[0] == 0) {
        if (master) lwrite(iw, "$CISVEC NOT FOUND");
        abrt();
    }
    const std::string want = dets ? "DETS" : "SAPS";
    // A group with more states than asked for is accepted; the first nstate are read.
    if (head[0] == 2 || head[1] != ncfg || head[2] < nstate) {
        if (master) {
            fwrite(iw, "(1X,'ERROR, THERE IS A MISMATCH IN THE $CISVEC GROUP:')");
            fwrite(iw, "(5X,'EXPECTING ',I10,1X,A4,' FOUND',I10,1X,A4)", int32_t(ncfg), want, head[1], kind);
            fwrite(iw, "(5X,'EXPECTING ',I4,' STATES, FOUND',I4,' STATES')", nstate, head[2]);
        }
        abrt();
    }
    std::vector<double>& b = cis_saved_vectors();
    // Every process sizes the buffer, not just the master, because broadcast 2363 fills it in
    // place.
    b.assign(size_t(ncfg) * nstate, 0.0);
    int32_t ok = 1;
    if (master) {
        fwrite(iw, "(1X,'READING',I5,' STATES EXPRESSED IN TERMS OF',I10)", nstate, int32_t(ncfg));
        std::string line;
        for (int k = 0; k < nstate && ok; ++k) {
            // The title line with the energy is read just to step past it.
            if (!card_read_line(ir, line)) ok = 0;
            // Twelve configurations take three lines, of 5, 5 and 2 numbers.
            for (int64_t m = 0; m < ncfg && ok; m += 5) {
                const size_t cnt = size_t(std::min<int64_t>(5, ncfg - m));
                if (!card_read_line(ir, line) ||
                    !fread_record(card_image(line), "(5E14.6)", {std::span<double>(b.data() + size_t(k) * ncfg + m, cnt)}))
                    ok = 0;
            }
        }
    }
    if (PAR.nproc > 1) {
        // The flag goes out before the vectors, so that after a read error all processes skip the
        // data broadcast and stop together.
        pxj_bcast(2362, 'I', &ok, 1, 0);
        if (ok) pxj_bcast(2363, 'F', b.data(), int64_t(b.size()), 0);
    }
    if (!ok) {
        if (master) lwrite(iw, "ERROR READING THE COEFFICIENTS OF THE $CISVEC GROUP");
        abrt();
    }
}

}  // namespace korvid
