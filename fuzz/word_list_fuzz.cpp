// The word-list reader over arbitrary file bytes. The first byte sets the
// most the source hands over per read (1 to 256), so words cross read
// boundaries everywhere; the rest is the file. The same bytes read in one
// piece must load the same table or raise the same error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "console/runtime_error.h"
#include "drill/list_check.h"
#include "drill/program.h"
#include "drill/word_list.h"
#include "byte_sources.h"
#include "fuzz/fuzz_check.h"

namespace {

class FuzzSource final : public testing_support::ChunkedBytes {
 public:
  FuzzSource(std::string_view file, std::size_t most) : ChunkedBytes(std::string(file), most) {}

  std::size_t read(std::span<std::uint8_t> into) override {
    // An empty buffer would answer 0, which reads as the physical end.
    fuzz::check(!into.empty(), "the loader asked for 0 bytes");
    return ChunkedBytes::read(into);
  }
};

struct Outcome {
  std::optional<drill::WordTable> table;
  std::uint16_t error = 0;
};

Outcome load(std::string_view file, std::size_t most) {
  FuzzSource source{file, most};
  Outcome out;
  try {
    out.table = drill::load_word_table(source);
  } catch (const console::RuntimeError& e) {
    out.error = e.code();
  }
  return out;
}

void check_table(const drill::WordTable& t, bool plain_bytes) {
  fuzz::check(t.count() >= 0 && t.count() <= drill::last_slot, "word count out of 0..300");
  fuzz::check(t.slot(0).empty(), "slot 0 filled");
  bool drawable = false;
  for (int n = 1; n <= drill::last_slot; ++n) {
    const std::string& word = t.slot(n);
    fuzz::check(n <= t.count() || word.empty(), "a slot beyond the count holds a word");
    fuzz::check(word.size() <= drill::longest_word, "a word over 32,767 bytes");
    // NUL is dropped from every word; only a UTF-8 list is translated at all.
    if (plain_bytes) fuzz::check(word.find('\0') == std::string::npos, "a word keeps a NUL");
    if (n <= drill::last_drawn_slot && !word.empty()) drawable = true;
  }
  fuzz::check(drawable == t.has_drawable_word(), "drawable flag disagrees with slots 1-200");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices in{data, size};
  const std::size_t most = std::size_t{in.byte()} + 1;
  const std::string_view file = in.rest();

  const Outcome piecewise = load(file, most);
  if (piecewise.table) {
    const bool plain_bytes = std::none_of(file.begin(), file.end(),
                                          [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; });
    check_table(*piecewise.table, plain_bytes);
  } else {
    fuzz::check(piecewise.error == console::err::input_past_end ||
                    piecewise.error == console::err::out_of_string_space,
                "an error other than 62 or 14");
  }

  // --check must foretell the drill: the same error, or no word exactly when
  // the table has none to draw.
  const drill::CheckReport report = drill::check_word_list(
      [&] { return std::make_unique<FuzzSource>(file, most); });
  if (!piecewise.table) {
    fuzz::check(report.status == piecewise.error, "--check gives another error than loading");
  } else if (!piecewise.table->has_drawable_word()) {
    fuzz::check(report.status == drill::no_word_status, "--check misses the empty table");
  } else {
    fuzz::check(report.status == 0 || report.status == console::err::illegal_function_call,
                "--check stops a list the drill would run");
  }

  const Outcome whole = load(file, file.size() + 1);
  fuzz::check(whole.error == piecewise.error, "read size changes the error");
  if (whole.table) {
    for (int n = 0; n <= drill::last_slot; ++n)
      fuzz::check(whole.table->slot(n) == piecewise.table->slot(n), "read size changes a word");
    fuzz::check(whole.table->count() == piecewise.table->count(), "read size changes the count");
  }
  return 0;
}
