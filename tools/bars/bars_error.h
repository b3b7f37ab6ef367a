// Bad input found while reading bars or a zone: one line, "FILE:LINE: reason"
// for a place in a file. The tool turns it into exit status 2, the Python
// package into ValueError.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tarvel::tool {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened at all.
class OpenError : public InputError {
public:
    using InputError::InputError;
};

// "FILE:LINE: reason".
inline InputError FileError(const std::string& file, size_t line, const std::string& reason) {
    return InputError(file + ":" + std::to_string(line) + ": " + reason);
}

}  // namespace tarvel::tool
