/*
 * Turns lines into UTF-8 text and writes them to a descriptor, or holds them back until Flush when
 * that descriptor shows the screen. A descriptor of -1 makes every write do nothing.
 */
#include "platform/error_echo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace platform {

ErrorEcho ErrorEcho::ForStandardError(const Terminal* terminal) {
  // F_GETFD fails on a descriptor that is not open.
  if (fcntl(STDERR_FILENO, F_GETFD) < 0) return ErrorEcho();
  return ErrorEcho(STDERR_FILENO, terminal != nullptr && terminal->SameDevice(STDERR_FILENO));
}

void ErrorEcho::Entry(const std::vector<std::string>& lines) {
  if (EntriesEchoed()) Send(PlainText(lines));
}

void ErrorEcho::Notice(const std::vector<std::string>& lines) {
  if (fd_ < 0) return;
  if (showsScreen_)
    held_ += PlainText(lines);
  else
    Send(PlainText(lines));
}

void ErrorEcho::Flush() {
  std::string text;
  // Emptied before sending, so a second Flush does not repeat the notices.
  text.swap(held_);
  Send(text);
}

void ErrorEcho::Send(const std::string& text) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < text.size()) {
    // A write may take only part of the text; the loop goes on from there.
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;  // nothing more to be done about a standard error that fails
  }
}

std::string PlainText(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    for (char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      // Control bytes become glyphs too: 0x1B is written as an arrow, so no escape sequence
      // reaches a terminal.
      if (byte >= 0x20 && byte < 0x7F)
        out += c;
      else
        out += Cp437ToUtf8(byte);
    }
    out += '\n';
  }
  return out;
}

}  // namespace platform
