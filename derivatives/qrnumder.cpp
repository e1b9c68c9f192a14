/*
 * Differentiates the relativistic one-electron correction by rerunning the one-electron step at
 * geometries displaced by QRTOL along each direction. From each resulting H the non-relativistic T
 * + V is subtracted, and the difference quotient of what is left is traced with the density. The
 * displaced steps work on a private dictionary on unit 30, so the run's own records stay as they
 * were. Geometry, print level, parallel flag and the ECP and field switches are global state,
 * changed for the steps and put back afterwards. Directions are dealt out over the processes, so
 * what each process adds to GRAD is its own share and not the whole term.
 */
#include "derivatives/qrnumder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;

// Tr(P D) over packed symmetric matrices: off-diagonal elements stand for two.
double packed_trace(const double* p, const double* d, int n) {
    // With n = 2, p = (1, 0.5, 2) and d = (3, 4, 5) the sum runs 1*3 + 2*0.5*4 + 2*5 = 17; the
    // index k walks the lower triangle row by row.
    double s = 0;
    int64_t k = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j, ++k) s += 2 * p[k] * d[k];
        s += p[k] * d[k];
        ++k;
    }
    return s;
}

// The non-relativistic T + V of the step just taken, over the contracted basis: records b+6 (V)
// and b+4 (2T) hold them over the working basis.
Vec nonrelativistic_h(const Vec& cmat, int nu, int nc) {
    const int64_t lu = int64_t(nu) * (nu + 1) / 2, lc = int64_t(nc) * (nc + 1) / 2;
    Vec v(lu), t2(lu);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), lu, RELWFN.base + 6, 0);
    daread(IOFILE.idaf, IOFILE.dir(), t2.data(), lu, RELWFN.base + 4, 0);
    for (int64_t k = 0; k < lu; ++k) v[k] += 0.5 * t2[k];
    // An empty cmat means that the working basis is the contracted one, so lu equals lc and
    // nothing has to be transformed.
    if (cmat.empty()) return v;
    Vec out(lc);
    contract_packed(cmat.data(), nu, nc, v.data(), out.data(), 1);
    return out;
}

// The dictionary is swapped for a private scratch file while the displaced steps write theirs.
struct ScratchDictionary {
    int32_t unit;
    std::array<int32_t, MXDAF + 1> ioda;
    Daioln book;
    int32_t dskwrk;
    // The initialisers save the unit, directory, record lengths and disk flag before the body
    // changes them. The listed records are read into memory first, because daread can no longer
    // reach the old file through IOFILE once that points at unit 30.
    ScratchDictionary(const std::vector<int>& copy) : unit(IOFILE.idaf), ioda(IOFILE.ioda), book(DAIOLN), dskwrk(PAR.dskwrk) {
        std::vector<Vec> data;
        std::vector<int> recs;
        int64_t longest = 1;
        for (int r : copy) {
            if (ioda[r] == -1) continue;
            Vec v(DAIOLN.ifilen[r]);
            daread(unit, IOFILE.dir(), v.data(), int64_t(v.size()), r, 0);
            longest = std::max<int64_t>(longest, int64_t(v.size()));
            data.push_back(std::move(v));
            recs.push_back(r);
        }
        PAR.dskwrk = 1;
        // Marks every record as unwritten, so that no offset of the old file is applied to the new
        // one.
        IOFILE.ioda.fill(-1);
        IOFILE.idaf = 30;
        raopen(30, IOFILE.dir(), 0, MXDAF, longest, -5);
        for (size_t k = 0; k < recs.size(); ++k)
            dawrit(IOFILE.idaf, IOFILE.dir(), data[k].data(), int64_t(data[k].size()), recs[k], 0);
    }
    // Runs at the end of the enclosing block: the scratch file goes first, then the saved
    // directory and record lengths return together, since each describes the same file.
    ~ScratchDictionary() {
        raclos(30, "DELETE");
        IOFILE.idaf = unit;
        IOFILE.ioda = ioda;
        DAIOLN = book;
        PAR.dskwrk = dskwrk;
    }
};

}  // namespace

