// The distinct row table of a GUGA CI or MCSCF: the $CIDRT/$DRT input and the ordering of the
// orbitals into levels, the rows and walks of the table, the integral addressing, and the DRT
// file that every later GUGA step reads.
#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/gugwfn.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Class codes of the orbitals; the index of a code is its position from 1.
constexpr const char* kClass[12] = {"DOC", "EXT", "FZC", "FZV", "ALP", "AOS", "BOS", "GVA", "GVB", "", "VAL", "MCC"};
// The values double as one-based positions in kClass, which symmetry_print reads as kClass[code -
// 1], so VAL at 11 prints entry 10 of the array. Position 10 has no enumerator. A new class needs
// matching entries in both places, and the class lists in ordorb are sized for codes 1 to 12.
enum Cls { DOC = 1, EXT = 2, FZC = 3, FZV = 4, ALP = 5, AOS = 6, BOS = 7, GVA = 8, GVB = 9, VAL = 11, MCC = 12 };

struct DrtGroup {
    const char* name;
    int nsym;
    // A degenerate label stands in two adjacent entries, one for each partner, because
    // assign_irreps reaches the second partner by adding 1 to the position of the first match. The
    // order inside such a pair therefore decides which MO of the pair gets which irrep: in D4 the
    // first E orbital becomes irrep 4, in C4V it becomes 3.
    std::vector<std::pair<const char*, int>> labels;  // label and the abelian irrep it stands for
};
// The table is a function-local static returned by reference, so the pointer to an entry that
// ordorb keeps stays valid for the whole run.
const std::vector<DrtGroup>& drt_groups() {
    static const std::vector<DrtGroup> g = {
        {"C1", 1, {{"A", 1}}},
        {"CI", 2, {{"AG", 1}, {"AU", 2}}},
        {"CS", 2, {{"A'", 1}, {"A''", 2}}},
        {"C2", 2, {{"A", 1}, {"B", 2}}},
        {"C2V", 4, {{"A1", 1}, {"A2", 2}, {"B1", 3}, {"B2", 4}}},
        {"C2H", 4, {{"AG", 1}, {"BU", 2}, {"BG", 3}, {"AU", 4}}},
        {"D2", 4, {{"A", 1}, {"B1", 2}, {"B2", 3}, {"B3", 4}}},
        {"D2H", 8, {{"AG", 1}, {"B1G", 2}, {"B2G", 3}, {"B3G", 4}, {"AU", 5}, {"B1U", 6}, {"B2U", 7}, {"B3U", 8}}},
        {"CINFV", 4, {{"SIG", 1}, {"PIX", 3}, {"PIY", 4}, {"DELX", 1}, {"DELY", 2}}},
        {"DINFH",
         8,
         {{"SIGG", 1},
          {"SIGU", 6},
          {"PIUX", 8},
          {"PIUY", 7},
          {"PIGX", 3},
          {"PIGY", 4},
          {" DGX", 1},
          {" DGY", 2},
          {" DUX", 6},
          {" DUY", 5}}},
        {"D4H",
         8,
         {{"A1G", 1},
          {"A2G", 2},
          {"B1G", 1},
          {"B2G", 2},
          {"A1U", 5},
          {"A2U", 6},
          {"B1U", 5},
          {"B2U", 6},
          {"EG", 4},
          {"EG", 3},
          {"EU", 8},
          {"EU", 7}}},
        {"D4", 4, {{"A1", 1}, {"A2", 2}, {"B1", 1}, {"B2", 2}, {"E", 4}, {"E", 3}}},
        {"C4V", 4, {{"A1", 1}, {"A2", 2}, {"B1", 1}, {"B2", 2}, {"E", 3}, {"E", 4}}},
    };
    return g;
}

// What the orbital ordering hands to the table construction.
struct Ordered {
    int32_t lev1 = 1;  // first non-external level
    int32_t mxnint = 50000, mxneme = 10000, nprt = 0;
    // Ten eight-character words that drt_build copies into the second record of the DRT file: the
    // group name first, then the pieces of the date, the rest blank.
    std::array<Word8, 10> label{};
};

// Irrep order within one class: 1 first, then the irreps of largest count (ties to the higher
// irrep), position 4 being the product of positions 2 and 3.
std::vector<int> rdrsym(const int32_t* count, int nsym) {
    std::vector<int> order(size_t(nsym), 0);
    order[0] = 1;
    if (nsym == 1) return order;
    std::vector<bool> placed(size_t(nsym) + 1, false);
    placed[1] = true;
    // Needs at least one irrep not yet placed, which holds because each position of the loop below
    // places exactly one of the nsym irreps. The comparison with >= is what sends ties to the
    // higher irrep.
    auto best = [&]() {
        int pick = 0;
        for (int s = 2; s <= nsym; ++s)
            if (!placed[s] && (pick == 0 || count[s] >= count[pick])) pick = s;
        placed[pick] = true;
        return pick;
    };
    for (int pos = 2; pos <= nsym; ++pos) {
        if (pos == 4) {
            const int p = guga_mult(order[1], order[2]);
            order[3] = p;
            placed[p] = true;
        } else {
            order[pos - 1] = best();
        }
    }
    return order;
}

