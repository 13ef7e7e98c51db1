#include "db/mongo_ejson.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "db/value_text.hpp"
#include "text/base64.hpp"
#include "text/json_string.hpp"
#include "text/utf8.hpp"

namespace pallwyn::db {
namespace {

void put_double(std::string& out, double v) {
  if (std::isnan(v)) {
    out += R"({"$numberDouble":"NaN"})";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? R"({"$numberDouble":"Infinity"})" : R"({"$numberDouble":"-Infinity"})";
    return;
  }
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, v);
  std::string_view text(b, static_cast<std::size_t>(r.ptr - b));
  out += text;
  // A whole double keeps a point, so it reads back as a double.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void put_wrapped(std::string& out, const char* key, std::string_view text) {
  out += "{\"";
  out += key;
  out += "\":";
  append_json_string(out, text);
  out += '}';
}

void put_value(std::string& out, const bson_iter_t& it, std::size_t depth);

void put_container(std::string& out, const bson_iter_t& parent, bool array, std::size_t depth) {
  if (depth >= kMaxEjsonDepth) {
    append_json_string(out, "…");
    return;
  }
  bson_iter_t child;
  out.push_back(array ? '[' : '{');
  if (bson_iter_recurse(&parent, &child)) {
    bool first = true;
    while (bson_iter_next(&child)) {
      if (!first) out.push_back(',');
      first = false;
      if (!array) {
        append_json_string(out, std::string_view(bson_iter_key(&child), bson_iter_key_len(&child)));
        out.push_back(':');
      }
      put_value(out, child, depth + 1);
    }
  }
  out.push_back(array ? ']' : '}');
}

void put_document(std::string& out, const bson_t& doc, std::size_t depth) {
  if (depth >= kMaxEjsonDepth) {
    append_json_string(out, "…");
    return;
  }
  bson_iter_t it;
  out.push_back('{');
  if (bson_iter_init(&it, &doc)) {
    bool first = true;
    while (bson_iter_next(&it)) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, std::string_view(bson_iter_key(&it), bson_iter_key_len(&it)));
      out.push_back(':');
      put_value(out, it, depth + 1);
    }
  }
  out.push_back('}');
}

std::string oid_hex(const bson_oid_t* oid) {
  char hex[25];
  bson_oid_to_string(oid, hex);
  return hex;
}

