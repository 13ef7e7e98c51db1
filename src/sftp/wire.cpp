#include "sftp/wire.hpp"

namespace pallwyn::sftp {

PacketWriter::PacketWriter(std::uint8_t type) {
  buf_.reserve(64);
  buf_.resize(4);
  buf_.push_back(type);
}

PacketWriter& PacketWriter::u8(std::uint8_t v) {
  buf_.push_back(v);
  return *this;
}

PacketWriter& PacketWriter::u32(std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    buf_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

PacketWriter& PacketWriter::u64(std::uint64_t v) {
  u32(static_cast<std::uint32_t>(v >> 32));
  return u32(static_cast<std::uint32_t>(v));
}

PacketWriter& PacketWriter::str(std::string_view s) {
  u32(static_cast<std::uint32_t>(s.size()));
  buf_.insert(buf_.end(), s.begin(), s.end());
  return *this;
}

PacketWriter& PacketWriter::bytes(std::span<const std::uint8_t> b) {
  u32(static_cast<std::uint32_t>(b.size()));
  buf_.insert(buf_.end(), b.begin(), b.end());
  return *this;
}

PacketWriter& PacketWriter::attrs(const Attrs& a) {
  std::uint32_t flags = 0;
  if (a.size) flags |= kAttrSize;
  if (a.uid && a.gid) flags |= kAttrUidGid;
  if (a.permissions) flags |= kAttrPermissions;
  if (a.atime && a.mtime) flags |= kAttrAcModTime;
  u32(flags);
  if (flags & kAttrSize) u64(*a.size);
  if (flags & kAttrUidGid) u32(*a.uid).u32(*a.gid);
  if (flags & kAttrPermissions) u32(*a.permissions);
  if (flags & kAttrAcModTime) u32(*a.atime).u32(*a.mtime);
  return *this;
}

void PacketWriter::put_u32_at(std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_[offset + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::vector<std::uint8_t> PacketWriter::finish() && {
  put_u32_at(0, static_cast<std::uint32_t>(buf_.size() - 4));
  return std::move(buf_);
}

bool PacketReader::need(std::size_t n) {
  if (failed_ || data_.size() - pos_ < n) {
    failed_ = true;
    return false;
  }
  return true;
}

std::uint8_t PacketReader::u8() {
  if (!need(1)) return 0;
  return data_[pos_++];
}

std::uint32_t PacketReader::u32() {
  if (!need(4)) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | data_[pos_++];
  return v;
}

std::uint64_t PacketReader::u64() {
  const std::uint64_t hi = u32();
  return (hi << 32) | u32();
}

std::span<const std::uint8_t> PacketReader::bytes_view() {
  const std::uint32_t n = u32();
  if (!need(n)) return {};
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::string PacketReader::str() {
  auto b = bytes_view();
  return std::string(b.begin(), b.end());
}

Attrs PacketReader::attrs() {
  Attrs a;
  const std::uint32_t flags = u32();
  if (flags & kAttrSize) a.size = u64();
  if (flags & kAttrUidGid) {
    a.uid = u32();
    a.gid = u32();
  }
  if (flags & kAttrPermissions) a.permissions = u32();
  if (flags & kAttrAcModTime) {
    a.atime = u32();
    a.mtime = u32();
  }
  if (flags & kAttrExtended) {
    const std::uint32_t count = u32();
    for (std::uint32_t i = 0; i < count && !failed_; ++i) {
      (void)bytes_view();
      (void)bytes_view();
    }
  }
  return a;
}

std::string_view status_name(std::uint32_t code) {
  switch (code) {
    case kOk:
      return "ok";
    case kEof:
      return "end of file";
    case kNoSuchFile:
      return "no such file";
    case kPermissionDenied:
      return "permission denied";
    case kFailure:
      return "failure";
    case kBadMessage:
      return "bad message";
    case kNoConnection:
      return "no connection";
    case kConnectionLost:
      return "connection lost";
    case kOpUnsupported:
      return "operation unsupported";
  }
  return "unknown error";
}

}  // namespace pallwyn::sftp
