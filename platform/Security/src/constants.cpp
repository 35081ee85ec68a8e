/*
** constants.cpp: the named string constants of the item dictionaries, with the texts the
** keychain store expects. Each is made once, when the library loads, as an immortal CFString
** (CFSTR): no caller's retain or release changes it and none is ever freed.
*/
#include <Security/SecItem.h>

/* Item classes and the class key. */
const CFStringRef kSecClass                 = CFSTR("class");
// A namespace-scope const is private to its file in C++ unless an earlier declaration makes it
// extern, so the SecItem.h include has to stay above these definitions for other files to link to
// them. The class texts are values stored under kSecClass, not keys.
const CFStringRef kSecClassInternetPassword = CFSTR("inet");
const CFStringRef kSecClassGenericPassword  = CFSTR("genp");
const CFStringRef kSecClassCertificate      = CFSTR("cert");
// The text is the plural "keys", which keeps to four characters like the other class values; a
// comparison with "key" or "key " fails.
const CFStringRef kSecClassKey              = CFSTR("keys");
const CFStringRef kSecClassIdentity         = CFSTR("idnt");

/* Attribute keys. */
const CFStringRef kSecAttrAccess              = CFSTR("acls");
const CFStringRef kSecAttrCreationDate        = CFSTR("cdat");
const CFStringRef kSecAttrModificationDate    = CFSTR("mdat");
// Description and comment are separate attributes with separate texts, "desc" and "icmt"; neither
// text may be swapped for the other, since the text alone identifies the attribute.
const CFStringRef kSecAttrDescription         = CFSTR("desc");
const CFStringRef kSecAttrComment             = CFSTR("icmt");
const CFStringRef kSecAttrCreator             = CFSTR("crtr");
// Shares the text "type" with kSecAttrKeyType below. CFEqual finds the two equal, so a dictionary
// that compares keys by content holds one entry for both, and a reader must go by the item's class
// to know which is meant.
const CFStringRef kSecAttrType                = CFSTR("type");
// The general label is "labl"; kSecAttrApplicationLabel is the different text "klbl", so a key
// item can carry both at once.
const CFStringRef kSecAttrLabel               = CFSTR("labl");
const CFStringRef kSecAttrIsInvisible         = CFSTR("invi");
const CFStringRef kSecAttrIsNegative          = CFSTR("nega");
const CFStringRef kSecAttrAccount             = CFSTR("acct");
const CFStringRef kSecAttrService             = CFSTR("svce");
const CFStringRef kSecAttrGeneric             = CFSTR("gena");
const CFStringRef kSecAttrSecurityDomain      = CFSTR("sdmn");
const CFStringRef kSecAttrServer              = CFSTR("srvr");
const CFStringRef kSecAttrProtocol            = CFSTR("ptcl");
const CFStringRef kSecAttrAuthenticationType  = CFSTR("atyp");
// The key text is "port", close to but distinct from the protocol key "ptcl"; a server item can
// hold both side by side.
const CFStringRef kSecAttrPort                = CFSTR("port");
const CFStringRef kSecAttrPath                = CFSTR("path");
const CFStringRef kSecAttrSubject             = CFSTR("subj");
const CFStringRef kSecAttrIssuer              = CFSTR("issr");
const CFStringRef kSecAttrSerialNumber        = CFSTR("slnr");
const CFStringRef kSecAttrSubjectKeyID        = CFSTR("skid");
const CFStringRef kSecAttrPublicKeyHash       = CFSTR("pkhh");
const CFStringRef kSecAttrCertificateType     = CFSTR("ctyp");
const CFStringRef kSecAttrCertificateEncoding = CFSTR("cenc");
const CFStringRef kSecAttrKeyClass            = CFSTR("kcls");
const CFStringRef kSecAttrApplicationLabel    = CFSTR("klbl");
const CFStringRef kSecAttrIsPermanent         = CFSTR("perm");
const CFStringRef kSecAttrApplicationTag      = CFSTR("atag");
// The same text as kSecAttrType, so setting both in one content-compared dictionary leaves only
// the value set last. The values meant for this key are the decimal texts listed under
// kSecAttrKeyType further down.
const CFStringRef kSecAttrKeyType             = CFSTR("type");
// This text has three characters and "rounds" has six, unlike the four-character texts around
// them. Code that packs an attribute key into a four-byte tag can't treat these two like their
// neighbours.
const CFStringRef kSecAttrPRF                 = CFSTR("prf");
const CFStringRef kSecAttrSalt                = CFSTR("salt");
const CFStringRef kSecAttrRounds              = CFSTR("rounds");
// Key size and effective key size differ in the first letter only, "bsiz" and "esiz", and are
// independent attributes.
const CFStringRef kSecAttrKeySizeInBits       = CFSTR("bsiz");
const CFStringRef kSecAttrEffectiveKeySize    = CFSTR("esiz");
const CFStringRef kSecAttrCanEncrypt          = CFSTR("encr");
const CFStringRef kSecAttrCanDecrypt          = CFSTR("decr");
const CFStringRef kSecAttrCanDerive           = CFSTR("drve");
const CFStringRef kSecAttrCanSign             = CFSTR("sign");
const CFStringRef kSecAttrCanVerify           = CFSTR("vrfy");
const CFStringRef kSecAttrCanWrap             = CFSTR("wrap");
const CFStringRef kSecAttrCanUnwrap           = CFSTR("unwp");

