// Terminal colour themes: the 20 colour keys, the palettes and the effective colours.

/** The 16 ANSI colours, in the order of their indices. */
export const kAnsiColorKeys = [
  "black",
  "red",
  "green",
  "yellow",
  "blue",
  "magenta",
  "cyan",
  "white",
  "brightBlack",
  "brightRed",
  "brightGreen",
  "brightYellow",
  "brightBlue",
  "brightMagenta",
  "brightCyan",
  "brightWhite",
] as const;

export const kTerminalColorKeys = [
  "background",
  "foreground",
  "cursor",
  "selectionBackground",
  ...kAnsiColorKeys,
] as const;

export type TerminalColorKey = (typeof kTerminalColorKeys)[number];
export type TerminalPalette = Record<TerminalColorKey, string>;

// Written in key order.
function palette(colors: string): TerminalPalette {
  const list = colors.trim().split(/\s+/);
  return Object.fromEntries(
    kTerminalColorKeys.map((k, i) => [k, list[i] ?? "#000000"]),
  ) as TerminalPalette;
}

export interface TerminalTheme {
  id: string;
  /** Portuguese name; shown through translateUi. */
  name: string;
  colors: TerminalPalette;
}

export const kTerminalThemes: readonly TerminalTheme[] = [
  {
    id: "vardane-dark",
    name: "Pallwyn Escuro",
    colors: palette(`#1e1e1e #d4d4d4 #aeafad #264f78 #000000 #cd3131 #0dbc79 #e5e510 #2472c8
      #bc3fbc #11a8cd #e5e5e5 #666666 #f14c4c #23d18b #f5f543 #3b8eea #d670d6 #29b8db #ffffff`),
  },
  {
    id: "moba-classic",
    name: "Clássico (preto/verde)",
    colors: palette(`#000000 #c0c0c0 #00ff00 #404040 #000000 #c00000 #00c000 #c0c000 #0000c0
      #c000c0 #00c0c0 #c0c0c0 #808080 #ff0000 #00ff00 #ffff00 #5c5cff #ff00ff #00ffff #ffffff`),
  },
  {
    id: "dracula",
    name: "Dracula",
    colors: palette(`#282a36 #f8f8f2 #f8f8f2 #44475a #21222c #ff5555 #50fa7b #f1fa8c #bd93f9
      #ff79c6 #8be9fd #f8f8f2 #6272a4 #ff6e6e #69ff94 #ffffa5 #d6acff #ff92df #a4ffff #ffffff`),
  },
  {
    id: "one-dark",
    name: "One Dark",
    colors: palette(`#282c34 #abb2bf #528bff #3e4451 #282c34 #e06c75 #98c379 #e5c07b #61afef
      #c678dd #56b6c2 #abb2bf #5c6370 #e06c75 #98c379 #e5c07b #61afef #c678dd #56b6c2 #ffffff`),
  },
  {
    id: "solarized-dark",
    name: "Solarized Escuro",
    colors: palette(`#002b36 #839496 #93a1a1 #073642 #073642 #dc322f #859900 #b58900 #268bd2
      #d33682 #2aa198 #eee8d5 #002b36 #cb4b16 #586e75 #657b83 #839496 #6c71c4 #93a1a1 #fdf6e3`),
  },
  {
    id: "solarized-light",
    name: "Solarized Claro",
    colors: palette(`#fdf6e3 #657b83 #586e75 #eee8d5 #073642 #dc322f #859900 #b58900 #268bd2
      #d33682 #2aa198 #eee8d5 #002b36 #cb4b16 #586e75 #657b83 #839496 #6c71c4 #93a1a1 #fdf6e3`),
  },
  {
    id: "monokai",
    name: "Monokai",
    colors: palette(`#272822 #f8f8f2 #f8f8f0 #49483e #272822 #f92672 #a6e22e #f4bf75 #66d9ef
      #ae81ff #a1efe4 #f8f8f2 #75715e #f92672 #a6e22e #f4bf75 #66d9ef #ae81ff #a1efe4 #f9f8f5`),
  },
];

export const kDefaultThemeId = "vardane-dark";

export function themePalette(id: string): TerminalPalette {
  const found = kTerminalThemes.find((t) => t.id === id) ?? kTerminalThemes[0];
  return { ...found!.colors };
}

/** "customTheme" for "custom", the theme's palette otherwise (the default one when unknown). */
export function effectivePalette(terminal: {
  themeId?: unknown;
  customTheme?: unknown;
}): TerminalPalette {
  if (terminal.themeId === "custom") {
    const custom = (terminal.customTheme ?? {}) as Partial<Record<string, unknown>>;
    const base = themePalette(kDefaultThemeId);
    for (const key of kTerminalColorKeys) {
      const v = custom[key];
      if (typeof v === "string") base[key] = v;
    }
    return base;
  }
  return themePalette(typeof terminal.themeId === "string" ? terminal.themeId : kDefaultThemeId);
}

export const kFontSuggestions = [
  "'Cascadia Mono', monospace",
  "Consolas, monospace",
  "'JetBrains Mono', monospace",
  "'Fira Code', monospace",
  "'Source Code Pro', monospace",
  "'DejaVu Sans Mono', monospace",
  "'Ubuntu Mono', monospace",
  "'Courier New', monospace",
];
