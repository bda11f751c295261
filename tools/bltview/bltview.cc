// bltview [--html] FILE...: shows bulletins as a caller's terminal shows
// them ("@X" codes, ANSI colours, code page 437), or writes them as one
// HTML page. "-" reads standard input. Exit 0 when every file was shown,
// 1 when one could not be read (the others are still shown), 2 for a bad
// command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/info_option.h"
#include "platform/host.h"
#include "platform/terminal.h"
#include "tools/bltview/decoder.h"
#include "tools/bltview/output.h"

namespace {

constexpr const char* kUsage =
    "usage: bltview [--html] FILE...\n"
    "Shows bulletins as a caller's terminal shows them: \"@X\" colour codes,\n"
    "ANSI colours and code page 437 characters. With --html, writes them as\n"
    "one HTML page to standard output. \"-\" reads standard input.\n";

constexpr std::size_t kChunk = 64 * 1024;

struct Output {
  bool failed = false;
  void Write(const std::string& text) {
    if (failed) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) failed = true;
  }
};

int Usage(const char* problem) {
  std::fprintf(stderr, "bltview: %s\n%s", problem, kUsage);
  return 2;
}

// Shows one file; false (with a message) when it could not be read to its
// end. What was read before a failure is shown.
bool ShowFile(const std::string& name, bool html, bool colour, Output& out) {
  const bool stdinput = name == "-";
  int fd = stdinput ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "bltview: %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  bltview::Decoder decoder([&](const bltview::Row& row) {
    out.Write(html ? bltview::HtmlRow(row) : bltview::TerminalRow(row, colour));
  });
  std::vector<char> buf(kChunk);
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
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
  if (!stdinput) close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = ctv::AnswerInfoOption(argc, argv, "bltview", kUsage); code >= 0) return code;
  bool html = false;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--html") {
      html = true;
    } else if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return Usage("no file named");

  platform::RealHost host;
  const bool colour = !platform::MonochromeDisplay(host);
  Output out;
  int status = 0;
  if (html) out.Write(bltview::HtmlBegin(files.size() == 1 ? files.front() : "Bulletins"));
  for (const std::string& name : files) {
    const bool several = files.size() > 1;
    if (html) {
      out.Write(bltview::HtmlSectionBegin(several ? name : ""));
    } else if (several) {
      out.Write("==> " + name + " <==\n");
    }
    if (!ShowFile(name, html, colour, out)) status = 1;
    if (html) out.Write(bltview::HtmlSectionEnd());
  }
  if (html) out.Write(bltview::HtmlEnd());
  if (std::fflush(stdout) != 0 || out.failed) {
    std::fprintf(stderr, "bltview: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}
