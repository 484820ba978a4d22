/*
 * Turns a description into a test name of the same length.
 */
#include "support/TestName.h"

#include <cctype>

std::string testName(std::string description) {
    for (char& c : description) {
        // Without the cast, a negative char is undefined behaviour in isalnum.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return description;
}
