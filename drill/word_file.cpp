#include "drill/word_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "console/runtime_error.h"

namespace drill {
namespace {

constexpr char list_name[] = "wordlist.txt";

// How the file system's refusals become run-time errors, for an open and for
// a read. An errno not listed: 53 for an open (the file cannot be had), 75
// for a read.
struct ErrnoMapping {
  int number;
  std::uint16_t on_open, on_read;
};
constexpr ErrnoMapping errno_table[] = {
    {ENOENT, console::err::file_not_found, console::err::path_file_access_error},
    {ENOTDIR, console::err::path_not_found, console::err::path_file_access_error},
    {ELOOP, console::err::path_not_found, console::err::path_file_access_error},
    {ENAMETOOLONG, console::err::path_not_found, console::err::path_file_access_error},
    {EACCES, console::err::permission_denied, console::err::permission_denied},
    {EPERM, console::err::permission_denied, console::err::permission_denied},
    {EISDIR, console::err::path_file_access_error, console::err::path_file_access_error},
    {EMFILE, console::err::file_not_found, console::err::path_file_access_error},
    {ENFILE, console::err::file_not_found, console::err::path_file_access_error},
    {EIO, console::err::device_io_error, console::err::device_io_error},
    {ENXIO, console::err::device_unavailable, console::err::device_unavailable},
    {ENODEV, console::err::device_unavailable, console::err::device_unavailable},
    {ENOMEDIUM, console::err::disk_not_ready, console::err::disk_not_ready},
    {EMEDIUMTYPE, console::err::disk_media_error, console::err::disk_media_error},
};

[[noreturn]] void raise_file_error(int number, bool opening) {
  for (const ErrnoMapping& m : errno_table)
    if (m.number == number) console::raise_error(opening ? m.on_open : m.on_read);
  console::raise_error(opening ? console::err::file_not_found
                               : console::err::path_file_access_error);
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Lists saved elsewhere are often named WORDLIST.TXT. Of several such entries
// the first in byte order wins, so the choice does not depend on the directory's order.
std::optional<std::string> entry_ignoring_case(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name{entry->d_name};
    if (same_ignoring_case(name, list_name) && (!found || name < *found)) found = std::string{name};
  }
  ::closedir(dir);
  return found;
}

int open_for_reading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

WordFile WordFile::open(const std::string& directory) {
  int fd = open_for_reading(directory + "/" + list_name);
  int number = errno;
  if (fd < 0 && number == ENOENT) {
    if (const auto other = entry_ignoring_case(directory)) {
      fd = open_for_reading(directory + "/" + *other);
      number = errno;
    }
  }
  if (fd < 0) {
    // A missing directory on the way also reads as "no such file".
    if (number == ENOENT && !is_directory(directory)) console::raise_error(console::err::path_not_found);
    raise_file_error(number, true);
  }
  WordFile file{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) raise_file_error(errno, true);
  if (S_ISDIR(st.st_mode)) raise_file_error(EISDIR, true);
  return file;
}

WordFile::WordFile(WordFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WordFile& WordFile::operator=(WordFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WordFile::~WordFile() { close(); }

std::size_t WordFile::read(std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raise_file_error(errno, false);
  }
}

void WordFile::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace drill
