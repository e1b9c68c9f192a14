// $SODET: the external orbitals, the second-order states and expansion vectors, and the orbital
// set of the second-order CI, checked against $CIDET; the run summary and the orbital irreps.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci_internal.h"
#include "ci/soci.h"
#include "ci/soci_internal.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/nameio.h"

namespace korvid {

// Turns the input group into the settings of the second-order CI and prints them. The options
// start from values derived from DETWFN and the orbital counts, are overwritten by the input, and
// are then checked one after another, a failed check ending in abrt. Accepted values go into
// DESOCI, after which the two orbital records are exchanged if natural orbitals were requested.
// The orbital irreps are worked out last, and their labels are printed in core, active and
// external blocks.
void sosypr(const Lab4* label, int ncore, int nact, int next) {
    auto block = [&](const char* head, int first, int count) {
        // An empty block, such as a run without core orbitals, prints no heading.
        if (count <= 0) return;
        std::vector<std::string> v;
        for (int i = 0; i < count; ++i) v.emplace_back(label[first + i].sv());
        fwrite(IOFILE.iw, std::string("(/,1X,'") + head + "',10(1X,A4,1X),/,(10X,10(1X,A4,1X)))", v);
    };
    block("    CORE=", 0, ncore);
    block("  ACTIVE=", ncore, nact);
    block("EXTERNAL=", ncore + nact, next);
}

void socinp(int print, const Word8& gname) {
    const int iw = IOFILE.iw;
    // This gates the summary alone; the checks below run on every process whatever print is.
    const bool prt = PAR.maswrk && print != -5 && print != -23;
    const Detwfn& d = DETWFN;
    Desoci& s = DESOCI;
    if (prt) fwrite(iw, "(/,5X,34('-'),/,5X,'DETERMINANTAL FULL SECOND ORDER CI',/,5X,34('-'))");

    // Without a stored count of independent orbitals, the basis size stands in for it.
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : INFOA.num;
    const int ncore = d.ncore, nact = d.nact;
    // Whatever is neither core nor active can be external: 30 orbitals with 4 core and 6 active
    // leave 20.
    const int32_t maxext = nqmt - ncore - nact;
    int32_t next = maxext, maxpso = d.maxexp, nsost = d.nstate;
    Word8 orbs("MOS");
    // names, types and vars run in parallel, so a new option needs an entry at the same position
    // in each, and a larger count in the nameio call.
    static const Word8 names[4] = {"NEXT", "MAXPSO", "NSOST", "ORBS"};
    static const int32_t types[4] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_TEXT8};
    void* const vars[4] = {&next, &maxpso, &nsost, &orbs};
    const int status = nameio(IOFILE.ir, gname, 4, names, types, vars);
    const std::string g8 = gname.str();
    if (status == 2) {
        if (PAR.maswrk) fwrite(iw, "(/,1X,'**** ERROR, THIS RUN REQUIRES INPUT OF A $',A8,' GROUP')", g8);
        abrt();
    }
    if (next > maxext) {
        fwrite(iw,
               "(/,1X,'**** ERROR, THIS RUN SPECIFIES MORE EXTERNAL',' ORBITALS THAN IS POSSIBLE',/,1X,'CHECK $',A8,"
               "' INPUT: NEXT=',I4)",
               g8, next);
        abrt();
    }
    // This also catches a space with nothing left over, where the starting value maxext is itself
    // zero or negative.
    if (next <= 0) {
        fwrite(iw,
               "(/,1X,'**** ERROR, THIS RUN SPECIFIES A SILLY NUMBER OF',' EXTERNAL ORBITALS',/,1X,'CHECK $',A8,"
               "' INPUT: NEXT=',I4)",
               g8, next);
        abrt();
    }
    // An unknown word is held as -1 and rejected below, after the SCFTYP=NONE case has had its
    // chance to override it.
    int32_t iorbs = orbs == "MOS" ? 0 : orbs == "NOS" ? 1 : -1;
    // With no SCF the input orbitals are used whatever ORBS says, so even a misspelt ORBS passes,
    // and the summary shows $VEC.
    if (WFNOPT.scftyp == "NONE") iorbs = 0, orbs = Word8("$VEC");
    if (iorbs == -1) {
        lwrite(iw, "ERROR: -ORBS- CAN ONLY BE -MOS- OR -NOS-");
        abrt();
    }
    if (nsost > d.nstate) {
        fwrite(iw,
               "(/,1X,'**** ERROR, NO. OF SOCI STATES WANTED IS MORE ',' THAN NO. OF FCI STATES REQUESTED',/,1X,"
               "'CHECK $',A8,' INPUT: NSOST=',I4)",
               g8, nsost);
        abrt();
    }
    // No state at all leaves nothing to iterate.
    if (nsost < 1) {
        fwrite(
            iw,
            "(/,1X,'**** ERROR, NO. OF SOCI STATES WANTED MUST BE AT LEAST 1',/,1X,'CHECK $',A8,' INPUT: NSOST=',I4)",
            g8, nsost);
        abrt();
    }
    // The properties need the density of a second-order state.
    if (d.iroot > nsost) {
        fwrite(iw,
               "(/,1X,'**** ERROR, THE STATE SELECTED FOR PROPERTIES, IROOT=',I4,',',/,1X,'IS NOT ONE OF THE',I4,"
               "' SOCI STATES',/,1X,'CHECK $',A8,' INPUT: NSOST=',I4)",
               d.iroot, nsost, g8, nsost);
        abrt();
    }
    // A small MAXPSO is raised silently, not rejected, and the raised value is what meets the
    // limit: NSOST = 3 with MAXPSO = 4 becomes 6, which stops the run if NHGSS is 5.
    maxpso = std::max(maxpso, 2 * nsost);
    // The subspace eigenvectors have NHGSS rows and the state spins MXDETST entries.
    const int32_t maxlim = std::min(d.nhgss, MXDETST);
    if (maxpso > maxlim) {
        fwrite(iw,
               "(/,1X,'**** ERROR, MAX. NO. OF SOCI EXPANSION VECTORS=',I5,/,1X,'EXCEEDS THE LIMIT OF',I5,"
               "' (NHGSS OF $CIDET, AT MOST',I4,')',/,1X,'CHECK $',A8,' INPUT: MAXPSO')",
               maxpso, maxlim, MXDETST, g8);
        abrt();
    }
    // Stored only once the numeric options have passed; szero and nsodet of the record are not set
    // here.
    s.next = next, s.iorbs = iorbs, s.maxpso = maxpso, s.nsost = nsost;

