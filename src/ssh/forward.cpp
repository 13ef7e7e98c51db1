#include "ssh/forward.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <optional>

#include "ssh/channel.hpp"
#include "ssh/refusal.hpp"

namespace pallwyn::ssh {

asio::awaitable<Result<std::uint32_t>> request_remote_forward(SshConnectionPtr connection,
                                                              std::string address,
                                                              std::uint16_t port) {
  auto core = connection->core();
  auto op = [core, address = std::move(address), port]() -> asio::awaitable<Result<std::uint32_t>> {
    if (core->closed()) co_return fail(AppError::ssh(core->error_text()));
    int bound = 0;
    // With port 0 the server's answer carries the port it chose.
    const int rc = co_await core->global_request(
        [&] { return ssh_channel_listen_forward(core->session(), address.c_str(), port, &bound); },
        port == 0);
    if (rc != SSH_OK) {
      if (!core->closed() && ssh_get_error_code(core->session()) == SSH_REQUEST_DENIED)
        co_return fail(AppError::msg(forward_request_refusal_text()));
      std::string text = core->closed() ? core->error_text() : ssh_get_error(core->session());
      if (text.empty()) text = "tcpip-forward refused";
      co_return fail(AppError::ssh(std::move(text)));
    }
    core->drain();
    co_return bound > 0 ? static_cast<std::uint32_t>(bound) : std::uint32_t{port};
  };
  co_return co_await core->run(std::move(op));
}

asio::awaitable<VoidResult> cancel_remote_forward(SshConnectionPtr connection, std::string address,
                                                  std::uint32_t port) {
  auto core = connection->core();
  auto op = [core, address = std::move(address), port]() -> asio::awaitable<VoidResult> {
    if (core->closed()) co_return fail(AppError::ssh(core->error_text()));
    const int rc = co_await core->global_request([&] {
      return ssh_channel_cancel_forward(core->session(), address.c_str(), static_cast<int>(port));
    });
    if (rc != SSH_OK) {
      co_return fail(
          AppError::ssh(core->closed() ? core->error_text() : ssh_get_error(core->session())));
    }
    core->drain();
    co_return VoidResult{};
  };
  co_return co_await core->run(std::move(op));
}

namespace {

// Holds the session's life only weakly: the loop must not keep the connection up.
asio::awaitable<void> forwarded_channel_loop(std::shared_ptr<SessionCore> core,
                                             std::weak_ptr<SessionLife> life,
                                             std::shared_ptr<RemoteForwards> forwards) {
  while (!core->closed() && !core->channels_freed()) {
    int port = 0;
    char* originator = nullptr;
    int originator_port = 0;
    const auto taken = core->input_taken();
    ssh_channel ch =
        ssh_channel_open_forward_port(core->session(), 0, &port, &originator, &originator_port);
    if (core->input_taken() != taken) core->handled_packets();
    if (originator) ssh_string_free_char(originator);
    if (!ch) {
      co_await core->wait_progress();
      continue;
    }
    auto holder = life.lock();
    if (!holder) {
      ssh_channel_close(ch);
      ssh_channel_free(ch);
      core->drain();
      break;
    }
    auto channel = SshChannel::adopt(core, std::move(holder), ch);
    std::optional<ForwardTarget> target;
    std::function<void(std::shared_ptr<SshChannel>, ForwardTarget)> handler;
    {
      std::lock_guard lock(forwards->mutex);
      if (auto it = forwards->entries.find(static_cast<std::uint32_t>(port));
          it != forwards->entries.end()) {
        target = it->second;
      }
      handler = forwards->on_channel;
    }
    // A port nobody forwards: dropping the channel closes it.
    if (target && handler) handler(std::move(channel), std::move(*target));
  }
}

}  // namespace

void serve_forwarded_channels(
    const SshConnectionPtr& connection,
    std::function<void(std::shared_ptr<SshChannel>, ForwardTarget)> on_channel) {
  auto forwards = connection->remote_forwards_ptr();
  {
    std::lock_guard lock(forwards->mutex);
    if (forwards->serving) return;
    forwards->serving = true;
    forwards->on_channel = std::move(on_channel);
  }
  auto core = connection->core();
  std::weak_ptr<SessionLife> life = connection->life();
  asio::co_spawn(core->strand(), forwarded_channel_loop(core, std::move(life), std::move(forwards)),
                 asio::detached);
}

}  // namespace pallwyn::ssh
