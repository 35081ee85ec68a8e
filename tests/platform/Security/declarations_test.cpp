/*
** declarations_test.cpp: the stand-in headers give the platform's names the platform's types,
** so code that mixes a code with an enumeration, or a UInt32 with a uint32_t, fails to build
** here as it would on a Mac. Everything is checked at compile time.
*/
#include <Security/Security.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace {

/* MacTypes: a 32-bit word is a long in a 32-bit build and an int in a 64-bit one. */
#if defined(__LP64__) && __LP64__
static_assert(std::is_same_v<UInt32, unsigned int> && std::is_same_v<SInt32, int>);
#else
static_assert(std::is_same_v<UInt32, unsigned long> && std::is_same_v<SInt32, long>);
static_assert(!std::is_same_v<UInt32, std::uint32_t> && !std::is_same_v<SInt32, std::int32_t>);
#endif
static_assert(std::is_same_v<FourCharCode, UInt32> && std::is_same_v<OSType, FourCharCode>);
static_assert(std::is_same_v<OSStatus, SInt32> && std::is_same_v<SecKeychainStatus, UInt32>);
static_assert(std::is_same_v<SecKeychainAttrType, OSType>);

/* An enumeration over Over that an Over becomes only by an explicit conversion. */
template <typename E, typename Over>
constexpr bool kEnumerationOver = std::is_enum_v<E> && std::is_same_v<std::underlying_type_t<E>, Over> &&
                                  !std::is_convertible_v<Over, E> && std::is_convertible_v<E, Over>;
static_assert(kEnumerationOver<SecItemClass, FourCharCode>);
static_assert(kEnumerationOver<SecItemAttr, FourCharCode>);
static_assert(kEnumerationOver<SecProtocolType, FourCharCode>);
static_assert(kEnumerationOver<SecAuthenticationType, FourCharCode>);
static_assert(kEnumerationOver<SecPreferencesDomain, int>);
static_assert(kEnumerationOver<CFNumberType, CFIndex>);
static_assert(std::is_same_v<decltype(+errSecItemNotFound), OSStatus>, "status codes are OSStatus values");

/* The i386 layout of the attribute-information record. */
#if !(defined(__LP64__) && __LP64__)
static_assert(sizeof(SecKeychainAttributeInfo) == 12 && offsetof(SecKeychainAttributeInfo, count) == 0 &&
              offsetof(SecKeychainAttributeInfo, tag) == 4 && offsetof(SecKeychainAttributeInfo, format) == 8);
#endif

}  // namespace
