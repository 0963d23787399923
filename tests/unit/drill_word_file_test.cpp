/*
 * Runs the word file against a real temporary folder: finding the list, reading it, and turning
 * system failures into the drill's run-time errors. Opening looks for the exact name first and
 * then for one that differs only in case; the opened file is then handed to the table loader as
 * its byte source. Waiting is bounded by a limit passed at opening, so pipes and devices cannot
 * hang a test. A separate table checks the errno mapping without touching any file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "console/runtime_error.h"
#include "drill/word_file.h"
#include "raised_error.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing_support::error_of;

class WordFileTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) { temp_.write(name, bytes); }
  // Opens the list anew on each call, so it sees the files as they are at that moment.
  std::string first_word(const fs::path& directory) {
    drill::WordFile file = drill::WordFile::open(directory.string());
    return drill::load_word_table(file).slot(1);
  }

  testing_support::TempDir temp_;
  // Must stay below temp_: members are initialised in the order they are declared, and this one
  // reads the path of the folder temp_ has made.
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

// The files pile up in one folder, so each step adds a better match. WORDLIST.TXT beats
// WordList.TXT because 'O' (0x4F) sorts before 'o' (0x6F), and the exact name beats both. This
// needs a file system that tells case apart.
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

// Sources that never end: the open never waits, and the reading ends by itself.
TEST_F(WordFileTest, EndlessSourcesEndWithARunTimeError) {
  // Without the FIFO the rest would test nothing, hence ASSERT.
  ASSERT_EQ(::mkfifo((dir_ / "wordlist.txt").c_str(), 0600), 0);
  // No writer: the open comes back at once, the read gives up after the limit.
  drill::WordFile fifo = drill::WordFile::open(dir_.string(), 100ms);
  EXPECT_EQ(error_of([&] { drill::load_word_table(fifo); }), console::err::device_io_error);
  fifo.close();

  fs::remove(dir_ / "wordlist.txt");
  // /dev/zero always has data, so the time limit cannot end this one; the bound on the bytes of a
  // word does.
  fs::create_symlink("/dev/zero", dir_ / "wordlist.txt");
  drill::WordFile zeros = drill::WordFile::open(dir_.string(), 100ms);
  EXPECT_EQ(error_of([&] { drill::load_word_table(zeros); }), console::err::out_of_string_space);
}

// A program that writes the list into a FIFO, before or after the drill opens
// it, is read to its end.
TEST_F(WordFileTest, AFifoWithAWriterIsReadToItsEnd) {
  const fs::path fifo = dir_ / "wordlist.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the reading end first also lets the writer's open succeed at once, since opening a
  // FIFO for writing waits for a reader. The 2 s limit leaves ample room for the two pauses of 200
  // ms.
  drill::WordFile file = drill::WordFile::open(dir_.string(), 2s);
  std::thread writer([&] {
    // This pause makes the reader wait while no writer has connected, which must not be taken for
    // the end of the list. The second pause leaves it with an open writer and no data. The end
    // comes when the stream closes as the lambda returns.
    std::this_thread::sleep_for(200ms);
    std::ofstream out{fifo, std::ios::binary};
    out << "cat\r\n" << std::flush;
    std::this_thread::sleep_for(200ms);
    out << "dog\r\n";
  });
  const drill::WordTable table = drill::load_word_table(file);
  writer.join();
  EXPECT_EQ(table.count(), 2);
  EXPECT_EQ(table.slot(2), "dog");
}

TEST(WordFileErrors, EachErrnoHasItsRunTimeError) {
  struct Row {
    int number;
    // The same number can mean different things: ENOENT on opening is a missing file, but on a
    // file already open it becomes the general access error.
    std::uint16_t on_open, on_read;
  };
  const Row rows[] = {
      {ENOENT, console::err::file_not_found, console::err::path_file_access_error},
      {ENOTDIR, console::err::path_not_found, console::err::path_file_access_error},
      {EACCES, console::err::permission_denied, console::err::permission_denied},
      {EISDIR, console::err::path_file_access_error, console::err::path_file_access_error},
      // No free descriptor is a matter of too many files open, not a missing one.
      {EMFILE, console::err::too_many_files, console::err::path_file_access_error},
      {ENFILE, console::err::too_many_files, console::err::path_file_access_error},
      {EIO, console::err::device_io_error, console::err::device_io_error},
      {ENOMEDIUM, console::err::disk_not_ready, console::err::disk_not_ready},
      {EMEDIUMTYPE, console::err::disk_media_error, console::err::disk_media_error},
      {EOVERFLOW, console::err::file_not_found, console::err::path_file_access_error},
  };
  for (const Row& row : rows) {
    // strerrorname_np is a GNU extension that gives the symbol, such as ENOENT, rather than the
    // message text.
    SCOPED_TRACE(strerrorname_np(row.number));
    EXPECT_EQ(drill::open_error(row.number), row.on_open);
    EXPECT_EQ(drill::read_error(row.number), row.on_read);
  }
}

TEST_F(WordFileTest, RefusedAccessIsPermissionDenied) {
  // A user such as root passes the permission checks, so no refusal would occur.
  if (testing_support::reads_unreadable_files()) GTEST_SKIP() << "this user reads every file";
  write("wordlist.txt", "cat\r\n");
  fs::permissions(dir_ / "wordlist.txt", fs::perms::none);
  EXPECT_EQ(error_of([&] { drill::WordFile::open(dir_.string()); }),
            console::err::permission_denied);

  // A folder that may be entered but not listed hides WORDLIST.TXT: the
  // refusal, not "File not found".
  fs::remove(dir_ / "wordlist.txt");
  write("WORDLIST.TXT", "cat\r\n");
  // With execute permission alone a known name can be looked up but the folder cannot be listed.
  // The exact name is truly absent, and the search for other spellings is what gets refused.
  fs::permissions(dir_, fs::perms::owner_exec);
  const auto error = error_of([&] { drill::WordFile::open(dir_.string()); });
  // Restored before the check so that the temporary folder can be listed and removed whatever the
  // result.
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(error, console::err::permission_denied);
}

}  // namespace
