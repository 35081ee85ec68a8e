// The module's Keychain Services constant accessors through the loaded plug-in: the run of
// "N as string" rows that closes the module's method table, each giving the text of the
// Security constant named N, read here from the Security library by that name.
#include <dlfcn.h>

#include <set>
#include <string>
#include <vector>

#include "keychain_fixture.h"

namespace kc_test {
namespace {

constexpr std::size_t kAccessorCount = 131;
const std::string kSuffix = " as string";

// The text of the Security constant named `name`, looked up in the loaded library by its
// symbol; "<missing>" when the library has no such constant.
std::string SecurityConstantText(const std::string &name) {
  void *symbol = dlsym(RTLD_DEFAULT, name.c_str());
  if (symbol == nullptr) return "<missing>";
  CFStringRef constant = *static_cast<const CFStringRef *>(symbol);
  char buffer[64] = {};
  if (!CFStringGetCString(constant, buffer, sizeof buffer, kCFStringEncodingUTF8)) return "<unreadable>";
  return buffer;
}

class ConstantAccessors : public KeychainTest {
 protected:
  // The constant names of the accessor rows, in table order: the rows from "kSecClass as
  // string" to the end of the module's table.
  std::vector<std::string> accessorNames() {
    const host::Module *module = plugin().findModule(kModule);
    std::vector<std::string> names;
    if (module == nullptr) return names;
    bool inRun = false;
    for (const host::MethodInfo &method : module->methods()) {
      inRun = inRun || method.declarationText == "kSecClass as string";
      if (inRun) names.push_back(method.declarationText);
    }
    for (std::string &name : names) {
      EXPECT_EQ(name.substr(name.size() - kSuffix.size()), kSuffix) << name;
      name.erase(name.size() - kSuffix.size());
    }
    return names;
  }
};

TEST_F(ConstantAccessors, EveryRowGivesTheTextOfTheConstantItNames) {
  const std::vector<std::string> names = accessorNames();
  ASSERT_EQ(names.size(), kAccessorCount);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), kAccessorCount)
      << "a constant is named twice";
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(textOf(get(name)), SecurityConstantText(name));
  }
}

TEST_F(ConstantAccessors, GroupsStartAtTheirRows) {
  struct Case {
    std::size_t row;   // 1-based row of the module's table
    const char *name;
  };
  const Case cases[] = {
    {35, "kSecClass"},                      {41, "kSecAttrAccess"},
    {84, "kSecAttrProtocolFTP"},            {115, "kSecAttrAuthenticationTypeNTLM"},
    {123, "kSecAttrKeyClassPublic"},        {126, "kSecAttrKeyTypeRSA"},
    {135, "kSecAttrPRFHmacAlgSHA1"},        {140, "kSecMatchPolicy"},
    {157, "kSecReturnData"},                {161, "kSecValueData"},
    {164, "kSecUseItemList"},               {165, "kSecUseKeychain"},
  };
  const std::vector<std::string> names = accessorNames();
  ASSERT_EQ(names.size(), kAccessorCount);
  for (const Case &c : cases) EXPECT_EQ(names.at(c.row - 35), c.name) << "row " << c.row;
}

TEST_F(ConstantAccessors, LeaveLastErrorAsTheCallBeforeLeftIt) {
  SecTest::ForceNextStatus("SecKeychainGetVersion", -25291);
  get("Version");
  ASSERT_EQ(lastError(), -25291);
  for (const std::string &name : accessorNames()) get(name);
  EXPECT_EQ(lastError(), -25291);
}

// A host that cannot make the string (here: one without "REALBuildString") gets the host's
// out-of-memory exception, not a nil it could take for a key: a Dictionary would then hold
// a nil key where the program meant the constant.
class ConstantAccessorsWithoutStrings : public ConstantAccessors {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config = ConstantAccessors::hostConfig();
    config.withheld.insert("REALBuildString");
    return config;
  }
};

TEST_F(ConstantAccessorsWithoutStrings, RaiseOutOfMemoryRatherThanGiveNil) {
  for (const char *name : {"kSecClass", "kSecAttrAccount", "kSecMatchLimitAll"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(get(name).isNil());
    std::optional<host::RaisedException> raised = host::takeRaisedException();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->className, "OutOfMemoryException");
  }
}

}  // namespace
}  // namespace kc_test
