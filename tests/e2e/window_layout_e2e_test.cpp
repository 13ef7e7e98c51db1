// The window as a new user meets it, at 1280 × 800 and at the minimum 800 × 500: the vault,
// the notes with a page and a board of three columns, then four panes with the AI panel open.
// Element geometry must show nothing spilling out of its pane and the activity icons at
// 20 px; along the way, Enter submits a dialog, a control without its back end is disabled
// and page-made tab titles follow a language switch. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

// A guard for a broken case, far above what a loaded machine needs.
constexpr int kGuardSeconds = 120;

// Every layout fault on screen, as text; an empty list when the layout holds.
constexpr const char* kLayoutFaults = R"JS(
  const faults = [];
  const box = (el) => el.getBoundingClientRect();
  const name = (el) => el.id ? '#' + el.id : el.tagName.toLowerCase() +
      (typeof el.className === 'string' && el.className.trim()
          ? '.' + el.className.trim().split(/\s+/).join('.') : '');
  const shown = (el) => { const r = box(el); return r.width > 0 && r.height > 0 &&
      getComputedStyle(el).visibility !== 'hidden'; };
  const at = (r) => `[${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.right)},${Math.round(r.bottom)}]`;
  const inside = (inner, outer, what) => {
    const a = box(inner), b = box(outer);
    if (a.left < b.left - 1 || a.right > b.right + 1 || a.top < b.top - 1 || a.bottom > b.bottom + 1)
      faults.push(`${what}: ${name(inner)} ${at(a)} outside ${name(outer)} ${at(b)}`);
  };
  const q = (s) => document.querySelector(s);
  const all = (s) => [...document.querySelectorAll(s)].filter(shown);
  const view = { getBoundingClientRect: () => new DOMRect(0, 0, innerWidth, innerHeight), id: 'window' };
  for (const s of ['.top-bar', '.main-row', '.status-bar']) if (q(s)) inside(q(s), view, 'shell');
  for (const el of all('.activity-bar, .side-bar, .tab-area, .ai-panel')) inside(el, q('.main-row'), 'main row');
  for (const el of all('.tab-bar, .pane-grid')) inside(el, q('.tab-area'), 'tab area');
  for (const el of all('.pane-slot, .tab-content')) inside(el, q('.pane-grid'), 'pane grid');
  for (const pane of all('.tab-content[class*="in-slot-"]')) {
    const head = q(`.pane-slot.slot-${pane.className.match(/in-slot-(\d)/)[1]} .pane-header`);
    if (head && shown(head) && box(pane).top < box(head).bottom - 1)
      faults.push(`${name(pane)} starts under its pane header`);
  }
  if (q('.tab.active')) inside(q('.tab.active'), q('.tab-strip'), 'tab strip');
  for (const svg of document.querySelectorAll('.activity svg')) {
    const r = box(svg);
    if (Math.round(r.width) !== 20 || Math.round(r.height) !== 20)
      faults.push(`activity icon of ${Math.round(r.width)} × ${Math.round(r.height)} px`);
  }
  // In each pane, what is not inside a scrolling box of its own keeps within the pane's width.
  const scrolls = (el) => ['auto', 'scroll', 'hidden'].includes(getComputedStyle(el).overflowX);
  for (const pane of all('.tab-content')) {
    if (pane.scrollWidth > pane.clientWidth + 1)
      faults.push(`${name(pane)} scrolls sideways: ${pane.scrollWidth} > ${pane.clientWidth}`);
    for (const el of pane.querySelectorAll('*')) {
      if (!shown(el) || getComputedStyle(el).position === 'fixed') continue;
      let c = el.parentElement;
      while (c && c !== pane && !scrolls(c)) c = c.parentElement;
      if (c !== pane) continue;
      const a = box(el), b = box(pane);
      if (a.left < b.left - 1 || a.right > b.right + 1) {
        faults.push(`${name(el)} ${at(a)} past its pane ${name(pane)} ${at(b)}`);
        break;
      }
    }
  }
  return faults;)JS";

