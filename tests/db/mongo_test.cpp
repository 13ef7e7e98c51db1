// MongoDB through libmongoc. The third-party test database tried (a JavaScript package) does not
// install from the registry, so the peer is OurMongoFake (harness/mongo_fake): a small
// hand-written server on loopback speaking the wire protocol's OP_QUERY handshake and OP_MSG,
// which the real libmongoc client connects to and sends commands. The row tables run on libbson's
// documents directly.
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/mongo_connection.hpp"
#include "db/mongo_rows.hpp"
#include "db/test_support.hpp"
#include "harness/loopback.hpp"
#include "harness/mongo_fake.hpp"

namespace pallwyn::db {
namespace {

using pallwyn::test::OurMongoFake;

BsonDoc json(std::string_view text) {
  bson_error_t error;
  BsonDoc doc(bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<ssize_t>(text.size()), &error));
  EXPECT_TRUE(doc) << text << ": " << error.message;
  return doc;
}

DbConnectSettings fake_settings(const OurMongoFake& fake) {
  DbConnectSettings s;
  s.engine = DbEngine::MongoDb;
  s.host = "127.0.0.1";
  s.port = fake.port();
  s.connect_timeout = std::chrono::seconds(5);
  return s;
}

ConnectionPtr open_ok(const DbConnectSettings& s) {
  auto c = open_connection(s);
  EXPECT_TRUE(c) << (c ? "" : error_text(c.error()));
  return c ? std::move(*c) : nullptr;
}

TEST(MongoFake, ConnectsPingsAndProbesTheVersion) {
  OurMongoFake fake;
  auto settings = fake_settings(fake);
  auto c = open_ok(settings);
  ASSERT_TRUE(c);
  const auto seen = fake.seen();
  EXPECT_EQ(seen.app_name, "Pallwyn");
  EXPECT_NE(std::find(seen.commands.begin(), seen.commands.end(), "ping@test"),
            seen.commands.end());  // no database given: "test"

  const auto info = probe_database_info(*c, settings);
  EXPECT_EQ(info.version, "MongoDB 7.0.2-our-fake");
  EXPECT_EQ(info.database, "test");

  // A command document's reply is one row, its keys the columns.
  auto ran = test::run_ok(*c, R"({"buildInfo": 1})");
  ASSERT_EQ(ran.result.rows.size(), 1u);
  EXPECT_EQ(test::type_names(ran.result), (std::vector<std::string>{"string", "string", "double"}));
  EXPECT_EQ(ran.result.rows[0], (Row{"7.0.2-our-fake", "abc", "1"}));

  EXPECT_EQ(test::run_error(*c, R"({"frob": 1})"), "no such command: 'frob'");
  EXPECT_TRUE(test::run_error(*c, "db.users.find()")
                  .starts_with("no MongoDB, escreva um documento de comando em JSON: "));
}

TEST(MongoFake, InternalCommandsListDatabasesCollectionsAndFields) {
  OurMongoFake fake;
  auto settings = fake_settings(fake);
  settings.database = "loja";
  auto c = open_ok(settings);
  ASSERT_TRUE(c);

  auto dbs = test::run_ok(*c, "@@databases");
  EXPECT_EQ(dbs.result.rows, (std::vector<Row>{{"arquivo"}, {"loja"}}));

  auto collections = test::run_ok(*c, "@@collections");
  EXPECT_EQ(collections.result.rows,
            (std::vector<Row>{
                {"leituras", "Timeseries"}, {"recentes", "View"}, {"users", "Collection"}}));

  auto fields = test::run_ok(*c, "@@fields users");
  EXPECT_EQ(fields.result.rows,
            (std::vector<Row>{{"_id", "objectid"}, {"name", "string"}, {"tags", "array"}}));

  auto noop = test::run_ok(*c, "@@noop");
  EXPECT_FALSE(noop.outcome.header_sent);
  EXPECT_EQ(test::run_error(*c, "@@frobnicate"), "comando interno desconhecido: frobnicate");
  // Every command went to the session's database.
  const auto seen = fake.seen();
  EXPECT_NE(std::find(seen.commands.begin(), seen.commands.end(), "find@loja"),
            seen.commands.end());
}

TEST(MongoFake, ACancelledCommandEndsWithTheCancelText) {
  OurMongoFake fake;
  auto c = open_ok(fake_settings(fake));
  ASSERT_TRUE(c);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    fake.release_slow();
  });
  EXPECT_EQ(test::cancel_running(*c, R"({"fakeSlow": 1})"), "consulta cancelada");
  releaser.join();
  EXPECT_EQ(test::run_error(*c, R"({"ping": 1})"), "consulta cancelada");
}

