// The schema panel's two dialogs: a new table (or collection) with its generated statement,
// and a column's new type, which goes to a query tab for review.
import { Trash2 } from "lucide-react";
import { useState } from "react";
import { CancelAndConfirm } from "../components/DialogActions";
import { type DbEngine, dbEngine } from "../connections/dbEngines";
import { translateUi } from "../i18n/translate";
import type { ColumnInfo, TableInfo } from "../ipc/db";
import type { DialogComponentProps } from "../shell/dialogRegistry";
import { DialogFrame } from "../shell/DialogFrame";
import { toast } from "../shell/uiStore";
import {
  type ColumnType,
  type NewColumn,
  type TypeGroup,
  canAutoIncrement,
  changeTypeStatement,
  changeTypeTabText,
  columnTypes,
  createTableStatement,
  defaultColumns,
  defaultSchema,
  findType,
  kTypeGroups,
  matchType,
  newColumn,
  newTableProblem,
  schemaChoices,
  typeText,
  withPrimaryKey,
  withType,
} from "./model/structure";
import { findDbSession } from "./view";

function groupLabel(group: TypeGroup): string {
  switch (group) {
    case "numbers":
      return translateUi("Números");
    case "text":
      return translateUi("Texto");
    case "time":
      return translateUi("Data e hora");
    default:
      return translateUi("Outros");
  }
}

function TypeOptions({ engine }: { engine: DbEngine }) {
  const types = columnTypes(engine);
  return (
    <>
      {kTypeGroups.map((g) => (
        <optgroup key={g} label={groupLabel(g)}>
          {types
            .filter((t) => t.group === g)
            .map((t) => (
              <option key={t.name} value={t.name}>
                {t.name}
              </option>
            ))}
        </optgroup>
      ))}
    </>
  );
}

const paramLabel = (t: ColumnType) =>
  t.param === "precision" ? translateUi("Precisão e escala") : translateUi("Tamanho");
const paramHint = (t: ColumnType) =>
  t.param === "precision" ? translateUi("ex.: 10,2") : translateUi("ex.: 80");

// ---- change a column's type ----------------------------------------------------------------

export function ChangeTypeDialog({ props, active, close }: DialogComponentProps) {
  const session = findDbSession(String(props.tabId));
  const table = props.table as TableInfo;
  const column = props.column as ColumnInfo;
  const engine = session?.engine ?? "postgres";
  const [start] = useState(() => matchType(engine, column.dataType));
  const [type, setType] = useState(start?.type.name ?? columnTypes(engine)[0]?.name ?? "");
  const [param, setParam] = useState(start?.param ?? "");
  const [free, setFree] = useState(start ? "" : column.dataType);
  const entry = findType(engine, type);
  const result = free.trim() !== "" ? free.trim() : typeText(entry, param);
  const proceed = () => {
    const sql = session && changeTypeStatement(engine, table, column, result);
    if (!session || !sql) return;
    session.openQueryTab(`${table.name}.${column.name}`, changeTypeTabText(sql));
    close();
  };
  return (
    <DialogFrame
      title={translateUi("Alterar o tipo da coluna")}
      width={460}
      active={active}
      onClose={close}
      id="db-change-type"
      onSubmit={proceed}
      canSubmit={result !== ""}
      footer={
        <CancelAndConfirm
          onCancel={close}
          confirm={{
            id: "db-change-type-go",
            disabled: result === "",
            onClick: proceed,
            children: translateUi("Continuar"),
          }}
        />
      }
    >
      <p>
        {translateUi("Coluna")} <strong>{column.name}</strong> · {translateUi("tipo atual")}{" "}
        <code>{column.dataType}</code>
      </p>
      <div className="row">
        <label className="field grow">
          <span className="field-label">{translateUi("Tipo")}</span>
          <select
            id="db-type-choice"
            value={type}
            disabled={free.trim() !== ""}
            onChange={(e) => {
              setType(e.target.value);
              setParam("");
              setFree("");
            }}
          >
            <TypeOptions engine={engine} />
          </select>
        </label>
        {entry?.param && free.trim() === "" && (
          <label className="field">
            <span className="field-label">{paramLabel(entry)}</span>
            <input
              id="db-type-param"
              value={param}
              placeholder={entry.def}
              onChange={(e) => setParam(e.target.value)}
            />
            <span className="hint">{paramHint(entry)}</span>
          </label>
        )}
      </div>
      <label className="field">
        <span className="field-label">{translateUi("Ou digite o tipo completo")}</span>
        <input
          id="db-type-free"
          value={free}
          placeholder={translateUi("ex.: varchar(80) NOT NULL")}
          onChange={(e) => setFree(e.target.value)}
        />
        <span className="hint">{translateUi("Se preencher, vale este em vez da lista.")}</span>
      </label>
      <p>
        {translateUi("Resultado")}: <code data-testid="db-type-result">{result}</code>
      </p>
    </DialogFrame>
  );
}