// The board's three columns: whether each is in sight, and whether the row scrolls to them.
constexpr const char* kBoardColumns = R"JS(
  const row = document.querySelector('.board-columns');
  const cols = [...row.querySelectorAll('.board-column')];
  const seen = () => { const r = row.getBoundingClientRect();
    return cols.map((c) => { const b = c.getBoundingClientRect();
      return b.left >= r.left - 1 && b.right <= r.right + 1; }); };
  const before = seen();
  const scrolls = getComputedStyle(row).overflowX === 'auto' && row.scrollWidth > row.clientWidth;
  row.scrollLeft = row.scrollWidth;
  const last = seen()[cols.length - 1];
  row.scrollLeft = 0;
  return { count: cols.length, inSight: before, scrolls, lastReachable: last };)JS";

// Clicks the button that holds the icon (the activity bar has no texts).
void click_icon(Page& p, const std::string& icon) {
  EXPECT_DONE(p.wait_true("document.querySelector('svg.lucide-" + icon + "')?.closest('button')",
                          kGuardSeconds));
  EXPECT_DONE(
      p.js("document.querySelector('svg.lucide-' + arguments[0]).closest('button').click();",
           Json::array({icon})));
}

// Opens a top-bar menu by position and chooses the entry whose label passes `test`.
bool choose(Page& p, int menu, const std::string& test) {
  return js_value(p,
                  "document.querySelectorAll('.menu-button')[arguments[0]].click();"
                  "const items = [...document.querySelectorAll('.menu-item')];"
                  "const it = items.find((m) => (" +
                      test +
                      ")(m.querySelector('.menu-label')?.textContent ?? ''));"
                      "if (!it || it.classList.contains('disabled')) return false;"
                      "it.click(); return true;",
                  Json::array({menu})) == true;
}

void resize(Page& p, int width, int height) {
  EXPECT_DONE(p.resize(width, height));
  EXPECT_DONE(p.wait_true(
      "innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height),
      kGuardSeconds));
}

void screenshot(Page& p, const std::string& name) {
  EXPECT_DONE(p.settle());
  (void)p.save_screenshot(name);
}

void expect_layout(Page& p, const std::string& what) {
  EXPECT_DONE(p.settle());
  const Json faults = js_value(p, kLayoutFaults);
  EXPECT_EQ(faults, Json::array()) << what << ": " << faults.dump(1);
}

// Spacing faults inside `root` (a dialog, the side bar): a field's label closer than 6 px under
// the control above it, a placeholder cut by its field, something drawn over the text beside it.
constexpr const char* kFormFaults = R"JS(
  const root = document.querySelector(arguments[0]);
  if (!root) return ['no ' + arguments[0]];
  const faults = [];
  const shown = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  const name = (el) => el.id ? '#' + el.id : el.tagName.toLowerCase() +
      (typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\s+/).join('.') : '');
  const controls = [...root.querySelectorAll('input:not([type=checkbox]):not([type=radio]):not([type=color]), select, textarea')].filter(shown);
  const above = [...controls, ...[...root.querySelectorAll('button')].filter(shown)];
  for (const label of [...root.querySelectorAll('.field-label, label')].filter(shown)) {
    const l = label.getBoundingClientRect();
    for (const c of above) {
      if (label.contains(c) || c.closest('label') === label) continue;
      const r = c.getBoundingClientRect();
      const across = Math.min(r.right, l.right) - Math.max(r.left, l.left);
      if (across <= 0 || r.bottom > l.top + 1) continue;
      const gap = l.top - r.bottom;
      if (gap < 6) faults.push(`${name(label)} "${label.textContent.trim().slice(0, 30)}" ${gap.toFixed(1)} px under ${name(c)}`);
    }
  }
  // The hint as the field's text (set and put back without an input event): what scrolls
  // in the field's own text box is cut, whatever the field keeps room for beside it.
  for (const c of controls) {
    if (!c.placeholder || c.tagName !== 'INPUT') continue;
    const kept = c.value;
    c.value = c.placeholder;
    const cut = c.scrollWidth > c.clientWidth + 1;
    const widths = `${c.scrollWidth} > ${c.clientWidth} px`;
    c.value = kept;
    if (cut) faults.push(`${name(c)} cuts its placeholder "${c.placeholder}" (${widths})`);
  }
  return faults;)JS";

std::vector<std::string> form_faults(Page& p, const std::string& root) {
  EXPECT_DONE(p.settle());
  const Json faults = js_value(p, kFormFaults, Json::array({root}));
  std::vector<std::string> out;
  for (const auto& f : faults) out.push_back(f.is_string() ? f.get<std::string>() : f.dump());
  return out;
}

