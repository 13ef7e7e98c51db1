// One-line summaries and default names of connections.
import { uiText } from "../i18n/uiText";
import { kindOf } from "./kinds";
import type { ConnectionNode } from "./types";

export { normalizeWebUrl, serialSummary } from "./rules";

export function connectionSummary(node: ConnectionNode): string {
  return kindOf(node)?.summary(node) ?? "";
}

/** The name a connection saved without one gets (may be empty). */
export function defaultConnectionName(node: ConnectionNode): string {
  return kindOf(node)?.defaultName(node) ?? "";
}

/** The name field's hint: where the name comes from when it is left empty. */
export function defaultNameHint(node: ConnectionNode): string {
  return kindOf(node)?.nameHint(node) ?? uiText("Se vazio, usa o host.");
}
