// The test JACK server's own promises, which the JACK tests lean on: a server
// that stalls is reported as not answering once the time given has passed
// (instead of the wait hanging with the server), and answers again once it
// goes on.
#include "sim/JackServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <signal.h>

using namespace std::chrono_literals;

TEST(JackServerHelper, AStalledServerIsReportedWithinTheWaitAndAnswersAgainWhenItGoesOn)
{
    sim::JackServer server;
    QString error;
    if (!server.start(60s, &error))
        GTEST_SKIP() << "no JACK server: " << error.toStdString();
    ASSERT_TRUE(server.waitUntilAnswering(30s)) << server.state().toStdString();

    ASSERT_TRUE(server.signal(SIGSTOP));
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(server.waitUntilAnswering(1s));
    // A guard against a wait that hangs with the server, not a timing goal.
    EXPECT_LT(waited.elapsed(), 30000);

    ASSERT_TRUE(server.signal(SIGCONT));
    EXPECT_TRUE(server.waitUntilAnswering(30s)) << server.state().toStdString();
    EXPECT_EQ(server.state(), QStringLiteral("running"));
}
