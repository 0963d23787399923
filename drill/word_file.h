// The word list file: wordlist.txt found in a directory, opened and read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "drill/word_list.h"

namespace drill {

// The run-time error for an errno from opening the word list (53 "File not
// found" when the errno has no entry of its own) and from reading it (75
// "Path/File access error" then).
std::uint16_t open_error(int number);
std::uint16_t read_error(int number);

// How long a FIFO or a device given as the word list may stay silent: a
// program that writes the list has it out long before, and the drill, whose
// screen is up while it loads, cannot be left waiting with no way out.
inline constexpr std::chrono::milliseconds pipe_quiet_limit{5000};

// The open word list file. It stays open until close(), which the program runs
// as an exit hook (the destructor closes it too).
// wordlist.txt in the directory when it is a symbolic link, as the launcher
// makes it for a file the tutor chose: the file it names (absolute) and the
// link's own absolute path. Nothing for a plain file or no file at all.
struct ListLink {
  std::string target, link;
};
std::optional<ListLink> word_list_link(const std::string& directory = ".");

class WordFile final : public ByteSource {
 public:
  // Opens wordlist.txt in the directory, or, when that name does not exist,
  // the entry there whose name matches it ignoring letter case. Errors: 53
  // "File not found", 76 "Path not found", 70 "Permission denied", 75
  // "Path/File access error" (a directory), 67 "Too many files" (no free file
  // descriptor), 57, 68, 71, 72 for device failures. Never blocks: a FIFO
  // with no writer opens at once. When the name is a FIFO or a device, a read
  // that gets no bytes (and no end) within quiet_limit raises 57 "Device I/O
  // error".
  static WordFile open(const std::string& directory = ".",
                       std::chrono::milliseconds quiet_limit = pipe_quiet_limit);

  WordFile(WordFile&& other) noexcept;
  WordFile& operator=(WordFile&& other) noexcept;
  ~WordFile() override;

  std::size_t read(std::span<std::uint8_t> into) override;
  void close();

 private:
  explicit WordFile(int fd) : fd_(fd) {}
  void await_bytes(std::chrono::milliseconds limit);
  int fd_ = -1;
  std::optional<std::chrono::milliseconds> quiet_limit_;  // only for a FIFO or a device
};

}  // namespace drill
