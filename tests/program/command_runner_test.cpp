#include "app/command_runner.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "lib/error.hpp"
#include "program/command_runner.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn {
namespace {

class CommandRunnerTest : public ::testing::Test {
 protected:
  CommandRunnerTest() : app_(std::make_shared<AppContext>()) {
    app_->runtime = std::make_shared<runtime::Runtime>(2);
    app_->commands = make_command_runner(app_);
  }
  ~CommandRunnerTest() override { app_->runtime->shutdown(); }

  // Runs by name from a coroutine on the runtime, the way a module would.
  Result<Json> run(std::string name, Json args) {
    auto runner = app_->commands;
    return asio::co_spawn(app_->runtime->executor(), runner->run(std::move(name), std::move(args)),
                          asio::use_future)
        .get();
  }

  AppHandle app_;
};

// Answers, argument errors and unknown names are what the page would get for the same call,
// for commands answered at once and for commands run as tasks.
TEST_F(CommandRunnerTest, AnswersAsThePageWouldGetThem) {
  auto info = run("app_info", Json::object());
  ASSERT_TRUE(info) << display_app_error(info.error());
  EXPECT_EQ(info->value("version", ""), "0.16.0");

  const struct {
    const char* name;
    Json args;
    const char* error;
  } failures[] = {
      {"set_language", Json::object(),
       "invalid args `lang` for command `set_language`: command set_language missing required "
       "key lang"},
      {"note_pdf", {{"html", ""}, {"path", " "}}, "escolha onde salvar o PDF"},
      {"no_such_command", Json::object(), "Command no_such_command not found"},
      {"App_info", Json::object(), "Command App_info not found"},
  };
  for (const auto& f : failures) {
    auto r = run(f.name, f.args);
    ASSERT_FALSE(r) << f.name;
    EXPECT_EQ(display_app_error(r.error()), f.error) << f.name;
  }
}

// The runner holds the application weakly: once it is gone, nothing runs.
TEST_F(CommandRunnerTest, AnswersNotFoundOnceTheApplicationIsGone) {
  auto runner = make_command_runner(std::make_shared<AppContext>());
  auto r = asio::co_spawn(app_->runtime->executor(), runner->run("app_info", Json::object()),
                          asio::use_future)
               .get();
  ASSERT_FALSE(r);
  EXPECT_EQ(display_app_error(r.error()), "Command app_info not found");
}

}  // namespace
}  // namespace pallwyn
