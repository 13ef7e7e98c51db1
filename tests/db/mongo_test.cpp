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
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/mongo_connection.hpp"
#include "db/mongo_document.hpp"
#include "db/mongo_ejson.hpp"
#include "db/mongo_executor.hpp"
#include "db/mongo_rows.hpp"
#include "db/mongo_shell_command.hpp"
#include "db/test_support.hpp"
#include "harness/loopback.hpp"
#include "harness/mongo_fake.hpp"
#include "harness/temp_dir.hpp"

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
  return test::loopback_settings(DbEngine::MongoDb, fake.port());
}

using test::open_ok;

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
  // Statements are shell commands: a bad one gets the parser's positioned message.
  EXPECT_EQ(test::run_error(*c, "db.users.find({a 1})"), "faltou ':' (posição 14)");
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

// A command the server never finishes: the cancel shuts the driver's socket down, the call
// returns, and the server sees its client gone.
TEST(MongoFake, ACancelInterruptsACommandTheServerIsStillRunning) {
  OurMongoFake fake;
  auto c = open_ok(fake_settings(fake));
  ASSERT_TRUE(c);
  EXPECT_EQ(test::cancel_running(*c, R"({"fakeSlow": 1})"), "consulta cancelada");
  int interrupted = 0;
  for (int i = 0; i < 500 && interrupted == 0; ++i) {
    interrupted = fake.seen().interrupted;
    if (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(interrupted, 1);
  EXPECT_EQ(test::run_error(*c, R"({"ping": 1})"), "consulta cancelada");
  fake.release_slow();
}

// A cursor longer than its first batch is read on with getMore, and a cut result leaves
// nothing open on the server.
TEST(MongoFake, ReadsACursorOfSeveralBatches) {
  OurMongoFake fake;
  auto c = open_ok(fake_settings(fake));
  ASSERT_TRUE(c);
  auto all = test::run_ok(*c, "db.users.aggregate([{$ourRange: 250}])", 1000);
  ASSERT_EQ(all.result.rows.size(), 250u);
  EXPECT_EQ(all.result.rows.back(), (Row{"249"}));
  EXPECT_GE(fake.seen().get_mores, 1);
  auto found = test::run_ok(*c, "db.users.find({}).limit(3)");
  EXPECT_EQ(found.result.rows.size(), 3u);
}

// SCRAM-SHA-256 as the driver negotiates it: the right password logs in, a wrong one is
// refused with the server's text, and no statement runs before a login.
TEST(MongoFake, LogsInWithScramSha256AndAWrongPasswordFails) {
  OurMongoFake::Options options;
  options.user = "ana";
  options.password = "s3nh4-boa";
  OurMongoFake fake(options);
  auto settings = fake_settings(fake);
  settings.username = "ana";
  settings.password = "s3nh4-boa";
  auto c = open_ok(settings);
  ASSERT_TRUE(c);
  EXPECT_EQ(fake.seen().logins, 1);
  EXPECT_EQ(test::run_ok(*c, "db.users.find({}).limit(2)").result.rows.size(), 2u);

  settings.password = "errada";
  auto refused = open_connection(settings);
  ASSERT_FALSE(refused);
  const std::string text = error_text(refused.error());
  EXPECT_NE(text.find("Authentication failed"), std::string::npos) << text;
  EXPECT_GE(fake.seen().failed_logins, 1);
  EXPECT_EQ(fake.seen().logins, 1);
  EXPECT_EQ(text.find("errada"), std::string::npos) << text;

  settings.username.clear();
  settings.password.reset();
  EXPECT_FALSE(open_connection(settings));
}

// TLS on "require": the test's own certificate is accepted only when trusted; "off" against a
// server that speaks only TLS does not connect.
TEST(MongoFake, TlsOnRequireChecksTheCertificate) {
  pallwyn::test::TempDir certs;
  OurMongoFake::Options options;
  options.tls = true;
  options.cert_dir = certs.path();
  OurMongoFake fake(options);
  auto settings = fake_settings(fake);
  settings.tls = DbTlsMode::Require;
  settings.trust_cert = true;
  auto c = open_ok(settings);
  ASSERT_TRUE(c);
  EXPECT_EQ(test::run_ok(*c, "db.users.find({}).limit(1)").result.rows.size(), 1u);

  settings.trust_cert = false;
  EXPECT_FALSE(open_connection(settings));
  settings.tls = DbTlsMode::Off;
  settings.connect_timeout = std::chrono::seconds(2);
  EXPECT_FALSE(open_connection(settings));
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
  VoidResult header(std::vector<ColumnHeader> c) override {
    columns = std::move(c);
    return {};
  }
  Result<bool> row(const RowCells& r) override {
    rows.push_back(r.to_row());
    return rows.size() < stop_after;
  }
};

DocumentSource source(const std::vector<BsonDoc>& docs) {
  auto at = std::make_shared<std::size_t>(0);
  return [&docs, at]() -> Result<NextDocument> {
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

// ---- shell values to documents, and our Extended JSON writer ----

// The shell text converted to a document and written back as relaxed Extended JSON, with the
// BSON kind of each top-level value; or the conversion's message.
std::string converted(std::string_view shell, std::string* kinds = nullptr) {
  ShellState s{shell, 0, 0};
  auto value = parse_mongo_value(s);
  if (!value) return "! " + mongo_parse_error_text(value.error());
  auto doc = mongo_value_to_document(*value);
  if (!doc) return "! " + display_app_error(doc.error());
  if (kinds) {
    bson_iter_t it;
    bson_iter_init(&it, doc->get());
    while (bson_iter_next(&it)) *kinds += std::string(bson_type_label(bson_iter_type(&it))) + " ";
  }
  return relaxed_extended_json(*doc->get());
}

TEST(MongoDocuments, ShellValuesConvertByTheExtendedJsonRules) {
  struct Case {
    const char* shell;
    const char* json;
    const char* kinds;
  };
  const Case cases[] = {
      {"{_id: ObjectId('65a1b2c3d4e5f60718293a4b')}",
       R"({"_id":{"$oid":"65a1b2c3d4e5f60718293a4b"}})", "objectid "},
      {"{d: ISODate('2024-01-02T03:04:05.678Z'), e: new Date('2024-01-02T03:04:05Z')}",
       R"({"d":{"$date":"2024-01-02T03:04:05.678Z"},"e":{"$date":"2024-01-02T03:04:05Z"}})",
       "date date "},
      {"{old: {$date: {$numberLong: '-86400000'}}}",
       R"({"old":{"$date":{"$numberLong":"-86400000"}}})", "date "},
      {"{n: NumberLong(5), m: NumberLong('-9000000000')}", R"({"n":5,"m":-9000000000})",
       "int64 int64 "},
      {"{p: NumberDecimal('12.50'), q: NumberDecimal(1.5)}",
       R"({"p":{"$numberDecimal":"12.50"},"q":{"$numberDecimal":"1.5"}})", "decimal decimal "},
      {"{r: /^a\\.c$/i}", R"({"r":{"$regularExpression":{"pattern":"^a\\.c$","options":"i"}}})",
       "regex "},
      {"{a: [1, [2, [3, {b: 4, c: [null, true]}]]]}",
       R"({"a":[1,[2,[3,{"b":4,"c":[null,true]}]]]})", "array "},
      {"{b: {$binary: {base64: 'AQI=', subType: '80'}}}",
       R"({"b":{"$binary":{"base64":"AQI=","subType":"80"}}})", "binary "},
      {"{u: UUID('01234567-89ab-cdef-0123-456789abcdef')}",
       R"({"u":{"$binary":{"base64":"ASNFZ4mrze8BI0VniavN7w==","subType":"04"}}})", "binary "},
      {"{i: 2147483647, l: 2147483648, k: -2147483649, d: 1.0, e: 1e3, f: 0.1}",
       R"({"i":2147483647,"l":2147483648,"k":-2147483649,"d":1.0,"e":1000.0,"f":0.1})",
       "int32 int64 int64 double double double "},
      {"{big: 18446744073709551615, inf: 1e999, neg: -1e999}",
       R"({"big":18446744073709551616.0,"inf":{"$numberDouble":"Infinity"},"neg":{"$numberDouble":"-Infinity"}})",
       "double double double "},
      {"{w: {$numberInt: '7'}, t: {$timestamp: {t: 5, i: 1}}, k: {$maxKey: 1}}",
       R"({"w":7,"t":{"$timestamp":{"t":5,"i":1}},"k":{"$maxKey":1}})", "int32 timestamp other "},
      {"{s: 'quote \" back \\\\ tab \t nul \u0001 é'}",
       R"({"s":"quote \" back \\ tab \t nul \u0001 é"})", "string "},
      {"{}", "{}", ""},
      {"[1, 2]", "! era esperado um documento { … }", ""},
      {"5", "! era esperado um documento { … }", ""},
      {"ISODate('2024-01-02T03:04:05Z')", "! era esperado um documento { … }", ""},
      {"{a 1}", "! faltou ':' (posição 3)", ""},
  };
  for (const auto& c : cases) {
    std::string kinds;
    EXPECT_EQ(converted(c.shell, &kinds), c.json) << c.shell;
    EXPECT_EQ(kinds, c.kinds) << c.shell;
  }
  // Texts the Extended JSON reader refuses give its own message, never a document.
  for (const char* bad : {"{_id: ObjectId()}", "{_id: ObjectId('xyz')}", "{d: ISODate('ontem')}",
                          "{n: NumberLong('cinco')}", "{x: {$numberInt: 'x'}}"}) {
    const std::string r = converted(bad);
    EXPECT_TRUE(r.starts_with("! ") && r != "! era esperado um documento { … }") << bad << r;
  }
}

TEST(MongoDocuments, OurWriterCoversTheKindsLibbsonHasNoShellFormFor) {
  bson_t doc = BSON_INITIALIZER;
  bson_append_code(&doc, "c", -1, "x=1");
  bson_append_symbol(&doc, "s", -1, "sym", -1);
  bson_append_undefined(&doc, "u", -1);
  bson_append_minkey(&doc, "m", -1);
  bson_oid_t oid;
  bson_oid_init_from_string(&oid, "65a1b2c3d4e5f60718293a4b");
  bson_append_dbpointer(&doc, "p", -1, "coll", &oid);
  bson_t scope = BSON_INITIALIZER;
  bson_append_int32(&scope, "k", -1, 2);
  bson_append_code_with_scope(&doc, "w", -1, "k+1", &scope);
  bson_append_double(&doc, "nan", -1, std::nan(""));
  bson_append_utf8(&doc, "bad", -1, "a\xff", 2);
  bson_append_date_time(&doc, "far", -1, 253402300800000);  // year 10000
  EXPECT_EQ(relaxed_extended_json(doc),
            R"({"c":{"$code":"x=1"},"s":{"$symbol":"sym"},"u":{"$undefined":true},)"
            R"("m":{"$minKey":1},"p":{"$dbPointer":{"$ref":"coll","$id":{"$oid":)"
            R"("65a1b2c3d4e5f60718293a4b"}}},"w":{"$code":"k+1","$scope":{"k":2}},)"
            R"("nan":{"$numberDouble":"NaN"},"bad":"a)"
            "\xef\xbf\xbd"
            R"(",)"
            R"("far":{"$date":{"$numberLong":"253402300800000"}}})");
  bson_iter_t it;
  ASSERT_TRUE(bson_iter_init_find(&it, &doc, "far"));
  EXPECT_EQ(mongo_cell_text(it), "+010000-01-01T00:00:00.000Z");
  bson_destroy(&scope);
  bson_destroy(&doc);

  // Beyond the years 0 to 9999 a date cell reads as the shell shows it, never as a count.
  struct DateCase {
    std::int64_t millis;
    const char* text;
  };
  for (const auto& [millis, text] : std::initializer_list<DateCase>{
           {0, "1970-01-01T00:00:00Z"},
           {-62167219200000, "0000-01-01T00:00:00Z"},
           {-62167219200001, "-000001-12-31T23:59:59.999Z"},
           {-62198755200000, "-000001-01-01T00:00:00.000Z"},
           {253402300799999, "9999-12-31T23:59:59.999Z"},
           {253402300800000 + 1234, "+010000-01-01T00:00:01.234Z"},
           {8640000000000000, "+275760-09-13T00:00:00.000Z"},
           {-8640000000000000, "-271821-04-20T00:00:00.000Z"},
           {8640000000000001, "Invalid Date"},
           {std::numeric_limits<std::int64_t>::min(), "Invalid Date"},
       }) {
    EXPECT_EQ(shell_date_text(millis), text) << millis;
  }

  // Nesting past the writer's bound is cut, not followed.
  bson_t* deep = bson_new();
  for (int i = 0; i < 300; ++i) {
    bson_t* outer = bson_new();
    bson_append_document(outer, "d", 1, deep);
    bson_destroy(deep);
    deep = outer;
  }
  const std::string text = relaxed_extended_json(*deep);
  EXPECT_NE(text.find("\"…\""), std::string::npos);
  EXPECT_LT(text.size(), 2000u);
  bson_destroy(deep);
}

// ---- the executor against our fake ----

struct Counting : RowSink {
  std::size_t rows = 0;
  VoidResult header(std::vector<ColumnHeader>) override { return {}; }
  Result<bool> row(const RowCells&) override {
    ++rows;
    return true;
  }
};

TEST(MongoExecutor, ReadsStreamAsRowsWithFilterSortSkipLimitAndProjection) {
  OurMongoFake fake;
  auto settings = fake_settings(fake);
  settings.database = "loja";
  auto c = open_ok(settings);
  ASSERT_TRUE(c);

  auto found = test::run_ok(*c, "db.users.find({age: {$gt: 30}}).sort({name: 1}).limit(2)");
  EXPECT_EQ(test::type_names(found.result),
            (std::vector<std::string>{"objectid", "string", "int32", "date"}));
  EXPECT_EQ(found.result.rows,
            (std::vector<Row>{{"65a1b2c3d4e5f60718293a4f", "Carla", "52", std::nullopt},
                              {"65a1b2c3d4e5f60718293a4e", "Davi", "35", "2021-06-01T12:00:00Z"}}));

  auto projected =
      test::run_ok(*c, "db.users.find({}, {name: 1, _id: 0}).sort({name: -1}).skip(1).limit(2)");
  EXPECT_EQ(projected.result.rows, (std::vector<Row>{{"Marta"}, {"Davi"}}));
  EXPECT_EQ(test::run_ok(*c, "db.users.find().limit(0)").result.rows.size(), 6u);
  EXPECT_EQ(test::run_ok(*c, "db.users.find().limit(-3)").result.rows.size(), 6u);
  EXPECT_EQ(test::run_ok(*c, "db.getCollection('users').findOne({}).limit(50)").result.rows.size(),
            1u);

  auto counted = test::run_ok(*c, "db.users.countDocuments({age: {$gte: 35}})");
  EXPECT_EQ(test::type_names(counted.result), (std::vector<std::string>{"int64"}));
  EXPECT_EQ(counted.result.rows, (std::vector<Row>{{"3"}}));
  EXPECT_EQ(test::run_ok(*c, "db.users.count()").result.rows, (std::vector<Row>{{"6"}}));
  EXPECT_EQ(test::run_ok(*c, "db.users.estimatedDocumentCount()").result.rows,
            (std::vector<Row>{{"6"}}));
  EXPECT_EQ(test::run_ok(*c, "db.users.distinct('age', {age: {$lt: 40}})").result.rows,
            (std::vector<Row>{{"29"}, {"35"}, {"30"}}));

  auto grouped = test::run_ok(*c,
                              "db.users.aggregate([{$match: {age: {$exists: true}}}, "
                              "{$group: {_id: null, total: {$sum: '$age'}}}])");
  EXPECT_EQ(grouped.result.rows, (std::vector<Row>{{std::nullopt, "187"}}));

  // Only our shell's subset exists; anything else is refused before the server is asked.
  EXPECT_EQ(test::run_error(*c, "db.users.mapReduce(1)"),
            "db.users.mapReduce() não é suportado. Use find, findOne, aggregate, countDocuments, "
            "distinct, insertOne/Many, updateOne/Many, replaceOne, deleteOne/Many, drop ou um "
            "comando JSON.");
  EXPECT_EQ(test::run_error(*c, "db.users.distinct(5)"),
            "distinct espera o nome do campo: distinct(\"campo\")");
  EXPECT_EQ(test::run_error(*c, "db.users.aggregate({$match: {}})"),
            "aggregate espera uma lista de estágios: [ {$match: {…}}, … ]");
  EXPECT_EQ(test::run_error(*c, "db.users.find(5)"), "era esperado um documento { … }");
  EXPECT_EQ(test::run_error(*c, "db.users.find({}).sort([1])"), "era esperado um documento { … }");
  EXPECT_EQ(test::run_error(*c, "db.stats()"), "faltou o método (ex.: .find()) (posição 5)");

  // Database-level calls and command documents in the shell notation.
  EXPECT_EQ(test::run_ok(*c, "db.runCommand({ping: 1})").result.rows, (std::vector<Row>{{"1"}}));
  EXPECT_EQ(test::run_error(*c, "db.runCommand()"), "runCommand espera um documento");
  EXPECT_EQ(test::run_ok(*c, "db.getCollectionNames()").result.rows,
            (std::vector<Row>{{"leituras"}, {"recentes"}, {"system.views"}, {"users"}}));
  EXPECT_EQ(test::run_ok(*c, "{buildInfo: 1, /* shell notation */}").result.rows[0][0],
            "7.0.2-our-fake");
  EXPECT_EQ(test::run_ok(*c, "show dbs").result.rows, (std::vector<Row>{{"arquivo"}, {"loja"}}));
}

TEST(MongoExecutor, WritesReportTheirCounts) {
  OurMongoFake fake;
  auto settings = fake_settings(fake);
  settings.database = "loja";
  auto c = open_ok(settings);
  ASSERT_TRUE(c);

  // insertOne reports the identifier it gave the document, as one row.
  auto inserted = test::run_ok(*c, "db.users.insertOne({name: 'Nova', age: 20})");
  ASSERT_EQ(inserted.result.rows.size(), 1u);
  EXPECT_EQ(test::type_names(inserted.result), (std::vector<std::string>{"objectid"}));
  const auto id = std::string(inserted.result.rows[0][0].value_or(""));
  EXPECT_EQ(id.size(), 24u);
  EXPECT_EQ(test::run_ok(*c, "db.users.find({name: 'Nova'}, {_id: 1})").result.rows,
            (std::vector<Row>{{id}}));
  EXPECT_EQ(test::run_error(*c, "db.users.insertOne()"), "insertOne espera um documento");

  auto many = test::run_ok(*c, "db.tmp.insertMany([{name: 'A1'}, {name: 'A2'}, {name: 'A4'}])");
  EXPECT_FALSE(many.outcome.header_sent);
  EXPECT_EQ(many.outcome.affected, 3u);
  // A bad element stops the call before anything is sent.
  EXPECT_EQ(test::run_error(*c, "db.tmp.insertMany([{a: 1}, 5])"),
            "era esperado um documento { … }");
  EXPECT_EQ(test::run_error(*c, "db.tmp.insertMany({a: 1})"),
            "insertMany espera uma lista de documentos");
  EXPECT_EQ(test::run_ok(*c, "db.tmp.countDocuments()").result.rows, (std::vector<Row>{{"3"}}));

  const auto affected = [&](std::string_view statement) {
    auto ran = test::run_ok(*c, statement);
    EXPECT_FALSE(ran.outcome.header_sent) << statement;
    return ran.outcome.affected;
  };
  EXPECT_EQ(affected("db.tmp.updateOne({name: 'A1'}, {$set: {age: 1}})"), 1u);
  EXPECT_EQ(affected("db.tmp.updateMany({name: {$in: ['A1', 'A2']}}, {$inc: {age: 5}})"), 2u);
  EXPECT_EQ(test::run_ok(*c, "db.tmp.find({name: 'A1'}, {age: 1, _id: 0})").result.rows,
            (std::vector<Row>{{"6"}}));
  EXPECT_EQ(affected("db.tmp.replaceOne({name: 'A2'}, {name: 'A3'})"), 1u);
  EXPECT_EQ(test::run_ok(*c, "db.tmp.find({name: 'A3'}, {age: 1, name: 1, _id: 0})").result.rows,
            (std::vector<Row>{{"A3"}}));
  EXPECT_EQ(test::run_error(*c, "db.tmp.updateOne({a: 1})"), "faltou a alteração: {$set: {…}}");
  EXPECT_EQ(test::run_error(*c, "db.tmp.updateMany()"),
            "update espera o filtro e a alteração: updateOne({…}, {$set: {…}})");
  EXPECT_EQ(test::run_error(*c, "db.tmp.replaceOne()"),
            "replaceOne espera o filtro e o documento novo");
  EXPECT_EQ(test::run_error(*c, "db.tmp.replaceOne({})"), "faltou o documento novo");
  EXPECT_EQ(affected("db.tmp.deleteOne({name: 'A3'})"), 1u);
  EXPECT_EQ(affected("db.tmp.deleteMany()"), 2u);
  EXPECT_EQ(test::run_ok(*c, "db.tmp.countDocuments({})").result.rows, (std::vector<Row>{{"0"}}));
  EXPECT_EQ(affected("db.tmp.drop()"), 0u);
  EXPECT_EQ(test::run_error(*c, "db.tmp.drop()"), "ns not found");
}

TEST(MongoExecutor, AnAggregationHoldsAtMostItsBuffer) {
  // A source that counts its reads: the buffer stops right after its last document.
  std::size_t reads = 0;
  BsonDoc one(BCON_NEW("i", BCON_INT32(1)));
  const DocumentSource endless = [&]() -> Result<NextDocument> {
    ++reads;
    return NextDocument{one.get()};
  };
  auto held = read_document_buffer(endless, kMongoAggregationBuffer);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->size(), 200'000u);
  EXPECT_EQ(reads, 200'000u);

  OurMongoFake fake;
  auto c = open_ok(fake_settings(fake));
  ASSERT_TRUE(c);
  Counting sink;
  auto outcome = c->run_statement("db.users.aggregate([{$ourRange: 250000}])", sink);
  ASSERT_TRUE(outcome) << display_app_error(outcome.error());
  EXPECT_EQ(sink.rows, 200'000u);
}

}  // namespace
}  // namespace pallwyn::db
