// The maker's addresses. Placeholders under the reserved ".example" domain until the
// project has its own; nothing here is ever fetched by the program.

export const kMakerName = "Pallwyn";
export const kMakerSite = "https://pallwyn.example/";
export const kMakerContact = "contato@pallwyn.example";

export function downloadPage(lang: "pt" | "en"): string {
  return lang === "en" ? `${kMakerSite}en/download` : `${kMakerSite}download`;
}
