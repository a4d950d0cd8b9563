// Index: Fixture, Demo mode, Opening a file, The side panel, The README picture.
//
// The windowed tier: the real program under Xvfb (Mesa's software OpenGL), in
// demo mode with folders of its own, drawing a few frames, writing a
// screenshot and closing. Checks the exit status, the log file, the settings
// storage and a few pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/window_icon.h"
#include "platform/child_process.h"
#include "platform/storage_file.h"
#include "support/temp_dir.h"

namespace quorvil {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// [SECTION] Fixture

struct ProgramRun {
  ProcessOutput output;
  fs::path screenshot;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Windowed : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    xvfb_ = find_program("xvfb-run", path != nullptr ? path : "/usr/bin:/bin");
    if (!xvfb_) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
    env_ = find_program("env", path != nullptr ? path : "/usr/bin:/bin");
    ASSERT_TRUE(env_.has_value());
  }

  ProgramRun run(const std::string& name, int frames, std::vector<std::string> extra_env = {},
                 std::vector<std::string> args = {}) {
    ProgramRun r;
    r.screenshot = dir_ / (name + ".png");
    // The runner's own kubeconfig never reaches the program.
    std::vector<std::string> argv{env_->string(),
                                  "-u",
                                  "KUBECONFIG",
                                  "HOME=" + (dir_ / "home").string(),
                                  "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                  "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                  "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                                  "QUORVIL_LOG=info",
                                  "LIBGL_ALWAYS_SOFTWARE=1",
                                  "QUORVIL_SCREENSHOT=" + r.screenshot.string(),
                                  "QUORVIL_EXIT_AFTER_FRAMES=" + std::to_string(frames)};
    if (demo_) argv.push_back("QUORVIL_DEMO=1");
    argv.insert(argv.end(), extra_env.begin(), extra_env.end());
    argv.insert(argv.end(),
                {xvfb_->string(), "-a", "-s", "-screen 0 1920x1080x24", QUORVIL_PROGRAM});
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = run_process(argv);
    EXPECT_TRUE(out.ok());
    if (out) r.output = std::move(out).value();
    return r;
  }

