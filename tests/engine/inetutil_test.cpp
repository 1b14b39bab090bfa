/*
 * Tests the HTTP downloader and its helper functions against a local test server whose served
 * files, faults and request log the tests control. Each fixture test writes or ages a local file,
 * runs a THttpDownload through Fetch, then checks the file's content and modification time, the
 * parsed response headers, LastError and the requests the server logged. The tests change global
 * inet state (connected override, offline flag, CA file), and TearDown puts it back so later tests
 * start from the defaults. The last tests cover header parsing, Base64 and HTTP date conversion on
 * their own.
 */
#include "engine/InetUtil.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/cp932.h"
#include "platform/inet.h"
#include "support/testserver.h"
#include "support/testutil.h"

using qmtest::MTime;
using qmtest::ReadFile;
using qmtest::SetMTime;
using qmtest::TempDir;
using qmtest::TestServer;
using qmtest::WriteFile;

namespace {

constexpr long long kServerTime = 1780000000;  // 2026-05-28 UTC
// One day, 86400 seconds, before the server's time, so a local file carrying this time counts as
// older than the served copy.
constexpr long long kOlder = kServerTime - 86400;

std::string J(const char *utf8) { return cp932::FromUtf8(utf8); }

// Returns the index-th tab-separated field of a server log line; for example, Field("a\tb\tc", 1)
// skips one tab to p = 2 and takes the one character before the next tab, "b", while the last
// field runs to the line's end because find returns npos.
std::string Field(const std::string &line, int index) {
  std::size_t p = 0;
  for (int i = 0; i < index; ++i) p = line.find('\t', p) + 1;
  return line.substr(p, line.find('\t', p) - p);
}

struct HttpDownloadTest : ::testing::Test {
  TestServer server;
  TempDir dir;
  // Built from dir, which is declared before it, so dir already exists when this initializer runs.
  std::string local = dir.str() + "file.bin";
  std::string body = std::string(10000, 'x') + "end";

  // Every test starts with the body served under this path and the server time as its modification
  // time.
  void SetUp() override { server.Put("/d/file.bin", body, kServerTime); }
  void TearDown() override {
    inet::OverrideConnectedState(-1);
    inet::SetGlobalOffline(false);
    inet::UseCaFile("");
  }
  // Points the download at the test server's URL for path and at the local file, then runs it and
  // returns Execute's result.
  bool Fetch(THttpDownload &d, const std::string &path = "/d/file.bin") {
    d.SetUrl(server.Url(path));
    d.SetFileName(local);
    return d.Execute();
  }
};

}  // namespace

TEST_F(HttpDownloadTest, DownloadStoresBodyWithServerTimeAndStatusLine) {
  THttpDownload d;
  d.AdjustTimeStamp = true;
  ASSERT_TRUE(Fetch(d));
  EXPECT_EQ(d.LastError, 0u);
  EXPECT_EQ(ReadFile(local), body);
  EXPECT_EQ(MTime(local), kServerTime);
  EXPECT_EQ(d.ResponseHeaders.Values("StatusCode"), "200");
  EXPECT_EQ(d.ResponseHeaders.Values("StatusText"), "OK");
  // The version entry keeps a trailing blank, as ParseRawHeaders writes it.
  EXPECT_EQ(d.ResponseHeaders.Lines.at(2), "HttpVersion=1.1 ");
  EXPECT_EQ(d.ContentLength, static_cast<std::int64_t>(body.size()));
  auto log = server.Requests();
  ASSERT_EQ(log.size(), 1u);
  // Field 2 holds the request's condition date; it stays empty when there is no local file to
  // compare with.
  EXPECT_EQ(Field(log[0], 2), "") << "no local file, so no condition";
  EXPECT_EQ(Field(log[0], 4), "InetDownloader");
}

