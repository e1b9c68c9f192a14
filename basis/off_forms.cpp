// Families of the basis library that are not built yet: asking for one stops the run.
#include "basis/off_forms.h"

#include "basis/frame.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {
[[noreturn]] void not_available(const char* word) {
    if (PAR.maswrk)
        fwrite(IOFILE.iw, "(1X,'*** ERROR, GBASIS=',A,' IS NOT AVAILABLE IN THIS VERSION.')", word);
    abrt();
}
}  // namespace

void hwbas(const int32_t&, const int32_t&, double*, double*, double*, int32_t&, int32_t&, int32_t*, const int32_t*,
           const int32_t*, const int32_t*, const int32_t*, int32_t&, int32_t&, int32_t*) {
    not_available("HW");
}

}  // namespace korvid
