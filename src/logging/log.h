// The program's log: Talvenor.log in the data folder, masked and rotated.
// Records may be written from any thread once the log is open; before that
// (and in tests that never open it) they are dropped.
#pragma once

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// An error that carries the stack trace of the place it was raised.
struct TracedError : std::runtime_error {
    explicit TracedError(const std::string& what);
    std::string trace;
};

void log_info(std::string_view message);
void log_warning(std::string_view message);
void log_error(std::string_view message);
// Logs `message` at ERROR, then the exception's type, text and stack trace
// (the trace of a TracedError, else the trace where this is called).
void log_exception(std::string_view message, const std::exception& error);
// The same inside a catch block for whatever is being handled.
void log_current_exception(std::string_view message);
