#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/net/http.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/test_fixtures.hpp"
#include "testing/data_dir.hpp"
#include "testing/fake_clock.hpp"

namespace hallix {
namespace {

namespace fs = std::filesystem;
using fixtures::error_of;
using testing_support::HttpServer;

// A whole number of seconds, so the casts to int64 below lose nothing and the one-second boundary
// stays exact.
constexpr double kNow = 1.7e9;
// The one file name expected for AAPL, whatever case or padding the caller's symbol has.
const char* const kAaplFile = "1eb44d625271a4eb75016f276d13783617c012685cb598f20ae93249164c0121.img";

// Only the eight signature bytes are real. image_type looks no further for a PNG, so the padding
// gives an image of an exact size; a size below 8 would cut the signature itself.
std::string png(std::size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(size, 'p');
  return bytes;
}

// A failed ASSERT here marks the test as failed but returns only from this helper, so the calling
// test runs on.
void set_mtime(const fs::path& file, std::int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Images over TLS on 127.0.0.1, search over plain loopback, the data directory in a
// temporary folder.
class HallixLogo : public ::testing::Test {
 protected:
  void SetUp() override {
    common::http::set_ca_file(images.ca_file());
    // A search keeps a logo address only if its host equals this one, so it must be set before the
    // first search of a test.
    set_logo_host("127.0.0.1");
  }
  void TearDown() override {
    set_logo_host(std::string(DEFAULT_LOGO_HOST));
    common::http::set_ca_file("");
  }

  // The search lists `path` on the image server as the symbol's logo.
  void list_logo(const std::string& symbol, const std::string& path) {
    services.serve_search(Json::array(
        {{{"symbol", symbol}, {"quoteType", "EQUITY"}, {"logoUrl", images.base_url() + path}}}));
  }
  fs::path cache_file() const { return data_dir / "symbol-logos" / kAaplFile; }

  HttpServer images{HttpServer::Mode::kHttps};
  fixtures::Services services;
  testing_support::ScopedFakeClock clock{kNow};
  testing_support::ScopedDataDir scoped_dir{"ostrevane-logo"};
  // Read from scoped_dir while the fixture is built, so it has to be declared after it.
  const fs::path data_dir = scoped_dir.path();
};

TEST_F(HallixLogo, DownloadsOnceThenServesFromDisk) {
  images.reply("/aapl.png", testing_support::text_reply(png(100), 200, "image/png"));
  list_logo("AAPL", "/aapl.png");
  Image first = logo({{"symbol", "AAPL"}});
  EXPECT_EQ(first.type, "image/png");
  EXPECT_EQ(first.bytes, png(100));
  ASSERT_TRUE(fs::is_regular_file(cache_file()));
  // rfind from position 0 can match only at the front, which makes this a prefix check.
  EXPECT_EQ(images.requests().at(0).headers["User-Agent"].rfind("Mozilla/5.0", 0), 0u);

  // Lower case shares the file; no network is needed.
  images.reply("/aapl.png", testing_support::text_reply("gone", 500));
  EXPECT_EQ(logo({{"symbol", " aapl "}}).bytes, png(100));
  // One download and one search for two calls: the stored file answered before either was tried.
  EXPECT_EQ(images.count("/aapl.png"), 1u);
  EXPECT_EQ(services.searches(), 1u);
  for (const auto& e : fs::directory_iterator(data_dir / "symbol-logos")) {
    EXPECT_EQ(e.path().filename(), kAaplFile);  // no temporary left behind
  }
}

// The age is the clock's time minus the file's modification time. At 2591999 seconds the file is
// still used; at 2592000, which is 30 * 86400, it is fetched again.
TEST_F(HallixLogo, ThirtyDaysOldIsDownloadedAgain) {
  images.reply("/aapl.png", testing_support::text_reply(png(10), 200, "image/png"));
  list_logo("AAPL", "/aapl.png");
  logo({{"symbol", "AAPL"}});
  set_mtime(cache_file(), static_cast<std::int64_t>(kNow) - 2591999);
  logo({{"symbol", "AAPL"}});
  EXPECT_EQ(images.count("/aapl.png"), 1u);
  set_mtime(cache_file(), static_cast<std::int64_t>(kNow) - 2592000);
  logo({{"symbol", "AAPL"}});
  EXPECT_EQ(images.count("/aapl.png"), 2u);
}

// The limit is inclusive: 300000 bytes are served and stored, 300001 are refused and leave no
// file.
TEST_F(HallixLogo, ImageSizeLimit) {
  images.reply("/exact.png", testing_support::text_reply(png(300000), 200, "image/png"));
  images.reply("/over.png", testing_support::text_reply(png(300001), 200, "image/png"));
  list_logo("AAPL", "/exact.png");
  EXPECT_EQ(logo({{"symbol", "AAPL"}}).bytes.size(), 300000u);
  EXPECT_TRUE(fs::exists(cache_file()));
  list_logo("MSFT", "/over.png");
  EXPECT_EQ(error_of([] { logo({{"symbol", "MSFT"}}); }), "Logo exceeds image limit");
  EXPECT_EQ(fs::directory_iterator(data_dir / "symbol-logos")->path().filename(), kAaplFile);
}

// image_type knows PNG, JPEG and WebP by their leading bytes, so a GIF is refused even under an
// image content type, and so is an error page sent with status 200.
TEST_F(HallixLogo, OnlyImagesAreServed) {
  images.reply("/a.gif", testing_support::text_reply("GIF89a....", 200, "image/gif"));
  images.reply("/err.html", testing_support::text_reply("<html>error</html>", 200, "text/html"));
  list_logo("AAPL", "/a.gif");
  EXPECT_EQ(error_of([] { logo({{"symbol", "AAPL"}}); }), "Logo source did not return an image");
  list_logo("MSFT", "/err.html");
  EXPECT_EQ(error_of([] { logo({{"symbol", "MSFT"}}); }), "Logo source did not return an image");
  // Not even the folder exists, so the bytes are checked before anything is written to disk.
  EXPECT_FALSE(fs::exists(data_dir / "symbol-logos"));
}

TEST_F(HallixLogo, AFreshFileThatIsNoImageIsReplaced) {
  fs::create_directories(cache_file().parent_path());
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // logo() looks for it.
  std::ofstream(cache_file()) << "<html>not an image</html>";
  images.reply("/aapl.png", testing_support::text_reply(png(20), 200, "image/png"));
  list_logo("AAPL", "/aapl.png");
  EXPECT_EQ(logo({{"symbol", "AAPL"}}).bytes, png(20));
  // This call reads the replacement from disk, hence one download for both calls.
  EXPECT_EQ(logo({{"symbol", "AAPL"}}).bytes, png(20));
  EXPECT_EQ(images.count("/aapl.png"), 1u);
}

// A redirect is followed only while it stays on https and on the accepted host. The relative one
// resolves to the same server and passes.
TEST_F(HallixLogo, RedirectsAreCheckedBeforeEachHop) {
  HttpServer plain;
  plain.reply("/x.png", testing_support::text_reply(png(10), 200, "image/png"));
  images.reply("/same.png", testing_support::redirect_reply("/final.png"));
  images.reply("/final.png", testing_support::text_reply(png(30), 200, "image/png"));
  images.reply("/to-http.png", testing_support::redirect_reply(plain.base_url() + "/x.png"));
  images.reply("/to-other-host.png",
               testing_support::redirect_reply(images.base_url_as("localhost") + "/final.png"));

  list_logo("AAPL", "/same.png");
  EXPECT_EQ(logo({{"symbol", "AAPL"}}).bytes, png(30));
  list_logo("MSFT", "/to-http.png");
  EXPECT_EQ(error_of([] { logo({{"symbol", "MSFT"}}); }), "Unexpected logo redirect");
  // No request arrived, so the target is refused before the hop and not after its answer.
  EXPECT_EQ(plain.count("/x.png"), 0u);
  list_logo("GOOG", "/to-other-host.png");
  EXPECT_EQ(error_of([] { logo({{"symbol", "GOOG"}}); }), "Unexpected logo redirect");
  // The single hit comes from /same.png. The localhost address leads to this same server, so
  // following it would have made the count 2.
  EXPECT_EQ(images.count("/final.png"), 1u);
}

// The row has no logoUrl, so the search itself succeeds and the missing logo is what is
// remembered. At 3599 seconds the ten-minute search cache has long run out, so an unchanged search
// count can only come from the remembered miss; at 3600 the symbol is searched again.
TEST_F(HallixLogo, AMissIsRememberedForAnHour) {
  services.serve_search(Json::array({{{"symbol", "NOLOGO"}, {"quoteType", "EQUITY"}}}));
  const std::string no_logo = "No provider logo for this instrument";
  EXPECT_EQ(error_of([] { logo({{"symbol", "NOLOGO"}}); }), no_logo);
  clock.clock().advance(3599);
  EXPECT_EQ(error_of([] { logo({{"symbol", "NOLOGO"}}); }), no_logo);
  EXPECT_EQ(services.searches(), 1u);
  clock.clock().advance(1);
  EXPECT_EQ(error_of([] { logo({{"symbol", "NOLOGO"}}); }), no_logo);
  EXPECT_EQ(services.searches(), 2u);
}

// If a failed search or download were stored as a miss, the next call would repeat the sentence
// about no provider logo instead of trying again.
TEST_F(HallixLogo, FailuresOfSearchOrDownloadAreNotMisses) {
  services.chart.server.reply(fixtures::kSearchPath, testing_support::json_reply("{}", 503));
  EXPECT_EQ(error_of([] { logo({{"symbol", "AAPL"}}); }),
            "Stock search did not work just now (HTTP 503). Try again in a moment.");
  images.reply("/aapl.png", testing_support::text_reply("missing", 404));
  list_logo("AAPL", "/aapl.png");
  EXPECT_EQ(error_of([] { logo({{"symbol", "AAPL"}}); }), "Logo download failed (HTTP 404).");
  // One failed search and one good one: the 503 left nothing in the search cache.
  EXPECT_EQ(services.searches(), 2u);
  images.reply("/aapl.png", testing_support::text_reply(png(10), 200, "image/png"));
  EXPECT_EQ(logo({{"symbol", "AAPL"}}).type, "image/png");
  EXPECT_EQ(services.searches(), 2u);  // the address was known from the last search
}

TEST_F(HallixLogo, TlsIsVerified) {
  images.reply("/aapl.png", testing_support::text_reply(png(10), 200, "image/png"));
  list_logo("AAPL", "/aapl.png");
  common::http::set_ca_file("");
  // Compares only up to the opening bracket, which leaves the wording of the cause free.
  EXPECT_EQ(error_of([] { logo({{"symbol", "AAPL"}}); }).rfind("Could not reach 127.0.0.1 (", 0), 0u);
}

// With a plain file in the folder's place nothing can be stored, so the image is still returned
// but each of the two calls costs a download.
TEST_F(HallixLogo, UnwritableCacheStillServesTheImage) {
  std::ofstream(data_dir / "symbol-logos") << "a file where the folder should be";
  images.reply("/aapl.png", testing_support::text_reply(png(10), 200, "image/png"));
  list_logo("AAPL", "/aapl.png");
  EXPECT_EQ(logo({{"symbol", "AAPL"}}).bytes, png(10));
  EXPECT_EQ(logo({{"symbol", "aapl"}}).bytes, png(10));
  EXPECT_EQ(images.count("/aapl.png"), 2u);
}

}  // namespace
}  // namespace hallix
