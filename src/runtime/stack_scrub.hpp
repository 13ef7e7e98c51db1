#pragma once
// Tasks that handle secrets: the frames a step leaves below a worker's stack pointer (a
// temporary, a library's local copy of a password) are overwritten once the step is done, when
// the step handled a secret, before the thread goes back to waiting with them in place.
#include <asio/execution.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/require.hpp>
#include <type_traits>
#include <utility>

#include "lib/wiping.hpp"

namespace pallwyn::runtime {

// Runs each function on `Inner`, then overwrites the stack below the point it ran from if the
// function handled a secret (note_secret_handled). Everything else (the context, blocking,
// outstanding work) is the inner executor's. What the task starts on its own executor inherits
// it, for the price of one check per step. `Inner` is a concrete executor (the io_context's):
// wrapping the type-erased one would make its conversion from this type depend on itself.
template <class Inner>
class StackScrubbingExecutor {
 public:
  explicit StackScrubbingExecutor(Inner inner) : inner_(std::move(inner)) {}

  template <class F>
  typename asio::constraint<asio::execution::can_execute<const Inner&, F>::value, void>::type
  execute(F&& f) const {
    asio::execution::execute(inner_, [f = std::forward<F>(f)]() mutable {
      std::move(f)();
      scrub_stack_if_secret_handled();
    });
  }

  template <class Property>
  typename asio::constraint<asio::can_query<const Inner&, Property>::value,
                            typename asio::query_result<const Inner&, Property>::type>::type
  query(const Property& p) const {
    return asio::query(inner_, p);
  }

  template <class Property>
  typename asio::constraint<asio::can_require<const Inner&, Property>::value,
                            StackScrubbingExecutor<std::decay_t<
                                typename asio::require_result<const Inner&, Property>::type>>>::type
  require(const Property& p) const {
    return StackScrubbingExecutor<
        std::decay_t<typename asio::require_result<const Inner&, Property>::type>>(
        asio::require(inner_, p));
  }

  template <class Property>
  typename asio::constraint<asio::can_prefer<const Inner&, Property>::value,
                            StackScrubbingExecutor<std::decay_t<
                                typename asio::prefer_result<const Inner&, Property>::type>>>::type
  prefer(const Property& p) const {
    return StackScrubbingExecutor<
        std::decay_t<typename asio::prefer_result<const Inner&, Property>::type>>(
        asio::prefer(inner_, p));
  }

  friend bool operator==(const StackScrubbingExecutor& a,
                         const StackScrubbingExecutor& b) noexcept {
    return a.inner_ == b.inner_;
  }
  friend bool operator!=(const StackScrubbingExecutor& a,
                         const StackScrubbingExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  Inner inner_;
};

}  // namespace pallwyn::runtime
