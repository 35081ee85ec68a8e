/*
** values.cpp: the Core Graphics value types as Core Foundation objects. Each type registers
** with the Core Foundation runtime on first use; each object owns the references it keeps and
** gives them up in its finalize callback.
*/
#include <CoreGraphics/CoreGraphics.h>

#include <CoreFoundation/CFRuntime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Implements colour spaces, colours, data providers, data consumers, images and layers as structs
// that begin with a CFRuntimeBase, so a pointer to one also serves as a Core Foundation reference.
// A creation call tests its arguments, allocates through create with the type's lazily registered
// id, then fills the fields and retains the objects it keeps. Accessors go through checked, which
// stops the process on NULL or on a foreign type, while the retain and release wrappers let NULL
// through. Colours hold a space, and images hold a space and a provider, so releasing an outer
// object may also end the inner ones through its finalize callback.
struct CGColorSpace {
    CFRuntimeBase     base;
    CGColorSpaceModel model;
    CFStringRef       name;          /* a constant; NULL for device spaces */
};

// Bounds the inline array in CGColor. The largest count makeColor computes is 3 + 1 = 4, so a
// colour space model with more components would need a larger value here before its colours could
// be copied in.
enum { kMaxColorComponents = 4 };    /* RGB and alpha */

// The components are stored inside the object, not in a separate allocation, so finalizing a
// colour only has to give up its space. Only the first count entries carry values: 4 for RGB, 2
// for grey.
struct CGColor {
    CFRuntimeBase   base;
    CGColorSpaceRef space;           /* retained */
    size_t          count;           /* components, alpha included */
    CGFloat         components[kMaxColorComponents];
};

struct CGDataProvider {
    CFRuntimeBase base;
    CFDataRef     data;              /* retained */
};

struct CGDataConsumer {
    CFRuntimeBase    base;
    CFMutableDataRef data;           /* retained */
};

struct CGImage {
    CFRuntimeBase          base;
    size_t                 width, height, bitsPerComponent, bitsPerPixel, bytesPerRow;
    CGColorSpaceRef        space;     /* retained */
    CGBitmapInfo           bitmapInfo;
    CGDataProviderRef      provider;  /* retained */
    bool                   shouldInterpolate;
    CGColorRenderingIntent intent;
};

struct CGLayer {
    CFRuntimeBase base;
    CGSize        size;
};

const CGPoint CGPointZero = {0, 0};
const CGSize CGSizeZero = {0, 0};
const CGRect CGRectZero = {{0, 0}, {0, 0}};
const CFStringRef kCGColorSpaceGenericRGB = CFSTR("kCGColorSpaceGenericRGB");
const CFStringRef kCGColorSpaceGenericGray = CFSTR("kCGColorSpaceGenericGray");

