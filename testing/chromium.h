// For tests: a page as headless Chromium draws it, read back as pixels.
#pragma once

#include <stdexcept>
#include <string>

#include "testing/e2e_support.h"
#include "testing/png_image.h"
#include "testing/test_dir.h"

namespace ctv::testing {

// The page `name` in `dir` as /usr/bin/chromium draws it in a window of
// `width` by `height` pixels; throws when Chromium fails.
inline png::Image ChromiumScreenshot(const platform::TestDir& dir, const std::string& name, int width, int height) {
  e2e::Spawn s;
  s.argv = {"/usr/bin/chromium",
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--hide-scrollbars",
            "--force-device-scale-factor=1",
            "--user-data-dir=" + dir.Path("profile"),
            "--screenshot=" + dir.Path("shot.png"),
            "--window-size=" + std::to_string(width) + "," + std::to_string(height),
            "file://" + dir.Path(name)};
  s.env = {"HOME=" + dir.path(), "PATH=/usr/bin:/bin"};
  s.cwd = dir.path();
  s.stderrPath = dir.Path("chromium.err");
  if (e2e::Run(s, 60000).exitCode != 0)
    throw std::runtime_error("chromium: " + e2e::ReadFileOrEmpty(dir.Path("chromium.err")));
  return png::DecodePng(e2e::ReadFileOrEmpty(dir.Path("shot.png")));
}

}  // namespace ctv::testing
