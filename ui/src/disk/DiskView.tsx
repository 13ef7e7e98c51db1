// The disk usage tab: choose a drive or folder, watch the scan, then browse its folders as a
// tree table or its largest files.
import { ChevronDown, ChevronRight, File, Files, Folder, HardDrive } from "lucide-react";
import {
  type PointerEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  useEffect,
  useMemo,
} from "react";
import { useLanguageStore } from "../i18n/languageStore";
import { locale } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { type MenuItem, toast, ui } from "../shell/uiStore";
import { useDiskStore } from "./diskStore";
import {
  type DiskTopFile,
  type SortColumn,
  type VisibleRow,
  driveLabel,
  expandable,
  formatDate,
  summaryCounts,
  formatShare,
  formatSize,
  rowPath,
  share,
  sortTopFiles,
  visibleRows,
} from "./model";
import "./disk.css";
import { followSizeDrag } from "../lib/sizeDrag";

function useLocale(): string {
  return locale(useLanguageStore((s) => s.lang));
}

function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut <= 0 ? path.slice(0, 1) || path : path.slice(0, cut);
}

function itemMenu(path: string, isFolder: boolean): MenuItem[] {
  const items: MenuItem[] = [
    {
      label: translateUi("Mostrar no gerenciador de arquivos"),
      action: () =>
        void shell
          .open(isFolder ? path : parentFolder(path))
          .catch((e: unknown) => toast("error", errorText(e))),
    },
    {
      label: translateUi("Copiar o caminho"),
      action: () =>
        void shell.clipboardWriteText(path).then(
          () => toast("success", translateUi("Caminho copiado.")),
          (e: unknown) => toast("error", errorText(e)),
        ),
    },
  ];
  if (isFolder) {
    items.push({
      label: translateUi("Analisar só esta pasta"),
      action: () => void useDiskStore.getState().analyse(path),
    });
  }
  return items;
}

function openMenu(e: ReactMouseEvent, items: MenuItem[]) {
  e.preventDefault();
  ui().openMenu(e.clientX, e.clientY, items);
}

function ScanBar() {
  const { drives, path, scanning, setPath, analyse, stop } = useDiskStore();
  const pick = async () => {
    try {
      const chosen = await shell.dialogOpen({
        title: translateUi("Escolha a pasta ou o disco para analisar"),
        directory: true,
      });
      const first = chosen?.[0];
      if (first) void analyse(first);
    } catch (e) {
      toast("error", errorText(e));
    }
  };
  return (
    <div className="disk-bar">
      {drives.map((d) => (
        <button
          key={d}
          type="button"
          className="disk-drive"
          title={translateUi("Analisar o disco {d}", { d })}
          disabled={scanning}
          onClick={() => void analyse(d)}
        >
          <HardDrive size={14} /> {driveLabel(d)}
        </button>
      ))}
      <input
        id="disk-path"
        value={path}
        placeholder={translateUi("Pasta (ex.: / ou /home)")}
        onChange={(e) => setPath(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void analyse();
        }}
      />
      <button type="button" id="disk-analyse" disabled={scanning} onClick={() => void analyse()}>
        {translateUi("Analisar")}
      </button>
      <button type="button" id="disk-pick" disabled={scanning} onClick={() => void pick()}>
        {translateUi("Escolher…")}
      </button>
      {/* Always in the row: were it to go when a scan ends, "Escolher…" would slide under the
          pointer and a click meant to stop would open the folder chooser. */}
      <button type="button" id="disk-stop" disabled={!scanning} onClick={stop}>
        {translateUi("Parar")}
      </button>
    </div>
  );
}

function ProgressLine() {
  const progress = useDiskStore((s) => s.progress);
  const loc = useLocale();
  if (!progress) return null;
  const n = (v: number) => new Intl.NumberFormat(loc).format(v);
  return (
    <div className="disk-progress" id="disk-progress">
      <strong>{formatSize(progress.bytes, loc)}</strong>
      <span>
        {translateUi("{n} arquivos · {m} pastas", { n: n(progress.files), m: n(progress.dirs) })}
      </span>
      <span className="disk-current" title={progress.current}>
        {progress.current}
      </span>
    </div>
  );
}

