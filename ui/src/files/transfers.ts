// The transfer list: one entry per file transfer, its progress, how it ends and when it
// leaves the list. Pure functions over the list; the store applies them and keeps the timers.
import { formatNumber } from "../i18n/numbers";
import { translateUi } from "../i18n/translate";

export type Direction = "up" | "down";
export type TransferStatus = "running" | "done" | "cancelled" | "error";

export interface TransferEntry {
  id: number;
  sessionId: string;
  name: string;
  direction: Direction;
  done: number;
  total: number;
  status: TransferStatus;
  error?: string;
  batch: number;
}

/** How long a finished entry stays in the list. */
export const kKeepMs: Record<Exclude<TransferStatus, "running">, number> = {
  done: 4000,
  cancelled: 3000,
  error: 10000,
};

/** The identifier the back end knows the transfer by. */
export const transferId = (id: number) => `t${id}`;

export function addTransfer(
  list: readonly TransferEntry[],
  entry: Omit<TransferEntry, "done" | "total" | "status">,
): TransferEntry[] {
  return [...list, { ...entry, done: 0, total: 0, status: "running" }];
}

function patch(list: readonly TransferEntry[], id: number, p: Partial<TransferEntry>) {
  return list.map((e) => (e.id === id ? { ...e, ...p } : e));
}

/** A progress message; ignored once the entry has ended. */
export function progressTransfer(
  list: readonly TransferEntry[],
  id: number,
  done: number,
  total: number,
): TransferEntry[] {
  const e = list.find((x) => x.id === id);
  if (!e || e.status !== "running") return [...list];
  return patch(list, id, { done, total });
}

/** The end of a transfer: success, or a failure that counts as cancelled in a cancelled batch. */
export function endStatus(
  failed: boolean,
  batchCancelled: boolean,
): Exclude<TransferStatus, "running"> {
  if (!failed) return "done";
  return batchCancelled ? "cancelled" : "error";
}

export function finishTransfer(
  list: readonly TransferEntry[],
  id: number,
  status: Exclude<TransferStatus, "running">,
  error?: string,
): TransferEntry[] {
  return patch(list, id, error !== undefined ? { status, error } : { status });
}

export const removeTransfer = (list: readonly TransferEntry[], id: number) =>
  list.filter((e) => e.id !== id);

/** Percentage of `total`, at most 100 (0 while the total is unknown). */
export function percentOf(e: Pick<TransferEntry, "done" | "total" | "status">): number {
  if (e.status === "done") return 100;
  if (e.total <= 0) return 0;
  return Math.min(100, Math.floor((e.done * 100) / e.total));
}

/** Bytes received so far, for a transfer whose size the server did not announce. */
export function receivedText(done: number): string {
  if (done < 1024) return `${formatNumber(done)} B`;
  if (done < 1024 * 1024) return `${formatNumber(done / 1024, { maximumFractionDigits: 1 })} KB`;
  return `${formatNumber(done / (1024 * 1024), { maximumFractionDigits: 1 })} MB`;
}

/** What the list shows beside the name. */
export function statusText(e: TransferEntry): string {
  switch (e.status) {
    case "done":
      return translateUi("ok");
    case "cancelled":
      return translateUi("cancelado");
    case "error":
      return translateUi("erro");
    default:
      return e.total > 0 ? `${percentOf(e)}%` : receivedText(e.done);
  }
}

/** The notice for a failed transfer that was not cancelled. */
export function failureText(e: Pick<TransferEntry, "direction" | "name">, error: string): string {
  return e.direction === "up"
    ? translateUi("Envio de {nome} falhou: {erro}", { nome: e.name, erro: error })
    : translateUi("Download de {nome} falhou: {erro}", { nome: e.name, erro: error });
}

export const cancelledText = (direction: Direction) =>
  direction === "up" ? translateUi("Envio cancelado.") : translateUi("Download cancelado.");
