// The offline PNG outputs of the binary: thumbnail, gaze dot and eye fit target, with their
// confirmation lines, the target benchmark and the errors of a file that cannot be written.
#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "support/files.h"
#include "support/png_file.h"
#include "support/process.h"

namespace {

using test_support::readFile;
using test_support::run;
using test_support::TempDir;

using test_support::Png;
using test_support::readPng;

// Starts the panel binary as its own process for each run and judges it from outside, by exit
// status, output text and the files it leaves in the test's temporary directory. A successful run
// has to print the path and pixel size of its picture. The files are then read back, either
// decoded to look at single pixels or as raw bytes to compare two drawings. Failed runs must leave
// standard output empty.
TEST(PngOutputs, ThumbnailHasTransparentCornersAtEverySize) {
  TempDir dir;
  struct Case {
    std::vector<std::string> sizeArgs;
    // The edge length expected of the picture, not the one asked for: a request for 5 must come
    // out as 16. It also names the file, so the cases write t256.png, t64.png and t16.png.
    int size;
  } cases[] = {{{}, 256}, {{"--thumbnail-size", "64"}, 64}, {{"--thumbnail-size", "5"}, 16}};
  for (const Case& c : cases) {
    const std::string path = dir / ("t" + std::to_string(c.size) + ".png");
    std::vector<std::string> args = {"--thumbnail-png", path};
    args.insert(args.end(), c.sizeArgs.begin(), c.sizeArgs.end());
    auto r = run(VELTRUN_PANEL_BIN, args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string size = std::to_string(c.size);
    EXPECT_EQ(r.out, "Wrote " + path + " (" + size + "x" + size + ")\n");
    const Png png = readPng(path);
    ASSERT_EQ(png.width, c.size);
    ASSERT_EQ(png.height, c.size);
    for (auto [x, y] : {std::pair{0, 0}, {c.size - 1, 0}, {0, c.size - 1}, {c.size - 1, c.size - 1}})
      EXPECT_EQ(png.at(x, y)[3], 0) << c.size << " at " << x << "," << y;
    // Three quarters down the middle column, (128, 192) at size 256 and (8, 12) at 16. Without
    // this check a wholly transparent picture would pass the corner test.
    EXPECT_EQ(png.at(c.size / 2, c.size * 3 / 4)[3], 255) << "the tile is there";
  }
}

TEST(PngOutputs, DotOfEachKind) {
  TempDir dir;
  struct Case {
    const char* kind;
    std::array<int, 4> centre;
  } cases[] = {{"left", {110, 226, 255, 255}}, {"right", {217, 112, 28, 255}}, {"both", {230, 237, 243, 255}}};
  for (const Case& c : cases) {
    const std::string path = dir / (std::string(c.kind) + ".png");
    auto r = run(VELTRUN_PANEL_BIN, {"--dot-png", path, "--dot-kind", c.kind});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Wrote " + path + " (64x64)\n");
    const Png png = readPng(path);
    ASSERT_EQ(png.width, 64);
    ASSERT_EQ(png.height, 64);
    EXPECT_EQ(png.at(32, 32), c.centre) << c.kind;
  }
}

TEST(PngOutputs, TargetInItsStylesAndLanguages) {
  TempDir dir;
  // Returns the bytes of the file so that two drawings can be compared as strings. The checks
  // inside are EXPECT because ASSERT needs a function that returns void.
  auto draw = [&](const std::string& name, std::vector<std::string> extra) {
    const std::string path = dir / name;
    std::vector<std::string> args = {"--target-png", path};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run(VELTRUN_PANEL_BIN, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote " + path + " (256x256)\n");
    const Png png = readPng(path);
    EXPECT_EQ(png.width, 256);
    EXPECT_EQ(png.height, 256);
    return readFile(path);
  };
  const std::string dot = draw("dot.png", {});
  EXPECT_EQ(dot, draw("dot-again.png", {"--target-style", "dot", "--target-seconds", "3"}));
  EXPECT_NE(dot, draw("dot-later.png", {"--target-progress", "0.2"}));

  // The language comes from --language only, Japanese by default; the config is not asked.
  const std::string config = dir / "config.json";
  // The unnamed stream is destroyed at the end of this statement, so the file is complete before
  // the binary starts.
  std::ofstream(config) << "{\"language\": \"en\"}\n";
  const std::string ja = draw("ja.png", {"--target-style", "close", "--language", "ja"});
  EXPECT_EQ(ja, draw("default.png", {"--target-style", "close", "--config", config}));
  // Shows that the language does alter this style; if it did not, the comparison above would pass
  // whatever language was used.
  EXPECT_NE(ja, draw("en.png", {"--target-style", "close", "--language", "en"}));
  EXPECT_NE(draw("keep.png", {"--target-style", "keep"}), draw("open.png", {"--target-style", "open"}));
}

TEST(PngOutputs, SeveralPicturesInOneRunInTheirOrder) {
  TempDir dir;
  // The options are given as thumbnail, target, dot, panel, while the lines must come as panel,
  // dot, target, thumbnail: the order on the command line does not decide.
  auto r = run(VELTRUN_PANEL_BIN, {"--thumbnail-png", dir / "t.png", "--target-png", dir / "g.png", "--dot-png",
                                   dir / "d.png", "--fake", "--dump-png", dir / "p.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote " + (dir / "p.png") + " (1200x700)\nWrote " + (dir / "d.png") + " (64x64)\nWrote " +
                       (dir / "g.png") + " (256x256)\nWrote " + (dir / "t.png") + " (256x256)\n");
  EXPECT_EQ(readPng(dir / "p.png").width, 1200);

  // A panel that cannot be written ends the run before the other pictures.
  auto failed = run(VELTRUN_PANEL_BIN, {"--fake", "--dump-png", dir / "no/p.png", "--thumbnail-png", dir / "t2.png"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(readPng(dir / "t2.png").width, 0);
}

TEST(PngOutputs, AFileThatCannotBeWrittenIsAnErrorNotAWroteLine) {
  TempDir dir;
  for (const char* option : {"--thumbnail-png", "--dot-png", "--target-png"}) {
    const std::string path = dir / "missing-dir/x.png";
    auto r = run(VELTRUN_PANEL_BIN, {option, path});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.out, "") << option;
    EXPECT_NE(r.err.find("Could not write the PNG: " + path + "\n"), std::string::npos) << option << r.err;
  }
}

TEST(PngOutputs, TargetBenchTimesPicturesThenPacesOnePoint) {
  TempDir dir;
  auto none = run(VELTRUN_PANEL_BIN, {"--target-png", dir / "a.png", "--target-bench", "0"});
  EXPECT_EQ(none.out, "Wrote " + (dir / "a.png") + " (256x256)\n");

  auto r = run(VELTRUN_PANEL_BIN, {"--target-png", dir / "b.png", "--target-bench", "4"});
  EXPECT_EQ(r.status, 0);
  std::smatch m;
  const std::regex lines(
      "Wrote .*b\\.png \\(256x256\\)\n"
      "target: [0-9]+\\.[0-9]{3} ms per frame over 4 frames \\([0-9]+ frames/s possible\\)\n"
      "paced: 225 frames in ([0-9]+\\.[0-9]{3}) s \\(([0-9]+\\.[0-9]) frames/s\\), 225 pictures drawn, "
      "[0-9]+\\.[0-9]{3} ms busy per frame\n");
  // The pattern must cover the whole output, so an extra line fails too. The captured parts point
  // into r.out, which therefore has to outlive m.
  ASSERT_TRUE(std::regex_match(r.out, m, lines)) << r.out;
  // Absolute deadlines at 90 per second: the 225 steps cannot end before 2.5 s.
  EXPECT_GE(std::stod(m[1]), 2.5 - 0.0005);
  // 225 frames in 2.5 s are 90.0 per second. The rate is printed with one decimal, so 90.0 passes
  // and 90.1 fails.
  EXPECT_LE(std::stod(m[2]), 90.05);
}

}  // namespace
