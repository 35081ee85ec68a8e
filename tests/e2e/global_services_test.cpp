// The module's global keychain services through the loaded plug-in: opening keychains, the
// default keychain of the current domain and of each domain, search lists, the preference
// domain, user interaction, locking every keychain, items from persistent references and
// error message texts.

#include <CoreFoundation/CoreFoundation.h>

#include "host/Array.h"
#include "host/FolderItem.h"
#include "keychain_fixture.h"

namespace kc_test {
namespace {

using host::ArrayKind;

class GlobalServices : public KeychainTest {
 protected:
  // A host array of KeychainZEK (or nil) elements.
  static host::Value keychains(const std::vector<host::Value> &elements) {
    return host::arrayValue(ArrayKind::Object, elements);
  }
  // The paths of a returned KeychainZEK array, in order; a nil element gives "nil".
  std::vector<std::string> pathsOf(const host::Value &array) {
    // This check is what tells a nil result from an empty list. Both leave pathsOf with no paths,
    // so a test that expects an empty list relies on the failure recorded here.
    EXPECT_FALSE(array.isNil()) << "lists come back as arrays, never nil";
    std::vector<std::string> paths;
    if (array.isNil()) return paths;
    for (const host::Value &keychain : host::arrayElements(array.objectHandle()))
      paths.push_back(keychain.isNil() ? "nil" : textOf(getProperty(keychain, "Path")));
    return paths;
  }
  std::string pathOf(const host::Value &keychain) {
    return keychain.isNil() ? "nil" : textOf(getProperty(keychain, "Path"));
  }
  // The keychain paths one recorded call received in its argument `name`, one per line.
  static std::string recordedList(const std::string &function, const char *name) {
    std::vector<SecTest::Call> recorded = calls(function);
    // A wrong number of calls comes back as text, such as "calls: 0", which matches no expected
    // list, so the caller's comparison fails and shows the reason. The helper therefore suits only
    // functions called exactly once since the record was last cleared.
    if (recorded.size() != 1) return "calls: " + std::to_string(recorded.size());
    const SecTest::Argument *list = recorded[0].argument(name);
    if (list == nullptr || !list->present) return "null";
    // The count goes in front of the paths: two keychains give "2:" and two lines, an empty list
    // gives "0:". That keeps an empty list distinct from a null one, which gives "null".
    return std::to_string(list->number) + ":" + list->bytes;
  }
};

// Open by path and by FolderItem: the keychain's Path is what was opened. Keychain Services
// opens any path; a file that does not exist shows only when the keychain is used.
TEST_F(GlobalServices, OpenGivesAKeychainOfThePathOpened) {
  struct Case {
    const char *name;
    std::string path;
    std::int32_t useStatus;
  };
  const Case cases[] = {
    {"existing file", createKeychain("Library/Keychains/work.keychain"), 0},
    {"no file yet",   home() + "/nowhere.keychain",                     errSecNoSuchKeychain},
  };
  for (const Case &c : cases) {
    for (bool byFile : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byFile ? " by FolderItem" : " by path"));
      host::Value keychain = call("Open", {byFile ? host::folderItemValue(c.path) : text(c.path)});
      ASSERT_FALSE(keychain.isNil());
      EXPECT_EQ(lastError(), 0);
      EXPECT_EQ(textOf(getProperty(keychain, "Path")), c.path);
      // The value read is dropped; the read is there to make the keychain be used. Only then does
      // the object's own error show whether the file exists, since Open reported 0 in both cases.
      getProperty(keychain, "Status");
      EXPECT_EQ(objectError(keychain), c.useStatus);
    }
  }
}

