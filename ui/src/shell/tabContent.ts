// What a tab of a given kind shows. The tab area asks here; the screens of each area
// register their kinds.
import type { ComponentType } from "react";

export interface TabContentProps {
  tabId: string;
}

const registry = new Map<string, ComponentType<TabContentProps>>();

export function registerTabContent(kind: string, component: ComponentType<TabContentProps>) {
  registry.set(kind, component);
}

export function tabContent(kind: string): ComponentType<TabContentProps> | undefined {
  return registry.get(kind);
}
