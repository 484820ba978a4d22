#include "idle/SaverLock.h"

#include "platform/InstanceLock.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The saver's name for its lock file in the lock directory.
constexpr const char* LockFileName = "kelvaro.lock";

} // namespace

// The lock is only looked at, never taken, not even for an instant. A test by taking it (flock
// with LOCK_NB and an unlock at once) would make a saver that starts in that same instant, by
// hand or as the dialog's preview, find it held and end at once. Reading the kernel's lock table
// changes nothing, so it can neither block nor make a starting saver fail. What it cannot see is
// a saver just about to take the lock; the one of the two savers that comes second then finds
// the lock held and ends, which is the saver's own rule, so a start here is never harmful.
bool SaverLockHeld() {
    const std::string directory = InstanceLockDirectory();
    if (directory.empty()) {
        return false;
    }
    const std::string path = directory + "/" + LockFileName;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    std::ifstream file("/proc/locks");
    if (!file) {
        return false;
    }
    const std::string table{std::istreambuf_iterator<char>(file), {}};
    return LockTableHolds(table, info.st_dev, info.st_ino);
}

// Lines read "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953430 0 EOF", the device as hexadecimal
// major and minor numbers and the inode in decimal; a lock that waits has "->" before its type.
bool LockTableHolds(const std::string& table, unsigned long long device, unsigned long long inode) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        words >> number >> kind;
        if (kind == "->") {
            continue;
        }
        words >> mode >> access >> pid >> where;
        if (kind != "FLOCK") {
            continue;
        }
        unsigned int major = 0, minor = 0;
        unsigned long long lockedInode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &lockedInode) != 3) {
            continue;
        }
        if (makedev(major, minor) == device && lockedInode == inode) {
            return true;
        }
    }
    return false;
}
