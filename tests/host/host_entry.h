// host_test::entry<F>(name): the address the resolver gives the plug-in for an entry of the
// current host, cast to the entry's C signature, as a plug-in would call it. A missing entry
// is a test failure (the null address is returned, so the test stops at its first use).
#pragma once

#include <gtest/gtest.h>

#include "host/Entries.h"

namespace host_test {

template <class F>
F entry(const char *name) {
  auto address = reinterpret_cast<F>(host_resolve(name));
  if (address == nullptr) ADD_FAILURE() << "no entry " << name;
  return address;
}

}  // namespace host_test
