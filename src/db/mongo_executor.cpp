#include "db/mongo_executor.hpp"

#include <limits>
#include <memory>

#include "db/mongo_document.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::db {
namespace {

using Done = VoidResult;

struct CollectionFree {
  void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
struct CursorFree {
  void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};
using CollectionPtr = std::unique_ptr<mongoc_collection_t, CollectionFree>;
using CursorPtr = std::unique_ptr<mongoc_cursor_t, CursorFree>;

// A reply filled by the driver, destroyed with its holder.
struct Reply {
  bson_t doc = BSON_INITIALIZER;
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { bson_destroy(&doc); }
  std::int64_t count(const char* key) const {
    bson_iter_t it;
    if (bson_iter_init_find(&it, &doc, key) && BSON_ITER_HOLDS_NUMBER(&it))
      return bson_iter_as_int64(&it);
    return 0;
  }
};

std::string cancelled_text() { return tr("consulta cancelada"); }

// Argument i as a document: none when absent, the conversion's message when it is no document.
Result<std::optional<BsonDoc>> arg_document(const MongoCollectionCall& call, std::size_t i) {
  if (i >= call.args.size()) return std::optional<BsonDoc>();
  auto doc = mongo_value_to_document(call.args[i]);
  if (!doc) return fail(std::move(doc.error()));
  return std::optional<BsonDoc>(std::move(*doc));
}

Result<std::vector<BsonDoc>> arg_documents(const Json& array) {
  std::vector<BsonDoc> docs;
  for (const auto& element : array) {
    auto doc = mongo_value_to_document(element);
    if (!doc) return fail(std::move(doc.error()));
    docs.push_back(std::move(*doc));
  }
  return docs;
}

BsonDoc empty_document() { return BsonDoc(bson_new()); }

DocumentSource from_list(const std::vector<BsonDoc>& docs) {
  auto at = std::make_shared<std::size_t>(0);
  return [&docs, at]() -> Result<NextDocument> {
    if (*at >= docs.size()) return NextDocument{};
    return NextDocument{docs[(*at)++].get()};
  };
}

DocumentSource from_cursor(mongoc_cursor_t* cursor, const std::atomic<bool>& cancelled) {
  return [cursor, &cancelled]() -> Result<NextDocument> {
    if (cancelled.load()) return fail(AppError::msg(cancelled_text()));
    const bson_t* doc = nullptr;
    if (mongoc_cursor_next(cursor, &doc)) return NextDocument{doc};
    bson_error_t error;
    if (mongoc_cursor_error(cursor, &error)) return fail(AppError::msg(std::string(error.message)));
    return NextDocument{};
  };
}

Done rows_of(const std::vector<BsonDoc>& docs, RowSink& sink, StatementOutcome& outcome) {
  return mongo_documents_to_rows(from_list(docs), sink, outcome);
}

BsonDoc count_document(std::int64_t n) {
  BsonDoc doc(bson_new());
  bson_append_int64(doc.get(), "count", 5, n);
  return doc;
}

Done one_row(BsonDoc doc, RowSink& sink, StatementOutcome& outcome) {
  std::vector<BsonDoc> docs;
  docs.push_back(std::move(doc));
  return rows_of(docs, sink, outcome);
}

class Executor {
 public:
  Executor(mongoc_client_t* client, const std::string& database, const MongoCollectionCall& call,
           RowSink& sink, StatementOutcome& outcome, const std::atomic<bool>& cancelled)
      : coll_(mongoc_client_get_collection(client, database.c_str(), call.collection.c_str())),
        call_(call),
        sink_(sink),
        outcome_(outcome),
        cancelled_(cancelled) {}

