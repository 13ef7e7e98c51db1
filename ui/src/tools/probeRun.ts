// One run of a probe dialog (a port check, a network scan): the plan the form made, the
// warning before it while the setting asks for one, the results streamed by key and shown in
// the plan's order, and the cancel on Cancel or when the dialog goes.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../ipc/invoke";
import { toolPortCancel } from "../ipc/tools";
import { newId } from "../connections/newId";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { type StreamRun, useStreamRun } from "./streamRun";

export interface ProbePlan<K> {
  /** What is probed, in the order the results are shown. */
  keys: K[];
}

export interface ProbeRunOptions<K, V, P extends ProbePlan<K>> {
  /** Starts the command; `store` takes each result as it arrives. */
  launch(id: string, plan: P, store: (key: K, value: V) => void): Promise<unknown>;
  /** Whether this plan is warned of while the scan warning is on. */
  warns(plan: P): boolean;
  /** Runs as the run starts (after the warning, if any). */
  onStart?(plan: P): void;
}

type Run<K, V, P> = StreamRun<K, V> & { plan: P };

export function useProbeRun<K, V, P extends ProbePlan<K>>(options: ProbeRunOptions<K, V, P>) {
  const [error, setError] = useState("");
  const [warnFor, setWarnFor] = useState<P | null>(null);
  const { run: base, start, store, finish, clear } = useStreamRun<K, V>();
  const run = base as Run<K, V, P> | null;
  const runRef = useRef<Run<K, V, P> | null>(null);
  const scanWarning = useWorkspaceStore((s) => s.workspace?.settings?.tools?.scanWarning !== false);
  const running = run !== null && !run.done;

  useEffect(
    () => () => {
      const r = runRef.current;
      if (r && !r.done) void toolPortCancel(r.id).catch(() => undefined);
    },
    [],
  );

  /** Starts the plan; `quiet` turns the warning off for good. */
  const go = (plan: P, quiet = false) => {
    setWarnFor(null);
    if (quiet) useWorkspaceStore.getState().updateToolsSettings({ scanWarning: false });
    const r = Object.assign(start(newId()), { plan }) as Run<K, V, P>;
    runRef.current = r;
    setError("");
    options.onStart?.(plan);
    options
      .launch(r.id, plan, (key, value) => store(r, key, value))
      .catch((e: unknown) => setError(errorText(e)))
      .finally(() => finish(r, { done: true }));
  };

  /** The form's plan, or the text of what is wrong with it. */
  const submit = (plan: P | string) => {
    if (running) return;
    // A new ask: what the last run found is not the answer to it, refused or not.
    clear();
    runRef.current = null;
    if (typeof plan === "string") return setError(plan);
    setError("");
    if (scanWarning && options.warns(plan)) setWarnFor(plan);
    else go(plan);
  };

  const cancel = () => {
    if (!run || run.cancelled) return;
    finish(run, { cancelled: true });
    void toolPortCancel(run.id).catch(() => undefined);
  };

  const results = run
    ? run.plan.keys.filter((k) => run.got.has(k)).map((k) => run.got.get(k) as V)
    : [];
  return {
    run,
    running,
    results,
    total: run?.plan.keys.length ?? 0,
    error,
    setError,
    warnFor,
    back: () => setWarnFor(null),
    go,
    submit,
    cancel,
  };
}
