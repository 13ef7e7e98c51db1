// The about, what-is-new and update dialogs.
import { Network } from "lucide-react";
import { useEffect, useState } from "react";
import { type AppInfo, appInfo } from "../ipc/commands";
import { shell } from "../ipc/shell";
import { locale } from "../i18n/language";
import { translateUi } from "../i18n/translate";
import { writeStored } from "../lib/storage";
import { useLanguageStore } from "../i18n/languageStore";
import { useUpdateStore } from "../update/updateStore";
import { kSkipKey } from "../update/checkForUpdates";
import { progressPercent, readableSize } from "../update/updateDecision";
import { DialogFrame } from "./DialogFrame";
import type { DialogComponentProps } from "./dialogRegistry";
import { downloadPage, kMakerContact, kMakerName, kMakerSite } from "./maker";
import { NoteText } from "./NoteText";
import {
  type ReleaseEntry,
  notesForLanguage,
  parseReleases,
  releasesBetween,
} from "./releaseNotes";
import { kReleaseNotesEn, kReleaseNotesPt } from "./releaseNotesText";

export const kFrontEndVersion = "0.16.0";

/** Opens a link; when it cannot be opened it is copied to the clipboard instead. */
export async function openLink(target: string): Promise<void> {
  try {
    await shell.open(target);
  } catch {
    await shell.clipboardWriteText(target).catch(() => undefined);
  }
}

