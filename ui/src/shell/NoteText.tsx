import type { ReactNode } from "react";
import { inlineParts, noteLines } from "./releaseNotes";

function Inline({ text }: { text: string }) {
  return (
    <>
      {inlineParts(text).map((p, i) =>
        p.kind === "bold" ? (
          <strong key={i}>{p.text}</strong>
        ) : p.kind === "code" ? (
          <code key={i}>{p.text}</code>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </>
  );
}

/** A release body: "### " headings, "- " list items (indented lines continue them), paragraphs. */
export function NoteText({ body }: { body: string }) {
  const blocks: ReactNode[] = [];
  let items: string[] = [];
  const flush = () => {
    if (items.length) {
      const list = items;
      blocks.push(
        <ul key={blocks.length}>
          {list.map((t, i) => (
            <li key={i}>
              <Inline text={t} />
            </li>
          ))}
        </ul>,
      );
      items = [];
    }
  };
  for (const line of noteLines(body)) {
    if (line.kind === "item") {
      items.push(line.text);
      continue;
    }
    flush();
    blocks.push(
      line.kind === "heading" ? (
        <h4 key={blocks.length}>
          <Inline text={line.text} />
        </h4>
      ) : (
        <p key={blocks.length}>
          <Inline text={line.text} />
        </p>
      ),
    );
  }
  flush();
  return <div className="note-text">{blocks}</div>;
}
