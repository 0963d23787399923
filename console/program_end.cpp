// The end of the program: exit hooks, the normal end, the error stop with its
// report and key prompt, and the exit status.
#include "console/console.h"

#include <string_view>
#include <utility>

#include "console/error_table.h"

namespace console {
namespace {

constexpr std::string_view crlf = "\r\n";
constexpr std::string_view module_name = "MIRODANE";
constexpr std::string_view key_prompt_text = "Hit any key to return to system";

// Keys typed while the prompt appears are thrown away, so a key still held from
// the drill does not dismiss the report. The pause ends after this long with no
// new key, and gives up waiting for quiet after a few rounds.
constexpr std::chrono::milliseconds prompt_pause{300};
constexpr int prompt_pause_rounds = 10;

// A stable 16-bit number for a source file: FNV-1a of its base name, folded.
std::uint16_t file_number(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t h = 2166136261u;
  for (unsigned char c : path) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<std::uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

void append_hex4(std::string& out, std::uint16_t v) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
}

}  // namespace

void Console::add_exit_hook(std::function<void()> hook) { exit_hooks_.push_back(std::move(hook)); }

void Console::set_music_wait(std::function<void()> wait_until_silent) {
  music_wait_ = std::move(wait_until_silent);
}

void Console::run_exit_hooks() {
  // Each hook runs once, however the end was reached.
  auto hooks = std::move(exit_hooks_);
  exit_hooks_.clear();
  for (auto& hook : hooks) hook();
}

void Console::key_prompt() {
  put_report_text(crlf);
  put_report_text(key_prompt_text);
  flush();
  for (int round = 0; round < prompt_pause_rounds; ++round) {
    std::size_t before = type_ahead_.size();
    keys_->wait(type_ahead_, prompt_pause);
    if (type_ahead_.size() == before) break;
  }
  type_ahead_.clear();
  // Any key at all goes on, and so does the end of input.
  if (keys_->wait(type_ahead_, wait_forever) && !type_ahead_.empty()) type_ahead_.pop_front();
  put_report_text(crlf);
}

int Console::end_program() {
  error_code_ = 0;
  run_exit_hooks();
  flush();
  return 0;
}

int Console::error_stop(const RuntimeError& error) {
  if (error.code() == 0) return end_program();
  error_code_ = error.code();
  put_report_text(report(error));
  run_exit_hooks();
  bool prompt = error_code_ < first_startup_error && keys_->is_console() && !redirected() &&
                display_ != nullptr;
  if (prompt) key_prompt();
  flush();
  return exit_status_for(error_code_);
}

std::string Console::report(const RuntimeError& error) {
  std::uint16_t code = error.code();
  const ErrorEntry& entry = error_entry(code);
  std::string out(crlf);
  if ((code >> 8) == low_level_class && !entry.code_text.empty()) {
    out += "run-time error ";
    out += entry.code_text;
    out += crlf;
    out += entry.text;
    out += crlf;
    return out;
  }
  out += entry.text;
  if (code < first_startup_error) {
    out += " in ";
    out += "module ";
    out += module_name;
    out += " at address ";
    append_hex4(out, file_number(error.where().file_name()));
    out += ':';
    append_hex4(out, static_cast<std::uint16_t>(error.where().line()));
  }
  out += crlf;
  return out;
}

int exit_status_for(std::uint16_t code) {
  if (code == 0) return 0;
  if (code <= 0xFF) return code;
  return 255;
}

}  // namespace console
