// The GMCPT input group: keywords, defaults, derived counts and checks, the scratch files, and
// the determinant cards ($PDET, $ADDDET, $REMDET) with their printed form.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/nameio.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Generic names in the order of the units 70..99 (73 left free).
constexpr const char* kFiles[29] = {"GMCREF", "GMCO2R", "GMCROC", "GMCCC0", "GMCHMA", "GMCEI1", "GMCEI2", "GMCEOB",
                                    "GMCEDT", "GMCERF", "GMCHCR", "GMCGJK", "GMCGAI", "GMCGEO", "GMCTE1", "GMCTE2",
                                    "GMCHEF", "GMCMOL", "GMCMOS", "GMCWGT", "GMCRM2", "GMCRM1", "GMCR00", "GMCRP1",
                                    "GMCRP2", "GMCVEF", "GMCDIN", "GMC2SZ", "GMCCCS"};
// Paired with kFiles by index, so both lists must keep the same order and length. GMCROC opens on
// unit 72 and the next name, GMCCC0, on 74.
constexpr int kUnits[29] = {70, 71, 72, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85,
                            86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99};

// Subspaces and their first orbitals have no default: they carry over from one reading to the next.
int32_t NSPACE_IN = 0;
// Stored from index 1, one place above the zero-based keyword array it is copied to and from.
std::array<int32_t, OS_MXSP + 1> MSTART_IN{};

// NMODOC needs a marker of its own, since its default depends on NMOFZC and can be computed after
// reading only. Other negative values are then seen as input and rejected with the orbital counts.
constexpr int32_t kUnset = -999999;

}  // namespace

// Resets the unit table to its defaults before opening the scratch files. PAR.dskwrk is shared by
// the whole program, so the value forced for the opens is put back afterwards.
void os_init_data() {
    OSLUN = Oslun{};
    const int32_t saved = PAR.dskwrk;
    PAR.dskwrk = 1;
    for (int i = 0; i < 29; ++i) seqopn(kUnits[i], kFiles[i], "UNKNOWN", false, "UNFORMATTED");
    PAR.dskwrk = saved;
}

// Passing 0 turns off the printed summary of the input; error messages still appear.
void gmcci_input() {
    os_init_data();
    os_read_data(0);
}

