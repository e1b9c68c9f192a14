// The nuclear gradient from energies alone (NUMGRD=.TRUE.): the energy is differenced along the
// totally symmetric internal displacement directions, two or four points per direction, and every
// energy goes to IRCDATA as a $VIB2 entry that a later run can be given back as a restart.
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "derivatives/unlindep.h"
#include "derivatives/vibrations.h"
#include "geometry/geometry.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

constexpr int kIrc = 4;

// The points per direction and whether the restart group is still being read; both last for the
// whole run (the first call decides them).
struct NumGrdRun {
    bool first = true;
    // Either 2 or 5, the two counts read_nvib accepts. 2 means two displaced energies per
    // direction; 5 means four, because the reference geometry counts as the fifth point.
    int nvib = 2;
    // Once this turns false it stays false, since later calls look for the group only while it is
    // true.
    bool reading = false;
};
NumGrdRun NUMGRD_RUN;

// The layout must stay in step with the columns rdvib2 cuts out: the label before I4 takes 8
// characters, so the mode is in columns 8 to 11 counted from 0, the point in column 19 and the
// energy in columns 24 to 43.
void write_entry(int mode, int point, double e) {
    if (PAR.maswrk) {
        fwrite(kIrc, "(1X,'IMODE= ',I4,' IVIB= ',I1,' E= ',F20.10)", mode, point, e);
        // The flush puts each energy on disk as soon as it is known, so a run that stops at a
        // later point keeps the earlier ones for a restart.
        if (std::FILE* f = unit_stream(kIrc)) std::fflush(f);
    }
}

// One entry of the restart group: its energy (0 at the end of the group), copied to IRCDATA when
// its labels are the expected ones.
double rdvib2(int mode, int point) {
    double e = 0;
    int32_t status = 0;  // 0 read, 1 end, 2 error
    if (PAR.maswrk) {
        std::string card;
        if (!card_read_line(IOFILE.ir, card)) {
            // Running out of input counts as the end of the group, just as $END does.
            status = 1;
        } else {
            card = card_image(card);
            std::string head = card.substr(0, 8);
            for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (head == " $END   ") {
                status = 1;
            } else {
                // A short card is padded to 24 + 20 = 44 characters, because substr throws when
                // its start lies beyond the end of the string.
                card.resize(std::max<size_t>(card.size(), 44), ' ');
                int32_t m = 0, p = 0;
                if (!fread_record(card.substr(8, 4), "(I4)", {&m}) || !fread_record(card.substr(19, 1), "(I1)", {&p}) ||
                    !fread_record(card.substr(24, 20), "(F20.10)", {&e})) {
                    fwrite(IOFILE.iw, "(1X,'*** ERROR(S) IN SUBROUTINE RDVIB2 ****')");
                    fwrite(IOFILE.iw, "(1X,'RDVIB2:  I/O ERROR WHILE READING UNIT ',I5,'.  IOSTAT ERROR CODE = ',I5)",
                           IOFILE.ir, 1);
                    status = 2;
                } else if (m == mode && p == point) {
                    fwrite(IOFILE.iw, "(1X,'FOUND IMODE= ',I4,', IVIB= ',I1,', E= ',F20.10)", m, p, e);
                    write_entry(m, p, e);
                }
            }
        }
    }
    // Only the master reads, so the others get the status and the energy from it. This must come
    // before the abort test and the return, so that the processes stop together or go on with the
    // same value.
    if (PAR.nproc > 1) {
        pxj_bcast(1741, 'I', &status, 1, 0);
        pxj_bcast(1742, 'F', &e, 1, 0);
    }
    if (status == 2) abrt();
    return status == 1 ? 0.0 : e;
}

// The restart group's point count (2 when there is no group); a bad count stops the run.
int read_nvib(bool& present) {
    int32_t ieof = 0, nvib = 2, bad = 0;
    if (PAR.maswrk) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(" $VIB2  "), ieof);
    present = ieof == 0;
    if (!present) return 2;
    if (PAR.maswrk) {
        lwrite(IOFILE.iw, "READING RESTART DATA FROM $VIB2 GROUP IN INPUT FILE...");
        std::string card, word;
        // The line has the form written by numgrdx: a blank and NVIB= fill the six characters of
        // A6, then I2 holds the count. An unreadable line gives 0, which the test below rejects.
        if (!card_read_line(IOFILE.ir, card) || !fread_record(card_image(card), "(A6,I2)", {&word, &nvib})) nvib = 0;
        if (nvib != 2 && nvib != 5) {
            fwrite(IOFILE.iw, "(1X,'ERROR IN $VIB2 GROUP')");
            fwrite(IOFILE.iw, "(1X,'ILLEGAL VALUE OF NVIB FOUND (',I5,'); MUST BE 2 OR 5.')", nvib);
            bad = 1;
        }
    }
    if (PAR.nproc > 1) {
        pxj_bcast(1743, 'I', &bad, 1, 0);
        pxj_bcast(1744, 'I', &nvib, 1, 0);
    }
    if (bad) abrt();
    return nvib;
}

}  // namespace

