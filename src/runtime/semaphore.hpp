#pragma once
// A counting semaphore for coroutines, with permits handed to waiters in arrival order.
//
// Closing it makes every waiting and every later `acquire()` throw std::system_error with
// `asio::error::shut_down`, and `try_acquire()` yield nullopt; permits still held stay valid.
// A waiting `acquire()` whose coroutine is cancelled throws `asio::error::operation_aborted`.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>

#include "runtime/detail/wait_list.hpp"

namespace pallwyn::runtime {

namespace detail {
struct SemaphoreCore;
}

class Semaphore {
 public:
  // One permit; given back when destroyed. An empty permit holds nothing.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    ~Permit();

    void release();
    explicit operator bool() const { return core_ != nullptr; }

   private:
    friend class Semaphore;
    friend struct detail::SemaphoreCore;
    explicit Permit(std::shared_ptr<detail::SemaphoreCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::SemaphoreCore> core_;
  };

  explicit Semaphore(std::size_t permits);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
  ~Semaphore();

  asio::awaitable<Permit> acquire();
  std::optional<Permit> try_acquire();
  void add_permits(std::size_t n);
  void close();
  bool closed() const;
  std::size_t available() const;

  // The underlying operation, completing with (error_code, Permit).
  template <class Token>
  auto async_acquire(Token&& token);

 private:
  std::shared_ptr<detail::SemaphoreCore> core_;
};

namespace detail {

struct SemaphoreCore : WaitList<Semaphore::Permit> {
  std::size_t permits = 0;
  bool closed = false;

  // Gives `n` permits to waiters first, the rest to the count.
  void give(std::size_t n);
  static Semaphore::Permit make_permit(std::shared_ptr<SemaphoreCore> core) {
    return Semaphore::Permit(std::move(core));
  }
};

}  // namespace detail

template <class Token>
auto Semaphore::async_acquire(Token&& token) {
  return asio::async_initiate<Token, void(std::error_code, Permit)>(
      [core = core_](auto handler) {
        std::unique_lock lock(core->mutex);
        if (core->closed || (core->permits > 0 && core->empty())) {
          std::error_code ec;
          Permit permit;
          if (core->closed) {
            ec = asio::error::shut_down;
          } else {
            --core->permits;
            permit = detail::SemaphoreCore::make_permit(core);
          }
          lock.unlock();
          detail::PendingHandler<std::error_code, Permit>(std::move(handler))
              .complete(ec, std::move(permit));
          return;
        }
        core->park(std::move(handler));
      },
      token);
}

}  // namespace pallwyn::runtime
