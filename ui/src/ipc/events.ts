import { bridge } from "./invoke";

/**
 * Subscribes to a back-end event; returns the function that ends the subscription
 * (calling it more than once is harmless).
 */
export function listen<T = unknown>(event: string, callback: (payload: T) => void): () => void {
  let stop: (() => void) | null = bridge(`listen ${event}`).listen(event, (payload) => {
    try {
      callback(payload as T);
    } catch (error) {
      console.error(`event ${event}: listener failed`, error);
    }
  });
  return () => {
    const s = stop;
    stop = null;
    s?.();
  };
}
