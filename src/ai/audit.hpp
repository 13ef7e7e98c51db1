#pragma once
// The assistant's audit file "ai-audit.jsonl": one compact JSON object per line, appended,
// never read back. Created readable by its owner only; a provider key never lands in it.
#include <asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::ai {

inline constexpr std::string_view kAuditFile = "ai-audit.jsonl";

std::filesystem::path audit_path(const std::filesystem::path& data_dir);

// The entry with "ts" set (in place when present, last otherwise) when it is an object, and
// every occurrence of `secret` in its texts replaced by "***".
Json audit_line(Json entry, std::uint64_t now, const std::optional<std::string>& secret);

// Appends one line to the file (0600 when created). Blocking.
VoidResult append_audit_line(const std::filesystem::path& path, const Json& line);

// `ai_audit`: the stored provider key, when the vault is open, is cut out of the entry before
// it is written.
asio::awaitable<VoidResult> ai_audit(AppHandle app, Json entry);

}  // namespace pallwyn::ai
