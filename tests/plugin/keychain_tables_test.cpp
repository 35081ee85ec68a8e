// The row groups of the keychain objects as the frame collects them: the password functions
// registered twice with the same functions, and the item class's attribute constants.

#include <gtest/gtest.h>

#include <string>

#include "keychain/tables.h"

namespace {

// The module's declaration with its leading keychain parameter removed, as KeychainZEK
// declares the same member with the instance standing for the keychain.
std::string WithoutKeychainParameter(std::string declaration) {
  // The parameter is matched by its exact text, trailing comma and space included, so "(keychain
  // as KeychainZEK, x as String)" becomes "(x as String)". A declaration that lacks this text
  // comes back unchanged.
  const std::string parameter = "keychain as KeychainZEK, ";
  std::size_t at = declaration.find(parameter);
  if (at != std::string::npos) declaration.erase(at, parameter.size());
  return declaration;
}

TEST(KeychainTables, PasswordRowsAreSharedByModuleAndKeychain) {
  // Both counts are asserted, not just expected, because the loop below indexes the two tables
  // with the same i and would read past the end of a shorter one. Row i of one table must also
  // describe the same member as row i of the other.
  ASSERT_EQ(PasswordModuleMethods.count, 8u);
  ASSERT_EQ(PasswordKeychainMethods.count, PasswordModuleMethods.count);
  for (unsigned i = 0; i < PasswordModuleMethods.count; ++i) {
    const REALmethodDefinition &module = PasswordModuleMethods.rows[i];
    const REALmethodDefinition &method = PasswordKeychainMethods.rows[i];
    SCOPED_TRACE(module.declaration);
    EXPECT_EQ(module.function, method.function);
    EXPECT_EQ(method.setterFunction, nullptr);
    // The opening parenthesis in the search pins the keychain to the first position. Without this
    // check, a module row that had no keychain parameter would still pass the comparison below
    // whenever both declarations were equal.
    EXPECT_NE(std::string(module.declaration).find("(keychain as KeychainZEK, "), std::string::npos);
    EXPECT_EQ(WithoutKeychainParameter(module.declaration), method.declaration);
  }
}

TEST(KeychainTables, ItemConstantsNameTheAttributeTags) {
  struct Case {
    const char *name;
    SecItemAttr tag;
  };
  // The entries stand in the row order of KeychainItemConstants, since the loop pairs them by
  // index. A constant added to the table needs its entry here at the same position.
  const Case cases[] = {
    {"kSecCreationDateItemAttr", kSecCreationDateItemAttr},   {"kSecModDateItemAttr", kSecModDateItemAttr},
    {"kSecDescriptionItemAttr", kSecDescriptionItemAttr},     {"kSecCommentItemAttr", kSecCommentItemAttr},
    {"kSecCreatorItemAttr", kSecCreatorItemAttr},             {"kSecTypeItemAttr", kSecTypeItemAttr},
    {"kSecScriptCodeItemAttr", kSecScriptCodeItemAttr},       {"kSecLabelItemAttr", kSecLabelItemAttr},
    {"kSecInvisibleItemAttr", kSecInvisibleItemAttr},         {"kSecNegativeItemAttr", kSecNegativeItemAttr},
    {"kSecCustomIconItemAttr", kSecCustomIconItemAttr},       {"kSecAccountItemAttr", kSecAccountItemAttr},
    {"kSecServiceItemAttr", kSecServiceItemAttr},             {"kSecGenericItemAttr", kSecGenericItemAttr},
    {"kSecSecurityDomainItemAttr", kSecSecurityDomainItemAttr}, {"kSecServerItemAttr", kSecServerItemAttr},
    {"kSecAuthenticationTypeItemAttr", kSecAuthenticationTypeItemAttr}, {"kSecPortItemAttr", kSecPortItemAttr},
    {"kSecPathItemAttr", kSecPathItemAttr},                   {"kSecVolumeItemAttr", kSecVolumeItemAttr},
    {"kSecAddressItemAttr", kSecAddressItemAttr},             {"kSecSignatureItemAttr", kSecSignatureItemAttr},
    {"kSecProtocolItemAttr", kSecProtocolItemAttr},           {"kSecCertificateType", kSecCertificateType},
    {"kSecCertificateEncoding", kSecCertificateEncoding},     {"kSecCrlType", kSecCrlType},
    {"kSecCrlEncoding", kSecCrlEncoding},                     {"kSecAlias", kSecAlias},
  };
  ASSERT_EQ(KeychainItemConstants.count, sizeof cases / sizeof cases[0]);
  for (unsigned i = 0; i < KeychainItemConstants.count; ++i) {
    const Case &c = cases[i];
    const SecItemAttr t = c.tag;
    // The tag is spelled from its highest byte to its lowest: kSecAccountItemAttr is 0x61636374,
    // so the row must read kSecAccountItemAttr = "acct" with the quotes. Each cast keeps only the
    // low eight bits left after its shift. Starting from a std::string makes each + append, where
    // a bare char pointer plus a char would move the pointer.
    std::string expected = std::string(c.name) + " = \"" + static_cast<char>(t >> 24) +
                           static_cast<char>(t >> 16) + static_cast<char>(t >> 8) +
                           static_cast<char>(t) + "\"";
    EXPECT_EQ(KeychainItemConstants.rows[i].declaration, expected);
  }
}

}  // namespace