// The "Exibir" menu, by position (the labels follow the language).
constexpr int kViewMenu = 5;

TEST(WindowLayoutEndToEnd, VaultNotesBoardAndFourPanesFitTheirPanesAtBothSizes) {
  TempDir data;
  const fs::path app = data.path() / "com.pallwyn.app";
  fs::create_directories(app);
  // One stored SSH connection, for its context menu.
  write_file(app / "workspace.json", R"({"version": 1, "projects": [{"id": "p-e2e", "name": "Base",
    "nodes": [{"kind": "connection", "id": "c-e2e", "name": "roteador", "protocol": "ssh",
      "ssh": {"host": "127.0.0.1", "port": 22, "username": "ops", "auth": {"method": "agent"}}}],
    "tunnels": [], "tunnelFolders": []}], "settings": {}, "tabGroups": []})");

  Page p(data.path());
  ASSERT_TRUE(p.ok()) << p.error();
  resize(p, 1280, 800);
  // Portuguese, and no dialog over the window.
  ASSERT_DONE(p.pass_lock_screen({.password = "senha-da-janela-1", .portuguese = true}));
  expect_layout(p, "the empty shell");

  // Enter in the project dialog's name field saves the project.
  EXPECT_DONE(p.js_click(".side-header button"));
  ASSERT_DONE(p.wait_true("document.querySelector('#project-name')", kGuardSeconds));
  EXPECT_DONE(p.type("#project-name", "Laboratório\uE007"));
  EXPECT_DONE(p.wait_true("!document.querySelector('#project-dialog')", 10));
  EXPECT_DONE(
      p.wait_true("[...document.querySelectorAll('.tree-name')]"
                  ".some((e) => e.textContent === 'Laboratório')",
                  10));

  // Port test, ping and server health are live.
  EXPECT_DONE(
      p.js("document.querySelector('[data-node-id=\"c-e2e\"]').dispatchEvent("
           "new MouseEvent('contextmenu', { bubbles: true, clientX: 120, clientY: 120 }));"));
  EXPECT_DONE(p.wait_true("document.querySelector('.menu-item')", kGuardSeconds));
  const Json entries = js_value(
      p,
      "return Object.fromEntries([...document.querySelectorAll('.menu-item')].map((m) =>"
      "[m.querySelector('.menu-label')?.textContent, m.classList.contains('disabled')]));");
  EXPECT_EQ(entries["Testar portas…"], false) << entries.dump();
  EXPECT_EQ(entries["Ping"], false) << entries.dump();
  EXPECT_EQ(entries["Saúde do servidor"], false) << entries.dump();
  EXPECT_EQ(entries["Conectar"], false) << entries.dump();
  EXPECT_DONE(p.js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));"));

  // The vault, then a page and a board in the notes.
  click_icon(p, "key-round");
  ASSERT_DONE(p.wait_true("document.querySelector('#vault-view')", kGuardSeconds));
  expect_layout(p, "vault at 1280 × 800");
  // Enter in the item editor saves it too.
  EXPECT_DONE(p.js_click("#vault-new"));
  EXPECT_DONE(p.wait_true("document.querySelector('.menu-item')", kGuardSeconds));
  EXPECT_DONE(p.js("document.querySelector('.menu-item').click();"));
  ASSERT_DONE(p.wait_true("document.querySelector('#vault-edit-title')", kGuardSeconds));
  EXPECT_DONE(p.type("#vault-edit-title", "Roteador da filial\uE007"));
  EXPECT_DONE(
      p.wait_true("!document.querySelector('#vault-editor') && "
                  "document.querySelector('#vault-count').textContent === '1 item'",
                  10));
  // A pass phrase of twelve words is shown whole in the generator.
  EXPECT_DONE(p.js_click("#vault-generator"));
  ASSERT_DONE(p.wait_true("document.querySelector('#password-gen-value')", kGuardSeconds));
  EXPECT_DONE(p.js_click("input[data-mode='words']"));
  EXPECT_DONE(p.set_value(".password-gen input[type='range']", "12"));
  EXPECT_DONE(p.settle());
  const Json phrase = js_value(
      p,
      "const f = document.querySelector('#password-gen-value');"
      "return { words: f.value.split('-').length, cut: f.scrollHeight > f.clientHeight + 1 ||"
      "  f.scrollWidth > f.clientWidth + 1 };");
  EXPECT_EQ(phrase["words"], 13) << phrase.dump();  // twelve words and the number
  EXPECT_EQ(phrase["cut"], false) << phrase.dump();
  screenshot(p, "layout_generator_1280x800.png");
  EXPECT_DONE(p.js("document.querySelector('.dialog-title button').click();"));
  click_icon(p, "notebook-pen");
  ASSERT_DONE(p.wait_true("document.querySelector('#notes-view')", kGuardSeconds));
  EXPECT_DONE(p.js_click(".notes-side-buttons button:first-child"));
  ASSERT_DONE(p.wait_true("document.querySelector('.note-text')", kGuardSeconds));
  EXPECT_DONE(p.settle());
  // The page's editor takes the pane's height.
  const Json editor =
      js_value(p,
               "const t = document.querySelector('.note-text').getBoundingClientRect();"
               "const m = document.querySelector('.notes-main').getBoundingClientRect();"
               "return m.bottom - t.bottom;");
  EXPECT_LT(editor.get<double>(), 60) << "the editor ends " << editor << " px above the pane";
  expect_layout(p, "notes page at 1280 × 800");

  EXPECT_DONE(p.js_click(".notes-side-buttons button:nth-child(2)"));
  ASSERT_DONE(
      p.wait_true("document.querySelectorAll('.board-column').length === 3", kGuardSeconds));
  Json board = js_value(p, kBoardColumns);
  EXPECT_EQ(board["inSight"], Json::array({true, true, true})) << board.dump();
  expect_layout(p, "board at 1280 × 800");
  screenshot(p, "layout_board_1280x800.png");

  resize(p, 800, 500);
  expect_layout(p, "board at 800 × 500");
  board = js_value(p, kBoardColumns);
  EXPECT_TRUE(board["inSight"][0] == true) << board.dump();
  EXPECT_TRUE(board["lastReachable"] == true) << board.dump();
  screenshot(p, "layout_board_800x500.png");
  EXPECT_DONE(p.js_click(".tab:first-child"));
  expect_layout(p, "vault at 800 × 500");
  screenshot(p, "layout_vault_800x500.png");

  // Four panes (the vault, the notes, the tunnels and a local terminal) and the AI panel.
  click_icon(p, "waypoints");
  ASSERT_DONE(p.wait_true("document.querySelector('#tunnel-manager')", kGuardSeconds));
  EXPECT_DONE(
      p.js("const row = [...document.querySelectorAll('.tree-row')].find((r) =>"
           "  !r.dataset.nodeId && r.querySelector('svg.lucide-terminal'));"
           "row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));"));
  ASSERT_DONE(p.wait_true("document.querySelectorAll('.tab').length === 4", kGuardSeconds));
  ASSERT_TRUE(choose(p, kViewMenu, "(l) => l.endsWith(': 4')"));
  ASSERT_DONE(p.wait_true("document.querySelectorAll('.pane-slot').length === 4", kGuardSeconds));
  click_icon(p, "bot");
  ASSERT_DONE(p.wait_true("document.querySelector('.ai-panel')", kGuardSeconds));
  expect_layout(p, "four panes and the AI panel at 800 × 500");
  screenshot(p, "layout_split4_ai_800x500.png");
  resize(p, 1280, 800);
  expect_layout(p, "four panes and the AI panel at 1280 × 800");
  screenshot(p, "layout_split4_ai_1280x800.png");

  // The MCP server's box is live and the server off.
  EXPECT_DONE(p.js_click("#activity-settings"));
  ASSERT_DONE(p.wait_true("document.querySelector('.dialog .tab-row')", kGuardSeconds));
  EXPECT_DONE(p.js("[...document.querySelectorAll('.dialog .tab-row button')].at(-1).click();"));
  ASSERT_DONE(p.wait_true("document.querySelector('#settings-mcp-enabled')", kGuardSeconds));
  EXPECT_EQ(js_value(p, "return document.querySelector('#settings-mcp-enabled').disabled;"), false);
  EXPECT_DONE(p.wait_true(
      "document.querySelector('#settings-mcp-status').textContent === 'Desligado'", kGuardSeconds));

  // Switching to English retitles the tabs the page made.
  EXPECT_DONE(p.js("[...document.querySelectorAll('.dialog .tab-row button')][0].click();"));
  ASSERT_DONE(p.wait_true("document.querySelector('#settings-language')", kGuardSeconds));
  EXPECT_DONE(p.set_value("#settings-language", "en"));
  EXPECT_DONE(p.js("document.querySelector('.dialog-footer button:last-child').click();"));
  const auto retitled = p.wait_true(
      "[...document.querySelectorAll('.tab-title')].slice(0, 3)"
      ".map((t) => t.textContent).join('|') === 'Password vault|Notes|Tunnels'",
      10);
  EXPECT_TRUE(retitled.has_value())
      << retitled.error() << "\n"
      << js_value(p,
                  "return [...document.querySelectorAll('.tab-title')].map((t) => t.textContent);")
             .dump();
  p.request_exit();
}

