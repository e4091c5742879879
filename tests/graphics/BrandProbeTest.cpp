#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakes/FakeBrandSite.hpp"
#include "kestrane/graphics/BrandProbe.hpp"
#include "kestrane/platform/WebPageFetch.hpp"
#include "pipeline/TestSupport.hpp"

using namespace kestrane;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(BrandProbe, ColourReadingAndRanking) {
  EXPECT_EQ(BrandProbe::normalizedURL(" pelu.example/x "), "https://pelu.example/x");
  EXPECT_EQ(BrandProbe::normalizedURL("HTTP://Pelu.example"), "http://Pelu.example/");
  EXPECT_FALSE(BrandProbe::normalizedURL(" \n"));
  // What the user reads is the host alone: no port, and never a user name or password.
  EXPECT_EQ(BrandProbe::siteHost("https://ann:s3cret@Pelu.example:8443/x?y"), "pelu.example");
  EXPECT_EQ(BrandProbe::siteHost(" pelu.example/x "), "pelu.example");
  EXPECT_FALSE(BrandProbe::siteHost(" \n"));

  EXPECT_EQ(BrandProbe::colorValues("#abcd #abc0 #aabbcc0f #aabbcc10 #12345 #FFF"),
            (Strings{"#aabbcc", "#aabbcc", "#ffffff"}));
  EXPECT_EQ(BrandProbe::colorValues("rgb(100%, 50%, 0%) rgb(255 0 0 / 50%) rgba(1,2,3,0.05) "
                                    "rgba(1,2,3,5%) rgb(256,0,0) rgb(1,2) rgb(1e999,0,0)"),
            (Strings{"#ff8000", "#ff0000"}));

  const auto hits = BrandProbe::colorHitsInCSS(".a { background-color: #123456; } :root { --brand-gray: #654321; }", 1);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], (BrandProbe::ColorHit{"#654321", 0.5, "--brand-gray"}));
  EXPECT_EQ(hits[1], (BrandProbe::ColorHit{"#123456", 3.0, "background-color"}));
  EXPECT_EQ(hits[2], (BrandProbe::ColorHit{"#123456", 1.0, "color"}));
  EXPECT_EQ(BrandProbe::colorHitsInHTML("<META name='theme-color' content=\"#FFF\"><meta content=#000 name=x>").size(),
            1u);

  // Equal totals rank by colour text, greater first; near duplicates of a chosen accent drop.
  const auto p = BrandProbe::rank({{"#00c853", 2, "a"},
                                   {"#d50000", 2, "b"},
                                   {"#1565c0", 9, "c"},
                                   {"#1e88e5", 5, "d"},
                                   {"#1976d2", 4, "e"},
                                   {"#000000", 1, "f"},
                                   {"#ffffff", 1, "g"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->accents, (Strings{"#1565c0", "#d50000", "#00c853"}));
  EXPECT_EQ(p->provenance.at("#d50000"), "b");
  EXPECT_EQ(p->colorsField("pelu.example"),
            "#1565c0, #d50000, #00c853, #000000 (dark), #ffffff (light) — read from pelu.example");
  const auto mono = BrandProbe::rank({{"#000000", 1, "x"}, {"#ffffff", 1, "y"}});
  EXPECT_TRUE(mono->accents.empty());
  EXPECT_EQ(mono->colorsField(std::nullopt), "#000000 (dark), #ffffff (light)");
  EXPECT_FALSE(BrandProbe::rank({{"#808080", 1, "x"}}));
}

class BrandSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "site");
    write("a.css", ":root { --brand-accent: #d84315; --gray-200: #eeeeee; }");
    write("b.css", ".btn { background: rgb(0, 170, 85); }");
    write("c.css", ".x { border-color: #8e24aa; }");
    write("d.css", ".never { fill: #00ffff; }");
    write("index.html",
          "<html><head><meta name=\"theme-color\" content=\"#1A73E8\">\n"
          "<meta name=\"theme-color\" media=\"(prefers-color-scheme: dark)\" content=\"#1a73e8\">\n"
          "<link rel=\"stylesheet\" href=\"a.css\"><link rel=\"stylesheet\" href=\"/a.css\">\n"
          "<link href=\"b.css\" rel=\"stylesheet\"><link rel=\"stylesheet\" href=\"c.css\">\n"
          "<link rel=\"stylesheet\" href=\"d.css\">\n"
          "<style>body { color: #111; background-color: #FFF; }</style></head></html>");
    site.emplace(dir / "site", dir / "server");
    write("unsafe.html",
          "<link rel=stylesheet href=\"file:///etc/passwd\">"
          "<link rel=stylesheet href=\"gopher://127.0.0.1:" +
              std::to_string(site->port()) +
              "/g.css\">"
              "<link rel=stylesheet href=\"http://10.255.255.1/x.css\">"
              "<link rel=stylesheet href=\"http://169.254.169.254/y.css\">"
              "<link rel=stylesheet href=\"http://[fd00::1]/z.css\">"
              "<link rel=stylesheet href=\"a.css\">");
  }
  void TearDown() override { site.reset(); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / "site" / name, std::ios::binary) << text;
  }

  test::TempDir temp;
  const fs::path dir = temp.path();
  std::optional<test::FakeBrandSite> site;
};