TEST_F(HttpDownloadTest, ConditionalRequestAnswers304OrFetchesNewerCopy) {
  WriteFile(local, "old");
  SetMTime(local, kServerTime);
  THttpDownload d;
  d.AdjustTimeStamp = true;
  // The local time equals the server's, so the server answers 304, Execute returns false and the
  // local file keeps its content.
  EXPECT_FALSE(Fetch(d));
  EXPECT_EQ(d.LastError, 12210u);
  EXPECT_EQ(d.ResponseHeaders.Values("StatusCode"), "304");
  EXPECT_EQ(d.ResponseHeaders.Values("StatusText"), "Not Modified");
  EXPECT_EQ(ReadFile(local), "old");
  EXPECT_EQ(Field(server.Requests().at(0), 2), inet::FormatHttpDate(kServerTime));

  // Ageing the local file by a day makes the same request fetch the full body and stamp the file
  // with the server time.
  SetMTime(local, kOlder);
  THttpDownload d2;
  d2.AdjustTimeStamp = true;
  EXPECT_TRUE(Fetch(d2));
  EXPECT_EQ(ReadFile(local), body);
  EXPECT_EQ(MTime(local), kServerTime);
}

// Every failure leaves the old local file as it was, content and time.
TEST_F(HttpDownloadTest, FaultsGiveTheirCodeAndKeepTheOldFile) {
  struct Case {
    std::string faults;
    std::uint32_t error;
    const char *status, *text;
  } cases[] = {
      {"/d/file.bin status 404", 12210, "404", "Not Found"},
      {"/d/file.bin status 500", 12210, "500", "Internal Server Error"},
      {"/d/file.bin status 503", 12210, "503", "Service Unavailable"},
      {"/d/file.bin truncate", 12205, "200", "OK"},
      {"/d/file.bin empty", 12205, "200", "OK"},
      {"/d/file.bin " + qmtest::Stall(), 12205, "200", "OK"},
      {"/d/file.bin redirect /nowhere.bin", 12210, "404", "Not Found"},
  };
  // Each case rewrites and ages the local file first, so a case that wrongly changed it cannot
  // hide the next one's result.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.faults);
    WriteFile(local, "old");
    SetMTime(local, kOlder);
    server.SetFaults(c.faults);
    THttpDownload d;
    d.AdjustTimeStamp = true;
    // Bounds the wait so the stall case ends in a receive failure instead of hanging.
    d.ReceiveTimeout = qmtest::ReceiveTimeoutMs();
    EXPECT_FALSE(Fetch(d));
    EXPECT_EQ(d.LastError, c.error);
    EXPECT_EQ(d.ResponseHeaders.Values("StatusCode"), c.status);
    EXPECT_EQ(d.ResponseHeaders.Values("StatusText"), c.text);
    EXPECT_EQ(ReadFile(local), "old");
    EXPECT_EQ(MTime(local), kOlder);
  }
  // A download that never ran holds no response headers.
  EXPECT_EQ(THttpDownload().ResponseHeaders.Count(), 0u);
}

TEST_F(HttpDownloadTest, RedirectIsFollowedAndMissingLastModifiedKeepsTheWriteTime) {
  server.SetFaults("/old/place.bin redirect /d/file.bin\n/d/file.bin nolastmod\n");
  THttpDownload d;
  d.AdjustTimeStamp = true;
  std::time_t before = std::time(nullptr);
  ASSERT_TRUE(Fetch(d, "/old/place.bin"));
  EXPECT_EQ(ReadFile(local), body);
  // Without a Last-Modified header the file keeps the time it was written; the one second of slack
  // covers clock granularity.
  EXPECT_GE(MTime(local), before - 1);
}

TEST_F(HttpDownloadTest, ConnectionAndOfflineStates) {
  THttpDownload d;
  // A forced not-connected state fails before any request; -1 removes the override.
  inet::OverrideConnectedState(0);
  EXPECT_FALSE(Fetch(d));
  EXPECT_EQ(d.LastError, 12200u);
  inet::OverrideConnectedState(-1);

  inet::SetGlobalOffline(true);
  d.OfflineOption = ooError;
  EXPECT_FALSE(Fetch(d));
  EXPECT_EQ(d.LastError, 12201u);
  d.OfflineOption = ooNormal;
  EXPECT_FALSE(Fetch(d));
  EXPECT_EQ(d.LastError, 12203u);
  d.OfflineOption = ooConnect;
  // Only ooConnect goes ahead while globally offline, and it clears the global offline flag.
  EXPECT_TRUE(Fetch(d));
  EXPECT_FALSE(inet::IsGlobalOffline());

  // A text without a scheme is no address: it is not taken for a host name.
  THttpDownload bare;
  bare.SetUrl("spec.bunrui.txt");
  bare.SetFileName(local);
  EXPECT_FALSE(bare.Execute());
  EXPECT_EQ(bare.LastError, 12203u);

  // Nothing listens on port 1 of this machine.
  THttpDownload refused;
  refused.SetUrl("http://127.0.0.1:1/x");
  refused.SetFileName(local);
  EXPECT_FALSE(refused.Execute());
  EXPECT_EQ(refused.LastError, 12203u);
}

