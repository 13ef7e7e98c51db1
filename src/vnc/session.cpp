#include "vnc/session.hpp"

#include <asio/bind_executor.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>
#include <utility>

#include "i18n/translate.hpp"
#include "lib/heap_trim.hpp"
#include "lib/pixels.hpp"
#include "vnc/jpeg.hpp"

namespace pallwyn::vnc {

void VncUpdateFlow::send_rect(Rect rect) {
  if (!window_.open() || size_held_) {
    pending_.add(rect);
    return;
  }
  window_.sent(sink_.on_painted(rect));
}

void VncUpdateFlow::release() {
  picture_.reset();
  std::vector<std::uint8_t>().swap(scratch_);
  pending_cursor_.reset();
  pending_clipboard_.reset();
}

void VncUpdateFlow::ack(std::uint64_t bytes) {
  window_.acked(bytes);
  if (window_.open()) flush_pending();
}

void VncUpdateFlow::flush_pending() {
  // Each pending area at most once; what is painted meanwhile waits for the next opening.
  // Areas of a size the sink has not been told yet wait for it.
  if (!size_held_) {
    for (const Rect r : pending_.take()) {
      if (contains(r)) window_.sent(sink_.on_painted(r));
    }
  }
  send_cursor_if_due();
  if (auto text = std::exchange(pending_clipboard_, std::nullopt)) sink_.on_clipboard(*text);
}

void VncUpdateFlow::send_cursor_if_due() {
  if (!pending_cursor_ || !window_.open()) return;
  const auto now = clock_();
  if (last_cursor_ && now - *last_cursor_ < kCursorInterval) return;
  last_cursor_ = now;
  const auto cursor = std::exchange(pending_cursor_, std::nullopt);
  if (cursor->width == 0) {
    sink_.on_pointer_hidden();
  } else {
    sink_.on_cursor(cursor->width, cursor->height, cursor->hotspot_x, cursor->hotspot_y,
                    cursor->rgba);
  }
}

void VncUpdateFlow::send_size_if_due() {
  if (!size_held_) return;
  const auto now = clock_();
  if (last_resize_ && now - *last_resize_ < kResizeInterval) return;
  last_resize_ = now;
  size_held_ = false;
  sink_.on_desktop_size(width_, height_, false);
  if (window_.open()) flush_pending();
}

std::optional<SessionEnd> VncUpdateFlow::handle(const VncEventValue& event) {
  const auto jpeg_failure = [](const std::string& text) {
    return SessionEnd{tr("imagem JPEG inválida do servidor: {}", text), true};
  };
  return std::visit(
      [&](const auto& e) -> std::optional<SessionEnd> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, DesktopSizeEvent>) {
          // A parser that paints has resized the picture already, and may have painted the
          // new desktop since.
          if (!parser_paints_) picture_->access().resize(e.width, e.height);
          width_ = e.width, height_ = e.height;
          pending_.clear();  // the server paints the new desktop anew
          if (!connected_) {
            sink_.on_desktop_size(e.width, e.height, true);
            connected_ = true;
          } else {
            // Only the newest size matters; the first after a calm spell goes at once.
            size_held_ = true;
            send_size_if_due();
          }
        } else if constexpr (std::is_same_v<T, PaintedEvent>) {
          if (contains(e.rect)) send_rect(e.rect);
        } else if constexpr (std::is_same_v<T, PixelsEvent>) {
          const std::size_t row = std::size_t{e.rect.width} * 4;
          if (e.rect.width == 0 || e.rect.height == 0 || !contains(e.rect) ||
              e.pixels.size() < row * e.rect.height)
            return std::nullopt;
          {
            auto a = picture_->access();
            for (std::size_t y = 0; y < e.rect.height; ++y)
              swap_red_blue_opaque(e.pixels.data() + y * row,
                                   a.at(e.rect.x, static_cast<std::uint16_t>(e.rect.y + y)),
                                   e.rect.width);
          }
          send_rect(e.rect);
        } else if constexpr (std::is_same_v<T, CopyEvent>) {
          const Rect src{e.src_x, e.src_y, e.rect.width, e.rect.height};
          if (e.rect.width == 0 || e.rect.height == 0 || !contains(e.rect) || !contains(src)) {
            return std::nullopt;
          }
          {
            // Through a buffer, so that overlapping rectangles copy as a whole.
            auto a = picture_->access();
            const std::size_t row = std::size_t{e.rect.width} * 4;
            scratch_.resize(row * e.rect.height);
            for (std::size_t y = 0; y < e.rect.height; ++y)
              std::memcpy(scratch_.data() + y * row,
                          a.at(src.x, static_cast<std::uint16_t>(src.y + y)), row);
            for (std::size_t y = 0; y < e.rect.height; ++y)
              std::memcpy(a.at(e.rect.x, static_cast<std::uint16_t>(e.rect.y + y)),
                          scratch_.data() + y * row, row);
          }
          send_rect(e.rect);
        } else if constexpr (std::is_same_v<T, JpegEvent>) {
          if (!contains(e.rect) || e.rect.width == 0 || e.rect.height == 0) return std::nullopt;
          Result<bool> done = false;
          {
            auto a = picture_->access();
            done = decode_jpeg_bgrx(e.jpeg, e.rect.width, e.rect.height, a.at(e.rect.x, e.rect.y),
                                    a.stride());
          }
          if (!done) return jpeg_failure(display_app_error(done.error()));
          // An image of the wrong size is dropped.
          if (*done) send_rect(e.rect);
        } else if constexpr (std::is_same_v<T, CursorEvent>) {
          const std::size_t bytes = std::size_t{e.width} * e.height * 4;
          const bool hidden = e.width == 0 || e.height == 0 || e.rgba.size() < bytes;
          // Only the newest shape waits; an older one is never sent.
          pending_cursor_ = hidden ? CursorEvent{} : e;
          if (!hidden) pending_cursor_->rgba.resize(bytes);
          send_cursor_if_due();
        } else if constexpr (std::is_same_v<T, ClipboardEvent>) {
          if (window_.open()) {
            sink_.on_clipboard(e.text);
          } else {
            pending_clipboard_ = e.text;
          }
        } else if constexpr (std::is_same_v<T, BellEvent>) {
          sink_.on_bell();
        } else if constexpr (std::is_same_v<T, UpdateDoneEvent>) {
          sink_.on_update_done();
        } else if constexpr (std::is_same_v<T, ErrorEvent>) {
          return SessionEnd{e.text, true};
        }
        return std::nullopt;
      },
      event);
}

