// The main panel and its editors as the program builds them, over the
// simulated module in virtual time: a start (the connect and the panel's
// first display) and the first opening of each editor ask the module nothing
// twice with nothing sent in between.
#include "app/ViewFixture.h"

#include "editors/EditorPopups.h"
#include "ui/controls/SelectionPopups.h"

#include <gtest/gtest.h>

namespace {

class PanelFirstDisplayTest : public viewtest::ViewFixture {
protected:
    /// The program's panel and editors over a module of profile, not connected.
    void StartOn(const char* profile)
    {
        Start(QByteArray(R"({"base": ")") + profile + R"("})", [](Document& d) {
            auto v = std::make_unique<View>(d);
            v->SetEditorPopups(EditorPopupRows());
            return v;
        });
    }
    std::size_t Mark()
    {
        link->settle();
        return link->withDevice([](sim::Device& d) { return d.transcript().size(); });
    }
    /// The requests since mark that ask again what an earlier one asked, one a line.
    QString RepeatsSince(std::size_t mark)
    {
        link->settle();
        QString text;
        link->withDevice([&](sim::Device& d) {
            for (const sim::TranscriptEntry& e : static_cast<sim::Module&>(d).repeatedRequests(mark))
                text += sim::DumpLine(e) + QLatin1Char('\n');
        });
        return text;
    }
};

TEST_F(PanelFirstDisplayTest, AStartAndAnEditorsFirstOpeningAskNothingTwice)
{
    const struct {
        const char* profile;
        int editorSwitch;
    } rows[] = {
        {"minimal", View::ControllersItem}, {"minimal", View::MasterItem}, {"full", View::ControllersItem},
        {"full", View::EditPresetItem},     {"full", View::EditArpItem},   {"full", View::SetupItem},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.profile) + " editor " + std::to_string(row.editorSwitch));
        StartOn(row.profile);
        for (const char* start : {"first", "second"}) {
            SCOPED_TRACE(start);
            const std::size_t mark = Mark();
            Connect();
            EXPECT_EQ(RepeatsSince(mark), QString());
            if (std::string(start) == "first")
                Disconnect();
        }
        auto* editor = view->ItemAs<PopupSwitchCtrl>(row.editorSwitch);
        ASSERT_NE(editor, nullptr);
        const std::size_t mark = Mark();
        editor->Toggle();
        EXPECT_EQ(RepeatsSince(mark), QString());
    }
}

} // namespace
