// The "shell:" calls: window control, native dialogs, clipboard text, opener, exit, restart.
#include <gtk/gtk.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "i18n/translate.hpp"
#include "shell/window_shell.hpp"

namespace pallwyn::shell {
namespace {

AppError invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return AppError::msg(
      fill_placeholders("invalid args `{}` for command `{}`: {}", {key, command, reason}));
}

AppError missing_key(std::string_view key, std::string_view command) {
  return invalid_args(key, command,
                      fill_placeholders("command {} missing required key {}", {command, key}));
}

// Reads the optional members of a "shell:" call; absent and null mean "not given".
class OpArgs {
 public:
  OpArgs(const std::string& command, const Json& args) : command_(command), args_(args) {}

  const Json* find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() || it->is_null() ? nullptr : &*it;
  }

  Result<std::optional<bool>> flag(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return std::optional<bool>();
    if (!v->is_boolean()) return fail(invalid_args(key, command_, "expected a boolean"));
    return std::optional<bool>(v->get<bool>());
  }
  Result<bool> required_flag(std::string_view key) const {
    auto v = flag(key);
    if (!v) return fail(v.error());
    if (!*v) return fail(missing_key(key, command_));
    return **v;
  }
  Result<std::optional<std::string>> text(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return std::optional<std::string>();
    if (!v->is_string()) return fail(invalid_args(key, command_, "expected a string"));
    return std::optional<std::string>(v->get<std::string>());
  }
  Result<std::string> required_text(std::string_view key) const {
    auto v = text(key);
    if (!v) return fail(v.error());
    if (!*v) return fail(missing_key(key, command_));
    return std::move(**v);
  }
  Result<std::optional<int>> integer(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return std::optional<int>();
    if (!v->is_number_integer() || v->get<std::int64_t>() < INT32_MIN ||
        v->get<std::int64_t>() > INT32_MAX) {
      return fail(invalid_args(key, command_, "expected an integer"));
    }
    return std::optional<int>(static_cast<int>(v->get<std::int64_t>()));
  }

  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  Result<std::vector<Filter>> filters() const {
    std::vector<Filter> out;
    const Json* v = find("filters");
    if (!v) return out;
    const auto bad = [&] {
      return fail(invalid_args("filters", command_, "expected [{name, extensions: [..]}]"));
    };
    if (!v->is_array()) return bad();
    for (const auto& f : *v) {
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

 private:
  const std::string& command_;
  const Json& args_;
};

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

void add_filters(GtkFileChooser* chooser, const std::vector<OpArgs::Filter>& filters) {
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

VoidResult file_dialog(WindowShell& shell, const std::string& name, const Json& json,
                       ReplyPtr& reply, bool save) {
  const OpArgs args(name, json);
  auto title = args.text("title");
  if (!title) return fail(title.error());
  auto directory = save ? Result<std::optional<bool>>() : args.flag("directory");
  if (!directory) return fail(directory.error());
  auto multiple = save ? Result<std::optional<bool>>() : args.flag("multiple");
  if (!multiple) return fail(multiple.error());
  auto filters = args.filters();
  if (!filters) return fail(filters.error());
  auto default_path = args.text("defaultPath");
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
  add_filters(chooser, *filters);
  apply_default_path(chooser, default_path->value_or(""), save);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* task = new FileDialogTask{dialog, std::move(reply), save};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), task);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return {};
}

VoidResult message_dialog(WindowShell& shell, const std::string& name, const Json& json,
                          ReplyPtr& reply) {
  const OpArgs args(name, json);
  auto title = args.text("title");
  if (!title) return fail(title.error());
  auto message = args.required_text("message");
  if (!message) return fail(message.error());
  auto kind = args.text("kind");
  if (!kind) return fail(kind.error());
  auto buttons = args.text("buttons");
  if (!buttons) return fail(buttons.error());

  GtkMessageType type = GTK_MESSAGE_INFO;
  const std::string k = kind->value_or("info");
  if (k == "warning") {
    type = GTK_MESSAGE_WARNING;
  } else if (k == "error") {
    type = GTK_MESSAGE_ERROR;
  } else if (k != "info") {
    return fail(invalid_args("kind", name, "expected \"info\", \"warning\" or \"error\""));
  }
  GtkButtonsType set = GTK_BUTTONS_OK;
  const std::string b = buttons->value_or("ok");
  if (b == "okCancel") {
    set = GTK_BUTTONS_OK_CANCEL;
  } else if (b == "yesNo") {
    set = GTK_BUTTONS_YES_NO;
  } else if (b != "ok") {
    return fail(invalid_args("buttons", name, "expected \"ok\", \"okCancel\" or \"yesNo\""));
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

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void clipboard_read(ReplyPtr reply) {
  gtk_clipboard_request_text(
      clipboard(),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<ReplyPtr> reply(static_cast<ReplyPtr*>(data));
        (*reply)->resolve(text ? Json(text) : Json(nullptr));
      },
      new ReplyPtr(std::move(reply)));
}

// Runs one operation; an error is the call's answer.
VoidResult serve(WindowShell& shell, const std::string& name, const Json& json, ReplyPtr& reply) {
  const OpArgs args(name, json);
  MainWindow* window = shell.main_window();
  const std::string_view op = std::string_view(name).substr(6);  // after "shell:"

  if (op == "window_show") {
    if (window) window->show();
  } else if (op == "window_fullscreen") {
    auto on = args.required_flag("on");
    if (!on) return fail(on.error());
    if (window) window->set_fullscreen(*on);
  } else if (op == "request_attention") {
    if (window) window->request_attention();
  } else if (op == "close_intercept") {
    auto on = args.required_flag("on");
    if (!on) return fail(on.error());
    if (window) window->set_close_intercept(*on);
  } else if (op == "window_close") {
    reply->resolve(nullptr);
    shell.exit(0);
    return {};
  } else if (op == "dialog_open" || op == "dialog_save") {
    return file_dialog(shell, name, json, reply, op == "dialog_save");
  } else if (op == "message") {
    return message_dialog(shell, name, json, reply);
  } else if (op == "clipboard_read_text") {
    clipboard_read(std::move(reply));
    return {};
  } else if (op == "clipboard_write_text") {
    auto text = args.required_text("text");
    if (!text) return fail(text.error());
    gtk_clipboard_set_text(clipboard(), text->data(), static_cast<gint>(text->size()));
  } else if (op == "open") {
    auto target = args.required_text("target");
    if (!target) return fail(target.error());
    auto uri = opener_target_uri(*target);
    if (!uri) return fail(uri.error());
    shell.opener()(*uri, [reply = std::move(reply)](VoidResult r) {
      if (r) {
        reply->resolve(nullptr);
      } else {
        reply->reject(error_text(r.error()));
      }
    });
    return {};
  } else if (op == "exit") {
    auto code = args.integer("code");
    if (!code) return fail(code.error());
    reply->resolve(nullptr);
    shell.exit(code->value_or(0));
    return {};
  } else if (op == "update_check" || op == "update_install" || op == "update_cancel") {
    auto app = shell.app();
    if (!app || !app->runtime) {
      reply->reject(command_not_found_text(name));
      return {};
    }
    return updater::serve_update_call(shell.updates(app), Args(name, json, app), std::move(reply));
  } else if (op == "restart") {
    reply->resolve(nullptr);
    shell.restart();
    return {};
  } else {
    reply->reject(command_not_found_text(name));
    return {};
  }
  reply->resolve(nullptr);
  return {};
}

}  // namespace

void serve_shell_op(WindowShell& shell, const std::string& name, const Json& args, ReplyPtr reply) {
  ReplyPtr keep = reply;  // answers an error even when the operation took the reply
  auto done = serve(shell, name, args, reply);
  if (!done) keep->reject(error_text(done.error()));
}

}  // namespace pallwyn::shell
