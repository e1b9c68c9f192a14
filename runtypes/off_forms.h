// Stand-ins for what the special run types need of subsystems not built yet.
#pragma once

namespace korvid {

// The field of a one-field run handed to the energy of the fragments cut off by the elongation
// method: stops with the not-available message.
[[noreturn]] void elongation_field_off();

}  // namespace korvid
