// Stands in for the system's answers about where a user's own files go: whether this user may
// write in a directory, the user's configuration directory, and making a directory.
#pragma once

#include <string>

// True when the user running the program (its real user and groups, not a privilege it was
// started with) may create and replace files in the directory; an empty text is the current
// directory.
bool DirectoryWritable(const std::string& dir);

// The user's configuration directory, without a closing separator: XDG_CONFIG_HOME when it
// holds an absolute path, else ".config" in the home directory (HOME, or the user's entry in
// the password database). The empty text when the user has no home at all.
std::string UserConfigDir();

// Makes the directory and every missing parent, each readable by the user alone. Where it
// cannot, it leaves things as they are: the write that follows fails and reports it.
void ForceDirectories(const std::string& dir);
