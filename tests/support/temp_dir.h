// A scratch folder for word lists and recordings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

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
