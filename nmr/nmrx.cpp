// RUNTYP=NMR: $NMR, the refusals, the SCF, the GIAO integrals by the chosen strategy, the
// perturbation matrices, the first-order density of each field direction and the tensors.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "nmr/nmr.h"
#include "nmr/nmr_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Carries a shielding run from the input group to the tensors, driven by nmrx. Input is read and
// checked before the SCF, so a run that must be refused stops early; symmetry is then off until
// the tensors are done. ANGINT and INMEM pick one of three two-electron strategies, which all end
// in one strict lower triangle for a field direction, so the steps after them are shared. In the
// six-pass strategy mdtwoeim writes moment files through nmrqout, and g10disc reads them back
// through rdnmr1 and contracts them with the density.
struct NmrInput {
    int32_t poeint = 0, pevec = 0, tedbg = 0, pteint = 0, prmat = 0, piter = 0, pdia = 0, ppara = 0, angint = 1,
            inmem = 0;
};

// Reads n doubles of one record of the direct-access file. nmrx takes record 16 as the density, 12
// as the overlap, 15 as the orbitals and 17 as their energies; n must fit the buffer, n(n+1)/2 for
// the two packed matrices.
void daf_read(double* a, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), a, n, rec, 0); }

// The work buffers of the GIAO integrals hold 125 nuclei and shells up to g (15 components, so
// 225 component pairs a shell pair); a larger molecule or a higher shell would overrun them.
void check_limits() {
    const bool master = PAR.maswrk != 0;
    if (INFOA.nat > 125) {
        if (master)
            fwrite(IOFILE.iw, "(/,1X,'*** ERROR *** RUNTYP=NMR HANDLES AT MOST 125 ATOMS; THIS MOLECULE HAS',I6,'.')",
                   INFOA.nat);
        abrt();
    }
    // Shells are counted from 1. The test must come before any integral is made, because the
    // buffers it protects are filled there.
    for (int s = 1; s <= NSHEL.nshell; ++s)
        if (NSHEL.ktype[s] > 5) {
            if (master)
                lwrite(IOFILE.iw,
                       "*** ERROR *** RUNTYP=NMR HANDLES SHELLS UP TO G (15 COMPONENTS, 225 COMPONENT PAIRS A SHELL "
                       "PAIR); THIS BASIS HAS A HIGHER SHELL.");
            abrt();
        }
}

// The fixed text lists every restriction; the lines after it name the ones this run breaks.
void refuse(const std::vector<std::string>& reasons) {
    // Only the master process prints, but the abort lies outside this test, so that all processes
    // stop.
    if (PAR.maswrk) {
        fwrite(IOFILE.iw,
               "(/,1X,'*** INCOMPATIBLE OPTION CHOSEN WITH RUNTYP=NMR ***',/,1X,'NMR MAY BE COMPUTED ONLY FOR "
               "SCFTYP=RHF,',/,1X,'NO CORRELATION OPTION (DFTTYP, CITYP, CCTYP, MPLEVL)',' MAY BE CHOSEN',/,1X,'NO "
               "SEMI-EMPIRICAL OPTION (GBASIS=AM1/PM3/MNDO)',' MAY BE CHOSEN',/,1X,'DIRECT AO INTEGRAL CALCULATION "
               "(DIRSCF) IS NOT',' ENABLED,',/,1X,'AND/OR PARALLEL EXECUTION IS NOT ENABLED.')");
        for (const std::string& r : reasons) fwrite(IOFILE.iw, "(1X,'THIS RUN HAS ',A)", r);
    }
    abrt();
}

