// The "shell:" commands: window control, native dialogs, clipboard text, opener, exit, restart.
#include <gtk/gtk.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "app/args.hpp"
#include "i18n/translate.hpp"
#include "shell/clipboard.hpp"
#include "shell/shell_commands.hpp"
#include "shell/window_shell.hpp"

namespace pallwyn::shell {
namespace {

// The shell's own argument texts, which the page and its tests rely on.
Result<bool> flag(const json::Value& v) {
  if (!v.json().is_boolean()) return fail(v.error("expected a boolean"));
  return v.json().get<bool>();
}

Result<std::string> text(const json::Value& v) {
  if (!v.json().is_string()) return fail(v.error("expected a string"));
  return v.json().get<std::string>();
}

Result<int> integer(const json::Value& v) {
  const Json& j = v.json();
  if (!j.is_number_integer() || j.get<std::int64_t>() < INT32_MIN ||
      j.get<std::int64_t>() > INT32_MAX) {
    return fail(v.error("expected an integer"));
  }
  return static_cast<int>(j.get<std::int64_t>());
}

// A text outside its set of choices, in the wording of every argument error.
AppError invalid_choice(const Args& args, std::string_view key, std::string_view reason) {
  return args
      .record(key, [reason](const json::Value& v) -> Result<bool> { return fail(v.error(reason)); })
      .error();
}

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

Result<std::vector<Filter>> filters(const json::Value& v) {
  const auto bad = [&] { return fail(v.error("expected [{name, extensions: [..]}]")); };
  const Json& j = v.json();
  std::vector<Filter> out;
  if (!j.is_array()) return bad();
  for (const auto& f : j) {
    if (!f.is_object()) return bad();
    auto name = f.find("name");
    auto exts = f.find("extensions");
    if (name == f.end() || !name->is_string() || exts == f.end() || !exts->is_array()) {
      return bad();
    }
    Filter filter{name->get<std::string>(), {}};
    for (const auto& e : *exts) {
      if (!e.is_string()) return bad();
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// A case-insensitive glob for one extension ("pallwyn", ".txt" or "*").
std::string extension_pattern(std::string_view ext) {
  while (ext.starts_with('*') && ext.size() > 1) ext.remove_prefix(1);
  if (ext.starts_with('.')) ext.remove_prefix(1);
  if (ext == "*" || ext.empty()) return "*";
  std::string pattern = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // sinks the floating reference
  }
}

void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  CharPtr parent(g_path_get_dirname(path.c_str()));
  CharPtr base(g_path_get_basename(path.c_str()));
  if (g_file_test(parent.get(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, parent.get());
  }
  if (save) {
    gtk_file_chooser_set_current_name(chooser, base.get());
  } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

struct FileDialogTask {
  GtkFileChooserNative* dialog;  // our reference, dropped after the response
  ReplyPtr reply;
  bool save;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileDialogTask> task(static_cast<FileDialogTask*>(data));
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    for (GSList* n = names; n; n = n->next) {
      paths.push_back(static_cast<char*>(n->data));
    }
    g_slist_free_full(names, g_free);
    if (task->save) {
      if (!paths.empty()) result = paths.front();
    } else {
      result = std::move(paths);
    }
  }
  task->reply->resolve(std::move(result));
  g_signal_handlers_disconnect_by_data(dialog, data);
  // Our reference goes once the emission is over.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return G_SOURCE_REMOVE; }, task->dialog,
      g_object_unref);
}

VoidResult file_dialog(WindowShell& shell, const Args& args, ReplyPtr& reply, bool save) {
  auto title = args.opt_record("title", text);
  if (!title) return fail(title.error());
  auto directory = save ? Result<std::optional<bool>>() : args.opt_record("directory", flag);
  if (!directory) return fail(directory.error());
  auto multiple = save ? Result<std::optional<bool>>() : args.opt_record("multiple", flag);
  if (!multiple) return fail(multiple.error());
  auto chosen_filters = args.opt_record("filters", filters);
  if (!chosen_filters) return fail(chosen_filters.error());
  auto default_path = args.opt_record("defaultPath", text);
  if (!default_path) return fail(default_path.error());

  const auto action = save                         ? GTK_FILE_CHOOSER_ACTION_SAVE
                      : directory->value_or(false) ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWindow* parent = shell.main_window() ? shell.main_window()->window() : nullptr;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title->value_or("").c_str(), parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple->value_or(false));
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, chosen_filters->value_or(std::vector<Filter>{}));
  apply_default_path(chooser, default_path->value_or(""), save);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* task = new FileDialogTask{dialog, std::move(reply), save};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), task);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return {};
}

