#pragma once
// The system's errors. Event handlers let them pass; the toolkit shows their message in its
// error box. The message is bytes in the system's code page.
#include <stdexcept>
#include <string>

namespace tessarin {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A text that is not a number: "'%s' is not a valid integer value".
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that could not be opened, read or written; the message names what failed, the path
// and the reason.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace tessarin
