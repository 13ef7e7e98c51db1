// Byte runs: a run of messages, each a 4-byte little-endian length followed by that many bytes.
// The test bridge delivers byte channels this way (the real one uses a WebSocket per channel).

/** Splits one answer into its messages (views into `body`, no copies). */
export function splitByteRun(body: Uint8Array): Uint8Array[] {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const out: Uint8Array[] = [];
  let at = 0;
  while (at < body.byteLength) {
    if (body.byteLength - at < 4) {
      throw new RangeError(`byte run cut inside a length prefix at offset ${at}`);
    }
    const length = view.getUint32(at, true);
    at += 4;
    if (body.byteLength - at < length) {
      throw new RangeError(
        `byte run cut: message of ${length} bytes at offset ${at - 4}, ${body.byteLength - at} left`,
      );
    }
    out.push(body.subarray(at, at + length));
    at += length;
  }
  return out;
}

/**
 * Turns "bytes are waiting" signals into fetches. Signals that arrive while a fetch is
 * under way coalesce into one more fetch after it; messages are delivered in order.
 * Returns the signal function.
 */
export function createBytePuller(
  fetchRun: () => Promise<Uint8Array>,
  deliver: (message: Uint8Array) => void,
  onError: (error: unknown) => void = (error) => console.error("byte channel:", error),
): () => void {
  let running = false;
  let pending = false;
  const pull = async () => {
    running = true;
    try {
      do {
        pending = false;
        for (const message of splitByteRun(await fetchRun())) {
          try {
            deliver(message);
          } catch (error) {
            onError(error);
          }
        }
      } while (pending);
    } catch (error) {
      pending = false;
      onError(error);
    } finally {
      running = false;
    }
  };
  return () => {
    if (running) {
      pending = true;
      return;
    }
    void pull();
  };
}