  std::vector<fs::path> log_files() const {
    std::vector<fs::path> out;
    const fs::path logs = dir_ / "data" / "quorvil" / "logs";
    if (!fs::exists(logs)) return out;
    for (const auto& e : fs::directory_iterator(logs)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir dir_;
  std::optional<fs::path> xvfb_, env_;
  bool demo_ = true;  // start in demo mode
};

// [SECTION] Demo mode

TEST_F(Windowed, DemoModeStartsDrawsAndKeepsItsSettings) {
  ProgramRun first = run("first", 12);
  ASSERT_EQ(first.output.exit_code, 0) << first.output.err << first.output.out;

  // The log file: one for this start, with the start's records.
  auto logs = log_files();
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = read_file(logs[0]);
  EXPECT_NE(log.find("INFO [quorvil::demo_svc]"), std::string::npos) << log;
  EXPECT_NE(log.find("Demo mode activated - using synthetic Kubernetes data"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Screenshot written to"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

  // The screenshot: the window's size, light panels, the heading in the middle.
  std::ifstream png_in(first.screenshot, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(png_in)), std::istreambuf_iterator<char>());
  auto image = decode_png(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  ASSERT_TRUE(image.ok());
  ASSERT_EQ(image->width, 1600);
  ASSERT_EQ(image->height, 800);
  const auto pixel = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 1600 + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{image->rgba[at], image->rgba[at + 1], image->rgba[at + 2]};
  };
  EXPECT_EQ(pixel(1500, 700), (std::array<int, 3>{248, 248, 248}));  // central panel fill
  EXPECT_EQ(pixel(200, 700), (std::array<int, 3>{248, 248, 248}));   // side panel fill
  int dark_in_middle = 0;  // the heading "No logs loaded", centred in the central panel
  for (int y = 380; y < 440; ++y) {
    for (int x = 850; x < 1150; ++x) dark_in_middle += pixel(x, y)[0] < 120 ? 1 : 0;
  }
  EXPECT_GT(dark_in_middle, 100);

  // The storage keeps the settings and the window's place.
  auto storage = decode_storage(read_file(dir_ / "data" / "quorvil" / "app.storage"));
  ASSERT_TRUE(storage.has_value());
  EXPECT_EQ(storage->count("config"), 1u);
  EXPECT_EQ(storage->count("window"), 1u);

  // A second start writes a log file of its own and finds its settings again.
  ProgramRun second = run("second", 4);
  ASSERT_EQ(second.output.exit_code, 0) << second.output.err;
  EXPECT_EQ(log_files().size(), 2u);
  EXPECT_EQ(read_file(logs[0]), log);  // the first start's file is left as it was
}

// [SECTION] Opening a file

TEST_F(Windowed, AFileOnTheCommandLineOpensATabWithItsRows) {
  const fs::path file = dir_ / "small.log";
  {
    std::ofstream out(file);
    for (int i = 0; i < 40; ++i) {
      out << "2024-05-01T10:00:" << (i < 10 ? "0" : "") << i
          << ".000Z INFO request handled in 12 ms path=/api/v1/orders/" << i << "\n";
    }
  }
  ProgramRun r = run("file", 90, {}, {file.string()});
  ASSERT_EQ(r.output.exit_code, 0) << r.output.err << r.output.out;
  auto logs = log_files();
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = read_file(logs[0]);
  EXPECT_NE(log.find("Loading log from path: " + file.string()), std::string::npos) << log;
  EXPECT_EQ(log.find("Could not load log stream"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

  std::ifstream png_in(r.screenshot, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(png_in)), std::istreambuf_iterator<char>());
  auto image = decode_png(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  ASSERT_TRUE(image.ok());
  const auto dark_pixels = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * image->width + x) * 4;
        n += image->rgba[at] < 120 ? 1 : 0;
      }
    }
    return n;
  };
  // Rows of text fill the upper part of the tab; "No logs loaded" is gone from the middle.
  EXPECT_GT(dark_pixels(420, 1600, 60, 400), 2000);
}

// [SECTION] The side panel

TEST_F(Windowed, PickingANamespaceAndTwoPodsOpensAFilledTab) {
  // The demo cluster's namespace and two of its pods, clicked as a user would; each
  // step waits for its widget, and the program closes when the rows are drawn.
  const fs::path script = dir_ / "load_pods.script";
  {
    std::ofstream out(script);
    out << "click checkbox production\n"
           "click checkbox api-server-7d9f8b5c4-xk2p9\n"
           "click checkbox web-frontend-6c5d4b3a2-r7t9w\n"
           "click button Load logs\n"
           "count line_number 10\n";
  }
  ProgramRun r = run("pods", 3000, {"QUORVIL_UI_SCRIPT=" + script.string()});
  ASSERT_EQ(r.output.exit_code, 0) << r.output.err << r.output.out;
  auto logs = log_files();
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = read_file(logs[0]);
  EXPECT_NE(log.find("UI script done"), std::string::npos) << log;
  EXPECT_EQ(log.find("UI script stopped"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

  std::ifstream png_in(r.screenshot, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(png_in)), std::istreambuf_iterator<char>());
  auto image = decode_png(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  ASSERT_TRUE(image.ok());
  int dark = 0;  // text of the tab's rows, right of the side panel
  for (int y = 80; y < 700; ++y) {
    for (int x = 420; x < 1600; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * image->width + x) * 4;
      dark += image->rgba[at] < 120 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 2000);
}

TEST_F(Windowed, WithoutAKubeconfigTheSidePanelSaysWhyAndHowToGoOn) {
  // A fresh home without ~/.kube and no KUBECONFIG: the Context pane must show its
  // note, which the script waits for; the program closes once it is drawn.
  demo_ = false;
  const fs::path script = dir_ / "no_kubeconfig.script";
  {
    std::ofstream out(script);
    out << "wait text No kubeconfig could be used\n";
  }
  ProgramRun r = run("no_kubeconfig", 600, {"QUORVIL_UI_SCRIPT=" + script.string()});
  ASSERT_EQ(r.output.exit_code, 0) << r.output.err << r.output.out;
  auto logs = log_files();
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = read_file(logs[0]);
  EXPECT_NE(log.find("UI script done"), std::string::npos) << log;
  EXPECT_NE(log.find("WARN [quorvil::namespace_list_view]"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not read the kubeconfig"), std::string::npos) << log;
  EXPECT_NE(log.find((dir_ / "home" / ".kube" / "config").string()), std::string::npos) << log;
}

// [SECTION] The README picture

// The README's picture (`make screenshot`): a tab of demo pods with both
// built-in searches applied, their highlights in the searches' colours.
TEST_F(Windowed, TheReadmePictureShowsATabWithItsSearchesHighlighted) {
  const fs::path picture = dir_ / "demo.png";
  auto out = run_process({env_->string(), "LIBGL_ALWAYS_SOFTWARE=1", xvfb_->string(), "-a", "-s",
                          "-screen 0 1920x1080x24", QUORVIL_SCREENSHOT_PROGRAM, picture.string()});
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->exit_code, 0) << out->err << out->out;

  std::ifstream png_in(picture, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(png_in)), std::istreambuf_iterator<char>());
  auto image = decode_png(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  ASSERT_TRUE(image.ok());
  ASSERT_EQ(image->width, 1600);
  ASSERT_EQ(image->height, 900);
  // Rows of "Errors" (233, 64, 64) and "Warnings" (255, 136, 68): the demo's
  // lines are random, but a screen of them without either is not.
  int highlighted = 0;
  for (std::size_t at = 0; at + 3 < image->rgba.size(); at += 4) {
    const int r = image->rgba[at], g = image->rgba[at + 1], b = image->rgba[at + 2];
    highlighted += (r == 233 && g == 64 && b == 64) || (r == 255 && g == 136 && b == 68) ? 1 : 0;
  }
  EXPECT_GT(highlighted, 2000);
}

}  // namespace
}  // namespace quorvil
