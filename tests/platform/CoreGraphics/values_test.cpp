// The Core Graphics value types: creation, their type identifiers, retain and release,
// what they hold, and that every object made is counted live until its last release.
#include <CoreGraphics/CoreGraphics.h>

#include <functional>
#include <string>

#include "cf_test_support.h"

namespace {

using CGTest = CFTest;

// CFDataCreate copies the bytes, so the local string may go away on return. The caller owns the
// data.
CFDataRef NewData(CFIndex length) {
    std::string bytes(static_cast<size_t>(length), 'x');
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), length);
}

// With 8 bits per component and 32 per pixel, a row needs at least width * 4 bytes. The data,
// provider and colour space are released on return, so the image must keep what it needs alive.
// The result may be null.
CGImageRef NewImage(size_t width, size_t height, size_t bytesPerRow, CFIndex dataLength) {
    CFOwned<CFDataRef> data(NewData(dataLength));
    CFOwned<CGDataProviderRef> provider(CGDataProviderCreateWithCFData(data));
    CFOwned<CGColorSpaceRef> space(CGColorSpaceCreateDeviceRGB());
    return CGImageCreate(width, height, 8, 32, bytesPerRow, space, 0, provider, nullptr, false, kCGRenderingIntentDefault);
}

// The maker hands over one reference that the test must release. The name has to equal the class
// name registered with the runtime.
struct MadeType {
    const char *name;
    std::function<CFTypeRef()> make;
    CFTypeID (*typeID)();
};

// The data objects inside the makers are released before the result is used, so a provider or
// consumer has to retain its own. The image is 2 pixels wide at 4 bytes each, giving 8 bytes a row
// and 16 for two rows.
const MadeType kTypes[] = {
    {"CGColorSpace", [] { return CFTypeRef(CGColorSpaceCreateDeviceRGB()); }, CGColorSpaceGetTypeID},
    {"CGColor", [] { return CFTypeRef(CGColorCreateGenericRGB(1, 0, 0, 1)); }, CGColorGetTypeID},
    {"CGDataProvider", [] { CFOwned<CFDataRef> d(NewData(4)); return CFTypeRef(CGDataProviderCreateWithCFData(d)); },
     CGDataProviderGetTypeID},
    {"CGDataConsumer",
     [] { CFOwned<CFMutableDataRef> d(CFDataCreateMutable(nullptr, 0)); return CFTypeRef(CGDataConsumerCreateWithCFData(d)); },
     CGDataConsumerGetTypeID},
    {"CGImage", [] { return CFTypeRef(NewImage(2, 2, 8, 16)); }, CGImageGetTypeID},
    {"CGLayer", [] { return CFTypeRef(CGLayerCreateWithContext(nullptr, CGSizeMake(3, 4), nullptr)); }, CGLayerGetTypeID},
};

TEST_F(CGTest, EachTypeIsACoreFoundationTypeOfItsOwnCountedWhileAlive) {
    for (const MadeType &type : kTypes) {
        // The count is compared with its value before creation, so objects of the type that were
        // already alive do not disturb the result.
        CFIndex before = CFTestLiveObjectCountOfType(type.typeID());
        CFTypeRef object = type.make();
        ASSERT_NE(object, nullptr) << type.name;
        EXPECT_EQ(CFGetTypeID(object), type.typeID()) << type.name;
        EXPECT_STREQ(CFRuntimeGetClassName(type.typeID()), type.name);
        EXPECT_EQ(CFTestLiveObjectCountOfType(type.typeID()), before + 1) << type.name;
        for (const MadeType &other : kTypes) {
            if (&other != &type) {
                EXPECT_NE(other.typeID(), type.typeID()) << type.name << " and " << other.name;
            }
        }
        // The object is released by hand because the next check needs it gone before the end of
        // the scope.
        CFRelease(object);
        EXPECT_EQ(CFTestLiveObjectCountOfType(type.typeID()), before) << type.name;
    }
}

TEST_F(CGTest, OwnRetainAndReleaseCountLikeCFRetainAndAcceptNull) {
    CGColorRef color = CGColorCreateGenericRGB(0, 0, 0, 1);
    // Retain returns its argument, and its effect shows in CFGetRetainCount, so both retain
    // families share one count.
    EXPECT_EQ(CGColorRetain(color), color);
    EXPECT_EQ(CFGetRetainCount(color), 2);
    CGColorRelease(color);
    EXPECT_EQ(CFGetRetainCount(color), 1);
    // This balances the creation; the colour must not be used afterwards.
    CGColorRelease(color);
    // CFRetain and CFRelease do not accept null, but these type-specific calls do, and retain
    // passes it through.
    EXPECT_EQ(CGColorRetain(nullptr), nullptr);
    CGColorRelease(nullptr);
    CGColorSpaceRelease(nullptr);
    CGImageRelease(nullptr);
    CGLayerRelease(nullptr);
    CGDataProviderRelease(nullptr);
    CGDataConsumerRelease(nullptr);
}

