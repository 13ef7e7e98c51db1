#include "harness/mongo_fake_store.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace pallwyn::test {
namespace {

using db::BsonDoc;

BsonDoc from_json(std::string_view text) {
  bson_error_t error;
  return BsonDoc(bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                    static_cast<ssize_t>(text.size()), &error));
}

bool is_number(bson_type_t t) {
  return t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64 || t == BSON_TYPE_DOUBLE ||
         t == BSON_TYPE_DECIMAL128;
}

int rank(bson_type_t t) {
  if (t == BSON_TYPE_NULL || t == BSON_TYPE_EOD) return 0;
  if (is_number(t)) return 1;
  if (t == BSON_TYPE_UTF8) return 2;
  if (t == BSON_TYPE_DOCUMENT) return 3;
  if (t == BSON_TYPE_ARRAY) return 4;
  if (t == BSON_TYPE_OID) return 6;
  if (t == BSON_TYPE_BOOL) return 7;
  if (t == BSON_TYPE_DATE_TIME) return 8;
  return 9;
}

double number(const bson_iter_t& it) { return bson_iter_as_double(&it); }

// Missing values are passed as nullptr and sort first, with null.
int compare(const bson_iter_t* a, const bson_iter_t* b) {
  const bson_type_t ta = a ? bson_iter_type(a) : BSON_TYPE_EOD;
  const bson_type_t tb = b ? bson_iter_type(b) : BSON_TYPE_EOD;
  if (rank(ta) != rank(tb)) return rank(ta) < rank(tb) ? -1 : 1;
  if (!a || !b || rank(ta) == 0) return 0;
  if (is_number(ta)) {
    const double x = number(*a), y = number(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (ta == BSON_TYPE_UTF8) {
    std::uint32_t la = 0, lb = 0;
    const char* sa = bson_iter_utf8(a, &la);
    const char* sb = bson_iter_utf8(b, &lb);
    const int c = std::string_view(sa, la).compare(std::string_view(sb, lb));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (ta == BSON_TYPE_OID) return bson_oid_compare(bson_iter_oid(a), bson_iter_oid(b));
  if (ta == BSON_TYPE_BOOL) return int(bson_iter_bool(a)) - int(bson_iter_bool(b));
  if (ta == BSON_TYPE_DATE_TIME) {
    const auto x = bson_iter_date_time(a), y = bson_iter_date_time(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Documents and the rest: equal when their bytes are.
  const bson_value_t* va = bson_iter_value(const_cast<bson_iter_t*>(a));
  const bson_value_t* vb = bson_iter_value(const_cast<bson_iter_t*>(b));
  if (ta == BSON_TYPE_DOCUMENT || ta == BSON_TYPE_ARRAY) {
    const auto& da = va->value.v_doc;
    const auto& db = vb->value.v_doc;
    if (da.data_len != db.data_len) return da.data_len < db.data_len ? -1 : 1;
    return std::memcmp(da.data, db.data, da.data_len);
  }
  return 0;
}

bool find_field(const bson_t* doc, const char* path, bson_iter_t& out) {
  bson_iter_t it;
  if (!bson_iter_init(&it, doc)) return false;
  return std::strchr(path, '.') ? bson_iter_find_descendant(&it, path, &out)
                                : (bson_iter_find(&it, path) && (out = it, true));
}

bool matches(const bson_t* doc, const bson_t* filter);

bool matches_each(const bson_t* doc, const bson_iter_t& list, bool any) {
  bson_iter_t e;
  if (!bson_iter_recurse(&list, &e)) return false;
  bool seen = false;
  while (bson_iter_next(&e)) {
    std::uint32_t n = 0;
    const std::uint8_t* data = nullptr;
    bson_iter_document(&e, &n, &data);
    bson_t sub;
    if (!bson_init_static(&sub, data, n)) return false;
    const bool m = matches(doc, &sub);
    if (any && m) return true;
    if (!any && !m) return false;
    seen = true;
  }
  (void)seen;
  return !any;
}

bool condition(const bson_iter_t* value, const bson_iter_t& cond) {
  if (BSON_ITER_HOLDS_DOCUMENT(&cond)) {
    bson_iter_t op;
    bson_iter_recurse(&cond, &op);
    bson_iter_t first = op;
    if (bson_iter_next(&first) && bson_iter_key(&first)[0] == '$') {
      while (bson_iter_next(&op)) {
        const std::string o = bson_iter_key(&op);
        const int c = value ? compare(value, &op) : -2;
        bool ok = true;
        if (o == "$eq")
          ok = c == 0;
        else if (o == "$ne")
          ok = c != 0;
        else if (o == "$gt")
          ok = value && rank(bson_iter_type(value)) == rank(bson_iter_type(&op)) && c > 0;
        else if (o == "$gte")
          ok = value && rank(bson_iter_type(value)) == rank(bson_iter_type(&op)) && c >= 0;
        else if (o == "$lt")
          ok = value && rank(bson_iter_type(value)) == rank(bson_iter_type(&op)) && c < 0;
        else if (o == "$lte")
          ok = value && rank(bson_iter_type(value)) == rank(bson_iter_type(&op)) && c <= 0;
        else if (o == "$exists")
          ok = (value != nullptr) == bson_iter_as_bool(&op);
        else if (o == "$in") {
          ok = false;
          bson_iter_t e;
          if (bson_iter_recurse(&op, &e))
            while (bson_iter_next(&e)) ok = ok || (value && compare(value, &e) == 0);
        }
        if (!ok) return false;
      }
      return true;
    }
  }
  if (BSON_ITER_HOLDS_NULL(&cond)) return !value || BSON_ITER_HOLDS_NULL(value);
  if (!value) return false;
  // An array field matches when one of its elements does.
  if (BSON_ITER_HOLDS_ARRAY(value) && !BSON_ITER_HOLDS_ARRAY(&cond)) {
    bson_iter_t e;
    if (bson_iter_recurse(value, &e))
      while (bson_iter_next(&e))
        if (compare(&e, &cond) == 0) return true;
    return false;
  }
  return compare(value, &cond) == 0;
}

bool matches(const bson_t* doc, const bson_t* filter) {
  bson_iter_t f;
  if (!bson_iter_init(&f, filter)) return false;
  while (bson_iter_next(&f)) {
    const std::string key = bson_iter_key(&f);
    if (key == "$and") {
      if (!matches_each(doc, f, false)) return false;
      continue;
    }
    if (key == "$or") {
      if (!matches_each(doc, f, true)) return false;
      continue;
    }
    bson_iter_t v;
    const bool has = find_field(doc, key.c_str(), v);
    if (!condition(has ? &v : nullptr, f)) return false;
  }
  return true;
}

BsonDoc sub_document(const bson_iter_t& it) {
  std::uint32_t n = 0;
  const std::uint8_t* data = nullptr;
  if (BSON_ITER_HOLDS_DOCUMENT(&it) || BSON_ITER_HOLDS_ARRAY(&it)) {
    if (BSON_ITER_HOLDS_DOCUMENT(&it))
      bson_iter_document(&it, &n, &data);
    else
      bson_iter_array(&it, &n, &data);
    return BsonDoc(bson_new_from_data(data, n));
  }
  return BsonDoc(bson_new());
}

std::optional<BsonDoc> find_sub(const bson_t* doc, const char* key) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, doc, key)) return std::nullopt;
  return sub_document(it);
}

void sort_docs(std::vector<BsonDoc>& docs, const bson_t* spec) {
  std::stable_sort(docs.begin(), docs.end(), [&](const BsonDoc& a, const BsonDoc& b) {
    bson_iter_t s;
    bson_iter_init(&s, spec);
    while (bson_iter_next(&s)) {
      bson_iter_t va, vb;
      const bool ha = find_field(a.get(), bson_iter_key(&s), va);
      const bool hb = find_field(b.get(), bson_iter_key(&s), vb);
      int c = compare(ha ? &va : nullptr, hb ? &vb : nullptr);
      if (bson_iter_as_int64(&s) < 0) c = -c;
      if (c != 0) return c < 0;
    }
    return false;
  });
}

BsonDoc project(const bson_t* doc, const bson_t* spec) {
  bool inclusion = false;
  bool keep_id = true;
  bson_iter_t s;
  bson_iter_init(&s, spec);
  while (bson_iter_next(&s)) {
    if (std::string(bson_iter_key(&s)) == "_id") keep_id = bson_iter_as_bool(&s);
    if (bson_iter_as_bool(&s)) inclusion = true;
  }
  BsonDoc out(bson_new());
  bson_iter_t it;
  bson_iter_init(&it, doc);
  while (bson_iter_next(&it)) {
    const std::string key = bson_iter_key(&it);
    bson_iter_t in_spec;
    const bool named = bson_iter_init_find(&in_spec, spec, key.c_str());
    bool keep;
    if (key == "_id")
      keep = keep_id;
    else if (inclusion)
      keep = named && bson_iter_as_bool(&in_spec);
    else
      keep = !(named && !bson_iter_as_bool(&in_spec));
    if (keep) bson_append_iter(out.get(), key.c_str(), -1, &it);
  }
  return out;
}

// $set, $inc and $unset on top-level fields, or a replacement that keeps _id.
BsonDoc apply_update(const bson_t* doc, const bson_t* change) {
  bson_iter_t c;
  bson_iter_init(&c, change);
  bson_iter_t first = c;
  if (!bson_iter_next(&first) || bson_iter_key(&first)[0] != '$') {
    BsonDoc out(bson_new());
    bson_iter_t id;
    if (bson_iter_init_find(&id, doc, "_id")) bson_append_iter(out.get(), "_id", 3, &id);
    bson_iter_t r;
    bson_iter_init(&r, change);
    while (bson_iter_next(&r))
      if (std::string(bson_iter_key(&r)) != "_id") bson_append_iter(out.get(), nullptr, 0, &r);
    return out;
  }
  BsonDoc current(bson_copy(doc));
  while (bson_iter_next(&c)) {
    const std::string op = bson_iter_key(&c);
    bson_iter_t f;
    bson_iter_recurse(&c, &f);
    while (bson_iter_next(&f)) {
      const std::string key = bson_iter_key(&f);
      BsonDoc next(bson_new());
      bool placed = false;
      bson_iter_t it;
      bson_iter_init(&it, current.get());
      while (bson_iter_next(&it)) {
        if (key != bson_iter_key(&it)) {
          bson_append_iter(next.get(), nullptr, 0, &it);
          continue;
        }
        placed = true;
        if (op == "$set") bson_append_iter(next.get(), key.c_str(), -1, &f);
        if (op == "$inc") {
          if (BSON_ITER_HOLDS_DOUBLE(&it) || BSON_ITER_HOLDS_DOUBLE(&f))
            bson_append_double(next.get(), key.c_str(), -1, number(it) + number(f));
          else
            bson_append_int64(next.get(), key.c_str(), -1,
                              bson_iter_as_int64(&it) + bson_iter_as_int64(&f));
        }
      }
      if (!placed && (op == "$set" || op == "$inc"))
        bson_append_iter(next.get(), key.c_str(), -1, &f);
      current = std::move(next);
    }
  }
  return current;
}

void append_docs(bson_t* parent, const char* key, const std::vector<BsonDoc>& docs) {
  bson_t array;
  bson_append_array_begin(parent, key, -1, &array);
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const std::string k = std::to_string(i);
    bson_append_document(&array, k.c_str(), -1, docs[i].get());
  }
  bson_append_array_end(parent, &array);
}

BsonDoc cursor_reply(const std::string& ns, const std::vector<BsonDoc>& docs, std::int64_t id,
                     const char* batch_key) {
  BsonDoc reply(bson_new());
  bson_t cursor;
  bson_append_document_begin(reply.get(), "cursor", -1, &cursor);
  bson_append_int64(&cursor, "id", -1, id);
  bson_append_utf8(&cursor, "ns", -1, ns.c_str(), -1);
  append_docs(&cursor, batch_key, docs);
  bson_append_document_end(reply.get(), &cursor);
  bson_append_double(reply.get(), "ok", -1, 1.0);
  return reply;
}

// A command's batch size: "batchSize" of a find or getMore, "cursor.batchSize" of an
// aggregate; the server's 101 when none is given.
std::size_t batch_size(const bson_t* command) {
  bson_iter_t it;
  if (bson_iter_init_find(&it, command, "batchSize") && bson_iter_as_int64(&it) > 0)
    return static_cast<std::size_t>(bson_iter_as_int64(&it));
  if (bson_iter_init_find(&it, command, "cursor") && BSON_ITER_HOLDS_DOCUMENT(&it)) {
    bson_iter_t inner;
    if (bson_iter_recurse(&it, &inner) && bson_iter_find(&inner, "batchSize") &&
        bson_iter_as_int64(&inner) > 0)
      return static_cast<std::size_t>(bson_iter_as_int64(&inner));
  }
  return 101;
}

BsonDoc ok_with(std::initializer_list<std::pair<const char*, std::int64_t>> counts) {
  BsonDoc reply(bson_new());
  for (const auto& [k, v] : counts) bson_append_int32(reply.get(), k, -1, static_cast<int>(v));
  bson_append_double(reply.get(), "ok", -1, 1.0);
  return reply;
}

std::vector<BsonDoc> copies(const std::vector<BsonDoc>& docs) {
  std::vector<BsonDoc> out;
  for (const auto& d : docs) out.emplace_back(bson_copy(d.get()));
  return out;
}

// The documents given in the command's array `key`, or in the sequence of that name.
std::vector<BsonDoc> listed(const bson_t* command, const char* key, const MongoSequences& seq) {
  if (auto found = seq.find(key); found != seq.end()) return copies(found->second);
  std::vector<BsonDoc> out;
  bson_iter_t it, e;
  if (bson_iter_init_find(&it, command, key) && bson_iter_recurse(&it, &e))
    while (bson_iter_next(&e)) out.push_back(sub_document(e));
  return out;
}

std::vector<BsonDoc> group(std::vector<BsonDoc> docs, const bson_t* spec) {
  std::vector<std::pair<BsonDoc, BsonDoc>> groups;  // key holder {_id: …}, accumulated
  for (const auto& d : docs) {
    BsonDoc key(bson_new());
    bson_iter_t id;
    if (bson_iter_init_find(&id, spec, "_id")) {
      std::uint32_t n = 0;
      const char* path = BSON_ITER_HOLDS_UTF8(&id) ? bson_iter_utf8(&id, &n) : nullptr;
      bson_iter_t v;
      if (path && path[0] == '$') {
        if (find_field(d.get(), path + 1, v))
          bson_append_iter(key.get(), "_id", 3, &v);
        else
          bson_append_null(key.get(), "_id", 3);
      } else {
        bson_append_iter(key.get(), "_id", 3, &id);
      }
    }
    auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return g.first.get()->len == key.get()->len &&
             std::memcmp(bson_get_data(g.first.get()), bson_get_data(key.get()), key.get()->len) ==
                 0;
    });
    if (at == groups.end()) {
      groups.emplace_back(BsonDoc(bson_copy(key.get())), BsonDoc(bson_new()));
      at = groups.end() - 1;
    }
    // Sums, one per accumulator: {$sum: 1} or {$sum: "$field"}.
    BsonDoc next(bson_new());
    bson_iter_t acc;
    bson_iter_init(&acc, spec);
    while (bson_iter_next(&acc)) {
      const std::string name = bson_iter_key(&acc);
      if (name == "_id") continue;
      bson_iter_t sum;
      double add = 0;
      if (bson_iter_recurse(&acc, &sum) && bson_iter_find(&sum, "$sum")) {
        std::uint32_t n = 0;
        if (BSON_ITER_HOLDS_UTF8(&sum)) {
          bson_iter_t v;
          if (find_field(d.get(), bson_iter_utf8(&sum, &n) + 1, v)) add = number(v);
        } else {
          add = number(sum);
        }
      }
      bson_iter_t before;
      const double had =
          bson_iter_init_find(&before, at->second.get(), name.c_str()) ? number(before) : 0;
      bson_append_int32(next.get(), name.c_str(), -1, static_cast<int>(had + add));
    }
    at->second = std::move(next);
  }
  std::vector<BsonDoc> out;
  for (auto& [key, sums] : groups) {
    BsonDoc d(bson_copy(key.get()));
    bson_concat(d.get(), sums.get());
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<BsonDoc> run_pipeline(std::vector<BsonDoc> docs, const bson_t* command) {
  bson_iter_t p, stage;
  if (!bson_iter_init_find(&p, command, "pipeline") || !bson_iter_recurse(&p, &stage)) return docs;
  while (bson_iter_next(&stage)) {
    BsonDoc s = sub_document(stage);
    bson_iter_t op;
    if (!bson_iter_init(&op, s.get()) || !bson_iter_next(&op)) continue;
    const std::string name = bson_iter_key(&op);
    BsonDoc arg = sub_document(op);
    if (name == "$ourRange") {
      docs.clear();
      const std::int64_t n = bson_iter_as_int64(&op);
      for (std::int64_t i = 0; i < n; ++i) {
        BsonDoc d(bson_new());
        bson_append_int32(d.get(), "i", 1, static_cast<int>(i));
        docs.push_back(std::move(d));
      }
    } else if (name == "$match") {
      std::erase_if(docs, [&](const BsonDoc& d) { return !matches(d.get(), arg.get()); });
    } else if (name == "$sort") {
      sort_docs(docs, arg.get());
    } else if (name == "$skip") {
      const auto n = std::min<std::size_t>(docs.size(), bson_iter_as_int64(&op));
      docs.erase(docs.begin(), docs.begin() + static_cast<std::ptrdiff_t>(n));
    } else if (name == "$limit") {
      docs.resize(std::min<std::size_t>(docs.size(), bson_iter_as_int64(&op)));
    } else if (name == "$project") {
      for (auto& d : docs) d = project(d.get(), arg.get());
    } else if (name == "$group") {
      docs = group(std::move(docs), arg.get());
    } else if (name == "$count") {
      std::uint32_t n = 0;
      const char* field = bson_iter_utf8(&op, &n);
      BsonDoc d(bson_new());
      bson_append_int32(d.get(), field, -1, static_cast<int>(docs.size()));
      docs.clear();
      docs.push_back(std::move(d));
    }
  }
  return docs;
}

}  // namespace

