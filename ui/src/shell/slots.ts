// Places of the shell that screens of other areas fill: the side-bar views, the tab area and
// the AI panel; and the counts the status bar shows.
import type { ComponentType } from "react";
import { create } from "zustand";

export type SlotName =
  "sidebar:connections" | "sidebar:files" | "sidebar:groups" | "tabArea" | "aiPanel";

interface SlotState {
  slots: Partial<Record<SlotName, ComponentType>>;
  sessions: number;
  tunnels: number;
  overdueReminders: number;
}

export const useShellSlots = create<SlotState>()(() => ({
  slots: {},
  sessions: 0,
  tunnels: 0,
  overdueReminders: 0,
}));

export function fillSlot(name: SlotName, component: ComponentType): () => void {
  useShellSlots.setState((s) => ({ slots: { ...s.slots, [name]: component } }));
  return () =>
    useShellSlots.setState((s) => {
      const slots = { ...s.slots };
      if (slots[name] === component) delete slots[name];
      return { slots };
    });
}

export function setShellCounts(counts: Partial<Omit<SlotState, "slots">>): void {
  useShellSlots.setState(counts);
}
