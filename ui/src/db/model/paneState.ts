// The query tabs of a database pane and the state that survives restarts: the tabs' titles
// and texts, the active tab, the editor's height, the schema panel's width and the row limit.
import { translateUi } from "../../i18n/translate";
import type { QueryResult } from "../../ipc/db";
import type { TextRange } from "./statements";
import { readStored, writeStored } from "../../lib/storage";

export const kRowLimits = [100, 1000, 5000, 20000] as const;
export const kDefaultLimit = 1000;
export const kDefaultEditorHeight = 150;
export const kMinEditorHeight = 60;
export const kDefaultSideWidth = 200;
const kSideWidths = [150, 600] as const;

/** The schema panel's width, kept between a usable minimum and a maximum. */
export const clampSideWidth = (px: number) =>
  Math.round(Math.min(kSideWidths[1], Math.max(kSideWidths[0], px)));

/** A title the page made: its source text, translated whenever it is drawn. */
export interface MadeTitle {
  text: string;
  values?: Readonly<Record<string, string | number>>;
}

export interface QueryTab {
  id: string;
  /** The title the user gave, or the page-made one in the language it was made in. */
  title: string;
  made?: MadeTitle;
  sql: string;
  result?: QueryResult;
  error?: string;
  /** Where the server put the error, in the tab's text; shown only beside `error`. */
  errorAt?: TextRange;
  /** A neutral line in place of a result, such as a run the user cancelled. */
  notice?: string;
  /** The text of the last successful run. */
  lastSql?: string;
}

export interface PaneState {
  tabs: QueryTab[];
  active: string;
  editorHeight: number;
  sideWidth: number;
  limit: number;
}

export const paneStateKey = (connectionId: string) => `pallwyn.dbstate.${connectionId}`;

const positive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

/** The title as drawn now: a page-made one in the current language. */
export const queryTabTitle = (t: Pick<QueryTab, "title" | "made">) =>
  t.made ? translateUi(t.made.text, t.made.values) : t.title;

const madeTitle = (made: MadeTitle) => ({ title: translateUi(made.text, made.values), made });

/** The number that ends a title, if any ("Consulta 7" → 7). */
function trailingNumber(title: string): number | null {
  const m = /(\d+)$/.exec(title);
  return m ? Number(m[1]) : null;
}

/** The title of a new tab: one more than the largest number that ends a current title. */
export function nextTabMade(tabs: ReadonlyArray<Pick<QueryTab, "title" | "made">>): MadeTitle {
  let n = 0;
  for (const t of tabs) n = Math.max(n, trailingNumber(queryTabTitle(t)) ?? 0);
  return { text: "Consulta {n}", values: { n: n + 1 } };
}

export const nextTabTitle = (tabs: ReadonlyArray<Pick<QueryTab, "title" | "made">>) =>
  queryTabTitle({ title: "", made: nextTabMade(tabs) });

/** A new tab's title fields: the text given, or a page-made title kept as its source. */
export const tabTitleFields = (title: string | MadeTitle) =>
  typeof title === "string" ? { title } : madeTitle(title);

// Titles earlier versions stored already translated: read back as the page-made title.
const kStoredNumbered = /^(?:Consulta|Query) (\d+)$/;

function storedMade(t: Record<string, unknown>, title: string): MadeTitle | undefined {
  const m = t.made as Record<string, unknown> | undefined;
  if (m && typeof m === "object" && typeof m.text === "string") {
    const values: Record<string, string | number> = {};
    if (m.values && typeof m.values === "object")
      for (const [k, v] of Object.entries(m.values as Record<string, unknown>))
        if (typeof v === "string" || typeof v === "number") values[k] = v;
    return Object.keys(values).length > 0 ? { text: m.text, values } : { text: m.text };
  }
  const n = kStoredNumbered.exec(title);
  return n ? { text: "Consulta {n}", values: { n: Number(n[1]) } } : undefined;
}

export function freshPaneState(newId: () => string): PaneState {
  const id = newId();
  return {
    tabs: [{ id, ...madeTitle({ text: "Consulta {n}", values: { n: 1 } }), sql: "" }],
    active: id,
    editorHeight: kDefaultEditorHeight,
    sideWidth: kDefaultSideWidth,
    limit: kDefaultLimit,
  };
}

/** A saved state, or null when it is not usable. */
export function parsePaneState(text: string | null): PaneState | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (!Array.isArray(v.tabs)) return null;
  const tabs: QueryTab[] = [];
  for (const raw of v.tabs as unknown[]) {
    if (!raw || typeof raw !== "object") continue;
    const t = raw as Record<string, unknown>;
    if (typeof t.id !== "string" || typeof t.sql !== "string") continue;
    const title = typeof t.title === "string" ? t.title : "";
    const made = storedMade(t, title);
    tabs.push(made ? { id: t.id, title, made, sql: t.sql } : { id: t.id, title, sql: t.sql });
  }
  const first = tabs[0];
  if (!first) return null;
  const active = tabs.some((t) => t.id === v.active) ? (v.active as string) : first.id;
  return {
    tabs,
    active,
    editorHeight: positive(v.editorHeight) ? v.editorHeight : kDefaultEditorHeight,
    sideWidth: positive(v.sideWidth) ? clampSideWidth(v.sideWidth) : kDefaultSideWidth,
    limit: positive(v.limit) ? v.limit : kDefaultLimit,
  };
}

/** What is written: titles and texts, never results or errors. */
export function serializePaneState(s: PaneState): string {
  return JSON.stringify({
    // The title as drawn too, for a reader that does not know page-made ones.
    tabs: s.tabs.map((t) =>
      t.made
        ? { id: t.id, title: queryTabTitle(t), made: t.made, sql: t.sql }
        : { id: t.id, title: t.title, sql: t.sql },
    ),
    active: s.active,
    editorHeight: s.editorHeight,
    sideWidth: s.sideWidth,
    limit: s.limit,
  });
}

export const loadPaneState = (connectionId: string) =>
  parsePaneState(readStored(paneStateKey(connectionId)));

export const savePaneState = (connectionId: string, s: PaneState) =>
  writeStored(paneStateKey(connectionId), serializePaneState(s));

/**
 * The tabs and active tab after closing `id`. The last tab stays; closing the active one
 * activates the tab now at its position, or the last.
 */
export function closeQueryTab(
  tabs: readonly QueryTab[],
  active: string,
  id: string,
): { tabs: QueryTab[]; active: string } {
  const at = tabs.findIndex((t) => t.id === id);
  if (at < 0 || tabs.length <= 1) return { tabs: [...tabs], active };
  const rest = tabs.filter((t) => t.id !== id);
  if (active !== id) return { tabs: rest, active };
  const next = rest[Math.min(at, rest.length - 1)] as QueryTab;
  return { tabs: rest, active: next.id };
}
