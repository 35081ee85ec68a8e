// How the password functions hand their arguments to Keychain Services, seen in the calls
// the Security stand-in recorded: which empty texts are left out and which are passed as
// empty texts, the port narrowed to 16 bits, four-character codes (authentication types in
// the platform's byte order), nil and empty passwords, and the keychain of a nil or unbound
// KeychainZEK.

#include "keychain_fixture.h"

namespace kc_test {
namespace {

class PasswordArguments : public KeychainTest {
 protected:
  void SetUp() override {
    KeychainTest::SetUp();
    keychain_ = keychainObject(createKeychain("Library/Keychains/args.keychain"));
    SecTest::ClearRecordedCalls();
  }
  // As a member, keychain_ would otherwise hold the keychain object until the fixture is
  // destroyed, which happens only after TearDown.
  void releaseValues() override { keychain_ = {}; }

  // The one recorded call of function.
  SecTest::Call onlyCall(const std::string &function) {
    std::vector<SecTest::Call> recorded = calls(function);
    // EXPECT records a wrong count but does not stop, so the next line still has to return
    // something: the first of several calls, or an empty Call when there was none.
    EXPECT_EQ(recorded.size(), 1u) << function;
    return recorded.empty() ? SecTest::Call{} : recorded.front();
  }

  // An internet call with empty security domain and path, the given port and codes.
  std::vector<host::Value> internetArgs(std::int32_t port, const char *protocol, const char *auth) {
    // The list ends before the password or the by-reference variable, which the caller appends.
    // Counted from the keychain at 0, the port is at 5, the protocol at 6 and the authentication
    // type at 7; AStringThatDoesNotConvertIsNotAny replaces elements by these positions.
    return {keychain_, text("example.com"), text(""), text("bob"), text(""), integer(port),
            text(protocol), text(auth)};
  }

