#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr int kColumns = VirtualScreen::kColumns;
constexpr int kCursorReportTimeoutMs = 200;
// A shadow cell whose terminal contents are not known.
constexpr uint32_t kUnknown = 0x10000;

uint32_t Key(const Cell& cell) { return cell.ch | (static_cast<uint32_t>(cell.attr) << 8); }

// "ESC [ ROW ; COL R" somewhere in `reply`: the last such row, or 0.
int ParseCursorReport(const std::string& reply) {
  int found = 0;
  for (std::size_t i = 0; i + 1 < reply.size(); ++i) {
    if (reply[i] != '\x1b' || reply[i + 1] != '[') continue;
    std::size_t j = i + 2;
    int row = 0;
    bool digits = false;
    while (j < reply.size() && reply[j] >= '0' && reply[j] <= '9' && row < 100000) {
      row = row * 10 + (reply[j++] - '0');
      digits = true;
    }
    if (!digits || j >= reply.size() || reply[j++] != ';') continue;
    bool colDigits = false;
    while (j < reply.size() && reply[j] >= '0' && reply[j] <= '9') {
      ++j;
      colDigits = true;
    }
    if (colDigits && j < reply.size() && reply[j] == 'R') found = row;
  }
  return found;
}

// Input modes for the run: typed keys are not echoed (so a Ctrl-C leaves
// no "^C" on the screen); line editing stays, so what was typed ahead
// reaches the shell afterwards. Only the foreground process changes them:
// a background one would be stopped by the terminal.
class TerminalModes {
 public:
  explicit TerminalModes(int fd) : fd_(fd) {
    if (!isatty(fd_) || tcgetpgrp(fd_) != getpgrp() || tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    changed_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }
  ~TerminalModes() { Restore(); }
  void Restore() {
    if (changed_) tcsetattr(fd_, TCSANOW, &saved_);
    changed_ = false;
  }

 private:
  int fd_;
  termios saved_{};
  bool changed_ = false;
};

class TtyTerminal final : public Terminal {
 public:
  TtyTerminal(int fd, bool ownsFd, int rows, int columns, TerminalCapabilities caps)
      : fd_(fd),
        ownsFd_(ownsFd),
        rows_(std::max(rows, 1)),
        columns_(std::max(columns, 1)),
        caps_(std::move(caps)),
        modes_(fd) {}

  ~TtyTerminal() override {
    // A run that ended without Finish must not leave the cursor hidden.
    if (drawn_ && !finished_) Send(caps_.resetAttributes + caps_.showCursor);
    modes_.Restore();
    if (ownsFd_) close(fd_);
  }

  int Rows() override { return rows_; }

  // Opened as /dev/tty, this terminal is the controlling one; a terminal
  // that names a session is the controlling terminal of that session only.
  bool SameDevice(int fd) const override {
    if (!isatty(fd)) return false;
    const pid_t session = tcgetsid(fd);
    return session != -1 && session == tcgetsid(fd_);
  }

  bool ShowsProgress() const override { return caps_.CursorAddressing(); }

  int CursorRow() override {
    if (cursorRow_ == 0) cursorRow_ = AskCursorRow();
    return cursorRow_;
  }

  void Show(VirtualScreen& screen) override {
    out_.clear();
    if (caps_.CursorAddressing())
      Draw(screen);
    else
      NoteTouchedRows(screen);
    Send(out_);
  }

  void Finish(VirtualScreen& screen) override {
    out_.clear();
    if (caps_.CursorAddressing()) {
      Draw(screen);
      out_ += caps_.showCursor + caps_.resetAttributes;
      termRow_ = 0;  // place the cursor even when it seems to stand there
      MoveTo(screen.Row(), screen.Column());
      cursorShown_ = true;
      attr_ = -1;
    } else {
      NoteTouchedRows(screen);
      WritePlainRows(screen);
    }
    Send(out_);
    modes_.Restore();
    finished_ = true;
  }

 private:
  void Draw(VirtualScreen& screen) {
    const int rows = screen.Rows();
    if (shadow_.size() != static_cast<std::size_t>(rows) * kColumns) {
      shadow_.assign(static_cast<std::size_t>(rows) * kColumns, kUnknown);
    }
    start_ = screen.StartAttribute();
    const std::size_t width = static_cast<std::size_t>(std::min(columns_, kColumns));

    if (int scrolls = std::min(screen.TakeScrolls(), rows); scrolls > 0) {
      // Line feeds on the bottom row; the new rows are blanks in the
      // terminal's default colours, that is the start attribute.
      SetAttribute(start_);
      MoveTo(rows, 1);
      out_.append(static_cast<std::size_t>(scrolls), '\n');
      termRow_ = 0;
      std::size_t shift = static_cast<std::size_t>(scrolls) * kColumns;
      std::move(shadow_.begin() + shift, shadow_.end(), shadow_.begin());
      std::fill(shadow_.end() - shift, shadow_.end(), Key(Cell{' ', start_}));
    }

    for (int row = 1; row <= rows; ++row) {
      if (!screen.TakeRowChanged(row)) continue;
      uint32_t* shadowRow = &shadow_[static_cast<std::size_t>(row - 1) * kColumns];
      for (std::size_t i = 0; i < width; ++i) {
        const Cell& cell = screen.At(static_cast<int>(i) + 1, row);
        if (shadowRow[i] == Key(cell)) continue;
        MoveTo(row, static_cast<int>(i) + 1);
        SetAttribute(cell.attr);
        out_ += Cp437ToUtf8(cell.ch);
        shadowRow[i] = Key(cell);
        // Past the terminal's last column the cursor position is unsure.
        if (++termCol_ > columns_) termRow_ = 0;
      }
    }

    const bool drawing = !out_.empty();
    if (drawing && cursorShown_) {
      out_.insert(0, caps_.hideCursor);  // no cursor flicker while drawing
      cursorShown_ = false;
    }
    MoveTo(screen.Row(), std::min(screen.Column(), columns_));
    if (screen.CursorVisible() != cursorShown_) {
      cursorShown_ = screen.CursorVisible();
      out_ += cursorShown_ ? caps_.showCursor : caps_.hideCursor;
    }
    if (drawing) drawn_ = true;
  }

