#pragma once
// SFTP sessions on SSH connections: a session channel with the "sftp" subsystem, and our
// client on top of it.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/error.hpp"
#include "sftp/client.hpp"

namespace pallwyn::ssh {
class SshConnection;
}

namespace pallwyn::sftp {

// One SFTP session; shared by every command that uses it.
using SftpChannelSession = SftpClient;

// Channel and subsystem failures of the SSH layer are AppError::Ssh; a server that does not
// take the subsystem, or an SFTP start that fails, is "o servidor não aceitou SFTP: {}".
asio::awaitable<Result<ClientPtr>> open_sftp_session(
    std::shared_ptr<ssh::SshConnection> connection);

// The modification time of a STAT (links followed); none when the server sends no times.
asio::awaitable<Result<std::optional<std::uint32_t>>> sftp_modified_time(ClientPtr session,
                                                                         std::string path);

}  // namespace pallwyn::sftp
