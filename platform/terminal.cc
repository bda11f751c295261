#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace platform {
namespace {

// PC colour numbers 0-7 to ANSI colour numbers.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR sequence for a PC text attribute. Light grey on black, the
// console's normal attribute, is the terminal's own default colours.
std::string Sgr(uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "\x1B[0";
  if (attr & 0x80) s += ";5";
  if (fg != 7) s += ";" + std::to_string(fg >= 8 ? 90 + kAnsiColour[fg - 8] : 30 + kAnsiColour[fg]);
  if (bg != 0) s += ";" + std::to_string(40 + kAnsiColour[bg]);
  return s + "m";
}

class TtyTerminal : public Terminal {
 public:
  explicit TtyTerminal(int fd) : fd_(fd) {}
  ~TtyTerminal() override { ::close(fd_); }

  int Rows() override {
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
    return 25;
  }

  int CursorRow() override {
    int rows = Rows();
    termios saved{};
    if (tcgetattr(fd_, &saved) != 0) return rows;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &raw);
    Put("\x1B[6n");
    std::string answer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (answer.find('R') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[32];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
    tcsetattr(fd_, TCSANOW, &saved);
    int row = 0, col = 0;
    std::size_t esc = answer.rfind("\x1B[");
    if (esc != std::string::npos && std::sscanf(answer.c_str() + esc, "\x1B[%d;%dR", &row, &col) == 2 &&
        row >= 1 && row <= rows)
      return row;
    return rows;
  }

  void Show(VirtualScreen& screen) override {
    std::string out;
    const int rows = screen.Rows();
    // Scroll the terminal as the virtual screen scrolled, so that what
    // stood above moves up as it would on a console.
    int scrolls = std::min(screen.TakeScrolls(), rows);
    if (scrolls > 0) {
      out += "\x1B[0m\x1B[" + std::to_string(rows) + ";1H";
      out.append(static_cast<std::size_t>(scrolls), '\n');
      lastAttr_ = -1;
    }
    for (int r = 1; r <= rows; ++r) {
      if (!screen.TakeRowChanged(r)) continue;
      out += "\x1B[" + std::to_string(r) + ";1H";
      for (int c = 1; c <= VirtualScreen::kColumns; ++c) {
        const Cell& cell = screen.At(c, r);
        if (cell.attr != lastAttr_) {
          out += Sgr(cell.attr);
          lastAttr_ = cell.attr;
        }
        out += Cp437ToUtf8(cell.ch);
      }
    }
    out += "\x1B[" + std::to_string(screen.Row()) + ";" +
           std::to_string(std::min(screen.Column(), VirtualScreen::kColumns)) + "H";
    if (screen.CursorVisible() != cursorShown_ || first_) {
      out += screen.CursorVisible() ? "\x1B[?25h" : "\x1B[?25l";
      cursorShown_ = screen.CursorVisible();
      first_ = false;
    }
    Put(out);
  }

  void Finish(VirtualScreen& screen) override {
    Show(screen);
    Put("\x1B[0m\x1B[?25h");
  }

 private:
  void Put(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
      if (n <= 0) return;  // a terminal that is gone shows nothing
      done += static_cast<std::size_t>(n);
    }
  }

  int fd_;
  int lastAttr_ = -1;
  bool cursorShown_ = true;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<Terminal> OpenControllingTerminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!isatty(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TtyTerminal>(fd);
}

bool MonochromeDisplay(Host& host) {
  if (host.GetEnv("NO_COLOR")) return true;
  std::optional<std::string> term = host.GetEnv("TERM");
  return !term || term->empty() || *term == "dumb";
}

}  // namespace platform
