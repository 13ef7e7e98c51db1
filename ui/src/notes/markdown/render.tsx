// Parsed Markdown → React elements. Every piece of the user's text reaches the page as a text
// node; only image data URLs that passed the parser's check become attribute values.
import { type ReactNode, memo, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { translateUi } from "../../i18n/translate";
import { type LinkTarget, type WikiTarget, classifyTarget, connectionLinkIcon } from "../links";
import { type Entry, MarkdownModel } from "./incremental";
import { type Align, type Block, type Inline, type ListItem, parseMarkdown } from "./parse";

export interface RenderEnv {
  images: Readonly<Record<string, string>>;
  connectionExists(id: string): boolean;
  /** The stored connection's protocol, for its link's icon. */
  connectionProtocol?(id: string): string | undefined;
  noteExists(id: string): boolean;
  resolveWiki(name: string): WikiTarget;
  openConnection(id: string): void;
  selectNote(id: string): void;
  openExternal(url: string): void;
  /** Missing targets: "connection" or "note". */
  missing(kind: "connection" | "note"): void;
  /** Given in the editor's preview: a task's box flips its source line. */
  toggleTask?(line: number): void;
}

/** The image's data URL, or null when it is missing. */
export function imageSource(target: string, images: Readonly<Record<string, string>>) {
  if (target.toLowerCase().startsWith("data:image/")) return target;
  const id = target.slice(4);
  const found = Object.hasOwn(images, id) ? images[id] : undefined;
  return typeof found === "string" && found.startsWith("data:image/") ? found : null;
}

function LinkView(props: { target: LinkTarget | WikiTarget; env: RenderEnv; children: ReactNode }) {
  const { target, env, children } = props;
  if (!target || target.kind === "none") {
    return target ? (
      <>{children}</>
    ) : (
      <span className="md-link missing" title={translateUi("Destino não encontrado")}>
        {children}
      </span>
    );
  }
  if (target.kind === "external") {
    return (
      <a
        className="md-link external"
        title={target.url}
        onClick={(e) => {
          e.preventDefault();
          env.openExternal(target.url);
        }}
      >
        {children}
      </a>
    );
  }
  const live =
    target.kind === "connection" ? env.connectionExists(target.id) : env.noteExists(target.id);
  // The icon is drawn by the style sheet: long notes hold hundreds of links.
  return (
    <a
      className={`md-link ${target.kind}${live ? "" : " missing"}`}
      data-target={`${target.kind}:${target.id}`}
      data-icon={
        target.kind === "connection"
          ? connectionLinkIcon(env.connectionProtocol?.(target.id))
          : undefined
      }
      title={
        live
          ? target.kind === "connection"
            ? translateUi("Abrir a conexão")
            : undefined
          : translateUi("Destino não encontrado")
      }
      onClick={(e) => {
        e.preventDefault();
        if (!live) env.missing(target.kind);
        else if (target.kind === "connection") env.openConnection(target.id);
        else env.selectNote(target.id);
      }}
    >
      {children}
    </a>
  );
}

function inlines(nodes: readonly Inline[], env: RenderEnv): ReactNode[] {
  return nodes.map((n, k) => {
    switch (n.t) {
      case "text":
        return n.v;
      case "br":
        return <br key={k} />;
      case "code":
        return <code key={k}>{n.v}</code>;
      case "strong":
        return <strong key={k}>{inlines(n.children, env)}</strong>;
      case "em":
        return <em key={k}>{inlines(n.children, env)}</em>;
      case "del":
        return <del key={k}>{inlines(n.children, env)}</del>;
      case "auto":
        return (
          <LinkView key={k} target={{ kind: "external", url: n.url }} env={env}>
            {n.url}
          </LinkView>
        );
      case "link":
        return (
          <LinkView key={k} target={classifyTarget(n.target)} env={env}>
            {inlines(n.children, env)}
          </LinkView>
        );
      case "wiki":
        return (
          <LinkView key={k} target={env.resolveWiki(n.name)} env={env}>
            {n.name}
          </LinkView>
        );
      case "img": {
        const src = imageSource(n.target, env.images);
        if (!src) {
          return (
            <span key={k} className="md-img-missing">
              {(n.alt || translateUi("imagem")) + translateUi(" (imagem não encontrada)")}
            </span>
          );
        }
        return <img key={k} src={src} alt={n.alt} className="md-img" />;
      }
    }
  });
}

const alignStyle = (a: Align | undefined) => (a ? { textAlign: a } : undefined);

function ItemView({ item, env }: { item: ListItem; env: RenderEnv }) {
  const checked = item.checked;
  return (
    <li className={checked === null ? undefined : `task${checked ? " checked" : ""}`}>
      {checked !== null && (
        <button
          type="button"
          className={`task-box${checked ? " on" : ""}`}
          aria-label={checked ? translateUi("Desmarcar") : translateUi("Marcar")}
          aria-pressed={checked}
          disabled={!env.toggleTask}
          onClick={() => env.toggleTask?.(item.line)}
        />
      )}
      {checked ? <s>{inlines(item.text, env)}</s> : inlines(item.text, env)}
      {blocks(item.children, env)}
    </li>
  );
}

function blocks(list: readonly Block[], env: RenderEnv): ReactNode[] {
  return list.map((b, k) => {
    switch (b.t) {
      case "code":
        return (
          <pre key={k} className="md-code">
            <code>{b.text}</code>
          </pre>
        );
      case "heading": {
        const H = `h${b.level}` as "h1";
        return <H key={k}>{inlines(b.children, env)}</H>;
      }
      case "rule":
        return <hr key={k} />;
      case "quote":
        return <blockquote key={k}>{blocks(b.blocks, env)}</blockquote>;
      case "para":
        return <p key={k}>{inlines(b.children, env)}</p>;
      case "table":
        return (
          <table key={k} className="md-table">
            <thead>
              <tr>
                {b.head.map((c, j) => (
                  <th key={j} style={alignStyle(b.align[j])}>
                    {inlines(c, env)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {b.rows.map((row, r) => (
                <tr key={r}>
                  {b.head.map((_, j) => (
                    <td key={j} style={alignStyle(b.align[j])}>
                      {inlines(row[j] ?? [], env)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        );
      case "list": {
        const items = b.items.map((it, j) => <ItemView key={j} item={it} env={env} />);
        const cls = b.task ? "md-list tasks" : "md-list";
        return b.ordered ? (
          <ol key={k} className={cls} start={b.start}>
            {items}
          </ol>
        ) : (
          <ul key={k} className={cls}>
            {items}
          </ul>
        );
      }
    }
  });
}

export function renderBlocks(list: readonly Block[], env: RenderEnv): ReactNode {
  return <>{blocks(list, env)}</>;
}

/** A rendered Markdown text, re-parsed only when the text changes. */
export const Markdown = memo(function Markdown({
  text,
  env,
  className = "md",
}: {
  text: string;
  env: RenderEnv;
  className?: string;
}) {
  const parsed = useMemo(() => parseMarkdown(text), [text]);
  return <div className={className}>{blocks(parsed, env)}</div>;
});

// ---- the editor's preview ------------------------------------------------------------------

// Up to this many characters a page is parsed and drawn at once, as it is typed.
const kAtOnceChars = 100_000;
// Work done in one go on a longer page before the window gets its turn.
const kSliceMs = 12;
// Blocks per part of a long page; parts out of view are drawn when they come near it.
const kPartBlocks = 40;
const kFirstParts = 3;
const kLinePx = 22;
const kNearPx = 1500;

/** One block of the page; a task's line is read when it is clicked, so moving keeps it. */
const EntryView = memo(function EntryView({ entry, env }: { entry: Entry; env: RenderEnv }) {
  const own = useMemo<RenderEnv>(
    () =>
      env.toggleTask
        ? { ...env, toggleTask: (line: number) => env.toggleTask?.(line + entry.shift) }
        : env,
    [env, entry],
  );
  return <>{blocks([entry.block], own)}</>;
});

// Parts of a page that wait to come near the view: one observer per scrolling box, whose
// margin reaches past its edges (an observer of the window would see a part only once the
// box scrolled it in).
const waiting = new Map<Element, () => void>();
const observers = new WeakMap<object, IntersectionObserver>();
const kWindow = {};

function scrollingBox(el: Element): Element | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll") return p;
  }
  return null;
}

function whenNear(el: Element, root: Element | null, show: () => void): () => void {
  if (typeof IntersectionObserver === "undefined") {
    show();
    return () => undefined;
  }
  let observer = observers.get(root ?? kWindow);
  if (!observer) {
    observer = new IntersectionObserver(
      (seen, self) => {
        for (const s of seen) {
          if (!s.isIntersecting) continue;
          const run = waiting.get(s.target);
          waiting.delete(s.target);
          self.unobserve(s.target);
          run?.();
        }
      },
      { root, rootMargin: `${kNearPx}px 0px` },
    );
    observers.set(root ?? kWindow, observer);
  }
  waiting.set(el, show);
  observer.observe(el);
  const own = observer;
  return () => {
    waiting.delete(el);
    own.unobserve(el);
  };
}

const sameEntries = (a: readonly Entry[], b: readonly Entry[]) =>
  a.length === b.length && a.every((e, i) => e === b[i]);

const Part = memo(
  function Part(props: {
    entries: readonly Entry[];
    env: RenderEnv;
    eager: boolean;
    big: boolean;
    /** The box that scrolls the page; undefined until it is known. */
    root: Element | null | undefined;
  }) {
    const [shown, setShown] = useState(props.eager);
    const box = useRef<HTMLDivElement>(null);
    const { root } = props;
    useEffect(() => {
      if (shown || !box.current || root === undefined) return;
      return whenNear(box.current, root, () => setShown(true));
    }, [shown, root]);
    const lines = props.entries.reduce((n, e) => n + Math.max(1, e.next - e.start), 0);
    const height = lines * kLinePx;
    if (!shown) return <div ref={box} className="md-part waiting" style={{ height }} />;
    return (
      <div
        className={props.big ? "md-part big" : "md-part"}
        style={props.big ? { containIntrinsicSize: `auto ${height}px` } : undefined}
      >
        {props.entries.map((e) => (
          <EntryView key={e.id} entry={e} env={props.env} />
        ))}
      </div>
    );
  },
  (a, b) =>
    a.env === b.env &&
    a.eager === b.eager &&
    a.big === b.big &&
    a.root === b.root &&
    sameEntries(a.entries, b.entries),
);

// Parts begin at blocks whose id is a multiple of kPartBlocks: an edit that parses a few blocks
// again changes the parts around it, not every part after it.
function partsOf(entries: readonly Entry[]): Entry[][] {
  const parts: Entry[][] = [];
  for (const e of entries) {
    const last = parts[parts.length - 1];
    if (!last || (e.id % kPartBlocks === 0 && last.length >= kPartBlocks / 4)) parts.push([e]);
    else if (last.length >= kPartBlocks * 2) parts.push([e]);
    else last.push(e);
  }
  return parts;
}

/**
 * The editor's preview. A short page is parsed and drawn as it is typed; a long one keeps the
 * blocks an edit did not touch, parses in slices between frames and draws its parts as they
 * come near the view, so neither showing it nor typing waits for the whole text.
 */
export function MarkdownPreview({
  text,
  env,
  className = "md",
}: {
  text: string;
  env: RenderEnv;
  className?: string;
}) {
  const model = useRef<MarkdownModel | null>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const atOnce = text.length <= kAtOnceChars;
  if (!model.current) {
    model.current = new MarkdownModel();
    model.current.setText(text);
    model.current.parseSome(atOnce ? Infinity : kSliceMs);
  } else if (atOnce) {
    model.current.setText(text);
    model.current.parseSome(Infinity);
  }
  const m = model.current;

  useEffect(() => {
    if (atOnce && m.done) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const step = () => {
      const seen = m.revision;
      m.setText(text);
      const done = m.parseSome(kSliceMs);
      if (m.revision !== seen) redraw();
      timer = done ? null : setTimeout(step, 0);
    };
    // After the frame of the key that changed the text; keys that come meanwhile join it.
    timer = setTimeout(step, 0);
    return () => {
      if (timer !== null) clearTimeout(timer);
    };
  }, [text, atOnce, m]);

  // Looked up once: asking every part for its styles would lay the page out for each.
  const container = useRef<HTMLDivElement>(null);
  const [root, setRoot] = useState<Element | null | undefined>(undefined);
  useEffect(() => {
    if (container.current) setRoot(scrollingBox(container.current));
  }, []);

  const entries = m.entries;
  const parts = useMemo(() => partsOf(entries), [entries]);
  const big = parts.length > kFirstParts;
  return (
    <div className={className} ref={container}>
      {parts.map((p, i) => (
        <Part key={p[0]!.id} entries={p} env={env} eager={i < kFirstParts} big={big} root={root} />
      ))}
    </div>
  );
}