VoidResult message_dialog(WindowShell& shell, const Args& args, ReplyPtr& reply) {
  auto title = args.opt_record("title", text);
  if (!title) return fail(title.error());
  auto message = args.record("message", text);
  if (!message) return fail(message.error());
  auto kind = args.opt_record("kind", text);
  if (!kind) return fail(kind.error());
  auto buttons = args.opt_record("buttons", text);
  if (!buttons) return fail(buttons.error());

  GtkMessageType type = GTK_MESSAGE_INFO;
  const std::string k = kind->value_or("info");
  if (k == "warning") {
    type = GTK_MESSAGE_WARNING;
  } else if (k == "error") {
    type = GTK_MESSAGE_ERROR;
  } else if (k != "info") {
    return fail(invalid_choice(args, "kind", "expected \"info\", \"warning\" or \"error\""));
  }
  GtkButtonsType set = GTK_BUTTONS_OK;
  const std::string b = buttons->value_or("ok");
  if (b == "okCancel") {
    set = GTK_BUTTONS_OK_CANCEL;
  } else if (b == "yesNo") {
    set = GTK_BUTTONS_YES_NO;
  } else if (b != "ok") {
    return fail(invalid_choice(args, "buttons", "expected \"ok\", \"okCancel\" or \"yesNo\""));
  }

  GtkWindow* parent = shell.main_window() ? shell.main_window()->window() : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      set, "%s", message->c_str());
  if (*title) gtk_window_set_title(GTK_WINDOW(dialog), (*title)->c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<ReplyPtr> reply(static_cast<ReplyPtr*>(data));
                     g_signal_handlers_disconnect_by_data(d, data);
                     (*reply)->resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   new ReplyPtr(std::move(reply)));
  gtk_widget_show(dialog);
  return {};
}

WindowShell* window_shell(const AppHandle& app) {
  return app && app->shell ? app->shell->window_shell() : nullptr;
}

// The handler of one "shell:" command; it answers through the reply, now or later.
using Op = VoidResult (*)(WindowShell&, const AppHandle&, const Args&, ReplyPtr&);

template <Op op>
VoidResult on_shell(const AppHandle& app, const Args& args, ReplyPtr& reply) {
  WindowShell* shell = window_shell(app);
  if (!shell) {
    reply->reject_error(command_not_found_error(args.command()));
    return {};
  }
  return op(*shell, app, args, reply);
}

VoidResult window_show(WindowShell& shell, const AppHandle&, const Args&, ReplyPtr& reply) {
  if (auto* window = shell.main_window()) window->show();
  reply->resolve(nullptr);
  return {};
}

VoidResult window_fullscreen(WindowShell& shell, const AppHandle&, const Args& args,
                             ReplyPtr& reply) {
  auto on = args.record("on", flag);
  if (!on) return fail(on.error());
  if (auto* window = shell.main_window()) window->set_fullscreen(*on);
  reply->resolve(nullptr);
  return {};
}

VoidResult window_theme(WindowShell&, const AppHandle&, const Args& args, ReplyPtr& reply) {
  auto dark = args.record("dark", flag);
  if (!dark) return fail(dark.error());
  MainWindow::set_dark(*dark);
  reply->resolve(nullptr);
  return {};
}

VoidResult caret_hold(WindowShell&, const AppHandle&, const Args& args, ReplyPtr& reply) {
  auto hold = args.record("hold", flag);
  if (!hold) return fail(hold.error());
  MainWindow::hold_caret(*hold);
  reply->resolve(nullptr);
  return {};
}

VoidResult request_attention(WindowShell& shell, const AppHandle&, const Args&, ReplyPtr& reply) {
  if (auto* window = shell.main_window()) window->request_attention();
  reply->resolve(nullptr);
  return {};
}

VoidResult close_intercept(WindowShell& shell, const AppHandle&, const Args& args,
                           ReplyPtr& reply) {
  auto on = args.record("on", flag);
  if (!on) return fail(on.error());
  if (auto* window = shell.main_window()) window->set_close_intercept(*on);
  reply->resolve(nullptr);
  return {};
}

VoidResult window_close(WindowShell& shell, const AppHandle&, const Args&, ReplyPtr& reply) {
  reply->resolve(nullptr);
  shell.exit(0);
  return {};
}

