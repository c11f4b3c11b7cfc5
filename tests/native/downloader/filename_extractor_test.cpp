/*
 * Checks how a download's file name is worked out from its address. A usable "file" query
 * parameter settles it without a request; otherwise the Content-Disposition header is tried, then
 * the last segment of the path. Each answer pairs the name with whether one was found, and a
 * loopback server supplies the replies and records the requests.
 */
#include "native/utils/filename_extractor.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_http_server.h"

namespace corvane::native::utils {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;

using Answer = std::pair<std::string, bool>;
// The flag matters as much as the name: "/dl?file=" answers an empty name with true, which is not
// equal to this.
const Answer kNotFound{"", false};

TEST(FilenameFromUrl, TheFileParameterNeedsNoRequest) {
  LoopbackHttpServer server;
  // The first "file" pair wins, its plus signs and percent escapes are decoded, and an empty pair
  // between two ampersands is skipped.
  const std::pair<std::string, Answer> cases[] = {
      {"/dl?file=song%20one.mp3", {"song one.mp3", true}},
      {"/dl?x=1&&file=a+b.flac&file=second", {"a b.flac", true}},
      {"/dl?file=", {"", true}},
      {"/dl?file", {"", true}},
  };
  for (const auto& [path, answer] : cases) {
    EXPECT_EQ(get_filename_from_url(server.url(path)), answer) << path;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(FilenameFromUrl, ContentDispositionThenThePath) {
  std::string disposition;
  int status = 200;
  // The handler reads both variables by reference, so each case must set them before it asks.
  LoopbackHttpServer server([&](const RecordedRequest&) {
    CannedResponse r;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Not Found";
    if (!disposition.empty()) r.headers = {{"Content-Disposition", disposition}};
    return r;
  });
  struct Case {
    std::string disposition;
    std::string path;
    Answer answer;
  };
  // A quoted name with a slash or backslash, or "..", is passed over for the next candidate.
  // Neither "filename*=" nor spaces around "=" are matched. Names from the path keep their
  // escapes, so "a%20b.mp3" stays as it is.
  const Case cases[] = {
      {"attachment; filename=\"track.flac\"", "/x/y.mp3", {"track.flac", true}},
      {"inline; FILENAME='a.ogg'", "/y.mp3", {"a.ogg", true}},
      {"attachment; filename=\"../up.mp3\"; filename=ok.mp3", "/y.mp3", {"ok.mp3", true}},
      {"attachment; filename=\"a\\b.mp3\"", "/y.mp3", {"y.mp3", true}},
      {"attachment; filename*=UTF-8''x.mp3", "/dir/a%20b.mp3", {"a%20b.mp3", true}},
      {"attachment; filename = spaced.mp3", "/z.mp3", {"z.mp3", true}},
      {"attachment; filename=\"..\"", "/z.mp3", {"z.mp3", true}},
      {"", "/dir/", kNotFound},
      {"", "/a/b/..", kNotFound},
      {"", "/a/b/%2e%2e/c.mp3", {"c.mp3", true}},
      {"", "/caf\xc3\xa9.mp3", {"caf%C3%A9.mp3", true}},
  };
  for (const Case& c : cases) {
    disposition = c.disposition;
    EXPECT_EQ(get_filename_from_url(server.url(c.path)), c.answer) << c.disposition << c.path;
  }
  EXPECT_EQ(server.requests().back().method, "HEAD");
  // An error status rules out the header and the path alike, although both hold a usable name
  // here.
  status = 404;
  disposition = "attachment; filename=x.mp3";
  EXPECT_EQ(get_filename_from_url(server.url("/good.mp3")), kNotFound);
}

TEST(FilenameFromUrl, UnusableAddresses) {
  LoopbackHttpServer server;
  for (const std::string& url :
       {std::string("not a url"), std::string("http://"), std::string("mailto:a@b?file=x.mp3")}) {
    EXPECT_EQ(get_filename_from_url(url), kNotFound) << url;
  }
  // A file parameter that would leave its folder is passed over; the path decides.
  EXPECT_EQ(get_filename_from_url(server.url("/ok.mp3?file=..%2F..%2Fevil")),
            Answer("ok.mp3", true));
  EXPECT_EQ(get_filename_from_url(server.url("/ok.mp3?file=..")), Answer("ok.mp3", true));
  // Nothing listens on this port any more.
  std::string closed;
  {
    LoopbackHttpServer gone;
    closed = gone.url("/a.mp3");
  }
  EXPECT_EQ(get_filename_from_url(closed), kNotFound);
}

TEST(FilenameFromUrl, FormPairs) {
  EXPECT_EQ(parse_form_pairs("a=1&b=%41+c&&=e&d"),
            (std::vector<std::pair<std::string, std::string>>{
                {"a", "1"}, {"b", "A c"}, {"", "e"}, {"d", ""}}));
  // Malformed or cut-off escapes stay as literal text.
  EXPECT_EQ(parse_form_pairs("x=%zz%4"),
            (std::vector<std::pair<std::string, std::string>>{{"x", "%zz%4"}}));
}

}  // namespace
}  // namespace corvane::native::utils