// Rebuilds OSGLOBAL, OSGMCPT and OSSOMO from their defaults on each call, so settings made in them
// earlier are lost. The order inside matters: counts are derived and checked first, then the
// subspaces, and the spin-orbital order last, since it depends on the subspace sizes.
void os_read_data(int32_t print) {
    Osglobal& g = OSGLOBAL;
    Osgmcpt& m = OSGMCPT;
    g = Osglobal{};
    m = Osgmcpt{};
    OSSOMO = Ossomo{};
    OSLUN.lpout = 0;
    // A negative notation means undecided; the first string card read by os_read_string settles
    // it.
    m.notation = -1;
    const int iw = OSLUN.iw;
    const bool master = PAR.maswrk != 0;
    const bool prt = master && print != 0;
    g.nao = INFOA.num;
    const Detwfn& d = DETWFN;

    // Negative defaults of nelact, nmocor and nsolut, like that of sz further down, mean that the
    // value is worked out after reading.
    int32_t lpout = 0, nelact = -1, nmofzc = numcor(), nmodoc = kUnset, nmoact = d.nact, nmofzv = 0, mult = INFOA.mul,
            npdet = 0, nexcit = 0, maxbas = 100, mxiter = 200, mdi = 300, ispina = 0, iwgt = 1, nmocor = -1,
            nspace = NSPACE_IN, nsolut = -1, niloop = 1;
    int32_t knospn = 0, knosym = 0, krot = 1, kmpart = 0, kszdoe = 1, kforb = 1;
    double sz = -1.0, threne = -1.0e-12, thrcon = 1.0e-10, thrde = 0.005, thrwgt = 1.0e-8, edshft = 0, threri = 1.0e-12,
           thrgen = 1.0e-9, thrhde = 1.0;
    Word8 reftyp("MRX"), cexcen("ev");
    std::array<int32_t, 3> istsym{1, 0, 0};
    std::array<int32_t, OS_MXST> kstate{};
    kstate[0] = 1;
    std::array<double, OS_MXST> wstate{};
    wstate.fill(1.0);
    std::array<int32_t, OS_MXSO> mospn{};
    std::array<double, 2> gsene{};
    std::array<int32_t, OS_MXSP> mstart{}, mine{}, maxe{}, mxhole{}, mxpart{}, ksforb{};
    for (int i = 0; i < OS_MXSP; ++i) mstart[size_t(i)] = MSTART_IN[size_t(i + 1)];

    // names, types and vars are matched by position. A new keyword has to go in at the same place
    // in all three, with the count 46 raised in the declarations and in the nameio call.
    static const Word8 names[46] = {"LPOUT",  "REFTYP", "NELACT", "NMOFZC", "NMODOC", "NMOACT", "NMOFZV", "MULT",
                                    "SZ",     "ISTSYM", "NPDET",  "NEXCIT", "MAXBAS", "MXITER", "MDI",    "ISPINA",
                                    "KNOSPN", "KNOSYM", "THRENE", "THRCON", "KSTATE", "WSTATE", "MOSPN",  "IWGT",
                                    "KROT",   "KMPART", "THRDE",  "THRWGT", "CEXCEN", "GSENE",  "EDSHFT", "NMOCOR",
                                    "NSPACE", "MSTART", "MINE",   "MAXE",   "NSOLUT", "THRERI", "THRGEN", "KSZDOE",
                                    "KFORB",  "THRHDE", "MXHOLE", "MXPART", "KSFORB", "NILOOP"};
    const int32_t I = NAMEIO_INTEGER, L = NAMEIO_LOGICAL, R = NAMEIO_REAL8, C = NAMEIO_TEXT8;
    const int32_t types[46] = {I, C, I, I, I, I, I,  I, R, 31, I,   I,   I,   I, I, I, L, L, R, R,   1001, 1003, 641,
                               I, L, L, R, R, C, 23, R, I, I,  201, 201, 201, I, R, R, L, L, R, 201, 201,  200,  I};
    void* const vars[46] = {&lpout,        &reftyp,       &nelact,       &nmofzc, &nmodoc, &nmoact,       &nmofzv,
                            &mult,         &sz,           istsym.data(), &npdet,  &nexcit, &maxbas,       &mxiter,
                            &mdi,          &ispina,       &knospn,       &knosym, &threne, &thrcon,       kstate.data(),
                            wstate.data(), mospn.data(),  &iwgt,         &krot,   &kmpart, &thrde,        &thrwgt,
                            &cexcen,       gsene.data(),  &edshft,       &nmocor, &nspace, mstart.data(), mine.data(),
                            maxe.data(),   &nsolut,       &threri,       &thrgen, &kszdoe, &kforb,        &thrhde,
                            mxhole.data(), mxpart.data(), ksforb.data(), &niloop};
    if (nameio(OSLUN.ir, Word8("GMCPT"), 46, names, types, vars) != 0) {
        if (master) fwrite(iw, "(1X,'*** Error reading GMCPT input group ***')");
        abrt();
    }
    // Saved after the group was read without error, and before the range checks below.
    NSPACE_IN = nspace;
    for (int i = 0; i < OS_MXSP; ++i) MSTART_IN[size_t(i + 1)] = mstart[size_t(i)];
    OSLUN.lpout = lpout;

    // Core counts and the active electrons.
    if (nmodoc == kUnset) nmodoc = d.ncore - nmofzc;
    // A given NMOCOR wins over NMODOC: with NMOCOR = 10 and 4 frozen orbitals, nmodoc becomes 6
    // whatever was entered for it.
    if (nmocor < 0)
        nmocor = nmofzc + nmodoc;
    else
        nmodoc = nmocor - nmofzc;
    // Every core orbital, frozen or not, takes two electrons: 24 electrons and nmocor = 9 leave 6
    // active ones.
    if (nelact < 0) nelact = INFOA.ne - 2 * nmocor;

    // 2 Sz.
    int32_t nsz2 = sz >= 0 ? int32_t(2.0 * sz + 0.1) : mult - 1;
    if (nsz2 == 0) kszdoe = 0;

    // Orbital ranges in correlated numbering.
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : INFOA.num;
    g.threri = threri;
    g.nelact = nelact;
    g.mult = mult;
    g.nsz2 = nsz2;
    g.istsym = {0, istsym[0], istsym[1], istsym[2]};
    g.nmofzc = nmofzc;
    g.nmodoc = nmodoc;
    g.nmoact = nmoact;
    g.nmofzv = nmofzv;
    // The external orbitals are what remains after the other four groups, so too large a count
    // shows up as a negative value here and is caught below.
    g.next = nqmt - nmofzc - nmodoc - nmoact - nmofzv;
    g.ndoc = nmodoc;
    g.ncor = nmodoc + nmoact + g.next;
    g.nso = 2 * nmoact;
    // Ranges hold the first and last orbital, counted from the first one that is not frozen, and
    // {1, 0} is empty. With 2 frozen, 3 doubly occupied, 4 active, no frozen virtual and 20
    // orbitals in all, next is 11 and the ranges are 1..3, 4..7 and 8..18.
    g.rfzc = {1, 0};
    g.rdoc = {1, g.ndoc};
    g.ract = {g.ndoc + 1, g.ndoc + nmoact};
    g.rext = {g.ndoc + nmoact + 1, g.ncor};
    // rwgt holds the number of orbitals, the first and the last. For iwgt = 1 the range begins
    // right after the doubly occupied orbitals and so includes the active ones: {15, 4, 18} in the
    // example above.
    if (iwgt == 1)
        g.rwgt = {g.ncor - g.ndoc, g.ndoc + 1, g.ncor};
    else if (iwgt == -1)
        g.rwgt = {g.ndoc, 1, g.ndoc};
    else
        g.rwgt = {0, 1, 0};
    if (nmoact < 0) {
        if (master) fwrite(iw, "(1X,'*** Error stop in os_read_data ***',/,1X,'nmoact =',I10)", nmoact);
        abrt();
    }
    // The weight analysis knows the external (1), doubly occupied (-1) or no (0) orbitals.
    if (iwgt < -1 || iwgt > 1) {
        if (master)
            fwrite(iw, "(1X,'*** Error stop in os_read_data ***',/,1X,'IWGT must be -1, 0 or 1: iwgt =',I10)", iwgt);
        abrt();
    }
    // Counts the orbitals cannot hold would index past the orbitals and the strings.
    if (nmofzc < 0 || nmodoc < 0 || g.next < 0) {
        if (master)
            fwrite(iw,
                   "(1X,'*** Error stop in os_read_data ***',/,1X,'Inconsistent orbital counts.',/,1X,'nmofzc =',"
                   "I10,'  nmodoc =',I10,'  nmoact =',I10,'  nmofzv =',I10,'  # of MOs =',I10)",
                   nmofzc, nmodoc, nmoact, nmofzv, nqmt);
        abrt();
    }
    // An active orbital holds at most two electrons. Later steps index the graph rows by nelact
    // and rely on this bound.
    if (nelact < 0 || nelact > 2 * nmoact) {
        if (master)
            fwrite(iw,
                   "(1X,'*** Error stop in os_read_data ***',/,1X,'Inconsistent active electron count.',/,1X,"
                   "'nelact =',I10,'  nmoact =',I10)",
                   nelact, nmoact);
        abrt();
    }
    if (nmoact > OS_MXORB) {
        // Two 32-bit words hold a determinant: more spin orbitals cannot be represented.
        if (master)
            fwrite(iw,
                   "(1X,'*** Error stop in os_read_data ***',/,1X,'Too many active orbitals: at most',I4,"
                   "' are allowed.',/,1X,'nmoact =',I10)",
                   OS_MXORB, nmoact);
        abrt();
    }
    // Solver limits, the loop count, the spin and symmetry of the states and the subspace
    // boundaries index or size what the later steps build.
    {
        // The results are collected with &=, which does not short-circuit, so the remaining checks
        // still run after a failure and the stop comes once at the end.
        bool ok = keyword_in_range("GMCPT", "MAXBAS", maxbas, 1, INT32_MAX);
        ok &= keyword_in_range("GMCPT", "MXITER", mxiter, 1, INT32_MAX);
        ok &= keyword_in_range("GMCPT", "MDI", mdi, 1, INT32_MAX);
        ok &= keyword_in_range("GMCPT", "NILOOP", niloop, 1, INT32_MAX);
        // A negative MULT or ISTSYM(1) is found from the parent determinants (or defaulted).
        if (mult == 0) ok &= keyword_in_range("GMCPT", "MULT", mult, 1, INT32_MAX);
        ok &= keyword_in_range("GMCPT", "NMOFZV", nmofzv, 0, nqmt);
        if (istsym[0] == 0 && !knosym) ok &= keyword_in_range("GMCPT", "ISTSYM", 1, istsym[0], 1, 8);
        if (istsym[0] > 8) ok &= keyword_in_range("GMCPT", "ISTSYM", 1, istsym[0], 1, 8);
        for (int k = 1; k < 3; ++k) ok &= keyword_in_range("GMCPT", "ISTSYM", k + 1, istsym[size_t(k)], 0, 8);
        if (reftyp == "ORMAS" || reftyp == "MRVX" || reftyp == "MRXOS")
            ok &= keyword_in_range("GMCPT", "NSPACE", nspace, 1, OS_MXSP);
        if (std::none_of(kstate.begin(), kstate.end(), [](int32_t k) { return k != 0; })) {
            if (master) fwrite(iw, "(1X,'$GMCPT KSTATE SELECTS NO TARGET STATE: AT LEAST ONE ENTRY MUST BE NONZERO')");
            ok = false;
        }
        // NSPACE itself is checked just for the types that need it, so the loop is cut at OS_MXSP
        // to stay within the arrays. MSTART may be one past the last orbital, and the sum is
        // formed in 64 bits to avoid overflow.
        for (int k = 0; k < std::min<int>(nspace, OS_MXSP); ++k) {
            ok &= keyword_in_range("GMCPT", "MSTART", k + 1, mstart[size_t(k)], 1, int64_t(nqmt) + 1);
            ok &= keyword_in_range("GMCPT", "MINE", k + 1, mine[size_t(k)], 0, INT32_MAX);
            ok &= keyword_in_range("GMCPT", "MAXE", k + 1, maxe[size_t(k)], 0, INT32_MAX);
            ok &= keyword_in_range("GMCPT", "MXHOLE", k + 1, mxhole[size_t(k)], 0, INT32_MAX);
            ok &= keyword_in_range("GMCPT", "MXPART", k + 1, mxpart[size_t(k)], 0, INT32_MAX);
        }
        if (!ok) abrt();
    }
    g.kszdoe = kszdoe;
    g.kforb = kforb;

    if (prt) {
        fwrite(iw, "(/,5X,49('-'),/,5X,'GMC-PT/GMC-QDPT or general MCSCF input parameters',/,5X,49('-'))");
        fwrite(iw, "(1X,'# of frozen core orbs. =',I10,' ->',I10)", nmofzc, 0);
        fwrite(iw, "(1X,'# of doubly occ. orbs. =',I10)", nmodoc);
        fwrite(iw, "(1X,'# of active      orbs. =',I10)", nmoact);
        fwrite(iw, "(1X,'# of virtual     orbs. =',I10)", g.next);
        fwrite(iw, "(1X,'# of active electrons  =',I10)", nelact);
    }

    m.reftyp = reftyp;
    m.cexcen = cexcen;
    // These two types take their limits from MINE and MAXE or from MXHOLE and MXPART, and their
    // graph builders do not look at nexcit.
    if (reftyp == "ORMAS" || reftyp == "MRXOS") nexcit = 0;

    // Target states and their weights.
    int nst = 0, nmax = 0;
    // Reduces the selection to 0 or 1. KSTATE = 1,0,1 gives nst = 2 selected states and nmax = 3,
    // the highest root needed.
    for (int i = 1; i <= OS_MXST; ++i) {
        m.kstate[size_t(i)] = kstate[size_t(i - 1)] != 0 ? 1 : 0;
        if (m.kstate[size_t(i)]) ++nst, nmax = i;
    }
    // Without a spin restriction, extra roots are requested by default: nmax = 3 gives 6 and nmax
    // = 1 gives 5. A given NSOLUT is raised to nmax if it is smaller, so the selected states are
    // covered.
    if (nsolut < 0)
        nsolut = (knospn || ispina != 0) ? nmax : std::max(2 * nmax, 5);
    else
        nsolut = std::max(nsolut, nmax);
    // m.wstate is packed: entry k belongs to the k-th selected state, not to root k. KSTATE =
    // 1,0,1 with unit weights gives two entries of 0.5. The sum before normalization is kept in
    // DETWFN.wstsum.
    double wsum = 0;
    int k = 0;
    for (int i = 1; i <= nmax; ++i) {
        if (m.kstate[size_t(i)]) {
            m.wstate[size_t(++k)] = wstate[size_t(i - 1)];
            wsum += wstate[size_t(i - 1)];
        } else {
            wstate[size_t(i - 1)] = 0;
        }
    }
    DETWFN.wstsum = wsum;
    for (int i = 1; i <= k; ++i) m.wstate[size_t(i)] /= wsum;
    m.nst = nst;
    m.nmax = nmax;
    m.nsolut = nsolut;
    if (prt) {
        fwrite(iw, "(1X,'# of states in CI      =',I10)", nst);
        fwrite(iw, "(1X,'Highest state in CI    =',I10)", nmax);
        fwrite(iw, "(1X,'kstate = ',35I2,:,/,(10X,35I2))", std::vector<int32_t>(kstate.begin(), kstate.begin() + nmax));
        fwrite(iw, "(1X,'avecoe = ',10F6.3,:,/,(10X,10F6.3))",
               std::vector<double>(m.wstate.begin() + 1, m.wstate.begin() + 1 + nst));
    }

    // Subspaces, counted from the first active orbital.
    m.nspace = nspace;
    // Number of orbitals below the active space; subtracting it turns an orbital number into an
    // active one that starts at 1.
    const int off = nmofzc + nmodoc;
    // A subspace ends where the next one starts, and the last ends with the active space. Sizes
    // count spin orbitals, hence the factor 2. With off = 5, 6 active orbitals and MSTART =
    // 6,8,10, each subspace gets 4, and together they make up nso = 12.
    auto sizes = [&](int nsp) {
        for (int s = 1; s <= nsp; ++s) {
            const int first = mstart[size_t(s - 1)] - off;
            const int next = s < nsp ? mstart[size_t(s)] - off : nmoact + 1;
            m.s[size_t(s)] = 2 * (next - first);
        }
    };
    // Moves the keyword arrays to numbering from 1, which the graph builders use.
    for (int s = 1; s <= OS_MXSP; ++s) {
        m.mine[size_t(s)] = mine[size_t(s - 1)];
        m.maxe[size_t(s)] = maxe[size_t(s - 1)];
        m.mxhole[size_t(s)] = mxhole[size_t(s - 1)];
        m.mxpart[size_t(s)] = mxpart[size_t(s - 1)];
        m.ksforb[size_t(s)] = ksforb[size_t(s - 1)] != 0 ? 1 : 0;
    }
    // Must be stored before os_read_data_mrx runs, because that routine reads npdet cards.
    m.npdet = npdet;
    m.nexcit = nexcit;
    g.nmoact = nmoact;
    g.nso = 2 * nmoact;
    if (reftyp == "MRX") {
        // The parent cards are read before the order is settled: the given order, or alpha and
        // beta alternating, which numbers the orbitals of every parent the same way as the order
        // that follows from the subspaces found.
        Ossomo& so = OSSOMO;
        int ka = 0, kb = 0;
        for (int i = 1; i <= 2 * nmoact && i <= OS_MXSO; ++i) {
            // An explicit MOSPN is used when its first entry is nonzero, with 1 for alpha and
            // other values for beta.
            const int spin = mospn[0] != 0 ? (mospn[size_t(i - 1)] == 1 ? 1 : 2) : (i % 2 == 1 ? 1 : 2);
            const int o = spin == 1 ? ++ka : ++kb;
            so.orb[size_t(i)] = o;
            // The balance of alpha and beta is not checked until later, so a one-sided MOSPN can
            // push o beyond the size of map; the test keeps the write inside it.
            if (o <= OS_MXORB) so.map[size_t(spin)][size_t(o)] = i;
        }
        os_read_data_mrx();
        // The provisional order has served its purpose and is wiped, so that no entry of it
        // survives in the final tables filled below.
        so = Ossomo{};
        m.ksforb[1] = kforb;
        m.ksforb[2] = 0;
        m.ksforb[3] = kforb;
    } else if (reftyp == "MRVX" || reftyp == "MRXOS") {
        sizes(nspace);
        // These types keep the KSFORB flags given per subspace unless KFORB is off, which clears
        // them; the other types set them from kforb.
        if (!kforb)
            for (int s = 1; s <= OS_MXSP; ++s) m.ksforb[size_t(s)] = 0;
    } else if (reftyp == "ORMAS") {
        sizes(nspace);
        for (int s = 1; s <= OS_MXSP; ++s) m.ksforb[size_t(s)] = kforb;
    } else if (reftyp == "RAS") {
        // RAS uses three subspaces whatever NSPACE says, so the first three MSTART entries count.
        m.nspace = 3;
        sizes(3);
        const int32_t s1 = m.s[1], s2 = m.s[2], s3 = m.s[3];
        // Turns the excitation level into electron limits. With sizes 4, 4 and 8, 6 electrons and
        // nexcit = 2, the first subspace holds 2 to 4, the second 0 to 4 and the third 0 to 2.
        m.mine[1] = std::max(s1 - nexcit, 0);
        m.maxe[1] = s1;
        m.mine[2] = std::max(nelact - s1 - nexcit, 0);
        m.maxe[2] = std::min(s2, nelact - s1 + nexcit);
        m.mine[3] = 0;
        m.maxe[3] = std::min(s3, nexcit);
        for (int s = 1; s <= 3; ++s) m.ksforb[size_t(s)] = kforb;
    }

    // The order of the spin orbitals.
    const int nso = g.nso;
    Ossomo& so = OSSOMO;
    for (int i = 1; i <= nso; ++i) so.mospn[size_t(i)] = mospn[size_t(i - 1)];
    // Builds the default order when MOSPN was not given. For two orbitals, block writes 1,1,2,2
    // and alternate 1,2,1,2. The sizes passed are capped by the space left, so at does not run
    // past nso.
    if (nso > 0 && mospn[0] == 0) {
        int at = 0;
        auto block = [&](int norbs) {  // alpha then beta of the next norbs orbitals
            for (int t = 0; t < norbs; ++t) so.mospn[size_t(++at)] = 1;
            for (int t = 0; t < norbs; ++t) so.mospn[size_t(++at)] = 2;
        };
        auto alternate = [&](int norbs) {
            for (int t = 0; t < norbs; ++t) so.mospn[size_t(++at)] = 1, so.mospn[size_t(++at)] = 2;
        };
        if (reftyp == "MRVX" || reftyp == "MRXOS") {
            alternate(nmoact);
        } else if (reftyp == "ORMAS" || reftyp == "RAS") {
            for (int s = 1; s <= m.nspace && at < nso; ++s) block(std::min(m.s[size_t(s)] / 2, (nso - at) / 2));
        } else if (reftyp == "MRX") {
            // The outer subspaces hold orbitals that are full in all parents or empty in all of
            // them, as os_read_data_mrx found; those in between alternate.
            block(std::min(m.s[1] / 2, (nso - at) / 2));
            alternate(std::min(m.s[2] / 2, (nso - at) / 2));
            block(std::min(m.s[3] / 2, (nso - at) / 2));
        }
    }
    int na = 0, nb = 0;
    // Entries that no branch filled are 0 and count as beta. An unknown reference type, or
    // subspaces that do not cover the active orbitals, therefore ends in the stop below.
    for (int i = 1; i <= nso; ++i) (so.mospn[size_t(i)] == 1 ? na : nb)++;
    DETWFN.nalact = na;
    DETWFN.nbeact = nb;
    if (na != nb) {
        if (master)
            fwrite(iw,
                   "(1X,'*** Error stop in os_read_data ***',/,1X,'Numbers of alpha and beta spin-orbitals are not "
                   "equal.',/,1X,'# of alpha orbs. =',I10,'  # of beta orbs. =',I10)",
                   na, nb);
        abrt();
    }
    int ka = 0, kb = 0;
    // Final numbering: the n-th alpha and the n-th beta spin orbital both belong to active orbital
    // n, and map is the inverse of orb. The equal counts checked above keep o within nmoact, and
    // hence the lookup of the symmetry within the active orbitals.
    for (int i = 1; i <= nso; ++i) {
        const int spin = so.mospn[size_t(i)] == 1 ? 1 : 2;
        so.mospn[size_t(i)] = spin;
        const int o = spin == 1 ? ++ka : ++kb;
        so.orb[size_t(i)] = o;
        so.map[size_t(spin)][size_t(o)] = i;
        so.sym[size_t(i)] = SOSYM.irpmo[size_t(off + o)];
    }
    if (prt) {
        std::vector<int32_t> s1;
        for (int o = 1; o <= nmoact; ++o) s1.push_back(so.sym[size_t(so.map[1][size_t(o)])]);
        fwrite(iw, "(/,1X,'<<<Act. MO sym.: ',64I1)", s1);
    }
    // Symmetry labels are stored from 0 but printed from 1, so the shift has to follow the
    // printout.
    for (int i = 1; i <= nso; ++i) so.sym[size_t(i)] -= 1;

    // What the determinant code and the MCSCF read.
    DETWFN.ncore = DETWFN.ncstr = off;
    DETWFN.nact = nmoact;
    DETWFN.norbst = off + nmoact;
    if (knospn) ispina = 0;

    m.threne = threne;
    m.thrcon = thrcon;
    m.thrgen = thrgen;
    m.thrwgt = thrwgt;
    m.thrde = thrde;
    m.thrhde = thrhde;
    m.gsene = gsene;
    m.edshft = edshft;
    m.maxbas = maxbas;
    m.mxiter = mxiter;
    m.mdi = mdi;
    m.ispina = ispina;
    m.iwgt = iwgt;
    m.knospn = knospn;
    m.knosym = knosym;
    m.krot = krot;
    m.kmpart = kmpart;
    m.niloop = niloop;
}

