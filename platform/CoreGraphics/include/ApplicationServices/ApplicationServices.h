/*
** ApplicationServices.h: the umbrella over Core Foundation and Core Graphics.
*/
#ifndef APPLICATIONSERVICES_APPLICATIONSERVICES_H
#define APPLICATIONSERVICES_APPLICATIONSERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#endif /* APPLICATIONSERVICES_APPLICATIONSERVICES_H */
