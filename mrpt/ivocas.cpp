// The IVO-CAS front end: the $CASCI reader, the class counts of the orbitals and the entry that
// replaces the SCF virtual orbitals before the MC-QDPT stages take them.
#include "mrpt/ivocas.h"

#include <algorithm>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/mq2par.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/nameio.h"
#include "mrpt/off_forms.h"

namespace korvid {

void ivodrv() {
    const int iw = IOFILE.iw;
    IVOIN.occval = IVOIN.nsingv = IVOIN.unoval = IVOIN.nact = 0;
    int32_t ndoub = 0, nsing = 0, ivo = 0, print = 0, molist = 0, degenr = 0, ivocas = 0;
    static const Word8 names[7] = {"NDOUB", "NSING", "IVO", "PRINT", "MOLIST", "DEGENR", "IVOCAS"};
    const int32_t I = NAMEIO_INTEGER, L = NAMEIO_LOGICAL;
    const int32_t types[7] = {I, I, I, L, L, L, L};
    void* const vars[7] = {&ndoub, &nsing, &ivo, &print, &molist, &degenr, &ivocas};
    const int status = nameio(IOFILE.ir, Word8("CASCI"), 7, names, types, vars);
    if (status == 2) {
        if (PAR.maswrk) fwrite(iw, "(1X,'TYPING ERROR IN $',A8,', JOB IS KILLED')", Word8("CASCI"));
        abrt();
    }
    // The three counts are accepted and kept only until the front end derives its own.
    IVOIN.occval = ndoub, IVOIN.nsingv = nsing, IVOIN.unoval = ivo;
    IVOOPT.molist = molist != 0;
    IVOOPT.degenr = degenr != 0;
    IVOOPT.print = print != 0;
    MROPT.ivocas = ivocas != 0;
    if (!MROPT.ivocas) return;
    fwrite(iw, "(/4X,'----------------------------'/1X,'IVO-CAS MRMP/MCQDPT INPUT PARAMETERS'/4X,"
               "'----------------------------')");
    fwrite(iw, "(1X,'# DEBUG PRINTING                   =',L6)", print != 0);
    fwrite(iw, "(1X,'# DEGENERATE HOMO                  =',L6)", degenr != 0);
    fwrite(iw, "(1X,'# READ ORBITAL LIST FROM $IVOORB   =',L6)", molist != 0);
    fwrite(iw, "(1X,'# EXECUTE IVO-CASCI CALCULATION    =',L6)", ivocas != 0);
}

std::array<IvoClassRow, 8> ivo_class_counts(const int32_t* label, int nqmt, int na, int nb, int nmofzc, int nmodoc,
                                            int nmoact) {
    const int core = nmofzc + nmodoc;
    const int occval = nb - core, unoval = nmoact - occval, nsingv = na - nb;
    // Orbitals lo..hi (from 1) with label s; an empty range counts none.
    auto count = [&](int lo, int hi, int s) {
        int n = 0;
        for (int i = std::max(lo, 1); i <= std::min(hi, nqmt); ++i) n += label[i] == s;
        return n;
    };
    std::array<IvoClassRow, 8> rows{};
    for (int s = 1; s <= 8; ++s) {
        IvoClassRow& r = rows[size_t(s - 1)];
        r.norb = count(1, nqmt, s);
        r.core = count(1, core, s);
        r.occval = count(core + 1, core + occval, s);
        r.unoval = count(nb + 1, nb + unoval, s);
        r.excited = count(core + nmoact + 1, nqmt, s);
        r.singval = count(nb + 1, na, s);
    }
    IVOIN.occval = occval;
    IVOIN.nsingv = nsingv;
    IVOIN.unoval = unoval;
    IVOIN.ncore = na - occval - nsingv;
    IVOIN.next = nqmt - core - nmoact;
    IVOIN.nact = occval + nsingv + unoval;
    return rows;
}

void orbinf(int nmofzc, int nmodoc, int nmoact) {
    const int iw = IOFILE.iw;
    if (PAR.maswrk) fwrite(iw, "(1X,30('*'),' ROUTINE ',A7,' ',30('*'))", std::string("ORBINF "));
    const std::array<IvoClassRow, 8> rows =
        ivo_class_counts(SOSYM.irpmo.data(), INFOA.nqmt, INFOA.na, INFOA.nb, nmofzc, nmodoc, nmoact);
    fwrite(iw, "(/1X,'SYMMETRY  NO. OF ORBITALS  CORE  OCC-VAL  UNO-VAL  EXCITED  SING-VAL'/)");
    for (int s = 1; s <= 8; ++s) {
        const IvoClassRow& r = rows[size_t(s - 1)];
        fwrite(iw, "(1X,I5,16X,I4,2X,I4,5X,I4,5X,I4,5X,I4,5X,I4)", s, r.norb, r.core, r.occval, r.unoval, r.excited,
               r.singval);
    }
    fwrite(iw, "(1X,70('*')/)");
}

void symout(int nqmt, int nocc) {
    const int iw = IOFILE.iw;
    std::array<int, 8> norb{}, noccs{};
    for (int i = 1; i <= nqmt; ++i) {
        const int s = SOSYM.irpmo[size_t(i)];
        if (s < 1 || s > 8) continue;
        ++norb[size_t(s - 1)];
        if (i <= nocc) ++noccs[size_t(s - 1)];
    }
    int n = 0;
    for (int s = 0; s < 8; ++s) n += norb[size_t(s)] != 0;
    fwrite(iw, "(/10X,'NO OF ORBITALS AND CORE ORBITALS IN EACH SYMMETRY'/)");
    fwrite(iw, "(1X,31('-')/1X,'SYMMETRY    # OF ORBITALS  CORE'/1X,31('-'))");
    for (int s = 1; s <= n; ++s) fwrite(iw, "(1X,I5,10X,I4,8X,I4)", s, norb[size_t(s - 1)], noccs[size_t(s - 1)]);
    fwrite(iw, "(1X,31('-'))");
}

void ivocasci(int nmofzc, int nmodoc, int nmoact) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    if (master) fwrite(iw, "(/10X,51('-')/10X,'HV-MBPT (MR-MP2)'/10X,51('-')/)");
    if (!(RUNOPT.exetyp == "CHECK")) {
        orbinf(nmofzc, nmodoc, nmoact);
        symout(INFOA.nqmt, INFOA.nb + IVOIN.nsingv);
        ivo_orbitals_off();
    }
    if (master) fwrite(iw, "(//1X,'...... END OF HV-MBPT  CALCULATION ......'/)");
    // The MC-QDPT stages need the improved orbitals: a check run stops here as well, rather than
    // passing an input whose real run cannot be made.
    ivo_orbitals_off();
}

}  // namespace korvid