std::optional<Rect> VncUpdateFlow::tick() const {
  if (!connected_ || !window_.open()) return std::nullopt;
  return Rect{0, 0, width_, height_};
}

namespace {

// Events already decoded that one turn of the session's loop takes after the one it waited for,
// before input and the tick are looked at again.
constexpr int kEventsPerTurn = 64;

// A connection that ends under the session reads as a lost one, as on the RDP tab: an error,
// in the user's language, with the reason.
std::string lost_connection_text(const VncError& stop) {
  switch (stop.kind) {
    case VncErrorKind::NotRunning:
      return tr("conexão perdida: {}", translate("o servidor fechou a conexão"));
    case VncErrorKind::Io:
      return tr("conexão perdida: {}", stop.text);
    default:
      return tr("conexão perdida: {}", describe(stop));
  }
}

std::optional<SessionEnd> handle_input(VncInput& input, VncClient& client, VncUpdateFlow& flow,
                                       bool view_only) {
  return std::visit(
      [&](auto& in) -> std::optional<SessionEnd> {
        using T = std::decay_t<decltype(in)>;
        if constexpr (std::is_same_v<T, VncAckInput>) {
          flow.ack(in.bytes);
        } else if constexpr (std::is_same_v<T, VncCloseInput>) {
          return SessionEnd{};
        } else if (view_only) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, VncKeyInput>) {
          (void)client.send_key(in.keysym, in.down);
        } else if constexpr (std::is_same_v<T, VncPointerInput>) {
          (void)client.send_pointer(in.x, in.y, in.buttons);
        } else if constexpr (std::is_same_v<T, VncClipboardInput>) {
          (void)client.send_clipboard(in.text);
        }
        return std::nullopt;
      },
      input);
}

}  // namespace