// Reads the input group, counts its errors, gives the MOs class and irrep, and then stacks them as
// levels in ORBSET, which paldus later walks from the top. From the bottom the stack is FZC
// (gradient runs), EXT, MCC, VAL, DOC, ALP, AOS, BOS. A print of -5 silences the listing; -23
// publishes the orbital counts and returns before the checks and the ordering.
Ordered ordorb(int32_t print, const Word8& group) {
    Ordered out;
    const int iw = IOFILE.iw;
    const bool some = print != -5 && print != -23 && master();
    const Word8& runtyp = RUNOPT.runtyp;
    // 1 marks a CI table and 0 an MCSCF table. The run type is looked at before the group name, so
    // a TRANSITN run counts as CI even when it reads $DRT. The flag later decides whether FZC or
    // MCC is the legal core class and whether the core may be dropped.
    int32_t icidrt = 0;
    if (runtyp == "MEX")
        icidrt = 0;
    else if (runtyp == "TRANSITN")
        icidrt = 1;
    else if (group == "CIDRT")
        icidrt = 1;
    else if (group == "DRT")
        icidrt = 0;
    else {
        if (master()) fwrite(iw, "(1X,'CONFUSION IN -ORDORB-, WHY IS DRTINP=',A8,'?')", group.str());
        abrt();
    }
    {
        const std::string date = tmdate();
        for (auto& w : out.label) w = Word8("");
        out.label[0] = group;
        // The date is cut into three words of eight characters. The string must have at least 16
        // characters, since substr throws when its start lies past the end.
        for (int k = 0; k < 3; ++k) out.label[size_t(k + 1)] = Word8(date.substr(size_t(8 * k), 8));
    }

    Word8 grp("");
    int32_t mxnint = 50000, mxneme = 10000, nprt = 0, iexcit = 0;
    int32_t fors = 0, foci = 0, soci = 0, intact = 0;
    int32_t nfzc = 0, nmcc = 0, ndoc = 0, nalp = 0, naos = 0, nbos = 0, nval = 0, next = 0, nfzv = 0;
    // An ISTSYM left at 0 means that the state symmetry is taken from the open shells of the
    // reference further down.
    int32_t noirr = runtyp == "TRANSITN" ? 0 : 1, istsym = 0;
    ORBSET.ione = 1;
    // names, types and vars are parallel: entry k of each describes the same keyword, so a keyword
    // is added or moved in all three, and the count of 20 handed to nameio follows. The logicals
    // are read into int32_t variables and tested against 0.
    static const Word8 names[20] = {"GROUP", "MXNINT", "MXNEME", "NPRT", "IEXCIT", "FORS",  "FOCI",
                                    "SOCI",  "INTACT", "NFZC",   "NMCC", "NDOC",   "NALP",  "NAOS",
                                    "NBOS",  "NVAL",   "NEXT",   "NFZV", "NOIRR",  "ISTSYM"};
    static const int32_t types[20] = {NAMEIO_TEXT8,   NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                                      NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_INTEGER,
                                      NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                                      NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER};
    void* const vars[20] = {&grp,  &mxnint, &mxneme, &nprt, &iexcit, &fors, &foci, &soci, &intact, &nfzc,
                            &nmcc, &ndoc,   &nalp,   &naos, &nbos,   &nval, &next, &nfzv, &noirr,  &istsym};
    const int status = nameio(IOFILE.ir, group, 20, names, types, vars);
    if (status == 1) {
        // With print -23 an absent group is not an error: the call returns the defaults, and the
        // counts in ORBSET and GUGWFN keep their former values.
        if (print == -23) return out;
        if (master())
            fwrite(iw, "(/1X,'THIS -CI- OR -MCSCF- RUN REQUIRES A FREE FORMAT $',A8,' INPUT GROUP.')", group.str());
        abrt();
    }
    // Status 2 is treated as an input error but does not stop the run here, so the checks below
    // can add their own messages before the common stop.
    int nerr = status == 2 ? 1 : 0;

    const int32_t nqmt = INFOA.nqmt, num = INFOA.num;
    // No orbital class can hold more orbitals than the DRT's limit; this keeps the sums below
    // from wrapping (smaller counts that do not fit have the messages further on).
    {
        const std::string g = group.trimmed();
        const std::pair<const char*, int32_t> counts[] = {{"NFZC", nfzc}, {"NMCC", nmcc}, {"NDOC", ndoc},
                                                          {"NALP", nalp}, {"NAOS", naos}, {"NBOS", nbos},
                                                          {"NVAL", nval}, {"NEXT", next}, {"NFZV", nfzv}};
        bool ok = true;
        for (const auto& [name, v] : counts)
            if (v > MXORB_DRT || v < -MXORB_DRT) ok &= keyword_in_range(g.c_str(), name, v, 0, MXORB_DRT);
        if (!ok) abrt();
    }
    const int32_t ncore = nfzc + nmcc;
    const int32_t nact0 = ndoc + naos + nbos + nalp + nval;
    // Some AO combinations may have been dropped, leaving fewer MOs than AOs. If the classes then
    // ask for more than nqmt orbitals, NVAL gives up the difference: with num 50, nqmt 48, 10
    // other orbitals and NVAL 40, NVAL becomes 38 and the total is 48 again. This applies to
    // IEXCIT input alone.
    if (iexcit > 0 && nqmt < ncore + nact0) nval -= num - nqmt;
    // External orbitals exist just for FOCI and SOCI. A negative NEXT asks for whatever is left:
    // with nqmt 30, 2 core and 8 active orbitals and no NFZV, NEXT=-1 becomes 20.
    if (!foci && !soci)
        next = 0;
    else if (next < 0)
        next = nqmt - ncore - nact0 - nfzv;
    // Summed again because NVAL may have been lowered above; nact0 is the count as it was typed.
    const int32_t nact = ndoc + naos + nbos + nalp + nval;
    const int32_t norb = ncore + nact + next;
    ORBSET.nmo = norb;
    ORBSET.norbs = norb;
    // A provisional value. A full run replaces both with the electron counts of the reference near
    // the end, whereas a print of -23 leaves them at the orbital count.
    INFOA.na = INFOA.nb = norb;
    GUGWFN.nfzc = nfzc, GUGWFN.nmcc = nmcc, GUGWFN.ndoc = ndoc, GUGWFN.naos = naos, GUGWFN.nbos = nbos;
    GUGWFN.nalp = nalp, GUGWFN.nval = nval, GUGWFN.next = next, GUGWFN.nfzv = nfzv;
    GUGWFN.icidrt = icidrt;
    GUGWFN.noirr = noirr;
    ORBSET.noirr = noirr;
    // The early exit comes after the counts are stored and before anything is checked, so a caller
    // using -23 gets unverified counts and no levels.
    if (print == -23) return out;

    // These runs are done without symmetry whatever the input says. The override must precede the
    // group lookup and the ISTSYM range check, which then see C1 and 1.
    if (runtyp == "HESSIAN" || SYMTRY.nt == 1) {
        grp = Word8("C1");
        istsym = 1;
    }
    if (some) {
        fwrite(iw, "(/5X,'GROUP=',A8,5X,'NPRT=',I8)", grp.str(), nprt);
        fwrite(iw, "(5X,' FORS=',L8,3X,'INTACT=',L8)", fors != 0, intact != 0);
        fwrite(iw, "(5X,' FOCI=',L8,3X,'MXNINT=',I8)", foci != 0, mxnint);
        fwrite(iw, "(5X,' SOCI=',L8,3X,'MXNEME=',I8)", soci != 0, mxneme);
        fwrite(iw, "(5X,'IEXCIT=',I8)", iexcit);
        fwrite(iw, "(/5X,'-CORE-',10X,'-INTERNAL-',6X,'-EXTERNAL-')");
        fwrite(iw, "(5X,'NFZC=',I4,7X,'NDOC=',I4,7X,'NEXT=',I4)", nfzc, ndoc, next);
        fwrite(iw, "(5X,'NMCC=',I4,7X,'NAOS=',I4,7X,'NFZV=',I4)", nmcc, naos, nfzv);
        fwrite(iw, "(21X,'NBOS=',I4)", nbos);
        fwrite(iw, "(21X,'NALP=',I4)", nalp);
        fwrite(iw, "(21X,'NVAL=',I4)", nval);
    }

    // The checks; each counts one error, the run stops after all of them.
    const DrtGroup* g = nullptr;
    for (const DrtGroup& e : drt_groups())
        if (grp == e.name) g = &e;
    // Both names are in the table, so g is set, but they are turned down here in favour of groups
    // whose labels map onto abelian irreps one partner at a time.
    if (grp == "CINFV" || grp == "DINFH") {
        if (master()) {
            fwrite(iw, "(1X,'CINFV AND DINFH NO LONGER WORK,')");
            fwrite(iw, "(1X,'SO USE C4V AND D4H, RESPECTIVELY.')");
        }
        nerr = 1;
    } else if (g == nullptr) {
        if (master()) fwrite(iw, "(1X,'POINT GROUP=',A8,' IS UNKNOWN TO THE DRT CODE.')", grp.str());
        ++nerr;
    }
    // An unknown group falls back to one irrep so that the remaining checks can still run. It has
    // already counted an error, so the run ends at the nerr test and g is not null where it is
    // dereferenced below.
    const int nsym = g ? g->nsym : 1;
    ORBSET.nsym = nsym;
    {
        const std::string gw = group.trimmed();
        if (!keyword_in_range(gw.c_str(), "ISTSYM", istsym, 0, nsym)) ++nerr;
        if (!keyword_in_range(gw.c_str(), "MXNINT", mxnint, 1, INT32_MAX)) ++nerr;
        if (!keyword_in_range(gw.c_str(), "MXNEME", mxneme, 1, INT32_MAX)) ++nerr;
    }
    // The three named spaces exclude each other and IEXCIT: valid input has either one of them or
    // an IEXCIT of at least 1. For a named space the excitation level is computed below.
    const int nspace = (fors ? 1 : 0) + (foci ? 1 : 0) + (soci ? 1 : 0);
    if (iexcit < 1 && nspace == 0) {
        if (master()) {
            fwrite(iw, "(1X,'IEXCIT IS A REQUIRED ENTRY IN DRT/CIDRT INPUT,')");
            fwrite(iw, "(1X,'UNLESS YOU CHOOSE ONE OF -FORS,FOCI,SOCI-.')");
        }
        ++nerr;
    }
    if (nspace > 1) {
        if (master()) fwrite(iw, "(1X,'ONLY ONE OF -FORS,FOCI,SOCI- SHOULD BE CHOSEN.')");
        ++nerr;
    }
    if (iexcit > 0 && nspace > 0) {
        if (master()) fwrite(iw, "(1X,'IEXCIT MAY NOT BE GIVEN AT THE SAME TIME AS FORS/FOCI/SOCI')");
        ++nerr;
    }
    // derchk sets the derivative order. It matters twice: for the CI gradient checks that follow,
    // and for giving frozen core orbitals levels of their own when the table is stacked.
    int nder = 0;
    derchk(nder);
    if (icidrt == 1 && nder == 1 && norb != nqmt) {
        fwrite(iw, "(1X,'CI GRADIENT REQUIRES ALL ORBITALS TO BE OCCUPIED.')");
        fwrite(iw, "(1X,'YOUR DRT INPUT HAS',I5,' OCCUPIED, OUT OF',I5,' MO-S.')", norb, nqmt);
        fwrite(iw, "(1X,'NFZC=',I5,' NDOC=',I5,' NAOS=',I5,' NBOS=',I5,/,1X,'NALP=',I5,' NVAL=',I5)", nfzc, ndoc, naos,
               nbos, nalp, nval);
        abrt();
    }
    if (icidrt == 1 && nder == 1 && (foci || soci || next > 0)) {
        fwrite(iw, "(1X,'CI GRADIENT REQUIRES USE OF -IEXCIT- AND -NVAL-')");
        fwrite(iw, "(1X,'        RATHER THAN -FOCI- OR -SOCI- AND -NEXT-')");
        fwrite(iw, "(1X,'IEXCIT=',I2,' FOCI=',L2,' SOCI=',L2)", iexcit, foci != 0, soci != 0);
        fwrite(iw, "(1X,'NFZC=',I5,' NDOC=',I5,' NAOS=',I5,' NBOS=',I5,/,1X,'NALP=',I5,' NVAL=',I5,' NEXT=',I5)", nfzc,
               ndoc, naos, nbos, nalp, nval, next);
        abrt();
    }
    // CI input names its core FZC and MCSCF input MCC, so at most one of the two core classes
    // survives these two checks.
    if (icidrt == 1 && nmcc > 0) {
        if (master()) fwrite(iw, "(1X,'ERROR...$CIDRT MUST USE -FZC- FOR -CI- WAVEFUNCTIONS.')");
        ++nerr;
    }
    if (icidrt == 0 && nfzc > 0) {
        if (master()) fwrite(iw, "(1X,'ERROR...$DRT MUST USE -MCC- FOR -MCSCF- WAVEFUNCTIONS.')");
        ++nerr;
    }
    if (nact == 0) {
        if (master()) fwrite(iw, "(1X,'ERROR...YOUR DRT INPUT DEFINES NO ACTIVE ORBITALS.')");
        ++nerr;
    }
    // A negative count would size the orbital class table from a wrapped length.
    if (nfzc < 0 || nmcc < 0 || ndoc < 0 || naos < 0 || nbos < 0 || nalp < 0 || nval < 0 || next < 0 || nfzv < 0) {
        if (master())
            fwrite(iw,
                   "(1X,'ERROR...NEGATIVE ORBITAL COUNT IN DRT INPUT:'/1X,'NFZC=',I5,' NMCC=',I5,' NDOC=',I5,"
                   "' NAOS=',I5,' NBOS=',I5,/,1X,'NALP=',I5,' NVAL=',I5,' NEXT=',I5,' NFZV=',I5)",
                   nfzc, nmcc, ndoc, naos, nbos, nalp, nval, next, nfzv);
        ++nerr;
    }
    // The AOS and BOS orbitals are laid out in pairs below by a loop that counts NAOS, so unequal
    // numbers would give a class list of the wrong length.
    if (naos != nbos) {
        if (master()) fwrite(iw, "(1X,'NAOS.NE.NBOS IN DRT INPUT DOES NOT MAKE SENSE.')");
        ++nerr;
    }
    if (norb > num) {
        if (master()) lwrite(iw, "YOUR DRT HAS MORE MO-S=", norb, " THAN AO-S=", num);
        ++nerr;
    }
    if (norb > MXORB_DRT) {
        if (master()) lwrite(iw, "DRT DEFINES MORE MO-S=", norb, " THAN MXORB=", MXORB_DRT);
        ++nerr;
    }
    // The limit is one less than MXORB_DRT because norbs orbitals need norbs + 1 row levels, and
    // the per-level row counts go to the file as MXORB_DRT entries.
    if (num > MXORB_DRT - 1) {
        if (master()) lwrite(iw, "CI/MCSCF PROGRAM IS DIMENSION LIMITED TO", MXORB_DRT, " AOS");
        ++nerr;
    }
    GUGWFN.ifors = fors;
    // The most electrons the external levels may hold: 2 for SOCI, 1 for FOCI, 0 otherwise. In
    // paldus a nonzero value also switches from the IEXCIT limit to the limit on external
    // electrons.
    ORBSET.iextcd = soci ? 2 : (foci ? 1 : 0);
    ORBSET.intact = intact;
    if (nprt < 0 || nprt > 4) nprt = 0;

    if (nspace > 0) {
        // The excitation level of a named space is the smaller of the electrons that can leave and
        // the holes that can take them. With NDOC 3 and NVAL 1 there are 6 electrons and 2 holes,
        // which gives 2 for FORS, 3 for FOCI and 4 for SOCI.
        const int nel = 2 * ndoc + naos + nbos + nalp;
        const int nhole = naos + nbos + nalp + 2 * nval;
        iexcit = std::min(nel, nhole + (foci ? 1 : 0) + (soci ? 2 : 0));
    }
    GUGWFN.iexcit = iexcit;
    ORBSET.iexcit = iexcit;
    if (nspace > 0 && some) fwrite(iw, "(/1X,'THE MAXIMUM ELECTRON EXCITATION WILL BE',I4)", iexcit);
    // The common stop for the counted errors. The code below relies on it: the counts are not
    // negative, NAOS equals NBOS, g is set and the orbitals fit the dimensions.
    if (nerr > 0) abrt();

    // Class code of every MO of the table in MO order, then the frozen virtuals.
    std::vector<int> cls;
    cls.reserve(size_t(norb + nfzv));
    cls.insert(cls.end(), size_t(nmcc), MCC);
    cls.insert(cls.end(), size_t(nfzc), FZC);
    cls.insert(cls.end(), size_t(ndoc), DOC);
    // The pairs alternate, AOS then BOS, so the two orbitals of one open-shell singlet pair are
    // neighbours in the MO list.
    for (int k = 0; k < naos; ++k) cls.push_back(AOS), cls.push_back(BOS);
    cls.insert(cls.end(), size_t(nalp), ALP);
    cls.insert(cls.end(), size_t(nval), VAL);
    cls.insert(cls.end(), size_t(next), EXT);
    if (int(cls.size()) != norb) {
        if (master()) lwrite(iw, "MISMATCH, K,NORB=", int(cls.size()), norb);
        abrt();
    }
    // The frozen virtuals lie past norb. The loops below stop at norb, so these MOs get neither
    // irrep nor level.
    cls.insert(cls.end(), size_t(nfzv), FZV);

    // The irrep of every MO of the table.
    std::vector<int> irr(size_t(norb) + 1, 1);
    std::vector<Lab4> molab(size_t(norb) + 1, Lab4("A"));
    const bool c1drt = grp == "C1";
    // Labels the MOs from the symmetry data on the direct access file and saves their irrep
    // numbers in record 262, with 1 for MOs past those analysed. It fills molab but not irr:
    // turning labels into irreps of the table is left to assign_irreps, so a C1 table can use the
    // labels for printing alone.
    auto mo_symmetry = [&]() {
        const int n = num;
        const int64_t t = int64_t(n) * (n + 1) / 2;
        std::vector<double> s(static_cast<size_t>(t)), v(size_t(n) * n), q(size_t(n) * n, 0.0),
            wrk(size_t(8) * n * n + 64);
        daread(IOFILE.idaf, IOFILE.dir(), s.data(), t, 12, 0);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
        daread(IOFILE.idaf, IOFILE.dir(), q.data(), int64_t(n) * nqmt, 45, 0);
        std::vector<Lab4> lab(static_cast<size_t>(n));
        std::vector<int32_t> number(size_t(n), 0), dim(size_t(n), 0);
        const int nmo = std::min(nqmt, std::max(norb, 1));
        trfsym(lab.data(), number.data(), dim.data(), q.data(), s.data(), v.data(), wrk.data(), IJPAIR.ia.data(), nqmt,
               n, nmo, n);
        std::vector<int32_t> rec(size_t(n), 1);
        for (int i = 0; i < nmo; ++i) rec[size_t(i)] = number[size_t(i)];
        gajasw(rec.data(), nmo, grp);
        // The record is written in doubles with two 32-bit integers in each, rounded up: 7
        // integers take 4 words, and the unused half stays zero.
        std::vector<double> words(size_t(n + 1) / 2, 0.0);
        std::memcpy(words.data(), rec.data(), sizeof(int32_t) * size_t(n));
        dawrit(IOFILE.idaf, IOFILE.dir(), words.data(), int64_t(words.size()), 262, 1);
        for (int i = 1; i <= norb; ++i) molab[size_t(i)] = lab[size_t(i - 1)];
    };
    // Translates the label of each MO into an irrep of the abelian subgroup. Bad labels are
    // reported MO by MO and the stop comes after the loop, so one run shows them all.
    auto assign_irreps = [&](const DrtGroup& dg) {
        bool illegal = false, unknown = false;
        int component = 0, lastdeg = 0;
        Lab4 lastlab;
        for (int i = 1; i <= norb; ++i) {
            const Lab4 l = molab[size_t(i)];
            int deg = 0;
            for (int p = 1; p <= SYMBLK.nirred; ++p)
                if (SYMQMT.label[p] == l) deg = SYMQMT.dim[p];
            if (deg == 0) {
                if (master()) fwrite(iw, "(1X,'MO=',I5,' HAS ILLEGAL SYMMETRY LABEL ',A4)", i, std::string(l.sv()));
                irr[size_t(i)] = 0;
                illegal = true;
                continue;
            }
            if (deg > 1) {
                // Consecutive MOs with the same degenerate label are taken as partners and step
                // through the components. In D4H a run of three EU orbitals gets irreps 8, 7 and
                // again 8, since component 2 would reach the degeneracy and restarts at 0.
                // Partners must therefore be neighbours in the MO order; an orbital between them
                // restarts the count.
                component = (lastdeg == deg && lastlab == l && component + 1 < deg) ? component + 1 : 0;
                if (lastdeg == deg && !(lastlab == l)) component = 0;
            } else {
                component = 0;
            }
            lastdeg = deg, lastlab = l;
            int found = -1;
            for (size_t p = 0; p < dg.labels.size(); ++p)
                if (Lab4(dg.labels[p].first) == l) {
                    found = int(p);
                    break;
                }
            // The second test keeps the partner offset inside the table when a degenerate label
            // matches the last entry.
            if (found < 0 || found + component >= int(dg.labels.size())) {
                if (master())
                    fwrite(iw, "(1X,'MO=',I5,' HAS A SYMMETRY LABEL ',A4,' UNKNOWN IN GROUP ',A8)", i,
                           std::string(l.sv()), grp.str());
                unknown = true;
                continue;
            }
            irr[size_t(i)] = dg.labels[size_t(found + component)].second;
        }
        if (illegal) abrt();
        if (unknown) {
            if (master()) fwrite(iw, "(1X,'$DRT GROUP MUST MATCH $DATA GROUP')");
            abrt();
        }
    };
    const int nextm = norb - ncore - nact;
    // Prints the labels now in molab, ten to a line, so the C1 branch below can call it twice,
    // before and after the labels are replaced by A.
    auto symmetry_print = [&]() {
        if (!some) return;
        fwrite(iw, "(/1X,'SYMMETRIES FOR THE',I4,' CORE,',I4,' ACTIVE,',I4,' EXTERNAL MO-S ARE')", ncore, nact, nextm);
        auto labs = [&](int from, int to) {
            std::vector<std::string> v;
            for (int i = from; i <= to; ++i) v.push_back(std::string(molab[size_t(i)].sv()));
            return v;
        };
        if (ncore > 0) {
            std::vector<std::string> v = labs(1, ncore);
            for (size_t k = 0; k < v.size(); k += 10) {
                std::vector<std::string> part(v.begin() + long(k), v.begin() + long(std::min(v.size(), k + 10)));
                fwrite(iw, k == 0 ? "(1X,'    CORE=',10(1X,A4))" : "(10X,10(1X,A4))", part);
            }
        }
        for (int i = ncore + 1; i <= ncore + nact; i += 10) {
            const int to = std::min(ncore + nact, i + 9);
            std::vector<std::string> codes;
            for (int k = i; k <= to; ++k) codes.push_back(kClass[cls[size_t(k - 1)] - 1]);
            fwrite(iw, "(1X,'  ACTIVE=',10(1X,A4))", labs(i, to));
            fwrite(iw, "(10X,10(1X,A4))", codes);
        }
        if (nextm > 0) {
            std::vector<std::string> v = labs(ncore + nact + 1, norb);
            for (size_t k = 0; k < v.size(); k += 10) {
                std::vector<std::string> part(v.begin() + long(k), v.begin() + long(std::min(v.size(), k + 10)));
                fwrite(iw, k == 0 ? "(1X,'EXTERNAL=',10(1X,A4))" : "(10X,10(1X,A4))", part);
            }
        }
    };
    if (!c1drt) {
        mo_symmetry();
        assign_irreps(*g);
        symmetry_print();
    } else if (SYMMOL.igroup == 1 || SYMTRY.nt == 1) {
        // Without symmetry there is nothing to analyse: record 262 is filled with irrep 1 for num
        // orbitals, and the in-memory copy of the irreps is set likewise, up to its first 8192
        // entries.
        std::vector<int32_t> rec(size_t(num), 1);
        std::vector<double> words(size_t(num + 1) / 2, 0.0);
        std::memcpy(words.data(), rec.data(), sizeof(int32_t) * size_t(num));
        dawrit(IOFILE.idaf, IOFILE.dir(), words.data(), int64_t(words.size()), 262, 1);
        for (int i = 1; i <= num && i <= 8192; ++i) SOSYM.irpmo[size_t(i)] = 1;
        symmetry_print();
    } else {
        // A C1 table for a molecule that has symmetry. The true irreps are still found, saved in
        // record 262 and printed; afterwards the labels and irr are reset, so the table itself
        // treats the orbitals as totally symmetric.
        mo_symmetry();
        if (some) fwrite(iw, "(/1X,'THE FOLLOWING ANALYSIS IS BASED UPON THE',' $DATA POINT GROUP:')");
        symmetry_print();
        for (int i = 1; i <= norb; ++i) molab[size_t(i)] = Lab4("A"), irr[size_t(i)] = 1;
        if (some) fwrite(iw, "(/1X,'THE FOLLOWING ANALYSIS IS BASED UPON THE',' $DRT POINT GROUP:')");
        symmetry_print();
    }

    // Class lists and the (class, irrep) counts.
    std::vector<std::vector<int>> list(13);
    std::vector<std::array<int32_t, 9>> count(13);
    for (auto& c : count) c.fill(0);
    for (int i = 1; i <= norb; ++i) {
        const int c = cls[size_t(i - 1)];
        if (c < 1 || c > 12) {
            if (master()) fwrite(iw, "(1X,' ERROR IN ORDORB')");
            abrt();
        }
        list[size_t(c)].push_back(i);
        count[size_t(c)][size_t(irr[size_t(i)])] += 1;
    }
    for (int s = 1; s <= nsym; ++s) {
        int others = 0;
        for (int c : {int(ALP), int(AOS), int(BOS), int(VAL), int(MCC)}) others += count[size_t(c)][size_t(s)];
        // The DOC counts become a sort key for rdrsym: first the number of orbitals of the irrep
        // in the other internal classes, then its own DOC count. An irrep with 1 VAL and 1 DOC
        // scores 8193 and goes ahead of one with 4 DOC and nothing else, which scores 4. From here
        // on count[DOC] is no longer a plain count.
        count[DOC][size_t(s)] += 8192 * others;
    }

    // Levels from the bottom.
    int lev = 0, nref = 0;
    int na = 0, nb = 0, nc = 0;
    // 0 means an MO with no level yet; -1 is set below for core orbitals deliberately kept out of
    // the table.
    std::fill(ORBSET.levlmo.begin(), ORBSET.levlmo.end(), 0);
    // Puts one MO on the next level. nelev gets the reference electrons in the levels beneath, so
    // it must be stored before occ is added: a DOC placed on top of 4 electrons records 4, and the
    // next level records 6. paldus measures excitation against this number.
    auto place = [&](int mo, int c, int occ) {
        ++lev;
        ORBSET.symlev[size_t(lev)] = irr[size_t(mo)];
        ORBSET.clslev[size_t(lev)] = c;
        ORBSET.nelev[size_t(lev)] = nref;
        ORBSET.levlmo[size_t(mo)] = lev;
        nref += occ;
    };
    // A block in the class order of its irreps (MOs in list order) or in reverse (MOs from the end).
    auto block = [&](int c, bool reverse, int occ) {
        const std::vector<int> order = rdrsym(count[size_t(c)].data(), nsym);
        const std::vector<int>& l = list[size_t(c)];
        // The outer loop runs over irreps, so orbitals of one class and irrep end up on adjacent
        // levels. Reversal applies to both loops, which makes the reversed block the exact mirror
        // image of the forward one.
        for (int k = 0; k < nsym; ++k) {
            const int s = order[size_t(reverse ? nsym - 1 - k : k)];
            if (!reverse) {
                for (int mo : l)
                    if (irr[size_t(mo)] == s) place(mo, c, occ);
            } else {
                for (auto it = l.rbegin(); it != l.rend(); ++it)
                    if (irr[size_t(*it)] == s) place(*it, c, occ);
            }
        }
        return int(l.size());
    };
    // Frozen core orbitals get real levels, at the very bottom, just when derivatives are wanted.
    // Otherwise they are marked -1 and the table knows nothing of them, though their electrons
    // still enter the totals.
    const bool fzc_levels = nder > 0;
    int32_t nfzc_l = int32_t(list[FZC].size());
    if (fzc_levels) {
        const std::vector<int> order = rdrsym(count[FZC].data(), nsym);
        // Irreps run backwards but the MOs inside an irrep keep their list order, a combination
        // that block offers in neither of its modes.
        for (int k = nsym - 1; k >= 0; --k)
            for (int mo : list[FZC])
                if (irr[size_t(mo)] == order[size_t(k)]) place(mo, FZC, 2);
        na += nfzc_l;
    } else {
        for (int mo : list[FZC]) ORBSET.levlmo[size_t(mo)] = -1;
    }
    const int next_l = block(EXT, false, 0);
    nc += next_l;
    out.lev1 = lev + 1;
    int32_t nmcc_l = int32_t(list[MCC].size());
    // In an MCSCF run with the drop option the MCC orbitals also stay outside the table. Their
    // electrons are still added to ealpha and ebeta, so the charge check sees the full molecule.
    const bool dropc = icidrt == 0 && !(runtyp == "TRANSITN") && WFNOPT.scftyp == "MCSCF" && CASOPT.dropc != 0;
    // Starts from the frozen core electrons whether or not those orbitals have levels.
    int32_t ealpha = nfzc_l, ebeta = nfzc_l;
    if (dropc) {
        for (int mo : list[MCC]) ORBSET.levlmo[size_t(mo)] = -1;
        ealpha += nmcc_l, ebeta += nmcc_l;
    } else {
        block(MCC, false, 2);
        na += nmcc_l;
        ealpha += nmcc_l, ebeta += nmcc_l;
    }
    // Together with lvext this bounds the core levels: paldus forces double occupation on the
    // levels above lvext up to this one. It must be taken after the MCC block and before the VAL
    // block.
    const int lev_core = lev;  // FZC, EXT and MCC levels
    const int nval_l = block(VAL, false, 0);
    nc += nval_l;
    // The DOC block lies between lev_low and lev_high. These two borders are handed to paldus,
    // which simplifies its excitation word when it crosses them.
    const int lev_low = lev;
    const int ndoc_l = block(DOC, true, 2);
    na += ndoc_l;
    ealpha += ndoc_l, ebeta += ndoc_l;
    const int lev_high = lev;
    // Starts at the totally symmetric irrep. Doubly occupied orbitals contribute their irrep
    // squared, which is irrep 1, so the product needs just the open shells.
    int refsym = 1;
    const int lev_alp = lev;
    // High-spin orbitals hold one electron and count in nb, the b value of the graph head. The
    // multiplicity below is nalp_l + 1 for the same reason.
    const int nalp_l = block(ALP, true, 1);
    nb += nalp_l;
    ealpha += nalp_l;
    for (int l = lev_alp + 1; l <= lev; ++l) refsym = guga_mult(refsym, ORBSET.symlev[size_t(l)]);
    const int lev_aos = lev;
    // An open-shell singlet pair is entered as an empty AOS and a doubly occupied BOS level. That
    // gives the right electron count and leaves the spin at zero: the pair adds 1 to nc and 1 to
    // na, and one electron to each of ealpha and ebeta.
    const int naos_l = block(AOS, true, 0);
    nc += naos_l;
    if (lev > lev_aos) refsym = guga_mult(refsym, ORBSET.symlev[size_t(lev_aos + 1)]);
    const int lev_bos = lev;
    const int nbos_l = block(BOS, true, 2);
    na += nbos_l;
    ealpha += nbos_l, ebeta += nbos_l;
    for (int l = lev_bos + 1; l <= lev; ++l) refsym = guga_mult(refsym, ORBSET.symlev[size_t(l)]);
    block(GVA, true, 0);
    block(GVB, true, 0);

    GUGWFN.nfzc = nfzc_l, GUGWFN.next = next_l, GUGWFN.nmcc = nmcc_l, GUGWFN.nval = nval_l, GUGWFN.ndoc = ndoc_l;
    GUGWFN.nfzv = 0;
    GUGWFN.nalp = nalp_l, GUGWFN.naos = naos_l, GUGWFN.nbos = nbos_l;
    // These three are the a, b and c of the head row: doubly occupied, high-spin and empty levels
    // of the reference. They must add up to the number of levels, which the test below enforces
    // before the table is built.
    ORBSET.nabc[0] = na, ORBSET.nabc[1] = nb, ORBSET.nabc[2] = nc;
    ORBSET.lvext = next_l;
    ORBSET.lvcore = lev_core;
    ORBSET.ncore = ncore;
    // Replaces the provisional orbital count. Core electrons outside the table are included, so
    // these can exceed what the levels alone hold.
    INFOA.na = ealpha;
    INFOA.nb = ebeta;
    if (na + nb + nc != lev) {
        if (master()) {
            fwrite(iw, "(1X,'FATAL ERROR IN DRT CODE...ORBITALS DONT MATCH')");
            fwrite(iw, "(1X,'NORB=',I6,' NA,NB,NC=',3I6)", lev, na, nb, nc);
        }
        abrt();
    }
    ORBSET.norbs = lev;
    // Row levels lie between and around the orbitals, hence one more than there are orbitals.
    ORBSET.nlevs = lev + 1;
    // Both borders of the DOC block share one integer. Borders 5 and 9 give 73733, and paldus
    // recovers 5 as the remainder and 9 as the quotient of a division by 8192. Each border must
    // stay below 8192.
    ORBSET.lvfrm = lev_low + 8192 * lev_high;

    const int eref = 2 * (nfzc_l + nmcc_l + ndoc_l + nbos_l) + nalp_l;
    // The charge the reference implies: with ICH 0 and 10 electrons in INFOA, a reference of 9
    // electrons gives charge 1.
    const int ichg = INFOA.ich + INFOA.ne - eref;
    const int mult = nalp_l + 1;
    if (some) {
        fwrite(iw, "(/1X,'MOLECULAR CHARGE          =',I5)", ichg);
        fwrite(iw, "(1X,'NUMBER OF ALPHA ELECTRONS =',I5)", ealpha);
        fwrite(iw, "(1X,'NUMBER OF  BETA ELECTRONS =',I5)", ebeta);
    }
    const int stsym = istsym != 0 ? istsym : refsym;
    ORBSET.isym = stsym;
    if (master()) fwrite(iw, "(1X)");
    if (g != nullptr) {
        // More than one label can map to the same abelian irrep. A C4V state of irrep 1 matches
        // both A1 and B1, so both are printed and the ambiguity is announced.
        int matched = 0;
        for (const auto& lab : g->labels) {
            if (lab.second != stsym) continue;
            ++matched;
            if (some) fwrite(iw, "(1X,'THE ELECTRONIC STATE IS',I3,'-',A4)", mult, std::string(Lab4(lab.first).sv()));
        }
        if (matched > 1 && some) {
            fwrite(iw, "(1X,'UNABLE TO MAKE AN UNAMBIGUOUS DETERMINATION OF THE ')");
            fwrite(iw, "(1X,'SPATIAL SYMMETRY IN THIS NONABELIAN GROUP.')");
        }
    }
    // A transition run takes its charge and multiplicity from the table, since its states may
    // differ. Other runs must agree with $CONTRL and stop if they do not.
    if (runtyp == "TRANSITN") {
        INFOA.ich = ichg;
        INFOA.mul = mult;
    } else if (ichg != INFOA.ich || mult != INFOA.mul) {
        if (master()) {
            fwrite(iw, "(/1X,'*** ERROR *** INCONSISTENT CHARGE/MULTIPLICITY')");
            fwrite(iw, "(1X,'$CONTRL GAVE ICHARG=',I4,' MULT=',I4)", INFOA.ich, INFOA.mul);
            fwrite(iw, "(1X,'$DRT IMPLIES ICHARG=',I4,' MULT=',I4)", ichg, mult);
        }
        abrt();
    }
    out.mxnint = mxnint;
    out.mxneme = mxneme;
    out.nprt = nprt;
    return out;
}

}  // namespace

