// Dialog types and the components that draw them. Screens of other areas register theirs.
import type { ComponentType } from "react";

export interface DialogComponentProps {
  props: Record<string, unknown>;
  /** Whether this dialog is the top one (only it reacts to Escape). */
  active: boolean;
  close(): void;
}

const registry = new Map<string, ComponentType<DialogComponentProps>>();

export function registerDialog(type: string, component: ComponentType<DialogComponentProps>) {
  registry.set(type, component);
}

export function dialogComponent(type: string) {
  return registry.get(type);
}
