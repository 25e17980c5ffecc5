// Every editor form as the program builds it for a full module, each slider
// set to the value of its range whose text is the widest: the caption and the
// value text each fit in their own rectangle, the two rectangles keep apart
// and both lie inside the control, at the form's own size. The envelope
// graphs' point labels keep clear of their captions and graphs the same way.
#include "app/ViewFixture.h"

#include "editors/ArpEditPopup.h"
#include "editors/BeatEditPopup.h"
#include "editors/ControllerPopup.h"
#include "editors/EditPopup.h"
#include "editors/EditorPopups.h"
#include "editors/LayerPatchCordsPopup.h"
#include "editors/LinksPopup.h"
#include "editors/MasterArpsPopup.h"
#include "editors/MasterPopup.h"
#include "editors/PresetArpsPopup.h"
#include "editors/PresetPatchCordsPopup.h"
#include "editors/SetupInfoPopup.h"
#include "editors/SplitsPopup.h"
#include "editors/TuningEditPopup.h"
#include "module/NameLists.h"
#include "ui/controls/EnvGraphCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "support/Screenshots.h"
#include "support/Settle.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace viewtest;

namespace {

// The name labels failure traces and picture file names; the predicate says whether a dialog is
// that form.
struct Form {
    const char* name;
    std::function<bool(BasicDialog*)> is;
};

template <class T> Form FormOf(const char* name)
{
    // dynamic_cast picks out the form by its class, so a subclass also matches.
    return {name, [](BasicDialog* d) { return dynamic_cast<T*>(d) != nullptr; }};
}

QString Describe(const QWidget* control)
{
    const auto* self = dynamic_cast<const SelfDrawnControl*>(control);
    // A control that is not self-drawn shows empty quotes after its object name.
    return control->objectName() + QStringLiteral(" \"") + (self ? self->Caption() : QString()) + QStringLiteral("\"");
}

bool Inside(const QRect& inner, const QRect& outer)
{
    // An empty inner rectangle counts as outside, so a zero-size caption or value area fails.
    return inner.isEmpty() ? false : outer.contains(inner);
}

class EditorFormsFitTest : public ViewFixture {
protected:
    void SetUp() override
    {
        RegisterAllNameLists();
        // The "full" base module gives every editor form and control to check.
        Start(R"({"base": "full"})");
        view->SetEditorPopups(EditorPopupRows());
        Connect();
        // Slots from FirstEditorPopup on are collected with any dialogs nested inside them, so
        // child forms can be found too.
        for (int slot = View::FirstEditorPopup; slot < view->PopupCount(); ++slot)
            if (auto* editor = dynamic_cast<BasicDialog*>(view->GetPopup(slot))) {
                dialogs.push_back(editor);
                for (BasicDialog* child : editor->findChildren<BasicDialog*>())
                    dialogs.push_back(child);
            }
    }

    BasicDialog* Find(const Form& form)
    {
        // The first match in collection order wins.
        for (BasicDialog* d : dialogs)
            if (form.is(d))
                return d;
        return nullptr;
    }