// ---- new table -------------------------------------------------------------------------------

function ColumnEditor({
  engine,
  row,
  onChange,
  onRemove,
}: {
  engine: DbEngine;
  row: NewColumn;
  onChange(row: NewColumn): void;
  onRemove(): void;
}) {
  const entry = findType(engine, row.type);
  const auto = canAutoIncrement(engine, row);
  return (
    <tr data-testid="db-new-column">
      <td>
        <input
          value={row.name}
          aria-label={translateUi("Nome")}
          onChange={(e) => onChange({ ...row, name: e.target.value })}
        />
      </td>
      <td>
        <select
          value={row.type}
          aria-label={translateUi("Tipo")}
          onChange={(e) => onChange(withType(engine, row, e.target.value))}
        >
          <TypeOptions engine={engine} />
        </select>
      </td>
      <td>
        {entry?.param && (
          <input
            className="db-param"
            value={row.param}
            placeholder={entry.def}
            title={paramLabel(entry)}
            onChange={(e) => onChange({ ...row, param: e.target.value })}
          />
        )}
      </td>
      <td>
        <input
          type="checkbox"
          checked={row.nullable}
          disabled={row.primaryKey}
          title={translateUi("Aceita nulo")}
          onChange={(e) => onChange({ ...row, nullable: e.target.checked })}
        />
      </td>
      <td>
        <input
          type="checkbox"
          checked={row.primaryKey}
          title={translateUi("Chave primária")}
          onChange={(e) => onChange(withPrimaryKey(row, e.target.checked))}
        />
      </td>
      <td>
        <input
          type="checkbox"
          checked={row.autoIncrement && auto}
          disabled={!auto}
          title={translateUi("Só para chave primária de tipo inteiro")}
          onChange={(e) => onChange({ ...row, autoIncrement: e.target.checked })}
        />
      </td>
      <td>
        <input
          value={row.default}
          placeholder={translateUi("ex.: 0 ou 'novo'")}
          aria-label={translateUi("Padrão")}
          onChange={(e) => onChange({ ...row, default: e.target.value })}
        />
      </td>
      <td>
        <button
          type="button"
          className="icon-button"
          title={translateUi("Remover a coluna")}
          onClick={onRemove}
        >
          <Trash2 size={13} />
        </button>
      </td>
    </tr>
  );
}