    const int na = d.nalact, nb = d.nbeact;
    if (prt) {
        fwrite(iw,
               "(/,1X,'THE POINT GROUP                  =',3X,A8,/,1X,'THE STATE SYMMETRY               =',3X,A8,/,"
               "1X,'ORBITAL SET BEING USED           =',A8,/,1X,'NUMBER OF CORE ORBITALS          =',I5,/,1X,"
               "'NUMBER OF ACTIVE ORBITALS        =',I5,/,1X,'NUMBER OF EXTERNAL ORBITALS      =',I5,/,1X,"
               "'NUMBER OF ALPHA ELECTRONS        =',I5,' (',I4,' ACTIVE)',/,1X,'NUMBER OF BETA ELECTRONS         =',"
               "I5,' (',I4,' ACTIVE)',/,1X,'NUMBER OF OCCUPIED ORBITALS      =',I5)",
               d.group.str(), d.stlabl.str(), orbs.str(), ncore, nact, next, ncore + na, na, ncore + nb, nb,
               ncore + nact + next);
        fwrite(iw,
               "(/,1X,'NUMBER OF FCI STATES REQUESTED   =',I5,/,1X,'NUMBER OF FCI STARTING VECTORS   =',I5,/,1X,"
               "'MAX. NO. OF  FCI EXPANSION VECS  =',I5,/,1X,'SIZE OF INITIAL FCI GUESS MATRIX =',I5,/,/,1X,"
               "'NUMBER OF SOCI STATES REQUESTED  =',I5,/,1X,'NUMBER OF SOCI STARTING VECTORS  =',I5,/,1X,"
               "'MAX. NO. OF SOCI EXPANSION VECS  =',I5,/,/,1X,'MAX. NO. OF CI ITERS/STATE       =',I5,/,1X,"
               "'CI DIAGONALIZATION CRITERION     =',1P,E9.2)",
               d.nstate, d.nstart, d.maxexp, d.nhgss, nsost, nsost, maxpso, d.itermx, d.cvgtol);
        fwrite(iw, "(1X,'CI PROPERTIES WILL BE FOUND FOR ROOT NUMBER',I4)", d.iroot);
        // nflgdm is 1-based, so the copy skips element 0 and takes the flags of states 1 to
        // nstate.
        std::vector<int32_t> f(d.nflgdm.begin() + 1, d.nflgdm.begin() + 1 + d.nstate);
        fwrite(iw, "(1X,'1E- DENSITY MATRIX OPTIONS ARE',20I2)", f);
    }

    // The natural orbitals become the orbitals of the transformation, the old ones record 19.
    const int num = INFOA.num;
    // This is an exchange and not a copy: a second pass with neither record rewritten in between
    // would put the old orbitals back.
    if (iorbs == 1) {
        const int64_t n2 = int64_t(num) * num;
        // Natural orbitals exist only where an earlier CI left them on the dictionary file.
        if (IOFILE.dir()[19 - 1] == -1 || DAIOLN.ifilen[19] < n2) {
            fwrite(iw,
                   "(/,1X,'**** ERROR, ORBS=NOS NEEDS NATURAL ORBITALS ON THE DICTIONARY FILE (RECORD 19),',/,1X,"
                   "'WHICH NO EARLIER RUN HAS LEFT THERE',/,1X,'CHECK $',A8,' INPUT: ORBS')",
                   g8);
            abrt();
        }
        std::vector<double> v(static_cast<size_t>(n2)), no(static_cast<size_t>(n2));
        // Both sets must be in memory before either record is written, or the first write would
        // destroy the orbitals still to be moved.
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), n2, 15, 0);
        daread(IOFILE.idaf, IOFILE.dir(), no.data(), n2, 19, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), no.data(), n2, 15, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), n2, 19, 0);
    }

    std::vector<int32_t> irr;
    std::vector<Lab4> lab;
    // Called even when nothing is printed, because it also stores the irreps; it follows the
    // exchange so that record 15 already holds the chosen set. Of its two results only the labels
    // are used here.
    det_orbital_irreps(d.group, irr, lab, false);
    if (prt) {
        fwrite(iw, "(/,1X,'SYMMETRIES FOR THE',I4,' CORE,',I4,' ACTIVE,',I4,' EXTERNAL ARE')", ncore, nact, next);
        sosypr(lab.data(), ncore, nact, next);
    }
}

}  // namespace korvid