function SummaryLine() {
  const { summary, view, setView } = useDiskStore();
  const loc = useLocale();
  if (!summary) return null;
  const n = (v: number) => new Intl.NumberFormat(loc).format(v);
  return (
    <div className="disk-summary" id="disk-summary">
      <strong data-size={summary.size}>{formatSize(summary.size, loc)}</strong>
      <span>{summaryCounts(summary.files, summary.dirs, summary.elapsedMs, loc)}</span>
      {summary.cancelled && (
        <span className="disk-warn">{translateUi("Interrompida: o resultado é parcial.")}</span>
      )}
      {summary.denied > 0 && (
        <span
          className="disk-warn"
          title={translateUi(
            "Pastas que o sistema não deixou abrir (sem permissão); ficam de fora da soma.",
          )}
        >
          {translateUi("{n} pasta(s) sem permissão", { n: n(summary.denied) })}
        </span>
      )}
      <span className="spacer" />
      <div className="disk-views" role="tablist">
        <button
          type="button"
          id="disk-view-folders"
          className={view === "folders" ? "active" : ""}
          onClick={() => setView("folders")}
        >
          {translateUi("Pastas")}
        </button>
        <button
          type="button"
          id="disk-view-top"
          className={view === "top" ? "active" : ""}
          onClick={() => setView("top")}
        >
          {translateUi("Maiores arquivos")}
        </button>
      </div>
    </div>
  );
}

function Header(props: {
  column: SortColumn;
  label: string;
  className?: string;
  children?: ReactNode;
}) {
  const { sort, sortBy } = useDiskStore();
  const mark = sort.column === props.column ? (sort.descending ? " ▾" : " ▴") : "";
  return (
    <th
      className={props.className}
      data-sort={props.column}
      aria-sort={
        sort.column === props.column ? (sort.descending ? "descending" : "ascending") : "none"
      }
      onClick={() => sortBy(props.column)}
    >
      {props.label}
      {mark}
      {props.children}
    </th>
  );
}

function NameResizer() {
  const { nameWidth, setNameWidth } = useDiskStore();
  const start = (e: PointerEvent<HTMLSpanElement>) => {
    e.stopPropagation();
    followSizeDrag(e, "x", nameWidth, setNameWidth);
  };
  return (
    <span
      className="disk-resizer"
      onPointerDown={start}
      onClick={(e) => e.stopPropagation()}
      role="separator"
    />
  );
}

function Bar({ percent }: { percent: number }) {
  return <span className="disk-bar-fill" style={{ width: `${percent}%` }} />;
}

