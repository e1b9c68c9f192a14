// The $FMOPRP group: convergence, restarts, process groups, properties and the BDA tables.
#include <string>
#include <vector>

#include "core/format.h"
#include "core/gpxj.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "dft/dft.h"
#include "fmo/fmo_internal.h"
#include "input/nameio.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
constexpr int kScratch = 200000;

}  // namespace

// Default radius by atomic number, tested in rising order, so beryllium (4) falls under z <= 5 and
// gets 1.45. Elements without a value of their own, such as iron (26), get 2.5.
double vdw_default(int z) {
    if (z <= 2) return 1.2;
    if (z == 3) return 1.37;
    if (z <= 5) return 1.45;
    if (z <= 7) return 1.5;
    if (z == 8) return 1.4;
    if (z == 9) return 1.35;
    if (z == 10) return 1.3;
    if (z == 11) return 1.57;
    if (z == 12) return 1.36;
    if (z == 13) return 1.24;
    if (z == 14) return 1.17;
    if (z == 15) return 1.8;
    if (z == 16) return 1.75;
    if (z == 17) return 1.7;
    if (z == 35) return 2.3;
    return 2.5;
}

// Reads the group in one of two tasks. Task 1 sends the large arrays to scratch, so just the
// scalars and small fixed arrays are kept; task 2 reads again into the caller's arrays, whose
// sizes are known by then. Defaults are set before each reading, so a keyword that is absent in
// the second reading falls back to its default, and the checks follow the reading.
void fmopinp(int task, int nshl, int naoc, int np, int nbda, int nepl, const FmoPrpArrays& a) {
    FmoKeys& k = FMOKEY;
    Fmoopt& o = FMOOPT;
    const bool dft = DFGRID.gridon != 0;
    const int nl = FMOINF.nlayer;

    // 1. Defaults of both passes.
    o.nguess = 2;
    o.maxit = 30;
    o.conv = 1.0e-7;
    o.coroff = dft ? 1.0e-3 : 0.0;
    o.modorb = dft ? 3 : 0;
    k.prtdst = {0.0, 0.5, 0.6};
    o.modpar = 13;
    o.nprint = 1;
    o.espsca.fill(1.0);
    o.cnvdmp = 0;
    FMORUN.frunam = 1.0;
    // -1 marks a converger the input leaves open; it is replaced after the group has been read.
    k.mconv.fill(-1);
    k.rappri = {0, 0, 0};
    std::vector<int32_t> ngrfmo(size_t(10 * nl), 0), loadbf(size_t(10 * nl), 0), loadgr(size_t(10 * nl), 0);

    // 2.
    if (task != 1 && task != 2) {
        lwrite(6, "Internal Task error", task);
        abrt();
    }

    // 3. Array lengths.
    std::vector<int32_t> iscr;
    std::vector<double> dscr;
    int nmannod = kScratch, nmconfg = kScratch, nijvec = kScratch, nibfcon = kScratch, nmapcon = kScratch;
    int nr0 = kScratch, ne0 = kScratch, nef = kScratch, nep = kScratch;
    int32_t *mannod = a.mannod, *mconfg = a.mconfg, *ijvec = a.ijvec, *ibfcon = a.ibfcon, *mapcon = a.mapcon;
    double *r0bda = a.r0bda, *e0bda = a.e0bda, *efmo0 = a.efmo0, *epl0ds = a.epl0ds;
    if (task == 1) {
        iscr.assign(size_t(kScratch), 0);
        dscr.assign(size_t(kScratch), 0);
        // All integer arrays share one scratch block, and the real ones another. Their contents
        // overwrite each other and mean nothing after task 1.
        mannod = mconfg = ijvec = ibfcon = mapcon = iscr.data();
        r0bda = e0bda = efmo0 = epl0ds = dscr.data();
    } else {
        nmannod = 10 * np;
        nmconfg = FMOINF.nfg + 40;
        nijvec = 2 * FMODIM.maxijv;
        nibfcon = 2 * nshl;
        nmapcon = nshl * o.maxaoc;
        nr0 = nbda;
        ne0 = 4 * nbda * nl;
        nef = nbda * nl;
        nep = nepl;
        for (int i = 0; i < nmconfg; ++i) mconfg[i] = -1;
        for (int i = 0; i < 10 * nl * np; ++i) mannod[i] = -1;
        for (int i = 0; i < 2 * nshl; ++i) ibfcon[i] = 0;
        for (int i = 0; i < nshl * naoc; ++i) mapcon[i] = -1;
        for (int i = 0; i < nijvec; ++i) ijvec[i] = 0;
        // 4. A later call with the bonds known starts the BDA tables afresh.
        if (FMOINF.nbdfmo != 0 && o.ipieda != 0) {
            for (int i = 0; i < nbda; ++i) r0bda[i] = 0;
            for (int i = 0; i < 4 * nbda * nl; ++i) e0bda[i] = 0;
        }
        for (int i = 0; i < nbda * nl; ++i) efmo0[i] = 0;
        for (int i = 0; i < nepl; ++i) epl0ds[i] = 0;
    }

    // 5.
    o.irest = 0;
    k.irestl = 0;
    k.ncvscf = {9999, 9999};
    o.modprp = 0;
    k.naodir = 0;
    k.ngrid = {0, 0, 0};
    for (int z = 1; z <= NELEM; ++z) k.vdwrad[size_t(z)] = vdw_default(z);
    k.cnvpcm = 1.0e-7;
    k.grdpad = 2.0;
    k.pcmoff = 0;
    k.npcmit = 30;
    k.imect = 4;
    o.ipieda = 0;
    k.n0bda = 0;
    k.eint0 = {0, 0, 0, 0};

    // 6. The group.
    auto n1 = [](int n) { return n < 1 ? 1 : n; };
    static const Word8 names[40] = {"NGUESS", "MAXIT",  "CONV",   "MODORB", "MODPAR", "MCONV",  "IREST",  "NCVSCF",
                                    "IJVEC",  "NPRINT", "ESPSCA", "NGRFMO", "PRTDST", "MANNOD", "CNVDMP", "MCONFG",
                                    "COROFF", "IBFCON", "MAPCON", "MAXAOC", "MODPRP", "LOADBF", "LOADGR", "NAODIR",
                                    "NGRID",  "VDWRAD", "GRDPAD", "NPCMIT", "CNVPCM", "PCMOFF", "IMECT",  "IPIEDA",
                                    "N0BDA",  "R0BDA",  "E0BDA",  "EFMO0",  "EPL0DS", "EINT0",  "RAPPRI", "IRESTL"};
    // The last digit gives the kind, 1 for integer and 3 for real, and the digits before it the
    // array length: 21 is two integers, 93 nine reals. Names, codes and addresses are matched by
    // position, so a new keyword must go to the same place in all three tables and raise the count
    // of 40.
    const int32_t types[40] = {1,
                               1,
                               3,
                               1,
                               1,
                               101,
                               1,
                               21,
                               10 * n1(nijvec) + 1,
                               1,
                               93,
                               10 * 10 * nl + 1,
                               33,
                               10 * n1(nmannod) + 1,
                               3,
                               10 * n1(nmconfg) + 1,
                               3,
                               10 * n1(nibfcon) + 1,
                               10 * n1(nmapcon) + 1,
                               1,
                               1,
                               10 * 10 * nl + 1,
                               10 * 10 * nl + 1,
                               1,
                               31,
                               10 * NELEM + 3,
                               3,
                               1,
                               3,
                               3,
                               1,
                               1,
                               1,
                               10 * n1(nr0) + 3,
                               10 * n1(ne0) + 3,
                               10 * n1(nef) + 3,
                               10 * n1(nep) + 3,
                               43,
                               33,
                               1};
    // The radii are handed over from element 1, since vdwrad is indexed by atomic number.
    void* const vars[40] = {&o.nguess,      &o.maxit,     &o.conv,        &o.modorb,      &o.modpar,    k.mconv.data(),
                            &o.irest,       k.ncvscf.data(), ijvec,       &o.nprint,      o.espsca.data(), ngrfmo.data(),
                            k.prtdst.data(), mannod,      &o.cnvdmp,      mconfg,         &o.coroff,    ibfcon,
                            mapcon,         &o.maxaoc,    &o.modprp,      loadbf.data(),  loadgr.data(), &k.naodir,
                            k.ngrid.data(), &k.vdwrad[1], &k.grdpad,      &k.npcmit,      &k.cnvpcm,    &k.pcmoff,
                            &k.imect,       &o.ipieda,    &k.n0bda,       r0bda,          e0bda,        efmo0,
                            epl0ds,         k.eint0.data(), k.rappri.data(), &k.irestl};
    const int status = nameio(5, Word8("FMOPRP"), 40, names, types, vars);
    // Only status 2 stops the run; with any other the defaults stand for what was not read.
    if (status == 2) {
        if (master()) lwrite(6, "Error reading $FMOPRP");
        abrt();
    }

    // The loop compares changes of density elements and energies with CONV: one of 0 or less is
    // never met, and one of 1 or more ends the loop after its first sweep, on charges that are not
    // self-consistent.
    if (!(o.conv > 0 && o.conv < 1)) {
        if (master())
            fwrite(6, "(1X,'$FMOPRP CONV=',1P,E12.4,' IS NO THRESHOLD OF THE MONOMER LOOP: IT MUST LIE ABOVE 0',"
                      "' AND BELOW 1')", o.conv);
        abrt();
    }

    // 7. The converger of every step left open: the $SCF choice with the direct-SCF bits.
    const int32_t dflt = fmoconv_default();
    for (auto& c : k.mconv)
        if (c == -1) c = dflt;

    // 8.
    k.grdrst = (o.irest & 1024) ? 1 : 0;
    if (o.irest > 1023) o.irest -= 1024;
    if (o.irest > 10 || k.irestl > nl) {
        lwrite(6, "Invalid restart options", o.irest, k.irestl);
        abrt();
    }

    // 9.
    if ((o.modpar & 2) && master()) lwrite(6, "MODPAR=2 option has an unfixed bug.");

    // 10. Every step's groups must together hold all the nodes of the run.
    if (task == 2) {
        int cursor = 0;
        for (int l = 1; l <= nl; ++l)
            for (int j = 1; j <= 10; ++j) {
                const int g = ngrfmo[size_t((l - 1) * 10 + j - 1)];
                int64_t sum = 0;
                for (int e = 0; e < g && cursor + e < 10 * nl * np; ++e) sum += mannod[cursor + e];
                cursor += g > 0 ? g : 0;
                if ((sum > 0 && sum != GPXJ.nnodes) || g > GPXJ.nnodes) {
                    if (master())
                        fwrite(6, "(1X,'Wrong group division (ngrfmo/mannod) for step',I2,', layer',I1,':',3I6)", j,
                               l, g, sum, GPXJ.nnodes);
                    abrt();
                }
            }
    }

    // 11.
    if (o.ipieda > 0 && o.modorb % 2 == 0) {
        if (master()) lwrite(6, "Setting modorb=1 flag...");
        o.modorb += 1;
    }

    // Ten entries per layer, with step j of layer l at (l - 1)*10 + j - 1. They are stored in both
    // tasks, and zeros mean the input gave nothing.
    k.ngrfmo = ngrfmo;
    k.loadbf = loadbf;
    k.loadgr = loadgr;
}

}  // namespace korvid
