// The release notes the front end carries, in Portuguese and in English.

export const kReleaseNotesPt = `## [0.16.0] — 2026-12-01
### Novidades
- Tela de bloqueio do cofre: crie a **senha mestre** no primeiro uso e desbloqueie ao abrir.
- Bloqueio automático depois de um tempo sem uso (Configurações › Segurança).
- Configurações com as abas Geral, Aparência do terminal, Mouse, teclado e arquivos, Segurança e IA.
- Atualizações assinadas: o pacote só é instalado se a assinatura Ed25519 conferir.
`;

export const kReleaseNotesEn = `## [0.16.0] — 2026-12-01
### What's new
- Vault lock screen: create the **master password** on first use and unlock it at start.
- Automatic lock after a time without use (Settings › Security).
- Settings with the General, Terminal appearance, Mouse, keyboard and files, Security and AI tabs.
- Signed updates: a package is installed only when its Ed25519 signature checks.
`;
