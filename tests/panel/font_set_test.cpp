// FontSet: faces from FreeType, kept across identical loads, and the family fallback.
#include "panel/font_set.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "support/process.h"

namespace {

// Some font file that FreeType can read on this machine; the test does not care which.
std::string anyFontFile() {
  // Order sets the preference: the path the program itself tries, then two usual Linux locations.
  // The check is only that the file can be opened for reading, not that it parses as a font.
  for (const char* path : {kRegularFontPath, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
    if (access(path, R_OK) == 0) return path;
  return "";
}

TEST(FontSet, TheFirstReadableFileIsTaken) {
  test_support::TempDir dir;
  // Only names so far: "missing" and "gone" are never created, so access to them fails.
  const std::string one = dir / "one.ttc", two = dir / "two.ttc", missing = dir / "missing.ttc",
                    gone = dir / "gone.ttc";
  // The temporary stream is closed at the end of the statement, so the file is on disk before it
  // is looked up. One byte is enough, as the choice depends on readability and not on content.
  std::ofstream(one) << "1";
  std::ofstream(two) << "2";
  // "two" comes before "one" here and after it in the next check, so list order decides the
  // result.
  EXPECT_EQ(firstReadableFont({missing.c_str(), two.c_str(), one.c_str()}), two);
  EXPECT_EQ(firstReadableFont({one.c_str(), two.c_str()}), one);
  // None readable: the first, whose failure is the one logged.
  EXPECT_EQ(firstReadableFont({missing.c_str(), gone.c_str()}), missing);
}

// On Debian (fonts-noto-cjk) the files are not where the headset keeps them; they are still
// found, so the program draws with them instead of logging a fallback.
TEST(FontSet, TheSystemFontsAreFoundWhereDebianPutsThem) {
  // With a font at the headset's path, the Debian path would not be the expected answer.
  if (access(kRegularFontPath, R_OK) == 0) GTEST_SKIP() << "the headset's path exists here";
  if (access(kDebianRegularFontPath, R_OK) != 0) GTEST_SKIP() << "no fonts-noto-cjk on this machine";
  EXPECT_EQ(systemRegularFont(), kDebianRegularFontPath);
  EXPECT_EQ(systemBoldFont(), kDebianBoldFontPath);
  FontSet fonts;
  testing::internal::CaptureStderr();
  fonts.loadSystemFonts();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(cairo_font_face_get_type(fonts.regular()), CAIRO_FONT_TYPE_FT);
  EXPECT_EQ(cairo_font_face_get_type(fonts.bold()), CAIRO_FONT_TYPE_FT);
}

TEST(FontSet, FaceFromAFileKeepsItsFreeTypeFaceUnderTheKey) {
  const std::string path = anyFontFile();
  if (path.empty()) GTEST_SKIP() << "no font file on this machine";
  FontSet fonts;
  // Fatal, since without a FreeType library no face can be made from a file.
  ASSERT_NE(fonts.library(), nullptr);
  testing::internal::CaptureStderr();
  cairo_font_face_t* face = fonts.createFace(path, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(cairo_font_face_get_type(face), CAIRO_FONT_TYPE_FT);
  // A cairo face made from an FT_Face does not own it, so the FT_Face is attached as user data.
  EXPECT_NE(cairo_font_face_get_user_data(face, &kFtFaceKey), nullptr);
  // createFace hands its caller a reference to release, while faces got from regular() and bold()
  // are never destroyed here.
  cairo_font_face_destroy(face);
}

TEST(FontSet, UnreadableFileFallsBackToTheFamilyWithOneLine) {
  test_support::TempDir dir;
  const std::string garbage = dir / "broken.ttc";
  std::ofstream(garbage) << "not a font";
  // Two ways to fail, no file and a file that does not parse, must end in the same fallback.
  for (const std::string& path : {dir / "missing.ttc", garbage}) {
    FontSet fonts;
    testing::internal::CaptureStderr();
    cairo_font_face_t* face = fonts.createFace(path, true);
    // Comparing the whole output also rules out a second line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[draw] can't read font " + path + ", falling back to Noto Sans CJK JP\n");
    // Fatal, because the getters below are meant for toy faces only.
    ASSERT_EQ(cairo_font_face_get_type(face), CAIRO_FONT_TYPE_TOY);
    EXPECT_STREQ(cairo_toy_font_face_get_family(face), "Noto Sans CJK JP");
    EXPECT_EQ(cairo_toy_font_face_get_weight(face), CAIRO_FONT_WEIGHT_BOLD);
    EXPECT_EQ(cairo_toy_font_face_get_slant(face), CAIRO_FONT_SLANT_NORMAL);
    cairo_font_face_destroy(face);
  }
}

TEST(FontSet, LoadKeepsFacesForTheSamePathsAndReplacesThemForOthers) {
  const std::string path = anyFontFile();
  if (path.empty()) GTEST_SKIP() << "no font file on this machine";
  test_support::TempDir dir;
  FontSet fonts;
  EXPECT_EQ(fonts.regular(), nullptr);
  fonts.load(path, path);
  cairo_font_face_t* regular = fonts.regular();
  cairo_font_face_t* bold = fonts.bold();
  ASSERT_EQ(cairo_font_face_get_type(regular), CAIRO_FONT_TYPE_FT);
  ASSERT_EQ(cairo_font_face_get_type(bold), CAIRO_FONT_TYPE_FT);
  // One path for both weights still gives two separate faces.
  EXPECT_NE(regular, bold);
  fonts.load(path, path);
  // Equal pointers show that the second load built nothing new.
  EXPECT_EQ(fonts.regular(), regular);
  EXPECT_EQ(fonts.bold(), bold);

  // Another regular path replaces both faces.
  testing::internal::CaptureStderr();
  fonts.load(dir / "missing.ttc", path);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[draw] can't read font " + (dir / "missing.ttc") + ", falling back to Noto Sans CJK JP\n");
  EXPECT_EQ(cairo_font_face_get_type(fonts.regular()), CAIRO_FONT_TYPE_TOY);
  EXPECT_EQ(cairo_font_face_get_type(fonts.bold()), CAIRO_FONT_TYPE_FT);
  // The requested path is kept even though its face is the fallback.
  EXPECT_EQ(fonts.regularPath(), dir / "missing.ttc");
  EXPECT_EQ(fonts.boldPath(), path);
}

}  // namespace