TEST_F(HttpDownloadTest, ProgressEventsAndCancel) {
  std::vector<std::uint32_t> kinds;
  std::uint32_t max = 0;
  std::string text;
  THttpDownload d;
  // Interval 0 and the small buffer make each chunk of the 10003-byte body raise its own progress
  // event.
  d.ProgressInterval = 0;
  d.BufferSize = bsSmall;
  d.OnDownloadProgress = [&](TInetDownload *, std::uint32_t, std::uint32_t m, std::uint32_t kind,
                             const std::string &t, bool &) {
    kinds.push_back(kind);
    max = m;
    text = t;
  };
  ASSERT_TRUE(Fetch(d));
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), 4u);
  EXPECT_EQ(kinds[1], 5u);
  EXPECT_EQ(kinds.back(), 6u);
  // The last reported maximum equals the body size and the text is the request URL.
  EXPECT_EQ(max, body.size());
  EXPECT_EQ(text, server.Url("/d/file.bin"));

  WriteFile(local, "old");
  SetMTime(local, kOlder);
  THttpDownload c;
  c.ProgressInterval = 0;
  c.OnDownloadProgress = [&](TInetDownload *, std::uint32_t p, std::uint32_t, std::uint32_t,
                             const std::string &, bool &cancel) { cancel = p > 0; };
  EXPECT_FALSE(Fetch(c));
  EXPECT_EQ(c.LastError, 0x80004004u);
  EXPECT_EQ(ReadFile(local), "old");
}

