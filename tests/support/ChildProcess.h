// Work that a test runs in a child process of its own: as another user (root passes every
// permission check, so a refusal by permission bits is real only for another user), or where a
// crash or a changed environment must not reach the test program.
#pragma once

#include <functional>
#include <sys/types.h>

// What the child exits with when it could not set itself up (a test is skipped then), and when
// work threw.
constexpr int CannotSetUp = 255;
constexpr int ThrewInChild = 254;

// Runs work in a child process and gives its exit code, or -1 when the child did not exit.
int inChild(const std::function<int()>& work);

// Makes the calling process the user uid with the group of the same number and no other
// groups, for good; false when it may not.
bool becomeUser(uid_t uid);

// Runs work as the nobody user when the test runs as root (in a child), else here.
int asOrdinaryUser(const std::function<int()>& work);
