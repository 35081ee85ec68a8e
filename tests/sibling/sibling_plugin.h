// The sibling plug-in: a second plug-in, built only for tests, that registers the wrapper
// classes of Core Graphics values and of Core Foundation objects that the keychain plug-in
// converts, as another plug-in of the same family would. Loaded beside the keychain plug-in
// (SiblingPlugin.so, or SiblingPluginMain linked into a test program).
//
// Instance data (at the class data offset, 24 bytes into the object), exactly as large as
// declared here so that a read past it is caught by the sanitizer build:
//   CGRectZEK   x, y, width, height: four 64-bit floats (properties X, Y, Width, Height)
//   CGSizeZEK   width, height (Width, Height);  CGPointZEK  x, y (X, Y)
//   CGImageZEK, CGColorSpaceZEK, CGColorZEK, CGDataProviderZEK, CGDataConsumerZEK, CGLayerZEK:
//               the wrapped reference (property Handle), released with its type's release
//               function when the instance is destroyed
//   the Core Foundation family "CFStringZEK" … "CFObjectZEK": the wrapped reference (Handle)
//               at 0, a spare word at 4, and the family tag 0x52424346 at 8 (Tag), written
//               when the instance is made; the reference is given up with CFRelease when the
//               instance is destroyed. Method "TypeName as String": the wrapped type's name.
//   CGColorZEK also answers "Component(index as Integer) as Double" and "ComponentCount as Integer".
//
// The module "SiblingZEK" makes instances for scripts and tests ("NewRect(…) as CGRectZEK",
// "NewColor(…) as CGColorZEK", "NewUUID() as CFUUIDZEK", "NewCFString(text as String) as
// CFStringZEK", …); each wrapper it makes holds one reference of its own.
#pragma once

#include <cstdint>

namespace sibling {

constexpr std::uint32_t kFamilyTag = 0x52424346;  // "RBCF"

struct GeometryRect {
  double x, y, width, height;
};
struct GeometryPair {
  double first, second;
};
struct ReferenceData {
  const void *reference;
};
struct FamilyData {
  const void *reference;
  std::uint32_t spare;
  std::uint32_t tag;
};

}  // namespace sibling

// Registers the module and the classes through the resolver, as REALPluginMain does.
extern "C" void SiblingPluginMain(void *(*resolver)(const char *));
