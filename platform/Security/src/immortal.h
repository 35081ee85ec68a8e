/*
** immortal.h: process-wide tables that the end of a call and the handling of an exception
** reach. Each is made in static storage on first use and never destroyed, so reaching it
** never allocates (an empty table holds no memory) and it outlives the objects that the
** process's exit destroys.
*/
#ifndef SECURITY_IMMORTAL_H
#define SECURITY_IMMORTAL_H

#include <new>

namespace kcstore {

/* The one T of the process (default-constructed; its constructor must not allocate). */
template <typename T> T &Immortal() {
    alignas(T) static unsigned char room[sizeof(T)];
    static T *made = new (room) T();
    return *made;
}

}  // namespace kcstore

#endif
