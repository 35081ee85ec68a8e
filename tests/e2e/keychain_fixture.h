// KeychainTest: the loaded plug-in against real keychain files in the test's temporary HOME.
//
// Keychains are made with the Security stand-in's own SecKeychainCreate (unlocked, password
// kPassword). A KeychainZEK is bound to one by writing a fresh reference into its Handle, as a
// host program may; the object's destructor releases that reference. User interaction is
// disallowed so that nothing waits on a terminal. The call recorder is turned on, empty, after
// set-up.
#pragma once

#include <Security/SecurityTestControl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/Exception.h"
#include "host/MemoryBlock.h"
#include "host/String.h"
#include "support/PluginFixture.h"

namespace kc_test {

class KeychainTest : public PluginTest {
 protected:
  static constexpr const char *kPassword = "secret";

  void SetUp() override {
    PluginTest::SetUp();
    SecKeychainSetUserInteractionAllowed(false);
    SecTest::SetCallRecording(true);
  }

  // Creates a keychain file at HOME/name (folders made as needed); gives its full path.
  std::string createKeychain(const std::string &name, const std::string &password = kPassword) {
    std::filesystem::path path = std::filesystem::path(home()) / name;
    std::filesystem::create_directories(path.parent_path());
    SecKeychainRef keychain = nullptr;
    EXPECT_EQ(SecKeychainCreate(path.c_str(), static_cast<UInt32>(password.size()), password.data(),
                                false, nullptr, &keychain),
              errSecSuccess);
    if (keychain != nullptr) CFRelease(keychain);
    return path.string();
  }

  // A KeychainZEK bound to the keychain at path (the file need not exist).
  host::Value keychainObject(const std::string &path) {
    SecKeychainRef keychain = nullptr;
    EXPECT_EQ(SecKeychainOpen(path.c_str(), &keychain), errSecSuccess);
    host::Value object = newInstance("KeychainZEK");
    EXPECT_FALSE(object.isNil());
    // The object takes over the reference; its destructor releases it.
    setProperty(object, "Handle", integer(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(keychain))));
    return object;
  }
  // A KeychainZEK the host made without a reference.
  host::Value unboundKeychain() { return newInstance("KeychainZEK"); }

  // Host values: a UTF-8 string, a MemoryBlock holding a copy of bytes.
  static host::Value text(std::string_view value) { return host::stringValue(value); }
  static host::Value memory(std::string_view bytes) { return host::memoryBlockValue(bytes); }
  // The bytes of a host string value as stored; "" for nil.
  static std::string textOf(const host::Value &value) {
    return std::string(host::stringBytes(value.stringHandle()));
  }
  // The bytes of a MemoryBlock value; nullopt for nil.
  static std::optional<std::string> bytesOf(const host::Value &value) {
    if (value.isNil()) return std::nullopt;
    return std::string(host::memoryBlockBytes(value.objectHandle()));
  }

  // The module's "LastError" and an object's own "Lasterror".
  std::int32_t lastError() { return get("LastError").asInteger(); }
  std::int32_t objectError(const host::Value &object) {
    return getProperty(object, "Lasterror").asInteger();
  }

  // Calls the Security stand-in received since the recorder was last cleared, by function.
  static std::vector<SecTest::Call> calls(const std::string &function) {
    return SecTest::RecordedCalls(function);
  }
  static std::size_t callCount() { return SecTest::RecordedCalls().size(); }

  // The class and message of what the last call raised, taken off the host; "" when nothing.
  std::string raised() {
    std::optional<host::RaisedException> exception = host::describeException(takeException());
    if (!exception) return "";
    return exception->className + ": " + exception->message.value_or("");
  }
};

// The generic and internet password adds and their fixed arguments, for tables of cases.
struct PasswordForm {
  const char *name;
  bool internet;
  bool memoryPassword;
};
inline void PrintTo(const PasswordForm &form, std::ostream *out) { *out << form.name; }

}  // namespace kc_test