export function bugReportLink(version: string, system: string): string {
  const subject = translateUi("Bug no Pallwyn {versao}", { versao: version });
  const body = [
    translateUi("Versão: {versao}", { versao: version }),
    translateUi("Sistema: {sistema}", { sistema: system }),
    "",
    translateUi("O que aconteceu:"),
    "",
    translateUi("O que era esperado:"),
    "",
    translateUi("Passos para reproduzir:"),
    "1.",
    "2.",
  ].join("\n");
  return `mailto:${kMakerContact}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

function useAppInfo(): AppInfo | null {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    let live = true;
    appInfo().then(
      (i) => live && setInfo(i),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return info;
}

export function AboutDialog({ active, close }: DialogComponentProps) {
  const lang = useLanguageStore((s) => s.lang);
  const info = useAppInfo();
  const version = info?.version ?? kFrontEndVersion;
  const date = info?.buildDate
    ? new Date(`${info.buildDate}T12:00:00`).toLocaleDateString(locale(lang))
    : "";
  const system = info ? `${info.os} ${info.arch}` : navigator.userAgent;
  return (
    <DialogFrame
      title={translateUi("Sobre o Pallwyn")}
      width={600}
      height={420}
      active={active}
      onClose={close}
      id="about-dialog"
    >
      <div className="about">
        <Network size={48} className="accent" aria-hidden="true" />
        <h2>Pallwyn</h2>
        <p>{translateUi("Gerenciador de conexões SSH, RDP, FTP, web e WSL")}</p>
        <p className="muted" id="about-version">
          {[translateUi("Versão {versao}", { versao: version }), date, system]
            .filter(Boolean)
            .join(" · ")}
        </p>
        <dl className="details">
          <dt>{translateUi("Site")}</dt>
          <dd>
            <a href={kMakerSite} onClick={(e) => (e.preventDefault(), void openLink(kMakerSite))}>
              {kMakerSite}
            </a>
          </dd>
          <dt>{translateUi("Contato")}</dt>
          <dd>
            <a
              href={`mailto:${kMakerContact}`}
              onClick={(e) => (e.preventDefault(), void openLink(`mailto:${kMakerContact}`))}
            >
              {kMakerContact}
            </a>
          </dd>
          <dt>{translateUi("Encontrou um bug?")}</dt>
          <dd>
            <a
              href="#"
              onClick={(e) => (e.preventDefault(), void openLink(bugReportLink(version, system)))}
            >
              {translateUi("Enviar relato por e-mail")}
            </a>
          </dd>
          <dt>{translateUi("Feito por")}</dt>
          <dd>{kMakerName}</dd>
        </dl>
      </div>
    </DialogFrame>
  );
}

/** What the what-is-new dialog shows for a last seen and a current version. */
export function whatsNewReleases(
  lang: "pt" | "en",
  from: string | null,
  to: string,
): { releases: ReleaseEntry[]; notesLang: "pt" | "en" } {
  const en = lang === "en" ? releasesBetween(parseReleases(kReleaseNotesEn), from, to) : [];
  if (en.length > 0) return { releases: en, notesLang: "en" };
  return { releases: releasesBetween(parseReleases(kReleaseNotesPt), from, to), notesLang: "pt" };
}

export function WhatsNewDialog({ props, active, close }: DialogComponentProps) {
  const lang = useLanguageStore((s) => s.lang);
  const from = typeof props.from === "string" ? props.from : null;
  const to = typeof props.to === "string" ? props.to : kFrontEndVersion;
  const { releases, notesLang } = whatsNewReleases(lang, from, to);
  return (
    <DialogFrame
      title={translateUi("Novidades do Pallwyn {versao}", { versao: to })}
      width={620}
      active={active}
      onClose={close}
      id="whatsnew-dialog"
      footer={
        <button type="button" className="primary" onClick={close}>
          {translateUi("Entendi")}
        </button>
      }
    >
      {from && (
        <p>
          {translateUi("O Pallwyn foi atualizado da versão {de} para a {para}.", {
            de: from,
            para: to,
          })}
        </p>
      )}
      {notesLang !== lang && (
        <p className="muted">{translateUi("As notas de versão são escritas em português.")}</p>
      )}
      {releases.length === 0 && <p>{translateUi("Nenhuma nota para esta versão.")}</p>}
      {releases.map((r) => (
        <section key={r.version}>
          {releases.length > 1 && <h3>{r.date ? `${r.version} — ${r.date}` : r.version}</h3>}
          <NoteText body={r.body} />
        </section>
      ))}
    </DialogFrame>
  );
}

export function UpdateDialog() {
  const lang = useLanguageStore((s) => s.lang);
  const u = useUpdateStore();
  if (!u.offer) return null;
  const offer = u.offer;
  const notes = offer.notes ? notesForLanguage(offer.notes, lang) : "";
  const percent = progressPercent(u.done, u.total);
  const busy = u.phase === "downloading" || u.phase === "installing";
  const footer =
    u.phase === "installing" ? undefined : u.phase === "downloading" ? (
      <button type="button" onClick={() => u.cancel()}>
        {translateUi("Cancelar")}
      </button>
    ) : (
      <>
        <button
          type="button"
          onClick={() => {
            writeStored(kSkipKey, offer.version);
            u.dismiss();
          }}
        >
          {translateUi("Pular esta versão")}
        </button>
        <button type="button" onClick={() => u.dismiss()}>
          {translateUi("Depois")}
        </button>
        {u.selfInstall ? (
          <button type="button" className="primary" onClick={() => void u.install()}>
            {translateUi("Atualizar agora")}
          </button>
        ) : (
          <button
            type="button"
            className="primary"
            onClick={() => {
              void openLink(downloadPage(lang));
              u.dismiss();
            }}
          >
            {translateUi("Baixar no site")}
          </button>
        )}
      </>
    );
  return (
    <DialogFrame
      title={translateUi("Atualização disponível")}
      width={520}
      onClose={() => (busy ? u.phase === "downloading" && u.cancel() : u.dismiss())}
      id="update-dialog"
      footer={footer}
    >
      <p>
        {translateUi("O Pallwyn {nova} está disponível (você usa a {atual}).", {
          nova: offer.version,
          atual: offer.currentVersion,
        })}
      </p>
      {notes && <NoteText body={notes} />}
      {!u.selfInstall && (
        <p className="muted">
          {translateUi(
            "Esta cópia não se atualiza sozinha (versão portátil ou pacote .deb): baixe a versão nova no site.",
          )}
        </p>
      )}
      {u.phase === "downloading" && (
        <div className="progress-block">
          <div>
            {u.total
              ? translateUi("Baixando… {feito} de {total}", {
                  feito: readableSize(u.done, locale(lang)),
                  total: readableSize(u.total, locale(lang)),
                })
              : translateUi("Baixando…")}
          </div>
          <div className="progress">
            <div className="progress-bar" style={{ width: `${percent ?? 0}%` }} />
          </div>
        </div>
      )}
      {u.phase === "installing" && (
        <p>{translateUi("Instalando… o Pallwyn vai reiniciar sozinho.")}</p>
      )}
      {u.phase === "error" && (
        <p className="error-line">
          {translateUi("A atualização falhou: {erro}", { erro: u.error ?? "" })}
        </p>
      )}
    </DialogFrame>
  );
}
