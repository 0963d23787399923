#include "drill/word_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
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
    // Out of descriptors, for the program or the whole system.
    {EMFILE, console::err::too_many_files, console::err::path_file_access_error},
    {ENFILE, console::err::too_many_files, console::err::path_file_access_error},
    {EIO, console::err::device_io_error, console::err::device_io_error},
    {ENXIO, console::err::device_unavailable, console::err::device_unavailable},
    {ENODEV, console::err::device_unavailable, console::err::device_unavailable},
    {ENOMEDIUM, console::err::disk_not_ready, console::err::disk_not_ready},
    {EMEDIUMTYPE, console::err::disk_media_error, console::err::disk_media_error},
};

[[noreturn]] void raise_file_error(int number, bool opening) {
  console::raise_error(opening ? open_error(number) : read_error(number));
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
// A directory that may be entered but not listed leaves its refusal in
// `refused` (errno), since such a list may well be there.
std::optional<std::string> entry_ignoring_case(const std::string& directory, int& refused) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    if (errno == EACCES || errno == EPERM) refused = errno;
    return std::nullopt;
  }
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
    // Not blocking: an open of a FIFO with no writer would wait for one forever.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::uint16_t open_error(int number) {
  for (const ErrnoMapping& m : errno_table)
    if (m.number == number) return m.on_open;
  return console::err::file_not_found;
}

std::uint16_t read_error(int number) {
  for (const ErrnoMapping& m : errno_table)
    if (m.number == number) return m.on_read;
  return console::err::path_file_access_error;
}

std::optional<ListLink> word_list_link(const std::string& directory) {
  std::error_code failed;
  const std::filesystem::path link =
      std::filesystem::absolute(std::filesystem::path(directory) / list_name, failed)
          .lexically_normal();
  if (failed || !std::filesystem::is_symlink(std::filesystem::symlink_status(link, failed)))
    return std::nullopt;
  const std::filesystem::path target = std::filesystem::read_symlink(link, failed);
  if (failed) return std::nullopt;
  // A relative target is taken from the link's folder.
  return ListLink{(link.parent_path() / target).lexically_normal().string(), link.string()};
}

WordFile WordFile::open(const std::string& directory, std::chrono::milliseconds quiet_limit) {
  int fd = open_for_reading(directory + "/" + list_name);
  int number = errno;
  if (fd < 0 && number == ENOENT) {
    if (const auto other = entry_ignoring_case(directory, number)) {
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
  // A file has all its bytes at hand. A FIFO or a device may keep the reader
  // waiting: each read then waits at most the quiet limit for its bytes.
  if (!S_ISREG(st.st_mode)) file.quiet_limit_ = quiet_limit;
  return file;
}

WordFile::WordFile(WordFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), quiet_limit_(other.quiet_limit_) {}

WordFile& WordFile::operator=(WordFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    quiet_limit_ = other.quiet_limit_;
  }
  return *this;
}

WordFile::~WordFile() { close(); }

std::size_t WordFile::read(std::span<std::uint8_t> into) {
  for (;;) {
    if (quiet_limit_) await_bytes(*quiet_limit_);
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR && errno != EAGAIN) raise_file_error(errno, false);
  }
}

// Bytes, the writer's end or an error; silence for the whole limit (a FIFO
// with no writer, or one that never writes) is a device that fails.
void WordFile::await_bytes(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (n > 0) return;
    if (n == 0) console::raise_error(console::err::device_io_error);
    if (errno != EINTR) raise_file_error(errno, false);
  }
}

void WordFile::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace drill
