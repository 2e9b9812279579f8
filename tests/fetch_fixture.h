// Tests of the page fetch: the speech stack to say its failures, the socket
// layer started afresh, and the checks that every fetch leaves nothing open.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/socket_connection.h"
#include "net/socket_connection_test_seam.h"
#include "platform/sockets.h"
#include "platform/sockets_test_seam.h"
#include "tests/speech_fixture.h"

namespace testing_support {

class FetchTest : public SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    socket_connection_test_seam::Reset();
    sockets_ = sockets_test_seam::OpenSocketCount();
  }
  // What the user heard through the speech core, in order.
  std::vector<std::string> Said() {
    std::vector<std::string> said;
    for (const std::string& event : Trace()) {
      if (event.rfind("say ", 0) == 0) said.push_back(event.substr(4));
    }
    return said;
  }
  // No socket, reader or socket library left behind by a fetch.
  void ExpectNothingOpen() {
    EXPECT_EQ(sockets_test_seam::OpenSocketCount(), sockets_);
    EXPECT_EQ(socket_connection_test_seam::OpenReaderCount(), 0);
    EXPECT_EQ(socket_connection_test_seam::NetStartCount(), 0);
  }

  int sockets_ = 0;
};

}  // namespace testing_support
