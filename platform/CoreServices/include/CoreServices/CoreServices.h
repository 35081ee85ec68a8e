/*
** CoreServices.h: the File Manager's references to files and folders.
**
** An FSRef is 80 opaque bytes naming a file or folder that existed when the reference was
** made. It stays tied to that item: once the item is deleted (or something else takes its
** path), calls given the reference fail with fnfErr instead of reaching another item. A
** reference is valid only in the process that made it. A zero-filled FSRef names nothing.
**
** An FSSpec is the old-style FSSpec record: the volume, the node identifier of the parent
** folder and the leaf name (a Pascal string of at most 63 bytes). It may name an item that
** does not exist yet inside a folder that does. A volume's root folder has parent identifier
** fsRtParID (1).
**
** Node identifiers: 2 for the root folder of a volume (the file system's root, and every
** mount point); other items get the low 32 bits of their inode number, moved above 15 when
** they would fall below 16, so they never collide with the identifiers that are reserved.
**
** Names. HFSUniStr255 holds a name as UTF-16 (at most 255 units); paths are UTF-8. A Mac
** stores names in Unicode decomposed form (an accented letter as a base letter followed by
** a combining mark) and finds a name whichever form it is typed in. This stand-in stores
** and compares names exactly as the bytes they are on Linux: it does not decompose names it
** is given, and a name in composed form and the same name in decomposed form are two
** different items. Callers that hand names to the file system in decomposed form, as they
** must on a Mac, therefore find here what they created.
*/
#ifndef CORESERVICES_CORESERVICES_H
#define CORESERVICES_CORESERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <MacTypes.h>

CF_EXTERN_C_BEGIN

#define CS_EXPORT CF_EXPORT

enum {
    paramErr  = -50,     /* a NULL or unusable argument */
    fnfErr    = -43,     /* no such file or folder, or the reference no longer names it */
    bdNamErr  = -37,     /* a name that does not fit */
    nsvErr    = -35,     /* no such volume */
    dirNFErr  = -120,    /* no such folder */
    fsRtParID = 1,       /* parent identifier of a volume's root folder */
    fsRtDirID = 2        /* node identifier of a volume's root folder */
};

/*
** The File Manager's records keep the platform's 2-byte packing: a 32-bit field may start at
** any even offset (FSSpec.parID at 2), and a record's size is a multiple of 2 only.
*/
#pragma pack(push, 2)

typedef struct FSRef {
    UInt8 hidden[80];
} FSRef;
typedef FSRef *FSRefPtr;

typedef struct HFSUniStr255 {
    UInt16  length;
    UniChar unicode[255];
} HFSUniStr255;

typedef SInt16 FSVolumeRefNum;

typedef struct FSSpec {
    FSVolumeRefNum vRefNum;    /* offset 0 */
    SInt32         parID;      /* offset 2 */
    UInt8          name[64];   /* offset 6: Pascal string: length byte, then up to 63 bytes of UTF-8 */
} FSSpec;                      /* 70 bytes */
typedef FSSpec *FSSpecPtr;

typedef UInt32 FSCatalogInfoBitmap;
enum {
    kFSCatInfoNone        = 0x00000000,
    kFSCatInfoNodeFlags   = 0x00000002,
    kFSCatInfoVolume      = 0x00000004,
    kFSCatInfoParentDirID = 0x00000008,
    kFSCatInfoNodeID      = 0x00000010,
    kFSCatInfoDataSizes   = 0x00004000,
    kFSCatInfoReserved    = (long)0xFFFC0000   /* bits no call takes; makes the constants' type int */
};
enum { kFSNodeIsDirectoryMask = 0x0010 };

/* A moment as seconds since 1904 (48 bits, high word first) and a fraction of 1/65536 s. */
typedef struct UTCDateTime {
    UInt16 highSeconds;
    UInt32 lowSeconds;
    UInt16 fraction;
} UTCDateTime;                       /* 8 bytes */

/*
** What FSGetCatalogInfo fills, each field only when its bit is asked for. This library fills
** the node flags, volume, parent and node identifiers and the data fork's logical size; the
** other fields are there for the record's layout (144 bytes) and are left as they are.
*/
typedef struct FSCatalogInfo {
    UInt16         nodeFlags;        /* offset 0: kFSNodeIsDirectoryMask for folders */
    FSVolumeRefNum volume;           /* offset 2 */
    UInt32         parentDirID;      /* offset 4: fsRtParID for a volume's root folder */
    UInt32         nodeID;           /* offset 8 */
    UInt8          sharingFlags;     /* offset 12 */
    UInt8          userPrivileges;
    UInt8          reserved1;
    UInt8          reserved2;
    UTCDateTime    createDate;       /* offset 16 */
    UTCDateTime    contentModDate;
    UTCDateTime    attributeModDate;
    UTCDateTime    accessDate;
    UTCDateTime    backupDate;
    UInt32         permissions[4];   /* offset 56 */
    UInt8          finderInfo[16];   /* offset 72 */
    UInt8          extFinderInfo[16];/* offset 88 */
    UInt64         dataLogicalSize;  /* offset 104: bytes of a file; 0 for folders */
    UInt64         dataPhysicalSize;
    UInt64         rsrcLogicalSize;
    UInt64         rsrcPhysicalSize;
    UInt32         valence;          /* offset 136 */
    TextEncoding   textEncodingHint; /* offset 140 */
} FSCatalogInfo;                     /* 144 bytes */

#pragma pack(pop)

/*
** Information about the item ref names. Each output may be NULL. outName: the leaf name
** (for the file system's root, "/"); fsSpec: its old-style FSSpec record; parentRef: its
** parent folder, zero-filled for the file system's root. fnfErr when ref names nothing (or no
** longer), paramErr for a NULL ref, bdNamErr when an fsSpec is asked for and the name does
** not fit in 63 bytes (nothing is then filled).
*/
CS_EXPORT OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                                 HFSUniStr255 *outName, FSSpecPtr fsSpec, FSRef *parentRef);

/* A reference to what the UTF-8 POSIX path names; fnfErr when nothing is there. isDirectory may
** be NULL. */
CS_EXPORT OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory);
/* The UTF-8 POSIX path of ref, zero-terminated in maxPathSize bytes; fnfErr when ref names
** nothing, paramErr when the path does not fit. */
CS_EXPORT OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize);

/*
** The FSSpec of fileName (a Pascal string) in folder dirID of volume vRefNum; an empty
** name specifies the folder itself. noErr when the item exists, fnfErr when only the folder
** does (spec is filled: it names an item that may be created), dirNFErr when the folder does
** not exist, nsvErr for an unknown volume, bdNamErr for a name with '/' or over 63 bytes.
*/
CS_EXPORT OSErr FSMakeFSSpec(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec *spec);
/* A reference to what spec names, which must exist (fnfErr otherwise). */
CS_EXPORT OSErr FSpMakeFSRef(const FSSpec *source, FSRef *newRef);

/* CFURLCreateFromFSRef and CFURLGetFSRef (declared in <CoreFoundation/CFURL.h>) are
** implemented here: a file URL of the item, ending in '/' for folders; and the reference of
** what a file URL names, false for other URLs and for paths where nothing is. */

CF_EXTERN_C_END

#endif /* CORESERVICES_CORESERVICES_H */
