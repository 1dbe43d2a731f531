// Tests of the UI text records and of how the panel's language is chosen.
#include "texts/ui_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// With no other members in the record, dividing the sizes gives the number of texts. A text added
// to UiText is therefore picked up by the tests that loop over the fields.
constexpr std::size_t kFieldCount = sizeof(UiText) / sizeof(const char*);

// The record is nothing but text pointers (the header asserts it), so its bytes are exactly an
// array of them; copying lets the tests walk every field without naming all of them.
std::array<const char*, kFieldCount> fieldsOf(const UiText& text) {
  std::array<const char*, kFieldCount> fields{};
  std::memcpy(fields.data(), &text, sizeof(UiText));
  return fields;
}

// Turns a member pointer into an index for fieldsOf(): the field's byte distance from the start of
// kEnglish, divided by the pointer size. With 8-byte pointers, a field at byte 24 has index 3.
std::size_t indexOf(const char* UiText::*field) {
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(kEnglish.*field)) -
                                  reinterpret_cast<const char*>(&kEnglish)) /
         sizeof(const char*);
}

// The printf conversions of a text, in order ("%.0f", "%s", ...); "%%" is a literal.
std::vector<std::string> placeholders(const char* text) {
  std::vector<std::string> found;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '%') continue;
    // Both signs are skipped; otherwise the second "%" of "100%% done" would be read as the start
    // of a conversion.
    if (p[1] == '%') {
      ++p;
      continue;
    }
    // start stays on the "%" while p walks over flags, width, precision and length letters. The
    // end of the text is tested before strchr, which would also find the terminating zero and let
    // p run past it.
    const char* start = p++;
    while (*p != '\0' && std::strchr("-+ #0123456789.*hlLzjt", *p) != nullptr) ++p;
    if (*p == '\0') {
      found.emplace_back(start);  // a dangling '%' is reported as such
      // Leaving the loop here matters: its ++p would step over the terminating zero. "50%" yields
      // "%".
      break;
    }
    // p stands on the conversion letter, so the range ends one past it: "%+.0f" is kept whole,
    // with p on the "f". The loop's ++p then goes on behind it.
    found.emplace_back(start, p + 1);
  }
  return found;
}

TEST(UiTextTest, PlaceholderScannerFindsConversionsInOrder) {
  EXPECT_EQ(placeholders("%d of %d samples usable%s (needs %d)"),
            (std::vector<std::string>{"%d", "%d", "%s", "%d"}));
  EXPECT_EQ(placeholders("spread %s (max %.1f°) 100%% %+.0f"),
            (std::vector<std::string>{"%s", "%.1f", "%+.0f"}));
  EXPECT_TRUE(placeholders("none here").empty());
}

TEST(UiTextTest, EveryFieldOfBothRecordsIsSet) {
  // Looked up through the member rather than written as a number, so the exception stays on the
  // right text when fields are added or reordered.
  const std::size_t emptyNote = indexOf(&UiText::recommendVrchatNote2);
  for (const UiText* record : {&kEnglish, &kJapanese}) {
    const auto fields = fieldsOf(*record);
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      // The English text names the field in a failure message, because an index alone is hard to
      // find in the record, above all for a Japanese text.
      const char* english = fieldsOf(kEnglish)[i] ? fieldsOf(kEnglish)[i] : "(null)";
      ASSERT_NE(fields[i], nullptr) << "field " << i << " (English \"" << english << "\")";
      if (i == emptyNote)
        EXPECT_STREQ(fields[i], "") << "the VRChat question has a single note line";
      else
        EXPECT_STRNE(fields[i], "") << "field " << i << " (English \"" << english << "\")";
    }
  }
}

// The drawing code passes the same arguments whichever language is chosen, and printf takes them
// by position: a "%s" where the other language has "%d" would read a number as a pointer.
// Precision is compared too, so "%.0f" and "%.1f" count as different.
TEST(UiTextTest, BothLanguagesTakeTheSamePlaceholdersInTheSameOrder) {
  const auto english = fieldsOf(kEnglish);
  const auto japanese = fieldsOf(kJapanese);
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    // placeholders() reads through its pointer at once, so a null text has to end the test first.
    ASSERT_TRUE(english[i] && japanese[i]);
    EXPECT_EQ(placeholders(english[i]), placeholders(japanese[i]))
        << "field " << i << ": \"" << english[i] << "\" vs \"" << japanese[i] << "\"";
  }
}

