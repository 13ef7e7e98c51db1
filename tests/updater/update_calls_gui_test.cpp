// The update calls as the page makes them, through the real window and bridge.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/runtime.hpp"
#include "shell/shell_fixture.hpp"

namespace pallwyn::shell::test {
namespace {

TEST(ShellUpdateCalls, ReachTheUpdaterWithTheirArguments) {
  unsetenv("APPIMAGE");
  ShellRun run;
  run.app->runtime = std::make_shared<runtime::Runtime>(1, 2);
  run.page(R"(
    const key = 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=';
    const progress = new P.Channel(() => {});
    const install = await settle(P.invoke('shell:update_install',
        { manifestUrl: 'https://127.0.0.1:1/m.json', publicKey: key, version: '1.0.0',
          onProgress: progress }));
    const plain = await settle(P.invoke('shell:update_check',
        { manifestUrl: 'http://127.0.0.1:1/m.json', publicKey: key }));
    const missing = await settle(P.invoke('shell:update_check', { manifestUrl: 'https://x/' }));
    const cancel = await settle(P.invoke('shell:update_cancel'));
    await P.invoke('done', { install, plain, missing, cancel });
  )");
  ASSERT_EQ(run.run(), 0);
  run.app->runtime->shutdown();
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  EXPECT_EQ(run.done["install"]["err"], "a instalação automática só funciona na versão AppImage");
  EXPECT_EQ(run.done["plain"]["err"].get<std::string>().rfind(
                "endereço de atualização inválido (use https://)", 0),
            0u)
      << run.done["plain"];
  EXPECT_EQ(run.done["missing"]["err"],
            "invalid args `publicKey` for command `shell:update_check`: command "
            "shell:update_check missing required key publicKey");
  EXPECT_TRUE(run.done["cancel"].contains("ok")) << run.done["cancel"];
}

}  // namespace
}  // namespace pallwyn::shell::test
