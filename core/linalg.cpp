// Atom coordinate print and the interatomic distance table with its close-contact stop.
#include "core/linalg.h"

#include <cmath>
#include <string>

#include "core/ecp.h"
#include "core/format.h"
#include "core/linalg_off.h"
#include "core/off_forms.h"
#include "core/run.h"
#include "core/records/contrl.h"
#include "core/records/zrfpar.h"

namespace korvid {

namespace {
// Prints the atom coordinates and the interatomic distance table, and stops the run when two atoms
// nearly coincide. Both routines read shared records counted from 1: geometry from INFOA, labels
// from RUNLAB, symmetry maps from SYMTRY. Coordinates are held in bohr and turned into angstroms
// only for output or comparison. The distance check runs on every process while only the master
// writes, so the stop needs no message between processes. intr also updates the cavity radius in
// ZRFPAR, so it has to run after the coordinates are set.
constexpr double kBohrToAngs = 0.52917724924;
constexpr double kStarDistance = 3.0;
constexpr double kCloseContact = 0.1;

std::string name4(int i) { return RUNLAB.anam[i].str().substr(0, 4); }
std::string suffix2(int i) { return RUNLAB.bnam[i].str().substr(0, 2); }

// Of a set of equivalent atoms the one with the highest number stands for all: if an operation
// maps atom 2 onto atom 5, atom 2 is rejected and atom 5 can pass.
bool symmetry_unique(int iat) {
    for (int it = 1; it <= SYMTRY.nt; ++it)
        if (SYMTRY.mapctr[iat][it] > iat) return false;
    return true;
}
}  // namespace

void pratm(int unit, int mode) {
    if (mode == 0 || !PAR.maswrk) return;
    const bool angs = mode > 0;
    const std::string label = angs ? "ANGS" : "BOHR";
    const double factor = angs ? kBohrToAngs : 1.0;
    if (INFOA.nat == 0 && INFOA.num == 0) {
        lwrite(unit);
    } else {
        const bool all = std::abs(mode) == 1;
        if (all)
            fwrite(unit, "(1X,'COORDINATES OF ALL ATOMS ARE (',A4,')')", label);
        else
            fwrite(unit, "(1X,'COORDINATES OF SYMMETRY UNIQUE ATOMS (',A4,')')", label);
        fwrite(unit, "(3X,'ATOM',3X,'CHARGE',7X,'X',14X,'Y',14X,'Z')");
        fwrite(unit, "(1X,A)", std::string(60, '-'));
        for (int i = 1; i <= INFOA.nat; ++i) {
            if (!all && !symmetry_unique(i)) continue;
            // Adding the core electrons back gives the full charge: zan 7 with a core of 10 prints
            // as 17.0.
            const double charge = INFOA.zan[i] + ECP2.izcore[i];
            fwrite(unit, "(1X,A8,A2,F5.1,3F15.10)", RUNLAB.anam[i].str(), suffix2(i), charge,
                   INFOA.c[i][0] * factor, INFOA.c[i][1] * factor, INFOA.c[i][2] * factor);
        }
    }
    // Effective-fragment multipole centres would follow here; none exist without fragments.
    (void)efp_fragment_count();
}

void intr() {
    const int nat = INFOA.nat;
    auto distance = [&](int i, int j) {
        const double dx = INFOA.c[i][0] - INFOA.c[j][0];
        const double dy = INFOA.c[i][1] - INFOA.c[j][1];
        const double dz = INFOA.c[i][2] - INFOA.c[j][2];
        return std::sqrt(dx * dx + dy * dy + dz * dz) * kBohrToAngs;
    };
    // The table and the check cover every molecule: a large one can hold coinciding atoms too.
    bool close = false;
    // One close pair is enough, so the inner break and the outer test on close end both loops.
    for (int i = 2; i <= nat && !close; ++i)
        for (int j = 1; j < i; ++j)
            if (distance(i, j) <= kCloseContact) {
                close = true;
                break;
            }
    // The table is written before the stop below, so the output still shows which atoms are too
    // close.
    if (PAR.maswrk && nat > 0) {
        fwrite(6, "(1X)");
        fwrite(6, "(10X,'INTERNUCLEAR DISTANCES (ANGS.)')");
        fwrite(6, "(10X,A)", std::string(30, '-'));
        const int width = OUTPUT.nprint == 6 ? 7 : 5;
        // Columns come in panels of width atoms, each listing all rows: 12 atoms at width 5 give
        // columns 1-5, 6-10 and 11-12.
        for (int c1 = 1; c1 <= nat; c1 += width) {
            const int c2 = std::min(nat, c1 + width - 1);
            std::string head(11, ' ');
            for (int j = c1; j <= c2; ++j) head += fformat("(2X,I4,1X,A4,A2)", {j, name4(j), suffix2(j)});
            fwrite(6, "(1X)");
            fwrite(6, "(A)", head);
            fwrite(6, "(1X)");
            for (int i = 1; i <= nat; ++i) {
                std::string line = fformat("(I4,1X,A4,A2)", {i, name4(i), suffix2(i)});
                for (int j = c1; j <= c2; ++j) {
                    const double d = distance(i, j);
                    const char* mark = (i != j && d <= kStarDistance) ? " *" : "  ";
                    line += fformat("(F11.7,A2)", {d, mark});
                }
                fwrite(6, "(A)", line);
            }
        }
        fwrite(6, "('  * ... LESS THAN',F7.3)", kStarDistance);
    }
    // With FMO fragments or the positron switch on, a close pair is accepted and the run goes on.
    if (close && fmo_fragment_count() == 0 && !neo_positron_on()) {
        if (PAR.maswrk) fwrite(6, "(1X,'**** THERE ARE ATOMS LESS THAN',F8.3,' APART, QUITTING... ****')", kCloseContact);
        abrt();
    }
    // A default Onsager cavity is set again for the new geometry.
    Zrfpar& z = ZRFPAR;
    if (z.iradef == 1 && z.iscrf == 1) {
        const double r = acalc();
        if (PAR.maswrk) fwrite(6, "(/,1X,'ADJUSTED CAVITY RADIUS = ',F5.2)", r);
        z.radius = r;
        zrf_factors(r, z.dielec, INFOA.ich, z.g, z.eborn);
    }
}

}  // namespace korvid
