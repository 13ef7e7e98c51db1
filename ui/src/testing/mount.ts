// What the page's component tests share: a host element in the document with a React root on
// it, taken down again, and the workspace loaded afresh from the fake bridge.
import { act } from "react";
import { type Root, createRoot } from "react-dom/client";
import { useWorkspaceStore } from "../workspace/workspaceStore";

export function mountHost(): { host: HTMLDivElement; root: Root } {
  const host = document.createElement("div");
  document.body.append(host);
  return { host, root: createRoot(host) };
}

export function unmountHost(host: HTMLElement, root: Root): void {
  act(() => root.unmount());
  host.remove();
}

export async function reloadWorkspace(): Promise<void> {
  useWorkspaceStore.setState({ workspace: null });
  await useWorkspaceStore.getState().load();
}
