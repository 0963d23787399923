// Loaded into the drill by the fault tests (LD_PRELOAD): the Nth memory
// allocation the program makes from main on fails, as it would with memory
// exhausted at that moment (what the C library and the loader allocate
// before main is not counted, and one the terminal library makes passes the
// failure on: a program cannot answer for those). N comes
// from MIRODANE_TEST_FAIL_ALLOCATION; the count of allocations made is
// written at exit to the file MIRODANE_TEST_COUNT_ALLOCATIONS names. It can
// also make the terminal library's newterm fail (below).
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {

std::atomic<bool> counting{false};
std::atomic<long> made{0};
std::atomic<long> failing{-1};
const char* count_file = nullptr;

// True when the allocation is made inside the terminal library, which on a
// failed allocation ends the program itself (status 1 and its own "Out of
// memory") or crashes: nothing the drill can answer for.
bool inside_terminal_library() {
  void* frames[48];
  const int n = backtrace(frames, 48);
  for (int i = 0; i < n; ++i) {
    Dl_info where{};
    if (dladdr(frames[i], &where) == 0 || where.dli_fname == nullptr) continue;
    if (std::strstr(where.dli_fname, "libncurses") != nullptr ||
        std::strstr(where.dli_fname, "libtinfo") != nullptr)
      return true;
  }
  return false;
}

// The Nth allocation fails; one the terminal library makes passes the
// failure on to the next allocation.
//
// With MIRODANE_TEST_FAIL_IN_TERMINAL_LIBRARY set, only the allocations the
// terminal library makes are counted, and the Nth of those fails: what it
// does then (its own "Out of memory" and exit, or a crash inside it) is not
// the drill's to choose, but the terminal must still come back.
bool in_terminal_library_only = false;

bool fails() {
  if (!counting.load()) return false;
  if (in_terminal_library_only) {
    if (!inside_terminal_library()) return false;
    return made.fetch_add(1) + 1 == failing;
  }
  if (made.fetch_add(1) + 1 != failing) return false;
  if (!inside_terminal_library()) return true;
  ++failing;
  return false;
}

void write_count() {
  if (count_file == nullptr) return;
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%ld\n", made.load());
  const int fd = ::open(count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t w = ::write(fd, text, static_cast<std::size_t>(n));
  ::close(fd);
}

using Main = int (*)(int, char**, char**);
Main program_main = nullptr;

int counted_main(int argc, char** argv, char** envp) {
  if (const char* n = std::getenv("MIRODANE_TEST_FAIL_ALLOCATION")) failing = std::strtol(n, nullptr, 10);
  count_file = std::getenv("MIRODANE_TEST_COUNT_ALLOCATIONS");
  in_terminal_library_only = std::getenv("MIRODANE_TEST_FAIL_IN_TERMINAL_LIBRARY") != nullptr;
  if (count_file != nullptr) std::atexit(write_count);
  void* warm[1];
  backtrace(warm, 1);  // its first call loads the unwinder, which allocates
  counting = true;
  return program_main(argc, argv, envp);
}

}  // namespace

// The C library's start calls main through here, so counting starts with main.
extern "C" int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*rtld_fini)(), void* stack_end) {
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  program_main = main;
  return start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

extern "C" void* malloc(std::size_t size) {
  if (fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  if (fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* old, std::size_t size) {
  if (fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(old, size);
}

// With MIRODANE_TEST_FAIL_NEWTERM set, the terminal library's newterm fails
// as it does when memory runs out while it makes the screen: no screen,
// errno ENOMEM, nothing sent to the terminal yet (the alternate screen not
// entered).
extern "C" void* newterm(const char* type, FILE* out, FILE* in) {
  if (std::getenv("MIRODANE_TEST_FAIL_NEWTERM") != nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  using Newterm = void* (*)(const char*, FILE*, FILE*);
  static const auto real = reinterpret_cast<Newterm>(dlsym(RTLD_NEXT, "newterm"));
  return real(type, out, in);
}
