// The model's answer as page elements built from its text only: code blocks, lists, headings,
// paragraphs, inline code and bold. Nothing in it is ever read as HTML.
import type { ReactNode } from "react";

export type TextBlock =
  | { kind: "code"; text: string }
  | { kind: "list"; items: string[] }
  | { kind: "heading"; text: string }
  | { kind: "paragraph"; text: string };

const kListItem = /^(?:[-*]|\d+\.)\s+(.*)$/;
const kHeading = /^#{1,4}\s+(.*)$/;

export function textBlocks(text: string): TextBlock[] {
  const blocks: TextBlock[] = [];
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i] as string;
    if (/^```\w*\s*$/.test(line.trim()) && line.trimStart().startsWith("```")) {
      const body: string[] = [];
      i++;
      while (i < lines.length && (lines[i] as string).trim() !== "```")
        body.push(lines[i++] as string);
      blocks.push({ kind: "code", text: body.join("\n") });
      continue;
    }
    const item = kListItem.exec(line);
    if (item) {
      const last = blocks[blocks.length - 1];
      if (last?.kind === "list") last.items.push(item[1] as string);
      else blocks.push({ kind: "list", items: [item[1] as string] });
      continue;
    }
    const heading = kHeading.exec(line);
    if (heading) blocks.push({ kind: "heading", text: heading[1] as string });
    else if (line.trim() !== "") blocks.push({ kind: "paragraph", text: line });
  }
  return blocks;
}

/** `code` and **bold** inside one line. */
export function inlineParts(line: string): ReactNode[] {
  const out: ReactNode[] = [];
  const pattern = /`([^`]+)`|\*\*([^*]+)\*\*/g;
  let at = 0;
  let key = 0;
  for (let m = pattern.exec(line); m; m = pattern.exec(line)) {
    if (m.index > at) out.push(line.slice(at, m.index));
    if (m[1] !== undefined) out.push(<code key={key++}>{m[1]}</code>);
    else out.push(<strong key={key++}>{m[2]}</strong>);
    at = m.index + m[0].length;
  }
  if (at < line.length) out.push(line.slice(at));
  return out;
}

export function AssistantText({ text }: { text: string }) {
  return (
    <div className="ai-text">
      {textBlocks(text).map((b, i) => {
        switch (b.kind) {
          case "code":
            return <pre key={i}>{b.text}</pre>;
          case "list":
            return (
              <ul key={i}>
                {b.items.map((it, j) => (
                  <li key={j}>{inlineParts(it)}</li>
                ))}
              </ul>
            );
          case "heading":
            return (
              <p key={i} className="ai-heading">
                <strong>{inlineParts(b.text)}</strong>
              </p>
            );
          default:
            return <p key={i}>{inlineParts(b.text)}</p>;
        }
      })}
    </div>
  );
}
