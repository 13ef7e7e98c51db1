// The page's update calls as the shell serves them, against the HTTPS stub: arguments read,
// the program file taken from APPIMAGE, progress on the page's channel, cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

#include "harness/test_app.hpp"
#include "updater/https_stub.hpp"
#include "updater/service.hpp"
#include "updater/signing.hpp"

namespace pallwyn::updater {
namespace {

namespace fs = std::filesystem;
using test::HttpsStub;
using test::SigningKey;

// A guard against a broken case hanging; no passing case comes near it.
constexpr auto kGuard = std::chrono::seconds(120);

struct Answer {
  bool ok = false;
  Json value;        // when ok
  std::string text;  // the rejection otherwise
};

class FutureReply final : public Reply {
 public:
  void resolve(Json value) override { settle({true, std::move(value), {}}); }
  void reject(std::string text) override { settle({false, nullptr, std::move(text)}); }
  std::optional<Answer> wait() {
    if (future_.wait_for(kGuard) != std::future_status::ready) return std::nullopt;
    return future_.get();
  }

 private:
  void settle(Answer a) {
    std::lock_guard lock(mutex_);
    if (!done_) promise_.set_value(std::move(a));
    done_ = true;
  }
  std::mutex mutex_;
  bool done_ = false;
  std::promise<Answer> promise_;
  std::future<Answer> future_ = promise_.get_future();
};

class UpdateCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::create_directories(temp_ / "install"));
    target_ = temp_ / "install" / "Pallwyn.AppImage";
    pallwyn::test::write_file(target_, "old program");
    appimage_ = target_.string();
    ServiceOptions options;
    options.current_version = "0.16.0";
    options.http = stub_.options();
    options.appimage = [this] { return appimage_; };
    service_ = std::make_unique<UpdateService>(t_.app->runtime, std::move(options));
  }
  void TearDown() override {
    service_.reset();
    t_.app->runtime->shutdown();
  }

  void publish(std::string_view version, const std::string& package,
               std::string_view path = "/pkg.AppImage") {
    stub_.put("pkg.AppImage", package);
    const auto release =
        test::release_json(version, stub_.url(path), package.size(), key_.sign(package));
    stub_.put("manifest.json", test::manifest(key_, release.dump()));
  }

  Json source_args() const {
    return Json{{"manifestUrl", stub_.url("/manifest.json")}, {"publicKey", key_.public_base64()}};
  }
  Json install_args(std::string_view version) const {
    Json a = source_args();
    a["version"] = version;
    a["onProgress"] = Json{{"__channel", 7}};
    return a;
  }

  // Starts the call and gives its reply.
  std::shared_ptr<FutureReply> start(const std::string& op, Json args) {
    auto reply = std::make_shared<FutureReply>();
    auto served = serve_update_call(*service_, Args("shell:" + op, std::move(args), t_.app), reply);
    if (!served) reply->reject("argument error: " + error_text(served.error()));
    return reply;
  }
  Answer call(const std::string& op, Json args) {
    auto answer = start(op, std::move(args))->wait();
    if (!answer) {
      ADD_FAILURE() << op << " was never answered";
      return {};
    }
    return *answer;
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(target_.parent_path())) {
      if (e.path() != target_) out.push_back(e.path().filename().string());
    }
    return out;
  }

  pallwyn::test::TempDir temp_;
  HttpsStub stub_{temp_.path()};
  SigningKey key_;
  fs::path target_;
  std::optional<std::string> appimage_;
  pallwyn::test::TestApp t_{{.workers = 1, .blocking_threads = 2}};
  // The page's onProgress channel.
  std::shared_ptr<pallwyn::test::RecordingChannel> progress_ = t_.shell->add_recording_channel(7);
  std::unique_ptr<UpdateService> service_;
};

