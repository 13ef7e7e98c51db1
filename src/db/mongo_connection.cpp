#include "db/mongo_connection.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "db/mongo_document.hpp"
#include "db/mongo_executor.hpp"
#include "db/mongo_rows.hpp"
#include "db/mongo_shell_command.hpp"
#include "db/mongo_stream.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::db {
namespace {

struct ClientFree {
  void operator()(mongoc_client_t* c) const { mongoc_client_destroy(c); }
};
using ClientPtr = std::unique_ptr<mongoc_client_t, ClientFree>;

struct CursorFree {
  void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};
using CursorPtr = std::unique_ptr<mongoc_cursor_t, CursorFree>;

void init_driver() {
  static std::once_flag once;
  std::call_once(once, [] {
    mongoc_init();
    // The driver's own log lines would reach standard error; errors come back as values.
    mongoc_log_set_handler(nullptr, nullptr);
  });
}

// A list of documents the caller built, handed out one by one.
DocumentSource from_list(const std::vector<BsonDoc>& docs) {
  auto at = std::make_shared<std::size_t>(0);
  return [&docs, at]() -> Result<NextDocument> {
    if (*at >= docs.size()) return NextDocument{};
    return NextDocument{docs[(*at)++].get()};
  };
}

BsonDoc name_document(std::string_view name) {
  BsonDoc doc(bson_new());
  bson_append_utf8(doc.get(), "name", 4, name.data(), static_cast<int>(name.size()));
  return doc;
}

class MongoConnection final : public DbConnection {
 public:
  MongoConnection(std::unique_ptr<MongoLinks> links, ClientPtr client, std::string database)
      : links_(std::move(links)), client_(std::move(client)), database_(std::move(database)) {}

  DbEngine engine() const override { return DbEngine::MongoDb; }

  // The flag is read before each command and between the documents of a cursor; the sockets
  // are shut down under a command the driver waits on, which then fails at once. Either way
  // the statement ends with the cancel text.
  void cancel() noexcept override {
    cancelled_.store(true);
    links_->cancel();
  }

  void sever() noexcept override { cancel(); }

  StatementResult run_statement(std::string_view text, RowSink& sink) override {
    if (cancelled_.load()) return fail(AppError::msg(tr("consulta cancelada")));
    StatementOutcome outcome;
    auto done = [&](VoidResult r) -> StatementResult {
      if (cancelled_.load()) return fail(AppError::msg(tr("consulta cancelada")));
      if (!r) return fail(std::move(r.error()));
      return outcome;
    };
    auto command = parse_mongo_command(text);
    if (!command) return fail(AppError::msg(mongo_parse_error_text(command.error())));
    return done(std::visit([&](const auto& c) { return run(c, sink, outcome); }, *command));
  }

 private:
  using Done = VoidResult;

  Done run(const MongoInternal& c, RowSink& sink, StatementOutcome& outcome) {
    return internal_command(c.name, sink, outcome);
  }
  Done run(const MongoCommandDocument& c, RowSink& sink, StatementOutcome& outcome) {
    auto doc = mongo_value_to_document(c.document);
    if (!doc) return fail(std::move(doc.error()));
    return run_command(*doc, sink, outcome);
  }
  Done run(const MongoDatabaseCall& c, RowSink& sink, StatementOutcome& outcome) {
    if (c.method == "runCommand") {
      if (c.args.empty()) return fail(AppError::msg(tr("runCommand espera um documento")));
      auto doc = mongo_value_to_document(c.args[0]);
      if (!doc) return fail(std::move(doc.error()));
      return run_command(*doc, sink, outcome);
    }
    if (c.method == "getCollectionNames") return collection_names(sink, outcome);
    return fail(AppError::msg(tr("db.{}() não é suportado", c.method)));
  }
  Done run(const MongoCollectionCall& c, RowSink& sink, StatementOutcome& outcome) {
    return execute_mongo_command(client_.get(), database_, c, sink, outcome, cancelled_);
  }

  Done run_command(const BsonDoc& command, RowSink& sink, StatementOutcome& outcome) {
    bson_error_t error;
    bson_t reply;
    const bool ok = mongoc_client_command_simple(client_.get(), database_.c_str(), command.get(),
                                                 nullptr, &reply, &error);
    BsonDoc owned(bson_copy(&reply));
    bson_destroy(&reply);
    if (!ok) return fail(AppError::msg(std::string(error.message)));
    std::vector<BsonDoc> docs;
    docs.push_back(std::move(owned));
    return mongo_documents_to_rows(from_list(docs), sink, outcome);
  }

