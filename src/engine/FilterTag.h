#pragma once

#include "engine/TaskModel.h"

#include <QString>
#include <QStringView>

namespace zembra {

// The filter tag of the detection options: with one set, a checkbox line is a task only when the text after its box
// holds "#" and the tag (trimmed), ignoring case.

// What the rule looks for, lowered ("#work"); empty when no tag is set (none, or blank).
QString filterTagNeedle(const ParserSettings& settings);
// Whether the rule admits a task's text (what follows "- [ ] "); every text without a tag set.
bool filterAdmits(QStringView taskText, const ParserSettings& settings);
// A new task's text that the rule would not admit gets "#" and the tag at the end of its words, before its
// metadata; any other text comes back as it is. Without this the app would hide the tasks it adds.
QString withFilterTag(const QString& taskText, const ParserSettings& settings);

} // namespace zembra
