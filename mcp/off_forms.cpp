#include "mcp/off_forms.h"

#include <string>

#include "core/format.h"
#include "core/run.h"

namespace korvid {

void mcp_data_off(const std::string& what) {
    if (PAR.maswrk) fwrite(6, "(/,1X,A,' IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.')", what);
    abrt();
}

}  // namespace korvid
