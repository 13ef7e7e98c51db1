// What a finished update check leads to.
import type { UpdateOffer } from "../ipc/shell";

export type InstallKind = "appimage" | "package" | "development";

export type CheckOutcome =
  | { kind: "development" }
  | { kind: "unconfigured" }
  | { kind: "failed"; error: string }
  | { kind: "none" }
  | { kind: "found"; offer: UpdateOffer };

export type UpdateAction =
  | { do: "nothing" }
  | {
      do: "toast";
      level: "info" | "error";
      text: "dev" | "unconfigured" | "failed" | "latest";
      error?: string;
    }
  | { do: "offer"; offer: UpdateOffer; selfInstall: boolean };

export function decideUpdate(
  outcome: CheckOutcome,
  manual: boolean,
  installKind: InstallKind,
  skipped: string | null,
): UpdateAction {
  switch (outcome.kind) {
    case "development":
      return manual ? { do: "toast", level: "info", text: "dev" } : { do: "nothing" };
    case "unconfigured":
      return manual ? { do: "toast", level: "info", text: "unconfigured" } : { do: "nothing" };
    case "failed":
      return manual
        ? { do: "toast", level: "error", text: "failed", error: outcome.error }
        : { do: "nothing" };
    case "none":
      return manual ? { do: "toast", level: "info", text: "latest" } : { do: "nothing" };
    case "found":
      if (!manual && skipped !== null && outcome.offer.version === skipped)
        return { do: "nothing" };
      return { do: "offer", offer: outcome.offer, selfInstall: installKind === "appimage" };
  }
}

const kUnits = ["B", "KB", "MB", "GB"];

/** Bytes in readable units ("1,5 MB" style per locale). */
export function readableSize(bytes: number, locale: string): string {
  let v = bytes;
  let unit = 0;
  while (v >= 1024 && unit < kUnits.length - 1) {
    v /= 1024;
    unit++;
  }
  const digits = unit === 0 ? 0 : 1;
  return `${v.toLocaleString(locale, { maximumFractionDigits: digits, minimumFractionDigits: digits })} ${kUnits[unit]}`;
}

/** The bar's share: done ÷ total, rounded, at most 100. */
export function progressPercent(done: number, total: number | null): number | null {
  if (!total || total <= 0) return null;
  return Math.min(100, Math.round((done / total) * 100));
}
