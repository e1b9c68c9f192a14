// The phases of a transition run that are not built yet.
#pragma once
#include <string>

#include "core/word.h"

namespace korvid {

void spin_orbit_off(const std::string& what);

}  // namespace korvid
