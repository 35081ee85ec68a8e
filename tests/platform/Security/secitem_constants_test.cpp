/*
** secitem_constants_test.cpp: every named constant of the item dictionaries has its own
** text, is a CFString equal to any string of that text, and is immortal.
*/
#include <Security/Security.h>
#include <CoreFoundation/CFRuntime.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks a table of item dictionary constants in three ways: the text read back from a constant,
// its equality and hash against a string built at run time, and whether the runtime holds it to be
// immortal. The three tests loop over the same read-only table and share nothing else, so they can
// run in any order and need no keychain, home folder or reset of the library. A constant added as
// a new row is picked up by all three without further code.
struct ConstantCase {
    // The address of the constant rather than its value, so the table can be filled in before the
    // constants themselves are set; each test reads the value through the pointer when it runs.
    const CFStringRef *constant;
    // Serves as the expected text, as the source of the run-time string and as the label in
    // failure messages.
    const char        *text;
};

// Texts must match to the last character. The four-character ones are padded with a blank where
// needed, so "ftp " with its space is right and "ftp" would fail. Texts need not be unique: "type"
// stands for both kSecAttrType and kSecAttrKeyType, and "http" for both a protocol and an
// authentication type, so a text alone does not tell which constant is meant. Numbers are kept as
// decimal text, which lets 2147483649 stand here although it is too large for a signed 32-bit
// integer.
const ConstantCase kConstantCases[] = {
    { &kSecClass,                             "class" },
    { &kSecClassInternetPassword,             "inet" },
    { &kSecClassGenericPassword,              "genp" },
    { &kSecClassCertificate,                  "cert" },
    { &kSecClassKey,                          "keys" },
    { &kSecClassIdentity,                     "idnt" },
    { &kSecAttrAccess,                        "acls" },
    { &kSecAttrCreationDate,                  "cdat" },
    { &kSecAttrModificationDate,              "mdat" },
    { &kSecAttrDescription,                   "desc" },
    { &kSecAttrComment,                       "icmt" },
    { &kSecAttrCreator,                       "crtr" },
    { &kSecAttrType,                          "type" },
    { &kSecAttrLabel,                         "labl" },
    { &kSecAttrIsInvisible,                   "invi" },
    { &kSecAttrIsNegative,                    "nega" },
    { &kSecAttrAccount,                       "acct" },
    { &kSecAttrService,                       "svce" },
    { &kSecAttrGeneric,                       "gena" },
    { &kSecAttrSecurityDomain,                "sdmn" },
    { &kSecAttrServer,                        "srvr" },
    { &kSecAttrProtocol,                      "ptcl" },
    { &kSecAttrAuthenticationType,            "atyp" },
    { &kSecAttrPort,                          "port" },
    { &kSecAttrPath,                          "path" },
    { &kSecAttrSubject,                       "subj" },
    { &kSecAttrIssuer,                        "issr" },
    { &kSecAttrSerialNumber,                  "slnr" },
    { &kSecAttrSubjectKeyID,                  "skid" },
    { &kSecAttrPublicKeyHash,                 "pkhh" },
    { &kSecAttrCertificateType,               "ctyp" },
    { &kSecAttrCertificateEncoding,           "cenc" },
    { &kSecAttrKeyClass,                      "kcls" },
    { &kSecAttrApplicationLabel,              "klbl" },
    { &kSecAttrIsPermanent,                   "perm" },
    { &kSecAttrApplicationTag,                "atag" },
    { &kSecAttrKeyType,                       "type" },
    { &kSecAttrPRF,                           "prf" },
    { &kSecAttrSalt,                          "salt" },
    { &kSecAttrRounds,                        "rounds" },
    { &kSecAttrKeySizeInBits,                 "bsiz" },
    { &kSecAttrEffectiveKeySize,              "esiz" },
    { &kSecAttrCanEncrypt,                    "encr" },
    { &kSecAttrCanDecrypt,                    "decr" },
    { &kSecAttrCanDerive,                     "drve" },
    { &kSecAttrCanSign,                       "sign" },
    { &kSecAttrCanVerify,                     "vrfy" },
    { &kSecAttrCanWrap,                       "wrap" },
    { &kSecAttrCanUnwrap,                     "unwp" },
    { &kSecAttrProtocolFTP,                   "ftp " },
    { &kSecAttrProtocolFTPAccount,            "ftpa" },
    { &kSecAttrProtocolHTTP,                  "http" },
    { &kSecAttrProtocolIRC,                   "irc " },
    { &kSecAttrProtocolNNTP,                  "nntp" },
    { &kSecAttrProtocolPOP3,                  "pop3" },
    { &kSecAttrProtocolSMTP,                  "smtp" },
    { &kSecAttrProtocolSOCKS,                 "sox " },
    { &kSecAttrProtocolIMAP,                  "imap" },
    { &kSecAttrProtocolLDAP,                  "ldap" },
    { &kSecAttrProtocolAppleTalk,             "atlk" },
    { &kSecAttrProtocolAFP,                   "afp " },
    { &kSecAttrProtocolTelnet,                "teln" },
    { &kSecAttrProtocolSSH,                   "ssh " },
    { &kSecAttrProtocolFTPS,                  "ftps" },
    { &kSecAttrProtocolHTTPS,                 "htps" },
    { &kSecAttrProtocolHTTPProxy,             "htpx" },
    { &kSecAttrProtocolHTTPSProxy,            "htsx" },
    { &kSecAttrProtocolFTPProxy,              "ftpx" },
    { &kSecAttrProtocolSMB,                   "smb " },
    { &kSecAttrProtocolRTSP,                  "rtsp" },
    { &kSecAttrProtocolRTSPProxy,             "rtsx" },
    { &kSecAttrProtocolDAAP,                  "daap" },
    { &kSecAttrProtocolEPPC,                  "eppc" },
    { &kSecAttrProtocolIPP,                   "ipp " },
    { &kSecAttrProtocolNNTPS,                 "ntps" },
    { &kSecAttrProtocolLDAPS,                 "ldps" },
    { &kSecAttrProtocolTelnetS,               "tels" },
    { &kSecAttrProtocolIMAPS,                 "imps" },
    { &kSecAttrProtocolIRCS,                  "ircs" },
    { &kSecAttrProtocolPOP3S,                 "pops" },
    { &kSecAttrAuthenticationTypeNTLM,        "ntlm" },
    { &kSecAttrAuthenticationTypeMSN,         "msna" },
    { &kSecAttrAuthenticationTypeDPA,         "dpaa" },
    { &kSecAttrAuthenticationTypeRPA,         "rpaa" },
    { &kSecAttrAuthenticationTypeHTTPBasic,   "http" },
    { &kSecAttrAuthenticationTypeHTTPDigest,  "httd" },
    { &kSecAttrAuthenticationTypeHTMLForm,    "form" },
    { &kSecAttrAuthenticationTypeDefault,     "dflt" },
    { &kSecAttrKeyClassPublic,                "0" },
    { &kSecAttrKeyClassPrivate,               "1" },
    { &kSecAttrKeyClassSymmetric,             "2" },
    { &kSecAttrKeyTypeRSA,                    "42" },
    { &kSecAttrKeyTypeDSA,                    "43" },
    { &kSecAttrKeyTypeAES,                    "2147483649" },
    { &kSecAttrKeyTypeDES,                    "14" },
    { &kSecAttrKeyType3DES,                   "17" },
    { &kSecAttrKeyTypeRC4,                    "25" },
    { &kSecAttrKeyTypeRC2,                    "23" },
    { &kSecAttrKeyTypeCAST,                   "56" },
    { &kSecAttrKeyTypeECDSA,                  "73" },
    { &kSecAttrPRFHmacAlgSHA1,                "hsha1" },
    { &kSecAttrPRFHmacAlgSHA224,              "hsha224" },
    { &kSecAttrPRFHmacAlgSHA256,              "hsha256" },
    { &kSecAttrPRFHmacAlgSHA384,              "hsha384" },
    { &kSecAttrPRFHmacAlgSHA512,              "hsha512" },
    { &kSecMatchPolicy,                       "m_Policy" },
    { &kSecMatchItemList,                     "m_ItemList" },
    { &kSecMatchSearchList,                   "m_SearchList" },
    { &kSecMatchIssuers,                      "m_Issuers" },
    { &kSecMatchEmailAddressIfPresent,        "m_EmailAddressIfPresent" },
    { &kSecMatchSubjectContains,              "m_SubjectContains" },
    { &kSecMatchSubjectStartsWith,            "m_SubjectStartsWith" },
    { &kSecMatchSubjectEndsWith,              "m_SubjectEndsWith" },
    { &kSecMatchSubjectWholeString,           "m_SubjectWholeString" },
    { &kSecMatchCaseInsensitive,              "m_CaseInsensitive" },
    { &kSecMatchDiacriticInsensitive,         "m_DiacriticInsensitive" },
    { &kSecMatchWidthInsensitive,             "m_WidthInsensitive" },
    { &kSecMatchTrustedOnly,                  "m_TrustedOnly" },
    { &kSecMatchValidOnDate,                  "m_ValidOnDate" },
    { &kSecMatchLimit,                        "m_Limit" },
    { &kSecMatchLimitOne,                     "m_LimitOne" },
    { &kSecMatchLimitAll,                     "m_LimitAll" },
    { &kSecReturnData,                        "r_Data" },
    { &kSecReturnAttributes,                  "r_Attributes" },
    { &kSecReturnRef,                         "r_Ref" },
    { &kSecReturnPersistentRef,               "r_PersistentRef" },
    { &kSecValueData,                         "v_Data" },
    { &kSecValueRef,                          "v_Ref" },
    { &kSecValuePersistentRef,                "v_PersistentRef" },
    { &kSecUseItemList,                       "u_ItemList" },
    { &kSecUseKeychain,                       "u_Keychain" },
};

