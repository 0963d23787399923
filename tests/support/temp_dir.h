// A scratch folder for word lists and recordings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A word list's bytes: the words, each ended by CR LF.
std::string word_list_bytes(const std::vector<std::string>& words);
// "w1" to "w<count>": a list whose words say their place in it.
std::vector<std::string> numbered_words(int count);

// True when this process reads a file whose permissions say no one may (root
// does, unless its capabilities are dropped): the tests of a refused read
// are skipped then, and tests/unprivileged.sh runs them as a user who cannot.
bool reads_unreadable_files();

// A fresh folder under the system's temporary folder (made with mkdtemp),
// removed with everything in it when the object goes; permissions are put
// back first, so a mode-000 file or folder goes too.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;
  void write(std::string_view name, std::string_view bytes) const;
  // The word list: words separated by CR LF.
  void write_words(const std::vector<std::string>& words) const;

 private:
  std::string path_;
};

}  // namespace testing_support