export function NewTableDialog({ props, active, close }: DialogComponentProps) {
  const session = findDbSession(String(props.tabId));
  const engine = session?.engine ?? "postgres";
  const mongo = !dbEngine(engine).sql;
  const tables = session?.schema.view.tables ?? [];
  const withSchemas = dbEngine(engine).schemas;
  const [schema, setSchema] = useState(defaultSchema(engine));
  const [name, setName] = useState("");
  const [rows, setRows] = useState<NewColumn[]>(() => defaultColumns(engine));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const problem = newTableProblem(engine, name, rows);
  const sql = createTableStatement(engine, schema, name, rows);

  const create = async () => {
    if (problem || busy) return;
    setBusy(true);
    setError(null);
    const failure = session ? await session.runStructure(sql) : translateUi("Sem conexão.");
    setBusy(false);
    if (failure) {
      setError(failure);
      return;
    }
    toast("success", mongo ? translateUi("Coleção criada.") : translateUi("Tabela criada."));
    close();
  };
  const openInEditor = () => {
    session?.openQueryTab({ text: "Nova: {nome}", values: { nome: name.trim() } }, sql);
    close();
  };
  const setRow = (i: number, row: NewColumn) => setRows(rows.map((r, j) => (j === i ? row : r)));
  return (
    <DialogFrame
      title={mongo ? translateUi("Nova coleção") : translateUi("Nova tabela")}
      width={mongo ? 440 : 820}
      active={active}
      onClose={close}
      id="db-new-table"
      footer={
        <>
          {error ? (
            <span className="form-error" data-testid="db-new-table-error">
              {error}
            </span>
          ) : null}
          <span className="spacer" />
          <button type="button" disabled={problem !== null} onClick={openInEditor}>
            {translateUi("Abrir no editor")}
          </button>
          <button type="button" onClick={close}>
            {translateUi("Cancelar")}
          </button>
          <button
            type="button"
            className="primary"
            id="db-new-table-create"
            disabled={problem !== null || busy}
            title={problem ?? undefined}
            onClick={() => void create()}
          >
            {busy
              ? translateUi("Criando…")
              : mongo
                ? translateUi("Criar coleção")
                : translateUi("Criar tabela")}
          </button>
        </>
      }
    >
      <div className="row">
        {withSchemas && (
          <label className="field">
            <span className="field-label">{translateUi("Esquema")}</span>
            <select
              id="db-new-table-schema"
              value={schema}
              onChange={(e) => setSchema(e.target.value)}
            >
              {schemaChoices(engine, tables).map((s) => (
                <option key={s} value={s}>
                  {s}
                </option>
              ))}
            </select>
          </label>
        )}
        <label className="field grow">
          <span className="field-label">{translateUi("Nome")}</span>
          <input
            id="db-new-table-name"
            value={name}
            placeholder={mongo ? translateUi("clientes") : translateUi("pedidos")}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
      </div>
      {mongo ? (
        <p className="hint">
          {translateUi(
            "A coleção é criada vazia; os campos nascem com o primeiro documento inserido.",
          )}
        </p>
      ) : (
        <>
          <table className="db-new-columns">
            <thead>
              <tr>
                <th>{translateUi("Coluna")}</th>
                <th>{translateUi("Tipo")}</th>
                <th />
                <th>{translateUi("Aceita nulo")}</th>
                <th>{translateUi("Chave")}</th>
                <th>{translateUi("Auto")}</th>
                <th>{translateUi("Padrão")}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {rows.map((r, i) => (
                <ColumnEditor
                  key={i}
                  engine={engine}
                  row={r}
                  onChange={(row) => setRow(i, row)}
                  onRemove={() => setRows(rows.filter((_, j) => j !== i))}
                />
              ))}
            </tbody>
          </table>
          <button type="button" onClick={() => setRows([...rows, newColumn(engine)])}>
            {translateUi("Adicionar coluna")}
          </button>
        </>
      )}
      <div className="field">
        <span className="field-label">{translateUi("SQL que será executado")}</span>
        <textarea
          className="db-generated"
          data-testid="db-new-table-sql"
          readOnly
          rows={Math.min(12, sql.split("\n").length + 1)}
          value={sql}
        />
        <span className="hint" data-testid="db-new-table-hint">
          {problem ??
            translateUi(
              'Confira antes de criar. "Abrir no editor" leva este SQL para uma aba de consulta.',
            )}
        </span>
      </div>
    </DialogFrame>
  );
}
