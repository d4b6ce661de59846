/*
 * Decides whether a task's text carries the configured filter tag, and adds the tag where it is
 * missing. filterTagNeedle is the one source of the rule: an empty needle means no tag is set, and
 * then filterAdmits lets every text through.
 */
#include "engine/FilterTag.h"

#include "engine/TaskLine.h"
#include "platform/Text.h"

namespace zembra {

QString filterTagNeedle(const ParserSettings& settings)
{
    if (!settings.globalFilterTag)
        return {};
    const QString tag = text::trimmed(*settings.globalFilterTag).toString();
    return tag.isEmpty() ? QString() : QLatin1Char('#') + tag.toLower();
}

bool filterAdmits(QStringView taskText, const ParserSettings& settings)
{
    const QString needle = filterTagNeedle(settings);
    return needle.isEmpty() || taskText.toString().toLower().contains(needle);
}

QString withFilterTag(const QString& taskText, const ParserSettings& settings)
{
    if (filterAdmits(taskText, settings))
        return taskText;
    // The tag is set at this point, since filterAdmits returns true without one. It is written in
    // the case the settings give it, not lowered like the needle.
    const QString tag = QLatin1Char('#') + text::trimmed(*settings.globalFilterTag).toString();
    // The line read and written again, so the tag stands with the words and the dates and the rule stay last.
    if (std::optional<TaskLine> line = TaskLine::parse(QStringLiteral("- [ ] ") + taskText)) {
        const QString words = text::trimmedSpacesAndTabs(line->text).toString();
        line->text = words.isEmpty() ? tag : words + u' ' + tag;
        return lineBodyText(line->render());
    }
    // Text that does not parse as a task line gets the tag at its very end.
    const QString words = text::trimmedSpacesAndTabs(taskText).toString();
    return words.isEmpty() ? tag : words + u' ' + tag;
}

} // namespace zembra
