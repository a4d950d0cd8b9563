#include "view/update_offer.h"

#include <algorithm>

#include "model/utf8_repair.h"
#include "model/version.h"

namespace quorvil {

std::string bounded_text(std::string_view text, std::size_t max_bytes) {
  std::string valid(text.substr(0, std::min(text.size(), max_bytes + 4)));
  const bool longer = text.size() > valid.size();
  repair_utf8(valid);
  const std::string_view kept = utf8_prefix(valid, max_bytes);
  if (!longer && kept.size() == valid.size()) return valid;
  std::string out(kept);
  out += "\u2026";
  return out;
}

bool update_offered(std::string_view current, const AppConfig& settings,
                    std::string_view own_version) {
  if (settings.suppress_version_check &&
      settings.suppress_version_check->contains(std::string(current))) {
    return false;
  }
  return compare_versions(current, own_version);
}

void skip_version(AppConfig& settings, const std::string& current) {
  if (!settings.suppress_version_check) settings.suppress_version_check.emplace();
  settings.suppress_version_check->insert(current);
}

}  // namespace quorvil