asio::awaitable<void> run_vnc_session(VncClient client,
                                      std::shared_ptr<runtime::UnboundedQueue<VncInput>> inputs,
                                      std::shared_ptr<VncSink> sink, VncSessionOptions options) {
  using asio::experimental::deferred;
  using Clock = std::chrono::steady_clock;
  VncUpdateFlow flow(*sink, options.clock ? options.clock : VncUpdateFlow::Clock(Clock::now),
                     client.picture());
  // The queues complete a waiter on the waiter's own executor; without one bound here they
  // would use the system executor, whose threads can outlive the session's runtime.
  const auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex);
  auto next_tick = Clock::now() + options.tick;
  timer.expires_at(next_tick);
  const auto aborted = [](const std::error_code& ec) {
    return ec == asio::error::operation_aborted;
  };

  // An update is to be asked for as soon as the tab is ready for it: the window open and the
  // sink not still drawing the last picture (it wakes the session with an input when it is).
  bool want = false;
  bool in_update = false;    // the rectangles of an update are arriving
  bool asked_early = false;  // the next was asked for as they began to
  const auto ask = [&] {
    if (!want) return;
    const auto area = flow.tick();
    if (!area || !sink->ready_for_update()) return;
    (void)client.request_update(true, *area);
    if (options.stats) ++options.stats->update_requests;
    want = false;
    // The tick waits a whole period again: at 30 a second the tick alone held every desktop
    // to 30 pictures.
    next_tick = Clock::now() + options.tick;
    timer.expires_at(next_tick);
  };

  std::optional<SessionEnd> end;
  const auto on_event = [&](const VncEvent& event) {
    if (options.stats) {
      const auto* painted = std::get_if<PaintedEvent>(&event.value);
      if (std::holds_alternative<JpegEvent>(event.value) || (painted && painted->jpeg))
        ++options.stats->jpeg_rects;
    }
    end = flow.handle(event.value);
    const auto& v = event.value;
    const bool paints =
        std::holds_alternative<PaintedEvent>(v) || std::holds_alternative<PixelsEvent>(v) ||
        std::holds_alternative<CopyEvent>(v) || std::holds_alternative<JpegEvent>(v);
    if (!end && paints && !in_update) {
      // The next update is asked for as soon as this one starts to arrive, as viewers
      // do: the server makes it while this one is decoded, instead of both waiting in
      // turn.
      in_update = true;
      want = true;
      ask();
      asked_early = !want;
    } else if (!end && std::holds_alternative<UpdateDoneEvent>(v)) {
      // Else as soon as it has been handled.
      in_update = false;
      if (!std::exchange(asked_early, false)) want = true;
      ask();
    }
  };
  while (!end) {
    // All three are waited for at once; the ones that lost are cancelled, and any of them
    // that had completed all the same is handled too, so nothing is lost and none starves.
    auto [order, event_ec, event, input_ec, input, tick_ec] =
        co_await asio::experimental::make_parallel_group(
            asio::bind_executor(ex, client.async_next_event(deferred)),
            asio::bind_executor(ex, inputs->async_pop(deferred)),
            asio::bind_executor(ex, timer.async_wait(deferred)))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    for (const std::size_t which : order) {
      if (end) break;
      if (which == 0 && !aborted(event_ec)) {
        if (!event) {
          // The client has stopped under the session: the server or the network went away.
          end = SessionEnd{lost_connection_text(client.stop_reason()), true};
        } else {
          on_event(*event);
          // The events already decoded are taken in this turn too: a whole screen is dozens
          // of rectangles, and waiting for each again (three operations started and two
          // cancelled, a thread woken) cost more than handling it. Bounded, so input and the
          // tick still get their turn under a flood.
          for (int more = 0; more < kEventsPerTurn && !end; ++more) {
            auto next = client.try_next_event();
            if (!next) break;
            on_event(*next);
          }
        }
      } else if (which == 1 && !aborted(input_ec)) {
        end = input ? handle_input(*input, client, flow, options.view_only) : SessionEnd{};
        if (!end) ask();
      } else if (which == 2 && !aborted(tick_ec)) {
        if (options.stats) ++options.stats->ticks;
        flow.pace();
        // A late tick is not made up for.
        next_tick = std::max(next_tick + options.tick, Clock::now());
        timer.expires_at(next_tick);
        want = true;
        ask();
      }
    }
    if (options.stats) options.stats->unacked_bytes = flow.window().unacked();
  }
  co_await client.close_when_written(std::chrono::milliseconds(500));
  sink->on_closed(std::move(end->reason), end->error);
  // A desktop holds tens of megabytes, and what the heap keeps of them once freed stays with
  // the process unless it is handed back.
  flow.release();
  trim_heap_soon();
}

}  // namespace pallwyn::vnc