TEST_F(CGTest, GenericRGBColoursKeepTheirComponentsAndAlphaInTheGenericSpace) {
    CFOwned<CGColorRef> color(CGColorCreateGenericRGB(1.0f, 128 / 255.0f, 0.0f, 0.5f));
    // Four components are three colours and the alpha.
    ASSERT_EQ(CGColorGetNumberOfComponents(color), 4u);
    const CGFloat *c = CGColorGetComponents(color);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 128 / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(CGColorGetAlpha(color), 0.5f);
    // This is a borrowed reference, so it is not put in an owner that would release it.
    CGColorSpaceRef space = CGColorGetColorSpace(color);
    EXPECT_EQ(CGColorSpaceGetModel(space), kCGColorSpaceModelRGB);
    EXPECT_TRUE(CFEqual(CGColorSpaceGetName(space), kCGColorSpaceGenericRGB));

    // A separate object with the same values must compare equal, so equality goes by value and not
    // by address. The other colour differs in alpha alone, which is enough to make it unequal.
    CFOwned<CGColorRef> same(CGColorCreateGenericRGB(1.0f, 128 / 255.0f, 0.0f, 0.5f));
    CFOwned<CGColorRef> other(CGColorCreateGenericRGB(1.0f, 128 / 255.0f, 0.0f, 1.0f));
    EXPECT_TRUE(CFEqual(color, same));
    EXPECT_FALSE(CGColorEqualToColor(color, other));
    EXPECT_FALSE(CGColorEqualToColor(color, nullptr));
}

TEST_F(CGTest, ImagesRefuseDescriptionsTheirDataCannotHold) {
    struct Case {
        size_t width, height, bytesPerRow;
        CFIndex dataLength;
        bool made;
    };
    // A 2x2 image with 8 bytes a row needs 16 bytes, so 15 is one too few. A row of 7 cannot hold
    // 2 * 4 bytes even though the data is long enough. A width or height of zero is refused
    // whatever the data.
    const Case cases[] = {
        {2, 2, 8, 16, true}, {2, 2, 8, 15, false}, {2, 2, 7, 16, false}, {0, 2, 8, 16, false}, {2, 0, 8, 16, false},
    };
    for (const Case &c : cases) {
        CFOwned<CGImageRef> image(NewImage(c.width, c.height, c.bytesPerRow, c.dataLength));
        EXPECT_EQ(image.get() != nullptr, c.made) << c.width << "x" << c.height << " in " << c.dataLength << " bytes";
        if (image) {
            EXPECT_EQ(CGImageGetWidth(image), c.width);
            EXPECT_EQ(CGImageGetHeight(image), c.height);
            EXPECT_EQ(CGImageGetBytesPerRow(image), c.bytesPerRow);
            CFOwned<CFDataRef> data(CGDataProviderCopyData(CGImageGetDataProvider(image)));
            // The provider returns the whole data it was given.
            EXPECT_EQ(CFDataGetLength(data), c.dataLength);
        }
    }
}

TEST_F(CGTest, LayersKeepTheirSize) {
    CFOwned<CGLayerRef> layer(CGLayerCreateWithContext(nullptr, CGSizeMake(3, 4), nullptr));
    EXPECT_FLOAT_EQ(CGLayerGetSize(layer).width, 3);
    EXPECT_FLOAT_EQ(CGLayerGetSize(layer).height, 4);
    // A negative width gives null instead of a layer.
    EXPECT_EQ(CGLayerCreateWithContext(nullptr, CGSizeMake(-1, 4), nullptr), nullptr);
}

TEST_F(CGTest, AFailedCreationGivesNullAndLeavesNothingBehind) {
    // The two rounds place the failure at different allocations, so a creation that has already
    // completed one step must also end in null.
    for (CFIndex skip = 0; skip < 2; skip++) {
        CFTestFailAllocations(0, skip, 1);
        EXPECT_EQ(CGColorCreateGenericRGB(1, 1, 1, 1), nullptr) << "after " << skip;
        CFTestResetFailures();
    }
}

TEST_F(CGTest, MisuseStopsTheProcess) {
    // A live object of another type is passed through casts that hide the mismatch from the
    // compiler, so the check must happen at run time. EXPECT_DEATH runs the call in a child
    // process and matches its error output, so the test itself goes on.
    CFOwned<CFDataRef> data(NewData(4));
    EXPECT_DEATH(CGColorGetAlpha(reinterpret_cast<CGColorRef>(const_cast<void *>(static_cast<const void *>(data.get())))),
                 "another type");
    // Retain and release accept null, but a getter has nothing to return and stops the process.
    EXPECT_DEATH(CGImageGetWidth(nullptr), "NULL");
}

}  // namespace
