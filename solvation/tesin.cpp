// $TESCAV: the initial triangle count and the tessellation method of every sphere, the GEPOL-RT
// thresholds, the coarse tessellation of far frozen atoms, and the tessera capacity.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/froznc.h"
#include "core/run.h"
#include "input/nameio.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// Reads the $TESCAV group and settles for each sphere how many triangles it starts with and which
// tessellation method it uses. The group is read twice: the first pass supplies the general
// settings from which the per-sphere defaults are filled, the second lets explicit INITS and
// METHOD entries override them. Input errors are counted and reported together before the run
// stops. The results go to the shared cavity, option and dimension records.
bool allowed_inits(int32_t n) { return n == 60 || n == 240 || n == 960; }

}  // namespace

void tesin(int32_t n) {
    PcmCavity& cav = PCMCAV;
    Pcmopt& o = PCMOPT;
    const int32_t mxsp = PCMDIM.mxsp;
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    int32_t ntsall = 60, mthall = 2, mthaut = 0, ntsfrz = 60, keepsm = 0;
    double areatl = 0.01, areakp = 10.0, autfre = 2.0, bondry = 1.0;
    static const Word8 names[11] = {"INITS",  "NTSALL", "METHOD", "MTHALL", "MTHAUT", "AREATL",
                                    "NTSFRZ", "KEEPSM", "AREAKP", "AUTFRE", "BONDRY"};
    // Type codes are 1 for an integer and 3 for a double; an array puts its length in front, so
    // mxsp = 60 gives 601. Names, types and vars must stay in the same order.
    const int32_t ta = 10 * mxsp + 1;
    const int32_t types[11] = {ta, 1, ta, 1, 1, 3, 1, 1, 3, 3, 3};
    void* const vars[11] = {cav.inits.data(), &ntsall, cav.method.data(), &mthall, &mthaut, &areatl,
                            &ntsfrz,          &keepsm, &areakp,           &autfre, &bondry};
    auto read = [&] {
        if (nameio(IOFILE.ir, Word8("TESCAV"), 11, names, types, vars) == 2) {
            if (master) lwrite(iw, "**** ERROR IN $TESCAV INPUT");
            abrt();
        }
    };
    read();
    int nerr = 0;
    auto error = [&](const char* text) {
        if (master) lwrite(iw, text);
        ++nerr;
    };
    if (!allowed_inits(ntsall) || !allowed_inits(ntsfrz)) error("NTSALL OR NTSFRZ MUST BE 60 OR 240 OR 960");
    if (areatl < 1.0e-6) error("AREATL MUST BE > 0.000001");
    if (mthall < 1 || mthall > 3) error("MTHALL MUST BE 1 OR 2 OR 3");
    if (mthaut != 0 && mthaut != 1) error("MTHAUT MUST BE 0 OR 1");
    if (mthaut == 1 && autfre < 0) error("AUTFRE MUST >= 0.0 WHEN MTHAUT=1");
    if (keepsm != 0 && keepsm != 1) error("KEEPSM MUST BE 0 OR 1");
    // Tested just when KEEPSM=1, so the default of 10.0 passes otherwise; turning KEEPSM on
    // requires an explicit AREAKP between 0 and 1.
    if (keepsm == 1 && (areakp < 0 || areakp > 1)) error("AREAKP MUST BE >0.0 AND <1.0 WHEN KEEPSM=1");
    if (bondry < 0) error("BONDRY MUST >0.0");
    o.areatl = areatl;
    o.areakp = areakp;
    o.bondry = bondry;
    o.keepsm = keepsm;

    // 4, 5. Defaults for every sphere; far frozen atoms get a coarse GEPOL-GB tessellation.
    for (int32_t k = 0; k < mxsp; ++k) {
        cav.inits[k] = ntsall;
        cav.method[k] = mthall;
    }
    if (mthaut == 1) {
        // The marks below use one index for atoms and spheres, which fits a cavity without added
        // spheres.
        if (o.ret < 99.9) error("MTHAUT=1 WORKS ONLY FOR RET=100.0");
        const int32_t m = std::min(n, mxsp);
        // mark2 records which atoms are frozen and stays fixed, while mark1 is cleared for those
        // too near a moving atom. Testing neighbours against mark2 keeps the outcome independent
        // of the loop order.
        std::vector<char> mark1(m, 0), mark2(m, 0);
        for (int i = 1; i <= 6000 && FROZNC.ifreez[i] != 0; ++i) {
            // The list holds coordinate numbers from 1 and ends at the first zero: coordinate 7
            // belongs to the third atom, index 2. One frozen coordinate marks the whole atom.
            const int32_t atom = (FROZNC.ifreez[i] - 1) / 3;
            if (atom >= 0 && atom < m) mark1[atom] = mark2[atom] = 1;
        }
        for (int32_t i = 0; i < m; ++i) {
            if (cav.rin[i] < 0.02) continue;
            for (int32_t j = 0; j < m; ++j) {
                if (j == i) continue;
                const double dx = (cav.xe[i] - cav.xe[j]) * PCM_TOANG, dy = (cav.ye[i] - cav.ye[j]) * PCM_TOANG,
                             dz = (cav.ze[i] - cav.ze[j]) * PCM_TOANG;
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                // Centres are converted to angstrom to match the radii. With scaled radii 1.8 and
                // 1.44 and AUTFRE 2.0, an unfrozen atom nearer than 5.24 A keeps the frozen one at
                // the fine default.
                if (d < cav.rin[i] * cav.alpha[i] + cav.rin[j] * cav.alpha[j] + autfre && !mark2[j]) mark1[i] = 0;
            }
        }
        for (int32_t i = 0; i < m; ++i) {
            if (mark1[i]) {
                cav.method[i] = 1;
                cav.inits[i] = ntsfrz;
            }
        }
    }
    // 6. Explicit entries replace the defaults (the reader stores only what is given).
    read();
    // 7. The summary.
    if (master)
        fwrite(iw,
               "(/,5X,28(1H-),/,5X,'INPUT FOR TESSERA DEFINITION',/,5X,28(1H-),/,5X,'NTSALL  =',I10,5X,'MTHALL  =',"
               "I10,/,5X,'MTHAUT  =',I10,5X,'AUTFRE  =',F10.4,/,5X,'NTSFRZ  =',I10,5X,'KEEPSM  =',I10,/,5X,"
               "'AREAKP  =',F10.4,5X,'BONDRY  =',F10.4,/,5X,'AREATL  =',F10.4,/,/,5X,'SPHERE     INITS       METHOD')",
               ntsall, mthall, mthaut, autfre, ntsfrz, keepsm, areakp, bondry, areatl);
    // 8, 9. The per-sphere values of the spheres in use.
    const int32_t nsph = std::min(PCMPLY.nsph, mxsp);
    bool bad_inits = false, bad_method = false;
    for (int32_t k = 0; k < nsph; ++k) {
        // Checked after the second read, and for the spheres in use, so entries beyond them do not
        // stop the run.
        bad_inits = bad_inits || !allowed_inits(cav.inits[k]);
        bad_method = bad_method || cav.method[k] < 1 || cav.method[k] > 3;
    }
    if (bad_inits) error("NUMBERS IN INITS MUST BE 60, 240 OR 960");
    if (bad_method) error("NUMBERS IN METHOD MUST BE 1 OR 2 OR 3");
    if (nerr > 0) {
        if (master) lwrite(iw, "PLEASE FIX THE ERROR(S) IN $TESCAV");
        abrt();
    }
    // 10.
    static const char* label[4] = {"", "GEPOL-GB", "GEPOL-AS", "GEPOL-RT"};
    // The method indexes the label table directly; values outside 1 to 3 have already ended the
    // run above.
    if (master)
        for (int32_t k = 0; k < nsph; ++k) fwrite(iw, "(5X,I6,5X,I5,5X,A)", k + 1, cav.inits[k], label[cav.method[k]]);
    // 11. The tessera capacity.
    if (PCMDIM.mxts == 0) {
        const int32_t per = (mthall == 3 && ntsall < 960) ? 960 : ntsall;
        int64_t mxts = int64_t(nsph) * per;
        if (nsph > 20) mxts = 2 * int64_t(nsph) * per / 3;
        PCMDIM.mxts = int32_t(mxts);
    }
}

}  // namespace korvid
