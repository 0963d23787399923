// The floor for the drill's start-up figures: an ncurses program alone that
// opens the screen the same way, draws the card's top left corner where the
// drill draws it and waits for a key. No sound library, no word list.
#include <curses.h>

#include <clocale>
#include <cstdio>

int main() {
  std::setlocale(LC_ALL, "");
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return 1;
  SCREEN* screen = newterm(nullptr, tty, tty);
  if (screen == nullptr) return 1;
  set_term(screen);
  raw();
  noecho();
  curs_set(0);
  // Row 10, column 7 of the 40-column screen centred in the terminal.
  const int top = (LINES - 25) / 2 > 0 ? (LINES - 25) / 2 : 0;
  const int left = (COLS - 40) / 2 > 0 ? (COLS - 40) / 2 : 0;
  mvaddwstr(top + 9, left + 6, L"\u2554");
  refresh();
  getch();
  endwin();
  return 0;
}
