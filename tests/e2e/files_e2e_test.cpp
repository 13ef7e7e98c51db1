// The file browser and the editor in the real window against OpenSSH on loopback: an SFTP
// connection opened from the tree (password prompt, host key), a file uploaded and downloaded
// with progress through the native file dialogs, a remote file edited and saved in its own
// encoding and line endings, and the browser's screenshots at 1280 × 800 and 800 × 500. The
// same round against vsftpd over plain FTP and FTPS (the certificate prompt accepted), and the
// local file helpers the other panes use: a terminal's output and a note saved to files.
//
// The native file dialogs are GTK windows beside the page, out of a WebDriver's reach; they
// are answered with xdotool like a user at the keyboard would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "harness/e2e_workspace.hpp"
#include "harness/file_dialog.hpp"
#include "harness/ftp_harness.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kXdotool = "/usr/bin/xdotool";

bool file_becomes(const fs::path& p, const std::function<bool(const std::string&)>& test) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec) && test(read_file(p))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

std::string random_bytes(std::size_t n) {
  std::mt19937_64 gen(42);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Records every state the transfer rows go through, so progress is seen however fast it runs.
constexpr const char* kWatchTransfers = R"(
  window.__seenTransfers = [];
  const note = () => document.querySelectorAll('[data-transfer]').forEach((e) => {
    const s = [e.dataset.direction, e.querySelector('.fb-transfer-name').textContent,
               e.dataset.status, Number(e.dataset.percent)].join('|');
    if (window.__seenTransfers.at(-1) !== s) window.__seenTransfers.push(s);
  });
  new MutationObserver(note).observe(document.body,
    { subtree: true, childList: true, attributes: true, attributeFilter: ['data-status', 'data-percent'] });
  return true;)";