TEST(MongoFake, ConnectTimesOutAgainstAListenerThatNeverAnswers) {
  auto silent = pallwyn::test::listen_on_loopback(4);
  DbConnectSettings s;
  s.engine = DbEngine::MongoDb;
  s.host = "127.0.0.1";
  s.port = silent.port;
  s.connect_timeout = std::chrono::seconds(1);
  const bool returned = test::returns_within(std::chrono::seconds(30), [&] {
    auto c = open_connection(s);
    ASSERT_FALSE(c);
    EXPECT_EQ(error_text(c.error()), "tempo esgotado ao conectar no banco (1s)");
  });
  EXPECT_TRUE(returned);
  ::close(silent.fd);
}

TEST(MongoUri, BuiltThroughTheDriverWithBracketsCredentialAndTls) {
  DbConnectSettings s;
  s.engine = DbEngine::MongoDb;
  s.host = "::1";
  s.port = 27018;
  s.connect_timeout = std::chrono::seconds(7);
  auto uri = make_mongo_uri(s);
  ASSERT_TRUE(uri);
  const mongoc_host_list_t* hosts = mongoc_uri_get_hosts(uri->get());
  ASSERT_TRUE(hosts);
  EXPECT_STREQ(hosts->host, "::1");
  EXPECT_EQ(hosts->port, 27018);
  EXPECT_EQ(hosts->next, nullptr);
  EXPECT_EQ(mongoc_uri_get_username(uri->get()), nullptr);  // no user, no credential
  EXPECT_STREQ(mongoc_uri_get_appname(uri->get()), "Pallwyn");
  EXPECT_EQ(mongoc_uri_get_option_as_int32(uri->get(), MONGOC_URI_CONNECTTIMEOUTMS, 0), 7000);
  EXPECT_EQ(mongoc_uri_get_option_as_int32(uri->get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 0),
            7000);
  EXPECT_TRUE(mongoc_uri_get_option_as_bool(uri->get(), MONGOC_URI_DIRECTCONNECTION, false));
  EXPECT_FALSE(mongoc_uri_get_tls(uri->get()));  // "prefer" connects without TLS

  s.host = "db1";
  s.username = "ana";
  s.password = "p@ss/w:rd?";
  s.tls = DbTlsMode::Require;
  uri = make_mongo_uri(s);
  ASSERT_TRUE(uri);
  EXPECT_STREQ(mongoc_uri_get_username(uri->get()), "ana");
  EXPECT_STREQ(mongoc_uri_get_password(uri->get()), "p@ss/w:rd?");
  EXPECT_STREQ(mongoc_uri_get_auth_source(uri->get()), "admin");
  EXPECT_TRUE(mongoc_uri_get_tls(uri->get()));
  EXPECT_FALSE(
      mongoc_uri_get_option_as_bool(uri->get(), MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, false));
  s.trust_cert = true;
  s.auth_source = "loja";
  uri = make_mongo_uri(s);
  EXPECT_STREQ(mongoc_uri_get_auth_source(uri->get()), "loja");
  EXPECT_TRUE(
      mongoc_uri_get_option_as_bool(uri->get(), MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, false));

  // A host that would add options or hosts of its own is refused, never pasted.
  for (const char* bad : {"db1/?tls=false", "a,b", "user@db1", "h%25eth0", "[::1]:1"}) {
    s.host = bad;
    auto refused = make_mongo_uri(s);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(error_text(refused.error()), std::string("nome de host inválido: ") + bad);
  }
}

// ---- documents to rows ----

struct Collected : RowSink {
  std::vector<ColumnHeader> columns;
  std::vector<Row> rows;
  std::size_t stop_after = SIZE_MAX;
  std::expected<void, std::string> header(std::vector<ColumnHeader> c) override {
    columns = std::move(c);
    return {};
  }
  std::expected<bool, std::string> row(Row r) override {
    rows.push_back(std::move(r));
    return rows.size() < stop_after;
  }
};

