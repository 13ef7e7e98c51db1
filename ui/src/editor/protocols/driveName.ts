// A shared folder's drive name as the remote desktop shows it.

/** Keeps only letters, digits, "_" and "-", in capitals, at most 7. */
export function driveName(text: string): string {
  return text
    .replace(/[^A-Za-z0-9_-]/g, "")
    .toUpperCase()
    .slice(0, 7);
}