namespace {

// Being noreturn, this lets checked go on to use the reference after its tests without a failure
// path of its own.
[[noreturn]] void fatal(const char *call, const char *what) {
    std::fprintf(stderr, "CoreGraphics: %s: %s\n", call, what);
    std::abort();
}

/* A new object of the type with its own bytes zeroed, or NULL. */
template <class Object> Object *create(CFTypeID type) {
    // The runtime is asked only for the bytes beyond CFRuntimeBase, hence the subtraction. The
    // cast back to Object relies on base being the first member of each struct.
    return static_cast<Object *>(const_cast<void *>(
        CFRuntimeCreateInstance(nullptr, type, static_cast<CFIndex>(sizeof(Object) - sizeof(CFRuntimeBase)))));
}

/* Checks that ref is a non-NULL object of the type (stops the process otherwise). */
template <class Object> Object *checked(Object *ref, CFTypeID type, const char *call) {
    // NULL is ruled out first so that CFGetTypeID is only asked about a real reference.
    if (ref == nullptr) fatal(call, "called with NULL");
    if (CFGetTypeID(ref) != type) fatal(call, "called with an object of another type");
    return ref;
}

// Returns the same pointer, so a caller can retain and store in one expression, as makeColor and
// CGImageCreate do through the public wrappers.
template <class Object> Object *retain(Object *ref) {
    if (ref != nullptr) CFRetain(ref);
    return ref;
}
template <class Object> void release(Object *ref) {
    if (ref != nullptr) CFRelease(ref);
}

/* ---- Colour spaces. */

Boolean spaceEqual(CFTypeRef a, CFTypeRef b) {
    // Names are compared as pointers, not as text. That works because makeSpace is only given NULL
    // or one of the two name constants. Two device RGB spaces are therefore equal, while a device
    // RGB space and a generic RGB space differ by name although their models match.
    auto *x = static_cast<const CGColorSpace *>(a), *y = static_cast<const CGColorSpace *>(b);
    return x->model == y->model && x->name == y->name;
}
// Equal spaces have equal models and so equal hashes, as hashed collections need. The name is left
// out, so device and generic RGB both give 1 + 1 = 2 and are told apart by spaceEqual.
CFHashCode spaceHash(CFTypeRef cf) { return static_cast<CFHashCode>(static_cast<const CGColorSpace *>(cf)->model) + 1; }

// There is no finalize callback because a space owns no references: its name is a constant that
// was never retained.
const CFRuntimeTypeInfo kColorSpaceType = {0, "CGColorSpace", nullptr, spaceEqual, spaceHash, nullptr};

// Stores name without retaining it, so pass only NULL or a constant that outlives the space.
CGColorSpaceRef makeSpace(CGColorSpaceModel model, CFStringRef name) {
    CGColorSpace *space = create<CGColorSpace>(CGColorSpaceGetTypeID());
    if (space == nullptr) return nullptr;
    space->model = model;
    space->name = name;
    return space;
}

/* ---- Colours. */

void colorFinalize(CFTypeRef cf) { release(static_cast<const CGColor *>(cf)->space); }
// Makes CFEqual on colours follow the same rule as CGColorEqualToColor. The const_casts only adapt
// the argument types, since the comparison changes nothing.
Boolean colorEqual(CFTypeRef a, CFTypeRef b) {
    return CGColorEqualToColor(static_cast<CGColorRef>(const_cast<void *>(a)), static_cast<CGColorRef>(const_cast<void *>(b)));
}
// Mixes in each component scaled by 255 and truncated, so 0.5 contributes 127. Near-identical
// colours can share a hash, and the space is not mixed in, so a match still has to be settled by
// colorEqual.
CFHashCode colorHash(CFTypeRef cf) {
    auto *c = static_cast<const CGColor *>(cf);
    CFHashCode hash = 2166136261u;
    for (size_t i = 0; i < c->count; i++) hash = (hash ^ static_cast<CFHashCode>(c->components[i] * 255.0f)) * 16777619u;
    return hash;
}

const CFRuntimeTypeInfo kColorType = {0, "CGColor", colorFinalize, colorEqual, colorHash, nullptr};

/* A new colour in space (retained by the colour) of the space's components plus alpha. */
CGColorRef makeColor(CGColorSpaceRef space, const CGFloat *components) {
    CGColor *color = create<CGColor>(CGColorGetTypeID());
    if (color == nullptr) return nullptr;
    // The colour takes its own reference here, which colorFinalize gives back. The caller keeps
    // its own reference to the space.
    color->space = CGColorSpaceRetain(space);
    color->count = CGColorSpaceGetNumberOfComponents(space) + 1;
    // The copy length comes from the space, not from the caller: four floats for RGB, two for
    // grey. The array passed in must hold at least that many.
    std::memcpy(color->components, components, color->count * sizeof(CGFloat));
    return color;
}

/* A colour in a named space made for it alone and released here. */
CGColorRef makeColorInNamedSpace(CFStringRef name, const CGFloat *components) {
    CGColorSpaceRef space = CGColorSpaceCreateWithName(name);
    if (space == nullptr) return nullptr;
    CGColorRef color = makeColor(space, components);
    // The new space starts with one reference and makeColor adds a second, so this release leaves
    // the colour as sole owner. If makeColor returned NULL, the same release frees the space.
    CGColorSpaceRelease(space);
    return color;
}

/* ---- Providers, consumers, images and layers. */

void providerFinalize(CFTypeRef cf) { release(static_cast<const CGDataProvider *>(cf)->data); }
void consumerFinalize(CFTypeRef cf) { release(static_cast<const CGDataConsumer *>(cf)->data); }
// Drops the two references CGImageCreate took. The provider, and the data behind it, live on if
// someone else still holds them.
void imageFinalize(CFTypeRef cf) {
    auto *image = static_cast<const CGImage *>(cf);
    release(image->space);
    release(image->provider);
}

const CFRuntimeTypeInfo kProviderType = {0, "CGDataProvider", providerFinalize, nullptr, nullptr, nullptr};
const CFRuntimeTypeInfo kConsumerType = {0, "CGDataConsumer", consumerFinalize, nullptr, nullptr, nullptr};
const CFRuntimeTypeInfo kImageType    = {0, "CGImage", imageFinalize, nullptr, nullptr, nullptr};
// A layer holds only its size, so it has nothing to finalize.
const CFRuntimeTypeInfo kLayerType    = {0, "CGLayer", nullptr, nullptr, nullptr, nullptr};

// Decides whether CGImageCreate may go ahead. Unsuitable values give false, but a provider
// argument of another type stops the process through checked.
bool imageFits(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
               CGColorSpaceRef space, CGDataProviderRef provider) {
    if (width == 0 || height == 0 || bitsPerComponent == 0 || bitsPerPixel == 0 || space == nullptr || provider == nullptr)
        return false;
    // A row must hold its pixels rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 =
    // 2 bytes. Larger rows are accepted as padding.
    if (bytesPerRow < (width * bitsPerPixel + 7) / 8) return false;
    CFIndex available = CFDataGetLength(checked(provider, CGDataProviderGetTypeID(), "CGImageCreate")->data);
    // Dividing the length avoids the overflow that bytesPerRow times height could cause, and
    // height is already known not to be 0. With 100 bytes and 3 rows the limit is 33: 33 passes
    // (99 bytes) and 34 fails (102).
    return bytesPerRow <= static_cast<size_t>(available) / height;
}

}  // namespace

CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
CGSize CGSizeMake(CGFloat width, CGFloat height) { return CGSize{width, height}; }
CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) { return CGRect{{x, y}, {width, height}}; }

/* ---- Colour spaces. */

CFTypeID CGColorSpaceGetTypeID(void) {
    // The function-local static registers the type once, on the first call, and later calls return
    // the same id. The other type id functions work the same way.
    static const CFTypeID id = CFRuntimeRegisterType(&kColorSpaceType);
    return id;
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return makeSpace(kCGColorSpaceModelRGB, nullptr); }
CGColorSpaceRef CGColorSpaceCreateDeviceGray(void) { return makeSpace(kCGColorSpaceModelMonochrome, nullptr); }

CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name) {
    if (name == nullptr) return nullptr;
    // CFEqual matches by content, so any string with the right text is accepted. The constant is
    // stored instead of the caller's string, which keeps the pointer comparison in spaceEqual
    // valid and leaves no string to own.
    if (CFEqual(name, kCGColorSpaceGenericRGB)) return makeSpace(kCGColorSpaceModelRGB, kCGColorSpaceGenericRGB);
    if (CFEqual(name, kCGColorSpaceGenericGray)) return makeSpace(kCGColorSpaceModelMonochrome, kCGColorSpaceGenericGray);
    return nullptr;
}

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) { return retain(space); }
void CGColorSpaceRelease(CGColorSpaceRef space) { release(space); }

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) {
    return checked(space, CGColorSpaceGetTypeID(), "CGColorSpaceGetNumberOfComponents")->model == kCGColorSpaceModelRGB ? 3 : 1;
}

CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space) {
    return checked(space, CGColorSpaceGetTypeID(), "CGColorSpaceGetModel")->model;
}

