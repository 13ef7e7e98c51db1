// The schema panel's state for one database tab: the databases, the tables of the current
// one, the filter, the expanded tables and their columns (asked for once, on first expansion).
import { type StoreApi, createStore } from "zustand/vanilla";
import { translateUi } from "../i18n/translate";
import { type ColumnInfo, type TableInfo, dbColumns, dbDatabases, dbTables } from "../ipc/db";
import { errorText } from "../ipc/invoke";
import { notify } from "../lib/notices";
import { tableKey } from "./model/schemaTree";

export type SideSegment = "tables" | "queries";

export interface SchemaView {
  databases: string[];
  tables: TableInfo[];
  /** Whether a listing has come back since the session opened. */
  loaded: boolean;
  filter: string;
  expanded: ReadonlySet<string>;
  /** Columns by table key; "loading" while asked for. */
  columns: Readonly<Record<string, ColumnInfo[] | "loading">>;
  segment: SideSegment;
}

const empty = (): SchemaView => ({
  databases: [],
  tables: [],
  loaded: false,
  filter: "",
  expanded: new Set(),
  columns: {},
  segment: "tables",
});

export class DbSchema {
  private readonly store: StoreApi<SchemaView> = createStore<SchemaView>()(empty);
  /** Grows at each reload and reset, so a late answer of an older one is dropped. */
  private generation = 0;
  /** Listings in flight: the back end runs them one at a time with the user's statements. */
  private readonly inFlight = new Set<Promise<unknown>>();

  constructor(private readonly sessionId: () => string | null) {}

  get view(): SchemaView {
    return this.store.getState();
  }
  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }
  private get state(): SchemaView {
    return this.store.getState();
  }
  private set(patch: Partial<SchemaView>) {
    this.store.setState(patch);
  }

  private track<T>(p: Promise<T>): Promise<T> {
    this.inFlight.add(p);
    const done = () => void this.inFlight.delete(p);
    p.then(done, done);
    return p;
  }

  /**
   * Resolves once no listing of this panel is in flight: the back end refuses a statement
   * while one runs, so the pane's own statements wait for them.
   */
  async whenIdle(): Promise<void> {
    while (this.inFlight.size > 0) await Promise.allSettled([...this.inFlight]);
  }

  /** Forgets everything (a new attempt); the filter and segment stay. */
  reset(): void {
    this.generation += 1;
    const { filter, segment } = this.state;
    this.set({ ...empty(), filter, segment });
  }

  /** Lists the databases and tables again and forgets the expanded tables. */
  async reload(): Promise<void> {
    const id = this.sessionId();
    if (!id) return;
    const generation = ++this.generation;
    const [databases, tables] = await Promise.all([
      this.track(dbDatabases(id)).catch(() => [] as string[]),
      this.track(dbTables(id)).then(
        (list) => list,
        (error: unknown) => {
          notify(
            "error",
            translateUi("Não foi possível listar as tabelas: {erro}", { erro: errorText(error) }),
          );
          return [] as TableInfo[];
        },
      ),
    ]);
    if (generation !== this.generation || this.sessionId() !== id) return;
    this.set({
      databases: Array.isArray(databases) ? databases : [],
      tables: Array.isArray(tables) ? tables : [],
      loaded: true,
      expanded: new Set(),
      columns: {},
    });
  }

  setFilter(filter: string): void {
    this.set({ filter });
  }
  setSegment(segment: SideSegment): void {
    if (segment !== this.state.segment) this.set({ segment });
  }

  /** Opens or closes a table; the first opening asks for its columns. */
  async toggle(table: TableInfo): Promise<void> {
    const key = tableKey(table);
    const expanded = new Set(this.state.expanded);
    if (expanded.has(key)) {
      expanded.delete(key);
      this.set({ expanded });
      return;
    }
    expanded.add(key);
    const id = this.sessionId();
    if (this.state.columns[key] !== undefined || !id) {
      this.set({ expanded });
      return;
    }
    this.set({ expanded, columns: { ...this.state.columns, [key]: "loading" } });
    const generation = this.generation;
    const columns = await this.track(dbColumns(id, table.schema, table.name)).catch(
      () => [] as ColumnInfo[],
    );
    if (generation !== this.generation) return;
    this.set({
      columns: { ...this.state.columns, [key]: Array.isArray(columns) ? columns : [] },
    });
  }
}
