// An allocator that fails on request, for the plug-in's unit tests of memory exhaustion.
//
// The test program is linked with -Wl,--wrap=calloc -Wl,--wrap=free, so that every calloc
// and free of the code linked into it (the plug-in's scratch memory among them) comes here.
// While a failure is armed, the first calloc of the armed byte count gives null; every block
// handed out while armed is remembered until it is freed.
#pragma once

#include <cstddef>

namespace failing_calloc {

// Arms one failure of a calloc of `bytes` bytes (count × size) and starts remembering blocks.
void Arm(std::size_t bytes);
// Stops: gives true when the armed failure happened.
bool Disarm();
// Blocks handed out since Arm that are not freed yet.
std::size_t Outstanding();

}  // namespace failing_calloc