TEST_F(GlobalServices, OpenWithNilGivesNilWithoutACall) {
  // Open has two forms that differ only in parameter type, so the full declaration selects the
  // form each nil is passed to.
  const std::pair<const char *, const char *> forms[] = {
    {"Open(path as string) as KeychainZEK",     "string"},
    {"Open(file as folderitem) as KeychainZEK", "folderitem"},
  };
  for (const auto &[declaration, type] : forms) {
    SCOPED_TRACE(declaration);
    EXPECT_TRUE(callDeclaration(declaration, {nil(type)}).isNil());
    EXPECT_EQ(lastError(), -1);
    // A nil path or file is answered with nil and -1 but no exception, unlike a nil keychain in
    // SetDomainDefault or a nil block in ItemFromPersistentReference.
    EXPECT_EQ(raised(), "");
  }
  EXPECT_TRUE(calls("SecKeychainOpen").empty());
}

// A FolderItem in a folder that does not exist has no POSIX path. Keychain Services would read
// a null path and crash the host (the stand-in stops the process), so no call is made.
TEST_F(GlobalServices, OpenOfAFolderItemWithoutAPathGivesNilWithoutACall) {
  // The missing folder is what matters here. A missing file in an existing folder, such as
  // nowhere.keychain in the home folder, still has a path and opens.
  EXPECT_TRUE(call("Open", {host::folderItemValue(home() + "/no/such/folder/x.keychain")}).isNil());
  EXPECT_EQ(lastError(), -1);
  EXPECT_EQ(raised(), "");
  EXPECT_TRUE(calls("SecKeychainOpen").empty());
}

// An empty path is handed on as an empty text; Keychain Services takes it, like any path without
// a leading slash, relative to the user's keychain folder, so it names that folder.
TEST_F(GlobalServices, OpenWithAnEmptyPathNamesTheUsersKeychainFolder) {
  host::Value keychain = call("Open", {text("")});
  ASSERT_FALSE(keychain.isNil());
  EXPECT_EQ(lastError(), 0);
  std::vector<SecTest::Call> recorded = calls("SecKeychainOpen");
  ASSERT_EQ(recorded.size(), 1u);
  const SecTest::Argument *path = recorded[0].argument("pathName");
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(path->present) << "an empty text, not a null path";
  EXPECT_EQ(path->bytes, "");
  EXPECT_EQ(textOf(getProperty(keychain, "Path")), home() + "/Library/Keychains/");
}

TEST_F(GlobalServices, WithoutADefaultKeychainBothDefaultsAreNil) {
  EXPECT_TRUE(get("Default").isNil());
  EXPECT_EQ(lastError(), errSecNoDefaultKeychain);
  EXPECT_TRUE(call("DomainDefault", {integer(kSecPreferencesDomainUser)}).isNil());
  EXPECT_EQ(lastError(), errSecNoDefaultKeychain);
}

TEST_F(GlobalServices, FailedDefaultsGiveNilAndTheStatus) {
  struct Case {
    const char *function;
    const char *member;
    std::vector<host::Value> args;
  };
  const Case cases[] = {
    {"SecKeychainCopyDefault",       "Default",       {}},
    {"SecKeychainCopyDomainDefault", "DomainDefault", {integer(kSecPreferencesDomainUser)}},
  };
  createKeychain("Library/Keychains/work.keychain");
  // With a default in place both members would succeed, so the nil below can come only from the
  // forced status and not from the lack of a default.
  call("SetDomainDefault", {integer(kSecPreferencesDomainUser),
                            keychainObject(home() + "/Library/Keychains/work.keychain")});
  ASSERT_EQ(lastError(), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.member);
    // The status is forced for one call of the named function, so it has to be set again for each
    // case, directly before the member that uses it.
    SecTest::ForceNextStatus(c.function, errSecNotAvailable);
    EXPECT_TRUE(call(c.member, c.args).isNil());
    EXPECT_EQ(lastError(), errSecNotAvailable);
  }
}

