// Host names ending in ".slow" whose lookup hangs: a test program that uses
// this puts its own getaddrinfo in front of the C library's, so that code
// looking such a name up (ours, or a library's) waits until the test lets it
// go, or 20 s at most. Other names are looked up as usual.
#pragma once

namespace korvalith::test {

// From now on, lookups of ".slow" names hang (a test's SetUp).
void HoldSlowLookups();

// Lets the lookups left behind finish, and waits (5 s at most) until they
// have, so that the threads waiting on them end before the next test or the
// program's end (a test's TearDown).
void ReleaseSlowLookups();

// Waits (20 s at most) until a lookup of a ".slow" name is under way.
void AwaitSlowLookup();

}  // namespace korvalith::test
