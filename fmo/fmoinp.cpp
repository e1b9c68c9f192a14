// The $FMO group: fragments, layers, the method of each layer and the approximation thresholds.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/nameio.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Only the master prints, but every process that gets here aborts.
[[noreturn]] void stop(const std::string& text) {
    if (master()) lwrite(6, text);
    abrt();
}

// The size pass lets an array keyword take as many values as any deck can give.
constexpr int kScratch = 200000;

// Cuts to one decimal toward zero: 2.57 becomes 25 tenths, so 2.5.
double trunc1(double v) { return int64_t(v * 10) * 0.1; }

}  // namespace

// Called twice. Task 1 reads the group into scratch just to learn sizes such as nfg and nlayer;
// the caller can then provide arrays of that size, and task 2 reads the same group into them. The
// scalar defaults are set again on both passes, so nothing adjusted by the first read leaks into
// the second.
void fmominp(int task, int nder, int fmo0frag, const FmoInpArrays& a) {
    FmoKeys& k = FMOKEY;
    Fmoopt& o = FMOOPT;
    Fmodim& d = FMODIM;
    const bool tddft_on = !(WFNOPT.tddft == "NONE");

    // 1. Defaults.
    o.respap = {0, 0};
    o.resppc = {2.0, 0};
    o.resdim = 2.0;
    o.ritrim = {2.0, 2.0, 2.0, 2.0};
    o.rcorsd = 2.0;
    o.respct = 0;
    o.ixesp = 0;
    o.nbsse = 0;
    k.nacut = 0;
    o.nfrnd = 0;
    k.orshft = 1.0e6;
    // Negative values here, in maxbnd and in iexcit[3] mean that the deck gave none; they are
    // resolved after the read.
    k.nbody = {-1, -1, -1, -1, -1};
    k.modmol = 0;
    o.modgrd = 0;
    o.modesp = 1;
    o.ivmul = 1;
    d.maxknd = 10;
    d.maxcao = 5;
    d.maxbnd = -1;
    FMORUN.ifrun = FMORUN.jfrun = FMORUN.kfrun = FMORUN.iw12 = 0;
    k.iexcit = {0, tddft_on ? 1 : 0, 0, -1, 0};
    k.exfid = 0;
    FMOINF.nbody = fmo0frag != 0 ? 1 : 2;
    // Saved because FMOINF.nbody is later recomputed from the per-layer values, for which this is
    // the fallback.
    const int preread = FMOINF.nbody;

    // 2.
    if (task != 1 && task != 2) {
        if (master()) lwrite(6, "Internal Task error", task);
        abrt();
    }

    // 3. Array lengths and the per-fragment and per-layer defaults.
    std::vector<int32_t> iscr;
    std::vector<Word8> wscr;
    int nf = kScratch, nl = kScratch, nind = kScratch;
    int32_t *icharg = a.icharg, *mult = a.mult, *layer = a.layer, *indat = a.indat, *mplevl = a.mplevl;
    int32_t *molfrg = a.molfrg, *nopfrg = a.nopfrg;
    Word8 *frgnam = a.frgnam, *scffrg = a.scffrg, *scftyp = a.scftyp, *cityp = a.cityp, *dfttyp = a.dfttyp;
    Word8 *cctyp = a.cctyp, *tddft = a.tddft;
    if (task == 1) {
        FMOINF.nfg = 1;
        FMOINF.nlayer = 1;
        iscr.assign(size_t(kScratch), 0);
        wscr.assign(size_t(kScratch), Word8(""));
        // All integer arrays share one buffer and all text arrays another, so they overwrite each
        // other while being read. That does no harm because the checks that look inside them run
        // only for task 2.
        icharg = mult = layer = indat = mplevl = molfrg = nopfrg = iscr.data();
        frgnam = scffrg = scftyp = cityp = dfttyp = cctyp = tddft = wscr.data();
    } else {
        nf = FMOINF.nfg;
        nl = FMOINF.nlayer;
        // Enough for a list that names every atom singly: natfmo atoms, one closing zero per
        // fragment and the leading entry.
        nind = FMOINF.nfg + FMOINF.natfmo + 1;
        for (int i = 0; i < nf; ++i) {
            icharg[i] = 0;
            mult[i] = 1;
            layer[i] = 1;
            frgnam[i] = Word8(fformat("(A3,I5.5)", {"frg", i + 1}));
            scffrg[i] = WFNOPT.scftyp;
            molfrg[i] = 0;
            nopfrg[i] = 0;
        }
        for (int l = 0; l < nl; ++l) {
            mplevl[l] = WFNOPT.mplevl;
            dfttyp[l] = WFNOPT.dfttyp;
            scftyp[l] = WFNOPT.scftyp;
            cityp[l] = WFNOPT.cityp;
            cctyp[l] = WFNOPT.cctyp;
            tddft[l] = WFNOPT.tddft;
        }
        indat[0] = 1;
    }

    // 4. The group.
    static const Word8 names[37] = {"NFRAG",  "NLAYER", "ICHARG", "MULT",   "INDAT",  "FRGNAM", "LAYER",  "RESPAP",
                                    "RESPPC", "RESDIM", "RITRIM", "MAXKND", "MAXCAO", "NBSSE",  "MPLEVL", "IXESP",
                                    "DFTTYP", "SCFFRG", "CITYP",  "CCTYP",  "NACUT",  "NFRND",  "RCORSD", "MOLFRG",
                                    "NBODY",  "NOPFRG", "MODMOL", "SCFTYP", "ORSHFT", "MODGRD", "RESPCT", "MAXBND",
                                    "MODESP", "IVMUL",  "IEXCIT", "TDDFT",  "EXFID"};
    // Each code is ten times the length plus a kind, 1 for integers, 3 for reals and 5 for text; a
    // scalar has the bare kind. RITRIM is 43, four reals, and ICHARG for 20 fragments is 201. The
    // three tables run in parallel, so a new keyword needs an entry at the same place in each, and
    // the count of 37 raised throughout.
    const int32_t types[37] = {1,  1,           10 * nf + 1, 10 * nf + 1, 10 * nind + 1, 10 * nf + 5, 10 * nf + 1,
                               23, 23,          3,           43,          1,             1,           1,
                               10 * nl + 1, 1,  10 * nl + 5, 10 * nf + 5, 10 * nl + 5,   10 * nl + 5, 1,
                               1,  3,           10 * nf + 1, 51,          10 * nf + 1,   1,           10 * nl + 5,
                               3,  1,           3,           1,           1,             1,           51,
                               10 * nl + 5, 3};
    void* const vars[37] = {&FMOINF.nfg, &FMOINF.nlayer, icharg,     mult,       indat,         frgnam,   layer,
                            o.respap.data(), o.resppc.data(), &o.resdim, o.ritrim.data(), &d.maxknd, &d.maxcao,
                            &o.nbsse,    mplevl,         &o.ixesp,   dfttyp,     scffrg,        cityp,    cctyp,
                            &k.nacut,    &o.nfrnd,       &o.rcorsd,  molfrg,     k.nbody.data(), nopfrg,  &k.modmol,
                            scftyp,      &k.orshft,      &o.modgrd,  &o.respct,  &d.maxbnd,     &o.modesp, &o.ivmul,
                            k.iexcit.data(), tddft,      &k.exfid};
    const int status = nameio(5, Word8("FMO"), 37, names, types, vars);
    if (status == 2) {
        if (master()) lwrite(6, "Error reading $FMO");
        abrt();
    }

    // Sizes that index every later table; a deck outside them is refused before anything is laid out.
    bool ok = keyword_in_range("FMO", "NFRAG", FMOINF.nfg, 1, INT32_MAX);
    // The upper limit matches the five entries of k.nbody, which is indexed by layer.
    ok &= keyword_in_range("FMO", "NLAYER", FMOINF.nlayer, 1, 5);
    ok &= keyword_in_range("FMO", "MAXKND", d.maxknd, 1, INT32_MAX);
    ok &= keyword_in_range("FMO", "MAXCAO", d.maxcao, 1, INT32_MAX);
    // LAYER is used as an index into the per-layer arrays further down, so it must be checked
    // first.
    if (task == 2)
        for (int i = 0; i < nf && ok; ++i) ok &= keyword_in_range("FMO", "LAYER", i + 1, layer[i], 1, nl);
    if (!ok) abrt();

    // 5. NBODY of every layer.
    k.dimchg = 0;
    // -2 is two-body with dimchg switched on; it is replaced before the value is copied to other
    // layers.
    if (k.nbody[0] == -2) {
        k.nbody[0] = 2;
        k.dimchg = 1;
    }
    // A single NBODY value serves all layers: 3 with three layers gives 3, 3, 3. If the first is
    // missing too, the copies are negative and the next step sets every layer to the value saved
    // before the read.
    if (k.nbody[1] < 0)
        for (int l = 1; l < FMOINF.nlayer; ++l) k.nbody[size_t(l)] = k.nbody[0];
    if (k.nbody[0] < 0)
        for (int l = 0; l < FMOINF.nlayer; ++l) k.nbody[size_t(l)] = preread;
    int top = k.nbody[0];
    for (int l = 1; l < FMOINF.nlayer; ++l) top = std::max(top, k.nbody[size_t(l)]);
    // The run as a whole works to the highest order that any layer asks for.
    FMOINF.nbody = std::max(top, 0);

    // 6 - 13.
    if (FMOINF.nbody > 3) {
        if (master())
            fwrite(6, "(1X,'The only meaningful values for nbody are: 0,1,2,3','and you have nbody=',I3,/)",
                   FMOINF.nbody);
        abrt();
    }
    if (k.iexcit[1] > FMOINF.nbody) {
        if (master()) lwrite(6, "nbody should not be larger than iexcit(2).");
        abrt();
    }
    if (tddft_on && k.iexcit[0] == 0) {
        if (master()) lwrite(6, "TDDFT fragment undefined in iexcit.");
        abrt();
    }
    // When not given, this entry follows iexcit[1]: 2 if that is above 1, otherwise 0.
    if (k.iexcit[3] < 0) k.iexcit[3] = k.iexcit[1] > 1 ? 2 : 0;
    if (tddft_on && nder > 0) k.iexcit[2] = 1;
    // With 10 fragments the default is room for 21 bonds.
    if (d.maxbnd <= 0) d.maxbnd = 2 * FMOINF.nfg + 1;
    // Without trimers their thresholds have no use; zeros also pass the comparison of ritrim(3)
    // with ritrim(4) below.
    if (FMOINF.nbody <= 2) o.ritrim = {0, 0, 0, 0};
    if (o.nfrnd & 1) {
        o.respap[0] = trunc1(o.respap[0]);
        o.resppc[0] = trunc1(o.resppc[0]);
        o.resdim = trunc1(o.resdim);
    }

    // 14 - 16. Correlation of the layers.
    k.corrflag = 0;
    if (task == 2) {
        for (int l = 0; l < nl; ++l) {
            int n = 0;
            if (mplevl[l] != 0) ++n;
            if (!(cityp[l] == "NONE")) ++n;
            if (!(cctyp[l] == "NONE")) ++n;
            if (!(tddft[l] == "NONE")) ++n;
            // A layer may use at most one of the four correlated or excited-state methods.
            if (n > 1) {
                if (master()) lwrite(6, "Check MP,CI,CC and TD in layer ", l + 1);
                abrt();
            }
            if (n > 0) k.corrflag = 1;
        }
        // Only the excited fragment computes states, and only in a layer with TDDFT: outside
        // one the run would finish with no excitation at all, or with a lower layer's states
        // beside totals that hold none.
        bool td = false;
        for (int l = 0; l < nl; ++l) td |= !(tddft[l] == "NONE");
        if (td) {
            const int ex = k.iexcit[0];
            if (ex == 0) stop("TDDFT fragment undefined in iexcit.");
            // The range test must come before ex is used to index layer.
            if (!keyword_in_range("FMO", "IEXCIT", 1, ex, 1, nf)) abrt();
            if (tddft[layer[ex - 1] - 1] == "NONE") {
                if (master())
                    fwrite(6, "(1X,'TDDFT fragment',I6,' in iexcit is in layer',I2,', which has no TDDFT.')", ex,
                           layer[ex - 1]);
                abrt();
            }
        }
    }
    // Without correlation its two distances are cleared, whatever the deck says; with it, a zero
    // rcorsd is refused.
    if (k.corrflag == 0) {
        o.rcorsd = 0;
        o.ritrim[3] = 0;
    } else if (o.rcorsd == 0) {
        stop("Please set rcorsd to a nonzero value.");
    }
    if (o.ritrim[2] < o.ritrim[3]) {
        if (master())
            fwrite(6, "(1X,'Invalid trimer option ritrim(3)=',F10.5,/,1X,'      is smaller than ritrim(4)=',F10.5)",
                   o.ritrim[2], o.ritrim[3]);
        abrt();
    }

    // 17 - 21. Combinations without a gradient or with conflicting options.
    if ((o.ixesp & 1) && nder > 0) stop("No gradient for exchange terms.");
    if (o.modgrd & 2) {
        if (o.respap[0] != 0) stop("ESP derivative (modgrd=2) requires respap=0.");
        if (FMOINF.nbody <= 1) stop("ESP derivative (modgrd=2) requires nbody>1.");
        // modesp defaults to 1, so a deck that asks for modgrd bit 2 has to set MODESP itself to
        // get past this.
        if (o.modesp & 3) stop("ESP derivative (modgrd=2) requires modesp=0.");
    }
    if (task == 2 && (o.ixesp & 128) && d.maxcao != d.maxnao) {
        if (master()) lwrite(6, "Please set maxcao in $FMO to", d.maxnao);
        abrt();
    }
    // resdim defaults to 2.0, so a three-body gradient needs RESDIM=0 in the deck.
    if (o.resdim != 0 && FMOINF.nbody > 2 && nder != 0) stop("3-body gradient is not available with RESDIM.ne.0.");
    // A correlated run cannot have rcorsd = 0 by this point, so for a three-body gradient it is
    // bit 64 of ixesp that lifts the refusal.
    if (k.corrflag == 1 && o.rcorsd != 0 && FMOINF.nbody > 2 && nder != 0 && !(o.ixesp & 64))
        stop("3-body gradient is not available with RCORSD.ne.0.");

    // 22.
    d.maxijv = 100;
    // The most cut bonds that one atom can have: setindbd and fillind size their per-atom lists
    // with it, and setindbd stops the run at a fifth.
    d.maxabd = 4;
}

}  // namespace korvid