// Renumbers irreps in place between two orderings for the three groups where they differ; other
// groups pass through unchanged. In D2H, irreps 2, 5, 3, 8 become 5, 2, 8, 3. The pairs do not
// overlap, so a second call restores the input.
void gajasw(int32_t* irr, int n, const Word8& group) {
    // Both directions are tested in one pass with else-if. Two separate replacements would turn a
    // into b and then straight back into a.
    auto swap = [&](int a, int b) {
        for (int i = 0; i < n; ++i) {
            if (irr[i] == a)
                irr[i] = b;
            else if (irr[i] == b)
                irr[i] = a;
        }
    };
    if (group == "C2H") swap(2, 4);
    if (group == "D2") swap(3, 4);
    if (group == "D2H") {
        swap(2, 5);
        swap(3, 8);
    }
}

namespace {

// One row of the table while it is built: a, b, symmetry, excitation word and the four arcs
// (rows of the level below, counted within that level from 1).
struct Row {
    int32_t a = 0, b = 0, sym = 1, exc = 0;
    int32_t arc[4] = {0, 0, 0, 0};
};

// Rows of each row level (index 1 .. norbs + 1).
using Levels = std::vector<std::vector<Row>>;

void paldus_stop_rows(const char* fmt, int value) {
    if (master()) fwrite(IOFILE.iw, fmt, value);
    abrt();
}

// Relies on abrt ending the run. It serves two callers in paldus: a graph that does not reach the
// tail, where the bottom rows are listed, and a step that was assigned twice, where there is
// nothing to list.
[[noreturn]] void no_valid_tail(const std::vector<Row>* bottom) {
    const int iw = IOFILE.iw;
    if (master()) {
        if (bottom != nullptr) {
            fwrite(iw, "(1X,'  NO VALID TAIL.  LEVNR(1)=',I5)", int(bottom->size()));
            for (const Row& r : *bottom) {
                fwrite(iw, "(3X,' NABC =')");
                fwrite(iw, "(4I15)", r.a, r.b, r.sym, r.exc);
            }
        }
        fwrite(iw, "(1X,'-PALDUS- HAS DECIDED TO GO TO 880')");
        fwrite(iw, "(1X,'THIS MAY MEAN IT IS IMPOSSIBLE TO MAKE CONFIGURATIONS')");
        fwrite(iw, "(1X,'OF THE DESIRED TOTAL SYMMETRY FROM THE SYMMETRY OF')");
        fwrite(iw, "(1X,'YOUR ACTIVE ORBITALS')");
    }
    abrt();
}

// Excitation pair (lo, hi) of a word, and the word of a pair.
void exc_pair(int v, int& lo, int& hi) {
    if (v <= 7)
        lo = hi = v;
    else
        lo = v - 10, hi = v - 9;
}

// The rows of the table, pruned to those with lower walks; nwks out. capacity: the most rows.
Levels paldus(int capacity, int32_t& nwks) {
    const int iw = IOFILE.iw;
    const int norbs = ORBSET.norbs;
    const int low = ORBSET.lvfrm % 8192, high = ORBSET.lvfrm / 8192;
    const int bhead = ORBSET.nabc[1];
    const int iexcit = ORBSET.iexcit;
    // The bound on b that the search grid uses. The two tests that follow stop spaces that would
    // need larger b values than the limits tied to the multiplicity and to 14.
    const int nbmax = bhead + iexcit + 2;
    if (nbmax > INFOA.mul + 15) {
        if (master()) {
            lwrite(iw, "NBMAX CANNOT EXCEED", INFOA.mul + 15);
            lwrite(iw, "NB,IEXCT,NBMAX=", bhead, iexcit, nbmax);
            lwrite(iw, "ACTIVE SPACE IS PROBABLY TOO LARGE");
        }
        abrt();
    }
    if (bhead > 14) {
        if (master()) {
            lwrite(iw, "NB CANNOT EXCEED 14, NB=", bhead);
            lwrite(iw, "ACTIVE SPACE IS PROBABLY TOO LARGE");
        }
        abrt();
    }
    const int extcd = ORBSET.iextcd;
    const bool intact = ORBSET.intact != 0;
    const int lvcore = ORBSET.lvcore, lvext = ORBSET.lvext;
    // One slot beyond norbs + 1 so that row levels can be used as indices from 1; slot 0 stays
    // empty.
    Levels lv(size_t(norbs) + 2);
    Row head;
    head.a = ORBSET.nabc[0];
    head.b = bhead;
    head.sym = ORBSET.isym;
    lv[size_t(norbs + 1)].push_back(head);
    int total = 1;
    for (int k = norbs + 1; k >= 2; --k) {
        const int orb = k - 1;  // the orbital crossed, joining row level k to k - 1
        const int osym = ORBSET.symlev[size_t(orb)];
        const int ocls = ORBSET.clslev[size_t(orb)];
        // Core orbitals are crossed by step 4 alone, so they add levels but no branching.
        const bool core = orb > lvext && orb <= lvcore;
        std::vector<Row>& up = lv[size_t(k)];
        std::vector<Row>& dn = lv[size_t(k - 1)];
        // Row candidates are tried by decreasing a, then decreasing b, so the rows of a level
        // come out in that order; bucket the candidates by (a, b) first.
        const int amax = head.a;
        // The grid of (a, b) is scanned anew for each level, and a candidate is accepted just in
        // its own bucket. A simple loop over parents would find the same rows in another order,
        // and with that other row numbers, arc weights and CSF numbers.
        for (int ap = amax; ap >= 0; --ap) {
            for (int bp = nbmax; bp >= 0; --bp) {
                for (size_t u = 0; u < up.size(); ++u) {
                    Row& par = up[u];
                    // Step 1 leaves the orbital empty, 2 and 3 put one electron in it, 4 puts two.
                    // From (a, b) = (2, 1) they lead to (2, 1), (2, 0), (1, 2) and (1, 1). The
                    // symmetry changes for the single occupations alone, since a pair multiplies
                    // to irrep 1.
                    for (int step = 1; step <= 4; ++step) {
                        if (core && step != 4) continue;
                        Row c;
                        c.a = par.a, c.b = par.b, c.sym = par.sym;
                        if (step == 2) c.b -= 1, c.sym = guga_mult(c.sym, osym);
                        if (step == 3) c.a -= 1, c.b += 1, c.sym = guga_mult(c.sym, osym);
                        if (step == 4) c.a -= 1;
                        if (c.a != ap || c.b != bp) continue;
                        if (c.a < 0 || c.b < 0) continue;
                        // Row level k - 1 has k - 2 orbitals beneath it, and those not accounted
                        // for by a and b are empty, a number that cannot be negative. Steps 1 and
                        // 3 use up one of the empty orbitals; steps 2 and 4 leave their number as
                        // it was.
                        if ((step == 1 || step == 3) && (k - 1) - 1 - c.a - c.b < 0) continue;
                        if (step == 3 && c.b > nbmax) continue;
                        int plo = 0, phi = 0;
                        exc_pair(par.exc, plo, phi);
                        if (extcd == 0) {
                            // 2a + b is the number of electrons still to be placed below. What
                            // exceeds the reference count there has been excited downwards. With 6
                            // electrons against 4 in the reference the excitation is 2, allowed
                            // when IEXCIT is 2 and no excitation is already on record in plo,
                            // which stays 0 without INTACT.
                            if ((2 * c.a + c.b) - ORBSET.nelev[size_t(orb)] > iexcit - plo) continue;
                        } else if (k - 1 == lvcore + 1) {
                            // Tested once, on the row just above the core. The levels beneath hold
                            // two electrons for each core orbital plus at most extcd in the
                            // externals: 3 core orbitals with SOCI allow 8.
                            if (2 * c.a + c.b > extcd + 2 * (lvcore - lvext)) continue;
                        }
                        // With INTACT the row also remembers how many excitations the open shells
                        // have cost so far, as a range from lo to hi. The word takes part in the
                        // comparison of rows, so walks with different histories stay on separate
                        // rows until the word is reset.
                        if (intact) {
                            int lo = plo, hi = phi;
                            if (ocls == ALP) {
                                if (step == 3 || step == 4) lo += 1;
                            } else if (ocls == AOS) {
                                // BOS levels lie above AOS levels and are crossed first, with a
                                // definite count. On an AOS level the cost can be ambiguous, and
                                // lo becomes the smaller of two estimates. Coming in with 1 and
                                // taking step 4 gives lop 2, m 3 and hi 3, so the range is (2, 3),
                                // stored as 12.
                                int lop = hi, m = lo;
                                if (step == 1) {
                                    lop = hi, m = lo;
                                } else if (step == 2) {
                                    lop = hi, m = lo + 1, hi = hi + 1;
                                } else if (step == 3) {
                                    lop = hi + ((c.b - hi - 1 > bhead) ? 1 : 0), m = lo + 1, hi = hi + 1;
                                } else {
                                    lop = hi + 1, m = lo + 2, hi = hi + 2;
                                }
                                lo = std::min(lop, m);
                            } else if (ocls == BOS) {
                                if (step == 2 || step == 4) lo += 1;
                                hi = lo;
                            }
                            if (lo > iexcit) continue;
                            // The word has room for a single count or two neighbouring ones, so a
                            // wider range cannot be stored.
                            if (hi - lo > 1) {
                                if (master()) fwrite(iw, "(1X,' ERROR IN PALDUS')");
                                abrt();
                            }
                            int word = (hi - lo == 1 && lo <= 7) ? lo + 10 : lo;
                            // Below the DOC block the open-shell count is cleared, keeping just
                            // the mark of a two-valued range. Rows that differed in the count
                            // alone now merge, and the tail can be reached, as it demands the word
                            // 0.
                            if (k - 1 == low + 1) word = word <= 7 ? 0 : 10;
                            // On leaving the open shells for the DOC block a two-valued word falls
                            // to its lower count, for instance 12 to 2.
                            if (k - 1 == high + 1 && word > 7) word -= 10;
                            c.exc = word;
                        }
                        int found = 0;
                        // An equal row already on this level is shared, which is what makes the
                        // table compact. Its position is kept from 1 because 0 means no arc.
                        for (size_t r = 0; r < dn.size(); ++r)
                            if (dn[r].a == c.a && dn[r].b == c.b && dn[r].sym == c.sym && dn[r].exc == c.exc) {
                                found = int(r) + 1;
                                break;
                            }
                        if (found == 0) {
                            if (dn.size() >= 500)
                                paldus_stop_rows("(1X,'  TOO MANY ROWS AT LEVEL',I5,' (MAX IS 500)')", k - 1);
                            // total includes the head row and is compared before the new row is
                            // added, so the table does not grow beyond capacity.
                            if (total >= capacity) paldus_stop_rows("(1X,'  TOO MANY ROWS.  MAXIMUM IS',I8)", capacity);
                            dn.push_back(c);
                            ++total;
                            found = int(dn.size());
                        }
                        // A step from a given parent fits one (a, b) bucket and so is set once. A
                        // second assignment means that the graph is inconsistent.
                        if (par.arc[step - 1] != 0) no_valid_tail(nullptr);
                        par.arc[step - 1] = found;
                    }
                }
            }
        }
    }
    // The tail: a = b = 0, symmetry 1, excitation word 0.
    std::vector<Row>& bot = lv[1];
    int ntail = 0, tail = 0;
    for (size_t r = 0; r < bot.size(); ++r)
        if (bot[r].a == 0 && bot[r].b == 0 && bot[r].sym == 1 && bot[r].exc == 0) ++ntail, tail = int(r) + 1;
    if (ntail > 1) {
        if (master()) fwrite(iw, "(1X,'  DUPLICATE GRAPH TAILS')");
        abrt();
    }
    if (ntail == 0) no_valid_tail(&bot);

    // Lower walks from the bottom; rows without any are dropped and the arcs above renumbered.
    std::vector<std::vector<int64_t>> nl(size_t(norbs) + 2);
    {
        // The bottom level is cut down to the tail alone, now row 1. Arcs from the level above
        // that led to another bottom row are cleared in the same move, otherwise they would point
        // to rows that no longer exist.
        std::vector<Row> keep = {bot[size_t(tail - 1)]};
        bot.swap(keep);
        nl[1] = {1};
        for (Row& p : lv[2])
            for (int s = 0; s < 4; ++s) p.arc[s] = p.arc[s] == tail ? 1 : 0;
    }
    for (int k = 2; k <= norbs + 1; ++k) {
        std::vector<Row>& rows = lv[size_t(k)];
        std::vector<int64_t> cnt(rows.size(), 0);
        for (size_t r = 0; r < rows.size(); ++r)
            for (int s = 0; s < 4; ++s) {
                const int t = rows[r].arc[s];
                if (t > 0) cnt[r] += nl[size_t(k - 1)][size_t(t - 1)];
            }
        // Survivors keep their order; the arcs of the level above follow them.
        std::vector<int> newidx(rows.size(), 0);
        std::vector<Row> kept;
        std::vector<int64_t> keptn;
        for (size_t r = 0; r < rows.size(); ++r)
            if (cnt[r] > 0) {
                kept.push_back(rows[r]);
                keptn.push_back(cnt[r]);
                newidx[r] = int(kept.size());
            }
        rows.swap(kept);
        nl[size_t(k)] = keptn;
        // The head level has no level above it whose arcs would need the new positions.
        if (k <= norbs) {
            for (Row& p : lv[size_t(k + 1)])
                for (int s = 0; s < 4; ++s)
                    if (p.arc[s] > 0) p.arc[s] = newidx[size_t(p.arc[s] - 1)];
        }
    }
    if (lv[size_t(norbs + 1)].empty()) no_valid_tail(&bot);
    // The head is the single row of its level, so its lower walks are the complete walks, one for
    // each CSF.
    const int64_t w = nl[size_t(norbs + 1)][0];
    if (w > INT32_MAX) {
        if (master()) lwrite(iw, "THE DISTINCT ROW TABLE HAS TOO MANY WALKS:", w);
        abrt();
    }
    nwks = int32_t(w);
    return lv;
}

}  // namespace

