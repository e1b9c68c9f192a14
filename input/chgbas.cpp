// The basis swap inside one run: the shell table of the molecule in force is built again for the
// family the alternate-basis word names, with the atoms, charge and multiplicity kept.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/zero_pages.h"
#include "core/records/g3stage.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/mol_internal.h"
#include "input/molecule.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

struct Family {
    const char* word;
    const char* family;
};
constexpr Family FAMILIES[] = {{"CBASSTO", "STO"}, {"CBASN21", "N21"}, {"CBASN31", "N31"}, {"CBASN311", "N311"},
                               {"CBASMIN", "MINI"}, {"CBASMID", "MIDI"}, {"CBASDH", "DZV"},  {"CBASDZV", "DZV"},
                               {"CBASBC", "DZV"},   {"CBASMC", "TZV"},   {"CBASTZV", "TZV"}, {"CBASG3L", "G3L"}};

// Moves a point into the local frame, applies operation k and hands back the image through the
// shared TRANSF fields. Each operation takes nine numbers, so operation 3 is passed the offset 18.
void image(const double* c, int k, double* out) {
    local(c[0], c[1], c[2], TRANSF.xsmal, TRANSF.ysmal, TRANSF.zsmal);
    trans(9 * (k - 1));
    rot();
    out[0] = TRANSF.xp;
    out[1] = TRANSF.yp;
    out[2] = TRANSF.zp;
}

}  // namespace

const char* chgbas_family(const Word8& word) {
    // Several words may name one family, as CBASDH, CBASDZV and CBASBC do with DZV. A word outside
    // the table gives null, which the caller must test.
    for (const Family& f : FAMILIES)
        if (word == f.word) return f.family;
    return nullptr;
}

