// The notes document as the front end keeps it after normalisation.

export interface Category {
  id: string;
  name: string;
  color: string;
}

export interface Card {
  id: string;
  title: string;
  description?: string;
  color?: string;
  categories?: string[];
  /** Local date and time "YYYY-MM-DDTHH:MM". */
  reminder?: string;
  reminded?: boolean;
  doneAt?: number;
  [key: string]: unknown;
}

export interface ArchivedCard extends Card {
  archivedAt: number;
  fromColumn: string;
  fromColumnTitle: string;
}

export interface Column {
  id: string;
  title: string;
  color?: string;
  done?: boolean;
  cards: Card[];
}

export interface NoteNode {
  id: string;
  kind: "page" | "board";
  title: string;
  content?: string;
  columns?: Column[];
  categories?: Category[];
  archive?: ArchivedCard[];
  autoArchiveDays?: number;
  expanded: boolean;
  updatedAt: number;
  children: NoteNode[];
  [key: string]: unknown;
}

export interface BoardNode extends NoteNode {
  kind: "board";
  columns: Column[];
  categories: Category[];
}

export interface NotesDoc {
  version: 1;
  nodes: NoteNode[];
  images?: Record<string, string>;
}

export const isBoard = (n: NoteNode): n is BoardNode => n.kind === "board";
