// Notes in the real program: a page written with a table, a task list and links to a stored
// connection survives a restart and renders the same; a long page takes real keys, undo and
// redo, and its preview follows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "harness/page.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "notas-e2e-123";
constexpr const char* kConnectionId = "7b0c5c0e-3f55-4c39-9d36-0d0f3c1b2a11";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class NotesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    app_dir_ = data_.path() / "com.pallwyn.app";
    fs::create_directories(app_dir_);
    // One project with one stored connection for the note to link to.
    write_file((app_dir_ / "workspace.json").string(), std::string(R"({
  "version": 1,
  "projects": [{"id": "p-e2e", "name": "Produção", "nodes": [
    {"kind": "connection", "id": ")") + kConnectionId + R"(", "name": "Servidor Web",
     "protocol": "ssh", "ssh": {"host": "127.0.0.1", "port": 22, "username": "ops"}}],
    "tunnels": [], "tunnelFolders": []}],
  "settings": {},
  "tabGroups": []
})");
  }

  // Starts the program and gets past the vault to the notes view.
  std::unique_ptr<Page> open_notes(bool first_start) {
    auto page = std::make_unique<Page>(data_.path());
    EXPECT_TRUE(page->ok()) << page->error();
    if (!page->ok()) return nullptr;
    auto lock = page->pass_lock_screen({.password = kPassword, .create = first_start});
    EXPECT_TRUE(lock.has_value()) << (lock ? "" : lock.error());
    if (!lock) return nullptr;

    auto button = page->wait(
        R"(const b = document.querySelector('svg.lucide-notebook-pen')?.closest('button');
           if (!b || b.disabled) return false; b.click(); return true;)",
        60);
    EXPECT_TRUE(button.has_value()) << (button ? "" : button.error());
    auto view = page->wait("return !!document.querySelector('#notes-view')", 60);
    if (!view) {
      auto shown = page->js("return document.querySelector('.tab-area')?.innerText ?? ''");
      ADD_FAILURE() << view.error() << "; the tab area shows: " << (shown ? shown->dump() : "?");
      page->save_screenshot("notes_not_shown.png");
    }
    if (!button || !view) return nullptr;
    return page;
  }

  // Waits, a half second at a time, until notes.json holds `text` (or, with `held` false, no
  // longer holds it).
  bool wait_stored(Page& page, const std::string& text, bool held = true) {
    const fs::path file = app_dir_ / "notes.json";
    for (int i = 0; i < 120; ++i) {
      if (fs::exists(file) && (read_text(file).find(text) != std::string::npos) == held)
        return true;
      auto tick = page.js_async(
          "const done = arguments[arguments.length - 1]; setTimeout(() => done(true), 500);");
      if (!tick) return false;
    }
    return false;
  }

  TempDir data_;
  fs::path app_dir_;
};

TEST_F(NotesEndToEnd, PageWithTableTasksAndLinksSurvivesARestart) {
  const std::string content = std::string(
                                  "| Serviço | Porta |\n"
                                  "|---|--:|\n"
                                  "| web | 443 |\n"
                                  "\n"
                                  "- [ ] reiniciar o nginx\n"
                                  "- [x] conferir o certificado\n"
                                  "\n"
                                  "Abrir [o servidor](pallwyn://connection/") +
                              kConnectionId + ") ou [[servidor web]]. <b>sem HTML</b>";
  {
    auto d = open_notes(true);
    ASSERT_TRUE(d);
    ASSERT_DONE(d->js_click("#notes-new-page"));
    ASSERT_DONE(d->wait("return !!document.querySelector('textarea.note-text')", 60));
    ASSERT_DONE(d->set_value("#note-title", "Runbook do web"));
    ASSERT_DONE(d->set_value("textarea.note-text", content));
    ASSERT_DONE(
        d->wait("return document.querySelectorAll('.note-preview table td').length === 2", 60));
    d->save_screenshot("notes_written.png");

    // The save follows the last change; wait until it is on disk.
    ASSERT_TRUE(wait_stored(*d, "conferir o certificado")) << "notes.json never got the page";
    d->request_exit();
  }

  auto d = open_notes(false);
  ASSERT_TRUE(d);
  auto rendered = d->wait("return !!document.querySelector('.note-preview table')", 60);
  ASSERT_TRUE(rendered.has_value()) << rendered.error();
  auto page = d->js(R"(
    const p = document.querySelector('.note-preview');
    const links = [...p.querySelectorAll('a.md-link.connection')];
    return {
      title: document.querySelector('#note-title').value,
      head: [...p.querySelectorAll('th')].map((c) => c.textContent),
      align: [...p.querySelectorAll('td')].map((c) => c.style.textAlign),
      tasks: [...p.querySelectorAll('ul.md-list.tasks li')].map((li) =>
        [li.textContent, li.querySelector('.task-box').getAttribute('aria-pressed')]),
      links: links.map((a) => [a.textContent, a.dataset.target, a.classList.contains('missing')]),
      bold: p.querySelectorAll('b').length,
      text: p.textContent.includes('<b>sem HTML</b>'),
    };)");
  ASSERT_TRUE(page.has_value()) << page.error();
  const Json& r = *page;
  EXPECT_EQ(r["title"], "Runbook do web");
  EXPECT_EQ(r["head"], Json::parse(R"(["Serviço", "Porta"])"));
  EXPECT_EQ(r["align"], Json::parse(R"(["", "right"])"));
  EXPECT_EQ(r["tasks"],
            Json::parse(R"([["reiniciar o nginx", "false"], ["conferir o certificado", "true"]])"));
  const std::string target = std::string("connection:") + kConnectionId;
  ASSERT_EQ(r["links"].size(), 2u) << r.dump();
  for (const auto& link : r["links"]) {
    EXPECT_EQ(link[1], target);
    EXPECT_EQ(link[2], false) << "the stored connection counts as gone";
  }
  EXPECT_EQ(r["bold"], 0);
  EXPECT_EQ(r["text"], true);
  d->save_screenshot("notes_reopened.png");
  d->request_exit();
}

