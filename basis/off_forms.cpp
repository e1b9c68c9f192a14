// Families of the basis library that are not built yet: asking for one stops the run.
#include "basis/off_forms.h"

#include "basis/frame.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {
[[noreturn, maybe_unused]] void not_available(const char* word) {
    if (PAR.maswrk)
        fwrite(IOFILE.iw, "(1X,'*** ERROR, GBASIS=',A,' IS NOT AVAILABLE IN THIS VERSION.')", word);
    abrt();
}
}  // namespace


}  // namespace korvid