  host::Value keychain_;
};

// One row is one run: member is the name called on the plug-in, and function is the Keychain
// Services call that it has to lead to.
struct ArgumentCase {
  const char *member;
  const char *function;
  bool memoryPassword;  // last argument: a MemoryBlock password (else a string or a byref)
  bool byref;
  bool domainPresent;   // an empty security domain passed as an empty text
};

// Only the add with a text password leaves an empty security domain out. The same function with a
// MemoryBlock password passes it, as both finds do, which is why AddInternetPassword needs two
// rows.
const ArgumentCase kInternetCases[] = {
  {"AddInternetPassword",  "SecKeychainAddInternetPassword",  false, false, false},
  {"AddInternetPassword",  "SecKeychainAddInternetPassword",  true,  false, true},
  {"FindInternetItem",     "SecKeychainFindInternetPassword", false, false, true},
  {"FindInternetPassword", "SecKeychainFindInternetPassword", false, true,  true},
};

TEST_F(PasswordArguments, EmptyDomainAndPathForms) {
  for (const ArgumentCase &c : kInternetCases) {
    SCOPED_TRACE(std::string(c.member) + (c.memoryPassword ? " (MemoryBlock)" : ""));
    SecTest::ClearRecordedCalls();
    std::vector<host::Value> args = internetArgs(80, "http", "");
    host::Value variable;
    // A by-reference variable or a password goes last. FindInternetItem takes neither, so its list
    // stays at eight arguments. rfind with position 0 is true only for names that begin with Add.
    if (c.byref) args.push_back(host::Value::reference(variable));
    else if (std::string(c.member).rfind("Add", 0) == 0)
      args.push_back(c.memoryPassword ? memory("pw") : text("pw"));
    call(c.member, args);

    SecTest::Call recorded = onlyCall(c.function);
    const SecTest::Argument *domain = recorded.argument("securityDomain");
    const SecTest::Argument *path = recorded.argument("path");
    ASSERT_NE(domain, nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(domain->present, c.domainPresent);
    // The number is 0 whether the empty domain is passed or left out, so only the present flag
    // tells the two forms apart.
    EXPECT_EQ(domain->number, 0);
    EXPECT_FALSE(path->present) << "an empty path is always left out";
    EXPECT_EQ(path->number, 0);
    const SecTest::Argument *server = recorded.argument("serverName");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->bytes, "example.com");
    EXPECT_TRUE(recorded.argument("accountName")->present);
  }
}

TEST_F(PasswordArguments, PortProtocolAndAuthenticationType) {
  struct Case {
    std::int32_t port;
    const char *protocol;
    const char *auth;
    std::int64_t expectedPort;
    std::int64_t expectedProtocol;
    std::int64_t expectedAuth;
  };
  // Only the low 16 bits of a port survive: 65536 is 0x10000 and gives 0, while -1 has all bits
  // set and gives 65535. Empty codes give 0.
  const Case cases[] = {
    {65536, "http", "form", 0,     kSecProtocolTypeHTTP, kSecAuthenticationTypeHTMLForm},
    {-1,    "",     "",     65535, 0,                    0},
    {443,   "htps", "dflt", 443,   kSecProtocolTypeHTTPS, kSecAuthenticationTypeDefault},
    {21,    "ftp",  "ntlm", 21,    kSecProtocolTypeFTP,  kSecAuthenticationTypeNTLM},  // padded with a space
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.port);
    SecTest::ClearRecordedCalls();
    call("FindInternetItem", internetArgs(c.port, c.protocol, c.auth));
    SecTest::Call recorded = onlyCall("SecKeychainFindInternetPassword");
    EXPECT_EQ(recorded.argument("port")->number, c.expectedPort);
    EXPECT_EQ(recorded.argument("protocol")->number, c.expectedProtocol);
    EXPECT_EQ(recorded.argument("authenticationType")->number, c.expectedAuth);
  }
}

// A code string with bytes that convert to no text is never 0 ("any"): it is an argument that
// cannot be converted, so the find makes no call and reports -50.
TEST_F(PasswordArguments, AStringThatDoesNotConvertIsNotAny) {
  // The null keychain means the default one, while the finds below name keychain_, so the test
  // holds only as long as both are the same keychain. The lengths 11 and 3 are the byte counts of
  // the server and account names.
  ASSERT_EQ(SecKeychainAddInternetPassword(nullptr, 11, "example.com", 0, nullptr, 3, "bob", 0, nullptr, 80,
                                           kSecProtocolTypeHTTP, kSecAuthenticationTypeDefault, 2, "pw", nullptr),
            errSecSuccess);
  struct Case {
    const char *name;
    host::Value code;
  };
  // Neither value is valid text: 0xFF does not occur in UTF-8, and the bytes 00 D8, read as
  // little-endian UTF-16, are 0xD800, a high surrogate without its partner. The second needs the
  // explicit length 2, because its first byte is zero.
  const Case cases[] = {
    {"bytes that are not UTF-8", host::stringValue("\xff\xfe\xfd", host::kEncodingUTF8)},
    {"a lone surrogate",         host::stringValue(std::string("\x00\xd8", 2), host::kEncodingUTF16)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool asProtocol : {true, false}) {
      SecTest::ClearRecordedCalls();
      // A control search with the code under test left empty. Without it, the nil expected below
      // could just as well come from an item that cannot be found at all.
      host::Value item = call("FindInternetItem", internetArgs(80, asProtocol ? "" : "http", ""));
      EXPECT_FALSE(item.isNil()) << "the stored item, found with empty codes";
      std::vector<host::Value> args = internetArgs(80, "http", "dflt");
      // The other arguments all match the stored item, so the replaced code is the only thing that
      // can turn the result into nil.
      args[asProtocol ? 6 : 7] = c.code;
      // Forgets the control search, whose recorded call would make the check for no calls fail.
      SecTest::ClearRecordedCalls();
      EXPECT_TRUE(call("FindInternetItem", args).isNil()) << (asProtocol ? "protocol" : "authentication type");
      EXPECT_EQ(lastError(), errSecParam);
      EXPECT_TRUE(calls("SecKeychainFindInternetPassword").empty()) << "no find with a code of any";
    }
  }
}

// "dflt" from a host program is the value other programs store as kSecAuthenticationTypeDefault.
TEST_F(PasswordArguments, AuthenticationTypesMeetThoseOfOtherPrograms) {
  // This item is written by a direct call and read through the plug-in; the second half of the
  // test goes the other way. A byte order swapped alike in the plug-in's add and find would pass a
  // round trip within the plug-in, but not this.
  ASSERT_EQ(SecKeychainAddInternetPassword(nullptr, 11, "example.com", 0, nullptr, 3, "bob", 0, nullptr, 443,
                                           kSecProtocolTypeHTTPS, kSecAuthenticationTypeDefault, 5, "other",
                                           nullptr),
            errSecSuccess);
  host::Value password;
  host::Value found = call("FindInternetPassword", {keychain_, text("example.com"), text(""), text("bob"), text(""),
                                                    integer(443), text("htps"), text("dflt"),
                                                    host::Value::reference(password)});
  ASSERT_FALSE(found.isNil());
  EXPECT_EQ(bytesOf(password), "other");
  EXPECT_EQ(textOf(getProperty(found, "AttributeText", {text("atyp")})), "dflt") << "the stored bytes, by tag";

  ASSERT_FALSE(call("AddInternetPassword", {keychain_, text("example.org"), text(""), text("eve"), text(""),
                                            integer(21), text("ftp "), text("form"), text("mine")})
                   .isNil());
  SecKeychainItemRef item = nullptr;
  EXPECT_EQ(SecKeychainFindInternetPassword(nullptr, 11, "example.org", 0, nullptr, 3, "eve", 0, nullptr, 21,
                                            kSecProtocolTypeFTP, kSecAuthenticationTypeHTMLForm, nullptr, nullptr,
                                            &item),
            errSecSuccess);
  // A successful find gives the caller a reference of its own, which must be released. After a
  // failed one item is still null, which CFRelease does not accept, and the EXPECT above does not
  // end the test.
  if (item != nullptr) CFRelease(item);
}

TEST_F(PasswordArguments, PasswordForms) {
  struct Case {
    const char *name;
    host::Value password;
    bool present;
    std::string bytes;
  };
  // The nil password and the empty string both have length 0 and no bytes, so present is what
  // separates them. The three bytes with a zero in the middle would shrink to length 1 if the end
  // were sought by a terminator.
  const Case cases[] = {
    {"nil MemoryBlock",   nil("memoryblock"), false, ""},
    {"empty string",      text(""),           true,  ""},
    {"MemoryBlock bytes", memory(std::string("a\0b", 3)), true, std::string("a\0b", 3)},
    {"string",            text("hush"),       true,  "hush"},
  };
  int account = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SecTest::ClearRecordedCalls();
    // A new account each time, so that every add succeeds.
    call("AddGenericPassword",
         {keychain_, text("svc"), text("user" + std::to_string(account++)), c.password});
    EXPECT_EQ(lastError(), 0);
    SecTest::Call recorded = onlyCall("SecKeychainAddGenericPassword");
    const SecTest::Argument *password = recorded.argument("passwordData");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->present, c.present);
    EXPECT_EQ(password->number, static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(password->bytes, c.bytes);
  }
}

