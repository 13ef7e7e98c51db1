// The frame of a probe dialog: the warning before a run, the form, the results, and a footer
// with the error, the dialog's own buttons, Close and Run (Cancel while it runs).
import type { ReactNode } from "react";
import { CloseButton } from "../components/DialogActions";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { DialogFrame } from "../shell/DialogFrame";
import { translateUi } from "../i18n/translate";
import { ScanWarning } from "./ScanWarning";

export interface ProbeRunDialogProps<P> extends Pick<DialogComponentProps, "active" | "close"> {
  title: string;
  id: string;
  width: number;
  /** The Run button's id and label, and what it does (the form's plan to `probe`). */
  runId: string;
  runLabel: string;
  onRun(): void;
  probe: {
    running: boolean;
    run: { cancelled: boolean } | null;
    error: string;
    /** Results received, of `total`. */
    results: readonly unknown[];
    total: number;
    warnFor: P | null;
    back(): void;
    go(plan: P, quiet: boolean): void;
    cancel(): void;
  };
  /** The warning shown before a plan's run, while one is asked for. */
  warning(plan: P): { title: string; text: string };
  /** Buttons before Close. */
  buttons?: ReactNode;
  form: ReactNode;
  /** The line that sums the run up, with its id, and what stands beside it. */
  progress: { id: string; text: string; aside?: ReactNode };
  /** The results' table: its id, its column heads and its rows; `after` follows it. */
  table: { id: string; columns: ReactNode[]; rows: ReactNode; after?: ReactNode };
}

export function ProbeRunDialog<P>(props: ProbeRunDialogProps<P>) {
  const { probe } = props;
  const warnFor = probe.warnFor;
  const footer = (
    <>
      {probe.error ? (
        <span className="form-error" title={probe.error}>
          {probe.error}
        </span>
      ) : null}
      <span className="spacer" />
      {props.buttons}
      <CloseButton onClose={props.close} primary={false} />
      {probe.running ? (
        <button type="button" disabled={probe.run?.cancelled} onClick={probe.cancel}>
          {translateUi("Cancelar")}
        </button>
      ) : (
        <button type="button" className="primary" id={props.runId} onClick={props.onRun}>
          {props.runLabel}
        </button>
      )}
    </>
  );
  return (
    <DialogFrame
      title={props.title}
      onClose={props.close}
      active={props.active}
      id={props.id}
      width={props.width}
      footer={footer}
      onSubmit={props.onRun}
      canSubmit={!probe.running}
    >
      {warnFor !== null ? (
        <ScanWarning
          {...props.warning(warnFor)}
          onBack={probe.back}
          onGo={(quiet) => probe.go(warnFor, quiet)}
        />
      ) : null}
      <div className="tools-form">{props.form}</div>
      {probe.run ? (
        <div className="tools-results">
          <ProbeProgress {...props.progress} />
          <progress max={Math.max(1, probe.total)} value={probe.results.length} />
          <table className="tools-table" id={props.table.id}>
            <thead>
              <tr>
                {props.table.columns.map((c, i) => (
                  <th key={i}>{c}</th>
                ))}
              </tr>
            </thead>
            <tbody>{props.table.rows}</tbody>
          </table>
          {props.table.after}
        </div>
      ) : null}
    </DialogFrame>
  );
}

function ProbeProgress({ id, text, aside }: ProbeRunDialogProps<unknown>["progress"]) {
  const line = (
    <span className="tools-progress" id={id}>
      {text}
    </span>
  );
  if (aside === undefined) return line;
  return (
    <div className="row">
      {line}
      {aside}
    </div>
  );
}
