#include "program/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn {
namespace {

// Records every answer; a second answer to one call is a failure of the dispatcher.
class RecordingReply : public Reply {
 public:
  void resolve(Json value) override { settle(true, value.dump()); }
  void reject(std::string text) override { settle(false, std::move(text)); }
  void carry_secrets() override { secret_ = true; }
  bool secret() const { return secret_; }

  bool wait() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return answers_ > 0; });
  }
  int answers() const { return answers_; }
  bool ok() const { return ok_; }
  const std::string& text() const { return text_; }

 private:
  void settle(bool ok, std::string text) {
    std::lock_guard lock(m_);
    if (++answers_ == 1) ok_ = ok, text_ = std::move(text);
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<int> answers_{0};
  bool ok_ = false;
  std::atomic<bool> secret_{false};
  std::string text_;
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : app_(std::make_shared<AppContext>()) {
    app_->runtime = std::make_shared<runtime::Runtime>(2);
  }
  // The runtime stops here, on the test's thread: a task still holding the app must not drop
  // the last reference on a worker, whose runtime would then join itself.
  ~DispatchTest() override {
    app_->runtime->shutdown();
    set_language("pt");
  }

  std::shared_ptr<RecordingReply> call(std::string name, Json args, bool* handled = nullptr) {
    auto reply = std::make_shared<RecordingReply>();
    const bool h = dispatch_command({std::move(name), std::move(args), reply, app_});
    if (handled) *handled = h;
    if (h) {
      EXPECT_TRUE(reply->wait());
    }
    return reply;
  }

  AppHandle app_;
};

TEST_F(DispatchTest, NamesMatchExactly) {
  for (const char* name : {"App_info", "app_info ", "appinfo", "", "APP_INFO", "app_inf"}) {
    bool handled = true;
    auto reply = call(name, Json::object(), &handled);
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(reply->answers(), 0) << name;
  }
  EXPECT_EQ(command_not_found_text("App_info"), "Command App_info not found");
  auto reply = call("app_info", Json::object());
  EXPECT_TRUE(reply->ok());
  EXPECT_EQ(
      reply->text(),
      R"({"version":"0.16.0","buildDate":"2026-12-01","os":"linux","arch":"x86_64","drawing":null})");
}

// Calls that may hold a typed password, passphrase, answer or key have their arguments and
// answer wiped; the rest are not slowed down by it.
TEST_F(DispatchTest, CallsThatMayHoldSecretsAreWiped) {
  const struct {
    const char* name;
    bool secret;
  } cases[] = {
      {"vault_unlock", true},  {"secret_patch", true}, {"ssh_open", true},
      {"files_connect", true}, {"tunnel_start", true}, {"rdp_open", true},
      {"vnc_open", true},      {"kbd_respond", true},  {"totp_from_qr_image", true},
      {"import_file", true},   {"app_info", false},    {"sftp_list", false},
      {"ssh_write", true},     {"tunnel_stop", false},
  };
  for (const auto& c : cases) {
    bool handled = false;
    auto reply = call(c.name, Json::object(), &handled);
    ASSERT_TRUE(handled) << c.name;
    EXPECT_EQ(reply->secret(), c.secret) << c.name;
  }
}

TEST_F(DispatchTest, SetLanguageAndItsArgumentErrors) {
  auto missing = call("set_language", Json::object());
  EXPECT_FALSE(missing->ok());
  EXPECT_EQ(missing->text(),
            "invalid args `lang` for command `set_language`: command set_language missing "
            "required key lang");
  call("set_language", {{"lang", "en"}});
  EXPECT_TRUE(language_is_english());
  // A failed call leaves the flag as it was.
  auto wrong = call("set_language", {{"lang", 5}});
  EXPECT_FALSE(wrong->ok());
  EXPECT_TRUE(wrong->text().starts_with("invalid args `lang` for command `set_language`: "));
  EXPECT_TRUE(language_is_english());
  for (const char* lang : {"pt", "EN", "en-US", ""}) {
    call("set_language", {{"lang", "en"}});
    call("set_language", {{"lang", lang}});
    EXPECT_FALSE(language_is_english()) << lang;
  }
}

TEST_F(DispatchTest, InstallKindFollowsTheVariableEvenWhenEmpty) {
  unsetenv("APPIMAGE");
  EXPECT_EQ(call("install_kind", Json::object())->text(), R"("package")");
  setenv("APPIMAGE", "", 1);
  EXPECT_EQ(call("install_kind", Json::object())->text(), R"("appimage")");
  unsetenv("APPIMAGE");
}

TEST_F(DispatchTest, TaskCommandsAnswerEachCallOnce) {
  std::vector<std::shared_ptr<RecordingReply>> replies;
  for (int i = 0; i < 1000; ++i) {
    auto reply = std::make_shared<RecordingReply>();
    ASSERT_TRUE(dispatch_command({"note_pdf", {{"html", ""}, {"path", " "}}, reply, app_}));
    replies.push_back(reply);
  }
  for (auto& r : replies) {
    ASSERT_TRUE(r->wait());
    EXPECT_EQ(r->text(), "escolha onde salvar o PDF");
  }
  app_->runtime->shutdown();
  for (auto& r : replies) EXPECT_EQ(r->answers(), 1);
}

TEST_F(DispatchTest, StrayExceptionsBecomeErrorAnswers) {
  const Command throws_inline{
      "boom",
      RunMode::Inline,
      [](const AppHandle&, Args&) -> Result<Json> { throw std::runtime_error("inline kaboom"); },
      {}};
  const Command throws_task{
      "boom_task", RunMode::Task, {}, [](AppHandle, Args) -> asio::awaitable<Result<Json>> {
        throw std::runtime_error("task kaboom");
        co_return Json();
      }};
  for (const auto* cmd : {&throws_inline, &throws_task}) {
    auto reply = std::make_shared<RecordingReply>();
    run_command(*cmd, {std::string(cmd->name), Json::object(), reply, app_});
    ASSERT_TRUE(reply->wait());
    EXPECT_FALSE(reply->ok());
    EXPECT_NE(reply->text().find("kaboom"), std::string::npos) << reply->text();
  }
}

// A task that writes its answer as text: the text is the answer (read back by replies that
// want a value), its error the rejection.
TEST_F(DispatchTest, TextTasksAnswerWithTheirTextOrTheirError) {
  struct Case {
    Result<JsonText> outcome;
    bool ok;
    std::string answer;
  };
  const Case cases[] = {
      {JsonText{R"({"rows":[["1",null]],"n":2})"}, true, R"({"rows":[["1",null]],"n":2})"},
      {fail(AppError::msg("no table")), false, "no table"},
  };
  for (const auto& c : cases) {
    const Command text_task{"text_task",
                            RunMode::Task,
                            {},
                            {},
                            false,
                            Lane::Free,
                            {},
                            [&c](AppHandle, Args) -> asio::awaitable<Result<JsonText>> { co_return c.outcome; }};
    auto reply = std::make_shared<RecordingReply>();
    run_command(text_task, {"text_task", Json::object(), reply, app_});
    ASSERT_TRUE(reply->wait());
    EXPECT_EQ(reply->ok(), c.ok);
    EXPECT_EQ(reply->text(), c.answer);
  }
}

}  // namespace
}  // namespace pallwyn
