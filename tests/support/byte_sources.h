// Word lists in memory, for the word-list reader's tests and fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "drill/word_list.h"

namespace testing_support {

// Hands out the bytes at most `chunk` at a time, so every rule of the reader
// can meet a chunk boundary; without a chunk, as much as each read asks for.
class ChunkedBytes : public drill::ByteSource {
 public:
  explicit ChunkedBytes(std::string bytes,
                        std::size_t chunk = std::numeric_limits<std::size_t>::max())
      : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::size_t read(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min({into.size(), chunk_, bytes_.size() - pos_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, into.begin());
    pos_ += n;
    return n;
  }
  // How many bytes the reader has taken.
  std::size_t delivered() const { return pos_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// The whole list, as much as each read asks for.
class Bytes : public ChunkedBytes {
 public:
  explicit Bytes(std::string bytes) : ChunkedBytes(std::move(bytes)) {}
};

}  // namespace testing_support
