// Choosing the panel's language and turning the updater's step and reason codes into words.
#include "texts/ui_text.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

struct ReasonRow {
  const char* code;
  const char* UiText::*field;
};

// The updater reports failures as short codes; several codes can share one message.
constexpr ReasonRow kReasons[] = {
    {"network", &UiText::reasonNetwork},
    {"rate-limited", &UiText::reasonRateLimited},
    {"not-found", &UiText::reasonNotFound},
    {"bad-response", &UiText::reasonBadResponse},
    {"bad-version", &UiText::reasonBadVersion},
    {"bad-url", &UiText::reasonBadUrl},
    {"missing-tool", &UiText::reasonMissingTool},
    {"no-checksums", &UiText::reasonNoChecksums},
    {"no-asset", &UiText::reasonNoAsset},
    {"checksum-mismatch", &UiText::reasonChecksumMismatch},
    {"unsafe-archive", &UiText::reasonUnsafeArchive},
    {"no-installer", &UiText::reasonNoInstaller},
    {"install-failed", &UiText::reasonInstallFailed},
    {"bad-args", &UiText::reasonBadArgs},
    {"busy", &UiText::reasonBusy},
    {"not-newer", &UiText::reasonNotNewer},
    {"detach-failed", &UiText::reasonDetachFailed},
    {"interrupted", &UiText::reasonInterrupted},
    {"io", &UiText::reasonIo},
    {"usage", &UiText::reasonScriptFailed},
    {"script-failed", &UiText::reasonScriptFailed},
    {"spawn-failed", &UiText::reasonScriptFailed},
};
static_assert(std::size(kReasons) == 22, "one row per updater failure code");

// Set and not empty, as the locale rules treat an empty variable as unset.
const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

const UiText& uiText(Language language) { return language == Language::en ? kEnglish : kJapanese; }

const char* languageCode(Language language) { return language == Language::en ? "en" : "ja"; }

bool parseLanguage(std::string_view text, Language& language) {
  if (text == "ja") {
    language = Language::ja;
    return true;
  }
  if (text == "en") {
    language = Language::en;
    return true;
  }
  return false;
}

std::string steamLanguage() {
  const char* home = nonEmptyEnv("HOME");
  if (home == nullptr) return {};
  std::ifstream file(std::string(home) + "/.steam/registry.vdf");
  if (!file) return {};

  constexpr std::string_view kKey = "\"language\"";
  std::string line;
  while (std::getline(file, line)) {
    const std::string::size_type key = line.find(kKey);
    if (key == std::string::npos) continue;
    // Only the first line naming the key counts, even when its value is malformed.
    const std::string::size_type open = line.find('"', key + kKey.size());
    if (open == std::string::npos) return {};
    const std::string::size_type close = line.find('"', open + 1);
    if (close == std::string::npos) return {};
    return line.substr(open + 1, close - open - 1);
  }
  return {};
}

Language detectSystemLanguage() {
  // Steam's own choice wins: the headset's language is set there, not in the locale.
  const std::string steam = steamLanguage();
  if (!steam.empty()) return steam == "japanese" ? Language::ja : Language::en;

  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = nonEmptyEnv(name);
    if (value == nullptr) continue;
    return std::string_view(value).starts_with("ja") ? Language::ja : Language::en;
  }
  return Language::en;
}

Language systemLanguage() {
  // A function-local static is initialised exactly once, even with concurrent first calls.
  static const Language language = detectSystemLanguage();
  return language;
}

const char* updateStepText(const UiText& text, std::string_view step) {
  if (step == "download") return text.stepDownload;
  if (step == "verify") return text.stepVerify;
  if (step == "extract") return text.stepExtract;
  if (step == "install") return text.stepInstall;
  return text.stepPreparing;
}

const char* updateReasonText(const UiText& text, std::string_view reason) {
  for (const ReasonRow& row : kReasons) {
    if (reason == row.code) return text.*row.field;
  }
  return text.reasonOther;
}
