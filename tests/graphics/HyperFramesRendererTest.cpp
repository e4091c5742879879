#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "kestrane/graphics/HyperFramesRenderer.hpp"
#include "platform/MediaFixtures.hpp"

using namespace kestrane;
namespace fs = std::filesystem;
namespace kt = kestrane::testing;
using Strings = std::vector<std::string>;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HyperFramesRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch.path() / "frames");
    kt::make("ffmpeg -v error -f lavfi -i testsrc=s=64x36:r=30:d=1 -frames:v 3 '" +
             (scratch.path() / "frames/f%d.png").string() + "'");
    kt::writeFile(scratch.file("gsap.js"), "/* gsap */");
    if (const char* home = std::getenv("HOME")) oldHome = home;
    setenv("HOME", scratch.path().c_str(), 1);
    fakeMode("");
    for (const char* name : {"ANTHROPIC_API_KEY", "GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY", "DB_PASSWORD",
                             "SSH_AUTH_SOCK", "npm_config__authToken"})
      setenv(name, "a-secret", 1);
    setenv("HYPERFRAMES_BROWSER_PATH", "/usr/bin/chromium", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    settings.workRoot = scratch.path() / "work";
    settings.npx = fs::path(KESTRANE_SOURCE_DIR) / "tests/fakes/fake_npx.sh";
    settings.gsapScript = scratch.path() / "gsap.js";
    idea.name = "Retention curve";
    idea.placementSeconds = 83.4;
    idea.durationSeconds = 0.1;  // three frames at 30 fps
    idea.kind = GraphicKind::alphaOverlay;
  }
  void TearDown() override {
    for (const char* name : {"ANTHROPIC_API_KEY", "GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY", "DB_PASSWORD",
                             "SSH_AUTH_SOCK", "npm_config__authToken", "HYPERFRAMES_BROWSER_PATH", "LC_ALL"})
      unsetenv(name);
    setenv("HOME", oldHome.c_str(), 1);
  }
  // The fake toolchain reads its settings from the home folder: its environment is filtered.
  void fakeMode(const std::string& mode) {
    kt::writeFile(scratch.file(".fake-npx"), "FAKE_NPX_LOG='" + scratch.file("npx.log") + "'\nFAKE_NPX_FRAMES='" +
                                                 scratch.file("frames") + "'\nFAKE_NPX_MODE='" + mode + "'\n");
  }
  std::string oldHome = "/";
  kt::ScratchFolder scratch;
  HyperFramesSettings settings;
  VisualIdea idea;
  GraphicsCanvas canvas{64, 36, 30};
};

}  // namespace

TEST(HyperFrames, FrameTimesOrderAndToolOutputDigests) {
  EXPECT_EQ(HyperFrames::frameTimes(0.5, 30).first, 15);
  EXPECT_TRUE(HyperFrames::frameTimes(0.5, 30).second.ends_with(",0.4333,0.4667"));
  EXPECT_EQ(HyperFrames::frameTimes(2.02, 25).first, 51);
  EXPECT_EQ(HyperFrames::frameTimes(0.01, 30), (std::pair<int, std::string>{1, "0.0000"}));

  kt::ScratchFolder folder;
  for (const char* name : {"frame-10.png", "frame-2.png", "poster.png", "frame-.png", "frame-3.PNG", "Frame-4.png",
                           "frame-1.png", "contact-sheet-1.jpg"})
    kt::writeFile(folder.file(name), "");
  Strings names;
  for (const auto& f : HyperFrames::orderedFrames(folder.path())) names.push_back(f.filename().string());
  EXPECT_EQ(names, (Strings{"frame-1.png", "frame-2.png", "frame-3.PNG", "frame-10.png"}));
  EXPECT_TRUE(HyperFrames::orderedFrames(folder.path() / "missing").empty());

  EXPECT_EQ(HyperFrames::checkSummary("[INFO] one\n[INFO] two\n"),
            "the validator reported findings (no detail printed)");
  EXPECT_EQ(HyperFrames::checkSummary("Errors\n  ✗ 2 errors in index.html\n0 errors, 0 warnings\n"),
            "Errors: 2 errors in index.html");
  EXPECT_EQ(HyperFrames::checkSummary("3 warnings\n"), "3 warnings");

  EXPECT_EQ(HyperFrames::firstMeaningfulLine("\n npm warn x\n\t\n"), "no detail reported");
  EXPECT_EQ(HyperFrames::firstMeaningfulLine("\x1b[31mError: boom\x1b[0m\n"), "Error: boom");
  EXPECT_EQ(HyperFrames::firstMeaningfulLine("NPM WARN loud"), "NPM WARN loud");
  EXPECT_EQ(HyperFrames::firstMeaningfulLine(std::string(250, 'x')).size(), 200u);
}

