// The $DATA driver: finds the group, reads the title, the point group and the atoms, labels the
// basis functions and stores the coordinates in the dictionary file.
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/elginp.h"
#include "input/mol_internal.h"
#include "input/input.h"
#include "input/molecule.h"
#include "core/records/qmmm.h"
#include "core/records/fmoinf.h"
#include "input/off_forms.h"
#include "input/relwfn.h"
#include "input/zmat.h"
#include "pxj/pxj.h"

namespace korvid {

void mole(const Word8& group, int32_t units, int32_t coord, int32_t normflag) {
    const bool master = PAR.maswrk != 0;
    const int ir = IOFILE.ir, iw = IOFILE.iw, ip = IOFILE.ip;
    // COORD=FELDOR takes the QM atoms from the molecular-mechanics model: no $DATA cards.
    const bool feldor = coord == 5;
    if (feldor && FELOPT.qmmm == 0) {
        if (master) fwrite(iw, "(/,1X,'ERROR: COORD=FELDOR TAKES THE QM ATOMS FROM $LINK, BUT NO $LINK GROUP WAS READ')");
        abrt();
    }
    if (!feldor) {
    if (group == " $DATAL ")
        if (master) fwrite(iw, "(/,1X,'READING',A8,'GROUP FOR ',A5,' COMPONENT BASIS SET...')", group.str(), "LARGE");
    if (group == " $DATAS ")
        if (master) fwrite(iw, "(/,1X,'READING',A8,'GROUP FOR ',A5,' COMPONENT BASIS SET...')", group.str(), "SMALL");
    card_rewind(ir);
    int32_t ieof = 0;
    MOLW.group = group.trimmed().substr(group.trimmed().find('$'));
    fndgrp(ir, group, ieof);
    if (ieof != 0) {
        if (master) fwrite(iw, "(1X,'**** ERROR, NO ',A8,' GROUP WAS FOUND')", group.str());
        abrt();
    }
    opncrd(ir, -iw);
    // The title card is taken whole, as written.
    int32_t codes[80];
    if (master) {
        std::string line;
        const bool ok = card_read_line(ir, line);
        const std::string img = card_image(ok ? line : std::string());
        for (int i = 0; i < 80; ++i) codes[i] = static_cast<unsigned char>(img[i]);
    }
    if (PAR.nproc > 1) pxj_bcast(310, 'I', codes, 80, 0);
    std::string title(80, ' ');
    for (int i = 0; i < 80; ++i) title[i] = char(codes[i]);
    std::vector<std::string> words;
    for (int i = 0; i < 10; ++i) {
        RUNLAB.title[i + 1] = Word8(title.substr(8 * i, 8));
        words.push_back(title.substr(8 * i, 8));
    }
    if (master) {
        fwrite(iw, "(/,/,5X,'RUN TITLE',/,5X,9(1H-),/,1X,10A8)", words);
        fwrite(ip, "(A8)", group.str());
        fwrite(ip, "(10A8)", words);
    }
    }
    ptgrp();
    if ((BASISC.state == 0 || BASISC.state == 2) && feldor && FMOINF.nfg == 0) {
        if (!INPUT_READERS.fel2yrv) not_connected_off("COORD=FELDOR");
        INPUT_READERS.fel2yrv();
    }
    // Whole-molecule input is reduced to the unique atoms before the atom reader runs; without
    // $BASIS the atom reader refuses these forms itself.
    if ((BASISC.state == 0 || BASISC.state == 2) && coord >= 1 && coord <= 3) kalmix(units);

    // Work space of the atom reader: seven coefficient arrays and the friend-deck map.
    const int64_t need = 440000;
    const int64_t base = valfm();
    getfm(need);
    for (int m = 0; m < 7; ++m) MOLW.cinp[m] = FMCOM.x(base + 1 + int64_t(m) * 20000) - 1;
    atoms(units, coord, normflag);
    retfm(need);
    if (group == " $DATA  ") elgcrd();
    setlab(1, nullptr);

    std::vector<double> c(3 * INFOA.nat);
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) c[3 * (i - 1) + k] = INFOA.c[i][k];
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), 3 * INFOA.nat, 1, 0);

    // The relativistic options are read once the basis-function count is known.
    RELWFN.nbfs = INFOA.num;
    RELWFN.method = CTLOPT.relwfn;
    if (!(RELWFN.method == "NONE")) rwfinp();
}

}  // namespace korvid