// Copies the string out as UTF-8 so that gtest can compare and print it. The value must not be
// null, which the caller asserts first.
std::string Text(CFStringRef value) {
    // The size counts the closing NUL. The longest text in the table, "m_EmailAddressIfPresent",
    // takes 23 bytes and the NUL, so 64 leaves room; a text of 64 bytes or more would not fit.
    char buffer[64] = {};
    // The call returns false when the buffer is too small or the text cannot be converted. The
    // placeholder equals no text in the table, so such a failure shows up as a mismatch instead of
    // passing as an empty string.
    if (!CFStringGetCString(value, buffer, sizeof buffer, kCFStringEncodingUTF8)) return "<unconvertible>";
    return buffer;
}

TEST(SecItemConstants, EachHasItsText) {
    for (const ConstantCase &c : kConstantCases) {
        // Names the row in any failure message of this pass; without it a failure would show only
        // the line of the check, which is the same for the whole table.
        SCOPED_TRACE(c.text);
        // An ASSERT, because the calls below need an object: a null constant ends the test here,
        // and the rows after it are not looked at.
        ASSERT_NE(*c.constant, nullptr);
        // CFStringRef is just a pointer type, so the object's own type ID is compared to prove
        // that a string lies behind it.
        EXPECT_EQ(CFGetTypeID(*c.constant), CFStringGetTypeID());
        // Compares contents, since the left side is a std::string; a failed EXPECT lets the loop
        // go on to the next row.
        EXPECT_EQ(Text(*c.constant), c.text);
    }
}

// Callers may use a string of their own in place of the constant, for example one read from a
// file. That works as a dictionary key only if both equality and hash agree, so both are checked.
TEST(SecItemConstants, EqualToAStringOfTheSameTextMadeAtRunTime) {
    for (const ConstantCase &c : kConstantCases) {
        SCOPED_TRACE(c.text);
        // Builds the string from the table's text and not from the constant, so that the two sides
        // have separate origins.
        CFStringRef made = CFStringCreateWithCString(kCFAllocatorDefault, c.text, kCFStringEncodingUTF8);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(CFEqual(made, *c.constant));
        // A dictionary with the standard key callbacks looks a key up by hash before it compares;
        // equal strings with different hashes would miss each other.
        EXPECT_EQ(CFHash(made), CFHash(*c.constant));
        // The Create call gave this test a reference, so it is released here. The checks above are
        // EXPECTs, so a failed one still reaches this line; the constant is not ours to release.
        CFRelease(made);
    }
}

// A constant is shared by the whole process, so an unbalanced CFRelease somewhere must not be able
// to free it under other users.
TEST(SecItemConstants, AreImmortal) {
    for (const ConstantCase &c : kConstantCases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(CFRuntimeIsImmortal(*c.constant));
    }
}

}  // namespace
