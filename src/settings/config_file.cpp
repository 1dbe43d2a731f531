// Reading, editing and resetting config.json. Every change rereads the file so that edits made
// by others since the panel last looked survive, and every write goes through a synced rename.
#include "settings/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "settings/settings_catalogue.h"

namespace {

bool acceptedKind(SettingKind kind, JsonValue::Kind got) {
  switch (kind) {
    case SettingKind::Flag: return got == JsonValue::Bool;
    case SettingKind::Real:
    case SettingKind::Integer: return got == JsonValue::Number;
    case SettingKind::OptionalReal:
    case SettingKind::OptionalInteger: return got == JsonValue::Number || got == JsonValue::Null;
    case SettingKind::Text: return got == JsonValue::String;
  }
  return false;
}

std::string systemError(int errorNumber) { return std::strerror(errorNumber); }

// The member that is in force for `key`, without copying it; null when there is none, and then
// `setting` (when not null) gives the catalogue default that applies instead.
const JsonValue* memberInForce(const JsonValue& root, const std::string& key, const SettingRow*& setting) {
  const JsonValue* member = root.get(key);
  setting = findSetting(key);
  if (!setting || (member && acceptedKind(setting->kind, member->kind))) return member;
  return nullptr;
}

// Closes the descriptor and removes the temporary file unless the write went through.
class TempFile {
 public:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~TempFile() {
    closeFd();
    if (!kept_) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }
  bool closeFd() {
    if (fd_ < 0) return true;
    int rc = close(fd_);
    fd_ = -1;
    return rc == 0;
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_;
  bool kept_ = false;
};

bool makeDirectories(const std::string& directory, std::string& error) {
  auto makeOne = [&](const std::string& dir) {
    if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
    error = "can't create " + directory + ": " + systemError(errno);
    return false;
  };
  for (size_t slash = directory.find('/', 1); slash != std::string::npos;
       slash = directory.find('/', slash + 1)) {
    if (!makeOne(directory.substr(0, slash))) return false;
  }
  return makeOne(directory);
}

// The file that `path` names once the symbolic links of its last part are followed; a dangling
// link gives the path it points to, where the file is then created.
bool finalTarget(const std::string& path, std::string& target, std::string& error) {
  constexpr int kMaxHops = 40;  // as the kernel allows before ELOOP
  target = path;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    char buffer[PATH_MAX];
    ssize_t n = readlink(target.c_str(), buffer, sizeof buffer);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) {
      error = "can't follow " + target + ": " + systemError(n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    std::string next(buffer, static_cast<size_t>(n));
    size_t slash = target.rfind('/');
    if (!next.empty() && next[0] != '/' && slash != std::string::npos)
      next = target.substr(0, slash + 1) + next;
    target = std::move(next);
  }
  error = "can't follow " + path + ": " + systemError(ELOOP);
  return false;
}

void syncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

double jsonNumber(const JsonValue& value) {
  if (value.kind == JsonValue::Number) return value.number;
  if (value.kind == JsonValue::Bool) return value.boolean ? 1 : 0;
  return std::numeric_limits<double>::quiet_NaN();
}

bool jsonFlag(const JsonValue& value) { return value.kind == JsonValue::Bool && value.boolean; }

std::string jsonText(const JsonValue& value) {
  return value.kind == JsonValue::String ? value.text : std::string();
}

JsonValue ConfigFile::value(const std::string& key) const {
  const SettingRow* setting = nullptr;
  if (const JsonValue* member = memberInForce(root, key, setting)) return *member;
  return setting ? defaultValue(*setting) : JsonValue{};
}

// The loop reads a few settings on every turn: these two copy no value.
double ConfigFile::number(const std::string& key) const {
  const SettingRow* setting = nullptr;
  if (const JsonValue* member = memberInForce(root, key, setting)) return jsonNumber(*member);
  return setting ? jsonNumber(defaultValue(*setting)) : jsonNumber(JsonValue{});
}

bool ConfigFile::flag(const std::string& key) const {
  const SettingRow* setting = nullptr;
  if (const JsonValue* member = memberInForce(root, key, setting)) return jsonFlag(*member);
  return setting && setting->kind == SettingKind::Flag && setting->defaultNumber != 0;
}
std::string ConfigFile::text(const std::string& key) const { return jsonText(value(key)); }

ConfigFile readConfigFile(const std::string& path) {
  ConfigFile config;
  std::string text, reason;
  int errorNumber = 0;
  if (!readWholeFile(path, text, reason, errorNumber)) {
    // Only a file that is not there reads as "all defaults". One that is there but cannot be
    // read must not be taken for empty, or the next edit would replace it with defaults.
    if (errorNumber != ENOENT && errorNumber != ENOTDIR) {
      config.exists = true;
      config.readError = reason;
      config.error = "can't read config.json: " + reason;
    }
    return config;
  }
  config.exists = true;
  JsonValue parsed;
  if (!parseJson(text, parsed, config.error)) return config;
  if (parsed.kind != JsonValue::Object) {
    config.error = "the top level must be an object { ... }";
    return config;
  }
  config.root = std::move(parsed);
  return config;
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error) {
  std::string target;
  if (!finalTarget(path, target, error)) return false;
  size_t lastSlash = target.rfind('/');
  std::string directory = lastSlash == std::string::npos ? "." : target.substr(0, lastSlash);
  if (lastSlash != std::string::npos && !directory.empty() && !makeDirectories(directory, error))
    return false;
  if (directory.empty()) directory = "/";

  struct stat old;
  const bool replacing = stat(target.c_str(), &old) == 0;
  const mode_t mode = replacing ? old.st_mode & 0777 : 0644;
  // A fresh file of our own: whatever stands at the name (a link, a leftover) is not written into.
  std::string tempPath = target + ".tmp";
  if (unlink(tempPath.c_str()) != 0 && errno != ENOENT) {
    error = "can't write " + tempPath + ": " + systemError(errno);
    return false;
  }
  int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    error = "can't write " + tempPath + ": " + systemError(errno);
    return false;
  }
  TempFile temp(tempPath, fd);
  // The umask must not narrow the bits of a file that already had them; a file system without
  // modes keeps its own.
  if (replacing) (void)fchmod(fd, mode);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t wrote = write(fd, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = "write failed: " + systemError(wrote == 0 ? EIO : errno);
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  if (fsync(fd) != 0) {
    error = "fsync failed: " + systemError(errno);
    return false;
  }
  if (!temp.closeFd()) {
    error = "write failed: " + systemError(errno);
    return false;
  }
  if (rename(tempPath.c_str(), target.c_str()) != 0) {
    error = "rename failed: " + systemError(errno);
    return false;
  }
  temp.keep();
  syncDirectory(directory);
  return true;
}

bool updateConfigFile(const std::string& path, const std::function<void(JsonValue&)>& edit,
                      std::string& error) {
  ConfigFile config = readConfigFile(path);
  if (!config.error.empty()) {
    error = "config.json is broken (" + config.error + ")";
    return false;
  }
  JsonValue working = config.exists ? config.root : defaultObject();
  edit(working);
  if (!writeFileAtomically(path, writeJson(working), error)) return false;
  std::fprintf(stderr, "[config] wrote %s\n", path.c_str());
  return true;
}

bool resetConfigFile(const std::string& path, std::string& error) {
  ConfigFile config = readConfigFile(path);
  JsonValue working = defaultObject();
  if (!config.error.empty()) {
    std::string raw, reason;
    int errorNumber = 0;
    std::string backupError;
    bool backedUp = false;
    if (!readWholeFile(path, raw, reason, errorNumber)) {
      backupError = "can't read " + path + ": " + reason;
    } else {
      backedUp = writeFileAtomically(path + ".broken", raw, backupError);
    }
    if (!backedUp) {
      error = "can't back up the broken config.json: " + backupError;
      return false;
    }
    std::fprintf(stderr, "[config] kept the broken file as %s.broken\n", path.c_str());
  } else if (config.exists) {
    working = config.root;
    for (const SettingRow& setting : settingRows()) {
      if (std::strcmp(setting.key, "calibration_reset") == 0 || std::strcmp(setting.key, "language") == 0)
        continue;
      working.set(setting.key, defaultValue(setting));
    }
  }
  if (!writeFileAtomically(path, writeJson(working), error)) return false;
  std::fprintf(stderr, "[config] reset %s to defaults\n", path.c_str());
  return true;
}

std::string configStamp(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "0";
  return std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "." +
         std::to_string(static_cast<long long>(info.st_mtim.tv_nsec)) + ":" +
         std::to_string(static_cast<long long>(info.st_size)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}