    /// Sets the slider to the value of its range with the widest text (found
    /// here, value by value) as a change of its parameter would, and checks its layout.
    void CheckSlider(QWidget* widget, TrackerLogic* slider)
    {
        SCOPED_TRACE(Describe(widget).toStdString());
        const QFontMetrics metrics(widget->font());
        if (ParamRecord* p = slider->MainParameter()) {
            // Probing a copy leaves the real record unchanged while searching.
            ParamRecord probe = *p;
            int widest = -1;
            int widestValue = p->minimum;
            const long long span = (long long)p->maximum - p->minimum;
            // Large ranges are sampled. A span of 65535 gives a step of 65535 / 20000 + 1 = 4,
            // about 16,400 values; spans up to 20000 test every value.
            const long long step = span > 20000 ? span / 20000 + 1 : 1;
            for (long long v = p->minimum; v <= p->maximum; v += step) {
                probe.value = int(v);
                const int width = metrics.horizontalAdvance(slider->GetValueText(&probe));
                if (width > widest)
                    widest = width, widestValue = int(v);
            }
            probe.value = widestValue;
            // The widest value arrives as a parameter change and must be accepted.
            slider->ParameterChanged(&probe);
            ASSERT_EQ(slider->Value(), widestValue);
        }
        const TrackerLayout& layout = slider->Layout();
        const QRect client = widget->rect();
        const QRect title = layout.title.ToRect();
        const QRect value = layout.valueClip.ToRect();
        const QString valueText = slider->ValueText();
        EXPECT_GE(title.width(), metrics.horizontalAdvance(slider->CaptionText())) << "caption cut";
        EXPECT_GE(value.width(), metrics.horizontalAdvance(valueText)) << "value \"" << valueText.toStdString() << "\" cut";
        EXPECT_TRUE(Inside(title, client)) << "caption outside the control";
        EXPECT_TRUE(Inside(value, client)) << "value outside the control";
        EXPECT_FALSE(title.intersects(value)) << "caption and value overlap";
        if (slider->IsHorizontal()) {
            // QRect::right() is left + width - 1. With the title ending at x 49 and the value
            // starting at x 56, the gap is 56 - 49 - 1 = 6 pixels, which must be at least one
            // space wide.
            EXPECT_GE(value.left() - title.right() - 1, metrics.horizontalAdvance(QLatin1Char(' ')))
                << "no space between caption and value \"" << valueText.toStdString() << "\"";
        }
    }

    void CheckEnvelope(EnvGraphCtrl* graph)
    {
        SCOPED_TRACE(Describe(graph).toStdString());
        ASSERT_TRUE(graph->HasGraph());
        const QFontMetrics metrics(graph->font());
        const QRect client = graph->rect();
        const QRect caption = graph->CaptionTextRect();
        const QRect label = graph->LabelRect();
        EXPECT_TRUE(Inside(caption, graph->CaptionRect())) << "caption cut";
        EXPECT_TRUE(Inside(label, client)) << "label outside the control";
        EXPECT_FALSE(label.intersects(caption)) << "label over the caption";
        EXPECT_FALSE(label.intersects(graph->GraphRect())) << "label over the graph";
        EXPECT_FALSE(label.intersects(graph->MinusBox()) || label.intersects(graph->PlusBox())) << "label over a zoom box";
        // Index 0 is a time and index 6 a level, the first records of the two halves of six.
        const ParamRecord* time = graph->ParameterAt(0);
        const ParamRecord* level = graph->ParameterAt(6);
        // Every label of the six points is checked at each range end, 6 × 2 × 2 = 24 texts.
        for (int point = 0; point < 6; ++point)
            for (int t : {time->minimum, time->maximum})
                for (int l : {level->minimum, level->maximum}) {
                    const QString text = EnvGraphLogic::Label(point, t, l);
                    EXPECT_LE(metrics.horizontalAdvance(text), label.width()) << "label \"" << text.toStdString() << "\" cut";
                }
    }

    /// Shows the form at its own size and saves its picture as <name>-widest-values.png.
    void Picture(BasicDialog* dialog, EnvGraphCtrl* focus, const QString& name)
    {
        // The size is taken before showing, so showing must not resize the form.
        const QSize size = dialog->size();
        dialog->move(30, 30);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        dialog->activateWindow();
        // The envelope gets the focus only once the window is active.
        if (focus && QTest::qWaitForWindowActive(dialog))
            focus->setFocus();
        Settle();
        // Showing the form must not change its size.
        EXPECT_EQ(dialog->size(), size);
        EXPECT_FALSE(SaveScreenshot(dialog, name + QStringLiteral("-widest-values"), 4).isEmpty());
        dialog->hide();
    }

