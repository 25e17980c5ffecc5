/*
 * Builds a copy of a layer's general section message with a new instrument value, after checking
 * its form against the layout, its command, its sub-request and that it holds values; each refusal
 * is logged with its reason and gives null.
 */
#include "dump/LayerSection.h"

#include "core/Logger.h"
#include "module/SectionFields.h"

#include <vector>

TPtr<_ByteBlock> LayerSectionWithInstrument(std::span<const std::uint8_t> section, int instrument,
                                            const PresetLayout& layout, int* previous)
{
    using namespace layergeneral;
    auto refuse = [&](const QString& why) {
        TLOG(kLogError, u"Layer section not changed: %s", why);
        return TPtr<_ByteBlock>();
    };
    if (const QString problem = ReplyProblem(ReplyKind::PresetSection, section, layout); !problem.isEmpty())
        return refuse(problem);
    if (section[kSysExCommandOffset] != CMD_PRESET_DUMP || presetsection::kSubRequest.From(section) != LAYER_SECTION_GENERAL)
        return refuse(QStringLiteral("no layer's general section"));
    if (section.size() < presetsection::Length(LAYER_SECTION_GENERAL, 1))
        return refuse(QStringLiteral("a layer section without values"));
    // The change goes into a copy, so section is never written; the previous instrument is read
    // from section only after Put accepts the new value.
    std::vector<std::uint8_t> changed(section.begin(), section.end());
    if (!kInstrument.Put(changed, instrument))
        return refuse(QStringLiteral("instrument %1 does not fit").arg(instrument));
    if (previous)
        *previous = kInstrument.From(section);
    return MakeByteBlock(QByteArrayView(changed.data(), qsizetype(changed.size())));
}
