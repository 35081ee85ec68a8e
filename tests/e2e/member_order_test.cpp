// The members as the host sees them, in table order: the module's rows from AllItems to
// UserInteractionAllowed, with the setters of the two assignable rows; KeychainZEK's first
// two rows and its nineteen methods; and KeychainSearchZEK's one method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Plugin.h"
#include "support/PluginFixture.h"

namespace {

// The tests read the method tables that the loaded plug-in registers and compare their declaration
// texts, by position, with literal lists; no member is called. The comparison is exact, so moving
// a listed row or changing a parameter name, a type or a blank in it fails a test even if the
// behaviour stays the same. Setter and function pointers from the same tables are checked as well.
class MemberOrder : public kc_test::PluginTest {
 protected:
  // Stops at the shorter of count and the table. A table of 20 rows asked for 26 gives 20 texts,
  // so the comparison fails without reading past the end; rows beyond count are left out.
  static std::vector<std::string> declarations(const std::vector<host::MethodInfo> &methods, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count && i < methods.size(); ++i) out.push_back(methods[i].declarationText);
    return out;
  }
};

TEST_F(MemberOrder, ModuleRowsOneToTwentySix) {
  // Overloads are rows of their own, so the order among them counts too: AddGenericPassword with a
  // memoryblock password comes before the one with a string.
  const std::vector<std::string> expected = {
    "AllItems(keychain as KeychainZEK, itemClass as string) as KeychainItemZEK()",
    "FindInternetPassword(keychain as KeychainZEK, serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string, byref password as memoryblock) as KeychainItemZEK",
    "FindGenericPassword(keychain as KeychainZEK, serviceName as string, accountName as string, byref password as memoryblock) as KeychainItemZEK",
    "FindInternetItem(keychain as KeychainZEK, serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string) as KeychainItemZEK",
    "FindGenericItem(keychain as KeychainZEK, serviceName as string, accountName as string) as KeychainItemZEK",
    "AddGenericPassword(keychain as KeychainZEK, serviceName as string, accountName as string, password as memoryblock) as KeychainItemZEK",
    "AddInternetPassword(keychain as KeychainZEK, serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string, password as memoryblock) as KeychainItemZEK",
    "AddGenericPassword(keychain as KeychainZEK, serviceName as string, accountName as string, password as string) as KeychainItemZEK",
    "AddInternetPassword(keychain as KeychainZEK, serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string, password as string) as KeychainItemZEK",
    "ErrorMessageString(error as integer) as string",
    "SetDomainDefault(domain as integer, keychain as KeychainZEK)",
    "DomainDefault(domain as integer) as KeychainZEK",
    "SetDomainSearchList(domain as integer, list() as KeychainZEK)",
    "DomainSearchList(domain as integer) as KeychainZEK()",
    "PreferenceDomain as integer",
    "SetSearchList(list() as KeychainZEK)",
    "SearchList as KeychainZEK()",
    "ItemFromPersistentReference(data as memoryblock) as KeychainItemZEK",
    "SearchCreateFromAttributes(keychain as KeychainZEK, itemClass as string, AttributeKeys() as string, AttributeValues() as string) as KeychainSearchZEK",
    "SearchCreateFromAttributes(keychains() as KeychainZEK, itemClass as string, AttributeKeys() as string, AttributeValues() as string) as KeychainSearchZEK",
    "Open(file as folderitem) as KeychainZEK",
    "Open(path as string) as KeychainZEK",
    "Default as KeychainZEK",
    "Version as integer",
    "LockAll",
    "UserInteractionAllowed as boolean",
  };
  const std::vector<host::MethodInfo> &methods = plugin().findModule(kModule)->methods();
  // The length of the list sets how many rows are compared, so module rows after the last one
  // listed here may change without failing this check.
  EXPECT_EQ(declarations(methods, expected.size()), expected);
  // This loop covers the whole table, including rows after the 26 listed. A new row with a setter
  // fails here until its declaration is added to the condition.
  for (const host::MethodInfo &method : methods) {
    const bool assignable = method.declarationText == "PreferenceDomain as integer" ||
                            method.declarationText == "UserInteractionAllowed as boolean";
    // Works in both directions: a named row that lost its setter fails just as an unnamed row that
    // gained one.
    EXPECT_EQ(method.setter != nullptr, assignable) << method.declarationText;
  }
}

TEST_F(MemberOrder, KeychainClassLeadsWithIsUnlockedAndAllItems) {
  const std::vector<host::MethodInfo> &methods = plugin().findClass("KeychainZEK")->methods();
  // Only the first two rows are compared by text; for the others just the total is fixed, so
  // adding or removing a method means changing this number.
  EXPECT_EQ(methods.size(), 19u);
  EXPECT_EQ(declarations(methods, 2),
            (std::vector<std::string>{"IsUnlocked as boolean", "AllItems(itemClass as string) as KeychainItemZEK()"}));
  // Looked up by its full declaration, so the check does not depend on the row's position in the
  // module.
  const host::MethodInfo *moduleAllItems = plugin().findModule(kModule)->findMethodByDeclaration(
      "AllItems(keychain as KeychainZEK, itemClass as string) as KeychainItemZEK()");
  // These two are ASSERTs because the comparison below dereferences the pointer and reads index 1;
  // a mere EXPECT would carry on into both.
  ASSERT_NE(moduleAllItems, nullptr);
  ASSERT_GE(methods.size(), 2u);
  // Both rows share one function pointer, so a change to the module's AllItems also changes the
  // class method, and the two signatures have to be kept in step.
  EXPECT_EQ(methods[1].function, moduleAllItems->function) << "one AllItems, the instance as its keychain";
}

TEST_F(MemberOrder, SearchClassHasNextItem) {
  // Two rows are asked for although one is expected: a second method would then appear in the
  // result and fail the comparison, whereas a count of 1 would hide it.
  EXPECT_EQ(declarations(plugin().findClass("KeychainSearchZEK")->methods(), 2),
            (std::vector<std::string>{"NextItem as KeychainItemZEK"}));
}

}  // namespace
