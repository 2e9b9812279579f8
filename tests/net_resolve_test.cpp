// Reaching a site by name without holding the program: a resolver that
// hangs is waited for with ticks and given up on Esc or at the time bound,
// and a host reached only over IPv6 is fetched like any other.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/page_fetch.h"
#include "net/socket_connection.h"
#include "net/socket_connection_test_seam.h"
#include "platform/keys.h"
#include "platform/observe.h"
#include "platform/sockets.h"
#include "tests/fetch_fixture.h"
#include "tests/http_test_server.h"

namespace {

using testing_support::HttpAnswer;
using testing_support::HttpTestServer;
using testing_support::OkAnswer;

const char kRequest[] = "GET /p HTTP/1.0\r\n";

// A resolver that answers nothing until the test lets it go (or 10 s pass,
// so a failed test never leaves it stuck).
struct HangingResolver {
  std::mutex mutex;
  std::condition_variable released;
  bool free = false;
};
HangingResolver hanging;

std::vector<platform::SocketAddress> HangingLookUp(const char*) {
  std::unique_lock<std::mutex> lock(hanging.mutex);
  hanging.released.wait_for(lock, std::chrono::seconds(10), [] { return hanging.free; });
  return {};
}

// A name whose first address refuses (127.0.0.1, where the IPv6 server
// does not listen) and whose second is ::1.
std::vector<platform::SocketAddress> RefusedThenIPv6LookUp(const char*) {
  platform::SocketAddress v6;
  platform::ParseIPv6Address("::1", v6);
  return {platform::IPv4Address(htonl(INADDR_LOOPBACK)), v6};
}

class NetResolveTest : public testing_support::FetchTest {
 protected:
  void SetUp() override {
    FetchTest::SetUp();
    const std::lock_guard<std::mutex> lock(hanging.mutex);
    hanging.free = false;
  }
  void TearDown() override {
    window_->onPoll = nullptr;
    ReleaseHangingLookUps();
    socket_connection_test_seam::ReplaceLookUp(nullptr, kFetchTimeLimitMs);
    FetchTest::TearDown();
  }
  // Lets every hanging lookup end, and waits (bounded) for their threads.
  void ReleaseHangingLookUps() {
    {
      const std::lock_guard<std::mutex> lock(hanging.mutex);
      hanging.free = true;
    }
    hanging.released.notify_all();
    for (int i = 0; i < 500 && socket_connection_test_seam::RunningLookUps() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(socket_connection_test_seam::RunningLookUps(), 0);
  }
  int Ticks() {
    int ticks = 0;
    for (const std::string& event : Trace()) ticks += event.rfind("click", 0) == 0 ? 1 : 0;
    return ticks;
  }
};

// While the resolver hangs the window lives and ticks; Esc ends the wait
// with "Cancelado" at once, and a lookup that passes its bound is a failed
// connection. Neither waits for the resolver, and nothing is left open.
TEST_F(NetResolveTest, AHangingLookupTicksAndGivesUp) {
  socket_connection_test_seam::ReplaceLookUp(HangingLookUp, kFetchTimeLimitMs);
  const int64_t start = platform::MillisSinceStart();
  bool typed = false;
  window_->onPoll = [&](platform::MessageSink& sink) {
    if (typed || platform::MillisSinceStart() - start < 1500) return;
    typed = true;
    for (const platform::Message& m : testing_support::KeyPress(platform::kVkEscape)) sink.Post(m);
  };
  std::string page;
  EXPECT_FALSE(FetchPage("tabela.example", kRequest, page));
  const int64_t took = platform::MillisSinceStart() - start;
  window_->onPoll = nullptr;
  EXPECT_GE(took, 1500);
  EXPECT_LT(took, 2500);
  EXPECT_EQ(Said(), (std::vector<std::string>{"Cancelado"}));
  EXPECT_EQ(Ticks(), 1);
  EXPECT_TRUE(TakeFetchCancel());
  EXPECT_EQ(socket_connection_test_seam::RunningLookUps(), 1);
  ExpectNothingOpen();

  ClearLogs();
  socket_connection_test_seam::ReplaceLookUp(HangingLookUp, 300);
  const int64_t second = platform::MillisSinceStart();
  EXPECT_FALSE(FetchPage("tabela.example", kRequest, page));
  EXPECT_LT(platform::MillisSinceStart() - second, 1500);
  EXPECT_EQ(Said(), (std::vector<std::string>{"Erro ao realizar conex\xC3\xA3o"}));
  EXPECT_FALSE(TakeFetchCancel());
  ExpectNothingOpen();
}

// A site's IPv6 address is written in brackets; its colons are no port's.
TEST_F(NetResolveTest, BracketedSites) {
  const struct {
    const char* site;
    const char* host;
    int port;
    bool valid;
  } cases[] = {
      {"[::1]:8080", "::1", 8080, true},
      {"https://[2001:db8::7]/", "2001:db8::7", 443, true},
      {"[fe80::1]", "fe80::1", 80, true},
      {"[::1]x", "", 80, false},
      {"[::1", "", 80, false},
      {"[]:80", "", 80, false},
      {"[::1]:", "", 80, false},
  };
  for (const auto& c : cases) {
    const SiteAddress a = ParseSite(c.site);
    EXPECT_EQ(a.host, c.host) << c.site;
    EXPECT_EQ(a.port, c.port) << c.site;
    EXPECT_EQ(a.valid, c.valid) << c.site;
  }
  EXPECT_EQ(ParseSite("https://[::1]:8443").hostHeader, "[::1]:8443");
}

// A server on ::1 alone is reached through its bracketed address, and
// through a name whose IPv4 address refuses before its IPv6 one answers.
TEST_F(NetResolveTest, ASiteOnIPv6Alone) {
  std::unique_ptr<HttpTestServer> server;
  try {
    server = std::make_unique<HttpTestServer>(nullptr, true);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  server->Serve("/p", {HttpAnswer::Mode::kCanned, OkAnswer("<html>\nv6\n</html>\n")});
  std::string page;
  ASSERT_TRUE(FetchPage(server->Address(), kRequest, page));
  EXPECT_EQ(page, "<html>v6");
  ExpectNothingOpen();

  socket_connection_test_seam::ReplaceLookUp(RefusedThenIPv6LookUp, kFetchTimeLimitMs);
  page.clear();
  ASSERT_TRUE(FetchPage("tabela.example:" + std::to_string(server->port()), kRequest, page));
  EXPECT_EQ(page, "<html>v6");
  EXPECT_EQ(server->Requests().size(), 2u);
  EXPECT_TRUE(Said().empty());
  ExpectNothingOpen();
}

}  // namespace