TEST_F(GlobalServices, SetDomainDefaultMakesTheDefaultThatANilKeychainAddUses) {
  // The first keychain is made but never chosen. It gives the later checks a wrong answer to
  // catch, should the default be taken from creation order.
  createKeychain("first.keychain");
  const std::string second = createKeychain("second.keychain");
  call("SetDomainDefault", {integer(kSecPreferencesDomainUser), keychainObject(second)});
  EXPECT_EQ(lastError(), 0);

  EXPECT_EQ(pathOf(get("Default")), second);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(pathOf(call("DomainDefault", {integer(kSecPreferencesDomainUser)})), second);
  EXPECT_EQ(lastError(), 0);

  host::Value item = call("AddGenericPassword", {nil("KeychainZEK"), text("svc"), text("acct"), text("pw")});
  ASSERT_FALSE(item.isNil());
  // The item's own Keychain property shows where the add went, which a successful return alone
  // would not.
  EXPECT_EQ(pathOf(getProperty(item, "Keychain")), second);
}

TEST_F(GlobalServices, SetDomainDefaultWithoutAKeychainRaises) {
  // One value is a nil object, the other a KeychainZEK object that holds no keychain reference.
  // Both must raise the same exception, because neither names a keychain to make the default.
  const std::vector<host::Value> keychainsWithoutReference = {nil("KeychainZEK"), unboundKeychain()};
  for (const host::Value &keychain : keychainsWithoutReference) {
    SCOPED_TRACE(keychain.describe());
    call("SetDomainDefault", {integer(kSecPreferencesDomainUser), keychain});
    EXPECT_EQ(raised(), "NilObjectException: keychain is nil");
    EXPECT_EQ(lastError(), -1);
  }
  EXPECT_TRUE(calls("SecKeychainSetDomainDefault").empty());
}

TEST_F(GlobalServices, SearchListKeepsOrderAndLeavesOutKeychainsWithoutReference) {
  const std::string a = createKeychain("a.keychain");
  const std::string b = createKeychain("b.keychain");
  SecTest::ClearRecordedCalls();
  // Of the four elements the second and third have no reference and are dropped, leaving "2:" with
  // b before a. The keychains are listed against their creation order, so a list that came back
  // sorted or in that order would fail.
  call("SetSearchList", {keychains({keychainObject(b), nil("KeychainZEK"), unboundKeychain(), keychainObject(a)})});
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(recordedList("SecKeychainSetSearchList", "searchList"), "2:" + b + "\n" + a);

  EXPECT_EQ(pathsOf(get("SearchList")), (std::vector<std::string>{b, a}));
  EXPECT_EQ(lastError(), 0);
}

TEST_F(GlobalServices, AnEmptySearchListIsPassedAsAnEmptyList) {
  createKeychain("a.keychain");
  SecTest::ClearRecordedCalls();
  call("SetSearchList", {keychains({})});
  EXPECT_EQ(lastError(), 0);
  // The empty list must reach Keychain Services as a list of no elements, not as null and not as a
  // skipped call.
  EXPECT_EQ(recordedList("SecKeychainSetSearchList", "searchList"), "0:");
  EXPECT_TRUE(pathsOf(get("SearchList")).empty());
}

TEST_F(GlobalServices, ALongSearchListIsCarriedWhole) {
  std::vector<host::Value> list;
  std::vector<std::string> paths;
  // The files are never created, as a keychain object needs only a path. Twenty-five entries would
  // expose a list cut at a smaller fixed size, and the numbered names would expose a changed
  // order.
  for (int i = 0; i < 25; ++i) {
    paths.push_back(home() + "/list" + std::to_string(i) + ".keychain");
    list.push_back(keychainObject(paths.back()));
  }
  call("SetSearchList", {keychains(list)});
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(pathsOf(get("SearchList")), paths);
}