TEST(FilesEndToEnd, BrowsesUploadsDownloadsAndEditsOverSftp) {
  ASSERT_TRUE(require_program(kXdotool, "xdotool"));
  const auto& account = ssh_test_account();
  ASSERT_FALSE(account.user.empty());
  Sshd sshd;
  ASSERT_TRUE(sshd.ok()) << sshd.log();

  TempDir data, remote, local;
  // The server writes here as the test account.
  fs::permissions(remote.path(), fs::perms::all);
  const fs::path downloads = local.path() / "downloads";
  fs::create_directories(downloads);
  const fs::path upload_src = local.path() / "payload.bin";
  const std::string payload = random_bytes(24 * 1024 * 1024 + 17);
  write_file(upload_src, payload);
  // Latin-1 with CRLF line ends: the editor must write it back the same way.
  write_file(remote.path() / "nota.txt", "Ol\xE1\r\nmundo\r\n");
  fs::permissions(remote.path() / "nota.txt", fs::perms::all);
  fs::create_directory(remote.path() / "pasta");
  fs::permissions(remote.path() / "pasta", fs::perms::all);

  const Json connection = {
      {"kind", "connection"},
      {"id", "c-files"},
      {"name", "files-e2e"},
      {"protocol", "sftp"},
      {"ssh",
       {{"host", "127.0.0.1"},
        {"port", sshd.port()},
        {"username", account.user},
        {"auth", {{"method", "password"}}},
        {"connectTimeoutSecs", 15}}},
      {"files", {{"remoteDir", remote.path().string()}, {"localDir", downloads.string()}}}};
  write_e2e_workspace(
      data.path(), Json::array({connection}),
      {{"settings", {{"sftp", {{"doubleClick", "editor"}, {"showHidden", true}}}}}});

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1280, 800));
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));

  // Open the connection from the tree: password prompt, then the unknown host key.
  ASSERT_DONE(page.double_click("[data-kind='connection'][data-node-id='c-files']"));
  ASSERT_DONE(page.type("#prompt-dialog input[type='password']", account.password));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
  ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));
  const std::string folder = fs::canonical(remote.path()).string();
  ASSERT_DONE(page.wait(
      "return document.querySelector('.files-tab .file-browser')?.dataset.path "
      "=== " +
      Json(folder).dump() + " && document.querySelectorAll('.fb-row[data-name]').length === 2"));
  auto names = page.js(
      "return [...document.querySelectorAll('.fb-row[data-name]')].map((r) => r.dataset.name);");
  ASSERT_TRUE(names.has_value()) << names.error();
  EXPECT_EQ(*names, Json::array({"pasta", "nota.txt"}));
  auto status = page.js("return document.querySelector('.status-bar').textContent;");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->get<std::string>().find("1 sessão(ões)"), std::string::npos) << *status;

  // Upload through the toolbar's file dialog.
  ASSERT_DONE(page.js(kWatchTransfers));
  ASSERT_DONE(page.click(".files-tab [data-action='upload']"));
  ASSERT_TRUE(answer_file_dialog("Enviar para", upload_src.string()));
  ASSERT_TRUE(file_becomes(remote.path() / "payload.bin", [&](const std::string& bytes) {
    return bytes == payload;
  })) << "the upload never reached the server";
  ASSERT_DONE(page.wait(
      "return window.__seenTransfers.some((s) => s === 'up|payload.bin|done|100') && "
      "[...document.querySelectorAll('.fb-row[data-name]')].some((r) => r.dataset.name === "
      "'payload.bin')"));

  // Download it again through the save dialog, which proposes the connection's local folder.
  ASSERT_DONE(page.click(".fb-row[data-name='payload.bin']"));
  ASSERT_DONE(page.click(".files-tab [data-action='download']"));
  ASSERT_TRUE(answer_file_dialog("Salvar arquivo", ""));
  ASSERT_TRUE(file_becomes(downloads / "payload.bin", [&](const std::string& bytes) {
    return bytes == payload;
  })) << "the download never arrived";
  EXPECT_FALSE(fs::exists(downloads / "payload.bin.part"));
  ASSERT_DONE(page.wait("return window.__seenTransfers.includes('down|payload.bin|done|100')"));
  auto seen = page.js("return window.__seenTransfers;");
  ASSERT_TRUE(seen.has_value());
  // Each transfer was listed running with its percentage before it ended.
  for (const std::string dir : {"up", "down"}) {
    bool running = false;
    for (const auto& s : *seen) {
      const auto text = s.get<std::string>();
      if (text.starts_with(dir + "|payload.bin|running|")) running = true;
    }
    EXPECT_TRUE(running) << dir << ": " << seen->dump();
  }

  // A double click opens the remote text file in the editor (the setting says "editor").
  ASSERT_DONE(page.double_click(".fb-row[data-name='nota.txt']"));
  ASSERT_DONE(
      page.wait("return document.querySelector(\".editor-pane[data-phase='ready'] "
                ".cm-content\")?.textContent === 'Olámundo'"));
  auto menus = page.js(
      "return [document.querySelector('select.ed-encoding').value, "
      "document.querySelector('select.ed-eol').value];");
  ASSERT_TRUE(menus.has_value());
  EXPECT_EQ(*menus, Json::array({"latin1", "crlf"}));
  ASSERT_DONE(page.click(".editor-pane .cm-content .cm-line"));
  // Ctrl+Home, then the text: it goes in at the very start.
  ASSERT_DONE(page.keys({"\uE009\uE011", "E", "i", "!", " "}));
  ASSERT_DONE(page.wait("return document.querySelector('.editor-pane[data-dirty]') !== null"));
  ASSERT_DONE(page.click(".editor-pane [data-action='save']"));
  ASSERT_DONE(page.wait("return document.querySelector('.editor-pane[data-dirty]') === null"));
  const std::string saved = read_file(remote.path() / "nota.txt");
  EXPECT_EQ(saved, "Ei! Ol\xE1\r\nmundo\r\n") << "not the edit in Latin-1 with CRLF";

  // The browser tab again, at both window sizes.
  ASSERT_DONE(
      page.js("const t = [...document.querySelectorAll('.tab')].find((e) => "
              "e.textContent.includes('files-e2e')); t.click(); return true;"));
  ASSERT_DONE(
      page.wait("return !!document.querySelector('.files-tab .file-browser') && "
                "document.querySelector('.files-tab').offsetParent !== null"));
  ASSERT_DONE(page.click(".fb-row[data-name='nota.txt']"));
  // Both places the browser is shown: the files tab, then the "files" side view following it.
  const auto check_layout = [&](const std::string& scope, const std::string& shot) {
    for (auto [w, h] : {std::pair{1280, 800}, std::pair{800, 500}}) {
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      ASSERT_DONE(page.resize(w, h));
      ASSERT_DONE(page.wait("return window.innerWidth <= " + std::to_string(w)));
      auto png = page.save_screenshot(shot + "-" + size + ".png");
      ASSERT_TRUE(png.has_value()) << png.error();
      auto content = png_has_content(*png);
      ASSERT_TRUE(content.has_value()) << content.error();
      EXPECT_TRUE(*content) << "blank screenshot of " << shot << " at " << size;
      // Laid out: toolbar, listing and status line inside the window, nothing spilling sideways.
      auto layout = page.js(R"(
        const s = arguments[0];
        const box = (q) => document.querySelector(s + ' ' + q).getBoundingClientRect();
        const b = box('.file-browser'), bar = box('.fb-toolbar'),
              row = box(".fb-row[data-name='nota.txt']"), name = box(".fb-row[data-name='nota.txt'] .fb-name-text"),
              status = box('.fb-status'), upload = box("[data-action='upload']");
        return {
          inside: b.left >= 0 && b.right <= innerWidth + 0.5 && b.bottom <= innerHeight + 0.5,
          toolbar: bar.height > 10 && upload.right <= b.right + 0.5 && upload.width > 0,
          row: row.height > 10 && row.top >= bar.bottom && row.bottom <= status.top,
          name: name.width > 40,
          status: status.bottom <= innerHeight + 0.5 && status.height > 5,
          noSpill: document.documentElement.scrollWidth <= innerWidth,
        };)",
                            Json::array({scope}));
      ASSERT_TRUE(layout.has_value()) << layout.error();
      for (const auto& [what, ok] : layout->items()) {
        EXPECT_EQ(ok, true) << what << " of " << shot << " at " << size << ": " << layout->dump();
      }
    }
  };
  check_layout(".files-tab", "files-browser");
  ASSERT_DONE(page.resize(1280, 800));
  ASSERT_DONE(page.click("button.activity[aria-label='Arquivos (SFTP) da sessão ativa']"));
  ASSERT_DONE(page.wait(
      "return document.querySelector('#files-sidebar .file-browser')?.dataset.session === "
      "document.querySelector('.files-tab .file-browser').dataset.session && "
      "document.querySelector('#files-sidebar .files-sidebar-title').textContent === "
      "'ARQUIVOS — files-e2e' && !!document.querySelector(\"#files-sidebar "
      ".fb-row[data-name='nota.txt']\")"));
  check_layout("#files-sidebar", "files-sidebar");
}

