/*
 * Prints the missing-set message on the master process only; abrt runs on each calling process.
 */
#include "basis/frame.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid::basis_frame {

void not_built_in(const char* set, int32_t nucz) {
    if (PAR.maswrk)
        fwrite(IOFILE.iw, "(1X,'*** ERROR, THE ',A,' BASIS SET OF ELEMENT',I4,' IS NOT BUILT IN.')", set, nucz);
    abrt();
}

}  // namespace korvid::basis_frame