TEST_F(PasswordArguments, SecretRequestedOnlyByPasswordFinds) {
  struct Case {
    const char *member;
    bool byref;
  };
  const Case cases[] = {{"FindGenericItem", false}, {"FindGenericPassword", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.member);
    SecTest::ClearRecordedCalls();
    host::Value variable;
    // No such account is stored, so both finds fail on purpose. The recorded call still shows
    // which output pointers were handed over.
    std::vector<host::Value> args = {keychain_, text("svc"), text("nobody")};
    if (c.byref) args.push_back(host::Value::reference(variable));
    EXPECT_TRUE(call(c.member, args).isNil());
    EXPECT_EQ(lastError(), errSecItemNotFound);
    SecTest::Call recorded = onlyCall("SecKeychainFindGenericPassword");
    // Both outputs for the secret appear only when there is a variable to fill, so FindGenericItem
    // does not ask the keychain for the secret.
    EXPECT_EQ(recorded.argument("passwordData")->present, c.byref);
    EXPECT_EQ(recorded.argument("passwordLength")->present, c.byref);
    EXPECT_TRUE(recorded.argument("itemRef")->present);
  }
}

TEST_F(PasswordArguments, NilAndUnboundKeychainPassNoReference) {
  // The same unbound object serves as an argument and as the instance, and its own status is read
  // once after the loop.
  host::Value unbound = unboundKeychain();
  struct Case {
    const char *name;
    bool asMethod;
    host::Value keychain;
  };
  const Case cases[] = {
    {"module, nil keychain",   false, nil("KeychainZEK")},
    {"module, unbound object", false, unbound},
    {"method of unbound",      true,  unbound},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SecTest::ClearRecordedCalls();
    if (c.asMethod) callMethod(c.keychain, "FindGenericItem", {text("svc"), text("nobody")});
    else call("FindGenericItem", {c.keychain, text("svc"), text("nobody")});
    EXPECT_FALSE(onlyCall("SecKeychainFindGenericPassword").argument("keychainOrArray")->present);
    EXPECT_NE(lastError(), -1);
  }
  EXPECT_EQ(objectError(unbound), 0) << "the object's own Lasterror is never set by these functions";
}

TEST_F(PasswordArguments, ByReferenceVariableIsLetGoFirst) {
  ASSERT_FALSE(call("AddGenericPassword", {keychain_, text("svc"), text("empty"), text("")}).isNil());
  ASSERT_FALSE(call("AddGenericPassword", {keychain_, text("svc"), text("full"), text("x")}).isNil());
  struct Case {
    const char *account;
    std::int32_t status;
    std::optional<std::string> secret;
  };
  const Case cases[] = {
    {"empty",   0,                  std::nullopt},  // an empty secret leaves the variable nil
    {"full",    0,                  "x"},
    {"missing", errSecItemNotFound, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.account);
    // The variable starts out filled, so a nil afterwards shows that the call itself emptied it.
    host::Value variable = memory("previous");
    host::Value item =
        call("FindGenericPassword", {keychain_, text("svc"), text(c.account), host::Value::reference(variable)});
    EXPECT_EQ(lastError(), c.status);
    // An empty secret still returns its item; nil goes with a nonzero status only.
    EXPECT_EQ(item.isNil(), c.status != 0);
    // Both sides are optionals, so an empty block left in the variable would not pass for nil.
    EXPECT_EQ(bytesOf(variable), c.secret);
  }
}

}  // namespace
}  // namespace kc_test
