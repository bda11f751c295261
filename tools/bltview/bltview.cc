// bltview [OPTION]... FILE...: shows bulletins as a caller's terminal shows
// them ("@X" codes, ANSI colours, code page 437), or writes them as one
// HTML page. "-" reads standard input. Exit 0 when every file was shown,
// 1 when one could not be read (the others are still shown) or for a bad
// command line.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/info_option.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/host.h"
#include "platform/terminal.h"
#include "tools/bltview/decoder.h"
#include "tools/bltview/output.h"

namespace {

constexpr const char kUsage[] =
    "Usage: bltview [OPTION]... FILE...\n"
    "Shows bulletins as a caller's terminal shows them: \"@X\" colour codes,\n"
    "ANSI colours and code page 437 characters. \"-\" reads standard input; a file\n"
    "whose name starts with \"-\" is written ./-NAME, or after --.\n"
    "\n"
    "  --html           write the bulletins as one HTML page to standard output\n"
    "  --title TEXT     the HTML page's title (default: the file's name)\n"
    "  --no-background  leave the terminal's own background where the bulletin\n"
    "                   does not set one (the default sets every coloured cell's)\n"
    "  -h, --help       show this text\n"
    "  --version        show the version\n"
    "\n"
    "Line-drawing characters follow the locale's character set (LANG, LC_ALL):\n"
    "UTF-8, or ASCII stand-ins where it has none. NO_COLOR or TERM=dumb: no colour.\n"
    "Exit status: 0 every file shown; 1 a file could not be read (the others are\n"
    "still shown), standard output could not be written, or a bad command line.\n"
    "See bltview(1).\n";

constexpr std::size_t kChunk = 64 * 1024;

struct Output {
  bool failed = false;
  void Write(const std::string& text) {
    if (failed) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) failed = true;
  }
};

const ctv::ProgramInfo kInfo{"bltview", kUsage, ""};

// Shows one file; false (with a message) when it could not be read to its
// end. What was read before a failure is shown.
bool ShowFile(const std::string& name, bool html, const bltview::TerminalStyle& style, Output& out) {
  const bool stdinput = name == "-";
  platform::FileSystem& files = platform::RealFiles();
  int fd = stdinput ? 0 : files.Open(name, O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "bltview: %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  bltview::Decoder decoder(
      [&](const bltview::Row& row) { out.Write(html ? bltview::HtmlRow(row) : bltview::TerminalRow(row, style)); });
  std::vector<char> buf(kChunk);
  bool ok = true;
  for (;;) {
    ssize_t n = files.Read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "bltview: %s: %s\n", name.c_str(), std::strerror(errno));
      ok = false;
      break;
    }
    if (n == 0 || out.failed) break;
    decoder.Feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  decoder.Finish();
  if (!stdinput) files.Close(fd);
  return ok;
}

// What the HTML page calls a file: its name without the directories (a
// public page shows nothing of the host's paths).
std::string PageName(const std::string& name) {
  if (name == "-") return "standard input";
  std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  ctv::CommandLine line;
  const ctv::OptionRule rule{
      .known = {"--html", "-h", "--no-background", "--title"}, .withValue = {"--title"}, .singleDash = true};
  if (int code = ctv::ReadCommandLine(argc, argv, kInfo, rule, line); code >= 0) return code;
  if (line.Has("-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool html = line.Has("--html");
  const std::vector<std::string>& files = line.operands;
  if (files.empty()) return ctv::RefuseCommandLine(kInfo, "no file named");

  std::string title = files.size() == 1 ? PageName(files.front()) : "Bulletins";
  for (const auto& [option, value] : line.options)
    if (option == "--title") title = value;

  platform::RealHost host;
  bltview::TerminalStyle style;
  style.colour = !platform::MonochromeDisplay(host);
  style.background = !line.Has("--no-background");
  // The terminal gets the locale's character set; the HTML page is UTF-8.
  const std::string charset = platform::LocaleCharset();
  const std::array<std::string, 256> glyphs = platform::Cp437GlyphsIn(charset);
  if (!platform::IsUtf8(charset)) style.glyphs = &glyphs;
  Output out;
  int status = 0;
  if (html) {
    out.Write(bltview::HtmlBegin(title));
    if (line.Has("--title")) out.Write(bltview::HtmlHeading(title));
  }
  for (const std::string& name : files) {
    const bool several = files.size() > 1;
    if (html) {
      out.Write(bltview::HtmlSectionBegin(several ? PageName(name) : ""));
    } else if (several) {
      out.Write("==> " + name + " <==\n");
    }
    if (!ShowFile(name, html, style, out)) status = 1;
    if (html) out.Write(bltview::HtmlSectionEnd());
  }
  if (html) out.Write(bltview::HtmlEnd());
  if (std::fflush(stdout) != 0 || out.failed) {
    std::fprintf(stderr, "bltview: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}