// Searches from the top of the input at each call, so the order of the groups does not matter. The
// first eight characters, padded with blanks, must equal a name including its leading blank, which
// is why callers list both cases. On success the next read returns the card after the header; on
// failure the input has been read to its end.
bool os_find_cards(const std::vector<std::string>& names) {
    card_rewind(OSLUN.ir);
    std::string line;
    while (card_read_line(OSLUN.ir, line)) {
        std::string head = line.substr(0, std::min<size_t>(8, line.size()));
        head.resize(8, ' ');
        for (const auto& n : names)
            if (head == n) return true;
    }
    return false;
}

void os_read_data_mrx() {
    Osgmcpt& m = OSGMCPT;
    const int nso = OSGLOBAL.nso;
    // Starts from the values already set, which stay in force when no parent cards are found.
    std::array<int32_t, 4> sp{m.nspace, m.s[1], m.s[2], m.s[3]};
    if (PAR.maswrk && os_find_cards({" $PDET  ", " $pdet  ", " $GDS   ", " $gds   ", " $GCS   ", " $gcs   "})) {
        // The spin orbitals are in their default order only after this routine, so the cards
        // are read by orbital: an orbital is occupied when either of its spin orbitals is.
        int f = nso, gmax = 0;
        std::vector<int32_t> occ(size_t(std::max(nso, 1)));
        for (int p = 0; p < m.npdet; ++p) {
            os_read_string(occ.data());
            for (int i = 1; i <= nso; ++i) {
                const int o = OSSOMO.orb[size_t(i)];
                if (occ[size_t(i - 1)] == 1)
                    gmax = std::max(gmax, o);
                else
                    f = std::min(f, o);
            }
        }
        // Orbitals below f are full in all parents, those above gmax empty in all, and the rest
        // form the middle subspace. With nso = 12 and two closed-shell parents filling orbitals
        // 1,2,3 and 1,2,4, f = 3 and gmax = 4, so the sizes are 4, 4 and 4. A single closed-shell
        // parent leaves the middle one empty.
        sp = {3, 2 * f - 2, 0, nso - 2 * gmax};
        sp[2] = nso - sp[1] - sp[3];
    }
    // The master alone has read the cards, so the other processes need the sizes before they build
    // the spin-orbital order.
    if (PAR.goparr()) pxj_bcast(5000, 'I', sp.data(), 4, 0);
    m.nspace = sp[0];
    m.s[1] = sp[1];
    m.s[2] = sp[2];
    m.s[3] = sp[3];
}

