// The trampolines the records hand the host: no C++ exception leaves them, a call that threw
// gives its empty result, a std::bad_alloc where MemoryBlocks are made raises the host's
// "OutOfMemoryException", and every call starts with a fresh argument state and puts back the
// state of the call it interrupted.
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>

#include "frame/keychain_services.h"
#include "frame/plugin_types.h"
#include "host/Exception.h"
#include "support/StaticPluginFixture.h"

namespace {

REALmemoryBlock BlockThatRunsOutOfMemory() { throw std::bad_alloc(); }
void ByrefBlockThatRunsOutOfMemory(REALobject, REALmemoryBlock *) { throw std::bad_alloc(); }
REALstring StringThatRunsOutOfMemory(REALobject) { throw std::bad_alloc(); }
std::int32_t IntegerThatFails(std::int32_t) { throw std::runtime_error("failed"); }
bool BooleanThatThrowsAnything() { throw 42; }

// Marks its own call and reports what a Keychain Services call would give inside it.
OSStatus StatusInsideAMarkedCall() {
  PluginCallMarkUnreadable();
  return KeychainStatusCall(&SecKeychainLockAll);
}
bool CallStartsUnmarked() { return PluginCallArgumentStatus() == 0; }

template <typename F>
F *Trampoline(REALproc word) { return reinterpret_cast<F *>(word); }

class EntryGuard : public kc_test::StaticPluginTest {
 protected:
  // The class of the exception the last call raised; nullopt when none.
  static std::optional<std::string> raisedClass() {
    std::optional<host::RaisedException> raised = host::takeRaisedException();
    if (!raised) return std::nullopt;
    return raised->className;
  }
};

TEST_F(EntryGuard, OutOfMemoryWhereBlocksAreMadeRaisesTheHostException) {
  EXPECT_EQ(Trampoline<REALmemoryBlock()>(REALfn(BlockThatRunsOutOfMemory))(), nullptr);
  EXPECT_EQ(raisedClass(), "OutOfMemoryException");

  REALmemoryBlock variable = nullptr;
  Trampoline<void(REALobject, REALmemoryBlock *)>(REALfn(ByrefBlockThatRunsOutOfMemory))(nullptr, &variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(raisedClass(), "OutOfMemoryException");
}

TEST_F(EntryGuard, AnyOtherThrowGivesTheEmptyResultAndRaisesNothing) {
  EXPECT_EQ(Trampoline<REALstring(REALobject)>(REALfn(StringThatRunsOutOfMemory))(nullptr), nullptr);
  EXPECT_EQ(raisedClass(), std::nullopt);
  EXPECT_EQ(Trampoline<std::int32_t(std::int32_t)>(REALfn(IntegerThatFails))(7), 0);
  EXPECT_EQ(raisedClass(), std::nullopt);
  EXPECT_FALSE(Trampoline<bool()>(REALfn(BooleanThatThrowsAnything))());
  EXPECT_EQ(raisedClass(), std::nullopt);
}

TEST_F(EntryGuard, EachCallHasItsOwnArgumentState) {
  const PluginCallState outer = PluginCallBegin();
  PluginCallMarkUnreadable();   // an outer call whose argument could not be read
  EXPECT_TRUE(Trampoline<bool()>(REALfn(CallStartsUnmarked))()) << "a nested call starts unmarked";
  EXPECT_EQ(PluginCallArgumentStatus(), -108) << "and leaves the outer call's mark";
  PluginCallEnd(outer);

  EXPECT_EQ(Trampoline<OSStatus()>(REALfn(StatusInsideAMarkedCall))(), errSecAllocate);
  EXPECT_EQ(PluginCallArgumentStatus(), 0) << "a mark ends with its call";
  EXPECT_EQ(KeychainStatusCall(&SecKeychainLockAll), errSecSuccess);
}

}  // namespace