function FolderRow({ row, scanned, loc }: { row: VisibleRow; scanned: string; loc: string }) {
  const expanded = useDiskStore((s) => s.expanded.has(row.key));
  const toggle = useDiskStore((s) => s.toggle);
  const { node } = row;
  const pct = share(node.size, row.parentSize);
  const canOpen = expandable(node);
  const name =
    row.depth === 0
      ? scanned
      : node.kind === "files"
        ? translateUi("[{n} arquivos]", { n: new Intl.NumberFormat(loc).format(node.files) })
        : node.name;
  const Icon = node.kind === "dir" ? Folder : node.kind === "files" ? Files : File;
  return (
    <tr
      data-kind={node.kind}
      data-depth={row.depth}
      data-size={node.size}
      onContextMenu={(e) =>
        node.kind !== "files" && openMenu(e, itemMenu(rowPath(scanned, row), node.kind === "dir"))
      }
    >
      <td className="disk-name" style={{ paddingLeft: 6 + row.depth * 16 }}>
        <Bar percent={pct} />
        <span className="disk-name-text">
          {canOpen ? (
            <button
              type="button"
              className="disk-toggle"
              aria-expanded={expanded}
              onClick={() => void toggle(row)}
            >
              {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
            </button>
          ) : (
            <span className="disk-toggle-space" />
          )}
          <Icon size={14} /> <span title={name}>{name}</span>
        </span>
      </td>
      <td className="num">{formatSize(node.size, loc)}</td>
      <td className="num">{formatShare(pct, loc)}</td>
      <td className="num">
        {node.kind === "file" ? "" : new Intl.NumberFormat(loc).format(node.files)}
      </td>
      <td className="num">
        {node.kind === "dir" ? new Intl.NumberFormat(loc).format(node.dirs) : ""}
      </td>
      <td>{formatDate(node.modified, loc)}</td>
    </tr>
  );
}

function FolderTable() {
  const { root, loaded, expanded, sort, scanned, nameWidth } = useDiskStore();
  const loc = useLocale();
  const rows = useMemo(
    () => visibleRows(root, loaded, expanded, sort, loc),
    [root, loaded, expanded, sort, loc],
  );
  return (
    <table className="disk-table" id="disk-folders">
      <colgroup>
        <col style={{ width: nameWidth }} />
      </colgroup>
      <thead>
        <tr>
          <Header column="name" label={translateUi("Nome")} className="disk-name-head">
            <NameResizer />
          </Header>
          <Header column="size" label={translateUi("Tamanho")} />
          <Header column="share" label={translateUi("% da pasta")} />
          <Header column="files" label={translateUi("Arquivos")} />
          <Header column="dirs" label={translateUi("Pastas")} />
          <Header column="modified" label={translateUi("Modificado")} />
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <FolderRow key={row.key} row={row} scanned={scanned} loc={loc} />
        ))}
      </tbody>
    </table>
  );
}

function TopTable() {
  const { top, sort } = useDiskStore();
  const loc = useLocale();
  const rows = useMemo(() => sortTopFiles(top, sort, loc), [top, sort, loc]);
  if (rows.length === 0) return <p className="muted">{translateUi("Nenhum arquivo.")}</p>;
  const largest = Math.max(...top.map((f) => f.size));
  return (
    <table className="disk-table disk-top" id="disk-top">
      <colgroup>
        <col />
        <col className="disk-top-size" />
        <col className="disk-top-date" />
      </colgroup>
      <thead>
        <tr>
          <Header column="name" label={translateUi("Arquivo", undefined, "disco")} />
          <Header column="size" label={translateUi("Tamanho")} />
          <Header column="modified" label={translateUi("Modificado")} />
        </tr>
      </thead>
      <tbody>
        {rows.map((f: DiskTopFile) => (
          <tr
            key={f.path}
            data-size={f.size}
            onContextMenu={(e) => openMenu(e, itemMenu(f.path, false))}
          >
            <td className="disk-name">
              <Bar percent={share(f.size, largest)} />
              <span className="disk-name-text" title={f.path}>
                {f.path}
              </span>
            </td>
            <td className="num">{formatSize(f.size, loc)}</td>
            <td>{formatDate(f.modified, loc)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function DiskView() {
  const { summary, root, view, scanning } = useDiskStore();
  useLanguageStore((s) => s.lang);
  useEffect(() => {
    void useDiskStore.getState().loadDrives();
    return () => useDiskStore.getState().close();
  }, []);
  return (
    <div className="disk-view" id="disk-view">
      <ScanBar />
      <ProgressLine />
      <SummaryLine />
      {!summary && !scanning && (
        <div className="disk-intro">
          <HardDrive size={40} />
          <h3>{translateUi("Onde o disco está sendo usado?")}</h3>
          <p className="muted">
            {translateUi(
              "Escolha um disco ou uma pasta e clique em Analisar. A varredura roda neste computador e não muda nada nos arquivos.",
            )}
          </p>
        </div>
      )}
      {summary && (
        <div className="disk-body">
          {view === "folders" ? root && <FolderTable /> : <TopTable />}
        </div>
      )}
    </div>
  );
}
