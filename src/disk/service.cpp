#include "disk/service.hpp"

#include <exception>
#include <filesystem>
#include <system_error>

#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"
#include "text/unicode.hpp"

namespace pallwyn::disk {

asio::awaitable<Result<DiskScanSummary>> start_scan(AppHandle app, std::string scan_id,
                                                    std::string root, ChannelPtr progress) {
  std::string trimmed(trim_white_space(root));
  std::error_code ec;
  if (trimmed.empty() || !std::filesystem::is_directory(trimmed, ec)) {
    co_return fail(AppError::msg(tr("a pasta não existe: {}", root)));
  }
  auto scan = std::make_shared<DiskScan>(std::move(trimmed));
  // A scan replaced under the same id stops walking: nothing could reach it any more.
  if (auto replaced = app->state->disk_scans.insert_or_replace(scan_id, scan)) {
    (*replaced)->cancelled = true;
  }
  // Named, not a temporary inside the co_await: GCC 12 destroys such closures twice.
  auto walk = [scan, progress] { return disk_scan_blocking(*scan, progress); };
  std::string failure;
  try {
    co_return co_await app->runtime->run_blocking(std::move(walk));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  co_return fail(AppError::msg(failure));
}

Result<std::shared_ptr<DiskScan>> disk_scan_lookup(const AppState& state,
                                                   const std::string& scan_id) {
  auto found = state.disk_scans.find(scan_id);
  if (!found) return fail(AppError::msg(tr("a varredura não existe mais")));
  return std::move(*found);
}

void cancel_scan(const AppState& state, const std::string& scan_id) {
  if (auto found = state.disk_scans.find(scan_id)) (*found)->cancelled = true;
}

void close_scan(AppState& state, const std::string& scan_id) {
  if (auto taken = state.disk_scans.take(scan_id)) (*taken)->cancelled = true;
}

}  // namespace pallwyn::disk