int qrnumder(const double* p, int64_t l2) {
    const bool master = PAR.maswrk != 0;
    const Word8& exetyp = RUNOPT.exetyp;
    const bool debug = exetyp == "DEBUG" || exetyp == "QRNUMDER" || exetyp == "GRD1";
    const int32_t modeqr = RELWFN.modeqr;
    if ((modeqr & 2) != 0 && CTLOPT.ispher == 1 && master)
        fwrite(6, "(/,/,1X,62(1H!),/,1X,A,A,/,1X,62(1H!),/,/)", std::string("THE NUMERIC GRADIENT DOES NOT WORK WELL"),
               std::string(" WITH THE BRASK OPTION."));
    if (FILELINKS.nfrg > 0) {
        if (master) lwrite(6, "QRNUMDER: NO EFP CODE EXISTS");
        abrt();
    }
    const int nat = INFOA.nat, n3 = 3 * nat, nc = INFOA.num;
    // Bit 65536 selects one-sided differences, one step per direction against the undisplaced H;
    // without it two steps at +QRTOL and -QRTOL are taken.
    const int nvib = (modeqr & 65536) != 0 ? 1 : 2;
    const bool cartesian = (modeqr & 131072) != 0;
    const bool uncontracted = modeqr % 2 == 1;
    const double qrtol = RELWFN.qrtol;
    // QRTOL is the displacement of the differences here: of a bohr or more (or none) it differences
    // energies of other molecules and gives no derivative (QRTOL=-1E11 printed its offset as stars
    // and a gradient 2e-5 off).
    if (!(std::fabs(qrtol) > 0 && std::fabs(qrtol) < 1)) {
        if (master)
            fwrite(6, "(/,1X,'*** ERROR *** $RELWFN QRTOL=',1P,E12.4,' IS NO DISPLACEMENT FOR THE NUMERICAL',"
                      "' DK GRADIENT:',/,1X,'GIVE ONE BELOW 1 BOHR (0 TAKES THE DEFAULT, 0.01).')", qrtol);
        abrt();
    }

    // Displacement directions, one row of 3 NAT values each.
    int nmodes = 0;
    Vec modes;
    // Cartesian rows are also the fallback when no hook is set, but then with one symmetry
    // operation at most, because moving a single atom would in general break the symmetry.
    if (cartesian || !RELGRAD_HOOK.modes) {
        if (!cartesian && SYMTRY.nt > 1) {
            if (master) lwrite(6, "QRNUMDER: NO SYMMETRIC MODES WITHOUT THE GEOMETRY CODE");
            abrt();
        }
        nmodes = n3;
        modes.assign(size_t(n3) * n3, 0.0);
        for (int i = 0; i < n3; ++i) modes[size_t(i) * n3 + i] = 1.0;
    } else {
        modes = RELGRAD_HOOK.modes(nmodes);
    }

    const int32_t nprint = OUTPUT.nprint;
    OUTPUT.nprint = -5;
    const bool print = nprint != -5 && master;
    const int nu = uncontracted ? RELWFN.nbfs : nc;
    const int64_t lu = int64_t(nu) * (nu + 1) / 2;
    if (print) {
        const std::string rule(71, '-');
        fwrite(6, "(/,1X,A,/,A,A)", rule, std::string("RELATIVISTIC 1E- GRADIENT WILL BE"),
               std::string(" COMPUTED BY NUMERICAL DIFFERENTIATION"));
        fwrite(6, "(1X,I4,A,A)", nmodes, std::string(" TOTALLY SYMMETRIC MODES FOUND,"),
               std::string(" EACH MUST BE DISPLACED"));
        fwrite(6, "(1X,'COORDINATE OFFSET (BOHR):',F15.7,'  (',I1,' OFFSETS/MODE)')", qrtol, nvib);
        fwrite(6, "(1X,'MEMORY REQUIRED (WORDS):',I18)", int64_t(4 * lu + 2 * l2 + int64_t(nmodes) * n3));
        fwrite(6, "(1X,A,/)", rule);
    }
    // Every displacement starts from this copy and INFOA.c is reset from it after each step, so
    // rounding does not build up over the directions.
    const auto coords = INFOA.c;

    Vec cmat;
    if (uncontracted) {
        cmat.resize(size_t(nu) * nc);
        daread(IOFILE.idaf, IOFILE.dir(), cmat.data(), int64_t(nu) * nc, RELWFN.base + 19, 0);
    }
    // Terms that the one-electron step adds to H but whose derivatives the gradient driver takes
    // analytically are left out of the displaced steps.
    const bool extras = CTLOPT.ecpcod > 0 || EFLDC.ifield != 0;
    Vec dh0(l2, 0.0);
    // Reference of the one-sided difference: minus the undisplaced correction over QRTOL, which
    // h/QRTOL of the displaced step later completes. It has to be read before the scratch
    // dictionary replaces the one that holds record 11.
    if (nvib == 1 && !extras) {
        Vec hrel(l2);
        daread(IOFILE.idaf, IOFILE.dir(), hrel.data(), l2, 11, 0);
        const Vec hnr = nonrelativistic_h(cmat, nu, nc);
        for (int64_t k = 0; k < l2; ++k) dh0[k] = -(hrel[k] - hnr[k]) / qrtol;
    }

    // Records carried over into the scratch dictionary, where everything else starts out
    // unwritten.
    std::vector<int> copy;
    if (uncontracted) {
        for (int r = 9; r <= 10; ++r) copy.push_back(RELWFN.base + r);
        for (int r = 15; r <= 19; ++r) copy.push_back(RELWFN.base + r);
    } else if ((modeqr & 2) != 0) {
        copy.push_back(44);
    }
    const int32_t ecpcod = CTLOPT.ecpcod, ifield = EFLDC.ifield, parall = PAR.parall;
    Vec g(nmodes, 0.0);
    int steps = 0;
    {
        // The scope of this object bounds the use of unit 30; nothing after the block may rely on
        // records that the displaced steps wrote.
        ScratchDictionary scratch(copy);
        CTLOPT.ecpcod = 0;
        EFLDC.ifield = 0;
        // One undisplaced step in the scratch file gives the forward difference its reference
        // when the dictionary's H holds terms that the displaced steps leave out.
        auto step = [&](Vec& hrel) {
            // Each process is at a different geometry, so the step runs serially: a sum over
            // processes inside it would mix matrices of different displacements.
            PAR.parall = 0;
            OUTPUT.nprint = -2183;
            double t0 = 0, t1 = 0;
            tsecnd(t0);
            oneei();
            tsecnd(t1);
            OUTPUT.nprint = -5;
            PAR.parall = parall;
            ++steps;
            daread(IOFILE.idaf, IOFILE.dir(), hrel.data(), l2, 11, 0);
            const Vec hnr = nonrelativistic_h(cmat, nu, nc);
            // Leaves H_rel - T - V in hrel. Both parts come from the same displaced step, so the
            // non-relativistic change, which is no part of this term, cancels.
            for (int64_t k = 0; k < l2; ++k) hrel[k] -= hnr[k];
            return t1 - t0;
        };
        if (nvib == 1 && extras) {
            Vec d(l2);
            step(d);
            for (int64_t k = 0; k < l2; ++k) dh0[k] = -d[k] / qrtol;
        }
        const bool dynamic = PAR.goparr() && PAR.ibtyp == 1;
        int64_t next = -1;
        if (dynamic) pxj_dlbnext(next);
        for (int m = 1; m <= nmodes; ++m) {
            bool mine = true;
            if (dynamic) {
                // The shared counter hands out rising numbers from 0. A process holding ticket 3
                // passes over directions until m = 4, takes it, and draws its next ticket at once.
                mine = next == m - 1;
                if (mine) pxj_dlbnext(next);
            } else if (PAR.goparr()) {
                // Without the counter directions go round by rank: with 3 processes rank 1 takes m
                // = 1, 4, 7 and rank 0 takes m = 3, 6, 9.
                mine = m % PAR.nproc == PAR.me;
            }
            if (!mine) {
                if (print) fwrite(6, "(1X,'IMODE=',I3,' IS ASSIGNED TO ANOTHER NODE.')", m);
                continue;
            }
            Vec d = nvib == 1 ? dh0 : Vec(l2, 0.0), h(l2);
            const double* row = &modes[size_t(m - 1) * n3];
            for (int v = 1; v <= nvib; ++v) {
                const double delta = v == 1 ? qrtol : -qrtol;
                for (int a = 1; a <= nat; ++a)
                    for (int k = 0; k < 3; ++k) INFOA.c[a][k] = coords[a][k] + delta * row[3 * (a - 1) + k];
                const double cpu = step(h);
                // For two-sided differences the divisors are 2 QRTOL and -2 QRTOL, which gives
                // (h(+) - h(-)) / (2 QRTOL). For one-sided ones the divisor is QRTOL and d already
                // holds the reference.
                for (int64_t k = 0; k < l2; ++k) d[k] += h[k] / (nvib * delta);
                INFOA.c = coords;
                if (print)
                    fwrite(6, "(1X,'IMODE=',I3,' IVIB=',I1,' ONE ELECTRON INTEGRALS TOOK ',F9.2,' SEC.')", m, v, cpu);
            }
            g[m - 1] = packed_trace(p, d.data(), nc);
            if (debug)
                fwrite(6, "(9X,'ENERGY DIFFERENCE: ',F13.10,' (',F9.7,' PPM OF THE TOTAL ENERGY)')", qrtol * g[m - 1],
                       1e6 * qrtol * g[m - 1] / CONV.etot);
        }
        if (dynamic) pxj_dlbreset();
        CTLOPT.ecpcod = ecpcod;
        EFLDC.ifield = ifield;
    }
    OUTPUT.nprint = nprint;

    // Expands the directional derivatives in their rows, which gives the Cartesian gradient if the
    // rows are orthonormal. Directions of other processes contribute zero here.
    Vec gc(n3, 0.0);
    for (int m = 0; m < nmodes; ++m)
        for (int i = 0; i < n3; ++i) gc[i] += g[m] * modes[size_t(m) * n3 + i];
    for (int i = 0; i < n3; ++i) GRAD.de[i] += gc[i];
    if (debug) {
        // The sum over processes serves the printed copy alone; GRAD has already received the
        // local share and is not touched again.
        if (PAR.goparr()) pxj_gsumf(1510, gc.data(), n3);
        if (master) {
            fwrite(6, "(1X,'CONTRIBUTION FROM THE RELATIVISTIC GRADIENT')");
            egout(gc.data(), nat);
        }
    }
    return steps;
}

}  // namespace korvid