// Takes the next card from the current input position and writes nso entries. At the end of the
// input, or on a blank card, the string is empty and the occupation is zero, which callers notice
// by counting electrons.
void os_read_string(int32_t* occ) {
    Osgmcpt& m = OSGMCPT;
    const int nso = OSGLOBAL.nso, nact = OSGLOBAL.nmoact;
    std::string line;
    if (!card_read_line(OSLUN.ir, line)) line.clear();
    const size_t lead = line.find_first_not_of(' ');
    line = lead == std::string::npos ? std::string() : line.substr(lead);
    if (line.size() > 128) line.resize(128);
    // A blank of a spin-orbital card reads as 0; past the text, as 0 too.
    if (m.notation < 0) {
        // The decision uses the first nact characters and holds for all later cards until
        // os_read_data resets it, so the two notations cannot be mixed. A 1 there means one digit
        // per spin orbital; otherwise a 2, + or - means one character per orbital; a head with
        // none of these counts as spin orbitals.
        const std::string head = line.substr(0, std::min<size_t>(size_t(nact), line.size()));
        if (head.find('1') != std::string::npos)
            m.notation = 0;
        else if (head.find_first_of("2+-") != std::string::npos)
            m.notation = 1;
        else
            m.notation = 0;
    }
    for (int i = 0; i < nso; ++i) occ[i] = 0;
    if (m.notation == 0) {
        for (int i = 0; i < nso && i < int(line.size()); ++i) {
            const char c = line[size_t(i)];
            occ[i] = (c >= '0' && c <= '9') ? c - '0' : 0;
        }
    } else {
        // Places each orbital's electrons through OSSOMO.map, which must be filled beforehand. In
        // alternating order the card 2+-0 becomes 11100100.
        for (int k = 1; k <= nact && k <= int(line.size()); ++k) {
            const char c = line[size_t(k - 1)];
            const int a = OSSOMO.map[1][size_t(k)], b = OSSOMO.map[2][size_t(k)];
            // An orbital without both spin orbitals in the map is passed over, as its index would
            // fall before the start of occ.
            if (a < 1 || b < 1) continue;
            occ[a - 1] = (c == '2' || c == '+') ? 1 : 0;
            occ[b - 1] = (c == '2' || c == '-') ? 1 : 0;
        }
    }
}

// Writes an occupation in the notation of the cards that were read, so printed strings look like
// the input; with the notation still undecided, spin orbitals are written.
std::string os_string_text(const int32_t* occ) {
    const int nso = OSGLOBAL.nso, nact = OSGLOBAL.nmoact;
    std::string t;
    if (OSGMCPT.notation == 1) {
        for (int k = 1; k <= nact; ++k) {
            const bool a = occ[OSSOMO.map[1][size_t(k)] - 1] != 0, b = occ[OSSOMO.map[2][size_t(k)] - 1] != 0;
            t += a && b ? '2' : a ? '+' : b ? '-' : '0';
        }
    } else {
        for (int i = 0; i < nso; ++i) t += occ[i] != 0 ? '1' : '0';
    }
    return t;
}

// A nonzero mode leaves out value and prints just the number and the string.
void os_print_string(int32_t number, double value, const int32_t* occ, int mode) {
    const std::string t = os_string_text(occ);
    if (mode != 0)
        fwrite(OSLUN.iw, "(1X,I8,4X,A)", number, t);
    else
        fwrite(OSLUN.iw, "(1X,I8,F12.6,2X,A)", number, value, t);
}

}  // namespace korvid
