// The emulator draws what it parsed in the next animation frame; the echo of a key is worth
// drawing at once (a typist feels that frame).
import type { Terminal } from "@xterm/xterm";

interface PendingRows {
  _rowStart?: number;
  _innerRefresh?: () => void;
}

/**
 * Draws the rows the emulator has marked for its next animation frame now. xterm offers no
 * call for it: this reaches its render service's frame debouncer, and without that (another
 * version of xterm) the frame draws them as before. The frame still runs and finds nothing.
 */
export function drawPendingRows(term: Terminal): boolean {
  const core = (term as unknown as { _core?: { _renderService?: { _renderDebouncer?: unknown } } })
    ._core;
  const pending = core?._renderService?._renderDebouncer as PendingRows | undefined;
  if (!pending || typeof pending._innerRefresh !== "function" || pending._rowStart === undefined)
    return false;
  pending._innerRefresh();
  return true;
}
