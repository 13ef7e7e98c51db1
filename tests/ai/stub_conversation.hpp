#pragma once
// A conversation of a while in the assistant's panel, held with the provider stub through the
// panel's own box: each question answered with formatted text (a heading, a list, a code block,
// bold and inline code), so the panel shows what a user has above the box when typing the next.
#include <string>

#include "ai/provider_stub.hpp"
#include "harness/page.hpp"
#include "json/json.hpp"

namespace pallwyn::test {

// The stub's answer to every question: a chat completion of formatted text.
inline std::string formatted_answer() {
  std::string text = "## Diagnóstico\n\nO servidor **web-01** está respondendo, mas:\n\n";
  for (int i = 1; i <= 6; ++i)
    text += "- o disco `/dev/sda" + std::to_string(i) + "` está com **" + std::to_string(60 + i) +
            "%** de uso\n";
  text +=
      "\nPara ver os maiores arquivos:\n\n```\ndu -xh /var | sort -h | tail -20\n```\n\n"
      "Depois confira `journalctl -p err -b` e me diga o que aparece.";
  return Json{{"choices", Json::array({{{"finish_reason", "stop"},
                                        {"message", {{"role", "assistant"}, {"content", text}}}}})}}
      .dump();
}

// `exchanges` questions asked and answered in the open assistant's panel. The AI settings must
// point at `stub` (".../v1") with the notice accepted.
inline Outcome<void> hold_conversation(Page& page, ProviderStub& stub, int exchanges) {
  stub.set_reply({200, "application/json", formatted_answer()});
  if (auto w = page.wait_for("#ai-input"); !w) return w;
  for (int i = 0; i < exchanges; ++i) {
    const std::string question = "Verifique o servidor web-" + std::to_string(i) +
                                 ": há erros de disco, memória ou rede nas últimas horas?";
    if (auto v = page.set_value("#ai-input", question); !v) return v;
    if (auto c = page.js_click("#ai-send"); !c) return c;
    if (auto w = page.wait_true("document.querySelectorAll('.ai-assistant').length >= " +
                                std::to_string(i + 1) + " && !!document.getElementById('ai-send')");
        !w)
      return w;
  }
  return {};
}

}  // namespace pallwyn::test
