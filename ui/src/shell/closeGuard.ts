// Closing the window waits for what is not yet on disk. The window's close request is
// intercepted for the whole run; every request runs the steps below before the window goes:
// pending workspace saves, then each registered step (notes flushed, unsaved editors asked
// about, …). A step that answers false keeps the window open.

export type CloseStep = () => Promise<boolean> | boolean;

const steps = new Set<CloseStep>();

/** Returns the function that removes the step. */
export function registerCloseStep(step: CloseStep): () => void {
  steps.add(step);
  return () => void steps.delete(step);
}

export interface CloseFlow {
  /** Handles one close request; requests during a running one are folded into it. */
  request(): Promise<void>;
}

export function createCloseFlow(options: {
  whenSaved: () => Promise<void>;
  close: () => Promise<unknown>;
  steps?: () => Iterable<CloseStep>;
}): CloseFlow {
  let running: Promise<void> | null = null;
  const list = options.steps ?? (() => [...steps]);
  const run = async () => {
    await options.whenSaved();
    for (const step of list()) {
      let go = false;
      try {
        go = await step();
      } catch (error) {
        console.error("close step failed", error);
        go = false; // a failing step keeps the window, so nothing is lost unseen
      }
      if (!go) return;
    }
    // Saves queued by the steps themselves.
    await options.whenSaved();
    await options.close();
  };
  return {
    request() {
      running ??= run().finally(() => {
        running = null;
      });
      return running;
    },
  };
}
