/*
** failing_new.h: an operator new for the stand-ins' test programs that runs out of memory on
** request. Linked into a program (the kc_failing_new library), it replaces the global
** operator new and delete: once a test sets gAllocationsBeforeFailure to n, the n-th
** allocation after that throws std::bad_alloc (the nothrow forms give null), and from then on
** every allocation succeeds again (or, with gStaysOut, fails too). Blocks come from malloc and go back to free.
*/
#ifndef TESTS_PLATFORM_FAILING_NEW_H
#define TESTS_PLATFORM_FAILING_NEW_H

/* -1: no failure armed; n >= 0: so many allocations succeed, then one fails. */
extern long gAllocationsBeforeFailure;

/* When true, memory stays out once it ran out: every allocation after the armed one fails too. */
extern bool gStaysOut;

/* Allocations failed since a test last set it to 0. */
extern int gFailures;

/* When set, called with each block operator delete is about to free (to look inside it). */
extern void (*gBeforeFree)(void *block);

#endif
