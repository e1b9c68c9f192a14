// The fragment molecular orbital driver up to the layer loop: the two readings of the input, the
// checks, the geometry, the pool layout, the tables, the FMO random-access file, the restart
// state and the run header; and the end of the driver that closes, releases and restores.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/linalg.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/records/efpfmo.h"
#include "core/records/intcoord.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/records/qmmm.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "fmo/fmo.h"
#include "fmo/fmo_internal.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/input.h"
#include "input/masses.h"
#include "input/off_forms.h"
#include "input/zmat.h"
#include "integrals/integrals.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

PoolLayout::PoolLayout() : first_(valfm() + 1), next_(valfm() + 1) {}

int64_t PoolLayout::ints(int64_t n) {
    const int64_t at = next_;
    if (n > 0) next_ += (n - 1) / 2 + 1;
    return at;
}

int64_t PoolLayout::dbls(int64_t n) {
    const int64_t at = next_;
    if (n > 0) next_ += n;
    return at;
}

int64_t PoolLayout::reserve() {
    const int64_t n = words();
    getfm(n);
    return n;
}

double fmo_tobohr() { return (FMOOPT.nfrnd & 1) ? FMO_TOBOHR_OLD : FMO_TOBOHR; }

namespace {

bool master() { return PAR.maswrk != 0; }

void clear_ints(int w, int64_t n) { std::fill(fmo_i(w), fmo_i(w) + n, 0); }
void clear_dbls(int w, int64_t n) { std::fill(fmo_d(w), fmo_d(w) + n, 0.0); }

// Model geometry of the bond-detached-atom scan: the two fragments moved along z so that atoms 1
// and 2 end r0 apart.
void bdaxyz(double r0, const int32_t* indat, double* c) {
    if (std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[3]) + std::fabs(c[4]) > 4.0e-6) {
        fmo_say("Atoms 1,2 are not along z-axis");
        abrt();
    }
    if (FMOINF.nfg != 2 || indat[0] == indat[1]) {
        fmo_say("Atoms 1,2 belong to the same fragment or nfg>2.");
        abrt();
    }
    const double d = (r0 - std::fabs(c[5] - c[2])) / 2;
    const double s = c[2] >= 0 ? d : -d;
    for (int i = 0; i < FMOINF.natfmo; ++i) {
        if (indat[i] == 1)
            c[3 * i + 2] += s;
        else if (indat[i] == 2)
            c[3 * i + 2] -= s;
        else {
            fmo_say("Illegal L0BDA", i + 1, indat[i]);
            abrt();
        }
    }
}

// Punches the cut-bond lengths as a $FMOPRP group; with check set compares them with R0BDA.
void bdapun(double bohr, const double* c, const int32_t* b1, const int32_t* b2, int check, const double* r0bda) {
    const int nb = FMOINF.nbdfmo;
    std::vector<double> r(static_cast<size_t>(nb));
    for (int b = 0; b < nb; ++b) {
        const int i = std::abs(b1[b]), j = std::abs(b2[b]);
        double d = 0;
        for (int k = 0; k < 3; ++k) d += (c[3 * (i - 1) + k] - c[3 * (j - 1) + k]) * (c[3 * (i - 1) + k] - c[3 * (j - 1) + k]);
        r[size_t(b)] = std::sqrt(d);
    }
    if (master()) {
        std::vector<double> ang(r);
        for (double& x : ang) x *= bohr;
        fwrite(7, "(1X,'$fmoprp')");
        fwrite(7, "(1X,'n0bda=',I5,' r0bda(1)=')", nb);
        fwrite(7, "(1X,7F11.8)", ang);
        fwrite(7, "(1X,'$end')");
    }
    if (check != 0)
        for (int b = 0; b < nb; ++b)
            if (std::fabs(r[size_t(b)] - r0bda[b] / bohr) > 1.0e-6) fmo_say("r0bda/e0bda do not match your molecule", b + 1);
}

// Punches the scan's bond energies (ES, EX, CT, DI of every point) as a $FMOPRP group.
void bdaeout(int n0bda, const double* e0bda) {
    fwrite(7, "(1X,'$fmoprp')");
    fwrite(7, "(1X,'e0bda(1)=')");
    for (int k = 0; k < n0bda; ++k)
        fwrite(7, "(4F16.10)", std::vector<double>(e0bda + 4 * k, e0bda + 4 * k + 4));
    fwrite(7, "(1X,'$end')");
}

// Punches the free-state pass's terms for the normal pass: each monomer's polarisation terms
// and the pairs' free-state sums.
void eplout(const std::vector<double>& epl0ds, const std::array<double, 4>& eint0) {
    fwrite(7, "(1X,'$fmoprp')");
    fwrite(7, "(1X,'epl0ds(1)=')");
    for (size_t k = 0; k < epl0ds.size(); k += 4) {
        const auto from = epl0ds.begin() + int64_t(k);
        fwrite(7, "(4F16.10)", std::vector<double>(from, from + int64_t(std::min<size_t>(4, epl0ds.size() - k))));
    }
    fwrite(7, "(1X,'eint0(1)=',4F17.10)", std::vector<double>(eint0.begin(), eint0.end()));
    fwrite(7, "(1X,'$end')");
}

// What the driver keeps between its set-up and its end.
// What a point of the main geometry search keeps across the fragment driver, which rebuilds
// the dictionary file and the current molecule for every n-mer: every record of the file, and the
// molecule, basis and labels of the whole system.
struct SearchKeep {
    std::vector<std::pair<int, std::vector<double>>> records;
    Infoa infoa;
    Nshel nshel;
    Runlab runlab;
};

void keep_search(SearchKeep& k) {
    k.records.clear();
    for (int n = 1; n <= MXDAF; ++n) {
        const int64_t len = DAIOLN.ifilen[size_t(n)];
        if (IOFILE.ioda[size_t(n)] == -1 || len <= 0) continue;
        std::vector<double> v(static_cast<size_t>(len));
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), len, n, 0);
        k.records.emplace_back(n, std::move(v));
    }
    k.infoa = INFOA;
    k.nshel = NSHEL;
    k.runlab = RUNLAB;
}

// The search's state back, with the fragment driver's energy and gradient (records 2 and 3,
// FUNCT); the search's geometry is that of the point.
void restore_search(const SearchKeep& k) {
    closda("DELETE");
    openda(0);
    for (const auto& [n, v] : k.records) dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(v.size()), n, 0);
    INFOA = k.infoa;
    NSHEL = k.nshel;
    RUNLAB = k.runlab;
    const int na = FMOINF.natfmo;
    FUNCT.e = ENRGYS.w[3];
    for (size_t q = 0; q < FMOKEY.grad.size(); ++q) FUNCT.de[q + 1] = FMOKEY.grad[q];
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], 115, 2, 0);
    if (!FMOKEY.grad.empty()) dawrit(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], 3 * na, 3, 0);
    int32_t n = na, copied = 0;
    yrvxyz(0, 38, 3 * na, n, fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), fmo_i(FMO_IBSFMO), 0, 1, 0, copied);
}