TEST_F(UpdateCalls, CheckAnswersTheOfferOrNull) {
  publish("0.17.0", "new program");
  const Answer offer = call("update_check", source_args());
  ASSERT_TRUE(offer.ok) << offer.text;
  EXPECT_EQ(offer.value["version"], "0.17.0");
  EXPECT_EQ(offer.value["currentVersion"], "0.16.0");

  publish("0.16.0", "same program");
  const Answer none = call("update_check", source_args());
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_TRUE(none.value.is_null());

  const Answer bad = call("update_check", Json{{"manifestUrl", stub_.url("/manifest.json")}});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.text,
            "argument error: invalid args `publicKey` for command `shell:update_check`: command "
            "shell:update_check missing required key publicKey");
}

TEST_F(UpdateCalls, InstallNeedsAnAppImageFileAndReportsProgress) {
  const std::string package(300'000, 'p');
  publish("0.17.0", package);
  fs::create_directories(temp_ / "folder");
  struct Case {
    const char* name;
    std::optional<std::string> appimage;
    std::string error;
  } refused[] = {
      {"unset", std::nullopt, "a instalação automática só funciona na versão AppImage"},
      {"empty", "", "a instalação automática só funciona na versão AppImage"},
      {"relative", "install/Pallwyn.AppImage",
       "APPIMAGE não indica o arquivo do programa: install/Pallwyn.AppImage"},
      {"missing", (temp_ / "absent").string(),
       "APPIMAGE não indica o arquivo do programa: " + (temp_ / "absent").string()},
      {"a folder", (temp_ / "folder").string(),
       "APPIMAGE não indica o arquivo do programa: " + (temp_ / "folder").string()},
  };
  for (const auto& c : refused) {
    appimage_ = c.appimage;
    const Answer a = call("update_install", install_args("0.17.0"));
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.text, c.error) << c.name;
  }
  EXPECT_EQ(pallwyn::test::read_file(target_), "old program");
  EXPECT_TRUE(progress_->messages().empty());

  appimage_ = target_.string();
  const Answer installed = call("update_install", install_args("0.17.0"));
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_EQ(pallwyn::test::read_file(target_), package);
  const auto messages = progress_->messages();
  ASSERT_GE(messages.size(), 2u);
  // Progress only grows, ends at the full size, and "installing" comes last.
  std::uint64_t last = 0;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i]["type"], "progress") << messages[i].dump();
    EXPECT_GE(messages[i]["done"].get<std::uint64_t>(), last);
    last = messages[i]["done"].get<std::uint64_t>();
  }
  EXPECT_EQ(messages[messages.size() - 2],
            (Json{{"type", "progress"}, {"done", package.size()}, {"total", package.size()}}));
  EXPECT_EQ(messages.back(), (Json{{"type", "installing"}}));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateCalls, CancelStopsADownloadThatWouldNeverEnd) {
  // The server sends the start of the package and then stalls: only the cancel ends it.
  publish("0.17.0", std::string(1'000'000, 'p'), "/stall/pkg.AppImage");
  auto install = start("update_install", install_args("0.17.0"));
  ASSERT_TRUE(progress_->wait_messages(1, kGuard));

  // A second install meanwhile is refused; the first goes on.
  const Answer second = call("update_install", install_args("0.17.0"));
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, "uma atualização já está sendo instalada");

  const Answer cancelled = call("update_cancel", Json::object());
  EXPECT_TRUE(cancelled.ok);
  const auto outcome = install->wait();
  ASSERT_TRUE(outcome) << "the install did not stop";
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->text, "Transferência cancelada");
  EXPECT_EQ(pallwyn::test::read_file(target_), "old program");
  EXPECT_TRUE(leftovers().empty());

  // Once stopped, a new install may start.
  publish("0.17.0", "new program");
  const Answer again = call("update_install", install_args("0.17.0"));
  EXPECT_TRUE(again.ok) << again.text;
  EXPECT_EQ(pallwyn::test::read_file(target_), "new program");
}

}  // namespace
}  // namespace pallwyn::updater
