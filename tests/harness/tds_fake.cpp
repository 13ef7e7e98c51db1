#include "harness/tds_fake.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/db_servers.hpp"
#include "harness/loopback_server.hpp"

namespace pallwyn::test {
namespace {

using Bytes = std::vector<unsigned char>;

// ---- writing TDS tokens ----

void put16(Bytes& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void put64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void put_ucs2(Bytes& b, const std::u16string& s) {
  for (char16_t c : s) put16(b, c);
}
void b_varchar(Bytes& b, const std::u16string& s) {
  b.push_back(static_cast<unsigned char>(s.size()));
  put_ucs2(b, s);
}

constexpr unsigned kDoneMore = 0x01, kDoneError = 0x02, kDoneCount = 0x10, kDoneAttn = 0x20;

Bytes done(unsigned status, std::uint64_t rows = 0) {
  Bytes b{0xFD};
  put16(b, status);
  put16(b, 0xC1);
  put64(b, rows);
  return b;
}

Bytes error_token(std::int32_t number, const std::u16string& text) {
  Bytes body;
  put32(body, static_cast<std::uint32_t>(number));
  body.push_back(1);   // state
  body.push_back(16);  // class
  put16(body, static_cast<unsigned>(text.size()));
  put_ucs2(body, text);
  b_varchar(body, u"fake");
  b_varchar(body, u"");
  put32(body, 1);
  Bytes b{0xAA};
  put16(b, static_cast<unsigned>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

const Bytes kCollation{0x09, 0x04, 0xD0, 0x00, 0x34};

struct Column {
  std::u16string name;
  Bytes type_info;
};

Bytes col_metadata(const std::vector<Column>& columns) {
  Bytes b{0x81};
  put16(b, static_cast<unsigned>(columns.size()));
  for (const auto& c : columns) {
    put32(b, 0);       // user type
    put16(b, 0x0001);  // nullable
    b.insert(b.end(), c.type_info.begin(), c.type_info.end());
    b_varchar(b, c.name);
  }
  return b;
}

Bytes type(std::initializer_list<unsigned char> bytes) { return Bytes(bytes); }
Bytes var_type(unsigned char t, unsigned max, bool collated) {
  Bytes b{t};
  put16(b, max);
  if (collated) b.insert(b.end(), kCollation.begin(), kCollation.end());
  return b;
}

Bytes row(const std::vector<Bytes>& values) {
  Bytes b{0xD1};
  for (const auto& v : values) b.insert(b.end(), v.begin(), v.end());
  return b;
}

Bytes fixed_value(std::uint64_t v, int n) {
  Bytes b{static_cast<unsigned char>(n)};
  put_le(b, v, n);
  return b;
}
Bytes null_byte_len() { return Bytes{0}; }
Bytes null_short_len() { return Bytes{0xFF, 0xFF}; }
Bytes short_len_value(const Bytes& v) {
  Bytes b;
  put16(b, static_cast<unsigned>(v.size()));
  b.insert(b.end(), v.begin(), v.end());
  return b;
}

// Days from 0001-01-01 (the wire's day zero of the date types).
long long days_since_0001(long long y, unsigned m, unsigned d) {
  return days_from_civil(y, m, d) - days_from_civil(1, 1, 1);
}
long long days_since_1900(long long y, unsigned m, unsigned d) {
  return days_from_civil(y, m, d) - days_from_civil(1900, 1, 1);
}

// One column of every kind the value table names, then a row of values and a row of NULLs.
Bytes kinds_stream() {
  std::vector<Column> cols = {
      {u"int_col", type({0x26, 4})},
      {u"big_col", type({0x26, 8})},
      {u"bit_col", type({0x68, 1})},
      {u"float_col", type({0x6D, 8})},
      {u"dec_col", type({0x6A, 5, 5, 3})},
      {u"neg_col", type({0x6A, 5, 4, 1})},
      {u"money_col", type({0x6E, 8})},
      {u"guid_col", type({0x24, 16})},
      {u"dt_col", type({0x6F, 8})},
      {u"date_col", type({0x28})},
      {u"time_col", type({0x29, 7})},
      {u"dt2_col", type({0x2A, 3})},
      {u"dto_col", type({0x2B, 2})},
      {u"vc_col", var_type(0xA7, 50, true)},
      {u"nvc_col", var_type(0xE7, 100, true)},
      {u"bin_col", var_type(0xA5, 10, false)},
  };
  Bytes s = col_metadata(cols);

  std::vector<Bytes> v;
  v.push_back(fixed_value(42, 4));
  v.push_back(fixed_value(static_cast<std::uint64_t>(-9'000'000'000LL), 8));
  v.push_back(fixed_value(1, 1));
  double one = 1.0;
  std::uint64_t one_bits;
  std::memcpy(&one_bits, &one, 8);
  v.push_back(fixed_value(one_bits, 8));
  v.push_back(Bytes{5, 1, 5, 0, 0, 0});   // +5 at scale 3
  v.push_back(Bytes{5, 0, 15, 0, 0, 0});  // -15 at scale 1
  {
    Bytes m{8};
    put32(m, 0);       // high
    put32(m, 123400);  // low: 12.34
    v.push_back(m);
  }
  v.push_back(Bytes{16, 0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0, 0xB4, 0x2D, 0x00, 0xC0,
                    0x4F, 0xC9, 0x64, 0xFF});
  {
    Bytes d{8};
    put32(d, static_cast<std::uint32_t>(days_since_1900(2024, 1, 2)));
    put32(d, (3 * 3600 + 4 * 60 + 5) * 300 + 150);  // and a half second
    v.push_back(d);
  }
  {
    Bytes d{3};
    put_le(d, static_cast<std::uint64_t>(days_since_0001(2024, 1, 2)), 3);
    v.push_back(d);
  }
  {
    Bytes t{5};
    put_le(t, (3ULL * 3600 + 4 * 60 + 5) * 10'000'000ULL + 1'234'567, 5);
    v.push_back(t);
  }
  {
    Bytes t{7};
    put_le(t, (3ULL * 3600 + 4 * 60 + 5) * 1000ULL + 120, 4);
    put_le(t, static_cast<std::uint64_t>(days_since_0001(2024, 1, 2)), 3);
    v.push_back(t);
  }
  {
    Bytes t{8};
    put_le(t, (3ULL * 3600 + 4 * 60 + 5) * 100ULL + 12, 3);
    put_le(t, static_cast<std::uint64_t>(days_since_0001(2024, 1, 2)), 3);
    put16(t, 120);
    v.push_back(t);
  }
  v.push_back(short_len_value(Bytes{'h', 'e', 'l', 'l', 'o'}));
  {
    Bytes n;
    put_ucs2(n, u"ol\u00e1 \u2713");
    v.push_back(short_len_value(n));
  }
  v.push_back(short_len_value(Bytes{0xFF, 0x00}));
  auto first = row(v);
  s.insert(s.end(), first.begin(), first.end());

  std::vector<Bytes> nulls;
  for (int i = 0; i < 13; ++i) nulls.push_back(null_byte_len());
  for (int i = 0; i < 3; ++i) nulls.push_back(null_short_len());
  auto second = row(nulls);
  s.insert(s.end(), second.begin(), second.end());
  auto d = done(kDoneCount, 2);
  s.insert(s.end(), d.begin(), d.end());
  return s;
}

Bytes one_text(const std::u16string& column, const std::u16string& text) {
  Bytes s = col_metadata({{column, var_type(0xE7, 8000, true)}});
  Bytes value;
  put_ucs2(value, text);
  auto r = row({short_len_value(value)});
  s.insert(s.end(), r.begin(), r.end());
  auto d = done(kDoneCount, 1);
  s.insert(s.end(), d.begin(), d.end());
  return s;
}

Bytes numbers(int n) {
  Bytes s = col_metadata({{u"n", type({0x26, 4})}});
  for (int i = 1; i <= n; ++i) {
    auto r = row({fixed_value(static_cast<std::uint64_t>(i), 4)});
    s.insert(s.end(), r.begin(), r.end());
  }
  auto d = done(kDoneCount, static_cast<std::uint64_t>(n));
  s.insert(s.end(), d.begin(), d.end());
  return s;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- the fake server ----

constexpr const char* kPassword = OurTdsFake::kPassword;
constexpr unsigned char kEncryptOff = 0x00, kEncryptOn = 0x01, kEncryptNotSup = 0x02;
constexpr unsigned char kPrelogin = 0x12;

using Encryption = OurTdsFake::Encryption;

struct SslCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// One client: its socket and, while TLS runs, the TLS state over memory buffers (the
// handshake's records travel inside pre-login packets, later ones straight on the socket).
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // owned by ssl
  BIO* out = nullptr;  // owned by ssl
  bool tls = false;
  ~Conn() {
    if (ssl) SSL_free(ssl);
  }
};

class TdsFakeServer {
 public:
  TdsFakeServer(Encryption encryption, const std::filesystem::path& cert_dir)
      : encryption_(encryption), loop_([this](int fd) { serve(fd); }) {
    if (encryption_ != Encryption::None) {
      const auto certs = make_test_certificates(cert_dir, "DNS:localhost,IP:127.0.0.1");
      ctx_.reset(SSL_CTX_new(TLS_server_method()));
      // TLS 1.2: nothing of the server's follows the handshake's last flight, so the switch
      // from wrapped records to plain ones falls where the client expects it.
      SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(ctx_.get(), TLS1_2_VERSION);
      SSL_CTX_set_options(ctx_.get(), SSL_OP_NO_TICKET);
      if (SSL_CTX_use_certificate_chain_file(ctx_.get(), certs.cert.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx_.get(), certs.key.c_str(), SSL_FILETYPE_PEM) != 1)
        ADD_FAILURE() << "the TDS fake could not load its certificate";
    }
  }
  std::uint16_t port() const { return loop_.port(); }

  using Seen = OurTdsFake::Seen;
  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  struct Packet {
    int type = -1;
    Bytes payload;
  };

  static bool read_all(int fd, unsigned char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(fd, p, n);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  static bool write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
      if (put <= 0) return false;
      p += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  }

  static bool read_bytes(Conn& c, unsigned char* p, std::size_t n) {
    if (!c.tls) return read_all(c.fd, p, n);
    while (n > 0) {
      const int got = SSL_read(c.ssl, p, static_cast<int>(n));
      if (got > 0) {
        p += got;
        n -= static_cast<std::size_t>(got);
        continue;
      }
      if (SSL_get_error(c.ssl, got) != SSL_ERROR_WANT_READ) return false;
      unsigned char chunk[16384];
      const ssize_t raw = ::read(c.fd, chunk, sizeof chunk);
      if (raw <= 0) return false;
      BIO_write(c.in, chunk, static_cast<int>(raw));
    }
    return true;
  }

  // What TLS has written, straight on the socket or wrapped in pre-login packets.
  static void flush_tls(Conn& c, bool wrapped) {
    Bytes records;
    unsigned char chunk[16384];
    int n;
    while ((n = BIO_read(c.out, chunk, sizeof chunk)) > 0)
      records.insert(records.end(), chunk, chunk + n);
    if (records.empty()) return;
    if (wrapped) {
      const bool was = c.tls;
      c.tls = false;
      send(c, records, kPrelogin);
      c.tls = was;
    } else {
      write_all(c.fd, records.data(), records.size());
    }
  }

  static void write_bytes(Conn& c, const Bytes& b) {
    if (!c.tls) {
      write_all(c.fd, b.data(), b.size());
      return;
    }
    SSL_write(c.ssl, b.data(), static_cast<int>(b.size()));
    flush_tls(c, false);
  }

  static Packet read_packet(Conn& c) {
    Packet out;
    for (;;) {
      unsigned char h[8];
      if (!read_bytes(c, h, 8)) return {};
      const std::size_t len = (static_cast<std::size_t>(h[2]) << 8) | h[3];
      if (len < 8) return {};
      Bytes body(len - 8);
      if (!read_bytes(c, body.data(), body.size())) return {};
      out.type = h[0];
      out.payload.insert(out.payload.end(), body.begin(), body.end());
      if (h[1] & 0x01) return out;
    }
  }

  static void send(Conn& c, const Bytes& payload, unsigned char type = 0x04) {
    constexpr std::size_t kMax = 4096 - 8;
    std::size_t at = 0;
    unsigned char id = 1;
    do {
      const std::size_t n = std::min(kMax, payload.size() - at);
      Bytes p{type,
              static_cast<unsigned char>(at + n == payload.size() ? 0x01 : 0x00),
              static_cast<unsigned char>((n + 8) >> 8),
              static_cast<unsigned char>((n + 8) & 0xFF),
              0,
              0,
              id++,
              0};
      p.insert(p.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
               payload.begin() + static_cast<std::ptrdiff_t>(at + n));
      write_bytes(c, p);
      at += n;
    } while (at < payload.size());
  }

  static std::string ucs2_at(const Bytes& p, std::size_t offset, std::size_t chars) {
    std::string out;
    for (std::size_t i = 0; i < chars && offset + 2 * i + 1 < p.size(); ++i) {
      const unsigned c = p[offset + 2 * i] | (p[offset + 2 * i + 1] << 8);
      out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
  }

  // The server's answer to the client's encryption byte.
  unsigned char encryption_answer(int asked) const {
    if (encryption_ == Encryption::None || asked == kEncryptNotSup) return kEncryptNotSup;
    if (encryption_ == Encryption::LoginOnly) return kEncryptOff;
    return asked == kEncryptOff ? kEncryptOff : kEncryptOn;
  }

  unsigned char prelogin(Conn& c, const Bytes& p) {
    int asked = -1;
    for (std::size_t i = 0; i + 5 <= p.size() && p[i] != 0xFF; i += 5) {
      const std::size_t offset = (p[i + 1] << 8) | p[i + 2];
      if (p[i] == 0x01 && offset < p.size()) asked = p[offset];
    }
    {
      std::lock_guard lock(mutex_);
      seen_.encryption = asked;
      seen_.asked.push_back(asked);
    }
    const unsigned char answer = encryption_answer(asked);
    // VERSION and ENCRYPTION, then the terminator.
    Bytes r{0x00, 0x00, 11, 0x00, 6,    0x01, 0x00, 17, 0x00,
            1,    0xFF, 15, 0x00, 0x07, 0xD0, 0,    0,  answer};
    send(c, r);
    return answer;
  }

  // The TLS handshake inside pre-login packets; afterwards records go straight on the socket.
  bool handshake(Conn& c) {
    c.ssl = SSL_new(ctx_.get());
    c.in = BIO_new(BIO_s_mem());
    c.out = BIO_new(BIO_s_mem());
    SSL_set_bio(c.ssl, c.in, c.out);
    SSL_set_accept_state(c.ssl);
    for (;;) {
      Packet p = read_packet(c);
      if (p.type != kPrelogin) return false;
      BIO_write(c.in, p.payload.data(), static_cast<int>(p.payload.size()));
      const int r = SSL_do_handshake(c.ssl);
      flush_tls(c, true);
      if (r == 1) break;
      if (SSL_get_error(c.ssl, r) != SSL_ERROR_WANT_READ) return false;
    }
    c.tls = true;
    return true;
  }

  bool login(Conn& c, const Bytes& p) {
    auto field = [&](std::size_t at) {
      const std::size_t offset = p[at] | (p[at + 1] << 8);
      const std::size_t chars = p[at + 2] | (p[at + 3] << 8);
      return std::pair{offset, chars};
    };
    auto [user_at, user_n] = field(40);
    auto [pw_at, pw_n] = field(44);
    auto [app_at, app_n] = field(48);
    auto [db_at, db_n] = field(68);
    Bytes pw(p.begin() + static_cast<std::ptrdiff_t>(pw_at),
             p.begin() + static_cast<std::ptrdiff_t>(pw_at + 2 * pw_n));
    for (auto& b : pw) {
      b ^= 0xA5;
      b = static_cast<unsigned char>(((b & 0x0F) << 4) | (b >> 4));
    }
    Seen now;
    {
      std::lock_guard lock(mutex_);
      seen_.user = ucs2_at(p, user_at, user_n);
      seen_.password = ucs2_at(pw, 0, pw_n);
      seen_.app = ucs2_at(p, app_at, app_n);
      seen_.database = ucs2_at(p, db_at, db_n);
      now = seen_;
    }
    if (now.password != kPassword) {
      send(c, concat({error_token(18456, u"Login failed for user 'sa'."), done(kDoneError)}));
      return false;
    }
    Bytes ack_body{0x01, 0x74, 0x00, 0x00, 0x04};
    b_varchar(ack_body, u"OurTdsFake");
    ack_body.insert(ack_body.end(), {15, 0, 0x07, 0xD0});
    Bytes ack{0xAD};
    put16(ack, static_cast<unsigned>(ack_body.size()));
    ack.insert(ack.end(), ack_body.begin(), ack_body.end());
    send(c, concat({ack, done(0)}));
    return true;
  }

  Bytes answer(const std::string& sql, Conn& c) {
    if (sql == "SELECT @@VERSION")
      return one_text(u"", u"Microsoft SQL Server 2022 (our fake)\n\tCopyright line");
    if (sql == "SELECT DB_NAME()") return one_text(u"", u"loja");
    if (sql == "SELECT 1")
      return concat(
          {col_metadata({{u"", type({0x26, 4})}}), row({fixed_value(1, 4)}), done(kDoneCount, 1)});
    if (sql == "SET NOCOUNT ON" || sql == "BEGIN TRANSACTION" || sql == "COMMIT TRANSACTION" ||
        sql == "ROLLBACK")
      return done(0);
    if (sql.starts_with("SELECT 1 AS [")) return done(kDoneCount, 0);
    if (sql == "SELECT * FROM kinds") return kinds_stream();
    if (sql == "SELECT n FROM numbers") return numbers(50);
    if (sql == "SELECT n FROM empty")
      return concat({col_metadata({{u"n", type({0x26, 4})}}), done(kDoneCount, 0)});
    if (sql == "INSERT INTO t VALUES (1),(2),(3),(4),(5)") return done(kDoneCount, 5);
    if (sql == "UPDATE a SET x = 1; UPDATE b SET y = 2")
      return concat({done(kDoneMore | kDoneCount, 3), done(kDoneCount, 3)});
    if (sql == "SELECT 1; INSERT INTO t VALUES (9)")
      return concat({col_metadata({{u"n", type({0x26, 4})}}), row({fixed_value(1, 4)}),
                     done(kDoneMore | kDoneCount, 1), done(kDoneCount, 1)});
    if (sql == "WAITFOR DELAY '24:00:00'") {
      // A server gone silent: nothing more, not even for the client's attention.
      for (Packet p = read_packet(c); p.type >= 0; p = read_packet(c)) {
        if (p.type != 0x06) continue;
        std::lock_guard lock(mutex_);
        ++seen_.attentions;
      }
      return {};
    }
    if (sql == "WAITFOR DELAY '00:01:00'") {
      // Nothing until the client's attention; then the acknowledgement.
      Packet p = read_packet(c);
      if (p.type == 0x06) {
        std::lock_guard lock(mutex_);
        ++seen_.attentions;
      }
      return done(kDoneAttn);
    }
    return concat({error_token(208, u"Invalid object name 'boom'."), done(kDoneError)});
  }

  void serve(int fd) {
    Conn c;
    c.fd = fd;
    bool whole_session = false;
    for (;;) {
      Packet p = read_packet(c);
      if (p.type < 0) return;
      if (p.type == kPrelogin) {
        const unsigned char answer = prelogin(c, p.payload);
        if (answer != kEncryptNotSup) {
          if (!handshake(c)) return;
          whole_session = answer == kEncryptOn;
        }
      } else if (p.type == 0x10) {
        // "Encryption off": the LOGIN7 packet came inside TLS, everything after it in clear.
        if (c.tls && !whole_session) c.tls = false;
        if (!login(c, p.payload)) return;
      } else if (p.type == 0x06) {
        {
          std::lock_guard lock(mutex_);
          ++seen_.attentions;
        }
        send(c, done(kDoneAttn));
      } else if (p.type == 0x01) {
        const std::size_t headers = p.payload[0] | (p.payload[1] << 8) | (p.payload[2] << 16) |
                                    (static_cast<std::size_t>(p.payload[3]) << 24);
        const std::string sql = ucs2_at(p.payload, headers, (p.payload.size() - headers) / 2);
        {
          std::lock_guard lock(mutex_);
          seen_.batches.push_back(sql);
          seen_.batches_encrypted.push_back(c.tls);
        }
        send(c, answer(sql, c));
      }
    }
  }

  Encryption encryption_;
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
  std::mutex mutex_;
  Seen seen_;
  LoopbackServer loop_;  // last: its clients end before what they use
};

}  // namespace

long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct OurTdsFake::Server {
  Server(Encryption encryption, const std::filesystem::path& cert_dir)
      : server(encryption, cert_dir) {}
  TdsFakeServer server;
};

OurTdsFake::OurTdsFake(Encryption encryption, const std::filesystem::path& cert_dir)
    : server_(std::make_unique<Server>(encryption, cert_dir)) {}
OurTdsFake::~OurTdsFake() = default;
std::uint16_t OurTdsFake::port() const { return server_->server.port(); }

Json OurTdsFake::settings() const {
  return {{"engine", "sqlserver"},   {"host", "127.0.0.1"}, {"port", port()},
          {"database", "loja"},      {"username", "sa"},    {"tls", "off"},
          {"connectTimeoutSecs", 10}};
}
OurTdsFake::Seen OurTdsFake::seen() const { return server_->server.seen(); }

}  // namespace pallwyn::test
