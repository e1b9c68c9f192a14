// Files for the random-phase-approximation program RPAC: the AO integral file in plain C1 form
// and WORK15 with the molecule, the orbitals, the basis set and the SCF energy.
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/export.h"

namespace korvid {

namespace {
constexpr int kWork15 = 15;
}

// Only the master writes. The records are sequential and carry no tags, so their order and byte
// lengths are the format, and the contents table printed at the end must stay in step with them.
// Entry 6 of that table, the basis set, is really a run of records: the pair of ones, a shell
// count per atom, a head per shell and one record per primitive.
void rpac15(const double* vec, const double* eps, int num) {
    if (!PAR.maswrk) return;
    seqopn(kWork15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    seqrew(kWork15);
    std::string title;
    for (int i = 1; i <= 10; ++i) title.append(RUNLAB.title[i].c, 8);
    const std::string rec1 = "**SCF2**" + title + "KORVID  " + " MM/DD/YY" + "HH:MM:SS";
    sqwrit_parts(kWork15, {{rec1.data(), int64_t(rec1.size())}});
    // Nine 4-byte integers make the 36 bytes written. The fifth and sixth split the orbitals into
    // ne/2 filled ones and the rest: 10 electrons in 25 orbitals give 5 and 20.
    const int32_t mol[9] = {INFOA.nat, INFOA.ich,          INFOA.mul, num,      INFOA.ne / 2,
                            num - INFOA.ne / 2, INFOA.na, INFOA.nb,  INFOA.ne};
    sqwrit_parts(kWork15, {{mol, 36}});
    std::string atoms;
    for (int i = 1; i <= INFOA.nat; ++i) {
        // The nuclear charge is cut to an integer. Appending bytes to a string packs each atom
        // into 24 + 4 = 28 bytes with no alignment padding, which an array of structs could add.
        const int32_t z = int32_t(INFOA.zan[i]);
        atoms.append(reinterpret_cast<const char*>(INFOA.c[i].data()), 24);
        atoms.append(reinterpret_cast<const char*>(&z), 4);
    }
    sqwrit_parts(kWork15, {{atoms.data(), int64_t(atoms.size())}});
    sqwrit_parts(kWork15, {{vec, int64_t(num) * num * 8}});
    sqwrit_parts(kWork15, {{eps, int64_t(num) * 8}});
    const int32_t ones[2] = {1, 1};
    sqwrit_parts(kWork15, {{ones, 8}});
    // Shells are regrouped by atom, in rising shell number. An atom without shells still writes
    // its count of 0, so there is one count for each atom.
    for (int a = 1; a <= INFOA.nat; ++a) {
        std::vector<int> shells;
        for (int s = 1; s <= NSHEL.nshell; ++s)
            if (NSHEL.katom[s] == a) shells.push_back(s);
        const int32_t ns = int32_t(shells.size());
        sqwrit_parts(kWork15, {{&ns, 4}});
        for (int s : shells) {
            const int kmin = NSHEL.kmin[s], kmax = NSHEL.kmax[s];
            // Type code and the two coefficient arrays of the shell; f and g, like s, p and d,
            // carry the shell's own coefficient twice.
            int32_t code = 0;
            const double *c1 = nullptr, *c2 = nullptr;
            // An L shell spans components 1 to 4 and shares an end with both s (1 to 1) and p (2
            // to 4), so these three need both limits tested. From d upwards kmin alone decides.
            // Only the L shell gives c1 and c2 different arrays.
            if (kmin == 1 && kmax == 1) code = 1, c1 = c2 = NSHEL.cs.data();
            else if (kmin == 2 && kmax == 4) code = 2, c1 = c2 = NSHEL.cp.data();
            else if (kmin == 1 && kmax == 4) code = 3, c1 = NSHEL.cs.data(), c2 = NSHEL.cp.data();
            else if (kmin == 5) code = 4, c1 = c2 = NSHEL.cd.data();
            else if (kmin == 11) code = 5, c1 = c2 = NSHEL.cf.data();
            else if (kmin == 21) code = 6, c1 = c2 = NSHEL.cg.data();
            else {
                lwrite(6, "RPAC FILES HOLD S, P, L, D, F AND G SHELLS ONLY");
                abrt();
            }
            const int32_t head[2] = {NSHEL.kng[s], code};
            sqwrit_parts(kWork15, {{head, 8}});
            for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) {
                const double prim[3] = {NSHEL.ex[p], c1[p], c2[p]};
                sqwrit_parts(kWork15, {{prim, 24}});
            }
        }
    }
    const double e = ENRGYS.w[3];
    sqwrit_parts(kWork15, {{&e, 8}});
    // The product is formed in 64 bits and then narrowed: nintmx = 15000 with nwdvar = 2 gives
    // 15000 * 3 + 1 = 45001.
    const int32_t lbuf = int32_t(int64_t(INTFIL.nintmx) * (MACHIN.nwdvar + 1) + 1);
    sqwrit_parts(kWork15, {{&lbuf, 4}});
    seqrew(kWork15);
    fwrite(6, "(/,1X,'RHF RESULTS FOR -RPAC- ARE SAVED ON FILE ',I2,/,20H   RECORD   CONTENTS,/,3X,6(1H-),3X,"
              "7(1H-),/,6X,1H1,5X,18HTITLE AND JOB DATA,/,6X,1H2,5X,19HMOLECULE PARAMETERS,/,6X,1H3,5X,"
              "18HATOMIC COORDINATES,/,6X,1H4,5X,15HMO COEFFICIENTS,/,6X,1H5,5X,16HORBITAL ENERGIES,/,6X,1H6,5X,"
              "18HGAUSSIAN BASIS SET,/,6X,1H7,5X,10HSCF ENERGY,/,6X,1H8,5X,31HBUFFER LENGTH FOR INTEGRAL FILE,/,/,"
              "1X,'YOU MUST SAVE -WORK15- AND -AOINTS- FOR RPAC.')",
           kWork15);
}

void rpacx() {
    if (PAR.maswrk) fwrite(6, "(/,1X,'PREPARING BINARY FILES FOR -RPAC- INTERFACE')");
    if (PKFIL.pk != 0 || SYMTRY.nt > 1) {
        if (PAR.maswrk) fwrite(6, "(/,1X,'RECOMPUTING INTEGRALS IN CORRECT FORMAT FOR RPAC...')");
        IOFILE.is = 8;
        IOFILE.ipk = 9;
        OUTPUT.nprint = 7;
        // jandk takes no arguments and finds its settings in the shared records, so nt and pk are
        // set to the plain C1 form just for the call and put back after it.
        const int32_t nt = SYMTRY.nt, pk = PKFIL.pk;
        SYMTRY.nt = 1;
        PKFIL.pk = 0;
        jandk();
        SYMTRY.nt = nt;
        PKFIL.pk = pk;
    }
    const int num = INFOA.num;
    // One pool block holds the num by num orbitals with the num energies right behind them, hence
    // eps = vec + num * num.
    const int64_t words = int64_t(num) * num + num + 1;
    const int64_t base = valfm();
    getfm(words);
    double* vec = FMCOM.x(base + 1);
    double* eps = vec + int64_t(num) * num;
    daread(IOFILE.idaf, IOFILE.dir(), vec, int64_t(num) * num, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), eps, num, 17, 0);
    rpac15(vec, eps, num);
    retfm(words);
}

}  // namespace korvid