TEST_F(GlobalServices, SearchListSettersRaiseForANilList) {
  // A nil array raises, while an array of no elements is a valid list. The two must not be treated
  // alike, or a nil variable would silently empty the user's search list.
  struct Case {
    const char *declaration;
    std::vector<host::Value> args;
  };
  const Case cases[] = {
    {"SetSearchList(list() as KeychainZEK)", {nil("KeychainZEK()")}},
    {"SetDomainSearchList(domain as integer, list() as KeychainZEK)",
     {integer(kSecPreferencesDomainUser), nil("KeychainZEK()")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.declaration);
    callDeclaration(c.declaration, c.args);
    EXPECT_EQ(raised(), "NilObjectException: list is nil");
    EXPECT_EQ(lastError(), -1);
  }
  EXPECT_EQ(callCount(), 0u);
}

TEST_F(GlobalServices, ASearchListThatCannotBeMadeIsNotSet) {
  // The host array and its keychain object are built before the failure is armed, so the failure
  // falls on the array the module makes for the call.
  host::Value list = keychains({keychainObject(createKeychain("a.keychain"))});
  SecTest::ClearRecordedCalls();
  CFTestFailAllocations(CFArrayGetTypeID(), 0, 1);
  call("SetSearchList", {list});
  CFTestResetFailures();
  EXPECT_EQ(lastError(), -108) << "allocation failed";
  // Setting a list that is missing or incomplete would replace the user's own, so a failed
  // allocation must stop before the setter is reached.
  EXPECT_TRUE(calls("SecKeychainSetSearchList").empty());
}

TEST_F(GlobalServices, FailedSearchListsAreEmptyArrays) {
  struct Case {
    const char *function;
    const char *member;
    std::vector<host::Value> args;
  };
  const Case cases[] = {
    {"SecKeychainCopySearchList",       "SearchList",       {}},
    {"SecKeychainCopyDomainSearchList", "DomainSearchList", {integer(kSecPreferencesDomainUser)}},
  };
  createKeychain("a.keychain");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.member);
    SecTest::ForceNextStatus(c.function, errSecNotAvailable);
    // The forced failure must still give an array, so that a program can loop over the result
    // without a nil check; pathsOf records a failure if it is nil.
    EXPECT_TRUE(pathsOf(call(c.member, c.args)).empty());
    EXPECT_EQ(lastError(), errSecNotAvailable);
  }
}

TEST_F(GlobalServices, EachDomainKeepsItsOwnSearchList) {
  const std::string a = createKeychain("a.keychain");
  const std::string b = createKeychain("b.keychain");
  call("SetSearchList", {keychains({keychainObject(a)})});
  call("SetDomainSearchList", {integer(kSecPreferencesDomainCommon), keychains({keychainObject(b), keychainObject(a)})});
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(recordedList("SecKeychainSetDomainSearchList", "searchList"), "2:" + b + "\n" + a);

  EXPECT_EQ(pathsOf(call("DomainSearchList", {integer(kSecPreferencesDomainCommon)})),
            (std::vector<std::string>{b, a}));
  EXPECT_EQ(lastError(), 0);
  // The user domain still holds only a, which shows that setting the common domain's list left
  // this one alone.
  EXPECT_EQ(pathsOf(call("DomainSearchList", {integer(kSecPreferencesDomainUser)})),
            (std::vector<std::string>{a}));
  // The search list is the user's, then the common domain's keychains (Security-57740).
  EXPECT_EQ(pathsOf(get("SearchList")), (std::vector<std::string>{a, b}));
}

TEST_F(GlobalServices, PreferenceDomainReadsBackWhatWasAssigned) {
  for (std::int32_t domain : {kSecPreferencesDomainSystem, kSecPreferencesDomainCommon, kSecPreferencesDomainUser}) {
    SCOPED_TRACE(domain);
    set("PreferenceDomain", integer(domain));
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(get("PreferenceDomain").asInteger(), domain);
    EXPECT_EQ(lastError(), 0);
  }
}

TEST_F(GlobalServices, PreferenceDomainIsMinusOneWhenNotReported) {
  SecTest::ForceNextStatus("SecKeychainGetPreferenceDomain", errSecNotAvailable);
  // The fallback cannot be 0, because that is the value of kSecPreferencesDomainUser and a failure
  // would read as the user domain.
  EXPECT_EQ(get("PreferenceDomain").asInteger(), -1);
  EXPECT_EQ(lastError(), errSecNotAvailable);
}