  Done run() {
    const std::string& m = call_.method;
    if (m == "find") return find(false);
    if (m == "findOne") return find(true);
    if (m == "count" || m == "countDocuments") return count_documents();
    if (m == "estimatedDocumentCount") return estimated_count();
    if (m == "distinct") return distinct();
    if (m == "aggregate") return aggregate();
    if (m == "insertOne") return insert_one();
    if (m == "insertMany") return insert_many();
    if (m == "updateOne" || m == "updateMany") return update(m == "updateMany");
    if (m == "replaceOne") return replace_one();
    if (m == "deleteOne" || m == "deleteMany") return remove(m == "deleteMany");
    if (m == "drop") return drop();
    return fail(AppError::msg(
        tr("db.{}.{}() não é suportado. Use find, findOne, aggregate, countDocuments, distinct, "
           "insertOne/Many, updateOne/Many, replaceOne, deleteOne/Many, drop ou um comando JSON.",
           call_.collection, m)));
  }

 private:
  // Argument 0 as the filter, empty when absent.
  Result<BsonDoc> filter_at(std::size_t i) {
    auto f = arg_document(call_, i);
    if (!f) return fail(std::move(f.error()));
    return *f ? std::move(**f) : empty_document();
  }

  Done check_cancel() const {
    if (cancelled_.load()) return fail(AppError::msg(cancelled_text()));
    return {};
  }