// What the page shows of its transfers and messages, for a failure's report.
std::string page_state(Page& page) {
  auto state = page.js(
      "return {transfers: window.__seenTransfers ?? null, "
      "errors: [...document.querySelectorAll('.fb-transfer-error, .toast, [role=alert]')]"
      ".map((e) => e.textContent)};");
  return state ? state->dump() : state.error();
}

// Writes a workspace with one connection node (and the browser's settings) into `data`.
void write_workspace(const fs::path& data, const Json& connection) {
  write_e2e_workspace(
      data, Json::array({connection}),
      {{"settings", {{"sftp", {{"doubleClick", "editor"}, {"showHidden", true}}}}}});
}

// An FTP connection from the tree against vsftpd: listing, upload and download through the
// native dialogs, and a remote text file edited and saved, each checked byte for byte on the
// server's side.
void ftp_round(TestFtpTls tls) {
  ASSERT_TRUE(require_program(kXdotool, "xdotool"));
  VsftpdOptions options;
  options.tls = tls;
  Vsftpd server(options);
  ASSERT_TRUE(server.ok());
  TempDir data, local;
  const fs::path downloads = local.path() / "downloads";
  fs::create_directories(downloads);
  const fs::path upload_src = local.path() / "carga.bin";
  const std::string payload = random_bytes(6 * 1024 * 1024 + 3);
  write_file(upload_src, payload);
  write_file(server.dir() / "nota.txt", "Ol\xE1\r\nmundo\r\n");
  fs::permissions(server.dir() / "nota.txt", fs::perms::all);
  fs::create_directory(server.dir() / "pasta");
  fs::permissions(server.dir() / "pasta", fs::perms::all);

  const std::string security = tls == TestFtpTls::None       ? "none"
                               : tls == TestFtpTls::Explicit ? "explicit"
                                                             : "implicit";
  write_workspace(data.path(),
                  {{"kind", "connection"},
                   {"id", "c-ftp"},
                   {"name", "ftp-e2e"},
                   {"protocol", "ftp"},
                   {"ftp",
                    {{"host", "127.0.0.1"},
                     {"port", server.port()},
                     {"username", ""},
                     {"security", security},
                     {"passive", true},
                     {"connectTimeoutSecs", 15}}},
                   {"files", {{"remoteDir", server.ftp_dir()}, {"localDir", downloads.string()}}}});

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1280, 800));
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  // Anonymous: no password prompt. Over TLS the certificate is asked about first.
  ASSERT_DONE(page.double_click("[data-kind='connection'][data-node-id='c-ftp']"));
  if (tls != TestFtpTls::None) {
    ASSERT_DONE(page.wait_for("#hostkey-prompt"));
    auto prompt = page.js("return document.querySelector('#hostkey-prompt').textContent;");
    ASSERT_TRUE(prompt.has_value()) << prompt.error();
    const std::string text = prompt->get<std::string>();
    EXPECT_NE(text.find(shown_certificate_fingerprint(server.certificate().fingerprint)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("FTPS"), std::string::npos) << text;
    ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));
  }
  ASSERT_DONE(
      page.wait("return document.querySelector('.files-tab .file-browser')?.dataset.path === " +
                Json(server.ftp_dir()).dump() +
                " && document.querySelectorAll('.fb-row[data-name]').length === 2"));
  auto names = page.js(
      "return [...document.querySelectorAll('.fb-row[data-name]')].map((r) => r.dataset.name);");
  ASSERT_TRUE(names.has_value()) << names.error();
  EXPECT_EQ(*names, Json::array({"pasta", "nota.txt"}));
  if (tls != TestFtpTls::None) {
    const std::string known = read_file(data.path() / "com.pallwyn.app" / "known_hosts.json");
    EXPECT_NE(known.find("ftps:[127.0.0.1]:" + std::to_string(server.port())), std::string::npos)
        << known;
  }

  ASSERT_DONE(page.js(kWatchTransfers));
  ASSERT_DONE(page.click(".files-tab [data-action='upload']"));
  ASSERT_TRUE(answer_file_dialog("Enviar para", upload_src.string()));
  ASSERT_TRUE(file_becomes(server.dir() / "carga.bin",
                           [&](const std::string& bytes) { return bytes == payload; }))
      << "the upload never reached the server: " << page_state(page);
  ASSERT_DONE(page.wait(
      "return window.__seenTransfers.some((s) => s === 'up|carga.bin|done|100') && "
      "[...document.querySelectorAll('.fb-row[data-name]')].some((r) => r.dataset.name === "
      "'carga.bin')"));

  ASSERT_DONE(page.click(".fb-row[data-name='carga.bin']"));
  ASSERT_DONE(page.click(".files-tab [data-action='download']"));
  ASSERT_TRUE(answer_file_dialog("Salvar arquivo", ""));
  ASSERT_TRUE(file_becomes(downloads / "carga.bin", [&](const std::string& bytes) {
    return bytes == payload;
  })) << "the download never arrived";
  EXPECT_FALSE(fs::exists(downloads / "carga.bin.part"));
  ASSERT_DONE(page.wait("return window.__seenTransfers.includes('down|carga.bin|done|100')"));

  ASSERT_DONE(page.double_click(".fb-row[data-name='nota.txt']"));
  ASSERT_DONE(
      page.wait("return document.querySelector(\".editor-pane[data-phase='ready'] "
                ".cm-content\")?.textContent === 'Olámundo'"));
  ASSERT_DONE(page.click(".editor-pane .cm-content .cm-line"));
  ASSERT_DONE(page.keys({"\uE009\uE011", "E", "i", "!", " "}));
  ASSERT_DONE(page.wait("return document.querySelector('.editor-pane[data-dirty]') !== null"));
  ASSERT_DONE(page.click(".editor-pane [data-action='save']"));
  ASSERT_DONE(page.wait("return document.querySelector('.editor-pane[data-dirty]') === null"));
  EXPECT_EQ(read_file(server.dir() / "nota.txt"), "Ei! Ol\xE1\r\nmundo\r\n")
      << "not the edit in Latin-1 with CRLF";
  (void)page.js("window.__PALLWYN__.invoke('shell:exit', { code: 0 }); return true;");
}

