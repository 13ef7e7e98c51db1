// The updater against a real HTTPS server on 127.0.0.1 (Python's http.server with a
// certificate made here), with keys made here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "harness/temp_dir.hpp"
#include "updater/https_stub.hpp"
#include "updater/signing.hpp"
#include "updater/updater.hpp"

namespace pallwyn::updater {
namespace {

namespace fs = std::filesystem;
using test::HttpsStub;
using test::SigningKey;

std::string text_of(const AppError& e) { return display_app_error(e); }

class UpdaterPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::create_directories(temp_ / "install"));
    target_ = temp_ / "install" / "Pallwyn.AppImage";
    pallwyn::test::write_file(target_, "old program");
  }

  // Publishes a release of `package` (signed by `signer`) under /manifest.json.
  void publish(std::string_view version, const std::string& package,
               const SigningKey* package_signer = nullptr, std::uint64_t size = 0) {
    stub_.put("pkg.AppImage", package);
    const auto& signer = package_signer ? *package_signer : key_;
    const auto release = test::release_json(version, stub_.url("/pkg.AppImage"),
                                            size ? size : package.size(), signer.sign(package));
    stub_.put("manifest.json", test::manifest(key_, release.dump()));
  }

  UpdateSource source(std::string_view path = "/manifest.json") const {
    return {stub_.url(path), key_.public_base64(), stub_.options()};
  }

  // Files other than the target left in the install folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(target_.parent_path())) {
      if (e.path() != target_) out.push_back(e.path().filename().string());
    }
    return out;
  }

  pallwyn::test::TempDir temp_;
  HttpsStub stub_{temp_.path()};
  SigningKey key_;
  fs::path target_;
};

TEST_F(UpdaterPeer, OffersOnlyANewerSignedRelease) {
  publish("0.17.0", "new program");
  auto found = check(source(), "0.16.0");
  ASSERT_TRUE(found) << text_of(found.error());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.17.0");
  EXPECT_EQ(offer_json(**found, "0.16.0"), (Json{{"version", "0.17.0"},
                                                 {"currentVersion", "0.16.0"},
                                                 {"date", "2027-01-10"},
                                                 {"notes", "## [0.17.0]\n- novidade"}}));

  for (const char* current : {"0.17.0", "0.17.0-dev", "1.0.0"}) {
    auto none = check(source(), current);
    ASSERT_TRUE(none) << text_of(none.error());
    EXPECT_FALSE(none->has_value()) << current;
  }
}

TEST_F(UpdaterPeer, RefusesRedirectsUntrustedServersAndOtherKeys) {
  publish("0.17.0", "new program");
  auto moved = check(source("/moved"), "0.16.0");
  ASSERT_FALSE(moved);
  EXPECT_NE(text_of(moved.error()).find("o servidor respondeu 302"), std::string::npos)
      << text_of(moved.error());

  auto missing = check(source("/absent.json"), "0.16.0");
  ASSERT_FALSE(missing);
  EXPECT_NE(text_of(missing.error()).find("o servidor respondeu 404"), std::string::npos);

  UpdateSource untrusted = source();
  untrusted.http.ca_file.clear();  // the system's anchors do not know the test certificate
  auto refused = check(untrusted, "0.16.0");
  ASSERT_FALSE(refused);
  EXPECT_NE(text_of(refused.error()).find("falha ao baixar"), std::string::npos)
      << text_of(refused.error());

  UpdateSource other_key = source();
  other_key.public_key = SigningKey().public_base64();
  auto forged = check(other_key, "0.16.0");
  ASSERT_FALSE(forged);
  EXPECT_EQ(text_of(forged.error()), "a assinatura do manifesto de atualização não confere");

  UpdateSource small = source();
  small.http.max_bytes = 16;
  auto large = check(small, "0.16.0");
  ASSERT_FALSE(large);
  EXPECT_NE(text_of(large.error()).find("resposta grande demais"), std::string::npos);
}

TEST_F(UpdaterPeer, InstallsAVerifiedPackageWithProgress) {
  const std::string package(300'000, 'p');
  publish("0.17.0", package);
  std::uint64_t last_done = 0;
  std::optional<std::uint64_t> last_total;
  auto done = update_to(source(), "0.17.0", target_,
                        [&](std::uint64_t d, std::optional<std::uint64_t> t) {
                          EXPECT_GE(d, last_done);
                          last_done = d;
                          if (t) last_total = t;
                        },
                        {});
  ASSERT_TRUE(done) << text_of(done.error());
  EXPECT_EQ(pallwyn::test::read_file(target_), package);
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(last_done, package.size());
  EXPECT_EQ(last_total, package.size());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdaterPeer, NeverInstallsAPackageThatFailsItsChecks) {
  const SigningKey stranger;
  struct Case {
    const char* name;
    std::function<void()> publish;
    std::string version;
    std::string part;
  } cases[] = {
      {"signed by another key", [&] { publish("0.17.0", "evil", &stranger); }, "0.17.0",
       "a assinatura do pacote de atualização não confere"},
      {"longer than announced", [&] { publish("0.17.0", "new program", nullptr, 4); }, "0.17.0",
       "resposta grande demais"},
      {"shorter than announced", [&] { publish("0.17.0", "new program", nullptr, 400); }, "0.17.0",
       "o pacote baixado tem 11 bytes; o manifesto anuncia 400"},
      {"not the version accepted", [&] { publish("0.18.0", "new program"); }, "0.17.0",
       "o manifesto agora anuncia a versão 0.18.0, não a 0.17.0"},
  };
  for (const auto& c : cases) {
    c.publish();
    auto r = update_to(source(), c.version, target_, {}, {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(text_of(r.error()).find(c.part), std::string::npos)
        << c.name << " → " << text_of(r.error());
    EXPECT_EQ(pallwyn::test::read_file(target_), "old program") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

TEST_F(UpdaterPeer, CancelStopsTheDownloadAndLeavesNothing) {
  publish("0.17.0", std::string(2'000'000, 'p'));
  std::stop_source stop;
  auto r = update_to(
      source(), "0.17.0", target_,
      [&](std::uint64_t done, std::optional<std::uint64_t>) {
        if (done > 0) stop.request_stop();
      },
      stop.get_token());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<AppError::Cancelled>()) << text_of(r.error());
  EXPECT_EQ(pallwyn::test::read_file(target_), "old program");
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace pallwyn::updater