// The order of the steps matters: the work tables and counters are cleared, then the shells are
// built atom by atom, then the symmetry maps are made from the finished shell numbers, and the
// orbital and electron counts come last.
void chgbas() {
    const char* family = chgbas_family(G3STAGE.altbas);
    if (!family) {
        if (master()) fwrite(6, "(1X,'CHGBAS: IT IS NOT POSSIBLE TO GET HERE!')");
        abrt();
    }
    const int nat = INFOA.nat;
    // The reader's work space, as the molecule set-up lays it out.
    const int64_t need = 440000;
    const int64_t base = valfm();
    getfm(need);
    // Seven tables lie 20000 entries apart in the pool. The - 1 makes them 1-based: for m = 2,
    // entry 1 is at base + 40001. The pointers may be used only until retfm gives the space back.
    for (int m = 0; m < 7; ++m) MOLW.cinp[m] = FMCOM.x(base + 1 + int64_t(m) * 20000) - 1;
    // Most of these tables is never written: cleared element by element, it stays on zero pages.
    for (int m = 0; m < 7; ++m) clear_written(MOLW.cinp[m] + 1, MXGTOT);
    Nshel& sh = NSHEL;
    // The new family may fill fewer entries than the old one, whose values would otherwise remain
    // behind the new shells.
    for (auto* a : {&sh.ex, &sh.cs, &sh.cp, &sh.cd, &sh.cf, &sh.cg, &sh.ch, &sh.ci})
        clear_written(a->data(), a->size());
    sh.nshell = 0;
    NEOSHL.nprim = 0;
    MOLW.loc = 0;
    MOLW.ovfsh = MOLW.ovfpr = 0;
    MOLW.normflag = 1;
    BASISC.state = 0;

    // Each atom gets the family's shells for its element; the polarisation cards the basis
    // selection put behind the family stay as they are.
    const bool punch = MOLW.punch;
    MOLW.punch = false;
    for (int i = 1; i <= nat; ++i) {
        // The small addition keeps a charge held as 7.9999999 from being cut to 7.
        const int iz = int(INFOA.zan[i] + 0.001);
        // During this loop nat is the number of the atom being built; the full count returns from
        // the local copy afterwards.
        INFOA.nat = i;
        MOLW.ns[i] = 0;
        // Taken before atom_basis adds the atom's shells, so it numbers the first of them.
        MOLW.ifirst[i] = sh.nshell + 1;
        MOLW.label = RUNLAB.anam[i].str() + RUNLAB.bnam[i].str().substr(0, 2);
        MOLW.znuc = INFOA.zan[i];
        // The range test guards the index into the type table; a charge outside it leaves the
        // table alone.
        if (iz >= 1 && iz <= MXELEM_BAS) BASISC.type[iz][1] = Word8(family);
        atom_basis(iz);
    }
    MOLW.punch = punch;
    INFOA.nat = nat;

    // Images: the shells of an atom map in order onto those of the atom its image lands on.
    for (int i = 1; i <= nat; ++i) {
        const double ci[3] = {INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]};
        for (int k = 1; k <= SYMTRY.nt; ++k) {
            double img[3];
            image(ci, k, img);
            int j = 0;
            for (int a = 1; a <= nat && j == 0; ++a) {
                const double dx = img[0] - INFOA.c[a][0], dy = img[1] - INFOA.c[a][1], dz = img[2] - INFOA.c[a][2];
                // The limit is on the squared distance, so an image may lie up to 1.0e-5 from its
                // atom. The search stops at the first match.
                if (dx * dx + dy * dy + dz * dz <= 1.0e-10) j = a;
            }
            if (j == 0) {
                if (master()) fwrite(6, "(1X,'*** ERROR, ATOM',I5,' HAS NO SYMMETRY IMAGE UNDER OPERATION',I3)", i, k);
                abrt();
            }
            SYMTRY.mapctr[i][k] = j;
            // With ifirst[i] = 4 and ifirst[j] = 9, shells 4, 5 and 6 map to 9, 10 and 11. Atom j
            // may come after atom i, so all atoms must have their shells before this loop, and
            // both atoms need the same number of shells.
            for (int n = 0; n < MOLW.ns[i]; ++n) SYMSHL.mapshl[MOLW.ifirst[i] + n][k] = MOLW.ifirst[j] + n;
        }
    }

    std::vector<double> c(3 * size_t(nat));
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), 3 * nat, 1, 0);
    // The record is packed from 0 by atom, so atom 2 takes entries 3 to 5. The symmetry search has
    // used the coordinates held before; the printout and the repulsion energy use these.
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) INFOA.c[i][k] = c[3 * size_t(i - 1) + k];
    if (master()) {
        fwrite(6, "(/,1X,'ATOM',6X,'ATOMIC',22X,'COORDINATES (BOHR)',/,11X,'CHARGE',9X,'X',19X,'Y',19X,'Z')");
        for (int i = 1; i <= nat; ++i)
            fwrite(6, "(1X,A8,A2,F5.1,F17.10,2F20.10)", RUNLAB.anam[i].str(), RUNLAB.bnam[i].str().substr(0, 2),
                   INFOA.zan[i], INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]);
    }
    basis_print();
    retfm(need);

    if (sh.nshell > MXSH || MOLW.loc > MXAO || NEOSHL.nprim > MXGTOT) {
        if (master()) {
            if (sh.nshell > MXSH) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL SHELLS')", MXSH);
            if (MOLW.loc > MXAO) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL BASIS FUNCTIONS')", MXAO);
            if (NEOSHL.nprim > MXGTOT) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL GAUSSIANS')", MXGTOT);
        }
        abrt();
    }

    INFOA.num = INFOA.nqmt = MOLW.loc;
    INFOA.ne -= INFOA.ich;
    // With 9 electrons left after the charge and multiplicity 2, na = 10 / 2 = 5 and nb = 8 / 2 =
    // 4.
    INFOA.na = (INFOA.ne + INFOA.mul - 1) / 2;
    INFOA.nb = (INFOA.ne - INFOA.mul + 1) / 2;
    if (master()) print_molecule_counts(sh.nshell, true);
    // The atom arrays are 1-based, so the addresses of entry 1 are passed.
    const double enrep = nuclear_repulsion(INFOA.nat, &INFOA.zan[1], &INFOA.c[1]);
    if (master()) {
        fwrite(6, "(1X,'THE NUCLEAR REPULSION ENERGY IS',F20.10)", enrep);
        if (CTLOPT.ecpcod != 0)
            fwrite(6,
                   "(1X,'NOTE THIS RUN IS USING CORE POTENTIALS, AND THE',' NUMBER OF ELECTRONS,',/,1X,'OCCUPIED "
                   "ORBITALS, AND NUCLEAR REPULSION',' ENERGY WILL BE ADJUSTED BELOW',/,1X,'AFTER REMOVAL OF THE CORE "
                   "CHARGES.')");
    }
    // Integer division loses a half in both counts when the multiplicity does not fit the electron
    // number: 10 electrons with multiplicity 2 give 5 + 4 = 9, which stops the run.
    if (INFOA.na + INFOA.nb != INFOA.ne) {
        if (master())
            fwrite(6,
                   "(/,/,1X,'*** CHECK YOUR INPUT CHARGE AND MULTIPLICITY ***',/,1X,'THERE ARE',I6,' ELECTRONS, "
                   "WITH CHARGE ICHARG=',I3,/,1X,'BUT YOU SELECTED MULTIPLICITY MULT=',I3)",
                   INFOA.ne, INFOA.ich, INFOA.mul);
        abrt();
    }
    if (WFNOPT.scftyp == "RHF" && INFOA.mul != 1) {
        if (master()) fwrite(6, "(/,/,1X,'*** SCFTYP=RHF MUST HAVE MULT=1 ***')");
        abrt();
    }
    // All 115 values are written, and those not set below go out as zero.
    std::vector<double> e(115, 0.0);
    e[0] = enrep;
    e[2] = enrep;
    const double s = (INFOA.mul + 1) / 2;
    e[3] = s;
    e[4] = s * (s + 1);
    dawrit(IOFILE.idaf, IOFILE.dir(), e.data(), 115, 2, 0);
}

}  // namespace korvid