DocumentSource source(const std::vector<BsonDoc>& docs) {
  auto at = std::make_shared<std::size_t>(0);
  return [&docs, at]() -> std::expected<NextDocument, std::string> {
    if (*at >= docs.size()) return NextDocument{};
    return NextDocument{docs[(*at)++].get()};
  };
}

TEST(MongoRows, ColumnsFromTheFirstBatchAndCellTexts) {
  std::vector<BsonDoc> docs;
  docs.push_back(json(R"({"a": 1})"));
  docs.push_back(json(R"({"b": "x", "n": null})"));
  Collected sink;
  StatementOutcome outcome;
  ASSERT_TRUE(mongo_documents_to_rows(source(docs), sink, outcome));
  ASSERT_EQ(sink.columns.size(), 3u);
  EXPECT_EQ(sink.columns[0].name, "a");
  EXPECT_EQ(sink.columns[0].type_name, "int32");
  EXPECT_EQ(sink.columns[1].type_name, "string");
  EXPECT_EQ(sink.columns[2].type_name, "null");
  EXPECT_EQ(sink.rows, (std::vector<Row>{{"1", std::nullopt, std::nullopt},
                                         {std::nullopt, "x", std::nullopt}}));
  EXPECT_TRUE(outcome.header_sent);

  // A key seen only after the first batch is no column.
  std::vector<BsonDoc> many;
  for (int i = 1; i <= 600; ++i)
    many.push_back(json(i == 550 ? R"({"k": 550, "z": 1})" : R"({"k": 1})"));
  Collected wide;
  StatementOutcome wide_outcome;
  ASSERT_TRUE(mongo_documents_to_rows(source(many), wide, wide_outcome));
  EXPECT_EQ(wide.columns.size(), 1u);
  EXPECT_EQ(wide.rows.size(), 600u);
  EXPECT_EQ(wide.rows[549], (Row{"550"}));

  Collected stopping;
  stopping.stop_after = 2;
  StatementOutcome stopped;
  ASSERT_TRUE(mongo_documents_to_rows(source(many), stopping, stopped));
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopping.rows.size(), 2u);

  std::vector<BsonDoc> none;
  Collected empty;
  StatementOutcome empty_outcome;
  ASSERT_TRUE(mongo_documents_to_rows(source(none), empty, empty_outcome));
  EXPECT_FALSE(empty_outcome.header_sent);
}

TEST(MongoRows, TextOfEachValueKind) {
  struct Case {
    const char* doc;
    Cell text;
    const char* label;
  };
  const Case cases[] = {
      {R"({"v": 2.0})", "2", "double"},
      {R"({"v": 0.1})", "0.1", "double"},
      {R"({"v": {"$numberDouble": "NaN"}})", "NaN", "double"},
      {R"({"v": {"$numberLong": "9000000000"}})", "9000000000", "int64"},
      {R"({"v": true})", "true", "bool"},
      {R"({"v": {"$oid": "65a1b2c3d4e5f60718293a4b"}})", "65a1b2c3d4e5f60718293a4b", "objectid"},
      {R"({"v": {"$date": {"$numberLong": "1704164645678"}}})", "2024-01-02T03:04:05.678Z", "date"},
      {R"({"v": {"$date": {"$numberLong": "1704164645000"}}})", "2024-01-02T03:04:05Z", "date"},
      {R"({"v": {"$numberDecimal": "12.50"}})", "12.50", "decimal"},
      {R"({"v": {"x": 1}})", R"({"x":1})", "document"},
      {R"({"v": [1, "a b", {"c": null}]})", R"([1,"a b",{"c":null}])", "array"},
      {R"({"v": {"$binary": {"base64": "AQI=", "subType": "00"}}})",
       R"({"$binary":{"base64":"AQI=","subType":"00"}})", "binary"},
      {R"({"v": {"$timestamp": {"t": 5, "i": 1}}})", R"({"$timestamp":{"t":5,"i":1}})",
       "timestamp"},
      {R"({"v": {"$minKey": 1}})", R"({"$minKey":1})", "other"},
      {R"({"v": null})", std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    auto doc = json(c.doc);
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init_find(&it, doc.get(), "v")) << c.doc;
    EXPECT_EQ(mongo_cell_text(it), c.text) << c.doc;
    EXPECT_EQ(bson_type_label(bson_iter_type(&it)), c.label) << c.doc;
  }
}

}  // namespace
}  // namespace pallwyn::db
