// Run-time errors: numbered failures that end the program through the error stop.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace console {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang 14 on libstdc++ 12 (the fuzz build) has no std::source_location, but
// it has the builtins the call site is read from.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint_least32_t line = __builtin_LINE()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};
#endif

// Ordinary run-time error numbers (message class 0).
namespace err {
inline constexpr std::uint16_t illegal_function_call = 5;
inline constexpr std::uint16_t overflow = 6;
inline constexpr std::uint16_t out_of_memory = 7;
inline constexpr std::uint16_t type_mismatch = 13;
inline constexpr std::uint16_t out_of_string_space = 14;
inline constexpr std::uint16_t file_not_found = 53;
inline constexpr std::uint16_t device_io_error = 57;
inline constexpr std::uint16_t input_past_end = 62;
inline constexpr std::uint16_t too_many_files = 67;
inline constexpr std::uint16_t device_unavailable = 68;
inline constexpr std::uint16_t permission_denied = 70;
inline constexpr std::uint16_t disk_not_ready = 71;
inline constexpr std::uint16_t disk_media_error = 72;
inline constexpr std::uint16_t path_file_access_error = 75;
inline constexpr std::uint16_t path_not_found = 76;
// Fatal (class 90h): too little stack when the program starts.
inline constexpr std::uint16_t out_of_stack_space = 0x9007;
}  // namespace err

// Thrown by raise_error and caught once, at the top of the program. Code 0 is
// not an error: it is a normal end that starts deep inside (the end of
// redirected input during a key read).
class RuntimeError : public std::exception {
 public:
  RuntimeError(std::uint16_t code, SourceLocation where) : code_(code), where_(where) {}
  std::uint16_t code() const { return code_; }
  const SourceLocation& where() const { return where_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  std::uint16_t code_;
  SourceLocation where_;
};

[[noreturn]] void raise_error(std::uint16_t code,
                              SourceLocation where = SourceLocation::current());

// Message text for an error code; "Unprintable error" for a code with no entry.
std::string_view error_message(std::uint16_t code);

}  // namespace console
