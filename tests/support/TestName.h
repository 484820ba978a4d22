// A table row's description as a test's name: GoogleTest takes only letters, digits and '_'
// there, so every other character becomes '_'.
#pragma once

#include <string>

std::string testName(std::string description);
