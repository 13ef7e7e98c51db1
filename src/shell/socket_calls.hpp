#pragma once
// Calls the page sends over its call connection (see bridge_script): the commands that carry
// passwords and keys, and those with large answers. A script message's text is copied by WebKit
// inside our process where we cannot wipe it (and an answer's JavaScript string stays there
// until WebKit collects it); a WebSocket message reaches us only as bytes we read ourselves,
// into memory that is wiped once the call has been read.
#include <functional>
#include <memory>

#include "app/command.hpp"
#include "lib/wiping.hpp"
#include "shell/bridge.hpp"
#include "shell/byte_socket.hpp"

namespace pallwyn::shell {

// Any thread. Reads one call's text (wiped here) and hands the call, with a reply that answers
// it over `socket` as "<id> " + the answer text, to `deliver`; a malformed call is refused over
// the socket without reaching it.
void serve_socket_call(const std::shared_ptr<ByteSocket>& socket, std::unique_ptr<WipedBuffer> text,
                       const std::function<void(PageCall, ReplyPtr)>& deliver);

}  // namespace pallwyn::shell
