import { describe, expect, it } from "vitest";
import catalogue from "../../../i18n/catalogue.json";

// The program runs on Linux: a text may name another platform only where it speaks of the
// remote side, of the WSL feature itself, or of a convention known by that name.
const kAllowed = [
  "exportar PDF direto só existe no Windows: use Imprimir e escolha salvar em PDF", // unused here
  "CRLF (Windows)",
  "CR (Mac antigo)",
  "O conta-gotas da tela está disponível só no Windows", // the picker's refusal on this platform
  "o WSL só existe no Windows",
  "Copiar se houver seleção, senão colar (estilo PuTTY/Windows Terminal)",
  "Conexão SSH pela qual o servidor RDP é alcançado (ex.: Windows numa rede interna, atrás de um servidor Linux). O RDP passa por dentro dela, sem abrir porta neste computador.",
  "Tocar o som do computador remoto aqui (Windows 8 / Server 2012 ou mais novo)",
  "Área de trabalho remota do Windows (ou xrdp)",
  "Área de trabalho remota por VNC (Linux, Mac, IHMs, painéis)",
  "Terminal de uma distribuição Linux do Windows",
  "cópia de arquivos do servidor só funciona no Windows", // the server's side
];

describe("texts that name another desktop platform", () => {
  it("speak only of remote machines, WSL or a named convention, in both languages", () => {
    const other =
      /\b(Windows|macOS|Mac|Bloco de Notas|Notepad|Finder|Explorer|Explorador|Pageant)\b|[A-Z]:\\/;
    const found = Object.entries(catalogue as Record<string, string>)
      .filter(([pt, en]) => other.test(pt) || other.test(en))
      .map(([pt]) => pt);
    expect(found).toEqual(kAllowed);
  });
});
