#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "console/runtime_error.h"
#include "drill/word_file.h"
#include "raised_error.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::error_of;

class WordFileTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) { temp_.write(name, bytes); }
  std::string first_word(const fs::path& directory) {
    drill::WordFile file = drill::WordFile::open(directory.string());
    return drill::load_word_table(file).slot(1);
  }

  testing_support::TempDir temp_;
  fs::path dir_{temp_.path()};
};

TEST_F(WordFileTest, LoadsTheListThroughSeveralChunks) {
  std::string bytes;
  for (int n = 1; n <= 300; ++n) bytes += std::string(400, 'a' + n % 26) + "\r\n";
  write("wordlist.txt", bytes);
  drill::WordFile file = drill::WordFile::open(dir_.string());
  const drill::WordTable table = drill::load_word_table(file);
  EXPECT_EQ(table.count(), 300);
  EXPECT_EQ(table.slot(300), std::string(400, 'a' + 300 % 26));
  file.close();
  file.close();  // closing twice is harmless: the exit hook may follow a close
}

TEST_F(WordFileTest, FallsBackToANameThatDiffersInCaseOnly) {
  write("WordList.TXT", "upper\r\n");
  EXPECT_EQ(first_word(dir_), "upper");
  write("WORDLIST.TXT", "first in byte order\r\n");
  EXPECT_EQ(first_word(dir_), "first in byte order");
  write("wordlist.txt", "exact\r\n");
  EXPECT_EQ(first_word(dir_), "exact");
}

TEST_F(WordFileTest, MapsOpeningFailuresToRunTimeErrors) {
  write("plain", "");
  fs::create_directory(dir_ / "holder");
  fs::create_directory(dir_ / "holder" / "wordlist.txt");
  struct Row {
    const char* name;
    fs::path directory;
    std::uint16_t error;
  };
  const Row rows[] = {
      {"no such file", dir_, console::err::file_not_found},
      {"a directory on the path is missing", dir_ / "missing", console::err::path_not_found},
      {"a file on the path", dir_ / "plain", console::err::path_not_found},
      {"the name is a directory", dir_ / "holder", console::err::path_file_access_error},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_of([&] { drill::WordFile::open(row.directory.string()); }), row.error);
  }
}

TEST_F(WordFileTest, RefusedAccessIsPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write("wordlist.txt", "cat\r\n");
  fs::permissions(dir_ / "wordlist.txt", fs::perms::none);
  EXPECT_EQ(error_of([&] { drill::WordFile::open(dir_.string()); }),
            console::err::permission_denied);
}

}  // namespace
