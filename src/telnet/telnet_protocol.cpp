#include "telnet/telnet_protocol.hpp"

#include <algorithm>
#include <string_view>

namespace pallwyn::telnet {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kTtypeIs = 0;
constexpr std::uint8_t kTtypeSend = 1;
constexpr std::string_view kTerminalType = "XTERM-256COLOR";

std::uint16_t clamp16(std::uint32_t v) {
  return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(v, 1, 65535));
}

void answer(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t opt) {
  out.insert(out.end(), {kIac, verb, opt});
}

bool we_accept_will(std::uint8_t opt) {
  return opt == kOptBinary || opt == kOptEcho || opt == kOptSga;
}

bool we_accept_do(std::uint8_t opt) {
  return opt == kOptBinary || opt == kOptSga || opt == kOptTerminalType || opt == kOptNaws;
}

}  // namespace

std::vector<std::uint8_t> build_naws(std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> out{kIac, kSb, kOptNaws};
  for (const std::uint8_t b :
       {static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF),
        static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 0xFF)}) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  out.insert(out.end(), {kIac, kSe});
  return out;
}

TelnetProtocol::TelnetProtocol(std::uint32_t cols, std::uint32_t rows)
    : width_(clamp16(cols)), height_(clamp16(rows)) {}

void TelnetProtocol::receive(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
                             std::vector<std::uint8_t>& replies) {
  for (const std::uint8_t b : bytes) {
    switch (state_) {
      case State::Data:
      case State::AfterCr:
        if (b == kCr) {
          data.push_back(b);
          state_ = State::AfterCr;
        } else if (b == kIac) {
          state_ = State::AfterIac;
        } else if (b == kNul && state_ == State::AfterCr) {
          state_ = State::Data;  // CR NUL is a bare carriage return
        } else {
          data.push_back(b);
          state_ = State::Data;
        }
        break;
      case State::AfterIac:
        if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::AfterVerb;
        } else if (b == kSb) {
          sub_.clear();
          state_ = State::InSub;
        } else {
          if (b == kIac) data.push_back(kIac);
          state_ = State::Data;
        }
        break;
      case State::AfterVerb:
        negotiate(verb_, b, replies);
        state_ = State::Data;
        break;
      case State::InSub:
        if (b == kIac) {
          state_ = State::InSubIac;
        } else if (sub_.size() < kMaxSubnegotiation) {
          sub_.push_back(b);
        }
        break;
      case State::InSubIac:
        if (b == kSe) {
          end_subnegotiation(replies);
          state_ = State::Data;
        } else if (b == kIac) {
          if (sub_.size() < kMaxSubnegotiation) sub_.push_back(kIac);
          state_ = State::InSub;
        } else {
          state_ = State::Data;
        }
        break;
    }
  }
}

void TelnetProtocol::negotiate(std::uint8_t verb, std::uint8_t opt,
                               std::vector<std::uint8_t>& replies) {
  switch (verb) {
    case kWill:
      if (!we_accept_will(opt)) {
        answer(replies, kDont, opt);
      } else if (!remote_[opt]) {
        remote_[opt] = true;
        answer(replies, kDo, opt);
      }
      break;
    case kWont:
      if (remote_[opt]) {
        remote_[opt] = false;
        answer(replies, kDont, opt);
      }
      break;
    case kDo:
      if (!we_accept_do(opt)) {
        answer(replies, kWont, opt);
        break;
      }
      if (!local_[opt]) {
        local_[opt] = true;
        answer(replies, kWill, opt);
      }
      if (opt == kOptNaws) {
        const auto naws = build_naws(width_, height_);
        replies.insert(replies.end(), naws.begin(), naws.end());
      }
      break;
    case kDont:
      if (local_[opt]) {
        local_[opt] = false;
        answer(replies, kWont, opt);
      }
      break;
    default:
      break;
  }
}

void TelnetProtocol::end_subnegotiation(std::vector<std::uint8_t>& replies) {
  if (sub_.size() >= 2 && sub_[0] == kOptTerminalType && sub_[1] == kTtypeSend &&
      local_[kOptTerminalType]) {
    replies.insert(replies.end(), {kIac, kSb, kOptTerminalType, kTtypeIs});
    replies.insert(replies.end(), kTerminalType.begin(), kTerminalType.end());
    replies.insert(replies.end(), {kIac, kSe});
  }
}

std::vector<std::uint8_t> TelnetProtocol::encode_input(std::span<const std::uint8_t> input) const {
  std::vector<std::uint8_t> out;
  out.reserve(input.size() + input.size() / 8 + 1);
  for (std::size_t i = 0; i < input.size(); ++i) {
    const std::uint8_t b = input[i];
    out.push_back(b);
    if (b == kIac) {
      out.push_back(kIac);
    } else if (b == kCr && !local_[kOptBinary] && (i + 1 >= input.size() || input[i + 1] != kLf)) {
      out.push_back(kLf);
    }
  }
  return out;
}

std::vector<std::uint8_t> TelnetProtocol::resize(std::uint32_t cols, std::uint32_t rows) {
  width_ = clamp16(cols);
  height_ = clamp16(rows);
  if (!local_[kOptNaws]) return {};
  return build_naws(width_, height_);
}

}  // namespace pallwyn::telnet
