// The script import dialog: choose a .sql (or Mongo) file, run it on the session statement
// by statement with progress, stop on the first error or all in one transaction, cancel.
import { useEffect, useRef, useState } from "react";
import { translateUi } from "../i18n/translate";
import { Channel } from "../ipc/channel";
import type { ScriptProgress, ScriptResult } from "../ipc/db";
import { localTextRead } from "../ipc/files";
import { errorText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { DialogFrame } from "../shell/DialogFrame";
import {
  commitsStructure,
  failureLine,
  fileName,
  offersTransaction,
  progressLine,
  progressPercent,
  scriptFilters,
  scriptOptions,
  scriptSummary,
} from "./model/script";
import { findDbSession } from "./view";

export function ScriptDialog({ props, active, close }: DialogComponentProps) {
  const session = findDbSession(String(props.tabId));
  const engine = session?.engine ?? "postgres";
  const [path, setPath] = useState<string | null>(null);
  const [stopOnError, setStopOnError] = useState(true);
  const [transaction, setTransaction] = useState(false);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<ScriptProgress | null>(null);
  const [result, setResult] = useState<ScriptResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const channel = useRef<Channel<ScriptProgress> | null>(null);
  useEffect(() => () => channel.current?.close(), []);

  const tx = offersTransaction(engine);
  const options = scriptOptions(engine, stopOnError, transaction);
  const leave = () => {
    if (!running) close();
  };

  const choose = async () => {
    const paths = await shell
      .dialogOpen({ title: translateUi("Escolha o script"), filters: scriptFilters(engine) })
      .catch(() => null);
    const chosen = paths?.[0];
    if (!chosen) return;
    setPath(chosen);
    setResult(null);
    setError(null);
    setProgress(null);
  };

  const run = async () => {
    if (!session || !path || running) return;
    setRunning(true);
    setResult(null);
    setError(null);
    setProgress(null);
    channel.current?.close();
    const ch = new Channel<ScriptProgress>((p) => setProgress(p));
    channel.current = ch;
    try {
      const r = await session.runScript(path, options, ch);
      if (r) setResult(r);
    } catch (e) {
      setError(errorText(e));
    } finally {
      ch.close();
      setRunning(false);
    }
  };

  const openInEditor = async () => {
    if (!session || !path) return;
    try {
      const file = await localTextRead(path, null);
      session.openQueryTab(fileName(path), file.text);
      close();
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <DialogFrame
      title={translateUi("Importar script")}
      width={560}
      // One height whatever the body shows (hint, progress, result): the buttons stay put.
      height={470}
      active={active}
      onClose={leave}
      id="db-script"
      footer={
        <>
          <button
            type="button"
            disabled={!path || running}
            title={translateUi("Carrega o texto numa aba de consulta para você revisar e executar")}
            onClick={() => void openInEditor()}
          >
            {translateUi("Abrir no editor")}
          </button>
          <span className="spacer" />
          {running ? (
            <button
              type="button"
              className="danger"
              id="db-script-cancel"
              onClick={() => session?.cancelRun()}
            >
              {translateUi("Cancelar a execução")}
            </button>
          ) : (
            <>
              <button type="button" id="db-script-close" onClick={close}>
                {translateUi("Fechar")}
              </button>
              <button
                type="button"
                className="primary"
                id="db-script-run"
                disabled={!path || !session?.sessionId}
                onClick={() => void run()}
              >
                {translateUi("Executar o script")}
              </button>
            </>
          )}
        </>
      }
    >
      <div className="row">
        <button
          type="button"
          id="db-script-choose"
          disabled={running}
          onClick={() => void choose()}
        >
          {translateUi("Escolher arquivo…")}
        </button>
        <code className="db-script-path" data-testid="db-script-path">
          {path ?? ""}
        </code>
      </div>
      {/* Kept once a file is chosen: what is below it stays where the user saw it. */}
      <p className="hint">
        {translateUi(
          "Aceita dumps e scripts de migração (.sql). Cada comando é executado em ordem; textos, comentários, funções ($$), DELIMITER (MySQL) e GO (SQL Server) são entendidos.",
        )}
      </p>
      <label className="check">
        <input
          type="checkbox"
          id="db-script-stop"
          checked={options.stopOnError}
          disabled={running || options.transaction}
          onChange={(e) => setStopOnError(e.target.checked)}
        />
        <span>{translateUi("Parar no primeiro erro")}</span>
      </label>
      {tx && (
        <label className="check">
          <input
            type="checkbox"
            id="db-script-transaction"
            checked={transaction}
            disabled={running}
            onChange={(e) => setTransaction(e.target.checked)}
          />
          <span>
            {translateUi(
              "Tudo ou nada (transação): se um comando falhar, desfaz o que já foi feito",
            )}
          </span>
        </label>
      )}
      {commitsStructure(engine) && (
        <p className="hint">
          {translateUi(
            "No MySQL/MariaDB os comandos que mudam a estrutura confirmam sozinhos: não há como desfazer tudo se algo falhar no meio.",
          )}
        </p>
      )}
      {running && (
        <div className="db-script-progress" data-testid="db-script-progress">
          {progress ? (
            <>
              <progress max={100} value={progressPercent(progress)} />
              <div>{progressLine(progress)}</div>
              <code className="db-script-current">{progress.current}</code>
            </>
          ) : (
            <div>{translateUi("Lendo o script…")}</div>
          )}
        </div>
      )}
      {error && (
        <pre className="db-error" data-testid="db-script-error" role="alert">
          {error}
        </pre>
      )}
      {result && (
        <div className="db-script-result" data-testid="db-script-result">
          {scriptSummary(result).map((line, i) => (
            <p key={i}>{line}</p>
          ))}
          {result.errors.map((e, i) => (
            <div key={i} className="db-script-failure">
              <strong>{failureLine(e.line)}</strong>
              <code>{e.statement}</code>
              <span className="db-error">{e.message}</span>
            </div>
          ))}
        </div>
      )}
    </DialogFrame>
  );
}
