import { shell } from "../ipc/shell";

/** One path from the system's open dialog; null when cancelled or failed. */
export async function pickOne(
  title: string,
  options: { directory?: boolean; filters?: Array<{ name: string; extensions: string[] }> } = {},
) {
  const paths = await shell.dialogOpen({ title, ...options }).catch(() => null);
  return paths?.[0] ?? null;
}
