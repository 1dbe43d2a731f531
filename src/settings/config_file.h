// config.json, the sender daemon's settings file that the panel edits: tolerant reading with
// catalogue fallbacks, one edit at a time written atomically, reset without losing a broken file.
#pragma once

#include <functional>
#include <string>

#include "settings/file_read.h"
#include "settings/json.h"

struct ConfigFile {
  JsonValue root = emptyObject();  // the top-level object; empty when missing or broken
  bool exists = false;             // there is a file at the path (missing reads as defaults)
  std::string error;               // why the content is unusable, else empty
  std::string readError;           // why the file could not even be read (then in `error` too)
  std::string stamp = "0";         // configStamp of the very file this was read from

  // The member when it has the catalogue kind of its key, else the catalogue default; keys
  // outside the catalogue give the member or Null.
  JsonValue value(const std::string& key) const;
  double number(const std::string& key) const;  // a Bool reads 1 or 0, anything else NaN
  bool flag(const std::string& key) const;
  std::string text(const std::string& key) const;

  static JsonValue emptyObject() {
    JsonValue v;
    v.kind = JsonValue::Object;
    return v;
  }
};

// Typed reads shared with the settings view: Number as is, Bool as 1/0, otherwise NaN; and so on.
double jsonNumber(const JsonValue& value);
bool jsonFlag(const JsonValue& value);
std::string jsonText(const JsonValue& value);

ConfigFile readConfigFile(const std::string& path);

// Reads the file again, hands its whole top-level object to `edit` (defaults for a missing
// file), and writes the result atomically. A broken or unreadable file is never overwritten, and
// a text the reader would refuse (over 1 MiB) is not written.
bool updateConfigFile(const std::string& path, const std::function<void(JsonValue&)>& edit,
                      std::string& error);

// Sets every catalogue key but the language and the calibration counter back to its default.
// The bytes of a broken file are kept in path + ".broken" first.
bool resetConfigFile(const std::string& path, std::string& error);

// Changes whenever the file is replaced or rewritten: "mtime.nsec:size:inode", or "0".
std::string configStamp(const std::string& path);

// Writes `content` to a fresh temporary file of this writer's own beside `path` (creating the
// directories), syncs it and renames it over `path`, so a reader never sees half a file, also
// while another writer is at work; the temporary file is removed on any failure, and those of
// writers that died are removed by the next write. A `path` that is a symbolic link is written
// through: its final target is replaced and the link stays. The new file keeps the permission
// bits, and where the system allows it the owner and group, of the one it replaces. Every error
// names the file it is about.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error);
