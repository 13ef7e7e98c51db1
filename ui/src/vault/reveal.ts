// Values of the item card shown in clear: each hides itself after a while, and all of them
// go when the card is left or the vault is locked.
import { create } from "zustand";
import { errorText } from "../ipc/invoke";
import { vaultItemReveal } from "../ipc/vaultItems";
import { toast } from "../shell/uiStore";

export const kRevealMs = 30_000;

export const revealKey = (id: string, field: string) => `${id}\n${field}`;

interface RevealState {
  shown: Record<string, string>;
  reveal(id: string, field: string): Promise<void>;
  hide(id: string, field: string): void;
  hideAll(): void;
}

const timers = new Map<string, ReturnType<typeof setTimeout>>();
let generation = 0;

export const useRevealStore = create<RevealState>()((set, get) => ({
  shown: {},
  async reveal(id, field) {
    const key = revealKey(id, field);
    const at = generation;
    let value: string | null;
    try {
      value = await vaultItemReveal(id, field);
    } catch (error) {
      toast("error", errorText(error));
      return;
    }
    if (at !== generation) return; // the card was left, or the vault locked, meanwhile
    clearTimeout(timers.get(key));
    timers.set(
      key,
      setTimeout(() => get().hide(id, field), kRevealMs),
    );
    set((s) => ({ shown: { ...s.shown, [key]: value ?? "" } }));
  },
  hide(id, field) {
    const key = revealKey(id, field);
    clearTimeout(timers.get(key));
    timers.delete(key);
    set((s) => {
      const shown = { ...s.shown };
      delete shown[key];
      return { shown };
    });
  },
  hideAll() {
    generation++;
    timers.forEach((t) => clearTimeout(t));
    timers.clear();
    set({ shown: {} });
  },
}));
