// The shared task counter asked ahead: for loops that hand out one task per counter value.
#pragma once

namespace korvid {

// One process: asks for the next task number now and returns at once; the next pxj_dlbnext hands
// it out, so the round trip overlaps the work of the current task. At most one is outstanding.
void pxj_dlbahead();

}  // namespace korvid
