#include "records/open_args.hpp"

#include "json/record.hpp"

namespace pallwyn::records {
namespace {

using json::Form;
using json::nullable;
using json::read_record;
using json::required;
using json::Value;
using json::with_default;

constexpr auto kTunnelKinds =
    json::make_tags<TunnelKind>("TunnelKind", {
                                                  {"local", TunnelKind::Local},
                                                  {"remote", TunnelKind::Remote},
                                                  {"dynamic", TunnelKind::Dynamic},
                                              });

}  // namespace

std::string_view tunnel_kind_name(TunnelKind k) { return kTunnelKinds.name_of(k); }

Result<TunnelKind> read_tunnel_kind(const Value& v) { return kTunnelKinds(v); }

Result<Tunnel> read_tunnel(const Value& v) {
  auto tunnel = read_record<Tunnel>(v, "Tunnel", Form::ObjectOrArray,  //
                                    required("id", &Tunnel::id), required("name", &Tunnel::name),
                                    required("kind", &Tunnel::kind, kTunnelKinds),
                                    required("sshConnectionId", &Tunnel::ssh_connection_id),
                                    with_default("bindHost", &Tunnel::bind_host, "127.0.0.1"),
                                    required("bindPort", &Tunnel::bind_port),
                                    nullable("destHost", &Tunnel::dest_host),
                                    nullable("destPort", &Tunnel::dest_port));
  // An empty address in a hand-edited or older workspace means the default, never every
  // interface.
  if (tunnel && tunnel->bind_host.find_first_not_of(" \t") == std::string::npos) {
    tunnel->bind_host = "127.0.0.1";
  }
  return tunnel;
}

Result<std::vector<Tunnel>> read_tunnel_list(const Value& v) {
  return json::read_list(v, read_tunnel);
}

Result<SshOpenArgs> read_ssh_open_args(const Value& v) {
  using A = SshOpenArgs;
  return read_record<A>(
      v, "SshOpenArgs", Form::ObjectOrArray,  //
      required("sessionId", &A::session_id),
      required("connection", &A::connection, read_connection_node),
      with_default("tunnels", &A::tunnels, std::vector<Tunnel>{}, read_tunnel_list),
      required("cols", &A::cols), required("rows", &A::rows),
      nullable("secret", &A::secret, vault::read_secret));
}

Result<LocalOpenArgs> read_local_open_args(const Value& v) {
  using A = LocalOpenArgs;
  return read_record<A>(v, "LocalOpenArgs", Form::ObjectOrArray,  //
                        required("sessionId", &A::session_id),
                        required("connection", &A::connection, read_connection_node),
                        required("cols", &A::cols), required("rows", &A::rows));
}

}  // namespace pallwyn::records