  // Every name, "system." ones included, in byte order.
  Done collection_names(RowSink& sink, StatementOutcome& outcome) {
    std::unique_ptr<mongoc_database_t, decltype(&mongoc_database_destroy)> db(
        mongoc_client_get_database(client_.get(), database_.c_str()), &mongoc_database_destroy);
    bson_error_t error;
    char** names = mongoc_database_get_collection_names_with_opts(db.get(), nullptr, &error);
    if (!names) return fail(AppError::msg(std::string(error.message)));
    std::vector<std::string> kept;
    for (char** n = names; *n; ++n) kept.emplace_back(*n);
    bson_strfreev(names);
    std::sort(kept.begin(), kept.end());
    std::vector<BsonDoc> docs;
    for (const auto& n : kept) docs.push_back(name_document(n));
    return mongo_documents_to_rows(from_list(docs), sink, outcome);
  }

  VoidResult internal_command(std::string_view name, RowSink& sink, StatementOutcome& outcome) {
    const auto blank = name.find(' ');
    const std::string_view word = name.substr(0, blank);
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : name.substr(blank + 1);
    if (word == "noop") return {};
    if (word == "databases") return databases(sink, outcome);
    if (word == "collections") return collections(sink, outcome);
    if (word == "fields") return fields(std::string(rest), sink, outcome);
    return fail(AppError::msg(tr("comando interno desconhecido: {}", std::string(word))));
  }

  VoidResult databases(RowSink& sink, StatementOutcome& outcome) {
    bson_error_t error;
    char** names = mongoc_client_get_database_names_with_opts(client_.get(), nullptr, &error);
    if (!names) return fail(AppError::msg(std::string(error.message)));
    std::vector<std::string> kept;
    for (char** n = names; *n; ++n) {
      const std::string_view name(*n);
      if (name != "admin" && name != "config" && name != "local") kept.emplace_back(name);
    }
    bson_strfreev(names);
    std::sort(kept.begin(), kept.end());
    std::vector<BsonDoc> docs;
    for (const auto& n : kept) docs.push_back(name_document(n));
    return mongo_documents_to_rows(from_list(docs), sink, outcome);
  }

  VoidResult collections(RowSink& sink, StatementOutcome& outcome) {
    std::unique_ptr<mongoc_database_t, decltype(&mongoc_database_destroy)> db(
        mongoc_client_get_database(client_.get(), database_.c_str()), &mongoc_database_destroy);
    CursorPtr cursor(mongoc_database_find_collections_with_opts(db.get(), nullptr));
    std::vector<std::pair<std::string, std::string>> found;
    const bson_t* doc = nullptr;
    while (!cancelled_.load() && mongoc_cursor_next(cursor.get(), &doc)) {
      bson_iter_t it;
      std::string name, type;
      if (bson_iter_init_find(&it, doc, "name") && BSON_ITER_HOLDS_UTF8(&it))
        name = bson_iter_utf8(&it, nullptr);
      if (bson_iter_init_find(&it, doc, "type") && BSON_ITER_HOLDS_UTF8(&it))
        type = bson_iter_utf8(&it, nullptr);
      if (name.starts_with("system.")) continue;
      const char* kind =
          type == "view" ? "View" : (type == "timeseries" ? "Timeseries" : "Collection");
      found.emplace_back(std::move(name), kind);
    }
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error))
      return fail(AppError::msg(std::string(error.message)));
    std::sort(found.begin(), found.end());
    std::vector<BsonDoc> docs;
    for (const auto& [name, kind] : found) {
      auto d = name_document(name);
      bson_append_utf8(d.get(), "type", 4, kind.c_str(), -1);
      docs.push_back(std::move(d));
    }
    return mongo_documents_to_rows(from_list(docs), sink, outcome);
  }

  VoidResult fields(const std::string& collection, RowSink& sink, StatementOutcome& outcome) {
    std::unique_ptr<mongoc_collection_t, decltype(&mongoc_collection_destroy)> coll(
        mongoc_client_get_collection(client_.get(), database_.c_str(), collection.c_str()),
        &mongoc_collection_destroy);
    bson_t filter = BSON_INITIALIZER;
    BsonDoc opts(BCON_NEW("limit", BCON_INT64(1)));
    CursorPtr cursor(mongoc_collection_find_with_opts(coll.get(), &filter, opts.get(), nullptr));
    bson_destroy(&filter);
    const bson_t* first = nullptr;
    std::vector<BsonDoc> docs;
    if (mongoc_cursor_next(cursor.get(), &first)) {
      bson_iter_t it;
      if (bson_iter_init(&it, first)) {
        while (bson_iter_next(&it)) {
          auto d = name_document(std::string_view(bson_iter_key(&it), bson_iter_key_len(&it)));
          const auto label = bson_type_label(bson_iter_type(&it));
          bson_append_utf8(d.get(), "type", 4, label.data(), static_cast<int>(label.size()));
          docs.push_back(std::move(d));
        }
      }
    }
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error))
      return fail(AppError::msg(std::string(error.message)));
    return mongo_documents_to_rows(from_list(docs), sink, outcome);
  }

  std::unique_ptr<MongoLinks> links_;  // outlives the client, whose sockets it opens
  ClientPtr client_;
  std::string database_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

