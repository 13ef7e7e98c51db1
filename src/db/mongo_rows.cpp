#include "db/mongo_rows.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "db/mongo_ejson.hpp"
#include "db/value_text.hpp"

namespace pallwyn::db {
namespace {

struct ColumnKey {
  std::string name;
  std::optional<bson_type_t> type;  // of its first non-null value in the batch
};

void add_columns(const bson_t* doc, std::vector<ColumnKey>& columns) {
  bson_iter_t it;
  if (!bson_iter_init(&it, doc)) return;
  while (bson_iter_next(&it)) {
    const std::string_view key(bson_iter_key(&it), bson_iter_key_len(&it));
    ColumnKey* found = nullptr;
    for (auto& c : columns) {
      if (c.name == key) {
        found = &c;
        break;
      }
    }
    if (!found) {
      columns.push_back({std::string(key), std::nullopt});
      found = &columns.back();
    }
    const bson_type_t t = bson_iter_type(&it);
    if (!found->type && t != BSON_TYPE_NULL) found->type = t;
  }
}

Row cells_of(const bson_t* doc, const std::vector<ColumnKey>& columns) {
  Row row(columns.size());
  bson_iter_t it;
  if (!bson_iter_init(&it, doc)) return row;
  // One pass over the document; the first occurrence of a key wins.
  std::vector<bool> filled(columns.size(), false);
  while (bson_iter_next(&it)) {
    const std::string_view key(bson_iter_key(&it), bson_iter_key_len(&it));
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (!filled[c] && columns[c].name == key) {
        filled[c] = true;
        row[c] = mongo_cell_text(it);
        break;
      }
    }
  }
  return row;
}

}  // namespace

std::string_view bson_type_label(bson_type_t type) {
  switch (type) {
    case BSON_TYPE_DOUBLE:
      return "double";
    case BSON_TYPE_UTF8:
      return "string";
    case BSON_TYPE_ARRAY:
      return "array";
    case BSON_TYPE_DOCUMENT:
      return "document";
    case BSON_TYPE_BOOL:
      return "bool";
    case BSON_TYPE_NULL:
      return "null";
    case BSON_TYPE_REGEX:
      return "regex";
    case BSON_TYPE_INT32:
      return "int32";
    case BSON_TYPE_INT64:
      return "int64";
    case BSON_TYPE_TIMESTAMP:
      return "timestamp";
    case BSON_TYPE_BINARY:
      return "binary";
    case BSON_TYPE_OID:
      return "objectid";
    case BSON_TYPE_DATE_TIME:
      return "date";
    case BSON_TYPE_DECIMAL128:
      return "decimal";
    default:
      return "other";
  }
}

Cell mongo_cell_text(const bson_iter_t& value) {
  switch (bson_iter_type(&value)) {
    case BSON_TYPE_NULL:
      return std::nullopt;
    case BSON_TYPE_UTF8: {
      std::uint32_t length = 0;
      const char* text = bson_iter_utf8(&value, &length);
      return std::string(text, length);
    }
    case BSON_TYPE_BOOL:
      return std::string(bson_iter_bool(&value) ? "true" : "false");
    case BSON_TYPE_INT32:
      return std::to_string(bson_iter_int32(&value));
    case BSON_TYPE_INT64:
      return std::to_string(bson_iter_int64(&value));
    case BSON_TYPE_DOUBLE:
      return shortest_decimal_text(bson_iter_double(&value));
    case BSON_TYPE_OID: {
      char hex[25];
      bson_oid_to_string(bson_iter_oid(&value), hex);
      return std::string(hex);
    }
    case BSON_TYPE_DATE_TIME:
      return shell_date_text(bson_iter_date_time(&value));
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t d;
      bson_iter_decimal128(&value, &d);
      char text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&d, text);
      return std::string(text);
    }
    default:
      return relaxed_extended_json(value);
  }
}

VoidResult mongo_documents_to_rows(const DocumentSource& next, RowSink& sink,
                                   StatementOutcome& outcome) {
  std::vector<BsonDoc> batch;
  bool ended = false;
  while (batch.size() < kMongoFirstBatch) {
    auto doc = next();
    if (!doc) return fail(std::move(doc.error()));
    if (!doc->doc) {
      ended = true;
      break;
    }
    batch.emplace_back(bson_copy(doc->doc));
  }
  if (batch.empty()) return {};

  std::vector<ColumnKey> columns;
  for (const auto& doc : batch) add_columns(doc.get(), columns);
  std::vector<ColumnHeader> header;
  for (const auto& c : columns)
    header.push_back({c.name, std::string(bson_type_label(c.type.value_or(BSON_TYPE_NULL)))});
  outcome.header_sent = true;
  if (auto h = sink.header(std::move(header)); !h) return fail(std::move(h.error()));

  RowCells row;
  auto send = [&](const bson_t* doc) -> Result<bool> {
    row.assign(cells_of(doc, columns));
    auto go_on = sink.row(row);
    if (go_on && !*go_on) outcome.stopped = true;
    return go_on;
  };
  for (const auto& doc : batch) {
    auto go_on = send(doc.get());
    if (!go_on) return fail(std::move(go_on.error()));
    if (!*go_on) return {};
  }
  batch.clear();
  while (!ended) {
    auto doc = next();
    if (!doc) return fail(std::move(doc.error()));
    if (!doc->doc) break;
    auto go_on = send(doc->doc);
    if (!go_on) return fail(std::move(go_on.error()));
    if (!*go_on) return {};
  }
  return {};
}

}  // namespace pallwyn::db