struct FmoxState {
    Word8 runtyp0;
    int32_t nzvar0 = 0, dskwrk0 = 0, dirscf0 = 0, nfrag0 = 0, labsiz0 = 1;
    int64_t nintic0 = 0;
    Word8 wemom0;
    int cmode = 0, frag0 = 0, nder = 0;
    bool groups = false, unit38 = false, unit30 = false, unit40 = false, handed = false;
    int64_t blocks[4] = {0, 0, 0, 0};  // basis library, fragments, slots, n-mer work
};

void close_and_keep(FmoxState& s);

void close_and_release(FmoxState& s) {
    close_and_keep(s);
    for (int b = 3; b >= 0; --b) {
        if (s.blocks[b] > 0) retfm(s.blocks[b]);
        s.blocks[b] = 0;
    }
    FMOPNT = Fmopnt{};
}

void close_and_keep(FmoxState& s) {
    const int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    if (s.unit30) raclos(30, (FMOKEY.dimchg != 0 || FMOKEY.estri != 0) ? "DELETE" : "KEEP");
    if (s.unit40) raclos(40, "KEEP");
    PAR.dskwrk = keep;
    s.unit30 = s.unit40 = false;
}

void exit_part(FmoxState& s) {
    close_and_release(s);
    if (s.cmode != 0 && INPUT_READERS.scfin) INPUT_READERS.scfin();
    if (!s.handed) {
        RUNOPT.nevals += 1;
        // Monomers that did not converge end the run below, which is no success.
        if (master() && FMO_LAYER_STATUS < 2) fwrite(6, "(//,1X,'Successfully finished FMO calculation.',/)");
        const int32_t t = PAR.iptim;
        PAR.iptim = 1;
        timit(1);
        PAR.iptim = t;
        ZMAT.nzvar = s.nzvar0;
    }
    if (s.unit38) {
        const int32_t keep = PAR.dskwrk;
        if (FMOKEY.grdrst) PAR.dskwrk = 1;
        seqclo(38, "KEEP");
        PAR.dskwrk = keep;
    }
    PAR.dskwrk = s.dskwrk0;
    if (s.groups) gpxj_scope(0);
    FMORUN.nhop = 0;
    ELPROP.wemom = s.wemom0;
    PCKLAB.labsiz = s.labsiz0;
    FILELINKS.labsiz = s.labsiz0;
    INT2IC.nintic = s.nintic0;
    OPTSCF.dirscf = s.dirscf0;
    FMOINF.nfg = s.nfrag0;
    RUNOPT.runtyp = s.runtyp0;
    FMOKEY.frag0 = 0;
}

}  // namespace

