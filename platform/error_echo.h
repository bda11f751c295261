// Standard error as a second account of every failure, so that a run that
// nobody watches (cron, systemd, a redirect) is still heard: the entries of
// the error log and the exit report are echoed there as plain text (one
// line each, code page 437 shown as UTF-8, LF line ends). When standard
// error is the terminal that shows the screen, the screen is that account
// and entries are not echoed; only notices are, after the final screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Terminal;

class ErrorEcho {
 public:
  ErrorEcho() = default;  // echoes nothing
  // Echoes to `fd` (left open); `fdShowsScreen`: it is the screen's terminal.
  ErrorEcho(int fd, bool fdShowsScreen) : fd_(fd), showsScreen_(fdShowsScreen) {}

  // Standard error of this process, told apart from `terminal` (may be
  // null); nothing at all when standard error is not open.
  static ErrorEcho ForStandardError(const Terminal* terminal);

  // An entry of the error log or the exit report: written at once, unless
  // standard error shows the screen.
  void Entry(const std::vector<std::string>& lines);
  // What must be heard even at a terminal (an error log that could not be
  // written, and its entry): written at once, or after the final screen
  // when standard error shows the screen.
  void Notice(const std::vector<std::string>& lines);
  bool EntriesEchoed() const { return fd_ >= 0 && !showsScreen_; }
  // After the final screen: writes the notices held back.
  void Flush();

 private:
  void Send(const std::string& text);

  int fd_ = -1;
  bool showsScreen_ = false;
  std::string held_;
};

// The lines as plain text: bytes outside printable ASCII shown as their
// code page 437 characters in UTF-8, each line ended by LF.
std::string PlainText(const std::vector<std::string>& lines);

}  // namespace platform
