#include "db/mongo_document.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "i18n/translate.hpp"

namespace pallwyn::db {
namespace {

// What libbson's reader would take otherwise: integers past the signed 64-bit range become
// doubles, and infinities (from numbers too large for a double) their Extended JSON form.
Json for_libbson(const Json& v) {
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return Json(static_cast<double>(v.get<std::uint64_t>()));
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d)) return v;
    Json w = Json::object();
    w["$numberDouble"] = std::isnan(d) ? "NaN" : (d > 0 ? "Infinity" : "-Infinity");
    return w;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(for_libbson(e));
    return out;
  }
  if (v.is_object()) {
    // Keys are already unique: appended without ordered_json's search per key.
    Json out = Json::object();
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(
        out.get_ref<Json::object_t&>());
    for (auto it = v.begin(); it != v.end(); ++it)
      members.emplace_back(it.key(), for_libbson(it.value()));
    return out;
  }
  return v;
}

}  // namespace

Result<BsonDoc> mongo_value_to_document(const Json& value) {
  // Wrapped, so that a top-level wrapper such as {"$date": …} converts as the value it is.
  Json holder = Json::object();
  holder["v"] = for_libbson(value);
  const std::string text = holder.dump(-1, ' ', false, Json::error_handler_t::replace);
  bson_error_t error;
  BsonDoc doc(bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<ssize_t>(text.size()), &error));
  if (!doc) return fail(AppError::msg(std::string(error.message)));
  bson_iter_t it;
  if (!bson_iter_init_find(&it, doc.get(), "v") || !BSON_ITER_HOLDS_DOCUMENT(&it))
    return fail(AppError::msg(tr("era esperado um documento { … }")));
  std::uint32_t length = 0;
  const std::uint8_t* data = nullptr;
  bson_iter_document(&it, &length, &data);
  BsonDoc out(bson_new_from_data(data, length));
  if (!out) return fail(AppError::msg(tr("era esperado um documento { … }")));
  return out;
}

}  // namespace pallwyn::db
