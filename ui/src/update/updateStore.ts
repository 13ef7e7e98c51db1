import { create } from "zustand";
import { Channel } from "../ipc/channel";
import { errorText } from "../ipc/invoke";
import { type UpdateOffer, type UpdateProgress, type UpdateSource, shell } from "../ipc/shell";

export type UpdatePhase = "idle" | "downloading" | "installing" | "error";

export interface UpdateState {
  offer: UpdateOffer | null;
  selfInstall: boolean;
  source: UpdateSource | null;
  phase: UpdatePhase;
  done: number;
  total: number | null;
  error: string | null;
  cancelled: boolean;
  setOffer(offer: UpdateOffer, selfInstall: boolean, source: UpdateSource): void;
  dismiss(): void;
  install(): Promise<void>;
  cancel(): void;
}

export const useUpdateStore = create<UpdateState>()((set, get) => ({
  offer: null,
  selfInstall: false,
  source: null,
  phase: "idle",
  done: 0,
  total: null,
  error: null,
  cancelled: false,

  setOffer: (offer, selfInstall, source) =>
    set({
      offer,
      selfInstall,
      source,
      phase: "idle",
      done: 0,
      total: null,
      error: null,
      cancelled: false,
    }),
  dismiss: () => set({ offer: null, phase: "idle", error: null }),

  async install() {
    const { offer, source } = get();
    if (!offer || !source) return;
    set({ phase: "downloading", done: 0, total: null, error: null, cancelled: false });
    const channel = new Channel<UpdateProgress>((m) => {
      if (get().cancelled) return;
      if (m.type === "progress") set({ done: m.done, total: m.total });
      else if (m.type === "installing") set({ phase: "installing" });
    });
    try {
      await shell.updateInstall(source, offer.version, channel);
      if (get().cancelled) return;
      set({ phase: "installing" });
      await shell.restart();
    } catch (error) {
      if (!get().cancelled) set({ phase: "error", error: errorText(error) });
    } finally {
      channel.close();
    }
  },

  cancel() {
    if (get().phase === "downloading") void shell.updateCancel().catch(() => undefined);
    set({ cancelled: true, offer: null, phase: "idle", error: null });
  },
}));