    std::vector<BasicDialog*> dialogs;
};

struct Owner : PopupListener {
    // Closing is always allowed, so the editor can be shown and closed freely.
    bool OnPopupClosing() override { return true; }
};

TEST_F(EditorFormsFitTest, CaptionsAndWidestValuesFitApartInEveryForm)
{
    const Form forms[] = {
        FormOf<MasterPopup>("master settings"),
        FormOf<MasterArpsPopup>("master arpeggiator"),
        FormOf<BeatEditPopup>("beat editor"),
        FormOf<EditPopup>("preset editor"),
        FormOf<SplitsPopup>("splits"),
        FormOf<LayerPatchCordsPopup>("layer patch cords"),
        FormOf<PresetPatchCordsPopup>("preset patch cords"),
        FormOf<LinksPopup>("preset links"),
        FormOf<PresetArpsPopup>("preset arpeggiator"),
        FormOf<TuningEditPopup>("tuning editor"),
        FormOf<ControllerPopup>("real-time controllers"),
        FormOf<ArpEditPopup>("arp pattern editor"),
        FormOf<SetupInfoPopup>("multisetup editor"),
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        BasicDialog* dialog = Find(form);
        ASSERT_NE(dialog, nullptr) << "the panel made no " << form.name;
        EnvGraphCtrl* envelope = nullptr;
        // Sliders and envelope graphs are checked; the first envelope gets the focus in the
        // picture.
        for (SelfDrawnControl* control : dialog->findChildren<SelfDrawnControl*>()) {
            if (auto* slider = dynamic_cast<TrackerLogic*>(control)) {
                CheckSlider(control, slider);
            } else if (auto* graph = dynamic_cast<EnvGraphCtrl*>(control)) {
                CheckEnvelope(graph);
                if (!envelope)
                    envelope = graph;
            }
        }
        // Spaces become hyphens, so "master settings" is saved as master-settings-widest-values.
        Picture(dialog, envelope, QString::fromLatin1(form.name).replace(QLatin1Char(' '), QLatin1Char('-')));
    }
}

TEST_F(EditorFormsFitTest, TheEnvelopeLabelShowsTheValuesADragSent)
{
    auto* editor = dynamic_cast<EditPopup*>(view->GetPopup(View::EditPopup));
    ASSERT_NE(editor, nullptr);
    Owner owner;
    editor->Show(&owner, QStringLiteral("Edit Layer"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    auto* envelope = editor->ItemAs<EnvGraphCtrl>(1041);
    ASSERT_NE(envelope, nullptr);
    // From where the points sit, a drag takes the last of them there: release 2.
    const QPoint from = envelope->PointPosition(envelope->ShownValues(), 5);
    const QPoint to = from + QPoint(30, -20);
    QTest::mousePress(envelope, Qt::LeftButton, {}, from);
    ASSERT_TRUE(envelope->IsDragging());
    const int point = envelope->DragPoint();
    // The move event holds the left button and is sent straight to the envelope between the press
    // and the release.
    QMouseEvent move(QEvent::MouseMove, to, envelope->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(envelope, &move);
    QTest::mouseRelease(envelope, Qt::LeftButton, {}, to);
    ASSERT_FALSE(envelope->IsDragging());
    // The time record sits at the point's index and the level six records later.
    const std::optional<int> time = ModuleValue(envelope->ParameterAt(unsigned(point))->id);
    const std::optional<int> level = ModuleValue(envelope->ParameterAt(unsigned(point + 6))->id);
    ASSERT_TRUE(time && level);
    // At least one of the two values differs from 0.
    EXPECT_NE(std::pair(*time, *level), std::pair(0, 0)) << "the drag sent other values";
    // The label must show exactly the values the module received.
    EXPECT_EQ(envelope->PointLabel(), EnvGraphLogic::Label(point, *time, *level));
    // The editor is closed, so the fixture ends with it hidden.
    editor->Show(nullptr, QString());
}

} // namespace