MongoFakeStore::MongoFakeStore() {
  auto& users = collections_["users"];
  for (const char* doc : {
           R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "name": "Ana", "tags": ["a", "b"]})",
           R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4c"}, "name": "Marta", "age": 41})",
           R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4d"}, "name": "Bruno", "age": 29})",
           R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4e"}, "name": "Davi", "age": 35,
               "since": {"$date": "2021-06-01T12:00:00Z"}})",
           R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4f"}, "name": "Carla", "age": 52})",
           R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a50"}, "name": "Zeca", "age": 30})",
       })
    users.push_back(from_json(doc));
}

BsonDoc MongoFakeStore::open_cursor(const std::string& ns, std::vector<BsonDoc> docs,
                                    std::size_t first) {
  if (docs.size() <= first) return cursor_reply(ns, docs, 0, "firstBatch");
  std::vector<BsonDoc> batch;
  for (std::size_t i = 0; i < first; ++i) batch.push_back(std::move(docs[i]));
  docs.erase(docs.begin(), docs.begin() + static_cast<std::ptrdiff_t>(first));
  const std::int64_t id = next_cursor_++;
  cursors_[id] = OpenCursor{ns, std::move(docs), 0};
  return cursor_reply(ns, batch, id, "firstBatch");
}

std::vector<BsonDoc>* MongoFakeStore::collection(const std::string& name) {
  auto it = collections_.find(name);
  return it == collections_.end() ? nullptr : &it->second;
}

