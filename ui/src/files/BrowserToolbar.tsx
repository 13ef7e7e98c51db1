// The file browser's toolbar: up, home, refresh, the path to go to, and the folder's actions.
import { ArrowUp, Download, Ellipsis, FolderPlus, House, RefreshCw, Upload } from "lucide-react";
import {
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { translateUi } from "../i18n/translate";
import type { RemoteEntry } from "../ipc/files";
import * as A from "./actions";
import { files } from "./filesStore";

function ToolButton(props: {
  title: string;
  onClick(e: ReactMouseEvent): void;
  disabled?: boolean;
  children: ReactNode;
  action?: string;
}) {
  return (
    <button
      type="button"
      className="icon-button"
      title={props.title}
      aria-label={props.title}
      disabled={props.disabled}
      data-action={props.action}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

/** Scrolls a one-line field to its text's end. */
export function showPathEnd(el: HTMLInputElement) {
  el.scrollLeft = el.scrollWidth;
}

export function BrowserToolbar(props: {
  ctx: A.BrowserContext;
  path: string | null;
  selected: RemoteEntry[];
  onFolderMenu(e: ReactMouseEvent): void;
}) {
  const { ctx, path, selected, onFolderMenu } = props;
  const [pathText, setPathText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => setPathText(path ?? ""), [path]);
  // A long path shows its end, the folder the browser is in, while the field is not edited.
  useLayoutEffect(() => {
    const el = field.current;
    if (el && el.ownerDocument.activeElement !== el) showPathEnd(el);
  }, [pathText]);
  return (
    <div className="fb-toolbar">
      <ToolButton
        title={translateUi("Pasta acima")}
        action="up"
        disabled={path === null || path === "/"}
        onClick={() => void files().up(ctx.sessionId)}
      >
        <ArrowUp size={15} />
      </ToolButton>
      <ToolButton
        title={translateUi("Pasta do usuário")}
        action="home"
        onClick={() => void files().home(ctx.sessionId)}
      >
        <House size={15} />
      </ToolButton>
      <ToolButton
        title={translateUi("Atualizar")}
        action="refresh"
        onClick={() => void files().refresh(ctx.sessionId)}
      >
        <RefreshCw size={15} />
      </ToolButton>
      <form
        className="fb-path"
        onSubmit={(e) => {
          e.preventDefault();
          const p = pathText.trim();
          if (p) void files().list(ctx.sessionId, p);
        }}
      >
        <input
          ref={field}
          className="mono"
          aria-label={translateUi("Caminho")}
          title={pathText}
          value={pathText}
          onChange={(e) => setPathText(e.target.value)}
          onBlur={(e) => showPathEnd(e.currentTarget)}
        />
      </form>
      <ToolButton
        title={translateUi("Nova pasta…")}
        action="new-folder"
        disabled={path === null}
        onClick={() => void A.newFolder(ctx)}
      >
        <FolderPlus size={15} />
      </ToolButton>
      <ToolButton
        title={translateUi("Enviar arquivos…")}
        action="upload"
        disabled={path === null}
        onClick={() => void A.uploadFromDialog(ctx)}
      >
        <Upload size={15} />
      </ToolButton>
      <ToolButton
        title={translateUi("Baixar")}
        action="download"
        disabled={selected.length === 0}
        onClick={() => void A.download(ctx, selected)}
      >
        <Download size={15} />
      </ToolButton>
      <ToolButton
        title={translateUi("Mais ações da pasta")}
        action="folder-menu"
        onClick={onFolderMenu}
      >
        <Ellipsis size={15} />
      </ToolButton>
    </div>
  );
}
