// How the subcommands report failure. main() turns these into the exit
// status: bad input (a file, an option value) 2, anything that went wrong
// while writing the answer 1. Messages are one line; a message about a
// place in a file starts with "FILE:LINE: ".
#pragma once

#include <stdexcept>
#include <string>

#include "bars_error.h"

namespace tarvel::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;    // output could not be written
inline constexpr int kExitBadInput = 2;   // usage, option values, input files
inline constexpr int kExitSkipped = 3;    // screen --keep-going skipped bad files
inline constexpr int kExitRefused = 4;    // an export of the chain refused the series

// Bad input (InputError, FileError in bars_error.h): printed as is, exit
// status 2.

// Bad input that belongs to no file: "tarvel: reason".
inline InputError UsageError(const std::string& reason) { return InputError("tarvel: " + reason); }

// Output that could not be written: exit status 1.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A subcommand that finished with a status other than 0 without an error
// message of its own.
struct ExitStatus {
    int code;
};

}  // namespace tarvel::tool
