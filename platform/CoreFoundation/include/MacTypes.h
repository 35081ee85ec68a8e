/*
** MacTypes.h: the fixed-width integer and legacy types that every platform interface of
** this system is written in. The types are the platform's own, not merely of its sizes: a
** 32-bit word is an unsigned long (UInt32) or a long (SInt32) in a 32-bit build, as on a
** 32-bit Intel Mac, and an unsigned int or an int in a 64-bit one, so code that mixes them
** with the fixed-width types of <stdint.h> fails to build here as it would on a Mac.
*/
#ifndef MACTYPES_H
#define MACTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t  UInt8;
typedef int8_t   SInt8;
typedef uint16_t UInt16;
typedef int16_t  SInt16;
#if defined(__LP64__) && __LP64__
typedef unsigned int  UInt32;
typedef signed int    SInt32;
#else
typedef unsigned long UInt32;
typedef signed long   SInt32;
#endif
typedef uint64_t UInt64;
typedef int64_t  SInt64;

typedef float  Float32;
typedef double Float64;

typedef unsigned char Boolean;     /* 0 is false, anything else true */

typedef SInt16 OSErr;
typedef SInt32 OSStatus;           /* 0 is success, negative values are errors */
typedef UInt32 FourCharCode;       /* first character in the most significant byte */
typedef FourCharCode OSType;
typedef FourCharCode ResType;

typedef UInt8  Byte;
typedef SInt8  SignedByte;
typedef char  *Ptr;
typedef Ptr   *Handle;
typedef long   Size;

typedef UInt16        UniChar;     /* one UTF-16 code unit */
typedef UInt32        UTF32Char;
typedef unsigned long UniCharCount;
typedef UniChar      *UniCharPtr;

typedef UInt32 TextEncoding;
typedef SInt16 ScriptCode;
typedef SInt16 LangCode;
typedef SInt16 RegionCode;

/* Pascal strings: a length byte followed by at most that many bytes. */
typedef unsigned char        Str255[256];
typedef unsigned char        Str63[64];
typedef unsigned char        Str31[32];
typedef unsigned char        Str27[28];
typedef unsigned char        Str15[16];
typedef unsigned char       *StringPtr;
typedef const unsigned char *ConstStringPtr;
typedef const unsigned char *ConstStr255Param;
typedef const unsigned char *ConstStr63Param;
typedef const unsigned char *ConstStr31Param;
typedef Str63                StrFileName;
typedef const unsigned char *ConstStrFileNameParam;

typedef struct Point {
    short v;
    short h;
} Point;

typedef struct Rect {
    short top;
    short left;
    short bottom;
    short right;
} Rect;

enum { noErr = 0 };

#ifdef __cplusplus
}
#endif

#endif /* MACTYPES_H */
