// bltview [OPTION]... FILE...: shows bulletins as a caller's terminal shows
// them (the colour codes of the BBS packages' dialects, ANSI colours, code
// page 437), as plain text, or writes them as one HTML page. "-" reads
// standard input. Exit 0 when every file was shown, 1 when one could not
// be read (the others are still shown) or for a bad command line.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/info_option.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/host.h"
#include "platform/terminal.h"
#include "tools/bltview/decoder.h"
#include "tools/bltview/dialect.h"
#include "tools/bltview/output.h"
#include "tools/bltview/sauce.h"

namespace {

constexpr const char kUsage[] =
    "Usage: bltview [OPTION]... FILE...\n"
    "Shows bulletins as a caller's terminal shows them: the colour codes of a\n"
    "dialect, ANSI colours and code page 437 characters. \"-\" reads standard\n"
    "input; a file whose name starts with \"-\" is written ./-NAME, or after --.\n"
    "\n"
    "  --dialect NAME   the files' colour codes: auto (the default: by the codes\n"
    "                   a file holds most of), ansi, pcboard (@X1F), wildcat\n"
    "                   (@1F@), synchronet (Ctrl-A), pipe (|15), wwiv (Ctrl-C\n"
    "                   digit) or avatar (Ctrl-V)\n"
    "  --html           write the bulletins as one HTML page to standard output\n"
    "  --title TEXT     the HTML page's title (default: the file's name)\n"
    "  --plain          the text without any colour\n"
    "  --ice            iCE colours: blinking cells get a bright background\n"
    "  --info           name each file's dialect and its SAUCE title, author and\n"
    "                   font instead of showing it\n"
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

// Standard output, written in pieces of some 64 KiB.
struct Output {
  bool failed = false;
  std::string buffer;
  void Write(const std::string& text) {
    buffer += text;
    if (buffer.size() >= kChunk) Flush();
  }
  void Flush() {
    if (!failed && std::fwrite(buffer.data(), 1, buffer.size(), stdout) != buffer.size()) failed = true;
    buffer.clear();
  }
};

const ctv::ProgramInfo kInfo{"bltview", kUsage, ""};

// The whole of one file ("-": standard input); false (with a message)
// when it could not be read to its end, `bytes` then what was read.
bool ReadWholeFile(const std::string& name, std::string& bytes) {
  const bool stdinput = name == "-";
  platform::FileSystem& files = platform::RealFiles();
  int fd = stdinput ? 0 : files.Open(name, O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "bltview: %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  const int err = platform::ReadAll(files, fd, bytes);
  if (err != 0) std::fprintf(stderr, "bltview: %s: %s\n", name.c_str(), std::strerror(err));
  if (!stdinput) files.Close(fd);
  return err == 0;
}

// A file as read: its picture's bytes, its SAUCE record and its dialect.
struct Bulletin {
  std::string name;
  bool ok = true;
  std::string bytes;
  bltview::Sauce sauce;
  bltview::Dialect dialect = bltview::Dialect::kAnsi;
  std::string_view Picture() const { return std::string_view(bytes).substr(0, sauce.dataSize); }
};

Bulletin Load(const std::string& name, std::optional<bltview::Dialect> forced) {
  Bulletin b;
  b.name = name;
  b.ok = ReadWholeFile(name, b.bytes);
  b.sauce = bltview::ReadSauce(b.bytes);
  b.dialect = forced ? *forced : bltview::DetectDialect(b.Picture());
  return b;
}

// A SAUCE field for the terminal, in the locale's character set.
std::string Shown(const std::string& field, const bltview::TerminalStyle& style) {
  bltview::Row row;
  for (char c : field) row.push_back({static_cast<uint8_t>(c), bltview::Decoder::kStartAttribute});
  bltview::TerminalStyle plain = style;
  plain.colour = false;
  std::string line = bltview::TerminalRow(row, plain);
  line.pop_back();
  return line;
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
      .known = {"--html", "-h", "--no-background", "--title", "--dialect", "--plain", "--ice", "--info"},
      .withValue = {"--title", "--dialect"},
      .singleDash = true};
  if (int code = ctv::ReadCommandLine(argc, argv, kInfo, rule, line); code >= 0) return code;
  if (line.Has("-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool html = line.Has("--html");
  const bool info = line.Has("--info");
  const std::vector<std::string>& files = line.operands;
  std::string title = files.size() == 1 ? PageName(files.front()) : "Bulletins";
  std::optional<bltview::Dialect> forced;
  for (const auto& [option, value] : line.options) {
    if (option == "--title") title = value;
    if (option == "--dialect") {
      forced = bltview::DialectNamed(value);
      if (!forced && value != "auto") return ctv::RefuseCommandLine(kInfo, "unknown dialect '" + value + "'");
    }
  }
  if (html && line.Has("--plain")) return ctv::RefuseCommandLine(kInfo, "--plain and --html do not go together");
  if (files.empty()) return ctv::RefuseCommandLine(kInfo, "no file named");

  platform::RealHost host;
  bltview::TerminalStyle style;
  style.colour = !platform::MonochromeDisplay(host) && !line.Has("--plain");
  style.background = !line.Has("--no-background");
  // The terminal gets the locale's character set; the HTML page is UTF-8.
  const std::string charset = platform::LocaleCharset();
  const std::array<std::string, 256> glyphs = platform::Cp437GlyphsIn(charset);
  if (!platform::IsUtf8(charset)) style.glyphs = &glyphs;

  std::vector<Bulletin> bulletins;
  int status = 0;
  bool ice = line.Has("--ice");
  bool anyIce = ice;
  for (const std::string& name : files) {
    bulletins.push_back(Load(name, forced));
    if (!bulletins.back().ok) status = 1;
    anyIce = anyIce || bulletins.back().sauce.iceColours;
  }
  Output out;
  const bool several = files.size() > 1;
  if (info) {
    for (const Bulletin& b : bulletins) {
      if (!b.ok) continue;  // named on standard error: nothing to tell of it
      if (several) out.Write("==> " + b.name + " <==\n");
      out.Write("dialect: " + std::string(bltview::DialectName(b.dialect)) + "\n");
      if (b.sauce.present) {
        out.Write("title: " + Shown(b.sauce.title, style) + "\nauthor: " + Shown(b.sauce.author, style) +
                  "\nfont: " + Shown(b.sauce.font, style) + "\n");
      }
    }
  } else {
    if (html) {
      out.Write(bltview::HtmlBegin(title, anyIce));
      if (line.Has("--title")) out.Write(bltview::HtmlHeading(title));
    }
    for (const Bulletin& b : bulletins) {
      if (html) {
        out.Write(bltview::HtmlSectionBegin(several ? PageName(b.name) : ""));
      } else if (several) {
        out.Write("==> " + b.name + " <==\n");
      }
      bltview::TerminalStyle fileStyle = style;
      fileStyle.ice = ice || b.sauce.iceColours;
      bltview::Decoder decoder(
          [&](const bltview::Row& row) {
            if (html) {
              bltview::AppendHtmlRow(out.buffer, row, fileStyle.ice);
            } else {
              bltview::AppendTerminalRow(out.buffer, row, fileStyle);
            }
            if (out.buffer.size() >= kChunk) out.Flush();
          },
          b.dialect);
      decoder.Feed(b.Picture());
      decoder.Finish();
      if (html) out.Write(bltview::HtmlSectionEnd());
    }
    if (html) out.Write(bltview::HtmlEnd());
  }
  out.Flush();
  if (std::fflush(stdout) != 0 || out.failed) {
    std::fprintf(stderr, "bltview: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}
