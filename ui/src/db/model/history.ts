// The recent statements of one connection, most recent first, kept in local storage.
import { readStored, writeStored } from "../../lib/storage";

export const kHistoryMax = 50;
const kLabelChars = 90;

export const historyKey = (connectionId: string) => `pallwyn.dbhistory.${connectionId}`;

/** The stored list; anything unreadable is an empty list, entries not texts are dropped. */
export function parseHistory(text: string | null): string[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter((e): e is string => typeof e === "string");
}

/** The list after a successful run of `sql`: first, without an older copy, at most 50. */
export function withStatement(list: readonly string[], sql: string): string[] {
  const text = sql.trim();
  if (text === "") return [...list];
  return [text, ...list.filter((e) => e !== text)].slice(0, kHistoryMax);
}

/** How an entry reads in the menu: one line, cut short. */
export function historyLabel(sql: string): string {
  return Array.from(sql.replace(/\s+/g, " ")).slice(0, kLabelChars).join("");
}

export const loadHistory = (connectionId: string) =>
  parseHistory(readStored(historyKey(connectionId)));

export function saveHistory(connectionId: string, list: readonly string[]): void {
  writeStored(historyKey(connectionId), JSON.stringify(list));
}

export const clearHistory = (connectionId: string) => writeStored(historyKey(connectionId), null);
