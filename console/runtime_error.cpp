#include "console/runtime_error.h"

#include <array>

#include "console/error_table.h"

namespace console {
namespace {

// Keyed by message class (high byte) and number (low byte). Ordinary errors
// are raised by number alone and looked up in class 10h; 10FFh is the text for
// every code without an entry.
constexpr std::array<ErrorEntry, 27> messages = {{
    {0x1005, "Illegal function call", ""},
    {0x1006, "Overflow", ""},
    {0x1007, "Out of memory", ""},
    {0x100D, "Type mismatch", ""},
    {0x100E, "Out of string space", ""},
    {0x1035, "File not found", ""},
    {0x1039, "Device I/O error", ""},
    {0x103E, "Input past end of file", ""},
    {0x1043, "Too many files", ""},
    {0x1044, "Device unavailable", ""},
    {0x1046, "Permission denied", ""},
    {0x1047, "Disk not ready", ""},
    {0x1048, "Disk-media error", ""},
    {0x104B, "Path/File access error", ""},
    {0x104C, "Path not found", ""},
    {0x10FF, "Unprintable error", ""},
    // Fatal errors: reported like the ordinary ones.
    {0x9000, "String space corrupt", ""},
    {0x9007, "Out of stack space", ""},
    // Start-up and memory-manager errors: message alone.
    {0x9800, "Requires DOS 2.10 or later", ""},
    {0x9801, "Error during run-time initialization", ""},
    {0x9802, "Out of memory", ""},
    {0x9803, "DOS memory-arena error", ""},
    {0x9804, "Far heap corrupt", ""},
    // Low-level errors of the start-up layer: a code text, then the message.
    {0x9A00, "- stack overflow", "R6000"},
    {0x9A02, "- floating point not loaded", "R6002"},
    {0x9A03, "- integer divide by 0", "R6003"},
    {0xFFFF, "", ""},  // end of table
}};

constexpr std::uint16_t unprintable = 0x10FF;

const ErrorEntry* find(std::uint16_t key) {
  for (const ErrorEntry& e : messages) {
    if (e.code == 0xFFFF) break;
    if (e.code == key) return &e;
  }
  return nullptr;
}

}  // namespace

void raise_error(std::uint16_t code, SourceLocation where) {
  throw RuntimeError(code, where);
}

const ErrorEntry& error_entry(std::uint16_t code) {
  std::uint16_t key = (code >> 8) == 0 ? static_cast<std::uint16_t>(0x1000 | code) : code;
  if (const ErrorEntry* e = find(key)) return *e;
  return *find(unprintable);
}

std::string_view error_message(std::uint16_t code) { return error_entry(code).text; }

}  // namespace console
