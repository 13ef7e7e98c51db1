#include "i18n/translate.hpp"

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

extern "C" {
extern const char pallwyn_catalogue_begin[];
extern const char pallwyn_catalogue_end[];
}

namespace pallwyn {
namespace {

std::atomic<bool> g_english{false};

using Catalogue = std::unordered_map<std::string, std::string>;

// Parsed once, on the first English lookup; a broken catalogue leaves everything Portuguese.
const Catalogue& load_translations() {
  static const Catalogue catalogue = [] {
    Catalogue map;
    try {
      auto parsed = nlohmann::json::parse(catalogue_text());
      for (auto& [pt, en] : parsed.items()) {
        if (en.is_string()) map.emplace(pt, en.get<std::string>());
      }
    } catch (const std::exception&) {
      map.clear();
    }
    return map;
  }();
  return catalogue;
}

}  // namespace

void set_language(std::string_view lang) {
  g_english.store(lang == "en", std::memory_order_relaxed);
}

bool language_is_english() { return g_english.load(std::memory_order_relaxed); }

std::string_view catalogue_text() {
  return {pallwyn_catalogue_begin,
          static_cast<std::size_t>(pallwyn_catalogue_end - pallwyn_catalogue_begin)};
}

std::string_view translate(std::string_view message) {
  if (!language_is_english()) return message;
  const auto& catalogue = load_translations();
  if (auto it = catalogue.find(std::string(message)); it != catalogue.end()) return it->second;
  return message;
}

std::string fill_placeholders(std::string_view tmpl,
                              std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  auto next = values.begin();
  while (true) {
    const auto at = tmpl.find("{}");
    if (at == std::string_view::npos) {
      out.append(tmpl);
      return out;
    }
    out.append(tmpl.substr(0, at));
    if (next != values.end()) {
      out.append(*next++);
    } else {
      out.append("{}");
    }
    tmpl.remove_prefix(at + 2);
  }
}

}  // namespace pallwyn
