// The panel model's language rule and its config reload.
#include "panel/panel_model.h"

Language configLanguage(const ConfigFile& config) {
  Language language = systemLanguage();
  const JsonValue* member = config.root.get("language");
  if (member && member->kind == JsonValue::String) parseLanguage(member->text, language);
  return language;
}

void reloadConfig(PanelModel& model) {
  model.config = readConfigFile(model.configPath);
  model.language = configLanguage(model.config);
}
