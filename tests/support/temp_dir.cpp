/*
 * Creates, fills and removes scratch folders for tests, and builds the word lists written into
 * them. A folder lives exactly as long as its object: the constructor makes it or throws, and the
 * destructor restores permissions before deleting and reports no failure. The list writer goes
 * through the general byte writer, so both fail the same way.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mirodane-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the path is copied only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator opens a subfolder only when it is incremented, so a mode-000 folder gets its
    // permissions back before the walk descends into it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open ends up here too, since writing to a failed stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

void TempDir::write_words(const std::vector<std::string>& words) const {
  write("wordlist.txt", word_list_bytes(words));
}

std::string word_list_bytes(const std::vector<std::string>& words) {
  std::string bytes;
  for (const std::string& w : words) bytes += w + "\r\n";
  return bytes;
}

bool reads_unreadable_files() {
  TempDir dir;
  dir.write("unreadable", "x");
  std::filesystem::permissions(dir.file("unreadable"), std::filesystem::perms::none);
  return static_cast<bool>(std::ifstream(dir.file("unreadable")));
}

std::vector<std::string> numbered_words(int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back("w" + std::to_string(i));
  return out;
}

}  // namespace testing_support
