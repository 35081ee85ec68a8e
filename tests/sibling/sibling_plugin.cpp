// The sibling plug-in's classes and module (see sibling_plugin.h).
#include "sibling_plugin.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include <cstddef>
#include <string>

#include "host/Handles.h"
#include "host/Records.h"

namespace sibling {
namespace {

using Resolver = void *(*)(const char *);
// Offers a host program a set of classes that wrap Core Graphics and Core Foundation objects or
// hold plain geometry, and a module whose methods make instances of them. SiblingPluginMain stores
// the resolver here before anything else, since entry finds each host function by name through it.
// It then registers the module and the class records and reads back the offset at which data<T>
// finds an instance's fields. Makers pass a newly created reference to wrap, which stores it in an
// instance, and the destructor named in the class record releases it.
Resolver gResolver = nullptr;

// Looks the name up on each call and casts the result to F. Nothing checks the cast, so F has to
// repeat the host function's signature exactly.
template <class F>
F entry(const char *name) {
  return reinterpret_cast<F>(gResolver(name));
}

// The starting value holds until SiblingPluginMain replaces it with the one from the first class
// record.
std::uint32_t gDataOffset = 24;  // written by the host into every record; the same for all

// The fields lie gDataOffset bytes into the object: with 24, the x of a rectangle is at byte 24. T
// must fit the structure whose size the class record gives. wrap uses ReferenceData for the family
// classes too, although they are registered with FamilyData, so reference must keep the same
// offset in both.
template <class T>
T *data(HostObject *object) {
  return reinterpret_cast<T *>(reinterpret_cast<char *>(object) + gDataOffset);
}

HostObject *newInstance(const char *className) {
  return entry<HostObject *(*)(const char *)>("PluginNewInstance")(className);
}

// A new instance of className holding ref, which it takes over; nil (and ref released) when no
// instance can be made.
HostObject *wrap(const char *className, CFTypeRef ref) {
  // A Create call that failed ends here as nil, so makers can pass its result on without a check
  // of their own.
  if (ref == nullptr) return nullptr;
  HostObject *made = newInstance(className);
  if (made == nullptr) {
    CFRelease(ref);
    return nullptr;
  }
  // Stored without a retain: the reference that came from the Create call now belongs to the
  // instance, and its destructor gives it up.
  data<ReferenceData>(made)->reference = ref;
  return made;
}

HostString *newString(const std::string &utf8) {
  HostString *s = entry<HostString *(*)(const char *, int)>("REALBuildString")(utf8.data(), static_cast<int>(utf8.size()));
  // The text is built from bytes and a length only, so its encoding has to be set separately.
  if (s != nullptr) entry<void (*)(HostString *, std::uint32_t)>("REALSetStringEncoding")(s, kCFStringEncodingUTF8);
  return s;
}

// ---- Core Graphics reference wrappers

void releaseImage(HostObject *o) { CGImageRelease((CGImageRef)data<ReferenceData>(o)->reference); }
// The Core Graphics release functions accept null, so these destructors need no check, unlike
// releaseFamily, which uses CFRelease.
void releaseSpace(HostObject *o) { CGColorSpaceRelease((CGColorSpaceRef)data<ReferenceData>(o)->reference); }
void releaseColor(HostObject *o) { CGColorRelease((CGColorRef)data<ReferenceData>(o)->reference); }
void releaseProvider(HostObject *o) { CGDataProviderRelease((CGDataProviderRef)data<ReferenceData>(o)->reference); }
void releaseConsumer(HostObject *o) { CGDataConsumerRelease((CGDataConsumerRef)data<ReferenceData>(o)->reference); }
void releaseLayer(HostObject *o) { CGLayerRelease((CGLayerRef)data<ReferenceData>(o)->reference); }

// Lends the colour without a retain; it is valid only as long as the instance holds it.
CGColorRef colorOf(HostObject *o) { return (CGColorRef)data<ReferenceData>(o)->reference; }
std::int32_t componentCount(HostObject *o) {
  return colorOf(o) ? static_cast<std::int32_t>(CGColorGetNumberOfComponents(colorOf(o))) : 0;
}
// An index out of range gives 0.0, and so does an instance without a colour, whose count is 0. The
// alpha counts as a component: a colour from newColor has four, so index 3 is the alpha and 4
// gives 0.0.
double component(HostObject *o, std::int32_t index) {
  if (index < 0 || index >= componentCount(o)) return 0.0;
  return CGColorGetComponents(colorOf(o))[index];
}

// Shared by the Core Graphics classes that hold a reference. The 0 is the offset of the field, as
// offsetof supplies it in the tables below.
host::PropertyRecord gHandleProperty[] = {
    {0, "Handle", "Integer", 6, host::kStandardAccessor, host::kStandardAccessor, 0, {}},
};

// Each declaration must agree with its function, which takes the instance first and then the
// declared parameters. The number of entries is written by hand where CGColorZEK is registered.
host::MethodRecord gColorMethods[] = {
    {(void *)component,      nullptr, "Component(index as Integer) as Double", 4},
    {(void *)componentCount, nullptr, "ComponentCount as Integer", 4},
};

// ---- geometry

host::PropertyRecord gRectProperties[] = {
    {0, "X",      "Double", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(GeometryRect, x), {}},
    {0, "Y",      "Double", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(GeometryRect, y), {}},
    {0, "Width",  "Double", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(GeometryRect, width), {}},
    {0, "Height", "Double", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(GeometryRect, height), {}},
};
// Sizes and points share GeometryPair: first is the width or x, second the height or y, the order
// in which newPair fills them.
host::PropertyRecord gSizeProperties[] = {
    {0, "Width",  "Double", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(GeometryPair, first), {}},
    {0, "Height", "Double", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(GeometryPair, second), {}},
};
host::PropertyRecord gPointProperties[] = {
    {0, "X", "Double", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(GeometryPair, first), {}},
    {0, "Y", "Double", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(GeometryPair, second), {}},
};

// ---- the Core Foundation family

void tagFamily(HostObject *o) { data<FamilyData>(o)->tag = kFamilyTag; }
// CFRelease must not be given null, and an instance from newEmpty has no reference. Clearing the
// field afterwards keeps a second call from releasing the object twice.
void releaseFamily(HostObject *o) {
  FamilyData *d = data<FamilyData>(o);
  if (d->reference != nullptr) CFRelease(d->reference);
  d->reference = nullptr;
}
// Asks the object itself for its type, not the class name of the wrapper, so it shows what was
// really stored. An empty wrapper gives a null string. The description comes from a Copy function
// and is released once its text is in the buffer.
HostString *typeName(HostObject *o) {
  const void *ref = data<FamilyData>(o)->reference;
  if (ref == nullptr) return nullptr;
  CFStringRef name = CFCopyTypeIDDescription(CFGetTypeID(ref));
  char buffer[128] = "";
  if (name != nullptr) {
    CFStringGetCString(name, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(name);
  }
  return newString(buffer);
}

host::PropertyRecord gFamilyProperties[] = {
    {0, "Handle", "Integer", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(FamilyData, reference), {}},
    {0, "Tag",    "Integer", 6, host::kStandardAccessor, host::kStandardAccessor, offsetof(FamilyData, tag), {}},
};
host::MethodRecord gFamilyMethods[] = {
    {(void *)typeName, nullptr, "TypeName as String", 4},
};

// Sizes both the names and the records, which are paired by index. With more names the array would
// not compile; with fewer, the last records would have a null name.
constexpr std::size_t kFamilyCount = 17;
const char *const kFamilyNames[kFamilyCount] = {
    "CFStringZEK", "CFURLZEK",  "CFDictionaryZEK", "CFNumberZEK",   "CFArrayZEK",    "CFBooleanZEK",
    "CFBinaryDataZEK", "CFCharacterSetZEK", "CFBundleZEK", "CFSetZEK", "CFBagZEK", "CFUUIDZEK",
    "CFTimeZoneZEK", "CFDateZEK", "CFAttributedStringZEK", "CFErrorZEK", "CFObjectZEK",
};

// ---- records

host::ClassRecord classRecord(const char *name, std::uint32_t size, void (*constructor)(HostObject *),
                              void (*destructor)(HostObject *), host::PropertyRecord *properties, std::uint32_t propertyCount,
                              host::MethodRecord *methods = nullptr, std::uint32_t methodCount = 0) {
  // Starts from zeros, so a field not set here is 0 or null.
  host::ClassRecord record{};
  record.version = 9;
  record.name = name;
  record.dataSize = size;
  record.constructor = reinterpret_cast<void *>(constructor);
  record.destructor = reinterpret_cast<void *>(destructor);
  record.properties = properties;
  record.propertyCount = propertyCount;
  record.methods = methods;
  record.methodCount = methodCount;
  record.flags = 4;
  return record;
}

// Takes the count from the array's type, so it follows when a property is added. It accepts
// property arrays only; the method counts of the classes are plain numbers.
template <std::size_t N>
constexpr std::uint32_t countOf(host::PropertyRecord (&)[N]) { return N; }

// These records are registered by pointer and read again afterwards, so they are static and not
// temporaries. The size in each must be that of the structure its functions use through data<T>.
// The geometry classes own nothing and have no destructor.
host::ClassRecord gCGClasses[] = {
    classRecord("CGRectZEK", sizeof(GeometryRect), nullptr, nullptr, gRectProperties, countOf(gRectProperties)),
    classRecord("CGSizeZEK", sizeof(GeometryPair), nullptr, nullptr, gSizeProperties, countOf(gSizeProperties)),
    classRecord("CGPointZEK", sizeof(GeometryPair), nullptr, nullptr, gPointProperties, countOf(gPointProperties)),
    classRecord("CGImageZEK", sizeof(ReferenceData), nullptr, releaseImage, gHandleProperty, 1),
    classRecord("CGColorSpaceZEK", sizeof(ReferenceData), nullptr, releaseSpace, gHandleProperty, 1),
    classRecord("CGColorZEK", sizeof(ReferenceData), nullptr, releaseColor, gHandleProperty, 1, gColorMethods, 2),
    classRecord("CGDataProviderZEK", sizeof(ReferenceData), nullptr, releaseProvider, gHandleProperty, 1),
    classRecord("CGDataConsumerZEK", sizeof(ReferenceData), nullptr, releaseConsumer, gHandleProperty, 1),
    classRecord("CGLayerZEK", sizeof(ReferenceData), nullptr, releaseLayer, gHandleProperty, 1),
};

// Filled by SiblingPluginMain, because the records differ in nothing but their name.
host::ClassRecord gFamilyClasses[kFamilyCount];

// ---- the module: makers for scripts and tests

HostObject *newRect(double x, double y, double width, double height) {
  HostObject *made = newInstance("CGRectZEK");
  if (made != nullptr) *data<GeometryRect>(made) = {x, y, width, height};
  return made;
}
HostObject *newPair(const char *className, double first, double second) {
  HostObject *made = newInstance(className);
  if (made != nullptr) *data<GeometryPair>(made) = {first, second};
  return made;
}
HostObject *newSize(double width, double height) { return newPair("CGSizeZEK", width, height); }
HostObject *newPoint(double x, double y) { return newPair("CGPointZEK", x, y); }

HostObject *newColor(double red, double green, double blue, double alpha) {
  return wrap("CGColorZEK", CGColorCreateGenericRGB(static_cast<CGFloat>(red), static_cast<CGFloat>(green),
                                                    static_cast<CGFloat>(blue), static_cast<CGFloat>(alpha)));
}
HostObject *newColorSpace() { return wrap("CGColorSpaceZEK", CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB)); }

// CFDataCreate copies the bytes, so the string may go out of scope. The caller owns the result and
// has to release it.
CFDataRef newBytes(std::size_t length) {
  std::string bytes(length, '\x7F');
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(length));
}
HostObject *newDataProvider(std::int32_t length) {
  // A negative length would turn into a huge one in the cast to size_t. Zero is accepted and gives
  // a provider over empty data.
  if (length < 0) return nullptr;
  CFDataRef bytes = newBytes(static_cast<std::size_t>(length));
  if (bytes == nullptr) return nullptr;
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(bytes);
  // The provider keeps its own reference to the data, so only the one from newBytes is given up
  // here.
  CFRelease(bytes);
  return wrap("CGDataProviderZEK", provider);
}
HostObject *newDataConsumer() {
  // Capacity 0 sets no limit, so the data can grow with whatever the consumer writes.
  CFMutableDataRef bytes = CFDataCreateMutable(nullptr, 0);
  if (bytes == nullptr) return nullptr;
  CGDataConsumerRef consumer = CGDataConsumerCreateWithCFData(bytes);
  CFRelease(bytes);
  return wrap("CGDataConsumerZEK", consumer);
}
HostObject *newImage(std::int32_t width, std::int32_t height) {
  // Keeps the size positive and the buffer bounded: 4096 by 4096 pixels of 4 bytes are 64 MiB,
  // which also fits a 32-bit size_t.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
  // Four bytes a pixel, in step with the 8 bits a component and 32 bits a pixel passed below. An
  // image of 100 by 50 has rows of 400 bytes and 20000 bytes in all.
  std::size_t row = static_cast<std::size_t>(width) * 4;
  CFDataRef bytes = newBytes(row * static_cast<std::size_t>(height));
  CGDataProviderRef provider = bytes ? CGDataProviderCreateWithCFData(bytes) : nullptr;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = (provider && space) ? CGImageCreate(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 8, 32,
                                                         row, space, 0, provider, nullptr, false, kCGRenderingIntentDefault)
                                         : nullptr;
  // The image holds what it needs, so these references are given up whether or not it was made.
  // Only CFRelease needs the check for null.
  if (bytes) CFRelease(bytes);
  CGDataProviderRelease(provider);
  CGColorSpaceRelease(space);
  return wrap("CGImageZEK", image);
}
HostObject *newLayer(double width, double height) {
  return wrap("CGLayerZEK", CGLayerCreateWithContext(nullptr, CGSizeMake(static_cast<CGFloat>(width), static_cast<CGFloat>(height)), nullptr));
}

HostObject *newUUID() { return wrap("CFUUIDZEK", CFUUIDCreate(nullptr)); }
// The CFString is treated as owned by the caller: wrap takes it over here, and newEmpty releases
// it after use.
HostObject *newCFString(HostString *text) {
  return wrap("CFStringZEK", entry<CFStringRef (*)(HostString *, bool)>("REALGetStringCFString")(text, false));
}
HostObject *newTimeZone(double hours) {
  // Hours become the seconds the function expects: 5.5 gives 19800, and a negative number lies
  // west of Greenwich.
  return wrap("CFTimeZoneZEK", CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, hours * 3600.0));
}
// A family wrapper whose reference is still null (its tag is set).
HostObject *newEmpty(HostString *className) {
  CFStringRef name = entry<CFStringRef (*)(HostString *, bool)>("REALGetStringCFString")(className, false);
  // Has room for the longest class name registered here, CFAttributedStringZEK, with its 21
  // characters.
  char buffer[64] = "";
  if (name != nullptr) {
    CFStringGetCString(name, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(name);
  }
  return newInstance(buffer);
}

// Unlike class methods, these functions take no instance first, so their parameters are just the
// declared ones. NewEmpty is declared as Object because its class is known only from the text it
// is given.
host::MethodRecord gModuleMethods[] = {
    {(void *)newRect,         nullptr, "NewRect(x as Double, y as Double, width as Double, height as Double) as CGRectZEK", 4},
    {(void *)newSize,         nullptr, "NewSize(width as Double, height as Double) as CGSizeZEK", 4},
    {(void *)newPoint,        nullptr, "NewPoint(x as Double, y as Double) as CGPointZEK", 4},
    {(void *)newColor,        nullptr, "NewColor(red as Double, green as Double, blue as Double, alpha as Double) as CGColorZEK", 4},
    {(void *)newColorSpace,   nullptr, "NewColorSpace() as CGColorSpaceZEK", 4},
    {(void *)newImage,        nullptr, "NewImage(width as Integer, height as Integer) as CGImageZEK", 4},
    {(void *)newDataProvider, nullptr, "NewDataProvider(length as Integer) as CGDataProviderZEK", 4},
    {(void *)newDataConsumer, nullptr, "NewDataConsumer() as CGDataConsumerZEK", 4},
    {(void *)newLayer,        nullptr, "NewLayer(width as Double, height as Double) as CGLayerZEK", 4},
    {(void *)newUUID,         nullptr, "NewUUID() as CFUUIDZEK", 4},
    {(void *)newCFString,     nullptr, "NewCFString(text as String) as CFStringZEK", 4},
    {(void *)newTimeZone,     nullptr, "NewTimeZone(hours as Double) as CFTimeZoneZEK", 4},
    {(void *)newEmpty,        nullptr, "NewEmpty(className as String) as Object", 4},
};

host::ModuleRecord gModule = {9, "SiblingZEK", gModuleMethods, sizeof gModuleMethods / sizeof gModuleMethods[0],
                              nullptr, 0, nullptr, 0, {}};

}  // namespace
}  // namespace sibling

extern "C" void SiblingPluginMain(void *(*resolver)(const char *)) {
  using namespace sibling;
  // Must come first, since each call of entry below goes through it.
  gResolver = resolver;
  // The records have to be complete before the loop at the end registers them.
  for (std::size_t i = 0; i < kFamilyCount; ++i)
    gFamilyClasses[i] = classRecord(kFamilyNames[i], sizeof(FamilyData), tagFamily, releaseFamily, gFamilyProperties,
                                    countOf(gFamilyProperties), gFamilyMethods, 1);
  entry<void (*)(int)>("RegisterPluginVersion")(9);
  entry<void (*)(host::ModuleRecord *)>("PluginRegisterModule")(&gModule);
  auto registerClass = entry<void (*)(host::ClassRecord *)>("PluginRegisterClass");
  for (host::ClassRecord &record : gCGClasses) registerClass(&record);
  for (host::ClassRecord &record : gFamilyClasses) registerClass(&record);
  // Read only after registration, when the host has written the offset into the record. One record
  // is enough, as the offset is the same for each class.
  gDataOffset = gCGClasses[0].dataOffset;
}
