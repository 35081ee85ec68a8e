/*
** constants.cpp: the accessors of the Keychain Services constants, one module method per
** constant, each giving the constant's text as a new host string.
**
** The list below names every constant once. From each name N it makes the declaration
** "N as string", the function getN and that function's read of the constant N, so a row can
** only ever read its own constant. The constants belong to Keychain Services: an accessor
** neither retains nor releases one, caches nothing and leaves Lasterror alone.
*/
#include <Security/Security.h>

#include "bridge/text.h"
#include "frame/plugin_types.h"
#include "manager/tables.h"

/* The constants in table order: item classes, attribute keys, protocols, authentication
** types, key classes, key types, pseudo-random functions, match, return, value and use keys. */
#define SECURITY_CONSTANTS(X)                                                                \
  X(kSecClass) X(kSecClassInternetPassword) X(kSecClassGenericPassword)                      \
  X(kSecClassCertificate) X(kSecClassKey) X(kSecClassIdentity)                               \
                                                                                             \
  X(kSecAttrAccess) X(kSecAttrCreationDate) X(kSecAttrModificationDate)                      \
  X(kSecAttrDescription) X(kSecAttrComment) X(kSecAttrCreator) X(kSecAttrType)               \
  X(kSecAttrLabel) X(kSecAttrIsInvisible) X(kSecAttrIsNegative) X(kSecAttrAccount)           \
  X(kSecAttrService) X(kSecAttrGeneric) X(kSecAttrSecurityDomain) X(kSecAttrServer)          \
  X(kSecAttrProtocol) X(kSecAttrAuthenticationType) X(kSecAttrPort) X(kSecAttrPath)          \
  X(kSecAttrSubject) X(kSecAttrIssuer) X(kSecAttrSerialNumber) X(kSecAttrSubjectKeyID)       \
  X(kSecAttrPublicKeyHash) X(kSecAttrCertificateType) X(kSecAttrCertificateEncoding)         \
  X(kSecAttrKeyClass) X(kSecAttrApplicationLabel) X(kSecAttrIsPermanent)                     \
  X(kSecAttrApplicationTag) X(kSecAttrKeyType) X(kSecAttrPRF) X(kSecAttrSalt)                \
  X(kSecAttrRounds) X(kSecAttrKeySizeInBits) X(kSecAttrEffectiveKeySize)                     \
  X(kSecAttrCanEncrypt) X(kSecAttrCanDecrypt) X(kSecAttrCanDerive) X(kSecAttrCanSign)        \
  X(kSecAttrCanVerify) X(kSecAttrCanWrap) X(kSecAttrCanUnwrap)                               \
                                                                                             \
  X(kSecAttrProtocolFTP) X(kSecAttrProtocolFTPAccount) X(kSecAttrProtocolHTTP)               \
  X(kSecAttrProtocolIRC) X(kSecAttrProtocolNNTP) X(kSecAttrProtocolPOP3)                     \
  X(kSecAttrProtocolSMTP) X(kSecAttrProtocolSOCKS) X(kSecAttrProtocolIMAP)                   \
  X(kSecAttrProtocolLDAP) X(kSecAttrProtocolAppleTalk) X(kSecAttrProtocolAFP)                \
  X(kSecAttrProtocolTelnet) X(kSecAttrProtocolSSH) X(kSecAttrProtocolFTPS)                   \
  X(kSecAttrProtocolHTTPS) X(kSecAttrProtocolHTTPProxy) X(kSecAttrProtocolHTTPSProxy)        \
  X(kSecAttrProtocolFTPProxy) X(kSecAttrProtocolSMB) X(kSecAttrProtocolRTSP)                 \
  X(kSecAttrProtocolRTSPProxy) X(kSecAttrProtocolDAAP) X(kSecAttrProtocolEPPC)               \
  X(kSecAttrProtocolIPP) X(kSecAttrProtocolNNTPS) X(kSecAttrProtocolLDAPS)                   \
  X(kSecAttrProtocolTelnetS) X(kSecAttrProtocolIMAPS) X(kSecAttrProtocolIRCS)                \
  X(kSecAttrProtocolPOP3S)                                                                   \
                                                                                             \
  X(kSecAttrAuthenticationTypeNTLM) X(kSecAttrAuthenticationTypeMSN)                         \
  X(kSecAttrAuthenticationTypeDPA) X(kSecAttrAuthenticationTypeRPA)                          \
  X(kSecAttrAuthenticationTypeHTTPBasic) X(kSecAttrAuthenticationTypeHTTPDigest)             \
  X(kSecAttrAuthenticationTypeHTMLForm) X(kSecAttrAuthenticationTypeDefault)                 \
                                                                                             \
  X(kSecAttrKeyClassPublic) X(kSecAttrKeyClassPrivate) X(kSecAttrKeyClassSymmetric)          \
                                                                                             \
  X(kSecAttrKeyTypeRSA) X(kSecAttrKeyTypeDSA) X(kSecAttrKeyTypeAES) X(kSecAttrKeyTypeDES)    \
  X(kSecAttrKeyType3DES) X(kSecAttrKeyTypeRC4) X(kSecAttrKeyTypeRC2)                         \
  X(kSecAttrKeyTypeCAST) X(kSecAttrKeyTypeECDSA)                                             \
                                                                                             \
  X(kSecAttrPRFHmacAlgSHA1) X(kSecAttrPRFHmacAlgSHA224) X(kSecAttrPRFHmacAlgSHA256)          \
  X(kSecAttrPRFHmacAlgSHA384) X(kSecAttrPRFHmacAlgSHA512)                                    \
                                                                                             \
  X(kSecMatchPolicy) X(kSecMatchItemList) X(kSecMatchSearchList) X(kSecMatchIssuers)         \
  X(kSecMatchEmailAddressIfPresent) X(kSecMatchSubjectContains)                              \
  X(kSecMatchSubjectStartsWith) X(kSecMatchSubjectEndsWith) X(kSecMatchSubjectWholeString)   \
  X(kSecMatchCaseInsensitive) X(kSecMatchDiacriticInsensitive)                               \
  X(kSecMatchWidthInsensitive) X(kSecMatchTrustedOnly) X(kSecMatchValidOnDate)               \
  X(kSecMatchLimit) X(kSecMatchLimitOne) X(kSecMatchLimitAll)                                \
                                                                                             \
  X(kSecReturnData) X(kSecReturnAttributes) X(kSecReturnRef) X(kSecReturnPersistentRef)      \
                                                                                             \
  X(kSecValueData) X(kSecValueRef) X(kSecValuePersistentRef)                                 \
                                                                                             \
  X(kSecUseItemList) X(kSecUseKeychain)

/* getN: the text of the constant N as a new host string; nil when the text is empty. */
#define CONSTANT_ACCESSOR(name) \
  static REALstring get##name() { return CFString2RBString(name); }
SECURITY_CONSTANTS(CONSTANT_ACCESSOR)
#undef CONSTANT_ACCESSOR

#define CONSTANT_ROW(name) {REALfn(get##name), nullptr, #name " as string", kMethodFlags},
static const REALmethodDefinition ConstantAccessorRows[] = {
  SECURITY_CONSTANTS(CONSTANT_ROW)
};
#undef CONSTANT_ROW
#undef SECURITY_CONSTANTS

const MethodTable ConstantAccessorMethods = RowsOf(ConstantAccessorRows);