void fmox(int32_t mode) {
    FmoxState s;
    FmoKeys& k = FMOKEY;
    Fmoopt& o = FMOOPT;
    Fmodim& d = FMODIM;

    // 1.
    timit(1);
    derchk(s.nder);
    const int nder = s.nder;
    FMORUN.istepf = 0;
    FMORUN.nhop = 0;

    // 2. Modes.
    s.runtyp0 = RUNOPT.runtyp;
    int nevals = RUNOPT.nevals;
    s.groups = GPXJ.grprun != 0;
    if (s.runtyp0 == "FMO0") {
        RUNOPT.runtyp = Word8("ENERGY");
        s.frag0 = mode;
        k.frag0 = mode;
        s.cmode = 0;
        nevals = 0;
        s.groups = false;
        if (s.frag0 == 0) d.maxnao = 0;
    } else {
        s.cmode = mode;
        if (s.cmode == 0) d.maxnao = 0;
    }

    // The first free monomer a process computes still has no basis-library size.
    const bool maxnao0 = d.maxnao == 0;

    // 3.
    s.nzvar0 = ZMAT.nzvar;
    s.dskwrk0 = PAR.dskwrk;
    s.dirscf0 = OPTSCF.dirscf;
    if (s.cmode != 0) ZMAT.nzvar = 0;

    // 4. A later geometry comes from the main program's search.
    if (s.cmode == 1 && PAR.goparr()) {
        std::vector<double> c(3 * size_t(INFOA.nat));
        for (int a = 1; a <= INFOA.nat; ++a)
            for (int q = 0; q < 3; ++q) c[3 * size_t(a - 1) + q] = INFOA.c[a][q];
        pxj_bcast(2422, 'F', c.data(), int64_t(c.size()), PAR.master);
        for (int a = 1; a <= INFOA.nat; ++a)
            for (int q = 0; q < 3; ++q) INFOA.c[a][q] = c[3 * size_t(a - 1) + q];
    }

    // A point of the main search: its records and molecule are put back at the end.
    SearchKeep search;
    if (s.cmode == 1) keep_search(search);

    // 5, 6.
    k.stone = group_present("STONE") ? 1 : 0;
    if (s.groups) gpxj_scope(1);

    // 7.
    s.labsiz0 = k.labsiz0 = PCKLAB.labsiz;
    s.nintic0 = k.nintic0 = INT2IC.nintic;
    s.wemom0 = ELPROP.wemom;
    o.maxaoc = 0;
    FMOINF.nbody = 0;
    d.nfmobs = 1;
    FMORUN.iw23 = 0;

    // 8. The size passes.
    const FmoInpArrays none{};
    fmominp(1, nder, s.frag0, none);
    fmopinp(1, 1, 1, PAR.nproc, 0, 0, FmoPrpArrays{});
    s.nfrag0 = FMOINF.nfg;
    // A free monomer's call narrows the system to the capped fragment once its bonds are read.
    int nfrag = FMOINF.nfg;
    const int nl = FMOINF.nlayer;

    // 9. Options derived from the first reading.
    const bool ixesp64 = (o.ixesp & 64) != 0;
    if (ixesp64 && PCMPAR.ifmo != 0) {
        fmo_say("This run is not supported.");
        abrt();
    }
    int nbda = 0, nepl = 0;
    if (k.n0bda != 0)
        nbda = k.n0bda;
    else if (o.ipieda != 0)
        nbda = 2 * nfrag, nepl = 3 * nfrag;

    // 10.
    if (s.frag0 != 0 && FMOINF.nbody > 1 && s.groups) {
        fmo_say("GPXJ is not permitted with FMO0 and nbody>1");
        abrt();
    }
    if (k.n0bda != 0 && GPXJ.ngroup > 1) {
        fmo_say("Set ngroups=1 and rerun.");
        abrt();
    }
    if (k.n0bda != 0 && nl > 1) {
        fmo_say("Split layers and run separately.");
        abrt();
    }
    // From IREST=3 on no monomer is computed: their gradients are only in the restart file.
    if (nder > 0 && o.irest > 2 && k.grdrst == 0) {
        fmo_say("To restart gradient from dimers, add 1024 to irest");
        fmo_say("and provide a gradient restart file.");
        abrt();
    }
    if (PCMPAR.ifmo != 0 && o.irest > 2) {
        fmo_say("FMO-PCM restarts not supported.");
        abrt();
    }

    // 11. The Hessian carry-over and gradient restart file.
    if (s.runtyp0 == "OPTIMIZE" || k.grdrst != 0) {
        const int32_t keep = PAR.dskwrk;
        if (k.grdrst != 0) PAR.dskwrk = 1;
        seqopn(38, "HESSIAN", "UNKNOWN", false, "UNFORMATTED");
        seqrew(38);
        PAR.dskwrk = keep;
        s.unit38 = true;
    }

    // 12. Count the atoms. With QM/MM they are the QM region's atoms and link hydrogens: the
    // molecular-mechanics model is read first (step 32's reading, brought forward).
    const bool qmmm = FELOPT.qmmm != 0;
    if (qmmm) {
        if (s.cmode == 0 && INPUT_READERS.qmmm_setup) INPUT_READERS.qmmm_setup();
        FMOINF.natfmo = QMMM1.nqmatm + QMMM1.nlink;
        d.nfmobs = 1;
    } else {
        double z1 = 0, c1[3] = {0, 0, 0};
        int32_t b1 = 0, nat = 0;
        fmoxyz(Word8(" $FMOXYZ"), 1, nat, &z1, c1, &b1);
        FMOINF.natfmo = nat;
    }
    int natfmo = FMOINF.natfmo;

    // 13. The set-up call of a zero-body run has read what it needs.
    if (s.runtyp0 == "FMO0" && s.frag0 == 0) {
        s.handed = true;
        exit_part(s);
        return;
    }

    // 14 - 18. Switches and counts.
    const bool respap_on = o.respap[0] != 0 || o.respap[1] != 0;
    const bool resppc_on = o.resppc[0] != 0 || o.resppc[1] != 0;
    const bool grdbk = nder > 0 && !(o.ixesp & 32);
    const bool convert = nfrag != 0 && (o.ixesp & 128);
    if ((o.modprp & 4) && (o.modprp & 8)) {
        fmo_say("Either bit 4 or 8 may be set in modprp, not both!");
        abrt();
    }
    if ((o.modprp & 8) && FMOINF.nbody > 2) abrt();
    bool any_ritrim = false;
    for (double r : o.ritrim) any_ritrim |= r != 0;
    FMORUN.iapprx = (respap_on || resppc_on || o.resdim != 0 || o.rcorsd != 0 || (FMOINF.nbody > 2 && any_ritrim)) ? 1 : 0;
    const bool thron = (o.respap[0] != 0 && o.respap[0] < 1000) || (o.resppc[0] != 0 && o.resppc[0] < 1000);
    const int64_t ndim = FMOINF.nbody > 1 ? int64_t(nfrag) * (nfrag - 1) / 2 : 0;
    const int64_t ntri =
        FMOINF.nbody > 2 && (k.modmol & 6) != 6 ? int64_t(nfrag) * (nfrag - 1) * (nfrag - 2) / 6 : 0;
    const int nbmax = std::max(1, FMOINF.nbody);
    k.estri = ntri != 0 && thron && !(o.ixesp & 2) && (o.ixesp & 8192);
    FMORUN.ireuse = 0;

    // 20. The basis library block.
    {
        PoolLayout b;
        const int64_t n = int64_t(NELEM) * nl * d.nfmobs;
        FMOPNT[FMO_LBSLIB] = b.ints(n);
        FMOPNT[FMO_NSHLIB] = b.ints(n);
        FMOPNT[FMO_NPRLIB] = b.ints(n);
        s.blocks[0] = b.reserve();
        const int m = s.runtyp0 == "FMO0" ? (d.maxnao != 0 ? 1 : 0) : s.cmode;
        fmosavb(m, fmo_i(FMO_LBSLIB), fmo_i(FMO_NSHLIB), fmo_i(FMO_NPRLIB));
    }

    // 21, 22. The fragment block.
    const int kmul = convert ? 3 : 1;
    k.loadsw = (o.modpar & 1) && s.groups && GPXJ.ibtyp > 0;
    {
        PoolLayout b;
        FMOPNT[FMO_ICHARG] = b.ints(nfrag);
        FMOPNT[FMO_MULT] = b.ints(nfrag);
        FMOPNT[FMO_NAOFRG] = b.ints(nfrag + 1);
        FMOPNT[FMO_FRGNAM] = b.dbls(nfrag);
        FMOPNT[FMO_LAYER] = b.ints(2 * nfrag);
        FMOPNT[FMO_INDAT] = b.ints(int64_t(natfmo) + nfrag + 1);
        if (!(s.runtyp0 == "OPTFMO")) {
            FMOPNT[FMO_ZANFMO] = b.dbls(natfmo);
            FMOPNT[FMO_CFMO] = b.dbls(3 * int64_t(natfmo) + 3);
            FMOPNT[FMO_AMSFMO] = b.dbls(natfmo);
            FMOPNT[FMO_IBSFMO] = b.ints(natfmo);
        }
        FMOPNT[FMO_IATMOL] = b.ints(MXATM);
        FMOPNT[FMO_LBDA] = b.ints(d.maxbnd);
        FMOPNT[FMO_LBAA] = b.ints(d.maxbnd);
        FMOPNT[FMO_LBDTYP] = b.ints(int64_t(d.maxbnd) * (nl + 1));
        FMOPNT[FMO_NAOTYP] = b.ints(d.maxknd);
        FMOPNT[FMO_NMOTYP] = b.ints(int64_t(kmul) * d.maxknd);
        FMOPNT[FMO_LMOFLG1] = b.ints(int64_t(d.maxknd) * d.maxcao);
        FMOPNT[FMO_LMOFLG2] = b.ints(int64_t(d.maxknd) * d.maxcao);
        FMOPNT[FMO_CLMO] = b.dbls(int64_t(d.maxnao) * d.maxcao * d.maxknd * kmul);
        FMOPNT[FMO_SHIFT] = b.dbls(int64_t(d.maxknd) * d.maxcao);
        FMOPNT[FMO_AUX] = b.dbls(int64_t(d.maxknd) * d.maxcao);
        FMOPNT[FMO_LAYRST] = b.ints(nl);
        FMOPNT[FMO_SCFFRG] = b.dbls(nfrag);
        if (o.modpar & 1) FMOPNT[FMO_IORMON] = b.ints(nfrag);
        if (FMORUN.iapprx == 1) FMOPNT[FMO_RFRAG] = b.dbls(std::max<int64_t>(1, int64_t(nfrag) * (nfrag - 1) / 2));
        s.blocks[1] = b.reserve();
    }
    k.lmonames.assign(size_t(d.maxknd), Word8(""));
    k.mplevl.assign(size_t(nl), 0);
    k.dfttyp.assign(size_t(nl), Word8(""));
    k.scftyp.assign(size_t(nl), Word8(""));
    k.cityp.assign(size_t(nl), Word8(""));
    k.cctyp.assign(size_t(nl), Word8(""));
    k.tddft.assign(size_t(nl), Word8(""));
    k.molfrg.assign(size_t(nfrag), 0);
    k.nopfrg.assign(size_t(nfrag), 0);
    k.layflg.assign(size_t(nl), 0);
    k.ijvec.assign(size_t(2 * d.maxijv), 0);
    k.mannod.assign(size_t(10 * nl * PAR.nproc), -1);
    k.mconfg.assign(size_t(nfrag + 40), -1);
    const int nshl = FMOSHL.nshell, naoc = FMOSHL.num;
    k.ibfcon.assign(size_t(std::max(1, 2 * nshl)), 0);
    k.mapcon.assign(size_t(std::max(1, nshl * naoc)), -1);
    k.r0bda.assign(size_t(std::max(1, nbda)), 0.0);
    k.e0bda.assign(size_t(std::max(1, 4 * nbda * nl)), 0.0);
    k.efmo0.assign(size_t(std::max(1, nbda * nl)), 0.0);
    k.epl0ds.assign(size_t(std::max(1, nepl)), 0.0);

    // 23. The point list of the electrostatic moments gains the fragment centre.
    k.centre = ELPROP.iemom == 0 ? -1 : (ELPROP.wemom == "COCHARGE" ? 1 : 0);
    ELPROP.wemom = Word8("POINTS");
    if (s.cmode == 0 && (s.frag0 == 0 || maxnao0)) POINTS.npoint += 1;
    if (POINTS.npoint > MXPNTS) {
        fmo_say("Too many ES points", MXPNTS);
        abrt();
    }

    // 24. The full passes.
    {
        FmoInpArrays a{fmo_i(FMO_ICHARG), fmo_i(FMO_MULT),  fmo_w(FMO_FRGNAM), fmo_i(FMO_LAYER),  fmo_i(FMO_INDAT),
                       fmo_w(FMO_SCFFRG), k.scftyp.data(),  k.cityp.data(),    k.dfttyp.data(),   k.cctyp.data(),
                       k.mplevl.data(),   k.tddft.data(),   k.molfrg.data(),   k.nopfrg.data()};
        fmominp(2, nder, s.frag0, a);
        FmoPrpArrays p{k.mannod.data(), k.mconfg.data(), k.ijvec.data(), k.ibfcon.data(), k.mapcon.data(),
                       k.r0bda.data(),  k.e0bda.data(),  k.efmo0.data(), k.epl0ds.data()};
        fmopinp(2, nshl, naoc, PAR.nproc, nbda, nepl, p);
    }

    // 25. Automatic fragments, or the list form of INDAT.
    if (k.nacut != 0) fmoauto(k.nacut, fmo_i(FMO_INDAT));
    if (fmo_i(FMO_INDAT)[0] == 0) fmogind(natfmo + nfrag + 1, fmo_i(FMO_INDAT));

    // 26.
    const double tobohr = fmo_tobohr();
    for (int z = 1; z <= NELEM; ++z) k.vdwrad[size_t(z)] *= tobohr;
    if (nder > 0) k.modmol &= ~1;
    if (!(s.runtyp0 == "GRADIENT")) k.grdrst = 0;

    // 27 - 30.
    int32_t hasmp2 = 0, hastd = 0;
    fmocheck(nder, fmo_i(FMO_MULT), fmo_w(FMO_SCFFRG), k.scftyp.data(), k.cityp.data(), k.dfttyp.data(),
             k.cctyp.data(), k.mplevl.data(), k.tddft.data(), k.layflg.data(), hasmp2, hastd);
    k.hastd = hastd;
    if (ixesp64 && !(k.nbody[0] == 3 && k.nbody[1] == 2 && k.layflg[0] == 0 && nl > 1 &&
                     (k.mplevl[1] != 0 || k.layflg[1] != 0))) {
        fmo_say("Only FMO3-RHF/FMO2-MP2 is allowed.");
        abrt();
    }
    if (WFNOPT.mplevl == 0 && hasmp2 && INPUT_READERS.mp2inp) INPUT_READERS.mp2inp();
    if (nevals > 0) o.espsca.fill(1.0);

    // 31, 32. The geometry of the whole system: with QM/MM the QM region of the model, each
    // atom in basis set 1.
    if (qmmm) {
        ZMTALT.coord = 5;
        ZMAT.linear = 0;
    }
    if (s.cmode == 0 && qmmm && MM_HOOKS.fel2fmo) {
        int32_t nat = 0;
        MM_HOOKS.fel2fmo(nat, fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO));
        std::fill_n(fmo_i(FMO_IBSFMO), nat, 1);
        // The report of an energy run: the model as given, before any energy.
        if (s.runtyp0 == "ENERGY" && master() && MM_HOOKS.analyze) MM_HOOKS.analyze();
    } else if (s.cmode == 0) {
        int32_t nat = 0;
        fmoxyz(Word8(" $FMOXYZ"), 0, nat, fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), fmo_i(FMO_IBSFMO));
    }

    // 33. Exchange with the main program's geometry, and the atomic masses.
    if (s.cmode != 2) {
        int32_t na = natfmo, copied = 0;
        yrvxyz(s.cmode, 38, 3 * natfmo, na, fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), fmo_i(FMO_IBSFMO), 0, 0, 0, copied);
        s.handed = copied != 0;
        std::vector<double> table(106);
        rams(table.data(), 2);
        fmorams(natfmo, fmo_d(FMO_ZANFMO), table.data(), fmo_d(FMO_AMSFMO), 0);
    }

    // 34. A periodic system is read and checked; this driver has no periodic path.
    int32_t lattice = 0;
    fmocinp(fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), fmo_d(FMO_AMSFMO), lattice);
    if (lattice != 0) abrt();

    // 35. The kept embedding potentials of MODESP bit value 4 fit neither the per-pair choice of
    // the potential's form, nor pairs computed by SCF beyond the point-charge distance, nor groups;
    // the stop says which values were given.
    if ((o.modesp & 4) && ((o.modesp & 3) || o.resdim < o.resppc[0] || GPXJ.ngroup > 1)) {
        fmo_say("MODESP bit value 4 needs MODESP bits 1 and 2 clear, RESDIM not below RESPPC(1) and one group:",
                o.modesp, o.resdim, o.resppc[0], GPXJ.ngroup);
        abrt();
    }

    // The bond-detached-atom scan runs the passes below once per point; each pass computes the
    // whole system, so the first stops at the layer loop until the steps exist.
    const int npass = std::max(1, k.n0bda);
    for (int pass = 1; pass <= npass; ++pass) {
        const int32_t* indat = fmo_i(FMO_INDAT);
        // 1, 2.
        k.bdaslot = pass - 1;
        if (k.n0bda != 0) {
            bdaxyz(k.r0bda[size_t(pass - 1)] * FMO_TOBOHR, indat, fmo_d(FMO_CFMO));
            std::fill(k.molfrg.begin(), k.molfrg.end(), 0);
        }
        if ((nevals > 0 && !(o.nguess & 128)) || pass > 1) o.irest = 2;
        // 3.
        // (The pair analysis of a continuum run was refused by the input checks.)
        fmo_pcm_setup();
        // 4. Electrostatic moments of the fragments.
        if (ELPROP.iemom > 3) abrt();
        if (o.irest > 3 && k.grdrst == 0 && ELPROP.iemom != 0) {
            fmo_fsay("(/,1X,'No ES moments will be computed because property',' restart is off.',/)");
            ELPROP.iemom = 0;
        }
        const bool mulliken = resppc_on && (o.nprint & 8);
        k.mulliken = mulliken ? 1 : 0;
        if (o.irest > 3 && k.mulliken) {
            fmo_say("No Mulliken charges will be printed because property", " restart is off.");
            k.mulliken = 0;
        }
        static const int kMoments[4] = {0, 3, 9, 19};
        k.nmom = kMoments[std::max(0, ELPROP.iemom)];
        if (k.nmom != 0) {
            fndcntr(fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), fmo_d(FMO_AMSFMO), k.centre, k.center[0], k.center[1],
                    k.center[2]);
            // Every n-mer's moments are taken about this one point (the last of the point list),
            // so that they add up to those of the whole system.
            if (POINTS.npoint >= 1) {
                POINTS.x[size_t(POINTS.npoint)] = k.center[0];
                POINTS.y[size_t(POINTS.npoint)] = k.center[1];
                POINTS.z[size_t(POINTS.npoint)] = k.center[2];
            }
        }
        // 5.
        if (s.handed) break;
        // 6.
        if (convert) {
            // The basis is made of the hybrid orbitals converted once, for the geometry of the run.
            if (s.runtyp0 == "OPTIMIZE" || s.runtyp0 == "OPTFMO") {
                if (master()) {
                    lwrite(6, "A GEOMETRY SEARCH (RUNTYP=OPTIMIZE OR OPTFMO) OF AN FMO RUN IN THE HYBRID-ORBITAL BASIS "
                              "(IXESP BIT VALUE 128) IS NOT PART OF KORVID:");
                    lwrite(6, "IXESP=256 TAKES THE SAME HYBRID ORBITALS OUT OF THE ORBITAL SPACE, WITH THE SAME ENERGY "
                              "AND GRADIENT; SEARCH WITH IT.");
                }
                abrt();
            }
            DRIVER_STEPS.oneei();
        }
        // 7. Hybrid orbitals and cut bonds.
        fmolmo(Word8(" $FMOHYB"), Word8(" $FMOLMO"), k.lmonames.data(), fmo_i(FMO_LMOFLG1), fmo_i(FMO_LMOFLG2),
               fmo_d(FMO_CLMO), fmo_d(FMO_AUX), fmo_i(FMO_NAOTYP), fmo_i(FMO_NMOTYP), fmo_d(FMO_SHIFT), k.orshft,
               convert ? 1 : 0);
        fmobon(Word8(" $FMOBND"), k.lmonames.data(), fmo_i(FMO_LBDA), fmo_i(FMO_LBAA), fmo_i(FMO_LBDTYP));
        int nb = FMOINF.nbdfmo;
        // 8.
        if ((o.ixesp & (128 | 256)) && nb == 0) {
            fmo_say("Please reset 128+256 flags in ixesp in $FMO");
            abrt();
        }
        if (o.ipieda != 0 && k.n0bda == 0 && nb > 2 * nfrag) abrt();
        if (nb != 0)
            bdapun((o.nfrnd & 1) ? FMO_BOHR_OLD : FMO_BOHR, fmo_d(FMO_CFMO), fmo_i(FMO_LBDA), fmo_i(FMO_LBAA),
                   o.ipieda, k.r0bda.data());
        // Sparse cubes of a zero-body run: the whole system's grid and tables for the header, before
        // capping (every free monomer's box is cut from that one grid).
        if (s.frag0 != 0 && pass == 1 && (o.modprp & 8)) {
            if (o.modprp & 16) totgrid(fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), k.vdwrad.data(), k.grdpad);
            if (fmo_grid_points() <= 0) {
                if (master())
                    fwrite(6, "(1X,'No or invalid grid defined in $GRID: ',3I6)", GRDPAR.na, GRDPAR.nb, GRDPAR.nc);
                abrt();
            }
            FmoZero& z = FMOZERO;
            const int32_t* indat = fmo_i(FMO_INDAT);
            const double* zan = fmo_d(FMO_ZANFMO);
            const double* c = fmo_d(FMO_CFMO);
            z.iatfrg.assign(indat, indat + natfmo);
            z.layers.assign(fmo_i(FMO_LAYER), fmo_i(FMO_LAYER) + nfrag);
            z.maxbox = {0, 0, 0};
            for (int f = 1; f <= nfrag; ++f) {
                std::vector<int32_t> ian;
                std::vector<double> xyz;
                for (int a = 0; a < natfmo; ++a)
                    if (indat[a] == f) {
                        ian.push_back(int32_t(zan[a] + 0.1));
                        xyz.insert(xyz.end(), c + 3 * a, c + 3 * a + 3);
                    }
                int32_t box[6];
                grdbox_atoms(box, int(ian.size()), ian.data(), xyz.data(), k.vdwrad.data(), k.grdpad, false);
                for (int q = 0; q < 3; ++q)
                    z.maxbox[size_t(q)] = std::max(z.maxbox[size_t(q)], box[2 * q + 1] - box[2 * q] + 1);
            }
        }
        // A free monomer: the fragment alone, its cut bonds capped.
        if (s.frag0 != 0 && pass == 1) {
            PullfrgArrays pa{fmo_i(FMO_INDAT),  fmo_i(FMO_LBDA),   fmo_i(FMO_LBAA),  fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO),
                             fmo_i(FMO_IBSFMO), fmo_i(FMO_ICHARG), fmo_i(FMO_MULT),  fmo_w(FMO_FRGNAM), fmo_i(FMO_LAYER),
                             fmo_w(FMO_SCFFRG), k.mconfg.data(),   k.molfrg.data(),  k.nopfrg.data(),   fmo_i(FMO_LBDTYP),
                             d.maxbnd,          nl + 1};
            pullfrg(s.frag0, pa);
            nb = FMOINF.nbdfmo;
            natfmo = FMOINF.natfmo;
            nfrag = FMOINF.nfg;
            // In a continuum the free monomer keeps the whole system's cavity, made above; its
            // charges are scaled to its own electrons, not the whole system's.
            fmo_pcm_counts();
            std::vector<double> table(106);
            rams(table.data(), 2);
            fmorams(natfmo, fmo_d(FMO_ZANFMO), table.data(), fmo_d(FMO_AMSFMO), 0);
        }
        // 9. Widths of the n-mer tables.
        int nvd = k.corrflag ? 4 : 2;
        if (o.nbsse != 0) nvd = k.corrflag ? 8 : 6;
        if (o.ipieda != 0) nvd += 2;
        int nvt = k.estri ? 3 : 2;
        if (k.corrflag) nvt += 1;
        const int64_t nslot = int64_t(nb) + natfmo;
        const int npts = k.rappri[2] > 0 ? int((k.rappri[1] - k.rappri[0]) / k.rappri[2]) + 1 : 0;
        // 10. The slot block.
        {
            PoolLayout b;
            FMOPNT[FMO_IATSLT] = b.ints(nslot);
            FMOPNT[FMO_LATFRG] = b.ints(nfrag);
            FMOPNT[FMO_LEXFRG] = b.ints(nfrag);
            FMOPNT[FMO_NATFRG] = b.ints(nfrag);
            FMOPNT[FMO_NOWFRG] = b.ints(nfrag);
            FMOPNT[FMO_IANSLT] = b.ints(nslot);
            FMOPNT[FMO_ZANSLT] = b.dbls(nslot);
            FMOPNT[FMO_CSLT] = b.dbls(3 * nslot);
            FMOPNT[FMO_IFSFMO] = b.ints(nslot);
            k.edim_at = b.dbls(nvd * ndim + 1);
            k.dist_at = b.dbls(2 * int64_t(npts));
            b.ints(2 * int64_t(npts));
            if (FMOINF.nbody >= 2 && k.mulliken) b.dbls(ndim);
            b.dbls(nvt * ntri);
            if (nb != 0) {
                FMOPNT[FMO_IBDFRG] = b.ints(int64_t(d.maxabd) * natfmo);
                FMOPNT[FMO_IBDAT] = b.ints(int64_t(d.maxabd) * natfmo);
            }
            if (hastd && FMOINF.nbody > 1) b.dbls(200 * int64_t(nfrag));
            s.blocks[2] = b.reserve();
        }
        // 11, 12. Grids and cubes.
        if (o.modprp & 16) {
            // A zero-body run with sparse cubes laid its grid around the uncapped system above.
            if (!(s.frag0 != 0 && (o.modprp & 8)))
                totgrid(fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), k.vdwrad.data(), k.grdpad);
            if ((o.modprp & 4) && s.frag0 != 0) {
                fmo_say("Automatic non-sparse grid is not programmed for ", "FMO0. Remove 16 from modprp.");
                abrt();
            }
        }
        // The fragment boxes are cut from the whole-system grid.
        if ((o.modprp & 8) && fmo_grid_points() <= 0) {
            if (master())
                fwrite(6, "(1X,'No or invalid grid defined in $GRID: ',3I6)", GRDPAR.na, GRDPAR.nb, GRDPAR.nc);
            abrt();
        }
        std::fill(FMCOM.x(k.dist_at), FMCOM.x(k.dist_at) + 2 * npts, 0.0);
        // 13. The slot table.
        makefg(indat, fmo_i(FMO_LBDA), fmo_i(FMO_LBAA), fmo_d(FMO_ZANFMO), fmo_d(FMO_CFMO), fmo_i(FMO_IFSFMO),
               fmo_i(FMO_IATSLT), fmo_i(FMO_LATFRG), fmo_i(FMO_LEXFRG), fmo_i(FMO_NATFRG), fmo_i(FMO_NOWFRG),
               fmo_i(FMO_IANSLT), fmo_d(FMO_ZANSLT), fmo_d(FMO_CSLT));
        if (nb == 0) o.nguess &= ~4;
        FMORUN.natrun = natfmo;
        // 14. Sizes and orders.
        k.lenfrg.assign(size_t(nfrag), 0);
        k.iordim.assign(size_t(std::max<int64_t>(1, ndim)), 0);
        k.iortri.assign(size_t(std::max<int64_t>(1, ntri)), 0);
        if (nb != 0) setindbd(fmo_i(FMO_LBDA), fmo_i(FMO_LBAA), fmo_i(FMO_IBDAT));
        FillindOut fo;
        fillind(int(ndim), int(ntri), o.modpar & 1, k.lenfrg.data(), k.iordim.data(), k.iortri.data(), fo,
                k.loadsw ? 1 : 0, k.iexcit[0], RUNOPT.exetyp == "DBGFMO" ? 1 : 0);
        FMOFILL = fo;
        if (fo.mcscf && !(o.modorb & 1)) {
            fmo_say("Please set orbital exchange flag in MODORB");
            abrt();
        }
        if (FMORUN.iapprx == 1) fmorfrag();
        // 15. The FMO file and the orbital-conversion restart.
        const bool conv_rst = o.irest == 2 && o.maxaoc != 0;
        if (conv_rst) {
            const bool bad = d.maxbff == o.maxaoc ? o.modorb != 3 : (o.modorb & 2) != 0;
            if (nl > 1 || GPXJ.ngroup > 1 || bad) {
                fmo_say("Orbital conversion requires unilayer sequential run");
                fmo_say("with modorb=3 for RHF->MCSCF and modorb=0 otherwise.");
                abrt();
            }
            if (k.estri || k.dimchg) abrt();
        }
        // 17. The n-mer work block.
        const int64_t lbig = int64_t(d.maxbff) * nbmax;
        int64_t dp = lbig * (lbig + 1) / 2 + lbig * lbig;
        if ((o.modorb & 1) || k.ijvec[0] != 0) dp += lbig * lbig;
        if (o.modorb & 2) dp += lbig;
        if (respap_on) dp += d.maxbff;
        if (resppc_on) dp += d.maxbff;
        const int nrec = (o.modesp & 20) ? 6 * nfrag + 1 : 4 * nfrag + 1;
        static const int kNmul[5] = {0, 0, 3, 9, 19};
        const int nmul = kNmul[std::clamp(o.ivmul, 0, 4)];
        if (hastd && k.iexcit[3] == 2 && INFOTD.nstate == 0) {
            fmo_say("Define TDDFT in $CONTRL");
            abrt();
        }
        {
            PoolLayout b;
            FMOPNT[FMO_IODFMO] = b.ints(int64_t(nrec) + nl + 5);
            FMOPNT[FMO_WRK1] = b.dbls(dp);
            FMOPNT[FMO_WRK2] = b.dbls(dp);
            FMOPNT[FMO_PKD] = b.dbls(lbig * (lbig + 1) / 2);
            FMOPNT[FMO_SQR] = b.dbls(lbig * lbig);
            FMOPNT[FMO_IBDIND] = b.ints(4 * int64_t(nb));
            if (respap_on) FMOPNT[FMO_POPC] = b.dbls(2 * int64_t(nfrag) * d.maxbff);
            if (resppc_on) FMOPNT[FMO_QPC] = b.dbls(2 * int64_t(nfrag) * d.maxatf);
            if (nder > 0) FMOPNT[FMO_GRDFMO] = b.dbls(3 * int64_t(natfmo) * nbmax);
            if (o.modprp & 1) {
                FMOPNT[FMO_LAOFMO] = b.ints(natfmo);
                FMOPNT[FMO_IAOMOL] = b.ints(lbig);
            }
            if (conv_rst) FMOPNT[FMO_IODA30] = b.ints(int64_t(4 * nfrag + 1) + nl + 5);
            FMOPNT[63] = b.dbls(int64_t(d.maxatf) * nbmax * (nmul + 1));
            if (nmul > 0) FMOPNT[65] = b.dbls((3 + 2 * int64_t(nmul)) * nslot);
            // The effective fragments' fields, dipoles and saved records.
            if (EFPFMO.fmoefp_on == 1 && EFP_FMO_HOOKS.efpmem != nullptr) {
                int64_t end = b.dbls(0), len = 0;
                EFP_FMO_HOOKS.efpmem(nder, end, len);
                b.dbls(len);
            }
            s.blocks[3] = b.reserve();
        }
        // 18.
        if (nder > 0) clear_dbls(FMO_GRDFMO, 3 * int64_t(natfmo) * nbmax);
        clear_dbls(63, int64_t(d.maxatf) * nbmax * (nmul + 1));
        if (nmul > 0) clear_dbls(65, (3 + 2 * int64_t(nmul)) * nslot);
        if (resppc_on) clear_dbls(FMO_QPC, 2 * int64_t(nfrag) * d.maxatf);
        // 20. Files.
        fmo_open_file(nfrag, nl, d.maxbff, o.modorb, o.modesp, fo.mcscf);
        s.unit40 = true;
        if (conv_rst || k.estri || k.dimchg) {
            int64_t lrec = 0;
            int n30 = 0;
            if (conv_rst) {
                const int64_t m = o.maxaoc;
                n30 = 4 * nfrag + 1;
                lrec = (o.modorb & 1) ? m * m : m * (m + 1) / 2;
                if (fo.mcscf) lrec = m * (m + 1) / 2 + m * m;
                if (o.modorb & 2) lrec += m;
                lrec = std::max<int64_t>(lrec, (n30 + nl + 4) / 2 + 1);
            } else {
                n30 = int(std::max<int64_t>(1, 2 * ndim));
                lrec = std::max<int64_t>(1, lbig * (lbig + 1) / 2);
            }
            const int32_t keep = PAR.dskwrk;
            PAR.dskwrk = 1;
            std::vector<int32_t> scratch;
            int32_t* dir30 = conv_rst ? fmo_i(FMO_IODA30) : nullptr;
            if (dir30 == nullptr) {
                scratch.assign(size_t(n30) + 1, -1);
                dir30 = scratch.data();
            }
            raopen2(30, dir30, 0, n30, lrec, 1);
            if (conv_rst)
                rawrites(30, dir30, reinterpret_cast<const double*>(dir30), lrec, (n30 + nl + 4) / 2 + 1, 1, 0);
            PAR.dskwrk = keep;
            s.unit30 = true;
        }
        // 21.
        clear_ints(FMO_LAYRST, nl);
        // 22. Group masters, the bond lists, the whole-system AO numbering.
        k.mastid.assign(size_t(std::max(1, GPXJ.ngroup)), 0);
        if (s.groups)
            gpxj_mastid(k.mastid.data());
        else
            k.mastid[0] = PAR.master;
        if (o.modprp & 1) glolat(fmo_i(FMO_LAOFMO));
        // 23. The restart state. The energy groups keep each n-mer's correlated and SCF energies,
        // not the excited states, which the excited pairs (matched to the monomer's states) and
        // the summary need.
        if (k.corrflag == 1 && o.irest > 2)
            for (int l = 0; l < nl; ++l)
                if (!(k.tddft[size_t(l)] == "NONE")) {
                    if (master()) {
                        fwrite(6, "(/,1X,'AN FMO ENERGY RESTART (IREST ABOVE 2) OF AN FMO-TDDFT RUN IS NOT',"
                                  "' PART OF KORVID:')");
                        fwrite(6, "(1X,'THE ENERGY GROUPS HOLD NO EXCITED STATES, WHICH THE EXCITED PAIRS AND THE',"
                                  "' SUMMARY NEED;',/,1X,'RESTART IT FROM THE DENSITIES OF THE FMO FILE (IREST=2).')");
                    }
                    abrt();
                }
        const bool fresh = (o.modpar & 64) && !(GPXJ.mygroup == 0 && master());
        fmorst(d.maxbff, fresh ? 1 : 0, k.irestl);
        if (nevals >= 1) {
            // The file's last bank holds each fragment's density in the basis of the last layer
            // that computed it, which layer 1 of the next geometry may not share: several layers
            // start it from the guess.
            if (o.laybeg > 1 && o.irest == 2) o.irest = 0, FMORUN.irstag = 0;
            o.laybeg = 1;
        }
        // A later layer resumed before its pairs takes the layers below from the energy groups
        // and, in a gradient run, the gradient restart file.
        if (o.laybeg > 1 && o.irest >= 2 && o.irest < 4) {
            if (s.nder > 0 && k.grdrst == 0 && o.irest == 2) {
                fmo_say("To restart gradient from dimers, add 1024 to irest");
                fmo_say("and provide a gradient restart file.");
                abrt();
            }
        }
        if (o.irest > 1) FMORUN.irstag = FMORUN.irstag % 2 + 2;
        // 24. The run header.
        if (master() && nevals == 0) {
            FmooutArgs h;
            h.memory = s.blocks[0] + s.blocks[1] + s.blocks[2] + s.blocks[3];
            h.nbody = k.nbody.data();
            h.ichtot = fo.ichtot;
            h.nstatic = fo.nheavym;
            h.mapcon = grdbk ? 1 : 0;
            h.frag0 = s.frag0;
            h.ngridt = {GRDPAR.na, GRDPAR.nb, GRDPAR.nc};
            h.sparse = (o.modprp & 8) ? 1 : 0;
            h.nsparse = FMOSCUBE.nsparse;
            fmoout(h);
            if (s.frag0 == 0 && FMOINF.nbody >= 2) warn_close_cuts();
        }
        // 25, 26.
        moldim(k.molfrg.data());
        const Word8 r = s.runtyp0;
        k.runtyp_steps = (r == "OPTIMIZE" || r == "SADPOINT" || r == "OPTFMO") ? Word8("GRADIENT")
                         : r == "FMO0"                                          ? Word8("ENERGY")
                                                                                : r;
        k.cmode = s.cmode;
        FMO_LAYER_STATUS = 0;
        if (!(RUNOPT.exetyp == "CHECK")) {
            // Several layers pass too: the charges of layer 1's densities are only the first.
            if (PCMPAR.ifmo >= 2 || (PCMPAR.ifmo >= 1 && FMOINF.nlayer > 1))
                fmo_pcm_passes();
            else
                FMO_STEPS.layers();
        }
        // The end of a pass: its files closed, its two blocks given back.
        close_and_keep(s);
        retfm(s.blocks[3]);
        retfm(s.blocks[2]);
        s.blocks[3] = s.blocks[2] = 0;
        // The continuum's sphere and tessera blocks, reserved by its set-up between them.
        fmo_pcm_release();
    }
    if (k.n0bda != 0 && master() && !(RUNOPT.exetyp == "CHECK")) bdaeout(k.n0bda, k.e0bda.data());
    const bool freepass = FMOOPT.ipieda != 0 && FMOOPT.irest == 2 && FMOOPT.maxit == 1 && k.n0bda == 0;
    if (freepass && master() && !(RUNOPT.exetyp == "CHECK")) eplout(k.epl0ds, k.eint0);
    // The gradient goes where the main program reads that of a single molecule.
    if (!s.handed && !k.grad.empty())
        for (size_t q = 0; q < k.grad.size(); ++q) FUNCT.de[q + 1] = k.grad[q];
    // A QM/MM gradient run: the coupling step at the fragment geometry (a search couples its
    // points itself).
    std::vector<double> coupled_at;
    if (qmmm && s.cmode == 0 && !s.handed && s.runtyp0 == "GRADIENT" && !k.grad.empty())
        coupled_at.assign(fmo_d(FMO_CFMO), fmo_d(FMO_CFMO) + 3 * natfmo);

    if (s.cmode == 1 && !s.handed) restore_search(search);
    // Handed to the main search: the dictionary file starts empty for it (the basis library's
    // records have the library's sizes), with the energy record.
    // The effective fragments' saved records are read from the dictionary at every point's layer.
    if (s.cmode == 0 && s.handed) {
        const bool efp = EFPFMO.fmoefp_on == 1 && EFP_FMO_HOOKS.efpfmokeep != nullptr;
        if (efp) EFP_FMO_HOOKS.efpfmokeep(0);
        yrvprop(0, 38, 3 * natfmo, nullptr, 4, 0);
        if (efp) EFP_FMO_HOOKS.efpfmokeep(1);
    }
    exit_part(s);
    // Monomers that did not converge leave no FMO energy (the pairs were skipped) and no gradient
    // (G(1) would be handed on as zeros): the run fails after its summary, its files kept for a
    // restart.
    if (FMO_LAYER_STATUS >= 2) {
        if (master()) {
            fwrite(6, "(//,1X,'Aborting due to an unrecoverable error.',/)");
            fwrite(6, "(1X,'THE MONOMER SCF OF LAYER',I2,' DID NOT CONVERGE IN MAXIT=',I4,' ITERATIONS:',"
                      "' THE RUN HAS NO FMO ENERGY.')",
                   FMORUN.ilayer, FMOOPT.maxit);
        }
        abrt();
    }
    if (!coupled_at.empty() && MM_HOOKS.couple_cartesian && !(RUNOPT.exetyp == "CHECK"))
        MM_HOOKS.couple_cartesian(coupled_at.data(), natfmo, FUNCT.e, &FUNCT.de[1]);
}

