#pragma once
// What a command that acts on one connection reads first: the connection's record and the
// secret the page sent with it (none when absent or null).
#include <optional>

#include "app/args.hpp"
#include "records/connection.hpp"

namespace pallwyn {

struct CommandTarget {
  records::ConnectionNode connection;
  std::optional<records::Secret> secret;
};

inline Result<CommandTarget> read_target(const Args& args) {
  auto connection = args.record("connection", records::read_connection_node);
  if (!connection) return fail(connection.error());
  auto secret = args.opt_record("secret", records::read_secret);
  if (!secret) return fail(secret.error());
  CommandTarget target{std::move(*connection), std::nullopt};
  if (*secret && **secret) target.secret = std::move(***secret);
  return target;
}

}  // namespace pallwyn