TEST(FilesEndToEnd, BrowsesUploadsDownloadsAndEditsOverFtp) { ftp_round(TestFtpTls::None); }

TEST(FilesEndToEnd, AcceptsTheCertificateAndWorksOverExplicitFtps) {
  ftp_round(TestFtpTls::Explicit);
}

// A local shell's output saved through the terminal's button and the native save dialog, and a
// note exported as an HTML page the same way.
// A workspace whose one connection is a local shell, "c-shell" running /bin/sh.
void write_shell_workspace(const fs::path& data) {
  write_workspace(data, {{"kind", "connection"},
                         {"id", "c-shell"},
                         {"name", "shell-e2e"},
                         {"protocol", "shell"},
                         {"shell", {{"program", "/bin/sh"}}}});
}

// The emulator's buffer holds `needle` (its last lines and scrollback, as text).
std::string terminal_holds(const std::string& needle) {
  return "return !!document.querySelector('.terminal-host')?.terminalText.includes(" +
         Json(needle).dump() + ");";
}

// A local shell floods the tab: the page acknowledges what it parses, the shell goes on as
// fast as that, everything arrives, and the shell still answers.
TEST(LocalTerminalEndToEnd, AFloodOfOutputArrivesWholeAndTheShellStillAnswers) {
  TempDir data;
  write_shell_workspace(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1280, 800));
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  // Page errors, and the acknowledgements the page sent: the bridge is frozen, but every
  // command it sends goes through JSON.stringify.
  ASSERT_DONE(page.js(R"(
    window.__errors = [];
    window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
    window.__acks = [];
    const stringify = JSON.stringify;
    JSON.stringify = function (value, ...rest) {
      if (value && value.cmd === 'ssh_output_ack') window.__acks.push(value.args.bytes);
      return stringify.call(this, value, ...rest);
    };
    return true;)"));
  ASSERT_DONE(page.double_click("[data-kind='connection'][data-node-id='c-shell']"));
  ASSERT_DONE(page.wait(
      "const b = [...document.querySelectorAll('[role=dialog] button')].find((e) => "
      "e.textContent.trim() === 'Executar'); if (!b) return false; b.click(); return true;"));
  ASSERT_DONE(page.wait_for(".terminal-pane .xterm"));
  ASSERT_DONE(page.click(".terminal-pane .xterm"));
  // 48 MB, six windows' worth.
  ASSERT_DONE(
      page.key_text("yes 0123456789012345678901234567890123456789 | head -c 48000000; "
                    "echo; echo fim-$((6*7))\n"));
  ASSERT_DONE(page.wait(terminal_holds("fim-42"), 40));
  ASSERT_DONE(page.key_text("echo ok-$((40+3))\n"));
  ASSERT_DONE(page.wait(terminal_holds("ok-43"), 20));
  auto seen = page.js("return [window.__errors, window.__acks];");
  ASSERT_DONE(seen);
  EXPECT_EQ((*seen)[0].dump(), "[]");
  // Running totals, each larger, the last within a window (and a step) of the whole flood.
  const auto& acks = (*seen)[1];
  ASSERT_FALSE(acks.empty());
  EXPECT_GE(acks.back().get<double>(), 48e6 - 9 * 1024 * 1024) << acks.dump();
  for (std::size_t i = 1; i < acks.size(); ++i)
    EXPECT_GT(acks[i].get<double>(), acks[i - 1].get<double>());
  (void)page.js("window.__PALLWYN__.invoke('shell:exit', { code: 0 }); return true;");
}

