#include "vnc/server_parser.hpp"

#include <optional>

#include "vnc/latin1.hpp"
#include "vnc/messages.hpp"

namespace pallwyn::vnc {

ServerMessageParser::ServerMessageParser(std::uint16_t width, std::uint16_t height)
    : width_(width), height_(height) {}

std::expected<std::size_t, VncError> ServerMessageParser::parse(std::span<const std::uint8_t> in,
                                                                std::vector<VncEventValue>& out) {
  std::size_t pos = 0;
  for (;;) {
    auto taken = step(in.subspan(pos), out);
    if (!taken) return std::unexpected(taken.error());
    if (*taken == 0) return pos;
    pos += *taken;
  }
}

std::expected<std::size_t, VncError> ServerMessageParser::step(std::span<const std::uint8_t> in,
                                                               std::vector<VncEventValue>& out) {
  switch (phase_) {
    case Phase::Message:
      return message(in, out);
    case Phase::Rect:
      return rect(in, out);
    case Phase::SkipCutText: {
      if (in.empty()) {
        wanted_ = 1;
        return 0;
      }
      const std::size_t n = std::min(in.size(), skip_left_);
      skip_left_ -= n;
      if (skip_left_ == 0) phase_ = Phase::Message;
      return n;
    }
    case Phase::TrleTiles: {
      auto s = trle_.decode_tile(in);
      if (!s) return std::unexpected(s.error());
      if (!s->complete) {
        wanted_ = s->need;
        return 0;
      }
      if (trle_.finished()) {
        out.emplace_back(trle_.take());
        rect_done(out);
      }
      // A tile of one solid colour is 4 bytes, so progress is never 0 here.
      return s->consumed;
    }
  }
  return std::unexpected(VncError::of(VncErrorKind::UnknownMessage));
}

std::expected<std::size_t, VncError> ServerMessageParser::message(std::span<const std::uint8_t> in,
                                                                  std::vector<VncEventValue>& out) {
  const auto need = [&](std::size_t n) {
    wanted_ = n;
    return in.size() >= n;
  };
  if (!need(1)) return 0;
  switch (in[0]) {
    case 0: {  // FramebufferUpdate
      if (!need(4)) return 0;
      rects_left_ = be16(&in[2]);
      if (rects_left_ == 0) {
        out.emplace_back(UpdateDoneEvent{});
      } else {
        phase_ = Phase::Rect;
      }
      return 4;
    }
    case 1: {  // SetColourMapEntries: meaningless in true colour; read past it
      if (!need(6)) return 0;
      const std::size_t bytes = 6 + std::size_t{be16(&in[4])} * 6;
      if (!need(bytes)) return 0;
      return bytes;
    }
    case 2:
      out.emplace_back(BellEvent{});
      return 1;
    case 3: {  // ServerCutText
      if (!need(8)) return 0;
      const std::size_t len = be32(&in[4]);
      if (len > kMaxServerCutText) {
        skip_left_ = len;
        phase_ = Phase::SkipCutText;
        return 8;
      }
      if (!need(8 + len)) return 0;
      out.emplace_back(ClipboardEvent{latin1_to_utf8(in.subspan(8, len))});
      return 8 + len;
    }
    default:
      return std::unexpected(VncError::of(VncErrorKind::UnknownMessage));
  }
}

void ServerMessageParser::rect_done(std::vector<VncEventValue>& out) {
  if (--rects_left_ == 0) {
    phase_ = Phase::Message;
    out.emplace_back(UpdateDoneEvent{});
  } else {
    phase_ = Phase::Rect;
  }
}

std::expected<std::size_t, VncError> ServerMessageParser::rect(std::span<const std::uint8_t> in,
                                                               std::vector<VncEventValue>& out) {
  if (in.size() < 12) {
    wanted_ = 12;
    return 0;
  }
  const Rect r{be16(&in[0]), be16(&in[2]), be16(&in[4]), be16(&in[6])};
  const auto encoding = static_cast<std::int32_t>(be32(&in[8]));
  const auto body = in.subspan(12);

  if (encoding == kEncodingDesktopSize) {
    // The same limits as at login: the framebuffer is allocated from these numbers.
    if (!desktop_size_allowed(r.width, r.height))
      return std::unexpected(desktop_size_refused(r.width, r.height));
    width_ = r.width;
    height_ = r.height;
    out.emplace_back(DesktopSizeEvent{r.width, r.height});
    rect_done(out);
    return 12;
  }

  std::optional<VncEventValue> event;
  StepResult s = Step::done(0);
  if (encoding == kEncodingCursor) {
    s = decode_cursor(r, body, event);
  } else {
    if (std::size_t{r.x} + r.width > width_ || std::size_t{r.y} + r.height > height_) {
      return std::unexpected(rect_refused(r.x, r.y, r.width, r.height, width_, height_));
    }
    switch (encoding) {
      case kEncodingRaw:
        s = decode_raw(r, body, event);
        break;
      case kEncodingCopyRect:
        if (body.size() < 4) {
          s = Step::more(4);
        } else {
          event = CopyEvent{r, be16(&body[0]), be16(&body[2])};
          s = Step::done(4);
        }
        break;
      case kEncodingTight:
        s = tight_.decode(r, body, event);
        break;
      case kEncodingZrle:
        s = zrle_.decode(r, body, event);
        break;
      case kEncodingTrle:
        if (r.width == 0 || r.height == 0) break;  // no tiles at all
        trle_.start(r);
        phase_ = Phase::TrleTiles;
        return 12;
      default:
        return std::unexpected(encoding_refused(encoding));  // its length cannot be known
    }
  }
  if (!s) return std::unexpected(s.error());
  if (!s->complete) {
    wanted_ = 12 + s->need;
    return 0;
  }
  // Empty rectangles carry nothing to show.
  if (event && (encoding == kEncodingCursor || (r.width != 0 && r.height != 0))) {
    out.emplace_back(std::move(*event));
  }
  rect_done(out);
  return 12 + s->consumed;
}

}  // namespace pallwyn::vnc
