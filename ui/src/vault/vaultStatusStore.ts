import { create } from "zustand";
import { type VaultStatus, vaultLock, vaultStatus } from "../ipc/commands";
import { errorText } from "../ipc/invoke";

export interface VaultStatusState {
  status: VaultStatus | null;
  error: string | null;
  refresh(): Promise<void>;
  /** A failure is passed to the caller. */
  lock(): Promise<void>;
}

export const useVaultStatusStore = create<VaultStatusState>()((set, get) => ({
  status: null,
  error: null,
  async refresh() {
    try {
      const status = await vaultStatus();
      set({ status, error: null });
    } catch (error) {
      set({ error: errorText(error) });
    }
  },
  async lock() {
    await vaultLock();
    await get().refresh();
  },
}));
