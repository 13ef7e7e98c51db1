// Rendering a 100 KB note: the dialect's parser alone, and parse + render to markup, against
// the floor of the same text rendered as one text node.
import { bench, describe } from "vitest";
import { parseMarkdown } from "../ui/src/notes/markdown/parse";
import type { RenderEnv } from "../ui/src/notes/markdown/render";
import {
  renderMarkdownMarkup,
  renderPlainMarkup,
} from "../ui/src/notes/markdown/renderToText";

const kSection = `## Servidor {n}

Passos para **reiniciar** o serviço em [[servidor web]] e conferir o *status* com \`systemctl\`.
Veja também [a documentação](https://example.org/docs/{n}) e [o cofre](pallwyn://note/n{n}).

- [ ] parar o serviço
- [x] trocar o certificado
  - conferir a data ~~antiga~~
1. anotar o horário
2. avisar o time

| Host | Porta | Estado |
|:-----|------:|:------:|
| web-{n} | 443 | ok |
| db-{n} | 5432 | lento |

> Atenção: não reinicie em horário comercial.

\`\`\`sh
sudo systemctl restart nginx
journalctl -u nginx --since "10 min ago"
\`\`\`

`;

function note(bytes: number): string {
  let out = "";
  for (let n = 0; out.length < bytes; n++)
    out += kSection.replaceAll("{n}", String(n));
  return out.slice(0, bytes);
}

const text = note(100 * 1024);
const env: RenderEnv = {
  images: {},
  connectionExists: () => true,
  noteExists: () => true,
  resolveWiki: () => ({ kind: "connection", id: "c1" }),
  openConnection: () => undefined,
  selectNote: () => undefined,
  openExternal: () => undefined,
  missing: () => undefined,
};

describe(`100 KB note (${text.length} characters)`, () => {
  bench("baseline: the text as one text node", () => {
    renderPlainMarkup(text);
  });
  bench("parse only", () => {
    parseMarkdown(text);
  });
  bench("parse and render", () => {
    renderMarkdownMarkup(text, env);
  });
});