CFStringRef CGColorSpaceGetName(CGColorSpaceRef space) {
    return checked(space, CGColorSpaceGetTypeID(), "CGColorSpaceGetName")->name;
}

/* ---- Colours. */

CFTypeID CGColorGetTypeID(void) {
    static const CFTypeID id = CFRuntimeRegisterType(&kColorType);
    return id;
}

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    const CGFloat components[] = {red, green, blue, alpha};
    return makeColorInNamedSpace(kCGColorSpaceGenericRGB, components);
}

CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha) {
    const CGFloat components[] = {gray, alpha};
    return makeColorInNamedSpace(kCGColorSpaceGenericGray, components);
}

CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat *components) {
    // These tests come before checked, so a NULL argument yields NULL while an object of another
    // type stops the process.
    if (space == nullptr || components == nullptr) return nullptr;
    checked(space, CGColorSpaceGetTypeID(), "CGColorCreate");
    return makeColor(space, components);
}

CGColorRef CGColorRetain(CGColorRef color) { return retain(color); }
void CGColorRelease(CGColorRef color) { release(color); }

size_t CGColorGetNumberOfComponents(CGColorRef color) {
    return checked(color, CGColorGetTypeID(), "CGColorGetNumberOfComponents")->count;
}

const CGFloat *CGColorGetComponents(CGColorRef color) {
    // Points into the colour object itself, so nothing is copied and the caller must not free it.
    return checked(color, CGColorGetTypeID(), "CGColorGetComponents")->components;
}

CGFloat CGColorGetAlpha(CGColorRef color) {
    const CGColor *c = checked(color, CGColorGetTypeID(), "CGColorGetAlpha");
    // Alpha is the last used entry: index 3 for RGB, index 1 for grey.
    return c->components[c->count - 1];
}

CGColorSpaceRef CGColorGetColorSpace(CGColorRef color) {
    return checked(color, CGColorGetTypeID(), "CGColorGetColorSpace")->space;
}

bool CGColorEqualToColor(CGColorRef color1, CGColorRef color2) {
    if (color1 == nullptr || color2 == nullptr) return false;
    // The same object is equal to itself without looking at its type or components, even if a
    // component is NaN.
    if (color1 == color2) return true;
    const CGColor *a = checked(color1, CGColorGetTypeID(), "CGColorEqualToColor");
    const CGColor *b = checked(color2, CGColorGetTypeID(), "CGColorEqualToColor");
    // Spaces are compared by value through spaceEqual, because each generic colour is made with a
    // space object of its own. Matching counts also keep the loop below within the used entries of
    // both colours.
    if (a->count != b->count || !CFEqual(a->space, b->space)) return false;
    // The comparison is exact, with no tolerance, so components that differ only by rounding make
    // the colours unequal.
    for (size_t i = 0; i < a->count; i++)
        if (a->components[i] != b->components[i]) return false;
    return true;
}

/* ---- Data providers and consumers. */

CFTypeID CGDataProviderGetTypeID(void) {
    static const CFTypeID id = CFRuntimeRegisterType(&kProviderType);
    return id;
}

CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
    if (data == nullptr) return nullptr;
    CGDataProvider *provider = create<CGDataProvider>(CGDataProviderGetTypeID());
    // The data is retained, not copied, so if the caller passed mutable data, later changes to it
    // show through the provider.
    if (provider != nullptr) provider->data = static_cast<CFDataRef>(CFRetain(data));
    return provider;
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) { return retain(provider); }
void CGDataProviderRelease(CGDataProviderRef provider) { release(provider); }

CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
    // Despite the name, no bytes are copied: the caller gets another reference to the same data
    // object and must release it.
    return static_cast<CFDataRef>(CFRetain(checked(provider, CGDataProviderGetTypeID(), "CGDataProviderCopyData")->data));
}

CFTypeID CGDataConsumerGetTypeID(void) {
    static const CFTypeID id = CFRuntimeRegisterType(&kConsumerType);
    return id;
}