/* Values of kSecAttrProtocol. */
const CFStringRef kSecAttrProtocolFTP        = CFSTR("ftp ");
// Protocol texts are exactly four characters. The plain FTP value above is padded with a trailing
// space, and that space counts in a comparison: "ftp" without it equals neither "ftp " nor this
// "ftpa".
const CFStringRef kSecAttrProtocolFTPAccount = CFSTR("ftpa");
// The same text as kSecAttrAuthenticationTypeHTTPBasic. The value alone doesn't say which is
// meant; the key it is stored under does.
const CFStringRef kSecAttrProtocolHTTP       = CFSTR("http");
const CFStringRef kSecAttrProtocolIRC        = CFSTR("irc ");
const CFStringRef kSecAttrProtocolNNTP       = CFSTR("nntp");
const CFStringRef kSecAttrProtocolPOP3       = CFSTR("pop3");
const CFStringRef kSecAttrProtocolSMTP       = CFSTR("smtp");
// The text is "sox " with a trailing space, not a shortened "socks", so it can't be derived from
// the constant's name.
const CFStringRef kSecAttrProtocolSOCKS      = CFSTR("sox ");
const CFStringRef kSecAttrProtocolIMAP       = CFSTR("imap");
const CFStringRef kSecAttrProtocolLDAP       = CFSTR("ldap");
const CFStringRef kSecAttrProtocolAppleTalk  = CFSTR("atlk");
const CFStringRef kSecAttrProtocolAFP        = CFSTR("afp ");
const CFStringRef kSecAttrProtocolTelnet     = CFSTR("teln");
const CFStringRef kSecAttrProtocolSSH        = CFSTR("ssh ");
const CFStringRef kSecAttrProtocolFTPS       = CFSTR("ftps");
// Five-letter scheme names are squeezed into four characters, here "https" into "htps". A URL
// scheme therefore can't be used as the value directly; it has to be mapped to the constant.
const CFStringRef kSecAttrProtocolHTTPS      = CFSTR("htps");
// The proxy values end in x: "htpx" for HTTP, "htsx" for HTTPS, "ftpx" for FTP and "rtsx" for
// RTSP. Each is a protocol of its own and doesn't compare equal to the unproxied one.
const CFStringRef kSecAttrProtocolHTTPProxy  = CFSTR("htpx");
const CFStringRef kSecAttrProtocolHTTPSProxy = CFSTR("htsx");
const CFStringRef kSecAttrProtocolFTPProxy   = CFSTR("ftpx");
const CFStringRef kSecAttrProtocolSMB        = CFSTR("smb ");
const CFStringRef kSecAttrProtocolRTSP       = CFSTR("rtsp");
const CFStringRef kSecAttrProtocolRTSPProxy  = CFSTR("rtsx");
const CFStringRef kSecAttrProtocolDAAP       = CFSTR("daap");
const CFStringRef kSecAttrProtocolEPPC       = CFSTR("eppc");
const CFStringRef kSecAttrProtocolIPP        = CFSTR("ipp ");
const CFStringRef kSecAttrProtocolNNTPS      = CFSTR("ntps");
const CFStringRef kSecAttrProtocolLDAPS      = CFSTR("ldps");
const CFStringRef kSecAttrProtocolTelnetS    = CFSTR("tels");
const CFStringRef kSecAttrProtocolIMAPS      = CFSTR("imps");
const CFStringRef kSecAttrProtocolIRCS       = CFSTR("ircs");
// The secure form of "pop3" is "pops": the s replaces the digit, since adding it would make five
// characters.
const CFStringRef kSecAttrProtocolPOP3S      = CFSTR("pops");

/* Values of kSecAttrAuthenticationType. */
const CFStringRef kSecAttrAuthenticationTypeNTLM       = CFSTR("ntlm");
const CFStringRef kSecAttrAuthenticationTypeMSN        = CFSTR("msna");
const CFStringRef kSecAttrAuthenticationTypeDPA        = CFSTR("dpaa");
const CFStringRef kSecAttrAuthenticationTypeRPA        = CFSTR("rpaa");
// Equal in text to kSecAttrProtocolHTTP, so a search through values must look at the key as well.
const CFStringRef kSecAttrAuthenticationTypeHTTPBasic  = CFSTR("http");
const CFStringRef kSecAttrAuthenticationTypeHTTPDigest = CFSTR("httd");
const CFStringRef kSecAttrAuthenticationTypeHTMLForm   = CFSTR("form");
const CFStringRef kSecAttrAuthenticationTypeDefault    = CFSTR("dflt");

