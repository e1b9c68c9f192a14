/*
 * Reads the packed density record 16 into d and adds record 20 where the wave function keeps a
 * separate beta part there.
 */
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "input/contrl.h"
#include "properties/properties.h"

namespace korvid {

void dendd1(double* d, double* scratch, int64_t l2) {
    daread(IOFILE.idaf, IOFILE.dir(), d, l2, 16, 0);
    const Word8& scftyp = WFNOPT.scftyp;
    if (scftyp == "RHF" || scftyp == "MCSCF") return;
    // With a CI type set, level 1 uses record 16 alone.
    if (!(WFNOPT.cityp == "NONE") && PSILVL.level == 1) return;
    daread(IOFILE.idaf, IOFILE.dir(), scratch, l2, 20, 0);
    for (int64_t i = 0; i < l2; ++i) d[i] += scratch[i];
}

}  // namespace korvid
