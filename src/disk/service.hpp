#pragma once
// The disk scans of AppState: starting one on the blocking pool under the page's id, looking
// it up, cancelling and closing it. A scan stays registered after its walk until closed.
#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "disk/scan.hpp"
#include "lib/error.hpp"

namespace pallwyn {
struct AppState;
}

namespace pallwyn::disk {

// Walks `root` (trimmed) and answers its summary; fails when it is not an existing folder.
asio::awaitable<Result<DiskScanSummary>> start_scan(AppHandle app, std::string scan_id,
                                                    std::string root, ChannelPtr progress);
// The scan under `scan_id`, or the error "a varredura não existe mais".
Result<std::shared_ptr<DiskScan>> disk_scan_lookup(const AppState& state,
                                                   const std::string& scan_id);
// Both ignore an unknown id. Closing removes the scan and stops a walk still running.
void cancel_scan(const AppState& state, const std::string& scan_id);
void close_scan(AppState& state, const std::string& scan_id);

}  // namespace pallwyn::disk
