import type { ReactNode } from "react";
import { create } from "zustand";
import { type NoticeKind, onNotice } from "../lib/notices";
import { type DialogDesc, closeTop, openOnStack } from "./dialogStack";

export type { DialogDesc } from "./dialogStack";

export type SideView = "connections" | "files" | "groups" | null;

export interface MenuItem {
  label?: string;
  icon?: ReactNode;
  shortcut?: string;
  action?: () => void;
  submenu?: MenuItem[];
  separator?: boolean;
  disabled?: boolean;
  /** Its tooltip; a disabled entry says why. */
  title?: string;
  danger?: boolean;
  checked?: boolean;
}

export interface MenuState {
  x: number;
  y: number;
  items: MenuItem[];
}

export interface PromptOptions {
  title: string;
  message: string;
  initial?: string;
  secret?: boolean;
  allowSave?: boolean;
}
export interface PromptAnswer {
  value: string;
  save: boolean;
}
export interface PromptRequest extends PromptOptions {
  resolve(answer: PromptAnswer | null): void;
}

export interface ConfirmOptions {
  title: string;
  message: string;
  detail?: string;
  confirmLabel?: string;
  danger?: boolean;
  /** Where the focus starts; by default on "Cancelar" for a dangerous act, else on the confirm. */
  focusCancel?: boolean;
  altLabel?: string;
  dontAskLabel?: string;
  /** A notice: the confirm button alone, without "Cancelar". */
  single?: boolean;
}
export type ConfirmChoice = "confirm" | "alt" | "cancel";
export interface ConfirmRequest extends ConfirmOptions {
  resolve(choice: ConfirmChoice, dontAsk: boolean): void;
}

export interface HostKeyRequest {
  requestId: string;
  kind: string;
  host: string;
  port: number;
  algorithm: string;
  fingerprint: string;
  previous: { algorithm: string; fingerprint: string; addedAt?: number } | null;
}

export interface KbdRequest {
  requestId: string;
  host: string;
  user: string;
  name: string;
  instructions: string;
  fields: Array<{ prompt: string; echo: boolean }>;
}

export type ToastKind = NoticeKind;
export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

export const kToastMs = { error: 8000, other: 4000 } as const;

export interface UiState {
  view: SideView;
  aiOpen: boolean;
  dialog: DialogDesc | null;
  under: DialogDesc | null;
  menu: MenuState | null;
  promptReq: PromptRequest | null;
  confirmReq: ConfirmRequest | null;
  hostKeys: HostKeyRequest[];
  kbdPrompts: KbdRequest[];
  toasts: Toast[];

  openDialog(desc: DialogDesc, over?: boolean): void;
  closeDialog(): void;
  openMenu(x: number, y: number, items: MenuItem[]): void;
  closeMenu(): void;
  prompt(options: PromptOptions): Promise<PromptAnswer | null>;
  confirm(options: ConfirmOptions): Promise<boolean>;
  choose(options: ConfirmOptions & { altLabel: string }): Promise<ConfirmChoice>;
  confirmWithOptOut(
    options: ConfirmOptions & { dontAskLabel: string },
  ): Promise<{ confirmed: boolean; dontAsk: boolean }>;
  toast(kind: ToastKind, text: string): number;
  dismissToast(id: number): void;
  setView(view: SideView): void;
  toggleView(view: Exclude<SideView, null>): void;
  toggleAi(on?: boolean): void;
  pushHostKey(request: HostKeyRequest): void;
  shiftHostKey(): void;
  pushKbd(request: KbdRequest): void;
  shiftKbd(): void;
}

let nextToast = 1;

export const useUiStore = create<UiState>()((set, get) => {
  // A new request replaces a pending one of its kind, which then counts as cancelled.
  const ask = (options: ConfirmOptions) =>
    new Promise<{ choice: ConfirmChoice; dontAsk: boolean }>((resolve) => {
      get().confirmReq?.resolve("cancel", false);
      set({
        confirmReq: {
          ...options,
          resolve(choice, dontAsk) {
            if (get().confirmReq === this) set({ confirmReq: null });
            resolve({ choice, dontAsk });
          },
        },
      });
    });

  return {
    view: "connections",
    aiOpen: false,
    dialog: null,
    under: null,
    menu: null,
    promptReq: null,
    confirmReq: null,
    hostKeys: [],
    kbdPrompts: [],
    toasts: [],

    openDialog: (desc, over = false) => set((s) => openOnStack(s, desc, over)),
    closeDialog: () => set((s) => closeTop(s)),
    openMenu: (x, y, items) => set({ menu: { x, y, items } }),
    closeMenu: () => set({ menu: null }),

    prompt: (options) =>
      new Promise((resolve) => {
        get().promptReq?.resolve(null);
        set({
          promptReq: {
            ...options,
            resolve(answer) {
              if (get().promptReq === this) set({ promptReq: null });
              resolve(answer);
            },
          },
        });
      }),
    confirm: async (options) => (await ask(options)).choice === "confirm",
    choose: async (options) => (await ask(options)).choice,
    confirmWithOptOut: async (options) => {
      const { choice, dontAsk } = await ask(options);
      return { confirmed: choice === "confirm", dontAsk };
    },

    toast(kind, text) {
      const id = nextToast++;
      set((s) => ({ toasts: [...s.toasts, { id, kind, text }] }));
      setTimeout(() => get().dismissToast(id), kind === "error" ? kToastMs.error : kToastMs.other);
      return id;
    },
    dismissToast: (id) => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })),

    setView: (view) => set({ view }),
    toggleView: (view) => set((s) => ({ view: s.view === view ? null : view })),
    toggleAi: (on) => set((s) => ({ aiOpen: on ?? !s.aiOpen })),

    pushHostKey: (request) => set((s) => ({ hostKeys: [...s.hostKeys, request] })),
    shiftHostKey: () => set((s) => ({ hostKeys: s.hostKeys.slice(1) })),
    pushKbd: (request) => set((s) => ({ kbdPrompts: [...s.kbdPrompts, request] })),
    shiftKbd: () => set((s) => ({ kbdPrompts: s.kbdPrompts.slice(1) })),
  };
});

/** Shortcuts for code outside components. */
export const ui = () => useUiStore.getState();
export const toast = (kind: ToastKind, text: string) => ui().toast(kind, text);

// What model code raises shows as a toast.
onNotice(toast);