// Where a database pane's own rows spill: toolbar controls past the pane's main column, a cut
// status line, the history menu past the window.
constexpr const char* kDbPaneFaults = R"JS(
  const faults = [];
  const main = document.querySelector('.db-main').getBoundingClientRect();
  for (const el of document.querySelectorAll('.db-toolbar > *')) {
    const r = el.getBoundingClientRect();
    if (r.width > 0 && (r.left < main.left - 1 || r.right > main.right + 1))
      faults.push(`${el.dataset.testid ?? el.className} [${Math.round(r.left)},${Math.round(r.right)}]` +
                  ` outside the pane [${Math.round(main.left)},${Math.round(main.right)}]`);
  }
  const status = document.querySelector("[data-testid='db-status']");
  if (status.scrollWidth > status.clientWidth + 1) faults.push(`status cut: ${status.textContent}`);
  const menu = document.querySelector("[data-testid='db-history-menu']");
  if (menu && menu.getBoundingClientRect().right > innerWidth + 1)
    faults.push(`history menu ends at ${Math.round(menu.getBoundingClientRect().right)} of ${innerWidth}`);
  return faults;)JS";

TEST(WindowLayoutEndToEnd, DatabaseTabFitsALaptopWindowWithTheSideBarOpen) {
  TempDir data;
  const fs::path app = data.path() / "com.pallwyn.app";
  fs::create_directories(app);
  const std::string file = (data.path() / "loja.db").string();
  write_file(app / "workspace.json", R"({"version": 1, "projects": [{"id": "p-e2e", "name": "Base",
    "nodes": [{"kind": "connection", "id": "c-lite", "name": "loja", "protocol": "db",
      "db": {"engine": "sqlite", "host": "", "port": 0, "username": "", "file": ")" +
                                         file + R"("}}],
    "tunnels": [], "tunnelFolders": []}], "settings": {}, "tabGroups": []})");

  Page p(data.path());
  ASSERT_TRUE(p.ok()) << p.error();
  resize(p, 1024, 640);
  ASSERT_DONE(p.pass_lock_screen({.password = "senha-da-janela-1", .portuguese = true}));
  EXPECT_DONE(
      p.js("document.querySelector(\"[data-kind='connection'][data-node-id='c-lite']\")"
           ".dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));"));
  ASSERT_DONE(p.wait_for("[data-testid='db-pane'][data-status='connected']"));
  const auto run = [&](const std::string& sql) {
    EXPECT_DONE(p.set_value("[data-testid='db-editor']", sql));
    EXPECT_DONE(p.wait_for("[data-testid='db-run'][data-running='no']:not([disabled])"));
    EXPECT_DONE(p.click("[data-testid='db-run']"));
    EXPECT_DONE(
        p.wait_true("(document.querySelector(\"[data-testid='db-status']\")?.textContent ?? '')"
                    ".includes('ms')",
                    kGuardSeconds));
  };
  run("create table if not exists clientes_com_um_nome_bem_comprido (id integer primary key, "
      "criado_em_data_e_hora timestamp with time zone)");
  run("select * from clientes_com_um_nome_bem_comprido");
  EXPECT_DONE(p.click("[data-testid='db-history']"));
  ASSERT_DONE(p.wait_for("[data-testid='db-history-menu']"));
  for (const auto& [w, h] : {std::pair{1024, 640}, std::pair{1280, 800}}) {
    const std::string size = std::to_string(w) + " × " + std::to_string(h);
    resize(p, w, h);
    expect_layout(p, "database tab at " + size);
    EXPECT_DONE(p.settle());
    const Json faults = js_value(p, kDbPaneFaults);
    EXPECT_EQ(faults, Json::array()) << size << ": " << faults.dump(1);
    screenshot(p, "layout_db_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
  }

  // A pressed trigger's tooltip keeps off what it opened: no title on the export button while
  // its menu is open, the title back once the pointer is over something else.
  const std::string has_title =
      "document.querySelector(\"[data-testid='db-export']\").hasAttribute('title')";
  EXPECT_EQ(js_value(p, "return " + has_title), true);
  EXPECT_DONE(p.click("[data-testid='db-export']"));
  ASSERT_DONE(p.wait_for(".menu-item"));
  EXPECT_EQ(js_value(p, "return " + has_title), false);
  EXPECT_DONE(p.js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));"));
  EXPECT_DONE(p.click("[data-testid='db-editor']"));
  EXPECT_DONE(p.wait_true(has_title, 10));
  p.request_exit();
}