// Orthonormal totally symmetric internal displacement directions, column by column (n3 each).
std::vector<double> numgrd_directions(int& nmode) {
    const int nat = INFOA.nat, n3 = 3 * nat;
    std::vector<double> c(n3), g(n3, 0.0), x(n3), wg(n3), w(n3), p(size_t(n3) * n3), m(nat);
    for (int i = 1; i <= nat; ++i) {
        for (int k = 0; k < 3; ++k) c[3 * (i - 1) + k] = INFOA.c[i][k];
        m[i - 1] = MASSES.zmass[i];
    }
    // The input gradient is zero because only p and w are used afterwards; the other arrays just
    // satisfy the call.
    prjgrd(g.data(), c.data(), x.data(), wg.data(), w.data(), p.data(), m.data(), nat, n3, n3);
    std::vector<double> v(size_t(n3) * n3);
    int kept = 0;
    for (int j = 0; j < n3; ++j) {
        double* col = &v[size_t(kept) * n3];
        // Column j of the projector, each row divided by its w, becomes a trial direction, which
        // symdr then symmetrises in place.
        for (int i = 0; i < n3; ++i) col[i] = p[i + size_t(j) * n3] / w[i];
        symdr(col);
        double len = 0;
        for (int i = 0; i < n3; ++i) len += col[i] * col[i];
        len = std::sqrt(len);
        // A column that symmetrisation has nearly wiped out is not scaled, since dividing by a
        // tiny length would blow rounding noise up to a unit vector.
        if (len > 1e-4)
            for (int i = 0; i < n3; ++i) col[i] /= len;
        ++kept;
    }
    std::vector<double> o(size_t(n3) * n3), work(n3);
    nmode = 0;
    unlindep(n3, kept, v.data(), n3, o.data(), n3, work.data(), 1e-4, nmode);
    // Only the first nmode columns are retained, so callers can step through v in strides of n3.
    v.resize(size_t(nmode) * n3);
    return v;
}