TEST_F(GlobalServices, TheDefaultBelongsToTheCurrentDomain) {
  const std::string a = createKeychain("a.keychain");
  // Default takes no domain argument. Storing the keychain under the common domain and then
  // switching to that domain shows that Default follows PreferenceDomain.
  call("SetDomainDefault", {integer(kSecPreferencesDomainCommon), keychainObject(a)});
  ASSERT_EQ(lastError(), 0);
  set("PreferenceDomain", integer(kSecPreferencesDomainCommon));
  EXPECT_EQ(pathOf(get("Default")), a);
}

TEST_F(GlobalServices, UserInteractionAllowedReadsBackWhatWasAssigned) {
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    set("UserInteractionAllowed", boolean(allowed));
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(get("UserInteractionAllowed").asBoolean(), allowed);
    EXPECT_EQ(lastError(), 0);
  }
  SecTest::ForceNextStatus("SecKeychainGetUserInteractionAllowed", errSecNotAvailable);
  // A failed query reads as False, the same as interaction being switched off; only LastError
  // tells the two apart.
  EXPECT_FALSE(get("UserInteractionAllowed").asBoolean());
  EXPECT_EQ(lastError(), errSecNotAvailable);
}

TEST_F(GlobalServices, LockAllLocksEveryKeychainAndLeavesAttributesReadable) {
  host::Value first = keychainObject(createKeychain("a.keychain"));
  host::Value second = keychainObject(createKeychain("b.keychain"));
  host::Value item = call("AddGenericPassword", {second, text("svc"), text("acct"), text("pw")});
  ASSERT_FALSE(item.isNil());
  // Without this check the later False could mean that the keychain had been locked from the
  // start.
  ASSERT_TRUE(getProperty(first, "IsUnlocked").asBoolean());

  call("LockAll");
  EXPECT_EQ(lastError(), 0);
  EXPECT_FALSE(getProperty(first, "IsUnlocked").asBoolean());
  EXPECT_FALSE(getProperty(second, "IsUnlocked").asBoolean());

  // The secret needs an unlocked keychain, so the read fails with a status kept on the item. The
  // account is not secret and stays readable, and that successful read sets the item's error back
  // to 0.
  EXPECT_TRUE(getProperty(item, "Password").isNil());
  EXPECT_EQ(objectError(item), errSecInteractionNotAllowed);
  EXPECT_EQ(textOf(getProperty(item, "Account")), "acct");
  EXPECT_EQ(objectError(item), 0);
}

TEST_F(GlobalServices, ItemFromPersistentReferenceGivesThatItemBack) {
  host::Value keychain = keychainObject(createKeychain("a.keychain"));
  // A second item with the same service, added first, makes sure the reference picks out one item
  // and not merely the first match for the service.
  call("AddGenericPassword", {keychain, text("svc"), text("other"), text("pw")});
  host::Value item = call("AddGenericPassword", {keychain, text("svc"), text("acct"), text("pw")});
  ASSERT_FALSE(item.isNil());
  host::Value reference = getProperty(item, "PersistentReference");
  ASSERT_FALSE(reference.isNil());
  SecTest::ClearRecordedCalls();

  host::Value again = call("ItemFromPersistentReference", {reference});
  ASSERT_FALSE(again.isNil());
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(textOf(getProperty(again, "Account")), "acct");
  EXPECT_EQ(bytesOf(getProperty(again, "Password")), "pw");
  std::vector<SecTest::Call> recorded = calls("SecKeychainItemCopyFromPersistentReference");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].argument("persistentItemRef")->bytes, bytesOf(reference)) << "the whole block, unchanged";
}

