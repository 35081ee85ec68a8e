/*
** ApplicationServices.h: the umbrella over Core Foundation, Core Graphics and Core Services.
*/
#ifndef APPLICATIONSERVICES_APPLICATIONSERVICES_H
#define APPLICATIONSERVICES_APPLICATIONSERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreServices/CoreServices.h>

#endif /* APPLICATIONSERVICES_APPLICATIONSERVICES_H */