// What of the run the NMR code cannot take, one line each.
std::vector<std::string> incompatible() {
    // An empty list means the run may go on. The tests are independent, so a run that breaks
    // several rules gets them all named at once.
    std::vector<std::string> r;
    if (!(WFNOPT.scftyp == "RHF")) r.push_back("SCFTYP=" + WFNOPT.scftyp.trimmed());
    if (!(WFNOPT.dfttyp == "NONE")) r.push_back("DFTTYP=" + WFNOPT.dfttyp.trimmed());
    if (!(WFNOPT.cityp == "NONE")) r.push_back("CITYP=" + WFNOPT.cityp.trimmed());
    if (!(WFNOPT.cctyp == "NONE")) r.push_back("CCTYP=" + WFNOPT.cctyp.trimmed());
    if (WFNOPT.mplevl != 0) r.push_back("MPLEVL=" + std::to_string(WFNOPT.mplevl));
    // The length is given, so exactly four characters are taken and no terminator is needed.
    const std::string semi(WFNOPT.semi, 4);
    if (semi != "NONE") r.push_back("GBASIS=" + Word8(semi).trimmed());
    if (OPTSCF.dirscf != 0) r.push_back("DIRSCF=.TRUE.");
    if (PAR.goparr()) r.push_back("PARALLEL EXECUTION ON " + std::to_string(PAR.nproc) + " PROCESSES");
    return r;
}

}  // namespace

// The six-pass strategy's work files: set s (1..6) on unit 60 + s, every label once, shell
// quartet by shell quartet, components of the third shell outermost, then the fourth, first, second.
static void nmrqout(int i, int j, int k, int l, double* values, int32_t* labels, int64_t nintmx, double value, int unit,
             int64_t& pos) {
    // Appends one labelled value to the buffer. pos counts the entries waiting, and the caller
    // must keep it, with the two arrays, from one call to the next.
    pack_label(labels, pos, i, j, k, l);
    values[pos] = value;
    ++pos;
    if (pos >= nintmx) {
        // A full buffer goes out with a positive count, which tells the reader that another record
        // follows.
        pwrit(unit, values, labels, int32_t(nintmx), nintmx);
        pos = 0;
    }
}

