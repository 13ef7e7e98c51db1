// A tab's content that loads with the first tab of its kind: the editing component is large.
import { type ComponentType, Suspense, createElement, lazy } from "react";
import type { TabContentProps } from "../shell/tabContent";

export function whenOpened(load: () => Promise<ComponentType<TabContentProps>>) {
  const Pane = lazy(() => load().then((component) => ({ default: component })));
  return (props: TabContentProps) =>
    createElement(Suspense, { fallback: null }, createElement(Pane, props));
}