// The proxy's credentials go to a configured proxy and to nobody else: a request made
// directly (no proxy, or the host on the bypass list) carries no Proxy-Authorization, and an
// https address is asked over TLS, through the proxy's tunnel where there is one. The plain
// server is the proxy as well as a data server; the other speaks https only.
TEST_F(HttpDownloadTest, ProxyCredentialsGoToTheProxyAloneAndHttpsStaysHttps) {
  TestServer tls(TestServer::Scheme::Https);
  tls.Put("/d/file.bin", body, kServerTime);
  // Makes the client accept the https test server's certificate; TearDown clears it again.
  inet::UseCaFile(tls.CaFile());
  // The plain server now demands these proxy credentials before answering a request made through
  // it as a proxy.
  server.SetFaults("proxyauth user:s3cret\n");
  const std::string proxy = "127.0.0.1:" + std::to_string(server.port());
  const std::string tunnel = "127.0.0.1:" + std::to_string(tls.port());
  const std::string auth = "Basic " + Base64Encode("user:s3cret");
  struct Case {
    const char *what;
    std::string proxy, bypass, password, url;
    bool ok;
    // What each server was asked: target and Proxy-Authorization, one pair per request.
    std::vector<std::pair<std::string, std::string>> plain, secure;
  } cases[] = {
      {"no proxy", "", "", "s3cret", server.Url("/d/file.bin"), true, {{"/d/file.bin", ""}}, {}},
      {"no proxy, https", "", "", "s3cret", tls.Url("/d/file.bin"), true, {}, {{"/d/file.bin", ""}}},
      {"host on the bypass list", "127.0.0.1:1", "example.invalid;127.0.0.*", "s3cret", server.Url("/d/file.bin"),
       true, {{"/d/file.bin", ""}}, {}},
      {"host on the bypass list, https", "127.0.0.1:1", "<local>;127.0.0.1", "s3cret", tls.Url("/d/file.bin"), true,
       {}, {{"/d/file.bin", ""}}},
      {"through the proxy", proxy, "", "s3cret", "http://publisher.test/d/file.bin", true,
       {{"http://publisher.test/d/file.bin", auth}}, {}},
      {"through the proxy's tunnel, https", proxy, "", "s3cret", tls.Url("/d/file.bin"), true, {{tunnel, auth}},
       {{"/d/file.bin", ""}}},
      {"wrong password", proxy, "", "guess", "http://publisher.test/d/file.bin", false,
       {{"http://publisher.test/d/file.bin", "Basic " + Base64Encode("user:guess")}}, {}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    server.ClearRequests();
    tls.ClearRequests();
    THttpDownload d;
    d.ProxyName = c.proxy;
    d.ProxyBypass = c.bypass;
    d.ProxyUsername = "user";
    d.ProxyPassword = c.password;
    // A fresh file name per case keeps an earlier case's download from passing for this one's.
    const std::string file = dir.str() + "got" + std::to_string(++n) + ".bin";
    d.SetUrl(c.url);
    d.SetFileName(file);
    EXPECT_EQ(d.Execute(), c.ok) << d.LastError << " " << d.ErrorText;
    EXPECT_EQ(d.Url(), c.url);
    if (c.ok) {
      EXPECT_EQ(std::filesystem::exists(file) ? ReadFile(file) : "<no file>", body);
    } else {
      EXPECT_EQ(d.LastError, 12210u);
      EXPECT_EQ(d.ResponseHeaders.Values("StatusCode"), "407");
    }
    // Compares each server's log, as (target, Proxy-Authorization) pairs from fields 1 and 3, with
    // what the case expects.
    for (auto [asked, want] : {std::pair{&server, &c.plain}, std::pair{&tls, &c.secure}}) {
      std::vector<std::pair<std::string, std::string>> got;
      for (const std::string &line : asked->Requests()) got.emplace_back(Field(line, 1), Field(line, 3));
      EXPECT_EQ(got, *want) << (asked == &tls ? "https server" : "plain server");
    }
  }
}

TEST(InetUtil, ParseRawHeaders) {
  TNameValueList l;
  // The status line gives three entries; in "Date: x: y" only the first colon separates the name,
  // and the later one turns into "=".
  ParseRawHeaders("HTTP/1.1 304 Not Modified\r\nDate: x: y\r\nContent-Length: 0\r\n\r\n", l);
  ASSERT_GE(l.Count(), 5u);
  EXPECT_EQ(l.Lines[0], "StatusCode=304");
  EXPECT_EQ(l.Lines[1], "StatusText=Not Modified");
  EXPECT_EQ(l.Lines[2], "HttpVersion=1.1 ");
  // Lookup by name ignores case.
  EXPECT_EQ(l.Values("date"), "x=y");
  EXPECT_EQ(l.Values("Content-Length"), "0");
  // Text that is no HTTP response replaces the list's earlier content with that text as its only
  // line.
  ParseRawHeaders("Error: Open URL", l);
  EXPECT_EQ(l.Lines, std::vector<std::string>{"Error: Open URL"});
}

TEST(InetUtil, Base64Encode) {
  struct {
    const char *in, *out;
  } cases[] = {{"", ""}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"abcde", "YWJjZGU="},
               {"user:pass", "dXNlcjpwYXNz"}, {"\xff\xfe", "//4="}};
  for (auto &c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
}

TEST_F(HttpDownloadTest, CheckHttpModifiedAndHttpDates) {
  WriteFile(local, "old");
  SetMTime(local, kOlder);
  std::string message;
  EXPECT_TRUE(CheckHttpModified(server.Url("/d/file.bin"), local, message));
  // A 200 answer means the served copy is newer; the message joins code and text.
  EXPECT_EQ(message, "200 OK");
  SetMTime(local, kServerTime);
  EXPECT_FALSE(CheckHttpModified(server.Url("/d/file.bin"), local, message));
  EXPECT_EQ(message, "304 Not Modified");
  // When the connection fails, no status arrives and the message is a fixed CP932 text.
  EXPECT_FALSE(CheckHttpModified("http://127.0.0.1:1/x", local, message));
  EXPECT_EQ(message, J("StatusCode なし サーバ接続失敗!"));

  EXPECT_EQ(FileTimeToHttpDate(local), "Thu, 28 May 2026 20:26:40 GMT");
  // A missing file gives an empty date instead of failing.
  EXPECT_EQ(FileTimeToHttpDate(dir.str() + "missing"), "");
  EXPECT_TRUE(SetFileTimeFromHttpDate(local, "Wed, 09 Dec 2026 01:02:03 GMT"));
  EXPECT_EQ(MTime(local), 1796778123);
  // Both an empty date and a missing file make the setter return false.
  EXPECT_FALSE(SetFileTimeFromHttpDate(local, ""));
  EXPECT_FALSE(SetFileTimeFromHttpDate(dir.str() + "missing", "Wed, 09 Dec 2026 01:02:03 GMT"));
}
