/*
** CoreGraphics.h: the Core Graphics value types, without drawing.
**
** Colours, colour spaces, images, layers, data providers and data consumers are Core
** Foundation objects: CFRetain, CFRelease, CFGetTypeID and CFEqual work on them, and they
** count among the Core Foundation runtime's live objects (CFTestControl.h), so leak checks see
** them. Each type also has its own retain and release, which accept NULL and then do nothing.
** What a Create or Copy call hands out belongs to the caller.
**
** CGFloat is a 32-bit float, as on 32-bit Intel. There are no drawing contexts here: a layer
** is made with a NULL context and keeps only its size.
*/
#ifndef COREGRAPHICS_COREGRAPHICS_H
#define COREGRAPHICS_COREGRAPHICS_H

#include <CoreFoundation/CoreFoundation.h>

#include <stddef.h>
#include <stdint.h>

CF_EXTERN_C_BEGIN

#define CG_EXPORT CF_EXPORT

typedef float CGFloat;

struct CGPoint {
    CGFloat x;
    CGFloat y;
};
typedef struct CGPoint CGPoint;

struct CGSize {
    CGFloat width;
    CGFloat height;
};
typedef struct CGSize CGSize;

struct CGRect {
    CGPoint origin;
    CGSize  size;
};
typedef struct CGRect CGRect;

CG_EXPORT const CGPoint CGPointZero;
CG_EXPORT const CGSize CGSizeZero;
CG_EXPORT const CGRect CGRectZero;
CG_EXPORT CGPoint CGPointMake(CGFloat x, CGFloat y);
CG_EXPORT CGSize CGSizeMake(CGFloat width, CGFloat height);
CG_EXPORT CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height);

typedef struct CGColorSpace  *CGColorSpaceRef;
typedef struct CGColor       *CGColorRef;
typedef struct CGImage       *CGImageRef;
typedef struct CGLayer       *CGLayerRef;
typedef struct CGDataProvider *CGDataProviderRef;
typedef struct CGDataConsumer *CGDataConsumerRef;
typedef struct CGContext     *CGContextRef;

/* ---- Colour spaces: the device and generic RGB and grey spaces. */

typedef int32_t CGColorSpaceModel;
enum { kCGColorSpaceModelUnknown = -1, kCGColorSpaceModelMonochrome = 0, kCGColorSpaceModelRGB = 1 };

CG_EXPORT const CFStringRef kCGColorSpaceGenericRGB;
CG_EXPORT const CFStringRef kCGColorSpaceGenericGray;

CG_EXPORT CFTypeID CGColorSpaceGetTypeID(void);
CG_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
CG_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceGray(void);
/* NULL for a name other than the two above. */
CG_EXPORT CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name);
CG_EXPORT CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
CG_EXPORT void CGColorSpaceRelease(CGColorSpaceRef space);
/* Colour components, alpha excluded: 3 for RGB, 1 for grey. */
CG_EXPORT size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
CG_EXPORT CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space);
/* The space's name (borrowed); NULL for a device space. */
CG_EXPORT CFStringRef CGColorSpaceGetName(CGColorSpaceRef space);

/* ---- Colours: the space's components followed by alpha. */

CG_EXPORT CFTypeID CGColorGetTypeID(void);
/* A colour in the generic RGB space; components are kept as given. */
CG_EXPORT CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CG_EXPORT CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha);
/* components holds the space's count plus one (alpha); NULL for a NULL space or components. */
CG_EXPORT CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat *components);
CG_EXPORT CGColorRef CGColorRetain(CGColorRef color);
CG_EXPORT void CGColorRelease(CGColorRef color);
CG_EXPORT size_t CGColorGetNumberOfComponents(CGColorRef color);
/* The components, alpha last; valid while the colour lives. */
CG_EXPORT const CGFloat *CGColorGetComponents(CGColorRef color);
CG_EXPORT CGFloat CGColorGetAlpha(CGColorRef color);
/* The colour's space (borrowed). */
CG_EXPORT CGColorSpaceRef CGColorGetColorSpace(CGColorRef color);
/* Same space and same components; false when either is NULL. */
CG_EXPORT bool CGColorEqualToColor(CGColorRef color1, CGColorRef color2);

/* ---- Data providers and consumers over Core Foundation data. */

CG_EXPORT CFTypeID CGDataProviderGetTypeID(void);
/* Keeps a reference to data; NULL for NULL. */
CG_EXPORT CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
CG_EXPORT CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
CG_EXPORT void CGDataProviderRelease(CGDataProviderRef provider);
/* A new reference to the provider's data. */
CG_EXPORT CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);

CG_EXPORT CFTypeID CGDataConsumerGetTypeID(void);
/* Keeps a reference to data, to which what is written is appended; NULL for NULL. */
CG_EXPORT CGDataConsumerRef CGDataConsumerCreateWithCFData(CFMutableDataRef data);
CG_EXPORT CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer);
CG_EXPORT void CGDataConsumerRelease(CGDataConsumerRef consumer);

/* ---- Images: a description of pixels held by a data provider. */

typedef uint32_t CGBitmapInfo;
typedef int32_t CGColorRenderingIntent;
enum { kCGRenderingIntentDefault = 0 };

CG_EXPORT CFTypeID CGImageGetTypeID(void);
/* Keeps references to space and provider. NULL when width or height is 0, bitsPerComponent
** or bitsPerPixel is 0, space or provider is NULL, or the provider holds fewer than
** bytesPerRow × height bytes. decode, shouldInterpolate and intent are kept as given. */
CG_EXPORT CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                   CGDataProviderRef provider, const CGFloat *decode, bool shouldInterpolate,
                                   CGColorRenderingIntent intent);
CG_EXPORT CGImageRef CGImageRetain(CGImageRef image);
CG_EXPORT void CGImageRelease(CGImageRef image);
CG_EXPORT size_t CGImageGetWidth(CGImageRef image);
CG_EXPORT size_t CGImageGetHeight(CGImageRef image);
CG_EXPORT size_t CGImageGetBitsPerComponent(CGImageRef image);
CG_EXPORT size_t CGImageGetBitsPerPixel(CGImageRef image);
CG_EXPORT size_t CGImageGetBytesPerRow(CGImageRef image);
CG_EXPORT CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);       /* borrowed */
CG_EXPORT CGDataProviderRef CGImageGetDataProvider(CGImageRef image);   /* borrowed */

/* ---- Layers. */

CG_EXPORT CFTypeID CGLayerGetTypeID(void);
/* context must be NULL here (there are no contexts); NULL for a negative size. */
CG_EXPORT CGLayerRef CGLayerCreateWithContext(CGContextRef context, CGSize size, CFDictionaryRef auxiliaryInfo);
CG_EXPORT CGLayerRef CGLayerRetain(CGLayerRef layer);
CG_EXPORT void CGLayerRelease(CGLayerRef layer);
CG_EXPORT CGSize CGLayerGetSize(CGLayerRef layer);

CF_EXTERN_C_END

#endif /* COREGRAPHICS_COREGRAPHICS_H */