namespace {

// The final table from the rows of each level: numbering from the head, absolute arcs, lower
// and upper walks, arc weights and the indexing array of the walks.
void drtind(const Levels& lv, int32_t nwks, DrtTables& d, bool detail) {
    const int iw = IOFILE.iw;
    const int norbs = ORBSET.norbs;
    int nrows = 0;
    for (int k = norbs + 1; k >= 1; --k) {
        // The number of rows on the levels above, so that row i of level k has the absolute number
        // nrow0[k] + i.
        ORBSET.nrow0[size_t(k)] = nrows;
        ORBSET.nrowl[size_t(k)] = int32_t(lv[size_t(k)].size());
        nrows += int(lv[size_t(k)].size());
    }
    d.norbs = norbs;
    d.nrows = nrows;
    d.nwks = nwks;
    d.a.assign(size_t(nrows) + 1, 0);
    d.b.assign(size_t(nrows) + 1, 0);
    d.isym.assign(size_t(nrows) + 1, 0);
    std::vector<int32_t> exc(size_t(nrows) + 1, 0);
    d.arc.assign(size_t(4) * nrows + 1, 0);
    d.y.assign(size_t(4) * nrows + 1, 0);
    d.nlwks.assign(size_t(nrows) + 1, 0);
    d.nuwks.assign(size_t(nrows) + 1, 0);
    d.puwk.assign(size_t(nrows) + 1, 0);
    for (int k = norbs + 1; k >= 1; --k) {
        const auto& rows = lv[size_t(k)];
        for (size_t i = 0; i < rows.size(); ++i) {
            const int r = ORBSET.nrow0[size_t(k)] + int(i) + 1;
            d.a[size_t(r)] = rows[i].a, d.b[size_t(r)] = rows[i].b, d.isym[size_t(r)] = rows[i].sym;
            exc[size_t(r)] = rows[i].exc;
            for (int s = 1; s <= 4; ++s)
                if (rows[i].arc[s - 1] > 0) d.arcs(r, s) = rows[i].arc[s - 1] + ORBSET.nrow0[size_t(k - 1)];
        }
    }
    // Lower walks from the tail up, and the arc weights.
    d.nlwks[size_t(nrows)] = 1;
    // Descending row numbers guarantee that the rows below are finished first. The sum fits 32
    // bits: a kept row can be reached from the head, so it has no more lower walks than the nwks
    // that paldus checked.
    for (int r = nrows - 1; r >= 1; --r) {
        int64_t n = 0;
        for (int s = 1; s <= 4; ++s)
            if (d.arcs(r, s) > 0) n += d.nlwks[size_t(d.arcs(r, s))];
        d.nlwks[size_t(r)] = int32_t(n);
    }
    for (int r = 1; r <= nrows; ++r) {
        int32_t w = 0;
        for (int s = 1; s <= 4; ++s) {
            // The weight of a step is the number of walks through the smaller steps of the same
            // row. Lower walk counts of 3, none, 2 and 1 for steps 1 to 4 give weights 0, 3, 3 and
            // 5. Summed along a walk the weights give a distinct number from 0 to nwks - 1.
            // Missing arcs get a weight too, which is not used.
            d.y[size_t(s - 1) * nrows + r] = w;
            if (d.arcs(r, s) > 0) w += d.nlwks[size_t(d.arcs(r, s))];
        }
    }
    // Upper walks from the head down; the smallest step number, then the last parent, fixes the
    // index base of a row.
    d.nuwks[1] = 1;
    d.puwk[1] = 1;
    for (int k = norbs + 1; k >= 2; --k) {
        const int r0 = ORBSET.nrow0[size_t(k)] + 1, r1 = ORBSET.nrow0[size_t(k)] + ORBSET.nrowl[size_t(k)];
        for (int s = 1; s <= 4; ++s) {
            // Rows whose base was set during this step. They may be overwritten by a later parent
            // of the same step, while rows reached by an earlier step keep theirs. A base is at
            // least 1, so 0 can serve as the mark for not yet set.
            std::vector<int32_t> newbase;
            for (int u = r0; u <= r1; ++u) {
                const int r = d.arcs(u, s);
                if (r <= 0) continue;
                d.nuwks[size_t(r)] += d.nuwks[size_t(u)];
                if (d.puwk[size_t(r)] == 0 || std::find(newbase.begin(), newbase.end(), r) != newbase.end()) {
                    // The base of the parent plus the weight of the arc. The head starts from 1,
                    // so the base is the lexical number, counted from 1, of the chosen upper walk
                    // continued by the first lower walk.
                    d.puwk[size_t(r)] = d.puwk[size_t(u)] + d.y[size_t(s - 1) * nrows + u];
                    if (std::find(newbase.begin(), newbase.end(), r) == newbase.end()) newbase.push_back(r);
                }
            }
        }
    }
    if (detail) {
        fwrite(iw, "(/1X,'THE DISTINCT ROW TABLE')");
        fwrite(iw, "(/1X,' I   J      A  B  C   SYM T      K0 K1 K2 K3',5X,'NLWKS    NUWKS     PUWK')");
        for (int k = norbs + 1; k >= 1; --k) {
            for (int i = 1; i <= ORBSET.nrowl[size_t(k)]; ++i) {
                const int r = ORBSET.nrow0[size_t(k)] + i;
                int kk[4];
                for (int s = 1; s <= 4; ++s)
                    kk[s - 1] = d.arcs(r, s) > 0 ? d.arcs(r, s) - ORBSET.nrow0[size_t(k - 1)] : 0;
                fwrite(iw, "(47X,2I4,4X,3I3,3X,I2,1X,I2,5X,4I3,2X,3I9)", r, i, d.a[size_t(r)], d.b[size_t(r)],
                       k - 1 - d.a[size_t(r)] - d.b[size_t(r)], d.isym[size_t(r)], exc[size_t(r)], kk[0], kk[1], kk[2],
                       kk[3], d.nlwks[size_t(r)], d.nuwks[size_t(r)], d.puwk[size_t(r)]);
            }
            if (k > 1) fwrite(iw, "(1X,'  ORBITAL',I3,'  SYM ',I2)", k - 1, ORBSET.symlev[size_t(k - 1)]);
        }
    }
    if (PAR.maswrk && detail) {
    }

    // The walks numbered in the order of a climb from the tail, the rows above tried from the
    // last to the first: the upper walks of a row with a fixed lower part are consecutive.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> parents(size_t(nrows) + 1);  // (row, step)
    for (int u = nrows; u >= 1; --u)
        for (int s = 1; s <= 4; ++s)
            if (d.arcs(u, s) > 0) parents[size_t(d.arcs(u, s))].push_back({u, s});
    // Maps lexical index to CSF number, both from 1. The walks have distinct lexical sums covering
    // 0 to nwks - 1, so the climb fills every slot once and the array is a permutation.
    d.index.assign(size_t(nwks) + 1, 0);
    {
        // Stack of (row, next parent position, lexical sum so far).
        struct Frame {
            int32_t row;
            size_t next;
            int64_t lex;
        };
        std::vector<Frame> st;
        st.push_back({nrows, 0, 0});
        int32_t number = 0;
        while (!st.empty()) {
            // The reference is dead once the stack grows or shrinks, since push_back may move the
            // frames. Everything taken from f has to be read before the push or pop of the same
            // turn, as lex is below.
            Frame& f = st.back();
            // Row 1 is the head, so the walk is complete and receives the next CSF number.
            if (f.row == 1) {
                d.index[size_t(f.lex + 1)] = ++number;
                st.pop_back();
                continue;
            }
            const auto& ps = parents[size_t(f.row)];
            if (f.next >= ps.size()) {
                st.pop_back();
                continue;
            }
            // The position is advanced before the push, so the frame goes on with the next parent
            // when control returns to it.
            const auto [u, s] = ps[f.next++];
            const int64_t lex = f.lex + d.y[size_t(s - 1) * nrows + u];
            st.push_back({u, 0, lex});
        }
    }
    if (detail) {
        fwrite(iw, "(/1X,'INDEXING ARRAY')");
        for (int i = 1; i <= nwks; i += 10) {
            std::vector<int32_t> v;
            for (int j = i; j <= std::min(nwks, i + 9); ++j) v.push_back(j), v.push_back(d.index[size_t(j)]);
            fwrite(iw, "(1X,10(I7,I7))", v);
        }
    }
}

// Integral addressing: offsets of each level pair, of the third and fourth index, the groups of
// pairs and the blocks the loop generator works through.
void drtsym(DrtTables& d, int64_t free, bool some, bool detail, int32_t& mxnint) {
    const int iw = IOFILE.iw;
    const int norbs = d.norbs, nsym = d.nsym;
    const int npair = norbs * (norbs + 1) / 2;
    d.kadd.assign(size_t(nsym) * norbs + 1, 0);
    d.ladd.assign(size_t(nsym) * norbs + 1, 0);
    d.ijadd.assign(size_t(npair) + 1, 0);
    d.ijgrp.assign(size_t(npair) + 1, 0);
    std::vector<int64_t> nints(size_t(npair) + 1, 0), rowtot(size_t(norbs) + 1, 0);
    int64_t total = 0;
    auto sym = [&](int l) { return ORBSET.symlev[size_t(l)]; };
    for (int i = 1; i <= norbs; ++i) {
        for (int j = 1; j <= i; ++j) {
            const int s = guga_mult(sym(i), sym(j));
            int64_t n = 0;
            for (int k = 1; k <= j; ++k) {
                // The offset of k depends on the pair through its symmetry s alone, so pairs of
                // equal symmetry share one entry. The test confirms that a second pair arrives at
                // the same number; 0 doubles as not yet set. An integral address is then the sum
                // of ijadd, kadd and ladd.
                int32_t& ka = d.kadd[size_t(s - 1) * norbs + k];
                if (ka != 0 && ka != n) {
                    if (master()) fwrite(iw, "(1X,' SYMMETRY PROBLEMS WITH K',/,1X,10I10)", i, j, k, s, ka, int(n));
                    abrt();
                }
                ka = int32_t(n);
                const int t = guga_mult(s, sym(k));
                int64_t m = 0;
                for (int l = 1; l <= k; ++l) {
                    int32_t& la = d.ladd[size_t(t - 1) * norbs + l];
                    if (la != 0 && la != m) {
                        if (master())
                            fwrite(iw, "(1X,' SYMMETRY PROBLEMS WITH L',/,1X,10I10)", i, j, k, l, t, la, int(m));
                        abrt();
                    }
                    la = int32_t(m);
                    // Levels l < k take three places and l = k takes two. The case k = l = j is
                    // left out unless i is equal as well. It is the last term of its pair, so it
                    // shifts no shared offset. Two levels of irrep 1 give 2 places for pair (1,1),
                    // 0 for (2,1) and 7 for (2,2), 9 in total.
                    if (sym(l) == t && (l != j || l == i)) m += k == l ? 2 : 3;
                }
                n += m;
            }
            // Pairs with j <= i are numbered row by row from 1; i = 3, j = 2 is pair 5. The same
            // formula is used for ijadd and ijgrp.
            const int p = i * (i - 1) / 2 + j;
            nints[size_t(p)] = n;
            if (n > free) {
                if (master()) fwrite(iw, "(1X,' NIPGRP IS TOO SMALL',/,1X,6I10)", i, j, int(n), int(free), 0, 0);
                abrt();
            }
            rowtot[size_t(i)] += n;
            total += n;
        }
    }
    int64_t rowmax = 0;
    for (int i = 1; i <= norbs; ++i) rowmax = std::max(rowmax, rowtot[size_t(i)]);
    // A group has to hold all pairs of one level i. A smaller MXNINT is raised silently, and the
    // packing loop needs this: a row that fits nowhere is sure to fit a new, empty group.
    if (mxnint < rowmax + 20) mxnint = int32_t(rowmax + 20);
    if (mxnint > free) {
        if (master()) {
            fwrite(iw, "(1X,'NOT ENOUGH MEMORY FOR INTEGRAL GROUP BUFFER.')");
            fwrite(iw, "(1X,'NIPGRP AND MXNINT =',2I10)", int(std::min<int64_t>(free, INT32_MAX)), mxnint);
        }
        abrt();
    }
    const int64_t len = mxnint;
    std::vector<int64_t> fill;
    // Best-fit packing, from the top level down. A row goes to the fullest group that still has
    // room for it. With length 100, fills of 60 and 30 and a row of 35, the slacks are 5 and 35
    // and the first group is taken. Among equal slacks the later group wins.
    for (int i = norbs; i >= 1; --i) {
        int64_t demand = rowtot[size_t(i)];
        int j = 1;
        while (j <= i) {
            int pick = -1;
            int64_t best = 0;
            for (size_t g = 0; g < fill.size(); ++g) {
                const int64_t slack = len - fill[g] - demand;
                if (slack >= 0 && (pick < 0 || slack <= best)) pick = int(g), best = slack;
            }
            if (pick < 0) {
                if (fill.size() >= 200) {
                    if (master())
                        fwrite(iw, "(1X,' THERE ARE TOO MANY INTEGRAL BLOCKS',/,1X,6I10)", i, j, 200, 0, 0, 0);
                    abrt();
                }
                fill.push_back(0);
                pick = int(fill.size()) - 1;
            }
            for (; j <= i; ++j) {
                const int p = i * (i - 1) / 2 + j;
                if (fill[size_t(pick)] + nints[size_t(p)] > len) {
                    demand -= fill[size_t(pick)];
                    break;
                }
                // The start of the pair within its group, taken before the fill is advanced. Group
                // numbers are stored from 1, whereas fill counts from 0.
                d.ijadd[size_t(p)] = int32_t(fill[size_t(pick)]);
                d.ijgrp[size_t(p)] = pick + 1;
                fill[size_t(pick)] += nints[size_t(p)];
                demand -= nints[size_t(p)];
            }
        }
    }
    const int ngroup = int(fill.size());
    d.blki.assign(201, 0);
    d.blkjmn.assign(201, 0);
    d.blkjmx.assign(201, 0);
    // A block is a run of neighbouring j for one i inside one group. The blocks are listed group
    // by group, so a reader that follows them finishes one integral group before it needs the
    // next. The arrays hold 200 blocks from index 1 and go to the file at that fixed length.
    int nblock = 0;
    for (int g = 1; g <= ngroup; ++g) {
        for (int i = norbs; i >= 1; --i) {
            int j = 1;
            while (j <= i) {
                while (j <= i && d.ijgrp[size_t(i * (i - 1) / 2 + j)] != g) ++j;
                if (j > i) break;
                const int j0 = j;
                while (j <= i && d.ijgrp[size_t(i * (i - 1) / 2 + j)] == g) ++j;
                if (++nblock > 200) {
                    if (master()) fwrite(iw, "(1X,' NEXT IS TOO LARGE',/,1X,6I10)", i, j0, g, nblock, 0, 0);
                    abrt();
                }
                d.blki[size_t(nblock)] = i, d.blkjmn[size_t(nblock)] = j0, d.blkjmx[size_t(nblock)] = j - 1;
            }
        }
    }
    int32_t glen = mxnint;
    // A single group needs no more room than the integrals themselves, so the buffer length
    // shrinks to the total.
    if (ngroup == 1) glen = int32_t(total);
    d.ngroup = ngroup;
    d.nblock = nblock;
    d.mxnint = glen;
    d.nintot = int32_t(total);
    if (some) {
        fwrite(iw, "(/1X,' TOTAL NUMBER OF INTEGRALS = ',I10)", int(total));
        fwrite(iw, "(1X,' NUMBER OF INTEGRALS/GROUP = ',I10)", glen);
        fwrite(iw, "(1X,' NUMBER OF INTEGRAL GROUPS = ',I10)", ngroup);
    }
    if (ngroup > 5) {
        if (master()) {
            fwrite(iw, "(/1X,'**** THERE ARE TOO MANY INTEGRAL GROUPS ****')");
            fwrite(iw, "(1X,'PLEASE ENTER MXNINT=',I7,' IN $DRT TO REDUCE THE')",
                   int(int64_t(glen) * ((ngroup - 1) / 5 + 1)));
            fwrite(iw, "(1X,'NUMBER OF INTEGRAL GROUPS TO FIVE OR LESS.')");
        }
        abrt();
    }
    if (detail) {
        fwrite(iw, "(/1X,'INTEGRAL GROUPING BREAKDOWN')");
        fwrite(iw, "(1X,'   NEXT GROUP    I   JMIN  JMAX     NINTS     IJADD')");
        for (int b = 1; b <= nblock; ++b) {
            const int i = d.blki[size_t(b)];
            int64_t n = 0;
            for (int j = d.blkjmn[size_t(b)]; j <= d.blkjmx[size_t(b)]; ++j) n += nints[size_t(i * (i - 1) / 2 + j)];
            const int p = i * (i - 1) / 2 + d.blkjmn[size_t(b)];
            fwrite(iw, "(1X,I7,I6,I5,2I6,2I10)", b, d.ijgrp[size_t(p)], i, d.blkjmn[size_t(b)], d.blkjmx[size_t(b)],
                   int(n), d.ijadd[size_t(p)]);
        }
        fwrite(iw, "(/1X,'  IORB',8X,'  KADD',40X,'  LADD',40X,'  SYM')");
        for (int k = 1; k <= norbs; ++k) {
            std::vector<int32_t> v;
            v.push_back(k);
            for (int s = 1; s <= nsym; ++s) v.push_back(d.kadd[size_t(s - 1) * norbs + k]);
            for (int s = 1; s <= nsym; ++s) v.push_back(d.ladd[size_t(s - 1) * norbs + k]);
            v.push_back(ORBSET.symlev[size_t(k)]);
            fwrite(iw, "(1X,I6,17I6)", v);
        }
    }
}

// Writes one record whose length is given in bytes. read_ints asks for the same length on the way
// back, so the element counts of the two sides must agree.
void write_ints(int unit, const int32_t* v, int64_t n) { sqwrit_parts(unit, {{v, int64_t(sizeof(int32_t)) * n}}); }

// A record that cannot be read ends the run, so callers use the array without testing a status.
void read_ints(int unit, int32_t* v, int64_t n) {
    if (!sqread_parts(unit, {{v, int64_t(sizeof(int32_t)) * n}})) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", unit, PAR.me, int(n));
        abrt();
    }
}

}  // namespace

