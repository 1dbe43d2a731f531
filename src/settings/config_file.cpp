// Reading, editing and resetting config.json. Every change rereads the file so that edits made
// by others since the panel last looked survive, and every write goes through a synced rename.
#include "settings/config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "base/unique_fd.h"
#include "settings/settings_catalogue.h"

namespace {

constexpr size_t kSuffixLength = 6;  // of the temporary names beside the first one
constexpr int kNameTries = 16;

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

// A temporary file of this writer's own: created afresh under a name nobody else holds and locked
// (through a second descriptor, which stays open until the rename is done), so that another
// writer's sweep never takes it for a dead writer's leftover. Closes both descriptors and removes
// the file unless the write went through.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    closeFd();
    if (!path_.empty() && !kept_) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Tries one name: false with errno when it cannot be created, or EEXIST when it is taken
  // (also when a sweep removed it before the lock was on).
  bool create(const std::string& path, mode_t mode) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return false;
    UniqueFd lockFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (lockFd) {
      while (flock(lockFd.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    // A file system without flock leaves the file unlocked: sweeps then cannot remove it either.
    struct stat info;
    if (fstat(fd.get(), &info) == 0 && info.st_nlink == 0) {
      errno = EEXIST;
      return false;
    }
    path_ = path;
    fd_ = std::move(fd);
    lockFd_ = std::move(lockFd);
    return true;
  }
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // A failed close can be a failed write, so its result counts.
  bool closeFd() { return fd_.close(); }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  UniqueFd fd_;
  UniqueFd lockFd_;
  bool kept_ = false;
};

// The names a writer of `base` may give its temporary file: base.tmp, or base.tmp.XXXXXX when
// that one is taken.
bool isTemporaryName(const std::string& name, const std::string& base) {
  const std::string first = base + ".tmp";
  if (name == first) return true;
  return name.size() == first.size() + 1 + kSuffixLength && name.compare(0, first.size() + 1, first + ".") == 0;
}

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

// Removes the temporary files of writers that died before their rename: a regular file under one
// of the writers' names that nobody holds locked. A writer that has just created its file and
// not yet locked it sees the removal and takes another name.
void sweepLeftovers(const std::string& directory, const std::string& base) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    if (!isTemporaryName(entry->d_name, base)) continue;
    const std::string path = directory + "/" + entry->d_name;
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) continue;
    struct stat held, named;
    if (fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode) && flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      unlink(path.c_str());
  }
  closedir(dir);
}

std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kSuffixLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness the process id and the clock still keep writers apart.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ull ^
                             static_cast<unsigned long long>(now.tv_nsec) ^
                             static_cast<unsigned long long>(now.tv_sec) << 32;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix >> 8 | mix << 56;
      mix *= 0xBF58476D1CE4E5B9ull;
    }
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

std::string stampOf(const struct stat& info) {
  return std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "." +
         std::to_string(static_cast<long long>(info.st_mtim.tv_nsec)) + ":" +
         std::to_string(static_cast<long long>(info.st_size)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// The config text would be refused by the reader: not written, so the file stays readable.
bool tooLargeToRead(const std::string& path, const std::string& text, std::string& error) {
  if (text.size() <= kMaxReadBytes) return false;
  error = "can't write " + path + ": the new text would be larger than 1 MiB (" + std::to_string(text.size()) +
          " bytes)";
  return true;
}

void syncDirectory(const std::string& directory) {
  UniqueFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.get());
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
  const UniqueFd fd(openForReading(path));
  bool read = false;
  if (!fd) {
    errorNumber = errno;
    reason = systemError(errorNumber);
    config.stamp = configStamp(path);
  } else {
    // The stamp of the very file read, so that a change after this read is never taken as seen.
    struct stat info;
    config.stamp = fstat(fd.get(), &info) == 0 ? stampOf(info) : configStamp(path);
    read = readOpenedFile(fd.get(), text, reason, errorNumber);
  }
  if (!read) {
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
  const std::string base = target.substr(lastSlash == std::string::npos ? 0 : lastSlash + 1);
  sweepLeftovers(directory, base);
  // A fresh file of this writer's own: whatever stands at a name (a link, a leftover, another
  // writer's file) is neither written into nor removed.
  TempFile temp;
  std::string tempPath = target + ".tmp";
  for (int attempt = 0;; ++attempt) {
    if (temp.create(tempPath, mode)) break;
    if (errno != EEXIST || attempt + 1 == kNameTries) {
      error = "can't write " + tempPath + ": " + systemError(errno);
      return false;
    }
    tempPath = target + ".tmp." + randomSuffix();
  }
  const int fd = temp.fd();
  if (replacing) {
    // Owner and group as before where the system lets this process give them (the group alone
    // when only that is allowed), then the permission bits, which the umask must not narrow and
    // which a change of owner may have cleared. A file system without either keeps its own.
    // Neither failure stops the write: the settings matter more than who may read them.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Owner and group stay this process's own.
    }
    if (fchmod(fd, mode) != 0) {
      // The mode stays what the umask gave.
    }
  }
  size_t done = 0;
  while (done < content.size()) {
    ssize_t wrote = write(fd, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = "write failed for " + tempPath + ": " + systemError(wrote == 0 ? EIO : errno);
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  if (fsync(fd) != 0) {
    error = "fsync failed for " + tempPath + ": " + systemError(errno);
    return false;
  }
  if (!temp.closeFd()) {
    error = "write failed for " + tempPath + ": " + systemError(errno);
    return false;
  }
  if (rename(tempPath.c_str(), target.c_str()) != 0) {
    error = "rename failed for " + target + ": " + systemError(errno);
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
  const std::string text = writeJson(working);
  if (tooLargeToRead(path, text, error) || !writeFileAtomically(path, text, error)) return false;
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
  const std::string text = writeJson(working);
  if (tooLargeToRead(path, text, error) || !writeFileAtomically(path, text, error)) return false;
  std::fprintf(stderr, "[config] reset %s to defaults\n", path.c_str());
  return true;
}

std::string configStamp(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "0";
  return stampOf(info);
}