TEST_F(BrandSiteTest, PaletteOfAFixturePageReadsAtMostThreeStylesheets) {
  const auto p = BrandProbe::palette(site->url("/"), 5, 3, BrandProbe::networkFetcher(true));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->accents, (Strings{"#1a73e8", "#d84315", "#00aa55", "#8e24aa"}));
  EXPECT_EQ(p->ink, "#111111");
  EXPECT_EQ(p->paper, "#ffffff");
  EXPECT_EQ(p->provenance.at("#1a73e8"), "theme-color");
  EXPECT_EQ(p->provenance.at("#d84315"), "--brand-accent");
  EXPECT_EQ(p->provenance.at("#8e24aa"), "border-color");
  EXPECT_EQ(site->requests(), (Strings{"/", "/a.css", "/b.css", "/c.css"}));

  site->clearLog();
  EXPECT_FALSE(BrandProbe::palette(site->url("/missing.html"), 5, 3, BrandProbe::networkFetcher(true)));
  EXPECT_EQ(site->requests(), Strings{"/missing.html"});
}

TEST_F(BrandSiteTest, NoRequestForOtherSchemesOrPrivateTargets) {
  // Even with loopback stylesheets allowed, private, link-local and other schemes stay refused.
  BrandProbe::palette(site->url("/unsafe.html"), 5, 10, BrandProbe::networkFetcher(true));
  EXPECT_EQ(site->requests(), (Strings{"/unsafe.html", "/a.css"}));
  site->clearLog();
  // Without the test switch a stylesheet on this computer is refused as well.
  BrandProbe::palette(site->url("/unsafe.html"), 5, 10, BrandProbe::networkFetcher(false));
  EXPECT_EQ(site->requests(), Strings{"/unsafe.html"});

  site->clearLog();
  WebPageFetch::Options options;
  options.refusePrivateAddresses = false;
  const std::string gopher = "gopher://127.0.0.1:" + std::to_string(site->port()) + "/x";
  EXPECT_FALSE(WebPageFetch::get(site->url("/redirect?to=" + gopher), options));
  EXPECT_FALSE(WebPageFetch::get(site->url("/redirect?to=file:///etc/passwd"), options));
  EXPECT_FALSE(WebPageFetch::get(gopher, options));
  EXPECT_EQ(WebPageFetch::get(site->url("/redirect?to=/b.css"), options), ".btn { background: rgb(0, 170, 85); }");
  EXPECT_FALSE(WebPageFetch::get(site->url("/loop"), options));
  const Strings log = site->requests();
  EXPECT_EQ(std::count(log.begin(), log.end(), "/loop"), 1 + options.maxRedirects);
  EXPECT_EQ(log.size(), 4u + 1 + options.maxRedirects);
}

TEST_F(BrandSiteTest, APageIsCutAtFourMebibytes) {
  std::string big = "<meta name=\"theme-color\" content=\"#1a73e8\">";
  big.resize(std::size_t{9} << 19, 'x');  // 4.5 MiB
  big += "<meta name=\"theme-color\" content=\"#8e24aa\">";
  big.resize(std::size_t{5} << 20, 'y');
  write("big.html", big);
  WebPageFetch::Options options;
  options.refusePrivateAddresses = false;
  const auto body = WebPageFetch::get(site->url("/big.html"), options);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), std::size_t{4} << 20);
  const auto p = BrandProbe::palette(site->url("/big.html"), 5, 3, BrandProbe::networkFetcher(true));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->accents, Strings{"#1a73e8"});
}
