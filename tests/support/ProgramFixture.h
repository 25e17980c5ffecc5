#pragma once
// The fixture of the tests that run the real program and the simulated module
// program as processes on a private server (tests/app/e2e): one Server
// (sim::JackServer, sim::PipeWireServer) with a period of PeriodFrames for the
// whole suite, an empty home for each test (no settings, no caches), and the
// program and the module ended after each test. The test target defines
// TABRINE_E2E_MISSING: what the program still lacks to be driven, empty when
// nothing; the tests are skipped with it.
#include "support/ModuleSession.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

template <class Server, int PeriodFrames>
class ProgramFixture : public ::testing::Test {
protected:
    static QString Missing() { return QString::fromUtf8(TABRINE_E2E_MISSING); }

    static void SetUpTestSuite()
    {
        if (!Missing().isEmpty())
            return;
        server = new Server;
        if (!server->start(std::chrono::seconds(60), &serverError, PeriodFrames)) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        if (!Missing().isEmpty())
            GTEST_SKIP() << Missing().toStdString();
        if (!server)
            GTEST_SKIP() << "no server: " << serverError.toStdString();
        ASSERT_TRUE(HaveXDoTool()) << "xdotool is missing: scripts/deps.sh installs it";
        ASSERT_TRUE(folder.isValid());
        // Nothing of an earlier run: no settings, no caches. The home is the test's own.
        ASSERT_TRUE(ClearProgramHome()) << "not a test's private home: " << QDir::homePath().toStdString();
    }
    /// Whether SetUp skipped or failed the test.
    bool SetUpStopped() const { return IsSkipped() || HasFatalFailure(); }

    void TearDown() override
    {
        program.Quit();
        module.Stop();
    }

    static inline Server* server = nullptr;
    static inline QString serverError;
    QTemporaryDir folder;
    SimulatedModule module;
    ProgramUnderTest program;
};