TEST_F(GlobalServices, JunkPersistentReferencesGiveNilAndAFailure) {
  host::Value keychain = keychainObject(createKeychain("a.keychain"));
  host::Value item = call("AddGenericPassword", {keychain, text("svc"), text("acct"), text("pw")});
  const std::string reference = bytesOf(getProperty(item, "PersistentReference")).value_or("");
  // The cases below alter the last byte and cut the block in half, so the reference must be long
  // enough for both to leave something to test.
  ASSERT_GT(reference.size(), 2u);
  std::string flipped = reference;
  // An exclusive or with a non-zero value always changes the byte: 0x00 becomes 0x5A and 0x5A
  // becomes 0x00. The length stays the same, so only the content is wrong.
  flipped.back() = static_cast<char>(flipped.back() ^ 0x5A);
  host::Value deleted = call("AddGenericPassword", {keychain, text("svc"), text("gone"), text("pw")});
  // The reference is taken while the item exists and the item is deleted afterwards, giving a
  // well-formed block that no longer names anything.
  const std::string deletedReference = bytesOf(getProperty(deleted, "PersistentReference")).value_or("");
  callMethod(deleted, "Delete");
  ASSERT_EQ(objectError(deleted), 0);

  struct Case {
    const char *name;
    std::string bytes;
  };
  const Case cases[] = {
    {"empty block",       ""},
    {"text",              "junk"},
    {"ones",              std::string(64, '\xFF')},
    {"zeros",             std::string(16, '\0')},
    {"cut short",         reference.substr(0, reference.size() / 2)},
    {"one byte changed",  flipped},
    {"deleted item",      deletedReference},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(call("ItemFromPersistentReference", {memory(c.bytes)}).isNil());
    EXPECT_NE(lastError(), 0);
    // The exact status is left open, but -1 would mean the module had turned the block away
    // itself. Even the empty block is passed on, unlike one of unknown size.
    EXPECT_NE(lastError(), -1) << "Keychain Services was asked";
  }
  EXPECT_EQ(textOf(getProperty(item, "Account")), "acct") << "the item is untouched";
}

// A block whose size the host does not know has no bytes to name an item by: -50, no call.
TEST_F(GlobalServices, ItemFromPersistentReferenceOfABlockOfUnknownSizeIsRefused) {
  EXPECT_TRUE(call("ItemFromPersistentReference", {host::memoryBlockOfUnknownSizeValue("junk")}).isNil());
  EXPECT_EQ(lastError(), errSecParam);
  EXPECT_EQ(callCount(), 0u);
}

TEST_F(GlobalServices, ItemFromPersistentReferenceOfNilRaises) {
  EXPECT_TRUE(call("ItemFromPersistentReference", {nil("memoryblock")}).isNil());
  EXPECT_EQ(raised(), "NilObjectException: data is nil");
  EXPECT_EQ(lastError(), -1);
  EXPECT_EQ(callCount(), 0u);
}

TEST_F(GlobalServices, ErrorMessageStringGivesTheTextOfKeychainServices) {
  for (std::int32_t code : {0, -50, -25300, -25308, 123456789}) {
    SCOPED_TRACE(code);
    // The expected text comes from the same library at run time, so the test does not depend on
    // its wording. The string is owned here and released once copied; if there is none, the buffer
    // stays empty and an empty text is expected.
    CFStringRef expected = SecCopyErrorMessageString(code, nullptr);
    char buffer[512] = {};
    if (expected != nullptr) {
      ASSERT_TRUE(CFStringGetCString(expected, buffer, sizeof buffer, kCFStringEncodingUTF8));
      CFRelease(expected);
    }
    get("Default");  // leaves errSecNoDefaultKeychain behind
    EXPECT_EQ(textOf(call("ErrorMessageString", {integer(code)})), buffer);
    EXPECT_EQ(lastError(), errSecNoDefaultKeychain) << "the text leaves LastError alone";
  }
  // The loop would also pass if the library and the module both gave empty texts, so one known
  // code must yield a real message.
  EXPECT_FALSE(textOf(call("ErrorMessageString", {integer(errSecItemNotFound)})).empty());
}

}  // namespace
}  // namespace kc_test
