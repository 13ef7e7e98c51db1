// The web pane's rules, without a DOM: addresses, zoom steps, intervals and their timers,
// popup views and when the child view may be shown.
import type { WebAction, WebPart } from "../connections/types";

export { cleanActionCode } from "../connections/normalize";
export { normalizeWebUrl as addressRule } from "../connections/summary";

export const kZoomSteps = [
  0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5,
] as const;
export const kZoomTolerance = 0.001;
export const kNavigationGraceMs = 2000;
export const kTimerPeriodMs = 30_000;
export const kMaxMinutes = 10080;
export const kPopupBounds = { x: -20000, y: -20000, width: 900, height: 700 } as const;
export const kPageTitleMax = 120;
export const kTabTitleMax = 60;
export const kToastNameMax = 80;

export const round2 = (n: number) => Math.round(n * 100) / 100;

/** The next step above (dir 1) or below (dir -1) that differs by more than the tolerance. */
export function zoomStep(current: number, dir: 1 | -1): number {
  if (dir > 0) {
    for (const s of kZoomSteps) if (s > current + kZoomTolerance) return s;
  } else {
    for (let i = kZoomSteps.length - 1; i >= 0; i--) {
      const s = kZoomSteps[i] as number;
      if (s < current - kZoomTolerance) return s;
    }
  }
  return current;
}

/** Intervals in minutes: not a finite number above 0 is off (0); else 1..10080, rounded. */
export function minutesRule(v: unknown): number {
  if (typeof v !== "number" || !Number.isFinite(v) || v <= 0) return 0;
  return Math.min(kMaxMinutes, Math.max(1, Math.round(v)));
}

/** How long a captured popup's hidden view lives, in seconds. */
export function actionWindowRule(v: unknown): number {
  if (typeof v !== "number" || !Number.isFinite(v) || v <= 0) return 15;
  return Math.min(600, Math.max(1, Math.round(v)));
}

export const popupViewId = (tabId: string, now: number) => `${tabId}-pop-${now.toString(36)}`;

/** The host of a popup's address, or the address itself when it does not parse. */
export function popupHost(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

export interface TimerPlan {
  actions: Array<{ action: WebAction; minutes: number }>;
  refresh: number;
  cleanup: number;
}

/** What the timers run; null when nothing repeats. */
export function timerPlan(web: WebPart): TimerPlan | null {
  const actions = (web.actions ?? [])
    .map((action) => ({ action, minutes: minutesRule(action.everyMinutes) }))
    .filter((a) => a.minutes > 0);
  const refresh = minutesRule(web.refreshMinutes);
  const cleanup = minutesRule(web.cleanupMinutes);
  if (actions.length === 0 && refresh === 0 && cleanup === 0) return null;
  return { actions, refresh, cleanup };
}

/** A text that changes exactly when the plan does (the timers then start again). */
export const planKey = (p: TimerPlan | null) =>
  p ? JSON.stringify([p.refresh, p.cleanup, p.actions.map((a) => [a.action.id, a.minutes])]) : "";

export type TimerJob =
  { kind: "action"; action: WebAction } | { kind: "reload" } | { kind: "cleanup" };

/**
 * One tick: the jobs due at `now`, given when each last ran (keys "a:<id>", "reload",
 * "cleanup"; counted from the timers' start); `last` is updated for what is due.
 */
export function dueJobs(plan: TimerPlan, last: Map<string, number>, now: number): TimerJob[] {
  const jobs: TimerJob[] = [];
  const due = (key: string, minutes: number, start: number) => {
    if (minutes <= 0) return false;
    if (now - (last.get(key) ?? start) < minutes * 60_000) return false;
    last.set(key, now);
    return true;
  };
  const start = last.get("start") ?? now;
  if (!last.has("start")) last.set("start", start);
  for (const a of plan.actions) {
    if (due(`a:${a.action.id}`, a.minutes, start)) jobs.push({ kind: "action", action: a.action });
  }
  if (due("reload", plan.refresh, start)) jobs.push({ kind: "reload" });
  if (due("cleanup", plan.cleanup, start)) jobs.push({ kind: "cleanup" });
  return jobs;
}

/** What a "zoom" state event means for the pane. */
export function zoomEventAction(input: {
  value: number;
  paneZoom: number;
  shownAndFocused: boolean;
  loading: boolean;
  lastNavigationAt: number;
  now: number;
}): "ignore" | "restore" | "adopt" {
  if (!input.shownAndFocused) return "ignore";
  if (Math.abs(input.value - input.paneZoom) <= kZoomTolerance) return "ignore";
  if (input.loading || input.now - input.lastNavigationAt < kNavigationGraceMs) return "restore";
  return "adopt";
}