  // Without cursor addressing nothing is drawn during the run; the rows
  // the program wrote are kept track of (they move up with every scroll).
  void NoteTouchedRows(VirtualScreen& screen) {
    const std::size_t rows = static_cast<std::size_t>(screen.Rows());
    touched_.resize(rows, false);
    std::size_t scrolls = std::min(static_cast<std::size_t>(screen.TakeScrolls()), rows);
    touched_.erase(touched_.begin(), touched_.begin() + static_cast<std::ptrdiff_t>(scrolls));
    touched_.resize(rows, false);
    for (std::size_t row = 1; row <= rows; ++row)
      if (screen.TakeRowChanged(static_cast<int>(row))) touched_[row - 1] = true;
  }

  // The final screen as plain text: the rows the program wrote, from the
  // first to the last that is not blank, without trailing blanks.
  void WritePlainRows(VirtualScreen& screen) {
    std::vector<std::string> lines;
    std::size_t last = 0;  // lines up to here are kept
    for (int row = 1; row <= screen.Rows(); ++row) {
      if (!touched_[static_cast<std::size_t>(row - 1)]) continue;
      std::string text = screen.RowText(row);
      text.erase(text.find_last_not_of(' ') + 1);
      if (text.empty() && lines.empty()) continue;
      std::string line;
      for (char c : text) line += Cp437ToUtf8(static_cast<uint8_t>(c));
      lines.push_back(line);
      if (!text.empty()) last = lines.size();
    }
    for (std::size_t i = 0; i < last; ++i) out_ += lines[i] + '\n';
  }

  void MoveTo(int row, int col) {
    if (row == termRow_ && col == termCol_) return;
    out_ += caps_.MoveTo(row, col);
    termRow_ = row;
    termCol_ = col;
  }

  void SetAttribute(uint8_t attr) {
    if (attr == attr_) return;
    attr_ = attr;
    out_ += caps_.Attribute(attr, start_);
  }

  // Writes everything; a terminal that fails (hung up) is given up.
  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (!broken_ && done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 100);
      } else {
        broken_ = true;
      }
    }
  }

  // The terminal's cursor report in raw mode, the answer awaited a short
  // while; the bottom row without one, and without a report to ask for.
  // Only the foreground process asks: a background one would be stopped by
  // the terminal.
  int AskCursorRow() {
    if (caps_.cursorReport.empty() || !caps_.CursorAddressing()) return rows_;
    if (!isatty(fd_) || tcgetpgrp(fd_) != getpgrp()) return rows_;
    termios saved{};
    if (tcgetattr(fd_, &saved) != 0) return rows_;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) return rows_;
    Send(caps_.cursorReport);
    std::string reply;
    int row = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorReportTimeoutMs);
    while (row == 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buf[64];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
      if (reply.size() > 4096) reply.erase(0, reply.size() - 64);
      row = ParseCursorReport(reply);
    }
    tcsetattr(fd_, TCSANOW, &saved);
    return row == 0 ? rows_ : std::clamp(row, 1, rows_);
  }

  int fd_;
  bool ownsFd_;
  int rows_;
  int columns_;
  TerminalCapabilities caps_;
  TerminalModes modes_;
  int cursorRow_ = 0;             // 0: not asked yet
  std::vector<uint32_t> shadow_;  // what the terminal shows, Key() per cell
  std::vector<bool> touched_;     // without cursor addressing: rows written
  std::string out_;
  uint8_t start_ = 0x07;
  int attr_ = -1;    // the attribute whose sequence is in effect; -1 unknown
  int termRow_ = 0;  // where the terminal's cursor stands; row 0 unknown
  int termCol_ = 0;
  bool cursorShown_ = true;
  bool drawn_ = false;
  bool finished_ = false;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<Terminal> OpenControllingTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  winsize size{};
  int rows = 25;
  int columns = kColumns;
  if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_row > 0) rows = size.ws_row;
    if (size.ws_col > 0) columns = size.ws_col;
  }
  const char* term = std::getenv("TERM");
  return std::make_unique<TtyTerminal>(fd, true, rows, columns,
                                       LookUpTerminal(term ? std::optional<std::string>(term) : std::nullopt));
}

std::unique_ptr<Terminal> MakeTerminalOnFd(int fd, int rows, TerminalCapabilities caps) {
  return std::make_unique<TtyTerminal>(fd, false, rows, kColumns, std::move(caps));
}

bool MonochromeDisplay(Host& host) {
  if (host.GetEnv("NO_COLOR")) return true;
  return !LookUpTerminal(host.GetEnv("TERM")).Colour();
}

}  // namespace platform
