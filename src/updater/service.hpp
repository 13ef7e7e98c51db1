#pragma once
// The page's update calls: a check, one install at a time with its progress on a channel, and
// a cancel that stops the running install. The blocking work runs on the runtime's blocking
// pool; answers go back through the call's reply.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/args.hpp"
#include "app/channel.hpp"
#include "app/command.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "runtime/runtime.hpp"
#include "updater/updater.hpp"

namespace pallwyn::updater {

struct ServiceOptions {
  std::string current_version;
  HttpOptions http;  // trust anchors and limits for the manifest
  // The program file an install replaces, as $APPIMAGE gives it (none when unset).
  std::function<std::optional<std::string>()> appimage;
};

// $APPIMAGE's value when it names a program file an install may replace: set, non-empty,
// absolute and a regular file (a link to one is followed).
Result<std::filesystem::path> install_target(const std::optional<std::string>& appimage);

class UpdateService {
 public:
  UpdateService(std::shared_ptr<runtime::Runtime> runtime, ServiceOptions options);
  ~UpdateService();  // stops a running install
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // Answers the offer ({version, currentVersion, date, notes}) or null.
  void check(UpdateSource source, ReplyPtr reply);
  // Answers null once installed. Progress goes to `progress` as {type: "progress", done,
  // total} and, once the package checked, {type: "installing"}.
  void install(UpdateSource source, std::string version, ChannelPtr progress, ReplyPtr reply);
  // Stops the running install, if any.
  void cancel();

 private:
  struct Shared;
  std::shared_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<const ServiceOptions> options_;
  std::shared_ptr<Shared> shared_;
};

// Serves "shell:update_check" {manifestUrl, publicKey}, "shell:update_install" {manifestUrl,
// publicKey, version, onProgress} and "shell:update_cancel"; a bad argument is the error.
VoidResult serve_update_call(UpdateService& service, const Args& args, ReplyPtr reply);

}  // namespace pallwyn::updater
