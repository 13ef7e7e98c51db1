#pragma once
// Our FTP client (RFC 959 with FEAT and MLSD, FTPS by RFC 4217 or implicit TLS) on Asio and
// OpenSSL: one control connection and the data connections it opens.
//
// An FtpConnection has one owner: its operations run one after another, never concurrently.
// Only `cancel()` may be called from elsewhere. After a transport failure, an unparsable
// reply, a time-out, a cancellation or a data transfer whose completion reply was not read,
// the connection is no longer `usable()` and must be dropped: any later reply on it could be
// a stale one.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/reply.hpp"
#include "ftp/tls.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"

namespace pallwyn::ftp {

namespace detail {
class Watchdog;
class Stream;
}  // namespace detail

enum class Security { None, Explicit, Implicit };

struct FtpSettings {
  std::string host;
  std::uint16_t port = 21;
  std::string username;  // blank: anonymous
  Security security = Security::None;
  bool passive = true;
  std::uint32_t connect_timeout_secs = 15;  // 0 counts as 1
};

// The certificate of a secured control connection, as handed to the caller's trust decision.
struct ServerCertificate {
  std::string host;  // as configured
  std::uint16_t port = 0;
  std::vector<unsigned char> der;  // the end-entity certificate
  std::string fingerprint;         // certificate_fingerprint(der)
};

// Asked after the TLS handshake of every control connection, outside the connect time-out:
// true to go on, false when the certificate is refused; an error ends the connect with it.
using FtpTrust = std::function<asio::awaitable<Result<bool>>(ServerCertificate)>;

struct Timeouts {
  // Longest wait for one reply, one data read or write, one data connection.
  std::chrono::milliseconds io{std::chrono::seconds(120)};
  // Longest drain of a data connection after an upload.
  std::chrono::milliseconds drain{std::chrono::seconds(5)};
};

// The password of an anonymous login when none is known.
inline constexpr std::string_view kAnonymousPassword = "vardane@";

class FtpConnection;
struct ConnectOutcome;

// One data connection, open and (when the control connection is secured) protected.
class DataChannel {
 public:
  ~DataChannel();
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;

  // Some bytes, 0 at the end. Failures are Io (Cancelled when cancelled through the connection).
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer);
  asio::awaitable<VoidResult> write_all(std::span<const std::uint8_t> bytes);
  // Ends an upload: shuts the sending side down (TLS close_notify), then reads and discards
  // until the server closes or the drain time is up. Never fails.
  asio::awaitable<void> finish_upload();
  void close();

 private:
  friend class FtpConnection;
  DataChannel(FtpConnection& owner, std::unique_ptr<detail::Stream> stream);
  AppError stream_failure(const std::error_code& ec) const;

  FtpConnection& owner_;
  std::unique_ptr<detail::Stream> stream_;
};

class FtpConnection {
 public:
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  // Sends one command and reads its final reply, whatever its code. A refused command text
  // (line breaks) fails before anything is sent.
  asio::awaitable<Result<Reply>> command(std::string_view verb, std::string_view arg = {});
  // The same for an argument that is a secret (PASS): the line sent is wiped.
  asio::awaitable<Result<Reply>> secret_command(std::string_view verb, const SecretText& arg);
  // The same; a reply with a code other than `code` or `other` is a reply error.
  asio::awaitable<Result<Reply>> expect(std::string_view verb, std::string_view arg, int code,
                                        int other = 0);
  asio::awaitable<Result<Reply>> read_reply();

  asio::awaitable<VoidResult> cwd(std::string_view path);   // 200 or 250
  asio::awaitable<Result<std::string>> pwd();               // 257, the quoted folder
  asio::awaitable<VoidResult> mkd(std::string_view path);   // 257 or 250
  asio::awaitable<VoidResult> rmd(std::string_view path);   // 250 or 200
  asio::awaitable<VoidResult> dele(std::string_view path);  // 250 or 200
  asio::awaitable<VoidResult> rename(std::string_view from, std::string_view to);  // 350, 250
  // SITE CHMOD with the octal digits of `mode & 07777`.
  asio::awaitable<VoidResult> site_chmod(std::uint32_t mode, std::string_view path);
  asio::awaitable<Result<std::uint64_t>> size(std::string_view path);  // 213

