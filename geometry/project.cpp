// Translations and rotations projected out of the search Hessian.
#include "geometry/project.h"

#include "core/method_off_forms.h"

namespace korvid {

// The projector of the vibrational analysis is not built yet; searches run with PROJCT=.FALSE.
void project_rigid_modes(double*, int32_t) {
    stand_in::method_not_available("THE PROJECTION OF TRANSLATIONS AND ROTATIONS (PROJCT=.TRUE. OF $STATPT)");
}

}  // namespace korvid