TEST(UiTextTest, JapaneseTextsUseFullWidthPunctuation) {
  const auto japanese = fieldsOf(kJapanese);
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    // Looking at single bytes is enough: every byte of a multi-byte UTF-8 character is 0x80 or
    // above, so it can't be mistaken for one of these ASCII signs. Going through std::string
    // leaves out the terminating zero, which strchr would report as found.
    for (char c : std::string(japanese[i]))
      EXPECT_EQ(std::strchr(",()?!\"", c), nullptr) << "field " << i << ": \"" << japanese[i] << "\"";
  }
}

// Texts whose escaping or exact shape matters to the drawing code.
TEST(UiTextTest, TextsWithSpecialCharactersAreExact) {
  struct Case {
    const char* UiText::*field;
    const char* english;
    // Null where only the English text is held to an exact wording.
    const char* japanese;
  };
  const Case cases[] = {
      {&UiText::statusTitle, "Eye tracking", "目の送信"},
      {&UiText::closeEyes, "Close your eyes\nfor 3 s", "3 秒間\n目を閉じて"},
      {&UiText::configBroken, "config.json is broken. \"Reset all\" makes a new one", nullptr},
      {&UiText::configUnreadable, "Can't read config.json: %s", "config.json を読めません: %s"},
      {&UiText::prefixExample, "e.g. ", nullptr},
      {&UiText::configError, "Config error: ", nullptr},
      {&UiText::detailSeparator, " · ", "・"},
      {&UiText::detailRate, " at %.0f Hz", "毎秒 %.0f・"},
      {&UiText::detailSamplesNeeds, "%d of %d samples usable%s (needs %d)",
       "使えたサンプル %d/%d（%s%d 以上が必要）"},
      {&UiText::soundsOn, "♪ Sounds: on", nullptr},
      {&UiText::daemonName, "veltrun", "本体"},
      {&UiText::reasonOther, "Something went wrong", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(kEnglish.*c.field, c.english);
    if (c.japanese) {
      EXPECT_STREQ(kJapanese.*c.field, c.japanese);
    }
  }
  // Prefixes that the caller completes keep their trailing space in both languages.
  for (const char* UiText::*field :
       {&UiText::configError, &UiText::saveError, &UiText::prefixExample, &UiText::otherConfigFile}) {
    EXPECT_EQ(std::string(kJapanese.*field).back(), ' ') << kJapanese.*field;
  }
}

TEST(UiTextTest, LanguageCodesAndRecords) {
  EXPECT_STREQ(languageCode(Language::ja), "ja");
  EXPECT_STREQ(languageCode(Language::en), "en");
  EXPECT_EQ(&uiText(Language::en), &kEnglish);
  EXPECT_EQ(&uiText(Language::ja), &kJapanese);
  // Values outside the enum still give a usable record, the Japanese one.
  EXPECT_EQ(&uiText(static_cast<Language>(7)), &kJapanese);
  EXPECT_EQ(&uiText(static_cast<Language>(-1)), &kJapanese);
}

TEST(UiTextTest, ParseLanguageAcceptsOnlyTheTwoCodes) {
  struct Case {
    const char* text;
    bool ok;
    // For a refused text, this is the value language starts with and has to keep.
    Language expected;
  };
  // The match is exact: no other case, no region such as "en_US", no trailing space and no longer
  // word.
  const Case cases[] = {
      {"ja", true, Language::ja},       {"en", true, Language::en}, {"JA", false, Language::en},
      {"en_US", false, Language::ja},   {"", false, Language::en},  {"ja ", false, Language::en},
      {"english", false, Language::ja},
  };
  for (const Case& c : cases) {
    // Start from the other language so that a refused text visibly leaves it alone.
    Language language = c.ok ? (c.expected == Language::ja ? Language::en : Language::ja) : c.expected;
    // The result tells whether the text was accepted, and the next check tells whether language
    // was written. Both are needed, since a refused text could still have changed it.
    EXPECT_EQ(parseLanguage(c.text, language), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(language, c.expected) << '"' << c.text << '"';
  }
}

TEST(UiTextTest, UpdateStepWords) {
  EXPECT_STREQ(updateStepText(kEnglish, "download"), "Downloading");
  EXPECT_STREQ(updateStepText(kEnglish, "verify"), "Verifying");
  EXPECT_STREQ(updateStepText(kEnglish, "extract"), "Unpacking");
  EXPECT_STREQ(updateStepText(kEnglish, "install"), "Installing");
  // "Download" and "installing" are near misses: step names are matched whole and with their case,
  // and whatever is not known falls back to the general word.
  for (const char* other : {"", "prepare", "Download", "installing"})
    EXPECT_STREQ(updateStepText(kEnglish, other), "Preparing") << other;
  EXPECT_STREQ(updateStepText(kJapanese, "verify"), kJapanese.stepVerify);
}

// Each code the updater sends reaches its words through the checker
// (Updater.EveryFailureCodeReachesTheWordsThePanelShows, in the services' tests); here, in both
// languages: three codes share one text, a known code has a text of its own, and a code that is not
// exactly a known one (another case, a space, an unknown one, none) reads as "Something went wrong".
TEST(UiTextTest, UpdateReasonWords) {
  for (const UiText* record : {&kEnglish, &kJapanese}) {
    for (const char* code : {"usage", "script-failed", "spawn-failed"})
      EXPECT_STREQ(updateReasonText(*record, code), record->reasonScriptFailed) << code;
    for (const char* code : {"Network", "", "network ", "timeout"})
      EXPECT_STREQ(updateReasonText(*record, code), record->reasonOther) << code;
    EXPECT_STREQ(updateReasonText(*record, "network"), record->reasonNetwork);
    EXPECT_STREQ(updateReasonText(*record, "interrupted"), record->reasonInterrupted);
  }
  EXPECT_STREQ(updateReasonText(kEnglish, "usage"), "The updater didn't run");
  EXPECT_STREQ(updateReasonText(kEnglish, "Network"), "Something went wrong");
}

// Runs each case with HOME pointing at a temp dir and the locale variables as given, and puts
// the environment back afterwards.
class SystemLanguageTest : public ::testing::Test {
 protected:
  // saved_ uses the same order, so a variable's index here is also the index of its saved value.
  static constexpr const char* kVars[] = {"HOME", "LC_ALL", "LC_MESSAGES", "LANG"};

  void SetUp() override {
    for (const char* name : kVars) {
      const char* value = std::getenv(name);
      // The value is copied because a later setenv or unsetenv may invalidate the pointer from
      // getenv. nullopt marks a variable that wasn't set, which TearDown() must unset again rather
      // than set to an empty text.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  // GoogleTest runs this even after a failed ASSERT in the test body, so a failure doesn't leave
  // later tests with a changed HOME or locale.
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kVars); ++i)
      setVar(kVars[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

  // A null value removes the variable; any other value replaces the one already there.
  static void setVar(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

  // Writes ~/.steam/registry.vdf under a fresh HOME, or leaves it missing when `vdf` is null.
  void useHome(const char* vdf) {
    // Each call starts a new directory and lets go of the one before, so no registry file from an
    // earlier case can be found.
    home_ = std::make_unique<test_support::TempDir>();
    setVar("HOME", home_->path().c_str());
    // HOME is already set at this point, so a null vdf tests a missing file and not a missing
    // HOME.
    if (vdf == nullptr) return;
    std::filesystem::create_directories(*home_ / ".steam");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the code under test opens the file.
    std::ofstream(*home_ / ".steam/registry.vdf") << vdf;
  }

  // All three variables are written on each call, null meaning unset, so neither the developer's
  // own locale nor an earlier case shows through.
  void useLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    setVar("LC_ALL", lcAll);
    setVar("LC_MESSAGES", lcMessages);
    setVar("LANG", lang);
  }

  // One entry for each name in kVars, filled by SetUp().
  std::vector<std::optional<std::string>> saved_;
  std::unique_ptr<test_support::TempDir> home_;
};

// Here the language line sits five blocks deep and after another key, while other cases give it
// bare. Both are read alike, so the nesting plays no part in the result.
constexpr const char* kRegistryJapanese =
    "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n"
    "\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"AutoLoginUser\"\t\t\"someone\"\n"
    "\t\t\t\t\t\"language\"\t\t\"japanese\"\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";

TEST_F(SystemLanguageTest, SteamLanguageReadsTheFirstLanguageLine) {
  struct Case {
    const char* vdf;
    const char* expected;
  };
  // The key must be exactly "language" with its quotes: neither the bare word nor "uilanguage"
  // counts. A missing file gives the same result as a file without the key, so callers can't tell
  // the two apart.
  const Case cases[] = {
      {kRegistryJapanese, "japanese"},
      {"\"language\"\t\t\"schinese\"\n", "schinese"},
      {"\"language\"\t\t\"english\"\n\"language\"\t\t\"japanese\"\n", "english"},
      // A malformed first line decides: later lines are not read.
      {"\"language\"\n\"language\"\t\t\"japanese\"\n", ""},
      {"\"language\"\t\t\"japan\n", ""},
      {"\"language\"\t\t\"\"\n", ""},
      {"language\t\t\"japanese\"\n", ""},
      {"\"uilanguage\"\t\t\"japanese\"\n", ""},
      {"\"Registry\"\n{\n}\n", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    useHome(c.vdf);
    EXPECT_EQ(steamLanguage(), c.expected) << (c.vdf ? c.vdf : "(no file)");
  }
}

TEST_F(SystemLanguageTest, SteamLanguageNeedsHome) {
  useHome(kRegistryJapanese);
  // Shows first that the file can be read, so that the results below can only come from the change
  // to HOME.
  ASSERT_EQ(steamLanguage(), "japanese");
  setVar("HOME", "");
  EXPECT_EQ(steamLanguage(), "");
  setVar("HOME", nullptr);
  EXPECT_EQ(steamLanguage(), "");
}

TEST_F(SystemLanguageTest, SteamFirstThenLocaleVariablesInOrder) {
  struct Case {
    const char* vdf;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
  };
  // A language found in the Steam file decides alone: "schinese" gives English even when each
  // locale variable asks for Japanese. Without one, LC_ALL comes before LC_MESSAGES and
  // LC_MESSAGES before LANG, so en_US in LC_ALL beats ja_JP in LANG. Both "ja" and "ja_JP.UTF-8"
  // mean Japanese, but "JA_JP" doesn't. With nothing to go by the answer is English.
  const Case cases[] = {
      {kRegistryJapanese, nullptr, nullptr, "en_US.UTF-8", Language::ja},
      {"\"language\"\t\t\"schinese\"\n", "ja_JP.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::en},
      {"\"language\"\t\t\"english\"\n", nullptr, nullptr, "ja_JP.UTF-8", Language::en},
      {"\"Registry\"\n{\n}\n", nullptr, nullptr, "ja_JP.UTF-8", Language::ja},
      {"\"language\"\n", nullptr, nullptr, "ja_JP.UTF-8", Language::ja},
      {nullptr, "", nullptr, "ja_JP.UTF-8", Language::ja},
      {nullptr, "", nullptr, "en_US.UTF-8", Language::en},
      {nullptr, nullptr, nullptr, nullptr, Language::en},
      {nullptr, "", "", "", Language::en},
      {nullptr, "en_US.UTF-8", nullptr, "ja_JP.UTF-8", Language::en},
      {nullptr, nullptr, "ja_JP.UTF-8", "en_US.UTF-8", Language::ja},
      {nullptr, "ja", nullptr, nullptr, Language::ja},
      {nullptr, nullptr, nullptr, "C", Language::en},
      {nullptr, nullptr, nullptr, "JA_JP", Language::en},
  };
  for (const Case& c : cases) {
    useHome(c.vdf);
    useLocale(c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(detectSystemLanguage(), c.expected)
        << (c.vdf ? c.vdf : "(no file)") << " LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
        << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)")
        << " LANG=" << (c.lang ? c.lang : "(unset)");
  }
}

TEST_F(SystemLanguageTest, SystemLanguageIsWorkedOutOnce) {
  // The answer is remembered for the whole process and may come from an earlier call, so the test
  // takes whatever it is and works from there instead of expecting one language.
  const Language first = systemLanguage();
  // Make the system ask for the other language; the remembered answer must not follow.
  useHome(first == Language::en ? kRegistryJapanese : "\"language\"\t\t\"english\"\n");
  // Without this check the last line could pass for the wrong reason, namely that the system still
  // asks for the same language. Replacing the Steam file is enough to switch it, since that file
  // comes before the locale variables.
  ASSERT_NE(detectSystemLanguage(), first);
  EXPECT_EQ(systemLanguage(), first);
}

}  // namespace