  Done find(bool one) {
    auto filter = filter_at(0);
    if (!filter) return fail(std::move(filter.error()));
    auto projection = arg_document(call_, 1);
    if (!projection) return fail(std::move(projection.error()));
    BsonDoc opts(bson_new());
    if (*projection) bson_append_document(opts.get(), "projection", -1, (*projection)->get());
    if (call_.sort) {
      auto sort = mongo_value_to_document(*call_.sort);
      if (!sort) return fail(std::move(sort.error()));
      bson_append_document(opts.get(), "sort", -1, sort->get());
    }
    if (call_.skip) {
      const auto skip = std::min<std::uint64_t>(
          *call_.skip, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
      bson_append_int64(opts.get(), "skip", -1, static_cast<std::int64_t>(skip));
    }
    if (one)
      bson_append_int64(opts.get(), "limit", -1, 1);
    else if (call_.limit && *call_.limit > 0)
      bson_append_int64(opts.get(), "limit", -1, *call_.limit);
    if (auto c = check_cancel(); !c) return c;
    CursorPtr cursor(
        mongoc_collection_find_with_opts(coll_.get(), filter->get(), opts.get(), nullptr));
    return mongo_documents_to_rows(from_cursor(cursor.get(), cancelled_), sink_, outcome_);
  }

  Done count_documents() {
    auto filter = filter_at(0);
    if (!filter) return fail(std::move(filter.error()));
    if (auto c = check_cancel(); !c) return c;
    bson_error_t error;
    Reply reply;
    const std::int64_t n = mongoc_collection_count_documents(coll_.get(), filter->get(), nullptr,
                                                             nullptr, &reply.doc, &error);
    if (n < 0) return fail(AppError::msg(std::string(error.message)));
    return one_row(count_document(n), sink_, outcome_);
  }

  Done estimated_count() {
    if (auto c = check_cancel(); !c) return c;
    bson_error_t error;
    Reply reply;
    const std::int64_t n = mongoc_collection_estimated_document_count(coll_.get(), nullptr, nullptr,
                                                                      &reply.doc, &error);
    if (n < 0) return fail(AppError::msg(std::string(error.message)));
    return one_row(count_document(n), sink_, outcome_);
  }

  Done distinct() {
    if (call_.args.empty() || !call_.args[0].is_string())
      return fail(AppError::msg(tr("distinct espera o nome do campo: distinct(\"campo\")")));
    const std::string field = call_.args[0].get<std::string>();
    auto filter = filter_at(1);
    if (!filter) return fail(std::move(filter.error()));
    BsonDoc command(bson_new());
    bson_append_utf8(command.get(), "distinct", -1, call_.collection.c_str(),
                     static_cast<int>(call_.collection.size()));
    bson_append_utf8(command.get(), "key", -1, field.c_str(), static_cast<int>(field.size()));
    bson_append_document(command.get(), "query", -1, filter->get());
    if (auto c = check_cancel(); !c) return c;
    bson_error_t error;
    Reply reply;
    if (!mongoc_collection_read_command_with_opts(coll_.get(), command.get(), nullptr, nullptr,
                                                  &reply.doc, &error))
      return fail(AppError::msg(std::string(error.message)));
    std::vector<BsonDoc> docs;
    bson_iter_t values, value;
    if (bson_iter_init_find(&values, &reply.doc, "values") && BSON_ITER_HOLDS_ARRAY(&values) &&
        bson_iter_recurse(&values, &value)) {
      while (bson_iter_next(&value)) {
        BsonDoc d(bson_new());
        bson_append_iter(d.get(), "value", 5, &value);
        docs.push_back(std::move(d));
      }
    }
    return rows_of(docs, sink_, outcome_);
  }

  Done aggregate() {
    if (call_.args.empty() || !call_.args[0].is_array())
      return fail(
          AppError::msg(tr("aggregate espera uma lista de estágios: [ {$match: {…}}, … ]")));
    auto stages = arg_documents(call_.args[0]);
    if (!stages) return fail(std::move(stages.error()));
    BsonDoc pipeline(bson_new());
    bson_t array;
    bson_append_array_begin(pipeline.get(), "pipeline", -1, &array);
    for (std::size_t i = 0; i < stages->size(); ++i) {
      const std::string key = std::to_string(i);
      bson_append_document(&array, key.c_str(), static_cast<int>(key.size()), (*stages)[i].get());
    }
    bson_append_array_end(pipeline.get(), &array);
    if (auto c = check_cancel(); !c) return c;
    CursorPtr cursor(mongoc_collection_aggregate(coll_.get(), MONGOC_QUERY_NONE, pipeline.get(),
                                                 nullptr, nullptr));
    auto buffer =
        read_document_buffer(from_cursor(cursor.get(), cancelled_), kMongoAggregationBuffer);
    if (!buffer) return fail(std::move(buffer.error()));
    cursor.reset();
    return rows_of(*buffer, sink_, outcome_);
  }

  Done insert_one() {
    auto doc = arg_document(call_, 0);
    if (!doc) return fail(std::move(doc.error()));
    if (!*doc) return fail(AppError::msg(tr("insertOne espera um documento")));
    // The identifier is ours when the document has none, so that it can be reported.
    BsonDoc stored;
    bson_iter_t id;
    if (bson_iter_init_find(&id, (*doc)->get(), "_id")) {
      stored = std::move(**doc);
    } else {
      stored = BsonDoc(bson_new());
      bson_oid_t oid;
      bson_oid_init(&oid, nullptr);
      bson_append_oid(stored.get(), "_id", 3, &oid);
      bson_concat(stored.get(), (*doc)->get());
    }
    if (auto c = check_cancel(); !c) return c;
    bson_error_t error;
    Reply reply;
    if (!mongoc_collection_insert_one(coll_.get(), stored.get(), nullptr, &reply.doc, &error))
      return fail(AppError::msg(std::string(error.message)));
    BsonDoc result(bson_new());
    if (bson_iter_init_find(&id, stored.get(), "_id"))
      bson_append_iter(result.get(), "insertedId", -1, &id);
    return one_row(std::move(result), sink_, outcome_);
  }

  Done insert_many() {
    if (call_.args.empty() || !call_.args[0].is_array())
      return fail(AppError::msg(tr("insertMany espera uma lista de documentos")));
    auto docs = arg_documents(call_.args[0]);
    if (!docs) return fail(std::move(docs.error()));
    // bson_t is over-aligned, which a template argument would drop: the pointers are held as
    // void pointers, the same representation.
    std::vector<const void*> pointers;
    for (const auto& d : *docs) pointers.push_back(d.get());
    if (auto c = check_cancel(); !c) return c;
    bson_error_t error;
    Reply reply;
    if (!mongoc_collection_insert_many(coll_.get(),
                                       reinterpret_cast<const bson_t**>(pointers.data()),
                                       pointers.size(), nullptr, &reply.doc, &error))
      return fail(AppError::msg(std::string(error.message)));
    outcome_.affected = static_cast<std::uint64_t>(reply.count("insertedCount"));
    return {};
  }

  Done update(bool many) {
    auto filter = arg_document(call_, 0);
    if (!filter) return fail(std::move(filter.error()));
    if (!*filter)
      return fail(
          AppError::msg(tr("update espera o filtro e a alteração: updateOne({…}, {$set: {…}})")));
    auto change = arg_document(call_, 1);
    if (!change) return fail(std::move(change.error()));
    if (!*change) return fail(AppError::msg(tr("faltou a alteração: {$set: {…}}")));
    if (auto c = check_cancel(); !c) return c;
    bson_error_t error;
    Reply reply;
    const bool ok =
        many ? mongoc_collection_update_many(coll_.get(), (*filter)->get(), (*change)->get(),
                                             nullptr, &reply.doc, &error)
             : mongoc_collection_update_one(coll_.get(), (*filter)->get(), (*change)->get(),
                                            nullptr, &reply.doc, &error);
    if (!ok) return fail(AppError::msg(std::string(error.message)));
    outcome_.affected = static_cast<std::uint64_t>(reply.count("modifiedCount"));
    return {};
  }

  Done replace_one() {
    auto filter = arg_document(call_, 0);
    if (!filter) return fail(std::move(filter.error()));
    if (!*filter) return fail(AppError::msg(tr("replaceOne espera o filtro e o documento novo")));
    auto replacement = arg_document(call_, 1);
    if (!replacement) return fail(std::move(replacement.error()));
    if (!*replacement) return fail(AppError::msg(tr("faltou o documento novo")));
    if (auto c = check_cancel(); !c) return c;
    bson_error_t error;
    Reply reply;
    if (!mongoc_collection_replace_one(coll_.get(), (*filter)->get(), (*replacement)->get(),
                                       nullptr, &reply.doc, &error))
      return fail(AppError::msg(std::string(error.message)));
    outcome_.affected = static_cast<std::uint64_t>(reply.count("modifiedCount"));
    return {};
  }

  Done remove(bool many) {
    auto filter = filter_at(0);
    if (!filter) return fail(std::move(filter.error()));
    if (auto c = check_cancel(); !c) return c;
    bson_error_t error;
    Reply reply;
    const bool ok =
        many
            ? mongoc_collection_delete_many(coll_.get(), filter->get(), nullptr, &reply.doc, &error)
            : mongoc_collection_delete_one(coll_.get(), filter->get(), nullptr, &reply.doc, &error);
    if (!ok) return fail(AppError::msg(std::string(error.message)));
    outcome_.affected = static_cast<std::uint64_t>(reply.count("deletedCount"));
    return {};
  }

  Done drop() {
    if (auto c = check_cancel(); !c) return c;
    bson_error_t error;
    if (!mongoc_collection_drop_with_opts(coll_.get(), nullptr, &error))
      return fail(AppError::msg(std::string(error.message)));
    outcome_.affected = 0;
    return {};
  }

  CollectionPtr coll_;
  const MongoCollectionCall& call_;
  RowSink& sink_;
  StatementOutcome& outcome_;
  const std::atomic<bool>& cancelled_;
};

}  // namespace

Result<std::vector<BsonDoc>> read_document_buffer(const DocumentSource& next, std::size_t limit) {
  std::vector<BsonDoc> docs;
  while (docs.size() < limit) {
    auto doc = next();
    if (!doc) return fail(std::move(doc.error()));
    if (!doc->doc) break;
    docs.emplace_back(bson_copy(doc->doc));
  }
  return docs;
}

VoidResult execute_mongo_command(mongoc_client_t* client, const std::string& database,
                                 const MongoCollectionCall& call, RowSink& sink,
                                 StatementOutcome& outcome, const std::atomic<bool>& cancelled) {
  return Executor(client, database, call, sink, outcome, cancelled).run();
}

}  // namespace pallwyn::db