TEST(HyperFrames, ChildEnvironmentAndWorkCopy) {
  // Only what the toolchain needs passes: no key, token, cloud credential, agent socket or
  // npm registry secret, whatever it is called.
  const Strings env = HyperFrames::childEnvironment({"HOME=/h",
                                                     "ANTHROPIC_API_KEY=k",
                                                     "GEMINI_API_KEY=g",
                                                     "GH_TOKEN=t",
                                                     "PATH=/usr/bin",
                                                     "CI=0",
                                                     "AWS_SECRET_ACCESS_KEY=s",
                                                     "AWS_ACCESS_KEY_ID=i",
                                                     "PGPASSWORD=p",
                                                     "SSH_AUTH_SOCK=/run/a",
                                                     "GOOGLE_APPLICATION_CREDENTIALS=/c.json",
                                                     "npm_config__authToken=n",
                                                     "LANG=de_DE.UTF-8",
                                                     "LC_TIME=C",
                                                     "DISPLAY=:1",
                                                     "npm_config_cache=/c",
                                                     "npm_config_registry=https://me:hunter2@registry.example/npm/",
                                                     "npm_config_proxy=http://proxy:8080",
                                                     "npm_config_https_proxy=http://a%40b:p@ss@10.0.0.1:3128",
                                                     "NPM_CONFIG_HTTPS_PROXY=user:pass@proxy.example:3128",
                                                     "HYPERFRAMES_PROXY=me@p1:8080/,http://u:p@p2:3128;p3:80",
                                                     "HYPERFRAMES_PACKAGE=hyperframes@0.7.71",
                                                     "HYPERFRAMES_API_KEY=h",
                                                     "PUPPETEER_EXECUTABLE_PATH=/b",
                                                     "TMPDIR=/t",
                                                     "DO_NOT_TRACK=0",
                                                     "USER=me"},
                                                    "/opt/node/bin/npx");
  // Addresses handed on keep their host and lose any user name and password.
  EXPECT_EQ(
      env, (Strings{"HOME=/h", "LANG=de_DE.UTF-8", "LC_TIME=C", "DISPLAY=:1", "npm_config_cache=/c",
                    "npm_config_registry=https://registry.example/npm/", "npm_config_proxy=http://proxy:8080",
                    "npm_config_https_proxy=http://10.0.0.1:3128",
                    // A proxy without a scheme is an address too; other values keep their "@".
                    "NPM_CONFIG_HTTPS_PROXY=proxy.example:3128", "HYPERFRAMES_PROXY=p1:8080/,http://p2:3128;p3:80",
                    "HYPERFRAMES_PACKAGE=hyperframes@0.7.71", "PUPPETEER_EXECUTABLE_PATH=/b", "TMPDIR=/t",
                    "PATH=/opt/node/bin:/usr/local/bin:/usr/bin", "HYPERFRAMES_SKIP_SKILLS=1", "CI=1", "DO_NOT_TRACK=1",
                    "npm_config_prefer_offline=true", "ONNXRUNTIME_NODE_INSTALL=skip"}));
  EXPECT_EQ(HyperFrames::childEnvironment({}, "/n/npx")[0], "PATH=/n:/usr/local/bin:/usr/bin:/bin");

  const std::string html = "<script src=\"https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js\"></script>";
  EXPECT_EQ(HyperFrames::workCopy(html, true), "<script src=\"gsap.min.js\"></script>");
  EXPECT_EQ(HyperFrames::workCopy(html, false), html);
}

TEST_F(HyperFramesRendererTest, RendersThroughTheToolchainInAFolderOfItsOwn) {
  const HyperFramesRenderer renderer(settings);
  const std::string html =
      "<html><script src=\"https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js\"></script></html>";
  const auto notes = renderer.render(html, idea, canvas, scratch.path() / "a.mov");
  EXPECT_EQ(notes, (Strings{"Retention curve: composition check — Errors: 2 errors in index.html"}));
  EXPECT_TRUE(fs::is_regular_file(scratch.path() / "a.mov"));

  const fs::path folder = settings.workRoot / "retention-curve-01-23";
  EXPECT_EQ(slurp(folder / "index.html"), "<html><script src=\"gsap.min.js\"></script></html>");
  EXPECT_EQ(slurp(folder / "gsap.min.js"), "/* gsap */");
  const std::string log = slurp(scratch.file("npx.log"));
  EXPECT_NE(log.find("argv: --yes hyperframes@0.7.71 check .\n"), std::string::npos);
  EXPECT_NE(log.find("argv: --yes hyperframes@0.7.71 snapshot . --at 0.0000,0.0333,0.0667 --no-end -o " +
                     (folder / "frames").string() + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("cwd: " + folder.string() + "\n"), std::string::npos);
  EXPECT_NE(log.find("env: DO_NOT_TRACK=1\n"), std::string::npos);
  EXPECT_NE(log.find("env: PATH=" + settings.npx.parent_path().string() + ":"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_NE(log.find("env: HYPERFRAMES_BROWSER_PATH=/usr/bin/chromium\n"), std::string::npos);
  EXPECT_NE(log.find("env: LC_ALL=C.UTF-8\n"), std::string::npos);

  // The same name at the same second: a second folder, never the first one's files.
  renderer.render(html, idea, canvas, scratch.path() / "b.mov");
  EXPECT_TRUE(fs::is_directory(settings.workRoot / "retention-curve-01-23-2"));

  // More frames asked for than came back: encoded anyway, with a note.
  idea.durationSeconds = 0.2;
  EXPECT_EQ(renderer.render(html, idea, canvas, scratch.path() / "c.mov").back(),
            "Retention curve: captured 3 of 6 frames — the piece is short by 0.10s");
}

TEST_F(HyperFramesRendererTest, AFailedOrHungCaptureIsReported) {
  fakeMode("silent-fail");
  try {
    HyperFramesRenderer(settings).render("<html></html>", idea, canvas, scratch.path() / "a.mov");
    ADD_FAILURE() << "a failed capture rendered";
  } catch (const RenderError& e) {
    EXPECT_STREQ(e.what(), "frame capture failed: no detail reported");
  }

  // Ignores SIGTERM and leaves a grandchild holding its output: the whole group is ended.
  fakeMode("hang");
  settings.captureTimeout = 2;
  settings.checkTimeout = 1;
  const auto start = std::chrono::steady_clock::now();
  try {
    HyperFramesRenderer(settings).render("<html></html>", idea, canvas, scratch.path() / "a.mov");
    ADD_FAILURE() << "a hung capture rendered";
  } catch (const RenderError& e) {
    EXPECT_STREQ(e.what(), "frame capture failed: timed out after 2s");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(fs::exists(scratch.path() / "a.mov"));
}
