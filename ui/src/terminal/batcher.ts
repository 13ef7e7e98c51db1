// Output reaches the widget at once unless it is flooding: a piece that comes after a quiet
// spell (nothing written for 16 ms) is written as it is, so the echo of a key never waits;
// pieces that follow a write within 16 ms are joined and written 16 ms after it, so a flood
// costs one parse and one redraw per 16 ms. The echo of a key (`pushNow`) is written at once
// whatever came before it, with anything still held, and is drawn at once too.

export const kBatchDelayMs = 16;

export interface OutputBatcher {
  push(bytes: Uint8Array): void;
  /** Writes `bytes` now, after anything held, and asks for it to be drawn at once. */
  pushNow(bytes: Uint8Array): void;
  /** Writes what is queued now (the end of a session). */
  flush(): void;
  /** Drops what is queued and stops the timer. */
  dispose(): void;
}

export function joinBytes(parts: readonly Uint8Array[]): Uint8Array {
  if (parts.length === 1) return parts[0] as Uint8Array;
  const total = parts.reduce((n, p) => n + p.byteLength, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.byteLength;
  }
  return out;
}

export function createOutputBatcher(
  /** `urgent`: the block holds an echo, to be drawn without waiting for the next frame. */
  write: (block: Uint8Array, urgent: boolean) => void,
  delayMs = kBatchDelayMs,
  now: () => number = () => performance.now(),
): OutputBatcher {
  let queue: Uint8Array[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastWrite = Number.NEGATIVE_INFINITY;
  const writeNow = (block: Uint8Array, urgent = false) => {
    lastWrite = now();
    write(block, urgent);
  };
  const flush = (urgent = false) => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (queue.length === 0) return;
    const block = joinBytes(queue);
    queue = [];
    writeNow(block, urgent);
  };
  return {
    push(bytes) {
      if (bytes.byteLength === 0) return;
      if (timer === null && queue.length === 0) {
        const quiet = now() - lastWrite;
        if (quiet >= delayMs) {
          writeNow(bytes);
          return;
        }
        timer = setTimeout(() => flush(), delayMs - quiet);
      }
      queue.push(bytes);
    },
    pushNow(bytes) {
      if (bytes.byteLength > 0) queue.push(bytes);
      flush(true);
    },
    flush: () => flush(),
    dispose() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      queue = [];
    },
  };
}