TEST(LocalFilesEndToEnd, TerminalOutputAndANoteAreSavedToFiles) {
  ASSERT_TRUE(require_program(kXdotool, "xdotool"));
  TempDir data, local;
  write_shell_workspace(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1280, 800));
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));

  ASSERT_DONE(page.double_click("[data-kind='connection'][data-node-id='c-shell']"));
  // A stored program is confirmed before it runs.
  ASSERT_DONE(page.wait(
      "const b = [...document.querySelectorAll('[role=dialog] button')].find((e) => "
      "e.textContent.trim() === 'Executar'); if (!b) return false; b.click(); return true;"));
  if (auto shown = page.wait_for(".terminal-pane .xterm"); !shown) {
    auto text = page.js(
        "return [document.querySelector('.tab-area')?.innerText, "
        "[...document.querySelectorAll('[role=dialog], .toast')].map((e) => e.innerText)];");
    FAIL() << shown.error() << "; the window shows: " << (text ? text->dump() : text.error());
  }
  ASSERT_DONE(page.click(".terminal-pane .xterm"));
  std::vector<std::string> typed;
  for (const char c : std::string("echo marca-e2e-$((6*7))")) typed.emplace_back(1, c);
  typed.emplace_back("\uE007");
  ASSERT_DONE(page.keys(typed));
  // The terminal draws on a canvas, so the page has no text to wait for: the output is saved
  // until the saved file holds the command's answer (each time under a new name).
  bool saved = false;
  for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
    const fs::path output = local.path() / ("saida-" + std::to_string(attempt) + ".txt");
    ASSERT_DONE(page.click(".terminal-pane button[title='Salvar saída em arquivo…']"));
    ASSERT_TRUE(answer_file_dialog("Salvar saída do terminal", output.string()));
    ASSERT_TRUE(file_becomes(output, [](const std::string&) { return true; }))
        << "the terminal's output was not saved";
    saved = read_file(output).find("marca-e2e-42") != std::string::npos;
  }
  EXPECT_TRUE(saved) << "no saved output holds the command's answer";

  // A note, exported as HTML.
  ASSERT_DONE(
      page.js(R"(const b = document.querySelector('svg.lucide-notebook-pen')?.closest('button');
                          b.click(); return true;)"));
  ASSERT_DONE(page.click("#notes-new-page"));
  ASSERT_DONE(page.wait_for("textarea.note-text"));
  ASSERT_DONE(page.js(R"(
    const set = (sel, value) => {
      const el = document.querySelector(sel);
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
                                                      : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    set('#note-title', 'Plano de manutenção');
    set('textarea.note-text', '- trocar o **disco**');
    return true;)"));
  ASSERT_DONE(
      page.wait("return !!document.querySelector('.note-preview strong, .note-preview b')"));
  const fs::path html = local.path() / "nota.html";
  ASSERT_DONE(
      page.click("button[aria-label='Exportar como página HTML (abre em qualquer navegador)']"));
  ASSERT_TRUE(answer_file_dialog("Exportar a nota", html.string()));
  ASSERT_TRUE(file_becomes(html, [](const std::string& text) {
    return text.find("Plano de manutenção") != std::string::npos &&
           text.find("disco") != std::string::npos;
  })) << "the note was not exported";
  EXPECT_FALSE(fs::exists(html.string() + ".tmp"));
  (void)page.js("window.__PALLWYN__.invoke('shell:exit', { code: 0 }); return true;");
}

}  // namespace
}  // namespace pallwyn::test
