// The wrapped calloc and free of the allocation tests (failing_calloc.h).
#include "failing_calloc.h"

#include <cstdlib>
#include <set>

// The linker binds these names to the original functions; calling plain calloc or free here would
// come back to the wrappers and recurse.
extern "C" void *__real_calloc(std::size_t count, std::size_t size);
extern "C" void __real_free(void *block);

namespace {

bool gArmed = false;
bool gFailed = false;
std::size_t gFailingBytes = 0;
// Stays null until the first Arm, so __wrap_free can run before any set exists.
std::set<void *> *gOutstanding = nullptr;

}  // namespace

extern "C" void *__wrap_calloc(std::size_t count, std::size_t size) {
  if (!gArmed) return __real_calloc(count, size);
  // Only the product counts: after Arm(32), calloc(4, 8) fails as calloc(1, 32) would.
  if (!gFailed && count * size == gFailingBytes) {
    gFailed = true;
    return nullptr;
  }
  void *block = __real_calloc(count, size);
  if (block != nullptr) gOutstanding->insert(block);   // the set's nodes come from new, not calloc
  return block;
}

extern "C" void __wrap_free(void *block) {
  // Also runs after Disarm, so late frees still lower Outstanding.
  if (gOutstanding != nullptr && block != nullptr) gOutstanding->erase(block);
  __real_free(block);
}

namespace failing_calloc {

void Arm(std::size_t bytes) {
  if (gOutstanding == nullptr) gOutstanding = new std::set<void *>();
  gOutstanding->clear();
  gFailingBytes = bytes;
  gFailed = false;
  gArmed = true;
}

bool Disarm() {
  gArmed = false;
  return gFailed;
}

std::size_t Outstanding() { return gOutstanding != nullptr ? gOutstanding->size() : 0; }

}  // namespace failing_calloc
