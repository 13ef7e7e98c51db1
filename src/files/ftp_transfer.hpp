#pragma once
// Downloads and uploads of single files over an FTP session: the copy loop of transfer_loop over
// the data connection, as one operation under the session's reconnect rule (a failed or
// cancelled transfer drops its control connection).
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "files/transfer_loop.hpp"
#include "ftp/session.hpp"
#include "lib/error.hpp"
#include "runtime/cancellation.hpp"

namespace pallwyn::files {

// RETR into a part file beside `local`, put in place only after the server's completion reply;
// copied up to the size SIZE announced (see download_to_file). Missing parent folders of
// `local` are created.
asio::awaitable<Result<Downloaded>> ftp_download(ftp::FtpSession& session, std::string remote,
                                                 std::string local, ProgressFn progress,
                                                 runtime::CancellationToken cancel);

// STOR of a local file to a hidden temporary beside `remote`, renamed over it after the
// server's completion reply (stepping the old version aside where the server will not rename
// over a file). A failed or cancelled upload removes the temporary and leaves `remote` as it
// was; a refused rename is the upload's error.
asio::awaitable<VoidResult> ftp_upload(ftp::FtpSession& session, std::string local,
                                       std::string remote, ProgressFn progress,
                                       runtime::CancellationToken cancel);

}  // namespace pallwyn::files
