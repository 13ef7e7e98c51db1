#include "updater/service.hpp"

#include <sys/stat.h>

#include <asio/post.hpp>
#include <mutex>
#include <stop_token>

#include "i18n/translate.hpp"

namespace pallwyn::updater {
namespace {

namespace fs = std::filesystem;

// The page hears about progress at most every this many bytes (and at the end).
constexpr std::uint64_t kProgressStep = 64 * 1024;

// Sends {type: "progress"} messages, dropping the ones that would say nothing new.
class ProgressRelay {
 public:
  explicit ProgressRelay(ChannelPtr channel) : channel_(std::move(channel)) {}

  void operator()(std::uint64_t done, std::optional<std::uint64_t> total) {
    if (!channel_) return;
    const bool finished = total && done == *total;
    if (sent_ && (done == last_ || (done - last_ < kProgressStep && !finished))) return;
    sent_ = true;
    last_ = done;
    Json m = Json::object();
    m["type"] = "progress";
    m["done"] = done;
    m["total"] = total ? Json(*total) : Json(nullptr);
    channel_->send(std::move(m));
  }

 private:
  ChannelPtr channel_;
  bool sent_ = false;
  std::uint64_t last_ = 0;
};

}  // namespace

Result<fs::path> install_target(const std::optional<std::string>& appimage) {
  if (!appimage || appimage->empty()) {
    return fail(AppError::msg(tr("a instalação automática só funciona na versão AppImage")));
  }
  const fs::path path(*appimage);
  struct stat st {};
  if (!path.is_absolute() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(AppError::msg(tr("APPIMAGE não indica o arquivo do programa: {}", *appimage)));
  }
  return path;
}

struct UpdateService::Shared {
  std::mutex mutex;
  std::optional<std::stop_source> running;  // the install under way
};

UpdateService::UpdateService(std::shared_ptr<runtime::Runtime> runtime, ServiceOptions options)
    : runtime_(std::move(runtime)),
      options_(std::make_shared<const ServiceOptions>(std::move(options))),
      shared_(std::make_shared<Shared>()) {}

UpdateService::~UpdateService() { cancel(); }

void UpdateService::check(UpdateSource source, ReplyPtr reply) {
  source.http = options_->http;
  asio::post(runtime_->blocking_executor(),
             [options = options_, source = std::move(source), reply = std::move(reply)] {
               auto found = updater::check(source, options->current_version);
               if (!found) {
                 reply->reject_error(found.error());
               } else if (!*found) {
                 reply->resolve(nullptr);
               } else {
                 reply->resolve(offer_json(**found, options->current_version));
               }
             });
}

void UpdateService::install(UpdateSource source, std::string version, ChannelPtr progress,
                            ReplyPtr reply) {
  auto target = install_target(options_->appimage ? options_->appimage() : std::nullopt);
  if (!target) {
    reply->reject_error(target.error());
    return;
  }
  std::stop_token stop;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->running) {
      reply->reject(tr("uma atualização já está sendo instalada"));
      return;
    }
    shared_->running.emplace();
    stop = shared_->running->get_token();
  }
  source.http = options_->http;
  asio::post(runtime_->blocking_executor(),
             [shared = shared_, source = std::move(source), version = std::move(version),
              target = *target, progress = std::move(progress), reply = std::move(reply), stop] {
               ProgressRelay relay(progress);
               const auto installing = [&progress] {
                 if (progress) progress->send(Json{{"type", "installing"}});
               };
               auto done = update_to(source, version, target, std::ref(relay), stop, installing);
               {
                 std::lock_guard lock(shared->mutex);
                 shared->running.reset();
               }
               if (done) {
                 reply->resolve(nullptr);
               } else {
                 reply->reject_error(done.error());
               }
             });
}

void UpdateService::cancel() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->running) shared_->running->request_stop();
}

VoidResult serve_update_call(UpdateService& service, const Args& args, ReplyPtr reply) {
  const std::string_view op = std::string_view(args.command()).substr(args.command().find(':') + 1);
  if (op == "update_cancel") {
    service.cancel();
    reply->resolve(nullptr);
    return {};
  }
  auto url = args.string("manifestUrl");
  if (!url) return fail(url.error());
  auto key = args.string("publicKey");
  if (!key) return fail(key.error());
  UpdateSource source{std::move(*url), std::move(*key), {}};
  if (op == "update_check") {
    service.check(std::move(source), std::move(reply));
    return {};
  }
  auto version = args.string("version");
  if (!version) return fail(version.error());
  std::optional<ChannelPtr> progress;
  if (args.json().contains("onProgress") && !args.json()["onProgress"].is_null()) {
    auto channel = args.channel("onProgress");
    if (!channel) return fail(channel.error());
    progress = std::move(*channel);
  }
  service.install(std::move(source), std::move(*version), progress.value_or(nullptr),
                  std::move(reply));
  return {};
}

}  // namespace pallwyn::updater
