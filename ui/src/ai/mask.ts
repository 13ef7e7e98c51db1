// What command output loses before it goes to an AI provider: obvious secrets, and the middle
// of very long texts.

const kSecretNames =
  "password|passwd|pwd|passphrase|secret|token|apikey|api_key|api-key|accesskey|access_key|access-key|privatekey|private_key|private-key|clientsecret|client_secret|client-secret|auth";

const MASKS: ReadonlyArray<[RegExp, string | ((...m: string[]) => string)]> = [
  [
    /-----BEGIN ((?:[A-Z0-9]+ )*PRIVATE KEY)-----[\s\S]*?(?:-----END \1-----|$(?![\s\S]))/g,
    "[CHAVE PRIVADA REMOVIDA]",
  ],
  [
    /\b(?:sk-ant-[A-Za-z0-9_-]{8,}|sk-[A-Za-z0-9_-]{20,}|(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}|xox[abprs]-[A-Za-z0-9-]{10,}|glpat-[A-Za-z0-9_-]{16,})/g,
    "***",
  ],
  [/\bAKIA[A-Z0-9]{16}\b/g, "***"],
  [/\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]{8,}/gi, (_m, word) => `${word} ***`],
  [/\beyJ[A-Za-z0-9_-]{7,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}/g, "***"],
  [
    new RegExp(
      `([A-Za-z0-9_.-]*(?:${kSecretNames})[A-Za-z0-9_.-]*"?\\s*[:=]\\s*)("[^"\\n]*"|'[^'\\n]*'|[^\\s,;&]+)`,
      "gi",
    ),
    (_m, head) => `${head}***`,
  ],
  [/\b([a-z][a-z0-9+.-]*:\/\/[^\s:/@]+:)[^\s@/]+@/gi, (_m, head) => `${head}***@`],
];

export function maskSecrets(text: string): string {
  let out = text;
  for (const [pattern, replacement] of MASKS) {
    out = out.replace(pattern, replacement as string);
  }
  return out;
}

export const kDefaultClipLimit = 12000;

/** The start and the end of a long text, with how much was left out between them. */
export function clipToolOutput(text: string, limit = kDefaultClipLimit): string {
  if (text.length <= limit) return text;
  const head = Math.floor(limit * 0.3);
  const omitted = text.length - limit;
  return `${text.slice(0, head)}\n…[${omitted} caracteres omitidos]…\n${text.slice(text.length - (limit - head))}`;
}