// The bond-energy correction of pair (i, j): for each cut bond joining the two, its four values
// (ES, EX, CT, DI) of e0 are taken from the pair's terms (DI only with correlation) and their sum
// moves from the pair's totals into ebda (the uncorrelated three into ebdau). Returns whether a
// cut bond joins the pair.
bool bdasub(int i, int j, bool corr, double& de, double& tot, double& totu, double& es, double& ex, double& ct,
            double& di, double& ebda, double& ebdau, const int32_t* indat, const int32_t* bond1,
            const int32_t* bond2, const double* e0) {
    bool conn = false;
    for (int b = 0; b < FMOINF.nbdfmo; ++b) {
        const int f1 = indat[std::abs(bond1[b]) - 1], f2 = indat[std::abs(bond2[b]) - 1];
        if (!((i == f1 && j == f2) || (j == f1 && i == f2))) continue;
        const double* e = e0 + 4 * b;
        es -= e[0];
        ex -= e[1];
        ct -= e[2];
        if (corr) di -= e[3];
        const double c3 = e[0] + e[1] + e[2];
        const double d = corr ? c3 + e[3] : c3;
        de -= d;
        tot -= d;
        ebda += d;
        totu -= c3;
        ebdau += c3;
        conn = true;
    }
    return conn;
}

}  // namespace korvid