CGDataConsumerRef CGDataConsumerCreateWithCFData(CFMutableDataRef data) {
    if (data == nullptr) return nullptr;
    CGDataConsumer *consumer = create<CGDataConsumer>(CGDataConsumerGetTypeID());
    // CFRetain returns a const pointer, so the const has to be cast away to store the data as
    // mutable again.
    if (consumer != nullptr) consumer->data = static_cast<CFMutableDataRef>(const_cast<void *>(CFRetain(data)));
    return consumer;
}

CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer) { return retain(consumer); }
void CGDataConsumerRelease(CGDataConsumerRef consumer) { release(consumer); }

/* ---- Images. */

CFTypeID CGImageGetTypeID(void) {
    static const CFTypeID id = CFRuntimeRegisterType(&kImageType);
    return id;
}

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         CGColorSpaceRef space, CGBitmapInfo bitmapInfo, CGDataProviderRef provider, const CGFloat *,
                         bool shouldInterpolate, CGColorRenderingIntent intent) {
    // Everything is checked before allocation, so a refused image leaves no references to undo.
    if (!imageFits(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space, provider)) return nullptr;
    CGImage *image = create<CGImage>(CGImageGetTypeID());
    if (image == nullptr) return nullptr;
    image->width = width;
    image->height = height;
    image->bitsPerComponent = bitsPerComponent;
    image->bitsPerPixel = bitsPerPixel;
    image->bytesPerRow = bytesPerRow;
    image->space = CGColorSpaceRetain(space);
    image->bitmapInfo = bitmapInfo;
    image->provider = CGDataProviderRetain(provider);
    image->shouldInterpolate = shouldInterpolate;
    image->intent = intent;
    return image;
}

CGImageRef CGImageRetain(CGImageRef image) { return retain(image); }
void CGImageRelease(CGImageRef image) { release(image); }

size_t CGImageGetWidth(CGImageRef image) { return checked(image, CGImageGetTypeID(), "CGImageGetWidth")->width; }
size_t CGImageGetHeight(CGImageRef image) { return checked(image, CGImageGetTypeID(), "CGImageGetHeight")->height; }
size_t CGImageGetBitsPerComponent(CGImageRef image) {
    return checked(image, CGImageGetTypeID(), "CGImageGetBitsPerComponent")->bitsPerComponent;
}
size_t CGImageGetBitsPerPixel(CGImageRef image) { return checked(image, CGImageGetTypeID(), "CGImageGetBitsPerPixel")->bitsPerPixel; }
size_t CGImageGetBytesPerRow(CGImageRef image) { return checked(image, CGImageGetTypeID(), "CGImageGetBytesPerRow")->bytesPerRow; }
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) { return checked(image, CGImageGetTypeID(), "CGImageGetColorSpace")->space; }
CGDataProviderRef CGImageGetDataProvider(CGImageRef image) {
    return checked(image, CGImageGetTypeID(), "CGImageGetDataProvider")->provider;
}

/* ---- Layers. */

CFTypeID CGLayerGetTypeID(void) {
    static const CFTypeID id = CFRuntimeRegisterType(&kLayerType);
    return id;
}

CGLayerRef CGLayerCreateWithContext(CGContextRef context, CGSize size, CFDictionaryRef) {
    // A non-NULL context stops the process, whereas a negative size below only returns NULL. A
    // size of zero is accepted.
    if (context != nullptr) fatal("CGLayerCreateWithContext", "there are no drawing contexts here");
    if (size.width < 0 || size.height < 0) return nullptr;
    CGLayer *layer = create<CGLayer>(CGLayerGetTypeID());
    if (layer != nullptr) layer->size = size;
    return layer;
}

CGLayerRef CGLayerRetain(CGLayerRef layer) { return retain(layer); }
void CGLayerRelease(CGLayerRef layer) { release(layer); }
CGSize CGLayerGetSize(CGLayerRef layer) { return checked(layer, CGLayerGetTypeID(), "CGLayerGetSize")->size; }
