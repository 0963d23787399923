// The word list file: wordlist.txt found in a directory, opened and read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "drill/word_list.h"

namespace drill {

// The open word list file. It stays open until close(), which the program runs
// as an exit hook (the destructor closes it too).
class WordFile final : public ByteSource {
 public:
  // Opens wordlist.txt in the directory, or, when that name does not exist,
  // the entry there whose name matches it ignoring letter case. Errors: 53
  // "File not found", 76 "Path not found", 70 "Permission denied", 75
  // "Path/File access error" (a directory), 57, 68, 71, 72 for device failures.
  static WordFile open(const std::string& directory = ".");

  WordFile(WordFile&& other) noexcept;
  WordFile& operator=(WordFile&& other) noexcept;
  ~WordFile() override;

  std::size_t read(std::span<std::uint8_t> into) override;
  void close();

 private:
  explicit WordFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace drill