std::optional<BsonDoc> MongoFakeStore::answer(const std::string& name, const bson_t* command,
                                              const MongoSequences& sequences) {
  static const char* const kNames[] = {"find",  "insert",   "update", "delete",  "aggregate",
                                       "count", "distinct", "drop",   "getMore", "killCursors"};
  if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames))
    return std::nullopt;
  bson_iter_t it;
  bson_iter_init_find(&it, command, name.c_str());
  const std::string coll = BSON_ITER_HOLDS_UTF8(&it) ? bson_iter_utf8(&it, nullptr) : "";
  std::vector<BsonDoc> empty;
  std::vector<BsonDoc>* docs = collection(coll);
  std::vector<BsonDoc>& here = docs ? *docs : empty;
  const auto filter = find_sub(command, name == "distinct" ? "query" : "filter");
  const auto filtered = [&](const std::optional<BsonDoc>& f) {
    std::vector<BsonDoc> out;
    for (const auto& d : here)
      if (!f || matches(d.get(), f->get())) out.emplace_back(bson_copy(d.get()));
    return out;
  };

  if (name == "find") {
    auto out = filtered(filter);
    if (auto sort = find_sub(command, "sort")) sort_docs(out, sort->get());
    bson_iter_t n;
    if (bson_iter_init_find(&n, command, "skip")) {
      const auto k = std::min<std::size_t>(out.size(), bson_iter_as_int64(&n));
      out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (bson_iter_init_find(&n, command, "limit") && bson_iter_as_int64(&n) > 0)
      out.resize(std::min<std::size_t>(out.size(), bson_iter_as_int64(&n)));
    if (auto projection = find_sub(command, "projection"))
      for (auto& d : out) d = project(d.get(), projection->get());
    return open_cursor("fake." + coll, std::move(out), batch_size(command));
  }
  if (name == "aggregate")
    return open_cursor("fake." + coll, run_pipeline(copies(here), command), batch_size(command));
  if (name == "getMore") {
    bson_iter_t id_at;
    bson_iter_init_find(&id_at, command, "getMore");
    const std::int64_t id = bson_iter_as_int64(&id_at);
    auto open = cursors_.find(id);
    if (open == cursors_.end())
      return BsonDoc(BCON_NEW("ok", BCON_DOUBLE(0.0), "errmsg", BCON_UTF8("cursor id not found"),
                              "code", BCON_INT32(43), "codeName", BCON_UTF8("CursorNotFound")));
    ++get_mores_;
    // As the server does: the batch size asked for, else whatever fits in 16 MiB.
    auto& open_one = open->second;
    bson_iter_t asked;
    const bool sized =
        bson_iter_init_find(&asked, command, "batchSize") && bson_iter_as_int64(&asked) > 0;
    const std::size_t most =
        sized ? static_cast<std::size_t>(bson_iter_as_int64(&asked)) : open_one.docs.size();
    std::vector<BsonDoc> batch;
    std::size_t bytes = 0;
    while (open_one.next < open_one.docs.size() && batch.size() < most) {
      bytes += open_one.docs[open_one.next].get()->len;
      if (!batch.empty() && bytes > 16'000'000) break;
      batch.push_back(std::move(open_one.docs[open_one.next++]));
    }
    const std::string ns = open_one.ns;
    const bool finished = open_one.next >= open_one.docs.size();
    const std::int64_t next = finished ? 0 : id;
    if (finished) cursors_.erase(open);
    return cursor_reply(ns, batch, next, "nextBatch");
  }
  if (name == "killCursors") {
    bson_iter_t list;
    if (bson_iter_init_find(&list, command, "cursors") && BSON_ITER_HOLDS_ARRAY(&list)) {
      bson_iter_t id;
      bson_iter_recurse(&list, &id);
      while (bson_iter_next(&id)) cursors_.erase(bson_iter_as_int64(&id));
    }
    return BsonDoc(BCON_NEW("ok", BCON_DOUBLE(1.0)));
  }
  if (name == "count") return ok_with({{"n", static_cast<std::int64_t>(here.size())}});
  if (name == "distinct") {
    bson_iter_t key;
    bson_iter_init_find(&key, command, "key");
    const std::string field = bson_iter_utf8(&key, nullptr);
    std::vector<BsonDoc> seen;  // {v: value}
    for (const auto& d : filtered(filter)) {
      bson_iter_t v;
      if (!find_field(d.get(), field.c_str(), v)) continue;
      const bool dup = std::any_of(seen.begin(), seen.end(), [&](const BsonDoc& s) {
        bson_iter_t w;
        bson_iter_init_find(&w, s.get(), "v");
        return compare(&w, &v) == 0;
      });
      if (dup) continue;
      BsonDoc s(bson_new());
      bson_append_iter(s.get(), "v", 1, &v);
      seen.push_back(std::move(s));
    }
    BsonDoc reply(bson_new());
    bson_t values;
    bson_append_array_begin(reply.get(), "values", -1, &values);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      bson_iter_t w;
      bson_iter_init_find(&w, seen[i].get(), "v");
      bson_append_iter(&values, std::to_string(i).c_str(), -1, &w);
    }
    bson_append_array_end(reply.get(), &values);
    bson_append_double(reply.get(), "ok", -1, 1.0);
    return reply;
  }
  if (name == "drop") {
    if (!docs)
      return from_json(R"({"ok": 0.0, "errmsg": "ns not found", "code": 26,
                           "codeName": "NamespaceNotFound"})");
    collections_.erase(coll);
    return ok_with({{"nIndexesWas", 1}});
  }
  if (name == "insert") {
    auto& target = collections_[coll];
    auto added = listed(command, "documents", sequences);
    for (auto& d : added) target.push_back(std::move(d));
    return ok_with({{"n", static_cast<std::int64_t>(added.size())}});
  }
  if (name == "update") {
    std::int64_t matched = 0, modified = 0;
    for (const auto& u : listed(command, "updates", sequences)) {
      const auto q = find_sub(u.get(), "q");
      const auto change = find_sub(u.get(), "u");
      bson_iter_t multi;
      const bool many = bson_iter_init_find(&multi, u.get(), "multi") && bson_iter_as_bool(&multi);
      for (auto& d : here) {
        if (!matches(d.get(), q->get())) continue;
        ++matched;
        BsonDoc next = apply_update(d.get(), change->get());
        if (next.get()->len != d.get()->len ||
            std::memcmp(bson_get_data(next.get()), bson_get_data(d.get()), d.get()->len) != 0)
          ++modified;
        d = std::move(next);
        if (!many) break;
      }
    }
    return ok_with({{"n", matched}, {"nModified", modified}});
  }
  // delete
  std::int64_t removed = 0;
  for (const auto& del : listed(command, "deletes", sequences)) {
    const auto q = find_sub(del.get(), "q");
    bson_iter_t limit;
    const bool one =
        bson_iter_init_find(&limit, del.get(), "limit") && bson_iter_as_int64(&limit) == 1;
    for (auto d = here.begin(); d != here.end();) {
      if (matches(d->get(), q->get())) {
        d = here.erase(d);
        ++removed;
        if (one) break;
      } else {
        ++d;
      }
    }
  }
  return ok_with({{"n", removed}});
}

}  // namespace pallwyn::test