void put_value(std::string& out, const bson_iter_t& it, std::size_t depth) {
  switch (bson_iter_type(&it)) {
    case BSON_TYPE_DOUBLE:
      put_double(out, bson_iter_double(&it));
      return;
    case BSON_TYPE_UTF8: {
      std::uint32_t n = 0;
      const char* s = bson_iter_utf8(&it, &n);
      append_json_string(out, std::string_view(s, n));
      return;
    }
    case BSON_TYPE_DOCUMENT:
      put_container(out, it, false, depth);
      return;
    case BSON_TYPE_ARRAY:
      put_container(out, it, true, depth);
      return;
    case BSON_TYPE_BINARY: {
      bson_subtype_t subtype;
      std::uint32_t n = 0;
      const std::uint8_t* data = nullptr;
      bson_iter_binary(&it, &subtype, &n, &data);
      char sub[8];
      std::snprintf(sub, sizeof sub, "%02x", static_cast<unsigned>(subtype) & 0xFF);
      out += R"({"$binary":{"base64":)";
      append_json_string(out, base64_encode(std::span<const std::uint8_t>(data, n)));
      out += R"(,"subType":)";
      append_json_string(out, sub);
      out += "}}";
      return;
    }
    case BSON_TYPE_UNDEFINED:
      out += R"({"$undefined":true})";
      return;
    case BSON_TYPE_OID:
      put_wrapped(out, "$oid", oid_hex(bson_iter_oid(&it)));
      return;
    case BSON_TYPE_BOOL:
      out += bson_iter_bool(&it) ? "true" : "false";
      return;
    case BSON_TYPE_DATE_TIME: {
      const std::int64_t ms = bson_iter_date_time(&it);
      // Relaxed form: the text for the years 1970 to 9999, else the canonical count.
      if (auto text = rfc3339_utc(ms); text && ms >= 0) {
        put_wrapped(out, "$date", *text);
      } else {
        out += R"({"$date":{"$numberLong":)";
        append_json_string(out, std::to_string(ms));
        out += "}}";
      }
      return;
    }
    case BSON_TYPE_NULL:
      out += "null";
      return;
    case BSON_TYPE_REGEX: {
      const char* options = nullptr;
      const char* pattern = bson_iter_regex(&it, &options);
      out += R"({"$regularExpression":{"pattern":)";
      append_json_string(out, pattern ? pattern : "");
      out += R"(,"options":)";
      append_json_string(out, options ? options : "");
      out += "}}";
      return;
    }
    case BSON_TYPE_DBPOINTER: {
      std::uint32_t n = 0;
      const char* collection = nullptr;
      const bson_oid_t* oid = nullptr;
      bson_iter_dbpointer(&it, &n, &collection, &oid);
      out += R"({"$dbPointer":{"$ref":)";
      append_json_string(out, std::string_view(collection ? collection : "", collection ? n : 0));
      out += R"(,"$id":)";
      put_wrapped(out, "$oid", oid ? oid_hex(oid) : std::string(24, '0'));
      out += "}}";
      return;
    }
    case BSON_TYPE_CODE: {
      std::uint32_t n = 0;
      const char* code = bson_iter_code(&it, &n);
      put_wrapped(out, "$code", std::string_view(code ? code : "", code ? n : 0));
      return;
    }
    case BSON_TYPE_SYMBOL: {
      std::uint32_t n = 0;
      const char* symbol = bson_iter_symbol(&it, &n);
      put_wrapped(out, "$symbol", std::string_view(symbol ? symbol : "", symbol ? n : 0));
      return;
    }
    case BSON_TYPE_CODEWSCOPE: {
      std::uint32_t n = 0, scope_len = 0;
      const std::uint8_t* scope_data = nullptr;
      const char* code = bson_iter_codewscope(&it, &n, &scope_len, &scope_data);
      out += R"({"$code":)";
      append_json_string(out, std::string_view(code ? code : "", code ? n : 0));
      out += R"(,"$scope":)";
      bson_t scope;
      if (scope_data && bson_init_static(&scope, scope_data, scope_len))
        put_document(out, scope, depth + 1);
      else
        out += "{}";
      out += '}';
      return;
    }
    case BSON_TYPE_INT32:
      out += std::to_string(bson_iter_int32(&it));
      return;
    case BSON_TYPE_TIMESTAMP: {
      std::uint32_t t = 0, i = 0;
      bson_iter_timestamp(&it, &t, &i);
      out += R"({"$timestamp":{"t":)" + std::to_string(t) + R"(,"i":)" + std::to_string(i) + "}}";
      return;
    }
    case BSON_TYPE_INT64:
      out += std::to_string(bson_iter_int64(&it));
      return;
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t d;
      bson_iter_decimal128(&it, &d);
      char text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&d, text);
      put_wrapped(out, "$numberDecimal", text);
      return;
    }
    case BSON_TYPE_MINKEY:
      out += R"({"$minKey":1})";
      return;
    case BSON_TYPE_MAXKEY:
      out += R"({"$maxKey":1})";
      return;
    default:
      out += "null";
      return;
  }
}

}  // namespace

std::string relaxed_extended_json(const bson_iter_t& value) {
  std::string out;
  put_value(out, value, 0);
  return out;
}

std::string relaxed_extended_json(const bson_t& document) {
  std::string out;
  put_document(out, document, 0);
  return out;
}

namespace {

// A count of milliseconds since 1970 as its UTC day and the milliseconds into that day.
struct UtcMoment {
  CivilDate day;
  std::int64_t ms_of_day;
};

UtcMoment utc_moment(std::int64_t millis) {
  const std::int64_t day_ms = 86'400'000;
  std::int64_t days = millis / day_ms;
  std::int64_t rest = millis % day_ms;
  if (rest < 0) {
    rest += day_ms;
    --days;
  }
  return {civil_from_days(days), rest};
}

}  // namespace

std::optional<std::string> rfc3339_utc(std::int64_t millis) {
  const auto [c, rest] = utc_moment(millis);
  if (c.year < 0 || c.year > 9999) return std::nullopt;
  const auto secs = rest / 1000;
  const auto ms = rest % 1000;
  char b[48];
  const int n = std::snprintf(
      b, sizeof b, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(c.year), c.month,
      c.day, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
      static_cast<long long>(secs % 60));
  std::string text(b, static_cast<std::size_t>(n));
  if (ms != 0) {
    std::snprintf(b, sizeof b, ".%03lld", static_cast<long long>(ms));
    text += b;
  }
  text += 'Z';
  return text;
}

std::string shell_date_text(std::int64_t millis) {
  if (auto text = rfc3339_utc(millis)) return *text;
  constexpr std::int64_t kDateRange = 8'640'000'000'000'000;  // what a JavaScript Date holds
  if (millis < -kDateRange || millis > kDateRange) return "Invalid Date";
  const auto [c, rest] = utc_moment(millis);
  const auto secs = rest / 1000;
  char b[64];
  const int n = std::snprintf(
      b, sizeof b, "%c%06lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", c.year < 0 ? '-' : '+',
      static_cast<long long>(std::llabs(c.year)), c.month, c.day,
      static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
      static_cast<long long>(secs % 60), static_cast<long long>(rest % 1000));
  return std::string(b, static_cast<std::size_t>(n));
}

}  // namespace pallwyn::db
