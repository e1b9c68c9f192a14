// Off forms used by the numerical library until the subsystems they stand for exist.
#include "core/linalg_off.h"

namespace korvid {

int efp_fragment_count() { return 0; }
bool neo_positron_on() { return false; }

}  // namespace korvid
