// Parsed Markdown → React elements. Every piece of the user's text reaches the page as a text
// node; only image data URLs that passed the parser's check become attribute values.
import { type ReactNode, memo, useMemo } from "react";
import { translateUi } from "../../i18n/translate";
import { type LinkTarget, type WikiTarget, classifyTarget, connectionLinkIcon } from "../links";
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
          data-line={item.line}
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