namespace {

// The table of the orbital levels in ORBSET, written to DRTFILE.
void drt_build(int32_t print, const Ordered& ord) {
    const int iw = IOFILE.iw;
    const bool some = print != -5 && print != -23 && master();
    const bool detail = print > 0 && master();
    // Row capacity from the free pool, nine words a row.
    const int64_t free = gotfm();
    // Bounds the rows by the memory at hand: 9000 free words give 998 rows. At least 1 is kept, so
    // the head row fits and paldus itself reports a shortage.
    const int64_t cap = std::max<int64_t>(free / 9 - 2, 1);
    if (detail) fwrite(iw, "(/1X,'CONSTRUCT BASIC DISTINCT ROW TABLE')");
    int32_t nwks = 0;
    const Levels lv = paldus(int(std::min<int64_t>(cap, INT32_MAX)), nwks);

    DrtTables d;
    d.nmo = ORBSET.nmo;
    d.nsym = ORBSET.nsym;
    if (detail) fwrite(iw, "(/1X,'CONSTRUCT INDEXING ARRAY AND OTHER -DRT- ARRAYS')");
    drtind(lv, nwks, d, detail);
    if (some) {
        fwrite(iw, "(/1X,'THE DISTINCT ROW TABLE HAS',I10,' ROWS.')", d.nrows);
        fwrite(iw, "(1X,' THE WAVEFUNCTION CONTAINS',I10,' WALKS (CSF-S).')", d.nwks);
    }
    // Needs the finished indexing array, so it cannot move ahead of drtind. Check runs skip the
    // listing.
    if (ord.nprt >= 2 && !(RUNOPT.exetyp == "CHECK")) guga_print_csfs(d, ord.nprt);
    if (detail) fwrite(iw, "(/1X,'CONSTRUCT INTEGRAL ADDRESSING ARRAYS')");
    // The words the table itself takes; what is left bounds one integral group.
    const int64_t words =
        (int64_t(d.nrows) * 13 + d.nwks + int64_t(d.norbs) * (d.norbs + 1) * 2 + int64_t(d.nsym) * d.norbs * 2 + 800) /
            2 +
        1;
    // A copy, because drtsym may raise it; the length that counts afterwards is d.mxnint.
    int32_t mxnint = ord.mxnint;
    drtsym(d, std::max<int64_t>(free - words, 1), some, detail, mxnint);

    // The flag is changed for the opening and writing of the files in a parallel run and put back
    // at the end. A return added in between would leave the changed setting to the rest of the
    // program.
    const int32_t dsk = PAR.dskwrk;
    if (PAR.goparr()) PAR.dskwrk = 1;
    CIFILS.mxneme = ord.mxneme;
    const int64_t npair = int64_t(d.norbs) * (d.norbs + 1) / 2;
    const int64_t nintmx = INTFIL.nintmx;
    // The four lengths serve the printed report alone; the records below are written with their
    // own lengths.
    const int64_t l1 =
        std::max({int64_t(200), 4 * int64_t(d.nrows), int64_t(d.nwks), int64_t(1), npair, int64_t(d.nsym) * d.norbs});
    const int64_t l2 = std::max<int64_t>(22, d.nwks);
    const int64_t l3 =
        std::max({2 * int64_t(ord.mxneme) + 1, int64_t(d.mxnint), npair, 2 * nintmx + 1, int64_t(d.nwks)});
    const int64_t l4 = std::max({3 * int64_t(ord.mxneme) + 1, int64_t(d.mxnint), npair, 2 * nintmx + 1});
    seqopn(CIFILS.nft11, "DRTFILE", "UNKNOWN", false, "UNFORMATTED");
    seqopn(CIFILS.nft12, "CIVECTR", "UNKNOWN", false, "UNFORMATTED");
    seqopn(CIFILS.nft14, "CIINTS", "UNKNOWN", false, "UNFORMATTED");
    seqopn(CIFILS.nft15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    seqopn(CIFILS.nft16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
    if (some) {
        fwrite(iw, "(/1X,'MAXIMUM RECORD SIZES ARE',I8,' FOR UNIT',I3,I8,' FOR UNIT',I3)", int(l1), CIFILS.nft11,
               int(l2), CIFILS.nft12);
        fwrite(iw, "(25X,I8,' FOR UNIT',I3,I8,' FOR UNIT',I3)", int(l3), CIFILS.nft15, int(l4), CIFILS.nft16);
    }
    const int u = CIFILS.nft11;
    seqrew(u);
    // Where the unit does no output the records are not assembled at all, yet the rewinds around
    // them are still called.
    if (unit_does_io(u)) {
        // The first record carries the sizes that read_drt needs to read the rest, in the same
        // order there. lev1 and mxneme come from ord, since d does not get them while the table is
        // built.
        const int32_t hdr[12] = {d.nmo,      d.norbs, d.nsym,        d.nrows,       d.nwks,        ord.lev1,
                                 ord.mxneme, 1,       ORBSET.iexcit, ORBSET.iextcd, ORBSET.intact, ORBSET.ncore};
        write_ints(u, hdr, 12);
        double lab[10];
        // The eight characters are copied bit for bit into a double. They are text in the storage
        // of a number and must not be used in arithmetic.
        for (int k = 0; k < 10; ++k) std::memcpy(&lab[k], ord.label[size_t(k)].c, 8);
        sqwrit(u, lab, 10);
        // Arrays are used from index 1, so slot 0 is skipped on writing. The four level arrays go
        // out at the full MXORB_DRT length, independent of the number of orbitals in use.
        write_ints(u, ORBSET.levlmo.data() + 1, MXORB_DRT);
        write_ints(u, ORBSET.symlev.data() + 1, MXORB_DRT);
        write_ints(u, ORBSET.nrowl.data() + 1, MXORB_DRT);
        write_ints(u, ORBSET.nrow0.data() + 1, MXORB_DRT);
        write_ints(u, d.a.data() + 1, d.nrows);
        write_ints(u, d.b.data() + 1, d.nrows);
        write_ints(u, d.isym.data() + 1, d.nrows);
        write_ints(u, d.nlwks.data() + 1, d.nrows);
        write_ints(u, d.nuwks.data() + 1, d.nrows);
        write_ints(u, d.puwk.data() + 1, d.nrows);
        write_ints(u, d.index.data() + 1, d.nwks);
        write_ints(u, d.arc.data() + 1, 4 * int64_t(d.nrows));
        write_ints(u, d.y.data() + 1, 4 * int64_t(d.nrows));
        const int32_t r16[4] = {d.ngroup, d.nblock, d.mxnint, d.nintot};
        write_ints(u, r16, 4);
        write_ints(u, d.ijadd.data() + 1, npair);
        write_ints(u, d.ijgrp.data() + 1, npair);
        write_ints(u, d.kadd.data() + 1, int64_t(d.nsym) * d.norbs);
        write_ints(u, d.ladd.data() + 1, int64_t(d.nsym) * d.norbs);
        write_ints(u, d.blki.data() + 1, 200);
        write_ints(u, d.blkjmn.data() + 1, 200);
        write_ints(u, d.blkjmx.data() + 1, 200);
    }
    seqrew(u);
    PAR.dskwrk = dsk;
    if (some) {
        fwrite(iw, "(/1X,' ...... END OF -DRT- GENERATION ...... ')");
        texit(2, 2);
    }
}

}  // namespace

// The entry for tables defined by input: ordorb turns the $DRT or $CIDRT group into levels, and
// drt_build makes the table from them and writes the file. With print -23 the second half is
// skipped, so the orbital counts are set but DRTFILE is not touched and mxneme in CIFILS stays 0.
void drtgen(int32_t print, const Word8& group) {
    const int iw = IOFILE.iw;
    const bool some = print != -5 && print != -23 && master();
    if (some) fwrite(iw, "(/5X,23('-'),/5X,'GUGA DISTINCT ROW TABLE',/5X,28('-'))");
    CIFILS.mxneme = 0;
    const Ordered ord = ordorb(print, group);
    if (print == -23) return;
    drt_build(print, ord);
}

// The entry for a caller that has filled ORBSET itself. No input is read and none of the checks of
// ordorb are made, so the level symmetries and classes, reference electron counts, head values,
// borders and excitation limits must already be consistent. INFOA.mul is needed too, for the limit
// on b.
void guga_drt_from_orbset(int32_t print, int32_t nprt, int32_t mxnint, int32_t mxneme, int32_t lev1) {
    Ordered ord;
    ord.lev1 = lev1;
    ord.mxnint = mxnint;
    ord.mxneme = mxneme;
    ord.nprt = nprt;
    for (auto& w : ord.label) w = Word8("");
    ord.label[0] = Word8("LEVELS");
    drt_build(print, ord);
}

// Mirrors the writing in drt_build record by record; a record added, removed or resized on one
// side must be changed on the other. The result also holds the level arrays that drt_build writes
// from ORBSET, so users of d do not need ORBSET for them. The unit is rewound before and after.
void read_drt(int unit, DrtTables& d) {
    seqrew(unit);
    int32_t hdr[12];
    read_ints(unit, hdr, 12);
    d.nmo = hdr[0], d.norbs = hdr[1], d.nsym = hdr[2], d.nrows = hdr[3], d.nwks = hdr[4], d.lev1 = hdr[5];
    d.mxneme = hdr[6], d.ione = hdr[7], d.iexcit = hdr[8], d.iextcd = hdr[9], d.intact = hdr[10], d.ncore = hdr[11];
    d.label.assign(10, 0.0);
    int64_t ten = 10;
    sqread(unit, d.label.data(), ten);
    // Restores the layout with an unused slot 0, so that the indices from 1 used while building
    // stay valid.
    auto rd = [&](std::vector<int32_t>& v, int64_t n) {
        v.assign(size_t(n) + 1, 0);
        read_ints(unit, v.data() + 1, n);
    };
    rd(d.levlmo, MXORB_DRT);
    rd(d.symlev, MXORB_DRT);
    rd(d.nrowl, MXORB_DRT);
    rd(d.nrow0, MXORB_DRT);
    rd(d.a, d.nrows);
    rd(d.b, d.nrows);
    rd(d.isym, d.nrows);
    rd(d.nlwks, d.nrows);
    rd(d.nuwks, d.nrows);
    rd(d.puwk, d.nrows);
    rd(d.index, d.nwks);
    rd(d.arc, 4 * int64_t(d.nrows));
    rd(d.y, 4 * int64_t(d.nrows));
    int32_t r16[4];
    read_ints(unit, r16, 4);
    // These four must be known before the addressing arrays are used, but their lengths below come
    // from the first record: pairs of levels, irreps times levels, and the fixed 200 blocks.
    d.ngroup = r16[0], d.nblock = r16[1], d.mxnint = r16[2], d.nintot = r16[3];
    const int64_t npair = int64_t(d.norbs) * (d.norbs + 1) / 2;
    rd(d.ijadd, npair);
    rd(d.ijgrp, npair);
    rd(d.kadd, int64_t(d.nsym) * d.norbs);
    rd(d.ladd, int64_t(d.nsym) * d.norbs);
    rd(d.blki, 200);
    rd(d.blkjmn, 200);
    rd(d.blkjmx, 200);
    seqrew(unit);
}

// Returns the step of every level for each CSF: out[csf - 1][level - 1] is a value from 1 to 4.
// The weights are added from the head down here and from the tail up in drtind, with the same sum,
// so the same indexing array applies. The result takes nwks times norbs bytes plus the vectors
// themselves.
std::vector<std::vector<int8_t>> drt_csfs(const DrtTables& d) {
    // Every walk from the head with its lexical index; CSF number from the indexing array.
    std::vector<std::vector<int8_t>> out(size_t(d.nwks));
    std::vector<int8_t> steps(size_t(d.norbs) + 1, 0);
    struct Frame {
        int32_t row;
        int step;
        int64_t lex;
    };
    std::vector<Frame> st;
    st.push_back({1, 0, 0});
    while (!st.empty()) {
        Frame& f = st.back();
        // The depth of the stack gives the level. With 3 orbitals the head frame alone means level
        // 3, and four frames mean level 0, where the tail has been reached and the walk is
        // complete.
        const int level = d.norbs - int(st.size()) + 1;  // orbital level below this row
        if (level == 0) {
            const int csf = d.index[size_t(f.lex + 1)];
            out[size_t(csf - 1)] = std::vector<int8_t>(steps.begin() + 1, steps.end());
            st.pop_back();
            continue;
        }
        // A frame starts at step 0 and is advanced on each visit, so it tries steps 1 to 4 and is
        // then dropped.
        if (++f.step > 4) {
            st.pop_back();
            continue;
        }
        const int r = d.arcs(f.row, f.step);
        if (r <= 0) continue;
        // One array serves all walks. The entries above this level belong to the current path, and
        // those below are overwritten on the way down before a walk is copied out.
        steps[size_t(level)] = int8_t(f.step);
        // Computed before the push, because push_back may move the frames and leave f dangling.
        const int64_t lex = f.lex + d.wt(f.row, f.step);
        st.push_back({r, 0, lex});
    }
    return out;
}

}  // namespace korvid