void mdtwoeim(int set, bool print, bool debug) {
    const int unit = 60 + set;
    const std::string name = "NMRINT" + std::to_string(set);
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> values(static_cast<size_t>(nintmx), 0.0);
    // A label takes two 32-bit words, hence twice as many label words as values.
    std::vector<int32_t> labels(static_cast<size_t>(2 * nintmx), 0);
    const bool master = PAR.maswrk != 0;
    if (debug) {
        print = false;
        giao_trace_header();
    }
    if ((print || debug) && master) lwrite(IOFILE.iw, "FOR THIS SET OF INTEGRALS, NCART=", set);
    seqopn(unit, name, "UNKNOWN", false, "UNFORMATTED");
    int64_t pos = 0;
    std::vector<double> block;
    const int ns = NSHEL.nshell;
    // All ns^4 ordered quartets are taken, with no use of permutation symmetry: the moment sits on
    // one function about its own centre, so exchanging that function with its partner gives a
    // different integral. Two shells, for example, give 16 quartets.
    for (int ii = 1; ii <= ns; ++ii)
        for (int jj = 1; jj <= ns; ++jj)
            for (int kk = 1; kk <= ns; ++kk)
                for (int ll = 1; ll <= ns; ++ll) {
                    if ((print || debug) && master)
                        fwrite(IOFILE.iw, "(/,2X,'SHELLS:',1X,I2,I2,I2,I2,/)", ii, jj, kk, ll);
                    // The traced path fills just the wanted set, the other path three moment sets
                    // of which one is used. For set 5 that is pass 2, which makes sets 4 to 6. The
                    // returned flag can be ignored, since a negligible quartet leaves the sets of
                    // its pass at zero and those zeros are written like other values.
                    if (debug)
                        giao_quartet_plain(ii, jj, kk, ll, block, set, true);
                    else
                        giao_quartet(ii, jj, kk, ll, block, set <= 3 ? 1 : 2);
                    const int n1 = NSHEL.kmax[ii] - NSHEL.kmin[ii] + 1, n2 = NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1;
                    const int n3 = NSHEL.kmax[kk] - NSHEL.kmin[kk] + 1, n4 = NSHEL.kmax[ll] - NSHEL.kmin[ll] + 1;
                    const int64_t nq = int64_t(n1) * n2 * n3 * n4;
                    // The fourth component runs fastest within a set, and the sets follow one
                    // another nq values apart. Four p shells give nq = 81, so set 2 starts at 162.
                    auto value = [&](int a, int b, int c, int d) {
                        return block[size_t(set * nq + ((int64_t(a) * n2 + b) * n3 + c) * n4 + d)];
                    };
                    // The order of these loops fixes the order on the file only; rdnmr1 places
                    // values by their labels and does not depend on it.
                    for (int c = 0; c < n3; ++c)
                        for (int d = 0; d < n4; ++d)
                            for (int a = 0; a < n1; ++a)
                                for (int b = 0; b < n2; ++b)
                                    nmrqout(NSHEL.kloc[ii] + a, NSHEL.kloc[jj] + b, NSHEL.kloc[kk] + c,
                                            NSHEL.kloc[ll] + d, values.data(), labels.data(), nintmx, value(a, b, c, d),
                                            unit, pos);
                    // The threshold thins out the print alone; the file has already received the
                    // small values too.
                    if (print && master)
                        for (int c = 0; c < n3; ++c)
                            for (int d = 0; d < n4; ++d)
                                for (int a = 0; a < n1; ++a)
                                    for (int b = 0; b < n2; ++b)
                                        if (std::fabs(value(a, b, c, d)) > 1e-10)
                                            fwrite(IOFILE.iw, "(7X,'(',I3,I3,'|',I3,I3,')',F25.15)", NSHEL.kloc[ii] + a,
                                                   NSHEL.kloc[jj] + b, NSHEL.kloc[kk] + c, NSHEL.kloc[ll] + d,
                                                   value(a, b, c, d));
                }
    // The negated count marks the last record. When the number of integrals is an exact multiple
    // of nintmx, pos is 0 here and the record has count 0, which rdnmr1 also takes as the end, so
    // this write is needed even with an empty buffer.
    pwrit(unit, values.data(), labels.data(), int32_t(-pos), nintmx);
}

// One moment file back into x, each value at its label.
void rdnmr1(int unit, double* x, int n) {
    const int64_t nintmx = INTFIL.nintmx;
    // Labels that do not occur on the file stay zero, and nothing is left from a file read into x
    // before.
    std::fill(x, x + int64_t(n) * n * n * n, 0.0);
    std::vector<double> values(static_cast<size_t>(nintmx));
    std::vector<int32_t> labels(static_cast<size_t>(2 * nintmx));
    seqrew(unit);
    for (;;) {
        int32_t count = 0;
        pread(unit, values.data(), labels.data(), count, nintmx);
        if (count == 0) break;
        // The size is the magnitude of the count, its sign only the end mark: -20 means 20 values
        // and then stop.
        const int64_t m = count < 0 ? -int64_t(count) : int64_t(count);
        // The two buffers hold nintmx entries, so a larger count cannot be unpacked from them.
        if (m > nintmx) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "CONFUSION WITH INTEGRALS IN -RDNMR1-");
            abrt();
        }
        for (int64_t e = 0; e < m; ++e) {
            int i, j, k, l;
            unpack_label(labels.data(), e, i, j, k, l);
            if (i < 1 || i > n || j < 1 || j > n || k < 1 || k > n || l < 1 || l > n) continue;
            // The first index runs fastest, as in the position formula of g10disc. One value goes
            // to one place, with no copies at permuted indices, because the file already lists
            // every ordered label.
            x[(i - 1) + int64_t(n) * ((j - 1) + int64_t(n) * ((k - 1) + int64_t(n) * (l - 1)))] = values[size_t(e)];
        }
        if (count < 0) break;
    }
    // The file is left at its start. Over the three field directions g10disc reads each of the six
    // files twice.
    seqrew(unit);
}

