// Configure Device on a JACK server that does not answer (a private jackd
// stopped with SIGSTOP), on a real X display: while the dialog asks the
// server for its ports, its window keeps answering (a click on Cancel, sent
// through the X server, closes it) and its lists say that the server does not
// answer, each line shown whole. The picture is saved as
// screenshots/configure-device-no-answer.png.
#include "support/ProgramDriver.h"
#include "support/Screenshots.h"
#include "support/Settle.h"
#include "support/TestStyle.h"

#include "app/ConfigureDeviceDlg.h"
#include "core/MessageBox.h"
#include "core/resources/GuiFont.h"
#include "midi/RtMidiBackend.h"
#include "sim/JackServer.h"
#include "ui/controls/EditCtrls.h"

#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>


#include <signal.h>

using namespace std::chrono_literals;

namespace {

/// The one line a list shows in place of ports, as a screen reader reads it;
/// empty when it shows none.
QString Note(const QListWidget* list)
{
    if (list->count() != 1 || (list->item(0)->flags() & Qt::ItemIsSelectable))
        return {};
    return list->item(0)->data(Qt::AccessibleTextRole).toString();
}

/// Why the list's line is not shown whole (a row cut at the list's width or
/// height); empty when it is.
QString Cut(const QListWidget* list)
{
    const QListWidgetItem* item = list->item(0);
    const QRect row = list->visualItemRect(item);
    const QFontMetrics metrics(list->font());
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const QStringList lines = item->text().split(u'\n');
    for (const QString& line : lines)
        if (metrics.horizontalAdvance(line) > row.width() - margin || row.right() > list->viewport()->width())
            return QStringLiteral("\"%1\" is wider than the list's row (%2 pixels)").arg(line).arg(row.width());
    if (row.height() < int(lines.size()) * metrics.height() || row.bottom() > list->viewport()->height())
        return QStringLiteral("%1 lines do not fit the row's %2 pixels").arg(lines.size()).arg(row.height());
    return {};
}

class ConfigureDeviceOnStoppedJack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(HaveXDoTool()) << "xdotool is missing: scripts/deps.sh installs it";
        qputenv("JACK_NO_START_SERVER", "1");
        QString why;
        if (!server.start(60s, &why, 256))
            GTEST_SKIP() << "no JACK server: " << why.toStdString();
        StartTestStyle(&style, dir);
        InstallGuiFont();
    }
    void TearDown() override
    {
        server.signal(SIGCONT);
        SetCurrentMidiBackend(nullptr);
        StopTestStyle(&style);
        server.stop();
        qunsetenv("JACK_NO_START_SERVER");
    }

    sim::JackServer server;
    QTemporaryDir dir;
    GlobalStyle style;
};

} // namespace

TEST_F(ConfigureDeviceOnStoppedJack, TheWindowAnswersAndTheListsSayTheServerDoesNotAnswer)
{
    auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, QStringLiteral("TabrineDialog"));
    SetCurrentMidiBackend(backend);
    ASSERT_TRUE(server.signal(SIGSTOP));

    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    dialog.m_inputPort = 0;
    dialog.m_outputPort = 1;
    dialog.m_bPort = -1;
    dialog.m_controllerPort = -1;
    dialog.m_deviceId = 16;
    dialog.m_longTimeout = 1000;
    dialog.m_writeDelay = 50;
    dialog.m_sysExDelay = 5;
    dialog.move(40, 40);
    const QString noAnswer = LoadResourceString(338);
    QString said, closed;
    bool closedWhileAsking = false;
    QTimer::singleShot(0, [&] {
        // Run as the dialog's own event loop runs it, as the program runs it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const bool says = WaitUntil(
            [&] {
                return !noAnswer.isEmpty() && Note(dialog.InputList()) == noAnswer
                       && Note(dialog.OutputList()) == noAnswer;
            },
            60s);
        said = Note(dialog.InputList());
        if (says) {
            Settle();
            EXPECT_FALSE(SaveScreenshot(&dialog, QStringLiteral("configure-device-no-answer"), 4).isEmpty());
            for (const QListWidget* list : {static_cast<QListWidget*>(dialog.InputList()),
                                            static_cast<QListWidget*>(dialog.OutputList())})
                EXPECT_EQ(Cut(list), QString()) << list->objectName().toStdString();
            // The server is still stopped: the listing has not come. A click on
            // Cancel goes through the X server, as the user's does.
            const auto* cancel = dialog.ItemAs<QPushButton>(2);
            if (ClickAt(cancel->mapToGlobal(cancel->rect().center())))
                WaitUntil([&] { return !dialog.isVisible(); }, 30s);
            closedWhileAsking = !dialog.isVisible() && Note(dialog.InputList()) == noAnswer;
        }
        if (dialog.isVisible()) {
            closed = QStringLiteral("the dialog was still open");
            dialog.reject();
        }
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(!said.isEmpty() && said == noAnswer)
        << "the lists did not say that the server does not answer: \"" << said.toStdString() << '"';
    EXPECT_TRUE(closedWhileAsking) << "Cancel did not close the dialog while the ports were asked for: "
                                   << closed.toStdString();

    // Once the server goes on, what the dialog left ends, the backend lists
    // and closes its client as ever, and the server takes clients.
    ASSERT_TRUE(server.signal(SIGCONT));
    backend->InputPorts();
    SetCurrentMidiBackend(nullptr);
    backend.reset();
    EXPECT_TRUE(server.waitUntilAnswering(30s)) << server.state().toStdString();
}
