// What a tab says when its channel's connection did not open, so that it never stays silent.
import { translateUi } from "../i18n/translate";
import type { ChannelFailure } from "./channel";

export type { ChannelFailure } from "./channel";

export function channelFailureText(failure: ChannelFailure): string {
  if (failure.atLimit)
    return translateUi(
      "a janela já tem {n} conexões de dados abertas, o máximo que o WebKit abre; feche outras abas e tente de novo",
      { n: failure.open ?? failure.limit ?? 0 },
    );
  return translateUi("o canal de dados desta aba não abriu depois de {n} tentativas", {
    n: failure.tries ?? 1,
  });
}
