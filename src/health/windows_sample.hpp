#pragma once
// The Windows health script (PowerShell, one compact JSON object), the encoded command line
// that carries it, and the strict reading of its answer into a sample. No I/O.
#include <expected>
#include <string>
#include <string_view>

#include "health/sample.hpp"

namespace pallwyn::health {

extern const std::string_view kWindowsHealthScript;

// "powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand <base64 of
// the script in UTF-16LE>".
std::string windows_health_command();
// The -EncodedCommand form of a script: CR LF made LF, UTF-16LE, base64 with padding.
std::string encode_powershell(std::string_view script);

struct WindowsSampleError {
  std::string detail;  // the JSON reader's description; empty when there was no "{" at all
};
// "resposta inesperada do servidor Windows", with ": {detail}" when there is one.
std::string message(const WindowsSampleError& e);

std::expected<HealthSample, WindowsSampleError> parse_windows_sample(std::string_view output);

}  // namespace pallwyn::health
