// Whether a saver runs already, told by the single-copy lock that every running saver holds.
#pragma once

#include <string>

// True when some process holds the saver's lock now. A lock file that cannot be found or read
// counts as no saver: starting one then costs at most a copy that sees the lock and ends.
bool SaverLockHeld();

// The part of that test that reads the kernel's table of file locks (the text of /proc/locks):
// whether any flock lock lies on the file with the device and inode given.
bool LockTableHolds(const std::string& table, unsigned long long device, unsigned long long inode);