/* Values of kSecAttrKeyClass. */
const CFStringRef kSecAttrKeyClassPublic    = CFSTR("0");
// Key classes are the digits "0", "1" and "2" as strings, not CFNumbers. CFEqual of a CFString and
// a CFNumber is false, so a number 1 doesn't match this constant.
const CFStringRef kSecAttrKeyClassPrivate   = CFSTR("1");
const CFStringRef kSecAttrKeyClassSymmetric = CFSTR("2");

/* Values of kSecAttrKeyType. */
const CFStringRef kSecAttrKeyTypeRSA   = CFSTR("42");
const CFStringRef kSecAttrKeyTypeDSA   = CFSTR("43");
// Key types are decimal numbers written as text. This one is 2147483649, which is 2^31 + 1 or
// 0x80000001, so it doesn't fit a signed 32-bit integer; code that parses these texts needs an
// unsigned or 64-bit type.
const CFStringRef kSecAttrKeyTypeAES   = CFSTR("2147483649");
const CFStringRef kSecAttrKeyTypeDES   = CFSTR("14");
const CFStringRef kSecAttrKeyType3DES  = CFSTR("17");
const CFStringRef kSecAttrKeyTypeRC4   = CFSTR("25");
const CFStringRef kSecAttrKeyTypeRC2   = CFSTR("23");
const CFStringRef kSecAttrKeyTypeCAST  = CFSTR("56");
const CFStringRef kSecAttrKeyTypeECDSA = CFSTR("73");

/* Values of kSecAttrPRF. */
const CFStringRef kSecAttrPRFHmacAlgSHA1   = CFSTR("hsha1");
// The digest size is part of the text, "hsha" followed by 224, 256, 384 or 512, while the SHA-1
// value ends in a plain 1.
const CFStringRef kSecAttrPRFHmacAlgSHA224 = CFSTR("hsha224");
const CFStringRef kSecAttrPRFHmacAlgSHA256 = CFSTR("hsha256");
const CFStringRef kSecAttrPRFHmacAlgSHA384 = CFSTR("hsha384");
const CFStringRef kSecAttrPRFHmacAlgSHA512 = CFSTR("hsha512");

/* Match keys and the values of kSecMatchLimit. */
const CFStringRef kSecMatchPolicy                = CFSTR("m_Policy");
// The prefix keeps families of keys apart: "m_ItemList" here and "u_ItemList" under the use keys
// would be one key without it.
const CFStringRef kSecMatchItemList              = CFSTR("m_ItemList");
const CFStringRef kSecMatchSearchList            = CFSTR("m_SearchList");
const CFStringRef kSecMatchIssuers               = CFSTR("m_Issuers");
const CFStringRef kSecMatchEmailAddressIfPresent = CFSTR("m_EmailAddressIfPresent");
const CFStringRef kSecMatchSubjectContains       = CFSTR("m_SubjectContains");
const CFStringRef kSecMatchSubjectStartsWith     = CFSTR("m_SubjectStartsWith");
const CFStringRef kSecMatchSubjectEndsWith       = CFSTR("m_SubjectEndsWith");
const CFStringRef kSecMatchSubjectWholeString    = CFSTR("m_SubjectWholeString");
const CFStringRef kSecMatchCaseInsensitive       = CFSTR("m_CaseInsensitive");
const CFStringRef kSecMatchDiacriticInsensitive  = CFSTR("m_DiacriticInsensitive");
const CFStringRef kSecMatchWidthInsensitive      = CFSTR("m_WidthInsensitive");
const CFStringRef kSecMatchTrustedOnly           = CFSTR("m_TrustedOnly");
const CFStringRef kSecMatchValidOnDate           = CFSTR("m_ValidOnDate");
const CFStringRef kSecMatchLimit                 = CFSTR("m_Limit");
// This and the next constant are values for kSecMatchLimit, not keys, although they carry the same
// m_ prefix. Placed as keys in a query they don't set a limit.
const CFStringRef kSecMatchLimitOne              = CFSTR("m_LimitOne");
const CFStringRef kSecMatchLimitAll              = CFSTR("m_LimitAll");

/* Return keys: what SecItemCopyMatching and SecItemAdd hand back. */
const CFStringRef kSecReturnData          = CFSTR("r_Data");
const CFStringRef kSecReturnAttributes    = CFSTR("r_Attributes");
// "r_Ref" asks for a reference in the result, while "v_Ref" below supplies one. The data and
// persistent reference keys pair up in the same way, so one dictionary can both supply a value and
// ask for it back.
const CFStringRef kSecReturnRef           = CFSTR("r_Ref");
const CFStringRef kSecReturnPersistentRef = CFSTR("r_PersistentRef");

/* Value keys. */
const CFStringRef kSecValueData          = CFSTR("v_Data");
const CFStringRef kSecValueRef           = CFSTR("v_Ref");
const CFStringRef kSecValuePersistentRef = CFSTR("v_PersistentRef");

/* Use keys. */
const CFStringRef kSecUseItemList = CFSTR("u_ItemList");
// Names one keychain to use, where "m_SearchList" names those to search; the two are separate keys
// and may appear in the same dictionary.
const CFStringRef kSecUseKeychain = CFSTR("u_Keychain");
