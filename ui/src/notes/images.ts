// Images chosen or pasted into a page: checked, shrunk when large, turned into data URLs.
import { translateUi } from "../i18n/translate";

export const kMaxImageBytes = 26_214_400;
export const kKeepGifBytes = 3 * 1024 * 1024;
export const kKeepBytes = 1_572_864;
export const kMaxSide = 1600;

export class ImageError extends Error {}

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new ImageError(translateUi("Não foi possível ler a imagem.")));
    reader.readAsDataURL(blob);
  });
}

function decode(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new ImageError(translateUi("Não foi possível ler a imagem.")));
    img.src = url;
  });
}

/** The scale factor: the smaller of 1 and kMaxSide over the larger side. */
export const scaleFor = (w: number, h: number) => Math.min(1, kMaxSide / Math.max(w, h, 1));

/** The file as it will be stored. */
export async function imageDataUrl(file: File): Promise<string> {
  if (!file.type.startsWith("image/")) {
    throw new ImageError(translateUi("Não foi possível ler a imagem."));
  }
  if (file.size > kMaxImageBytes) {
    throw new ImageError(translateUi("A imagem é grande demais (máximo 25 MB)."));
  }
  const original = await readAsDataUrl(file);
  if ((file.type === "image/gif" && file.size <= kKeepGifBytes) || file.type === "image/svg+xml") {
    return original;
  }
  const img = await decode(original);
  const scale = scaleFor(img.naturalWidth, img.naturalHeight);
  if (scale === 1 && file.size <= kKeepBytes) return original;
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(img.naturalWidth * scale));
  canvas.height = Math.max(1, Math.round(img.naturalHeight * scale));
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new ImageError(translateUi("Não foi possível ler a imagem."));
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  const png = canvas.toDataURL("image/png");
  if (png.length <= kKeepBytes) return png;
  const jpeg = canvas.toDataURL("image/jpeg", 0.86);
  return jpeg.length < png.length ? jpeg : png;
}