// What the page's channels hold in the back end: the figures a long day of tabs must keep flat.
VoidResult channel_counts(WindowShell& shell, const AppHandle&, const Args&, ReplyPtr& reply) {
  const auto counts = shell.channel_counts();
  reply->resolve(Json{{"channels", counts.page.channels},
                      {"connections", counts.page.connections},
                      {"portConnections", counts.port_connections},
                      {"held", counts.page.held},
                      {"waiting", counts.page.waiting}});
  return {};
}

VoidResult dialog_open(WindowShell& shell, const AppHandle&, const Args& args, ReplyPtr& reply) {
  return file_dialog(shell, args, reply, false);
}

VoidResult dialog_save(WindowShell& shell, const AppHandle&, const Args& args, ReplyPtr& reply) {
  return file_dialog(shell, args, reply, true);
}

VoidResult message(WindowShell& shell, const AppHandle&, const Args& args, ReplyPtr& reply) {
  return message_dialog(shell, args, reply);
}

VoidResult clipboard_read_text(WindowShell&, const AppHandle&, const Args&, ReplyPtr& reply) {
  read_clipboard_text([reply = std::move(reply)](std::optional<std::string> text) {
    reply->resolve(text ? Json(std::move(*text)) : Json(nullptr));
  });
  return {};
}

VoidResult clipboard_write_text(WindowShell&, const AppHandle&, const Args& args, ReplyPtr& reply) {
  auto text_arg = args.record("text", text);
  if (!text_arg) return fail(text_arg.error());
  write_clipboard_text(*text_arg);
  reply->resolve(nullptr);
  return {};
}

VoidResult open(WindowShell& shell, const AppHandle&, const Args& args, ReplyPtr& reply) {
  auto target = args.record("target", text);
  if (!target) return fail(target.error());
  auto uri = opener_target_uri(*target);
  if (!uri) return fail(uri.error());
  shell.opener()(*uri, [reply = std::move(reply)](VoidResult r) {
    if (r) {
      reply->resolve(nullptr);
    } else {
      reply->reject_error(r.error());
    }
  });
  return {};
}

VoidResult exit(WindowShell& shell, const AppHandle&, const Args& args, ReplyPtr& reply) {
  auto code = args.opt_record("code", integer);
  if (!code) return fail(code.error());
  reply->resolve(nullptr);
  shell.exit(code->value_or(0));
  return {};
}

VoidResult update(WindowShell& shell, const AppHandle& app, const Args& args, ReplyPtr& reply) {
  if (!app->runtime) {
    reply->reject_error(command_not_found_error(args.command()));
    return {};
  }
  return updater::serve_update_call(shell.updates(app), args, std::move(reply));
}

VoidResult restart(WindowShell& shell, const AppHandle&, const Args&, ReplyPtr& reply) {
  reply->resolve(nullptr);
  shell.restart();
  return {};
}

Command shell_command(std::string_view name, GuiHandler handler) {
  Command command{name, RunMode::Gui, {}, {}};
  command.run_gui = std::move(handler);
  return command;
}

}  // namespace

std::span<const Command> shell_commands() {
  static const Command commands[] = {
      shell_command("shell:window_show", on_shell<window_show>),
      shell_command("shell:window_fullscreen", on_shell<window_fullscreen>),
      shell_command("shell:window_theme", on_shell<window_theme>),
      shell_command("shell:caret_hold", on_shell<caret_hold>),
      shell_command("shell:request_attention", on_shell<request_attention>),
      shell_command("shell:close_intercept", on_shell<close_intercept>),
      shell_command("shell:window_close", on_shell<window_close>),
      shell_command("shell:channel_counts", on_shell<channel_counts>),
      shell_command("shell:dialog_open", on_shell<dialog_open>),
      shell_command("shell:dialog_save", on_shell<dialog_save>),
      shell_command("shell:message", on_shell<message>),
      shell_command("shell:clipboard_read_text", on_shell<clipboard_read_text>),
      shell_command("shell:clipboard_write_text", on_shell<clipboard_write_text>),
      shell_command("shell:open", on_shell<open>),
      shell_command("shell:exit", on_shell<exit>),
      shell_command("shell:update_check", on_shell<update>),
      shell_command("shell:update_install", on_shell<update>),
      shell_command("shell:update_cancel", on_shell<update>),
      shell_command("shell:restart", on_shell<restart>),
  };
  return commands;
}

}  // namespace pallwyn::shell