// The six-pass first-order matrix of one direction from the ordinary integrals and four files.
void g10disc(int dir, const SoneInts& s, const double* p0, double* g, int n) {
    // Needs two arrays of N^4 values at once: x takes the current integral set, w gathers the
    // weighted sum. The six files must have been written by mdtwoeim first.
    const int64_t n4 = int64_t(n) * n * n * n;
    std::vector<double> x(static_cast<size_t>(n4)), w(static_cast<size_t>(n4), 0.0);
    intget(x.data(), n);
    const double* q = dir == 0 ? s.qx.data() : dir == 1 ? s.qy.data() : s.qz.data();
    const double* r[3] = {s.xij.data(), s.yij.data(), s.zij.data()};
    // b and c follow dir in cyclic order, so that the passes below build component dir of a cross
    // product. Direction 0 (x) has b = 1 (y) and c = 2 (z).
    const int b = (dir + 1) % 3, c = (dir + 2) % 3;
    auto each = [&](auto&& fn) {
        for (int l = 1; l <= n; ++l)
            for (int k = 1; k <= n; ++k)
                for (int j = 1; j <= n; ++j)
                    for (int i = 1; i <= n; ++i) {
                        // With i = j and k = l both pair factors vanish by antisymmetry, so w
                        // keeps the zero it was given at the start.
                        if (i == j && k == l) continue;
                        const int64_t at = (i - 1) + int64_t(n) * ((j - 1) + int64_t(n) * ((k - 1) + int64_t(n) * (l - 1)));
                        fn(i, j, k, l, at);
                    }
    };
    // This term assigns and the later ones add, so it must come first. It must also be done before
    // the passes, which overwrite the ordinary integrals in x.
    each([&](int i, int j, int k, int l, int64_t at) { w[at] = -(anti(q, i, j) + anti(q, k, l)) * x[at]; });
    // Passes 1 to 4: first-electron moment c, then b; second-electron moment c, then b.
    const int files[4] = {61 + c, 61 + b, 64 + c, 64 + b};
    // For direction x the units are 63, 62, 66 and 65. The first two passes add -Ry z_A + Rz y_A,
    // the x component of -(R x r_A) for the pair (i, j); the last two add the same with r_C for
    // the pair (k, l).
    for (int pass = 0; pass < 4; ++pass) {
        rdnmr1(files[pass], x.data(), n);
        const double* f = pass % 2 == 0 ? r[b] : r[c];
        const double sg = pass % 2 == 0 ? -1.0 : 1.0;
        // The pair factor belongs to the electron that carries the moment: (i, j) for the first,
        // (k, l) for the second.
        if (pass < 2)
            each([&](int i, int j, int, int, int64_t at) { w[at] += sg * anti(f, i, j) * x[at]; });
        else
            each([&](int, int, int k, int l, int64_t at) { w[at] += sg * anti(f, k, l) * x[at]; });
    }
    // Contract as the in-memory builder does.
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    std::fill(g, g + ntri, 0.0);
    for (int l = 1; l <= n; ++l)
        for (int k = 1; k <= n; ++k)
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) {
                    const double v = w[(i - 1) + int64_t(n) * ((j - 1) + int64_t(n) * ((k - 1) + int64_t(n) * (l - 1)))];
                    // w holds minus the weighted integral. Summed with the symmetric density the
                    // result is antisymmetric, so the negated element (i, j) is just the element
                    // (j, i) that the lower triangle keeps.
                    if (j > i) g[ntri_pos(j, i)] += p0[l2_pos(k, l)] * v;
                    // The exchange part, with the closed-shell factor one half. It pairs i with l
                    // and sums over k and j, again storing only the strict triangle, so l = i
                    // contributes nothing.
                    if (l > i) g[ntri_pos(l, i)] -= 0.5 * p0[l2_pos(k, j)] * v;
                }
}

