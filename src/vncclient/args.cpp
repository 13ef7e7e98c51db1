#include "vncclient/args.hpp"

#include "json/record.hpp"
#include "vault/secret.hpp"

namespace pallwyn::vncclient {

using json::Form;
using json::nullable;
using json::read_record;
using json::required;
using json::with_default;

Result<VncConfig> read_vnc_config(const json::Value& v) {
  using C = VncConfig;
  return read_record<C>(
      v, "VncConfig", Form::ObjectOrArray,  //
      required("host", &C::host), with_default("port", &C::port, std::uint16_t{5900}),
      with_default("shared", &C::shared, true), with_default("viewOnly", &C::view_only, false),
      with_default("noPassword", &C::no_password, false),
      with_default("clipboard", &C::clipboard, true));
}

Result<VncOpenArgs> read_vnc_open_args(const json::Value& v) {
  using A = VncOpenArgs;
  return read_record<A>(
      v, "VncOpenArgs", Form::ObjectOrArray,  //
      required("sessionId", &A::session_id), required("connectionId", &A::connection_id),
      required("vnc", &A::vnc, read_vnc_config), nullable("secret", &A::secret, vault::read_secret),
      with_default("jump", &A::jump, records::Owned<records::Jump>{},
                   records::read_optional_jump_value));
}

}  // namespace pallwyn::vncclient
