#include "commands/terminal.hpp"

#include <array>

#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "pty/local_terminal.hpp"
#include "records/open_args.hpp"
#include "serial/serial_terminal.hpp"
#include "telnet/telnet_terminal.hpp"
#include "terminal/session.hpp"
#include "terminal/ssh_terminal.hpp"

namespace pallwyn {
namespace {

using records::Protocol;

Result<Json> ssh_write(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  auto bytes = args.bytes("data");
  if (!bytes) return fail(bytes.error());
  if (!terminal::send_terminal_input(*app->state, *id,
                                     TerminalInput{TerminalInput::Data{std::move(*bytes)}})) {
    return fail(AppError::msg(tr("sessão não encontrada")));
  }
  return Json(nullptr);
}

Result<Json> ssh_resize(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  auto cols = args.number<std::uint32_t>("cols");
  if (!cols) return fail(cols.error());
  auto rows = args.number<std::uint32_t>("rows");
  if (!rows) return fail(rows.error());
  (void)terminal::send_terminal_input(*app->state, *id,
                                      TerminalInput{TerminalInput::Resize{*cols, *rows}});
  return Json(nullptr);
}

// The page's running total of output its emulator has parsed (see terminal::OutputCredit).
Result<Json> ssh_output_ack(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  auto total = args.number<std::uint64_t>("bytes");
  if (!total) return fail(total.error());
  terminal::acknowledge_terminal_output(*app->state, *id, *total);
  return Json(nullptr);
}

Result<Json> ssh_close(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  (void)terminal::send_terminal_input(*app->state, *id, TerminalInput{TerminalInput::Close{}});
  return Json(nullptr);
}

struct Opening {
  records::LocalOpenArgs args;
  ChannelPtr on_event;
};

// "onEvent", a JSON channel; with "byteOutput": true a byte channel that carries the output
// as bytes (terminal::terminal_byte_channel).
Result<ChannelPtr> event_channel(Args& args) {
  auto channel = args.channel("onEvent");
  if (!channel) return fail(channel.error());
  auto as_bytes = args.opt_boolean("byteOutput");
  if (!as_bytes) return fail(as_bytes.error());
  if (as_bytes->value_or(false)) return terminal::terminal_byte_channel(std::move(*channel));
  return std::move(*channel);
}

Result<Opening> read_opening(Args& args) {
  auto open_args = args.record("args", records::read_local_open_args);
  if (!open_args) return fail(open_args.error());
  auto channel = event_channel(args);
  if (!channel) return fail(channel.error());
  return Opening{std::move(*open_args), std::move(*channel)};
}

Result<Json> local_open(const AppHandle& app, Args& args) {
  auto opening = read_opening(args);
  if (!opening) return fail(opening.error());
  const auto& node = opening->args.connection;
  if (node.protocol == Protocol::Wsl) return fail(AppError::msg(tr("o WSL só existe no Windows")));
  if (node.protocol != Protocol::Shell) {
    return fail(AppError::msg(tr("esta conexão não é um terminal local")));
  }
  if (!node.shell) return fail(AppError::msg(tr("informe o programa do terminal local")));
  const pty::LocalShellSpec spec{node.shell->program, node.shell->args, node.shell->start_dir};
  auto r = pty::open_local_shell(app->state, opening->args.session_id, spec, opening->args.cols,
                                 opening->args.rows, opening->on_event);
  if (!r) return fail(r.error());
  return Json(nullptr);
}

serial::EnterMode enter_mode(records::EnterMode m) {
  switch (m) {
    case records::EnterMode::Lf:
      return serial::EnterMode::Lf;
    case records::EnterMode::Crlf:
      return serial::EnterMode::CrLf;
    case records::EnterMode::Cr:
      break;
  }
  return serial::EnterMode::Cr;
}

Result<Json> serial_open(const AppHandle& app, Args& args) {
  auto opening = read_opening(args);
  if (!opening) return fail(opening.error());
  const auto& node = opening->args.connection;
  if (node.protocol != Protocol::Serial || !node.serial) {
    return fail(AppError::msg(tr("esta conexão não é serial")));
  }
  const auto& cfg = *node.serial;
  const serial::SerialSpec spec{
      .port = cfg.port,
      .settings = serial::line_settings(cfg.baud_rate, cfg.data_bits, cfg.parity, cfg.stop_bits,
                                        cfg.flow_control),
      .local_echo = cfg.local_echo,
      .enter = enter_mode(cfg.enter),
  };
  auto r = serial::open_serial(app->state, opening->args.session_id, spec, opening->on_event);
  if (!r) return fail(r.error());
  return Json(nullptr);
}

asio::awaitable<Result<Json>> telnet_open(AppHandle app, Args args) {
  auto opening = read_opening(args);
  if (!opening) co_return fail(opening.error());
  const auto& node = opening->args.connection;
  if (node.protocol != Protocol::Telnet || !node.telnet) {
    co_return fail(AppError::msg(tr("esta conexão não é Telnet")));
  }
  telnet::TelnetTarget target{node.telnet->host, node.telnet->port,
                              node.telnet->connect_timeout_secs};
  auto r = co_await telnet::open_telnet(app, opening->args.session_id, std::move(target),
                                        opening->args.cols, opening->args.rows, opening->on_event);
  if (!r) co_return fail(r.error());
  co_return Json(nullptr);
}

asio::awaitable<Result<Json>> ssh_open(AppHandle app, Args args) {
  auto open_args = args.record("args", records::read_ssh_open_args);
  if (!open_args) co_return fail(open_args.error());
  auto channel = event_channel(args);
  if (!channel) co_return fail(channel.error());
  auto r = co_await terminal::open_ssh_terminal(
      app, std::move(open_args->session_id), std::move(open_args->connection),
      std::move(open_args->secret), open_args->cols, open_args->rows, std::move(*channel),
      std::move(open_args->tunnels));
  if (!r) co_return fail(r.error());
  co_return Json(nullptr);
}

}  // namespace

std::span<const Command> terminal_commands() {
  static const std::array<Command, 8> commands = {{
      {"ssh_write", RunMode::Inline, ssh_write, {}, true},  // typed at remote password prompts
      {"ssh_resize", RunMode::Inline, ssh_resize, {}},
      {"ssh_output_ack", RunMode::Inline, ssh_output_ack, {}},
      {"ssh_close", RunMode::Inline, ssh_close, {}},
      {"local_open", RunMode::Inline, local_open, {}},
      {"serial_open", RunMode::Inline, serial_open, {}},
      {"telnet_open", RunMode::Task, {}, telnet_open},
      {"ssh_open", RunMode::Task, {}, ssh_open, true},
  }};
  return commands;
}

}  // namespace pallwyn
