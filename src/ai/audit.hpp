#pragma once
// The assistant's audit file "ai-audit.jsonl": one compact JSON object per line, appended,
// never read back. Created readable by its owner only; a provider key never lands in it.
#include <asio/awaitable.hpp>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "lib/secret_print.hpp"

namespace pallwyn::ai {

inline constexpr std::string_view kAuditFile = "ai-audit.jsonl";

std::filesystem::path audit_path(const std::filesystem::path& data_dir);

// The entry with "ts" set (in place when present, last otherwise) when it is an object, and
// every occurrence of a printed secret in its texts and names replaced by "***". With
// `cut_texts`, every text is "***" and every member name that is not a plain word of code
// (letters, digits, "_", at most 32) "***" and its place: texts that may hold a secret no
// print is kept of.
Json audit_line(Json entry, std::uint64_t now, std::span<const SecretPrint> secrets,
                bool cut_texts = false);

// Appends one line to the file (0600 when created). Blocking.
VoidResult append_audit_line(const std::filesystem::path& path, const Json& line);

// `ai_audit`: the stored provider key (locked vault or not) and, while the vault is open, the
// vault password are cut out of the entry before it is written. While a vault exists and is
// locked, its password cannot be recognised (no print of it outlives the lock: a cheap one
// would let whoever reads this process's memory guess it far faster than the vault file
// does), so the entry's texts are cut.
asio::awaitable<VoidResult> ai_audit(AppHandle app, Json entry);

}  // namespace pallwyn::ai
