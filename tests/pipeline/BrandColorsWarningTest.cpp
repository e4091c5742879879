// The motion-graphics stage reads a brand's colours off its website when the brand gives none,
// and tells the user where they came from: the site's host as it should be read, never a port,
// a user name or a password written into the address. A stop does not wait for the site.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "fakes/FakeBrandSite.hpp"
#include "kestrane/model/Cancelled.hpp"
#include "kestrane/pipeline/Pipeline.hpp"
#include "pipeline/StoredSession.hpp"

namespace kestrane {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;
using ::testing::StartsWith;

struct BrandSite {
  test::StoredPackage stored;
  std::filesystem::path site = stored.root.path() / "site";
  std::optional<test::FakeBrandSite> server;

  BrandSite() {
    std::filesystem::create_directories(site);
    std::ofstream(site / "index.html") << "<html><head><meta name=\"theme-color\" "
                                          "content=\"#1A73E8\"></head><body></body></html>";
    server.emplace(site, stored.root.path() / "server");
  }

  // A re-cut that makes motion graphics for a brand whose website is `url`.
  Pipeline::RecutRequest request(const std::string& url) const {
    Pipeline::RecutRequest r;
    r.sessionURL = stored.sessionFile;
    r.settings = KestraneSession::read(stored.sessionFile).settings;
    r.settings.aiAdjudication = false;
    r.createMotionGraphics = true;
    BrandSpec brand;
    brand.name = "Pelu";
    brand.websiteURL = url;
    r.brandSpec = brand;
    r.services.aiBackend = [] { return std::shared_ptr<AIBackend>(); };
    return r;
  }
};

TEST(BrandColorsWarning, NamesTheBareHostOfTheSite) {
  const BrandSite brand;
  const auto& server = *brand.server;
  const Pipeline::Output out =
      Pipeline::recut(brand.request("http://ann:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/"));
  const std::string port = ":" + std::to_string(server.port());
  EXPECT_THAT(out.warnings, Contains(AllOf(StartsWith("Brand colors read from 127.0.0.1: #1a73e8"),
                                           EndsWith(" — read from 127.0.0.1. Type your own into the "
                                                    "brand's Colors field to override them."))));
  EXPECT_THAT(out.warnings, Not(Contains(HasSubstr("s3cret"))));
  EXPECT_THAT(out.warnings, Not(Contains(HasSubstr(port))));
  ASSERT_TRUE(out.session.brandSpec);
  EXPECT_THAT(out.session.brandSpec->colors, Optional(EndsWith(" — read from 127.0.0.1")));
}

TEST(BrandColorsWarning, AStopEndsTheJobWhileTheSiteIsSlow) {
  const BrandSite brand;
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const auto began = std::chrono::steady_clock::now();
  EXPECT_THROW(Pipeline::recut(brand.request(brand.server->url("/slow")), {}, stop.get_token()), Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kestrane
