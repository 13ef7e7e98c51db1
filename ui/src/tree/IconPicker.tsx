// The icon, colour and own-image picker of projects, folders and connections.
import { memo, useMemo, useState } from "react";
import { ColorField } from "../components/ColorField";
import { useLanguageStore } from "../i18n/languageStore";
import { translateUi } from "../i18n/translate";
import { readImageFile } from "../ipc/commands";
import { useCommandsAvailable } from "../ipc/availableStore";
import { errorText, kMissingCommandText } from "../ipc/invoke";
import { shell } from "../ipc/shell";
import { useWorkspaceStore } from "../workspace/workspaceStore";
import { NodeIcon, kIconNames, kPalette } from "../components/icons";

export interface IconChoice {
  icon?: string;
  color?: string;
  iconImage?: string;
}

/** Draws the image centred into a 64×64 PNG. */
export function scaleIcon(dataUrl: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = 64;
      canvas.height = 64;
      const ctx = canvas.getContext("2d");
      if (!ctx) return reject(new Error(translateUi("canvas indisponível")));
      const w = img.naturalWidth || img.width || 64;
      const h = img.naturalHeight || img.height || 64;
      const k = Math.min(64 / w, 64 / h);
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = "high";
      ctx.drawImage(img, (64 - w * k) / 2, (64 - h * k) / 2, w * k, h * k);
      resolve(canvas.toDataURL("image/png"));
    };
    img.onerror = () => reject(new Error(translateUi("não foi possível abrir a imagem")));
    img.src = dataUrl;
  });
}

function usedImages(doc: unknown): string[] {
  const out = new Set<string>();
  const walk = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(walk);
    else if (v && typeof v === "object") {
      const o = v as Record<string, unknown>;
      if (typeof o.iconImage === "string" && o.iconImage) out.add(o.iconImage);
      for (const k of ["projects", "nodes", "children"]) if (k in o) walk(o[k]);
    }
  };
  walk(doc);
  return [...out];
}

export const IconPicker = memo(function IconPicker({
  value,
  fallback,
  onChange,
}: {
  value: IconChoice;
  fallback: string;
  onChange(v: IconChoice): void;
}) {
  // Drawn again when the language changes: its props alone would not say so.
  useLanguageStore((s) => s.lang);
  const canReadImages = useCommandsAvailable("read_image_file");
  const workspace = useWorkspaceStore((s) => s.workspace);
  const images = useMemo(() => usedImages(workspace), [workspace]);
  const [error, setError] = useState<string | null>(null);
  const pickImage = async () => {
    setError(null);
    const paths = await shell
      .dialogOpen({
        title: translateUi("Escolher imagem para o ícone"),
        filters: [
          {
            name: translateUi("Imagens"),
            extensions: ["png", "jpg", "jpeg", "svg", "ico", "gif", "webp", "bmp"],
          },
        ],
      })
      .catch((e: unknown) => {
        setError(errorText(e));
        return null;
      });
    const path = paths?.[0];
    if (!path) return;
    try {
      const data = await readImageFile(path);
      onChange({ ...value, iconImage: await scaleIcon(String(data)) });
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="icon-picker">
      <div className="icon-grid">
        {kIconNames.map((name) => (
          <button
            key={name}
            type="button"
            className={`icon-cell${!value.iconImage && (value.icon ?? fallback) === name ? " selected" : ""}`}
            title={name}
            onClick={() => onChange({ ...value, icon: name, iconImage: undefined })}
          >
            <NodeIcon icon={name} fallback={fallback} color={value.color} />
          </button>
        ))}
      </div>
      <div className="row">
        <button
          type="button"
          disabled={!canReadImages}
          title={canReadImages ? undefined : translateUi(kMissingCommandText)}
          onClick={() => void pickImage()}
        >
          {translateUi("Imagem própria…")}
        </button>
        {images.map((img) => (
          <button
            key={img}
            type="button"
            className={`icon-cell${value.iconImage === img ? " selected" : ""}`}
            title={translateUi("Usar esta imagem")}
            onClick={() => onChange({ ...value, iconImage: img })}
          >
            <img src={img} width={16} height={16} alt="" />
          </button>
        ))}
        {value.iconImage && !images.includes(value.iconImage) && (
          <span className="icon-cell selected" title={translateUi("Imagem escolhida")}>
            <img src={value.iconImage} width={16} height={16} alt="" />
          </span>
        )}
        {value.iconImage && (
          <button type="button" onClick={() => onChange({ ...value, iconImage: undefined })}>
            {translateUi("Remover imagem (volta ao ícone)")}
          </button>
        )}
      </div>
      <div
        className="row swatches"
        title={value.iconImage ? translateUi("A cor vale para os ícones embutidos") : undefined}
      >
        <button
          type="button"
          className={`swatch${!value.color ? " selected" : ""}`}
          title={translateUi("Cor padrão")}
          onClick={() => onChange({ ...value, color: undefined })}
        >
          ∅
        </button>
        {kPalette.map((c) => (
          <button
            key={c}
            type="button"
            className={`swatch${value.color === c ? " selected" : ""}`}
            style={{ background: c }}
            title={c}
            onClick={() => onChange({ ...value, color: c })}
          />
        ))}
        <label className="swatch" title={translateUi("Cor personalizada")}>
          <ColorField
            value={value.color ?? "#c5c5c5"}
            onChange={(color) => onChange({ ...value, color })}
          />
        </label>
      </div>
      {error && <div className="form-error">{error}</div>}
    </div>
  );
});