Result<MongoUriPtr> make_mongo_uri(const DbConnectSettings& s) {
  init_driver();
  if (!is_plain_host(s.host)) return fail(AppError::msg(tr("nome de host inválido: {}", s.host)));
  const std::string host = host_for_address(s.host);
  MongoUriPtr uri(mongoc_uri_new_for_host_port(host.c_str(), s.port));
  if (!uri) return fail(AppError::msg(tr("nome de host inválido: {}", s.host)));
  const auto ms = static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(s.connect_timeout).count());
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, ms);
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, ms);
  mongoc_uri_set_appname(uri.get(), "Pallwyn");
  mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_DIRECTCONNECTION, true);
  if (!s.username.empty()) {
    mongoc_uri_set_username(uri.get(), s.username.c_str());
    if (s.password) mongoc_uri_set_password(uri.get(), s.password->c_str());
    mongoc_uri_set_auth_source(uri.get(), s.auth_source ? s.auth_source->c_str() : "admin");
  }
  const auto tls = mongo_tls(s);
  if (tls.enabled) {
    mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_TLS, true);
    if (tls.allow_invalid_certificates)
      mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, true);
    // Through the bridge the client sees 127.0.0.1, which the certificate cannot name.
    else if (s.tunnelled)
      mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_TLSALLOWINVALIDHOSTNAMES, true);
  }
  return uri;
}

Result<ConnectionPtr> open_mongo(const DbConnectSettings& s) {
  auto uri = make_mongo_uri(s);
  if (!uri) return fail(uri.error());
  const auto tls = mongo_tls(s);
  MongoStreamOptions stream_options;
  stream_options.connect_timeout = s.connect_timeout;
  stream_options.tls = tls.enabled;
  stream_options.allow_invalid_certificates = tls.allow_invalid_certificates;
  stream_options.allow_invalid_hostnames = s.tunnelled;
  auto links = std::make_unique<MongoLinks>(stream_options);
  bson_error_t error;
  ClientPtr client(mongoc_client_new_from_uri_with_error(uri->get(), &error));
  if (!client) return fail(AppError::msg(std::string(error.message)));
  mongoc_client_set_error_api(client.get(), MONGOC_ERROR_API_VERSION_2);
  links->attach(client.get());
  const std::string database = s.database.value_or("test");
  BsonDoc ping(BCON_NEW("ping", BCON_INT32(1)));
  bson_t reply;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = mongoc_client_command_simple(client.get(), database.c_str(), ping.get(), nullptr,
                                               &reply, &error);
  bson_destroy(&reply);
  if (!ok) {
    // The driver's own limits are the settings' time-out; a failure that took that long is it.
    if (std::chrono::steady_clock::now() - start >= s.connect_timeout)
      return fail(AppError::msg(connect_timeout_text(s)));
    return fail(AppError::msg(std::string(error.message)));
  }
  return ConnectionPtr(
      std::make_unique<MongoConnection>(std::move(links), std::move(client), database));
}

}  // namespace pallwyn::db
