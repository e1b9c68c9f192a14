// Stops of the fragment runs that need what later work builds.
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

namespace korvid {

void fmo_not_available(const char* what) {
    if (PAR.maswrk) lwrite(6, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

}  // namespace korvid
