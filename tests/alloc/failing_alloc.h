// The failing allocator: a stand-in for malloc and its family, linked into a test program or
// preloaded into kchost, that makes one chosen allocation fail (give null) so that a test can
// fail each allocation of a run in turn. Allocations are counted only while the allocator is
// armed; everything else goes to the C library's allocator unchanged.
//
// Preloaded (LD_PRELOAD), it arms itself once the plug-in has been loaded (a dlopen of the
// plug-in or of its fresh copy), as the environment says:
//   KC_FAIL_ALLOCATION=N        the Nth allocation after that fails (0: none, only count)
//   KC_ALLOCATION_COUNT_FILE=F  at exit, the number of allocations counted is written to F
//   KC_FAIL_BACKTRACE=1         the failed allocation's call stack is written to stderr
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Starts counting from zero; the failAt-th allocation from now fails (0: none fails).
void FailingAllocArm(long failAt);
// Stops counting and failing.
void FailingAllocDisarm(void);
// Allocations counted since the last arming.
long FailingAllocCount(void);
// True when the chosen allocation has been failed since the last arming.
int FailingAllocFailed(void);

#ifdef __cplusplus
}
#endif