void nmrx() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    if (master) {
        fwrite(iw, "(1X)");
        fwrite(iw, "(7X,24(1H-),3X,30(1H-))");
        fwrite(iw, "(7X,'RHF GIAO CHEMICAL SHIFTS',3X,A30)", std::string("GIAO BY MCMURCHIE-DAVIDSON"));
        fwrite(iw, "(7X,24(1H-),3X,30(1H-))");
        fwrite(iw, "(1X)");
    }
    // The initial values are the defaults: all switches off except ANGINT, which gives the
    // two-pass, out-of-memory strategy.
    NmrInput in;
    // Names, types and variables are matched by position, so a new keyword needs an entry at the
    // same place in all three arrays and a new count in the call.
    const Word8 names[10] = {Word8("POEINT"), Word8("PEVEC"), Word8("TEDBG"), Word8("PTEINT"), Word8("PRMAT"),
                             Word8("PITER"),  Word8("PDIA"),  Word8("PPARA"), Word8("ANGINT"), Word8("INMEM")};
    const int32_t types[10] = {NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL,
                               NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL};
    void* const vars[10] = {&in.poeint, &in.pevec, &in.tedbg, &in.pteint, &in.prmat,
                            &in.piter,  &in.pdia,  &in.ppara, &in.angint, &in.inmem};
    const int status = nameio(IOFILE.ir, Word8("NMR"), 10, names, types, vars);
    if (status == 2) {
        if (master) fwrite(iw, "('ERROR IN $NMR NAMELIST INPUT - STOP')");
        abrt();
    }
    if (master)
        fwrite(iw,
               "(/,5X,20(1H-),/,5X,'NMR INPUT PARAMETERS',/,5X,20(1H-),/,5X,' INMEM=',L2,'  ANGINT=',L2,/,5X,'  "
               "PDIA=',L2,'   PPARA=',L2,'   PEVEC=',L2,/,5X,'POEINT=',L2,'  PTEINT=',L2,'   PRMAT=',L2,'   PITER=',"
               "L2)",
               in.inmem != 0, in.angint != 0, in.pdia != 0, in.ppara != 0, in.pevec != 0, in.poeint != 0,
               in.pteint != 0, in.prmat != 0, in.piter != 0);
    // Both checks stop the run before the SCF is started.
    if (const std::vector<std::string> why = incompatible(); !why.empty()) refuse(why);
    check_limits();

    // The readers take the ordinary integrals as a plain list.
    OUTPUT.nopk = 1;
    PKFIL.pk = 0;
    // Leaves the density, overlap, orbitals and orbital energies that are read back below.
    DRIVER_STEPS.energx();
    const bool check = RUNOPT.exetyp == "CHECK";
    // Shieldings of orbitals that did not converge are no result.
    if (!check && !SCFSTATE.converged) {
        if (master)
            fwrite(iw, "(/,1X,'*** THE WAVE FUNCTION DID NOT CONVERGE: NO SHIELDINGS ARE COMPUTED, THE RUN ENDS',"
                       "' ABNORMALLY.')");
        abrt();
    }
    // Asked before symoff, because it concerns the state in which the SCF made its integrals.
    // Without symmetry that list is used as it stands and the second evaluation is skipped.
    const bool had_symmetry = SYMTRY.nt > 1;
    symoff();
    if (had_symmetry) {
        if (master) fwrite(iw, "(/,1X,'REPEATING AO INTEGRAL EVALUATION WITHOUT POINT',' GROUP SYMMETRY')");
        DRIVER_STEPS.jandk();
    }
    // The six-pass strategy always iterates the first-order density in memory, whatever INMEM
    // said. The parameters were printed earlier, so the listing shows INMEM as it was read.
    if (in.angint == 0) in.inmem = 1;
    if (RUNOPT.exetyp == "NMR") in.prmat = 1;

    const int n = INFOA.num, nat = INFOA.nat;
    // The products are formed in 64 bits: N^4 alone passes the 32-bit range from N = 216 on.
    const int64_t nn = int64_t(n) * n, l2 = int64_t(n) * (n + 1) / 2, nt = int64_t(n) * (n - 1) / 2;
    // Counts the four-index arrays of the estimate. Out of memory it is 0 and the N^4 term drops
    // out; in memory with N = 100 it adds 8 * 10^8 words.
    const int64_t k = in.angint == 0 ? 2 : (in.inmem != 0 ? 8 : 0);
    const int64_t total = 81 * nn * nat + 12 * int64_t(nat) * nt + 18 * int64_t(nat) + 41 * nt + 2 * l2 + nn +
                          4 * int64_t(n) + k * nn * nn + 2 * int64_t(INTFIL.nintmx) + 4628750;
    if (master) fwrite(iw, "(' NMR CHEMICAL SHIFT CALCULATION REQUIRES',I20,' WORDS OF MEMORY.')", total);
    getfm(total);

    // A CHECK run ends after the memory request, with no integrals computed here.
    if (!check) {
        if (master)
            fwrite(iw, "(/,1X,'CALCULATING GIAO ONE-ELECTRON INTEGRALS USING ','MCMURCHIE-DAVIDSON METHOD...')");
        OneInts one;
        SoneInts sone;
        oneints(one, in.poeint != 0);
        soneints(sone, in.poeint != 0);
        timit(1);

        std::vector<double> p0(static_cast<size_t>(l2)), overlap(static_cast<size_t>(l2)), c(static_cast<size_t>(nn)), e(static_cast<size_t>(n));
        daf_read(p0.data(), l2, 16);
        // The trace of the two-electron engine replaces its print of the integrals.
        const bool debug2e = in.tedbg != 0;
        if (debug2e) in.pteint = 0;
        const bool print2e = in.pteint != 0;
        const char* head =
            "(/,1X,'CALCULATING GIAO TWO-ELECTRON INTEGRALS USING ','MCMURCHIE-DAVIDSON METHOD',/,1X,A)";
        std::vector<double> x, moments[6], g[3];
        if (in.angint == 0) {
            if (master) fwrite(iw, head, std::string("CHOOSING SIX INTEGRAL PASSES..."));
            const char* lt[6][2] = {{"X", " "}, {"Y", " "}, {"Z", " "}, {" ", "X"}, {" ", "Y"}, {" ", "Z"}};
            for (int set = 1; set <= 6; ++set) {
                if (master)
                    fwrite(iw, "(5X,'WORKING ON (',A1,'I J|',A1,'K L) TWO-ELECTRON',' INTEGRALS...')",
                           std::string(lt[set - 1][0]), std::string(lt[set - 1][1]));
                mdtwoeim(set, print2e, debug2e);
            }
        } else if (in.inmem != 0) {
            if (master) fwrite(iw, head, std::string("CHOOSING IN MEMORY OPTION USING TWO INTEGRAL PASSES..."));
            if (master) fwrite(iw, "(5X,'READING (',A1,'I J|',A1,'K L)',' INTEGRALS INTO MEMORY...')", " ", " ");
            // The ordinary integrals stay in x to the end of this block: g10 and p10iter both use
            // them.
            x.resize(size_t(nn * nn));
            intget(x.data(), n);
            if (master) fwrite(iw, "(5X,'WORKING ON (',A1,'I J|',A1,'K L)',' INTEGRALS...')", "^", " ");
            mdtwoeia(moments, n, 1, print2e, debug2e);
            if (master) fwrite(iw, "(5X,'WORKING ON (',A1,'I J|',A1,'K L)',' INTEGRALS...')", " ", "^");
            mdtwoeia(moments, n, 2, print2e, debug2e);
        } else {
            if (master)
                fwrite(iw, head, std::string("CHOOSING OUT OF MEMORY OPTION USING TWO INTEGRAL PASSES..."));
            // Must come before the two moment passes: it sets g, while they add to it. Together
            // they leave the finished matrices of all three directions.
            p0qg0(g, sone, p0.data(), n);
            if (master) fwrite(iw, "(5X,'WORKING ON (',A1,'I J|',A1,'K L)',' INTEGRALS...')", "^", " ");
            mdtwoei(g, sone, p0.data(), 1, print2e, debug2e);
            if (master) fwrite(iw, "(5X,'WORKING ON (',A1,'I J|',A1,'K L)',' INTEGRALS...')", " ", "^");
            mdtwoei(g, sone, p0.data(), 2, print2e, debug2e);
        }
        timit(1);

        Perturb pt;
        // h11 reads the matrices h01 stores in pt, so these two calls cannot change places.
        h01(sone, pt, n, nat);
        h11(sone, one, pt, n, nat);
        std::vector<double> dia[9], par[9], p10[3];
        diamag(pt, p0.data(), dia, in.prmat != 0, in.pdia != 0, n, nat);
        daf_read(overlap.data(), l2, 12);
        s10(sone, overlap.data(), p0.data(), pt, n);
        h10(sone, pt, n);

        daf_read(c.data(), nn, 15);
        daf_read(e.data(), n, 17);
        // Both builders that iterate in memory read the ordinary integrals once.
        if (in.inmem != 0 && x.empty()) {
            x.resize(size_t(nn * nn));
            intget(x.data(), n);
        }
        std::vector<double> gd[3];
        std::vector<P10Args> args;
        for (int dir = 0; dir < 3; ++dir) {
            gd[dir].assign(size_t(nt), 0.0);
            if (in.angint == 0)
                g10disc(dir, sone, p0.data(), gd[dir].data(), n);
            else if (in.inmem != 0)
                g10(x.data(), moments, dir, sone, p0.data(), gd[dir].data(), n);
            else
                gd[dir] = g[dir];
            // The arguments hold bare pointers, so gd, pt, c and e must not be resized or released
            // before the densities are done. Ten electrons give five occupied orbitals, and the
            // virtuals then run from 6 to nqmt.
            args.push_back({gd[dir].data(), pt.h10[dir].data(), pt.s10[dir].data(), pt.psp[dir].data(), c.data(), e.data(),
                            n, INFOA.ne / 2, INFOA.nqmt, dir + 1, in.piter != 0});
            p10[dir].assign(size_t(nt), 0.0);
            if (in.inmem != 0) p10iter(args.back(), x.data(), p10[dir].data());
        }
        // From the integral file the three directions share each reading of it.
        if (in.inmem == 0) {
            double* const out[3] = {p10[0].data(), p10[1].data(), p10[2].data()};
            p10ite_all(args.data(), out);
        }
        paramag(pt, p10, par, in.prmat != 0, in.ppara != 0, n, nat);
        // Nuclei so far out that the field-dependent phases overflow leave tensors of no numbers.
        for (int c = 1; c <= nat; ++c)
            for (int ab = 0; ab < 9; ++ab)
                if (!(std::abs(dia[ab][size_t(c - 1)] + par[ab][size_t(c - 1)]) < 1e7)) {
                    // The negated comparison also catches NaN, for which every ordered comparison
                    // is false; testing for values of 1e7 or more would let it through.
                    if (master)
                        fwrite(iw, "(/,1X,'*** ERROR *** THE SHIELDING TENSOR OF ATOM',I5,' IS NO FINITE NUMBER:',"
                                   "' CHECK THE COORDINATES IN $DATA.')", c);
                    abrt();
                }
        shftten(dia, par, in.pevec != 0, nat);
    }
    // Pairs with symoff above and is reached by CHECK runs too.
    symon();
    // Gives back exactly the amount requested by getfm, so total must not change in between.
    retfm(total);
    if (master) fwrite(iw, "(1X,'..... DONE WITH NMR SHIELDINGS .....')");
    timit(1);
}

}  // namespace korvid