TEST_F(NotesEndToEnd, BoardWithACardSurvivesARestart) {
  {
    auto d = open_notes(true);
    ASSERT_TRUE(d);
    ASSERT_DONE(d->js_click("#notes-new-board"));
    ASSERT_DONE(d->wait("return document.querySelectorAll('.board-column').length === 3", 60));
    ASSERT_DONE(d->js_click(".board-column .add-card"));
    ASSERT_DONE(d->wait("return !!document.querySelector('.add-card-field')", 60));
    ASSERT_DONE(d->set_value(".add-card-field", "  trocar o certificado  "));
    ASSERT_DONE(d->js(R"(
      const el = document.querySelector('.add-card-field');
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      return true;)"));
    ASSERT_DONE(d->wait("return document.querySelectorAll('.board-card').length === 1", 60));
    d->save_screenshot("board_written.png");
    ASSERT_TRUE(wait_stored(*d, "\"trocar o certificado\"")) << "notes.json never got the card";
    d->request_exit();
  }

  auto d = open_notes(false);
  ASSERT_TRUE(d);
  ASSERT_DONE(d->wait("return !!document.querySelector('.board-card')", 60));
  auto cards = d->js(R"(
    return [...document.querySelectorAll('.board-column')].map((c) =>
      [...c.querySelectorAll('.card-title')].map((t) => t.textContent));)");
  ASSERT_TRUE(cards.has_value()) << cards.error();
  EXPECT_EQ(*cards, Json::parse(R"([["trocar o certificado"], [], []])"));
  d->request_exit();
}

// A page of 600 KB, as pasted logs make one: typed into with real keys at its end, the typing
// undone and redone with the keyboard, and the preview showing the new line.
TEST_F(NotesEndToEnd, LongPageTakesKeysUndoAndRedoAndItsPreviewFollows) {
  std::string content;
  for (int n = 0; content.size() < 600 * 1024; ++n)
    content += "## Registro " + std::to_string(n) +
               "\n\n- [ ] conferir o serviço\n- [x] reiniciar\n\n```\nlinha de log " +
               std::to_string(n) + "\n```\n\n";
  content += "fim do runbook";
  const Json doc = {{"version", 1},
                    {"nodes", Json::array({{{"id", "n-long"},
                                            {"kind", "page"},
                                            {"title", "Logs"},
                                            {"content", content},
                                            {"expanded", false},
                                            {"updatedAt", 1},
                                            {"children", Json::array()}}})}};
  write_file((app_dir_ / "notes.json").string(), doc.dump());

  auto d = open_notes(true);
  ASSERT_TRUE(d);
  // The preview shows the top of the page at once, the rest as it comes into view.
  ASSERT_DONE(
      d->wait_true("document.querySelector('.note-preview h2')?.textContent === 'Registro 0'", 60));

  RealInput input(*d);
  ASSERT_DONE(input.attach());
  ASSERT_DONE(input.click_element("[data-mode=edit]"));
  ASSERT_DONE(d->wait_for(".note-text .cm-content"));
  ASSERT_DONE(input.click_element(".note-text .cm-line"));
  ASSERT_DONE(d->wait_true("document.activeElement?.closest('.note-text') !== null"));
  input.key("ctrl+End");
  input.type("\nlinha nova", std::chrono::milliseconds(30));
  ASSERT_TRUE(wait_stored(*d, "fim do runbook\\nlinha nova")) << "the typed line never got saved";

  // The keys came within 800 ms of each other: one undo takes them all away, one redo brings
  // them back.
  input.key("ctrl+z");
  ASSERT_TRUE(wait_stored(*d, "linha nova", false)) << "the undo never reached the saved page";
  EXPECT_NE(read_text(app_dir_ / "notes.json").find("fim do runbook\""), std::string::npos);
  input.key("ctrl+shift+z");
  ASSERT_TRUE(wait_stored(*d, "fim do runbook\\nlinha nova")) << "the redo never got saved";

  // Side by side, the preview's end shows the new line once it is scrolled to.
  ASSERT_DONE(input.click_element("[data-mode=split]"));
  ASSERT_DONE(d->wait_for(".note-preview .md-part"));
  ASSERT_DONE(d->wait(R"(
    const parts = document.querySelectorAll('.note-preview .md-part');
    parts[parts.length - 1].scrollIntoView();
    return parts[parts.length - 1].textContent.includes('fim do runbooklinha nova');)",
                      120));
  d->save_screenshot("notes_long_page.png");
  d->request_exit();
}

}  // namespace
}  // namespace pallwyn::test