  // Opens a data connection (PASV or PORT as configured), sends the command and awaits its
  // preliminary reply (125 or 150), then protects the connection when the control connection
  // is secured. Until `finish_data` has read the completion reply, the connection is not
  // usable for anything else.
  asio::awaitable<Result<std::unique_ptr<DataChannel>>> open_data(std::string_view verb,
                                                                  std::string_view arg = {});
  // Reads the completion reply of the open transfer (226 or 250).
  asio::awaitable<VoidResult> finish_data();

  // The whole output of a listing command (LIST or MLSD) without an argument, at most
  // kMaxListingBytes; the completion reply read.
  asio::awaitable<Result<std::string>> read_listing(std::string_view verb);

  // QUIT and its reply, bounded by the I/O time-out; the outcome is ignored. Then closed.
  asio::awaitable<void> quit();
  void close();

  bool usable() const { return usable_ && !transfer_open_ && control_ != nullptr; }
  bool secured() const;
  const FtpSettings& settings() const { return settings_; }
  // Ends every pending wait of the connection and its data connection (any thread); the
  // waiting operation fails with Cancelled, and the connection is done.
  void cancel();

  // See connect_ftp.
  static asio::awaitable<Result<ConnectOutcome>> connect(asio::any_io_executor executor,
                                                         asio::any_io_executor blocking,
                                                         FtpSettings settings, SecretText password,
                                                         FtpTrust trust, bool want_home,
                                                         Timeouts timeouts);

 private:
  friend class DataChannel;
  FtpConnection(asio::any_io_executor executor, FtpSettings settings, Timeouts timeouts);
  void arm();

  // `secret`: the line holds a password, and is wiped once sent.
  asio::awaitable<VoidResult> send_line(std::string_view verb, std::string_view arg,
                                        bool secret = false);
  asio::awaitable<VoidResult> handshake(detail::Stream& stream, SSL_SESSION* resume);
  asio::awaitable<Result<std::unique_ptr<detail::Stream>>> connect_data(
      const asio::ip::tcp::endpoint& endpoint);
  AppError wait_failure(const std::error_code& ec);

  asio::any_io_executor executor_;
  FtpSettings settings_;
  Timeouts timeouts_;
  std::shared_ptr<detail::Watchdog> watchdog_;
  std::shared_ptr<TlsConfig> tls_;
  std::unique_ptr<detail::Stream> control_;
  ReplyParser parser_;
  asio::ip::tcp::endpoint peer_;
  asio::ip::tcp::endpoint local_;
  bool usable_ = true;
  bool transfer_open_ = false;
  // During the connect phase every wait counts against this one deadline.
  std::optional<std::chrono::steady_clock::time_point> phase_deadline_;
};

inline constexpr std::size_t kMaxListingBytes = 64 * 1024 * 1024;

struct ConnectOutcome {
  std::unique_ptr<FtpConnection> connection;
  bool mlsd = false;                // FEAT names MLSD or MLST
  std::optional<std::string> home;  // PWD's folder ("/" when PWD failed), when asked for
};

// Opens, secures and logs in one control connection: TCP (each resolved address in turn), TLS
// as `security` says, the greeting, the trust decision, USER/PASS, TYPE I, FEAT, and PWD when
// `want_home`. `blocking` runs the name look-up. The connect time-out covers the TCP
// connection, TLS and the greeting ("tempo esgotado ao conectar em {}:{}").
asio::awaitable<Result<ConnectOutcome>> connect_ftp(asio::any_io_executor executor,
                                                    asio::any_io_executor blocking,
                                                    FtpSettings settings, SecretText password,
                                                    FtpTrust trust, bool want_home,
                                                    Timeouts timeouts = {});

// The user name as sent: white space trimmed at both ends, "anonymous" when nothing is left.
std::string login_user(std::string_view username);
// The password as sent: the stored one, or for an anonymous login without one kAnonymousPassword.
SecretText login_password(std::string_view username, const SecretText& password);

}  // namespace pallwyn::ftp
