#pragma once
// The SFTP version 3 wire format: packet types, attribute records, and a writer and reader
// for packet bodies. Everything here is pure and bounds-checked.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pallwyn::sftp {

inline constexpr std::uint32_t kProtocolVersion = 3;

enum PacketType : std::uint8_t {
  kInit = 1,
  kVersion = 2,
  kOpen = 3,
  kClose = 4,
  kRead = 5,
  kWrite = 6,
  kLstat = 7,
  kFstat = 8,
  kSetstat = 9,
  kFsetstat = 10,
  kOpendir = 11,
  kReaddir = 12,
  kRemove = 13,
  kMkdir = 14,
  kRmdir = 15,
  kRealpath = 16,
  kStat = 17,
  kRename = 18,
  kStatus = 101,
  kHandle = 102,
  kData = 103,
  kName = 104,
  kAttrs = 105,
  kExtended = 200,
  kExtendedReply = 201,
};

enum StatusCode : std::uint32_t {
  kOk = 0,
  kEof = 1,
  kNoSuchFile = 2,
  kPermissionDenied = 3,
  kFailure = 4,
  kBadMessage = 5,
  kNoConnection = 6,
  kConnectionLost = 7,
  kOpUnsupported = 8,
};

inline constexpr std::uint32_t kAttrSize = 0x1;
inline constexpr std::uint32_t kAttrUidGid = 0x2;
inline constexpr std::uint32_t kAttrPermissions = 0x4;
inline constexpr std::uint32_t kAttrAcModTime = 0x8;
inline constexpr std::uint32_t kAttrExtended = 0x80000000;

inline constexpr std::uint32_t kOpenRead = 0x1;
inline constexpr std::uint32_t kOpenWrite = 0x2;
inline constexpr std::uint32_t kOpenAppend = 0x4;
inline constexpr std::uint32_t kOpenCreate = 0x8;
inline constexpr std::uint32_t kOpenTruncate = 0x10;
inline constexpr std::uint32_t kOpenExclusive = 0x20;

inline constexpr std::uint32_t kTypeMask = 0xF000;
inline constexpr std::uint32_t kTypeDir = 0x4000;
inline constexpr std::uint32_t kTypeFile = 0x8000;
inline constexpr std::uint32_t kTypeLink = 0xA000;

struct Attrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> atime;
  std::optional<std::uint32_t> mtime;

  // The type bits (permissions AND 0xF000), when the permissions are known.
  std::optional<std::uint32_t> type() const {
    if (!permissions) return std::nullopt;
    return *permissions & kTypeMask;
  }
  bool is_dir() const { return type() == kTypeDir; }
};

// Builds one packet: length, type, then the body. `finish` fills in the length.
class PacketWriter {
 public:
  explicit PacketWriter(std::uint8_t type);
  PacketWriter& u8(std::uint8_t v);
  PacketWriter& u32(std::uint32_t v);
  PacketWriter& u64(std::uint64_t v);
  PacketWriter& str(std::string_view s);
  PacketWriter& bytes(std::span<const std::uint8_t> b);
  PacketWriter& attrs(const Attrs& a);
  // Offset of the next byte, for writing a request id in later.
  std::size_t size() const { return buf_.size(); }
  void put_u32_at(std::size_t offset, std::uint32_t v);
  std::vector<std::uint8_t> finish() &&;

 private:
  std::vector<std::uint8_t> buf_;
};

// Reads a packet body. Any read past the end sets `failed` and yields a zero value.
class PacketReader {
 public:
  explicit PacketReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint8_t u8();
  std::uint32_t u32();
  std::uint64_t u64();
  std::string str();
  std::span<const std::uint8_t> bytes_view();
  Attrs attrs();
  bool failed() const { return failed_; }
  bool at_end() const { return pos_ == data_.size(); }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  bool need(std::size_t n);
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// An English name for a status code, for replies that carry no message.
std::string_view status_name(std::uint32_t code);

}  // namespace pallwyn::sftp
