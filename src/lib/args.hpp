#pragma once
// Typed readers for command arguments; a missing or ill-typed member gives the exact
// "invalid args" text. (Placeholder interface; the full readers come with the JSON reader.)
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "lib/app.hpp"
#include "lib/error.hpp"

namespace pallwyn {

class Args {
 public:
  Args(std::string command, Json args, AppHandle app)
      : command_(std::move(command)), args_(std::move(args)), app_(std::move(app)) {}
  const std::string& command() const { return command_; }
  const Json& json() const { return args_; }
  const AppHandle& app() const { return app_; }

  Result<std::string> string(std::string_view key) const;

 private:
  std::string command_;
  Json args_;
  AppHandle app_;
};

}  // namespace pallwyn
