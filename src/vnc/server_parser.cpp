#include "vnc/server_parser.hpp"

#include <cstring>
#include <optional>

#include "i18n/translate.hpp"
#include "lib/pixels.hpp"
#include "vnc/jpeg.hpp"
#include "vnc/latin1.hpp"
#include "vnc/messages.hpp"

namespace pallwyn::vnc {

ServerMessageParser::ServerMessageParser(std::uint16_t width, std::uint16_t height,
                                         std::shared_ptr<Picture> picture)
    : width_(width), height_(height), picture_(std::move(picture)) {}

PixelRows ServerMessageParser::rows_for(Rect r) {
  wrote_ = true;
  const std::size_t row = std::size_t{r.width} * 4;
  if (picture_) {
    if (!held_) held_.emplace(picture_->access());
    if (held_->contains({r.x, r.y, r.width, r.height}))
      return {held_->at(r.x, r.y), held_->stride()};
    held_.reset();  // not the picture's size: written nowhere that shows
  }
  if (scratch_.size() != row * r.height) scratch_.assign(row * r.height, 0);
  return {scratch_.data(), row};
}

void ServerMessageParser::painted_or_pixels(Rect r, std::vector<VncEventValue>& out) {
  held_.reset();
  if (!std::exchange(wrote_, false)) return;
  if (picture_) {
    out.emplace_back(PaintedEvent{r});
  } else {
    // Decoded in the picture's order; the event carries red, green, blue.
    swap_red_blue_opaque(scratch_.data(), scratch_.data(), scratch_.size() / 4);
    out.emplace_back(PixelsEvent{r, std::move(scratch_)});
    scratch_.clear();
  }
}

std::expected<void, VncError> ServerMessageParser::paint_jpeg(Rect r,
                                                              std::span<const std::uint8_t> jpeg,
                                                              std::vector<VncEventValue>& out) {
  if (!picture_) {
    out.emplace_back(JpegEvent{r, std::vector<std::uint8_t>(jpeg.begin(), jpeg.end())});
    return {};
  }
  const auto failed = [](const std::string& text) {
    return std::unexpected(VncError::with_text(tr("imagem JPEG inválida do servidor: {}", text)));
  };
  {
    auto a = picture_->access();
    if (!a.contains({r.x, r.y, r.width, r.height})) return {};
    auto done = decode_jpeg_bgrx(jpeg, r.width, r.height, a.at(r.x, r.y), a.stride());
    if (!done) return failed(display_app_error(done.error()));
    if (!*done) return {};  // an image of the wrong size is dropped
  }
  out.emplace_back(PaintedEvent{r, true});
  return {};
}

void ServerMessageParser::paint_copy(Rect r, std::uint16_t src_x, std::uint16_t src_y,
                                     std::vector<VncEventValue>& out) {
  if (!picture_) {
    out.emplace_back(CopyEvent{r, src_x, src_y});
    return;
  }
  {
    auto a = picture_->access();
    if (!a.contains({r.x, r.y, r.width, r.height}) ||
        !a.contains({src_x, src_y, r.width, r.height}))
      return;
    // Rows in the order that reads each before it is written over; memmove for the overlap
    // within a row.
    const std::size_t bytes = std::size_t{r.width} * 4;
    if (r.y <= src_y) {
      for (std::size_t y = 0; y < r.height; ++y)
        std::memmove(a.at(r.x, static_cast<std::uint16_t>(r.y + y)),
                     a.at(src_x, static_cast<std::uint16_t>(src_y + y)), bytes);
    } else {
      for (std::size_t y = r.height; y-- > 0;)
        std::memmove(a.at(r.x, static_cast<std::uint16_t>(r.y + y)),
                     a.at(src_x, static_cast<std::uint16_t>(src_y + y)), bytes);
    }
  }
  out.emplace_back(PaintedEvent{r});
}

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
      const Rect r = trle_.rect();
      auto s = trle_.decode_tile(in, [&] { return rows_for(r); });
      held_.reset();
      if (!s) return std::unexpected(s.error());
      if (!s->complete) {
        wanted_ = s->need;
        return 0;
      }
      if (trle_.finished()) {
        painted_or_pixels(trle_.take(), out);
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
      // Painted straight into a picture that is being shown: the update waits until the last
      // one has been taken whole.
      held_update_ = picture_ && !picture_->begin_update();
      if (held_update_) return 0;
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
    if (picture_) picture_->access().resize(r.width, r.height);
    out.emplace_back(DesktopSizeEvent{r.width, r.height});
    rect_done(out);
    return 12;
  }

  std::optional<VncEventValue> event;
  std::optional<std::span<const std::uint8_t>> jpeg;
  std::optional<CopyEvent> copy;
  const RowsFor rows = [&] { return rows_for(r); };
  StepResult s = Step::done(0);
  if (encoding == kEncodingCursor) {
    s = decode_cursor(r, body, event);
  } else {
    if (std::size_t{r.x} + r.width > width_ || std::size_t{r.y} + r.height > height_) {
      return std::unexpected(rect_refused(r.x, r.y, r.width, r.height, width_, height_));
    }
    switch (encoding) {
      case kEncodingRaw:
        s = decode_raw(r, body, rows);
        break;
      case kEncodingCopyRect:
        if (body.size() < 4) {
          s = Step::more(4);
        } else {
          copy = CopyEvent{r, be16(&body[0]), be16(&body[2])};
          s = Step::done(4);
        }
        break;
      case kEncodingTight:
        s = tight_.decode(r, body, rows, jpeg);
        break;
      case kEncodingZrle:
        s = zrle_.decode(r, body, rows);
        break;
      case kEncodingTrle:
        if (r.width == 0 || r.height == 0) break;  // no tiles at all
        wrote_ = false;
        trle_.start(r);
        phase_ = Phase::TrleTiles;
        return 12;
      default:
        return std::unexpected(encoding_refused(encoding));  // its length cannot be known
    }
  }
  if (!s) {
    held_.reset();
    wrote_ = false;
    return std::unexpected(s.error());
  }
  if (!s->complete) {
    held_.reset();
    wrote_ = false;
    wanted_ = 12 + s->need;
    return 0;
  }
  // Empty rectangles carry nothing to show.
  const bool empty = r.width == 0 || r.height == 0;
  painted_or_pixels(r, out);
  if (event) out.emplace_back(std::move(*event));  // a pointer shape
  if (copy && !empty) paint_copy(r, copy->src_x, copy->src_y, out);
  if (jpeg && !empty) {
    if (auto painted = paint_jpeg(r, *jpeg, out); !painted) return std::unexpected(painted.error());
  }
  rect_done(out);
  return 12 + s->consumed;
}

}  // namespace pallwyn::vnc