// Expects the energy and its terms for the current geometry in FUNCT and ENRGYS. The displaced
// runs overwrite both, along with the coordinates, so they are saved first and put back at the
// end.
void numgrdx() {
    const int nat = INFOA.nat, n3 = 3 * nat, iw = IOFILE.iw;
    if (PAR.maswrk) fwrite(iw, "(/,1X,'COMPUTING THE NUCLEAR GRADIENT BY NUMERIC',' DIFFERENTIATION')");
    if (FILELINKS.nfrg > 0) {
        if (PAR.maswrk) fwrite(iw, "(/,1X,'NUMERICAL GRADIENT IS NOT PROGRAMMED FOR THE EFP',' MODEL')");
        abrt();
    }
    const double e0 = FUNCT.e;
    const Enrgys terms = ENRGYS;
    const int32_t keep_print = OUTPUT.nprint, keep_punch = SCFOPT.npunch;

    int nmode = 0;
    const std::vector<double> v = numgrd_directions(nmode);
    if (PAR.maswrk)
        fwrite(iw,
               "(1X,'PROJECTION FINDS',I4,' TOTALLY SYMMETRIC MODES OUT OF 3N=',I6,/,1X,'SO',I6,' SINGLE POINT "
               "ENERGIES MUST BE COMPUTED TO',' GET A GRADIENT.')",
               nmode, n3, 2 * nmode);

    std::vector<double> grad(n3, 0.0), x0(n3);
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) x0[3 * (i - 1) + k] = INFOA.c[i][k];
    // Opened before the restart group is read, because rdvib2 copies accepted entries to this
    // unit.
    if (PAR.maswrk) seqopn(kIrc, "IRCDATA", "UNKNOWN", false, "FORMATTED");

    bool present = false;
    if (NUMGRD_RUN.first) {
        NUMGRD_RUN.nvib = read_nvib(present);
        NUMGRD_RUN.reading = present;
        NUMGRD_RUN.first = false;
    } else if (NUMGRD_RUN.reading) {
        read_nvib(present);
        NUMGRD_RUN.reading = present;
    }
    const int nvib = NUMGRD_RUN.nvib;
    const int npts = nvib == 2 ? 2 : 4;

    if (RUNOPT.exetyp == "CHECK") {
        if (PAR.maswrk) {
            lwrite(iw, "NUMBER OF DISPLACEMENTS TO CALCULATE WITH NVIB=", nvib, " = ", npts * nmode);
            seqclo(kIrc, "DELETE");
        }
        // A check run computes no energies and leaves a zero gradient, both in FUNCT.de, which
        // counts from 1, and in record 3.
        for (int k = 1; k <= n3; ++k) FUNCT.de[k] = 0;
        dawrit(IOFILE.idaf, IOFILE.dir(), grad.data(), n3, 3, 0);
        return;
    }

    bool reference_read = false;
    if (NUMGRD_RUN.reading) {
        // The stored reference energy serves only as a sign that the group has entries; e0 remains
        // the value from FUNCT.
        reference_read = rdvib2(0, 0) != 0;
        if (!reference_read) NUMGRD_RUN.reading = false;
    }
    if (!reference_read && PAR.maswrk) {
        fwrite(kIrc, "('ENERGY RESTART DATA FOR RUNTYP=OPTIMIZE, NUMGRD=.TRUE.',/,' $VIB2  ')");
        fwrite(kIrc, "(1X,'NVIB=',I2)", nvib);
        write_entry(0, 0, e0);
    }

    OUTPUT.nprint = -5;
    SCFOPT.npunch = 0;
    // The two-point steps start with the positive one while the four-point steps ascend; the signs
    // in the difference formulas below depend on these orders.
    const double s2[2] = {0.01, -0.01};
    const double s5[4] = {-0.02, -0.01, 0.01, 0.02};
    for (int m = 1; m <= nmode; ++m) {
        const double* vm = &v[size_t(m - 1) * n3];
        double e[4] = {0, 0, 0, 0};
        for (int p = 1; p <= npts; ++p) {
            // The five-point rule numbers its points 1..5 with the reference as the middle one.
            const int label = nvib == 2 ? p : (p <= 2 ? p : p + 1);
            if (NUMGRD_RUN.reading) {
                e[p - 1] = rdvib2(m, label);
                // Zero stands for no stored energy. If a two-point group ends after mode 3, point
                // 1, then point 2 of mode 3 and everything after it is computed.
                if (e[p - 1] == 0) NUMGRD_RUN.reading = false;
            }
            if (e[p - 1] != 0) continue;
            const double s = nvib == 2 ? s2[p - 1] : s5[p - 1];
            // Displacing from x0 rather than from the previous point keeps rounding from building
            // up.
            for (int i = 1; i <= nat; ++i)
                for (int k = 0; k < 3; ++k) INFOA.c[i][k] = x0[3 * (i - 1) + k] + s * vm[3 * (i - 1) + k];
            if (PAR.maswrk) {
                fwrite(iw, "(1X,'WORKING ON IMODE=',I4,' IVIB=',I1,'...')", m, label);
                pratm(iw, 1);
            }
            // Both are cleared so that results of the previous point cannot pass for those of this
            // one if energx fails.
            FUNCT.e = 0;
            SCFSTATE.converged = false;
            DRIVER_STEPS.energx();
            if (FUNCT.e == 0 || !SCFSTATE.converged) {
                if (PAR.maswrk)
                    fwrite(iw, "(/,1X,'ENERGY FAILED TO CONVERGE, NUMERICAL GRADIENT',' CANNOT PROCEED')");
                abrt();
            }
            e[p - 1] = FUNCT.e;
            write_entry(m, label, e[p - 1]);
            // Puts the reference geometry back, which matters after the last point, when no
            // further displacement resets the coordinates.
            for (int i = 1; i <= nat; ++i)
                for (int k = 0; k < 3; ++k) INFOA.c[i][k] = x0[3 * (i - 1) + k];
        }
        // The factors come from the step 0.01: 50 = 1 / (2 x 0.01) and 0.12 = 12 x 0.01. For an
        // energy rising as 3s, two points give (0.03 + 0.03) x 50 = 3, and four give (-0.06 + 0.24
        // + 0.24 - 0.06) / 0.12 = 3.
        const double d = nvib == 2 ? (e[0] - e[1]) * 50.0 : (e[0] - 8.0 * e[1] + 8.0 * e[2] - e[3]) / 0.12;
        // Summing slope times direction gives the Cartesian gradient only because the directions
        // are orthonormal. Components outside their span stay zero.
        for (int k = 0; k < n3; ++k) grad[k] += d * vm[k];
    }
    if (PAR.maswrk) seqclo(kIrc, "DELETE");

    OUTPUT.nprint = keep_print;
    SCFOPT.npunch = keep_punch;
    ENRGYS = terms;
    FUNCT.e = e0;
    SCFSTATE.converged = true;
    // Must follow the restoring of ENRGYS, so that record 2 holds the reference terms whatever the
    // displaced runs left there.
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);
    for (int k = 0; k < n3; ++k) FUNCT.de[k + 1] = grad[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), grad.data(), n3, 3, 0);
}

}  // namespace korvid