// A new user's forms in Portuguese at 1280 × 800: each label has room under the control above
// it, and the side bar's filter shows its whole hint.
TEST(WindowLayoutEndToEnd, FormsGiveEachLabelRoomAndEachHintItsWidth) {
  TempDir data;
  const fs::path app = data.path() / "com.pallwyn.app";
  fs::create_directories(app);
  write_file(app / "workspace.json", R"({"version": 1, "projects": [{"id": "p-e2e", "name": "Base",
    "nodes": [{"kind": "connection", "id": "c-e2e", "name": "srv-ssh", "protocol": "ssh",
      "ssh": {"host": "127.0.0.1", "port": 22, "username": "ops", "auth": {"method": "agent"}}}],
    "tunnels": [], "tunnelFolders": []}], "settings": {}, "tabGroups": []})");
  Page p(data.path());
  ASSERT_TRUE(p.ok()) << p.error();
  resize(p, 1280, 800);
  ASSERT_DONE(p.pass_lock_screen({.password = "senha-da-janela-1", .portuguese = true}));
  EXPECT_EQ(form_faults(p, ".side-bar"), std::vector<std::string>{}) << "side bar";

  ASSERT_DONE(p.click_main("[data-project-row] [data-action='new-connection']"));
  ASSERT_DONE(p.wait_for("#connection-host"));
  screenshot(p, "form-connection-general.png");
  EXPECT_EQ(form_faults(p, "#connection-dialog"), std::vector<std::string>{})
      << "connection editor";
  EXPECT_DONE(p.js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));"));
  ASSERT_DONE(p.wait_true("!document.getElementById('connection-dialog')", kGuardSeconds));

  ASSERT_TRUE(choose(p, 1, "(t) => /^Novo túnel/.test(t)"));
  ASSERT_DONE(p.wait_for("#tunnel-name"));
  screenshot(p, "form-new-tunnel.png");
  EXPECT_EQ(form_faults(p, "#tunnel-dialog"), std::vector<std::string>{}) << "new tunnel";
  EXPECT_DONE(p.set_value("#tunnel-name", "painel-web-da-filial"));
  EXPECT_DONE(p.set_value("#tunnel-connection", "c-e2e"));
  EXPECT_DONE(p.js_click("#tunnel-save"));
  ASSERT_DONE(p.wait_true("!document.getElementById('tunnel-dialog')", kGuardSeconds));

  // The tunnel's row in the manager with the assistant open beside it in a small window: each
  // line stays one line (a narrow row cuts its end, never a name in two).
  click_icon(p, "waypoints");
  ASSERT_DONE(p.wait_true("document.querySelector('#tunnel-manager .tunnel-row')", kGuardSeconds));
  click_icon(p, "bot");
  ASSERT_DONE(p.wait_true("document.querySelector('.ai-panel')", kGuardSeconds));
  resize(p, 1024, 640);
  screenshot(p, "form-tunnel-row-ai.png");
  const Json wrapped = js_value(p, R"JS(
    return [...document.querySelectorAll('#tunnel-manager .tunnel-text > div')].filter((d) => {
      const range = document.createRange();
      range.selectNodeContents(d);
      const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      return tops.size > 1;
    }).map((d) => d.textContent);)JS");
  EXPECT_EQ(wrapped, Json::array()) << "tunnel row lines in two";
}

}  // namespace
}  // namespace pallwyn::test
