// Stands in for the class library's exception classes: an error with a message, and the few
// kinds the program raises or reports.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Drawing resources, timers or memory for a bitmap ran out.
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// A text that is no valid whole number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The settings file refused a write.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// Loading a picture file failed.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// The window that a screen locker named for the saver cannot be drawn into.
class ELockerWindow : public Exception {
public:
    using Exception::Exception;
};
