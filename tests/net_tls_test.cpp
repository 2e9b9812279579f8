// Sites reached over TLS: the page arrives through a certificate the test
// trusts; an untrusted certificate or one for another name is a failed
// connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/page_fetch.h"
#include "net/socket_connection.h"
#include "net/socket_connection_test_seam.h"
#include "net/tls.h"
#include "net/tls_test_seam.h"
#include "platform/sockets.h"
#include "platform/sockets_test_seam.h"
#include "tests/http_test_server.h"
#include "tests/speech_fixture.h"

namespace {

using testing_support::HttpAnswer;
using testing_support::HttpTestServer;
using testing_support::MakeTestCertificate;
using testing_support::ScopedEnv;
using testing_support::TestCertificate;

// Fixture for fetches over TLS, with a baseline socket count that each test's ExpectNothingOpen
// checks against.
class NetTlsTest : public testing_support::SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    socket_connection_test_seam::Reset();
    // The baseline is taken after the seam reset, so sockets opened before this test are not
    // counted as left open.
    sockets_ = sockets_test_seam::OpenSocketCount();
  }
  void TearDown() override {
    tls_test_seam::Reset();
    SpeechTest::TearDown();
  }
  // Makes `certificate` the only one the program trusts.
  std::unique_ptr<ScopedEnv> Trust(const TestCertificate& certificate) {
    testing_support::WriteFile(certs_ / "trusted.pem", certificate.certificatePem);
    // The variables stay set only while the caller holds the returned object; each loop pass in
    // the failure test replaces it with the next case's trust.
    auto env = std::make_unique<ScopedEnv>(
        std::map<std::string, std::string>{{"SSL_CERT_FILE", certs_ / "trusted.pem"},
                                           {"SSL_CERT_DIR", certs_.path()}});
    // TLS state is reset after the variables change, so the next fetch starts from the newly
    // written trust file.
    tls_test_seam::Reset();
    return env;
  }
  // Nothing open means the socket count is back to the baseline, no line reader is alive and no
  // socket-library start is still held.
  void ExpectNothingOpen() {
    EXPECT_EQ(sockets_test_seam::OpenSocketCount(), sockets_);
    EXPECT_EQ(socket_connection_test_seam::OpenReaderCount(), 0);
    EXPECT_EQ(socket_connection_test_seam::NetStartCount(), 0);
  }

  testing_support::TempDir certs_;
  int sockets_ = 0;
};

TEST_F(NetTlsTest, TrustedCertificateGivesThePage) {
  const TestCertificate certificate = MakeTestCertificate("localhost");
  const auto trust = Trust(certificate);
  HttpTestServer server(&certificate);
  std::string body = "<html>\n";
  // Two thousand lines make the page long enough to cross many reads through the TLS channel.
  for (int i = 0; i < 2000; ++i) body += "<p>" + std::to_string(i) + "</p>\n";
  body += "</html>\n";
  server.Serve("/p", {HttpAnswer::Mode::kCanned, testing_support::OkAnswer(body)});
  std::string page;
  ASSERT_TRUE(FetchPage("https://localhost:" + std::to_string(server.port()),
                        "GET /p HTTP/1.0\r\nHost: localhost\r\n", page));
  // The expected page is the body's lines joined without their ends, with the closing "</html>"
  // line left out.
  std::string expected = "<html>";
  for (int i = 0; i < 2000; ++i) expected += "<p>" + std::to_string(i) + "</p>";
  EXPECT_EQ(page, expected);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "GET /p HTTP/1.0\r\nHost: localhost\r\n\r\n");
  // No decrypted bytes are left waiting once the fetch ends.
  EXPECT_FALSE(TlsPending());
  ExpectNothingOpen();
}

TEST_F(NetTlsTest, UntrustedOrMisnamedCertificateIsAFailedConnection) {
  const TestCertificate served = MakeTestCertificate("localhost");
  struct Case {
    const char* what;
    TestCertificate trusted;
    std::string host;
  };
  const Case cases[] = {
      {"another certificate trusted", MakeTestCertificate("localhost"), "localhost"},
      {"the name does not match", served, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto trust = Trust(c.trusted);
    HttpTestServer server(&served);
    server.Serve("/p", {HttpAnswer::Mode::kCanned, testing_support::OkAnswer("<html>\n</html>\n")});
    ClearLogs();
    std::string page;
    EXPECT_FALSE(FetchPage("https://" + c.host + ":" + std::to_string(server.port()),
                           "GET /p HTTP/1.0\r\n", page));
    // Exactly one event is traced: the spoken connection error, with no ticks and no further
    // sentence.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"say Erro ao realizar conex\xC3\xA3o"}));
    // The server never got a request, so the fetch stopped before sending one.
    EXPECT_TRUE(server.Requests().empty());
    ExpectNothingOpen();
  }
}

}  // namespace
