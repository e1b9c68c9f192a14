// Off forms used by the numerical library until the subsystems they stand for exist.
#include "core/linalg_off.h"

#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {
[[noreturn]] void not_available(const char* what) {
    if (PAR.maswrk) lwrite(6, what, "IS NOT AVAILABLE YET: THE DICTIONARY FILE IS NOT BUILT.");
    abrt();
}
}  // namespace

double ecp_core_electrons(int) { return 0.0; }
int efp_fragment_count() { return 0; }
bool neo_positron_on() { return false; }
bool reaction_field_on() { return false; }

void tfhb(const double*, double*, int, int, int, int, int) { not_available("TFHB"); }
void tfhf(const double*, double*, int, int, int, int, int) { not_available("TFHF"); }
void trang(double*, int, int) { not_available("TRANG"); }
void trangb(double*, int, int) { not_available("TRANGB"); }
void tfds(double*, int, int) { not_available("TFDS"); }

}  // namespace korvid
